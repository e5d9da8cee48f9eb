// The toolbox's tools: the table of nine tool rows, the record a tool
// handler is given with each tool message, tool selection, the answers a
// tool gives to the messages it does not handle itself, and the editing
// layer that stands for the edited display in the presentation display
// list.
//
// Tool messages (a non-zero answer means):
//    0 paint the button face (ignored)   1, 2 click, double click on it
//    3 become current (refused)          4 stop being current (refused)
//    5, 6 press, double press in the work window (handled: captured)
//    7 mouse move there (ignored)        8 release there (given back)
//    9 character (handled)               10 other key (handled)
//   11 the work window's activation changed (given back)
//   12 keyboard editing in progress     13 the display edit is to end (refused)
//   15 drags a pen-sized rectangle      17 constrains without Shift
//   18 the constraint: 1 equal sides, 2 horizontal, vertical or 45 degrees
//
// Invariants: the current tool is a row of 0 ... 7 (the map tool, row 8,
// never becomes current); the pointer tool (0) is current after an edit
// ends and whenever a tool agreed to stop.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"

// The record handed to a tool handler with a tool message.
struct ToolEvent {
  int16_t tool;      // the row that receives the message
  int32_t argument;  // key code (10), character (9) or active flag (11)
  int32_t x;         // the point in the window's client coordinates,
  int32_t y;         // snapped to the grid for messages 5, 7 and 8
  GdiId dc;          // a DC of the event's window; a tool may release it and set 0
  int32_t raw_x;     // the unsnapped point
  int32_t raw_y;
  int16_t keep_capture;  // set during message 8 to keep the mouse captured
  WindowId window;
  int32_t shift;  // MK_SHIFT of the mouse message
  int32_t ctrl;   // MK_CONTROL
};

using ToolHandler = int32_t (*)(ToolEvent* event, int32_t message);

