// Opening a folder for reading its entries, through the descriptor gate (fd_gate.h), by a path of
// any length.
#pragma once

#include <fcntl.h>

#include <string>

#include "common/platform/fd.h"

namespace platform {

// Opens the folder `name`, relative to the folder open as `at` (AT_FDCWD: the current folder).
// The descriptor is gated and close-on-exec; on failure the Fd holds nothing and errno tells why.
Fd open_folder_at(int at, const char* name);

// Opens a folder by path, as open_folder_at. A path longer than the system allows (trees
// thousands of levels deep) is opened piecewise, each piece relative to the folder opened before
// it; a piece's descriptor is closed once the next one is open.
Fd open_folder(const std::string& path);

}  // namespace platform
