// Navigation Setup (159): the file-wide texts of the run-time Recent Pages
// and Find windows, the most pages to list, the highlighting of found words
// and its colour, and the words-to-ignore file, kept on the file's root.
//
// Invariants: text fields are stored only on OK; Cancel puts back the
// words-to-ignore name and Close When Page Is Selected as they were when
// the dialog opened.
#pragma once

#include <cstdint>

#include "core/nodeattr.h"
#include "dialogs/dlg.h"

constexpr int32_t DLGNAVSET_DIALOG = 159;
constexpr int32_t DLGNAVSET_MAX_PAGES = 12;
constexpr int32_t DLGNAVSET_CLOSE_ON_SELECT = 13;
constexpr int32_t DLGNAVSET_HIGHLIGHT = 14;
constexpr int32_t DLGNAVSET_SWATCH = 17;
constexpr int32_t DLGNAVSET_IGNORE_BUTTON = 18;
constexpr int32_t DLGNAVSET_IGNORE_PATH = 19;
constexpr uint16_t DLGNAVSET_PROP_COLOUR = 60;
constexpr uint32_t DLGNAVSET_DEFAULT_COLOUR = 0x00FF00;
constexpr AttrId DLGNAVSET_ATTR_MAX_PAGES = 0x04050002;
constexpr AttrId DLGNAVSET_ATTR_CLOSE_ON_SELECT = 0x02020204;
constexpr AttrId DLGNAVSET_ATTR_HIGHLIGHT = 0x02080410;

int32_t dlgnavset_handler(int32_t message, DialogMessage* block);
// The text field of each label property (11 for 42, 3 to 8 for 43 to 48,
// 9 and 10 for 57 and 58); 0 for another property.
int32_t dlgnavset_field_of(uint16_t property);
// The highlight colour the root keeps (property 60), or the default.
uint32_t dlgnavset_colour(NodeId root);
