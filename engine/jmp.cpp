// The jump-return stack; see jmp.h.
#include "engine/jmp.h"

int32_t jmp_return_to_caller(int32_t) { return 0; }

void jmp_save_resume() {}
