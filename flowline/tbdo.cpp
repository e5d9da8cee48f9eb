#include "flowline/tbdo.h"

DisplayList* tbdo_display_list() { return nullptr; }
