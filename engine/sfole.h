// The OLE functions of the language: they act on the first OLE object in
// the shown display of a Display or Interaction icon, found through the
// engine, by requests to the OLE object layer of the editors, which
// performs them (asked through the engine's hook table). When the icon is not a valid Display or Interaction icon,
// or its display is not shown or holds no OLE object, a function does
// nothing and answers 0 or the empty text.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

// Requests of the OLE functions to the OLE object layer: the verb names
// (each followed by a carriage return), carry out a verb (the text; empty:
// the primary one), iconise or show the content (number 1 or 0), automatic
// updating on or off, update now, set and read the trigger (number), set
// and read the trigger's verb (text).
enum SfoleRequest : int32_t {
  SFOLE_VERBS = 0,
  SFOLE_DO_VERB = 1,
  SFOLE_ICONIZE = 2,
  SFOLE_AUTO_UPDATE = 3,
  SFOLE_UPDATE_NOW = 4,
  SFOLE_SET_TRIGGER = 5,
  SFOLE_GET_TRIGGER = 6,
  SFOLE_SET_TRIGGER_VERB = 7,
  SFOLE_GET_TRIGGER_VERB = 8,
};

// Characters of a verb name kept.
constexpr size_t SFOLE_VERB_LENGTH = 40;

MemHandle sfole_get_object_verbs(int32_t count, ScriptValue* first);
int32_t sfole_do_verb(int32_t count, ScriptValue* first);
int32_t sfole_iconize(int32_t count, ScriptValue* first);
int32_t sfole_set_auto_update(int32_t count, ScriptValue* first);
int32_t sfole_update_now(int32_t count, ScriptValue* first);
int32_t sfole_set_trigger(int32_t count, ScriptValue* first);
int32_t sfole_get_trigger(int32_t count, ScriptValue* first);
int32_t sfole_set_trigger_verb(int32_t count, ScriptValue* first);
MemHandle sfole_get_trigger_verb(int32_t count, ScriptValue* first);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void sfole_register_functions();
