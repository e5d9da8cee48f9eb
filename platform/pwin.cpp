// The in-process window system: the window table and tree, messages,
// activation, focus, capture, minimising and the system menu. The dialog
// manager is in pdlgmgr.
#include "platform/pwin.h"

#include <algorithm>
#include <list>
#include <map>
#include <utility>

#include "platform/pcaret.h"
#include "platform/pcp1252.h"
#include "platform/pinstance.h"
#include "platform/pmenu.h"
#include "platform/pmenutrk.h"
#include "platform/ppaint.h"
#include "platform/prgn.h"
#include "platform/ptimer.h"
#include "platform/pwinback.h"

namespace {

// The screen size in force until pwin_set_screen_size gives another, and again whenever that is
// called with null.
constexpr PPoint kDefaultScreen = {1024, 768};
constexpr int32_t kDefaultScreenPpi = 96;
// The most extra bytes a class or a window may keep.
constexpr int32_t kPwinMaxExtra = 1024;
// The state bits of a style, kept by the window's own flags.
constexpr uint32_t kStateStyles =
    PWIN_STYLE_VISIBLE | PWIN_STYLE_DISABLED | PWIN_STYLE_MINIMIZE | PWIN_STYLE_MAXIMIZE;

// A registered class. A window copies the procedure, the icon and the number of extra bytes when
// it is created, so those stay as they were then. Style, cursor, background and the class bytes
// are looked up by name each time they are needed, which is why a class must outlive its windows.
struct ClassEntry {
  std::string name;
  PWinProc proc = nullptr;
  uint32_t style = 0;
  int32_t cursor = 0;
  GdiId background = 0;
  int32_t icon = 0;
  int32_t window_extra = 0;
  int32_t menu = 0;
  std::vector<uint8_t> extra;  // the class bytes, shared by its windows
};

// One window of the table. Visible, enabled, minimised and maximised live in their own flags and
// are stripped from style on the way in; pwin_get_style puts them back together. Code that tests
// these states must read the flags, since the bits in style are always clear.
struct Window {
  std::string class_name;
  std::string text;
  // The outer rectangle, frame included: in screen coordinates for a top-level window, relative to
  // the parent's client area for a child. pwin_get_screen_rect makes the difference even.
  PRect rect{};
  WindowId parent = 0;
  // Set for top-level windows only, and then to a top-level window, because pwin_create takes the
  // root of the owner it is given.
  WindowId owner = 0;
  int32_t id = 0;
  uint32_t style = 0;
  PWinProc proc = nullptr;
  bool visible = false;
  bool enabled = true;
  bool minimized = false;
  bool maximized = false;
  // Set on the whole doomed group before the first destroy message goes out. From then on the
  // window refuses new children, owned windows, focus and activation, and a nested pwin_destroy on
  // it returns at once.
  bool destroying = false;
  bool transparent = false;  // covers nothing and takes no mouse (pwin_set_transparent)
  PRect restore_rect{};
  int32_t icon = 0;
  MenuId menu = 0;          // the menu bar (top-level windows only)
  int32_t bar_height = 0;   // the bar's height when last laid out
  std::vector<PWinMenuItem> system_menu;
  std::vector<WindowId> children;  // z-order, front first
  std::vector<std::pair<std::string, int32_t>> props;
  std::vector<uint8_t> extra;  // the window bytes its class asked for
};

// A list, so that a class's name stays where it is while others come and go
// (pwin_get_class_info hands out a pointer to it).
std::list<ClassEntry> g_classes;
// A map keeps each Window at the same address while others are created or destroyed, so a Window
// pointer stays good until that window itself is erased. Any message sent may erase it, hence the
// repeated pwin_find after a send.
std::map<WindowId, Window> g_windows;
// Each id in here must name a live window: several walks use pwin_find on an entry without a null
// test. pwin_destroy therefore takes the id out of this list before it erases the window.
std::vector<WindowId> g_top;  // top-level windows, front first
// Counts up and is not handed back when a window goes, so an old id finds nothing instead of a
// newer window. It starts at 1 because 0 means no window.
WindowId g_pwin_next_id = 1;
PPoint g_pwin_screen = kDefaultScreen;
int32_t g_pwin_screen_ppi = kDefaultScreenPpi;
PWinNcMetrics g_pwin_nc_metrics = PWIN_DEFAULT_NC_METRICS;
// The largest non-client metric taken: far beyond any frame, small enough
// that sums of a few of them stay inside 32 bits.
constexpr int32_t kPwinLargestMetric = 1 << 16;
// Null means that the default procedure runs pwin_track_move for the move and size commands.
PWinMoveLoop g_pwin_move_loop = nullptr;
// The active top-level window. It is changed before the messages about the change are sent, as the
// focus is, so a procedure that asks already sees the new state; it may also change it again while
// it handles them.
WindowId g_pwin_active = 0;
WindowId g_focus = 0;
WindowId g_capture = 0;
int32_t g_pwin_cursor = PWIN_CURSOR_ARROW;
// A counter, not a switch: the cursor shows while it is 0 or more. Two hides therefore need two
// shows.
int32_t g_cursor_count = 0;

// Blocks passed by MSG_GETMINMAXINFO, named by a number while the message
// is sent.
std::vector<std::pair<int32_t, PWinMinMax*>> g_blocks;
// MSG_COPYDATA blocks being sent, numbered from the same counter as the
// limit blocks so that no number names both.
std::vector<std::pair<int32_t, PWinCopyData*>> g_copy_blocks;
// MSG_WINDOWPOSCHANGING blocks being sent, numbered from the same counter.
std::vector<std::pair<int32_t, PWinPos*>> g_pos_blocks;
// MSG_NCCALCSIZE rectangles being sent, numbered from the same counter. The pointers name the
// sender's storage, so an entry must be gone before the sender returns.
std::vector<std::pair<int32_t, PRect*>> g_rect_blocks;
// Starts at 1, so an lparam of 0 finds no block.
int32_t g_next_block = 1;

// Coordinate sums are made in 64 bits and brought back through this, so a window near the edge of
// the range sticks there and does not wrap: 2147483647 + 10 stays 2147483647.
int32_t pwin_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Answers null for 0 and for a window that has gone, which is what lets most calls in this file
// take a stale id and do nothing.
Window* pwin_find(WindowId window) {
  if (window == 0) return nullptr;
  auto it = g_windows.find(window);
  return it == g_windows.end() ? nullptr : &it->second;
}

// Class names are compared without regard to case, in registering, creating and unregistering
// alike, so "Edit" and "EDIT" are one class.
ClassEntry* find_class(const std::string& name) {
  for (ClassEntry& c : g_classes) {
    if (pcp1252_equal_nocase(c.name, name)) return &c;
  }
  return nullptr;
}

// The 4 (or 2) bytes at offset, when they lie inside the store.
uint8_t* pwin_extra_at(std::vector<uint8_t>* bytes, int32_t offset, int32_t size) {
  // The sum is made in 64 bits so that a huge offset cannot wrap past the test. With 8 bytes
  // stored and a size of 4, offset 4 is the last that fits; 5 answers null.
  if (!bytes || offset < 0 || static_cast<int64_t>(offset) + size > static_cast<int64_t>(bytes->size())) {
    return nullptr;
  }
  return bytes->data() + offset;
}

uint32_t pwin_read_le(const uint8_t* at, int32_t size) {
  uint32_t value = 0;
  // Goes from the highest byte down, so each step shifts what it has and adds the next lower byte:
  // the bytes 34 12 (hex) read as 0x1234. Working by bytes also lets the offset be unaligned.
  for (int32_t i = size - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

void pwin_write_le(uint8_t* at, int32_t size, uint32_t value) {
  for (int32_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t>* pwin_window_bytes(WindowId window) {
  Window* w = pwin_find(window);
  return w ? &w->extra : nullptr;
}

// The bytes belong to the class, so a value set through one window is read through every other
// window of that class.
std::vector<uint8_t>* pwin_class_bytes(WindowId window) {
  const Window* w = pwin_find(window);
  ClassEntry* c = w ? find_class(w->class_name) : nullptr;
  return c ? &c->extra : nullptr;
}

// Reads (and, with a value, writes) a little-endian number in the bytes;
// answers the value that was there, 0 outside the bytes.
uint32_t pwin_access_extra(std::vector<uint8_t>* bytes, int32_t offset, int32_t size, const uint32_t* value) {
  uint8_t* at = pwin_extra_at(bytes, offset, size);
  if (!at) return 0;
  // Read before the write, because a set call answers the old value. A caller cannot tell an old
  // value of 0 from an offset outside the bytes.
  uint32_t previous = pwin_read_le(at, size);
  if (value) pwin_write_le(at, size, *value);
  return previous;
}

// The z-ordered list the window stands in, to be read or changed in place. Null when the parent
// has already been erased, as happens to children while pwin_destroy takes a tree apart.
std::vector<WindowId>* siblings_of(const Window& w) {
  if (w.parent == 0) return &g_top;
  Window* parent = pwin_find(w.parent);
  return parent ? &parent->children : nullptr;
}

std::vector<PWinMenuItem> standard_system_menu() {
  // The item with id 0 is a separator. Each window gets its own copy of this list, so changing one
  // window's system menu leaves the others alone.
  return {{PWIN_SC_RESTORE, "&Restore", true}, {PWIN_SC_MOVE, "&Move", true},
          {PWIN_SC_SIZE, "&Size", true},       {PWIN_SC_MINIMIZE, "Mi&nimize", true},
          {PWIN_SC_MAXIMIZE, "Ma&ximize", true}, {0, "", true},
          {PWIN_SC_CLOSE, "&Close\tAlt+F4", true}};
}

PWinMenuItem* find_menu_item(Window& w, uint32_t id) {
  for (PWinMenuItem& item : w.system_menu) {
    // Id 0 never matches, so the separators cannot be enabled, renamed or removed through an id.
    if (item.id == id && id != 0) return &item;
  }
  return nullptr;
}

// Every window of the subtree, the window first.
void collect_subtree(WindowId window, std::vector<WindowId>& out) {
  const Window* w = pwin_find(window);
  if (!w) return;
  out.push_back(window);
  // Parents come before their children in the result. pwin_destroy depends on this order, and on
  // its reverse.
  for (WindowId child : w->children) collect_subtree(child, out);
}

// Top-level windows owned (directly or not) by the window.
std::vector<WindowId> owned_windows(WindowId owner) {
  std::vector<WindowId> owned;
  for (WindowId top : g_top) {
    // Follows the owners upwards from each top-level window: if C is owned by B and B by A, both B
    // and C are found for A. The result keeps the z-order of g_top, which lift_owned needs to keep
    // owned windows in their present order.
    for (WindowId o = pwin_find(top)->owner; o != 0; o = pwin_find(o) ? pwin_find(o)->owner : 0) {
      if (o == owner) {
        owned.push_back(top);
        break;
      }
      if (o == top) break;
    }
  }
  return owned;
}

// A window counts as inside itself, so taking the focus from a window's inside also takes it from
// the window.
bool is_inside(WindowId window, WindowId ancestor) {
  for (WindowId w = window; w != 0; w = pwin_find(w) ? pwin_find(w)->parent : 0) {
    if (w == ancestor) return true;
  }
  return false;
}

// Where the window shows: inside every window it is in, less the siblings
// in front of it and of its ancestors, and less its own children when asked.
std::vector<PRect> pwin_shown_rects(WindowId window, bool client_only, bool less_children) {
  // A hidden or minimised window, or one inside such a window, shows nowhere, so the list is empty
  // and callers need no test of their own.
  if (!pwin_is_showing(window)) return {};
  PRect area{};
  if (client_only) {
    PRect client{};
    pwin_get_client_rect(window, &client);
    PPoint origin = pwin_client_to_screen(window, {0, 0});
    area = {origin.x, origin.y, pwin_clamp32(static_cast<int64_t>(origin.x) + client.right),
            pwin_clamp32(static_cast<int64_t>(origin.y) + client.bottom)};
  } else {
    pwin_get_screen_rect(window, &area);
  }
  PRect screen = {0, 0, g_pwin_screen.x, g_pwin_screen.y};
  std::vector<PRect> visible;
  PRect cut{};
  if (!prgn_intersect(area, screen, &cut)) return {};
  visible.push_back(cut);
  // Adds the window's whole outer rectangle when it hides what is behind it. The covers are only
  // collected here and subtracted at the end, so they need not be clipped to anything first.
  auto cover = [](WindowId w, std::vector<PRect>& covers) {
    const Window* s = pwin_find(w);
    PRect r{};
    if (s->visible && !s->minimized && !s->transparent && pwin_get_screen_rect(w, &r) && !prgn_rect_empty(r)) {
      covers.push_back(r);
    }
  };
  std::vector<PRect> covers;
  if (less_children) {
    for (WindowId child : pwin_find(window)->children) cover(child, covers);
  }
  // Climbs from the window to its top-level window. At each level the siblings listed before the
  // current one lie in front and cover it, and the parent's client area cuts off what sticks out.
  // For a window at 0..100 across with a front sibling of equal height at 50..150, the part 0..50
  // is left.
  for (WindowId cur = window; cur != 0;) {
    const Window* c = pwin_find(cur);
    const std::vector<WindowId>* siblings = siblings_of(*c);
    for (WindowId s : *siblings) {
      // The lists run front first, so whatever follows the window is behind it and covers nothing.
      if (s == cur) break;
      cover(s, covers);
    }
    if (c->parent != 0) {
      PRect client{};
      pwin_get_client_rect(c->parent, &client);
      PPoint origin = pwin_client_to_screen(c->parent, {0, 0});
      PRect parent_area = {origin.x, origin.y, pwin_clamp32(static_cast<int64_t>(origin.x) + client.right),
                           pwin_clamp32(static_cast<int64_t>(origin.y) + client.bottom)};
      visible = prgn_intersect_lists(visible, {parent_area});
    }
    cur = c->parent;
  }
  for (const PRect& r : covers) visible = prgn_subtract_lists(visible, {r});
  return visible;
}

// The screen area the window covers now, its children's included (they lie
// inside it and go with it), to be repainted from what is behind once it
// has moved or gone.
std::vector<PRect> covered_area(WindowId window) { return pwin_shown_rects(window, false, false); }

// Moves the window just behind after, or to the front when after is 0. The window is erased before
// after is looked up, because erasing shifts the positions: with A, B, C, placing C after A gives
// A, C, B.
void place_in(std::vector<WindowId>& siblings, WindowId window, WindowId after) {
  auto it = std::find(siblings.begin(), siblings.end(), window);
  if (it == siblings.end()) return;
  siblings.erase(it);
  auto at = after == 0 ? siblings.begin() : std::find(siblings.begin(), siblings.end(), after);
  if (at != siblings.end() && after != 0) ++at;
  siblings.insert(at, window);
}

// Owned windows stay in front of their owner, in their present order.
void lift_owned(WindowId owner) {
  std::vector<WindowId> owned = owned_windows(owner);
  if (owned.empty()) return;
  // The owned windows are taken out first and then put back as one block right before the owner.
  // The owner's position has to be looked up after the removal, since that moves it.
  std::erase_if(g_top, [&](WindowId w) { return std::find(owned.begin(), owned.end(), w) != owned.end(); });
  auto at = std::find(g_top.begin(), g_top.end(), owner);
  g_top.insert(at, owned.begin(), owned.end());
}

// A change of place, z-order or visibility: what the window covered before
// is shown again from behind, and the window is repainted where it is now.
template <typename Change>
void change_place(WindowId window, Change change) {
  // Must be taken before the change, while the window still covers the area; afterwards the old
  // place can no longer be worked out.
  std::vector<PRect> before = covered_area(window);
  change();
  if (!pwin_find(window)) return;
  ppaint_expose(before);
  ppaint_invalidate_tree(window);
}

// The height of a top-level window's menu bar when its outer width is
// width (0: no bar).
int32_t pwin_bar_height_at(const Window& w, int64_t width) {
  // Only top-level windows have a bar, and a menu that has been destroyed meanwhile counts as
  // none. The width matters because the bar's height is asked for at the inner width, the outer
  // width less the side insets.
  if (w.parent != 0 || !pmenu_is_menu(w.menu)) return 0;
  const PRect in = pwin_frame_insets(w.style, true);
  const int64_t inner = std::clamp<int64_t>(width - in.left - in.right, 0, INT32_MAX);
  return pmenu_bar_height(w.menu, static_cast<int32_t>(inner));
}

int32_t pwin_own_bar_height(const Window& w) { return pwin_bar_height_at(w, int64_t{w.rect.right} - w.rect.left); }

// The frame's insets for the window when its outer width is width: the
// style's frame, and the menu bar under the caption.
PRect pwin_insets_at_width(const Window& w, int64_t width) {
  // The one place where frame and menu bar are added up. pwin_frame_insets alone knows nothing of
  // the bar, so client geometry must go through here or pwin_own_insets.
  PRect in = pwin_frame_insets(w.style, w.parent == 0);
  in.top = pwin_clamp32(int64_t{in.top} + pwin_bar_height_at(w, width));
  return in;
}

PRect pwin_own_insets(const Window& w) { return pwin_insets_at_width(w, int64_t{w.rect.right} - w.rect.left); }

// The front shown child of the parent that has a caption (0: none).
WindowId front_captioned_child(WindowId parent) {
  const Window* p = pwin_find(parent);
  if (!p) return 0;
  for (WindowId child : p->children) {
    const Window* c = pwin_find(child);
    // The whole caption mask is compared, so a style that has only some of its bits does not count
    // as captioned.
    if (c && c->visible && (c->style & PWIN_STYLE_CAPTION) == PWIN_STYLE_CAPTION) return child;
  }
  return 0;
}

// The captions inside a top-level window that show its activation (the
// front captioned child of each window) are drawn again when it changes.
void redraw_child_captions(WindowId root) {
  std::vector<WindowId> all;
  collect_subtree(root, all);
  for (WindowId w : all) {
    const WindowId front = front_captioned_child(w);
    if (front != 0 && pwin_is_showing(front)) ppaint_draw_frame(front);
  }
}

void send_size(WindowId window, uint32_t kind) {
  // The message carries the client size, not the outer size, and is taken from the window as it
  // now stands. Callers therefore send it after the rectangle and the state flags have been
  // changed.
  PRect client{};
  pwin_get_client_rect(window, &client);
  pwin_send(window, MSG_SIZE, kind, pmsg_pack_point(client.right, client.bottom));
}

// The frontmost top-level window that can take activation, passing over the one that is leaving; 0
// when there is none, which leaves nothing active.
WindowId next_to_activate(WindowId leaving) {
  for (WindowId top : g_top) {
    if (top == leaving) continue;
    const Window* w = pwin_find(top);
    if (w && w->visible && w->enabled && !w->minimized && !w->destroying) return top;
  }
  return 0;
}

// Takes focus and capture away from the window and everything in it. The focus goes through
// pwin_set_focus, so its holder hears MSG_KILLFOCUS; the capture is dropped without a message.
void lose_focus_inside(WindowId window) {
  if (g_focus != 0 && is_inside(g_focus, window)) pwin_set_focus(0);
  if (g_capture != 0 && is_inside(g_capture, window)) g_capture = 0;
}

}  // namespace

bool pwin_register_class(const PWinClass& window_class) {
  // A second class of the same name is refused, as the name is the only key by which windows find
  // their class.
  if (!window_class.name || !*window_class.name || find_class(window_class.name)) return false;
  if (window_class.class_extra < 0 || window_class.class_extra > kPwinMaxExtra) return false;
  if (window_class.window_extra < 0 || window_class.window_extra > kPwinMaxExtra) return false;
  g_classes.push_back({window_class.name, window_class.proc, window_class.style, window_class.cursor,
                       window_class.background, window_class.icon, window_class.window_extra, window_class.menu,
                       std::vector<uint8_t>(static_cast<size_t>(window_class.class_extra), 0)});
  return true;
}

// The name in the answer points into the class entry and lasts until the class is unregistered.
// Null for out just asks whether the class is there.
bool pwin_get_class_info(const char* name, PWinClass* out) {
  const ClassEntry* c = name ? find_class(name) : nullptr;
  if (!c) return false;
  if (out) {
    *out = {c->name.c_str(), c->proc,           c->style,        c->cursor, c->background,
            c->icon,         static_cast<int32_t>(c->extra.size()), c->window_extra, c->menu};
  }
  return true;
}

int32_t pwin_get_window_long(WindowId window, int32_t offset) {
  return static_cast<int32_t>(pwin_access_extra(pwin_window_bytes(window), offset, 4, nullptr));
}

int32_t pwin_set_window_long(WindowId window, int32_t offset, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  return static_cast<int32_t>(pwin_access_extra(pwin_window_bytes(window), offset, 4, &bits));
}

uint16_t pwin_get_window_word(WindowId window, int32_t offset) {
  return static_cast<uint16_t>(pwin_access_extra(pwin_window_bytes(window), offset, 2, nullptr));
}

uint16_t pwin_set_window_word(WindowId window, int32_t offset, uint16_t value) {
  const uint32_t bits = value;
  return static_cast<uint16_t>(pwin_access_extra(pwin_window_bytes(window), offset, 2, &bits));
}

int32_t pwin_get_class_long(WindowId window, int32_t offset) {
  return static_cast<int32_t>(pwin_access_extra(pwin_class_bytes(window), offset, 4, nullptr));
}

int32_t pwin_set_class_long(WindowId window, int32_t offset, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  return static_cast<int32_t>(pwin_access_extra(pwin_class_bytes(window), offset, 4, &bits));
}

bool pwin_class_exists(const char* name) { return name && find_class(name); }

uint32_t pwin_get_class_style(WindowId window) {
  const Window* w = pwin_find(window);
  const ClassEntry* c = w ? find_class(w->class_name) : nullptr;
  return c ? c->style : 0;
}

bool pwin_unregister_class(const char* name) {
  if (!name || !find_class(name)) return false;
  // A class stays while any window uses it: the windows hold only its name, and their cursor,
  // background, style and class bytes would vanish with it.
  for (const auto& [id, w] : g_windows) {
    if (pcp1252_equal_nocase(w.class_name, name)) return false;
  }
  std::erase_if(g_classes, [name](const ClassEntry& c) { return pcp1252_equal_nocase(c.name, name); });
  return true;
}

// Enters the window in the table and in its z-order list first, then sends MSG_NCCREATE and
// MSG_CREATE, so the procedure can already use the id, add children or destroy the window. Answers
// 0 when the parent or owner is unknown or going, when the window is gone after a message, or when
// MSG_CREATE answers -1.
WindowId pwin_create(const PWinCreate& create) {
  // A window that is going cannot take a new child or owned window.
  const Window* parent = pwin_find(create.parent);
  const Window* owner = pwin_find(create.owner);
  if (create.parent != 0 && (!parent || parent->destroying)) return 0;
  if (create.owner != 0 && (!owner || owner->destroying)) return 0;
  WindowId id = g_pwin_next_id++;
  Window w;
  w.class_name = create.class_name ? create.class_name : "";
  w.text = create.text ? create.text : "";
  w.rect = create.rect;
  w.parent = create.parent;
  // A child has no owner. For a top-level window the owner is raised to its top-level window, so a
  // dialog created with a button as its owner belongs to the window the button is in.
  w.owner = create.parent == 0 ? pwin_get_root(create.owner) : 0;
  w.id = create.id;
  // The state bits become the flags below and must not stay here, or pwin_get_style would go on
  // reporting a state the window has left.
  w.style = create.style & ~kStateStyles;
  w.visible = create.visible || (create.style & PWIN_STYLE_VISIBLE);
  w.enabled = !(create.style & PWIN_STYLE_DISABLED);
  w.system_menu = standard_system_menu();
  if (const ClassEntry* c = find_class(w.class_name)) {
    w.proc = c->proc;
    w.icon = c->icon;
    w.extra.assign(static_cast<size_t>(c->window_extra), 0);
    // A top-level window shows its class's menu as its bar from the start.
    if (create.parent == 0 && c->menu > 0 && c->menu <= 0xFFFF) w.menu = pmenu_load(static_cast<uint16_t>(c->menu));
  }
  // The layout height is noted before the window is shown to anyone, so that pwin_draw_menu_bar
  // can later tell whether the bar has changed height.
  if (w.menu != 0) w.bar_height = pwin_own_bar_height(w);
  g_windows.emplace(id, std::move(w));
  if (create.parent != 0) {
    // A new child goes behind its siblings, whereas a new top-level window goes to the front.
    pwin_find(create.parent)->children.push_back(id);
  } else {
    g_top.insert(g_top.begin(), id);
    lift_owned(id);
  }
  // The frame's creation comes first; its answer is not asked for (the
  // layer keeps no frame a window could refuse).
  pwin_send(id, MSG_NCCREATE, 0, 0);
  if (!pwin_find(id)) return 0;
  // Minus one is the procedure's refusal. The window has been in the table all along, so it goes
  // through the full pwin_destroy, destroy messages included.
  if (pwin_send(id, MSG_CREATE, 0, 0) == -1) {
    pwin_destroy(id);
    return 0;
  }
  if (!pwin_find(id)) return 0;
  if (pwin_find(id)->visible) ppaint_invalidate_tree(id);
  return id;
}

// Destroys the window, its subtree and, for a top-level window, the windows it owns with their
// subtrees. The group is marked, stripped of focus, capture and activation, told twice, and only
// then erased, so that during the messages every procedure can still look at its window and its
// relatives.
void pwin_destroy(WindowId window) {
  Window* w = pwin_find(window);
  if (!w || w->destroying) return;
  std::vector<WindowId> doomed;
  collect_subtree(window, doomed);
  if (w->parent == 0) {
    for (WindowId owned : owned_windows(window)) collect_subtree(owned, doomed);
  }
  // Taken while the window is still in the table and showing; it is repainted from behind at the
  // very end, once the windows are gone.
  std::vector<PRect> before = covered_area(window);
  for (WindowId d : doomed) pwin_find(d)->destroying = true;
  WindowId active_before = g_pwin_active;
  // These are cleared directly, without focus or activation messages, before any procedure runs,
  // so nothing sends input to a window that is on its way out.
  for (WindowId d : doomed) {
    if (g_focus == d) g_focus = 0;
    if (g_capture == d) g_capture = 0;
    if (g_pwin_active == d) g_pwin_active = 0;
  }
  // MSG_DESTROY goes from parents to children, MSG_NCDESTROY below from the last to the first, so
  // a window's MSG_NCDESTROY comes after those of its children. Each id is looked up again because
  // a procedure may do anything in between.
  for (WindowId d : doomed) {
    if (pwin_find(d)) pwin_send(d, MSG_DESTROY, 0, 0);
  }
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    if (pwin_find(*it)) pwin_send(*it, MSG_NCDESTROY, 0, 0);
  }
  for (WindowId d : doomed) {
    Window* gone = pwin_find(d);
    if (!gone) continue;
    // A window's bar goes with it (a bar taken off it first stays).
    if (gone->parent == 0 && gone->menu != 0) pmenu_destroy(gone->menu);
    // Parents are erased before their children here, so for a child in the doomed tree siblings_of
    // is null and there is nothing to unlink. Only the top of a tree still stands in a living
    // list.
    if (std::vector<WindowId>* siblings = siblings_of(*gone)) std::erase(*siblings, d);
    // Messages, timers, paint state and the caret are kept by other modules under the window's id;
    // each must let go before the id stops being valid.
    pmsg_drop_window(d);
    ptimer_kill_all(d);
    ppaint_forget(d);
    pcaret_forget_window(d);
    g_windows.erase(d);
  }
  std::erase_if(g_top, [](WindowId t) { return !pwin_find(t); });
  ppaint_expose(before);
  // Picks a new active window only when the active one really went and no procedure has activated
  // another during the messages.
  if (active_before != 0 && g_pwin_active == 0 && !pwin_find(active_before)) pwin_activate(next_to_activate(0));
}

bool pwin_is_window(WindowId window) { return pwin_find(window) != nullptr; }

PWinProc pwin_get_proc(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? w->proc : nullptr;
}

// Answers the previous procedure, so that the new one can pass messages on to it. With null the
// window falls back to pwin_default_proc. A null answer can also mean that the window is unknown.
PWinProc pwin_set_proc(WindowId window, PWinProc proc) {
  Window* w = pwin_find(window);
  if (!w) return nullptr;
  return std::exchange(w->proc, proc);
}

int32_t pwin_send(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  const Window* w = pwin_find(window);
  if (!w) return 0;
  // Copied before the call, since the procedure may replace itself or destroy the window while it
  // runs. The call is direct and does not touch the queue.
  PWinProc proc = w->proc;
  return proc ? proc(window, message, wparam, lparam) : pwin_default_proc(window, message, wparam, lparam);
}

bool pwin_post(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  // Window 0 is allowed and posts a message that belongs to no window; a window that has gone is
  // refused.
  if (window != 0 && !pwin_find(window)) return false;
  pmsg_post({window, message, wparam, lparam});
  return true;
}

// Looks for a message in order of rank: posted messages, then what other instances ask for, then
// painting, then timers. Painting and timers are thus made up only when nothing posted fits the
// filter, so a burst of posted messages holds them back.
bool pwin_peek(PMessage* out, WindowId window, uint32_t first, uint32_t last, bool remove) {
  pwinback_current().poll();
  if (pmsg_peek(out, window, first, last, remove)) return true;
  // Other instances' requests are answered whenever the queue is read and
  // has no posted message to give, in the main loop and in every modal loop
  // alike: looking at the socket is a system call, which a busy queue need
  // not pay for every message. What an answer posts is given at once.
  if (pinstance_serve_pending() && pmsg_peek(out, window, first, last, remove)) return true;
  // The filter is a closed range of message numbers, and 0 to 0 stands for all of them, as for the
  // posted messages.
  auto wanted = [&](uint32_t message) { return (first == 0 && last == 0) || (message >= first && message <= last); };
  if (wanted(MSG_PAINT)) {
    if (WindowId dirty = ppaint_next_to_paint(window)) {
      if (out) *out = {dirty, MSG_PAINT, 0, 0};
      return true;
    }
  }
  if (wanted(MSG_TIMER)) return ptimer_take_due(out, window);
  return false;
}

int32_t pwin_dispatch(const PMessage& message) {
  // A timer message that ptimer_dispatch takes care of does not reach the window procedure.
  if (message.message == MSG_TIMER && ptimer_dispatch(message)) return 0;
  return pwin_send(message.window, message.message, message.wparam, message.lparam);
}

int32_t pwin_pump() {
  int32_t count = 0;
  PMessage message{};
  // The limit keeps a procedure that posts a new message for each one it handles from holding the
  // caller here for ever. An answer equal to PWIN_PUMP_LIMIT means that there may be more waiting.
  while (count < PWIN_PUMP_LIMIT && pwin_peek(&message, 0, 0, 0, true)) {
    pwin_dispatch(message);
    ++count;
  }
  return count;
}

// What happens to a message the window's procedure does not handle itself, or to any message when
// the window has no procedure. Many cases send a further message to the window and do not act
// directly, so a procedure can step in at each stage: a caption press becomes MSG_SYSCOMMAND, and
// its close command becomes MSG_CLOSE.
int32_t pwin_default_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  Window* w = pwin_find(window);
  if (!w) return 0;
  switch (message) {
    case MSG_PAINT: {
      // An empty begin and end is still needed: while the window stays marked for painting,
      // pwin_peek would find it again and again.
      PPaint paint{};
      ppaint_begin(window, &paint);
      ppaint_end(window, paint);
      return 0;
    }
    case MSG_ERASEBKGND: {
      const ClassEntry* c = find_class(w->class_name);
      // With no class background nothing is filled, and 0 says so to the caller.
      if (!c || c->background == 0) return 0;
      return ppaint_fill_client(window, static_cast<GdiId>(wparam), c->background) ? 1 : 0;
    }
    case MSG_NCPAINT:
      ppaint_draw_frame(window);
      return 0;
    case MSG_NCACTIVATE:  // the caption shows whether the window is active
      ppaint_draw_frame(window);
      return 1;
    case MSG_NCHITTEST:
      return pwin_frame_hit_test(window, {pmsg_point_x(lparam), pmsg_point_y(lparam)});
    case MSG_NCCALCSIZE:  // the window's rectangle becomes its client rectangle
      if (PRect* rect = pwin_rect_block(lparam)) {
        // The insets are taken at the width of the rectangle passed in, not the window's present
        // width, as the menu bar's height may depend on it. With insets of 4 at the sides and
        // bottom and 22 at the top, {0, 0, 100, 100} becomes {4, 22, 96, 96}.
        const PRect in = pwin_insets_at_width(*w, int64_t{rect->right} - rect->left);
        *rect = {pwin_clamp32(int64_t{rect->left} + in.left), pwin_clamp32(int64_t{rect->top} + in.top),
                 pwin_clamp32(int64_t{rect->right} - in.right), pwin_clamp32(int64_t{rect->bottom} - in.bottom)};
        // A rectangle smaller than its frame gives an empty client area and never one turned
        // inside out.
        rect->right = std::max(rect->right, rect->left);
        rect->bottom = std::max(rect->bottom, rect->top);
      }
      return 0;
    case MSG_CLOSE:
      // A window that wants to ask or refuse handles MSG_CLOSE itself and does not pass it on to
      // here.
      pwin_destroy(window);
      return 0;
    case MSG_SYSCOMMAND:
      // The low four bits are masked off because a press on the frame puts the part that was hit
      // there. The move and size commands hand the full value on, so the loop can still read which
      // edge is dragged.
      switch (wparam & 0xFFF0) {
        case PWIN_SC_CLOSE:
          pwin_send(window, MSG_CLOSE, 0, 0);
          break;
        case PWIN_SC_MINIMIZE:
          pwin_minimize(window);
          break;
        case PWIN_SC_MAXIMIZE:
          pwin_maximize(window);
          break;
        case PWIN_SC_RESTORE:
          pwin_restore(window);
          break;
        case PWIN_SC_MOVE:
        case PWIN_SC_SIZE:
          (g_pwin_move_loop ? g_pwin_move_loop : pwin_track_move)(window, wparam);
          break;
        default:
          break;
      }
      return 0;
    case MSG_SYSKEYDOWN:
    case MSG_SYSKEYUP:
    case MSG_SYSCHAR:
      // Alt, F10 and Alt with a mnemonic open the bar of the top-level window.
      pmenutrk_key(pwin_get_root(window), message, wparam, lparam);
      // Alt+F4 closes the top-level window, as its system menu's Close does
      // (when the window lets it: its state is asked for first). Posted, so
      // the window of the key is not closed under its own procedure.
      if (message == MSG_SYSKEYDOWN && wparam == static_cast<uint32_t>(VK_F4)) {
        const WindowId root = pwin_get_root(window);
        if (!pwin_open_system_menu(root)) return 0;
        for (const PWinMenuItem& item : pwin_system_menu(root)) {
          if (item.id == PWIN_SC_CLOSE && item.enabled) pwin_post(root, MSG_SYSCOMMAND, PWIN_SC_CLOSE, 0);
        }
      }
      return 0;
    case MSG_NCLBUTTONDOWN: {
      // A press on the frame: the bar opens its menu, the caption drags
      // the window, a sizing border sizes it, the close box closes it.
      const int32_t hit = static_cast<int32_t>(wparam);
      if (hit == PWIN_HIT_MENU) {
        pmenutrk_bar_press(window, {pmsg_point_x(lparam), pmsg_point_y(lparam)});
      } else if (hit == PWIN_HIT_CAPTION) {
        pwin_send(window, MSG_SYSCOMMAND, PWIN_SC_MOVE | static_cast<uint32_t>(PWIN_HIT_CAPTION), lparam);
      } else if (hit >= PWIN_HIT_LEFT && hit <= PWIN_HIT_BOTTOMRIGHT) {
        // The edge is numbered from 1 in the low bits of the command: a press on PWIN_HIT_LEFT
        // gives PWIN_SC_SIZE | 1. Low bits of 0 are thus left for a size command that did not come
        // from an edge.
        pwin_send(window, MSG_SYSCOMMAND, PWIN_SC_SIZE | static_cast<uint32_t>(hit - PWIN_HIT_LEFT + 1), lparam);
      } else if (hit == PWIN_HIT_CLOSE) {
        pwin_track_close_box(window);
      }
      return 0;
    }
    case MSG_CANCELMODE:  // a mouse loop of the window ends
      if (g_capture == window) g_capture = 0;
      return 0;
    case MSG_MOUSEACTIVATE: {
      // A child asks its parent first; with no answer there, the press
      // activates.
      const int32_t parent = w->parent != 0 ? pwin_send(w->parent, message, wparam, lparam) : 0;
      return parent != 0 ? parent : PWIN_MA_ACTIVATE;
    }
    case MSG_SETCURSOR: {
      // The low half of lparam is the hit-test code. Anywhere but in the client area the cursor
      // becomes the arrow; inside it the class's cursor is used, and a class without one leaves
      // the cursor as it is and answers 0.
      if ((static_cast<uint32_t>(lparam) & 0xFFFF) != static_cast<uint32_t>(PWIN_HIT_CLIENT)) {
        pwin_set_cursor(PWIN_CURSOR_ARROW);
        return 1;
      }
      const ClassEntry* c = find_class(w->class_name);
      if (c && c->cursor != 0) {
        pwin_set_cursor(c->cursor);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Turns the number in a message's lparam back into the block. It works only while that message is
// being sent; afterwards the number finds nothing and the answer is null.
PWinMinMax* pwin_minmax_block(int32_t lparam) {
  for (auto& [number, block] : g_blocks) {
    if (number == lparam) return block;
  }
  return nullptr;
}

// The block lives on this call's stack and is reachable through its number only until the send
// returns, so the receiver must copy whatever it wants to keep. Both windows must exist, otherwise
// nothing is sent and the answer is 0.
int32_t pwin_send_copy_data(WindowId window, WindowId from, uint32_t kind, uint8_t* data, uint32_t size) {
  if (!pwin_find(window) || !pwin_find(from)) return 0;
  PWinCopyData block{from, kind, data, size};
  int32_t number = g_next_block++;
  if (g_next_block <= 0) g_next_block = 1;
  g_copy_blocks.emplace_back(number, &block);
  const int32_t answer = pwin_send(window, MSG_COPYDATA, from, number);
  std::erase_if(g_copy_blocks, [number](const auto& entry) { return entry.first == number; });
  return answer;
}

// Lets the window's procedure change the caller's rectangle in place, from an outer rectangle to
// the client rectangle inside it. The entry is removed by its number, not its position, because
// the procedure may send further blocks of its own.
int32_t pwin_send_calc_size(WindowId window, PRect* rect) {
  if (!pwin_find(window) || !rect) return 0;
  const int32_t number = g_next_block++;
  if (g_next_block <= 0) g_next_block = 1;
  g_rect_blocks.emplace_back(number, rect);
  const int32_t answer = pwin_send(window, MSG_NCCALCSIZE, 0, number);
  std::erase_if(g_rect_blocks, [number](const auto& entry) { return entry.first == number; });
  return answer;
}

PRect* pwin_rect_block(int32_t lparam) {
  for (auto& [number, block] : g_rect_blocks) {
    if (number == lparam) return block;
  }
  return nullptr;
}

PWinPos* pwin_pos_block(int32_t lparam) {
  for (auto& [number, block] : g_pos_blocks) {
    if (number == lparam) return block;
  }
  return nullptr;
}

PWinCopyData* pwin_copy_data_block(int32_t lparam) {
  for (auto& [number, block] : g_copy_blocks) {
    if (number == lparam) return block;
  }
  return nullptr;
}

bool pwin_get_track_limits(WindowId window, PWinMinMax* limits) {
  const Window* w = pwin_find(window);
  if (!w || !limits) return false;
  // Filled with the defaults first, so a window that ignores MSG_GETMINMAXINFO gets these and one
  // that answers needs to change only the fields it cares about.
  PWinMinMax block{};
  // Maximised, a top-level window's side borders lie just outside the
  // screen and its caption and menu bar at the screen's top.
  const PRect in = w->parent == 0 ? pwin_frame_insets(w->style, true) : PRect{};
  block.max_size = {pwin_clamp32(int64_t{g_pwin_screen.x} + in.left + in.right),
                    pwin_clamp32(int64_t{g_pwin_screen.y} + 2 * int64_t{in.bottom})};
  // With side and bottom insets of 4 on a 1024 by 768 screen the window goes to -4, -4 with a size
  // of 1032 by 776, so its client area spans the full width and ends at the screen's bottom.
  block.max_position = {-in.left, -in.bottom};
  block.min_track = {0, 0};
  block.max_track = g_pwin_screen;
  int32_t number = g_next_block++;
  if (g_next_block <= 0) g_next_block = 1;
  g_blocks.emplace_back(number, &block);
  pwin_send(window, MSG_GETMINMAXINFO, 0, number);
  std::erase_if(g_blocks, [number](const auto& entry) { return entry.first == number; });
  *limits = block;
  return true;
}

void pwin_size_by_user(WindowId window, int32_t width, int32_t height) {
  PWinMinMax limits{};
  if (!pwin_get_track_limits(window, &limits)) return;
  // Looked up only after the limits were asked for, as the window may have been destroyed while
  // answering.
  const Window* w = pwin_find(window);
  if (!w) return;
  // std::clamp needs a lower bound no greater than the upper. When a window sets a minimum above
  // its maximum the maximum wins: with 200 and 150 the bounds are 150 and 150.
  width = std::clamp(width, std::min(limits.min_track.x, limits.max_track.x), limits.max_track.x);
  height = std::clamp(height, std::min(limits.min_track.y, limits.max_track.y), limits.max_track.y);
  pwin_set_pos(window, w->rect.left, w->rect.top, width, height);
}

// Looks at direct children only and answers the frontmost one with the id, so with duplicate ids
// the z-order decides.
WindowId pwin_get_item(WindowId dialog, int32_t id) {
  const Window* d = pwin_find(dialog);
  if (!d) return 0;
  for (WindowId child : d->children) {
    if (pwin_find(child)->id == id) return child;
  }
  return 0;
}

int32_t pwin_get_id(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? w->id : 0;
}

std::string pwin_get_class(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? w->class_name : std::string();
}

WindowId pwin_get_parent(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? w->parent : 0;
}

WindowId pwin_get_owner(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? w->owner : 0;
}

WindowId pwin_get_root(WindowId window) {
  const Window* w = pwin_find(window);
  if (!w) return 0;
  while (w->parent != 0) {
    window = w->parent;
    w = pwin_find(window);
  }
  return window;
}

uint32_t pwin_get_style(WindowId window) {
  const Window* w = pwin_find(window);
  if (!w) return 0;
  uint32_t style = w->style;
  if (w->visible) style |= PWIN_STYLE_VISIBLE;
  if (!w->enabled) style |= PWIN_STYLE_DISABLED;
  if (w->minimized) style |= PWIN_STYLE_MINIMIZE;
  if (w->maximized) style |= PWIN_STYLE_MAXIMIZE;
  return style;
}

void pwin_set_style(WindowId window, uint32_t style) {
  if (Window* w = pwin_find(window)) w->style = style & ~kStateStyles;
}

void pwin_set_text(WindowId window, const char* text) {
  Window* w = pwin_find(window);
  if (!w) return;
  // Stores the text without sending a message or repainting; a caller that wants the change to be
  // seen has to see to the drawing.
  w->text = text ? text : "";
  // The host window carries the main window's caption as its title.
  if (window == pwinback_main_window() && pwinback_current().set_title) pwinback_current().set_title(w->text.c_str());
}

std::string pwin_get_text(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? w->text : std::string();
}

void pwin_show(WindowId window, bool shown) {
  Window* w = pwin_find(window);
  if (!w || w->visible == shown) return;
  // Sent before the flag changes, so the window still has its old state while it handles the
  // message. Because it may destroy itself there, the change below looks it up again.
  pwin_send(window, MSG_SHOWWINDOW, shown ? 1 : 0, 0);
  change_place(window, [&] {
    if (Window* again = pwin_find(window)) again->visible = shown;
  });
  // Only after hiding: focus and capture must leave the window, and if it was active the next
  // window in z-order takes over. Showing a window does not activate it.
  if (!shown && pwin_find(window)) {
    lose_focus_inside(window);
    if (g_pwin_active == window) pwin_activate(next_to_activate(window));
  }
}

bool pwin_is_visible(WindowId window) {
  const Window* w = pwin_find(window);
  return w && w->visible;
}

bool pwin_is_showing(WindowId window) {
  const Window* w = pwin_find(window);
  if (!w) return false;
  // Climbs through the parents, so a window counts as showing only if nothing above it is hidden
  // or minimised. Being covered by other windows or lying off the screen does not matter here.
  for (; w; w = pwin_find(w->parent)) {
    if (!w->visible || w->minimized) return false;
  }
  return true;
}

void pwin_enable(WindowId window, bool enabled) {
  Window* w = pwin_find(window);
  if (!w || w->enabled == enabled) return;
  w->enabled = enabled;
  // The flag is already cleared at this point, so the focus cannot be set back into the window
  // while its loss is being handled. MSG_ENABLE comes last and reports the finished state.
  if (!enabled) lose_focus_inside(window);
  pwin_send(window, MSG_ENABLE, enabled ? 1 : 0, 0);
}

bool pwin_is_enabled(WindowId window) {
  const Window* w = pwin_find(window);
  return w && w->enabled;
}

void pwin_set_transparent(WindowId window, bool transparent) {
  if (Window* w = pwin_find(window)) {
    if (w->transparent == transparent) return;
    change_place(window, [&] {
      if (Window* again = pwin_find(window)) again->transparent = transparent;
    });
  }
}

bool pwin_is_transparent(WindowId window) {
  const Window* w = pwin_find(window);
  return w && w->transparent;
}

void pwin_set_icon(WindowId window, int32_t icon) {
  if (Window* w = pwin_find(window)) w->icon = icon;
}

int32_t pwin_get_icon(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? w->icon : 0;
}

PWinNcMetrics pwin_get_nc_metrics() { return g_pwin_nc_metrics; }

void pwin_set_nc_metrics(const PWinNcMetrics* metrics) {
  if (!metrics) {
    g_pwin_nc_metrics = PWIN_DEFAULT_NC_METRICS;
    return;
  }
  // Held to a size a frame can have, so that insets never overflow.
  auto held = [](int32_t v) { return std::clamp(v, 0, kPwinLargestMetric); };
  g_pwin_nc_metrics = {held(metrics->caption_height), held(metrics->menu_height), held(metrics->border_width),
                       held(metrics->small_caption_height)};
}

PRect pwin_frame_insets(uint32_t style, bool top_level) {
  bool has_frame = style & (PWIN_STYLE_BORDER | PWIN_STYLE_DLGFRAME | PWIN_STYLE_THICKFRAME);
  const PWinNcMetrics& m = g_pwin_nc_metrics;
  // A top-level window with neither frame bits nor the popup or child bit is a plain overlapped
  // window and gets a border and a caption all the same.
  if (top_level && !has_frame && !(style & (PWIN_STYLE_POPUP | PWIN_STYLE_CHILD))) {
    return {PWIN_FRAME_SIDE, PWIN_FRAME_SIDE + m.caption_height, PWIN_FRAME_SIDE, PWIN_FRAME_SIDE};
  }
  int32_t side = 0;
  // The styles are tested from the widest border to the narrowest, and the first that fits
  // decides. The caption's height is added on top of that border, separately.
  if (style & PWIN_STYLE_THICKFRAME) {
    side = PWIN_FRAME_SIDE + m.border_width;
  } else if (style & PWIN_STYLE_DLGFRAME) {
    side = PWIN_FRAME_SIDE;
  } else if (style & PWIN_STYLE_BORDER) {
    side = PWIN_FRAME_BORDER;
  }
  int32_t caption = (style & PWIN_STYLE_CAPTION) == PWIN_STYLE_CAPTION ? m.caption_height : 0;
  return {side, side + caption, side, side};
}

// The reverse of taking the client area from a window: it grows a client rectangle by the frame.
// The menu bar is not included, since a style says nothing about a menu.
PRect pwin_rect_for_client(const PRect& client, uint32_t style, bool top_level) {
  PRect in = pwin_frame_insets(style, top_level);
  return {pwin_clamp32(static_cast<int64_t>(client.left) - in.left), pwin_clamp32(static_cast<int64_t>(client.top) - in.top),
          pwin_clamp32(static_cast<int64_t>(client.right) + in.right),
          pwin_clamp32(static_cast<int64_t>(client.bottom) + in.bottom)};
}

bool pwin_get_rect(WindowId window, PRect* rect) {
  const Window* w = pwin_find(window);
  if (!w || !rect) return false;
  *rect = w->rect;
  return true;
}

bool pwin_get_screen_rect(WindowId window, PRect* rect) {
  const Window* w = pwin_find(window);
  if (!w || !rect) return false;
  // This and pwin_client_to_screen call each other, one level up the tree each time, until a
  // window without a parent is reached. The depth of the calls is the depth of the nesting.
  PPoint origin = w->parent ? pwin_client_to_screen(w->parent, {0, 0}) : PPoint{0, 0};
  *rect = {pwin_clamp32(static_cast<int64_t>(w->rect.left) + origin.x), pwin_clamp32(static_cast<int64_t>(w->rect.top) + origin.y),
           pwin_clamp32(static_cast<int64_t>(w->rect.right) + origin.x),
           pwin_clamp32(static_cast<int64_t>(w->rect.bottom) + origin.y)};
  return true;
}

PRect pwin_window_insets(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? pwin_own_insets(*w) : PRect{0, 0, 0, 0};
}

bool pwin_set_menu(WindowId window, MenuId menu) {
  pmenu_tell_recorder("set_menu " + std::to_string(window) + " " + std::to_string(menu));
  Window* w = pwin_find(window);
  if (!w || w->parent != 0 || (menu != 0 && !pmenu_is_menu(menu))) return false;
  PRect before{};
  pwin_get_client_rect(window, &before);
  // The menu is exchanged inside change_place, so the old bar's area is repainted as well. The
  // menu that was there before is not destroyed; from now on it is the caller's, while the new one
  // goes with the window.
  change_place(window, [&] { w->menu = menu; });
  w = pwin_find(window);
  if (!w) return true;
  w->bar_height = pwin_own_bar_height(*w);
  PRect after{};
  pwin_get_client_rect(window, &after);
  // A bar that appears, goes or changes height alters the client area while the outer rectangle
  // stays, so the window is told only when its client size really differs.
  if (after.bottom != before.bottom || after.right != before.right) {
    send_size(window, w->maximized ? PWIN_SIZE_MAXIMIZED : PWIN_SIZE_RESTORED);
  }
  return true;
}

MenuId pwin_get_menu(WindowId window) {
  const Window* w = pwin_find(window);
  return w && pmenu_is_menu(w->menu) ? w->menu : 0;
}

bool pwin_draw_menu_bar(WindowId window) {
  pmenu_tell_recorder("draw_bar " + std::to_string(window));
  Window* w = pwin_find(window);
  if (!w || pwin_get_menu(window) == 0) return false;
  // Items may have been added or removed since the last layout. If the bar now needs another
  // height, a redraw of the frame is not enough and the menu is set again to lay the window out
  // afresh.
  if (pwin_own_bar_height(*w) != w->bar_height) return pwin_set_menu(window, w->menu);
  if (pwin_is_showing(window)) ppaint_draw_frame(window);
  return true;
}

bool pwin_get_client_rect(WindowId window, PRect* rect) {
  const Window* w = pwin_find(window);
  if (!w || !rect) return false;
  PRect in = pwin_own_insets(*w);
  int64_t width = static_cast<int64_t>(w->rect.right) - w->rect.left - in.left - in.right;
  int64_t height = static_cast<int64_t>(w->rect.bottom) - w->rect.top - in.top - in.bottom;
  *rect = {0, 0, pwin_clamp32(std::max<int64_t>(width, 0)), pwin_clamp32(std::max<int64_t>(height, 0))};
  return true;
}

PPoint pwin_client_to_screen(WindowId window, PPoint point) {
  PRect screen{};
  const Window* w = pwin_find(window);
  if (!w || !pwin_get_screen_rect(window, &screen)) return point;
  PRect in = pwin_own_insets(*w);
  return {pwin_clamp32(static_cast<int64_t>(point.x) + screen.left + in.left),
          pwin_clamp32(static_cast<int64_t>(point.y) + screen.top + in.top)};
}

PPoint pwin_screen_to_client(WindowId window, PPoint point) {
  if (!pwin_find(window)) return point;
  // Goes by the screen position of the client's own origin: with that at 100, 50 the screen point
  // 130, 60 becomes 30, 10.
  PPoint origin = pwin_client_to_screen(window, {0, 0});
  return {pwin_clamp32(static_cast<int64_t>(point.x) - origin.x), pwin_clamp32(static_cast<int64_t>(point.y) - origin.y)};
}

// Moves and sizes a window in one step, in the coordinates of its rect. The window first sees the
// wish in MSG_WINDOWPOSCHANGING and may alter it; then the change is made and painted; then
// MSG_MOVE and MSG_SIZE follow, each only if its part changed. A negative width or height counts
// as 0, and a call that changes nothing sends nothing.
void pwin_set_pos(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height) {
  Window* w = pwin_find(window);
  if (!w) return;
  auto rect_of = [](int32_t left, int32_t top, int32_t cx, int32_t cy) {
    return PRect{left, top, pwin_clamp32(static_cast<int64_t>(left) + std::max(cx, 0)),
                 pwin_clamp32(static_cast<int64_t>(top) + std::max(cy, 0))};
  };
  PRect rect = rect_of(x, y, width, height);
  PRect old = w->rect;
  if (old.left == rect.left && old.top == rect.top && old.right == rect.right && old.bottom == rect.bottom) return;
  // The window may change where it goes (the block, while it is sent).
  const int32_t old_width = pwin_clamp32(static_cast<int64_t>(old.right) - old.left);
  const int32_t old_height = pwin_clamp32(static_cast<int64_t>(old.bottom) - old.top);
  PWinPos block{window,
                rect.left,
                rect.top,
                pwin_clamp32(static_cast<int64_t>(rect.right) - rect.left),
                pwin_clamp32(static_cast<int64_t>(rect.bottom) - rect.top),
                PWIN_POS_NOZORDER};
  // The flags tell the window which part stays the same. They are obeyed after the send as well,
  // so a window that wants to alter its size during a plain move must also clear PWIN_POS_NOSIZE.
  if (rect.left == old.left && rect.top == old.top) block.flags |= PWIN_POS_NOMOVE;
  if (block.width == old_width && block.height == old_height) block.flags |= PWIN_POS_NOSIZE;
  const int32_t number = g_next_block++;
  if (g_next_block <= 0) g_next_block = 1;
  g_pos_blocks.emplace_back(number, &block);
  pwin_send(window, MSG_WINDOWPOSCHANGING, 0, number);
  std::erase_if(g_pos_blocks, [number](const auto& entry) { return entry.first == number; });
  // The procedure may have destroyed the window or moved it by a call of its own, so both the
  // pointer and the old rectangle are fetched again before they are compared with the block.
  w = pwin_find(window);
  if (!w) return;
  old = w->rect;
  if (block.flags & PWIN_POS_NOMOVE) {
    block.x = old.left;
    block.y = old.top;
  }
  if (block.flags & PWIN_POS_NOSIZE) {
    block.width = pwin_clamp32(static_cast<int64_t>(old.right) - old.left);
    block.height = pwin_clamp32(static_cast<int64_t>(old.bottom) - old.top);
  }
  rect = rect_of(block.x, block.y, block.width, block.height);
  // A window can turn the change down by setting both flags: the rectangle then equals the present
  // one and the call ends here.
  if (old.left == rect.left && old.top == rect.top && old.right == rect.right && old.bottom == rect.bottom) return;
  change_place(window, [&] {
    Window* moved = pwin_find(window);
    moved->rect = rect;
    // The whole window is painted again, its bar laid out at the new width.
    moved->bar_height = pwin_own_bar_height(*moved);
  });
  if (!pwin_find(window)) return;
  if (old.left != rect.left || old.top != rect.top) {
    // MSG_MOVE gives the place of the client area, not of the frame: in screen coordinates for a
    // top-level window, in the parent's client coordinates for a child.
    PPoint origin = pwin_client_to_screen(window, {0, 0});
    if (WindowId parent = pwin_find(window)->parent) origin = pwin_screen_to_client(parent, origin);
    pwin_send(window, MSG_MOVE, 0, pmsg_pack_point(origin.x, origin.y));
  }
  if (old.right - old.left != rect.right - rect.left || old.bottom - old.top != rect.bottom - rect.top) {
    // MSG_MOVE may have ended the window, so it is looked up once more before the size is sent.
    const Window* again = pwin_find(window);
    if (again) send_size(window, again->maximized ? PWIN_SIZE_MAXIMIZED : PWIN_SIZE_RESTORED);
  }
}

void pwin_move(WindowId window, int32_t x, int32_t y) {
  const Window* w = pwin_find(window);
  if (!w) return;
  int64_t width = static_cast<int64_t>(w->rect.right) - w->rect.left;
  int64_t height = static_cast<int64_t>(w->rect.bottom) - w->rect.top;
  pwin_set_pos(window, x, y, pwin_clamp32(width), pwin_clamp32(height));
}

PPoint pwin_screen_size() { return g_pwin_screen; }

void pwin_set_screen_size(const PPoint* size) { g_pwin_screen = size ? *size : kDefaultScreen; }

int32_t pwin_screen_pixels_per_inch() { return g_pwin_screen_ppi; }

// Anything below 1 goes back to the default.
void pwin_set_screen_pixels_per_inch(int32_t ppi) { g_pwin_screen_ppi = ppi >= 1 ? ppi : kDefaultScreenPpi; }

void pwin_place_after(WindowId window, WindowId after) {
  Window* w = pwin_find(window);
  if (!w || after == window) return;
  std::vector<WindowId>* siblings = siblings_of(*w);
  if (!siblings) return;
  // The window named must be a sibling. Without this test place_in would not find it and would put
  // the window at the very back.
  if (after != 0 && std::find(siblings->begin(), siblings->end(), after) == siblings->end()) return;
  const WindowId front_before = w->parent != 0 ? front_captioned_child(w->parent) : 0;
  change_place(window, [&] {
    place_in(*siblings, window, after);
    // Keeps owned windows in front of their owners after the move. If a is owned by O and the
    // order is a, O, then placing X after a first gives a, X, O; lifting a to O again gives X, a,
    // O, so X does not end up between the two.
    if (w->parent == 0) {
      lift_owned(window);
      if (const Window* a = pwin_find(after)) {
        if (a->owner != 0) lift_owned(a->owner);
      }
    }
  });
  // The caption that stopped being the front one among its siblings is
  // drawn inactive, the new front one active.
  const Window* moved = pwin_find(window);
  const WindowId front_after = moved && moved->parent != 0 ? front_captioned_child(moved->parent) : 0;
  if (front_before != front_after) {
    // Either id may be 0 here; pwin_is_showing answers false for it, so it is passed over.
    for (WindowId changed : {front_before, front_after}) {
      if (pwin_is_showing(changed)) ppaint_draw_frame(changed);
    }
  }
}

void pwin_bring_to_front(WindowId window) { pwin_place_after(window, 0); }

WindowId pwin_window_before(WindowId window) {
  const Window* w = pwin_find(window);
  if (!w) return 0;
  const std::vector<WindowId>* siblings = siblings_of(*w);
  if (!siblings) return 0;
  auto it = std::find(siblings->begin(), siblings->end(), window);
  // Both tests are needed: the front window has nothing before it, and a window missing from the
  // list has no position to step back from.
  return it == siblings->begin() || it == siblings->end() ? 0 : *(it - 1);
}

std::vector<WindowId> pwin_children(WindowId parent) {
  const Window* w = pwin_find(parent);
  // A copy, so the caller can create or destroy children while it goes through the list. Ids in it
  // may then be stale.
  return w ? w->children : std::vector<WindowId>();
}

std::vector<WindowId> pwin_top_level_windows() {
  std::vector<WindowId> windows;
  // Comes out in order of id, which is the order of creation; pwin_top_level_z_order gives the
  // order on the screen.
  for (const auto& [id, w] : g_windows) {
    if (w.parent == 0) windows.push_back(id);
  }
  return windows;
}

std::vector<WindowId> pwin_top_level_z_order() { return g_top; }

namespace {

// The right and bottom edges are outside, so two rectangles that touch never both hold a point: x
// = 100 is not in 0..100 but is in 100..200.
bool contains(const PRect& r, PPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

WindowId child_at(WindowId window, PPoint screen) {
  const Window* w = pwin_find(window);
  PRect client{};
  pwin_get_client_rect(window, &client);
  PPoint local = pwin_screen_to_client(window, screen);
  // A point on the window's own frame belongs to the window, even if a child's rectangle reaches
  // there, because children show only inside the client area.
  if (!contains(client, local)) return window;
  for (WindowId child : w->children) {
    const Window* c = pwin_find(child);
    // The first child that fits is the frontmost, and the search goes on inside it with the same
    // screen point. A disabled child is found like any other.
    if (c->visible && !c->minimized && !c->transparent && contains(c->rect, local)) return child_at(child, screen);
  }
  return window;
}

}  // namespace

WindowId pwin_window_from_point(PPoint screen) {
  for (WindowId top : g_top) {
    const Window* w = pwin_find(top);
    PRect rect{};
    pwin_get_screen_rect(top, &rect);
    if (w->visible && !w->minimized && contains(rect, screen)) return child_at(top, screen);
  }
  return 0;
}

// Names the part of the window at a screen point. The tests run from the inside outwards: client
// area, menu bar, caption with its boxes, then the border, so that each later test can take for
// granted that the earlier ones failed.
int32_t pwin_frame_hit_test(WindowId window, PPoint screen) {
  const Window* w = pwin_find(window);
  PRect rect{};
  if (!w || !pwin_get_screen_rect(window, &rect) || !contains(rect, screen)) return PWIN_HIT_NOWHERE;
  PPoint local = pwin_screen_to_client(window, screen);
  PRect client{};
  pwin_get_client_rect(window, &client);
  if (contains(client, local)) return PWIN_HIT_CLIENT;
  PRect in = pwin_frame_insets(w->style, w->parent == 0);
  // The border's thickness. The top inset is left out since it includes the caption.
  int32_t side = std::min({in.left, in.right, in.bottom});
  int64_t x = static_cast<int64_t>(screen.x) - rect.left;
  int64_t y = static_cast<int64_t>(screen.y) - rect.top;
  int64_t right = static_cast<int64_t>(rect.right) - screen.x;
  int64_t bottom = static_cast<int64_t>(rect.bottom) - screen.y;
  // The menu bar lies between the caption and the client area.
  if (y >= in.top && y < pwin_own_insets(*w).top && x >= in.left && right > in.right) return PWIN_HIT_MENU;
  if (y >= side && y < in.top) {
    if (x >= side && right > side) {
      // A top-level window has the system menu box at the left end of its caption even without the
      // style for it; a child needs the style.
      bool has_menu = (w->style & PWIN_STYLE_SYSMENU) || w->parent == 0;
      if (has_menu && x < side + g_pwin_nc_metrics.caption_height) return PWIN_HIT_SYSMENU;
      PRect box{};
      // The close box is given relative to the window's own corner, as x and y are here. A
      // disabled close box is still reported as a hit.
      if (pwin_close_box_rect(window, &box) && contains(box, {pwin_clamp32(x), pwin_clamp32(y)})) {
        return PWIN_HIT_CLOSE;
      }
      return PWIN_HIT_CAPTION;
    }
  }
  // Only a sizing frame tells its edges apart. On the others the whole border is one part, which
  // the default press handling does nothing with.
  if (!(w->style & PWIN_STYLE_THICKFRAME)) return PWIN_HIT_BORDER;
  // The distances to the right and bottom are at least 1 for a point inside, hence <= there and <
  // on the left and top: with a side of 4 both give a strip of 4 pixels. The corners are tested
  // first, as they satisfy two of these at once.
  bool left = x < side, top = y < side, r = right <= side, b = bottom <= side;
  if (top && left) return PWIN_HIT_TOPLEFT;
  if (top && r) return PWIN_HIT_TOPRIGHT;
  if (b && left) return PWIN_HIT_BOTTOMLEFT;
  if (b && r) return PWIN_HIT_BOTTOMRIGHT;
  if (left) return PWIN_HIT_LEFT;
  if (r) return PWIN_HIT_RIGHT;
  if (top) return PWIN_HIT_TOP;
  if (b) return PWIN_HIT_BOTTOM;
  return PWIN_HIT_BORDER;
}

std::vector<PRect> pwin_visible_rects(WindowId window, bool client_only) {
  return pwin_shown_rects(window, client_only, true);
}

// Activates the top-level window that the given one is in, or nothing for 0. The previous window
// hears of it first, then the new one is raised, told and given the focus. Answers the window
// active before; 0 stands both for none and for a refusal.
WindowId pwin_activate(WindowId window) {
  WindowId root = pwin_get_root(window);
  WindowId previous = g_pwin_active;
  if (window != 0) {
    const Window* w = pwin_find(root);
    if (!w || !w->visible || !w->enabled || w->destroying) return 0;
  }
  // Already active: it is only raised, and no messages are sent.
  if (root == g_pwin_active) {
    if (root != 0) pwin_bring_to_front(root);
    return previous;
  }
  g_pwin_active = root;
  if (pwin_find(previous)) {
    // The caption's deactivation names the window being activated, so that
    // a window can keep its caption for windows of its own.
    pwin_send(previous, MSG_NCACTIVATE, 0, static_cast<int32_t>(root));
    pwin_send(previous, MSG_ACTIVATE, 0, static_cast<int32_t>(root));
  }
  redraw_child_captions(previous);
  // Checked again after the messages, because a procedure that lost activation may have activated
  // some other window; that nested call has then done the work and this one must not undo it.
  if (root != 0 && g_pwin_active == root) {
    pwin_bring_to_front(root);
    pwin_send(root, MSG_NCACTIVATE, 1, 0);
    redraw_child_captions(root);
    pwin_send(root, MSG_ACTIVATE, 1, static_cast<int32_t>(previous));
    // A focus already inside the new window is left where it is. This is what lets pwin_set_focus
    // activate the window around a child without the focus jumping to the top-level window.
    if (g_pwin_active == root && (g_focus == 0 || !is_inside(g_focus, root))) pwin_set_focus(root);
  }
  return previous;
}

WindowId pwin_get_active() { return g_pwin_active; }

// Moves the keyboard focus and answers its previous holder; 0 also when the window is going,
// disabled or unknown. Setting it where it already is sends nothing.
WindowId pwin_set_focus(WindowId window) {
  WindowId previous = g_focus;
  if (window != 0) {
    const Window* w = pwin_find(window);
    if (!w || w->destroying) return 0;
    // A window inside a disabled one takes no input, the focus included.
    for (const Window* in = w; in; in = pwin_find(in->parent)) {
      if (!in->enabled) return 0;
    }
  }
  if (window == g_focus) return previous;
  // Changed before MSG_KILLFOCUS goes out, so the loser can ask who has the focus now, and before
  // the activation below, which leaves a focus inside its window alone.
  g_focus = window;
  if (pwin_find(previous)) pwin_send(previous, MSG_KILLFOCUS, window, 0);
  // A procedure that handled MSG_KILLFOCUS may have set the focus elsewhere; the rest is then
  // skipped. The same test is made again after the activation, so MSG_SETFOCUS goes only to the
  // window that still holds it.
  if (window != 0 && g_focus == window) {
    WindowId root = pwin_get_root(window);
    if (root != g_pwin_active && pwin_is_visible(root)) pwin_activate(root);
    if (g_focus == window) pwin_send(window, MSG_SETFOCUS, previous, 0);
  }
  return previous;
}

WindowId pwin_get_focus() { return g_focus; }

WindowId pwin_set_capture(WindowId window) {
  WindowId previous = g_capture;
  // An unknown window leaves the capture as it was. Unlike the focus, a change of capture sends no
  // message.
  if (window == 0 || pwin_find(window)) g_capture = window;
  return previous;
}

void pwin_release_capture() { g_capture = 0; }

WindowId pwin_get_capture() { return g_capture; }

void pwin_minimize(WindowId window) {
  Window* w = pwin_find(window);
  if (!w || w->minimized) return;
  change_place(window, [&] { w->minimized = true; });
  if (!pwin_find(window)) return;
  // A minimised window shows nothing inside, so focus and capture may not stay there. Its
  // rectangle is not touched, which is how pwin_restore can bring it back in place.
  lose_focus_inside(window);
  send_size(window, PWIN_SIZE_MINIMIZED);
}

void pwin_maximize(WindowId window) {
  Window* w = pwin_find(window);
  if (!w) return;
  if (!w->maximized && !w->minimized) w->restore_rect = w->rect;
  PRect rect{};
  if (w->parent != 0) {
    // A child's client area fills its parent's; its frame lies outside.
    PRect area{};
    pwin_get_client_rect(w->parent, &area);
    // The parent's client rectangle is grown by the child's frame, so the frame falls outside and
    // is cut off: with a side of 4 and a client area 300 wide the child runs from -4 to 304.
    rect = pwin_rect_for_client(area, w->style, false);
    rect.top = pwin_clamp32(int64_t{rect.top} - pwin_bar_height_at(*w, int64_t{rect.right} - rect.left));
  } else {
    PWinMinMax limits{};
    pwin_get_track_limits(window, &limits);
    // Asking for the limits sends a message, so the window may be gone and the pointer has to be
    // fetched again.
    w = pwin_find(window);
    if (!w) return;
    rect = {limits.max_position.x, limits.max_position.y,
            pwin_clamp32(int64_t{limits.max_position.x} + limits.max_size.x),
            pwin_clamp32(int64_t{limits.max_position.y} + limits.max_size.y)};
  }
  change_place(window, [&] {
    w->minimized = false;
    w->maximized = true;
    w->rect = rect;
  });
  if (pwin_find(window)) send_size(window, PWIN_SIZE_MAXIMIZED);
}

// Undoes one state at a time, the minimised one first. A window maximised and then minimised comes
// back maximised with its rectangle unchanged; a second call puts restore_rect back.
void pwin_restore(WindowId window) {
  Window* w = pwin_find(window);
  if (!w || (!w->minimized && !w->maximized)) return;
  change_place(window, [&] {
    if (w->maximized && !w->minimized) w->rect = w->restore_rect;
    if (w->minimized) {
      w->minimized = false;
    } else {
      w->maximized = false;
    }
  });
  if (const Window* again = pwin_find(window)) {
    send_size(window, again->maximized ? PWIN_SIZE_MAXIMIZED : PWIN_SIZE_RESTORED);
  }
}

bool pwin_is_minimized(WindowId window) {
  const Window* w = pwin_find(window);
  return w && w->minimized;
}

bool pwin_is_maximized(WindowId window) {
  const Window* w = pwin_find(window);
  return w && w->maximized;
}

std::vector<PWinMenuItem> pwin_system_menu(WindowId window) {
  const Window* w = pwin_find(window);
  return w ? w->system_menu : std::vector<PWinMenuItem>();
}

bool pwin_system_menu_append(WindowId window, uint32_t id, const char* text) {
  Window* w = pwin_find(window);
  // Id 0 adds a separator and may be added as often as wanted. Any other id must be new to the
  // menu, as the later calls find an item by it.
  if (!w || (id != 0 && find_menu_item(*w, id))) return false;
  w->system_menu.push_back({id, text ? text : "", true});
  return true;
}

bool pwin_system_menu_set_text(WindowId window, uint32_t id, const char* text) {
  Window* w = pwin_find(window);
  PWinMenuItem* item = w ? find_menu_item(*w, id) : nullptr;
  if (!item) return false;
  item->text = text ? text : "";
  return true;
}

bool pwin_system_menu_enable(WindowId window, uint32_t id, bool enabled) {
  Window* w = pwin_find(window);
  PWinMenuItem* item = w ? find_menu_item(*w, id) : nullptr;
  if (!item) return false;
  item->enabled = enabled;
  return true;
}

bool pwin_system_menu_remove(WindowId window, uint32_t id) {
  Window* w = pwin_find(window);
  if (!w || !find_menu_item(*w, id)) return false;
  std::erase_if(w->system_menu, [id](const PWinMenuItem& item) { return item.id == id; });
  return true;
}

bool pwin_open_system_menu(WindowId window) {
  if (!pwin_find(window)) return false;
  // Gives the window the chance to enable or disable its items before they are looked at. The high
  // half of lparam marks the menu as the system menu. The answer tells whether the window is still
  // there afterwards.
  pwin_send(window, MSG_INITMENUPOPUP, window, 1 << 16);
  return pwin_find(window) != nullptr;
}

bool pwin_choose_system_command(WindowId window, uint32_t id) {
  if (!pwin_open_system_menu(window)) return false;
  Window* w = pwin_find(window);
  // Looked up after the menu was opened, so a state set while handling MSG_INITMENUPOPUP counts. A
  // disabled or removed item is refused and no command is sent.
  const PWinMenuItem* item = w ? find_menu_item(*w, id) : nullptr;
  if (!item || !item->enabled) return false;
  pwin_send(window, MSG_SYSCOMMAND, id, 0);
  return true;
}

void pwin_set_move_loop(PWinMoveLoop loop) { g_pwin_move_loop = loop; }

// The close box in coordinates relative to the window's outer corner. There is none without the
// system menu style, without a Close item, or when the caption is too low to hold it. The
// rectangle may be filled in even when the answer is false for want of width, so the answer
// decides.
bool pwin_close_box_rect(WindowId window, PRect* rect) {
  Window* w = pwin_find(window);
  if (!w || !(w->style & PWIN_STYLE_SYSMENU) || !find_menu_item(*w, PWIN_SC_CLOSE)) return false;
  const PRect in = pwin_frame_insets(w->style, w->parent == 0);
  const int32_t side = std::min({in.left, in.right, in.bottom});
  const int32_t caption = in.top - side;
  if (caption <= 4 || in.top <= in.bottom) return false;
  // A square two pixels inside the caption's height, two from its right end.
  const int32_t size = caption - 4;
  const int32_t right = pwin_clamp32(int64_t{w->rect.right} - w->rect.left - side - 2);
  if (rect) *rect = {right - size, side + 2, right, side + 2 + size};
  // The box must not reach the square at the left end of the caption that the system menu takes
  // up. In the example above 180 is well beyond 4 + 18 = 22.
  return right - size > side + caption;
}

bool pwin_close_box_enabled(WindowId window) {
  Window* w = pwin_find(window);
  const PWinMenuItem* item = w ? find_menu_item(*w, PWIN_SC_CLOSE) : nullptr;
  return item && item->enabled;
}

// Within the active top-level window, a child's caption is drawn active only if it is the front
// captioned one among its siblings, so each parent has at most one active caption.
bool pwin_caption_active(WindowId window) {
  const Window* w = pwin_find(window);
  if (!w || g_pwin_active == 0 || pwin_get_root(window) != g_pwin_active) return false;
  return w->parent == 0 || front_captioned_child(w->parent) == window;
}

void pwin_remove_close_command(WindowId window) { pwin_system_menu_remove(window, PWIN_SC_CLOSE); }

bool pwin_has_close_command(WindowId window) {
  Window* w = pwin_find(window);
  return w && find_menu_item(*w, PWIN_SC_CLOSE);
}

int32_t pwin_set_cursor(int32_t cursor) {
  int32_t previous = std::exchange(g_pwin_cursor, cursor);
  // The back end is told only when the cursor really changes, as this is called often while the
  // mouse moves.
  if (previous != cursor) pwinback_current().set_cursor(g_pwin_cursor, pwin_cursor_shown());
  return previous;
}

int32_t pwin_get_cursor() { return g_pwin_cursor; }

// Adds to or takes from the counter and answers the new count. After one hide the count is -1 and
// the cursor is hidden; one show brings it back to 0.
int32_t pwin_show_cursor(bool show) {
  g_cursor_count += show ? 1 : -1;
  pwinback_current().set_cursor(g_pwin_cursor, pwin_cursor_shown());
  return g_cursor_count;
}

bool pwin_cursor_shown() { return g_cursor_count >= 0; }

void pwin_set_prop(WindowId window, const char* name, int32_t value) {
  Window* w = pwin_find(window);
  if (!w || !name) return;
  for (auto& [key, stored] : w->props) {
    // Names are compared without regard to case, and a known one has its value replaced, so a name
    // stands in the list once at most.
    if (pcp1252_equal_nocase(key, name)) {
      stored = value;
      return;
    }
  }
  w->props.emplace_back(name, value);
}

bool pwin_get_prop(WindowId window, const char* name, int32_t* value) {
  const Window* w = pwin_find(window);
  if (!w || !name) return false;
  for (const auto& [key, stored] : w->props) {
    if (pcp1252_equal_nocase(key, name)) {
      // Written only when the property exists; otherwise the caller's value stays as it was and
      // false is the answer. Null just asks whether it is there.
      if (value) *value = stored;
      return true;
    }
  }
  return false;
}

void pwin_remove_prop(WindowId window, const char* name) {
  Window* w = pwin_find(window);
  if (!w || !name) return;
  std::erase_if(w->props, [name](const auto& prop) { return pcp1252_equal_nocase(prop.first, name); });
}
