#include "cli/src/main/groups/todo.h"
