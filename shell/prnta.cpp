// The print options and their dialog (224), the default printer, Page Setup
// (225) and its kept settings; see prnta.h.
#include "shell/prnta.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/message.h"
#include "core/ndworld.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlglist.h"
#include "flowline/clwnd.h"
#include "flowline/maputil.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "platform/pctl.h"
#include "platform/pmsg.h"
#include "platform/pprofile.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "script/var.h"
#include "shell/open.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kPrntaNoPrinter = 1;
constexpr int32_t kPrntaNoBitmaps = 6;
constexpr int32_t kPrntaOptionsDialog = 224;
constexpr int32_t kPrntaSetupDialog = 225;
constexpr int32_t kPrntaDeviceSize = 80;

// The start state: everything checked except the cross-reference, displays cropped without
// thumbnails, no selection scope, pages 1 to 32767 and one copy. prnta_reset_options copies this
// whole value back, so a new field of PrntaOptions needs its start value here, in the order of the
// struct.
const PrntaOptions kPrntaInitialOptions = {
    PRNTA_OPT_DISPLAY | PRNTA_OPT_ICON_OPTIONS | PRNTA_OPT_DESIGN | PRNTA_OPT_INDEX | PRNTA_OPT_FIRST_FRAME |
        PRNTA_OPT_SCREEN_IMAGE,
    PRNTA_DISPLAY_CROP, false, 0, 0, 1, PRNTA_LAST_PAGE, 1};

PrntaOptions g_prnta_options = kPrntaInitialOptions;
// Zero until a print root is chosen. prnta_show_options then falls back to the root of world 1.
NodeId g_prnta_root = 0;
// Tells whether g_prnta_settings holds anything. Other modules see the settings only through
// prnta_kept_settings, which returns null while this is false.
bool g_prnta_has_settings = false;
PprintSettings g_prnta_settings{};

// The check boxes of dialog 224 and the option bit each shows.
struct PrntaOptionBox {
  int32_t control;
  int32_t bit;
};
constexpr PrntaOptionBox kPrntaOptionBoxes[] = {
    {106, PRNTA_OPT_DESIGN},      {107, PRNTA_OPT_ICON_OPTIONS}, {108, PRNTA_OPT_INDEX},
    {114, PRNTA_OPT_CROSS_REF},   {109, PRNTA_OPT_DISPLAY},      {117, PRNTA_OPT_FIRST_FRAME},
    {119, PRNTA_OPT_SCREEN_IMAGE},
};

int32_t prnta_root_world() { return ndworld_node_world(g_prnta_root); }
// The test for a zero root comes first, so no world is looked up before a file has been chosen.
bool prnta_printing_library() { return g_prnta_root && ndworld_is_library(prnta_root_world()); }

