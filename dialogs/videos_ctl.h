// The video controller window (window kind 222): a small floating bar of
// nine custom buttons with which the learner or author plays, steps and
// stops the video of a Video icon whose user-control option is on. Its
// handle and font are fields of the video state (media/videos), which
// counts the video as playing while the window is open.
//
// Buttons 11 to 19: fast, normal and slow reverse play to the low frame,
// step back, stop, step forward, slow, normal and fast play to the high
// frame ("low" and "high" are the smaller and larger of the icon's start and
// end frames). Closing the window stores its top-left corner as the icon's
// property 8, where the next controller of the icon opens.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

using NodeId = uint32_t;

constexpr int32_t VIDEOS_CONTROLLER_KIND = 222;
constexpr const char* VIDEOS_CONTROLLER_CLASS = "vdo_wind_class";
// The buttons' ids.
constexpr int32_t VIDEOS_BUTTON_FIRST = 11;
constexpr int32_t VIDEOS_BUTTON_LAST = 19;
constexpr int32_t VIDEOS_BUTTON_REVERSE = 12;
constexpr int32_t VIDEOS_BUTTON_STOP = 15;
constexpr int32_t VIDEOS_BUTTON_PLAY = 18;

// Installs the window as the Video icon's controller (videos_set_controller);
// called once at start-up.
void videos_controller_install();
// Opens the controller for the icon (nothing when one is open).
void videos_show_controller(NodeId icon);
void videos_close_controller();
int32_t videos_controller_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
void videos_controller_command(int32_t id);
// Shows button id (11 to 19) of the window down and the others up.
void videos_highlight_button(WindowId window, int32_t id);
// Kind 1: highlights 12 when the icon's end frame is below its start frame,
// 15 when they are equal, 18 otherwise; kinds 8 and 10 highlight 15.
void videos_show_play_state(NodeId icon, WindowId window, int32_t kind);
