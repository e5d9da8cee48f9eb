// The run-time windows of page navigation: the find window (dialog 100,
// "Word/Phrase:"; dialog 101, "Word:", which lists every match with its
// text around it) and the Recent Pages window (dialog 102). One find window
// is open at a time.
//
// Find window controls: 3 the word field, 4 the found pages (owner-drawn),
// 7 the percentage, 8 the prompt, 9 the heading, 1 Find, 5 Go to Page, 6
// Pause/Resume, 2 Cancel. Recent Pages: 4 the list of pages, latest first.
//
// The find window keeps its own list of what the running search found,
// sorted by page title (case ignored); without context each page once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/dlg.h"
#include "engine/exhylk.h"

constexpr int32_t EXHSDLG_FIND = 100;
constexpr int32_t EXHSDLG_FIND_IN_CONTEXT = 101;
constexpr int32_t EXHSDLG_RECENT = 102;
// Controls.
constexpr int32_t EXHSDLG_FIND_BUTTON = 1;
constexpr int32_t EXHSDLG_CANCEL = 2;
constexpr int32_t EXHSDLG_WORD = 3;
constexpr int32_t EXHSDLG_LIST = 4;
constexpr int32_t EXHSDLG_GO_TO_PAGE = 5;
constexpr int32_t EXHSDLG_PAUSE = 6;
constexpr int32_t EXHSDLG_PERCENT = 7;
constexpr int32_t EXHSDLG_PROMPT = 8;
constexpr int32_t EXHSDLG_HEADING = 9;

// Installs the three handlers, and the windows as the engine's run-time
// find and Recent Pages windows (exhylk_set_windows).
void exhsdlg_register();

// The Navigate icon's search: the find window for the link (closing the
// other kind first), or the open one brought to the front.
void exhsdlg_open_find(const NavigationLink* link);
// The Recent Pages window for the icon, or the open one brought to the
// front.
void exhsdlg_open_recent(uint32_t icon);
// Fills the open Recent Pages window's list again.
void exhsdlg_refill_recent();
// Closes the find windows and the Recent Pages window.
void exhsdlg_close_all();

int32_t exhsdlg_find_proc(int32_t message, DialogMessage* block);
int32_t exhsdlg_recent_proc(int32_t message, DialogMessage* block);

// A label of the piece's root (properties 42 to 48, 57, 58), or its
// default text.
std::string exhsdlg_get_label_text(uint16_t property);
// The pages the Recent Pages window lists: latest first, at most the
// piece's Maximum Pages to List (all when 0).
std::vector<NodeId> exhsdlg_recent_pages();

// What the find window does, with or without its window (tests drive it
// without one). Starts the find window's state for the link.
void exhsdlg_begin_find(const NavigationLink* link, WindowId window);
// The Find button with the word: searches as the link says, in the
// background, into the window's list; MatchCount after the first slice.
int32_t exhsdlg_find(const char* word);
// Entry n (1 ... count) of the window's list; 1, else 0.
int32_t exhsdlg_find_entry(int32_t n, FoundEntry* out);
int32_t exhsdlg_find_count();
// Go to Page with entry n of the window's list: 1 when it went.
int32_t exhsdlg_go_to_entry(int32_t n);
// Closing: the search is cancelled, the list freed, the highlight cleared
// unless the piece closes the window when a page is selected.
void exhsdlg_end_find();
