// Opening and tracking menus: the open pop-ups as a stack of levels, each a
// top-level window laid out in columns, and the modal loop that reads the
// queue while a menu is open.
#include "platform/pmenutrk.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pkeytr.h"
#include "platform/ploop.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"

namespace {

// The system colour elements of menus.
constexpr int32_t kPmenutrkColorMenu = 4;
constexpr int32_t kPmenutrkColorMenuText = 7;

// A pop-up's layout, in pixels: the edge inside its one-pixel border, the
// column the check mark stands in, the column of the sub-menu arrow, the
// least gap between an item's text and its accelerator hint, the padding
// above and below a line of text, a separator's height, and how far a
// sub-menu overlaps its parent.
constexpr int32_t kPmenutrkEdge = 2;
constexpr int32_t kPmenutrkCheckWidth = 18;
constexpr int32_t kPmenutrkArrowWidth = 16;
constexpr int32_t kPmenutrkHintGap = 16;
constexpr int32_t kPmenutrkTextPad = 3;
constexpr int32_t kPmenutrkSeparatorHeight = 8;
constexpr int32_t kPmenutrkColumnGap = 4;
constexpr int32_t kPmenutrkSubOverlap = 3;

constexpr const char* kPmenutrkClass = "KorvanaMenuPopup";

struct PmenutrkItem {
  PRect rect{};          // client coordinates
  uint32_t state = 0;    // grey, disabled, checked, breaks (the low byte for a pop-up)
  bool separator = false;
  MenuId submenu = 0;
  PctlLabel label;       // the text before the tab
  std::string hint;      // the text after it
};

// One open pop-up.
struct PmenutrkLevel {
  MenuId menu = 0;
  WindowId window = 0;
  int32_t selected = -1;
  std::vector<PmenutrkItem> items;
  std::vector<int32_t> bar_lines;  // x of the line before a PMENU_MENUBARBREAK column
};

struct PmenutrkState {
  bool active = false;
  WindowId owner = 0;   // hears the messages; the bar's window when there is a bar
  MenuId bar = 0;       // 0: a pop-up opened at a point
  int32_t bar_selected = -1;
  std::vector<PmenutrkLevel> levels;  // outermost first
  bool done = false;
  bool chosen = false;
  uint32_t command = 0;
};
PmenutrkState g_pmenutrk;

// The window and key of an Alt or F10 press that no other key has followed.
WindowId g_pmenutrk_alt_window = 0;
uint32_t g_pmenutrk_alt_key = 0;

GdiId pmenutrk_font() { return ptext_stock_font(PTextStock::kMenu); }

bool pmenutrk_contains(const PRect& r, PPoint p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool pmenutrk_unavailable(uint32_t state) { return (state & (PMENU_GRAYED | PMENU_DISABLED)) != 0; }

// The item's flags, its sub-menu and its text, read through pmenu.
PmenutrkItem pmenutrk_read_item(MenuId menu, int32_t position) {
  PmenutrkItem item;
  const uint32_t where = static_cast<uint32_t>(position);
  item.submenu = pmenu_get_submenu(menu, position);
  item.state = pmenu_get_state(menu, where, PMENU_BYPOSITION);
  // A pop-up's item count stands in bits 8-15, over the separator bit.
  if (item.submenu != 0) item.state &= 0xFF;
  item.separator = item.submenu == 0 && (item.state & PMENU_SEPARATOR) != 0;
  const std::string text = pmenu_text(menu, where, PMENU_BYPOSITION);
  const size_t tab = text.find('\t');
  item.label = pctl_label(text.substr(0, tab));
  if (tab != std::string::npos) item.hint = text.substr(tab + 1);
  return item;
}

// The bar's item whose mnemonic is the character, -1 when none.
int32_t pmenutrk_bar_mnemonic(MenuId bar, uint32_t character) {
  const int32_t count = pmenu_count(bar);
  for (int32_t i = 0; i < count; ++i) {
    if (pctl_has_mnemonic(pmenutrk_read_item(bar, i).label, static_cast<uint8_t>(character))) return i;
  }
  return -1;
}

// Lays the items out top to bottom in columns (PMENU_MENUBREAK and
// PMENU_MENUBARBREAK start a new one, the latter with a line before it);
// answers the client size.
PPoint pmenutrk_layout(PmenutrkLevel& level) {
  const int32_t count = std::max(0, pmenu_count(level.menu));
  level.items.clear();
  level.bar_lines.clear();
  const PctlMeasure m(pmenutrk_font());
  const int32_t line = pmenutrk_check_mark_size().y;
  int32_t x = kPmenutrkEdge;
  int32_t y = kPmenutrkEdge;
  int32_t bottom = kPmenutrkEdge;
  size_t column_start = 0;
  int32_t column_width = 0;
  auto close_column = [&](size_t end) {
    for (size_t i = column_start; i < end; ++i) level.items[i].rect.right = x + column_width;
    x += column_width;
  };
  for (int32_t i = 0; i < count; ++i) {
    PmenutrkItem item = pmenutrk_read_item(level.menu, i);
    if (i > 0 && (item.state & (PMENU_MENUBREAK | PMENU_MENUBARBREAK))) {
      close_column(level.items.size());
      if (item.state & PMENU_MENUBARBREAK) level.bar_lines.push_back(x + kPmenutrkColumnGap / 2 - 1);
      x += kPmenutrkColumnGap;
      y = kPmenutrkEdge;
      column_start = level.items.size();
      column_width = 0;
    }
    const int32_t height = item.separator ? kPmenutrkSeparatorHeight : line;
    int32_t width = 0;
    if (!item.separator) {
      width = kPmenutrkCheckWidth + m.width(item.label.text, 0, item.label.text.size()) + kPmenutrkArrowWidth;
      if (!item.hint.empty()) width += kPmenutrkHintGap + m.width(item.hint, 0, item.hint.size());
    }
    column_width = std::max(column_width, width);
    item.rect = {x, y, x, y + height};
    y += height;
    bottom = std::max(bottom, y);
    level.items.push_back(std::move(item));
  }
  close_column(level.items.size());
  return {x + kPmenutrkEdge, bottom + kPmenutrkEdge};
}

PmenutrkLevel* pmenutrk_level_of(WindowId window) {
  for (PmenutrkLevel& level : g_pmenutrk.levels) {
    if (level.window == window) return &level;
  }
  return nullptr;
}

// A right-pointing triangle, four columns wide, centred on y.
void pmenutrk_arrow(GdiId dc, int32_t x, int32_t y, ColorRef color) {
  for (int32_t i = 0; i < 4; ++i) pctl_fill(dc, {x + i, y - 3 + i, x + i + 1, y + 4 - i}, color);
}

void pmenutrk_draw_bitmap(GdiId dc, GdiId bitmap, const PRect& box) {
  PbmpInfo info{};
  if (!pbmp_get_info(bitmap, &info)) return;
  const int32_t width = std::min(info.width, box.right - box.left);
  const int32_t height = std::min(info.height, box.bottom - box.top);
  const GdiId memory = pdc_create_memory(dc);
  const GdiId old = pdc_select_bitmap(memory, bitmap);
  pblt_bitblt(dc, box.left + (box.right - box.left - width) / 2, box.top + (box.bottom - box.top - height) / 2, width,
              height, memory, 0, 0, PBLT_SRCCOPY);
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
}

void pmenutrk_draw_item(GdiId dc, const PmenutrkLevel& level, int32_t index) {
  const PmenutrkItem& item = level.items[static_cast<size_t>(index)];
  const PRect& r = item.rect;
  if (item.separator) {
    pctl_fill(dc, r, ppal_get_sys_color(kPmenutrkColorMenu));
    const int32_t mid = (r.top + r.bottom) / 2 - 1;
    pctl_fill(dc, {r.left + 1, mid, r.right - 1, mid + 1}, ppal_get_sys_color(PCTL_COLOR_SHADOW));
    pctl_fill(dc, {r.left + 1, mid + 1, r.right - 1, mid + 2}, ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT));
    return;
  }
  const bool lit = index == level.selected;
  pctl_fill(dc, r, ppal_get_sys_color(lit ? PCTL_COLOR_HIGHLIGHT : kPmenutrkColorMenu));
  ColorRef ink = ppal_get_sys_color(lit ? PCTL_COLOR_HIGHLIGHT_TEXT : kPmenutrkColorMenuText);
  if (pmenutrk_unavailable(item.state)) ink = ppal_get_sys_color(PCTL_COLOR_GRAY_TEXT);
  const PctlMeasure m(pmenutrk_font());
  const int32_t middle = (r.top + r.bottom) / 2;
  if (item.state & PMENU_CHECKED) {
    const GdiId bitmap = pmenu_get_checked_bitmap(level.menu, static_cast<uint32_t>(index), PMENU_BYPOSITION);
    if (bitmap != 0) {
      pmenutrk_draw_bitmap(dc, bitmap, {r.left, r.top, r.left + kPmenutrkCheckWidth, r.bottom});
    } else {
      pctl_check_mark(dc, r.left + 2, middle - 6, ink);
    }
  }
  const GdiId old_font = ptext_select_font(dc, pmenutrk_font());
  const int32_t text_y = middle - m.height() / 2;
  pctl_draw_label_part(dc, m, item.label, 0, item.label.text.size(), r.left + kPmenutrkCheckWidth, text_y, ink);
  if (!item.hint.empty()) {
    const int32_t hint_x = r.right - kPmenutrkArrowWidth - m.width(item.hint, 0, item.hint.size());
    pdc_set_text_color(dc, ink);
    ptext_out(dc, hint_x, text_y, item.hint.data(), static_cast<int32_t>(item.hint.size()));
  }
  if (item.submenu != 0) pmenutrk_arrow(dc, r.right - kPmenutrkArrowWidth + 6, middle, ink);
  ptext_select_font(dc, old_font);
}

void pmenutrk_paint(WindowId window) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  const PmenutrkLevel* level = pmenutrk_level_of(window);
  if (dc != 0 && level) {
    PRect client{};
    pwin_get_client_rect(window, &client);
    pctl_fill(dc, client, ppal_get_sys_color(kPmenutrkColorMenu));
    pctl_frame(dc, client, ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT), ppal_get_sys_color(PCTL_COLOR_SHADOW));
    pdc_set_bk_mode(dc, PDC_TRANSPARENT);
    for (int32_t i = 0; i < static_cast<int32_t>(level->items.size()); ++i) pmenutrk_draw_item(dc, *level, i);
    for (int32_t x : level->bar_lines) {
      pctl_fill(dc, {x, kPmenutrkEdge, x + 1, client.bottom - kPmenutrkEdge}, ppal_get_sys_color(PCTL_COLOR_SHADOW));
      pctl_fill(dc, {x + 1, kPmenutrkEdge, x + 2, client.bottom - kPmenutrkEdge},
                ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT));
    }
  }
  ppaint_end(window, paint);
}

