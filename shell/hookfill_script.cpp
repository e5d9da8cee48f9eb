#include "shell/hookfill.h"

void hookfill_script() {}
