// The file dialog: asks for a file to open or save over the host's folders,
// built from the standard controls and run through the dialog manager, so
// that the modal answers drive it (a scripted name in the name edit, then
// OK).
//
// The dialog keeps a folder of its own (a Windows-form path); choosing
// folders, drives or types, or typing a folder's name, never changes the
// process's current folder. Paths kept and returned are Windows-form paths,
// but the folder label and the messages show host paths (ppath_to_display),
// and a host path typed as the name is taken as it stands; the drives
// offered are the letters of the drive map (ppath).
//
// A hook (a dialog procedure) sees every message of the dialog first; an
// answer other than 0 means it handled the message, which the dialog then
// leaves alone (OK refused, for example). The dialog's own notices reach
// the hook as commands of its controls: a type change as (1136,
// CBN_SELCHANGE), OK as command 1, a folder change as (1121,
// PFILEDLG_FOLDER_CHANGED) and the choice of an existing file in the list
// as (1152, EN_CHANGE).
//
// A child template's controls are placed at the placeholder 1119 of the
// dialog's own template (PFILEDLG_TEMPLATE); the dialog's questions name
// the child template when there is one, else PFILEDLG_TEMPLATE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pwin.h"

constexpr uint16_t PFILEDLG_TEMPLATE = 1536;

// Controls of the dialog.
constexpr int32_t PFILEDLG_OK = 1;
constexpr int32_t PFILEDLG_CANCEL = 2;
constexpr int32_t PFILEDLG_HELP = 1038;       // hidden
constexpr int32_t PFILEDLG_READ_ONLY = 1040;  // hidden
constexpr int32_t PFILEDLG_FOLDER_TEXT = 1088;
constexpr int32_t PFILEDLG_PLACEHOLDER = 1119;
constexpr int32_t PFILEDLG_FILE_LIST = 1120;
constexpr int32_t PFILEDLG_FOLDER_LIST = 1121;
constexpr int32_t PFILEDLG_TYPE_COMBO = 1136;
constexpr int32_t PFILEDLG_DRIVE_COMBO = 1137;
constexpr int32_t PFILEDLG_NAME_EDIT = 1152;

// The notice of the folder list when the dialog's folder changed.
constexpr uint32_t PFILEDLG_FOLDER_CHANGED = 390;

// The longest name the dialog holds, with its zero.
constexpr int32_t PFILEDLG_NAME_BYTES = 261;

// Request flags.
constexpr uint32_t PFILEDLG_SAVE = 0x1;              // a save dialog (else open)
constexpr uint32_t PFILEDLG_OVERWRITE_PROMPT = 0x2;  // asks before an existing file is chosen
constexpr uint32_t PFILEDLG_PATH_MUST_EXIST = 0x4;   // the typed name's folder must exist
constexpr uint32_t PFILEDLG_FILE_MUST_EXIST = 0x8;   // the typed file must exist

struct PFileDlgFilter {
  std::string description;
  std::string patterns;  // joined by ';'
};

struct PFileDlgRequest {
  WindowId owner;
  std::string title;                    // empty: "Open" or "Save As"
  std::vector<PFileDlgFilter> filters;  // the type list
  int32_t filter_index;                 // in and out: the chosen type, from 1
  char file[PFILEDLG_NAME_BYTES];       // in: the name shown at first; out: the chosen path
  std::string initial_folder;           // Windows form; empty: the process's current folder
  std::string default_extension;        // up to 3 characters, added to a name without one
  uint32_t flags;
  uint16_t child_template;  // 0: none
  PWinDialogProc hook;      // null: none
  int32_t hook_param;       // the lparam of the hook's MSG_INITDIALOG
  std::string folder;       // out: the dialog's folder when it ended
};

// Runs the dialog: 1 with the chosen path in request->file, 0 when
// cancelled, -1 when the dialog could not be shown.
int32_t pfiledlg_run(PFileDlgRequest* request);

// For hooks, of a running dialog (the window the hook gets).
PFileDlgRequest* pfiledlg_get_request(WindowId dialog);
std::string pfiledlg_get_typed_name(WindowId dialog);
// The dialog's folder, Windows form without a final '\' (but "C:\").
std::string pfiledlg_get_folder(WindowId dialog);
// The typed name made a full path in the dialog's folder; empty when none.
std::string pfiledlg_get_typed_path(WindowId dialog);
std::string pfiledlg_get_default_extension(WindowId dialog);
void pfiledlg_set_default_extension(WindowId dialog, std::string_view extension);
// The chosen type, from 1.
int32_t pfiledlg_get_filter_index(WindowId dialog);
// Moves the dialog to a folder; false when it is no folder.
bool pfiledlg_set_folder(WindowId dialog, std::string_view folder);

// The parts the dialog is made of, for its users and benchmarks.
// The process's current folder, Windows form (read, never changed here):
// where a dialog with no initial folder starts.
std::string pfiledlg_current_folder();
// True when the name matches one of the ';'-joined patterns ('*' and '?'),
// without regard to case; "*.*" matches every name.
bool pfiledlg_match(std::string_view name, std::string_view patterns);
// Puts the files of the folder that match the patterns into the list,
// sorted without regard to case; answers how many.
int32_t pfiledlg_fill_file_list(WindowId list, std::string_view folder, std::string_view patterns);
// The full path of a name typed in a folder ("..", rooted names and drive
// letters followed; a name that begins with '/' is a host path); empty when
// it cannot be one.
std::string pfiledlg_resolve(std::string_view folder, std::string_view name);
