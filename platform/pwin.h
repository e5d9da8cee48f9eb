// The in-process window system: window classes and procedures, the window
// tree (top-level, child and owned windows) in z-order, styles and frame
// geometry, sent and posted messages, activation, focus and capture,
// minimising and restoring, the system menu, the cursor shown, and modal
// dialogs (their manager is pdlgmgr, which asks the modal answers). Painting is in
// ppaint, timers in ptimer, input in pinput, the host side in pwinback.
//
// Invariants: window ids count up and are never reused, so a stale id names
// no window; a child lives and dies with its parent, an owned window with
// its owner; a child's coordinates are its parent's client coordinates, a
// top-level window's are screen coordinates. Every operation on an id that
// names no window does nothing (queries answer false, 0 or empty). Siblings
// are kept in z-order, front first; for dialog controls that is the tab
// order. A window of a class that is not registered has no procedure: what
// is sent to it goes to pwin_default_proc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pgdi.h"
#include "platform/pmenu.h"
#include "platform/pmsg.h"

// A window procedure, and the dialog procedure of a modal dialog: the
// answer to MSG_INITDIALOG and MSG_COMMAND is nonzero when the procedure
// handled the message.
using PWinProc = int32_t (*)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
using PWinDialogProc = PWinProc;

// The system icons, by their Windows numbers.
constexpr int32_t PWIN_ICON_HAND = 32513;  // stop
constexpr int32_t PWIN_ICON_QUESTION = 32514;
constexpr int32_t PWIN_ICON_EXCLAMATION = 32515;
constexpr int32_t PWIN_ICON_ASTERISK = 32516;  // information

// The system cursors, by their Windows numbers.
constexpr int32_t PWIN_CURSOR_ARROW = 32512;
constexpr int32_t PWIN_CURSOR_IBEAM = 32513;
constexpr int32_t PWIN_CURSOR_WAIT = 32514;
constexpr int32_t PWIN_CURSOR_CROSS = 32515;

// Window styles, with their Windows values.
constexpr uint32_t PWIN_STYLE_POPUP = 0x80000000;
constexpr uint32_t PWIN_STYLE_CHILD = 0x40000000;
constexpr uint32_t PWIN_STYLE_MINIMIZE = 0x20000000;
constexpr uint32_t PWIN_STYLE_VISIBLE = 0x10000000;
constexpr uint32_t PWIN_STYLE_DISABLED = 0x08000000;
constexpr uint32_t PWIN_STYLE_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t PWIN_STYLE_CLIPCHILDREN = 0x02000000;
constexpr uint32_t PWIN_STYLE_MAXIMIZE = 0x01000000;
constexpr uint32_t PWIN_STYLE_CAPTION = 0x00C00000;  // border and dialog frame
constexpr uint32_t PWIN_STYLE_BORDER = 0x00800000;
constexpr uint32_t PWIN_STYLE_DLGFRAME = 0x00400000;
constexpr uint32_t PWIN_STYLE_SYSMENU = 0x00080000;
constexpr uint32_t PWIN_STYLE_THICKFRAME = 0x00040000;  // a sizing frame
constexpr uint32_t PWIN_STYLE_MINIMIZEBOX = 0x00020000;
constexpr uint32_t PWIN_STYLE_MAXIMIZEBOX = 0x00010000;

// Class styles, with their Windows values.
constexpr uint32_t PWIN_CLASS_DBLCLKS = 0x0008;  // presses close together are double clicks

// Frame metrics in pixels. A top-level window with none of the frame styles
// has the dialog frame and a caption (as dialogs and message boxes do).
constexpr int32_t PWIN_FRAME_SIDE = 3;     // a dialog frame
constexpr int32_t PWIN_FRAME_CAPTION = 22;  // a dialog frame's top: border and caption
constexpr int32_t PWIN_CAPTION_HEIGHT = PWIN_FRAME_CAPTION - PWIN_FRAME_SIDE;
constexpr int32_t PWIN_FRAME_SIZING = 4;   // a sizing frame (with the default border width)
constexpr int32_t PWIN_FRAME_BORDER = 1;

