// The rectangle and oval graphic objects of the toolbox.
//
// Until the toolbox exists, both answer every display message as the common
// object procedure does.
#pragma once

#include "graphics/dispobj.h"

int32_t objrect_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objrect_oval_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
