// Run-time variable values of the presentation engine (engine module 9).
//
// While a run exists (the module was initialised or restored) the values
// live in the user-records store (exrec.h), in five records of the module:
//   values      the value block: 22-byte ScriptValue slots, the slot of user
//               variable k at byte 22 * (k - 1); an all-zero slot reads as
//               the integer 0;
//   temporaries field group: tag = variable id (temporaries 0x3001 ...
//               0x3FFF, and the system variables whose values the
//               system-variable code keeps, 0x2001 ... 0x3000), a 22-byte
//               value;
//   names       field group: tag = temporary id, the NUL-terminated name;
//   icon texts  field group: tag = the icon's 16-bit index, the
//               NUL-terminated text;
//   array       field group: tag = element index + 1, a 22-byte value.
// The module's saved state is 12 bytes: six u16, the record numbers in the
// order values, temporaries, names, icon texts, array, then the next
// temporary id.
//
// A stored string is inline (at most 8 bytes with the NUL), a record of the
// current piece (kind 2) or a run-time record of its own (kind 3): a stored
// value never shares a run-time record, and never holds a handle or a
// pointer. Every write of a variable ends with trigger event 1 for the id
// it was mapped to. A variable of another file maps by name to the current
// piece's variable, or to a temporary made with its initial value.
//
// Without a run (calculations while authoring) user variables keep their
// values in memory, keyed by world and VarId: a variable of another open
// file maps by name to the current piece's variable, and a variable never
// assigned reads its initial value from its file. Temporaries and icon
// texts are kept in memory too then.
//
// Invariants: the value block has a slot for every user variable of the
// piece, and the change marks of user variables cover every slot; the
// address of a slot holds while the binding's generation does (a block
// that moves or grows starts a new one); the text of a string value is
// always read zero-terminated, whatever its storage says.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"

#include "engine/exmod.h"
#include "script/eval.h"
#include "script/varstore.h"  // ExvarBinding, ExvarUserValue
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

// Temporaries by VarId, also the values the system-variable code keeps
// under a system variable's id: whether a value is kept (out gets a copy
// with storage of its own, the caller frees it; the cleared value when
// none). Setting keeps a stored form of the value (0; 8 when memory runs
// out and nothing was kept); deleting forgets the value and its record.
bool exvar_get_temporary(int16_t id, ScriptValue* out);
int32_t exvar_set_temporary(int16_t id, const ScriptValue* value);
void exvar_delete_temporary(int16_t id);

// The value of a variable for an expression of the context icon (at_icon:
// the "@" icon's world in the high half and index in the low half, 0 there
// when the reference names none; it matters to system variables only).
// Mapped first (exvar_map_variable), then by class: a user variable's slot
// (a string of length 0 reads as the integer 0, no slot as the cleared
// value), a system variable through sysvar_get_value, a temporary (the
// cleared value when it has none), any other id the cleared value. During
// a run a string is not copied: it names the stored storage (read its text
// through exvar_lock_value_text); without a run it is a copy the caller
// frees (freeing is harmless either way). Returns 1 unless the value is an
// empty inline string, then 0.
int32_t exvar_get_variable_value(NodeId context, VarId id, NodeId at_icon, ScriptValue* out);

// Stores a value into a variable (context: an icon of the file that owns
// the reference; referenced: the "@" icon or 0): mapped first, then a
// system variable through its setter (which may convert the value in
// place), a temporary or a user variable in their stored form, and trigger
// event 1 is announced for the mapped id (for every class). During a run
// the value is converted in place into its stored form, so the caller no
// longer owns a block it held (freeing it afterwards is harmless). A
// variable whose stored form cannot be made receives the cleared value.
// Returns 0, or 8 when the stored form could not be made.
int32_t exvar_set_variable_value(NodeId context, int16_t id, NodeId referenced, ScriptValue* value);

