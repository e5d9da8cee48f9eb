// Jumps between pieces and the jump-return stack.
//
// No jump between pieces is built yet, so the stack is always empty: there
// is no caller to return to and nothing to write at a quit.
#pragma once

#include <cstdint>

// Returns to the piece that jumped here; 1 when the stack had an entry.
int32_t jmp_return_to_caller(int32_t restart);
// Writes the stack to the resume file when the learner quits.
void jmp_save_resume();
// Empties the stack, as a new run from the top does; counted for tests
// (the stack itself is always empty until jumps between pieces exist).
void jmp_clear_stack();
int32_t jmp_stack_clears();
