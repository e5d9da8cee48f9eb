// The program's clipboard wrappers: open, read, find and put formats on the
// in-process clipboard (platform/pclip.h) for the whole program, and the
// display-list service: a graphics display list put on the clipboard in
// the private display-list format "PIM", with a bitmap, a packed bitmap, a
// metafile picture and a palette announced and made from it on request.
#pragma once

#include <cstdint>

#include "platform/pclip.h"

// The registered number of the private display-list format.
uint32_t clp_display_list_format();

bool clp_open();
void clp_close();
// The data of a format (rendered first when only announced); the clipboard
// keeps it. 0 when absent.
uint32_t clp_get_data(uint32_t format);
// Whether any format of the zero-terminated list is on the clipboard.
bool clp_has_format(const uint32_t* formats);
// The first format on the clipboard, in the clipboard's own order, that is
// in the zero-terminated list; 0 when none is.
uint32_t clp_find_format(const uint32_t* formats);
// The clipboard owns the block (or drawing object) afterwards.
bool clp_set_data(uint32_t format, uint32_t data);

// Puts a display list (inline bitmaps only: it must not name records of a
// file) on the open, emptied clipboard, which takes the block in every
// case. A
// copy is kept to render the other formats from; false when that copy
// cannot be made (the private format is there all the same).
bool clp_set_display_list(MemHandle list, int32_t file);
