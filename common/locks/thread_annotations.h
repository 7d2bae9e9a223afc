// Clang's thread-safety attributes. With -Wthread-safety the compiler checks that what a lock
// guards is touched only while the lock is held; other compilers see nothing.
//
// - GUARDED_BY(mu) on a member: read or written only with `mu` held.
// - REQUIRES(mu) on a function: its caller holds `mu` (a lambda that a condition-variable wait
//   calls with the lock held says so too: `[this]() REQUIRES(mu_) { return ready_; }`).
// - EXCLUDES(mu) on a function: its caller does not hold `mu` (the function takes it itself).
// - CAPABILITY on a class: its objects are locks; ACQUIRE, TRY_ACQUIRE and RELEASE mark the
//   functions that take and let go of one. SCOPED_CAPABILITY: an object that holds a lock for
//   its scope (a constructor marked REQUIRES adopts a lock already taken).
#pragma once

#if defined(__clang__)
#define ZORVEL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZORVEL_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(kind) ZORVEL_THREAD_ATTRIBUTE(capability(kind))
#define SCOPED_CAPABILITY ZORVEL_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(mu) ZORVEL_THREAD_ATTRIBUTE(guarded_by(mu))
#define REQUIRES(...) ZORVEL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ZORVEL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ZORVEL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZORVEL_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZORVEL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS ZORVEL_THREAD_ATTRIBUTE(no_thread_safety_analysis)
