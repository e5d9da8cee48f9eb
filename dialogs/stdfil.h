// The standard file dialogs: every question for a file to open, import or
// save. A caller fills a FileDialogRequest (piece/hooks.h) and calls an
// entry; the platform's file dialog (pfiledlg) runs with the request's
// filter and title from the string table, the folder remembered under
// section "Directory", a default extension from the chosen type, and the
// child template request id + 1000 (2000 for none) whose added controls the
// caller's hook handles as the old-style controls they are.
//
// The running dialog's slots (the platform request, the accept code a hook
// set, the request, the file a hook chose, the preview window) are saved at
// entry and restored at exit, so a file dialog may run inside another's
// hook. Nothing here changes the process's current folder: the dialog keeps
// its own, which is also what is remembered when it ends.
#pragma once

#include <cstdint>

#include "core/aprintf.h"
#include "piece/hooks.h"  // FileDialogRequest
#include "platform/pwin.h"

class SpecRoot;

// The window kind the file dialogs are registered under (value: the title
// index).
constexpr int16_t STDFIL_WINDOW_KIND = 228;
constexpr int32_t STDFIL_NAME_EDIT = 1152;
constexpr int32_t STDFIL_TYPE_COMBO = 1136;
constexpr int32_t STDFIL_FILE_LIST = 1120;
constexpr int32_t STDFIL_FILTER_BASE = 6764;
constexpr int32_t STDFIL_TITLE_BASE = 1264;
constexpr int32_t STDFIL_DIRECTORY_STRINGS = 6796;  // the section; + key: the key's name

// The entries: 1 when a file was chosen (its file name in *request->result), 0
// when cancelled, or the accept code a hook ended the dialog with. The
// title format is formatted with the arguments.
int32_t stdfil_get_open_file(FileDialogRequest* request, const FmtArg* args = nullptr, int32_t count = 0);
int32_t stdfil_get_import_file(FileDialogRequest* request, const FmtArg* args = nullptr, int32_t count = 0);
int32_t stdfil_get_save_file(FileDialogRequest* request, const FmtArg* args = nullptr, int32_t count = 0);
// The request of the dialog running now, null when none.
FileDialogRequest* stdfil_get_request();

// For hooks.
// Ends the dialog with the code as the entry's result; unless it is 2 the
// typed file becomes the chosen one.
void stdfil_accept(WindowId dialog, int32_t code);
// Halves the file list's width and puts a child window of the class in the
// right half; it becomes the preview window (0 when none could be made).
WindowId stdfil_add_preview(WindowId dialog, const char* class_name);
void stdfil_forget_preview();
// The preview window for PFILEDLG's id 0, else the dialog's control.
WindowId stdfil_get_preview(WindowId dialog, int32_t control);
void stdfil_redraw_item(WindowId dialog, int32_t control);
// The typed name (a name ending in ".lnk" is refused); its length, 0 when
// none.
int32_t stdfil_get_typed_file_name(WindowId dialog, char* buffer, int32_t size);
// The full path of the typed name; its length, 0 when none.
int32_t stdfil_get_chosen_path(WindowId dialog, char* buffer, int32_t size);
// The full path of the dialog's selection (the typed name in its folder, or
// the folder when nothing is typed); its length.
int32_t stdfil_get_folder(WindowId dialog, char* buffer, int32_t size);
// 1 when the typed name is an existing file.
int32_t stdfil_selection_exists(WindowId dialog);

// Answers of stdfil_check_file_name.
constexpr int32_t STDFIL_NAME_FILE = 0;        // an existing file
constexpr int32_t STDFIL_NAME_FOLDER = 1;      // a folder
constexpr int32_t STDFIL_NAME_NEW = 2;         // a new name
constexpr int32_t STDFIL_NAME_NO_FOLDER = 3;   // its folder (or drive) is not there
constexpr int32_t STDFIL_NAME_REFUSED = 4;     // holds a refused character
constexpr int32_t STDFIL_NAME_EMPTY = 5;       // nothing typed
constexpr int32_t STDFIL_NAME_READABLE = 6;    // no attributes, yet it opens
// Classifies a typed name against the dialog's folder (dialog 0: the
// process's current folder); path (261 bytes) gets the full path for
// answers 0, 1 and 2.
int32_t stdfil_check_file_name(const char* name, WindowId dialog, char* path);
// Appends "." and the running dialog's default extension to a name whose
// last part has none; 1 when it did.
int32_t stdfil_add_default_extension(char* name, int32_t size);

// The default hook: centres the dialog, and keeps the default extension
// following the chosen type.
int32_t stdfil_hook_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam);
