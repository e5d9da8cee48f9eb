// The presentation's text display objects.
//
// Until text objects exist, the presentation text object answers every
// display message as the common object procedure does.
#pragma once

#include "graphics/dispobj.h"

int32_t extext_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
