// The standard file dialogs over the platform's file dialog.
#include "dialogs/stdfil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "core/oserr.h"
#include "core/str.h"
#include "graphics/mainwin.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pfile.h"
#include "platform/pfiledlg.h"
#include "platform/ppaint.h"
#include "desk/svchooks.h"
#include "desk/wnd.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kStdfilNameFormat = 2;  // alert 239's sub-message: the text of error 1118
// Size of the finished title with its terminator. stdfil_run reads the unformatted title into a
// buffer four times as long, so a format may be longer than the title it yields.
constexpr int32_t kStdfilTitleBytes = 65;
constexpr int32_t kStdfilFilterBytes = 512;
constexpr int32_t kStdfilPathBytes = 261;
// With this accept code stdfil_accept builds no file, and stdfil_run leaves its loop without one
// and returns the 2 as it is.
constexpr int32_t kStdfilCancel = 2;

// The running dialog's slots.
struct StdfilSlots {
  // Points at a local of stdfil_run, so it is valid only while that call is running.
  PFileDlgRequest* system;
  // Zero until a hook calls stdfil_accept; stdfil_run uses it when the platform dialog does not
  // itself answer 1.
  int32_t accept;
  FileDialogRequest* request;
  // Owned by this slot until stdfil_run takes it out; whoever overwrites it must free the old one
  // first.
  SpecRoot* chosen;
  WindowId preview;
  WindowId dialog;
};
// One set serves all file dialogs. A nested stdfil_run overwrites it and puts the outer dialog's
// values back when it returns.
StdfilSlots g_stdfil{};

// Copies at most size - 1 bytes and always terminates. The answer is the number of bytes copied,
// not the text's length: ten characters into a buffer of 8 give 7. With no buffer or no room
// nothing is written and the answer is 0.
int32_t stdfil_copy(const std::string& text, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  const int32_t n = std::min(static_cast<int32_t>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

// The extension a pattern gives: up to three characters after its first
// pattern's ".", none when a wildcard follows it.
std::string stdfil_pattern_extension(const std::string& patterns) {
  // Without a ";" find gives npos and the whole text is the first pattern. "*.txt;*.doc" gives
  // "txt", "*.html" is cut to "htm", and "*.*" gives an empty extension.
  const std::string first = patterns.substr(0, patterns.find(';'));
  const size_t dot = first.find('.');
  if (dot == std::string::npos || dot + 1 >= first.size()) return "";
  const char next = first[dot + 1];
  if (next == '*' || next == '?') return "";
  return first.substr(dot + 1, 3);
}

// Descriptions and patterns, separated by the text's last character.
std::vector<PFileDlgFilter> stdfil_parse_filter(const std::string& text) {
  std::vector<PFileDlgFilter> filters;
  if (text.empty()) return filters;
  // The separator is whatever character ends the text. "Text|*.txt|All|*.*|" splits at "|" into
  // four parts and so into two filters.
  const char separator = text.back();
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    // Since the last character is the separator, the search finds one from every start inside the
    // text, and end is never npos here.
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Parts are taken in twos, description first; an odd one left at the end is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], parts[i + 1]});
  return filters;
}

// The attributes may be used only after a true answer, which means that the platform call reported
// 0.
bool stdfil_attributes(const std::string& path, uint32_t* attributes) {
  return pfile_get_attributes(path.c_str(), attributes) == 0;
}

// The pattern extension of the type combo's entry (from 0).
std::string stdfil_type_extension(int32_t entry) {
  if (!g_stdfil.system || entry < 0 || static_cast<size_t>(entry) >= g_stdfil.system->filters.size()) return "";
  return stdfil_pattern_extension(g_stdfil.system->filters[static_cast<size_t>(entry)].patterns);
}

