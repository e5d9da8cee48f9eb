// Engine module 21: navigation between the pages of Framework icons
// (Navigate icons and hot text with a Navigate To link), the page search
// and what it found.
//
// A navigation chooses a page by the link's kind (a fixed page; next and
// previous in the framework, wrapping; first; last; exit the framework; go
// back through the page history, module 20; the Recent Pages window; the
// find window; a calculated page) and goes there by a jump, or by a call
// that returns unless the learner is inside that framework already. A page
// entered is recorded in the history unless the jump's mode has bit 8.
//
// The page search runs over the piece's icons in slices: the first lasts
// 2 s; a search asked to run in the background then goes on in a timed
// task (occasion 2) with slices of 50 ms. Only one search runs: a new one
// ends the running one first.
//
// The found-page list holds one FoundEntry per match, in the order they
// were collected; it is empty until a search fills it. Whether found words
// are highlighted is a flag of its own: turning it on tells every object of
// the presentation to mark what was found (object message 49, code 1, with
// the piece's highlight colour), turning it off to clear it (code 0).
// Both live in memory and are emptied when a run starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/exkernel.h"
#include "engine/task.h"
#include "engine/exmod.h"
#include "graphics/rect.h"
#include "model/hyperlk.h"
#include "script/eval.h"
#include "script/var.h"

using NodeId = uint32_t;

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
// Answers of ExhylkPageSearch::next.
constexpr int32_t PAGE_SEARCH_DONE = 0;
constexpr int32_t PAGE_SEARCH_MATCH = 1;
constexpr int32_t PAGE_SEARCH_SLICE_USED = 2;
constexpr int32_t PAGE_SEARCH_CANCELLED = 3;

// The page search over the find engine, which stands above the engine: one
// service installed whole at start-up by its owner, piece/fndpage
// (fndpage_install). Begin: a search, or null when it cannot begin. Next:
// PAGE_SEARCH_*. Progress: icons searched and icons in the scope. End:
// frees the search. Text: the icon's display text number member (0 up)
// into buffer (always terminated); its length, -1 when there is none.
struct ExhylkPageSearch {
  void* (*begin)(const PageSearchSettings* settings);
  int32_t (*next)(void* search, PageSearchMatch* match);
  void (*progress)(void* search, int32_t* searched, int32_t* total);
  void (*end)(void* search);
  int32_t (*text)(uint32_t icon, int32_t member, char* buffer, int32_t size);
};
// Installs a copy of the search; null puts back the default, which cannot
// begin a search and has no texts. Every entry of an installed one is set.
void exhylk_set_page_search(const ExhylkPageSearch* search);
const ExhylkPageSearch& exhylk_page_search();

// The run-time find window for a Navigate icon's search and the Recent
// Pages window: one service installed whole at start-up by its owner,
// dialogs/exhsdlg (exhsdlg_register). The find window opened (or brought
// to the front) for the link; the Recent Pages window opened for the icon;
// its list filled again; all three windows closed.
struct ExhylkWindows {
  void (*open_find)(const NavigationLink* link);
  void (*open_recent)(uint32_t icon);
  void (*refill_recent)();
  void (*close_all)();
};
// Installs a copy; null puts back the default, where no window opens.
// Every entry of an installed one is set.
void exhylk_set_windows(const ExhylkWindows* windows);
const ExhylkWindows& exhylk_windows();

// Module 21's saved state: the remembered rectangles of window kinds 100,
// 101 and 102 (4 x i32 each), then the found-page list: handle (u32, 0 when
// stored), byte size (u32, count x 22), count (u32), record number (i16),
// from-the-store flag (u32), and the highlight flag (u32). 70 bytes,
// little-endian. The entries live in a user-records record of their own,
// taken when the list is first saved.
constexpr int16_t EXHYLK_STATE_LENGTH = 70;
constexpr int32_t EXHYLK_FIND_WINDOW = 100;
constexpr int32_t EXHYLK_CONTEXT_FIND_WINDOW = 101;
constexpr int32_t EXHYLK_RECENT_WINDOW = 102;

int32_t exhylk_module_proc(EngineMessage* message);

// The kernel's executor of Navigate icons: on entry the icon's link is
// followed; other messages are ignored.
int32_t exhylk_navigate_icon_proc(IconExecMessage* message);
// Follows a link: 1 when something was done.
int32_t exhylk_navigate(const NavigationLink* link);
// Follows a link at the kernel's next step (hot text clicked while the
// display objects are being asked).
void exhylk_navigate_later(const NavigationLink* link);
// Goes to a page by a call that returns (call set, unless the learner is in
// its framework already) or by a jump, kept out of the history when back
// is set. 1.
int32_t exhylk_go_to_page(NodeId page, int32_t call, int32_t back);
// The kernel landed on a page (with the jump's mode), or the Framework
// entered one: recorded unless the mode has bit 8, announced to triggers.
void exhylk_page_entered(NodeId page, int32_t mode);

// The remembered place of window kind 100, 101 or 102: the rectangle kept
// in the run when it has a size, else the root's property 50, 51 or 52; 0
// when neither has one. Setting one with a size keeps it and stores it on
// the root; an empty one forgets it and deletes the root's property.
int32_t exhylk_get_window_rect(NodeId root, int32_t kind, Rect* out);
void exhylk_set_window_rect(NodeId root, int32_t kind, const Rect& rect);

