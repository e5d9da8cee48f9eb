// The hook table of the presentation engine and the media it plays: what
// engine/ and media/ ask of or tell the floors above them (the current
// piece and the shell's handling of a window's messages).
//
// The rule: the floors above fill it at start-up (shell/hookfill_engine.cpp);
// every entry starts with a harmless default written in engine/hooks.cpp, so
// that the table is usable before start-up; tests put fakes in and put the
// real entries back with hookfill_engine().
//
// The current-piece record, which the engine reads and the floors above
// keep, lives here, below its users.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

class SpecRoot;

// The current-piece record (other code uses the same record for a library
// or model being opened).
struct PieceRecord {
  SpecRoot* spec;          // the piece file
  SpecRoot* records_spec;  // its user-records file
  uint16_t file_number;    // world number: 1 for the current piece, 0 when none
  uint32_t path_code;      // drive, folder, name and extension XOR-ed into 4 bytes
  int32_t creating;        // a new piece is being made (defaults are skipped)
  int32_t converted;       // the file was converted on opening
  int32_t opened;          // opening completed
};

struct EngineHooks {
  // The program-wide current-piece record. Default: a record of no piece
  // (all zero).
  PieceRecord* (*open_current_piece)();
  // 1 when a piece is open. Default: 0, no piece.
  int (*open_is_piece_open)();
  // The shell's common handling of a window's message: nonzero with the
  // answer in *result when handled. Default: 0, not handled.
  int32_t (*wnd_default_proc)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
  // The icon before which a flowline marker stands (marker 1: the stop
  // flag), the negated id of the last child when it stands at the end, 0
  // when not placed. Default: 0, not placed.
  int32_t (*mark_get_marker_icon)(int32_t marker);
  // Opens or activates the authoring window of the kind for the icon; 1
  // when a window was brought up. Default: 0, nothing opened.
  int32_t (*wind_a_open)(int32_t kind, uint32_t icon, int32_t position);
  // The authoring window kind that edits an icon of the type. Default: 0,
  // none.
  int32_t (*wind_a_kind_for_icon)(int32_t type);

  // What the presentation window's procedure offers the floors above.
  // The help mode's look at a window's message: nonzero with the answer in
  // *result when it took it. Default: 0, not taken.
  int32_t (*help_window_hook)(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);
  // Opens the help at a context number. Default: does nothing.
  void (*help_show_id)(int32_t context);
  // The window of the tool bar that keeps the focus while it is used (an
  // edit field of its own), 0 when none. Default: 0.
  WindowId (*tbar_focus_window)();
  // Finishes in-place title editing in map and library windows, storing
  // the text; 0 when the new text was refused (the edit stays open).
  // Default: 1, nothing to finish.
  int32_t (*maputil_end_text_edits)(int32_t ignored);
  // 1 while an icon title is being edited in place in a map window.
  // Default: 0.
  int32_t (*maputil_is_title_editing)();
  // While the run is frozen, the toolbox's look at a message of the
  // presentation window: nonzero with the answer in *result when it took
  // it. Default: 0, not taken.
  int32_t (*tbwind_frozen_message)(WindowId window, uint32_t message, int32_t* result, uint32_t wparam, int32_t lparam);
  // Tells the toolbox's text tool whether the presentation window has the
  // keyboard focus. Default: nothing.
  void (*tbtext_focus_notice)(int32_t has_focus);
  // 1 while the main window's dead-key sequence leaves keys alone.
  // Default: 0.
  int32_t (*main_dead_key_pending)();
  // The main window, 0 while there is none. Default: 0.
  WindowId (*main_get_window)();
  // The front authoring window: the topmost child of the main window other
  // than the tool bar. Default: the presentation window (sim_get_window),
  // the one authoring window the engine knows of without the shell.
  WindowId (*wnd_get_front_window)();
  // Hot text without a link was clicked: open the icon's display for
  // editing with the text caret at the point in its text of that index,
  // and ask for the text's link. Default: nothing.
  void (*edit_hot_text_link)(uint32_t icon, int32_t text_index, int32_t x, int32_t y);
  // 1 while the toolbox is the active window. Default: 0.
  int32_t (*tbwind_is_toolbox_active)();
};

extern EngineHooks engine_hooks;

// Puts every entry back to its default.
void engine_hooks_reset();
