// The parser: the second pass of the expression compiler, turning a token
// stream into a compiled block (CompiledExpr).
//
// CompiledExpr (little-endian): u16 total size, u16 N (header and operand
// area in 4-byte units), u16 offset of the token copy (4N + 4 x
// instructions; 0 when cut off), the operand area, the 4-byte instructions
// (u16 opcode, u16 operand) ending in opcode 0, then the token copy.
//
// So far only the empty program is compiled (a stream of nothing but
// fillers and line breaks, in either mode), as the block with the single
// instruction 0 and its token copy; any other stream stops at its first
// other token with error 5. Invariant: a block made here is always whole.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"

using NodeId = uint32_t;

// Compiles the stream of *length bytes for the icon. 0 with the new block
// in *out and its total size in *length; or an error code with *length set
// to the stream offset at which the parse stopped (no block).
ErrorCode ev_parse_compile(NodeId icon, MemHandle stream, MemHandle* out, int32_t* length, int32_t expression_only);
