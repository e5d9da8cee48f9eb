// Menus of the window system: the menus as numbered records of items, the
// calls that change and read them, loading from templates, the recording
// hook, and the layout and drawing of a window's menu bar.
//
// Invariants: menu ids count up from 1 and are never reused, so a stale id
// names no menu; a pop-up item's sub-menu is a live menu that does not hold
// (at any depth) the menu the item is in, so walks through sub-menus end;
// texts are at most PMENU_TEXT_MAX characters.
#include "platform/pmenu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// The state bits an item keeps from the flags it is given.
constexpr uint32_t kPmenuKeptFlags = PMENU_GRAYED | PMENU_DISABLED | PMENU_CHECKED | PMENU_POPUP |
                                     PMENU_MENUBARBREAK | PMENU_MENUBREAK | PMENU_HILITE | PMENU_SEPARATOR;
constexpr uint32_t kPmenuEnableBits = PMENU_GRAYED | PMENU_DISABLED;

// System colour elements the bar is drawn in.
constexpr int32_t kPmenuColorMenu = 4;
constexpr int32_t kPmenuColorMenuText = 7;
constexpr int32_t kPmenuColorHighlight = 13;
constexpr int32_t kPmenuColorHighlightText = 14;
constexpr int32_t kPmenuColorGrayText = 17;
// Space left and right of a bar item's text.
constexpr int32_t kPmenuBarItemMargin = 6;

struct PmenuItem {
  uint32_t flags = 0;
  uint32_t id = 0;      // the command id; 0 for a separator or a pop-up
  MenuId submenu = 0;   // a pop-up's menu
  std::string text;
  GdiId unchecked_bitmap = 0;
  GdiId checked_bitmap = 0;
};

struct PmenuMenu {
  bool popup = false;
  std::vector<PmenuItem> items;
};

std::map<MenuId, PmenuMenu> g_pmenu_menus;
MenuId g_pmenu_next_id = 1;
PMenuRecorder g_pmenu_recorder = nullptr;
// Counts the calls that may change a menu: a bar's layout measured at one
// count holds until the next (windows ask for it at every client-area
// question).
uint64_t g_pmenu_generation = 0;

PmenuMenu* pmenu_find(MenuId menu) {
  auto it = g_pmenu_menus.find(menu);
  return it == g_pmenu_menus.end() ? nullptr : &it->second;
}

void pmenu_record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every changing call comes here first.
void pmenu_record(const char* format, ...) {
  ++g_pmenu_generation;
  if (!g_pmenu_recorder) return;
  char line[PMENU_TEXT_MAX + 128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_pmenu_recorder(line);
}

const char* pmenu_text_or_empty(const char* text) { return text ? text : ""; }

// Where an item lies: its menu and its index there.
struct PmenuPlace {
  MenuId id = 0;
  PmenuMenu* menu = nullptr;
  size_t index = 0;
  PmenuItem* item() const { return &menu->items[index]; }
};

// The first command with the id, in item order, looking into each pop-up's
// sub-menu where the pop-up stands.
bool pmenu_find_command(MenuId menu, uint32_t id, PmenuPlace* out) {
  PmenuMenu* m = pmenu_find(menu);
  if (!m) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const PmenuItem& item = m->items[i];
    if (item.flags & PMENU_POPUP) {
      if (pmenu_find_command(item.submenu, id, out)) return true;
    } else if (item.id == id) {
      *out = {menu, m, i};
      return true;
    }
  }
  return false;
}

bool pmenu_locate(MenuId menu, uint32_t where, uint32_t flags, PmenuPlace* out) {
  if (flags & PMENU_BYPOSITION) {
    PmenuMenu* m = pmenu_find(menu);
    if (!m || where >= m->items.size()) return false;
    *out = {menu, m, where};
    return true;
  }
  return pmenu_find_command(menu, where, out);
}

