// The text tool of the toolbox and its text objects: a click makes a text
// object (or opens one) for editing in place; keys go to its styled-text
// editor; finishing compiles its embedded expressions and shows their
// values. One text at a time is edited; its editor is the text-tool
// editor (ed_is_text_tool_editor).
//
// Text undo records (kind 4) hold the object id, the whole text packed
// (a handle the record owns) and the selection start and end as u16.
#pragma once

#include <cstdint>

#include "flowline/tbtools.h"
#include "graphics/dispobj.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// The handler of tool 1.
int32_t tbtext_tool(ToolEvent* event, int32_t message);

// Finishes the text being edited before a menu command; 0 when it cannot
// be finished.
int32_t tbtext_commit_text_edit();

// The toolbox text object (a ToolboxTextObject record): releases the
// styled-text block it keeps (12); loads its embedded expressions from the
// icon of the block's object id (18) and stores them into that icon as
// properties from the block's value on (19, the value advanced past the
// last one stored; their trigger lists at the number + 2000), the kept
// block packed again from the editor when the text was edited; restores a
// text undo record (30, the present text recorded first); is hit inside
// the editor's frame (1); passes every other message to the text object
// procedure.
int32_t tbtext_text_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Finishes editing the current text object (the device context may be 0):
// 0 finished, 1 kept because it holds expressions (check set), 2 could not
// be finished (an expression does not compile). With no text being edited
// the answer is the one a test set (1 unless set).
int32_t tbtext_finish_text_edit(GdiId dc, int32_t check);
void tbtext_set_finish_result(int32_t result);
// Selects start..end (end exclusive) of the edited text when the object is
// the one edited; otherwise records the object and range, which
// tbtext_get_text_selection reads back (object 0 when none).
void tbtext_select_text(int32_t object, int32_t start, int32_t end);
void tbtext_get_text_selection(int32_t* object, int32_t* start, int32_t* end);
void tbtext_reset();
// Deletes the selection of the edited text (with a text undo record).
void tbtext_clear_edited_text();
// Makes the text tool current and presses at the point (an empty text
// object is made there when no text lies under it); the id of the edited
// text, 0 when none.
int32_t tbtext_create_at_point(int32_t x, int32_t y);
// Makes a new text object at x, y (presentation width W: from x - 5 to
// W - 36, or 50 wide when x - 5 is beyond W - 50; top y - 8) and edits it;
// whether a text is being edited afterwards.
int32_t tbtext_create_at(int32_t x, int32_t y, GdiId dc);
// The id of the text object being edited; 0 while none is.
int32_t tbtext_get_edited_text();
// Its editor; 0 while none is edited.
MemHandle tbtext_get_edited_editor();
// 0x1002D pastes into the edited text, 0x1002E deletes its selection, each
// with a text undo record.
void tbtext_edit_command(int32_t key);
// Records the edited text for undo (kind 4) when forced or when the undo
// log closed a step since the last text record.
void tbtext_record_undo_if_needed(int32_t force);
// Undo while a text is edited and still empty: the text is removed with an
// undo record of kind 9 (whose replay makes a text again at the last
// press) as its own step; true when that happened.
bool tbtext_remove_empty_for_undo();
// Every text object of the edited list lays its text out again at its next
// drawing; when there is one the display is marked changed and the
// presentation repainted.
void tbtext_relayout_all();
