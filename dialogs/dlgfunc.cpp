// The Functions and Rename Function dialogs, and Load Function.
#include "dialogs/dlgfunc.h"

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/str.h"
#include "desk/wnd.h"
#include "dialogs/dlgvars.h"
#include "dialogs/stdfil.h"
#include "model/cllibs.h"
#include "platform/pctl.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "script/ev_scan.h"
#include "script/ucode.h"

namespace {

constexpr int32_t kDlgfuncSmallIcon = 24;
constexpr int32_t kDlgfuncReferenceKind = 3;
// Resource ids are a base plus the function's offset from its first id. For the third system
// function (SFUNC_FIRST + 2) the name is string 112 + 2 = 114 and the help is 368 + 2 = 370; the
// language functions count from 357 and 613 in the same way.
constexpr uint16_t kDlgfuncLanguageNames = 357;
constexpr uint16_t kDlgfuncLanguageHelp = 613;
constexpr uint16_t kDlgfuncSystemNames = 112;
constexpr uint16_t kDlgfuncSystemHelp = 368;
// Counts the terminator: dlgfunc_show_fields cuts the shown text to 3071 characters.
constexpr size_t kDlgfuncDescriptionMax = 3072;
constexpr size_t kDlgfuncPasteLineMax = 255;
constexpr int32_t kDlgfuncPathMax = 40;
constexpr int32_t kDlgfuncExportMax = 260;
constexpr int32_t kDlgfuncRenameField = 3;
constexpr const char* kDlgfuncFilter = "User Code (*.ucd;*.u32)|*.ucd;*.u32|";

// The custom-functions dialog of Load Function, in the form that asks about
// a library function whose name is taken: its controls.
constexpr int32_t kDlgfuncLoadDialog = 228;
constexpr int32_t kDlgfuncLoadList = 101;
constexpr int32_t kDlgfuncLoadDescription = 102;
constexpr int32_t kDlgfuncLoadHeading = 103;
constexpr int32_t kDlgfuncLoadTakenUser = 104;    // "... an existing function ..."
constexpr int32_t kDlgfuncLoadInvalid = 105;      // "... not a valid function name ..."
constexpr int32_t kDlgfuncLoadTakenSystem = 106;  // "... a system function ..."
constexpr int32_t kDlgfuncLoadDescLabel = 107;
constexpr int32_t kDlgfuncLoadNameLabel = 108;
constexpr int32_t kDlgfuncLoadName = 109;
constexpr int32_t kDlgfuncLoadOverwrite = 110;
constexpr int32_t kDlgfuncLoadRename = 111;
constexpr int32_t kDlgfuncLoadSkip = 112;
constexpr int32_t kDlgfuncLoadKeyword = 113;  // "... a reserved word ..."
constexpr size_t kDlgfuncLoadCaptionMax = 300;

// What the dialog remembers between messages. It is global, so the category outlives the window
// and is offered again at the next opening, until dlgfunc_reset_state or dlgfunc_library_closed
// puts it back.
struct DlgfuncState {
  int32_t category = DLGFUNC_GENERAL;
  // The function whose description has the focus, 0 when none. It is set on focus and cleared on
  // blur, and edits are saved to it rather than to whatever the list has selected by then.
  FunctionId edit_owner = 0;
  bool changed = false;
};
DlgfuncState g_dlgfunc;

DialogItem g_dlgfunc_items[] = {
    {DLG_ITEM_LIST, 0, DLGFUNC_CATEGORY, -1, DLGFUNC_GENERAL, 0},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// Category 0 is the current file's own functions, and DLGFUNC_LIBRARY_BASE + n those of library n.
// These can be edited and live in a world; the other categories list built-in functions whose
// texts come from resources.
bool dlgfunc_is_custom(int32_t category) { return category == 0 || category >= DLGFUNC_LIBRARY_BASE; }

// For a built-in category this still gives the current world, so a nonzero world does not show
// that the category is custom; callers test dlgfunc_is_custom as well.
int32_t dlgfunc_category_world(int32_t category) {
  if (category >= DLGFUNC_LIBRARY_BASE) return cllibs_get_library_world(category - DLGFUNC_LIBRARY_BASE);
  return dlgvars_current_world();
}

WindowId dlgfunc_item(WindowId dialog, int32_t id) { return pwin_get_item(dialog, id); }

// The function id travels as the item data that dlgfunc_fill_list stores with each entry. 0 stands
// for no selection, and callers treat it as no function.
FunctionId dlgfunc_selected(WindowId dialog) {
  const WindowId list = dlgfunc_item(dialog, DLGFUNC_LIST);
  const int32_t index = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
  if (index < 0) return 0;
  return static_cast<FunctionId>(pwin_send(list, PCTL_LB_GETITEMDATA, static_cast<uint32_t>(index), 0));
}

std::string dlgfunc_selected_name(WindowId dialog) {
  const WindowId list = dlgfunc_item(dialog, DLGFUNC_LIST);
  const int32_t index = pwin_send(list, PCTL_LB_GETCURSEL, 0, 0);
  if (index < 0) return {};
  std::string text;
  // The string is handed to the list box through a message parameter made for it, which must be
  // released once the message has been answered.
  const int32_t param = pctl_text_out_param(&text);
  pwin_send(list, PCTL_LB_GETTEXT, static_cast<uint32_t>(index), param);
  pctl_release_param(param);
  return text;
}

// A resource string, "" when absent.
std::string dlgfunc_string(uint32_t id) {
  const char* text = pres_find_string(static_cast<uint16_t>(id));
  return text ? text : "";
}

// The library file's path with middle folders elided to 40 characters.
std::string dlgfunc_library_path(int32_t world, FunctionId id) {
  SpecRoot* spec = ucode_locate_function_dll(world, id);
  if (!spec) return {};
  char shown[kDlgfuncPathMax + 1] = {};
  fspglue_get_display_name(spec, shown, sizeof shown, 1);
  // The spec found for the function belongs to this caller and is freed as soon as its name has
  // been written to the buffer.
  fspglue_free_spec(spec);
  return shown;
}

// Writes the edit field back to edit_owner, in the world of the category now chosen. The text goes
// into a movable block with its terminator, hence the size plus one; the block stays this
// function's to free after the call.
void dlgfunc_commit_description(WindowId dialog) {
  const int32_t world = dlgfunc_category_world(g_dlgfunc.category);
  const std::string text = pwin_get_text(dlgfunc_item(dialog, DLGFUNC_DESCRIPTION));
  MemHandle block = pmem_alloc(text.size() + 1, PMEM_MOVABLE);
  if (!block) return;
  std::memcpy(pmem_address(block), text.c_str(), text.size() + 1);
  ucode_set_function_description(world, g_dlgfunc.edit_owner, block);
  pmem_free(block);
}

// Follows one stay in the description field: focus notes the owner, a change marks it, and blur
// saves only if both are set. A change reported while there is no owner, such as text set by the
// program outside an edit, marks nothing, so merely showing a function never writes its
// description back.
void dlgfunc_description_notice(WindowId dialog, int32_t code) {
  if (!dlgfunc_is_custom(g_dlgfunc.category)) return;
  if (code == DLG_CODE_FOCUS) {
    g_dlgfunc.edit_owner = dlgfunc_selected(dialog);
    g_dlgfunc.changed = false;
  } else if (code == DLG_CODE_CHANGED) {
    if (g_dlgfunc.edit_owner) g_dlgfunc.changed = true;
  } else if (code == DLG_CODE_BLUR) {
    if (g_dlgfunc.edit_owner && g_dlgfunc.changed) dlgfunc_commit_description(dialog);
    g_dlgfunc.edit_owner = 0;
    g_dlgfunc.changed = false;
  }
}

// The call to paste is built from the field's text, so an edited first line counts even before it
// is saved; the selected name serves when that line has no closing bracket.
void dlgfunc_paste_selected(WindowId dialog) {
  std::string description = pwin_get_text(dlgfunc_item(dialog, DLGFUNC_DESCRIPTION));
  dlgvars_paste(dialog, dlgfunc_paste_text(description.c_str(), dlgfunc_selected_name(dialog).c_str()).c_str());
}

void dlgfunc_loaded(WindowId dialog) {
  wnd_set_small_icon(dialog, kDlgfuncSmallIcon);
  dlgvars_complete_categories(dlgfunc_item(dialog, DLGFUNC_CATEGORY), g_dlgfunc.category);
  dlgfunc_fill_list(dialog);
  dlgfunc_show_fields(dialog);
}

void dlgfunc_refill(WindowId dialog) {
  dlgfunc_fill_list(dialog);
  dlgfunc_show_fields(dialog);
}

}  // namespace

// Turns the first line of a description into a call to paste. "r := Area(w, [h]) in cm" is cut
// after the first ')', loses everything up to the first letter after ':', then its square
// brackets, and gives "Area(w, h)". Without a ')' the result is the name followed by "()"; a null
// description or name counts as empty.
std::string dlgfunc_paste_text(const char* description, const char* name) {
  std::string line = description ? description : "";
  if (line.size() > kDlgfuncPasteLineMax) line.resize(kDlgfuncPasteLineMax);
  line = line.substr(0, line.find_first_of("\r\n"));
  const size_t close = line.find(')');
  if (close == std::string::npos) return std::string(name ? name : "") + "()";
  line.resize(close + 1);
  // The result part ends at ':' if there is one, else at '='. Skipping on to the next letter
  // passes the '=' of ":=" and any spaces. The search runs on the line already cut at ')', so a
  // colon in later prose has no effect.
  size_t mark = line.find(':');
  if (mark == std::string::npos) mark = line.find('=');
  if (mark != std::string::npos) {
    size_t letter = mark + 1;
    while (letter < line.size() && !std::isalpha(static_cast<unsigned char>(line[letter]))) ++letter;
    line.erase(0, letter);
  }
  std::erase_if(line, [](char c) { return c == '[' || c == ']'; });
  return line;
}

// Gives 0 for a usable name, -1 for an empty one, without an alert, and otherwise the refusal
// code, which is also the alert's sub-message when show is set. The first test that fails decides.
// A function that already has the name is no obstacle if it is the one being renamed, so
// confirming an unchanged name passes.
int32_t dlgfunc_check_name(int32_t world, FunctionId id, const char* name, bool show) {
  if (!name || !*name) return -1;
  // The identifier must span the whole name: in "foo bar" it ends after 3 of 7 characters, so the
  // name is refused.
  const auto length = static_cast<int32_t>(std::strlen(name));
  int32_t refusal = 0;
  if (length > DLGFUNC_NAME_MAX) refusal = DLGFUNC_TOO_LONG;
  else if (sfunc_find_by_name(name) != 0) refusal = DLGFUNC_SYSTEM_NAME;
  else if (ev_scan_identifier_length(name) == 0 || ev_scan_identifier_length(name) != length) {
    refusal = DLGFUNC_NOT_IDENTIFIER;
  } else if (ev_scan_is_keyword(name)) refusal = DLGFUNC_KEYWORD;
  else if (const FunctionId other = ucode_find_function(world, name); other != 0 && other != id) {
    refusal = DLGFUNC_USER_NAME;
  }
  if (refusal && show) {
    if (refusal == DLGFUNC_TOO_LONG) message_alert(DLGFUNC_ALERT, refusal, DLGFUNC_NAME_MAX);
    else message_alert(DLGFUNC_ALERT, refusal);
  }
  return refusal;
}

// Renames the function and keeps its description in step. Only the first occurrence of the old
// name is looked at, and only if '(' follows at once: from Area to Size, "r := Area(w)" becomes "r
// := Size(w)", while "The Area is Area(w)" stays as it is, since its first Area is followed by a
// space. An unchanged description counts as success.
ErrorCode dlgfunc_rename_function(int32_t world, FunctionId id, const char* name) {
  char old_name[UCODE_NAME_SIZE] = {};
  // The old name must be fetched before the new one is set, as it is what the description is
  // searched for.
  ucode_get_function_name(world, id, old_name, sizeof old_name);
  if (const ErrorCode error = ucode_set_function_name(world, id, name)) return error;
  std::string description = ucode_get_function_description(world, id);
  const size_t at = old_name[0] ? description.find(old_name) : std::string::npos;
  const size_t after = at + std::strlen(old_name);
  // The not-found test comes first because the sum above has no meaning when there was no match.
  if (at == std::string::npos || after >= description.size() || description[after] != '(') return 0;
  description.replace(at, std::strlen(old_name), name);
  MemHandle block = pmem_alloc(description.size() + 1, PMEM_MOVABLE);
  if (!block) return ERR_OUT_OF_MEMORY;
  std::memcpy(pmem_address(block), description.c_str(), description.size() + 1);
  const ErrorCode error = ucode_set_function_description(world, id, block);
  pmem_free(block);
  return error;
}

int32_t dlgfunc_get_category() { return g_dlgfunc.category; }
void dlgfunc_reset_state() { g_dlgfunc = {}; }

// Rebuilds the list for the current category. Resetting it also drops the selection, so callers
// that want to keep a function selected select it again by id, and then call dlgfunc_show_fields
// to bring the other controls in line.
void dlgfunc_fill_list(WindowId dialog) {
  const WindowId list = dlgfunc_item(dialog, DLGFUNC_LIST);
  if (!list) return;
  // Redrawing is held back while the entries go in and must be turned on again below, or the list
  // would stay unpainted.
  pwin_send(list, MSG_SETREDRAW, 0, 0);
  pwin_send(list, PCTL_LB_RESETCONTENT, 0, 0);
  const int32_t category = g_dlgfunc.category;
  if (category == DLGFUNC_LANGUAGE) {
    // Ids without a name string are passed over, so gaps in the string table leave no blank
    // entries.
    for (FunctionId id = DLGFUNC_LANGUAGE_FIRST; id <= DLGFUNC_LANGUAGE_LAST; ++id) {
      const std::string name = dlgfunc_string(kDlgfuncLanguageNames + (id - DLGFUNC_LANGUAGE_FIRST));
      if (!name.empty()) dlgvars_add_entry(list, name.c_str(), id, false);
    }
  } else if (!dlgfunc_is_custom(category)) {
    for (FunctionId id = SFUNC_FIRST; id < SFUNC_FIRST + SFUNC_COUNT; ++id) {
      const SysFuncRecord* record = ev_sfunc_get_record(id);
      if (!record) continue;
      // "All" takes each record whose category lies below DLGFUNC_ALL; a single category takes
      // exact matches. Records numbered DLGFUNC_ALL or higher therefore stay out of "All".
      if (category == DLGFUNC_ALL ? record->category >= DLGFUNC_ALL : record->category != category) continue;
      std::string name = dlgfunc_string(kDlgfuncSystemNames + (id - SFUNC_FIRST));
      if (name.size() > static_cast<size_t>(DLGFUNC_NAME_MAX)) name.resize(DLGFUNC_NAME_MAX);
      if (!name.empty()) dlgvars_add_entry(list, name.c_str(), id, false);
    }
  } else if (const int32_t world = dlgfunc_category_world(category)) {
    // The list's handle goes through the callback's data pointer because a lambda used as a plain
    // function pointer cannot capture it. When the category has no world this branch is not
    // reached and the list stays empty.
    ucode_for_each_function(
        world,
        [](FunctionId id, const char* name, void* data) -> int32_t {
          dlgvars_add_entry(*static_cast<WindowId*>(data), name, id, false);
          return 1;
        },
        const_cast<WindowId*>(&list));
  }
  pwin_send(list, MSG_SETREDRAW, 1, 0);
  pwin_enable(dlgfunc_item(dialog, DLGFUNC_LOAD), dlgfunc_is_custom(category));
}

// Brings the fields and buttons in line with the list's selection. It must run after each change
// of selection, category or contents; with nothing selected the texts become empty and Rename,
// Unload and Paste go off.
void dlgfunc_show_fields(WindowId dialog) {
  const FunctionId id = dlgfunc_selected(dialog);
  const int32_t category = g_dlgfunc.category;
  const bool custom = dlgfunc_is_custom(category);
  const int32_t world = dlgfunc_category_world(category);
  const WindowId references = dlgfunc_item(dialog, DLGFUNC_REFERENCES);
  // Emptied for built-in functions too, so that references of the function shown before do not
  // linger.
  pwin_send(references, PCTL_LB_RESETCONTENT, 0, 0);
  std::string description, export_name, path;
  if (id && custom) {
    description = ucode_get_function_description(world, id);
    char routine[kDlgfuncExportMax + 1] = {};
    ucode_get_function_export_name(world, id, routine, sizeof routine);
    export_name = routine;
    path = dlgfunc_library_path(world, id);
    // Must come before the buttons are set: Unload depends on the number of entries this adds.
    dlgvars_add_references(references, kDlgfuncReferenceKind, world, id);
  } else if (id >= DLGFUNC_LANGUAGE_FIRST) {
    description = dlgfunc_string(kDlgfuncLanguageHelp + (id - DLGFUNC_LANGUAGE_FIRST));
  } else if (id) {
    description = dlgfunc_string(kDlgfuncSystemHelp + (id - SFUNC_FIRST));
  }
  if (description.size() > kDlgfuncDescriptionMax - 1) description.resize(kDlgfuncDescriptionMax - 1);
  pwin_set_text(dlgfunc_item(dialog, DLGFUNC_DESCRIPTION), description.c_str());
  pwin_set_text(dlgfunc_item(dialog, DLGFUNC_EXPORT_NAME), export_name.c_str());
  pwin_set_text(dlgfunc_item(dialog, DLGFUNC_LIBRARY_PATH), path.c_str());
  pwin_show(dlgfunc_item(dialog, DLGFUNC_EXPORT_LABEL), id && custom);
  const bool own = id && custom;
  pwin_enable(dlgfunc_item(dialog, DLGFUNC_RENAME), own);
  // A function can be unloaded only while the references list is empty. The Unload command tests
  // this button's state instead of counting again, so this line holds the rule for both.
  pwin_enable(dlgfunc_item(dialog, DLGFUNC_UNLOAD), own && pwin_send(references, PCTL_LB_GETCOUNT, 0, 0) == 0);
  // Off until the references list next sends a notice, because refilling that list has dropped its
  // selection.
  pwin_enable(dlgfunc_item(dialog, DLGFUNC_SHOW_ICON), false);
  pwin_enable(dlgfunc_item(dialog, DLGFUNC_DESCRIPTION), id != 0);
  // Built-in descriptions can be read but not edited; only custom functions have somewhere to
  // store a change.
  pwin_send(dlgfunc_item(dialog, DLGFUNC_DESCRIPTION), PCTL_EM_SETREADONLY, custom ? 0 : 1, 0);
  // Double-clicking in the list consults this button too, so the conditions for pasting are kept
  // here alone.
  pwin_enable(dlgfunc_item(dialog, DLGFUNC_PASTE),
              id && category != DLGFUNC_LANGUAGE && dlgvars_paste_target(dialog) != 0);
}

// Updates an open dialog after a function of the given world has changed, and selects that
// function. It does nothing when the dialog is closed or shows built-in functions or another
// world.
void dlgfunc_refresh(int32_t world, FunctionId id) {
  const WindowId dialog = wnd_find_kind(static_cast<int16_t>(DLGFUNC_DIALOG));
  if (!dialog || !dlgfunc_is_custom(g_dlgfunc.category)) return;
  if (dlgfunc_category_world(g_dlgfunc.category) != world) return;
  dlgfunc_fill_list(dialog);
  dlgvars_select_data(dlgfunc_item(dialog, DLGFUNC_LIST), id, false);
  dlgfunc_show_fields(dialog);
}

// Library n's category would otherwise go on naming a library that is gone, and later world
// lookups would ask for it.
void dlgfunc_library_closed(int32_t n) {
  if (g_dlgfunc.category == DLGFUNC_LIBRARY_BASE + n) g_dlgfunc.category = DLGFUNC_GENERAL;
}

namespace {

// The question about one taken name: asked of the file's functions, with
// the library's name for the caption; the name chosen by Rename.
struct DlgfuncClash {
  int32_t world = 0;
  std::string library;
  std::string name;
  bool system = false;
  std::string chosen;
};
// Carries the question to dlgfunc_clash_proc and the chosen name back. dlgfunc_load_all fills it
// before each dialog, copies the answer out and clears it, so only one question can be open at a
// time.
DlgfuncClash g_dlgfunc_clash;

// Which hidden text refuses a name as a function of the file; 0 when it
// may be taken.
int32_t dlgfunc_clash_refusal(int32_t world, const char* name) {
  // Unlike dlgfunc_check_name, this reports an empty name as invalid and makes no exception for an
  // existing function of the same name, since here a new function is to be declared. The result is
  // the id of the text to show.
  const auto length = static_cast<int32_t>(std::strlen(name));
  if (length == 0 || length > DLGFUNC_NAME_MAX || ev_scan_identifier_length(name) != length) return kDlgfuncLoadInvalid;
  if (ev_scan_is_keyword(name)) return kDlgfuncLoadKeyword;
  if (sfunc_find_by_name(name) != 0) return kDlgfuncLoadTakenSystem;
  if (ucode_find_function(world, name) != 0) return kDlgfuncLoadTakenUser;
  return 0;
}

// Shows the one hidden text that says why, in the list's place.
void dlgfunc_clash_say(WindowId dialog, int32_t text) {
  // All four texts are set on each call, so the reason shown before is hidden when a second
  // attempt fails for another reason.
  for (int32_t id : {kDlgfuncLoadTakenUser, kDlgfuncLoadInvalid, kDlgfuncLoadTakenSystem, kDlgfuncLoadKeyword}) {
    pwin_show(pwin_get_item(dialog, id), id == text);
  }
}

// Runs the question about one taken name. It ends with the id of the button pressed, which
// dlgfunc_load_all reads as the answer; a refused new name leaves it open for another try.
int32_t dlgfunc_clash_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  dlg_plain_dialog_hook(dialog, message, wparam, lparam);
  DlgfuncClash& clash = g_dlgfunc_clash;
  if (message == MSG_INITDIALOG) {
    // Centred on the screen, as the file dialog before it.
    PRect rect{};
    pwin_get_rect(dialog, &rect);
    const PPoint screen = pwin_screen_size();
    // Half the space left over goes on each side: a dialog 400 wide on a screen 1024 wide starts
    // at (1024 - 400) / 2 = 312.
    pwin_move(dialog, (screen.x - (rect.right - rect.left)) / 2, (screen.y - (rect.bottom - rect.top)) / 2);
    std::string caption = pwin_get_text(dialog);
    // The caption comes from the dialog's resource with %s as a place for the library's name. It
    // is replaced by hand, so percent signs within the name are not taken as formats.
    if (const size_t at = caption.find("%s"); at != std::string::npos) caption.replace(at, 2, clash.library);
    if (caption.size() > kDlgfuncLoadCaptionMax) caption.resize(kDlgfuncLoadCaptionMax);
    pwin_set_text(dialog, caption.c_str());
    // The list form's controls give way to the question's.
    for (int32_t id : {kDlgfuncLoadList, kDlgfuncLoadDescription, kDlgfuncLoadDescLabel, DLG_ID_OK}) {
      pwin_show(pwin_get_item(dialog, id), false);
    }
    for (int32_t id : {kDlgfuncLoadNameLabel, kDlgfuncLoadName, kDlgfuncLoadOverwrite, kDlgfuncLoadRename,
                       kDlgfuncLoadSkip}) {
      pwin_show(pwin_get_item(dialog, id), true);
    }
    pwin_set_text(pwin_get_item(dialog, kDlgfuncLoadHeading), (clash.name + "()").c_str());
    pwin_set_text(pwin_get_item(dialog, kDlgfuncLoadName), clash.name.c_str());
    // A system function cannot be replaced.
    pwin_enable(pwin_get_item(dialog, kDlgfuncLoadOverwrite), !clash.system);
    dlgfunc_clash_say(dialog, clash.system ? kDlgfuncLoadTakenSystem : kDlgfuncLoadTakenUser);
    return 1;
  }
  if (message != MSG_COMMAND) return 0;
  // The low 16 bits of wparam carry the control's id.
  const int32_t id = static_cast<int32_t>(wparam & 0xFFFF);
  if (id == kDlgfuncLoadRename) {
    std::string typed = pwin_get_text(pwin_get_item(dialog, kDlgfuncLoadName));
    const size_t first = typed.find_first_not_of(' ');
    // Trims spaces at both ends. In "  foo " the first other character is at 2 and the last at 4,
    // so 4 + 1 - 2 = 3 characters are kept. A field of spaces alone becomes empty and is refused
    // as invalid.
    typed = first == std::string::npos ? std::string() : typed.substr(first, typed.find_last_not_of(' ') + 1 - first);
    if (const int32_t refusal = dlgfunc_clash_refusal(clash.world, typed.c_str())) {
      dlgfunc_clash_say(dialog, refusal);
      return 1;
    }
    // Stored before the dialog ends, because the caller reads it as soon as the modal call
    // returns.
    clash.chosen = typed;
    pwin_end_dialog(dialog, kDlgfuncLoadRename);
  } else if (id == kDlgfuncLoadOverwrite && !clash.system) {
    pwin_end_dialog(dialog, kDlgfuncLoadOverwrite);
  } else if (id == kDlgfuncLoadSkip || id == DLG_ID_CANCEL) {
    pwin_end_dialog(dialog, id);
  }
  return 1;
}

// The library function entry declared under another script name: its
// routine's resource name and the library's location stored with it.
ErrorCode dlgfunc_load_renamed(int32_t world, SpecRoot* library, const std::string& name, const std::string& resource) {
  const FunctionId id = ucode_define_function(0, world, name.c_str());
  if (!id) return ERR_OUT_OF_MEMORY;
  // The routine keeps its own resource name while the function is known by the new script name,
  // which is what lets the two differ. The steps after this run only while there is no error, so
  // the first failure is the one returned, and the list is freed either way.
  ErrorCode error = ucode_set_function_dll_name(world, id, resource.c_str());
  FileSpecList* list = fspglue_new_spec_list();
  if (!list) return ERR_OUT_OF_MEMORY;
  if (!error) error = fspglue_spec_list_set_primary(list, library);
  if (!error) error = ucode_set_function_dll(world, id, list);
  fspglue_free_spec_list(list);
  return error;
}

// Declares every function of the library's index; a name the file's
// functions or the system's already have is asked about: Overwrite takes
// the file's function over, Rename declares it under the name typed, Skip
// leaves it and Cancel ends the loading. True when one was declared.
bool dlgfunc_load_all(int32_t world, SpecRoot* library, const std::vector<std::pair<std::string, std::string>>& index) {
  char shown[kDlgfuncExportMax + 1] = {};
  fspglue_get_display_name(library, shown, sizeof shown, 1);
  bool declared = false;
  for (const auto& entry : index) {
    // Tested at each entry rather than once for the whole index, so names declared earlier in this
    // loop, by Rename included, count as taken.
    const bool system = sfunc_find_by_name(entry.first.c_str()) != 0;
    if (system || ucode_find_function(world, entry.first.c_str()) != 0) {
      g_dlgfunc_clash = DlgfuncClash{world, shown, entry.first, system, {}};
      const int32_t answer = dlg_run_plain_modal(kDlgfuncLoadDialog, 0, dlgfunc_clash_proc, 0);
      // Copied out before the shared question is cleared on the next line.
      const std::string chosen = g_dlgfunc_clash.chosen;
      g_dlgfunc_clash = {};
      if (answer == kDlgfuncLoadRename) {
        // A rename is finished here; going on would load the entry under its taken name as well.
        if (dlgfunc_load_renamed(world, library, chosen, entry.second) == 0) declared = true;
        continue;
      }
      if (answer != kDlgfuncLoadOverwrite) {
        if (answer == kDlgfuncLoadSkip) continue;
        break;  // Cancel
      }
    }
    FunctionId id = 0;
    // Reached by names that were free and by those answered with Overwrite. An entry that fails to
    // load does not stop the others.
    if (ucode_load_from_library(world, library, entry.first.c_str(), &id) == 0) declared = true;
  }
  return declared;
}

}  // namespace

