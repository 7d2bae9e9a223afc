#include "common/platform/error.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <utility>

#include "common/platform/fd_writer.h"

namespace platform {
namespace {

// Hands out `text` with `continuation` in front of every line after its first.
template <class Put>
void put_indented(std::string_view text, std::string_view continuation, Put& put) {
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
    put(text.substr(0, lf + 1));
    put(continuation);
    text.remove_prefix(lf + 1);
  }
  put(text);
}

// Hands out the report piece by piece, the message and the causes as they stand, so the report
// of a failure never needs memory in proportion to its texts (a request line can be hundreds of
// megabytes long).
template <class Put>
void put_report(const Error& error, Put put) {
  put("Error: ");
  put(error.message);
  if (!error.causes.empty()) {
    put("\n\nCaused by:");
    for (std::size_t i = 0; i < error.causes.size(); ++i) {
      put("\n");
      if (error.causes.size() == 1) {
        put("    ");
        put_indented(error.causes[i], "    ", put);
      } else {
        char number[32];
        std::snprintf(number, sizeof number, "%5zu: ", i);
        put(number);
        put_indented(error.causes[i], "       ", put);
      }
    }
  }
  put("\n");
}

}  // namespace

Error Error::context(std::string context_message) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(context_message));
}

Error Error::context(std::string context_message) && {
  std::vector<std::string> chain;
  chain.reserve(causes.size() + 1);
  chain.push_back(std::move(message));
  for (std::string& cause : causes) chain.push_back(std::move(cause));
  return Error{std::move(context_message), std::move(chain)};
}

std::string Error::report() const {
  std::string out;
  put_report(*this, [&](std::string_view piece) { out += piece; });
  return out;
}

void print_error_report(const Error& error) {
  FdWriter out(STDERR_FILENO);
  put_report(error, [&](std::string_view piece) { (void)out.write(piece); });
  (void)out.flush();
}

}  // namespace platform
