// The parser: the second pass of the expression compiler. It reads a token
// stream (ev_scan.h) by recursive descent and writes a compiled block
// (CompiledExpr): the literal operands, the instructions of the stack
// evaluator (evalrun.h) and a copy of the token stream, from which the
// source is printed back.
//
// CompiledExpr, one movable block, little-endian:
//   0  u16 total size of the block
//   2  u16 N: header and operand area in 4-byte units; instructions begin
//      at byte 4N
//   4  u16 offset of the token copy (4N + 4 x instructions); 0 when the
//      copy has been cut off for writing
//   6  operand area: the operands in the order the parser met them, packed
//      without alignment (i32 integer, 8-byte double, characters and a zero
//      byte, 4-byte VariableRef, i16 argument count then i16 FunctionId),
//      padded with zero bytes to byte 4N
//   4N instructions of 4 bytes, u16 opcode and u16 operand, the last one
//      opcode 0
//   then the token stream exactly as the scanner made it, ending in 0.
// Jump operands are instruction indices counted from 0.
//
// Invariants: a block made here is whole and within the 16-bit limits that
// its readers rely on: total size at most 65535, every operand begins
// below byte 32768 (the evaluator reads operand offsets as signed), at most
// 32767 instructions (jump targets too are read as signed). A text whose
// compiled form would break them is refused with error 1, never written
// with wrapped offsets. On any error no block is left behind.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"

using NodeId = uint32_t;

// Header fields and limits of a compiled block.
constexpr int32_t EV_BLOCK_TOTAL_SIZE_AT = 0;
constexpr int32_t EV_BLOCK_UNITS_AT = 2;
constexpr int32_t EV_BLOCK_TOKEN_OFFSET_AT = 4;
constexpr int32_t EV_BLOCK_HEADER_SIZE = 6;
constexpr int32_t EV_INSTRUCTION_SIZE = 4;
constexpr int32_t EV_BLOCK_SIZE_LIMIT = 0xFFFF;       // the total size is a u16
constexpr int32_t EV_OPERAND_OFFSET_LIMIT = 0x8000;   // operands begin below this byte
constexpr int32_t EV_INSTRUCTION_COUNT_LIMIT = 0x7FFF;

// The instruction set (opcode: operand).
constexpr uint16_t EV_OP_END = 0;             // 0: stop (also a plain exit statement)
constexpr uint16_t EV_OP_PUSH_REAL = 1;       // offset of a double
constexpr uint16_t EV_OP_PUSH_STRING = 2;     // offset of a zero-terminated string
constexpr uint16_t EV_OP_PUSH_TRUE = 3;       // 1
constexpr uint16_t EV_OP_PUSH_ON = 4;         // 1
constexpr uint16_t EV_OP_PUSH_FALSE = 5;      // 0; also an omitted argument
constexpr uint16_t EV_OP_PUSH_OFF = 6;        // 0
constexpr uint16_t EV_OP_PUSH_INTEGER = 7;    // offset of an i32
constexpr uint16_t EV_OP_PUSH_VARIABLE = 8;   // offset of a VariableRef: its value
constexpr uint16_t EV_OP_PUSH_REFERENCE = 9;  // offset of a VariableRef: the reference
constexpr uint16_t EV_OP_ASSIGN = 10;         // offset of a VariableRef; the value stays
constexpr uint16_t EV_OP_UNARY = 11;          // token 5, 6 or 15
constexpr uint16_t EV_OP_BINARY = 12;         // token 3, 4, 5, 6, 35 or 37
constexpr uint16_t EV_OP_COMPARE = 13;        // token 7 to 12; keeps the left operand
constexpr uint16_t EV_OP_CALL = 14;           // offset of the call operand
constexpr uint16_t EV_OP_DROP_KEPT = 15;      // 0: removes the value below the top
constexpr uint16_t EV_OP_AND_STEP = 16;       // target: false jumps keeping it, else pop
constexpr uint16_t EV_OP_OR_STEP = 17;        // target: true jumps keeping it, else pop
constexpr uint16_t EV_OP_JUMP_IF_FALSE = 18;  // target: pops, jumps when false
constexpr uint16_t EV_OP_JUMP = 19;           // target
constexpr uint16_t EV_OP_POP = 20;            // 0: discards the top
constexpr uint16_t EV_OP_LAST = EV_OP_POP;

// Compiler options (ev_parse_set_options); no other bit has a meaning.
// Calculation-only system functions are allowed (Calc icons).
constexpr uint32_t EV_PARSE_CALC_FUNCTIONS = 1;
// Calls with too few arguments are completed with 0 and surplus arguments
// dropped instead of errors 29 and 15 (conversion of older files).
constexpr uint32_t EV_PARSE_LENIENT_CALLS = 8;

// Compiles the stream of *length bytes for the icon: a statement list, or
// one expression (or nothing) when expression_only is set. 0 with the new
// block in *out and its total size in *length; or a compile error code
// (1 to 42) with *length set to the stream offset of the token at which
// the parse stopped, and no block.
ErrorCode ev_parse_compile(NodeId icon, MemHandle stream, MemHandle* out, int32_t* length, int32_t expression_only);

// Sets the options word and returns the previous one, for the caller to
// put back. It starts at 0.
uint32_t ev_parse_set_options(uint32_t options);
