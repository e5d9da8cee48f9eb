// The OLE functions of the language: they act on the first OLE object in
// the shown display of a Display or Interaction icon, found through the
// engine, by requests to the OLE object layer of the editors, which
// performs them. When the icon is not a valid Display or Interaction icon,
// or its display is not shown or holds no OLE object, a function does
// nothing and answers 0 or the empty text.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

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
