// Run-time menus and the bar window; see smenu.h.
#include "engine/smenu.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/exprswin.h"
#include "engine/exmenu.h"
#include "engine/hooks.h"
#include "engine/key.h"
#include "engine/mnsys.h"
#include "graphics/mainwin.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pmenutrk.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "platform/pmsg.h"

namespace {

// System colour elements.
constexpr int32_t kSmenuColorMenu = 4;
constexpr int32_t kSmenuColorMenuText = 7;
constexpr int32_t kSmenuColorHighlight = 13;
constexpr int32_t kSmenuColorHighlightText = 14;
// The bar window is wider than any presentation, so that it never needs
// to follow the presentation's width.
constexpr int32_t kSmenuBarWidth = 10000;
// Tracking switches titles at most this often in one press (a bound on a
// pointer that never rests).
constexpr int32_t kSmenuMaxSwitches = 10000;
// Command ids from here up are posted as system commands by smenu_system_command and never reach
// the bar's callback, so a run-time menu item needs an id below 0xF000.
constexpr uint32_t kSmenuSystemCommandFirst = 0xF000;
constexpr uint32_t kSmenuTaskList = 0xF130;
constexpr uint32_t kSmenuClose = 0xF060;
// System commands that the full-screen copy of the system menu drops.
constexpr uint32_t kSmenuMinimize = 0xF020;
constexpr uint32_t kSmenuMaximize = 0xF030;
constexpr uint32_t kSmenuRestore = 0xF120;
// The item that the full-screen system copy loses after Task List.
constexpr int32_t kSmenuDroppedPosition = 7;

// One bar exists per process, and the window procedure, the tracking loop and the public calls
// share this record. A window of 0 means that no bar window exists; the menu itself can be filled
// and measured without one.
struct SmenuBarState {
  RunMenu bar;
  WindowId window = 0;
  WindowId parent = 0;
  bool shown = false;
  // Set only around the pop-up call in smenu_track. smenu_idle and smenu_destroy_bar_window read
  // it to know whether there is a pop-up to end.
  bool tracking = false;
  int32_t switch_x = -1;  // where the pointer asked for another title
  int32_t metrics_for = -1;  // the menu height the metrics were made for
  int32_t height = 0;
  int32_t margin = 0;
  int32_t baseline = 0;
  SmenuClickHook click_hook = nullptr;
  void* click_data = nullptr;
  // Asked at each opening of a title. While it is unset, nothing is greyed.
  SmenuPausedQuestion paused = nullptr;
};

SmenuBarState g_smenu;

GdiId smenu_font() { return ptext_stock_font(PTextStock::kSystem); }

// Measures lazily: the work is repeated only when the system's menu height differs from the one
// last measured, and the initial -1 forces the first pass. For a menu height of 18 and a font with
// height 16, ascent 13, no external leading and widest character 14, the height is 19, the margin
// 15 / 2 + 1 = 8 and the baseline 12 + (19 - 16 - 1) / 2 = 13.
void smenu_metrics() {
  const int32_t menu_height = pwin_get_nc_metrics().menu_height;
  if (g_smenu.metrics_for == menu_height) return;
  g_smenu.metrics_for = menu_height;
  g_smenu.height = menu_height + 1;
  const GdiId dc = pdc_create_memory(0);
  ptext_select_font(dc, smenu_font());
  PTextMetrics m{};
  ptext_get_metrics(dc, &m);
  pdc_delete(dc);
  const int32_t line = m.height + m.external_leading;
  g_smenu.margin = (m.max_char_width + 1) / 2 + 1;
  g_smenu.baseline = m.ascent - 1 + (g_smenu.height + 3 * m.external_leading - line - 1) / 2;
}

// Width of the text alone; smenu_layout_bar adds the margin on both sides. The length is bounded
// by the item's buffer size, so a missing terminator cannot run the measurement past it.
int32_t smenu_text_width(const char* text) {
  const GdiId dc = pdc_create_memory(0);
  ptext_select_font(dc, smenu_font());
  int32_t width = 0;
  int32_t height = 0;
  const size_t length = strnlen(text, SMENU_TEXT_BYTES);
  ptext_get_extent(dc, text, static_cast<int32_t>(length), &width, &height);
  pdc_delete(dc);
  return width;
}

// A leading "-" or "(-" is enough, whatever follows, so a title such as "-5" also becomes a
// separator. A null text does not; it gives an item with an empty title.
bool smenu_is_separator_text(const char* text) {
  return text && (text[0] == '-' || (text[0] == '(' && text[1] == '-'));
}

// The title, then a tab and the key's name when both fit the 60 bytes.
void smenu_fill_text(RunMenuItem* item, const char* text, uint32_t key) {
  // Clearing the whole buffer first supplies the terminator, because the copy below takes one byte
  // less than the buffer holds and cuts longer titles.
  std::memset(item->text, 0, sizeof item->text);
  const char* from = text ? text : "";
  std::memcpy(item->text, from, std::min(std::strlen(from), static_cast<size_t>(SMENU_TEXT_BYTES - 1)));
  if (!key) return;
  char name[SMENU_TEXT_BYTES];
  if (key_format_name(KEY_NAME_PLUS, static_cast<int32_t>(key), name, sizeof name) <= 0) return;
  const size_t used = std::strlen(item->text);
  // The key's name is dropped whole rather than cut. With a name of 6 bytes, a title of 52 bytes
  // just fits (52 + 1 + 6 = 59, plus the terminator), while one of 53 is shown without its key.
  if (used + 1 + std::strlen(name) > SMENU_TEXT_BYTES - 1) return;
  item->text[used] = '\t';
  std::strcpy(item->text + used + 1, name);
}

uint32_t smenu_window_flags(uint16_t flags) {
  uint32_t out = 0;
  if (flags & SMENU_DISABLED) out |= PMENU_GRAYED | PMENU_DISABLED;
  if (flags & SMENU_CHECKED) out |= PMENU_CHECKED;
  return out;
}

// The index found here also serves as the item's position in the window system's menu. The two
// lists must therefore keep the same order and length, and every insertion or deletion has to be
// made in both.
int32_t smenu_position(const RunMenu* menu, uint32_t id) {
  for (size_t n = 0; n < menu->items.size(); ++n) {
    if (menu->items[n].id == id) return static_cast<int32_t>(n);
  }
  return -1;
}

// The window system's item for the entry, put in at the position (insert)
// or in place of the item there (modify).
bool smenu_put(RunMenu* menu, const RunMenuEntry& entry, int32_t position, bool modify) {
  uint32_t flags = PMENU_BYPOSITION | smenu_window_flags(entry.item.flags);
  uint32_t item = entry.id;
  // Being a separator takes precedence over having a pop-up, and it discards the grey and check
  // flags worked out above.
  if (entry.separator) {
    flags = PMENU_BYPOSITION | PMENU_SEPARATOR;
  } else if (entry.popup) {
    flags |= PMENU_POPUP;
    // For a pop-up item the window system receives the sub-menu's handle in place of the id. That
    // is why lookups go through the entries here and the calls work by position.
    item = entry.popup->handle;
  }
  const auto where = static_cast<uint32_t>(position);
  if (modify) return pmenu_modify(menu->handle, where, flags, item, entry.item.text);
  // A position at or past the end is appended, and the by-position flag is taken off because an
  // append names no position.
  if (position >= pmenu_count(menu->handle)) {
    return pmenu_append(menu->handle, flags & ~PMENU_BYPOSITION, item, entry.item.text);
  }
  return pmenu_insert(menu->handle, where, flags, item, entry.item.text);
}

const RunMenuEntry* smenu_find_const(const RunMenu* menu, uint32_t id) {
  const int32_t at = smenu_position(menu, id);
  return at < 0 ? nullptr : &menu->items[static_cast<size_t>(at)];
}

void smenu_redraw_bar() {
  if (g_smenu.window) ppaint_invalidate_rect(g_smenu.window, nullptr, true);
}

// ---- copies for tracking ----

// A copy of a window-system pop-up, its sub-menus copied with it.
MenuId smenu_copy_popup(MenuId source, int32_t depth) {
  const MenuId copy = pmenu_create_popup();
  // Nesting deeper than 64 levels yields an empty pop-up, which bounds the recursion.
  if (!copy || depth > 64) return copy;
  const int32_t count = pmenu_count(source);
  for (int32_t n = 0; n < count; ++n) {
    const auto where = static_cast<uint32_t>(n);
    const uint32_t state = pmenu_get_state(source, where, PMENU_BYPOSITION);
    const std::string text = pmenu_text(source, where, PMENU_BYPOSITION);
    // Only the look is carried over; the separator and pop-up bits are decided again below from
    // the item itself.
    const uint32_t look = state & (PMENU_GRAYED | PMENU_DISABLED | PMENU_CHECKED);
    if (state & PMENU_SEPARATOR) {
      pmenu_append(copy, PMENU_SEPARATOR, 0, nullptr);
    } else if (const MenuId sub = pmenu_get_submenu(source, n)) {
      pmenu_append(copy, PMENU_POPUP | look, smenu_copy_popup(sub, depth + 1), text.c_str());
    } else {
      // The copy keeps the item's id, so a choice made in it arrives as the same command as one
      // made in the source menu.
      pmenu_append(copy, look, pmenu_get_item_id(source, n), text.c_str());
    }
  }
  return copy;
}

// Greys the top level of the given menu only. It is meant for a tracking copy, since the earlier
// state of the items is not remembered.
void smenu_grey_all(MenuId menu) {
  const int32_t count = pmenu_count(menu);
  for (int32_t n = 0; n < count; ++n) {
    pmenu_enable(menu, static_cast<uint32_t>(n), PMENU_BYPOSITION | PMENU_GRAYED);
  }
}

// The full-screen system copy keeps only what such a presentation can use.
void smenu_trim_system_copy(MenuId copy) {
  pmenu_delete(copy, kSmenuTaskList, PMENU_BYCOMMAND);
  // This deletion goes by position, so its place in the sequence matters: it counts the items left
  // after Task List is gone, and moving it below the next deletions could make it hit another
  // item.
  pmenu_delete(copy, static_cast<uint32_t>(kSmenuDroppedPosition), PMENU_BYPOSITION);
  pmenu_delete(copy, kSmenuMinimize, PMENU_BYCOMMAND);
  pmenu_delete(copy, kSmenuMaximize, PMENU_BYCOMMAND);
  pmenu_delete(copy, kSmenuRestore, PMENU_BYCOMMAND);
}

// ---- drawing ----

void smenu_draw_title(GdiId dc, const RunMenuEntry& entry, bool highlight) {
  // The rectangle ends at the height less 1, which is the height of the bar window's client area.
  PRect r{entry.item.left, 0, entry.item.right, g_smenu.height - 1};
  if (entry.id == SMENU_SYSTEM_ITEM) {
    const GdiId bitmap = mnsys_bitmap();
    if (bitmap) {
      const GdiId memory = pdc_create_memory(dc);
      const GdiId old = pdc_select_bitmap(memory, bitmap);
      pblt_bitblt(dc, r.left, 0, r.right - r.left, r.bottom, memory, 0, 0, PBLT_SRCCOPY);
      // The old bitmap is selected back before the memory context is deleted. The glyph's bitmap
      // belongs to mnsys and is not deleted here.
      pdc_select_bitmap(memory, old);
      pdc_delete(memory);
    }
    // The glyph has no second picture for the highlighted state, so its pixels are inverted in
    // place.
    if (highlight) pblt_patblt(dc, r.left, 0, r.right - r.left, r.bottom, PBLT_DSTINVERT);
    return;
  }
  const ColorRef back = ppal_get_sys_color(highlight ? kSmenuColorHighlight : kSmenuColorMenu);
  const ColorRef fore = ppal_get_sys_color(highlight ? kSmenuColorHighlightText : kSmenuColorMenuText);
  const GdiId brush = pbrush_create_solid(back);
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
  ptext_select_font(dc, smenu_font());
  pdc_set_text_color(dc, fore);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  // With baseline alignment the y given to ptext_out is the text's baseline, which is what
  // smenu_metrics worked out, not its top edge.
  ptext_set_align(dc, PTEXT_TA_BASELINE);
  const size_t length = strnlen(entry.item.text, SMENU_TEXT_BYTES);
  ptext_out(dc, entry.item.left + g_smenu.margin, g_smenu.baseline, entry.item.text, static_cast<int32_t>(length));
}

// The bar window's rectangle in the presentation's client area: at the
// top, its border outside the client's edges, H - 1 high inside it.
PRect smenu_window_rect(uint32_t style) {
  const PRect insets = pwin_frame_insets(style, false);
  // With a border of 1 on each side and a bar height of 19, the rectangle runs from -1 to 19
  // vertically. That is 20 in all and 18 inside the border, which matches the height less 1 that
  // the titles are drawn to.
  return {-insets.left, -insets.top, kSmenuBarWidth, g_smenu.height - 1 + insets.bottom};
}

void smenu_paint(WindowId window) {
  const int32_t old_height = g_smenu.metrics_for;
  smenu_metrics();
  if (old_height != g_smenu.metrics_for) {
    // The system's menu height changed: the bar follows it.
    const PRect r = smenu_window_rect(pwin_get_style(window));
    // Resizing and laying out come before ppaint_begin, so that the titles are drawn with their
    // new edges and the area the layout invalidates belongs to this same paint.
    pwin_set_pos(window, r.left, r.top, r.right - r.left, r.bottom - r.top);
    smenu_layout_bar();
  }
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  if (!dc) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  const GdiId brush = pbrush_create_solid(ppal_get_sys_color(kSmenuColorMenu));
  pblt_fill_rect(dc, client, brush);
  pgdi_delete_object(brush);
  for (const RunMenuEntry& entry : g_smenu.bar.items) smenu_draw_title(dc, entry, false);
  ppaint_end(window, paint);
}

// Draws one title outside a paint message, to switch its highlight on and off around tracking.
// Without a bar window it does nothing, which covers a bar destroyed while its pop-up was down.
void smenu_draw_now(const RunMenuEntry& entry, bool highlight) {
  if (!g_smenu.window) return;
  const GdiId dc = ppaint_get_dc(g_smenu.window);
  if (!dc) return;
  smenu_draw_title(dc, entry, highlight);
  ppaint_release_dc(g_smenu.window, dc);
}

// ---- tracking ----

void smenu_track(int32_t x) {
  // Each turn opens one title's pop-up and waits for it to end. If smenu_idle asked for another
  // title meanwhile, the loop goes on with that x: a press at 10 opens the first title, and moving
  // to 50 ends that pop-up and opens the title that covers 50.
  for (int32_t turn = 0; turn < kSmenuMaxSwitches; ++turn) {
    const uint32_t id = smenu_title_at(x);
    const RunMenuEntry* entry = smenu_find_const(&g_smenu.bar, id);
    // Ends the loop on a point outside the titles, on a title without a pop-up, and after the bar
    // window has gone.
    if (!entry || !entry->popup || !g_smenu.window) break;
    g_smenu.bar.tracked = id;
    // A copy is tracked rather than the menu itself, so that greying and trimming for this one
    // opening leave the item's own state untouched.
    const MenuId copy = smenu_copy_popup(entry->popup->handle, 0);
    if (!copy) break;
    // The system copy is brought up to date by mnsys and is trimmed only when its author-menus
    // item carries the "on" text. It is not greyed when the piece is paused; that applies to the
    // other titles.
    if (id == SMENU_SYSTEM_ITEM) {
      mnsys_update_items(copy);
      if (pmenu_text(copy, MNSYS_AUTHOR_MENUS, PMENU_BYCOMMAND) == MNSYS_AUTHOR_MENUS_ON) {
        smenu_trim_system_copy(copy);
      }
    } else if (g_smenu.paused && g_smenu.paused()) {
      smenu_grey_all(copy);
    }
    smenu_draw_now(*entry, true);
    PRect window_rect{};
    pwin_get_screen_rect(g_smenu.window, &window_rect);
    // Reset before each pop-up. A position left from the previous turn would otherwise reopen a
    // title after an ordinary choice or cancel.
    g_smenu.switch_x = -1;
    g_smenu.tracking = true;
    pmenu_track_popup(copy, window_rect.left + entry->item.left + 1, window_rect.top + g_smenu.height,
                      g_smenu.window);
    g_smenu.tracking = false;
    // The entry is looked up again because messages handled during tracking may have changed the
    // bar's items, which would leave the earlier pointer dangling.
    entry = smenu_find_const(&g_smenu.bar, id);
    if (entry) smenu_draw_now(*entry, false);
    pmenu_destroy(copy);
    if (g_smenu.switch_x < 0) break;
    x = g_smenu.switch_x;
  }
  g_smenu.bar.tracked = 0;
}

// The pointer moved onto another title while a pop-up is down: that
// pop-up ends and the other title's opens.
void smenu_idle() {
  if (!g_smenu.tracking || !g_smenu.window) return;
  const PPoint at = pwin_screen_to_client(g_smenu.window, pinput_cursor_pos());
  if (at.y < 0 || at.y >= g_smenu.height) return;
  const uint32_t id = smenu_title_at(at.x);
  if (!id || id == g_smenu.bar.tracked) return;
  g_smenu.switch_x = at.x;
  pmenutrk_end_tracking();
}

// Returns 1 when the id was dealt with here and 0 when it is for the bar's callback. The
// author-menus id counts as dealt with even when the caption is not toggled, which needs a
// presentation that hides its menu and a maximized main window.
int32_t smenu_system_command(uint32_t id) {
  if (id == MNSYS_AUTHOR_MENUS) {
    if (exmenu_shell().presentation_hides_menu() && pwin_is_maximized(mainwin_get())) {
      exmenu_shell().set_main_caption_hidden(exmenu_shell().is_main_caption_hidden() ? 0 : 1);
    }
    return 1;
  }
  if (id < kSmenuSystemCommandFirst) return 0;
  // Task List and Close go to the presentation window, the other system commands to the main
  // window. They are posted, so they run after the current menu command has been handled.
  if (id == kSmenuTaskList || id == kSmenuClose) {
    pwin_post(g_smenu.parent, MSG_SYSCOMMAND, id, 0);
  } else {
    pwin_post(mainwin_get(), MSG_SYSCOMMAND, id, 0);
  }
  return 1;
}

int32_t smenu_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // Until pwin_create has returned, and again once destruction has begun, the recorded window is
  // 0. Messages sent during those phases therefore get the default handling and never see a
  // half-built bar.
  if (window != g_smenu.window) return pwin_default_proc(window, message, wparam, lparam);
  switch (message) {
    case MSG_PAINT: smenu_paint(window); return 0;
    case MSG_LBUTTONDOWN: {
      // A press counts only after open text edits have agreed to end and no title is being edited;
      // otherwise it is swallowed.
      if (!exprswin_authoring().end_text_edits(nullptr) || exprswin_authoring().is_title_editing()) return 0;
      const int32_t x = pmsg_point_x(lparam);
      const uint32_t id = smenu_title_at(x);
      // The hook is asked only for a press on a title, and a true answer keeps the pop-up from
      // opening.
      if (g_smenu.click_hook && id && g_smenu.click_hook(id, g_smenu.click_data)) return 0;
      smenu_track(x);
      return 0;
    }
    case MSG_LBUTTONDBLCLK: {
      // On the system item: the window's left edge, its border and the
      // glyph (none without the system item).
      const int32_t system = smenu_has_item(&g_smenu.bar, SMENU_SYSTEM_ITEM) ? mnsys_bitmap_width() : 0;
      const PRect insets = pwin_frame_insets(pwin_get_style(window), false);
      if (system && pmsg_point_x(lparam) <= insets.left + system) {
        // The close command is sent to the bar itself, whose system-command case below posts it on
        // to the presentation window.
        pwin_send(window, MSG_SYSCOMMAND, kSmenuClose, 0);
        return 0;
      }
      return pwin_default_proc(window, message, wparam, lparam);
    }
    case MSG_SYSCOMMAND:
      if (wparam == kSmenuClose) {
        pwin_post(g_smenu.parent, MSG_SYSCOMMAND, kSmenuClose, 0);
        return 0;
      }
      return pwin_default_proc(window, message, wparam, lparam);
    case MSG_COMMAND: {
      const uint32_t id = wparam & 0xFFFF;
      if (smenu_system_command(wparam)) return 0;
      if (g_smenu.bar.callback) g_smenu.bar.callback(id);
      return 0;
    }
    case MSG_ENTERIDLE: smenu_idle(); return 0;
    default: return pwin_default_proc(window, message, wparam, lparam);
  }
}

