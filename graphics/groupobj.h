// The group display object: its kind data is a nested display list (the
// 16-byte handle at offset 50) whose members share the presentation's
// coordinates. It forwards most messages to its members, draws them with
// the all-layers pass, maps a resize onto each of them, and saves and loads
// them as one block in which each member's procedure is replaced by its
// index in the kind table below.
//
// Kind table of saved groups: 0 line, 1 rectangle, 2 external-code object,
// 3 oval, 4 presentation text, 5 OLE object, 6 the end mark. A member whose
// procedure is not in the table (a nested group among them) is saved with
// GROUPOBJ_KIND_OTHER, outside the table, and loads back under the common
// procedure.
//
// A loaded block is checked before it is taken: its used length against
// the block, its leading word and end mark, and its member chain (even sizes
// covering the member header and the kind data its kind reads, matching
// trailing copies). A block that fails gives an empty group and code 8.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"

// The member size of a group: the header and the nested list's handle.
constexpr int32_t GROUPOBJ_RECORD_SIZE = 66;
constexpr uint32_t GROUPOBJ_KIND_COUNT = 6;  // entries before the end mark
constexpr uint32_t GROUPOBJ_KIND_OTHER = 7;  // saved for a procedure outside the table
// The kinds of the table. Their procedures stand above graphics (the line,
// rectangle and oval of flowline/objline and flowline/objrect, the
// external-code object of engine/kvppost, the presentation text of
// engine/extext, the OLE object of interchange/oleobj): each owner registers
// its procedure at start-up (objrect_register_kinds, ...), and graphics and
// the engine make members of these kinds through groupobj_kind_proc.
constexpr uint32_t GROUPOBJ_KIND_LINE = 0;
constexpr uint32_t GROUPOBJ_KIND_RECT = 1;
constexpr uint32_t GROUPOBJ_KIND_EXTERNAL = 2;
constexpr uint32_t GROUPOBJ_KIND_OVAL = 3;
constexpr uint32_t GROUPOBJ_KIND_TEXT = 4;
constexpr uint32_t GROUPOBJ_KIND_OLE = 5;

int32_t groupobj_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
void groupobj_update_bounds(DisplayObject* group);
// The nested list of a member that is a group, else null.
DisplayList* groupobj_nested_list(uint8_t* member);
// The kind index of a procedure (GROUPOBJ_KIND_OTHER when it has none), and
// the procedure of an index (the common procedure outside the table).
uint32_t groupobj_kind_index(DisplayObjectProc proc);
DisplayObjectProc groupobj_kind_proc(uint32_t index);
// Registers the procedure of a kind of the table; true when it is the
// kind's procedure now. False, and nothing changed, for an index outside
// the table, a null procedure, or a kind that has another procedure
// already (registering the same one again is harmless). A kind nobody
// registered answers the common procedure.
bool groupobj_register_kind(uint32_t index, DisplayObjectProc proc);
// Forgets every registered procedure.
void groupobj_reset_kinds();
// Whether a member block loaded from a record holds a sound member chain of
// used bytes.
bool groupobj_block_is_sound(const uint8_t* data, uint32_t size, uint32_t used);
