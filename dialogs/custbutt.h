// Button and surface controls of dialogs: "custbutt" draws a button in one
// of the program's built-in button styles (previews of button styles, the
// play and record buttons of media dialogs); "cussel" is an empty surface
// that the dialog draws (MSG_DRAWITEM for a button-type item) and that
// reports raw mouse, key and focus events (cropping, the button editor).
//
// "custbutt" window data (18 bytes): style number (16 bits), button state,
// checked flag, tracking flag, disabled flag (32 bits each). "cussel"
// window data (8 bytes): the last mouse message's lparam and the last key
// message's wparam (DLG_CUSSEL_LONG_MOUSE, DLG_CUSSEL_LONG_KEY).
//
// Notices (MSG_COMMAND to the parent): "custbutt" posts notice 1 with a low
// word of 0 for a click; "cussel" sends its id with 1025 left down, 1026
// left up, 1027 move, 1029 key, 1031 focus gained, 1032 focus lost.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// Style bit of "custbutt": report the click when the button goes down.
constexpr uint32_t CUSTBUTT_STYLE_ON_DOWN = 0x1;

// Private messages of "custbutt"; each setting repaints.
constexpr uint32_t CUSTBUTT_SET_STYLE = MSG_USER + 1;    // wparam: built-in style number (16 bits)
constexpr uint32_t CUSTBUTT_SET_CHECKED = MSG_USER + 2;  // wparam: the flag
constexpr uint32_t CUSTBUTT_GET_STYLE = MSG_USER + 3;
constexpr uint32_t CUSTBUTT_GET_CHECKED = MSG_USER + 4;
constexpr uint32_t CUSTBUTT_RESET_STATE = MSG_USER + 5;  // state 0 (normal)
constexpr uint32_t CUSTBUTT_SET_STATE = MSG_USER + 6;    // wparam: the state

constexpr uint32_t CUSTBUTT_NOTICE_CLICKED = 1;
constexpr uint32_t CUSSEL_NOTICE_DOWN = 1025;
constexpr uint32_t CUSSEL_NOTICE_UP = 1026;
constexpr uint32_t CUSSEL_NOTICE_MOVE = 1027;
constexpr uint32_t CUSSEL_NOTICE_KEY = 1029;
constexpr uint32_t CUSSEL_NOTICE_FOCUS = 1031;
constexpr uint32_t CUSSEL_NOTICE_BLUR = 1032;

int32_t custbutt_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
int32_t cussel_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

// Registers "custbutt" and "cussel" (a class that exists already is left as
// it is); false when a registration fails.
bool custbutt_register_classes();
