// The calculation window.
#include "dialogs/dlgcalc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ini.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgitm.h"
#include "dialogs/dlgnode.h"
#include "engine/exkernel.h"
#include "flowline/maputil.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pctl.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "script/ev_parse.h"

namespace {

// Edits an icon's calculation in a modeless window whose messages all enter through
// dlgcalc_handler. Loading fills the editor through the item table, after which each change marks
// the window's own DlgcalcData as modified. Storing runs dlgcalc_commit first and the closing
// actions for OK second, either on a window that stays open or as part of closing it. The open
// windows share one font, counted up on loading and down on closing. Outside callers reach a
// window by its icon, and dlgcalc_find_window does the lookup.
constexpr char kDlgcalcSection[] = "Preferences";
constexpr char kDlgcalcFaceKey[] = "CalcFont";
constexpr char kDlgcalcSizeKey[] = "CalcSize";
constexpr char kDlgcalcDefaultFace[] = "MS Sans Serif";
constexpr int16_t kDlgcalcDefaultSize = 8;
constexpr int32_t kDlgcalcAskAlert = 8;
constexpr int32_t kDlgcalcAskSave = 1;   // sub-messages of alert 8
constexpr int32_t kDlgcalcAskClose = 2;
constexpr int32_t kDlgcalcNoMemory = 4;  // sub-message of alert 9
constexpr uint32_t kDlgcalcCompileOptions = 1;
constexpr size_t kDlgcalcPlaceSize = 10;
constexpr int32_t kDlgcalcTitleMax = 410;

// The one row ties the editor to the calculation property, so loading, validating and storing are
// done by the item code and not by this handler.
constexpr DialogItem kDlgcalcItems[] = {
    {DLG_ITEM_CALCULATION, 0, DLGCALC_EDITOR, NODE_PROP_CALC, 0, 0},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// The handler's own data.
struct DlgcalcData {
  // Set by the editor's change notices; while it is 0, saving and closing go ahead without a
  // question.
  int32_t modified;
  // Set while the editor is being torn down, so that notices it sends then are not taken for
  // edits.
  int32_t closing;
  // Set while dlgcalc_save runs the closing actions on a window that stays open; dlgcalc_closing
  // then leaves the editor and the font alone.
  int32_t no_free;
  // Stays 0 until the stored text is in the editor, so filling it does not count as a change.
  int32_t loaded;
};

// The shared font and its users.
GdiId g_dlgcalc_font = 0;
// One count for each loaded window, even when no font could be made; the font may be deleted only
// at 0.
int32_t g_dlgcalc_font_users = 0;
NodeId g_dlgcalc_last_opened = 0;

// The handler's record lies directly behind the framework's DialogWindowData. The size check keeps
// a window with a smaller own block from being read past its end, so callers must expect null.
DlgcalcData* dlgcalc_data(WindowId dialog) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data || data->own_size < static_cast<int32_t>(sizeof(DlgcalcData))) return nullptr;
  return reinterpret_cast<DlgcalcData*>(data + 1);
}

// Prefers the table the window carries and falls back on the static one, so the result is never
// null.
const DialogItem* dlgcalc_items(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data && data->items ? data->items : kDlgcalcItems;
}

// The settings give the size in points, and the height is negative to ask for character height,
// not cell height. Adding 36 rounds to the nearest pixel: size 8 gives (768 + 36) / 72 = 11, so
// the height is -11.
GdiId dlgcalc_make_font() {
  PgdiFont font{};
  char face[32] = {};
  int16_t size = 0;
  dlgcalc_get_font(face, &size);
  std::snprintf(font.face, sizeof font.face, "%s", face);
  // Points at the screen's 96 pixels an inch.
  font.height = -((size * 96 + 36) / 72);
  return ptext_create_font(font);
}

// The editor fills the client area with its border outside it.
void dlgcalc_fit_editor(WindowId dialog) {
  const WindowId editor = pwin_get_item(dialog, DLGCALC_EDITOR);
  PRect client{};
  if (!editor || !pwin_get_client_rect(dialog, &client)) return;
  // One pixel more on each side pushes the border out of sight: a client area of 300 by 200 gets
  // an editor of 302 by 202 placed at -1, -1.
  pwin_set_pos(editor, -1, -1, client.right - client.left + 2, client.bottom - client.top + 2);
}