// The non-client metrics the window layer draws and measures frames with.
// The caption height is that of a caption bar (the defaults give the frame
// sizes above); a sizing frame is a dialog frame plus the border width; a
// menu bar is the menu height plus 1. The small caption is that of the
// thin-caption windows the shell draws. A program may change them (as the
// system's settings would be changed), and every frame measured afterwards
// follows.
struct PWinNcMetrics {
  int32_t caption_height;
  int32_t menu_height;
  int32_t border_width;
  int32_t small_caption_height;
};
constexpr PWinNcMetrics PWIN_DEFAULT_NC_METRICS = {PWIN_CAPTION_HEIGHT, PWIN_CAPTION_HEIGHT,
                                                   PWIN_FRAME_SIZING - PWIN_FRAME_SIDE, 16};
PWinNcMetrics pwin_get_nc_metrics();
// Values below 0 are taken as 0; null goes back to the defaults.
void pwin_set_nc_metrics(const PWinNcMetrics* metrics);

// Hit-test codes (the answer to MSG_NCHITTEST), with their Windows values.
constexpr int32_t PWIN_HIT_NOWHERE = 0;
constexpr int32_t PWIN_HIT_CLIENT = 1;
constexpr int32_t PWIN_HIT_CAPTION = 2;
constexpr int32_t PWIN_HIT_SYSMENU = 3;
constexpr int32_t PWIN_HIT_MENU = 5;  // the menu bar
constexpr int32_t PWIN_HIT_LEFT = 10;
constexpr int32_t PWIN_HIT_RIGHT = 11;
constexpr int32_t PWIN_HIT_TOP = 12;
constexpr int32_t PWIN_HIT_TOPLEFT = 13;
constexpr int32_t PWIN_HIT_TOPRIGHT = 14;
constexpr int32_t PWIN_HIT_BOTTOM = 15;
constexpr int32_t PWIN_HIT_BOTTOMLEFT = 16;
constexpr int32_t PWIN_HIT_BOTTOMRIGHT = 17;
constexpr int32_t PWIN_HIT_BORDER = 18;
constexpr int32_t PWIN_HIT_CLOSE = 20;  // the close box

// Answers to MSG_MOUSEACTIVATE, with their Windows values: whether the
// press activates the window, and whether its message is then dropped.
constexpr int32_t PWIN_MA_ACTIVATE = 1;
constexpr int32_t PWIN_MA_ACTIVATEANDEAT = 2;
constexpr int32_t PWIN_MA_NOACTIVATE = 3;
constexpr int32_t PWIN_MA_NOACTIVATEANDEAT = 4;

// System menu commands, with their Windows values.
constexpr uint32_t PWIN_SC_SIZE = 0xF000;
constexpr uint32_t PWIN_SC_MOVE = 0xF010;
constexpr uint32_t PWIN_SC_MINIMIZE = 0xF020;
constexpr uint32_t PWIN_SC_MAXIMIZE = 0xF030;
constexpr uint32_t PWIN_SC_CLOSE = 0xF060;
constexpr uint32_t PWIN_SC_RESTORE = 0xF120;

// The wparam of MSG_SIZE.
constexpr uint32_t PWIN_SIZE_RESTORED = 0;
constexpr uint32_t PWIN_SIZE_MINIMIZED = 1;
constexpr uint32_t PWIN_SIZE_MAXIMIZED = 2;

struct PWinClass {
  const char* name;   // compared without regard to case
  PWinProc proc;      // null: everything goes to pwin_default_proc
  uint32_t style;     // PWIN_CLASS_*
  int32_t cursor;     // set over the client area; 0 none (the window sets its own)
  GdiId background;   // brush that erases the client area; 0 none
  int32_t icon;       // 0 none
  int32_t class_extra;   // bytes the class keeps for itself (0 to 1024), zero at first
  int32_t window_extra;  // bytes each window of the class keeps (0 to 1024), zero at first
  int32_t menu;          // the menu resource of its windows; 0 none
};

// Registers a class; false when one of that name exists, the name is
// empty or an extra byte count lies outside 0 to 1024.
bool pwin_register_class(const PWinClass& window_class);
bool pwin_class_exists(const char* name);
// The class style of the window's class (0 without a registered class).
uint32_t pwin_get_class_style(WindowId window);
// Fails while a window of the class exists.
bool pwin_unregister_class(const char* name);
// What a registered class was registered with (its name pointer is that of
// the class's own copy, valid while it stays registered); false when there
// is no such class.
bool pwin_get_class_info(const char* name, PWinClass* out);

