// The ordered shutdown of the program. It runs once: from the end of the
// message loop, from the recovery point after an internal error, or when
// the session ends; later calls return at once. It destroys no window: on
// the normal road the main window has gone already, on the others the
// process ends right after.
//
// The steps are a fixed table, exposed so that a test can watch them run.
#pragma once

#include <cstdint>

struct QuitStep {
  const char* name;
  void (*run)();
};
// The steps in their order; their number in *count.
const QuitStep* quit_steps(int32_t* count);

void quit_shutdown();
// Whether quit_shutdown has run.
bool quit_shutdown_done();
// A new run of the program in the same process (tests) may shut down again.
void quit_reset();
// Watching (tests): hears each step's name as it runs; null: none.
using QuitStepObserver = void (*)(const char* name, void* data);
void quit_set_step_observer(QuitStepObserver observer, void* data);

// Posts MSG_CLOSE to the main window: the normal way to end the program.
void quit_post_close();
// Frees the open-file table (closing what is open in it) and the optional
// 3-D controls library.
void quit_close_files_and_3d();
