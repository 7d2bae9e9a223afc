// Where the user's global git excludes file lies.
#pragma once

#include <fcntl.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/result/result.h"

namespace pathsearch {

// The value of the first line of the form `excludesfile = path` in `config` (key in any letter
// case, whatever section it stands in, optional double quotes, a leading "~/" standing for
// `home`). Nothing when no line names one.
std::optional<std::string> excludes_file_setting(std::string_view config, std::string_view home);

// The global excludes file for the given HOME and XDG_CONFIG_HOME (null when unset): the setting
// in HOME/.gitconfig, else in <config>/git/config, else <config>/git/ignore, where <config> is
// XDG_CONFIG_HOME, or HOME/.config when that is unset or empty. "" when neither variable helps.
std::string global_excludes_path(const char* home, const char* xdg_config_home);

// The whole contents of a regular file, or the errno of the step that failed, as the system gave
// it: the walk tells a file it cannot open for want of descriptors from one that is not there. A
// relative `path` is taken from the folder open as `dir_fd` (AT_FDCWD: the working folder). The
// file is opened through the descriptor gate.
common::Result<std::string, int> read_file(const std::string& path, int dir_fd = AT_FDCWD);

}  // namespace pathsearch