// Stores the window's rectangle in work-area coordinates, led by 0.
void dlgcalc_store_place(WindowId dialog, NodeId icon) {
  // A maximized window is skipped so that the last ordinary place stays stored.
  if (!icon || pwin_is_maximized(dialog)) return;
  PRect rect{};
  if (!dlg_window_rect_in_main(dialog, &rect)) return;
  const PPoint top_left = wndpt_screen_to_work_area({rect.left, rect.top}, 0);
  const PPoint bottom_right = wndpt_screen_to_work_area({rect.right, rect.bottom}, 0);
  const int32_t values[] = {0, top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  uint8_t bytes[kDlgcalcPlaceSize] = {};
  for (size_t i = 0; i < 5; ++i) {
    // Values are clamped to 16 bits before the cast, so a far-off coordinate saturates and does
    // not wrap. The low byte goes first: 300 is stored as 2C 01 and -1 as FF FF.
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(values[i], -32768, 32767)));
    bytes[i * 2] = static_cast<uint8_t>(v & 0xFF);
    bytes[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
  }
  ndgroup_set_prop(icon, DLGCALC_PLACE_PROP, bytes, sizeof bytes);
}

// The saved place in main-window coordinates; false without a usable one.
bool dlgcalc_saved_place(NodeId icon, PRect* out) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, DLGCALC_PLACE_PROP, &length);
  if (!value || length < kDlgcalcPlaceSize) return false;
  // The cast through int16_t brings the sign back, so FF FF reads as -1; windows left of or above
  // the work area's origin need this.
  auto field = [value](size_t i) {
    return static_cast<int32_t>(static_cast<int16_t>(value[i * 2] | value[i * 2 + 1] << 8));
  };
  // Only the top left corner is converted. The size comes from the differences of the stored
  // values, which a shift of origin does not alter.
  const PPoint top_left = wndpt_work_area_to_screen({field(1), field(2)}, 0);
  // Too small or inverted rectangles grow to the minimum: left 100 and right 200 give a width of
  // 150, not 100.
  const int32_t width = std::max(field(3) - field(1), DLGCALC_MIN_WIDTH);
  const int32_t height = std::max(field(4) - field(2), DLGCALC_MIN_HEIGHT);
  *out = {top_left.x, top_left.y, top_left.x + width, top_left.y + height};
  return true;
}

