#include "cli/src/main/groups/shelf.h"