// Whether the menu holds the other one, itself or at any depth.
bool pmenu_holds(MenuId menu, MenuId other) {
  if (menu == other) return true;
  const PmenuMenu* m = pmenu_find(menu);
  if (!m) return false;
  for (const PmenuItem& item : m->items) {
    if ((item.flags & PMENU_POPUP) && pmenu_holds(item.submenu, other)) return true;
  }
  return false;
}

// The item the flags, item and text describe, to stand in menu; false when
// it cannot (a pop-up whose sub-menu is missing or would hold the menu).
bool pmenu_make_item(MenuId menu, uint32_t flags, uint32_t item, const char* text, PmenuItem* out) {
  PmenuItem made;
  made.flags = flags & kPmenuKeptFlags;
  if (made.flags & PMENU_SEPARATOR) {
    made.flags &= ~PMENU_POPUP;
    *out = made;
    return true;
  }
  if (made.flags & PMENU_POPUP) {
    if (!pmenu_find(item) || pmenu_holds(item, menu)) return false;
    made.submenu = item;
  } else {
    made.id = item;
  }
  made.text = pmenu_text_or_empty(text);
  if (made.text.size() > static_cast<size_t>(PMENU_TEXT_MAX)) made.text.resize(PMENU_TEXT_MAX);
  *out = made;
  return true;
}

MenuId pmenu_new(bool popup) {
  const MenuId id = g_pmenu_next_id++;
  g_pmenu_menus[id].popup = popup;
  return id;
}

void pmenu_free(MenuId menu) {
  auto it = g_pmenu_menus.find(menu);
  if (it == g_pmenu_menus.end()) return;
  std::vector<PmenuItem> items = std::move(it->second.items);
  g_pmenu_menus.erase(it);
  for (const PmenuItem& item : items) {
    if (item.flags & PMENU_POPUP) pmenu_free(item.submenu);
  }
}

bool pmenu_put(MenuId menu, size_t index, uint32_t flags, uint32_t item, const char* text) {
  PmenuItem made;
  if (!pmenu_make_item(menu, flags, item, text, &made)) return false;
  PmenuMenu* m = pmenu_find(menu);
  m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(std::min(index, m->items.size())), std::move(made));
  return true;
}

// Takes the item out; with destroy, the sub-menu it held goes too.
bool pmenu_take_out(MenuId menu, uint32_t where, uint32_t flags, bool destroy) {
  PmenuPlace place;
  if (!pmenu_locate(menu, where, flags, &place)) return false;
  const PmenuItem gone = *place.item();
  place.menu->items.erase(place.menu->items.begin() + static_cast<ptrdiff_t>(place.index));
  if (destroy && (gone.flags & PMENU_POPUP)) pmenu_free(gone.submenu);
  return true;
}

// Sets the item's state bits of the mask as the flags give them; the bits
// it had, or PMENU_NO_ITEM.
uint32_t pmenu_set_bits(MenuId menu, uint32_t where, uint32_t flags, uint32_t mask) {
  PmenuPlace place;
  if (!pmenu_locate(menu, where, flags, &place)) return PMENU_NO_ITEM;
  PmenuItem* item = place.item();
  const uint32_t previous = item->flags & mask;
  item->flags = (item->flags & ~mask) | (flags & mask);
  return previous;
}

MenuId pmenu_load_items(const std::initializer_list<ResMenuItem>& items, bool popup) {
  const MenuId menu = pmenu_new(popup);
  for (const ResMenuItem& item : items) {
    if ((item.flags & PMENU_POPUP) || item.items.size() > 0) {
      const MenuId sub = pmenu_load_items(item.items, true);
      pmenu_put(menu, SIZE_MAX, item.flags | PMENU_POPUP, sub, item.text);
    } else {
      pmenu_put(menu, SIZE_MAX, item.flags, item.id, item.text);
    }
  }
  return menu;
}

