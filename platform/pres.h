// Resources compiled into the program, addressed by type and number as the
// system addresses them. Texts are single-byte Windows-1252.
//
// String tables, alert templates and dialog templates are written in
// resources/ as C++ tables; the resources whose bytes are a stored format
// (alert templates) are handed out as those exact byte images, built once
// from the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/paccel.h"
#include "platform/pmenu.h"

struct ResString {
  uint16_t id;
  const char* text;
};

// The string table, defined in resources/ (ids unique, any order).
extern const ResString g_res_strings[];
extern const size_t g_res_string_count;

// The text of string-table entry id, or null when there is none.
const char* pres_find_string(uint16_t id);

// Resource types with a stored byte image, by their numbers.
constexpr uint16_t RES_TYPE_ALERT = 256;
constexpr uint16_t RES_TYPE_VERSION = 260;
constexpr uint16_t RES_TYPE_ICON = 3;

// A resource given as its exact bytes (the version resource, ...).
struct ResBinary {
  uint16_t type;
  uint16_t id;
  std::initializer_list<uint8_t> bytes;
};

extern const ResBinary g_res_binaries[];
extern const size_t g_res_binary_count;

// An alert template. Its image: u16 icon kind (little-endian), then
// zero-terminated strings: the labels of buttons 1 to 3, the message text,
// then the sub-messages, in that order.
struct ResAlert {
  uint16_t id;
  uint16_t icon;
  const char* labels[3];
  const char* text;
  std::initializer_list<const char*> sub_messages;
};

extern const ResAlert g_res_alerts[];
extern const size_t g_res_alert_count;

// The byte image of resource id of the type, with its size; null (and size
// 0) when there is none.
const uint8_t* pres_find_resource(uint16_t type, uint16_t id, size_t* size);

// Control styles, with their Windows values. An item's style holds its
// control style (PCTL_BS_*, PCTL_ES_*, PCTL_LBS_*, PCTL_CBS_*, PCTL_SS_*,
// ...) and the window styles a dialog gives its controls: PCTL_WS_TABSTOP,
// PCTL_WS_GROUP, PCTL_WS_VSCROLL, PWIN_STYLE_DISABLED, ...
constexpr uint32_t RES_STYLE_DEFPUSHBUTTON = 0x0001;  // class "button": the default button
constexpr uint32_t RES_STYLE_ICON = 0x0003;           // class "static": shows an icon

// A dialog template: position and size in dialog units; the controls in
// creation (and tab) order. A template that marks no control with
// PCTL_WS_TABSTOP gets the tab stops of the standard classes: push buttons,
// check boxes, the first radio button of a run, edits, lists, combo boxes
// and scroll bars take one; labels, group boxes and other classes none.
struct ResDialogItem {
  int32_t id;
  const char* class_name;  // "button", "static", ...
  uint32_t style;          // see above
  const char* text;
  int16_t x;
  int16_t y;
  int16_t cx;
  int16_t cy;
  bool hidden = false;  // made hidden (controls are shown unless so marked)
};

struct ResDialog {
  uint16_t id;
  const char* caption;
  int16_t x;
  int16_t y;
  int16_t cx;
  int16_t cy;
  std::initializer_list<ResDialogItem> items;
  // The dialog window's style (PWIN_STYLE_* bits, 0: a dialog frame with a
  // caption); with PWIN_STYLE_VISIBLE a modeless dialog shows itself once
  // made.
  uint32_t style = 0;
  // The dialog window's class; null: the standard dialog class. A class of
  // its own passes what it leaves to pwin_default_dialog_proc.
  const char* class_name = nullptr;
  // The dialog's font (face and size in points), given to every control;
  // its letters' average width and its height are the dialog's base units.
  // No face: the dialog font, whose base units are 6 x 13.
  const char* font_face = nullptr;
  int16_t font_points = 0;
};

extern const ResDialog g_res_dialogs[];
extern const size_t g_res_dialog_count;

// The dialog template of that number, or null.
const ResDialog* pres_find_dialog(uint16_t id);
// Templates a test adds beside the compiled ones, found before them (null
// or 0 takes them away again). The caller keeps them alive meanwhile.
void pres_set_extra_dialogs(const ResDialog* dialogs, size_t count);

// An accelerator table: its entries in the order they are matched.
struct ResAccel {
  uint16_t id;
  std::initializer_list<PAccelEntry> entries;
};

// The accelerator tables, defined in resources/accelerators.cpp.
extern const ResAccel g_res_accels[];
extern const size_t g_res_accel_count;

// Pictures drawn as text: one string per row, one character per pixel.
// Cursors (type RES_TYPE_CURSOR) use '.' transparent, '#' black, 'o' white
// and 'x' screen-inverting, with their hot spot; bitmaps (RES_TYPE_BITMAP)
// use the colours of pres_picture_color.
constexpr uint16_t RES_TYPE_CURSOR = 1;
constexpr uint16_t RES_TYPE_BITMAP = 2;

struct ResPicture {
  uint16_t type;
  uint16_t id;
  int16_t hot_x;
  int16_t hot_y;
  std::initializer_list<const char*> rows;  // all of one length
};

extern const ResPicture g_res_pictures[];
extern const size_t g_res_picture_count;

// The picture of that type and number, or null.
const ResPicture* pres_find_picture(uint16_t type, uint16_t id);
// The colour (0x00BBGGRR) of a bitmap picture's character: '.' white,
// '#' black, 'r' red, 'g' green, 'b' blue, 'y' yellow, 'c' cyan, 'm'
// magenta, 's' light grey, 'd' dark grey; anything else white.
uint32_t pres_picture_color(char c);

// A menu template: the items of a menu bar in order. An item with items of
// its own (or with PMENU_POPUP) is a pop-up holding them; its id is not
// used. Flags are the PMENU_* item flags it starts with (PMENU_GRAYED,
// PMENU_SEPARATOR, ...); a separator needs no id or text.
struct ResMenuItem {
  uint32_t flags;
  uint16_t id;
  const char* text;
  std::initializer_list<ResMenuItem> items = {};
};

struct ResMenu {
  uint16_t id;
  std::initializer_list<ResMenuItem> items;
};

// The menu templates, defined in resources/menus.cpp.
extern const ResMenu g_res_menus[];
extern const size_t g_res_menu_count;

// The menu template of that number, or null.
const ResMenu* pres_find_menu(uint16_t id);
