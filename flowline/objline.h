// The line graphic object of the toolbox.
//
// Until the toolbox exists, the line object keeps no behaviour of its own:
// it answers every display message as the common object procedure does, so
// that lines loaded from a saved group are shown, hit and saved as plain
// objects.
#pragma once

#include "graphics/dispobj.h"

int32_t objline_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
