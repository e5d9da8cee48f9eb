// The demo piece that `tools/run` opens when no file is named: a root map
// with a Display (a line of text and a drawn picture) and an Interaction
// whose push button "Next" leads to a second Display. Built with the piece
// builder; the file's bytes depend only on the program clock, so a caller
// that fixes the clock (ptime_set_now) gets the same bytes every time.
#pragma once

// Writes the demo piece to the host path (replacing a file there); false
// with the builder's error (piecebld_last_error) when it cannot.
bool piecedemo_build(const char* host_path);

// Where the push button lies in the presentation window's client area.
constexpr int32_t PIECEDEMO_BUTTON_LEFT = 260;
constexpr int32_t PIECEDEMO_BUTTON_TOP = 300;
constexpr int32_t PIECEDEMO_BUTTON_RIGHT = 380;
constexpr int32_t PIECEDEMO_BUTTON_BOTTOM = 330;
