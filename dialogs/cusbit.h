// Picture controls of dialogs, classes "cusbit" and "o_cusbit": a bitmap or
// icon divided into selectable areas, some of them grids of cells
// (palettes, pattern and mode choosers, the motion-type pictures). A press
// on an area with a nonzero id tells the dialog (MSG_COMMAND: low word the
// area's id, high word the notice, lparam the control), so the areas of a
// picture act as the dialog's commands.
//
// Window data (16 bytes, four 32-bit fields): the image (a bitmap's GdiId
// or an icon's resource number), the area table (a movable block), the
// tracking flag, the image-is-icon flag.
//
// Area table: i32 current area index, i32 last area index, i32 capacity,
// then the areas, each CUSBIT_AREA_WORDS 32-bit words: id, kind (0 plain,
// 1 grid), current cell (1-based, 0 none), then the geometry given with
// the add message. Area 0 is the whole control (its size when the table
// was made) with id 0; it is made with the first area added, with room for
// 10 areas, and grows by 10.
//
// Invariants: the image and the table belong to the control (a bitmap is
// deleted with it, an icon is only a number); a table that cannot grow is
// kept as it was; the tracking flag is set only between a press and its
// release.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"
#include "platform/pwin.h"

// Style bits of the controls (low bits of the window style).
constexpr uint32_t CUSBIT_STYLE_TRACK = 0x1;   // a press captures the mouse and tracks
constexpr uint32_t CUSBIT_STYLE_RESIZE = 0x2;  // "cusbit": takes a bitmap's size

// Private messages.
constexpr uint32_t CUSBIT_SET_BITMAP = MSG_USER + 1;        // wparam: bitmap; the previous bitmap goes
constexpr uint32_t CUSBIT_LOAD_BITMAP = MSG_USER + 2;       // wparam: bitmap resource number
constexpr uint32_t CUSBIT_SET_ICON = MSG_USER + 3;          // wparam: icon
constexpr uint32_t CUSBIT_LOAD_ICON = MSG_USER + 4;         // wparam: icon resource number
constexpr uint32_t CUSBIT_GET_IMAGE = MSG_USER + 5;         // low 16 bits of the image, 1 when none
constexpr uint32_t CUSBIT_SHOW_BITMAP = MSG_USER + 6;       // wparam: bitmap; the previous image is kept
constexpr uint32_t CUSBIT_ADD_AREA = MSG_USER + 7;          // wparam: id; lparam: a CusbitGeometry
constexpr uint32_t CUSBIT_ADD_GRID = MSG_USER + 8;          // wparam: id; lparam: a CusbitGeometry
constexpr uint32_t CUSBIT_GET_VALUE = MSG_USER + 9;         // the current cell or area id
constexpr uint32_t CUSBIT_SELECT = MSG_USER + 10;           // wparam: area id; lparam: cell

// Notices (high word of MSG_COMMAND).
constexpr uint32_t CUSBIT_NOTICE_CHANGED = 1;
constexpr uint32_t CUSBIT_NOTICE_TRACK = 2;
constexpr uint32_t CUSBIT_NOTICE_DOUBLE = 3;

constexpr int32_t CUSBIT_GEOMETRY_WORDS = 9;
constexpr int32_t CUSBIT_AREA_WORDS = 3 + CUSBIT_GEOMETRY_WORDS;

// The geometry passed with the add messages, 32-bit fields in this order:
// "cusbit" plain: left, top, right, bottom; grid: left, top, right,
// bottom, cell width, cell height, highlight inset, pen width, pen colour.
// "o_cusbit" plain: left, top, right, bottom; grid: left, top, right,
// bottom, cell width, cell height, gap between cells. Unused words are 0.
struct CusbitGeometry {
  int32_t words[CUSBIT_GEOMETRY_WORDS];
};
// The geometry passed by number while an add message is sent.
int32_t cusbit_geometry_param(const CusbitGeometry* geometry);
void cusbit_release_geometry_param(int32_t lparam);

// The classes' window procedures.
int32_t cusbit_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
int32_t cusbit_outline_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

// Registers "cusbit" and "o_cusbit" (a class that exists already is left
// as it is); false when a registration fails.
bool cusbit_register_classes();
// Registers a custom control's class on the window colour with the arrow
// cursor, once (the custom controls all share this ground).
bool cusbit_register_control_class(const char* name, PWinProc proc, uint32_t style, int32_t window_extra);
