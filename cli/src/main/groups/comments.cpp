#include "cli/src/main/groups/comments.h"
