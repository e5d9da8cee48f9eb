// Text editing in the toolbox, and its text objects.
//
// Until the toolbox exists no text is ever being edited, so there is
// always nothing left to finish.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"

// Finishes the text being edited in the toolbox; 0 when it cannot be
// accepted.
int32_t tbtext_commit_text_edit();

// The toolbox text object (a ToolboxTextObject record): releases the
// styled-text block it keeps (12) and passes every message on to the text
// object procedure.
int32_t tbtext_text_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
