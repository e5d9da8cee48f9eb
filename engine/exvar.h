// Run-time variable values of the presentation engine: the characters of a
// string value by its storage kind; the engine's variable store in which
// the system-variable code keeps the values it does not compute
// (temporaries under the variables' own ids); and the run-time values of
// the author's variables, which expressions read and assign.
//
// User variables run in the current piece: a variable of another open file
// (a library icon's expression) is mapped to the current piece's variable
// of the same name; with no piece open the evaluating icon's own file
// serves. A variable never assigned reads its initial value from that
// file. The values live in memory for the program's run, keyed by world
// and VarId; they will move into the user-records store with the rest of
// the engine's run state.
// Invariants: a stored value always owns its storage (an inline string or a
// block of its own), so callers never share memory with the store; the text
// of a string value is always zero-terminated, whatever its storage says.
#pragma once

#include <cstdint>

#include "core/errcode.h"

#include "engine/exmod.h"
#include "script/eval.h"
#include "script/hooks.h"  // ExvarBinding, ExvarUserValue
#include "script/var.h"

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

// The value of a variable for an expression of the icon (at_icon: the
// icon's world with the "@" icon's index in the low 16 bits, 0 there when
// the reference names none): a system variable through sysvar_get_value, a
// temporary from the store (the cleared value when it has none), a user
// variable's run-time value (see above). out is written over; a string may
// be of any storage kind (an initial value names its file's record), and
// the caller frees it. Returns 0, or 160 when the id names no variable or
// a user variable has no counterpart in the current piece (out is then the
// integer 0).
ErrorCode exvar_get_variable_value(NodeId icon, VarId id, NodeId at_icon, ScriptValue* out);

// Stores a value into a variable of the running piece (context: an icon of
// the file that owns the reference; referenced: the "@" icon or 0): system
// variables through their setters (which may convert the value in place),
// temporaries and user variables into the store as copies of their own.
// Returns 0; 8 when memory runs out and nothing was kept; 160 when the id
// names no variable or a user variable has no counterpart in the current
// piece.
int32_t exvar_set_variable_value(NodeId context, int16_t id, NodeId referenced, ScriptValue* value);

// Direct access to user variables' run-time values, for the evaluator,
// which resolves the variables of a block once and keeps the resolution
// while the binding stays the same. A binding names the world whose values
// an expression of the icon reads by its own VarIds (world -1 when they map
// by name to another file's variables: then only exvar_get_variable_value
// and exvar_set_variable_value serve) and the generation of the value
// table; the address of a slot holds while the generation does. The
// binding record and the slot's name are in script/hooks.h.
ExvarBinding exvar_user_binding(NodeId icon);
// The slot of a user variable of the world, made (unset) when missing,
// which may start a new generation; null when the id is not a user
// variable's.
ExvarUserValue* exvar_user_slot(int32_t world, VarId id);
// Fetch and store through a slot, as exvar_get_variable_value and
// exvar_set_variable_value do for the variable (world, id).
ErrorCode exvar_read_user_slot(const ExvarUserValue* slot, int32_t world, VarId id, ScriptValue* out);
int32_t exvar_assign_user_slot(ExvarUserValue* slot, const ScriptValue* value);

// Forgets the run-time values of a user variable of a world (variable 0:
// of every variable of the world), so that it reads its initial value
// again. Called when a variable was copied into another file, when a file
// closes, and between tests.
void exvar_forget_values(int32_t world, VarId variable);

// The VarId (0x3001 ... 0x3FFF) of the run-time temporary variable of that
// name, 0 when none. Temporaries are made by external code while a piece
// runs; until the engine keeps them there are none.
int16_t exvar_find_temporary(const char* name);

// Icon texts: one text per icon (the entry text of an interaction), kept
// in memory as a copy for the run. Setting stores the text (null: the
// empty text) and fires trigger event 13 (an interaction's entry text
// changed) for the icon. Locking answers the stored text in place (null
// when the icon has none); it stays valid until the icon's text is set
// again or the module is freed. Unlocking ends that access.
void exvar_set_icon_text(NodeId icon, const char* text);
const char* exvar_lock_icon_text(NodeId icon);
void exvar_unlock_icon_text(NodeId icon, const char* text);
constexpr int32_t EXVAR_TRIGGER_ICON_TEXT = 13;  // trigger event kind: an entry text changed

// The id a variable of the context's file goes by in the current piece:
// only user variables of another file than the current piece's are mapped
// (to the piece's variable of the same name, or a temporary); every other
// id comes back unchanged. 0 when it maps to nothing.
VarId exvar_map_variable(NodeId context, VarId id);

// Change marks of variables for the triggers: marking asks for a trigger
// pass and notes that some variable changed; user variables (1 ... 0x2000)
// and system variables (0x2001 ... 0x3000) have a mark each, temporaries
// none. Clearing drops every mark and the note.
void exvar_mark_changed(VarId id);
int32_t exvar_any_changed();
int32_t exvar_is_changed(VarId id);
void exvar_clear_changed();

// Engine module 9, as far as the variables hear of the author's changes: a
// deleted variable of the current piece loses its run-time value, so that
// an id used again for a new variable starts from that variable's own value.
// Free and free-and-discard forget every icon text.
int32_t exvar_module_proc(EngineMessage* message);

// The stacking of the engine's display objects changed: the system
// variable Layer is announced as changed to the triggers.
void exvar_notify_layer_changed();
constexpr int32_t EXVAR_TRIGGER_VARIABLE = 1;  // trigger event kind: a variable changed
constexpr uint32_t EXVAR_LAYER_VARIABLE = 0x209B;
