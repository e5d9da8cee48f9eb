// The input message queue and the key and mouse state.
//
// Message numbers, virtual-key codes and key-state bits keep the Windows
// values: they are stored in pieces and passed to external code. Until the
// window system exists, nothing posts to the queue but tests, and every key
// and button reads as up.
#pragma once

#include <cstdint>

using WindowId = uint32_t;  // 0: no window

struct PMessage {
  WindowId window;
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};

// Message numbers.
constexpr uint32_t MSG_NULL = 0x0000;
constexpr uint32_t MSG_CREATE = 0x0001;
constexpr uint32_t MSG_DESTROY = 0x0002;
constexpr uint32_t MSG_MOVE = 0x0003;        // lparam: client origin, packed
constexpr uint32_t MSG_SIZE = 0x0005;        // wparam: PWIN_SIZE_*; lparam: client size, packed
constexpr uint32_t MSG_ACTIVATE = 0x0006;    // wparam: 1 active, 0 inactive; lparam: the other window
constexpr uint32_t MSG_SETFOCUS = 0x0007;    // wparam: the window that lost the focus
constexpr uint32_t MSG_KILLFOCUS = 0x0008;   // wparam: the window that gets the focus
constexpr uint32_t MSG_ENABLE = 0x000A;      // wparam: 1 enabled
constexpr uint32_t MSG_SETTEXT = 0x000C;     // lparam: a text (pctl_text_param)
constexpr uint32_t MSG_GETTEXT = 0x000D;
constexpr uint32_t MSG_GETTEXTLENGTH = 0x000E;
constexpr uint32_t MSG_PAINT = 0x000F;
constexpr uint32_t MSG_CLOSE = 0x0010;
constexpr uint32_t MSG_QUERYENDSESSION = 0x0011;  // answer nonzero when the session may end
constexpr uint32_t MSG_QUIT = 0x0012;       // wparam: the program's exit code
constexpr uint32_t MSG_ERASEBKGND = 0x0014;  // wparam: the device context; answer 1 when erased
constexpr uint32_t MSG_SYSCOLORCHANGE = 0x0015;
constexpr uint32_t MSG_ENDSESSION = 0x0016;  // wparam: 1 when the session ends
constexpr uint32_t MSG_SHOWWINDOW = 0x0018;  // wparam: 1 shown
constexpr uint32_t MSG_WININICHANGE = 0x001A;  // lparam: the changed section's name (0: not named)
constexpr uint32_t MSG_ACTIVATEAPP = 0x001C;  // wparam: 1 when the program becomes active
constexpr uint32_t MSG_FONTCHANGE = 0x001D;
constexpr uint32_t MSG_CANCELMODE = 0x001F;  // a mouse loop of the window is to end
constexpr uint32_t MSG_SETCURSOR = 0x0020;   // wparam: window; lparam: hit code | mouse message << 16
constexpr uint32_t MSG_MOUSEACTIVATE = 0x0021;  // wparam: top-level window; lparam: hit code | mouse message << 16
constexpr uint32_t MSG_CHILDACTIVATE = 0x0022;
constexpr uint32_t MSG_GETMINMAXINFO = 0x0024;  // lparam: a PWinMinMax block (pwin_minmax_block)
constexpr uint32_t MSG_SETFONT = 0x0030;     // wparam: the font (GdiId); lparam: 1 to repaint
constexpr uint32_t MSG_GETFONT = 0x0031;
constexpr uint32_t MSG_COMPACTING = 0x0041;
constexpr uint32_t MSG_WINDOWPOSCHANGING = 0x0046;  // lparam: a PWinPos block (pwin_pos_block)
constexpr uint32_t MSG_COPYDATA = 0x004A;    // wparam: the sender; lparam: a PWinCopyData block (pwin_copy_data_block)
constexpr uint32_t MSG_DISPLAYCHANGE = 0x007E;
constexpr uint32_t MSG_NCCREATE = 0x0081;   // sent before MSG_CREATE; the answer is not used
constexpr uint32_t MSG_NCDESTROY = 0x0082;
// lparam: a rectangle block (pwin_rect_block): the window's rectangle in,
// its client rectangle out.
constexpr uint32_t MSG_NCCALCSIZE = 0x0083;
constexpr uint32_t MSG_NCHITTEST = 0x0084;   // lparam: screen point, packed; answer PWIN_HIT_*
constexpr uint32_t MSG_NCPAINT = 0x0085;
constexpr uint32_t MSG_NCACTIVATE = 0x0086;  // wparam: 1 active; lparam (0): the window activated
constexpr uint32_t MSG_GETDLGCODE = 0x0087;
constexpr uint32_t MSG_NCMOUSEMOVE = 0x00A0;
constexpr uint32_t MSG_NCMOUSEFIRST = 0x00A0;
constexpr uint32_t MSG_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t MSG_NCLBUTTONUP = 0x00A2;
constexpr uint32_t MSG_NCLBUTTONDBLCLK = 0x00A3;
constexpr uint32_t MSG_NCRBUTTONDOWN = 0x00A4;
constexpr uint32_t MSG_NCRBUTTONUP = 0x00A5;
constexpr uint32_t MSG_NCRBUTTONDBLCLK = 0x00A6;
constexpr uint32_t MSG_NCMBUTTONDOWN = 0x00A7;
constexpr uint32_t MSG_NCMBUTTONUP = 0x00A8;
constexpr uint32_t MSG_NCMBUTTONDBLCLK = 0x00A9;
constexpr uint32_t MSG_NCMOUSELAST = 0x00A9;
constexpr uint32_t MSG_KEYFIRST = 0x0100;
constexpr uint32_t MSG_KEYDOWN = 0x0100;
constexpr uint32_t MSG_KEYUP = 0x0101;
constexpr uint32_t MSG_CHAR = 0x0102;
constexpr uint32_t MSG_DEADCHAR = 0x0103;  // wparam: the dead key's accent character
constexpr uint32_t MSG_SYSKEYDOWN = 0x0104;
constexpr uint32_t MSG_SYSKEYUP = 0x0105;
constexpr uint32_t MSG_SYSCHAR = 0x0106;
constexpr uint32_t MSG_SYSDEADCHAR = 0x0107;
constexpr uint32_t MSG_KEYLAST = 0x0108;
constexpr uint32_t MSG_INITDIALOG = 0x0110;
constexpr uint32_t MSG_COMMAND = 0x0111;  // wparam: control id, notice << 16; lparam: control
constexpr uint32_t MSG_SYSCOMMAND = 0x0112;  // wparam: the system menu command (PWIN_SC_* or an added item)
constexpr uint32_t MSG_TIMER = 0x0113;       // wparam: timer id
constexpr uint32_t MSG_HSCROLL = 0x0114;
constexpr uint32_t MSG_VSCROLL = 0x0115;
constexpr uint32_t MSG_INITMENU = 0x0116;
constexpr uint32_t MSG_INITMENUPOPUP = 0x0117;  // wparam: window; lparam: 1 << 16 for the system menu
constexpr uint32_t MSG_ENTERIDLE = 0x0121;  // a menu being tracked waits for input; wparam: 2 (a menu)
constexpr uint32_t MSG_MOUSEFIRST = 0x0200;
constexpr uint32_t MSG_MOUSEMOVE = 0x0200;
constexpr uint32_t MSG_LBUTTONDOWN = 0x0201;
constexpr uint32_t MSG_LBUTTONUP = 0x0202;
constexpr uint32_t MSG_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t MSG_RBUTTONDOWN = 0x0204;
constexpr uint32_t MSG_RBUTTONUP = 0x0205;
constexpr uint32_t MSG_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t MSG_MBUTTONDOWN = 0x0207;
constexpr uint32_t MSG_MBUTTONUP = 0x0208;
constexpr uint32_t MSG_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t MSG_MOUSELAST = 0x0209;
constexpr uint32_t MSG_PARENTNOTIFY = 0x0210;  // wparam: the child's message (low word); lparam: point or child
constexpr uint32_t MSG_CUT = 0x0300;
constexpr uint32_t MSG_COPY = 0x0301;
constexpr uint32_t MSG_PASTE = 0x0302;
constexpr uint32_t MSG_CLEAR = 0x0303;
constexpr uint32_t MSG_UNDO = 0x0304;
constexpr uint32_t MSG_RENDERFORMAT = 0x0305;  // wparam: the clipboard format
constexpr uint32_t MSG_RENDERALLFORMATS = 0x0306;
constexpr uint32_t MSG_DESTROYCLIPBOARD = 0x0307;
constexpr uint32_t MSG_QUERYNEWPALETTE = 0x030F;
constexpr uint32_t MSG_PALETTECHANGED = 0x0311;  // wparam: the window that changed the palette
constexpr uint32_t MSG_USER = 0x0400;  // the first number of a window class's own messages
// Messages by which external code (user-code libraries, external display
// objects) talks to the presentation window; their parameters may be
// addresses in this process.
constexpr uint32_t MSG_EXTERNAL_FIRST = 0x6000;
constexpr uint32_t MSG_EXTERNAL_LAST = 0x600D;

