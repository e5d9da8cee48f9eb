// Movie timing; see movieobj.h.
#include "media/movieobj.h"