// Every message of a file dialog: registers it while it is open and hands
// the message to the caller's hook or the default one.
int32_t stdfil_shared_hook(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  // The platform calls back with no request of its own, so the running one comes from the slots.
  // The dialog is recorded and registered before the hook sees MSG_INITDIALOG, so the hook can
  // already rely on both.
  FileDialogRequest* request = g_stdfil.request;
  if (message == MSG_INITDIALOG) {
    g_stdfil.dialog = dialog;
    wnd_register(dialog, STDFIL_WINDOW_KIND, request ? request->title_index : 0);
  }
  // A caller's hook replaces the default one entirely. It must call stdfil_hook_proc itself if it
  // wants the centring and the extension that follows the type.
  const PWinDialogProc hook = request && request->hook ? request->hook : stdfil_hook_proc;
  const int32_t answer = hook(dialog, message, wparam, lparam);
  // Unregistering waits until the hook has handled the message, so the hook still finds its dialog
  // registered. A preview handle is dropped only when its window is already gone.
  if (message == MSG_DESTROY) {
    wnd_unregister(dialog);
    if (g_stdfil.preview && !pwin_is_window(g_stdfil.preview)) g_stdfil.preview = 0;
  }
  return answer;
}

// Builds the platform request from the caller's, runs the dialog until a usable name or an end
// without one, and hands over the file. A null request answers 0 before any slot is touched.
int32_t stdfil_run(FileDialogRequest* request, const FmtArg* args, int32_t count, bool save) {
  if (!request) return 0;
  const StdfilSlots outer = g_stdfil;
  const int32_t template_id = request->template_id;
  // Restores the slots and the request's template id on every way out. Without the latter, a
  // request used twice would have its id raised twice: 0 becomes 2000 on the first call and would
  // become 3000 on the next.
  struct Restore {
    StdfilSlots slots;
    FileDialogRequest* request;
    int32_t template_id;
    ~Restore() {
      g_stdfil = slots;
      request->template_id = template_id;
    }
  } restore{outer, request, template_id};

  std::string filter;
  // A filter from the string table takes precedence over the caller's text; with neither, the
  // dialog has no filters and no default extension.
  if (request->filter_index) {
    char text[kStdfilFilterBytes];
    str_load_string(text, sizeof text, STDFIL_FILTER_BASE, request->filter_index);
    filter = text;
  } else if (request->filter_text) {
    filter = request->filter_text;
  }
  PFileDlgRequest system{};
  // Modal to the main window: it takes no input while a file is chosen.
  system.owner = mainwin_get();
  system.filters = stdfil_parse_filter(filter);
  system.filter_index = 1;
  if (!system.filters.empty()) system.default_extension = stdfil_pattern_extension(system.filters[0].patterns);

  // Zeroed so that a request with no title leaves the format empty, which skips the formatting
  // below and gives an empty title.
  char format[kStdfilTitleBytes * 4] = {};
  if (request->title_index) {
    str_load_string(format, sizeof format, STDFIL_TITLE_BASE, request->title_index);
  } else if (request->title_text) {
    stdfil_copy(request->title_text, format, sizeof format);
  }
  char title[kStdfilTitleBytes] = {};
  if (format[0]) aprintf_vformat(title, sizeof title, format, args, count);
  system.title = title;
  // Saving asks before replacing a file; opening and importing accept only a file and path that
  // exist.
  system.flags = save ? PFILEDLG_SAVE | PFILEDLG_OVERWRITE_PROMPT
                      : PFILEDLG_PATH_MUST_EXIST | PFILEDLG_FILE_MUST_EXIST;
  // This host is the new shell: the child template of the old-style id.
  request->template_id = (template_id ? template_id : 1000) + 1000;
  system.child_template = static_cast<uint16_t>(request->template_id);
  if (request->initial_name) stdfil_copy(request->initial_name, system.file, sizeof system.file);

  char section[32] = {};
  char key[32] = {};
  // String 0 of the directory table names the section and string folder_key the key in it. Both
  // are kept for writing the folder back after the dialog; a key of 0 or less remembers nothing.
  if (request->folder_key > 0) {
    str_load_string(section, sizeof section, STDFIL_DIRECTORY_STRINGS, 0);
    str_load_string(key, sizeof key, STDFIL_DIRECTORY_STRINGS, request->folder_key);
    char folder[kStdfilPathBytes] = {};
    ini_get_string(folder, sizeof folder, section, key, "");
    system.initial_folder = folder;
  }
  system.hook = stdfil_shared_hook;

  int32_t result = 0;
  // Goes round again only when the chosen name does not fit its volume; every other outcome leaves
  // the loop.
  for (;;) {
    // Fresh slots for each pass, so an accept code or window handle of the dialog just closed
    // cannot be taken for the new one's. No chosen file is lost, as it was taken out of the slot
    // before a repeat.
    g_stdfil = StdfilSlots{&system, 0, request, nullptr, 0, 0};
    const int32_t ran = pfiledlg_run(&system);
    if (ran < 0) message_alert(ALERT_FILE_NAME_FAILED, ran);
    // The dialog's own 1 wins over a hook's code. After a negative answer the alert is shown and
    // the hook's code, normally 0, decides.
    result = ran == 1 ? 1 : g_stdfil.accept;
    // The dialog's own folder, whether it was cancelled or not.
    if (request->folder_key > 0 && !system.folder.empty()) ini_put_string(section, key, system.folder.c_str());
    if (result == 0) break;
    // Ownership moves from the slot to this local, so that the release after the loop cannot free
    // a file already handed to the caller.
    SpecRoot* spec = g_stdfil.chosen;
    g_stdfil.chosen = nullptr;
    // A file chosen by a hook is used as it is. Otherwise code 2 ends with no file and is
    // returned, while any other code builds the file from the dialog's path; if that fails the
    // result becomes 0, so callers see it as a cancel.
    if (!spec && (result == kStdfilCancel || fspglue_new_spec_from_path(system.file, &spec) != 0)) {
      if (spec) fspglue_free_spec(spec);
      if (result != kStdfilCancel) result = 0;
      break;
    }
    if (!fspglue_name_fits_volume(spec)) {
      fspglue_free_spec(spec);
      message_alert(ALERT_FILE_NAME_FORMAT, kStdfilNameFormat);
      continue;
    }
    // The caller owns the file from here on. Without a place for it, only the result code is
    // returned and the file is freed.
    if (request->result) {
      *request->result = spec;
    } else {
      fspglue_free_spec(spec);
    }
    break;
  }
  // A hook that accepts with code 0 can still have chosen a file. It is freed here, before the
  // restored slots overwrite the only pointer to it.
  if (g_stdfil.chosen) fspglue_free_spec(g_stdfil.chosen);
  return result;
}

}  // namespace

