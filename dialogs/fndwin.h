// The Find/Change dialog's side of a search (the search itself is
// piece/fndchg): the start and end icons of a request's scope as the windows
// name them, and showing a match to the author.
//
// fndwin_resolve_scope reads the window the request chose (window A or B:
// a map or library window, the presentation window), the markers, the
// selected icons, the display open in the toolbox and the title being
// edited; a highlighted text being edited in the toolbox is finished first.
// After fndchg_find_next answers a match, fndwin_prepare_show opens what
// shows it and fndwin_highlight_match selects the matched characters.
#pragma once

#include <cstdint>

#include "piece/fndchg.h"

// Fills the request's start and end icons (and icon list, range and kinds
// for the selection scopes) from its scope; false, and both invalid, when
// the scope cannot be searched.
bool fndwin_resolve_scope(FindSettings* request);

// Showing a match to the author.
bool fndwin_prepare_show(FindState* state);
bool fndwin_highlight_match(FindState* state);
bool fndwin_show_range(FindState* state);
bool fndwin_open_match_for_edit(FindState* state, GdiId dc);
// Selects the listed icons again in their maps; frees the request's list
// (and forgets it in the state) when free_list.
void fndwin_restore_selection(FindState* state, FindSettings* request, bool free_list);
