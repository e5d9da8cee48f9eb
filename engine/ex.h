// The presentation engine's modules and the life of a run: the broadcast of
// lifecycle messages to the 23 modules (exmod.h), starting a run fresh or
// from the user-records file, saving, stopping, restarting, quitting,
// pausing, the idle step that drives the engine from the main loop, and the
// alerts by which the engine reports a system problem during a run.
//
// Record 1 of the user-records file holds each module's saved state under
// its number and the records stamp under tag 10000 (14 bytes, little-endian):
//   u32 byte length of the current piece's record file (0xFFFFFFFF when that
//       file is not open), u32 utils_sum_words of module 1's block (0 when
//       missing), u32 0, i16 -312.
// A stamp that differs from one computed now means the piece changed since
// the records were written; the run then starts fresh.
//
// Run flags: started (a run exists and its records store is open), records
// off (a system problem was reported; nothing is saved for the rest of the
// run), saving (inside ex_save_records), display error shown (alert 56 was
// shown in this run). The frozen flag is the kernel's (exkernel.h).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "engine/exmod.h"
#include "platform/pmsg.h"

class SpecRoot;
using NodeId = uint32_t;

// Notice kinds of ex_notify_icon_change (the variable notices, kinds 0 and
// 1, are in script/hooks.h and put the VarId in the 16-bit field at byte 10).
constexpr uint32_t EX_NOTICE_ICONS_CHANGED = 3;
constexpr uint32_t EX_NOTICE_ICONS_DELETED = 4;
constexpr uint32_t EX_NOTICE_TITLE_CHANGED = 5;
constexpr uint32_t EX_NOTICE_BUTTON_STYLE = 6;
constexpr uint32_t EX_NOTICE_RESPONSE_TYPE = 7;

// Lifecycle messages that the window side sends (the EX_MSG_ numbers).
constexpr int32_t EX_LIFE_FREEZE = static_cast<int32_t>(EX_MSG_FREEZE);
constexpr int32_t EX_LIFE_UNFREEZE = static_cast<int32_t>(EX_MSG_UNFREEZE);
constexpr int32_t EX_LIFE_WINDOW_GONE = static_cast<int32_t>(EX_MSG_WINDOW_GONE);

// Alerts of a run.
// The answer of alerts 55 and 56 that quits ("&Quit" is their first button).
constexpr int32_t EX_ALERT_QUIT = 1;

// The answer of a "stamp" of a file that is not open.
constexpr uint32_t EX_STAMP_NO_FILE = 0xFFFFFFFFu;
constexpr int32_t EX_STAMP_SIZE = 14;
constexpr int16_t EX_STAMP_MARK = -312;

// The module procedure of module n (1 to 23), null for a module that is not
// built (it answers 0 and reports length 0). Tests put their own in.
EngineModuleProc ex_module_proc(int32_t module);
void ex_set_module_proc(int32_t module, EngineModuleProc proc);
// Puts every module's own procedure back.
void ex_reset_module_procs();

// Calls module `module` with the message; 5000 when the number is outside
// 1 to 23 (no module is called).
int32_t ex_send_module_message(int32_t module, EngineMessage* message);
// Sends one message to modules 1 to 23 in order, ignoring the answers.
void ex_broadcast_message(uint32_t message);
// The same for the window side's lifecycle messages.
void ex_send_lifecycle(int32_t message);
// Broadcasts message 12 with the kind and a copy of the notice.
void ex_notify_icon_change(uint32_t kind, const IconNotice* notice);
// Broadcasts message 15.
void ex_notify_window_moved();
// Program start-up: seeds the random generator with the tick count, sets
// the records file's place, broadcasts message 0.
void ex_startup_modules();

// Starts a fresh run in a new user-records file (no file name: memory only).
// 5 when another instance has the file open.
ErrorCode ex_create_records(SpecRoot* spec);
// Starts a run from the user-records file: resumes when the piece is set to
// resume or force_resume is set, else restarts at the beginning keeping
// module 2's block. 5002 no record 1, 5000 a damaged stamp, 5001 a changed
// piece (the caller then starts fresh); a module's failure passes through.
ErrorCode ex_start_run(SpecRoot* spec, int32_t force_resume);
// Saves the user records of the run (forced: even when saving is off).
// A module that fails leaves record 1 and the file as they were.
ErrorCode ex_save_records(int32_t forced);
// Ends the run: message 4 to every module, the store closed, the flags cleared.
void ex_stop_run();
// Restarts the piece from the top; a non-zero target then jumps to the icon
// |target| (negative: the target is left at once).
void ex_restart(int32_t target);
// Queues a quit as the kernel's deferred command.
void ex_request_quit(int32_t option, int32_t restart);
// Quits at once: option 0 first tries the return to the piece that jumped
// here; with restart the piece is restarted so that the records describe its
// beginning; then the presentation ends.
void ex_quit(int32_t option, int32_t restart);
// Pauses (0) or resumes (1) a started run.
void ex_set_running(int32_t run);

bool ex_is_started();
bool ex_records_off();

// One idle step for the occasion mask (task.h).
void ex_idle_step(uint16_t occasions);
// Idle steps while no window message waits.
void ex_idle_loop(uint16_t occasions);
// Hands queued input to the responses, then one kernel step.
void ex_run_kernel();
// Non-zero when a window message waits in the queue (not removed). With
// treat_timers, a timer message right after a check that counted a timer
// message does not count, so animation timers leave room for idle steps.
int32_t ex_message_waiting(int32_t treat_timers);

// A system problem: shown only while records are on and no save runs; sets
// records off; Quit requests quit option 0.
void ex_report_problem(int32_t alert, const char* text);
// Alert 56 for an icon that cannot be displayed, once per run.
void ex_report_display_error(NodeId icon, ErrorCode error);
// Alert 45 for a display list that is full.
void ex_report_display_full(NodeId icon);
// A system problem through ex_report_problem (the graphics layer's name).
void ex_alert_once(int32_t alert, const char* text);
// Clears records off and display error shown, as a restart does.
void ex_reset_alerts_once();
// Frees memory for the toolbox: drops unusable bitmap-cache entries and
// least-recently-used records, else empties the bitmap cache. 1 when
// anything was freed.
int32_t ex_release_memory();