int32_t stdfil_get_open_file(FileDialogRequest* request, const FmtArg* args, int32_t count) {
  return stdfil_run(request, args, count, false);
}

int32_t stdfil_get_import_file(FileDialogRequest* request, const FmtArg* args, int32_t count) {
  return stdfil_run(request, args, count, false);
}

int32_t stdfil_get_save_file(FileDialogRequest* request, const FmtArg* args, int32_t count) {
  return stdfil_run(request, args, count, true);
}

FileDialogRequest* stdfil_get_request() { return g_stdfil.request; }

void stdfil_accept(WindowId dialog, int32_t code) {
  g_stdfil.accept = code;
  if (code != kStdfilCancel) {
    char path[kStdfilPathBytes];
    SpecRoot* spec = nullptr;
    // The path is read while the dialog still exists, because it comes from the dialog's typed
    // name and folder.
    if (stdfil_get_chosen_path(dialog, path, sizeof path) && fspglue_new_spec_from_path(path, &spec) == 0) {
      // A second accept replaces the first one's file, which would otherwise leak.
      if (g_stdfil.chosen) fspglue_free_spec(g_stdfil.chosen);
      g_stdfil.chosen = spec;
    } else if (spec) {
      fspglue_free_spec(spec);
    }
  }
  // Ends with 0 rather than 1, since stdfil_run lets a 1 override the code stored above.
  pwin_end_dialog(dialog, 0);
}

