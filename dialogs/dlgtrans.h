// The Transition Options dialog (157): chooses the transition with which an
// icon's display is shown or erased, a framework's page transition or the
// piece's return transition, with its duration, smoothness and area.
// Built-in transitions come from the subject's string-table list; plug-in
// transitions from the installed ones, grouped by the category each
// declares. Each transition shown keeps its own settings while the author
// switches between them; Apply stores and previews.
//
// Stored: the code (below 255 built in); 255 names a plug-in by the
// properties B (display name), B + 1 (symbol string) and B + 2 (its
// serialised options), with B the subject's base tag.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"

constexpr int32_t DLGTRANS_DIALOG = 157;
constexpr int32_t DLGTRANS_APPLY = 3;
constexpr int32_t DLGTRANS_RESET = 4;
constexpr int32_t DLGTRANS_OPTIONS = 5;
constexpr int32_t DLGTRANS_ABOUT = 6;
constexpr int32_t DLGTRANS_CATEGORIES = 7;
constexpr int32_t DLGTRANS_TRANSITIONS = 8;
constexpr int32_t DLGTRANS_ENTIRE = 9;
constexpr int32_t DLGTRANS_CHANGING = 10;
constexpr int32_t DLGTRANS_INFO = 11;
constexpr int32_t DLGTRANS_DURATION = 12;
constexpr int32_t DLGTRANS_SMOOTHNESS = 13;
// Category list data: "All", "[internal]", a plug-in category.
constexpr int32_t DLGTRANS_CATEGORY_ALL = 1;
constexpr int32_t DLGTRANS_CATEGORY_INTERNAL = 2;
constexpr int32_t DLGTRANS_CATEGORY_PLUGIN = 3;

int32_t dlgtrans_handler(int32_t message, DialogMessage* block);
