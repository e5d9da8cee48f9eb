// Countdown clocks of timed icons (Wait icons, timed decisions and
// time-limit responses): a limit in milliseconds from the moment the clock
// is made, ticked by an engine task of kind 4, and erased as the icon's
// display object of role 5.
//
// Only what a timed Wait needs is kept so far: one clock per icon, not
// drawn, whose task ends the icon's wait when the limit is reached. The
// clock face, pausing, restarting and the time-out come with the clocks'
// own module.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// The display role of a clock.
constexpr int16_t EXCLOCK_ROLE = 5;

// Makes the icon's clock unless it has one, and starts its task.
void exclock_create(NodeId icon, int32_t milliseconds, int32_t shown, int32_t for_response);
// The clock's object was erased: the clock and its task go.
void exclock_erase(NodeId icon);
// 1 while the icon has a clock.
int32_t exclock_exists(NodeId icon);
// Engine task kind 4: 1 to keep the task, 0 to end it.
int32_t exclock_task(NodeId icon, int32_t parameter);
