#include "cli/src/main/groups/qovaspace.h"
