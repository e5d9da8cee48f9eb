// The general system functions: steering the run (GoTo, Restart), input
// (PressKey, FlushKeys, WaitMouseUp), the presentation window (MoveWindow,
// ResizeWindow, the title and task bars), the beep, saving the user
// records, printing the screen, the scroll bars' old style, the platform's
// answers and named requests to display objects, the overlap of two icons'
// displays, the movie driver's instance and the functions kept only so that
// pieces using them still run.
//
// Each handler reads its arguments as its table entry converted them and
// hands the work to the kernel, the typeahead queue, the run tasks and the
// presentation's display objects; the printing goes up to the shell
// through the engine's hook table. GoTo and Restart end the calculation (EVAL_STOP) once
// they posted their command.
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

// The engine's run-task kind that saves the user records, and the minute.
constexpr int32_t SFGEN_SAVE_RECORDS_TASK = 3;
constexpr uint32_t SFGEN_MINUTE_MS = 60000;
// The text Application answers: three letters and a blank.
constexpr const char* SFGEN_APPLICATION = "QRX ";
// The roles whose rectangles make an icon's display for Overlapping: its
// display and its drawn pictures.
constexpr int16_t SFGEN_ROLE_DISPLAY = 0;
constexpr int16_t SFGEN_ROLE_PICTURES = 10;
// The named requests' display messages.
constexpr uint32_t SFGEN_REQUEST_SET = 57;
constexpr uint32_t SFGEN_REQUEST_GET = 58;
constexpr uint32_t SFGEN_REQUEST_CLOSE = 59;

// A named request (GetProperty, SetProperty, CloseWindow), which objects
// get in DisplayMessageBlock::pointer: the window name, the property and
// the value (empty when the request has none). An object that takes a get
// request puts a new text block into DisplayMessageBlock::result.
struct NamedRequest {
  const char* window;
  const char* property;
  const char* value;
};

// Flow, input and windows.
int32_t sfgen_go_to(int32_t count, ScriptValue* first);
int32_t sfgen_restart(int32_t count, ScriptValue* first);
int32_t sfgen_press_key(int32_t count, ScriptValue* first);
int32_t sfgen_wait_mouse_up(int32_t count, ScriptValue* first);
int32_t sfgen_flush_keys(int32_t count, ScriptValue* first);
int32_t sfgen_move_window(int32_t count, ScriptValue* first);
int32_t sfgen_resize_window(int32_t count, ScriptValue* first);
int32_t sfgen_show_title_bar(int32_t count, ScriptValue* first);
int32_t sfgen_beep(int32_t count, ScriptValue* first);
int32_t sfgen_save_records(int32_t count, ScriptValue* first);
int32_t sfgen_print_screen(int32_t count, ScriptValue* first);
int32_t sfgen_old_style_scroll_bars(int32_t count, ScriptValue* first);

// Platform requests, overlap and stubs.
MemHandle sfgen_application(int32_t count, ScriptValue* first);
MemHandle sfgen_get_property(int32_t count, ScriptValue* first);
int32_t sfgen_set_property(int32_t count, ScriptValue* first);
int32_t sfgen_close_window(int32_t count, ScriptValue* first);
int32_t sfgen_overlapping(int32_t count, ScriptValue* first);
// GoToNetPage and the Blaze functions: the integer 0; NetDownload and
// DisableCmdSpace: the empty string. None has an effect.
int32_t sfgen_nothing(int32_t count, ScriptValue* first);
MemHandle sfgen_no_text(int32_t count, ScriptValue* first);
ScriptValue* sfgen_zero(ScriptValue* result, int32_t count, ScriptValue* first);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void sfgen_register_functions();
