// The Framework icon: a set of pages (list 2) with an optional entry pane
// (list 3) that runs before the first page and an exit pane (list 4) that
// runs when the learner leaves. The kernel sends the icon its executor
// messages; this module counts the pages entered, gives each page the
// framework's page transition and drops the perpetual responses of a page
// left.
//
// Framework settings: type byte 4 the page transition (its parameters in
// property 63).
#pragma once

#include <cstdint>

#include "engine/exkernel.h"

// The kernel's executor of Framework icons (messages 0, 1, 3, 5, 6, 11, 12,
// 13; the others answer 0).
int32_t excontxt_execute(IconExecMessage* message);
