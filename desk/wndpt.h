// Window placement: where the presentation window goes for the current
// piece's window settings, the maximised main window's geometry while a
// full-screen presentation covers its caption (and the author menus over
// it), conversions between the coordinates stored window places use,
// window rectangles remembered in icon properties, the toolbox palettes'
// default places, and the classic non-client metrics a piece may ask for.
//
// Coordinates: work-area coordinates are the main window's client
// coordinates with the tool bar's height taken off y while the tool bar
// shows. Stored places (icon properties, the palette record) are in
// work-area coordinates, as signed 16-bit values.
//
// Invariants: the caption state is 0 unless a full-screen presentation was
// placed and its window still exists (wndpt_reset_caption_state when it is
// destroyed); the metrics-changed flag is set only between the opening of a
// piece that asked for classic metrics and its closing.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "model/node.h"
#include "core/rmfmt.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

// Presentation size codes with a meaning of their own.
constexpr int32_t WNDPT_SIZE_512_342 = 0;
constexpr int32_t WNDPT_SIZE_SCREEN = 1;
constexpr int32_t WNDPT_SIZE_VARIABLE = 2;
constexpr int32_t WNDPT_SIZE_640_480 = 3;
// The size of code 3, which a new piece gets (and which is answered while
// no piece is open).
constexpr int32_t WNDPT_DEFAULT_WIDTH = 640;
constexpr int32_t WNDPT_DEFAULT_HEIGHT = 480;

// Caption states of the maximised main window.
constexpr int16_t WNDPT_CAPTION_NORMAL = 0;
constexpr int16_t WNDPT_CAPTION_MENUS_ON = 1;   // caption above the screen, menu bar shown
constexpr int16_t WNDPT_CAPTION_MENUS_OFF = 2;  // caption and menu bar above the screen

// The classic metrics a piece may ask for: caption, menu and border.
constexpr int32_t WNDPT_CLASSIC_CAPTION = 20;
constexpr int32_t WNDPT_CLASSIC_MENU = 17;
constexpr int32_t WNDPT_CLASSIC_BORDER = 1;

// The toolbox palettes' fields in the palette record (word 23 of the
// piece's header), each an i16 x and y.
constexpr uint16_t WNDPT_FIELD_TOOLBOX = 2;
constexpr uint16_t WNDPT_FIELD_COLOURS = 5;
constexpr uint16_t WNDPT_FIELD_FILLS = 7;
constexpr uint16_t WNDPT_FIELD_LINES = 9;
constexpr uint16_t WNDPT_FIELD_MODES = 11;
constexpr uint16_t WNDPT_FIELD_TEXT_STYLES = 13;
constexpr uint16_t WNDPT_FIELD_ALIGNMENT = 15;

// Coordinates. The point conversions add (or take off) the tool bar's
// height; with the flag set also the main window's frame and position,
// giving screen coordinates. The rectangle ones convert the first corner,
// or both with the both-corners flag. Results are held at the i32 limits.
PPoint wndpt_work_area_to_screen(PPoint point, int32_t flag);
PPoint wndpt_screen_to_work_area(PPoint point, int32_t flag);
void wndpt_rect_work_area_to_screen(PRect* rect, int32_t flag, int32_t both);
void wndpt_rect_screen_to_work_area(PRect* rect, int32_t flag, int32_t both);

// Window rectangles remembered in an icon's property: 8 bytes, i16 left,
// top, right, bottom in work-area coordinates. Reading converts to the
// caller's coordinates (1 when the property exists; otherwise the
// rectangle is left alone); storing converts back and holds each value at
// the i16 limits (the store's error).
int32_t wndpt_get_icon_window_rect(NodeId icon, uint16_t property, PRect* out, int32_t flag, int32_t both);
ErrorCode wndpt_set_icon_window_rect(NodeId icon, uint16_t property, const PRect& rect, int32_t flag,
                                     int32_t both);

// A palette's stored place (work-area coordinates), or its default when
// the stored one is (0, 0) or missing: relative to the main window's
// client rectangle, the colour palette's depending on whether the client
// area's bottom is below 600.
PPoint wndpt_get_palette_position(RecordKey record, uint16_t field);

// The presentation's width and height for a size code.
PPoint wndpt_size_for_code(int32_t code);
// The stored presentation rectangle for the size code (its size the
// stored one for code 2, else the code's); without the property, the
// code's size at (0, 0). 1 when the property exists.
int32_t wndpt_get_stored_rect(int32_t code, PRect* out);
// 0 for size code 2; else whether the presentation reaches down to the
// screen's height less the caption height less 5.
bool wndpt_is_presentation_full_screen();
// Installs the window registry and the presentation's place into the
// presentation window (graphics/sim's SimPlacement); called once at start-up.
void wndpt_install_placement();
// The presentation rectangle (the main window's client coordinates) for
// the current piece; true when the stored position is kept (found and not
// moved, and not a full-screen presentation).
bool wndpt_get_default_rect(PRect* out);
// The same with the existing presentation window's top-left corner.
bool wndpt_get_presentation_rect(PRect* out);
// wndpt_get_presentation_rect less the menu bar at the bottom when the
// Menu Bar setting is on and either the Title Bar setting is on or the
// size code is not 1.
void wndpt_get_client_rect(PRect* out);

// Places and sizes the presentation window for the current piece, and sets
// the caption state for a full-screen presentation.
void wndpt_place_presentation(WindowId window);
// Keeps the presentation window on the screen after a display change.
void wndpt_fit_presentation(WindowId window);
// Stores the window's place and client size as the root's presentation
// rectangle when they differ from the default and the size is not 0.
void wndpt_store_presentation_rect(WindowId window);

// The caption state. Setting it moves and sizes a maximised main window to
// the state's geometry; setting the current state does nothing.
void wndpt_set_caption_state(int16_t state);
int16_t wndpt_get_caption_state();
// State 0, when the presentation window is destroyed.
void wndpt_reset_caption_state();
// The maximised main window's size and position in the caption state.
void wndpt_get_max_size(PPoint* out);
void wndpt_get_max_position(PPoint* out);
// The main window's limits: the maximised size and position and the
// smallest tracking size, 200 x 50.
void wndpt_get_min_max_info(PWinMinMax* info);
// The presentation's system menu stands in the main menu bar exactly while
// the main window is maximised with a caption state other than 0.
void wndpt_update_system_menu_bar();

// Whether the maximised main window has its caption above the screen with
// the menu bar showing (caption state 1: the author menus are on).
bool wndpt_is_main_caption_hidden();
// Whether a full-screen presentation reaches up into the main window's
// caption and menu bar.
bool wndpt_presentation_hides_menu();
// Author menus on (true: caption state 1) or off (false: state 2) over a
// full-screen presentation, which stays where it is on the screen; the
// tool bar may show with the author menus only.
void wndpt_set_main_caption_hidden(bool hidden);
// When the main window is restored: a full-screen presentation goes back
// to the top-left corner of the main window's client area.
void wndpt_on_main_restore();

// Classic metrics: at a piece's opening, on the new shell, the window
// layer's caption, menu and border metrics become the classic ones when
// the piece asks for them (only those that differ are changed), else they
// are restored. Restoring (at the piece's closing) gives back the values
// saved at the main window's creation, but only to metrics that still have
// the value the program gave them.
void wndpt_set_classic_metrics();
void wndpt_restore_metrics();
void wndpt_save_metrics();
