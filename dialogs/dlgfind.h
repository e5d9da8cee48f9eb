// The Find/Change dialog (154): the search settings of the program's run,
// the dialog that drives the find engine over them, shows the current
// match and changes it, Change All, and Find Again without the dialog.
//
// Invariants: the settings and the engine state are made together on
// first use and freed together at shutdown; a match may be changed only
// while it is shown (Change follows that flag); a search is begun whenever
// the settings that it reads change.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dlg.h"
#include "piece/fndchg.h"
#include "platform/pmsg.h"

constexpr int32_t DLGFIND_DIALOG = 154;
constexpr int32_t DLGFIND_FIND_TEXT = 3;
constexpr int32_t DLGFIND_CHANGE_TEXT = 4;
constexpr int32_t DLGFIND_FIND = 5;
constexpr int32_t DLGFIND_CHANGE = 6;
constexpr int32_t DLGFIND_CHANGE_ALL = 7;
constexpr int32_t DLGFIND_SCOPE = 8;
constexpr int32_t DLGFIND_TITLES = 9;
constexpr int32_t DLGFIND_KEYWORDS = 12;
constexpr int32_t DLGFIND_BACKWARDS = 15;
constexpr int32_t DLGFIND_LABEL = 16;
constexpr int32_t DLGFIND_PREVIEW = 17;
// Sub-messages of the end-of-search alert.
constexpr int32_t DLGFIND_NO_MORE = 1;
constexpr int32_t DLGFIND_NONE_FOUND = 2;
constexpr int32_t DLGFIND_ABORTED = 3;
constexpr int32_t DLGFIND_DONE = 4;
// The match labels: display content, calculation, icon title, keyword.
constexpr int32_t DLGFIND_LABEL_DISPLAY = 7572;
constexpr int32_t DLGFIND_EXCERPT_WIDTH = 26;  // at most 25 characters shown

// A piece is open and the flowline in view (the map of the map or library
// window in front, else the current piece's root) holds an icon.
int32_t dlgfind_can_find();
// Find Again may run: a piece with icons in view, a search that can
// continue, none running, and the settings made.
int32_t dlgfind_can_find_again();
void dlgfind_set_can_find_again(int32_t flag);

// Find/Change: brings the open dialog to the front or opens it.
WindowId dlgfind_open();
// Find Again: the last search goes on; the window given is kept for tests.
void dlgfind_find_again(WindowId from);
WindowId dlgfind_last_find_again();

int32_t dlgfind_handler(int32_t message, DialogMessage* block);
// The settings and engine state (made on first use; null without memory).
FindSettings* dlgfind_settings();
FindState* dlgfind_state();
// Frees the settings and the engine state.
void dlgfind_free_state();

// Changes the current match of the state to its change text; false when
// nothing changed (no match, no change text, a library-linked icon's
// content, a refused title, no text being edited, no calculation window).
bool dlgfind_change_match(FindState* state, int32_t change_all);
// Change All in the open dialog; the alert's sub-message (4 or 3).
int32_t dlgfind_change_all(WindowId dialog);

// The scope list entries offered now: item data and scope code.
struct DlgfindScopeEntry {
  int32_t data;
  int32_t code;
  std::string text;
};
// The drop-down height of a list of n entries, in dialog units.
int32_t dlgfind_dropdown_units(int32_t entries);
// The preview's label string and text for the state's match.
int32_t dlgfind_label_string(int32_t kind);
std::string dlgfind_preview_text(const FindState* state, int32_t* highlight_start, int32_t* highlight_end);