// A row of the tool table: the handler and the button in toolbox client
// coordinates (right and bottom exclusive).
struct ToolEntry {
  ToolHandler handler;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

constexpr int16_t TBTOOLS_POINTER = 0;
constexpr int16_t TBTOOLS_TEXT = 1;
constexpr int16_t TBTOOLS_CONSTRAINED_LINE = 2;
constexpr int16_t TBTOOLS_LINE = 3;
constexpr int16_t TBTOOLS_OVAL = 4;
constexpr int16_t TBTOOLS_RECTANGLE = 5;
constexpr int16_t TBTOOLS_ROUNDED = 6;
constexpr int16_t TBTOOLS_POLYGON = 7;
constexpr int16_t TBTOOLS_MAP = 8;
constexpr int16_t TBTOOLS_COUNT = 9;

enum ToolMessage : int32_t {
  TOOL_PAINT = 0,
  TOOL_CLICK = 1,
  TOOL_DOUBLE_CLICK = 2,
  TOOL_ACTIVATE = 3,
  TOOL_DEACTIVATE = 4,
  TOOL_PRESS = 5,
  TOOL_DOUBLE_PRESS = 6,
  TOOL_MOVE = 7,
  TOOL_RELEASE = 8,
  TOOL_CHAR = 9,
  TOOL_KEY = 10,
  TOOL_WINDOW_ACTIVATED = 11,
  TOOL_IS_EDITING = 12,
  TOOL_END_EDIT = 13,
  TOOL_PEN_SIZED = 15,
  TOOL_CONSTRAIN = 17,
  TOOL_CONSTRAINT_KIND = 18,
};

// The table's row (null outside 0 ... 8).
const ToolEntry* tbtools_entry(int32_t tool);
// Gives a row another handler (null: the default one) and answers the one
// it had: how the tools of later work, and tests, take their rows.
ToolHandler tbtools_set_handler(int32_t tool, ToolHandler handler);

int16_t tbtools_current_tool();
// The drag state shared with the tool engine: 0 idle, 1 a tool is drawing,
// 2 pointer override; tools keep values of their own in it.
int16_t tbtools_drag_state();
void tbtools_set_drag_state(int16_t state);

// The handler's answer; 0 when the event's tool is outside 0 ... 8.
int32_t tbtools_send_tool_message(ToolEvent* event, int32_t message);
// 1 when switched or already current; 2 when the new tool refused; 0 when
// the current tool refused to stop, no toolbox is open or it has no DC.
int32_t tbtools_select_tool(int32_t tool);
// 1 when there is no toolbox or the current tool agreed to stop (the
// pointer tool is then current); 0 when refused.
int32_t tbtools_leave_current_tool();
// The answers for the messages a tool does not handle itself.
int32_t tbtools_default_tool(ToolEvent* event, int32_t message);
// Draws a tool's button face: the symbol centred in the button.
void tbtools_draw_tool_symbol(GdiId dc, const ToolEntry& button, int32_t symbol);
// The pointer tool's last press point.
void tbtools_set_last_press(int32_t x, int32_t y);
void tbtools_get_last_press(int32_t* x, int32_t* y);

// ---- the tool engine (flowline/tbtools_engine) ---------------------------
// Messages of the toolbox (0 paint, 1 and 2 clicks) and of the work window
// (5 to 12) reach the tools here: presses are snapped and anchor the drag,
// a drawing tool's press over the arrow cursor goes to the pointer tool
// until its release (drag state 2), keys no tool takes are handled here.
int32_t tbtools_handle_event(ToolEvent* event, int32_t message);
// The point constrained from the anchor: kind 1 equal extents (in R's
// proportions when R is given), kind 2 horizontal, vertical or diagonal;
// other kinds unchanged.
Point tbtools_constrain_point(const Rect* reference, int32_t ax, int32_t ay, int32_t x, int32_t y, int32_t kind);
// The rectangle of a square pen of width w at x, y.
Rect tbtools_pen_rect(int32_t width, int32_t x, int32_t y);
// The start and current pen rectangles at the point.
void tbtools_begin_pen_rect(int32_t x, int32_t y, int32_t width);
// The current pen rectangle moves to x, y; out is the union of the start
// and current ones trimmed for the handle dragged (0: none, 1 to 8 from the
// top-left corner clockwise).
void tbtools_pen_drag_rect(Rect* out, int32_t x, int32_t y, int32_t width, int32_t handle);
// The pixel aspect ratio (LOGPIXELSY / LOGPIXELSX, 1.0 when that is not
// positive) from the screen's figures; init takes the screen's.
double tbtools_aspect_ratio_of(int32_t logpixelsx, int32_t logpixelsy);
void tbtools_init_aspect_ratio();
void tbtools_set_aspect_ratio(double ratio);
// Backspace and Delete, Tab and the arrow keys (the Caps Lock bit
// ignored); 1 when handled.
int32_t tbtools_handle_key(int32_t code);
// Tab: the selection of the edited list moves to the object below the
// lowest selected one (the bottom one wraps to the top).
void tbtools_select_next_object(DisplayList* list);
// Moves the selected shown objects of the presentation and the edited
// lists by dx, dy with a kind-2 undo record each; 1 when any moved.
int32_t tbtools_nudge_selection(int32_t dx, int32_t dy);
// The snapped point of the last press in the work window.
void tbtools_get_anchor(int32_t* x, int32_t* y);
// The rubber band of a drawing tool: unnormalised, anchor corner first.
Rect tbtools_drag_rect();
// The rubber band before the last move (the feedback to erase).
Rect tbtools_previous_drag_rect();
// The pen width the engine sizes pen rectangles with.
void tbtools_set_pen_width(int32_t width);
// The pointer tool current, the drag state idle, every row its default
// handler: the state of a program that just started.
void tbtools_reset();

// The editing layer: the object that stands for the edited display in the
// presentation display list (50 bytes, flags 0x1F).
int32_t tbtools_edit_layer_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
bool tbtools_is_edit_layer(const DisplayObject* object);
constexpr uint16_t TBTOOLS_LAYER_FLAGS = 0x1F;
