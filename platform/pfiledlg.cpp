// The file dialog over host folders. Its state is kept per dialog window
// (a hook may run another file dialog from within its own), and the folder
// it shows is its own: nothing here changes the process's current folder.
#include "platform/pfiledlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pdlgmgr.h"
#include "platform/pfile.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pres.h"

namespace {

// What one open dialog knows, kept from its MSG_INITDIALOG to its MSG_DESTROY. The request belongs
// to the caller of pfiledlg_run; folder and filter_index are working copies that are written back
// to it at MSG_DESTROY. filter_index counts from 1.
struct PfiledlgState {
  PFileDlgRequest* request;
  std::string folder;
  std::string default_extension;
  int32_t filter_index;
};

// A std::map keeps its elements in place when others are added or removed, so a pointer from
// pfiledlg_state survives the opening and closing of a nested dialog.
std::map<WindowId, PfiledlgState> g_pfiledlg_dialogs;
// The request of the dialog being made, until its MSG_INITDIALOG.
PFileDlgRequest* g_pfiledlg_starting = nullptr;

PfiledlgState* pfiledlg_state(WindowId dialog) {
  auto it = g_pfiledlg_dialogs.find(dialog);
  return it == g_pfiledlg_dialogs.end() ? nullptr : &it->second;
}

bool pfiledlg_is_separator(char c) { return c == '\\' || c == '/'; }

bool pfiledlg_is_folder(const std::string& path) {
  uint32_t attributes = 0;
  return pfile_get_attributes(path.c_str(), &attributes) == 0 && (attributes & PFILE_ATTR_DIRECTORY);
}

bool pfiledlg_is_file(const std::string& path) {
  uint32_t attributes = 0;
  return pfile_get_attributes(path.c_str(), &attributes) == 0 && !(attributes & PFILE_ATTR_DIRECTORY);
}

// "C:\a\b" -> "C:\a"; a root stays.
std::string pfiledlg_parent(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  if (at == std::string::npos) return path;
  // A separator at index 2 or before belongs to the root and is kept: "C:\a" gives "C:\", while
  // "C:\a\b" is cut at index 4 and gives "C:\a".
  if (at <= 2) return path.substr(0, at + 1);
  return path.substr(0, at);
}

std::string pfiledlg_join(const std::string& folder, std::string_view name) {
  if (!folder.empty() && pfiledlg_is_separator(folder.back())) return folder + std::string(name);
  return folder + "\\" + std::string(name);
}

bool pfiledlg_match_one(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative wildcard match with one backtrack point.
  size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pcp1252_lower(static_cast<unsigned char>(pattern[p])) ==
                                                       pcp1252_lower(static_cast<unsigned char>(name[n])))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Lets the latest '*' take one more character and tries the rest again: "*.txt" against
      // "a.b.txt" fails after the first dot, then matches from the second.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Answers a reference into the request's filters, which holds only until that list changes;
// pfiledlg_ok appends to it. An index outside 1 to the number of filters shows all files.
const std::string& pfiledlg_patterns(const PfiledlgState& s) {
  static const std::string all = "*.*";
  const auto& filters = s.request->filters;
  if (s.filter_index < 1 || static_cast<size_t>(s.filter_index) > filters.size()) return all;
  return filters[static_cast<size_t>(s.filter_index) - 1].patterns;
}

// Tells the hook of a change the dialog made itself, in the form of a MSG_COMMAND: the notice in
// the high 16 bits of wparam, the control's id in the low 16, the control's window as lparam. The
// hook's answer is ignored.
void pfiledlg_notify_hook(WindowId dialog, int32_t control, uint32_t notice) {
  PfiledlgState* s = pfiledlg_state(dialog);
  if (!s || !s->request->hook) return;
  s->request->hook(dialog, MSG_COMMAND, (notice << 16) | static_cast<uint32_t>(control),
                   static_cast<int32_t>(pwin_get_item(dialog, control)));
}

void pfiledlg_send_text(WindowId control, uint32_t message, uint32_t wparam, const std::string& text) {
  // The text travels as a 32-bit parameter made by pctl_text_param, which is released once the
  // send has returned.
  const int32_t param = pctl_text_param(text.c_str());
  pwin_send(control, message, wparam, param);
  pctl_release_param(param);
}

// The names of the folder's subfolders (folders) or of its files matching
// the patterns, sorted without regard to case.
std::vector<std::string> pfiledlg_sorted_names(const std::string& folder, bool folders, std::string_view patterns) {
  std::vector<std::string> names;
  PfileFindData data;
  PfileSearch search = 0;
  // The search takes every name and the filtering is done here, because a search knows one pattern
  // while a filter may list several separated by ';'.
  if (pfile_find_first(pfiledlg_join(folder, "*").c_str(), &search, &data) == 0) {
    do {
      if (((data.attributes & PFILE_ATTR_DIRECTORY) != 0) == folders && pfiledlg_match(data.name, patterns))
        names.push_back(std::move(data.name));
    } while (pfile_find_next(search, &data) == 0);
    pfile_find_close(search);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return pcp1252_compare_nocase(a.c_str(), b.c_str()) < 0; });
  return names;
}