int32_t pmenutrk_popup_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_PAINT:
      pmenutrk_paint(window);
      return 0;
    case MSG_ERASEBKGND:
      return 1;  // the paint fills every pixel
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

// Repaints the items of the level now.
void pmenutrk_repaint(const PmenutrkLevel& level, std::initializer_list<int32_t> items) {
  for (int32_t i : items) {
    if (i >= 0 && i < static_cast<int32_t>(level.items.size())) {
      ppaint_invalidate_rect(level.window, &level.items[static_cast<size_t>(i)].rect, false);
    }
  }
  ppaint_update_window(level.window);
}

// ---- the bar ----

// Every rectangle of a bar item comes through here (screen coordinates).
bool pmenutrk_bar_rect(WindowId window, int32_t position, PRect* out) {
  return pmenu_bar_item_rect(window, position, out);
}

// The item of the window's bar at the screen point; -1 none.
int32_t pmenutrk_bar_item_at(WindowId window, PPoint screen) {
  const int32_t count = pmenu_count(pwin_get_menu(window));
  for (int32_t i = 0; i < count; ++i) {
    PRect r{};
    if (pmenutrk_bar_rect(window, i, &r) && pmenutrk_contains(r, screen)) return i;
  }
  return -1;
}

// Highlights the bar's item (-1: none) and shows it.
void pmenutrk_bar_highlight(int32_t position) {
  if (g_pmenutrk.bar == 0 || position == g_pmenutrk.bar_selected) return;
  if (g_pmenutrk.bar_selected >= 0) {
    pmenu_hilite(g_pmenutrk.bar, static_cast<uint32_t>(g_pmenutrk.bar_selected), PMENU_BYPOSITION);
  }
  g_pmenutrk.bar_selected = position;
  if (position >= 0) {
    pmenu_hilite(g_pmenutrk.bar, static_cast<uint32_t>(position), PMENU_BYPOSITION | PMENU_HILITE);
  }
  if (pwin_is_showing(g_pmenutrk.owner)) ppaint_draw_frame(g_pmenutrk.owner);
}