bool smenu_register_class() {
  // The class outlives the bar window, so showing the bar again finds it already registered.
  if (pwin_class_exists(SMENU_CLASS_NAME)) return true;
  PWinClass window_class{};
  window_class.name = SMENU_CLASS_NAME;
  window_class.proc = smenu_proc;
  // A window receives double-click messages only if its class asks for them, and the system item's
  // closing double-click depends on that.
  window_class.style = PWIN_CLASS_DBLCLKS;
  window_class.cursor = PWIN_CURSOR_ARROW;
  window_class.window_extra = SMENU_WINDOW_BYTES;
  return pwin_register_class(window_class);
}

}  // namespace

// Any earlier content is freed first, so the menu must be either default-initialised or one made
// by these functions. The result is false when the window system gives no pop-up.
bool smenu_new(RunMenu* menu, SmenuCommand callback) {
  smenu_free(menu);
  menu->handle = pmenu_create_popup();
  menu->callback = callback;
  return menu->handle != 0;
}

// Ids must be unique within a menu, and a duplicate is refused. A negative position or one past
// the end appends. On success the new entry owns the pop-up and the caller's record is left empty;
// on failure the caller has it back.
bool smenu_add_item(RunMenu* menu, uint32_t id, int32_t position, uint16_t flags, const char* text, uint32_t key,
                    RunMenu* popup) {
  if (!menu->handle || smenu_position(menu, id) >= 0) return false;
  RunMenuEntry entry;
  entry.id = id;
  entry.item.flags = flags;
  entry.item.key = key;
  entry.separator = smenu_is_separator_text(text);
  smenu_fill_text(&entry.item, text, entry.separator ? 0 : key);
  if (popup && popup->handle) {
    // The pop-up moves to its own allocation, so its address stays the same when the list of
    // entries grows or shifts. The caller's record is then reset, so that the handle has a single
    // owner.
    entry.popup = std::make_unique<RunMenu>(std::move(*popup));
    *popup = RunMenu{};
  }
  const auto count = static_cast<int32_t>(menu->items.size());
  if (position < 0 || position > count) position = count;
  if (!smenu_put(menu, entry, position, false)) {
    if (entry.popup) *popup = std::move(*entry.popup);
    return false;
  }
  // The entry joins the list only after the window system has accepted the item, which keeps the
  // positions of both in step after a failure.
  menu->items.insert(menu->items.begin() + position, std::move(entry));
  return true;
}

