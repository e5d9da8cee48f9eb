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
// Sends message 0 to every row (the toolbox is painted) with the DC.
void tbtools_paint_buttons(GdiId dc, WindowId window);
// A click on the toolbox at the client point: message 1 (2 for a double
// click) to the row whose button holds it, then it is selected.
void tbtools_click(int32_t x, int32_t y, int32_t double_click, WindowId window);
// The pointer tool's last press point.
void tbtools_set_last_press(int32_t x, int32_t y);
void tbtools_get_last_press(int32_t* x, int32_t* y);
// The tool engine's drag rectangle of a pen-sized drag: the rectangle
// spanned by the points as it stands until the engine sizes it by the pen.
void tbtools_pen_drag_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rect* out);
// The pointer tool current, the drag state idle, every row its default
// handler: the state of a program that just started.
void tbtools_reset();

// The editing layer: the object that stands for the edited display in the
// presentation display list (50 bytes, flags 0x1F).
int32_t tbtools_edit_layer_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
bool tbtools_is_edit_layer(const DisplayObject* object);
constexpr uint16_t TBTOOLS_LAYER_FLAGS = 0x1F;
