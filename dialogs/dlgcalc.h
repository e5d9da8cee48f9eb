// The calculation window: the resizable modeless framework dialog (window
// kind 107) in which the calculation of one icon is edited. Its one
// control, a "calcedit" (3), is bound to the icon's calculation (property
// 1001, triggers 3001); the text is stored when the author saves or
// closes the window, after asking when it was changed.
//
// Stored place: property 53 of the icon, 10 bytes: u16 0, then i16 left,
// top, right and bottom of the window in work-area coordinates. A shorter
// property is ignored (the default place applies).
//
// The font of the editor is one font shared by every open calculation
// window, made from "Preferences" "CalcFont" and "CalcSize" of the
// settings and deleted when the last window closes.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "dialogs/dlg.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

constexpr int16_t DLGCALC_WINDOW_KIND = 107;
constexpr int32_t DLGCALC_EDITOR = 3;
constexpr uint16_t DLGCALC_PLACE_PROP = 53;
constexpr int32_t DLGCALC_MIN_WIDTH = 150;
constexpr int32_t DLGCALC_MIN_HEIGHT = 79;

// The dialog's handler (in the framework's table of handlers).
int32_t dlgcalc_handler(int32_t message, DialogMessage* block);

// A new block holding the text of the calculation window open for the
// icon (NUL-terminated); 0 when no window is open or its text is empty.
MemHandle dlgcalc_get_window_text(NodeId icon);
// Opens the icon's calculation window (or finds the open one) and brings
// it to the front; false when it cannot be opened. The window shows the
// icon's stored calculation; stored_text is what callers expect it to hold
// (kept for callers that read the source themselves).
bool dlgcalc_open_window(NodeId icon, const char* stored_text);
// Selects start..end (end exclusive) in the window open for the icon;
// false when none is open.
bool dlgcalc_select_range(NodeId icon, int32_t start, int32_t end);
bool dlgcalc_get_selection(NodeId icon, int32_t* start, int32_t* end);
// Opens the icon's window and puts the text in its editor as the author
// would type it (null closes the window without storing).
void dlgcalc_set_window_text(NodeId icon, const char* text);
NodeId dlgcalc_last_opened_icon();
// Closes every calculation window without storing.
void dlgcalc_reset();

// The window open for the icon, 0 when none.
WindowId dlgcalc_find_window(NodeId icon);
// Writes the face (when given) and the size (when not 0) to the settings;
// with windows open, a new font made from the settings goes to every
// window's editor and the old one is deleted.
void dlgcalc_set_font(const char* name, int16_t size);
// The face (a buffer of 32 characters) and size the settings give.
void dlgcalc_get_font(char* face, int16_t* size);
// The shared font (0 while no window is open), and how many windows use it.
GdiId dlgcalc_current_font();
int32_t dlgcalc_font_users();