bool smenu_delete_item(RunMenu* menu, uint32_t id) {
  const int32_t at = smenu_position(menu, id);
  if (at < 0) return false;
  RunMenuEntry& entry = menu->items[static_cast<size_t>(at)];
  // The item is taken out while its index still matches the list; the pop-up is then freed on its
  // own, and the entry is erased last because it owns that pop-up.
  pmenu_remove(menu->handle, static_cast<uint32_t>(at), PMENU_BYPOSITION);
  if (entry.popup) smenu_free(entry.popup.get());
  menu->items.erase(menu->items.begin() + at);
  return true;
}

bool smenu_rename_item(RunMenu* menu, uint32_t id, const char* text) {
  const int32_t at = smenu_position(menu, id);
  if (at < 0) return false;
  RunMenuEntry& entry = menu->items[static_cast<size_t>(at)];
  entry.separator = smenu_is_separator_text(text);
  // A separator shows no key, but the entry keeps it, so renaming the item back to ordinary text
  // brings the key's name back.
  smenu_fill_text(&entry.item, text, entry.separator ? 0 : entry.item.key);
  return smenu_put(menu, entry, at, true);
}

bool smenu_replace_popup(RunMenu* menu, uint32_t id, RunMenu* popup) {
  const int32_t at = smenu_position(menu, id);
  if (at < 0 || !popup || !popup->handle) return false;
  RunMenuEntry& entry = menu->items[static_cast<size_t>(at)];
  // The old pop-up is held aside until the window system has accepted the change, so that a
  // refusal can put it back and return the new one to the caller.
  std::unique_ptr<RunMenu> old = std::move(entry.popup);
  entry.popup = std::make_unique<RunMenu>(std::move(*popup));
  *popup = RunMenu{};
  if (!smenu_put(menu, entry, at, true)) {
    *popup = std::move(*entry.popup);
    entry.popup = std::move(old);
    return false;
  }
  // Modifying destroyed the old window-system pop-up with the item.
  if (old) {
    // Clearing the handle keeps smenu_free from destroying it a second time; only the records are
    // released.
    old->handle = 0;
    smenu_free(old.get());
  }
  return true;
}

