// Navigate To (158): the destination of a Navigate icon, chosen among five
// kinds (recent pages, a nearby page, a page anywhere, a computed page, a
// word search), each with its own panel; the page list of a framework, of
// the whole file or of the last find; the page finder over titles and
// keywords. Also the describe lines of a Navigate icon.
//
// Invariants: the stored call flag is 1 only for Anywhere, Calculate and
// Search; "Pages found" appears at most once in the framework list; OK is
// disabled while Search is chosen with neither Keywords nor Words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/nodeattr.h"
#include "dialogs/dlg.h"

constexpr int32_t DLGNAV_DIALOG = 158;
// Destinations (radio buttons 3 to 7).
constexpr int32_t DLGNAV_RECENT = 3;
constexpr int32_t DLGNAV_NEARBY = 4;
constexpr int32_t DLGNAV_ANYWHERE = 5;
constexpr int32_t DLGNAV_CALCULATE = 6;
constexpr int32_t DLGNAV_SEARCH = 7;
constexpr int32_t DLGNAV_JUMP = 8;
constexpr int32_t DLGNAV_CALL = 9;
constexpr int32_t DLGNAV_GO_BACK = 10;
constexpr int32_t DLGNAV_LIST_RECENT = 11;
constexpr int32_t DLGNAV_PREVIOUS = 12;
constexpr int32_t DLGNAV_NEXT = 13;
constexpr int32_t DLGNAV_FIRST = 14;
constexpr int32_t DLGNAV_LAST = 15;
constexpr int32_t DLGNAV_EXIT = 16;
constexpr int32_t DLGNAV_GLYPH = 17;
constexpr int32_t DLGNAV_FRAMEWORKS = 18;
constexpr int32_t DLGNAV_FIND = 19;
constexpr int32_t DLGNAV_PAGES = 20;
constexpr int32_t DLGNAV_WORD = 21;
constexpr int32_t DLGNAV_KEYWORD = 22;
constexpr int32_t DLGNAV_FIND_TEXT = 23;
constexpr int32_t DLGNAV_EXPRESSION = 24;
constexpr int32_t DLGNAV_ENTIRE_FILE = 25;
constexpr int32_t DLGNAV_CURRENT_FRAMEWORK = 26;
constexpr int32_t DLGNAV_KEYWORDS = 27;
constexpr int32_t DLGNAV_WORDS = 28;
constexpr int32_t DLGNAV_PRESET = 29;
constexpr int32_t DLGNAV_IMMEDIATELY = 30;
constexpr int32_t DLGNAV_IN_CONTEXT = 31;

// Root settings the dialog keeps for the file.
constexpr AttrId DLGNAV_ATTR_FINDER_CHOICE = 0x02010003;
constexpr AttrId DLGNAV_ATTR_LAST_FRAMEWORK = 0x04030002;
constexpr AttrId DLGNAV_ATTR_SORT_PAGES = 0x02020780;

int32_t dlgnav_handler(int32_t message, DialogMessage* block);
// The describe lines of a Navigate icon, in order (heading first).
std::vector<std::string> dlgnav_describe_lines(NodeId icon);