// The folder list, the folder text, the drive combo and the file list of
// the dialog's folder.
void pfiledlg_refill(WindowId dialog) {
  PfiledlgState* s = pfiledlg_state(dialog);
  if (!s) return;
  pwin_set_text(pwin_get_item(dialog, PFILEDLG_FOLDER_TEXT), ppath_to_display(s->folder).c_str());
  std::vector<std::string> folders;
  // A root such as "C:\" has 3 characters and gets no entry for going up.
  if (s->folder.size() > 3) folders.push_back("[..]");
  // pfiledlg_command strips these brackets from a chosen entry, so the two places have to change
  // together.
  for (const std::string& name : pfiledlg_sorted_names(s->folder, true, "*")) folders.push_back("[" + name + "]");
  pctl_list_fill(pwin_get_item(dialog, PFILEDLG_FOLDER_LIST), folders);
  pfiledlg_fill_file_list(pwin_get_item(dialog, PFILEDLG_FILE_LIST), s->folder, pfiledlg_patterns(*s));
  const WindowId drives = pwin_get_item(dialog, PFILEDLG_DRIVE_COMBO);
  if (s->folder.size() >= 2 && s->folder[1] == ':') {
    const std::string drive = std::string(1, static_cast<char>(pcp1252_lower(static_cast<unsigned char>(s->folder[0])))) + ":";
    pfiledlg_send_text(drives, PCTL_CB_SELECTSTRING, static_cast<uint32_t>(-1), drive);
  }
}

// Runs once, at MSG_INITDIALOG and before the first pfiledlg_refill, which selects the current
// drive among the entries added here.
void pfiledlg_fill_types_and_drives(WindowId dialog) {
  PfiledlgState* s = pfiledlg_state(dialog);
  const WindowId types = pwin_get_item(dialog, PFILEDLG_TYPE_COMBO);
  for (const PFileDlgFilter& filter : s->request->filters) {
    pfiledlg_send_text(types, PCTL_CB_ADDSTRING, 0, filter.description);
  }
  if (s->filter_index >= 1) pwin_send(types, PCTL_CB_SETCURSEL, static_cast<uint32_t>(s->filter_index - 1), 0);
  const WindowId drives = pwin_get_item(dialog, PFILEDLG_DRIVE_COMBO);
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    if (!pfiledlg_is_folder(root)) continue;
    const std::string drive = std::string(1, letter) + ":";
    pfiledlg_send_text(drives, PCTL_CB_ADDSTRING, 0, drive);
  }
}

// The message carries a parameter that stands for text; the string is read only after the send,
// and the parameter is released before text is returned.
std::string pfiledlg_list_text(WindowId list, int32_t index) {
  std::string text;
  const int32_t out = pctl_text_out_param(&text);
  pwin_send(list, PCTL_LB_GETTEXT, static_cast<uint32_t>(index), out);
  pctl_release_param(out);
  return text;
}

// Only the last component counts, so the dot in "C:\v1.2\notes" is not taken for an extension. A
// closing dot does count: "notes." gets no default extension.
bool pfiledlg_final_part_has_extension(std::string_view path) {
  const size_t slash = path.find_last_of("\\/:");
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.find('.') != std::string_view::npos;
}

