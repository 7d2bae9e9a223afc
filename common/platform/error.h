// The error value of the helpers: a message with a chain of causes, and its report on stderr.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Error {
  std::string message;              // the outermost text
  std::vector<std::string> causes;  // what led to it, from the outermost cause inwards

  // A new error whose message is `context` and whose first cause is this error's message:
  //   Error{"Broken pipe (os error 32)"}.context("write JSON response")
  Error context(std::string context_message) const&;
  Error context(std::string context_message) &&;

  // The report, ending in one line feed:
  //   Error: <message>
  //
  //   Caused by:
  //       <the one cause>            (one cause: four spaces)
  //       0: <first>                 (several: numbered, the number right-aligned in 5 columns)
  //       1: <second>
  // Further lines of a cause are indented by four spaces (one cause) or seven (numbered).
  std::string report() const;
};

// Writes error.report() to standard error, without building it whole; a failure to write is
// ignored.
void print_error_report(const Error& error);

}  // namespace platform
