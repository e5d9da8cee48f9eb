// Compiling the text of an expression or calculation field for a dialog,
// with the error reported to the author and its range handed back so that
// the field can select it.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmem.h"

// Called with the source position and length of a compile error, so the
// caller can select that range in the text it compiled.
using DlgCompileErrorFn = void (*)(int32_t position, int32_t length, void* data);

// Compiles the text for the icon (statement_mode: as a whole calculation,
// else an expression). 0 with the new block and its size in *block and
// *size. On an error: no block; the callback (when given) gets the error's
// range before the error is reported and once more after; the report is
// alert 1 with the compiler's text for the error; the error's range is
// left in *error_position and *error_length; the error is answered.
// An unknown variable (22) is defined in the icon's file and New Variable
// runs with its name preset: Cancel ends with the error (no alert), any
// other answer compiles again. Unknown functions (21) are reported like
// any other error.
ErrorCode dlg_compile_expression(NodeId icon, const char* text, MemHandle* block, int32_t* size,
                                 int32_t statement_mode, int32_t* error_position, int32_t* error_length,
                                 DlgCompileErrorFn on_error, void* data);