// The bar's layout: each top-level item's rectangle with the bar's top-left
// corner at (0, 0), and the bar's height with its parting line.
struct PmenuBarLayout {
  std::vector<PRect> items;
  int32_t height = 0;
};

// The text a bar item shows: up to a tab, with its mnemonic.
PctlLabel pmenu_bar_label(const PmenuItem& item) { return pctl_label(item.text.substr(0, item.text.find('\t'))); }

PmenuBarLayout pmenu_layout_bar(MenuId bar, int32_t width) {
  struct Cached {
    MenuId bar = 0;
    int32_t width = 0;
    int32_t row = 0;
    uint64_t generation = 0;
    PmenuBarLayout layout;
  };
  static Cached cached;
  PmenuBarLayout layout;
  const PmenuMenu* m = pmenu_find(bar);
  if (!m) return layout;
  const int32_t row = std::max(pwin_get_nc_metrics().menu_height, 1);
  if (cached.bar == bar && cached.width == width && cached.row == row && cached.generation == g_pmenu_generation) {
    return cached.layout;
  }
  const PctlMeasure measure(ptext_stock_font(PTextStock::kMenu));
  int32_t x = 0;
  int32_t top = 0;
  for (const PmenuItem& item : m->items) {
    const PctlLabel label = pmenu_bar_label(item);
    const int32_t w = measure.width(label.text, 0, label.text.size()) + 2 * kPmenuBarItemMargin;
    const bool breaks = item.flags & (PMENU_MENUBARBREAK | PMENU_MENUBREAK);
    if (x > 0 && (breaks || x + w > width)) {
      x = 0;
      top += row;
    }
    layout.items.push_back({x, top, x + w, top + row});
    x += w;
  }
  layout.height = top + row + 1;
  cached = {bar, width, row, g_pmenu_generation, layout};
  return layout;
}

// The bar's rectangle in window coordinates, with its layout.
bool pmenu_window_bar(WindowId window, PRect* area, PmenuBarLayout* layout) {
  const MenuId bar = pwin_get_menu(window);
  PRect rect{};
  if (!bar || !pwin_get_rect(window, &rect)) return false;
  const PRect frame = pwin_frame_insets(pwin_get_style(window), pwin_get_parent(window) == 0);
  const int32_t width = std::max(0, rect.right - rect.left - frame.left - frame.right);
  *layout = pmenu_layout_bar(bar, width);
  *area = {frame.left, frame.top, frame.left + width, frame.top + layout->height};
  return true;
}

}  // namespace

MenuId pmenu_create() {
  const MenuId menu = pmenu_new(false);
  pmenu_record("create %u", menu);
  return menu;
}

MenuId pmenu_create_popup() {
  const MenuId menu = pmenu_new(true);
  pmenu_record("create_popup %u", menu);
  return menu;
}

bool pmenu_destroy(MenuId menu) {
  pmenu_record("destroy %u", menu);
  if (!pmenu_find(menu)) return false;
  pmenu_free(menu);
  return true;
}

bool pmenu_is_menu(MenuId menu) { return pmenu_find(menu) != nullptr; }

MenuId pmenu_load(uint16_t template_id) {
  const ResMenu* res = pres_find_menu(template_id);
  const MenuId menu = res ? pmenu_load_items(res->items, false) : 0;
  pmenu_record("load %u %u", template_id, menu);
  return menu;
}

bool pmenu_append(MenuId menu, uint32_t flags, uint32_t item, const char* text) {
  pmenu_record("append %u 0x%x %u %s", menu, flags, item, pmenu_text_or_empty(text));
  return pmenu_find(menu) && pmenu_put(menu, SIZE_MAX, flags, item, text);
}

bool pmenu_insert(MenuId menu, uint32_t where, uint32_t flags, uint32_t item, const char* text) {
  pmenu_record("insert %u %u 0x%x %u %s", menu, where, flags, item, pmenu_text_or_empty(text));
  if (!pmenu_find(menu)) return false;
  if (flags & PMENU_BYPOSITION) return pmenu_put(menu, where, flags, item, text);
  // The item goes in front of the command, in the menu that holds it.
  PmenuPlace place;
  return pmenu_find_command(menu, where, &place) && pmenu_put(place.id, place.index, flags, item, text);
}