// ---- opening and closing ----

void pmenutrk_close_from(size_t level) {
  while (g_pmenutrk.levels.size() > level) {
    const WindowId window = g_pmenutrk.levels.back().window;
    g_pmenutrk.levels.pop_back();
    pwin_destroy(window);
  }
}

void pmenutrk_end() { g_pmenutrk.done = true; }

// Where a pop-up of the size goes: at the wanted corner, moved to keep it on
// the screen.
PRect pmenutrk_on_screen(PPoint corner, PPoint size) {
  const PPoint screen = pwin_screen_size();
  int32_t x = std::max(0, std::min(corner.x, screen.x - size.x));
  int32_t y = std::max(0, std::min(corner.y, screen.y - size.y));
  return {x, y, x + size.x, y + size.y};
}

enum class PmenutrkPlace { kAtPoint, kUnderBar, kBeside };

// Opens the pop-up as the next level: tells the owner, lays it out, places
// it by the anchor (a point, the bar item's rectangle, or the parent item's
// screen rectangle) and shows it in front of everything.
bool pmenutrk_open(MenuId menu, int32_t position, PmenutrkPlace place, const PRect& anchor, bool select_first) {
  const WindowId owner = g_pmenutrk.owner;
  pwin_send(owner, MSG_INITMENUPOPUP, menu, position & 0xFFFF);
  if (!pwin_is_window(owner)) {
    pmenutrk_end();
    return false;
  }
  if (g_pmenutrk.done || !pmenu_is_menu(menu)) return false;
  PmenutrkLevel level;
  level.menu = menu;
  const PPoint client = pmenutrk_layout(level);
  const uint32_t style = PWIN_STYLE_POPUP | PWIN_STYLE_BORDER;
  const PRect outer = pwin_rect_for_client({0, 0, client.x, client.y}, style, true);
  const PPoint size{outer.right - outer.left, outer.bottom - outer.top};
  const PPoint screen = pwin_screen_size();
  PPoint corner{anchor.left, anchor.top};
  if (place == PmenutrkPlace::kUnderBar) {
    corner = {anchor.left, anchor.bottom};
    if (corner.y + size.y > screen.y && anchor.top - size.y >= 0) corner.y = anchor.top - size.y;
  } else if (place == PmenutrkPlace::kBeside) {
    corner = {anchor.right - kPmenutrkSubOverlap, anchor.top - kPmenutrkEdge - PWIN_FRAME_BORDER};
    if (corner.x + size.x > screen.x) corner.x = anchor.left + kPmenutrkSubOverlap - size.x;
  }
  const PRect rect = pmenutrk_on_screen(corner, size);
  if (!pwin_class_exists(kPmenutrkClass)) pwin_register_class({kPmenutrkClass, pmenutrk_popup_proc, 0, 0, 0, 0});
  const WindowId root = pwin_get_root(owner);
  level.window = pwin_create({kPmenutrkClass, "", rect, 0, 0, style, false, root});
  if (level.window == 0) return false;
  if (select_first) {
    for (int32_t i = 0; i < static_cast<int32_t>(level.items.size()); ++i) {
      if (!level.items[static_cast<size_t>(i)].separator) {
        level.selected = i;
        break;
      }
    }
  }
  g_pmenutrk.levels.push_back(std::move(level));
  const WindowId window = g_pmenutrk.levels.back().window;
  pwin_bring_to_front(window);
  pwin_show(window, true);
  ppaint_update_window(window);
  return true;
}

