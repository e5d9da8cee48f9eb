// The toolbox's objects: the edited object list of the display open for
// editing (flowline/tbwind), selection, adding and deleting objects, and
// what the commands do to them.
//
// Selection lives in the objects' flags. Deleting leaves the record in the
// list with its shown bit clear, so that undo can show it again; every
// operation here skips objects that are not shown. The container object of
// the edited display in the presentation list is never deselected.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/dispobj.h"
#include "graphics/dmlist.h"

// Closes the open step and discards the toolbox undo log, every record
// through the discard routine; the calls are counted, for tests.
void tbdo_clear_undo();
int32_t tbdo_undo_clears();
// Deselects every object of the presentation list and of the display being
// edited; 1 when any object's state changed.
int32_t tbdo_deselect_all();
// Lays out again every text object of the display being edited and updates
// the screen, after fonts or styles changed (tbtext_relayout_all); the
// calls are counted, for tests.
void tbdo_relayout_text();
int32_t tbdo_text_relayouts();

// Selects (select 1) or deselects a shown object through messages 34 and
// 35 and asks the toolbox to update its palettes; 1 when its state changed.
// An object already in that state, a hidden one and the container (when
// deselecting) are left alone: 0.
int32_t tbdo_select_object(uint8_t* object, int32_t select);
// tbdo_select_object for every object of a list; 1 when any changed.
int32_t tbdo_select_all(DisplayList* list, int32_t select);
// The id of the edited display's container object in the presentation
// list (0: none), set while a display is open for editing.
void tbdo_set_container_id(int32_t id);
int32_t tbdo_container_id();
// Sets the selected bit of the object with the id in the display being
// edited, else in the presentation list, sending no message.
void tbdo_mark_selected(int32_t id);
// Adds a finished object record to the display being edited: selected,
// shown and in the middle pass, its area painted, a copy appended under a
// new id (answered) and an undo record of kind 0 made. The blocks the record
// owns pass to the copy: the record is left with the plain procedure, so
// that destroying it (12) frees nothing. When it cannot be added its
// bounds grown by 10 pixels are repainted, the can't-add-object alert is
// shown, the record keeps its blocks and the answer is 0.
int32_t tbdo_add_object(uint8_t* record);
// Deletes an object: its area goes to the erase list, its shown bit is
// cleared and an undo record of kind 1 with its id is made.
void tbdo_delete_object(uint8_t* object);
// Deletes every selected shown object of a list and asks the toolbox to
// update its palettes.
void tbdo_delete_selected(DisplayList* list);

// ---- the toolbox undo log ------------------------------------------------
// One step of records (flowline/tbundo): each edit records its inverse; the
// first record after a closed step discards that step. Record kinds: 0 an
// object added (id), 1 deleted (id), 2 geometry (id, bounds...), 3
// attributes, 4 text (id, packed text handle, u16 start, u16 end), 5 grouped
// (group id, source ids), 6 ungrouped (a slot, then the ids), 7 restacked
// (id before, id of the copy), 9 an empty text removed (no data).
struct TbdoUndoRecord {
  int32_t kind;
  std::vector<uint8_t> data;
};
// Adds a record to the open step (opening one). When the log cannot grow it
// is cleared and the record discarded: the edit itself stands.
void tbdo_record(int32_t kind, const uint8_t* data, int32_t length);
// The log's records, oldest first, for tests.
std::vector<TbdoUndoRecord> tbdo_undo_records();
// The steps the log has closed so far.
int32_t tbdo_undo_steps();
// Closes the open step; mark first marks the edited display changed.
void tbdo_end_step(int32_t mark);
// The Undo command: deselects everything (unless text is edited), replays
// the step newest first (the replays record the step that undoes the
// undo) and asks for a palette update.
void tbdo_undo();
// The object left behind by its copy, which owns its blocks now: the plain
// procedure, so that purging it frees nothing, not shown, no update lists.
void tbdo_leave_behind(DisplayObject* object);
// Finds a shown or hidden object by id in the edited list, else in the
// presentation list; the list it is in is locked (unlock it after use).
uint8_t* tbdo_find_locked(int32_t id, DisplayList** list);

// ---- what the menus ask of the toolbox ----------------------------------

// The toolbox's answers for enabling the edit commands.
struct TbdoEditStates {
  int32_t can_undo;
  int32_t objects_present;
  int32_t selection_not_empty;  // while text is edited: its selection
  int32_t paste_possible;
  int32_t several_selected;
  int32_t group_selected;
  int32_t objects_selected;
  int32_t display_changeable;
};
void tbdo_get_edit_command_states(TbdoEditStates* out);
// The log holds a record and the toolbox or the presentation is the
// author's window.
int32_t tbdo_can_undo();

// ---- The dispatcher's actions on the toolbox's selection ---------------
// Clear: deletes every selected shown object (or clears the edited text),
// marks the display changed and closes the step.
void tbdo_clear_selection();
// Select All: the pointer tool current and every shown object selected (or
// the whole edited text).
void tbdo_select_everything();
