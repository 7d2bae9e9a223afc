#include "external-sessions/src/main/descriptor_gate.h"

#include <cerrno>
#include <cstdint>
#include <utility>

namespace sessions {

GatedFd::GatedFd(GatedFd&& other) noexcept
    : fd_(std::move(other.fd_)), gate_(std::exchange(other.gate_, nullptr)) {}

GatedFd& GatedFd::operator=(GatedFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::move(other.fd_);
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

void GatedFd::reset() noexcept {
  if (!fd_) return;
  fd_.reset();
  if (gate_ != nullptr) gate_->closed();
  gate_ = nullptr;
}

DescriptorGate::DescriptorGate()
    : DescriptorGate([](const char* path, process::Accept accept) {
        return process::open_for_reading(path, accept);
      }) {}

DescriptorGate::DescriptorGate(Opener open) : open_(std::move(open)), bound_(SIZE_MAX) {}

GatedOpen DescriptorGate::open(const char* path, process::Accept accept) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The bound is at least 1 (it is set only while others are open), so with none open nobody
    // waits here.
    if (open_count_ >= bound_) {
      ++waiting_;
      changed_.wait(lock, [&] { return open_count_ < bound_; });
      --waiting_;
    }
    ++open_count_;
    lock.unlock();
    process::OpenedFile opened = open_(path, accept);
    lock.lock();
    if (opened.error == 0) return GatedOpen{GatedFd(std::move(opened.fd), this), 0};
    --open_count_;
    changed_.notify_all();  // a place below the bound came free
    const bool out_of_descriptors = opened.error == EMFILE || opened.error == ENFILE;
    if (!out_of_descriptors || open_count_ == 0) return GatedOpen{GatedFd(), opened.error};
    // The others hold what was free: no more than they may be open from now on, so this open is
    // tried again once one of them has closed.
    if (open_count_ < bound_) bound_ = open_count_;
  }
}

void DescriptorGate::closed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_count_;
  }
  changed_.notify_all();
}

DescriptorGate::Counts DescriptorGate::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Counts{open_count_, bound_, waiting_};
}

DescriptorGate& descriptor_gate() {
  static DescriptorGate gate;
  return gate;
}

}  // namespace sessions
