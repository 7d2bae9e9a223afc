/*
 * Sets, removes and restores single environment variables for one scope, and builds a map of the
 * process environment for a child program. ScopedEnv saves the old value before put() replaces it,
 * and its destructor passes that saved value back to put().
 */
#include "common/testing/environment.h"

#include <stdlib.h>

extern char** environ;

namespace testing_support {

namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied into `saved_` before setenv can replace it. A variable that was unset
  // leaves `saved_` empty, so the destructor removes it.
  if (const char* old = ::getenv(name_.c_str())) saved_ = old;
  put(name_, value);
}

ScopedEnv::~ScopedEnv() {
  put(name_, saved_);
}

std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& set,
                                                    std::string_view drop_prefix) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::size_t eq = entry.find('=');
    // An entry without "=" is skipped. Entries in `set` are written after the copy, so they win
    // over inherited ones of the same name.
    if (eq == std::string_view::npos) continue;
    if (!drop_prefix.empty() && entry.starts_with(drop_prefix)) continue;
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [k, v] : set) env[k] = v;
  return env;
}

}  // namespace testing_support