// Items are removed from the end, so no others have to shift. The menu keeps its handle and
// callback and can be filled again.
void smenu_clear(RunMenu* menu) {
  while (!menu->items.empty()) smenu_delete_item(menu, menu->items.back().id);
  menu->next_x = 0;
}

// The -1 for an unknown id is distinct from 0, which is an existing item without flags.
int32_t smenu_get_flags(const RunMenu* menu, uint32_t id) {
  const RunMenuEntry* entry = smenu_find_const(menu, id);
  return entry ? entry->item.flags : -1;
}

// The flags replace the old set instead of adding to it. Both the enable and the check call are
// made each time, so a cleared bit also takes effect in the window system.
bool smenu_set_flags(RunMenu* menu, uint32_t id, uint16_t flags) {
  const int32_t at = smenu_position(menu, id);
  if (at < 0) return false;
  menu->items[static_cast<size_t>(at)].item.flags = flags;
  const auto where = static_cast<uint32_t>(at);
  pmenu_enable(menu->handle, where, PMENU_BYPOSITION | ((flags & SMENU_DISABLED) ? PMENU_GRAYED : PMENU_ENABLED));
  pmenu_check(menu->handle, where, PMENU_BYPOSITION | ((flags & SMENU_CHECKED) ? PMENU_CHECKED : PMENU_UNCHECKED));
  return true;
}