bool pmenu_modify(MenuId menu, uint32_t where, uint32_t flags, uint32_t item, const char* text) {
  pmenu_record("modify %u %u 0x%x %u %s", menu, where, flags, item, pmenu_text_or_empty(text));
  PmenuPlace place;
  if (!pmenu_locate(menu, where, flags, &place)) return false;
  PmenuItem made;
  if (!pmenu_make_item(place.id, flags, item, text, &made)) return false;
  const PmenuItem old = *place.item();
  made.unchecked_bitmap = old.unchecked_bitmap;
  made.checked_bitmap = old.checked_bitmap;
  *place.item() = made;
  // A pop-up's sub-menu that no item holds any more goes with it.
  if ((old.flags & PMENU_POPUP) && !((made.flags & PMENU_POPUP) && made.submenu == old.submenu)) {
    pmenu_free(old.submenu);
  }
  return true;
}

bool pmenu_remove(MenuId menu, uint32_t where, uint32_t flags) {
  pmenu_record("remove %u %u 0x%x", menu, where, flags);
  return pmenu_take_out(menu, where, flags, false);
}

bool pmenu_delete(MenuId menu, uint32_t where, uint32_t flags) {
  pmenu_record("delete %u %u 0x%x", menu, where, flags);
  return pmenu_take_out(menu, where, flags, true);
}

uint32_t pmenu_enable(MenuId menu, uint32_t where, uint32_t flags) {
  pmenu_record("enable %u %u 0x%x", menu, where, flags);
  return pmenu_set_bits(menu, where, flags, kPmenuEnableBits);
}

uint32_t pmenu_check(MenuId menu, uint32_t where, uint32_t flags) {
  pmenu_record("check %u %u 0x%x", menu, where, flags);
  return pmenu_set_bits(menu, where, flags, PMENU_CHECKED);
}

uint32_t pmenu_hilite(MenuId menu, uint32_t where, uint32_t flags) {
  return pmenu_set_bits(menu, where, flags, PMENU_HILITE);
}

bool pmenu_set_item_bitmaps(MenuId menu, uint32_t where, uint32_t flags, GdiId unchecked, GdiId checked) {
  pmenu_record("bitmaps %u %u 0x%x %u %u", menu, where, flags, unchecked, checked);
  PmenuPlace place;
  if (!pmenu_locate(menu, where, flags, &place)) return false;
  place.item()->unchecked_bitmap = unchecked;
  place.item()->checked_bitmap = checked;
  return true;
}

int32_t pmenu_count(MenuId menu) {
  const PmenuMenu* m = pmenu_find(menu);
  return m ? static_cast<int32_t>(m->items.size()) : -1;
}

int32_t pmenu_get_text(MenuId menu, uint32_t where, char* out, int32_t size, uint32_t flags) {
  PmenuPlace place;
  const bool found = pmenu_locate(menu, where, flags, &place);
  const std::string empty;
  const std::string& text = found ? place.item()->text : empty;
  if (!out) return static_cast<int32_t>(text.size());
  if (size <= 0) return 0;
  const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
  std::copy_n(text.begin(), count, out);
  out[count] = 0;
  return static_cast<int32_t>(count);
}

std::string pmenu_text(MenuId menu, uint32_t where, uint32_t flags) {
  PmenuPlace place;
  return pmenu_locate(menu, where, flags, &place) ? place.item()->text : std::string();
}

uint32_t pmenu_get_state(MenuId menu, uint32_t where, uint32_t flags) {
  PmenuPlace place;
  if (!pmenu_locate(menu, where, flags, &place)) return PMENU_NO_ITEM;
  const PmenuItem& item = *place.item();
  if (!(item.flags & PMENU_POPUP)) return item.flags;
  const uint32_t count = static_cast<uint32_t>(std::min(pmenu_count(item.submenu), 0xFF));
  return (item.flags & 0xFF) | count << 8;
}

