// Show Connections.
#include "dialogs/dlgconn.h"

#include <algorithm>
#include <unordered_set>

#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/wbs.h"
#include "desk/wnd.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlginfo.h"
#include "dialogs/dlglist.h"
#include "engine/key.h"
#include "flowline/maputil.h"
#include "flowline/maputil_mouse.h"
#include "graphics/fontstk.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "model/ref.h"
#include "graphics/mainwin.h"
#include "platform/pctl.h"
#include "platform/ppaint.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "script/hooks.h"

namespace {

constexpr int32_t kDlgconnFont = 1;
constexpr int32_t kDlgconnMinItemHeight = 21;
constexpr int32_t kDlgconnGlyphWidth = 24;
constexpr int32_t kDlgconnPlaceBytes = 8;

// A row as one key: the referring and referred icons' indices, the naming
// icon's index and the kind (all three icons lie in one file).
using DlgconnKey = uint64_t;
// Each field takes 16 bits: from at bit 48, to at 32, named_by at 16, kind at 0. From 2, to 5,
// named by 2, kind 3 gives 0x0002000500020003. The casts to 64 bits come before the shifts, which
// would otherwise lose the high fields. An index above 65535 would run into its neighbour.
DlgconnKey dlgconn_key(const ConnectionRow& row) {
  return static_cast<uint64_t>(ndworld_node_index(row.from)) << 48 | static_cast<uint64_t>(ndworld_node_index(row.to)) << 32 |
         static_cast<uint64_t>(ndworld_node_index(row.named_by)) << 16 | static_cast<uint16_t>(row.kind);
}

// The dialog's own data: the rows, the initial and client sizes.
struct DlgconnData {
  // Owned by the dialog: allocated in dlgconn_loaded, deleted on DLG_MSG_DISCARD. The list items
  // hold indices into this vector.
  std::vector<ConnectionRow>* rows;
  // Outer size as first loaded, taken before a stored place is applied. It is the lower limit both
  // for that place and for dragging the border.
  int32_t initial_width;
  int32_t initial_height;
  // The client size the controls are currently laid out for. dlgconn_resized works out its
  // differences from it, so it has to follow each layout.
  int32_t client_width;
  int32_t client_height;
  // Left edges of the from, to and type columns, measured from the list's left edge.
  int32_t columns[3];
};

DlgconnData* dlgconn_data(WindowId dialog) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  // The block lies directly behind the framework's DialogWindowData, and its size is what the
  // handler answers to DLG_MSG_OWN_DATA_SIZE. A smaller block yields null, which the callers have
  // to test.
  if (!data || data->own_size < static_cast<int32_t>(sizeof(DlgconnData))) return nullptr;
  return reinterpret_cast<DlgconnData*>(data + 1);
}

struct DlgconnCollect {
  NodeId referrer;
  NodeId only_target;  // 0: every target
  int32_t world;
  std::vector<ConnectionRow>* rows;
  std::unordered_set<DlgconnKey>* seen;
};

// Receives each reference of the referrer through ref_enum_icon_refs and turns the fitting ones
// into rows. It returns 1 on every path, for skipped references too.
int32_t dlgconn_take(const RefRecord* record, uint16_t* value, void* data) {
  auto* c = static_cast<DlgconnCollect*>(data);
  if (record->kind != REF_ICON || *value == 0) return 1;
  // References from these two trigger sources are left out of the list, whichever boxes are
  // checked.
  if (record->source == REF_SOURCE_TRIGGERS || record->source == REF_SOURCE_CONTENT_TRIGGERS) return 1;
  // The reference stores only an index within the file, so the world is needed to make a node ID
  // that can be compared with only_target.
  const NodeId target = ndworld_node(c->world, *value);
  if (c->only_target && target != c->only_target) return 1;
  const ConnectionRow row{c->referrer, target, c->referrer, record->source};
  // The insert succeeds only for a new key. An icon that names the same target twice from the same
  // source therefore gives one row, while two different sources give two.
  if (c->seen->insert(dlgconn_key(row)).second) c->rows->push_back(row);
  return 1;
}

