#include "cli/src/main/groups/terminal.h"
