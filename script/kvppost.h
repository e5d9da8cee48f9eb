// The window-message interface of external code (user-code libraries and
// external display objects): the presentation window offers it the
// messages MSG_EXTERNAL_FIRST to MSG_EXTERNAL_LAST, by which such code
// compiles and evaluates expressions, reads and sets variables and makes
// display objects that it draws.
//
// Until that interface exists, no message is taken, and such an object
// answers every display message as the common object procedure does, which
// graphics/ owns and script/ reaches through its hook table
// (script/hooks.h).
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

struct DisplayObject;
struct DisplayMessageBlock;

int32_t kvppost_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// Answers a message of external code to the presentation window: non-zero
// when it took the message, with the answer in *result. Nothing is taken
// yet (0).
int32_t kvppost_window_message(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
