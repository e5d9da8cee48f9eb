// Engine module 2: session counters and the time base; see experm.h.
//
// Beside the block the module keeps the pause mark: the clock when the run
// was frozen, taken as the end of the elapsed time while the time base is
// paused. A freeze marks it; an unfreeze moves the time base forward by the
// paused time and drops the mark. Restarting the time base while a mark is
// kept moves the mark to the same moment, so that a frozen run shows no
// elapsed time from the restart to its unfreeze.
#include "engine/experm.h"

#include <cstdio>

#include "core/intl.h"
#include "core/rmfmt.h"
#include "engine/clk.h"
#include "engine/exkernel.h"
#include "model/node.h"
#include "script/eval.h"

namespace {

// Offsets of the session block's fields.
constexpr int32_t kExpermSessions = 0;
constexpr int32_t kExpermFirstDate = 2;
constexpr int32_t kExpermPreviousDate = 6;
constexpr int32_t kExpermThisDate = 10;
constexpr int32_t kExpermSessionStart = 14;
constexpr int32_t kExpermSaveTime = 18;
constexpr int32_t kExpermEarlierSeconds = 22;
constexpr int32_t kExpermTimeBase = 26;
constexpr int32_t kExpermArmedIcon = 30;
constexpr int32_t kExpermArmedKind = 34;
static_assert(kExpermArmedKind + 4 == EXPERM_STATE_LENGTH, "the session block is 38 bytes");
// The session counter is stored as a signed 16-bit number: it stops at its
// largest value rather than turning negative.
constexpr int16_t kExpermMaxSessions = 32767;

struct ExpermSession {
  int16_t sessions;
  uint32_t first_date;
  uint32_t previous_date;
  uint32_t this_date;
  uint32_t session_start;
  uint32_t save_time;
  uint32_t earlier_seconds;
  uint32_t time_base;
  NodeId armed_icon;
  uint32_t armed_kind;
};

ExpermSession g_experm{};
uint32_t g_experm_pause_mark = 0;
bool g_experm_marked = false;  // a freeze marked the pause and no unfreeze followed yet

void experm_write_block(uint8_t* out) {
  const ExpermSession& s = g_experm;
  rmfmt_put16(out + kExpermSessions, static_cast<uint16_t>(s.sessions));
  rmfmt_put32(out + kExpermFirstDate, s.first_date);
  rmfmt_put32(out + kExpermPreviousDate, s.previous_date);
  rmfmt_put32(out + kExpermThisDate, s.this_date);
  rmfmt_put32(out + kExpermSessionStart, s.session_start);
  rmfmt_put32(out + kExpermSaveTime, s.save_time);
  rmfmt_put32(out + kExpermEarlierSeconds, s.earlier_seconds);
  rmfmt_put32(out + kExpermTimeBase, s.time_base);
  rmfmt_put32(out + kExpermArmedIcon, s.armed_icon);
  rmfmt_put32(out + kExpermArmedKind, s.armed_kind);
}

void experm_read_block(const uint8_t* in) {
  ExpermSession& s = g_experm;
  s.sessions = static_cast<int16_t>(rmfmt_get16(in + kExpermSessions));
  s.first_date = rmfmt_get32(in + kExpermFirstDate);
  s.previous_date = rmfmt_get32(in + kExpermPreviousDate);
  s.this_date = rmfmt_get32(in + kExpermThisDate);
  s.session_start = rmfmt_get32(in + kExpermSessionStart);
  s.save_time = rmfmt_get32(in + kExpermSaveTime);
  s.earlier_seconds = rmfmt_get32(in + kExpermEarlierSeconds);
  s.time_base = rmfmt_get32(in + kExpermTimeBase);
  s.armed_icon = rmfmt_get32(in + kExpermArmedIcon);
  s.armed_kind = rmfmt_get32(in + kExpermArmedKind);
}

bool experm_paused() { return exkernel_is_frozen() != 0 && g_experm.armed_kind == 0; }

void experm_restart_time_base() {
  const uint32_t now = clk_get_milliseconds();
  g_experm.time_base = now;
  g_experm_pause_mark = now;
}

void experm_disarm() {
  g_experm.armed_icon = 0;
  g_experm.armed_kind = 0;
}

int32_t experm_init(EngineMessage* m) {
  m->state_length = EXPERM_STATE_LENGTH;
  if (m->first_init) {
    g_experm = ExpermSession{};
    g_experm.sessions = 1;
    g_experm.first_date = g_experm.this_date = intl_current_time();
    g_experm.session_start = clk_get_milliseconds();
  }
  experm_restart_time_base();
  g_experm_marked = false;
  experm_disarm();
  if (m->state) experm_write_block(m->state);
  return 0;
}

int32_t experm_restore(const EngineMessage* m) {
  if (m->state_length != EXPERM_STATE_LENGTH || !m->state) return EX_ERR_WRONG_LENGTH;
  experm_read_block(m->state);
  ExpermSession& s = g_experm;
  if (s.sessions < kExpermMaxSessions) ++s.sessions;
  const uint32_t now = clk_get_milliseconds();
  if (s.save_time != 0) {
    // The clock of the saving session means nothing now: the time base
    // keeps its distance before the save (taken modulo 2^32, so a clock
    // that wrapped between the two gives the same distance).
    s.time_base += now - s.save_time;
    s.earlier_seconds += (s.save_time - s.session_start) / 1000;
  }
  g_experm_pause_mark = s.time_base;
  g_experm_marked = false;
  s.previous_date = s.this_date;
  s.this_date = intl_current_time();
  s.save_time = 0;
  s.session_start = now;
  return 0;
}

int32_t experm_save(EngineMessage* m) {
  const uint32_t now = clk_get_milliseconds();
  g_experm.save_time = now;
  if (experm_paused() && g_experm_marked) {
    // The paused elapsed time is kept as the distance to the save time.
    g_experm.time_base = now - (g_experm_pause_mark - g_experm.time_base);
    g_experm_pause_mark = now;
  }
  if (m->state) experm_write_block(m->state);
  return 0;
}

void experm_freeze() {
  g_experm_pause_mark = clk_get_milliseconds();
  g_experm_marked = true;
}

void experm_unfreeze() {
  // The kernel has cleared its frozen flag before the modules hear of it:
  // the mark tells whether the time base was paused.
  if (g_experm_marked && g_experm.armed_kind == 0) {
    g_experm.time_base += clk_get_milliseconds() - g_experm_pause_mark;
  }
  g_experm_pause_mark = g_experm.time_base;
  g_experm_marked = false;
}

}  // namespace

