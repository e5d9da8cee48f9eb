// The variables dialogs: the name rules of a variable, and how a value is
// shown in and read back from the text fields of the Variables dialog.
//
// Shown form of a value: a value that is not a string, or an empty string,
// as its text; any other string between double quotes with a carriage
// return written \r, a tab \t and a double quote \". A shown form of 1025
// characters or more is cut to its first 1024 followed by a double quote
// (the caller warns once, with alert 211, and remembers the cut).
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dlg.h"
#include "script/eval.h"

constexpr int32_t DLGVARS_NAME_MAX = 40;
constexpr size_t DLGVARS_SHOWN_MAX = 1024;
constexpr int32_t DLGVARS_NAME_ALERT = 7;
// Sub-messages of alert 7.
constexpr int32_t DLGVARS_NAME_TOO_LONG = 1;
constexpr int32_t DLGVARS_NAME_NOT_IDENTIFIER = 2;
constexpr int32_t DLGVARS_NAME_KEYWORD = 3;
constexpr int32_t DLGVARS_NAME_EXISTS = 4;
constexpr int32_t DLGVARS_NAME_NO_SPACE = 5;

// Trims the blanks around the text (in place) and checks it as the name of
// a new variable of the world by the name rules without the uniqueness
// test and without a message. True when usable.
bool dlgvars_check_new_name(int32_t world, char* text);

// The name rules in their order: the blanks around the text are removed
// (in place); an empty name is refused without a message (-1); then the
// sub-message of alert 7 that refuses the name (1 too long, 2 not one
// identifier, 3 a keyword, 4 a variable of the file or a system variable
// when unique is set), or 0. With show set the refusal's alert is shown.
int32_t dlgvars_check_name(uint32_t file, char* text, bool unique, bool show);

// The shown form of the value; *truncated tells whether it was cut.
std::string dlgvars_value_text(const ScriptValue* value, bool* truncated);
// Reads a field's text as a value (out is cleared first): a number (with
// the thousands separators of the international settings removed, nothing
// but white space around it) or one of the true and false words becomes a
// number; anything else a string with the escapes of the shown form undone
// and one pair of enclosing double quotes removed. True for a number.
bool dlgvars_text_value(const char* text, ScriptValue* out);

// ---- the dialogs ----------------------------------------------------------
//
// Variables (141, modeless, independent), New Variable (142, modal) and
// Rename Variable (143, modal). A file context is the world number in the
// high 16 bits and 2 for a library or 1 otherwise in the low 16 bits.

constexpr int32_t DLGVARS_DIALOG = 141;
constexpr int32_t DLGVARS_NEW_DIALOG = 142;
constexpr int32_t DLGVARS_RENAME_DIALOG = 143;
// Controls of dialog 141.
constexpr int32_t DLGVARS_CATEGORY = 3;
constexpr int32_t DLGVARS_LIST = 4;
constexpr int32_t DLGVARS_INITIAL = 6;
constexpr int32_t DLGVARS_CURRENT = 8;
constexpr int32_t DLGVARS_REFERENCES = 10;
constexpr int32_t DLGVARS_SHOW_ICON = 11;
constexpr int32_t DLGVARS_DESCRIPTION = 13;
constexpr int32_t DLGVARS_NEW = 14;
constexpr int32_t DLGVARS_RENAME = 15;
constexpr int32_t DLGVARS_DELETE = 16;
constexpr int32_t DLGVARS_PASTE = 17;
// Categories: 1..9 system variables of the category, 10 all of them, 0 the
// current piece's variables, 100 + n those of library n.
constexpr int32_t DLGVARS_GENERAL = 4;
constexpr int32_t DLGVARS_ALL_SYSTEM = 10;
constexpr int32_t DLGVARS_LIBRARY_BASE = 100;

int32_t dlgvars_handler(int32_t message, DialogMessage* block);
int32_t dlgvars_new_handler(int32_t message, DialogMessage* block);
int32_t dlgvars_rename_handler(int32_t message, DialogMessage* block);

// The remembered category and variable (between openings).
int32_t dlgvars_get_category();
int32_t dlgvars_get_selected();
// Puts the remembered state back to its first value (4 and -1).
void dlgvars_reset_state();
// The world of the current piece (0 when none).
int32_t dlgvars_current_world();
// Fills the variable list of the dialog for the remembered category.
void dlgvars_fill_list(WindowId dialog);
// Shows the fields of the variable selected in the list.
void dlgvars_show_fields(WindowId dialog);
// Runs New Variable for the file context's world with a preset variable
// (0: none); the dialog's result.
int32_t dlgvars_new_variable(int32_t world, int32_t preset);
// After a variable of the file was made or renamed: the open Variables
// dialog shows it.
void dlgvars_refresh(int32_t file_context, int32_t id);
// Library n was closed: its category gives way to General.
void dlgvars_library_closed(int32_t n);
// The window behind the Variables or Functions dialog that Paste goes to:
// a framework dialog whose last focused control is an entry field; 0 when
// another window comes first or none is left.
WindowId dlgvars_paste_target(WindowId dialog);
// List helpers shared with the Functions dialog: adds an entry with its
// item data to a list box (or combo box); selects the entry of that data
// (none when absent).
void dlgvars_add_entry(WindowId list, const char* text, int32_t data, bool combo);
void dlgvars_select_data(WindowId list, int32_t data, bool combo);
// Completes a category box after its system categories: the piece title
// (value 0, at most 40 characters) and each library but the piece (100 +
// n); then selects the category.
void dlgvars_complete_categories(WindowId box, int32_t selected);
// Adds the titles of the icons in the back-pointer list of that kind of the
// world's id (item data the icon).
void dlgvars_add_references(WindowId list, int32_t kind, int32_t world, int32_t id);
// Shows the icon picked in the "Referenced By" list (control 10) in its map.
void dlgvars_show_icon(WindowId dialog);
// Puts the text on the clipboard and makes the target paste it (closing
// the dialog with OK first when Alt is held).
void dlgvars_paste(WindowId dialog, const char* text);
