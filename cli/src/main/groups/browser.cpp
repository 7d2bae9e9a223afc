#include "cli/src/main/groups/browser.h"
