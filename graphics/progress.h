// The progress dialog as the floors below the shell use it: a long
// operation opens it with a title and a range, moves it on, shows a status
// line and polls its Cancel button. The shell's progress dialog (shell/therm)
// owns it and installs the service whole at start-up
// (therm_install_progress in shell/therm.cpp, called by the shell's start-up
// fill); until then nothing is shown, nothing is open and nothing asks to
// cancel.
#pragma once

#include <cstdint>

struct ProgressService {
  // Opens the dialog; 1 when it opened. Default: 0.
  int32_t (*open)(const char* title, int32_t low, int32_t high);
  void (*close)();
  // 1 while the dialog is open. Default: 0.
  int32_t (*is_open)();
  // Shows a status line (plain text, never a format).
  void (*set_status)(const char* status);
  void (*advance)(int32_t delta);
  void (*set_range)(int32_t low, int32_t high);
  // Moves to a position, with a status line when status is not null.
  void (*set_position)(int32_t position, const char* status);
  void (*enable_cancel)(int32_t on);
  // 1 when the author asked to cancel. Default: 0.
  int32_t (*poll_cancel)();
};

// Puts the service in place (copied; a null entry keeps its default).
void progress_install(const ProgressService& service);
// Goes back to the defaults.
void progress_reset();
// The service in place (tests copy it, change an entry and install the copy).
const ProgressService& progress_service();

int32_t progress_open(const char* title, int32_t low, int32_t high);
void progress_close();
int32_t progress_is_open();
void progress_set_status(const char* status);
void progress_advance(int32_t delta);
void progress_set_range(int32_t low, int32_t high);
void progress_set_position(int32_t position, const char* status);
void progress_enable_cancel(int32_t on);
int32_t progress_poll_cancel();