void dlgconn_refs_of(NodeId icon, NodeId only_target, int32_t world, std::vector<ConnectionRow>* rows,
                     std::unordered_set<DlgconnKey>* seen) {
  DlgconnCollect collect{icon, only_target, world, rows, seen};
  ref_enum_icon_refs(icon, dlgconn_take, &collect);
}

// The back pointers only tell which icons refer to this one, not from which source. So each
// referrer's own references are enumerated again, restricted to this icon, to get the kind for the
// row. A referrer listed twice does no harm, as the shared set drops the repeats.
void dlgconn_refs_to(NodeId icon, int32_t world, std::vector<ConnectionRow>* rows, std::unordered_set<DlgconnKey>* seen) {
  DynArray list;
  if (!bkptr_load_list(REF_ICON, icon, &list)) return;
  // List entries count from 1, so the last one is list.count itself.
  for (uint32_t n = 1; n <= list.count; ++n) {
    BackPointer entry{};
    wbs_get(&list, n, &entry);
    const NodeId referrer = ndworld_node(ndworld_node_world(icon), entry.referrer);
    if (node_is_valid(referrer)) dlgconn_refs_of(referrer, icon, world, rows, seen);
  }
  wbs_free(&list);
}

// Arguments for the node_walk callback, which gets them through a void pointer. The object lives
// on the stack of dlgconn_fill_rows and is valid only during the walk.
struct DlgconnWalk {
  bool from;
  bool to;
  int32_t world;
  std::vector<ConnectionRow>* rows;
  std::unordered_set<DlgconnKey>* seen;
};

void dlgconn_icon(NodeId icon, const DlgconnWalk& walk) {
  // With neither direction asked for, the outgoing references are still listed, so checking only
  // the "within" box gives what the contained icons refer to. With only "to" set this step is
  // skipped.
  if (walk.from || !walk.to) dlgconn_refs_of(icon, 0, walk.world, walk.rows, walk.seen);
  if (walk.to) dlgconn_refs_to(icon, walk.world, walk.rows, walk.seen);
}


std::string dlgconn_title(NodeId icon) {
  // Zeroed first, so the result is an empty string if no title is written.
  char title[256] = {};
  node_get_title(icon, title, sizeof title);
  return title;
}

// Takes the column offsets from the headings so that drawn rows line up with them: a heading at
// 150 over a list at 10 gives 140. Must run again whenever the headings move.
void dlgconn_read_columns(WindowId dialog, DlgconnData* data) {
  const int32_t heads[] = {DLGCONN_HEAD_FROM, DLGCONN_HEAD_TO, DLGCONN_HEAD_TYPE};
  PRect list{};
  dlg_get_item_rect(dialog, DLGCONN_LIST, &list);
  for (int i = 0; i < 3; ++i) {
    PRect r{};
    dlg_get_item_rect(dialog, heads[i], &r);
    data->columns[i] = r.left - list.left;
  }
}

void dlgconn_fill(WindowId dialog, NodeId subject) {
  DlgconnData* data = dlgconn_data(dialog);
  if (!data || !data->rows) return;
  dlg_list_set_redraw(dialog, DLGCONN_LIST, 0);
  dlg_list_clear(dialog, DLGCONN_LIST);
  // dlgconn_fill_rows appends to what it is given and treats existing rows as already seen, so old
  // rows have to go first.
  data->rows->clear();
  dlgconn_fill_rows(subject, dlg_get_check(dialog, DLGCONN_FROM) != 0, dlg_get_check(dialog, DLGCONN_TO) != 0,
                    dlg_get_check(dialog, DLGCONN_WITHIN) != 0, data->rows);
  for (size_t i = 0; i < data->rows->size(); ++i) {
    // The item carries its index in rows as data. Drawing and the Go buttons find the row through
    // that value, not through the item's position.
    dlg_list_add(dialog, DLGCONN_LIST, dlgconn_row_text((*data->rows)[i]).c_str(), static_cast<int32_t>(i));
  }
  dlg_list_set_redraw(dialog, DLGCONN_LIST, 1);
}

