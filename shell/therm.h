// The progress dialog: a thermometer bar, a title, a status line and a
// Cancel button, shown by every long operation. At most one is open.
//
// Until the window system shows it, the dialog is kept as state only: its
// range and position, and the cancel flag. Waiting messages are taken by
// therm_poll_cancel; a Cancel command (MSG_COMMAND with control 2) sets the
// flag while the dialog is open.
#pragma once

#include <cstdint>

// Opens the dialog with its title and range, the position at low; 0 when
// one is already open.
int32_t therm_open(const char* title, int32_t low, int32_t high);
void therm_close();
// 1 while a dialog is open (only then are status lines shown).
int32_t therm_is_open();
// The status line under the title (kept while the dialog is open).
void therm_set_status(const char* status);
// Called with every status line shown (tests watch long operations with it;
// null: none).
using ThermStatusObserver = void (*)(const char* status);
void therm_set_status_observer(ThermStatusObserver observer);
// What the open dialog shows: its title and status line ("" when closed).
const char* therm_get_title();
const char* therm_get_status();
// Moves the bar by delta, clamped to the range.
void therm_advance(int32_t delta);
// The range, and the bar's position (clamped to the range) with a status
// line when one is given.
void therm_set_range(int32_t low, int32_t high);
void therm_set_position(int32_t position, const char* status);
int32_t therm_get_position();
int32_t therm_get_high();
// Enables (1) or disables (0) Cancel; a disabled Cancel is not taken.
void therm_enable_cancel(int32_t on);
int32_t therm_cancel_enabled();
// Takes the waiting messages; 1 when Cancel was chosen since the last call
// (the flag is cleared).
int32_t therm_poll_cancel();
