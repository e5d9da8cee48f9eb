#include "flowline/tbkvp.h"

void tbkvp_request_toolbar_update() {}