// Node 1 of the icon's world holds the check box states and the window place, so they are shared
// by this dialog for all icons of one file.
NodeId dlgconn_root(NodeId icon) { return ndworld_node(ndworld_node_world(icon), 1); }

// Restores the place written by dlgconn_store_place: left, top, width and height as 16-bit values,
// low byte first. Without a stored value, or with one under 8 bytes, the dialog stays where it was
// loaded.
void dlgconn_place(WindowId dialog, NodeId subject, const DlgconnData& data) {
  uint16_t length = 0;
  const uint8_t* stored = ndgroup_find_prop(dlgconn_root(subject), DLGCONN_PROP_PLACE, &length);
  if (!stored || length < kDlgconnPlaceBytes) return;
  // The cast to int16_t restores the sign: bytes F6 FF give -10, not 65526.
  auto get16 = [&](int i) { return static_cast<int16_t>(stored[2 * i] | stored[2 * i + 1] << 8); };
  const int32_t width = std::max<int32_t>(get16(2), data.initial_width);
  const int32_t height = std::max<int32_t>(get16(3), data.initial_height);
  PRect rect{get16(0), get16(1), get16(0) + width, get16(1) + height};
  wnd_keep_rect_in_work_area(&rect, 1);
  PPoint point{rect.left, rect.top};
  // The stored position is relative to the main window's client area. It goes through screen
  // coordinates and then, if the dialog has a parent, into that parent's coordinates for
  // pwin_set_pos.
  if (const WindowId main = mainwin_get()) point = pwin_client_to_screen(main, point);
  if (const WindowId parent = pwin_get_parent(dialog)) point = pwin_screen_to_client(parent, point);
  pwin_set_pos(dialog, point.x, point.y, width, height);
}

