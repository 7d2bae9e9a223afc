// Leaves a test process only a few free file descriptors: the soft limit is lowered a little above
// the descriptors open now and every free number below it is taken, then all but `free` are given
// back. Everything is undone when the object goes.
//
// The process first has its allocator count the CPUs, as the helpers do at start-up
// (platform::settle_arena_count): a descriptor it took for that from a thread, at a moment nobody
// chooses, would be one of the few.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/platform/allocator.h"

namespace testing_support {

class DescriptorSqueeze {
 public:
  explicit DescriptorSqueeze(int free) {
    static const bool settled = (platform::settle_arena_count(), true);
    (void)settled;
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    if (!ok_) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest_open() + 1 + 32);
    if (lowered.rlim_cur > saved_.rlim_cur) lowered.rlim_cur = saved_.rlim_cur;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    if (!ok_) return;
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ok_ = errno == EMFILE && static_cast<int>(taken_.size()) >= free;
        break;
      }
      taken_.push_back(fd);
    }
    for (int i = 0; i < free && !taken_.empty(); ++i) give_back_one();
  }
  ~DescriptorSqueeze() {
    release();
    if (ok_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorSqueeze(const DescriptorSqueeze&) = delete;
  DescriptorSqueeze& operator=(const DescriptorSqueeze&) = delete;

  // Whether the process now has exactly the free descriptors asked for.
  bool ok() const { return ok_; }

  // Gives every descriptor taken back (the lowered limit stays until the object goes).
  void release() {
    while (!taken_.empty()) give_back_one();
  }

 private:
  static int highest_open() {
    int highest = 2;
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (const dirent* e = ::readdir(d)) {
        const int fd = ::atoi(e->d_name);
        if (fd > highest) highest = fd;
      }
      ::closedir(d);
    }
    return highest;
  }

  void give_back_one() {
    ::close(taken_.back());
    taken_.pop_back();
  }

  rlimit saved_{};
  bool ok_ = false;
  std::vector<int> taken_;
};

}  // namespace testing_support
