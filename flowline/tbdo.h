// The toolbox's display being edited.
//
// Until the toolbox exists no display is ever open for editing: the
// toolbox has no display list (null), which the repaint then leaves alone.
#pragma once

#include "graphics/dmlist.h"

DisplayList* tbdo_display_list();