bool smenu_has_item(const RunMenu* menu, uint32_t id) { return smenu_position(menu, id) >= 0; }

// The pointer refers into the menu's list and should not be kept across an addition or deletion.
RunMenuEntry* smenu_find_item(RunMenu* menu, uint32_t id) {
  const int32_t at = smenu_position(menu, id);
  return at < 0 ? nullptr : &menu->items[static_cast<size_t>(at)];
}

// Visits the menu's direct items in order and does not enter pop-ups. The callback must not add or
// delete items of this menu while the walk is running.
void smenu_for_each_item(const RunMenu* menu, SmenuItemWalk walk, void* data) {
  for (const RunMenuEntry& entry : menu->items) walk(entry.id, entry.item, data);
}

uint32_t smenu_find_key(const RunMenu* menu, int32_t key) {
  for (const RunMenuEntry& entry : menu->items) {
    // A disabled title hides its whole pop-up from the search, so the keys of the items beneath it
    // do not answer either.
    if (entry.item.flags & SMENU_DISABLED) continue;
    if (entry.popup) {
      if (const uint32_t found = smenu_find_key(entry.popup.get(), key)) return found;
    } else if (!entry.separator && entry.item.key && key_same_key(static_cast<int32_t>(entry.item.key), key)) {
      return entry.id;
    }
  }
  return 0;
}

