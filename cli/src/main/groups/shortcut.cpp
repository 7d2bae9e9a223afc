#include "cli/src/main/groups/shortcut.h"
