#include "common/platform/os_error.h"

#include <cstring>

namespace platform {

std::string os_error_message(int error_number) {
  char buf[256];
  // strerror_r has two forms; the GNU one may return a static text instead of filling buf.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = strerror_r(error_number, buf, sizeof buf);
#else
  const char* text = strerror_r(error_number, buf, sizeof buf) == 0 ? buf : "Unknown error";
#endif
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace platform
