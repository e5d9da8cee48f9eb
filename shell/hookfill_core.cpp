#include "shell/hookfill.h"

void hookfill_core() {}
