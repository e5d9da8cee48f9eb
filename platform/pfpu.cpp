// Floating-point exception masks; see pfpu.h.
#include "platform/pfpu.h"

#include <cfenv>

void pfpu_reset_exception_masks() { fedisableexcept(FE_ALL_EXCEPT); }

bool pfpu_all_exceptions_masked() { return fegetexcept() == 0; }