// Builds an own pop-up from the system menu's items and hangs it on the menu under the system id.
// Only text, id and the greyed state are taken over; sub-menus are not.
bool smenu_add_system_item(RunMenu* menu) {
  const MenuId source = mnsys_system_popup();
  if (!source) return false;
  RunMenu popup;
  popup.handle = pmenu_create_popup();
  if (!popup.handle) return false;
  uint32_t separator_id = SMENU_FIRST_SYSTEM_SEPARATOR;
  const int32_t count = pmenu_count(source);
  for (int32_t n = 0; n < count; ++n) {
    const auto where = static_cast<uint32_t>(n);
    const uint32_t state = pmenu_get_state(source, where, PMENU_BYPOSITION);
    const bool separator = (state & PMENU_SEPARATOR) != 0;
    // Separators get made-up ids counting down from the first one, since smenu_add_item would
    // refuse a second item with the same id.
    const uint32_t id = separator ? separator_id-- : pmenu_get_item_id(source, n);
    const std::string text = pmenu_text(source, where, PMENU_BYPOSITION);
    smenu_add_item(&popup, id, -1, (state & PMENU_GRAYED) ? SMENU_DISABLED : 0, separator ? "-" : text.c_str(), 0,
                   nullptr);
  }
  if (!smenu_add_item(menu, SMENU_SYSTEM_ITEM, -1, 0, "", 0, &popup)) {
    // The failed addition has handed the pop-up back, so it has to be freed here.
    smenu_free(&popup);
    return false;
  }
  return true;
}

