// Packaging; see dlgpack.h.
#include "shell/dlgpack.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/aprintf.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/noderec.h"
#include "core/ndworld.h"
#include "core/oserr.h"
#include "core/str.h"
#include "dialogs/dlgnode.h"
#include "dialogs/stdfil.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "piece/flwopt.h"
#include "piece/pkgexe.h"
#include "piece/save.h"
#include "platform/pctl.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "shell/close.h"
#include "shell/open.h"

namespace {

constexpr int32_t kDlgpackCurrentPiece = 1;
constexpr int32_t kDlgpackPackageAnyway = 1;
constexpr int32_t kDlgpackCannotSave = 3;
constexpr uint16_t kDlgpackTitleString = 7376;     // "Packaging file into %s"
constexpr uint16_t kDlgpackRuntimeString = 7382;   // + choice: "Adding RunKV316", "Adding RunKV332"
constexpr int32_t kDlgpackCannotOpen = 1;
constexpr char kDlgpackRuntimeName[] = "kvrun";
constexpr size_t kDlgpackTitleLength = 40;
// The "Package Library As" file dialog: its title, the packaged files'
// filter and the remembered "Packages" folder.
constexpr int32_t kDlgpackLibraryAsTitle = 10;
constexpr int32_t kDlgpackPackagedFilter = 4;
constexpr int32_t kDlgpackPackagesFolder = 2;

// Controls of dialog 148.
constexpr int32_t kDlgpackRuntime = 3;
constexpr int32_t kDlgpackFilePicture = 5;
constexpr int32_t kDlgpackPlainPicture = 6;
constexpr int32_t kDlgpackRuntimePicture = 7;
constexpr int32_t kDlgpackResolve = 8;
constexpr int32_t kDlgpackAllLibraries = 10;
constexpr int32_t kDlgpackDefaultNames = 11;
// Controls of dialogs 182 and 183.
constexpr int32_t kDlgpackHeading = 3;
constexpr int32_t kDlgpackReferenced = 5;
constexpr int32_t kDlgpackDefaultName = 6;
constexpr int32_t kDlgpackSeparatePicture = 7;
constexpr int32_t kDlgpackInternal = 8;
constexpr int32_t kDlgpackSeparate = 9;
constexpr int32_t kDlgpackSomeExternal = 10;
constexpr int32_t kDlgpackAllInternal = 11;
// The symbols picture 7 of dialog 148 shows for runtime choices 1 and 2.
constexpr int32_t kDlgpackRuntimeSymbol = 3;  // + choice

constexpr DialogItem kDlgpackPieceItems[] = {
    {DLG_ITEM_LIST, 0, kDlgpackRuntime, static_cast<int32_t>(NODE_ATTR_PACKAGE_TARGET), 0, 0},
    {DLG_ITEM_CHECK, 0, kDlgpackResolve, -1, 0, 0},
    {DLG_ITEM_CHECK, 0, kDlgpackAllLibraries, -1, 0, 0},
    {DLG_ITEM_CHECK, 0, kDlgpackDefaultNames, -1, 1, 0},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

struct DlgpackState {
  DlgpackPieceSettings settings{};  // the last chosen in dialog 148
  DlgpackLibrarySettings* library = nullptr;  // what dialog 182 or 183 edits
  int32_t error = 0;
  DlgpackRuntimeFinder finder = pkgexe_runtime_path;
  // "Referenced Icons Only" as last chosen for each library of the session.
  std::map<int32_t, bool> referenced;
};
DlgpackState g_dlgpack;

bool dlgpack_checked(WindowId dialog, int32_t control) {
  return pwin_send(pwin_get_item(dialog, control), PCTL_BM_GETCHECK, 0, 0) == static_cast<int32_t>(PCTL_BST_CHECKED);
}

void dlgpack_check(WindowId dialog, int32_t control, bool on) {
  pwin_send(pwin_get_item(dialog, control), PCTL_BM_SETCHECK, on ? PCTL_BST_CHECKED : PCTL_BST_UNCHECKED, 0);
}

void dlgpack_show(WindowId dialog, int32_t control, bool shown) { pwin_show(pwin_get_item(dialog, control), shown); }

// A piece whose links include one in use that no longer resolves.
bool dlgpack_has_broken_links(int32_t world) {
  const int32_t count = clib_count_entries(world);
  for (int32_t n = 1; n <= count; ++n) {
    LibraryLink entry{};
    if (clib_get_link_entry(world, n, &entry) && entry.uses > 0 && clib_resolve_link(world, n) == 0) return true;
  }
  return false;
}

int32_t dlgpack_runtime_choice(WindowId dialog) {
  const WindowId list = pwin_get_item(dialog, kDlgpackRuntime);
  const int32_t selected = pwin_send(list, PCTL_CB_GETCURSEL, 0, 0);
  return selected < 0 ? 0 : pwin_send(list, PCTL_CB_GETITEMDATA, static_cast<uint32_t>(selected), 0);
}

void dlgpack_update_piece_pictures(WindowId dialog) {
  const int32_t choice = dlgpack_runtime_choice(dialog);
  const bool runtime = choice == 1 || choice == 2;
  if (runtime) pwin_set_icon(pwin_get_item(dialog, kDlgpackRuntimePicture), kDlgpackRuntimeSymbol + choice);
  dlgpack_show(dialog, kDlgpackRuntimePicture, runtime);
  dlgpack_show(dialog, kDlgpackFilePicture, !runtime);
  dlgpack_show(dialog, kDlgpackPlainPicture, !runtime);
}

// Pictures 6, 5 and 7, each as wide as 5, in a row ending half a picture
// left of item 3's right edge.
void dlgpack_lay_out_pictures(WindowId dialog) {
  PRect list{}, picture{};
  if (!pwin_get_rect(pwin_get_item(dialog, kDlgpackRuntime), &list) ||
      !pwin_get_rect(pwin_get_item(dialog, kDlgpackFilePicture), &picture)) {
    return;
  }
  const int32_t width = picture.right - picture.left;
  const int32_t height = picture.bottom - picture.top;
  int32_t x = list.right - width / 2 - 3 * width;
  for (int32_t control : {kDlgpackPlainPicture, kDlgpackFilePicture, kDlgpackRuntimePicture}) {
    pwin_set_pos(pwin_get_item(dialog, control), x, picture.top, width, height);
    x += width;
  }
}

void dlgpack_update_library_pictures(WindowId dialog, int32_t choice) {
  const bool internal = choice == kDlgpackInternal;
  dlgpack_show(dialog, kDlgpackSeparatePicture, !internal);
  dlgpack_show(dialog, kDlgpackSomeExternal, internal && !g_dlgpack.settings.all_libraries);
  dlgpack_show(dialog, kDlgpackAllInternal, internal && g_dlgpack.settings.all_libraries);
}

std::string dlgpack_string(uint16_t id) {
  char text[256] = {};
  str_load_string(text, sizeof text, id, 0);
  return text;
}

// The executable package: the runtime program, then the store written to
// a temporary file beside it.
struct DlgpackJoin {
  std::string target;
  std::string runtime;
  std::string store;
};

ErrorCode dlgpack_join(void* data) {
  const auto* join = static_cast<const DlgpackJoin*>(data);
  return pkgexe_write(join->target.c_str(), join->runtime.c_str(), join->store.c_str());
}

// The package's file name beside the piece: "<piece>.kpr" without a
// runtime, "<piece>" (no extension) with one.
void dlgpack_target_name(const PieceRecord* piece, bool runtime, char* name, int32_t size) {
  if (!runtime) {
    open_make_file_name(piece->spec, OPEN_TYPE_PACKAGED, name, size);
  } else if (fspglue_get_base_name(piece->spec, name, size) != 0) {
    name[0] = '\0';
  }
}

// Writes the world packaged at target by way of a temporary file beside
// it, so that a package is replaced whole or not at all, under the progress
// title naming it. With a join, the join's step (its status adding) takes
// the temporary file into the executable package at target instead.
ErrorCode dlgpack_write_store(int32_t world, uint32_t options, SpecRoot* target, const char* name, DlgpackJoin* join,
                              const char* adding) {
  SpecRoot* temp = nullptr;
  if (ErrorCode error = fs_make_temp_beside(target, &temp)) return error;
  char title[300] = {};
  aprintf_format(title, sizeof title, dlgpack_string(kDlgpackTitleString).c_str(),
                 std::string(name).substr(0, kDlgpackTitleLength).c_str());
  if (join) {
    join->target = fspglue_get_host_path(target);
    join->store = fspglue_get_host_path(temp);
  }
  const CloseFreshStep step{adding, dlgpack_join, join};
  ErrorCode error = close_write_fresh(world, options, temp, title, join ? &step : nullptr);
  if (!error && !join) error = fs_replace_file(temp, target);
  if (error || join) fs_delete_file(temp);
  fspglue_free_spec(temp);
  return error;
}

// The libraries the piece links to whose packaging the author chooses,
// each once: open and not the piece itself. None when every library is
// packaged inside the piece.
std::vector<int32_t> dlgpack_linked_libraries(const DlgpackPieceSettings& settings) {
  std::vector<int32_t> libraries;
  if (settings.all_libraries) return libraries;
  const int32_t count = clib_count_entries(kDlgpackCurrentPiece);
  for (int32_t n = 1; n <= count; ++n) {
    LibraryLink entry{};
    if (!clib_get_link_entry(kDlgpackCurrentPiece, n, &entry) || entry.uses <= 0) continue;
    const int32_t library = entry.library;
    if (library <= 0 || !cllibs_get_library_world(library) || cllibs_test_flags(library, CLLIBS_INTERNAL) ||
        std::find(libraries.begin(), libraries.end(), library) != libraries.end()) {
      continue;
    }
    libraries.push_back(library);
  }
  return libraries;
}

// How one library the piece links to is packaged: the settings of dialog
// 182, and for a package of its own the file it is written to.
struct DlgpackLibraryChoice {
  DlgpackLibrarySettings settings{};
  SpecRoot* target = nullptr;
};

void dlgpack_free_choices(std::vector<DlgpackLibraryChoice>* choices) {
  for (DlgpackLibraryChoice& choice : *choices) {
    if (choice.target) fspglue_free_spec(choice.target);
  }
  choices->clear();
}

// The file of a library's own package: "<library>.kpr" beside the piece's
// package (as the runtime program looks for it) with the default name,
// else the file the author names in the "Package Library As" dialog. Null
// when the author cancels.
SpecRoot* dlgpack_library_target(int32_t library, bool default_name, SpecRoot* package) {
  SpecRoot* spec = cllibs_get_library_spec(library);
  if (!spec) return nullptr;
  char name[261] = {};
  open_make_file_name(spec, OPEN_TYPE_PACKAGED, name, sizeof name);
  fspglue_free_spec(spec);
  SpecRoot* target = nullptr;
  if (default_name) {
    target = fspglue_copy_spec(package);
    if (target && fspglue_set_file_name(target, name) != 0) {
      fspglue_free_spec(target);
      target = nullptr;
    }
    return target;
  }
  FileDialogRequest request{};
  request.title_index = kDlgpackLibraryAsTitle;
  request.filter_index = kDlgpackPackagedFilter;
  request.folder_key = kDlgpackPackagesFolder;
  request.initial_name = name;
  request.result = &target;
  if (stdfil_get_save_file(&request) != 1 && target) {
    fspglue_free_spec(target);
    target = nullptr;
  }
  return target;
}

// Asks how each library the piece links to is packaged (dialog 182, from
// the library's last settings: inside the piece as its table entry says,
// the default name as the piece's setting says), and the file of each
// package of its own. False when the author cancels any of it: nothing is
// then packaged.
bool dlgpack_choose_libraries(const DlgpackPieceSettings& settings, SpecRoot* package,
                              std::vector<DlgpackLibraryChoice>* choices) {
  for (int32_t library : dlgpack_linked_libraries(settings)) {
    DlgpackLibraryChoice choice;
    const auto kept = g_dlgpack.referenced.find(library);
    uint16_t flags = kept != g_dlgpack.referenced.end() && kept->second ? DLGPACK_REFERENCED_ONLY : 0;
    flags = dlgpack_set_bits(cllibs_test_flags(library, CLLIBS_PACKAGE), flags, DLGPACK_INTERNAL);
    flags = dlgpack_set_bits(settings.default_names, flags, DLGPACK_DEFAULT_NAME);
    choice.settings = {static_cast<uint16_t>(library), flags};
    if (dlgpack_run_library(DLGPACK_LIBRARY_DIALOG, &choice.settings) != DLG_ID_OK) return false;
    g_dlgpack.referenced[library] = (choice.settings.flags & DLGPACK_REFERENCED_ONLY) != 0;
    if (!(choice.settings.flags & DLGPACK_INTERNAL)) {
      choice.target =
          dlgpack_library_target(library, (choice.settings.flags & DLGPACK_DEFAULT_NAME) != 0, package);
      if (!choice.target) return false;
    }
    choices->push_back(choice);
  }
  return true;
}

// Marks each library chosen to go inside the piece in its table entry, so
// that the writer pulls its icons in, and clears the mark of the others.
void dlgpack_mark_libraries(const std::vector<DlgpackLibraryChoice>& choices) {
  for (const DlgpackLibraryChoice& choice : choices) {
    LibraryRecord* lib = cllibs_get_library(choice.settings.library);
    if (!lib) continue;
    const bool internal = (choice.settings.flags & DLGPACK_INTERNAL) != 0;
    lib->flags = dlgpack_set_bits(internal, lib->flags, CLLIBS_PACKAGE);
  }
}

// Writes the package of each library chosen to have its own, with only
// the icons the piece's links use when "Referenced Icons Only" is chosen.
// A file that would replace the piece, its package, the library itself or
// another library's package is refused. The first failure is alerted and
// ends the writing.
void dlgpack_write_libraries(const std::vector<DlgpackLibraryChoice>& choices, SpecRoot* package, SpecRoot* piece) {
  std::vector<SpecRoot*> written;
  for (const DlgpackLibraryChoice& choice : choices) {
    if (!choice.target) continue;
    const int32_t library = choice.settings.library;
    SpecRoot* spec = cllibs_get_library_spec(library);
    char name[261] = {};
    fspglue_get_file_name(choice.target, name, sizeof name);
    ErrorCode error = spec ? ERR_NONE : ERR_OUT_OF_MEMORY;
    bool taken = !error && (fspglue_same_file(choice.target, package) || fspglue_same_file(choice.target, piece) ||
                            fspglue_same_file(choice.target, spec));
    for (SpecRoot* other : written) taken = taken || (!error && fspglue_same_file(choice.target, other));
    if (!error && taken) error = ERR_SAME_FILE;
    const uint32_t options =
        FLWOPT_PACKAGE | ((choice.settings.flags & DLGPACK_REFERENCED_ONLY) ? FLWOPT_LINKED_ONLY : 0);
    if (!error) error = dlgpack_write_store(cllibs_get_library_world(library), options, choice.target, name, nullptr, "");
    if (spec) fspglue_free_spec(spec);
    written.push_back(choice.target);
    if (error) {
      g_dlgpack.error = error;
      message_alert(ALERT_FILE_CANNOT_BE_OPENED, kDlgpackCannotSave, name, oserr_get_text(error));
      break;
    }
  }
}

// Saves the piece and writes it packaged beside it. With a runtime the
// store goes to a temporary file first, which the executable package
// takes in and which is then deleted. Then each library the piece links
// to but does not take in gets its own package beside. The piece file is
// only saved.
void dlgpack_write(const DlgpackPieceSettings& settings) {
  const bool with_runtime = settings.runtime == 1 || settings.runtime == 2;
  DlgpackJoin join;
  if (with_runtime) {
    join.runtime = g_dlgpack.finder();
    if (join.runtime.empty()) {
      g_dlgpack.error = ERR_FILE_NOT_FOUND;
      message_alert(ALERT_FILE_CANNOT_BE_OPENED, kDlgpackCannotOpen, kDlgpackRuntimeName,
                    oserr_get_text(ERR_FILE_NOT_FOUND));
      return;
    }
  }
  PieceRecord* piece = open_current_piece();
  // An untitled piece is named first: its package is named after it.
  const bool untitled = ndworld_is_untitled(kDlgpackCurrentPiece) != 0;
  if (untitled && !save_save_as(kDlgpackCurrentPiece, piece->spec, 0, 0)) return;
  char name[261] = {};
  dlgpack_target_name(piece, with_runtime, name, sizeof name);
  SpecRoot* target = fspglue_copy_spec(piece->spec);
  ErrorCode error = target ? fspglue_set_file_name(target, name) : ERR_OUT_OF_MEMORY;
  std::vector<DlgpackLibraryChoice> libraries;
  if (!error && !dlgpack_choose_libraries(settings, target, &libraries)) {
    g_dlgpack.error = ERR_CANCELLED;
    dlgpack_free_choices(&libraries);
    fspglue_free_spec(target);
    return;
  }
  dlgpack_mark_libraries(libraries);
  if (!untitled && save_save_world(kDlgpackCurrentPiece, 0, 0, 0, 0) != 0) {
    dlgpack_free_choices(&libraries);
    if (target) fspglue_free_spec(target);
    return;
  }
  // A piece without an extension has its own name as the executable's.
  if (!error && fspglue_same_file(target, piece->spec)) error = ERR_SAME_FILE;
  const bool separate = std::any_of(libraries.begin(), libraries.end(),
                                    [](const DlgpackLibraryChoice& choice) { return choice.target != nullptr; });
  if (!error) {
    uint32_t options = FLWOPT_PACKAGE;
    // A library's own package numbers its icons anew: the piece's links
    // into it are found again by their names.
    if (settings.resolve_at_runtime || separate) options |= FLWOPT_LINK_NAMES;
    if (settings.all_libraries) options |= FLWOPT_ALL_LIBRARIES;
    const std::string adding = dlgpack_string(static_cast<uint16_t>(kDlgpackRuntimeString + settings.runtime));
    error = dlgpack_write_store(kDlgpackCurrentPiece, options, target, name, with_runtime ? &join : nullptr,
                                adding.c_str());
  }
  g_dlgpack.error = error;
  if (error) {
    message_alert(ALERT_FILE_CANNOT_BE_OPENED, kDlgpackCannotSave, name, oserr_get_text(error));
  } else {
    dlgpack_write_libraries(libraries, target, piece->spec);
  }
  dlgpack_free_choices(&libraries);
  if (target) fspglue_free_spec(target);
}

}  // namespace

void dlgpack_package(int32_t file) {
  if (file != kDlgpackCurrentPiece || !ndworld_is_open(kDlgpackCurrentPiece)) return;
  if (dlgpack_has_broken_links(kDlgpackCurrentPiece)) {
    char title[261] = {};
    open_get_file_title(title, sizeof title);
    if (message_alert(ALERT_BROKEN_LINKS, title) != kDlgpackPackageAnyway) return;
  }
  const NodeId root = ndworld_node(kDlgpackCurrentPiece, NODE_ROOT);
  if (node_get_attr(root, NODE_ATTR_PACKAGE_TARGET) > 2) node_set_attr(root, NODE_ATTR_PACKAGE_TARGET, 0);
  if (dlg_run_modal(DLGPACK_PIECE_DIALOG, static_cast<int32_t>(root), 0, nullptr) != DLG_ID_OK) return;
  g_dlgpack.settings.runtime = node_get_attr(root, NODE_ATTR_PACKAGE_TARGET);
  dlgpack_write(g_dlgpack.settings);
}

int32_t dlgpack_piece_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_CLOSE_BOX:
      dlg_end_modal(dialog, DLG_ID_CANCEL, 0);
      return 0;
    case DLG_MSG_ITEM_TABLE:
      block->pointer = mem32_new_locked_copy(kDlgpackPieceItems, sizeof kDlgpackPieceItems);
      return 1;
    case DLG_MSG_CLOSING:
      if (block->control == DLG_ID_OK) {
        g_dlgpack.settings.resolve_at_runtime = dlgpack_checked(dialog, kDlgpackResolve);
        g_dlgpack.settings.all_libraries = dlgpack_checked(dialog, kDlgpackAllLibraries);
        g_dlgpack.settings.default_names = dlgpack_checked(dialog, kDlgpackDefaultNames);
      }
      break;
    default:
      break;
  }
  const DialogWindowData* data = dlg_get_window_data(dialog);
  const int32_t answer = dlgnode_base_handler(message, block, data ? data->items : nullptr);
  if (message == DLG_MSG_LOADED) {
    dlgpack_lay_out_pictures(dialog);
    dlgpack_update_piece_pictures(dialog);
  } else if (message == DLG_MSG_NOTIFY && block->control == kDlgpackRuntime) {
    dlgpack_update_piece_pictures(dialog);
  }
  return answer;
}