// Opens the pop-up of the bar's item in place of any open one.
void pmenutrk_open_bar_item(int32_t position, bool select_first) {
  pmenutrk_close_from(0);
  pmenutrk_bar_highlight(position);
  const uint32_t state = pmenu_get_state(g_pmenutrk.bar, static_cast<uint32_t>(position), PMENU_BYPOSITION);
  const MenuId popup = pmenu_get_submenu(g_pmenutrk.bar, position);
  PRect rect{};
  if (popup == 0 || pmenutrk_unavailable(state & 0xFF) || !pmenutrk_bar_rect(g_pmenutrk.owner, position, &rect)) return;
  pmenutrk_open(popup, position, PmenutrkPlace::kUnderBar, rect, select_first);
}

// Opens the sub-menu of the item of the level beside it, unless it is open.
void pmenutrk_open_submenu(size_t level_index, int32_t item_index, bool select_first) {
  PmenutrkLevel& level = g_pmenutrk.levels[level_index];
  const PmenutrkItem& item = level.items[static_cast<size_t>(item_index)];
  if (item.submenu == 0 || pmenutrk_unavailable(item.state)) return;
  if (g_pmenutrk.levels.size() > level_index + 1 && g_pmenutrk.levels[level_index + 1].menu == item.submenu) return;
  pmenutrk_close_from(level_index + 1);
  PRect parent{};
  pwin_get_screen_rect(level.window, &parent);
  const PPoint top = pwin_client_to_screen(level.window, {item.rect.left, item.rect.top});
  const PRect anchor{parent.left, top.y, parent.right, top.y + item.rect.bottom - item.rect.top};
  pmenutrk_open(item.submenu, item_index, PmenutrkPlace::kBeside, anchor, select_first);
}