// Accepts null and a menu that is already empty. The reset also clears the callback, so the menu
// needs smenu_new before further items can be added.
void smenu_free(RunMenu* menu) {
  if (!menu) return;
  if (menu->handle) pmenu_destroy(menu->handle);
  *menu = RunMenu{};
}

// ---- the bar ----

RunMenu* smenu_bar() { return &g_smenu.bar; }

int32_t smenu_bar_height() {
  smenu_metrics();
  return g_smenu.height;
}

int32_t smenu_margin() {
  smenu_metrics();
  return g_smenu.margin;
}

int32_t smenu_baseline() {
  smenu_metrics();
  return g_smenu.baseline;
}

// Has to run after a change to the bar's items, because drawing and hit testing use the edges
// stored here. With a glyph 20 wide, a margin of 8 and a title 28 wide, the system item covers 0
// to 20 and the title 20 to 64, and next_x becomes 64.
void smenu_layout_bar() {
  smenu_metrics();
  int32_t x = 0;
  for (RunMenuEntry& entry : g_smenu.bar.items) {
    const int32_t width = entry.id == SMENU_SYSTEM_ITEM ? mnsys_bitmap_width()
                                                         : smenu_text_width(entry.item.text) + 2 * g_smenu.margin;
    entry.item.left = x;
    entry.item.right = x + width;
    x += width;
  }
  g_smenu.bar.next_x = x;
  smenu_redraw_bar();
}

