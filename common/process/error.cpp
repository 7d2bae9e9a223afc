/*
 * Builds error reports: context moves the current message to the front of the causes under a new
 * message, and report prints the message and then the causes, indenting continuation lines under
 * each cause's text.
 */
#include "common/process/error.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "common/process/fd_writer.h"

namespace process {
namespace {

// Appends `text` with `continuation` in front of every line after its first.
void append_indented(std::string& out, const std::string& text, const char* continuation) {
  for (const char c : text) {
    out += c;
    if (c == '\n') out += continuation;
  }
}

}  // namespace

Error Error::context(std::string context_message) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(context_message));
}

// For example, "read failed" with no causes, given context "load config", becomes "load config"
// with causes ["read failed"].
Error Error::context(std::string context_message) && {
  std::vector<std::string> chain;
  chain.reserve(causes.size() + 1);
  chain.push_back(std::move(message));
  for (std::string& cause : causes) chain.push_back(std::move(cause));
  return Error{std::move(context_message), std::move(chain)};
}

std::string Error::report() const {
  std::string out = "Error: " + message;
  if (!causes.empty()) {
    out += "\n\nCaused by:";
    for (std::size_t i = 0; i < causes.size(); ++i) {
      out += '\n';
      if (causes.size() == 1) {
        out += "    ";
        append_indented(out, causes[i], "    ");
      } else {
        char number[32];
        // Several causes are numbered from 0, right-aligned in five columns, as "    0: ";
        // continuation lines get seven spaces to match.
        std::snprintf(number, sizeof number, "%5zu: ", i);
        out += number;
        append_indented(out, causes[i], "       ");
      }
    }
  }
  out += '\n';
  return out;
}

void print_error_report(const Error& error) {
  (void)write_all(STDERR_FILENO, error.report());
}

}  // namespace process
