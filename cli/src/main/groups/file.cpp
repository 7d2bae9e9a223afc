#include "cli/src/main/groups/file.h"
