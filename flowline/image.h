// The display editor: a display icon opened for editing in the
// presentation window with the toolbox.
//
// Until the toolbox exists no display is ever open for editing: the edited
// icon is 0, and closing the (absent) display always succeeds. An edit is
// only named (image_set_edited_icon); ending it stores nothing yet, and
// starting it again names the icon once more.
//
// Edit states: none (edited icon 0); open (edited icon set); suspended (no
// edit, a suspended icon and a count of nested suspensions of at least 1).
#pragma once

#include "core/ndworld.h"

NodeId image_get_edited_icon();
// Names the icon as open for editing without opening anything (0: none),
// forgetting any suspension: lets the callers that skip or refresh the
// edited display be exercised before the toolbox exists.
void image_set_edited_icon(NodeId icon);
// Stores the edited objects into the icon, closes the toolbox and restores
// the presentation state; 0 when it could not close.
int32_t image_close_display();
// Opens the icon's display for editing. Without the toolbox no display can
// be opened: 0.
int32_t image_open_display(NodeId icon);

// The modified flag of the display being edited: set by the objects being
// edited when the author changes them.
void image_mark_modified();
// Installs the edited display and the toolbox into graphics (its
// TbeditService, graphics/tbedit); called once at start-up.
void image_install_edit_service();
int32_t image_is_modified();
// Clears the flag (a display opened or stored anew).
void image_clear_modified();

// Ends the open edit for a while so that the icon's stored graphics are
// whole (saving, closing a file): the first call ends the edit and
// remembers its icon; while suspended, further calls only count. 1, or 0
// when the edit could not be ended (then nothing is suspended).
int32_t image_suspend_editing();
// Undoes one suspension; the last one starts a new edit of the suspended
// icon and answers whether that worked. 0 while suspensions remain or when
// nothing was suspended.
int32_t image_resume_editing();
// Ends the display editing for good: a suspended edit is not started again.
void image_end_editing();
