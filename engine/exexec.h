// The simple icon executors that the kernel's executor table calls: the
// Erase, Map, Wait and Video icons, and the entry of the Display, Motion,
// Movie and Sound icons, whose work starts in their own modules.
//
// Each answers an IconExecMessage (exkernel.h); messages an executor does
// not handle answer 0. Executors that must wait set the kernel's state 2
// themselves; a wait ends through exkernel_wait_done.
#pragma once

#include <cstdint>

#include "engine/exkernel.h"
#include "model/node.h"

int32_t exexec_display_proc(IconExecMessage* message);
int32_t exexec_motion_proc(IconExecMessage* message);
int32_t exexec_erase_proc(IconExecMessage* message);
int32_t exexec_map_proc(IconExecMessage* message);
int32_t exexec_wait_proc(IconExecMessage* message);
int32_t exexec_movie_proc(IconExecMessage* message);
int32_t exexec_sound_proc(IconExecMessage* message);
int32_t exexec_video_proc(IconExecMessage* message);

// Ends a Wait icon's wait: exkernel_wait_done, and when it ended a wait,
// the Continue button (role 4) and the countdown (role 5) are erased. 1
// when a wait ended.
int32_t exexec_wait_end(NodeId icon);
