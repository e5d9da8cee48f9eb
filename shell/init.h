// Start-up in three phases. Each phase is a table of named steps run in
// order until one fails: phase one (init_core) the memory budget, the
// international separators, the file-name manager and the open-file
// table; phase two (init_tables) the program-wide tables; phase three
// (init_user_interface) the palette, fonts, main window, classes and
// windows. In phase three some steps are optional: their answer is not
// looked at.
//
// The tables are exposed so that a test can watch the steps as they run
// (a recorder) and make one of them fail.
#pragma once

#include <cstdint>

struct InitStep {
  const char* name;
  int32_t (*run)(int32_t show);  // 1 when it succeeded
  bool required;                 // a failure ends the phase
};

// The steps of a phase (1, 2 or 3); null with count 0 for another number.
const InitStep* init_steps(int32_t phase, int32_t* count);

// The phases: 1 when every required step succeeded, else 0 at the first one
// that failed (later steps are not run).
int32_t init_core();
int32_t init_tables();
int32_t init_user_interface(int32_t show);

// Watching (tests): the observer hears each step's name as it starts; the
// named step answers 0 instead of running (null: none).
using InitStepObserver = void (*)(const char* name, void* data);
void init_set_step_observer(InitStepObserver observer, void* data);
void init_fail_step(const char* name);

// QuickTime for Windows is never present here: the first call decides
// that it is not used (state 1), whatever the settings say; later calls
// do nothing.
constexpr int32_t INIT_QUICKTIME_UNDECIDED = 0;
constexpr int32_t INIT_QUICKTIME_NOT_USED = 1;
constexpr int32_t INIT_QUICKTIME_LOADED = 2;
void init_load_quicktime();
void init_unload_quicktime();
int32_t init_quicktime_state();
// Back to undecided (a new run of the program in the same process).
void init_reset_quicktime();
