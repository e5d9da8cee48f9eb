// The program entry's recovery point. An internal error raised anywhere,
// however deeply nested (dialogs, progress loops, waits of a running
// piece), unwinds to it; the program is then shut down in order and ends
// with exit code 0.
//
// The rest of the entry (start-up phases, command line, message loop) comes
// with the main window; it runs its phases two and three and its loop
// through winmain_recovery_point.
#pragma once

// Runs body(data) at the recovery point: its answer, or, when an internal
// error returned here, 0 after quit_shutdown.
int winmain_recovery_point(int (*body)(void* data), void* data);
