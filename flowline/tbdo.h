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

#include "graphics/dmlist.h"

// Commits and clears the toolbox undo log. Without the toolbox there is no
// log: it counts the calls.
void tbdo_clear_undo();
int32_t tbdo_undo_clears();
// Deselects every object of the presentation list and of the display being
// edited.
void tbdo_deselect_all();
// Lays out again every text object of the display being edited and updates
// the screen, after fonts or styles changed. Without the toolbox there are
// no objects: it counts the calls.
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

// The toolbox undo log. Until replay exists the records of the open step
// are only kept (kind and bytes) and cleared with the log.
struct TbdoUndoRecord {
  int32_t kind;
  std::vector<uint8_t> data;
};
void tbdo_record(int32_t kind, const uint8_t* data, int32_t length);
const std::vector<TbdoUndoRecord>& tbdo_undo_records();
// Undoes the last toolbox edit. Without the toolbox there is no edit to
// undo: it counts the calls.
void tbdo_undo();
int32_t tbdo_undos();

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
// Until the toolbox exists they are what a test set (all 0 unless set).
void tbdo_get_edit_command_states(TbdoEditStates* out);
void tbdo_set_edit_command_states(const TbdoEditStates* states);
// The toolbox can undo its last edit.
int32_t tbdo_can_undo();

// ---- The dispatcher's actions on the toolbox's selection ---------------
// Cut, copy, paste, delete, select all, group (1) or ungroup (0), and the
// selection to the front (1) or back (0). Select all selects every shown
// object of the display being edited; the others do nothing until the
// toolbox's clipboard, grouping and stacking exist.
void tbdo_copy_selection(int32_t remove);
void tbdo_paste();
void tbdo_delete_selection();
void tbdo_select_all();
void tbdo_group_selection(int32_t group);
void tbdo_order_selection(int32_t front);