void dlgconn_store_place(WindowId dialog, NodeId subject) {
  const NodeId root = dlgconn_root(subject);
  node_set_attr(root, DLGCONN_ATTR_FROM, dlg_get_check(dialog, DLGCONN_FROM) ? 1 : 0);
  node_set_attr(root, DLGCONN_ATTR_TO, dlg_get_check(dialog, DLGCONN_TO) ? 1 : 0);
  node_set_attr(root, DLGCONN_ATTR_WITHIN, dlg_get_check(dialog, DLGCONN_WITHIN) ? 1 : 0);
  PRect rect{};
  // The check boxes are stored by now. If the rectangle can't be had, the previously stored place
  // is kept.
  if (!dlg_window_rect_in_main(dialog, &rect)) return;
  const int32_t values[4] = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  uint8_t bytes[kDlgconnPlaceBytes];
  for (int i = 0; i < 4; ++i) {
    // Only the low 16 bits of each value are kept, low byte first: 300 is stored as 2C 01, which
    // dlgconn_place reads back as 300.
    bytes[2 * i] = static_cast<uint8_t>(values[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
  }
  ndgroup_set_prop(root, DLGCONN_PROP_PLACE, bytes, sizeof bytes);
}

// The order matters. The rows must exist before dlgconn_fill, which does nothing without them; the
// sizes and columns must be measured before dlgconn_place can change the window; and the check
// boxes must be set before the fill reads them.
void dlgconn_loaded(WindowId dialog, NodeId subject) {
  DlgconnData* data = dlgconn_data(dialog);
  if (!data) return;
  data->rows = new std::vector<ConnectionRow>;
  PRect outer{};
  pwin_get_rect(dialog, &outer);
  data->initial_width = outer.right - outer.left;
  data->initial_height = outer.bottom - outer.top;
  PRect client{};
  pwin_get_client_rect(dialog, &client);
  data->client_width = client.right - client.left;
  data->client_height = client.bottom - client.top;
  dlg_set_item_text(dialog, DLGCONN_TITLE, dlgconn_title(subject).c_str());
  dlgconn_read_columns(dialog, data);
  const NodeId root = dlgconn_root(subject);
  dlg_set_check(dialog, DLGCONN_FROM, node_get_attr(root, DLGCONN_ATTR_FROM) ? 1 : 0);
  dlg_set_check(dialog, DLGCONN_TO, node_get_attr(root, DLGCONN_ATTR_TO) ? 1 : 0);
  dlg_set_check(dialog, DLGCONN_WITHIN, node_get_attr(root, DLGCONN_ATTR_WITHIN) ? 1 : 0);
  dlgconn_place(dialog, subject, *data);
  dlgconn_fill(dialog, subject);
}

void dlgconn_resized(WindowId dialog) {
  DlgconnData* data = dlgconn_data(dialog);
  if (!data) return;
  PRect client{};
  pwin_get_client_rect(dialog, &client);
  const int32_t dw = client.right - client.left - data->client_width;
  const int32_t dh = client.bottom - client.top - data->client_height;
  // A message without a change in client size moves nothing.
  if (dw == 0 && dh == 0) return;
  ConnectionLayout layout{};
  // ids and rects run in parallel: entry i of one belongs to entry i of the other, and both loops
  // count 7 entries.
  const int32_t ids[] = {DLGCONN_HEAD_FROM, DLGCONN_HEAD_TO, DLGCONN_HEAD_TYPE, DLGCONN_LIST,
                         DLGCONN_GO_FROM,   DLGCONN_GO_TO,   DLG_ID_OK};
  PRect* rects[] = {&layout.head_from, &layout.head_to, &layout.head_type, &layout.list,
                    &layout.go_from,   &layout.go_to,   &layout.done};
  for (int i = 0; i < 7; ++i) dlg_get_item_rect(dialog, ids[i], rects[i]);
  dlgconn_resize_layout(&layout, dw, dh);
  for (int i = 0; i < 7; ++i) dlg_set_item_rect(dialog, ids[i], *rects[i]);
  // Makes the new client size the base for the next resize; otherwise the same difference would be
  // applied again.
  data->client_width += dw;
  data->client_height += dh;
  dlgconn_read_columns(dialog, data);
  ppaint_invalidate_tree(dialog);
}

void dlgconn_draw_cell(GdiId dc, NodeId icon, int32_t left, const PRect& r, bool selected) {
  // The glyph is centred in the first 24 pixels of the column, and the title starts 2 pixels after
  // them.
  maputil_draw_glyph_centred(dc, icon, 0, left + kDlgconnGlyphWidth / 2, (r.top + r.bottom) / 2, 0);
  (void)selected;
  const std::string title = dlgconn_title(icon);
  // Centres the text vertically: in a row 21 high, a font 15 high starts 3 pixels down.
  const int32_t y = r.top + (r.bottom - r.top - fontstk_height(kDlgconnFont)) / 2;
  fontstk_text_out_top(dc, kDlgconnFont, left + kDlgconnGlyphWidth + 2, y, title.c_str(), static_cast<int32_t>(title.size()));
}

void dlgconn_draw_row(WindowId dialog, const DialogDrawItem& item) {
  const DlgconnData* data = dlgconn_data(dialog);
  // The background is filled before the checks below, so an item without a valid row is still
  // painted over.
  pctl_fill(item.dc, item.rect, ppal_get_sys_color(item.selected ? PCTL_COLOR_HIGHLIGHT : PCTL_COLOR_WINDOW));
  if (!data || !data->rows || item.item <= 0 || item.data < 0 || static_cast<size_t>(item.data) >= data->rows->size()) return;
  const ConnectionRow& row = (*data->rows)[static_cast<size_t>(item.data)];
  pdc_set_bk_mode(item.dc, PDC_TRANSPARENT);
  pdc_set_text_color(item.dc, ppal_get_sys_color(item.selected ? PCTL_COLOR_HIGHLIGHT_TEXT : PCTL_COLOR_WINDOW_TEXT));
  dlgconn_draw_cell(item.dc, row.from, item.rect.left + data->columns[0], item.rect, item.selected != 0);
  dlgconn_draw_cell(item.dc, row.to, item.rect.left + data->columns[1], item.rect, item.selected != 0);
  const std::string text = dlgconn_row_text(row);
  // The type is whatever follows the last separator, so a carriage return inside a title can't
  // shift it.
  const std::string kind = text.substr(text.rfind('\r') + 1);
  const int32_t y = item.rect.top + (item.rect.bottom - item.rect.top - fontstk_height(kDlgconnFont)) / 2;
  fontstk_text_out_top(item.dc, kDlgconnFont, item.rect.left + data->columns[2] + 2, y, kind.c_str(),
                       static_cast<int32_t>(kind.size()));
}

// Without modifier keys the icon is shown in its map and the dialog comes back to the front. Alt
// closes the dialog, and Alt+Shift also opens the icon's info. Ctrl in any combination, or Shift
// alone, does nothing.
void dlgconn_go(WindowId dialog, int32_t button) {
  const DlgconnData* data = dlgconn_data(dialog);
  const int32_t position = dlg_list_get_selection(dialog, DLGCONN_LIST);
  if (!data || !data->rows || position <= 0) return;
  const int32_t index = dlg_list_get_data(dialog, DLGCONN_LIST, position);
  if (index < 0 || static_cast<size_t>(index) >= data->rows->size()) return;
  const ConnectionRow& row = (*data->rows)[static_cast<size_t>(index)];
  // Copied out of the row before the dialog may close: row refers into data->rows, which
  // DLG_MSG_DISCARD deletes, and the icon is still needed after that.
  const NodeId icon = button == DLGCONN_GO_FROM ? row.from : row.to;
  const int32_t keys = key_get_modifiers();
  const bool alt = (keys & KEY_ALT) != 0;
  const bool ctrl = (keys & KEY_CTRL) != 0;
  const bool shift = (keys & KEY_SHIFT) != 0;
  if (!alt && !ctrl && !shift) {
    maputil_show_icon_in_map(icon);
    wnd_bring_to_front(dialog);
  } else if (alt && !ctrl) {
    dlg_close_modeless(dialog, DLG_ID_OK);
    if (shift) maputil_open_icon_info(icon);
  }
}

}  // namespace

void dlgconn_fill_rows(NodeId subject, bool from, bool to, bool within, std::vector<ConnectionRow>* rows) {
  std::unordered_set<DlgconnKey> seen;
  // Rows already in the vector count as seen, so a call adds only new ones and keeps the others in
  // place.
  for (const ConnectionRow& row : *rows) seen.insert(dlgconn_key(row));
  DlgconnWalk walk{from, to, ndworld_node_world(subject), rows, &seen};
  if (from) dlgconn_refs_of(subject, 0, walk.world, rows, &seen);
  if (to) dlgconn_refs_to(subject, walk.world, rows, &seen);
  if (!within) return;
  // The walk shares the seen set with the two calls above, so a connection between the subject and
  // an icon inside it, found from both ends, is listed once. The lambda captures nothing; its
  // state comes through the data pointer.
  node_walk(
      subject, 1,
      [](NodeId node, void* data) {
        dlgconn_icon(node, *static_cast<const DlgconnWalk*>(data));
        return 1;
      },
      &walk);
}

// Builds the three columns separated by carriage returns. dlgconn_draw_row depends on the type
// being the last part.
std::string dlgconn_row_text(const ConnectionRow& row) {
  std::string kind;
  switch (row.kind) {
    case 1:
    // Kinds 1 and 2 read the same but have different keys, so two icons can show two rows with
    // equal text.
    case 2: kind = "Expression"; break;
    case 3: kind = "Target object response"; break;
    case 4: kind = "Hot object response"; break;
    case 5: kind = "Hot text"; break;
    default: kind = dlginfo_type_name(row.named_by); break;
  }
  return dlgconn_title(row.from) + "\r" + dlgconn_title(row.to) + "\r" + kind;
}

// Shares the extra width among the three columns and gives the extra height to the list. With dw
// 90 and dh 40, each heading grows by 30, the second moves right by 30 and the third by 60, and
// the list grows by 90 and 40. Negative differences shrink it the same way.
void dlgconn_resize_layout(ConnectionLayout* layout, int32_t dw, int32_t dh) {
  if (dw == 0 && dh == 0) return;
  const int32_t t = dw / 3;
  layout->head_from.right += t;
  layout->head_to.left += t;
  layout->head_to.right += 2 * t;
  layout->head_type.left += 2 * t;
  layout->head_type.right += 3 * t;
  layout->list.right += 3 * t;
  layout->list.bottom += dh;
  auto shift = [](PRect* r, int32_t x, int32_t y) {
    r->left += x;
    r->right += x;
    r->top += y;
    r->bottom += y;
  };
  // The buttons keep their size and move down with the list's bottom. The first stays at the left,
  // the second follows the second column and the last follows the list's right edge.
  shift(&layout->go_from, 0, dh);
  shift(&layout->go_to, t, dh);
  shift(&layout->done, 3 * t, dh);
}

int32_t dlgconn_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto subject = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgconnData));
    case DLG_MSG_LOADED: {
      // The default handling comes first, and the dialog's own setup runs only if it reports
      // success.
      const int32_t loaded = dlg_default_handler(message, block, nullptr);
      if (loaded) dlgconn_loaded(dialog, subject);
      return loaded;
    }
    case DLG_MSG_RESIZED: dlgconn_resized(dialog); return 0;
    case DLG_MSG_MIN_TRACK:
      if (auto* size = static_cast<PPoint*>(block->pointer)) {
        // Keeps the border from being dragged to less than the size the dialog was loaded with.
        if (const DlgconnData* data = dlgconn_data(dialog)) *size = PPoint{data->initial_width, data->initial_height};
      }
      return 0;
    // Stored before the default handling, while the check boxes and the window can still be read.
    case DLG_MSG_CLOSING: dlgconn_store_place(dialog, subject); return dlg_default_handler(message, block, nullptr);
    case DLG_MSG_DISCARD:
      if (DlgconnData* data = dlgconn_data(dialog)) {
        delete data->rows;
        // Cleared so that a later fill, draw or Go finds no rows instead of freed memory.
        data->rows = nullptr;
      }
      return dlg_default_handler(message, block, nullptr);
    case DLG_MSG_NOTIFY:
      switch (block->control) {
        case DLGCONN_FROM:
        case DLGCONN_TO:
        case DLGCONN_WITHIN: dlgconn_fill(dialog, subject); return 0;
        case DLGCONN_LIST:
          // Row height is the font's height but at least 21: a font 15 high gives 21, one 26 high
          // gives 26.
          if (block->code == DLG_CODE_MEASURE) return std::max(fontstk_height(kDlgconnFont), kDlgconnMinItemHeight);
          if (block->code == DLG_CODE_DRAW) dlgconn_draw_row(dialog, *static_cast<const DialogDrawItem*>(block->pointer));
          return 0;
        case DLGCONN_GO_FROM:
        case DLGCONN_GO_TO: dlgconn_go(dialog, block->control); return 0;
        default: break;
      }
      return dlg_default_handler(message, block, nullptr);
    default: return dlg_default_handler(message, block, nullptr);
  }
}
