// Keywords: the single words stored with an icon (word-index item 1 as
// NUL-terminated strings closed by one empty string; no item when the icon
// has none), the operations on such lists, and the Keywords dialog (160)
// that edits one icon's list and copies keywords used by other icons.
//
// Invariants: a stored list is outside input, read only up to its length
// and ending at its last zero even without the closing empty string; a
// list held in memory has no empty strings; two keywords of one list never
// differ only in letter case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/dlg.h"

constexpr int32_t DLGKEYW_DIALOG = 160;
constexpr int32_t DLGKEYW_INDEX_ITEM = 1;
constexpr int32_t DLGKEYW_FIELD_BYTES = 410;
// Root attributes of the file: the icon-type filter and the nested flag.
constexpr uint32_t DLGKEYW_FILTER_ATTR = 0x4090001;
constexpr uint32_t DLGKEYW_NESTED_ATTR = 0x2020640;

// The keywords of a stored list (empty strings dropped).
std::vector<std::string> dlgkeyw_parse_list(const char* data, int32_t length);
// The 1-based position of the keyword in a stored list, ignoring case; 0
// when absent, -1 for an empty keyword.
int32_t dlgkeyw_find_keyword(const char* data, int32_t length, const char* keyword);
// Copies the n-th (from 1) keyword into out (size bytes); its byte offset
// in the list, or -1 when the list is shorter or the keyword does not fit.
int32_t dlgkeyw_copy_keyword(const char* data, int32_t length, int32_t n, char* out, int32_t size);
// The icon's keywords; empty when it has none.
std::vector<std::string> dlgkeyw_read_icon(NodeId icon);
// Stores the list: an empty list deletes the item.
bool dlgkeyw_store_icon(NodeId icon, const std::vector<std::string>& words);
// The first word of a typed text (leading blanks, tabs, line feeds and
// carriage returns skipped, cut at the next one).
std::string dlgkeyw_first_word(const char* typed);
// Appends the keyword unless the list holds it (ignoring case); true when added.
bool dlgkeyw_add_unique(std::vector<std::string>* words, const std::string& word);
// Index of the keyword in the list ignoring case, -1 when absent.
int32_t dlgkeyw_index_of(const std::vector<std::string>& words, const std::string& word);

// ---- the dialog --------------------------------------------------------------

constexpr int32_t DLGKEYW_GLYPH = 16;
constexpr int32_t DLGKEYW_TITLE = 17;
constexpr int32_t DLGKEYW_LIST = 3;
constexpr int32_t DLGKEYW_FIELD = 4;
constexpr int32_t DLGKEYW_MODIFY = 5;
constexpr int32_t DLGKEYW_ADD = 6;
constexpr int32_t DLGKEYW_SELECT_ALL = 7;
constexpr int32_t DLGKEYW_OTHER_WORDS = 8;
constexpr int32_t DLGKEYW_COPY = 9;
constexpr int32_t DLGKEYW_TYPE = 10;
constexpr int32_t DLGKEYW_ICONS = 11;
constexpr int32_t DLGKEYW_EDIT = 12;
constexpr int32_t DLGKEYW_NESTED = 13;
constexpr int32_t DLGKEYW_REMOVE = 14;
constexpr int32_t DLGKEYW_DONE = 15;
constexpr const char* DLGKEYW_UNTITLED = "- ?? -";

// Runs the dialog for the icon (0: none selected); its result.
int32_t dlgkeyw_run(NodeId icon);
int32_t dlgkeyw_handler(int32_t message, DialogMessage* block);
// The icon whose keywords the dialog edits (kept across openings).
NodeId dlgkeyw_edited_icon();
