// The clipboard: one in-process store of data in several formats, shared by
// every window of the program.
//
// Formats are numbers. The standard ones keep the numbers other programs
// know (text 1, bitmap 2, metafile picture 3, device-independent bitmap 8,
// palette 9); others are registered by name and answered by a number from
// 0xC000 up, the same number for the same name whatever its case.
//
// Invariants: the clipboard is open for at most one window at a time (0
// counts as a window: the program itself); it changes only while open, and
// emptying makes the opener its one owner. A block handed over by
// pclip_set_data belongs to the clipboard from then on (a memory block, or
// for the bitmap and palette formats a drawing object) and is freed when
// the clipboard is emptied or the format set again. Formats are kept in the
// order they were first set, and enumeration answers that order, so a
// reader that takes the first format it can use takes the one the owner put
// first. A format set with no data is announced only: the owner's renderer
// makes it the first time a reader asks for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pmem.h"
#include "platform/pmsg.h"

constexpr uint32_t PCLIP_TEXT = 1;
constexpr uint32_t PCLIP_BITMAP = 2;         // data: a bitmap (GdiId)
constexpr uint32_t PCLIP_METAFILEPICT = 3;
constexpr uint32_t PCLIP_DIB = 8;            // data: a packed bitmap (header, colours, bits)
constexpr uint32_t PCLIP_PALETTE = 9;        // data: a palette (GdiId)
constexpr uint32_t PCLIP_FIRST_REGISTERED = 0xC000;
constexpr uint32_t PCLIP_LAST_REGISTERED = 0xFFFF;

// The number of a named format (registered on first use); 0 for an empty or
// over-long name or when no number is left.
uint32_t pclip_register_format(const char* name);
// The name of a registered format, copied NUL-terminated into the buffer
// (cut to fit); the length copied, 0 for a standard or unknown format.
size_t pclip_format_name(uint32_t format, char* buffer, size_t size);

// Opens the clipboard for window; false when it is open already (for any
// window, the same one included) or held by another program.
bool pclip_open(WindowId window);
// Closes it; false when it was not open.
bool pclip_close();
// Frees every format's data, tells the previous owner's release hook, and
// makes the opener the owner, with no renderer. False when not open.
bool pclip_empty();

// Makes data for an announced format on request: answers the block (or
// drawing object) for format, 0 when it cannot.
using PclipRenderFn = uint32_t (*)(uint32_t format, void* user);
// Told once when the owner loses the clipboard (it is emptied by anyone or
// reset), so that it can drop what it kept for rendering.
using PclipReleaseFn = void (*)(void* user);
// Sets the owner's renderer and release hook; only the owner, while open.
bool pclip_set_renderer(PclipRenderFn render, PclipReleaseFn release, void* user);

// Puts data for format (0 data: announced, to be rendered on request).
// False, with the data still the caller's, when the clipboard is not open
// or the format is 0; a format set again replaces its data and keeps its
// place.
bool pclip_set_data(uint32_t format, uint32_t data);
// The data of a format, rendered first when only announced; the clipboard
// keeps it (the caller copies what it wants to keep). 0 when not open,
// absent or not renderable.
uint32_t pclip_get_data(uint32_t format);
bool pclip_has_format(uint32_t format);
// The format after previous in the order they were set (0: the first); 0
// at the end.
uint32_t pclip_enum_formats(uint32_t previous);
size_t pclip_count_formats();
// The owner's window, 0 when the program or nobody owns it.
WindowId pclip_owner();
bool pclip_is_open();

// Test hooks: another program holds the clipboard open (pclip_open fails);
// the clipboard back to empty, closed and without owner.
void pclip_set_held_elsewhere(bool held);
void pclip_reset();
