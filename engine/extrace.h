// The engine's trace: one text line per event the engine reports (module
// messages, kernel steps, task runs, screen updates, alerts), handed to an
// observer when one is set. The headless harness and kvplay write it out;
// with no observer nothing is formatted.
//
// Line formats (fields separated by one space):
//   "module N message M answer A"
//   "step icon I state S"           (I hexadecimal, 8 digits; one line per
//                                    kernel step that acts, with the state
//                                    it acted in: 0, 1, 4, 6, or 2 for a
//                                    Decision's tick)
//   "command type T icon I"         (the kernel's deferred command ran)
//   "action A icon I"               (a jump's action was replayed)
//   "trigger kind K id I"           (a trigger event, at once or noted)
//   "display icon I flags F"        (a Display or Interaction icon shown)
//   "erase object icon I role R", "erase objects F to L", "erase all"
//                                   (display objects erased by owner, by
//                                    sequence range, all of them)
//   "erase level icon B level L" and the other lines of erasing by level
//                                   (exerase.h)
//   and one line for each call of a service whose module is not built yet
//   (buttons, marks, media, keys, clicks; see their headers)
//   "task id N"                      (a timed task's routine ran)
//   "update transition T"            (screen updates shown)
//   "alert N"
#pragma once

#include <cstdint>

using ExTraceObserver = void (*)(const char* line, void* data);

// Sets the observer (null: none) and its data.
void extrace_set_observer(ExTraceObserver observer, void* data);
bool extrace_active();
// Formats a line (the program's printf subset) and hands it to the observer.
void extrace_event(const char* format, ...) __attribute__((format(printf, 1, 2)));