// OK with the typed name: a folder is entered, a pattern filters the list,
// a file ends the dialog after the checks the request asks for.
void pfiledlg_ok(WindowId dialog) {
  PfiledlgState* s = pfiledlg_state(dialog);
  std::string typed = pfiledlg_get_typed_name(dialog);
  // With nothing typed, OK acts on the selected file; without a selection it does nothing and the
  // dialog stays open.
  if (typed.empty()) {
    const WindowId list = pwin_get_item(dialog, PFILEDLG_FILE_LIST);
    const int32_t at = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
    if (at < 0) return;
    typed = pfiledlg_list_text(list, at);
  }
  if (typed.find_first_of("*?") != std::string::npos) {
    // The typed pattern joins the request's own filters and becomes the current one, so later
    // refills keep using it and the caller finds it there afterwards.
    s->request->filters.push_back({typed, typed});
    s->filter_index = static_cast<int32_t>(s->request->filters.size());
    pfiledlg_refill(dialog);
    return;
  }
  std::string path = pfiledlg_resolve(s->folder, typed);
  if (path.empty()) return;
  // Folders are tested before the default extension is added; otherwise typing "docs" could look
  // for "docs.txt" and never enter the folder.
  if (pfiledlg_is_folder(path)) {
    pfiledlg_set_folder(dialog, path);
    pwin_set_text(pwin_get_item(dialog, PFILEDLG_NAME_EDIT), "");
    return;
  }
  if (!s->default_extension.empty() && !pfiledlg_final_part_has_extension(path))
    path += "." + s->default_extension;
  const uint32_t flags = s->request->flags;
  const WindowId owner = dialog;
  const std::string shown = ppath_to_display(path);
  // Refused before the copy at the end, where snprintf would cut a path too long for its buffer
  // without a word. A length equal to the limit is refused too, which leaves a place for the
  // closing zero byte.
  if (static_cast<int32_t>(path.size()) >= PFILEDLG_NAME_BYTES) {
    pmodal_message_box(owner, (shown + "\nThe path is too long.").c_str(), pwin_get_text(dialog).c_str(),
                       PMB_OK | PMB_ICONEXCLAMATION);
    return;
  }
  // PFILEDLG_FILE_MUST_EXIST asks for this check as well, so a missing folder is told as such and
  // not as a missing file.
  if ((flags & (PFILEDLG_PATH_MUST_EXIST | PFILEDLG_FILE_MUST_EXIST)) && !pfiledlg_is_folder(pfiledlg_parent(path))) {
    pmodal_message_box(owner, (shown + "\nPath does not exist.\nCheck the path and try again.").c_str(),
                       pwin_get_text(dialog).c_str(), PMB_OK | PMB_ICONEXCLAMATION);
    return;
  }
  const bool exists = pfiledlg_is_file(path);
  if ((flags & PFILEDLG_FILE_MUST_EXIST) && !exists) {
    pmodal_message_box(owner, (shown + "\nFile not found.\nCheck the file name and try again.").c_str(),
                       pwin_get_text(dialog).c_str(), PMB_OK | PMB_ICONEXCLAMATION);
    return;
  }
  // The question is put only when the flag is set and the file exists; an answer other than yes
  // leaves the dialog open with the typed name.
  if ((flags & PFILEDLG_OVERWRITE_PROMPT) && exists &&
      pmodal_message_box(owner, (shown + " already exists.\nDo you want to replace it?").c_str(),
                         pwin_get_text(dialog).c_str(), PMB_YESNO | PMB_ICONEXCLAMATION) != PMB_IDYES)
    return;
  std::snprintf(s->request->file, sizeof s->request->file, "%s", path.c_str());
  pwin_end_dialog(dialog, 1);
}

