// Helpers of the fuzz targets. A broken property prints what failed and aborts, so libFuzzer
// keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace fuzz {

// Splits an input made of two parts at its first NUL byte; false when there is none.
inline bool split_input(const std::uint8_t* data, std::size_t size, std::string_view& first,
                        std::string_view& second) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return false;
  first = input.substr(0, nul);
  second = input.substr(nul + 1);
  return true;
}

}  // namespace fuzz