// False leaves the window untouched, and the handler then lets the framework choose the place.
bool dlgcalc_place(WindowId dialog, NodeId icon) {
  PRect rect{};
  if (!dlgcalc_saved_place(icon, &rect)) return false;
  // The screen may have changed since the place was stored, so the rectangle is corrected before
  // the window moves there.
  wnd_keep_rect_on_screen(&rect);
  pwin_set_pos(dialog, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  return true;
}

// Validation and storing as OK does: the compile runs with the
// calculation options, a snapshot of the icon is taken first.
int32_t dlgcalc_commit(DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  // The snapshot must exist before the items store anything; without it the commit ends here with
  // nothing written.
  if (!dlgnode_take_backup(dialog, icon)) {
    message_alert(ALERT_DIALOG_FAILED, kDlgcalcNoMemory);
    return 0;
  }
  // The former options are put back right after the items have run, whether they passed or not, so
  // other compiles keep their own settings.
  const uint32_t saved = ev_parse_set_options(kDlgcalcCompileOptions);
  const int32_t stored = dlgitm_run_all(dialog, dlgcalc_items(dialog), DLG_CODE_VALIDATE);
  ev_parse_set_options(saved);
  dlgnode_discard_backup(dialog);
  return stored;
}

// The closing actions of result 1: the has-calculation attribute follows
// the stored calculation and the map shows it.
void dlgcalc_after_store(NodeId icon) {
  uint16_t length = 0;
  // Only the presence of the property counts, not its length; when storing has removed it, the
  // attribute is cleared.
  node_set_attr(icon, NODE_ATTR_HAS_CALC, ndgroup_find_prop(icon, NODE_PROP_CALC, &length) ? 1 : 0);
  maputil_redraw_icon_glyph(icon);
}

// Message 52: 1 when there was nothing to save or it was stored.
int32_t dlgcalc_save(DialogMessage* block) {
  DlgcalcData* data = dlgcalc_data(block->dialog);
  if (!data || !data->modified) return 1;
  if (!dlgcalc_commit(block)) return 0;
  // Must be set before the closing actions run, or dlgcalc_closing would destroy the editor of a
  // window that stays open.
  data->no_free = 1;
  // Works on a copy so that the caller's block keeps its own control value.
  DialogMessage closing = *block;
  closing.control = DLG_ID_OK;
  dlgcalc_handler(DLG_MSG_CLOSING, &closing);
  // The record is looked up again after the handler has run, and modified is cleared only now
  // because dlgcalc_closing reads it to mark the piece as changed.
  if ((data = dlgcalc_data(block->dialog))) {
    data->no_free = 0;
    data->modified = 0;
  }
  return 1;
}

std::string dlgcalc_icon_name(NodeId icon) {
  char name[kDlgcalcTitleMax] = {};
  clib_format_icon_name(icon, name, sizeof name);
  return name;
}

// Messages 48 and 49: 1 when the author cancelled (or the text did not
// compile, so the caller must not go on), else 0.
int32_t dlgcalc_ask_save(DialogMessage* block, bool close) {
  const DlgcalcData* data = dlgcalc_data(block->dialog);
  // 2 stands for going on without saving, so an unchanged window passes straight to the close
  // below.
  int32_t answer = 2;
  if (data && data->modified) {
    pwin_bring_to_front(block->dialog);
    const std::string name = dlgcalc_icon_name(static_cast<NodeId>(block->context));
    answer = message_alert(kDlgcalcAskAlert, kDlgcalcAskSave, name.c_str());
    if (answer == 3) return 1;
    // A failed store counts as a cancel: the window stays open with its text even when the caller
    // wanted it closed.
    if (answer == 1 && !dlgcalc_save(block)) return 1;
  }
  // Cancel is right even after a store, since dlgcalc_save has already run the actions for OK.
  if (close) dlg_close_modeless(block->dialog, DLG_ID_CANCEL);
  return 0;
}

// The close box: Yes stores as OK does and closes only when it was stored.
void dlgcalc_close_box(DialogMessage* block) {
  const DlgcalcData* data = dlgcalc_data(block->dialog);
  if (!data || !data->modified) {
    dlg_close_modeless(block->dialog, DLG_ID_CANCEL);
    return;
  }
  const std::string name = dlgcalc_icon_name(static_cast<NodeId>(block->context));
  const int32_t answer = message_alert(kDlgcalcAskAlert, kDlgcalcAskClose, name.c_str());
  if (answer == 1) {
    // By now modified is 0, so closing with OK does not mark the piece as changed a second time.
    // An answer other than 1 or 2 leaves the window open with its edits.
    if (dlgcalc_save(block)) dlg_close_modeless(block->dialog, DLG_ID_OK);
  } else if (answer == 2) {
    dlg_close_modeless(block->dialog, DLG_ID_CANCEL);
  }
}

// Pairs with the count taken in dlgcalc_loaded. The count does not drop below 0, and the handle is
// zeroed so that the next window makes a new font.
void dlgcalc_release_font() {
  if (g_dlgcalc_font_users > 0) --g_dlgcalc_font_users;
  if (g_dlgcalc_font_users == 0 && g_dlgcalc_font) {
    pgdi_delete_object(g_dlgcalc_font);
    g_dlgcalc_font = 0;
  }
}

void dlgcalc_closing(DialogMessage* block) {
  const auto icon = static_cast<NodeId>(block->context);
  DlgcalcData* data = dlgcalc_data(block->dialog);
  if (block->control == DLG_ID_OK) {
    // A stored change is an edit of the piece: closing it asks to save.
    if (data && data->modified) node_mark_changed(icon);
    dlgcalc_after_store(icon);
  }
  // A save on an open window ends here; everything below is for a window that really goes away.
  if (!data || data->no_free) return;
  // Set before the editor is touched, because dlgcalc_notify checks it.
  data->closing = 1;
  exkernel_calc_edited(icon);
  if (const WindowId editor = pwin_get_item(block->dialog, DLGCALC_EDITOR)) {
    // The editor lets go of the shared font before it is destroyed, as the release below may
    // delete that font.
    pwin_send(editor, MSG_SETFONT, 0, 0);
    pwin_destroy(editor);
  }
  dlgcalc_release_font();
}

int32_t dlgcalc_loaded(DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const int32_t loaded = dlg_default_handler(DLG_MSG_LOADED, block, dlgcalc_items(dialog));
  dlgnode_set_title_from_icon(dialog);
  dlgcalc_fit_editor(dialog);
  // Only the first window makes the font; later ones reuse it until the count returns to 0.
  if (!g_dlgcalc_font) g_dlgcalc_font = dlgcalc_make_font();
  ++g_dlgcalc_font_users;
  if (g_dlgcalc_font) pwin_send(pwin_get_item(dialog, DLGCALC_EDITOR), MSG_SETFONT, g_dlgcalc_font, 1);
  if (DlgcalcData* data = dlgcalc_data(dialog)) {
    // Clears what loading may have left, then opens the gate for change notices; this comes after
    // the text has been filled in.
    data->modified = 0;
    data->loaded = 1;
  }
  return loaded;
}

int32_t dlgcalc_notify(DialogMessage* block) {
  const WindowId dialog = block->dialog;
  if (block->control == DLGCALC_EDITOR) {
    DlgcalcData* data = dlgcalc_data(dialog);
    if (block->code == DLG_CODE_CHANGED && data && data->loaded && !data->closing) data->modified = 1;
    return 0;
  }
  if (block->control == DLG_ID_OK) {
    // Keypad Enter: stored and closed without a question; a calculation
    // that does not compile keeps the window open.
    if (!dlgcalc_commit(block)) return 0;
    dlg_close_modeless(dialog, DLG_ID_OK);
    return 0;
  }
  if (block->control == DLG_ID_CANCEL) {
    // Unlike the close box, this closes at once and drops any edits without a question.
    dlg_close_modeless(dialog, DLG_ID_CANCEL);
    return 0;
  }
  return dlg_default_handler(DLG_MSG_NOTIFY, block, dlgcalc_items(dialog));
}

}  // namespace

