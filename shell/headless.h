// Running a piece with no one watching: the piece file opened as the current
// piece, the program clock frozen, the presentation window opened on the
// virtual screen, a run started, and then idle steps, clock advances, mouse
// and key messages and scripted alert answers, as a test or kvplay asks.
// What the engine reports comes back as its trace (engine/extrace.h), one
// line per event, and what the window shows as its pixels.
//
// One headless run at a time: it owns the current piece, the presentation
// window and the trace observer between headless_open and headless_close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/errcode.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"

class SpecRoot;

// The class of the main window a headless run makes; unregistered, it has
// no background. A program that shows the window registers it first.
constexpr const char* HEADLESS_MAIN_CLASS = "KVPHeadlessMain";

struct HeadlessRun {
  SpecRoot* piece = nullptr;    // the piece file
  SpecRoot* records = nullptr;  // its user-records file, null: memory only
  WindowId main = 0;            // the main window the presentation sits in
  std::vector<std::string> trace;
  bool open = false;
  // A learner's run (set before headless_open) has no authoring side: an
  // empty icon the run meets opens no editing window and the run goes on
  // past it; an author's run opens the editor, which pauses the run while
  // a display is edited.
  bool learner = false;
};

// The program's start for headless runs: the hook tables, the file layer,
// the record cache and the timed tasks; and its end, closing every file.
void headless_init_program();
void headless_end_program();

// Opens the piece file (host path) read-only as the current piece, freezes
// the clock at start_ms and opens the presentation window. The world table
// is made when none exists.
ErrorCode headless_open(HeadlessRun* run, const std::string& piece_path, uint32_t start_ms = 0);
// Starts the run: from the records file when one is given and it holds a
// run of this piece, else fresh (records_path empty: in memory only).
ErrorCode headless_start(HeadlessRun* run, const std::string& records_path = "");
// Closes the run's piece and opens the piece file (host path) in its place,
// as a jump does: its run started from the records file when that holds a
// run of it (resumed as the piece says, or always with force_resume), else
// fresh; the presentation window is made again. 0 or the error (no piece is open then).
// opened, when given, is called with data once the new piece is open,
// before its run starts (the piece's libraries are opened there).
using HeadlessOpened = void (*)(void* data);
ErrorCode headless_switch(HeadlessRun* run, const std::string& piece_path, SpecRoot* records, bool force_resume,
                          HeadlessOpened opened = nullptr, void* data = nullptr);
// Runs n idle steps, handling the window messages that wait between them.
void headless_steps(HeadlessRun* run, int32_t n);
// Runs idle steps until the kernel has no work, at most max_steps; the
// number of steps run.
int32_t headless_run_until_idle(HeadlessRun* run, int32_t max_steps);
// Advances the frozen clock by ms in steps of at most step_ms, running one
// idle step after each.
void headless_advance(HeadlessRun* run, uint32_t ms, uint32_t step_ms = 10);
// Delivers a mouse message (MSG_LBUTTONDOWN ...) at a client point of the
// presentation window (the pointer moves there first), or a key message
// (MSG_KEYDOWN, MSG_CHAR ...).
void headless_mouse(HeadlessRun* run, uint32_t message, int32_t x, int32_t y);
void headless_key(HeadlessRun* run, uint32_t message, uint32_t key);
// A left press and release at a client point of the presentation window.
void headless_click(HeadlessRun* run, int32_t x, int32_t y);
// A client point as a command line gives it, "X,Y": two whole numbers of
// 0 ... 32767 (the 16-bit range of a packed point); false for anything else.
bool headless_parse_point(const std::string& text, int32_t* x, int32_t* y);
// The answer the next alert gets (its button number).
void headless_answer_alert(int32_t button);
// The presentation window's client area as a new bitmap (the caller
// deletes it with pgdi), 0 when there is no window.
GdiId headless_capture(HeadlessRun* run);
bool headless_save_png(HeadlessRun* run, const std::string& host_path);
// The trace as text, one line each.
std::string headless_trace_text(const HeadlessRun& run);
// Stops the run, closes the window and the piece, unfreezes the clock.
void headless_close(HeadlessRun* run);
