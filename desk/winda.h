// Opening authoring windows by kind, and the piece's saved window layout.
//
// A window is opened for a kind (or a class code that the icon turns into
// a kind) and a value, usually an icon: the window already registered for
// them is brought forward, else the kind's window or dialog is made. The
// map windows, the toolbox palettes and the video icon's dialog data come
// later; until then those kinds open nothing of their own, and framework
// dialogs open as far as the dialog framework does.
//
// Saved window layout: a record of the piece's file named by header slot
// 22 of its world (0: none), a field group of numbered 8-byte fields from 1,
// one per saved window, bottom window first:
//   0 u16 low 16 bits of the window's value (the icon's index in the piece;
//         for kinds 141 and 144 the value itself)
//   2 i16 kind    4 i16 x    6 i16 y (the window's top-left corner in the
//         main window's client coordinates)
// It is written at every save of the piece and deleted once read back.
#pragma once

#include <cstdint>

#include "piece/hooks.h"  // WINDA_KIND_RESPONSE_TYPE
#include "platform/pmsg.h"

using NodeId = uint32_t;

// Class codes: opened for an icon, each becomes the kind of that icon's
// dialog of the class (wind_a_resolve_kind).
constexpr int32_t WINDA_CLASS_MOTION = -1;    // kinds 111 to 115 by motion type
constexpr int32_t WINDA_CLASS_RESPONSE = -2;  // kinds 116 to 125 by response type
constexpr int32_t WINDA_CLASS_EFFECTS = -3;   // kinds 127 to 129 by positioning
// Window kinds of the icon editors and dialogs opened for an icon.
constexpr int32_t WINDA_KIND_ICON_PROPERTIES = WINDA_CLASS_RESPONSE;
constexpr int32_t WINDA_KIND_ERASE = 103;
constexpr int32_t WINDA_KIND_RESPONSE = 104;
constexpr int32_t WINDA_KIND_DECISION = 105;
constexpr int32_t WINDA_KIND_WAIT = 106;
constexpr int32_t WINDA_KIND_CALCULATION = 107;
constexpr int32_t WINDA_KIND_MOVIE = 108;
constexpr int32_t WINDA_KIND_SOUND = 109;
constexpr int32_t WINDA_KIND_VIDEO = 110;
constexpr int32_t WINDA_KIND_ICON_OPTIONS = 123;
constexpr int32_t WINDA_KIND_NAVIGATE = 158;
// WINDA_KIND_RESPONSE_TYPE (131, the Response Type dialog of a response) is
// in piece/hooks.h.
// The header slot of the saved window layout.
constexpr int32_t WINDA_LAYOUT_SLOT = 22;
constexpr uint32_t WINDA_LAYOUT_FIELD_SIZE = 8;

// The windows of kinds whose owners stand above the shell's services: one
// service installed whole at start-up by the shell
// (shell/hookfill_services.cpp, which names their owners). The display
// editor on a display icon (0: nothing opened); the modeless dialog of a
// kind for an icon, at a position (null: its own) behind a window (0: no
// dialog); the map window of a Map or Framework icon behind a window (0: in
// front; answers 0 when none opened). Defaults: nothing opens.
struct WindaOpeners {
  int32_t (*display_editor)(NodeId icon);
  WindowId (*modeless_dialog)(int32_t dialog_id, NodeId context, const PPoint* position, WindowId behind);
  WindowId (*map_window)(NodeId map, WindowId behind);
};
// Installs a copy of the service; null puts back the defaults. Every entry
// of an installed one is set.
void winda_set_openers(const WindaOpeners* openers);
const WindaOpeners& winda_openers();

// Opens the window of the kind or class code for the value at the position
// (null: the window's own place) and answers it; 0 for a kind that opens
// no window of its own.
WindowId wind_a_open(int32_t code, int32_t value, const PPoint* position);
// The same, the window made just behind the one given (0: at the front).
WindowId wind_a_open_window(int32_t code, int32_t value, const PPoint* position, WindowId behind);
// The kind that edits an icon of its type: Display 4, Motion -1, Erase 103,
// Interaction 4 with the flag set and 104 without, Decision 105, Map and
// Framework 1, Wait 106, Calc 107, Movie 108, Sound 109, Video 110, Navigate
// 158; 0 for other types.
int32_t wind_a_kind_for_icon(NodeId icon, int32_t flag);
// The same by the icon's type.
int32_t wind_a_kind_for_type(int32_t type, int32_t flag);
// The class code of a kind (-1 for 111 to 115, -2 for 116 to 125, -3 for
// 127 to 129), else the kind itself.
int32_t wind_a_kind_class(int32_t kind);
// The kind a class code gives for the icon; 0 when the icon's setting has
// no dialog of the class, or it is no icon. A kind is answered unchanged.
int32_t wind_a_resolve_kind(int32_t code, NodeId icon);
// Replaces the current piece's saved window layout with its map,
// presentation, calculation, variables and functions windows, bottom first.
void wind_a_save_windows();
// With the reopen flag, reopens the current piece's saved layout, front
// window first, each made behind the one opened before it (the first one
// behind the window given, 0: at the front); the presentation window is left
// out with the skip flag. The layout is deleted either way.
void wind_a_reopen_windows(int32_t reopen, int32_t skip_presentation, WindowId behind);

// For tests: the last opening asked for (all zero when none).
struct WindARequest {
  int32_t kind;      // the kind or class code asked for
  NodeId icon;       // the value
  int32_t has_position;
  PPoint position;
  WindowId behind;
};
WindARequest wind_a_last_request();
