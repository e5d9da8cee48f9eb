// The icon system functions that walk the icon tree and read icon types
// and titles, answered from the icon model. An icon argument is valid when
// it names a live icon; an invalid one gives 0 or the empty text.
//
// The child functions take an optional flag that picks the parent's list:
// 0 (or none) its attached or contained icons, 1 and 2 a Framework's
// entry and exit lists; any other flag gives 0.
//
// The functions that read the engine's icon log or display, erase and
// re-layer icons stand in the engine (engine/exiconfn.h).
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

int32_t sficon_icon_next(int32_t count, ScriptValue* first);
int32_t sficon_icon_prev(int32_t count, ScriptValue* first);
int32_t sficon_icon_parent(int32_t count, ScriptValue* first);
int32_t sficon_icon_num_children(int32_t count, ScriptValue* first);
int32_t sficon_icon_first_child(int32_t count, ScriptValue* first);
int32_t sficon_icon_last_child(int32_t count, ScriptValue* first);
// The 1-based place, in the parent's list, of the icon or of its ancestor
// that lies in that list; 0 when it is not below the parent in that list.
int32_t sficon_child_id_to_num(int32_t count, ScriptValue* first);
int32_t sficon_child_num_to_id(int32_t count, ScriptValue* first);
// The type code 1 ... 13.
int32_t sficon_icon_type(int32_t count, ScriptValue* first);
// The type's name from the string table (entry 6971 + type) for 1 ... 13.
MemHandle sficon_icon_type_name(int32_t count, ScriptValue* first);
// The display title with its comments, at most 409 characters; empty for
// an invalid or reserved icon (index 0 ... 6).
MemHandle sficon_icon_title(int32_t count, ScriptValue* first);
