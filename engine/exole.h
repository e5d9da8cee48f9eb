// Finding the OLE object an icon shows, for the OLE functions of the
// language, with a warning while the object found cannot take part.
//
// The warning (alert 227) is on from start-up; its "&Disable this Warning"
// button turns it off until the program ends.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"

using NodeId = uint32_t;

constexpr int32_t EXOLE_DISABLE_BUTTON = 2;
constexpr int32_t EXOLE_HELP_BUTTON = 3;
constexpr int32_t EXOLE_HELP_CONTEXT = 7216;
// Characters of the icon's title the warning names.
constexpr int32_t EXOLE_TITLE_LENGTH = 20;

// The first OLE member of the icon's display (role 0) into *out: its id; 0
// and *out left alone when the icon shows none. While the warning is on
// and the object is not interactive, alert 227 names the icon first.
int32_t exole_find_ole_object(NodeId icon, int32_t* out);
// Whether the warning is on (tests and the start of the program).
int32_t exole_warning_enabled();
void exole_set_warning_enabled(int32_t on);