// Highlights the item (-1: none) of the level, closing the levels beyond it
// when the highlight moves.
void pmenutrk_select(size_t level_index, int32_t item_index) {
  PmenutrkLevel& level = g_pmenutrk.levels[level_index];
  if (level.selected == item_index) return;
  pmenutrk_close_from(level_index + 1);
  const int32_t before = level.selected;
  level.selected = item_index;
  pmenutrk_repaint(level, {before, item_index});
}

// The person chooses the item: a sub-menu opens, a command ends the menu;
// a separator, a grey or a disabled item does nothing.
void pmenutrk_choose(size_t level_index, int32_t item_index, bool select_first) {
  pmenutrk_select(level_index, item_index);
  const PmenutrkLevel& level = g_pmenutrk.levels[level_index];
  const PmenutrkItem& item = level.items[static_cast<size_t>(item_index)];
  if (item.separator || pmenutrk_unavailable(item.state)) return;
  if (item.submenu != 0) {
    pmenutrk_open_submenu(level_index, item_index, select_first);
    return;
  }
  g_pmenutrk.command = pmenu_get_item_id(level.menu, item_index);
  g_pmenutrk.chosen = true;
  pmenutrk_end();
}

// ---- keys ----

// The next item from the highlight in the direction, past separators,
// round the ends; -1 when there is none.
int32_t pmenutrk_step(const PmenutrkLevel& level, int32_t direction) {
  const int32_t count = static_cast<int32_t>(level.items.size());
  int32_t at = level.selected;
  if (at < 0) at = direction > 0 ? -1 : count;
  for (int32_t tries = 0; tries < count; ++tries) {
    at = ((at + direction) % count + count) % count;
    if (!level.items[static_cast<size_t>(at)].separator) return at;
  }
  return -1;
}

// Goes along the bar by the step; the pop-up there opens when one was open.
void pmenutrk_bar_step(int32_t direction) {
  const int32_t count = pmenu_count(g_pmenutrk.bar);
  if (count <= 0) return;
  const int32_t from = std::max(0, g_pmenutrk.bar_selected);
  const int32_t to = ((from + direction) % count + count) % count;
  if (g_pmenutrk.levels.empty()) {
    pmenutrk_bar_highlight(to);
  } else {
    pmenutrk_open_bar_item(to, true);
  }
}

void pmenutrk_character(uint32_t character) {
  if (g_pmenutrk.levels.empty()) {
    const int32_t at = pmenutrk_bar_mnemonic(g_pmenutrk.bar, character);
    if (at >= 0) pmenutrk_open_bar_item(at, true);
    return;
  }
  const size_t deepest = g_pmenutrk.levels.size() - 1;
  const PmenutrkLevel& level = g_pmenutrk.levels[deepest];
  for (int32_t i = 0; i < static_cast<int32_t>(level.items.size()); ++i) {
    const PmenutrkItem& item = level.items[static_cast<size_t>(i)];
    if (!item.separator && pctl_has_mnemonic(item.label, static_cast<uint8_t>(character))) {
      pmenutrk_choose(deepest, i, true);
      return;
    }
  }
}

// A key the program's own keys take over from the menu: one held with Ctrl
// (an accelerator) that is not one of the menu's keys, and Alt+F4
// (closing). The menu ends and the key goes to its window as though no menu
// had been open.
bool pmenutrk_passes_on(const PMessage& message) {
  const int vk = static_cast<int>(message.wparam);
  for (int own : {VK_CONTROL, VK_SHIFT, VK_MENU, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN, VK_ESCAPE}) {
    if (vk == own) return false;
  }
  if (message.message == MSG_SYSKEYDOWN && vk == VK_F4) return true;
  return pinput_key_down(VK_CONTROL);
}