int32_t dlgcalc_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      // Each window gets its own copy of the table, so the static one stays as it is.
      block->pointer = mem32_new_locked_copy(kDlgcalcItems, sizeof kDlgcalcItems);
      return 1;
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgcalcData));
    case DLG_MSG_KIND: return DLG_KIND_INDEPENDENT;
    case DLG_MSG_LOAD:
    case DLG_MSG_REVERT:
    case DLG_MSG_OWN_3D: return 1;
    case DLG_MSG_PLACE:
    case DLG_MSG_DEFAULT_PLACE:
      // Both placing messages try the icon's stored place first; the default applies when there is
      // none.
      if (dlgcalc_place(dialog, icon)) return 0;
      return dlg_default_handler(message, block, dlgcalc_items(dialog));
    case DLG_MSG_LOADED: return dlgcalc_loaded(block);
    case DLG_MSG_RESIZED:
      dlgcalc_fit_editor(dialog);
      // The editor is refitted on every resize, but the place is stored only when the value is 0.
      if (block->value == 0) dlgcalc_store_place(dialog, icon);
      return 0;
    case DLG_MSG_MOVED: dlgcalc_store_place(dialog, icon); return 0;
    case DLG_MSG_MIN_TRACK:
      if (auto* size = static_cast<PPoint*>(block->pointer)) *size = {DLGCALC_MIN_WIDTH, DLGCALC_MIN_HEIGHT};
      return 0;
    case DLG_MSG_MAX_SIZE:
      // The frame is added on both sides, so at full size the borders fall outside the work area
      // and the client part fills it.
      if (auto* size = static_cast<PPoint*>(block->pointer)) {
        PRect work{};
        wnd_get_work_area(&work);
        *size = {work.right - work.left + 2 * PWIN_FRAME_SIZING, work.bottom - work.top + 2 * PWIN_FRAME_SIZING};
      }
      return 0;
    case DLG_MSG_VALIDATE:
      // Only OK compiles and stores; other results pass, so a text that does not compile cannot
      // block a cancel.
      if (block->control == DLG_ID_OK) return dlgcalc_commit(block);
      return 1;
    case DLG_MSG_NOTIFY: return dlgcalc_notify(block);
    case DLG_MSG_CLOSE_BOX: dlgcalc_close_box(block); return 0;
    case DLG_MSG_ASK_SAVE: return dlgcalc_ask_save(block, false);
    case DLG_MSG_ASK_SAVE_CLOSE: return dlgcalc_ask_save(block, true);
    case DLG_MSG_SAVE_NOW: return dlgcalc_save(block);
    case DLG_MSG_CLOSING: dlgcalc_closing(block); return 0;
    default: return dlg_default_handler(message, block, dlgcalc_items(dialog));
  }
}

WindowId dlgcalc_find_window(NodeId icon) { return icon ? wnd_find(DLGCALC_WINDOW_KIND, static_cast<int32_t>(icon)) : 0; }