// Key-state bits of a mouse message's wparam.
constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;

// Virtual-key codes.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;  // Break
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;    // Alt
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;   // Page Up
constexpr int VK_NEXT = 0x22;    // Page Down
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
// Digits and letters are their ASCII codes ('0'-'9', 'A'-'Z').
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;      // F1-F16 are 0x70-0x7F
constexpr int VK_F2 = 0x71;
constexpr int VK_F3 = 0x72;
constexpr int VK_F4 = 0x73;
constexpr int VK_F10 = 0x79;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
// The punctuation keys of the US layout.
constexpr int VK_OEM_1 = 0xBA;       // ;:
constexpr int VK_OEM_PLUS = 0xBB;    // =+
constexpr int VK_OEM_COMMA = 0xBC;   // ,<
constexpr int VK_OEM_MINUS = 0xBD;   // -_
constexpr int VK_OEM_PERIOD = 0xBE;  // .>
constexpr int VK_OEM_2 = 0xBF;       // /?
constexpr int VK_OEM_3 = 0xC0;       // `~
constexpr int VK_OEM_4 = 0xDB;       // [{
constexpr int VK_OEM_5 = 0xDC;       // \|
constexpr int VK_OEM_6 = 0xDD;       // ]}
constexpr int VK_OEM_7 = 0xDE;       // '"

