// Copying a display list element by element into a new list, which may
// belong to another file: every stored bitmap then gets a new record in the
// target file. State elements become calls of the writer's setters, so the
// new list carries only the state changes its objects need.
//
// Invariant: the new list's bounds and frame are always the source's; a
// copy whose walk failed is still handed over by pigcopy_end, and callers
// that check the result discard it (its records included).
#pragma once

#include <cstdint>

#include "graphics/pigexec.h"

struct PigCopy {
  PigStream source;
  PigDrawState source_current;
  PigDrawState source_pending;
  PigStream target;
  PigDrawState target_current;
  PigDrawState target_pending;
  PigCallbackTable table;
};
inline PigCopy* pigcopy_of(PigStream* source) { return reinterpret_cast<PigCopy*>(source); }

// Opens the source and creates the writer in the target file (512 bytes,
// growing by 512), with the copy callbacks installed.
int32_t pigcopy_begin(PigCopy* copy, MemHandle list, int32_t source_file, int32_t target_file);
int32_t pigcopy_run(PigCopy* copy);
// The new list (0 when the writer failed) with the source's bounds and frame
// rect; *file (when given) receives the target file.
MemHandle pigcopy_end(PigCopy* copy, int32_t* file);