// Asks for a library file and loads one named function from it, or with a null or empty name
// everything in its index. True means at least one function was declared, false also that the file
// dialog was cancelled.
bool dlgfunc_load_function(int32_t world, const char* name) {
  SpecRoot* library = nullptr;
  FileDialogRequest request{};
  request.title_text = name && *name ? "Load Function %s" : "Load Function";
  request.filter_text = kDlgfuncFilter;
  request.result = &library;
  const FmtArg title_args[] = {FmtArg(name ? name : "")};
  // Once past this test the library's spec belongs to this function, so every path below must
  // reach the free at the end; an early return would leak it.
  if (stdfil_get_open_file(&request, title_args, 1) != 1 || !library) return false;
  std::vector<std::pair<std::string, std::string>> index;
  bool declared = false;
  // The index is read even when a single function is wanted, so a file whose index cannot be read
  // is refused before any loading is tried.
  if (ucode_read_index(library, &index) != 0) {
    message_alert(DLGFUNC_ALERT, DLGFUNC_NOT_LOADED);
  } else if (name && *name) {
    FunctionId id = 0;
    const ErrorCode error = ucode_load_from_library(world, library, name, &id);
    if (error == 21) {
      char path[kDlgfuncExportMax + 1] = {};
      fspglue_get_display_name(library, path, sizeof path, 1);
      message_alert(DLGFUNC_ALERT, DLGFUNC_NOT_IN_LIBRARY, path, name);
    }
    declared = error == 0;
  } else {
    declared = dlgfunc_load_all(world, library, index);
  }
  fspglue_free_spec(library);
  return declared;
}

