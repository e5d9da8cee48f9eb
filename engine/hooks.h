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
#include <string>

#include "platform/pmsg.h"

class SpecRoot;

// A page search as the find engine runs it for the engine: the text (a
// query), the subtree searched (0 the whole piece; else the icon and all
// below it), what is searched and how.
struct PageSearchSettings {
  const char* text;
  uint32_t scope;
  int32_t words;           // display text
  int32_t keywords;
  int32_t match_pattern;   // nonzero: not only whole words
  int32_t read_text;       // read the display text itself, not the word index
  int32_t background;      // slices: the first 2 s, later ones 50 ms
  int32_t boolean_query;
};
// One match: the icon, the index of its text among the icon's texts (0 up),
// the first and last character (-1 without a position) and the kind of text
// (4 keywords).
struct PageSearchMatch {
  uint32_t icon;
  int32_t member;
  int32_t first;
  int32_t last;
  int32_t kind;
};
// Answers of page_search_next.
constexpr int32_t PAGE_SEARCH_DONE = 0;
constexpr int32_t PAGE_SEARCH_MATCH = 1;
constexpr int32_t PAGE_SEARCH_SLICE_USED = 2;
constexpr int32_t PAGE_SEARCH_CANCELLED = 3;
struct NavigationLink;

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
  int32_t (*maputil_end_text_edits)(int32_t* keep_editing);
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

  // The page search over the find engine. Begin: a search, or null when
  // it cannot begin (default: null). Next: PAGE_SEARCH_* (default: done).
  // Progress: icons searched and icons in the scope (default: 0 of 0).
  // End: frees the search (default: nothing).
  void* (*page_search_begin)(const PageSearchSettings* settings);
  int32_t (*page_search_next)(void* search, PageSearchMatch* match);
  void (*page_search_progress)(void* search, int32_t* searched, int32_t* total);
  void (*page_search_end)(void* search);
  // The text of the icon's display text number member (0 up) into buffer
  // (always terminated); its length, -1 when there is none. Default: -1.
  int32_t (*page_search_text)(uint32_t icon, int32_t member, char* buffer, int32_t size);
  // The run-time find window for a Navigate icon's search (default:
  // nothing), the Recent Pages window: opened (or brought to the front)
  // for the icon, its list filled again, and all three windows closed
  // (defaults: nothing).
  void (*exhsdlg_open_find)(const NavigationLink* link);
  void (*exhsdlg_open_recent)(uint32_t icon);
  void (*exhsdlg_refill_recent)();
  void (*exhsdlg_close_all)();
  // Jumps between pieces (engine/jmp.h). The save question before leaving
  // the current piece, named after the target: 1 goes on, 0 cancelled
  // (default: 1). Closing the current piece and opening the target with its
  // records file and open flags: 0, else the error (default: 1223, no shell
  // to open with). The open-file dialog for a target that is not found,
  // titled after its name: 1 with the chosen file written into the file
  // name record given (default: 0, cancelled).
  int32_t (*jmp_ask_save)(const char* target_name);
  int32_t (*jmp_switch_piece)(SpecRoot* target, SpecRoot* records, int32_t flags);
  int32_t (*jmp_choose_file)(const char* title, SpecRoot* spec);
  // The debugger's commands to the shell's dispatcher (proceed or pause,
  // run). Default: does nothing, 0.
  int32_t (*cmd_do_command)(uint32_t command);
  // Holds the main window's tool bar back from showing (1) while a jump
  // between pieces runs, and ends the hold, showing it (0). Default:
  // nothing.
  void (*tbkvp_hold_toolbar)(int32_t hold);
  // Video (media/videos_icon): opening the video controller window for a
  // Video icon and closing it (defaults: nothing); whether the Video
  // icon's properties dialog is open (default: 0).
  void (*videos_show_controller)(uint32_t icon);
  void (*videos_close_controller)();
  int32_t (*dlgvideo_is_open)();
  // The run-time menu bar and the system menu (exmenu, smenu, mnsys): the
  // about box (default: nothing); whether the authoring tool bar may show
  // now (default: nothing); whether a full-screen presentation reaches up
  // into the main window's caption and menu bar, and whether the maximised
  // main window has its caption moved off the screen (defaults: 0);
  // switching the author menus on (1) or off (0) over the presentation
  // (default: nothing); whether a blocking dialog is open (default: 0).
  void (*about_show)();
  void (*tbar_allow_show)(int32_t allowed);
  int32_t (*wndpt_presentation_hides_menu)();
  int32_t (*wndpt_is_main_caption_hidden)();
  void (*wndpt_set_main_caption_hidden)(int32_t hidden);
  int32_t (*dlg_is_blocking_dialog_open)();
  // External movie files (media/xmovie): the file search of a piece's
  // files, 0 with the file found in *out, 2 when none (default: 2); the
  // open-file dialog asking the author for a missing movie, titled and
  // filtered as given: 1 with the chosen file in the name record given
  // (default: 0, cancelled).
  int32_t (*open_search_file)(SpecRoot* spec, SpecRoot** out);
  int32_t (*xmovie_choose_file)(const char* title, const char* filter, SpecRoot* spec);
  // The flowline's preview of a Sound icon: forgetting it when its sound
  // ended (default: nothing).
  void (*maputil_stop_sound_preview)();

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