void pmenutrk_key_down(const PMessage& message) {
  if (pmenutrk_passes_on(message)) {
    pmenutrk_end();
    pmsg_post_front(message);  // read next, by the loop the menu returns to
    return;
  }
  const bool on_bar = g_pmenutrk.levels.empty();  // the bar is highlighted with no pop-up open
  const size_t deepest = on_bar ? 0 : g_pmenutrk.levels.size() - 1;
  switch (static_cast<int>(message.wparam)) {
    case VK_UP:
    case VK_DOWN: {
      const int32_t direction = message.wparam == VK_DOWN ? 1 : -1;
      if (on_bar) {
        if (direction > 0) pmenutrk_open_bar_item(std::max(0, g_pmenutrk.bar_selected), true);
        return;
      }
      const int32_t to = pmenutrk_step(g_pmenutrk.levels[deepest], direction);
      if (to >= 0) pmenutrk_select(deepest, to);
      return;
    }
    case VK_LEFT:
      if (g_pmenutrk.levels.size() > 1) {
        pmenutrk_close_from(deepest);
      } else if (g_pmenutrk.bar != 0) {
        pmenutrk_bar_step(-1);
      }
      return;
    case VK_RIGHT:
      if (!on_bar) {
        const PmenutrkLevel& level = g_pmenutrk.levels[deepest];
        if (level.selected >= 0 && level.items[static_cast<size_t>(level.selected)].submenu != 0) {
          pmenutrk_open_submenu(deepest, level.selected, true);
          return;
        }
      }
      if (g_pmenutrk.bar != 0) pmenutrk_bar_step(1);
      return;
    case VK_RETURN:
      if (on_bar) {
        pmenutrk_open_bar_item(std::max(0, g_pmenutrk.bar_selected), true);
      } else if (g_pmenutrk.levels[deepest].selected >= 0) {
        pmenutrk_choose(deepest, g_pmenutrk.levels[deepest].selected, true);
      }
      return;
    case VK_ESCAPE:
      if (on_bar) {
        pmenutrk_end();
        return;
      }
      pmenutrk_close_from(deepest);
      if (g_pmenutrk.levels.empty() && g_pmenutrk.bar == 0) pmenutrk_end();
      return;
    case VK_MENU:
    case VK_F10:
    case VK_SHIFT:
    case VK_CONTROL:
      return;
    default:
      pkeytr_translate(message);  // its character comes next, as a mnemonic
      return;
  }
}

// ---- the mouse ----

struct PmenutrkHit {
  int32_t level = -1;  // the pop-up under the point (-1: none)
  int32_t item = -1;   // its item there (-1: its edge)
  int32_t bar = -1;    // the bar's item there (-1: none)
};

PmenutrkHit pmenutrk_hit(PPoint screen) {
  PmenutrkHit hit;
  for (int32_t l = static_cast<int32_t>(g_pmenutrk.levels.size()) - 1; l >= 0; --l) {
    const PmenutrkLevel& level = g_pmenutrk.levels[static_cast<size_t>(l)];
    PRect rect{};
    pwin_get_screen_rect(level.window, &rect);
    if (!pmenutrk_contains(rect, screen)) continue;
    hit.level = l;
    const PPoint local = pwin_screen_to_client(level.window, screen);
    for (int32_t i = 0; i < static_cast<int32_t>(level.items.size()); ++i) {
      if (pmenutrk_contains(level.items[static_cast<size_t>(i)].rect, local)) hit.item = i;
    }
    return hit;
  }
  if (g_pmenutrk.bar != 0) hit.bar = pmenutrk_bar_item_at(g_pmenutrk.owner, screen);
  return hit;
}

bool pmenutrk_in(uint32_t message, uint32_t first, uint32_t last) { return message >= first && message <= last; }

