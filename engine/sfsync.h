// The time family's calls on the run: SyncPoint arms the run's time
// checkpoint; SyncWait waits on the time base in the kernel's nested wait,
// taking and dispatching waiting messages and pumping the engine's idle
// step, until the time is reached, the engine's current icon changes or a
// menu or system command waits (it stays queued); TimeOutGoTo sets the
// inactivity target. All three answer 0. (The date functions of the family
// are the language's own, script/sftime.h.)
#pragma once

#include <cstdint>

#include "script/eval.h"

int32_t sfsync_sync_point(int32_t count, ScriptValue* first);
int32_t sfsync_sync_wait(int32_t count, ScriptValue* first);
int32_t sfsync_time_out_go_to(int32_t count, ScriptValue* first);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void sfsync_register_functions();