// Builds a value and stores it as exvar_set_variable_value does: a text
// (kind 4, null is the empty string), a text block (kind 1, which the
// store takes over) or an integer.
int32_t exvar_set_text(NodeId context, int16_t id, NodeId referenced, const char* text);
int32_t exvar_set_text_block(NodeId context, int16_t id, NodeId referenced, MemHandle block);
int32_t exvar_set_integer(NodeId context, int16_t id, NodeId referenced, int32_t number);

// Converts a string value in place into the form it is stored in: a text
// of at most 8 bytes with its zero goes inline (an owned block is freed),
// a longer one of an owned block, a pointer or a run-time record becomes
// a new run-time record of its own; inline strings and records of the
// current piece stay (a record of another file is copied, since a run
// outlives that file's numbering). Other types are left alone. 0; on
// failure the store's error (5003 when no record number is free, 8 when
// out of memory) and the value is cleared, its block freed.
ErrorCode exvar_store_string_value(ScriptValue* value);
constexpr ErrorCode EXVAR_ERR_NO_RECORD = 5003;

// Direct access to user variables' values, for the evaluator, which
// resolves the variables of a block once and keeps the resolution while
// the binding stays the same. A binding names the world whose values an
// expression of the icon reads by its own VarIds (world -1 when they map
// by name to another file's variables: then only exvar_get_variable_value
// and exvar_set_variable_value serve) and the generation of the values;
// the address of a slot holds while the generation does. During a run a
// slot is the value block's own slot and reads and writes exactly as
// exvar_get_variable_value and exvar_set_variable_value do (writes announce
// event 1 too); a variable beyond the block has no slot (null), so that
// the write path grows the block. A slot begins with its ScriptValue; a
// variable whose slot holds a number reads as that number (an entry never
// set holds the cleared value, which is no number). Without a run a number
// written over a number is only stored (the binding says so): the
// evaluator writes it in place.
ExvarBinding exvar_user_binding(NodeId icon);
ExvarUserValue* exvar_user_slot(int32_t world, VarId id);
ErrorCode exvar_read_user_slot(const ExvarUserValue* slot, int32_t world, VarId id, ScriptValue* out);
int32_t exvar_assign_user_slot(ExvarUserValue* slot, const ScriptValue* value);
// As exvar_assign_user_slot, for a value its holder gives up: without a
// run, a long text in a block of its own passes to the variable with its
// block (the value is left cleared); anything else is stored as
// exvar_assign_user_slot stores it and stays the holder's.
int32_t exvar_give_user_slot(ExvarUserValue* slot, ScriptValue* value);
// As exvar_read_user_slot, but without a run a long text is not copied:
// out names the entry's own characters (a kind-4 string), valid until the
// variable is next written or forgotten. During a run both read alike.
ErrorCode exvar_peek_user_slot(const ExvarUserValue* slot, int32_t world, VarId id, ScriptValue* out);

// Without a run: forgets the values of a user variable of a world
// (variable 0: of every variable of the world), so that it reads its
// initial value again. Called between tests and by the piece builder.
void exvar_forget_values(int32_t world, VarId variable);

// The VarId of the temporary of that name (names compared without regard
// to case), 0 when none.
int16_t exvar_find_temporary(const char* name);
// A new temporary of that name for the run, holding the cleared value: its
// VarId, 0 without a run, for an empty name, when no temporary id is left
// or when its name cannot be kept.
VarId exvar_create_temporary(const char* name);

// Icon texts: one text per icon index (the entry text of an interaction).
// Setting stores the text (null: the empty text) and fires trigger event 13
// for the icon. Locking answers the stored text in place (null when the
// icon has none); it stays valid until the matching unlock, which writes
// nothing back.
void exvar_set_icon_text(NodeId icon, const char* text);
const char* exvar_lock_icon_text(NodeId icon);
void exvar_unlock_icon_text(NodeId icon, const char* text);
// A copy of the icon's text (empty when it has none).
std::string exvar_copy_icon_text(NodeId icon);
constexpr int32_t EXVAR_TRIGGER_ICON_TEXT = 13;  // trigger event kind: an entry text changed