// Copies at most 79 characters and always terminates, so a buffer that is given must hold
// kPrntaDeviceSize bytes. A null buffer means the caller does not want that part.
void prnta_copy_out(char* buffer, const char* text, size_t length) {
  if (!buffer) return;
  const size_t n = std::min(length, static_cast<size_t>(kPrntaDeviceSize - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

// Whether any icon of the map's columns is selected.
bool prnta_map_has_selection(NodeId map) {
  for (int32_t list = 2; list <= 4; ++list) {
    NodeId child = node_get_list_head(map, list);
    // The step limit ends the loop even if the chain of nodes should run in a circle.
    for (int32_t steps = 0; child && steps < 65536; ++steps, child = node_get_next(child)) {
      if (maputil_is_icon_selected(child)) return true;
    }
  }
  return false;
}

// ---- dialog 224 ----

int32_t g_prnta_kept_thumbnails = 0;
// Remembers which page choice was last made, so that a click on All empties the page fields only
// when the choice really changes.
bool g_prnta_all_checked = true;

// Runs after every command that leaves the dialog open, because almost any check box can change
// the answer. The index box (108) is not consulted: an index alone is not enough to print.
void prnta_update_ok(WindowId dialog) {
  const bool ok = prnta_ok_allowed(prnta_printing_library(), dlg_get_check(dialog, 106) != 0,
                                   dlg_get_check(dialog, 109) != 0, dlg_get_check(dialog, 107) != 0,
                                   dlg_get_check(dialog, 114) != 0);
  dlg_enable_item(dialog, 1, ok ? 1 : 0);
}

void prnta_enable_display_items(WindowId dialog, bool on) {
  for (int32_t id : {110, 111, 117, 119}) dlg_enable_item(dialog, id, on ? 1 : 0);
  // Thumbnails depend on two boxes: displays must be on and Crop must be the chosen size.
  dlg_enable_item(dialog, 112, on && dlg_get_check(dialog, 110) ? 1 : 0);
}

bool prnta_init_options_dialog(WindowId dialog) {
  char device[kPrntaDeviceSize], driver[kPrntaDeviceSize], port[kPrntaDeviceSize];
  if (!prnta_check_printer(device, driver, port)) return false;
  // Room for two names of up to 79 characters, the four of " on " and the terminator: 163 bytes of
  // 168.
  char line[2 * kPrntaDeviceSize + 8];
  std::snprintf(line, sizeof line, "%s on %s", device, port);
  dlg_set_item_text(dialog, 100, line);
  // In a library the same box and option bit restrict which icons are printed, so only the label
  // changes.
  if (prnta_printing_library()) dlg_set_item_text(dialog, 106, "Ref'd icons only");
  char title[256];
  prnta_file_title(title, sizeof title);
  dlg_set_item_text(dialog, 118, title);
  PrntaOptions& o = g_prnta_options;
  // The scope is taken afresh at each opening, since the selection may have changed since the last
  // one.
  o.scope = prnta_selection_scope(&o.scope_window);
  dlg_enable_item(dialog, 113, o.scope ? 1 : 0);
  dlg_set_check(dialog, 113, o.scope ? 1 : 0);
  // Without variables there is nothing to cross-reference. The bit must be cleared before the loop
  // below, which sets the boxes from the bits.
  if (var_count_variables(static_cast<uint32_t>(prnta_root_world())) == 0) {
    o.bits &= ~PRNTA_OPT_CROSS_REF;
    dlg_enable_item(dialog, 114, 0);
    dlg_enable_item(dialog, 116, 0);
  }
  for (const PrntaOptionBox& box : kPrntaOptionBoxes) dlg_set_check(dialog, box.control, (o.bits & box.bit) ? 1 : 0);
  const bool crop = (o.display_mode & PRNTA_DISPLAY_CROP) != 0;
  dlg_check_radio(dialog, 110, 111, crop ? 110 : 111);
  g_prnta_kept_thumbnails = (o.display_mode & PRNTA_DISPLAY_THUMBNAILS) ? 1 : 0;
  dlg_set_check(dialog, 112, g_prnta_kept_thumbnails);
  dlg_enable_item(dialog, 112, crop ? 1 : 0);
  // Has to follow the enabling of 112 above: with displays off, all their dependent items are
  // disabled whatever size is chosen.
  if (!(o.bits & PRNTA_OPT_DISPLAY)) {
    for (int32_t id : {110, 111, 112, 117, 119}) dlg_enable_item(dialog, id, 0);
  }
  // The page range and the number of copies are not carried over from the last printing; each
  // opening starts with all pages and one copy.
  dlg_check_radio(dialog, 102, 103, 102);
  g_prnta_all_checked = true;
  dlg_set_item_text(dialog, 101, "1");
  pwin_set_focus(pwin_get_item(dialog, 1));
  prnta_update_ok(dialog);
  return true;
}

// A page field: its number, or the fallback when it does not read as one.
int32_t prnta_read_page(WindowId dialog, int32_t id, int32_t fallback) {
  char text[32] = {};
  dlg_get_item_text(dialog, id, text, sizeof text);
  char* end = nullptr;
  // Reading stops at the first character that is not part of the number: "12x" gives 12, while an
  // empty field or "abc" gives the fallback. The result is held within 16 bits, so 40000 becomes
  // 32767.
  const long value = std::strtol(text, &end, 10);
  if (end == text) return fallback;
  if (value < -32768) return -32768;
  if (value > 32767) return 32767;
  return static_cast<int32_t>(value);
}

// Runs only on OK, so Cancel leaves the kept boxes, display mode, pages and copies as they were,
// apart from what the opening of the dialog itself has set.
void prnta_store_options(WindowId dialog) {
  PrntaOptions& o = g_prnta_options;
  o.selected_only = o.scope && dlg_get_check(dialog, 113);
  for (const PrntaOptionBox& box : kPrntaOptionBoxes) {
    if (dlg_get_check(dialog, box.control)) o.bits |= box.bit;
    else o.bits &= ~box.bit;
  }
  o.display_mode = 0;
  // Crop and thumbnails are recorded only while displays are printed; in the other cases the mode
  // is 0, which stands for full size.
  if (dlg_get_check(dialog, 109) && dlg_get_check(dialog, 110)) {
    o.display_mode = PRNTA_DISPLAY_CROP;
    if (dlg_get_check(dialog, 112)) o.display_mode |= PRNTA_DISPLAY_THUMBNAILS;
  }
  if (dlg_get_check(dialog, 102)) {
    o.first_page = 1;
    o.last_page = PRNTA_LAST_PAGE;
  } else {
    // A blank field leaves its end of the range open: From 5 with an empty To prints from page 5
    // to the last.
    o.first_page = prnta_read_page(dialog, 104, 1);
    o.last_page = prnta_read_page(dialog, 105, PRNTA_LAST_PAGE);
  }
  char copies[32] = {};
  dlg_get_item_text(dialog, 101, copies, sizeof copies);
  // Read as 64 bits and clamped before narrowing, so a huge entry cannot wrap: "5000" gives 999,
  // and an empty field reads as 0 and gives 1.
  o.copies = prnta_clamp_copies(std::strtoll(copies, nullptr, 10));
}

// OK and Cancel return at once because the dialog has ended; every other command falls through to
// the refresh of the OK button.
void prnta_options_command(WindowId dialog, int32_t id, int32_t code) {
  switch (id) {
    case 1:
      prnta_store_options(dialog);
      pwin_end_dialog(dialog, 1);
      return;
    case 2: pwin_end_dialog(dialog, 0); return;
    case 109: prnta_enable_display_items(dialog, dlg_get_check(dialog, 109) != 0); break;
    case 110:
      dlg_check_radio(dialog, 110, 111, 110);
      dlg_enable_item(dialog, 112, 1);
      // Brings back the thumbnail choice that was put aside when Full Size was selected.
      dlg_set_check(dialog, 112, g_prnta_kept_thumbnails);
      break;
    case 111:
      dlg_check_radio(dialog, 110, 111, 111);
      // The state must be saved before the box is cleared on the next line, or the return to Crop
      // would find it always unchecked.
      g_prnta_kept_thumbnails = dlg_get_check(dialog, 112);
      dlg_set_check(dialog, 112, 0);
      dlg_enable_item(dialog, 112, 0);
      break;
    case 102:
      if (!g_prnta_all_checked) {
        // Emptying the fields can send change notifications back here. They are ignored because
        // the field's length is then 0, so All stays chosen.
        g_prnta_all_checked = true;
        dlg_set_item_text(dialog, 104, "");
        dlg_set_item_text(dialog, 105, "");
      }
      dlg_check_radio(dialog, 102, 103, 102);
      break;
    case 103:
      g_prnta_all_checked = false;
      dlg_check_radio(dialog, 102, 103, 103);
      pwin_set_focus(pwin_get_item(dialog, 104));
      dlg_select_item_text(dialog, 104, 0, -1);
      break;
    case 104:
    case 105:
      // Typing a page checks From (clearing the fields for All does not).
      if (static_cast<uint32_t>(code) == PCTL_EN_CHANGE && dlg_get_item_text_length(dialog, id) > 0) {
        g_prnta_all_checked = false;
        dlg_set_check(dialog, 102, 0);
        dlg_set_check(dialog, 103, 1);
      }
      break;
    default: break;
  }
  prnta_update_ok(dialog);
}

// A failed initialisation ends the dialog with 0, the same result as Cancel, so the caller starts
// no job. The alert has already been shown by prnta_check_printer.
int32_t prnta_options_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  dlg_plain_dialog_hook(dialog, message, wparam, lparam);
  switch (message) {
    case MSG_INITDIALOG:
      if (!prnta_init_options_dialog(dialog)) pwin_end_dialog(dialog, 0);
      return 0;
    case MSG_COMMAND:
      prnta_options_command(dialog, static_cast<int32_t>(wparam & 0xFFFF), static_cast<int32_t>(wparam >> 16));
      return 1;
    default: return 0;
  }
}

// ---- dialog 225 ----

struct PrntaPaperChoice {
  int32_t paper;
  const char* name;
};
// The position in this table is also the position in the combo box: choosing the third entry gives
// index 2 and so A4. The setup procedure has the count 3 written into its loop and its range
// check, so a new paper must be added there too.
constexpr PrntaPaperChoice kPrntaPapers[] = {
    {PPRINT_PAPER_LETTER, "Letter"}, {PPRINT_PAPER_LEGAL, "Legal"}, {PPRINT_PAPER_A4, "A4"}};

int32_t prnta_setup_proc(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  dlg_plain_dialog_hook(dialog, message, wparam, lparam);
  if (message == MSG_INITDIALOG) {
    dlg_set_item_text(dialog, 100, g_prnta_settings.device);
    const WindowId list = pwin_get_item(dialog, 101);
    // A kept paper that is not in the table is shown as the first entry.
    int32_t chosen = 0;
    for (int32_t i = 0; i < 3; ++i) {
      dlg_list_add(dialog, 101, kPrntaPapers[i].name, kPrntaPapers[i].paper);
      if (kPrntaPapers[i].paper == g_prnta_settings.paper) chosen = i;
    }
    pwin_send(list, PCTL_CB_SETCURSEL, static_cast<uint32_t>(chosen), 0);
    dlg_check_radio(dialog, 102, 103, g_prnta_settings.orientation == PPRINT_LANDSCAPE ? 103 : 102);
    return 1;
  }
  if (message != MSG_COMMAND) return 0;
  const int32_t id = static_cast<int32_t>(wparam & 0xFFFF);
  if (id == 1) {
    const int32_t chosen = pwin_send(pwin_get_item(dialog, 101), PCTL_CB_GETCURSEL, 0, 0);
    // With nothing selected the combo box gives a negative index, and the kept paper stays as it
    // is.
    if (chosen >= 0 && chosen < 3) g_prnta_settings.paper = kPrntaPapers[chosen].paper;
    g_prnta_settings.orientation = dlg_get_check(dialog, 103) ? PPRINT_LANDSCAPE : PPRINT_PORTRAIT;
    pwin_end_dialog(dialog, 1);
  } else if (id == 2) {
    pwin_end_dialog(dialog, 0);
  }
  return 1;
}

}  // namespace

PrntaOptions& prnta_options() { return g_prnta_options; }

// Forgets the chosen file as well, so the next options dialog starts from the current piece unless
// a root is set first.
void prnta_reset_options() {
  g_prnta_options = kPrntaInitialOptions;
  g_prnta_root = 0;
}

int32_t prnta_clamp_copies(int64_t copies) {
  if (copies < 1) return 1;
  return copies > PRNTA_MAX_COPIES ? PRNTA_MAX_COPIES : static_cast<int32_t>(copies);
}

// For a piece, design windows alone are worth printing. For a library that box is only a filter,
// so one of the other three must be checked: design alone gives true for a piece and false for a
// library.
bool prnta_ok_allowed(bool library, bool design, bool display, bool icon_options, bool cross_ref) {
  if (!library && design) return true;
  return display || icon_options || cross_ref;
}

NodeId prnta_print_root() { return g_prnta_root; }

void prnta_file_title(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  // Emptied first, so a library that is not found leaves an empty title instead of old bytes.
  buffer[0] = 0;
  if (prnta_printing_library()) {
    const int32_t library = cllibs_find_library_by_world(prnta_root_world());
    if (library > 0) cllibs_get_library_name(library, buffer, size);
    return;
  }
  open_get_file_title(buffer, size);
}

NodeId prnta_selection_scope(WindowId* window) {
  // Cleared before any test, so the window is nonzero only together with a returned map.
  if (window) *window = 0;
  const WindowId front = wnd_get_front_window();
  if (!front) return 0;
  const int16_t kind = wnd_get_kind(front);
  if (kind != WND_KIND_MAP && !clwnd_is_library_window(front)) return 0;
  const NodeId map = maputil_get_window_map_icon(front);
  if (!map || !prnta_map_has_selection(map)) return 0;
  if (window) *window = front;
  return map;
}

int32_t prnta_show_options() {
  // A root set earlier by prnta_set_print_root is kept; only a missing one is replaced.
  if (!g_prnta_root) g_prnta_root = ndworld_node(1, NODE_ROOT);
  const int32_t result = dlg_run_plain_modal(kPrntaOptionsDialog, 0, prnta_options_proc, 0);
  return result == 1 ? 1 : 0;
}

int32_t prnta_get_default_printer(char* device, char* driver, char* port) {
  char value[3 * kPrntaDeviceSize] = {};
  pprofile_get_win_string("windows", "device", "", value, sizeof value);
  std::string name, drv, prt;
  if (value[0]) {
    // Cuts the value in place at its first two commas. "Laser,drv, LPT1:" becomes "Laser", "drv"
    // and "LPT1:"; a later comma would stay in the port. With "Laser" alone, driver and port come
    // out empty and the call still succeeds.
    const char* parts[3] = {value, nullptr, nullptr};
    char* p = value;
    for (int32_t i = 1; i < 3 && p; ++i) {
      p = std::strchr(p, ',');
      if (!p) break;
      *p++ = 0;
      while (*p == ' ') ++p;
      parts[i] = p;
    }
    name = parts[0];
    drv = parts[1] ? parts[1] : "";
    prt = parts[2] ? parts[2] : "";
  } else if (!pprint_default_destination(&name, &drv, &prt)) {
    return 0;
  }
  prnta_copy_out(device, name.c_str(), name.size());
  prnta_copy_out(driver, drv.c_str(), drv.size());
  prnta_copy_out(port, prt.c_str(), prt.size());
  return 1;
}

// Works in local buffers and copies out only after both tests have passed, so on failure the
// caller's buffers are untouched. The query receives the kept page settings, or null when none are
// kept.
int32_t prnta_check_printer(char* device, char* driver, char* port) {
  char d[kPrntaDeviceSize] = {}, r[kPrntaDeviceSize] = {}, p[kPrntaDeviceSize] = {};
  PprintCaps caps{};
  if (!prnta_get_default_printer(d, r, p) || !pprint_query(r, d, p, prnta_kept_settings(), &caps)) {
    message_alert(ALERT_PRINTING_CANCELLED, kPrntaNoPrinter);
    return 0;
  }
  if (!caps.bitblt) {
    message_alert(ALERT_PRINTING_CANCELLED, kPrntaNoBitmaps);
    return 0;
  }
  prnta_copy_out(device, d, std::strlen(d));
  prnta_copy_out(driver, r, std::strlen(r));
  prnta_copy_out(port, p, std::strlen(p));
  return 1;
}

int32_t prnta_page_setup() {
  char device[kPrntaDeviceSize] = {}, driver[kPrntaDeviceSize] = {}, port[kPrntaDeviceSize] = {};
  PprintSettings own{};
  // Stricter than prnta_get_default_printer, which accepts an empty driver or port: here all three
  // parts must be present.
  if (!prnta_get_default_printer(device, driver, port) || !device[0] || !driver[0] || !port[0] ||
      !pprint_destination_settings(driver, device, port, &own)) {
    message_alert(ALERT_PRINTING_CANCELLED, kPrntaNoPrinter);
    return 0;
  }
  // The printer's own settings are used only the first time; later openings show what was kept
  // from the one before.
  if (!g_prnta_has_settings) {
    g_prnta_settings = own;
    g_prnta_has_settings = true;
  }
  // Taken after the settings are filled in, so a cancelled first opening still keeps the printer's
  // own settings.
  const PprintSettings before = g_prnta_settings;
  const int32_t result = dlg_run_plain_modal(kPrntaSetupDialog, 0, prnta_setup_proc, 0);
  if (result != 1) {
    g_prnta_settings = before;
    return 0;
  }
  return 1;
}

void prnta_printer_settings_changed(const char* section) {
  if (!g_prnta_has_settings) return;
  // A null or empty section counts as a change that may concern the printer; any section other
  // than "windows" is ignored.
  if (section && *section && std::strcmp(section, "windows") != 0) return;
  char device[kPrntaDeviceSize] = {}, driver[kPrntaDeviceSize] = {}, port[kPrntaDeviceSize] = {};
  PprintSettings current{};
  // The device name alone decides: the same name keeps the settings even if the port differs. If
  // no default printer can be read, they are dropped.
  if (prnta_get_default_printer(device, driver, port) && pprint_destination_settings(driver, device, port, &current) &&
      std::strcmp(current.device, g_prnta_settings.device) == 0) {
    return;
  }
  prnta_release_printer();
}

void prnta_release_printer() {
  g_prnta_has_settings = false;
  g_prnta_settings = {};
}

// The pointer leads to the module's own storage, which Page Setup changes and
// prnta_release_printer clears, so callers should ask again instead of holding on to it.
const PprintSettings* prnta_kept_settings() { return g_prnta_has_settings ? &g_prnta_settings : nullptr; }

void prnta_set_print_root(NodeId icon) {
  const int32_t world = ndworld_node_world(icon);
  g_prnta_root = ndworld_node(world, ndworld_is_library(world) ? 2 : NODE_ROOT);
}

int32_t prnta_print_file(NodeId icon) {
  // Must come before the dialog, whose title, labels and variable count all depend on the print
  // root.
  prnta_set_print_root(icon);
  if (!prnta_show_options()) return 0;
  // A reversed range such as 9 to 5 holds no pages. No job is started, but the result is still 1
  // because the author confirmed the dialog.
  if (g_prnta_options.last_page < g_prnta_options.first_page) return 1;
  prnta_run_job();
  return 1;
}
