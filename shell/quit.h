// The ordered shutdown of the program. It runs once: from the end of the
// message loop, from the recovery point after an internal error, or when
// the session ends; later calls return at once.
//
// Only the subsystems that exist so far are shut down: the settings file,
// the open-file table and the file-spec manager, in the program's fixed
// order.
#pragma once

void quit_shutdown();
// Whether quit_shutdown has run.
bool quit_shutdown_done();
// Frees the open-file table (closing what is open in it) and the optional
// 3-D controls library, which never exists on this host.
void quit_close_files_and_3d();
