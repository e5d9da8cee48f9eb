// The one-icon base handler: what every dialog that edits a single icon
// (its context) does around the items. Loading saves the presentation
// window's state (storage tag 2) and takes a backup of the icon (storage
// tag 1: its record with its title, its property list and the icons it
// references), so that Cancel can put the icon back; closing restores the
// presentation window; reopening as another dialog for the same icon hands
// both over, so that cancelling the second dialog restores the icon as it
// was before the first.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"

// Storage tags.
constexpr uint16_t DLGNODE_TAG_BACKUP = 1;
constexpr uint16_t DLGNODE_TAG_STATE = 2;

// Handles 2, 3, 4, 9 and 28 and passes every other message to
// dlg_default_handler.
int32_t dlgnode_base_handler(int32_t message, DialogMessage* block, const DialogItem* items);
// Takes the icon's backup into storage tag 1; 0 on failure.
int32_t dlgnode_take_backup(WindowId dialog, NodeId icon);
// Puts the icon back as the backup has it; 0 when it cannot (the icon was
// moved in the tree meanwhile, or the store failed).
int32_t dlgnode_restore_backup(WindowId dialog, NodeId icon);
// Frees the backup and removes tag 1.
void dlgnode_discard_backup(WindowId dialog);
// The dialog's caption becomes the icon's display name.
void dlgnode_set_title_from_icon(WindowId dialog);
// Removes tag 2, so that closing leaves the presentation window alone.
void dlgnode_forget_presentation_state(WindowId dialog);
// 1 only while a dialog is being reopened as another one.
int32_t dlgnode_is_reopening();
// Closes the dialog and opens the window of the kind (or class code -1,
// -2, -3) for the same icon at the dialog's top-left (top-right with the
// flag), handing over the backup and presentation state; the new dialog,
// 0 when none opened.
WindowId dlgnode_reopen_as(WindowId dialog, int32_t kind, int32_t flag);
