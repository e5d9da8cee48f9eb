// The icon information dialogs (150 an icon of a piece, 151 an icon linked
// to a library icon, 152 an icon of a library file, with the piece icons
// that use it) and Show Library Links (153, the piece's linked icons). The
// updates from library icons made in 152 and 153 are collected and handed
// to the undo log as one operation when the dialog closes with Close.
//
// Invariants: an update run stops at the first icon that cannot be updated
// (alert 72) and shows alert 73 at most once; nothing is updated through a
// broken link.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dlg.h"

constexpr int32_t DLGINFO_ICON = 150;
constexpr int32_t DLGINFO_LINKED = 151;
constexpr int32_t DLGINFO_LIBRARY = 152;
constexpr int32_t DLGINFO_LINKS = 153;
// Dialogs 150 to 152.
constexpr int32_t DLGINFO_GLYPH = 3;
constexpr int32_t DLGINFO_PREVIEW = 4;
constexpr int32_t DLGINFO_SIZE = 6;
constexpr int32_t DLGINFO_ID = 8;
constexpr int32_t DLGINFO_MODIFIED = 10;
constexpr int32_t DLGINFO_COUNT_PROMPT = 11;
constexpr int32_t DLGINFO_COUNT = 12;
constexpr int32_t DLGINFO_LINK_NAME = 14;
constexpr int32_t DLGINFO_LINKED_TO = 16;
constexpr int32_t DLGINFO_IN_LIBRARY = 18;
constexpr int32_t DLGINFO_FIND_ORIGINAL = 19;
constexpr int32_t DLGINFO_USERS = 20;
constexpr int32_t DLGINFO_SHOW_ICON = 21;
constexpr int32_t DLGINFO_SELECT_ALL = 22;
constexpr int32_t DLGINFO_UPDATE = 23;
// Dialog 153.
constexpr int32_t DLGINFO_LINK_LIST = 3;
constexpr int32_t DLGINFO_UNBROKEN = 4;
constexpr int32_t DLGINFO_BROKEN = 5;
constexpr int32_t DLGINFO_LINKS_UPDATE = 6;
constexpr int32_t DLGINFO_LINKS_SHOW = 7;
constexpr int32_t DLGINFO_LINKS_SELECT_ALL = 8;

int32_t dlginfo_handler(int32_t message, DialogMessage* block);
int32_t dlginfo_links_handler(int32_t message, DialogMessage* block);
// The text an icon is listed under: its title, or "%s icon with ID %ld"
// with its type name when it has none.
std::string dlginfo_list_text(NodeId icon);
// The type name of the icon ("Display" ... "Navigate"), "" for another.
std::string dlginfo_type_name(NodeId icon);
