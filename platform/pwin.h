// Windows of the user interface, held in-process: top-level windows and
// modal dialogs with their child controls. This is as much of the coming
// window system as dialogs need now: text, visibility, geometry, the order
// of siblings (a dialog's tab order), named window properties, and the modal
// dialog loop, whose questions go to the modal answers (pmodal).
//
// Invariants: window ids count up and are never reused, so a stale id names
// no window; a child lives and dies with its parent; a child's coordinates
// are its parent's client coordinates, a top-level window's are screen
// coordinates. Every operation on an id that names no window does nothing
// (queries answer false, 0 or empty).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pmsg.h"

// A dialog procedure: the answer to MSG_INITDIALOG and MSG_COMMAND is
// nonzero when the procedure handled the message.
using PWinDialogProc = int32_t (*)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

// The system icons, by their Windows numbers.
constexpr int32_t PWIN_ICON_HAND = 32513;  // stop
constexpr int32_t PWIN_ICON_QUESTION = 32514;
constexpr int32_t PWIN_ICON_EXCLAMATION = 32515;
constexpr int32_t PWIN_ICON_ASTERISK = 32516;  // information

// The frame of a top-level window: borders and caption around its client
// area, in pixels.
constexpr int32_t PWIN_FRAME_SIDE = 3;
constexpr int32_t PWIN_FRAME_CAPTION = 22;  // top border and caption

struct PWinCreate {
  const char* class_name;
  const char* text;
  PRect rect;       // screen (top-level) or parent client coordinates
  WindowId parent;  // 0: a top-level window
  int32_t id;       // control id of a child
  uint32_t style;
  bool visible;
};

WindowId pwin_create(const PWinCreate& create);
void pwin_destroy(WindowId window);
bool pwin_is_window(WindowId window);

// Runs dialog template_id modally over owner (0: none): creates the dialog
// and its controls, sends MSG_INITDIALOG with lparam = param, then, until
// the procedure ends the dialog, asks the modal answers which control the
// person chooses and sends MSG_COMMAND for it (Escape is command 2). Sends
// MSG_DESTROY before the dialog goes. The result is the value given to
// pwin_end_dialog, or -1 when there is no such template or the question
// could not be answered.
int32_t pwin_run_modal_dialog(uint16_t template_id, WindowId owner, PWinDialogProc proc, int32_t param);
void pwin_end_dialog(WindowId dialog, int32_t result);
WindowId pwin_get_item(WindowId dialog, int32_t id);
int32_t pwin_get_id(WindowId window);
std::string pwin_get_class(WindowId window);

void pwin_set_text(WindowId window, const char* text);
std::string pwin_get_text(WindowId window);
void pwin_show(WindowId window, bool shown);
bool pwin_is_visible(WindowId window);
// The system icon a static control shows (0: none).
void pwin_set_icon(WindowId window, int32_t icon);
int32_t pwin_get_icon(WindowId window);
// Removes the Close command from the window's system menu.
void pwin_remove_close_command(WindowId window);
bool pwin_has_close_command(WindowId window);

bool pwin_get_rect(WindowId window, PRect* rect);
// The client area, at (0, 0).
bool pwin_get_client_rect(WindowId window, PRect* rect);
// Moves and sizes the window's outer rectangle.
void pwin_set_pos(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height);
PPoint pwin_screen_size();
// Test override of the screen size; null goes back to 1024 x 768.
void pwin_set_screen_size(const PPoint* size);

// Siblings are kept in z-order, which for dialog controls is the tab order.
// Puts window right after the sibling after (0: first).
void pwin_place_after(WindowId window, WindowId after);
std::vector<WindowId> pwin_children(WindowId parent);
// Top-level windows in the order they were made.
std::vector<WindowId> pwin_top_level_windows();

// Named window properties.
void pwin_set_prop(WindowId window, const char* name, int32_t value);
bool pwin_get_prop(WindowId window, const char* name, int32_t* value);
void pwin_remove_prop(WindowId window, const char* name);