// The extra bytes of a window and of its class, read and written at a byte
// offset as little-endian words (16-bit) and longs (32-bit). A read outside
// the bytes answers 0, a write outside them does nothing and answers 0;
// writes answer the previous value. The class bytes are one store shared
// by every window of the class.
int32_t pwin_get_window_long(WindowId window, int32_t offset);
int32_t pwin_set_window_long(WindowId window, int32_t offset, int32_t value);
uint16_t pwin_get_window_word(WindowId window, int32_t offset);
uint16_t pwin_set_window_word(WindowId window, int32_t offset, uint16_t value);
int32_t pwin_get_class_long(WindowId window, int32_t offset);
int32_t pwin_set_class_long(WindowId window, int32_t offset, int32_t value);

struct PWinCreate {
  const char* class_name;
  const char* text;
  PRect rect;       // screen (top-level) or parent client coordinates
  WindowId parent;  // 0: a top-level window
  int32_t id;       // control id of a child
  uint32_t style;
  bool visible;     // shown at once (as is a style with PWIN_STYLE_VISIBLE)
  WindowId owner = 0;  // a top-level window's owner: it stays in front of it and goes with it
};

// Makes the window (a new child goes behind its siblings, so that dialog
// controls keep their template order; a new top-level window goes in front)
// and sends it MSG_CREATE; an answer of -1 destroys it again and gives 0.
// 0 when the parent or owner names no window.
WindowId pwin_create(const PWinCreate& create);
// Sends MSG_DESTROY to the window, then to its children and owned windows,
// which go with it, then MSG_NCDESTROY to each; drops their queued messages,
// timers, focus, capture and activation, and shows what was behind.
void pwin_destroy(WindowId window);
bool pwin_is_window(WindowId window);

// The window's procedure (that of its class at first); setting answers the
// previous one, so that a procedure can be put in front of another.
PWinProc pwin_get_proc(WindowId window);
PWinProc pwin_set_proc(WindowId window, PWinProc proc);

