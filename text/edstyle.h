// Style runs and the style index of the styled-text editor.
//
// Formatting is held as style runs (EditRun of kind ED_RUN_STYLE): each
// attaches one text style of the editor's style file to a character range,
// and runs may overlap. The styles made here are attribute sets interned in
// the style table (equal sets share one style): kind 0 character
// attributes, 3 paragraph attributes (a paragraph run covers whole
// paragraphs), 4 character bits turned off; named styles (kind 2) are only
// attached and detached whole. Invariant: after a merge no two runs of one
// style overlap or touch.
//
// The style index flattens the runs into StyleSpan entries, each holding
// the complete style (the file's default style 1 with every covering run
// merged over it, interned) from its first character to the next span's.
// It is rebuilt from the runs whenever it is stale, before a layout or a
// format query; a rebuild that runs out of memory answers
// ERR_OUT_OF_MEMORY and leaves the old index and the stale mark in place.
//
// Functions taking an EditRecord* want the record's tables locked.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "text/edrec.h"

// Style kinds beside those of graphics/txtstyle.h.
constexpr int16_t EDSTYLE_KIND_OFF = 4;  // character bits turned off
// The paragraph attributes; a style holding any of them is a paragraph style.
constexpr uint32_t EDSTYLE_PARAGRAPH_MASK = 0xF00800;
// Attributes a selection's format reports as uniform at most.
constexpr uint32_t EDSTYLE_UNIFORM_MASK = 0x1FF7F;

// Applies the style's attributes to the selection / to start..end (an empty
// range: to the typing styles), then (selection only) notifies the owner.
// ERR_OUT_OF_MEMORY when the style index could not be rebuilt; a style that
// cannot be made in the style table leaves the text as it was.
ErrorCode edstyle_apply_to_selection(MemHandle editor, int32_t style);
ErrorCode edstyle_apply(EditRecord* record, int32_t start, int32_t end, int32_t style);
// Adds the attributes of a style over start..end (an empty range: to the
// typing styles) through an interned attribute set of the editor's own
// kinds; character bits turned off and others are added as two sets.
void edstyle_add_runs(EditRecord* record, int32_t start, int32_t end, int32_t style);
// Attaches a style itself (no attribute set is made) to the selection or,
// for an empty one, to the typing styles, and notifies the owner.
void edstyle_add_style_to_selection(MemHandle editor, int32_t style);
// Attaches a style itself over start..end: a run of that style overlapping
// or touching the range is widened, else a run is appended.
void edstyle_attach(EditRecord* record, int32_t start, int32_t end, int32_t style);
void edstyle_remove_style_from_selection(MemHandle editor, int32_t style);
void edstyle_remove_style(EditRecord* record, int32_t start, int32_t end, int32_t style);
void edstyle_invalidate_line_index(MemHandle editor);

// The style of the n-th span (0-based) and its first character; 0 when out
// of range or when the index cannot be rebuilt.
int32_t edstyle_get_span(MemHandle editor, int32_t index, int32_t* first);
int32_t edstyle_span_style_at(MemHandle editor, int32_t position);
// The index of the span holding the position (the index must be current).
int32_t edstyle_span_index_at(const EditRecord* record, int32_t position);
// 1 when style runs with interactivity cover the position; start and end
// then span all of them.
int32_t edstyle_find_hot_range(MemHandle editor, int32_t position, int32_t* start, int32_t* end);
// Clears the states and sets those of the styles at the selection: 1
// applied, 2 applied to part of it.
void edstyle_fill_style_states(MemHandle editor, MemHandle states);
// Fits the paragraph runs to whole paragraphs after text was pasted over
// start..end.
void edstyle_fit_paragraph_runs(EditRecord* record, int32_t start, int32_t end);

// The index: rebuilt when stale (0 or ERR_OUT_OF_MEMORY; nothing changed
// then). The handle form locks the record itself.
ErrorCode edstyle_rebuild_index(EditRecord* record);
ErrorCode edstyle_update_index(MemHandle editor);
// The attributes (within EDSTYLE_UNIFORM_MASK) equal in every neighbouring
// pair of spans over start..end (the index must be current).
uint32_t edstyle_uniform_mask(const EditRecord* record, int32_t start, int32_t end);

// Typing styles: set from the style runs holding the character at
// position - 1 (valid afterwards); applied to the typed text start..end.
void edstyle_set_pending_at(EditRecord* record, int32_t position);
void edstyle_apply_pending(EditRecord* record, int32_t start, int32_t end);

// Runs: append (1-based number or 0 when out of memory), delete by 0-based
// index, merge the runs of a style (0: of every style).
int32_t edstyle_append_run(EditRecord* record, const EditRun& run);
void edstyle_delete_run(EditRecord* record, int32_t index);
void edstyle_merge_runs(EditRecord* record, int32_t style);
// 1 when the position is a paragraph start: 0, after a carriage return, or
// the length.
int32_t edstyle_is_paragraph_start(const EditRecord* record, int32_t position);
// The end of the paragraph holding the position: past its carriage return,
// or the length.
int32_t edstyle_paragraph_end(const EditRecord* record, int32_t position);
