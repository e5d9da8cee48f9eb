// The progress dialog: a thermometer bar, a title, a status line and a
// Cancel button, shown by every long operation. At most one is open.
//
// The dialog (template 227) is modeless and owned by the window that was
// active when it opened (else the main window), which stays disabled while
// it shows. Its bar is a window of "ThermometerClass", whose 12 window bytes
// hold the position, low and high (i32 each, at offsets 0, 4 and 8); its
// messages are THERM_SET_POSITION (lparam: the position), THERM_SET_RANGE
// (wparam: low, lparam: high) and THERM_ADVANCE (lparam: the delta).
//
// Status lines are formatted by the program's formatter (core/aprintf.h)
// into at most THERM_STATUS_MAX characters. Text that comes from a file (a
// file name) is never a format: pass it as ("%s", text).
#pragma once

#include <cstdint>

#include "core/aprintf.h"
#include "platform/pmsg.h"

constexpr uint32_t THERM_SET_POSITION = MSG_USER + 1;
constexpr uint32_t THERM_SET_RANGE = MSG_USER + 2;
constexpr uint32_t THERM_ADVANCE = MSG_USER + 3;
constexpr uint16_t THERM_DIALOG = 227;
constexpr int32_t THERM_TITLE_ITEM = 101;
constexpr int32_t THERM_STATUS_ITEM = 102;
constexpr int32_t THERM_BAR_ITEM = 103;
constexpr int32_t THERM_STATUS_MAX = 128;
// The least time the dialog shows, so that it never only flickers.
constexpr uint32_t THERM_MINIMUM_MS = 300;

// Registers "ThermometerClass" (safe to call again). The dialog registers it
// itself when it opens before the program's start-up did.
bool therm_register_class();

// Opens the dialog with its title and range, the position at low; 0 when
// one is already open or it cannot be made.
int32_t therm_open(const char* title, int32_t low, int32_t high);
// Closes it, not before THERM_MINIMUM_MS after it opened (the program's
// clock sleeps for the rest), and enables its owner again.
void therm_close();
// 1 while the dialog is open.
int32_t therm_is_open();
// The open dialog's window; 0 when none.
WindowId therm_get_dialog();

// Takes every waiting message (the dialog's through its keys, the others
// translated and dispatched) until Cancel is chosen; 1 when Cancel was
// chosen since the last call (the flag is cleared). A quit message stops
// the taking and stays queued for the program's loop.
int32_t therm_poll_cancel();

// The range; the bar keeps its proportion.
void therm_set_range(int32_t low, int32_t high);
// Moves the bar by delta, clamped to the range.
void therm_advance(int32_t delta);
// Enables (1) or grays (0) Cancel and the Close command of the dialog's
// system menu; neither cancels while grayed, nor does Escape.
void therm_enable_cancel(int32_t on);
// Installs the dialog as the progress service of the floors below
// (graphics/progress), at start-up; its status lines are plain text there.
void therm_install_progress();

// The bar's position (clamped to the range) and, with a format, a status
// line; the formatted forms of the status line.
void therm_vset_position(int32_t position, const char* format, const FmtArg* args, int count);
void therm_vset_status(const char* format, const FmtArg* args, int count);
// The format is string base + index of the string table.
void therm_vset_status_id(uint16_t base, int32_t index, const FmtArg* args, int count);

template <typename... Args>
void therm_set_position(int32_t position, const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    therm_vset_position(position, format, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    therm_vset_position(position, format, list, static_cast<int>(sizeof...(Args)));
  }
}
template <typename... Args>
void therm_set_status(const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    therm_vset_status(format, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    therm_vset_status(format, list, static_cast<int>(sizeof...(Args)));
  }
}
template <typename... Args>
void therm_set_status_id(uint16_t base, int32_t index, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    therm_vset_status_id(base, index, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    therm_vset_status_id(base, index, list, static_cast<int>(sizeof...(Args)));
  }
}

// Called with every status line shown (tests watch long operations with it;
// null: none).
using ThermStatusObserver = void (*)(const char* status);
void therm_set_status_observer(ThermStatusObserver observer);
// Called with the dialog's window each time one opens (tests press its
// Cancel with it; null: none).
using ThermOpenObserver = void (*)(WindowId dialog);
void therm_set_open_observer(ThermOpenObserver observer);

// What the open dialog shows: its title and status line ("" when closed;
// each valid until its getter is called again), and the bar's position and
// high end.
const char* therm_get_title();
const char* therm_get_status();
int32_t therm_get_position();
int32_t therm_get_high();