int32_t dlgpack_library_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  DlgpackLibrarySettings* settings = g_dlgpack.library;
  const bool with_choice = block->dialog_id == DLGPACK_LIBRARY_DIALOG;
  if (message == DLG_MSG_CLOSE_BOX) {
    dlg_end_modal(dialog, DLG_ID_CANCEL, 0);
    return 0;
  }
  if (message == DLG_MSG_LOADED && settings) {
    if (with_choice) {
      const int32_t choice = (settings->flags & DLGPACK_INTERNAL) ? kDlgpackInternal : kDlgpackSeparate;
      dlgpack_check(dialog, kDlgpackInternal, choice == kDlgpackInternal);
      dlgpack_check(dialog, kDlgpackSeparate, choice == kDlgpackSeparate);
      dlgpack_update_library_pictures(dialog, choice);
    }
    const WindowId heading = pwin_get_item(dialog, kDlgpackHeading);
    char name[261] = {};
    cllibs_get_library_name(settings->library, name, sizeof name);
    char text[400] = {};
    aprintf_format(text, sizeof text, pwin_get_text(heading).c_str(), name);
    pwin_set_text(heading, text);
    dlgpack_check(dialog, kDlgpackReferenced, (settings->flags & DLGPACK_REFERENCED_ONLY) != 0);
    dlgpack_check(dialog, kDlgpackDefaultName, (settings->flags & DLGPACK_DEFAULT_NAME) != 0);
  } else if (message == DLG_MSG_NOTIFY) {
    if (block->control == DLG_ID_OK && settings) {
      uint16_t flags = settings->flags;
      flags = dlgpack_set_bits(with_choice && dlgpack_checked(dialog, kDlgpackInternal), flags, DLGPACK_INTERNAL);
      flags = dlgpack_set_bits(dlgpack_checked(dialog, kDlgpackDefaultName), flags, DLGPACK_DEFAULT_NAME);
      flags = dlgpack_set_bits(dlgpack_checked(dialog, kDlgpackReferenced), flags, DLGPACK_REFERENCED_ONLY);
      settings->flags = flags;
    } else if (with_choice && (block->control == kDlgpackInternal || block->control == kDlgpackSeparate)) {
      dlgpack_check(dialog, kDlgpackInternal, block->control == kDlgpackInternal);
      dlgpack_check(dialog, kDlgpackSeparate, block->control == kDlgpackSeparate);
      dlgpack_update_library_pictures(dialog, block->control);
    }
  }
  return dlg_default_handler(message, block, nullptr);
}