// A point in a message's lparam: x in the low 16 bits, y in the high 16,
// each kept as a signed 16-bit value (held at its limits when out of range).
int32_t pmsg_pack_point(int32_t x, int32_t y);
int32_t pmsg_point_x(int32_t lparam);
int32_t pmsg_point_y(int32_t lparam);

void pmsg_post(const PMessage& message);
// Puts the message in front of everything queued, so that the next read
// takes it (the characters of a key that was just read).
void pmsg_post_front(const PMessage& message);
// Looks for the first queued message of the window (0: any window) whose
// number lies in [first, last] (both 0: any number); with remove it is taken
// out of the queue. Returns whether one was found.
bool pmsg_peek(PMessage* out, WindowId window, uint32_t first, uint32_t last, bool remove);
bool pmsg_pending();
void pmsg_clear();
// Drops every queued message of the window (a destroyed window's).
void pmsg_drop_window(WindowId window);

bool pinput_key_down(int vk);  // the key is down at this moment
void pinput_set_key_down(int vk, bool down);
// The toggle of a key, as the lock keys keep it: each fresh press (not a
// repeat) through pinput_key flips it. Caps Lock on is
// pinput_key_toggled(VK_CAPITAL).
bool pinput_key_toggled(int vk);
void pinput_set_key_toggled(int vk, bool on);
// Every key up and every toggle off.
void pinput_release_all();

struct PPoint {
  int32_t x;
  int32_t y;
};

// A rectangle with exclusive right and bottom.
struct PRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The cursor position in screen coordinates.
PPoint pinput_cursor_pos();
void pinput_set_cursor_pos(PPoint position);
