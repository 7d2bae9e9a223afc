// The environment of the test process and of the programs it starts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// Sets the variable `name` to `value`, or removes it when `value` is nothing, and gives it back
// the value it had (or its absence) at the end of the scope, whatever the test did in between.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The test's own environment without the entries that start with `drop_prefix` (nothing dropped
// when it is empty), with `set` on top.
std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& set,
                                                    std::string_view drop_prefix = {});

}  // namespace testing_support
