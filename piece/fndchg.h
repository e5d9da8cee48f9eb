// The find engine: searches the texts of a piece icon by icon (titles,
// display text, calculations, keywords), forward or backward, for a plain,
// wildcard, whole-word or boolean pattern, in time slices when asked.
//
// Used by the Find/Change dialog, the spelling check and the page search
// of a running piece. A search is: the request's start and end icons from
// its scope code (dialogs/fndwin resolves the scopes that the windows
// name, with the marker scopes here), fndchg_begin_search, then
// fndchg_find_next as often as wanted (each call continues after the last
// match, and may stop early when its time slice is used up), then
// fndchg_end_search. Showing a match to the author is dialogs/fndwin's.
// The walk tells the maps which icon it is at (piece_hooks
// show_icon_selected); the open calculation window's text and the display
// being edited are searched as the author has them (piece_hooks
// open_calculation_text, edited_display_list).
//
// Invariants: the walk visits every icon of the scope once, in flowline
// order (pre-order: an icon, its attached icons, a Framework's two further
// lists, then the next sibling) or the reverse of it; the root icon of a
// file is searched but never reported; every offset handed out lies inside
// the text that was searched.
#pragma once

#include <cstdint>
#include <string>

#include "core/ndworld.h"
#include "core/wbs.h"
#include "graphics/dmlist.h"
#include "graphics/rect.h"
#include "model/boolsrch.h"
#include "model/hypertxt.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

// Kinds of text.
constexpr int32_t FNDCHG_KIND_TITLE = 1;
constexpr int32_t FNDCHG_KIND_DISPLAY = 2;
constexpr int32_t FNDCHG_KIND_CALC = 3;
constexpr int32_t FNDCHG_KIND_KEYWORDS = 4;

// Scope codes.
constexpr int32_t FNDCHG_SCOPE_FILE = 1;
constexpr int32_t FNDCHG_SCOPE_LIBRARY = 2;
constexpr int32_t FNDCHG_SCOPE_MAP = 3;
constexpr int32_t FNDCHG_SCOPE_FLAGS = 4;
constexpr int32_t FNDCHG_SCOPE_PASTE = 5;
constexpr int32_t FNDCHG_SCOPE_SELECTED = 6;
constexpr int32_t FNDCHG_SCOPE_GIVEN = 7;
constexpr int32_t FNDCHG_SCOPE_HIGHLIGHTED = 8;
constexpr int32_t FNDCHG_SCOPE_TOOLBOX = 9;

constexpr int32_t FNDCHG_FIND_BYTES = 410;
constexpr int32_t FNDCHG_CHANGE_BYTES = 512;
constexpr int32_t FNDCHG_WORD_BYTES = 512;
constexpr int32_t FNDCHG_INVALID = -1;  // start or end icon of a scope that cannot be searched

// Time slices of a background search (milliseconds).
constexpr uint32_t FNDCHG_FIRST_SLICE = 2000;
constexpr uint32_t FNDCHG_LATER_SLICE = 50;
constexpr int32_t FNDCHG_SLICE_RUNNING = 0;
constexpr int32_t FNDCHG_SLICE_USED = 1;
constexpr int32_t FNDCHG_SLICE_ABORTED = -1;


// What the engine reads of the dialog that made the request.
struct FindDialogContext {
  int32_t use_window_b;  // window B counts, else window A
  int32_t toolbox_open;  // a display was open in the toolbox when the dialog opened
  int32_t has_range;     // a highlighted range exists
  // LongKeySet: the selected text objects of the toolbox display, or the
  // icons of the selected objects of the presentation window (0: none).
  MemHandle selection;
  int32_t edited_object;  // the text object being edited in the toolbox (0: none)
};

// The caller's settings. Kept in memory only (the dialog keeps its last
// one between uses; the engine keeps a copy of the last one it began).
struct FindSettings {
  char find_text[FNDCHG_FIND_BYTES];
  char change_text[FNDCHG_CHANGE_BYTES];
  int32_t scope;
  int32_t start_icon;  // NodeId; 0 the piece's root; -1 invalid
  int32_t end_icon;    // NodeId; 0 none; -1 invalid
  int16_t range_start;
  int16_t range_end;  // 0: no range
  int32_t search_titles;
  int32_t search_display_text;
  int32_t search_calculations;
  int32_t search_keywords;
  int32_t backwards;
  int32_t whole_word;
  int32_t match_case;
  WindowId window_a;
  WindowId window_b;
  int16_t kind_a;
  int16_t kind_b;
  FindDialogContext* dialog_context;
  WindowId dialog_window;
  int32_t use_icon_tree;
  int32_t object_mode;
  MemHandle icon_list;  // LongKeySet of icons, or of display-object ids in object mode
  int32_t current_object;
  int32_t background;
  int32_t scan_display_text;
  int32_t report_pages;
  int32_t report_every_match;
  int32_t honour_exclusion;
  DynArray saved_stack;  // pending icons, prepared by the scope
  int32_t saved_stack_valid;
  int32_t boolean_query;
  int32_t report_errors;
  int32_t collect_terms;
};

