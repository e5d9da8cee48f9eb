// Dialog items: controls of icon dialogs bound to settings of the icon the
// dialog edits (its context). The framework's default handler drives them:
// every item loads when the dialog is filled, a control's notification goes
// to its item as the action of the same number, every item validates and
// stores before a push button acts, anchored items follow a resize, and
// each item prints its line when the icon is described.
//
// Invariants: a table ends at the first record of type 0; an item only
// ever touches its own control and the icon's setting it names; attribute
// reads and writes are 16-bit values.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dlg.h"

// Runs the item's type procedure for the action; 0 when it failed (an
// action the type does not have succeeds).
int32_t dlgitm_run_item(WindowId dialog, const DialogItem* items, const DialogItem* item, int32_t action);
// Runs the action on every item in order, stopping at the first failure; 1
// when all succeeded (also for a null table).
int32_t dlgitm_run_all(WindowId dialog, const DialogItem* items, int32_t action);
// The item of the control, null when none.
const DialogItem* dlgitm_find(const DialogItem* items, int32_t control);
// Moves and stretches the anchored items to the dialog's client area.
void dlgitm_layout(WindowId dialog, const DialogItem* items);
// Prints the item's line of the icon's description (the dialog's block of
// description strings begins at dialog_id x 50 - 3400).
void dlgitm_describe(int16_t dialog_id, NodeId icon, const DialogItem* item);
// Prints the dialog's description string of that index as a line of the
// description, its "%ls" replaced by the argument.
void dlgitm_describe_text(int16_t dialog_id, int32_t index, const std::string& argument);
// Prints each line of the icon's expression property as it is written, for
// a dialog without description strings.
void dlgitm_describe_expression(NodeId icon, int32_t tag);
