// The typeahead queue; see exkey.h.
#include "engine/exkey.h"

int32_t exkey_deliver() { return 0; }

void exkey_flush() {}
