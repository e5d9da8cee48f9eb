// Display objects drawn by external code through the window-message
// interface.
//
// Until that interface exists, such an object answers every display
// message as the common object procedure does, which graphics/ owns and
// script/ reaches through its hook table (script/hooks.h).
#pragma once

#include <cstdint>

struct DisplayObject;
struct DisplayMessageBlock;

int32_t kvppost_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
