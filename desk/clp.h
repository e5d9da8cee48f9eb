// The program's clipboard wrappers: open, read, find and put formats on the
// in-process clipboard (platform/pclip.h) for the whole program, always on
// behalf of the main window; lists of clipboard data built before they are
// handed over; and the display-list service: a graphics display list put on
// the clipboard in the private display-list format "PIM", with a bitmap, a
// packed bitmap, a metafile picture and a palette announced and made from
// it on request.
//
// Invariant: a handle handed to the clipboard (clp_set_data) is the
// clipboard's from then on; one read from it (clp_get_data) stays the
// clipboard's too.
#pragma once

#include <cstdint>

#include "core/wbs.h"
#include "graphics/pal.h"
#include "platform/pclip.h"

// Formats that other programs show for their private data: a bitmap and a
// metafile picture, kept as those standard formats are.
constexpr uint32_t CLP_DSPBITMAP = 0x82;
constexpr uint32_t CLP_DSPMETAFILEPICT = 0x83;

// One entry of a clipboard data list (a DynArray of these): a format and
// the handle of its data (a memory block, or a drawing object for the
// bitmap formats).
struct ClpData {
  int32_t format;
  uint32_t handle;
};
static_assert(sizeof(ClpData) == 8, "a clipboard data entry is a format and a handle");

// The number of a named format; 0 for an empty or over-long name.
uint32_t clp_register_format(const char* name);
// The registered number of the private display-list format.
uint32_t clp_display_list_format();

bool clp_open();
void clp_close();
// Hands the data to the open clipboard, which owns it then; nothing (false)
// for a null handle or a closed clipboard.
bool clp_set_data(uint32_t format, uint32_t data);
// Announces a format that is made when a reader first asks for it.
bool clp_set_delayed_format(uint32_t format);
// The data of a format (rendered first when only announced); the clipboard
// keeps it. 0 when absent.
uint32_t clp_get_data(uint32_t format);
// Ends the use of a handle read with clp_get_data. Reading locks nothing
// here, so there is nothing to undo; callers say when they are done all the
// same.
void clp_release_data(uint32_t data);
// Whether any format of the zero-terminated list is on the clipboard.
bool clp_has_format(const uint32_t* formats);
// The first format on the clipboard, in the clipboard's own order, that is
// in the zero-terminated list; 0 when none is, or when the clipboard is held
// by another program. The clipboard is opened for the look when it is not
// open already (and closed again after); one the caller opened stays open.
uint32_t clp_find_format(const uint32_t* formats);
// Empties the clipboard and puts the text on it (PCLIP_TEXT); 0 when the
// clipboard cannot be opened or emptied or the copy cannot be made.
int32_t clp_put_text(const char* text);

// Frees every handle of a list of ClpData entries, the last entry first,
// each as its format says (bitmaps as drawing objects, metafile pictures
// with their picture, anything else as a memory block), and then the list.
void clp_free_data_list(DynArray* list);
// A new palette object made from a palette copy; 0 for none, for a copy
// without entries and for one whose count runs past its block.
GdiId clp_palette_from_copy(PaletteCopy copy);

// Puts a display list (inline bitmaps only: it must not name records of a
// file) on the open, emptied clipboard, which takes the block in every
// case. A copy is kept to render the other formats from; false when that
// copy cannot be made (the private format is there all the same).
bool clp_set_display_list(MemHandle list, int32_t file);
// Whether a display list is kept for rendering the announced formats.
bool clp_has_kept_list();
// Makes every announced format of the kept list (metafile picture, packed
// bitmap, bitmap) now, so that other programs still have them once the
// list's owner is gone; the clipboard is opened for it.
void clp_render_kept();
// Frees the kept list (the announced formats can no longer be made).
void clp_free_kept();
