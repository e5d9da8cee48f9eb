// The debugger's refresh requests; see debugger.h.
#include "engine/debugger.h"

namespace {
int32_t g_requests = 0;
}

void debugger_request_refresh(int32_t /*flag*/) { ++g_requests; }

int32_t debugger_take_refresh_requests() {
  int32_t n = g_requests;
  g_requests = 0;
  return n;
}

void debugger_refresh_if_requested() { debugger_take_refresh_requests(); }

int32_t debugger_should_pause(uint32_t, uint32_t) { return 0; }

void debugger_clear_pause() {}

void debugger_note_proceed_or_pause() {}

void debugger_step(int32_t) {}
