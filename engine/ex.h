// The presentation engine's module broadcast, as far as authoring changes
// reach it: the icon notices that tell a running piece about changes the
// author makes while a run exists.
//
// Of the engine's modules only the variable store hears a notice so far
// (a deleted variable); the notice's layout is fixed here for the senders.
// Pausing and resuming the run set the kernel's frozen flag, and the
// lifecycle messages reach the few modules that exist.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"
#include "script/hooks.h"  // IconNotice and the variable notices

// Notice kinds.
constexpr uint32_t EX_NOTICE_ICONS_CHANGED = 3;
constexpr uint32_t EX_NOTICE_ICONS_DELETED = 4;
constexpr uint32_t EX_NOTICE_TITLE_CHANGED = 5;
constexpr uint32_t EX_NOTICE_BUTTON_STYLE = 6;
constexpr uint32_t EX_NOTICE_RESPONSE_TYPE = 7;

// An IconNotice (script/hooks.h) is 16 bytes describing one change; each
// kind fills the fields it uses (the variable notices, kinds 0 and 1, put
// the VarId in the 16-bit field at byte 10).

// Sends engine message 12 (icon notice) with the kind and a copy of the
// notice to every engine module.
void ex_notify_icon_change(uint32_t kind, const IconNotice* notice);

// Lifecycle messages of the engine's modules.
constexpr int32_t EX_LIFE_FREEZE = 6;
constexpr int32_t EX_LIFE_UNFREEZE = 7;
constexpr int32_t EX_LIFE_WINDOW_GONE = 14;  // the presentation window was destroyed

// Sends a lifecycle message to the engine's modules. Of them only the
// presentation's memory of the author's last drag hears it so far.
void ex_send_lifecycle(int32_t message);

// Pauses (0) or resumes (1) the run: the kernel's frozen flag follows, and
// on a change the modules hear freeze or unfreeze.
void ex_set_running(int32_t run);

// Shows the alert with the text at most once per run. Until runs are
// started and stopped here a "run" is the program's session, and choosing
// the alert's Quit (button 1) pauses the run, the nearest this module can
// come to stopping it.
void ex_alert_once(int32_t alert, const char* text);
// Forgets which alerts were shown, as the start of a run does.
void ex_reset_alerts_once();

// The window procedure of the presentation window: mouse positions become
// presentation points (the scroll origin added) before anything sees them;
// then the shared handling of authoring windows, the presentation's own
// (sim), painting (the screen's repaint); on destruction the window's
// buffers are forgotten and the engine's modules hear of the window's end.
int32_t ex_presentation_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