// The dialog's own share of a command, after the hook left it.
void pfiledlg_command(WindowId dialog, int32_t control, uint32_t notice) {
  PfiledlgState* s = pfiledlg_state(dialog);
  if (!s) return;
  if (control == PFILEDLG_OK) {
    pfiledlg_ok(dialog);
  } else if (control == PFILEDLG_CANCEL) {
    pwin_end_dialog(dialog, 0);
  } else if (control == PFILEDLG_TYPE_COMBO && notice == PCTL_CBN_SELCHANGE) {
    const int32_t at = pwin_send(pwin_get_item(dialog, control), PCTL_CB_GETCURSEL, 0, 0);
    if (at >= 0) s->filter_index = at + 1;
    pfiledlg_refill(dialog);
  } else if (control == PFILEDLG_DRIVE_COMBO && notice == PCTL_CBN_SELCHANGE) {
    const WindowId combo = pwin_get_item(dialog, control);
    const int32_t at = pwin_send(combo, PCTL_CB_GETCURSEL, 0, 0);
    std::string text;
    const int32_t out = pctl_text_out_param(&text);
    pwin_send(combo, PCTL_CB_GETLBTEXT, static_cast<uint32_t>(at), out);
    pctl_release_param(out);
    // An entry such as "c:" becomes the root "c:\". Without a selection the text asked for above
    // goes unused.
    if (at >= 0) pfiledlg_set_folder(dialog, text + "\\");
  } else if (control == PFILEDLG_FOLDER_LIST && (notice == PCTL_LBN_DBLCLK || notice == PCTL_LBN_SELCHANGE)) {
    const WindowId list = pwin_get_item(dialog, control);
    const int32_t at = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
    if (at < 0) return;
    const std::string entry = pfiledlg_list_text(list, at);
    if (entry.size() < 2) return;
    // "[docs]" becomes "docs", and "[..]" becomes "..", which stands for the parent; the size test
    // above keeps the length from going below zero.
    const std::string name = entry.substr(1, entry.size() - 2);
    pfiledlg_set_folder(dialog, name == ".." ? pfiledlg_parent(s->folder) : pfiledlg_join(s->folder, name));
  } else if (control == PFILEDLG_FILE_LIST && notice == PCTL_LBN_SELCHANGE) {
    const WindowId list = pwin_get_item(dialog, control);
    const int32_t at = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
    if (at < 0) return;
    pwin_set_text(pwin_get_item(dialog, PFILEDLG_NAME_EDIT), pfiledlg_list_text(list, at).c_str());
    pfiledlg_notify_hook(dialog, PFILEDLG_NAME_EDIT, PCTL_EN_CHANGE);
  } else if (control == PFILEDLG_FILE_LIST && notice == PCTL_LBN_DBLCLK) {
    pfiledlg_ok(dialog);
  }
}

// The hook sees a message before pfiledlg_command does, and a nonzero answer from it ends the
// handling. Two messages differ: at MSG_INITDIALOG the hook runs last, on a filled dialog, and at
// MSG_DESTROY its answer is ignored. Messages that come before MSG_INITDIALOG find no state and
// are left alone.
int32_t pfiledlg_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_INITDIALOG) {
    PFileDlgRequest* request = g_pfiledlg_starting;
    // Cleared as soon as it is taken: the request belongs to this dialog alone, and the hook may
    // start another one before this branch returns.
    g_pfiledlg_starting = nullptr;
    PfiledlgState& s = g_pfiledlg_dialogs[dialog];
    s.request = request;
    // An index below 1 selects the first filter; one beyond the list is kept, and
    // pfiledlg_patterns then shows all files.
    s.filter_index = request->filter_index < 1 ? 1 : request->filter_index;
    s.default_extension = request->default_extension;
    s.folder = request->initial_folder;
    if (s.folder.empty() || !pfiledlg_is_folder(s.folder)) s.folder = pfiledlg_current_folder();
    // The folder is kept without a closing separator except at a root, as in pfiledlg_set_folder.
    // With one, going up would only drop the separator: the parent of "C:\a\" comes out as "C:\a".
    if (s.folder.size() > 3 && pfiledlg_is_separator(s.folder.back())) s.folder.pop_back();
    const std::string title = !request->title.empty() ? request->title
                              : (request->flags & PFILEDLG_SAVE) ? "Save As" : "Open";
    pwin_set_text(dialog, title.c_str());
    pwin_set_text(pwin_get_item(dialog, PFILEDLG_NAME_EDIT), request->file);
    pfiledlg_fill_types_and_drives(dialog);
    pfiledlg_refill(dialog);
    // Runs after the controls are filled, so the hook can change what it finds; it gets hook_param
    // in place of lparam.
    if (request->hook) request->hook(dialog, message, wparam, request->hook_param);
    return 1;
  }
  PfiledlgState* s = pfiledlg_state(dialog);
  if (!s) return 0;
  if (message == MSG_DESTROY) {
    if (s->request->hook) s->request->hook(dialog, message, wparam, lparam);
    // Looked up again because the hook has run in between. The folder and filter go back to the
    // request after a cancel as well as after OK.
    if ((s = pfiledlg_state(dialog))) {
      s->request->folder = s->folder;
      s->request->filter_index = s->filter_index;
    }
    g_pfiledlg_dialogs.erase(dialog);
    return 0;
  }
  if (s->request->hook && s->request->hook(dialog, message, wparam, lparam)) return 1;
  if (message != MSG_COMMAND) return 0;
  // The low 16 bits of wparam are the control's id and the high 16 the notice: 0x00010460 is
  // notice 1 from control 0x460.
  pfiledlg_command(dialog, static_cast<int32_t>(wparam & 0xFFFF), wparam >> 16);
  return 1;
}

}  // namespace