// The id a variable of the context's file goes by in the current piece:
// during a run, a user variable of another file than the current piece's
// maps to the piece's variable of the same name, else to a temporary of
// that name (without regard to case), else to a new temporary holding the
// variable's initial value in its own file; the mapping is kept for the
// run. Every other id comes back unchanged. 0 when it maps to nothing (a
// variable without a name there, or no temporary id left: the evaluator's
// error is then 11).
VarId exvar_map_variable(NodeId context, VarId id);
// A user variable was defined in the current piece during the run: it
// takes over the value of the temporary of its name, which goes, with
// every mapping to it. Nothing for a context of another file.
void exvar_adopt_temporary(NodeId context, VarId id);
// Library links were removed: id 0 forgets every mapping of the context's
// file, any other id the mapping of that variable.
void exvar_forget_file_mappings(NodeId context, VarId id);

// Change marks of variables for the triggers: marking asks for a trigger
// pass and notes that some variable changed; user variables inside the
// value block and system variables (0x2001 ... 0x3000) have a mark each,
// temporaries none. Clearing drops every mark and the note.
void exvar_mark_changed(VarId id);
int32_t exvar_any_changed();
int32_t exvar_is_changed(VarId id);
void exvar_clear_changed();

// Walks the stored values: every slot from id 1 upward, then every
// temporary; the array's elements by index (0 ... 2500). A callback
// answering 0 stops the walk, which then answers that id (for the array:
// the index + 1); 0 when everything was visited.
using ExvarValueCallback = int32_t (*)(int32_t id, const ScriptValue* value, void* data);
int32_t exvar_for_each_value(ExvarValueCallback callback, void* data);
int32_t exvar_for_each_array_element(ExvarValueCallback callback, void* data);
constexpr uint32_t EXVAR_ARRAY_LAST = 2500;

// The system functions ArrayGet (index) and ArraySet (index, value), in
// the form of the function table's "any" handlers, and Initialize: with
// no arguments every value goes back to the start of the run
// (exvar_reset_all; error 11 when that fails), with variable references
// each named variable takes its initial value.
ScriptValue* exvar_array_get(ScriptValue* result, int32_t count, ScriptValue* first);
ScriptValue* exvar_array_set(ScriptValue* result, int32_t count, ScriptValue* first);
int32_t exvar_initialize(int32_t count, ScriptValue* first);
constexpr int16_t EXVAR_FUNCTION_ARRAY_GET = 31058;
constexpr int16_t EXVAR_FUNCTION_ARRAY_SET = 31059;
constexpr int16_t EXVAR_FUNCTION_INITIALIZE = 31069;

// Discards every value and initialises the module again, announces event 1
// for every slot and temporary, resets the judging counters and SearchPath,
// clears the time-out limit and resets ObjectMoved, ObjectClicked,
// LineClicked and WordClicked. 0 or the error of the initialisation.
ErrorCode exvar_reset_all();

// Engine module 9: 1 init, 2 restore (5001 for a state of another length,
// 8 when the values record cannot be loaded, 5000 for damaged records),
// 3 save, 4 free, 5 free and discard, 12 icon notices of variables made
// (the block grows, a temporary of its name is adopted) and deleted (the
// variable is cleared). Others answer 0.
int32_t exvar_module_proc(EngineMessage* message);
constexpr int16_t EXVAR_STATE_LENGTH = 12;

// The stacking of the engine's display objects changed: the system
// variable Layer is announced as changed to the triggers.
void exvar_notify_layer_changed();
constexpr int32_t EXVAR_TRIGGER_VARIABLE = 1;  // trigger event kind: a variable changed
constexpr uint32_t EXVAR_LAYER_VARIABLE = 0x209B;

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exvar_register_functions();

// Installs this store as the language's variable store (script/varstore.h),
// every operation at once; start-up calls it before any expression runs.
void exvar_install_store();
