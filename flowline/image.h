// The display editor: a display icon opened for editing in the
// presentation window with the toolbox.
//
// Until the toolbox exists no display is ever open for editing: the edited
// icon is 0, and closing the (absent) display always succeeds.
#pragma once

#include "core/ndworld.h"

NodeId image_get_edited_icon();
// Names the icon as open for editing without opening anything (0: none):
// lets the callers that skip or refresh the edited display be exercised
// before the toolbox exists.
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
int32_t image_is_modified();
// Clears the flag (a display opened or stored anew).
void image_clear_modified();