std::string pfiledlg_current_folder() {
  std::error_code error;
  // The error_code form does not throw when the current folder cannot be read, for instance
  // because it was removed; "C:\" stands in then.
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string("C:\\") : ppath_from_host(here.string());
}

// Splits the patterns at ';' and stops at the first that matches; in "*.bmp; *.ico" the blank
// before "*.ico" is dropped. Empty pieces match nothing, so an empty list finds no name.
bool pfiledlg_match(std::string_view name, std::string_view patterns) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view pattern = patterns.substr(start, end - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
    if (!pattern.empty() && pfiledlg_match_one(name, pattern)) return true;
    start = end + 1;
  }
  return false;
}

int32_t pfiledlg_fill_file_list(WindowId list, std::string_view folder, std::string_view patterns) {
  const std::vector<std::string> names = pfiledlg_sorted_names(std::string(folder), false, patterns);
  pctl_list_fill(list, names);
  return static_cast<int32_t>(names.size());
}

// Chooses a base from the way the name begins, then walks the rest part by part. From the folder
// "C:\a\b", "..\c" gives "C:\a\c", "\c" gives "C:\c" and "D:x" gives "D:\x". The result need not
// exist, and a blank name gives "".
std::string pfiledlg_resolve(std::string_view folder, std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  if (name.empty()) return "";
  std::string base;
  std::string windows;  // a typed host path's Windows form, which rest may view
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    base = std::string(name.substr(0, 2)) + "\\";
    rest = name.substr(2);
    if (!rest.empty() && pfiledlg_is_separator(rest.front())) rest.remove_prefix(1);
  } else if (name.size() >= 2 && pfiledlg_is_separator(name[0]) && pfiledlg_is_separator(name[1])) {
    return std::string(name);  // a network path is taken as written
  } else if (name.front() == '/') {
    // A host path is taken as it stands: its Windows form names the same
    // place whatever drive the dialog's folder is on.
    windows = ppath_from_host(pcp1252_to_utf8(name));
    // Relies on the Windows form beginning with a root of 3 characters, such as "C:\".
    base = windows.substr(0, 3);
    rest = std::string_view(windows).substr(3);
  } else if (pfiledlg_is_separator(name.front())) {
    base = folder.size() >= 2 && folder[1] == ':' ? std::string(folder.substr(0, 2)) + "\\" : "\\";
    rest = name.substr(1);
  } else {
    base = std::string(folder);
  }
  std::string path = base;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      // Going up stops at the root, since pfiledlg_parent leaves "C:\" as it is: "C:\..\..\x"
      // gives "C:\x".
      path = pfiledlg_parent(path);
    } else if (!part.empty() && part != ".") {
      path = pfiledlg_join(path, part);
    }
    start = end + 1;
  }
  return path;
}