int32_t experm_module_proc(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT: return experm_init(message);
    case EX_MSG_RESTORE: return experm_restore(message);
    case EX_MSG_SAVE: return experm_save(message);
    case EX_MSG_FREEZE:
      experm_freeze();
      return 0;
    case EX_MSG_UNFREEZE:
      experm_unfreeze();
      return 0;
    default: return 0;
  }
}

void experm_copy_state(uint8_t* buffer) {
  if (buffer) experm_write_block(buffer);
}

uint32_t experm_total_seconds() {
  return g_experm.earlier_seconds + (clk_get_milliseconds() - g_experm.session_start) / 1000;
}

uint32_t experm_elapsed_ms() {
  const uint32_t end = experm_paused() && g_experm_marked ? g_experm_pause_mark : clk_get_milliseconds();
  return end - g_experm.time_base;
}

void experm_arm_checkpoint(int32_t kind, NodeId icon) {
  g_experm.armed_kind = static_cast<uint32_t>(kind);
  g_experm.armed_icon = icon;
}

void experm_reach_checkpoint(int32_t kind, int32_t type, NodeId icon) {
  const uint32_t armed = g_experm.armed_kind;
  if (armed == 0 || static_cast<uint32_t>(kind) != armed || g_experm.armed_icon == 0) return;
  const bool same = icon ? icon == g_experm.armed_icon : node_get_type(g_experm.armed_icon) == type;
  if (!same) return;
  experm_restart_time_base();
  experm_disarm();
}

int32_t experm_time_reached(double seconds) {
  if (experm_paused()) return 1;
  if (g_experm.armed_kind != 0) return 0;
  return static_cast<double>(experm_elapsed_ms()) * 0.001 >= seconds ? 1 : 0;
}

int32_t experm_armed_kind() { return static_cast<int32_t>(g_experm.armed_kind); }

void experm_reset_time_base() {
  experm_restart_time_base();
  experm_disarm();
}

namespace {

// System variables of the counters and dates.
constexpr int16_t kExpermVarSessions = 8234;
constexpr int16_t kExpermVarFirstDate = 8241;
constexpr int16_t kExpermVarStartTime = 8242;
constexpr int16_t kExpermVarElapsedDays = 8243;
constexpr int16_t kExpermVarTotalTime = 8244;
constexpr int16_t kExpermVarTotalHours = 8245;
constexpr int16_t kExpermVarSessionTime = 8246;
constexpr int16_t kExpermVarSessionHours = 8247;
constexpr int32_t kExpermTextSize = 64;

// "%d:%02d" of the hours and minutes in seconds.
void experm_hours_minutes(uint32_t seconds, ScriptValue* value) {
  char text[kExpermTextSize];
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 3600, seconds / 60 % 60);
  eval_make_string(value, text);
}

}  // namespace

int32_t experm_get_variable(int16_t variable, ScriptValue* value) {
  const ExpermSession& s = g_experm;
  const uint32_t session_ms = clk_get_milliseconds() - s.session_start;
  char text[kExpermTextSize] = "";
  switch (variable) {
    case kExpermVarSessions: eval_make_integer(s.sessions, value); return 1;
    case kExpermVarFirstDate:
      intl_format_short_date(text, sizeof text, s.first_date);
      eval_make_string(value, text);
      return 1;
    case kExpermVarStartTime:
      intl_format_time(text, sizeof text, s.this_date, 0);
      eval_make_string(value, text);
      return 1;
    case kExpermVarElapsedDays: {
      const double days = s.previous_date ? static_cast<double>(s.this_date - s.previous_date) / 86400.0 : 0.0;
      eval_make_real(days, value);
      return 1;
    }
    case kExpermVarTotalTime: experm_hours_minutes(experm_total_seconds(), value); return 1;
    case kExpermVarTotalHours: eval_make_real(experm_total_seconds() / 3600.0, value); return 1;
    case kExpermVarSessionTime: experm_hours_minutes(session_ms / 1000, value); return 1;
    case kExpermVarSessionHours: eval_make_real(session_ms / 3600000.0, value); return 1;
    default: return 0;
  }
}
