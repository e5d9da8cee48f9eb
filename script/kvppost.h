// Display objects drawn by external code through the window-message
// interface.
//
// Until that interface exists, such an object answers every display
// message as the common object procedure does.
#pragma once

#include "graphics/dispobj.h"

int32_t kvppost_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