WindowId stdfil_add_preview(WindowId dialog, const char* class_name) {
  const WindowId list = pwin_get_item(dialog, STDFIL_FILE_LIST);
  PRect rect{};
  if (!list || !class_name || !pwin_get_rect(list, &rect)) return 0;
  // For an odd width the spare pixel goes to the preview: a list 201 wide keeps 100 and the
  // preview gets 101.
  const int32_t half = (rect.right - rect.left) / 2;
  pwin_set_pos(list, rect.left, rect.top, half, rect.bottom - rect.top);
  PWinCreate create{};
  create.class_name = class_name;
  create.text = "";
  create.rect = {rect.left + half, rect.top, rect.right, rect.bottom};
  create.parent = dialog;
  create.style = PWIN_STYLE_CHILD | PWIN_STYLE_BORDER;
  create.visible = true;
  g_stdfil.preview = pwin_create(create);
  return g_stdfil.preview;
}

// For a hook that destroys the preview itself; otherwise stdfil_get_preview would go on answering
// the dead handle.
void stdfil_forget_preview() { g_stdfil.preview = 0; }

WindowId stdfil_get_preview(WindowId dialog, int32_t control) {
  return g_stdfil.preview ? g_stdfil.preview : pwin_get_item(dialog, control);
}

void stdfil_redraw_item(WindowId dialog, int32_t control) {
  const WindowId window = stdfil_get_preview(dialog, control);
  if (window) ppaint_invalidate_rect(window, nullptr, true);
}

int32_t stdfil_get_typed_file_name(WindowId dialog, char* buffer, int32_t size) {
  // Emptied first, so a refused or missing name leaves an empty string and not the buffer's old
  // contents.
  if (buffer && size > 0) buffer[0] = 0;
  const std::string typed = pfiledlg_get_typed_name(dialog);
  // The length test keeps the subtraction from wrapping on short names. Case is ignored, so
  // "A.LNK" is refused too.
  if (typed.size() >= 4 && pcp1252_equal_nocase(std::string_view(typed).substr(typed.size() - 4), ".lnk")) return 0;
  return stdfil_copy(typed, buffer, size);
}

int32_t stdfil_get_chosen_path(WindowId dialog, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  char typed[kStdfilPathBytes];
  if (!stdfil_get_typed_file_name(dialog, typed, sizeof typed)) return 0;
  return stdfil_copy(pfiledlg_resolve(pfiledlg_get_folder(dialog), typed), buffer, size);
}

int32_t stdfil_get_folder(WindowId dialog, char* buffer, int32_t size) {
  const std::string typed = pfiledlg_get_typed_path(dialog);
  return stdfil_copy(typed.empty() ? pfiledlg_get_folder(dialog) : typed, buffer, size);
}

int32_t stdfil_selection_exists(WindowId dialog) {
  uint32_t attributes = 0;
  const std::string path = pfiledlg_get_typed_path(dialog);
  // The order matters: an empty path is never looked up, and the attributes are tested only once
  // they have been filled in. A folder counts as no.
  return !path.empty() && stdfil_attributes(path, &attributes) && !(attributes & PFILE_ATTR_DIRECTORY) ? 1 : 0;
}

