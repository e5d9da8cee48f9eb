// The toolbox's delayed clipboard formats: none are offered yet.
#include "flowline/tbclp.h"

void tbclp_render_all() {}
void tbclp_free_render_copy() {}
