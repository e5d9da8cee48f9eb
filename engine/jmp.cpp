// The jump-return stack; see jmp.h.
#include "engine/jmp.h"

int32_t jmp_return_to_caller(int32_t) { return 0; }

void jmp_save_resume() {}

namespace {
int32_t g_jmp_clears = 0;
}  // namespace

void jmp_clear_stack() { ++g_jmp_clears; }

int32_t jmp_stack_clears() { return g_jmp_clears; }
