// Text editing in the toolbox, and its text objects.
//
// Until the toolbox exists no text is ever being edited, so there is
// always nothing left to finish.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"
#include "platform/pgdi.h"

// Finishes the text being edited in the toolbox; 0 when it cannot be
// accepted.
int32_t tbtext_commit_text_edit();

// The toolbox text object (a ToolboxTextObject record): releases the
// styled-text block it keeps (12); loads its embedded expressions from the
// icon of the block's object id (18) and stores them into that icon as
// properties from the block's value on (19, the value advanced past the
// last one stored; their trigger lists at the number + 2000); passes every
// message on to the text object procedure.
int32_t tbtext_text_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Finishes editing the current text object (the device context may be 0);
// 2 when it could not be finished. With no text being edited there is
// nothing to finish: the answer a test set (1 unless set).
int32_t tbtext_finish_text_edit(GdiId dc, int32_t flag);
void tbtext_set_finish_result(int32_t result);
// Opens the text object for editing with start..end (end exclusive)
// selected, scrolled into view. Until the toolbox exists it records the
// object and range; tbtext_get_text_selection reads them back (object 0
// when none).
void tbtext_select_text(int32_t object, int32_t start, int32_t end);
void tbtext_get_text_selection(int32_t* object, int32_t* start, int32_t* end);
void tbtext_reset();
// Clears the text being edited. Until the text tool exists there is none:
// nothing happens.
void tbtext_clear_edited_text();
// Makes an empty text object at the point and opens it for editing; its id,
// 0 when none was made (always, until the text tool exists).
int32_t tbtext_create_at_point(int32_t x, int32_t y);
// The id of the text object being edited; 0 while none is (until the text
// tool exists, always).
int32_t tbtext_get_edited_text();