uint16_t dlgpack_set_bits(int32_t flag, uint16_t word, uint16_t bits) {
  return static_cast<uint16_t>(flag ? word | bits : word & ~bits);
}

int32_t dlgpack_run_library(int32_t dialog_id, DlgpackLibrarySettings* settings) {
  if (dialog_id != DLGPACK_LIBRARY_DIALOG && dialog_id != DLGPACK_LIBRARY_SEPARATE_DIALOG) return -1;
  DlgpackLibrarySettings edited = *settings;
  DlgpackLibrarySettings* outer = g_dlgpack.library;
  g_dlgpack.library = &edited;
  const int32_t context = kDlgpackCurrentPiece << 16 | 1;
  const int32_t result = dlg_run_modal(dialog_id, context, edited.library, nullptr);
  g_dlgpack.library = outer;
  if (result == DLG_ID_OK) *settings = edited;
  return result;
}

void dlgpack_register() {
  dlg_set_handler(DLGPACK_PIECE_DIALOG, dlgpack_piece_handler);
  dlg_set_handler(DLGPACK_LIBRARY_DIALOG, dlgpack_library_handler);
  dlg_set_handler(DLGPACK_LIBRARY_SEPARATE_DIALOG, dlgpack_library_handler);
}

const DlgpackPieceSettings& dlgpack_last_settings() { return g_dlgpack.settings; }

int32_t dlgpack_last_error() { return g_dlgpack.error; }

void dlgpack_set_runtime_finder(DlgpackRuntimeFinder finder) {
  g_dlgpack.finder = finder ? finder : pkgexe_runtime_path;
}
