// The toolbox's drawing attributes (line, fill, colours, text) for new
// objects. Until the toolbox exists the attributes are not kept: only which
// set is in force, the defaults or those saved with the piece, is known.
#pragma once

#include <cstdint>

constexpr int32_t TBATTRIB_DEFAULTS = 0;
constexpr int32_t TBATTRIB_FROM_PIECE = 1;

// Sets the toolbox's default drawing attributes.
void tbattrib_init();
// Loads the attributes saved in the current piece (field 1 of the record
// that word 23 of its world header names), else the defaults.
void tbattrib_load_from_piece();
// TBATTRIB_DEFAULTS or TBATTRIB_FROM_PIECE.
int32_t tbattrib_source();

// ---- the text attributes of the toolbox's selection ---------------------

struct TextAttributes;
// The text attributes of the toolbox's selection for the request mask
// (TEXT_ATTR_* bits): the mask of what is valid. Until the toolbox keeps
// attributes they are what a test set, limited to the request (0 unless
// set).
uint32_t tbattrib_get_attributes(TextAttributes* out, uint32_t request);
// Gives the selection the attributes the mask names (TEXT_ATTR_*; the style
// bits as a whole when any of TEXT_ATTR_STYLES is named); nothing happens
// while nothing is selected.
void tbattrib_set_attributes(const TextAttributes* attributes, uint32_t mask);
// For tests until the toolbox exists: the selection's attributes and the
// mask of what is valid (null: nothing selected).
void tbattrib_set_selection_text(const TextAttributes* attributes, uint32_t mask);
