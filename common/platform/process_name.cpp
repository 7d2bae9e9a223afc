#include "common/platform/process_name.h"

#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <stdlib.h>
#elif defined(__linux__)
#include <errno.h>
#include <sys/prctl.h>
#endif

namespace platform {
namespace {

const char* g_name = nullptr;

}  // namespace

void set_process_name(const char* name) {
  // Never freed: the system may hold on to the pointer until the process ends.
  const std::size_t size = std::strlen(name) + 1;
  char* stored = new char[size];
  std::memcpy(stored, name, size);
  g_name = stored;
#if defined(__APPLE__)
  setprogname(stored);
#elif defined(__linux__)
  char short_name[16] = {};
  std::strncpy(short_name, stored, sizeof short_name - 1);
  prctl(PR_SET_NAME, short_name, 0, 0, 0);
  program_invocation_short_name = stored;
#endif
}

const char* process_name() {
  return g_name;
}

}  // namespace platform