uint32_t smenu_title_at(int32_t x) {
  for (const RunMenuEntry& entry : g_smenu.bar.items) {
    // The right edge is exclusive, so a point on the border between two titles belongs to the
    // right one. The answer 0 means no title.
    if (x >= entry.item.left && x < entry.item.right) return entry.id;
  }
  return 0;
}

void smenu_create_bar_window() {
  const WindowId parent = sim_get_window();
  // Calling again while the bar exists changes nothing, and without a presentation window there is
  // nothing to attach it to.
  if (g_smenu.window || !parent || !smenu_register_class()) return;
  smenu_metrics();
  PWinCreate create{};
  create.class_name = SMENU_CLASS_NAME;
  create.text = SMENU_WINDOW_TITLE;
  create.parent = parent;
  create.style = PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PWIN_STYLE_BORDER;
  create.rect = smenu_window_rect(create.style);
  create.visible = true;
  g_smenu.parent = parent;
  g_smenu.window = pwin_create(create);
  if (!g_smenu.window) {
    g_smenu.parent = 0;
    return;
  }
  smenu_layout_bar();
}

void smenu_destroy_bar_window() {
  const WindowId window = g_smenu.window;
  if (!window) return;
  // Tracking is ended before the window goes, and the fields are cleared before pwin_destroy, so
  // smenu_track finds no window when its pop-up call returns and leaves its loop.
  if (g_smenu.tracking) pmenutrk_end_tracking();
  g_smenu.window = 0;
  g_smenu.parent = 0;
  pwin_destroy(window);
}

WindowId smenu_bar_window() { return g_smenu.window; }

void smenu_show_bar(int32_t show, int32_t overlay) {
  const bool want = show != 0;
  // Above the display (no overlay) the piece's coordinates start below the
  // bar: presentation y 0 is client y H.
  screen_set_scroll_origin(0, want && !overlay ? -smenu_bar_height() : 0);
  if (want) {
    smenu_create_bar_window();
  } else {
    smenu_destroy_bar_window();
  }
  const WindowId presentation = sim_get_window();
  // The presentation changes size only when the shown state changes, so repeating a request does
  // not grow it twice. With a bar height of 19, showing adds 19 to the window's height and hiding
  // takes the 19 off again; an overlaid bar covers the display and leaves the size alone.
  if (want != g_smenu.shown && !overlay && presentation) {
    PRect r{};
    pwin_get_rect(presentation, &r);
    const int32_t grow = want ? smenu_bar_height() : -smenu_bar_height();
    pwin_set_pos(presentation, r.left, r.top, r.right - r.left, r.bottom - r.top + grow);
  }
  g_smenu.shown = want;
}

int32_t smenu_is_bar_shown() { return g_smenu.shown ? 1 : 0; }

void smenu_set_click_hook(SmenuClickHook hook, void* data) {
  g_smenu.click_hook = hook;
  g_smenu.click_data = data;
}

void smenu_set_paused_question(SmenuPausedQuestion question) { g_smenu.paused = question; }