MemHandle dlgcalc_get_window_text(NodeId icon) {
  const WindowId window = dlgcalc_find_window(icon);
  const WindowId editor = window ? pwin_get_item(window, DLGCALC_EDITOR) : 0;
  if (!editor) return 0;
  // This is the text as it stands in the editor, unsaved edits included. The caller takes over the
  // block.
  const std::string text = pwin_get_text(editor);
  if (text.empty()) return 0;
  MemHandle block = pmem_alloc(text.size() + 1, PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  std::memcpy(lock.data(), text.c_str(), text.size() + 1);
  return block;
}

bool dlgcalc_open_window(NodeId icon, const char* stored_text) {
  (void)stored_text;
  if (!icon) return false;
  WindowId window = dlgcalc_find_window(icon);
  if (!window) window = wind_a_open(WINDA_KIND_CALCULATION, static_cast<int32_t>(icon), nullptr);
  // Looks once more in case the opening call gave no window although one now exists for the icon.
  if (!window) window = dlgcalc_find_window(icon);
  if (!window) return false;
  pwin_bring_to_front(window);
  g_dlgcalc_last_opened = icon;
  return true;
}

bool dlgcalc_select_range(NodeId icon, int32_t start, int32_t end) {
  const WindowId window = dlgcalc_find_window(icon);
  const WindowId editor = window ? pwin_get_item(window, DLGCALC_EDITOR) : 0;
  if (!editor) return false;
  pwin_set_focus(editor);
  pwin_send(editor, PCTL_EM_SETSEL, static_cast<uint32_t>(start), end);
  // Setting a selection does not scroll by itself, so the caret is brought into view separately.
  pwin_send(editor, PCTL_EM_SCROLLCARET, 0, 0);
  return true;
}

bool dlgcalc_get_selection(NodeId icon, int32_t* start, int32_t* end) {
  const WindowId window = dlgcalc_find_window(icon);
  const WindowId editor = window ? pwin_get_item(window, DLGCALC_EDITOR) : 0;
  if (!editor) return false;
  // Both positions come packed in one value, start in the low 16 bits and end in the high 16:
  // 0x00050002 means 2 to 5. Neither output pointer may be null.
  const auto selection = static_cast<uint32_t>(pwin_send(editor, PCTL_EM_GETSEL, 0, 0));
  *start = static_cast<int32_t>(selection & 0xFFFF);
  *end = static_cast<int32_t>(selection >> 16);
  return true;
}

void dlgcalc_set_window_text(NodeId icon, const char* text) {
  if (!text) {
    if (const WindowId window = dlgcalc_find_window(icon)) dlg_close_modeless(window, DLG_ID_CANCEL);
    return;
  }
  if (!dlgcalc_open_window(icon, nullptr)) return;
  const WindowId editor = pwin_get_item(dlgcalc_find_window(icon), DLGCALC_EDITOR);
  if (editor) pwin_set_text(editor, text);
}

NodeId dlgcalc_last_opened_icon() { return g_dlgcalc_last_opened; }

void dlgcalc_reset() {
  while (const WindowId window = wnd_find_kind(DLGCALC_WINDOW_KIND)) dlg_close_modeless(window, DLG_ID_CANCEL);
  g_dlgcalc_last_opened = 0;
}

// Either pointer may be null to skip that value; face must have room for 32 characters.
void dlgcalc_get_font(char* face, int16_t* size) {
  if (face) ini_get_string(face, 32, kDlgcalcSection, kDlgcalcFaceKey, kDlgcalcDefaultFace);
  if (size) {
    char text[16] = {};
    ini_get_string(text, static_cast<int32_t>(sizeof text), kDlgcalcSection, kDlgcalcSizeKey, "8");
    // Text that is no number gives 0 and so the default size, as does 1000 or more; "12pt" gives
    // 12.
    const long value = std::strtol(text, nullptr, 10);
    *size = value > 0 && value < 1000 ? static_cast<int16_t>(value) : kDlgcalcDefaultSize;
  }
}

void dlgcalc_set_font(const char* name, int16_t size) {
  // The settings are written first because dlgcalc_make_font reads the new font from them.
  if (name) ini_put_string(kDlgcalcSection, kDlgcalcFaceKey, name);
  if (size != 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", size);
    ini_put_string(kDlgcalcSection, kDlgcalcSizeKey, text);
  }
  // With no window open there is no font to replace; the next window to load makes one from the
  // settings.
  if (g_dlgcalc_font_users == 0) return;
  const GdiId font = dlgcalc_make_font();
  // If no font can be made, the editors keep the old one, which stays valid.
  if (!font) return;
  wnd_for_each(
      [](WindowId window, int16_t kind, int32_t, int32_t*, void* data) -> int32_t {
        if (kind == DLGCALC_WINDOW_KIND) {
          pwin_send(pwin_get_item(window, DLGCALC_EDITOR), MSG_SETFONT, *static_cast<const GdiId*>(data), 1);
        }
        return 1;
      },
      const_cast<GdiId*>(&font));
  // Deleted only after the loop has given each editor the new font, so none is left holding a dead
  // handle. The user count does not change.
  if (g_dlgcalc_font) pgdi_delete_object(g_dlgcalc_font);
  g_dlgcalc_font = font;
}

GdiId dlgcalc_current_font() { return g_dlgcalc_font; }

int32_t dlgcalc_font_users() { return g_dlgcalc_font_users; }