void pmenutrk_mouse(const PMessage& message) {
  const bool client = pmenutrk_in(message.message, MSG_MOUSEFIRST, MSG_MOUSELAST);
  const uint32_t kind = client ? message.message : message.message - MSG_NCMOUSEMOVE + MSG_MOUSEMOVE;
  PPoint screen{pmsg_point_x(message.lparam), pmsg_point_y(message.lparam)};
  if (client) screen = pwin_client_to_screen(message.window, screen);
  const PmenutrkHit hit = pmenutrk_hit(screen);
  const bool press = kind == MSG_LBUTTONDOWN || kind == MSG_LBUTTONDBLCLK || kind == MSG_RBUTTONDOWN ||
                     kind == MSG_RBUTTONDBLCLK || kind == MSG_MBUTTONDOWN || kind == MSG_MBUTTONDBLCLK;
  const bool release = kind == MSG_LBUTTONUP || kind == MSG_RBUTTONUP || kind == MSG_MBUTTONUP;
  if (hit.level >= 0) {
    const size_t level = static_cast<size_t>(hit.level);
    if (hit.item < 0) return;
    if (release) {
      pmenutrk_choose(level, hit.item, false);
      return;
    }
    pmenutrk_select(level, hit.item);
    pmenutrk_open_submenu(level, hit.item, false);
    return;
  }
  if (hit.bar >= 0) {
    if (press && hit.bar == g_pmenutrk.bar_selected && !g_pmenutrk.levels.empty()) {
      pmenutrk_end();  // a second press on the open item closes the menu
    } else if (press || (hit.bar != g_pmenutrk.bar_selected && !g_pmenutrk.levels.empty())) {
      pmenutrk_open_bar_item(hit.bar, false);
    }
    return;
  }
  if (press) pmenutrk_end();
}

// ---- the loop ----

void pmenutrk_handle(const PMessage& message) {
  const uint32_t m = message.message;
  if (m == MSG_KEYDOWN || m == MSG_SYSKEYDOWN) {
    pmenutrk_key_down(message);
  } else if (m == MSG_CHAR || m == MSG_SYSCHAR) {
    pmenutrk_character(message.wparam);
  } else if (pmenutrk_in(m, MSG_KEYFIRST, MSG_KEYLAST)) {
    // key releases and dead keys mean nothing to a menu
  } else if (pmenutrk_in(m, MSG_MOUSEFIRST, MSG_MOUSELAST) || pmenutrk_in(m, MSG_NCMOUSEFIRST, MSG_NCMOUSELAST)) {
    pmenutrk_mouse(message);
  } else if (m == MSG_QUIT) {
    ploop_post_quit(static_cast<int32_t>(message.wparam));
    pmenutrk_end();
  } else {
    pwin_dispatch(message);
  }
}

void pmenutrk_loop() {
  int32_t idle = 0;  // messages in a row that were no input (a window that never validates)
  while (!g_pmenutrk.done) {
    if (!pwin_is_window(g_pmenutrk.owner)) break;
    PMessage message{};
    if (pwin_peek(&message, 0, 0, 0, true)) {
      const bool input = pmenutrk_in(message.message, MSG_KEYFIRST, MSG_KEYLAST) ||
                         pmenutrk_in(message.message, MSG_MOUSEFIRST, MSG_MOUSELAST) ||
                         pmenutrk_in(message.message, MSG_NCMOUSEFIRST, MSG_NCMOUSELAST);
      idle = input ? 0 : idle + 1;
      pmenutrk_handle(message);
      if (idle < PWIN_PUMP_LIMIT || pwinback_has_person()) continue;
      break;
    }
    pwin_send(g_pmenutrk.owner, MSG_ENTERIDLE, PMENUTRK_IDLE_MENU, 0);
    if (g_pmenutrk.done || !pwin_is_window(g_pmenutrk.owner)) break;
    if (pwin_peek(&message, 0, 0, 0, false)) continue;  // the owner posted something
    if (pinput_script_pending() > 0) {
      pinput_wait_turn();
      continue;
    }
    if (!pwinback_has_person()) break;  // nobody is there to go on
    const int32_t got = ploop_get_message(&message);
    if (got == PLOOP_MESSAGE) {
      pmenutrk_handle(message);
    } else {
      if (got == PLOOP_QUIT) ploop_post_quit(static_cast<int32_t>(message.wparam));
      if (got == PLOOP_SESSION_END) ploop_request_session_end();
      break;
    }
  }
}

// Tracks the menu set up in g_pmenutrk (the first pop-up open, or the bar
// highlighted), then closes every menu window and posts the command chosen;
// answers whether one was.
bool pmenutrk_run() {
  const WindowId capture = pwin_set_capture(g_pmenutrk.owner);
  pmenutrk_loop();
  pmenutrk_close_from(0);
  pmenutrk_bar_highlight(-1);
  if (pwin_get_capture() == g_pmenutrk.owner) {
    if (pwin_is_window(capture)) {
      pwin_set_capture(capture);
    } else {
      pwin_release_capture();
    }
  }
  const WindowId owner = g_pmenutrk.owner;
  const bool chosen = g_pmenutrk.chosen;
  const uint32_t command = g_pmenutrk.command;
  g_pmenutrk = PmenutrkState{};
  if (chosen) pwin_post(owner, MSG_COMMAND, command, 0);
  return chosen;
}