// Tests run from the surest answer to the least: empty, missing drive, folder, file, refused
// character, missing parent, and what is left is a new name.
int32_t stdfil_check_file_name(const char* name, WindowId dialog, char* path) {
  if (path) path[0] = 0;
  std::string typed = name ? name : "";
  const size_t start = typed.find_first_not_of(' ');
  if (start == std::string::npos) return STDFIL_NAME_EMPTY;
  typed.erase(0, start);
  const bool drive = typed.size() >= 2 && typed[1] == ':';
  if (drive) {
    uint32_t attributes = 0;
    // The drive's root is looked up first, so a name on an absent drive is answered without
    // examining the rest.
    if (!stdfil_attributes(typed.substr(0, 2) + "\\", &attributes)) return STDFIL_NAME_NO_FOLDER;
  }
  // One trailing slash is dropped, so "docs\" is looked up as "docs" and "C:\" becomes "C:". A
  // lone "\" is kept because it means the root.
  if (typed.size() > 1 && (typed.back() == '\\' || typed.back() == '/')) typed.pop_back();
  const std::string folder = dialog ? pfiledlg_get_folder(dialog) : pfiledlg_current_folder();
  const std::string full = pfiledlg_resolve(folder, typed);
  uint32_t attributes = 0;
  const bool exists = !full.empty() && stdfil_attributes(full, &attributes);
  // The root and a bare drive count as folders even if their attributes cannot be read.
  if (typed == "\\" || (drive && typed.size() == 2) || (exists && (attributes & PFILE_ATTR_DIRECTORY))) {
    if (path) stdfil_copy(full, path, kStdfilPathBytes);
    return STDFIL_NAME_FOLDER;
  }
  if (exists) {
    if (path) stdfil_copy(full, path, kStdfilPathBytes);
    return STDFIL_NAME_FILE;
  }
  // The drive is cut off so that its colon is not taken for a refused character. A name holding
  // "*" or "?" skips the refused characters and goes on to the parent test.
  const std::string_view rest = std::string_view(typed).substr(drive ? 2 : 0);
  if (rest.find_first_of("*?") == std::string_view::npos && rest.find_first_of("[]:|<>+=;,\"") != std::string_view::npos)
    return STDFIL_NAME_REFUSED;
  const size_t slash = full.find_last_of("\\/");
  // A slash at index 2 or lower is kept, as it belongs to the root: "C:\a.txt" gives "C:\",
  // whereas "C:\docs\a.txt" gives "C:\docs".
  const std::string parent = slash == std::string::npos ? folder : full.substr(0, slash <= 2 ? slash + 1 : slash);
  uint32_t parent_attributes = 0;
  if (rest.empty() || rest.back() == '\\' || !stdfil_attributes(parent, &parent_attributes) ||
      !(parent_attributes & PFILE_ATTR_DIRECTORY))
    return STDFIL_NAME_NO_FOLDER;
  if (path) stdfil_copy(full, path, kStdfilPathBytes);
  return STDFIL_NAME_NEW;
}

int32_t stdfil_add_default_extension(char* name, int32_t size) {
  if (!name || !name[0] || !g_stdfil.dialog) return 0;
  const std::string extension = pfiledlg_get_default_extension(g_stdfil.dialog);
  // Only the last part is searched for a dot, so "C:\my.dir\notes" still gets an extension.
  const char* last = std::strrchr(name, '\\');
  if (extension.empty() || std::strchr(last ? last : name, '.')) return 0;
  const std::string with = std::string(name) + "." + extension;
  // Leaves the name untouched when the terminator would not fit: "notes" with "txt" makes 9
  // characters and needs a size of at least 10.
  if (static_cast<int32_t>(with.size()) >= size) return 0;
  stdfil_copy(with, name, size);
  return 1;
}

int32_t stdfil_hook_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  (void)lparam;
  if (message == MSG_INITDIALOG) {
    PRect rect{};
    pwin_get_rect(dialog, &rect);
    const PPoint screen = pwin_screen_size();
    // Half the space left over goes on each side: a dialog 400 wide on a screen 1000 wide starts
    // at 300.
    pwin_move(dialog, (screen.x - (rect.right - rect.left)) / 2, (screen.y - (rect.bottom - rect.top)) / 2);
    return 0;
  }
  if (message != MSG_COMMAND) return 0;
  // The low 16 bits hold the control's id and the high 16 bits its notification.
  const int32_t control = static_cast<int32_t>(wparam & 0xFFFF);
  const uint32_t notice = wparam >> 16;
  const WindowId types = pwin_get_item(dialog, STDFIL_TYPE_COMBO);
  const int32_t selected = pwin_send(types, PCTL_CB_GETCURSEL, 0, 0);
  if (control == 1) {
    // Without a default extension a name takes that of the type after the
    // chosen one (a filter led by "All files").
    const int32_t entries = pwin_send(types, PCTL_CB_GETCOUNT, 0, 0);
    if (pfiledlg_get_default_extension(dialog).empty() && selected >= 0 && selected + 1 < entries)
      pfiledlg_set_default_extension(dialog, stdfil_type_extension(selected + 1));
  } else if (control == STDFIL_TYPE_COMBO && notice == PCTL_CBN_SELCHANGE) {
    // A wildcard type such as "*.*" clears the extension, which is the state in which the OK
    // branch above borrows the next type's.
    pfiledlg_set_default_extension(dialog, stdfil_type_extension(selected));
  }
  return 0;
}
