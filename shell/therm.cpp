// The progress dialog as state: open flag, title, range, position and the
// cancel flag. Invariant: the position stays inside the range.
#include "shell/therm.h"

#include <algorithm>
#include <string>

#include "platform/pmsg.h"

namespace {

constexpr uint32_t kCancelControl = 2;

struct Therm {
  bool open = false;
  std::string title;
  std::string status;
  int32_t low = 0;
  int32_t high = 0;
  int32_t position = 0;
  bool cancel = false;
  bool cancel_enabled = true;
};
Therm g_therm;
ThermStatusObserver g_status_observer = nullptr;

}  // namespace

int32_t therm_open(const char* title, int32_t low, int32_t high) {
  if (g_therm.open) return 0;
  g_therm = Therm{true, title ? title : "", "", low, std::max(low, high), low, false};
  return 1;
}

void therm_close() { g_therm = Therm{}; }

int32_t therm_is_open() { return g_therm.open ? 1 : 0; }

void therm_set_status(const char* status) {
  if (!g_therm.open) return;
  g_therm.status = status ? status : "";
  if (g_status_observer) g_status_observer(g_therm.status.c_str());
}

void therm_set_status_observer(ThermStatusObserver observer) { g_status_observer = observer; }

const char* therm_get_title() { return g_therm.title.c_str(); }

const char* therm_get_status() { return g_therm.status.c_str(); }

void therm_advance(int32_t delta) {
  if (!g_therm.open) return;
  int64_t p = int64_t{g_therm.position} + delta;
  g_therm.position = static_cast<int32_t>(std::clamp<int64_t>(p, g_therm.low, g_therm.high));
}

int32_t therm_poll_cancel() {
  PMessage m{};
  while (!g_therm.cancel && pmsg_peek(&m, 0, 0, 0, true)) {
    if (g_therm.open && g_therm.cancel_enabled && m.message == MSG_COMMAND && (m.wparam & 0xFFFF) == kCancelControl) g_therm.cancel = true;
  }
  bool cancel = g_therm.cancel;
  g_therm.cancel = false;
  return cancel ? 1 : 0;
}

void therm_set_range(int32_t low, int32_t high) {
  if (!g_therm.open) return;
  g_therm.low = low;
  g_therm.high = std::max(low, high);
  g_therm.position = std::clamp(g_therm.position, g_therm.low, g_therm.high);
}

void therm_set_position(int32_t position, const char* status) {
  if (!g_therm.open) return;
  g_therm.position = std::clamp(position, g_therm.low, g_therm.high);
  if (status) therm_set_status(status);
}

int32_t therm_get_position() { return g_therm.position; }
int32_t therm_get_high() { return g_therm.high; }

void therm_enable_cancel(int32_t on) { g_therm.cancel_enabled = on != 0; }
int32_t therm_cancel_enabled() { return g_therm.cancel_enabled ? 1 : 0; }
