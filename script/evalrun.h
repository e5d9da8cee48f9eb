// The evaluator: runs a compiled block (CompiledExpr, see ev_parse.h) for
// an icon on one value stack of 40 ScriptValues that every evaluation
// shares, nested ones included; and the id walks over stored blocks (the
// remapping of variable and function ids when icons move between files,
// and the read-only walk of the trigger lists).
//
// Invariants:
// - a block's code (header words, instructions, operands) is checked as
//   eval_check_block checks it before any of its instructions runs, so the
//   loop reads only operands and jump targets inside the block; a damaged
//   block gives an internal code (-1 to -4), never a read outside it. The
//   token copy, which a run never reads, is checked by the walks;
// - between top-level evaluations the stack is empty; a nested
//   evaluation runs above its caller's entries and leaves them untouched,
//   and the current block, icon and error word are restored around it.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "script/eval.h"

using NodeId = uint32_t;

constexpr int32_t EVAL_STACK_SIZE = 40;

// Error words of an evaluation besides the compile codes.
constexpr int32_t EVAL_ERROR_BAD_OPCODE = -1;
constexpr int32_t EVAL_ERROR_BAD_PUSH = -2;
constexpr int32_t EVAL_ERROR_BAD_OPERATOR = -3;
constexpr int32_t EVAL_ERROR_UNDERFLOW = -4;
constexpr int32_t EVAL_STOP = -6;  // ends the evaluation quietly (jumps, pause)
constexpr int32_t EVAL_ERROR_TOO_COMPLEX = 10;
constexpr int32_t EVAL_ERROR_ASSIGNMENT = 12;

// Runs the block for the icon and moves the result into out (written
// over). assignments_allowed 0 forbids assignments for this evaluation and
// every evaluation nested in it. Returns 0 (also for a stop) or the error
// word; on error out is the cleared value.
ErrorCode eval_evaluate(NodeId icon, MemHandle block, ScriptValue* out, int32_t assignments_allowed);
// Runs the block's instructions; the result is left on top of the stack.
void eval_run(NodeId icon, MemHandle block);

// Stack access for the evaluator and for system-function handlers. While
// an evaluation runs, "empty" means no entry of its own is left: the
// entries of the evaluations it is nested in are never popped.
// Pushes a cleared slot and returns it; on a full stack sets error 10 and
// returns the scratch slot (emptied after the failing instruction).
ScriptValue* eval_push();
// Moves the top into out (the cleared value when the stack is empty).
void eval_pop(ScriptValue* out);
// The top slot; on an empty stack sets -4 and returns a cleared scratch slot.
ScriptValue* eval_top();
// Entries in use (for tests and for handlers that check their arguments).
int32_t eval_stack_depth();

// The icon of the evaluation in progress, 0 when none runs.
NodeId eval_get_context_icon();
// The error word of the running evaluation; handlers set it (GoTo and the
// quit functions set EVAL_STOP).
int32_t eval_get_error();
void eval_set_error(int32_t error);
// 0 while an evaluation runs in which assignments are not allowed (a
// handler that assigns then sets EVAL_ERROR_ASSIGNMENT), else 1.
int32_t eval_assignments_allowed();

// 0 when the size bytes at data form a sound compiled block, else the
// internal code of the damage (-1 structure or opcode, -2 operand of a
// push, -3 operator). Checked: the header words against the size (total
// size within it; N at least 2; the instructions, whole 4-byte words,
// between the operand area and the token copy or, with the token copy cut
// off, the total size), every operand offset inside the operand area and
// below 32768 (string literals terminated there), jump targets among the
// instructions, call argument counts 0 to 40 and call ids of a system or
// user function, the last instruction being the end, and the token copy's
// tokens with its 0 as the last byte.
int32_t eval_check_block(const uint8_t* data, size_t size);

// Id walks. kind EVAL_ID_VARIABLE passes the address of a 4-byte
// VariableRef, EVAL_ID_FUNCTION of a 2-byte FunctionId, both unaligned and
// inside the block; a relocating callback may rewrite them in place. A
// callback result of 0 stops the walk.
constexpr int32_t EVAL_ID_VARIABLE = 0;
constexpr int32_t EVAL_ID_FUNCTION = 1;
using EvalIdCallback = int32_t (*)(int32_t kind, void* id, void* data);
// Remaps: walks the ids of the instructions (opcodes 8, 9, 10 and 14; an
// operand that several instructions share is passed once); when any
// changed (*changed is then set to 1, never cleared) and the block has a
// token copy, walks its variable and function tokens the same way. 0 when
// the callback refused or the block is damaged, else 1.
int32_t eval_relocate_ids(MemHandle block, EvalIdCallback callback, void* data, int32_t* changed);
// eval_relocate_ids over the size bytes of a block the caller holds (such
// as a copy of a stored value): the same check, walk and answers.
int32_t eval_relocate_bytes(uint8_t* bytes, size_t size, EvalIdCallback callback, void* data, int32_t* changed);
// Reads: the ids of the instructions, then those of the token copy. 0 when
// the callback stopped the walk or the block is damaged, else 1.
int32_t eval_walk_ids(MemHandle block, EvalIdCallback callback, void* data);