#pragma pack(push, 2)
struct FoundEntry {
  uint32_t page;   // the page holding the match (the icon itself without pages)
  uint32_t icon;   // the icon whose text holds the match
  int16_t member;  // the text record's index among the icon's; -1: the whole icon
  int32_t first;   // the match's first and last character
  int32_t last;
  int32_t kind;    // the find engine's kind of match; 4 a keyword (no text)
};
#pragma pack(pop)
static_assert(sizeof(FoundEntry) == 22 && offsetof(FoundEntry, first) == 10 && offsetof(FoundEntry, kind) == 18,
              "a found entry is 22 bytes");
constexpr int32_t EXHYLK_KEYWORD_MATCH = 4;

// Collector events: a match (the entry given), the end of a slice and the
// end of the whole search (no entry). The collector answers 0 to stop the
// slice.
constexpr int32_t EXHYLK_COLLECT_MATCH = 0;
constexpr int32_t EXHYLK_COLLECT_SLICE_END = 1;
constexpr int32_t EXHYLK_COLLECT_OVER = 2;
using ExhylkCollector = int32_t (*)(int32_t event, const FoundEntry* entry, void* context);

// What exhylk_collect_found does with an entry (its context; null: append
// every entry as it is).
struct ExhylkFoundOptions {
  int32_t pages;        // the entry's page becomes the framework page holding the icon
  int32_t all_matches;  // else a page found already is skipped
};

// Searches the pages: the text (leading white space skipped, at most 409
// characters; an empty text answers 0 and changes nothing), within the
// scope icon's subtree (0 or the root: the whole piece), consider 0 words,
// 1 keywords, 2 both; match_pattern turns whole-word matching off;
// show_in_context reads the display text and reports every match with its
// place; pages reports the framework page for each match; background lets
// the search go on in a timed task after its first slice; boolean_query
// reads the text as a query. Without a collector the found-page list is
// filled (exhylk_collect_found). Answers MatchCount after the first slice.
int32_t exhylk_search_pages(const char* text, NodeId scope, int32_t consider, int32_t match_pattern,
                            int32_t show_in_context, int32_t pages, int32_t background, ExhylkCollector collector,
                            void* context, int32_t boolean_query);
// One slice of the background search; the task's routine.
int32_t exhylk_search_slice(TimedTask* task);
// Ends the running search, if any (the collector is told it is over).
void exhylk_cancel_search();
// 1 while a background search runs or is paused.
int32_t exhylk_search_running();
// Pauses or resumes the background search: 1 running now, -1 paused now, 0
// when no search runs.
int32_t exhylk_toggle_pause();
// A navigation record's consider code (0 words and keywords, 1 keywords, 2
// words) as exhylk_search_pages takes it.
int32_t exhylk_consider_of_link(int32_t consider);

// The text around the matches of found entries n ... m: width shared
// equally (at least 1 each), an excerpt of at most share - 1 characters
// per entry, cut to whole words around the match, carriage returns and
// line feeds made spaces; excerpts joined by carriage returns. *offset
// gets the match's place in the last excerpt. 0 (the empty text) when not
// 1 <= n <= m <= count, or when memory ran out.
MemHandle exhylk_get_text_containing(int32_t n, int32_t m, int32_t width, int32_t* offset);
// The excerpt of at most width - 1 characters of text around [first, last]
// (shared by the list of the find window with context); *offset gets the
// match's place in it.
std::string exhylk_make_excerpt(const std::string& text, int32_t first, int32_t last, int32_t width, int32_t* offset);

// The excerpt of at most width - 1 characters around an entry's match:
// empty for a keyword match or an entry whose text cannot be read; *offset
// gets the match's place in it.
std::string exhylk_entry_excerpt(const FoundEntry& entry, int32_t width, int32_t* offset);

// The system functions PageFoundID, PageFoundTitle, GetTextContaining and
// FindText.
int32_t exhylk_page_found_id(int32_t count, ScriptValue* first);
MemHandle exhylk_page_found_title(int32_t count, ScriptValue* first);
MemHandle exhylk_text_containing(int32_t count, ScriptValue* first);
int32_t exhylk_find_text(int32_t count, ScriptValue* first);

// Entry n (1 ... count) of the found-page list: 1, else 0.
int32_t exhylk_get_found(int32_t n, FoundEntry* out);
int32_t exhylk_found_count();
// The default collector: appends the entry to the found-page list as the
// options (an ExhylkFoundOptions, or null) say and adds 1 to MatchCount; 1
// to go on, 0 when the list cannot take it. A null entry (the end of a
// slice) answers 1.
int32_t exhylk_collect_found(const FoundEntry* entry, void* context);
// Empties the found-page list and clears the highlight.
void exhylk_empty_found();
// Clears the highlight of found words.
void exhylk_clear_highlight();
// The highlight follows the piece's Highlight Found Words: on when it is
// set and something was found, else off.
void exhylk_check_highlight_setting();
// Turns the highlight of found words on or off over the presentation.
void exhylk_broadcast_highlight(int32_t on);
// 1 while found words are highlighted.
int32_t exhylk_is_highlighted();
// The piece's highlight colour: its root's property 60, green without it.
uint32_t exhylk_highlight_colour();

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exhylk_register_functions();

// The system variables of frameworks, navigation and the page search, read
// when asked: PageCount, CurrentPageID and CurrentPageNum of the framework
// the variable is asked of (engine/excontxt.h), Navigating, NavTo and
// NavFrom (the kernel's navigation context), MatchCount and
// SearchPercentComplete (the last search). 1 with *value when the id is one
// of them. LastSearchString and HotTextClicked, which can be assigned, are
// kept in the variable store.
int32_t exhylk_get_variable(VarId id, NodeId icon, ScriptValue* value);
// Registers exhylk_get_variable as a value provider (start-up).
void exhylk_register_variables();