bool pmenutrk_begin(WindowId owner, MenuId bar) {
  if (g_pmenutrk.active || !pwin_is_window(owner)) return false;
  g_pmenutrk = PmenutrkState{};
  g_pmenutrk.active = true;
  g_pmenutrk.owner = owner;
  g_pmenutrk.bar = bar;
  return true;
}

// Enters the window's bar: MSG_INITMENU, then the item highlighted, its
// pop-up opened when asked for, and the tracking.
bool pmenutrk_enter_bar(WindowId window, int32_t position, bool open, bool select_first) {
  const MenuId bar = pwin_get_menu(window);
  if (bar == 0 || pmenu_count(bar) <= position || !pmenutrk_begin(window, bar)) return false;
  pwin_send(window, MSG_INITMENU, bar, 0);
  if (!pwin_is_window(window) || pmenu_count(bar) <= position) {
    g_pmenutrk = PmenutrkState{};
    return false;
  }
  pmenutrk_bar_highlight(position);
  if (open) pmenutrk_open_bar_item(position, select_first);
  pmenutrk_run();
  return true;
}

}  // namespace

bool pmenu_track_popup(MenuId menu, int32_t x, int32_t y, WindowId owner) {
  if (!pmenu_is_menu(menu) || !pmenutrk_begin(owner, 0)) return false;
  if (!pmenutrk_open(menu, 0, PmenutrkPlace::kAtPoint, {x, y, x, y}, false)) {
    g_pmenutrk = PmenutrkState{};
    return false;
  }
  return pmenutrk_run();
}

bool pmenutrk_key(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (g_pmenutrk.active || pwin_get_menu(window) == 0) {
    g_pmenutrk_alt_window = 0;
    return false;
  }
  const bool menu_key = wparam == static_cast<uint32_t>(VK_MENU) || wparam == static_cast<uint32_t>(VK_F10);
  if (message == MSG_SYSKEYDOWN) {
    if (!menu_key) {
      g_pmenutrk_alt_window = 0;
      return false;
    }
    // A repeat of a key held down leaves the press as it was.
    const bool repeat = (static_cast<uint32_t>(lparam) & (1u << 30)) != 0;
    if (!repeat) {
      g_pmenutrk_alt_window = window;
      g_pmenutrk_alt_key = wparam;
    }
    return true;
  }
  if (message == MSG_SYSKEYUP) {
    const bool alone = menu_key && g_pmenutrk_alt_window == window && g_pmenutrk_alt_key == wparam;
    g_pmenutrk_alt_window = 0;
    return alone && pmenutrk_enter_bar(window, 0, false, false);
  }
  if (message == MSG_SYSCHAR) {
    g_pmenutrk_alt_window = 0;
    const int32_t at = pmenutrk_bar_mnemonic(pwin_get_menu(window), wparam);
    if (at >= 0) return pmenutrk_enter_bar(window, at, true, true);
  }
  return false;
}

bool pmenutrk_bar_press(WindowId window, PPoint screen) {
  const int32_t position = pmenutrk_bar_item_at(window, screen);
  return position >= 0 && pmenutrk_enter_bar(window, position, true, false);
}

bool pmenutrk_tracking() { return g_pmenutrk.active; }

void pmenutrk_end_tracking() {
  if (g_pmenutrk.active) pmenutrk_end();
}

bool pmenutrk_item_rect(MenuId menu, int32_t position, PRect* out) {
  for (auto level = g_pmenutrk.levels.rbegin(); level != g_pmenutrk.levels.rend(); ++level) {
    if (level->menu != menu) continue;
    if (position < 0 || position >= static_cast<int32_t>(level->items.size()) || !out) return false;
    const PRect& r = level->items[static_cast<size_t>(position)].rect;
    const PPoint corner = pwin_client_to_screen(level->window, {r.left, r.top});
    *out = {corner.x, corner.y, corner.x + r.right - r.left, corner.y + r.bottom - r.top};
    return true;
  }
  return false;
}

PPoint pmenutrk_check_mark_size() {
  const PctlMeasure m(pmenutrk_font());
  return {kPmenutrkCheckWidth, m.height() + 2 * kPmenutrkTextPad};
}
