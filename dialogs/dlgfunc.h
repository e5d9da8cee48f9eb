// The functions dialogs: Functions (144, modeless, independent), a browser
// of the system functions by category and of the custom functions of the
// piece and its libraries, and Rename Function (145, modal). The category
// box, "Referenced By", Show Icon and Paste work as in the Variables dialog.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dlg.h"
#include "script/ev_sfunc.h"

constexpr int32_t DLGFUNC_DIALOG = 144;
constexpr int32_t DLGFUNC_RENAME_DIALOG = 145;
// Controls of dialog 144.
constexpr int32_t DLGFUNC_CATEGORY = 3;
constexpr int32_t DLGFUNC_LIST = 4;
constexpr int32_t DLGFUNC_REFERENCES = 10;
constexpr int32_t DLGFUNC_SHOW_ICON = 11;
constexpr int32_t DLGFUNC_DESCRIPTION = 13;
constexpr int32_t DLGFUNC_LOAD = 14;
constexpr int32_t DLGFUNC_RENAME = 15;
constexpr int32_t DLGFUNC_UNLOAD = 16;
constexpr int32_t DLGFUNC_PASTE = 17;
constexpr int32_t DLGFUNC_EXPORT_NAME = 18;
constexpr int32_t DLGFUNC_LIBRARY_PATH = 19;
constexpr int32_t DLGFUNC_EXPORT_LABEL = 20;
// Categories: 1..14 system functions of that category byte, 15 all system
// functions, 12 the language entries, 0 the current piece's custom
// functions, 100 + n those of library n.
constexpr int32_t DLGFUNC_GENERAL = 3;
constexpr int32_t DLGFUNC_LANGUAGE = 12;
constexpr int32_t DLGFUNC_ALL = 15;
constexpr int32_t DLGFUNC_LIBRARY_BASE = 100;
// The language entries (statements and operators), listed only under
// "Language"; names are strings 357..., descriptions 613....
constexpr FunctionId DLGFUNC_LANGUAGE_FIRST = 31245;
constexpr FunctionId DLGFUNC_LANGUAGE_LAST = 31255;

// The alert of refused function names and failed loads, and its
// sub-messages.
constexpr int32_t DLGFUNC_ALERT = 32;
constexpr int32_t DLGFUNC_SYSTEM_NAME = 1;
constexpr int32_t DLGFUNC_USER_NAME = 2;
constexpr int32_t DLGFUNC_TOO_LONG = 3;
constexpr int32_t DLGFUNC_KEYWORD = 4;
constexpr int32_t DLGFUNC_NOT_IDENTIFIER = 6;
constexpr int32_t DLGFUNC_NOT_LOADED = 8;
constexpr int32_t DLGFUNC_NOT_IN_LIBRARY = 9;
constexpr int32_t DLGFUNC_NAME_MAX = 40;

// The text Paste gives for a function: from the first line of its
// description (at most 255 characters) cut after the first ")", without
// what comes before the first letter after the first ":" (else "="), and
// without "[" and "]"; a line without ")" gives the name and "()".
std::string dlgfunc_paste_text(const char* description, const char* name);

// The checks of a new name for custom function id of the world, in order:
// empty -1 (no message); else the refusing sub-message of alert 32 (3 too
// long, 1 a system function, 6 not one identifier, 4 a keyword, 2 another
// custom function), shown when show is set; 0 when usable.
int32_t dlgfunc_check_name(int32_t world, FunctionId id, const char* name, bool show);
// Stores the new name and, when the description's first occurrence of the
// old name is followed by "(", puts the new name there. 0 or an error.
ErrorCode dlgfunc_rename_function(int32_t world, FunctionId id, const char* name);

int32_t dlgfunc_handler(int32_t message, DialogMessage* block);
int32_t dlgfunc_rename_handler(int32_t message, DialogMessage* block);

int32_t dlgfunc_get_category();
// Puts the remembered state back to its first value (category 3).
void dlgfunc_reset_state();
void dlgfunc_fill_list(WindowId dialog);
void dlgfunc_show_fields(WindowId dialog);
// After custom function id of the world was renamed or loaded: the open
// Functions dialog shows it when a custom category is selected.
void dlgfunc_refresh(int32_t world, FunctionId id);
// Library n was closed: its category gives way to General.
void dlgfunc_library_closed(int32_t n);

// Load Function: the author chooses a user-code library with the standard
// open dialog; with a name, that function of the library's index is
// declared in the world (alert 32 sub-message 9 when the library has
// none), else every function of its index. True when the named function
// (or, without a name, any function) is now declared.
bool dlgfunc_load_function(int32_t world, const char* name);
