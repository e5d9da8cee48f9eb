// The toolbox's objects: the edited object list of the display open for
// editing (flowline/tbwind) and what the commands do to it.
#pragma once

#include <cstdint>

#include "graphics/dmlist.h"

// Commits and clears the toolbox undo log. Without the toolbox there is no
// log: it counts the calls.
void tbdo_clear_undo();
int32_t tbdo_undo_clears();
// Deselects every object of the display being edited; without the toolbox
// nothing is selected.
void tbdo_deselect_all();
// Lays out again every text object of the display being edited and updates
// the screen, after fonts or styles changed. Without the toolbox there are
// no objects: it counts the calls.
void tbdo_relayout_text();
int32_t tbdo_text_relayouts();

// Selects (select 1) or deselects a member of the display being edited;
// 1 when its selected flag changed.
int32_t tbdo_select_object(uint8_t* object, int32_t select);
// Adds a finished object record to the edited object list, selected and
// shown (the list's copy takes the record's owned blocks; a failed add
// leaves them the caller's); the new object's id, or 0.
int32_t tbdo_add_object(uint8_t* record);
// Deletes one object: its area is erased and its shown bit cleared (it
// stays in the list, hidden).
void tbdo_delete_object(DisplayObject* object);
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
// selection to the front (1) or back (0). Without the toolbox nothing is
// selected and nothing is pasted: nothing happens.
void tbdo_copy_selection(int32_t remove);
void tbdo_paste();
void tbdo_delete_selection();
void tbdo_select_all();
void tbdo_group_selection(int32_t group);
void tbdo_order_selection(int32_t front);