// Joins the main template with the request's optional child template and runs the dialog to its
// end. A null request, a missing main template or a negative modal result gives -1; a child
// template that is not found is left out and the dialog runs without it.
int32_t pfiledlg_run(PFileDlgRequest* request) {
  if (!request) return -1;
  const ResDialog* frame = pres_find_dialog(PFILEDLG_TEMPLATE);
  if (!frame) return -1;
  // Items and header are copied, so the additions below do not touch the template itself.
  std::vector<ResDialogItem> items(frame->items.begin(), frame->items.end());
  ResDialog header = *frame;
  const ResDialog* child = request->child_template ? pres_find_dialog(request->child_template) : nullptr;
  if (child) {
    // The child's controls go below the placeholder's top-left, and the
    // dialog grows by the child's height.
    const auto placeholder = std::find_if(items.begin(), items.end(),
                                          [](const ResDialogItem& i) { return i.id == PFILEDLG_PLACEHOLDER; });
    const int16_t x = placeholder != items.end() ? placeholder->x : 0;
    // Without a placeholder the child starts just under the dialog's original height, which is
    // read before it grows.
    const int16_t y = placeholder != items.end() ? placeholder->y : header.cy;
    for (ResDialogItem item : child->items) {
      item.x = static_cast<int16_t>(item.x + x);
      item.y = static_cast<int16_t>(item.y + y);
      items.push_back(item);
    }
    header.cy = static_cast<int16_t>(header.cy + child->cy);
    // The width grows only when the child reaches beyond it: a frame of 200 with x at 5 and a
    // child of 210 becomes 215.
    header.cx = std::max(header.cx, static_cast<int16_t>(child->cx + x));
    header.id = child->id;
  }
  // The earlier value is put back after the run, so a dialog that fails before its MSG_INITDIALOG
  // leaves no stale request behind for the next one.
  PFileDlgRequest* outer = g_pfiledlg_starting;
  g_pfiledlg_starting = request;
  const int32_t result = pdlgmgr_run_modal(header, items, request->owner, pfiledlg_proc, 0, nullptr);
  g_pfiledlg_starting = outer;
  return result < 0 ? -1 : result;
}

PFileDlgRequest* pfiledlg_get_request(WindowId dialog) {
  PfiledlgState* s = pfiledlg_state(dialog);
  return s ? s->request : nullptr;
}

// Only leading spaces are stripped; a name of spaces alone counts as empty.
std::string pfiledlg_get_typed_name(WindowId dialog) {
  std::string text = pwin_get_text(pwin_get_item(dialog, PFILEDLG_NAME_EDIT));
  const size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

std::string pfiledlg_get_folder(WindowId dialog) {
  PfiledlgState* s = pfiledlg_state(dialog);
  return s ? s->folder : std::string();
}

// Resolves the name as OK would, but without the default extension, which pfiledlg_ok adds only
// later.
std::string pfiledlg_get_typed_path(WindowId dialog) {
  PfiledlgState* s = pfiledlg_state(dialog);
  const std::string typed = pfiledlg_get_typed_name(dialog);
  if (!s || typed.empty()) return "";
  return pfiledlg_resolve(s->folder, typed);
}

std::string pfiledlg_get_default_extension(WindowId dialog) {
  PfiledlgState* s = pfiledlg_state(dialog);
  return s ? s->default_extension : std::string();
}

void pfiledlg_set_default_extension(WindowId dialog, std::string_view extension) {
  // Keeps at most 3 characters, so "html" becomes "htm"; the dot is left out because pfiledlg_ok
  // puts it in.
  if (PfiledlgState* s = pfiledlg_state(dialog)) s->default_extension = std::string(extension.substr(0, 3));
}

int32_t pfiledlg_get_filter_index(WindowId dialog) {
  PfiledlgState* s = pfiledlg_state(dialog);
  // 0 is no working index, since MSG_INITDIALOG raises it to at least 1, so it marks a window
  // without an open file dialog.
  return s ? s->filter_index : 0;
}

// Changes the folder of an open dialog; one that is not found leaves everything as it was. The new
// folder is stored and the lists are refilled before the hook is told, so the hook already reads
// the new state.
bool pfiledlg_set_folder(WindowId dialog, std::string_view folder) {
  PfiledlgState* s = pfiledlg_state(dialog);
  std::string path(folder);
  if (!s || !pfiledlg_is_folder(path)) return false;
  if (path.size() > 3 && pfiledlg_is_separator(path.back())) path.pop_back();
  s->folder = path;
  pfiledlg_refill(dialog);
  pfiledlg_notify_hook(dialog, PFILEDLG_FOLDER_LIST, PFILEDLG_FOLDER_CHANGED);
  return true;
}
