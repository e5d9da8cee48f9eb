// The hook table of the presentation engine and the media it plays: the
// notices and questions that engine/ and media/ send to the floors above
// them one by one (the current piece, the main window, the stop flag, an
// icon's authoring window, the help, the dispatcher, a hot text's link).
//
// Whole services that stand above the engine are not here: each is one
// struct installed by its owner at start-up, declared beside the module
// that uses it: the page search and the run-time find and Recent Pages
// windows (engine/exhylk.h), the presentation window's asks of the
// authoring side (engine/exprswin.h), the run-time menu bar's asks of the
// shell (engine/exmenu.h), the jumps between pieces (engine/jmp.h), the
// video controller (media/videos_icon.h), the search and choice of a movie
// file (media/xmovie.h).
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
#include <string>

#include "platform/pmem.h"
#include "platform/pmsg.h"

class SpecRoot;



struct EngineHooks {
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
  // Opens the help at a context number. Default: does nothing.
  void (*help_show_id)(int32_t context);
  // Hot text without a link was clicked: open the icon's display for
  // editing with the text caret at the point in its text of that index,
  // and ask for the text's link. Default: nothing.
  void (*edit_hot_text_link)(uint32_t icon, int32_t text_index, int32_t x, int32_t y);
  // The debugger's commands to the shell's dispatcher (proceed or pause,
  // run). Default: does nothing, 0.
  int32_t (*cmd_do_command)(uint32_t command);
  // Whether the Video icon's properties dialog is open (media/videos_icon).
  // Default: 0.
  int32_t (*dlgvideo_is_open)();
  // The flowline's preview of a Sound icon: forgetting it when its sound
  // ended (default: nothing).
  void (*maputil_stop_sound_preview)();

  // The presentation window's engine side (engine/exsim): the editing
  // window kind that a presentation object of that role opens for an icon
  // of that type, 0 for none (default: 0); forgetting the author's last
  // icon edit operation when a drag of an object replaces it, answering
  // the released icon set for the caller to free (default: 0).
  int32_t (*wind_a_kind_for_object)(int32_t type, int16_t role);
  MemHandle (*cmd_clear_operation)();
  // The system functions' asks above the engine: Print Screen prints the
  // whole screen (screen set, or a presentation that covers it) or the
  // front authoring window (default: nothing); the OLE functions' request
  // (engine/sfole.h) to the OLE object layer of the editors, with a number
  // and a text, answering a number and a text in *answer (default: 0 and
  // the empty text).
  void (*prnta_print_screen)(int32_t screen);
  int32_t (*oleobj_request)(int32_t object, int32_t request, int32_t number, const char* text, std::string* answer);
};

extern EngineHooks engine_hooks;

// Puts every entry back to its default.
void engine_hooks_reset();
