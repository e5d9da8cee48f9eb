#include "shell/hookfill.h"

void hookfill_model() {}