// The engine's working record; the caller owns it and clears it (= {})
// before fndchg_begin_search.
struct FindState {
  NodeId match_icon;
  int32_t match_kind;
  int16_t resume;  // next search in the current text starts here; -1 before the first
  int16_t match_start;
  int16_t match_end;  // the last character of the match (both -1 for a match without position)
  NodeId scope_start;
  NodeId current_icon;
  NodeId scope_end;
  int16_t range_start;
  int16_t range_end;
  MemHandle find_text;
  MemHandle change_text;
  const char* find_locked;  // the find text, locked during a search
  int32_t backwards;
  int32_t search_titles;
  int32_t search_display_text;
  int32_t search_calculations;
  int32_t search_keywords;
  int32_t match_case;
  int32_t whole_word;
  DynArray walk_stack;  // NodeIds still to visit, the next one last
  DynArray order;       // backward searches: every icon of the scope in forward order
  int32_t order_position;
  int32_t end_reached;
  int32_t single_icon;
  int32_t current_kind;
  int32_t element_offset;  // display text: the matched object's element in the graphics list
  Rect element_bounds;
  int16_t objects_passed;  // display text and keywords: texts passed before the matched one
  int32_t found_any;
  TextIndexer* indexer;
  char current_word[FNDCHG_WORD_BYTES];
  int16_t text_length;
  int16_t adjusted_length;
  MemHandle icon_list;
  int32_t list_position;
  int32_t list_in_use;
  int16_t icons_visited;
  int16_t icons_in_scope;
  uint32_t slice_start;
  uint32_t slice_length;
  int32_t slice_state;
  int32_t slice_calls;
  int32_t punctuation;
  int32_t text_done;       // the current text has no candidate left
  int32_t advance_pending;  // the last match had no position: move on first
  int32_t icon_done;        // every kind of the current icon is searched
  int64_t steps;            // walk steps taken (bounds a walk over damaged links)
  int32_t current_object;   // object mode: the object being searched
  int32_t object_mode;
  int32_t scope;
  int32_t scan_display_text;
  int32_t honour_exclusion;
  int32_t background;
  // Boolean queries.
  int32_t boolean_query;
  int32_t collect_terms;
  MemHandle query;
  int16_t program[BOOLSRCH_PROGRAM_WORDS];
  DynArray terms;  // BoolTerm
  int16_t term_number;
  NodeId last_evaluated;
  int32_t query_failed;
  int32_t term_in_progress;
};

// The scopes between markers (marker values as the markers store them: an
// icon, the negated map for "after the last child", 0 not placed): from
// the start flag to the stop flag (the piece's first and last top-level
// icons where one is not placed), and from the paste marker to the end
// (backward: from the start to the paste marker). Each prepares the walk;
// false (start and end invalid) when the scope cannot be searched.
bool fndchg_scope_between_flags(FindSettings* request, int32_t start_flag, int32_t stop_flag);
bool fndchg_scope_from_paste(FindSettings* request, int32_t paste);
// Prepares the walk between the request's start and end icons as they
// stand; false (both invalid) when the end is not reached from the start.
bool fndchg_resolve_between(FindSettings* request);
// Gives the request a new icon list, freeing the one it had.
void fndchg_replace_icon_list(FindSettings* request, MemHandle list);
bool fndchg_begin_search(FindState* state, FindSettings* request);
bool fndchg_find_next(FindState* state, FindSettings* request);
void fndchg_end_search(FindState* state, FindSettings* request);
bool fndchg_reset_counters(FindState* state);
bool fndchg_set_change_text(FindState* state, const FindSettings* request);
const FindSettings* fndchg_get_saved_request();

// One step of the walk: the next icon of the scope becomes current; false
// (and no current icon) when the scope is done.
bool fndchg_next_icon(FindState* state);
// Searches the current icon from the current kind and position.
bool fndchg_search_icon(FindState* state);
// Searches one text of the current kind from the resume position; sets the
// match positions, the current word and the punctuation flag.
bool fndchg_match_in_text(FindState* state, const char* text, int32_t length);

// The text of the icon's display text number member (0 up, in the order a
// search visits them; the library icon's for a linked icon); false when
// there is none.
bool fndchg_display_text(NodeId icon, int32_t member, std::string* out);

// An icon's stored calculation as source text (empty when none).
std::string fndchg_calculation_source(NodeId icon);
// The n-th (from 1) text object among the top-level members of a locked
// list; null when there are fewer.
uint8_t* fndchg_text_object_at(const DisplayList* list, int32_t n);