MenuId pmenu_get_submenu(MenuId menu, int32_t position) {
  PmenuPlace place;
  if (position < 0 || !pmenu_locate(menu, static_cast<uint32_t>(position), PMENU_BYPOSITION, &place)) return 0;
  return (place.item()->flags & PMENU_POPUP) ? place.item()->submenu : 0;
}

uint32_t pmenu_get_item_id(MenuId menu, int32_t position) {
  PmenuPlace place;
  if (position < 0 || !pmenu_locate(menu, static_cast<uint32_t>(position), PMENU_BYPOSITION, &place)) {
    return 0xFFFFFFFF;
  }
  return (place.item()->flags & PMENU_POPUP) ? 0xFFFFFFFF : place.item()->id;
}

GdiId pmenu_get_checked_bitmap(MenuId menu, uint32_t where, uint32_t flags) {
  PmenuPlace place;
  return pmenu_locate(menu, where, flags, &place) ? place.item()->checked_bitmap : 0;
}

PMenuRecorder pmenu_set_recorder(PMenuRecorder recorder) {
  PMenuRecorder previous = g_pmenu_recorder;
  g_pmenu_recorder = recorder;
  return previous;
}

void pmenu_tell_recorder(const std::string& call) {
  if (g_pmenu_recorder) g_pmenu_recorder(call);
}

int32_t pmenu_bar_height(MenuId bar, int32_t width) { return pmenu_layout_bar(bar, width).height; }

bool pmenu_bar_item_rect(WindowId window, int32_t position, PRect* out) {
  PRect area{};
  PmenuBarLayout layout;
  if (!out || position < 0 || !pmenu_window_bar(window, &area, &layout)) return false;
  if (static_cast<size_t>(position) >= layout.items.size()) return false;
  PRect screen{};
  pwin_get_screen_rect(window, &screen);
  const PRect& r = layout.items[static_cast<size_t>(position)];
  const int32_t dx = screen.left + area.left;
  const int32_t dy = screen.top + area.top;
  *out = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  return true;
}

void pmenu_draw_bar(GdiId dc, MenuId bar, const PRect& area) {
  const PmenuMenu* m = pmenu_find(bar);
  if (!m) return;
  const PmenuBarLayout layout = pmenu_layout_bar(bar, area.right - area.left);
  pctl_fill(dc, {area.left, area.top, area.right, area.top + layout.height - 1}, ppal_get_sys_color(kPmenuColorMenu));
  const GdiId font = ptext_stock_font(PTextStock::kMenu);
  const PctlMeasure measure(font);
  const GdiId old_font = ptext_select_font(dc, font);
  const int32_t old_mode = pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  for (size_t i = 0; i < m->items.size(); ++i) {
    const PmenuItem& item = m->items[i];
    const PRect& r = layout.items[i];
    const PRect at = {r.left + area.left, r.top + area.top, r.right + area.left, r.bottom + area.top};
    int32_t color = (item.flags & PMENU_GRAYED) ? kPmenuColorGrayText : kPmenuColorMenuText;
    if (item.flags & PMENU_HILITE) {
      pctl_fill(dc, at, ppal_get_sys_color(kPmenuColorHighlight));
      if (color == kPmenuColorMenuText) color = kPmenuColorHighlightText;
    }
    const PctlLabel label = pmenu_bar_label(item);
    const int32_t y = at.top + (at.bottom - at.top - measure.height()) / 2;
    pctl_draw_label_part(dc, measure, label, 0, label.text.size(), at.left + kPmenuBarItemMargin, y,
                         ppal_get_sys_color(color));
  }
  pdc_set_bk_mode(dc, old_mode);
  ptext_select_font(dc, old_font);
}
