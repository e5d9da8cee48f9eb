// The authoring debugger and its Trace window.
//
// Until the Trace window exists there is nothing to refresh: a request is
// only counted, so that callers can be seen asking, and the refresh after
// the idle loop takes the requests.
#pragma once

#include <cstdint>

void debugger_request_refresh(int32_t flag);
// Requests made since the last call.
int32_t debugger_take_refresh_requests();
// After the idle loop: refreshes the Trace window when a refresh was
// requested.
void debugger_refresh_if_requested();
// 1 when the debugger wants the kernel to pause before stepping at the
// icon in that state. Until the Trace window's stepping exists it never
// does (0).
int32_t debugger_should_pause(uint32_t icon, uint32_t state);

// The run commands' notices to the debugger. Until the Trace window's
// stepping exists there is no pause flag and no stepping: they do nothing.
// Run and Run from Flag clear the pause flag; Proceed or Pause is noted;
// Step Into (over 0) and Step Over (1).
void debugger_clear_pause();
void debugger_note_proceed_or_pause();
void debugger_step(int32_t over);
