// The libraries of a learner's run: a piece packaged without its libraries
// inside links to libraries packaged on their own, each written as
// "<library>.kpr" beside the piece's package.
#pragma once

#include <string>

// Opens, read-only, every library the run's piece (world 1) links to: its
// package "<library>.kpr" beside the piece's file (name, host path), else
// beside the file the learner started (started, host path; a piece reached
// by a jump has another file), else beside the running program, else the
// library file where the piece recorded it (its folders searched as when
// authoring). A library found nowhere stays closed: the icons linked to it
// show nothing, without a message.
void runlib_open_libraries(const std::string& name, const std::string& started = "");
// Closes the run's libraries and forgets every library the piece named,
// found or not; before the piece is closed.
void runlib_close_libraries();
