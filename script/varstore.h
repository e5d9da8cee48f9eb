// The run-time variable store as the language sees it: the values of user
// variables while a piece runs, the temporaries (system variables' stored
// values), the texts of values, and the icons' entry texts. The engine owns
// the store (engine/exvar) and installs this service whole at start-up
// (exvar_install_store); until then, and after varstore_install(nullptr),
// every operation answers as if no engine were there.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "script/eval.h"
#include "script/var.h"

using NodeId = uint32_t;

// A binding of user variables' run-time values (see exvar_user_binding in
// the engine): the world whose values an expression of the icon reads by its
// own VarIds (-1 when they map by name to another file's variables), the
// generation of the value table, and whether a number may be written over a
// number in a slot in place (1: all that a store through the slot would do
// then, as no notice follows).
struct ExvarBinding {
  int32_t world;
  uint32_t generation;
  int32_t numbers_in_place = 0;
};
// A slot of a user variable's run-time value, owned by the engine. A slot
// begins with a ScriptValue: when that holds a number (integer or real),
// the number is the variable's value, and reading it needs no fetch.
struct ExvarUserValue;

struct VarStoreService {
  // The characters of a string value, locked. Default: the empty text.
  const char* (*lock_value_text)(const ScriptValue* value);
  // Undoes lock_value_text. Default: does nothing.
  void (*unlock_value_text)(const ScriptValue* value);
  // A copy of the store's value of a temporary. Default: false, out the
  // cleared value.
  bool (*get_temporary)(int16_t id, ScriptValue* out);
  // Keeps a copy of a temporary's value. Default: keeps nothing, 0.
  int32_t (*set_temporary)(int16_t id, const ScriptValue* value);
  // Forgets a temporary's value. Default: does nothing.
  void (*delete_temporary)(int16_t id);
  // The value of a variable for an expression of the icon: 1, or 0 for an
  // empty inline string. Default: 160 (no engine), out the integer 0.
  ErrorCode (*get_variable_value)(NodeId icon, VarId id, NodeId at_icon, ScriptValue* out);
  // Stores a value into a variable of the running piece: 0, or 8 when its
  // stored form could not be made. Default: 160, nothing kept.
  int32_t (*set_variable_value)(NodeId context, int16_t id, NodeId referenced, ScriptValue* value);
  // The binding of the icon's user variables. Default: world -1
  // (variables go through get/set by name), generation 0.
  ExvarBinding (*user_binding)(NodeId icon);
  // The slot of a user variable of a world. Default: null.
  ExvarUserValue* (*user_slot)(int32_t world, VarId id);
  // Fetch through a slot. Default: 160, out the integer 0.
  ErrorCode (*read_user_slot)(const ExvarUserValue* slot, int32_t world, VarId id, ScriptValue* out);
  // Fetch through a slot without copying a text: the value may name the
  // store's own storage, valid until the variable is next written; the
  // holder frees it as a fetched value. Default: 160, out the integer 0.
  ErrorCode (*peek_user_slot)(const ExvarUserValue* slot, int32_t world, VarId id, ScriptValue* out);
  // Store through a slot. Default: 160, nothing kept.
  int32_t (*assign_user_slot)(ExvarUserValue* slot, const ScriptValue* value);
  // Store through a slot of a value its holder gives up: a long text's
  // block may pass to the variable, the value then left cleared (else it
  // stays the holder's, as after assign_user_slot). Default: 160, nothing
  // kept, the value left as it is.
  int32_t (*give_user_slot)(ExvarUserValue* slot, ScriptValue* value);
  // The VarId of the run-time temporary of that name. Default: 0, none.
  int16_t (*find_temporary)(const char* name);
  // The icon's text (the entry text of an interaction), written over
  // *text. Default: the empty text.
  void (*get_icon_text)(NodeId icon, std::string* text);
  // Stores the icon's text (EntryText written). Default: nothing.
  void (*set_icon_text)(NodeId icon, const char* text);
};

// Puts the store's service in place, every operation at once (copied);
// null puts the defaults back.
void varstore_install(const VarStoreService* service);

namespace varstore_detail {
extern VarStoreService installed;
}
// The service in place.
inline const VarStoreService& varstore() { return varstore_detail::installed; }