// Routes the dialog's messages. Notices go on to the second switch, by control; the rest are
// answered in the first or passed to the default handler with the window's item table, or null if
// the window has no data.
int32_t dlgfunc_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      // The remembered category is written into the table before it is copied, so that the dialog
      // opens on it.
      g_dlgfunc_items[0].value = static_cast<int16_t>(g_dlgfunc.category);
      block->pointer = mem32_new_locked_copy(g_dlgfunc_items, sizeof g_dlgfunc_items);
      return 1;
    case DLG_MSG_KIND: return DLG_KIND_INDEPENDENT;
    case DLG_MSG_LOADED: {
      const DialogWindowData* data = dlg_get_window_data(dialog);
      // The default handling comes first; the icon, categories, list and fields are filled in
      // afterwards.
      const int32_t loaded = dlg_default_handler(message, block, data ? data->items : nullptr);
      dlgfunc_loaded(dialog);
      return loaded;
    }
    // Recomputes the fields and with them whether Paste has a target.
    case DLG_MSG_TITLE_CHANGED: dlgfunc_show_fields(dialog); return 0;
    case DLG_MSG_NOTIFY: break;
    default: {
      const DialogWindowData* data = dlg_get_window_data(dialog);
      return dlg_default_handler(message, block, data ? data->items : nullptr);
    }
  }
  const int32_t code = block->code;
  // The world of the category as it was when the notice came. The category case changes it
  // afterwards, but only calls dlgfunc_refill, which looks the world up anew.
  const int32_t world = dlgfunc_category_world(g_dlgfunc.category);
  switch (block->control) {
    case DLGFUNC_CATEGORY: {
      if (code != DLG_CODE_CHANGED) return 0;
      const WindowId box = dlgfunc_item(dialog, DLGFUNC_CATEGORY);
      const int32_t index = pwin_send(box, PCTL_CB_GETCURSEL, 0, 0);
      if (index < 0) return 0;
      const int32_t value = pwin_send(box, PCTL_CB_GETITEMDATA, static_cast<uint32_t>(index), 0);
      // Choosing the same category again must not refill the list, which would lose the selection.
      if (value == g_dlgfunc.category) return 0;
      g_dlgfunc.category = value;
      dlgfunc_refill(dialog);
      return 0;
    }
    case DLGFUNC_LIST:
      if (code == DLG_CODE_CHANGED) dlgfunc_show_fields(dialog);
      else if (code == DLG_CODE_DBLCLK && pwin_is_enabled(dlgfunc_item(dialog, DLGFUNC_PASTE))) {
        dlgfunc_paste_selected(dialog);
      }
      return 0;
    case DLGFUNC_REFERENCES:
      pwin_enable(dlgfunc_item(dialog, DLGFUNC_SHOW_ICON), true);
      if (code == DLG_CODE_DBLCLK) dlgvars_show_icon(dialog);
      return 0;
    case DLGFUNC_SHOW_ICON: dlgvars_show_icon(dialog); return 0;
    case DLGFUNC_DESCRIPTION: dlgfunc_description_notice(dialog, code); return 0;
    case DLGFUNC_LOAD:
      if (world && dlgfunc_is_custom(g_dlgfunc.category)) {
        dlgfunc_load_function(world, nullptr);
        // Refilled whatever the result, so the list matches the world even when loading was broken
        // off partway.
        dlgfunc_refill(dialog);
      }
      return 0;
    case DLGFUNC_RENAME:
      if (const FunctionId id = dlgfunc_selected(dialog); id && dlgfunc_is_custom(g_dlgfunc.category)) {
        // World and function id share the one context value, world in the high half: world 2 and
        // id 5 make 0x20005, which dlgfunc_rename_handler splits again. The id must therefore fit
        // in 16 bits.
        dlg_run_modal(DLGFUNC_RENAME_DIALOG, world << 16 | id, 0, nullptr);
        dlgfunc_fill_list(dialog);
        // The refill dropped the selection; the id still finds the function, since renaming
        // changes its name and not its id.
        dlgvars_select_data(dlgfunc_item(dialog, DLGFUNC_LIST), id, false);
        dlgfunc_show_fields(dialog);
      }
      return 0;
    case DLGFUNC_UNLOAD:
      if (const FunctionId id = dlgfunc_selected(dialog);
          id && pwin_is_enabled(dlgfunc_item(dialog, DLGFUNC_UNLOAD))) {
        ucode_delete_function(world, id);
        dlgfunc_refill(dialog);
      }
      return 0;
    case DLGFUNC_PASTE: dlgfunc_paste_selected(dialog); return 0;
    default: {
      const DialogWindowData* data = dlg_get_window_data(dialog);
      return dlg_default_handler(message, block, data ? data->items : nullptr);
    }
  }
}

