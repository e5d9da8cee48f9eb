// Run-time variable values of the presentation engine: the characters of a
// string value by its storage kind, and the engine's variable store in which
// the system-variable code keeps the values it does not compute
// (temporaries under the variables' own ids).
//
// Only what the expression language needs before the engine's run exists is
// here. The store lives in memory for the program's run; it will move into
// the user-records store with the rest of the engine's run state.
// Invariants: a stored value always owns its storage (an inline string or a
// block of its own), so callers never share memory with the store; the text
// of a string value is always zero-terminated, whatever its storage says.
#pragma once

#include <cstdint>

#include "script/eval.h"

using NodeId = uint32_t;

// The characters of a string value: the inline area (kind 0), the locked
// block (1), the locked record of an open file by world and record number
// (2), the locked record of the run-time records store (3) or the pointer
// (4). A value that is not a string, a record that cannot be loaded, or
// storage without a terminating zero reads as the empty text.
// exvar_unlock_value_text undoes exactly what the lock did.
const char* exvar_lock_value_text(const ScriptValue* value);
void exvar_unlock_value_text(const ScriptValue* value);

// The engine's variable store, by VarId: whether a value is kept (out gets a
// copy with storage of its own, the caller frees it; the cleared value when
// none). Setting keeps a copy (0, or 8 when memory runs out and nothing was
// kept); deleting forgets the value.
bool exvar_get_temporary(int16_t id, ScriptValue* out);
int32_t exvar_set_temporary(int16_t id, const ScriptValue* value);
void exvar_delete_temporary(int16_t id);

// Stores a value into a variable of the running piece (context: an icon of
// the file that owns the reference; referenced: the "@" icon or 0). Until a
// run exists there are no live user-variable values: system variables and
// temporaries are set, user variables are left alone. Returns 0.
int32_t exvar_set_variable_value(NodeId context, int16_t id, NodeId referenced, ScriptValue* value);

// The VarId (0x3001 ... 0x3FFF) of the run-time temporary variable of that
// name, 0 when none. Temporaries are made by external code while a piece
// runs; until the engine keeps them there are none.
int16_t exvar_find_temporary(const char* name);
