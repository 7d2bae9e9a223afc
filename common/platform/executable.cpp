/*
 * Finds the running executable's path, on macOS through dyld and elsewhere from the /proc/self/exe
 * link, growing the buffer until the path fits; a failure comes back as its errno value.
 */
#include "common/platform/executable.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace platform {

int current_executable_path(std::string& path) {
#if defined(__APPLE__)
  std::uint32_t size = 1024;
  std::vector<char> buf(size);
  // A nonzero result sets `size` to the length needed, so the second call gets a buffer of exactly
  // that size.
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    buf.resize(size);
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return ENAMETOOLONG;
  }
  path.assign(buf.data());
  return 0;
#else
  // readlink does not say whether it truncated: grow the buffer until the result fits.
  for (std::size_t size = 256; size <= (std::size_t{1} << 20); size *= 4) {
    std::vector<char> buf(size);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < buf.size()) {
      path.assign(buf.data(), static_cast<std::size_t>(n));
      return 0;
    }
  }
  return ENAMETOOLONG;
#endif
}

}  // namespace platform