// Handles the rename dialog for the function packed into its context. On loading it puts the
// present name in the field, and answers 0 if the id is not of class 1 or has no name. OK checks
// the name, with an alert on refusal, then renames and refreshes the Functions dialog; it answers
// 0 when either step fails.
int32_t dlgfunc_rename_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const int32_t world = block->context >> 16;
  const auto id = static_cast<FunctionId>(block->context & 0xFFFF);
  switch (message) {
    case DLG_MSG_LOADED: {
      char name[UCODE_NAME_SIZE] = {};
      if (ucode_get_function_class(id) != 1 || ucode_get_function_name(world, id, name, sizeof name) == 0) return 0;
      pwin_set_text(pwin_get_item(dialog, kDlgfuncRenameField), name);
      return 1;
    }
    case DLG_MSG_VALIDATE: {
      // Other buttons, Cancel among them, pass without the name being checked.
      if (block->control != DLG_ID_OK) return 1;
      const std::string name = pwin_get_text(pwin_get_item(dialog, kDlgfuncRenameField));
      if (dlgfunc_check_name(world, id, name.c_str(), true) != 0) return 0;
      if (dlgfunc_rename_function(world, id, name.c_str()) != 0) return 0;
      dlgfunc_refresh(world, id);
      return 1;
    }
    default: return dlg_default_handler(message, block, nullptr);
  }
}