// Messages. Sending calls the window's procedure now and answers what it
// answers (0 for a stale id). Posting queues the message (window 0: for the
// program rather than a window); false for a stale id.
int32_t pwin_send(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
bool pwin_post(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// The next message for the window (0: any) whose number lies in [first,
// last] (both 0: any): posted messages first, in order; then MSG_PAINT for
// a window with something to repaint (front and outer windows first); then
// MSG_TIMER for a timer that is due. Paint messages stay until the window
// is validated; a due timer's message is taken even without remove.
// The back end is asked for host input first.
bool pwin_peek(PMessage* out, WindowId window, uint32_t first, uint32_t last, bool remove);
// Hands the message to its window's procedure (a timer with a callback to
// the callback) and answers what it answers.
int32_t pwin_dispatch(const PMessage& message);
// Dispatches messages until none is waiting; answers how many. A bound
// (PWIN_PUMP_LIMIT) keeps a window that never validates from spinning it.
constexpr int32_t PWIN_PUMP_LIMIT = 100000;
int32_t pwin_pump();

// What a window procedure passes on: the frame's hit test, erasing with the
// class background, painting by validating, closing by destroying, the
// system commands (close, minimise, maximise, restore), the class cursor.
int32_t pwin_default_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

// MSG_GETMINMAXINFO's block: sizes in pixels of the whole window.
struct PWinMinMax {
  PPoint max_size;      // maximised
  PPoint max_position;  // maximised
  PPoint min_track;     // the smallest size the person can give it
  PPoint max_track;     // the largest
};
// The block a MSG_GETMINMAXINFO lparam names, while that message is sent;
// null otherwise.
PWinMinMax* pwin_minmax_block(int32_t lparam);
// MSG_COPYDATA's block: a kind the two sides agree on and the bytes, which
// the receiver may change while the message is sent.
struct PWinCopyData {
  WindowId from;  // the live window of this program that sent it
  uint32_t kind;
  uint8_t* data;
  uint32_t size;
};
// Sends MSG_COPYDATA to the window (wparam: from; lparam: a number that
// pwin_copy_data_block answers while the message is sent) and answers what
// its procedure answers. Data come only from a live window of this program:
// nothing is sent (0) when either window is missing. The data cannot be
// posted: a posted MSG_COPYDATA names no block.
int32_t pwin_send_copy_data(WindowId window, WindowId from, uint32_t kind, uint8_t* data, uint32_t size);
// The block a MSG_COPYDATA lparam names while that message is sent; null
// for any other number.
PWinCopyData* pwin_copy_data_block(int32_t lparam);
// MSG_WINDOWPOSCHANGING's block: where the window is about to go (its
// parent's client coordinates) and PWIN_POS_* flags; the receiver may change
// it while the message is sent, and the move then follows the block.
constexpr uint32_t PWIN_POS_NOSIZE = 0x0001;
constexpr uint32_t PWIN_POS_NOMOVE = 0x0002;
constexpr uint32_t PWIN_POS_NOZORDER = 0x0004;
struct PWinPos {
  WindowId window;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  uint32_t flags;
};
// The block a MSG_WINDOWPOSCHANGING lparam names while it is sent; null
// otherwise.
PWinPos* pwin_pos_block(int32_t lparam);
// Sends MSG_NCCALCSIZE to the window with the rectangle (the window's,
// in its parent's client coordinates), which the window turns into its
// client rectangle while the message is sent; answers what it answers.
// The layer itself measures frames from the style: a window that draws its
// own frame answers this for those who lay it out.
int32_t pwin_send_calc_size(WindowId window, PRect* rect);
// The rectangle a MSG_NCCALCSIZE lparam names while it is sent; null
// otherwise.
PRect* pwin_rect_block(int32_t lparam);
// Asks the window for its limits. Defaults: maximised, a top-level window's
// side and bottom borders lie just outside the screen and its top border
// just above it (its caption and menu bar on the screen); a child's size is
// the screen's; it can be dragged from nothing up to the screen's size.
bool pwin_get_track_limits(WindowId window, PWinMinMax* limits);
// A size the person gives by dragging the frame: held within the limits.
void pwin_size_by_user(WindowId window, int32_t width, int32_t height);

// Dialogs (the dialog manager, pdlgmgr). A dialog is made from its template
// (pres) with its controls in tab order, owned by the owner's top-level
// window and placed over it; a template's font is given to every control
// and sets the dialog units. Its window procedure hands every message to the
// dialog procedure first, from MSG_INITDIALOG (wparam: the first tab stop;
// lparam: param) to MSG_DESTROY; what that answers 0 to goes on to
// pwin_default_proc, but for the background, erased in the dialog face's
// colour. The first tab stop takes the focus after MSG_INITDIALOG unless it
// answers 0.
//
// Runs dialog template_id modally over owner (0: none), whose top-level
// window is disabled until the dialog ends (and enabled again when it was
// enabled before). Until the procedure ends the dialog, the modal answers
// are asked which control the person chooses (values scripted for the
// dialog's controls are entered first), and the answer is pressed through
// its control (a button is clicked, a disabled one gives nothing; another
// control gives its command; Escape is the dialog's cancel command, 2
// unless pwin_set_dialog_cancel_id says otherwise). With a desktop back end
// and no scripted answer waiting, the person's input is read instead (see
// pdlgmgr.h). The result is the value given to pwin_end_dialog, or -1 when
// there is no such template or procedure, or the question could not be
// answered.
int32_t pwin_run_modal_dialog(uint16_t template_id, WindowId owner, PWinDialogProc proc, int32_t param);
void pwin_end_dialog(WindowId dialog, int32_t result);
// The command that Escape sends to the dialog (2 until set; 0: Escape does
// nothing), for dialogs whose cancel button is not item 2.
void pwin_set_dialog_cancel_id(WindowId dialog, int32_t id);
// Makes dialog template_id modeless over owner (0: none) and answers it (0
// when there is no such template or no procedure): the dialog and its
// controls are made hidden, the procedure gets MSG_INITDIALOG, and the
// dialog is shown when the template asks for it (the caller shows it
// otherwise).
WindowId pwin_create_dialog(uint16_t template_id, WindowId owner, PWinDialogProc proc, int32_t param);
// The window procedure of a dialog whose template names a class with a
// procedure of its own passes what it leaves to this one, which does the
// dialog's part (its dialog procedure, the face's background).
int32_t pwin_default_dialog_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// The dialog's share of a message from the loop. A control that answers
// MSG_GETDLGCODE (lparam names the key message, pctl_message_param) with
// the keys it wants keeps them. Otherwise: Tab and Shift+Tab move the focus
// over the shown, enabled tab stops, round both ends (an edit field reached
// has its text selected); the arrows move it within the focused control's
// group (pctl_group_of), round the ends, past labels and hidden or disabled
// controls, clicking a radio button reached; Enter clicks the focused push
// button, else the one with the default look, else sends command 1; Escape
// sends the dialog's cancel command (each command with the control of that
// id; a hidden or disabled one gives nothing); Alt+letter (or a letter for a control that
// wants no characters) goes to the control with that '&' mnemonic: a
// label's goes to the next control after it that takes the focus, a button
// is clicked, another control takes the focus. The default look follows the
// focused push button (PCTL_BM_SETSTYLE), back to the template's default
// button when the focus leaves the push buttons. Any other message for the
// dialog or its controls is dispatched (a key down translated first). True
// when the message was the dialog's, false when it is for another window.
bool pwin_is_dialog_message(WindowId dialog, const PMessage& message);
WindowId pwin_get_item(WindowId dialog, int32_t id);
int32_t pwin_get_id(WindowId window);
std::string pwin_get_class(WindowId window);
WindowId pwin_get_parent(WindowId window);
WindowId pwin_get_owner(WindowId window);
// The top-level window the window belongs to (itself for a top-level one).
WindowId pwin_get_root(WindowId window);

uint32_t pwin_get_style(WindowId window);
// Sets the style bits; the visible, disabled, minimised and maximised bits
// are kept from the window's state (use the functions below for those).
void pwin_set_style(WindowId window, uint32_t style);

void pwin_set_text(WindowId window, const char* text);
std::string pwin_get_text(WindowId window);
// Shows or hides; sends MSG_SHOWWINDOW when it changes. Hiding shows what was
// behind; showing repaints the window and never activates it (pwin_activate
// does), so a window shown over the active one leaves it active.
void pwin_show(WindowId window, bool shown);
bool pwin_is_visible(WindowId window);
// Whether the window and every window it is inside are shown and none is
// minimised.
bool pwin_is_showing(WindowId window);
// Enabling sends MSG_ENABLE when it changes; a disabled window gets no mouse
// or key input and loses the focus.
void pwin_enable(WindowId window, bool enabled);
bool pwin_is_enabled(WindowId window);
// The system icon a static control shows, or a window's small icon (0: none).
// A transparent window covers nothing: its parent and the siblings it lies
// in front of paint under it as if it were not there, and the mouse goes
// through it to what lies below. It paints only its own marks over them (a
// group box's frame and label); it still has an area of its own to paint
// in, clipped by the siblings in front of it.
void pwin_set_transparent(WindowId window, bool transparent);
bool pwin_is_transparent(WindowId window);
void pwin_set_icon(WindowId window, int32_t icon);
int32_t pwin_get_icon(WindowId window);

// Geometry. The window rectangle is in the parent's client coordinates (the
// screen's for a top-level window); the client area lies inside the frame.
bool pwin_get_rect(WindowId window, PRect* rect);
bool pwin_get_screen_rect(WindowId window, PRect* rect);
// The client area, at (0, 0).
bool pwin_get_client_rect(WindowId window, PRect* rect);
PPoint pwin_client_to_screen(WindowId window, PPoint point);
PPoint pwin_screen_to_client(WindowId window, PPoint point);
// The frame's width on each side (left, top, right, bottom) for the style.
PRect pwin_frame_insets(uint32_t style, bool top_level);
// The window rectangle whose client area is the rectangle.
PRect pwin_rect_for_client(const PRect& client, uint32_t style, bool top_level);
// The window's own frame on each side: the style's frame and, for a
// top-level window with a menu bar, the bar under the caption.
PRect pwin_window_insets(WindowId window);

// A top-level window's menu bar (pmenu). Setting one (0: none) answers
// whether it was set (false for a child window or a menu that is not
// there); the frame's top grows by the bar's height, the client area
// shrinks by as much (MSG_SIZE tells the window when its size changes) and
// the window is repainted. A bar that is destroyed is none.
bool pwin_set_menu(WindowId window, MenuId menu);
MenuId pwin_get_menu(WindowId window);
// Draws the window's bar again after its items changed; a bar whose height
// changed (its items now take more or fewer rows) lays the frame out again
// as pwin_set_menu does. False when the window has no bar.
bool pwin_draw_menu_bar(WindowId window);
// Moves and sizes the window's outer rectangle (edges held at the i32
// limits); sends MSG_WINDOWPOSCHANGING first (whose block the window may
// change), then MSG_MOVE and MSG_SIZE when they change.
void pwin_set_pos(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height);
void pwin_move(WindowId window, int32_t x, int32_t y);
PPoint pwin_screen_size();
// Test override of the screen size; null goes back to 1024 x 768.
void pwin_set_screen_size(const PPoint* size);
// The screen's horizontal pixels per inch (96 unless a test sets another;
// a value below 1 goes back to 96).
int32_t pwin_screen_pixels_per_inch();
void pwin_set_screen_pixels_per_inch(int32_t ppi);

// Z-order. Puts window right behind the sibling after (0: in front of all
// its siblings); a top-level window's owned windows stay in front of it.
void pwin_place_after(WindowId window, WindowId after);
void pwin_bring_to_front(WindowId window);
// The sibling in front of the window (0: it is the front one).
WindowId pwin_window_before(WindowId window);
std::vector<WindowId> pwin_children(WindowId parent);
// Top-level windows in the order they were made.
std::vector<WindowId> pwin_top_level_windows();
// Top-level windows in z-order, front first.
std::vector<WindowId> pwin_top_level_z_order();
// The deepest shown window at the screen point, front first; 0 none.
WindowId pwin_window_from_point(PPoint screen);
// The frame's answer to a hit test of the screen point (PWIN_HIT_*).
int32_t pwin_frame_hit_test(WindowId window, PPoint screen);
// The screen rectangles where the window (its client area, or the whole
// window) shows: inside every window it is in, less the siblings in front
// of it and of its ancestors, less its own children.
std::vector<PRect> pwin_visible_rects(WindowId window, bool client_only);

// Activation of top-level windows: sends MSG_NCACTIVATE and MSG_ACTIVATE to
// the one left and the one activated (in that order), brings the new one to
// the front and gives it the focus unless the focus is already inside it.
// Answers the one that was active. Hidden or disabled windows are refused.
WindowId pwin_activate(WindowId window);
WindowId pwin_get_active();
// The focus: sends MSG_KILLFOCUS to the window losing it and MSG_SETFOCUS to
// the one getting it, and activates its top-level window. 0 takes it away.
// Answers the previous focus; a window that is disabled or inside a
// disabled one is refused (0).
WindowId pwin_set_focus(WindowId window);
WindowId pwin_get_focus();
// The mouse capture: every mouse message goes to it until released.
WindowId pwin_set_capture(WindowId window);
void pwin_release_capture();
WindowId pwin_get_capture();

// Minimising hides the window's area (it stays shown as an icon) and sends
// MSG_SIZE with PWIN_SIZE_MINIMIZED; maximising gives a top-level window
// the size and place of its limits (pwin_get_track_limits) and fills a
// child's parent's client area with the child's client area; restoring brings back the
// rectangle it had and repaints it.
void pwin_minimize(WindowId window);
void pwin_maximize(WindowId window);
void pwin_restore(WindowId window);
bool pwin_is_minimized(WindowId window);
bool pwin_is_maximized(WindowId window);

// The system menu: every window starts with Restore, Move, Size, Minimize,
// Maximize, a separator (id 0) and Close.
struct PWinMenuItem {
  uint32_t id;
  std::string text;
  bool enabled;
};
std::vector<PWinMenuItem> pwin_system_menu(WindowId window);
bool pwin_system_menu_append(WindowId window, uint32_t id, const char* text);
bool pwin_system_menu_set_text(WindowId window, uint32_t id, const char* text);
bool pwin_system_menu_enable(WindowId window, uint32_t id, bool enabled);
bool pwin_system_menu_remove(WindowId window, uint32_t id);
// Opening sends MSG_INITMENUPOPUP (wparam: the window; lparam: 1 << 16), so
// the window can set its items.
bool pwin_open_system_menu(WindowId window);
// The person chooses an item: the menu opens, and when the item is there
// and enabled MSG_SYSCOMMAND is sent with its id; answers whether it was.
bool pwin_choose_system_command(WindowId window, uint32_t id);
// Removes the Close command from the window's system menu.
void pwin_remove_close_command(WindowId window);
bool pwin_has_close_command(WindowId window);
// The modal loop in which the person drags a window to move it
// (PWIN_SC_MOVE) or size it (PWIN_SC_SIZE), placing it as it goes; the
// default procedure runs it for those commands (command: the whole
// MSG_SYSCOMMAND wparam, whose low 4 bits name the edge of a size, as
// pwin_track_move reads them). A test may put another loop in to stand
// for the person; null goes back to pwin_track_move.
using PWinMoveLoop = void (*)(WindowId window, uint32_t command);
void pwin_set_move_loop(PWinMoveLoop loop);
// The edges a size drags (the low 4 bits of PWIN_SC_SIZE's command): the
// hit code of a sizing border less PWIN_HIT_LEFT, plus 1.
constexpr uint32_t PWIN_SIZE_EDGE_LEFT = 1;
constexpr uint32_t PWIN_SIZE_EDGE_RIGHT = 2;
constexpr uint32_t PWIN_SIZE_EDGE_TOP = 3;
constexpr uint32_t PWIN_SIZE_EDGE_TOPLEFT = 4;
constexpr uint32_t PWIN_SIZE_EDGE_TOPRIGHT = 5;
constexpr uint32_t PWIN_SIZE_EDGE_BOTTOM = 6;
constexpr uint32_t PWIN_SIZE_EDGE_BOTTOMLEFT = 7;
constexpr uint32_t PWIN_SIZE_EDGE_BOTTOMRIGHT = 8;
// The window system's own move loop, for a drag begun by a press of the
// left button (from the keyboard, with the button up, it does nothing).
// It holds the mouse capture; each turn (pinput_wait_turn) the window
// follows the pointer: moved by as much as the pointer moved since the
// press (pinput_press_point when the command names a frame's place), or,
// sized, the dragged edges follow it within the window's limits
// (pwin_get_track_limits). Letting the button go or Enter ends it where
// it is; Escape, or losing the capture (MSG_CANCELMODE), puts the window
// back where it was. Paint messages are dispatched between turns, so the
// window and what it uncovers are drawn as it goes; the mouse and key
// messages of the drag are taken out of the queue. A press let go before
// it was handled (a quick drag) places the window once where it ended.
void pwin_track_move(WindowId window, uint32_t command);
// A press on the close box: the box is held while the left button is
// down (with the mouse capture); let go over it (or let go already, as a
// quick click may be before its press is handled), MSG_SYSCOMMAND
// PWIN_SC_CLOSE is sent when the Close command is enabled.
void pwin_track_close_box(WindowId window);
// The close box at the right of a caption: shown for a window with a
// caption, the system menu style and a Close command in its system menu;
// in window coordinates. False when the window shows none.
bool pwin_close_box_rect(WindowId window, PRect* rect);
// Whether the close box's Close command is enabled (drawn greyed when not).
bool pwin_close_box_enabled(WindowId window);
// Whether the window's caption is drawn active: a top-level window's when
// it is the active one; a child's when its top-level window is active and
// it is the front one of the captioned windows beside it.
bool pwin_caption_active(WindowId window);

// The cursor shown: a system cursor number or a resource id; the back end
// draws it. Showing counts as the host does: shown while the count is >= 0.
int32_t pwin_set_cursor(int32_t cursor);  // previous
int32_t pwin_get_cursor();
int32_t pwin_show_cursor(bool show);      // the new count
bool pwin_cursor_shown();

// Named window properties.
void pwin_set_prop(WindowId window, const char* name, int32_t value);
bool pwin_get_prop(WindowId window, const char* name, int32_t* value);
void pwin_remove_prop(WindowId window, const char* name);
