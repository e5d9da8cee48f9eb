// Push-button objects of the running piece: the buttons of push-button
// responses (role 1) and the Continue button of a pause or a Wait (role 4),
// drawn from button styles in eight states, and the dotted outline of a
// click area or target area shown while the run is paused for editing.
//
// Button object (kind 3): the display object's kind data (after the 50-byte
// member header, before the engine tail), little-endian, 2-byte aligned:
//     0 u16 flags (EXBUTTON_*)     2 i16 state (0 ... 7, the style's states)
//     4 u32 style (ButtonStyleId)  8 char[412] label (410 characters + 0)
//   420 i32 custom cursor        424 i16 nesting (mouse handling guard)
//   426 Rect the button's bounds (with the frame when framed)
// Outline object (kind 4): 0 u16 flags (1 target area), 2 Rect the area,
// 18 Rect the label box, 34 char[412] the title.
//
// Invariants: a response's button is found by (response, 1), a Continue
// button by (icon, 4); a hidden button draws nothing and is never hit; a
// disabling that waits (EXBUTTON_PENDING) keeps the button's look until the
// engine's idle step runs exbutton_apply_pending.
//
// Trace (I hexadecimal, 8 digits): "button icon I armed A" for each hold
// and re-arm, "outline icon I" for each outline asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/button.h"
#include "graphics/dispobj.h"
#include "graphics/rect.h"

using NodeId = uint32_t;

constexpr uint16_t EXBUTTON_ARMED = 0x1;
constexpr uint16_t EXBUTTON_ENABLED = 0x2;    // the response's active-if is true
constexpr uint16_t EXBUTTON_HIDDEN = 0x4;
constexpr uint16_t EXBUTTON_DEFAULT = 0x8;    // drawn with the default outline
constexpr uint16_t EXBUTTON_DIM = 0x10;       // dim when inactive, else hide
constexpr uint16_t EXBUTTON_CHECKED = 0x20;
constexpr uint16_t EXBUTTON_PENDING = 0x40;   // a disabling waits for the idle step
constexpr uint16_t EXBUTTON_AUTO_CHECK = 0x80;
constexpr uint16_t EXBUTTON_OWN_OVER = 0x100;          // state 1 has its own look
constexpr uint16_t EXBUTTON_OWN_CHECKED_OVER = 0x200;  // state 5 has its own look
constexpr uint16_t EXBUTTON_STATES_DIFFER = 0x400;
constexpr uint16_t EXBUTTON_FRAMED = 0x800;   // a 4-pixel frame around the button
constexpr uint16_t EXBUTTON_RESPONSE = 0x1000;
constexpr uint16_t EXBUTTON_GRAPHICS = 0x2000;  // drawn from the style's own graphics

constexpr int32_t EXBUTTON_LABEL_SIZE = 412;
// The variable id of Checked, whose trigger fires when a button toggles.
constexpr uint32_t EXBUTTON_CHECKED_VARIABLE = 8379;

#pragma pack(push, 2)
struct ExbuttonData {
  uint16_t flags;
  int16_t state;
  uint32_t style;
  char label[EXBUTTON_LABEL_SIZE];
  int32_t cursor;
  int16_t nesting;
  PackedRect rect;
};
struct ExbuttonOutline {
  uint16_t flags;
  PackedRect area;
  PackedRect label_box;
  char title[EXBUTTON_LABEL_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(ExbuttonData) == 442 && offsetof(ExbuttonData, label) == 8 &&
                  offsetof(ExbuttonData, cursor) == 420 && offsetof(ExbuttonData, rect) == 426,
              "button kind data");
static_assert(sizeof(ExbuttonOutline) == 446 && offsetof(ExbuttonOutline, title) == 34, "outline kind data");

// The kind data of a button or outline object (null when the record is
// not one).
ExbuttonData* exbutton_data(DisplayObject* object);
ExbuttonOutline* exbutton_outline_data(DisplayObject* object);
// The kind procedures of the engine's kinds table (kinds 3 and 4).
int32_t exbutton_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t exbutton_outline_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// Sizes a push-button response's stored rectangle to its style's measure
// for its label (role 1).
void exbutton_fit_to_style(uint32_t icon, int32_t role);
// True with the rectangle when the button object of (icon, role) exists.
bool exbutton_get_button_rect(uint32_t icon, int32_t role, Rect* rect);
// Stores the rectangle as the response's area (role 1) or the icon's
// Continue-button place (role 4).
void exbutton_set_button_rect(uint32_t icon, int32_t role, const Rect& rect);
// Erases the response's button and creates it again when it was shown.
void exbutton_refresh_button(uint32_t icon);
// Re-reads the label, the rectangle and the checked state and redraws.
void exbutton_refresh_label(NodeId icon, int32_t role);
// Checked was written: the checked flag follows the run state.
void exbutton_set_checked_from_state(NodeId response, int32_t role);
// The idle step's turn: every button whose disabling waits is updated.
void exbutton_apply_pending();
// Creates the button object of the icon and role unless it exists.
void exbutton_create(uint32_t icon, int32_t role, int32_t active);
// Recomputes the state and visibility of the button of (icon, role); 0
// when there is no such button.
int32_t exbutton_update(NodeId icon, int32_t role);
// The Continue button shown normal (1) or disabled (0).
void exbutton_set_continue_enabled(uint32_t icon, int32_t enabled);
// The area outline of a click-area or target-area response.
void exbutton_create_outline(NodeId response);
// The response's button follows its active-if: enabled (1) or not (0).
void exbutton_set_enabled(NodeId response, int32_t enabled);
// Holds (0) or re-arms (1) the response's button; 0 when it has none.
int32_t exbutton_set_armed(NodeId response, int32_t armed);
// Gives the response a fresh area, measured by its button style when
// measured is set.
void exbutton_place_area(NodeId response, int32_t measured);
// Every push button of the interaction gets the pass mask of its layer.
void exbutton_move_to_plane(NodeId interaction);
// Every shown push button of the interaction gets its layer again.
void exbutton_relayer(NodeId interaction);
// After the continue-button style changed: with all, every stored
// Continue-button place is measured again and shrunk by 4 (kind 1) or
// grown by 4 (kind 2); then the current icon's Continue button re-reads
// its label and rectangle.
void exbutton_remeasure_continue(int32_t all, int32_t kind);

// The press action of the button of (icon, role).
void exbutton_press(NodeId icon, int32_t role);
// The button shown down for 150 ms by the tick count, then released as by
// a mouse up inside it, and pressed.
void exbutton_flash(NodeId icon, int32_t role);
// The default button that Enter presses: 1 with its icon and role, 0 when
// there is none.
int32_t exbutton_default(NodeId* icon, int32_t* role);
void exbutton_forget_default();
// A new run: no default button, no Continue button placed yet.
void exbutton_reset();
// 1 when the button exists, is shown and is enabled.
int32_t exbutton_is_enabled(NodeId icon, int32_t role);

// Checked of an icon: its run-state bit 26. Writing it stores the bit and
// redraws the icon's button (a response's, or the continue button of the
// icon the kernel paused at).
int32_t exbutton_get_checked(NodeId icon);
void exbutton_set_checked(NodeId icon, int32_t checked);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exbutton_register_variables();
