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
constexpr uint32_t MSG_DESTROY = 0x0002;
constexpr uint32_t MSG_NCMOUSEFIRST = 0x00A0;
constexpr uint32_t MSG_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t MSG_NCLBUTTONDBLCLK = 0x00A3;
constexpr uint32_t MSG_NCMOUSELAST = 0x00A9;
constexpr uint32_t MSG_KEYFIRST = 0x0100;
constexpr uint32_t MSG_KEYDOWN = 0x0100;
constexpr uint32_t MSG_KEYUP = 0x0101;
constexpr uint32_t MSG_CHAR = 0x0102;
constexpr uint32_t MSG_KEYLAST = 0x0108;
constexpr uint32_t MSG_INITDIALOG = 0x0110;
constexpr uint32_t MSG_COMMAND = 0x0111;  // wparam: control id, notice << 16; lparam: control
constexpr uint32_t MSG_MOUSEFIRST = 0x0200;
constexpr uint32_t MSG_MOUSEMOVE = 0x0200;
constexpr uint32_t MSG_LBUTTONDOWN = 0x0201;
constexpr uint32_t MSG_LBUTTONUP = 0x0202;
constexpr uint32_t MSG_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t MSG_RBUTTONDOWN = 0x0204;
constexpr uint32_t MSG_RBUTTONUP = 0x0205;
constexpr uint32_t MSG_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t MSG_MOUSELAST = 0x0209;

// Key-state bits of a mouse message's wparam.
constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;

// Virtual-key codes.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_CANCEL = 0x03;  // Break
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;    // Alt
constexpr int VK_ESCAPE = 0x1B;

void pmsg_post(const PMessage& message);
// Looks for the first queued message of the window (0: any window) whose
// number lies in [first, last] (both 0: any number); with remove it is taken
// out of the queue. Returns whether one was found.
bool pmsg_peek(PMessage* out, WindowId window, uint32_t first, uint32_t last, bool remove);
bool pmsg_pending();
void pmsg_clear();

bool pinput_key_down(int vk);  // the key is down at this moment
void pinput_set_key_down(int vk, bool down);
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
