// The walk over the printed file's icons: inclusion, design windows and
// the icons' options printed by their dialogs; see prnta.h.
#include <climits>

#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "graphics/pigutl.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pdc.h"
#include "shell/prnta.h"
#include "desk/winda.h"

namespace {

// Walks the tree of maps and prints what the options ask for. A map's title joins the page path,
// then come its own options and design window, then its other icons, and last its child maps by
// recursion. Inclusion is tested per icon, so a map that is left out is still searched for
// included icons. Headings are not printed at once: the walk marks one as pending with its icon,
// and the printing functions place it when they know the space they need.
constexpr int32_t kPrntaTypeDisplay = 1;
constexpr int32_t kPrntaTypeInteraction = 4;
constexpr int32_t kPrntaTypeMap = 6;
constexpr int32_t kPrntaTypeMovie = 9;
constexpr int32_t kPrntaTypeFramework = 12;
// Bounds the loops along sibling and parent links, so that a chain leading back into itself still
// ends.
constexpr int32_t kPrntaWalkLimit = 65536;

bool prnta_is_map_like(NodeId icon) {
  const int32_t type = node_get_type(icon);
  return type == kPrntaTypeMap || type == kPrntaTypeFramework;
}

// The children of a map in flowline order: a framework's lists 3 then 4,
// else list 2; the icons attached to a branching icon follow it.
std::vector<NodeId> prnta_children(NodeId map) {
  std::vector<NodeId> out;
  const bool framework = node_get_type(map) == kPrntaTypeFramework;
  // A framework runs the loop for lists 3 and 4, any other map once for list 2.
  for (int32_t list = framework ? 3 : 2; list <= (framework ? 4 : 2); ++list) {
    NodeId child = node_get_list_head(map, list);
    for (int32_t steps = 0; child && steps < kPrntaWalkLimit; ++steps) {
      out.push_back(child);
      const NodeId next = node_get_next_in_flow(child);
      // The flow can lead on to an icon outside this map. That ends the current list, not the
      // outer loop, so a framework still goes on to list 4.
      if (next && !node_is_within(next, map)) break;
      child = next;
    }
  }
  return out;
}

// Whether the icon lies under index 2 of its file (a library's icons).
bool prnta_in_library_part(NodeId icon) {
  const int32_t world = ndworld_node_world(icon);
  const NodeId top = ndworld_node(world, 2);
  return icon == top || node_is_within(icon, top);
}

// Prints a dialog's content through its own message handler, in two messages: the first may supply
// an item table, the second describes the dialog with that table set. A table received here is
// owned here, and it is unset before it is freed so that the dialog code keeps no pointer to
// released memory.
void prnta_describe_dialog(int32_t dialog_id, NodeId icon) {
  DialogMessage block{};
  block.dialog_id = static_cast<int16_t>(dialog_id);
  block.context = static_cast<int32_t>(icon);
  block.x = 20;
  block.y = prnta_page().y;
  void* items = nullptr;
  if (dlg_dispatch(DLG_MSG_ITEM_TABLE, &block)) items = block.pointer;
  dlg_set_printing_item_table(static_cast<const DialogItem*>(items));
  block.pointer = nullptr;
  dlg_dispatch(DLG_MSG_DESCRIBE, &block);
  dlg_set_printing_item_table(nullptr);
  if (items) mem32_free_locked(items);
}

}  // namespace

// Two filters. In a library printed with its design, icons other than the root need the
// linked-from-files attribute. With a selection, the walk climbs from the icon to the ancestor
// lying in the scope map: for an icon in map G, itself in the scope, G's selection decides. An
// icon that never meets the scope on its way up is left out.
bool prnta_is_included(NodeId icon) {
  const PrntaOptions& o = prnta_options();
  const NodeId root = prnta_print_root();
  const bool library = ndworld_is_library(ndworld_node_world(root));
  if (library && (o.bits & PRNTA_OPT_DESIGN) && node_get_attr(icon, NODE_ATTR_LINKED_FROM_FILES) == 0 &&
      icon != root) {
    return false;
  }
  if (!o.selected_only || !o.scope) return true;
  // The scope map is not judged by a selection: it counts only when it is also the root of the
  // printing.
  if (icon == o.scope) return o.scope == root;
  // The icon, or its ancestor lying directly in the scope map (or in a
  // framework inside it), selected there.
  NodeId node = icon;
  for (int32_t steps = 0; node && steps < kPrntaWalkLimit; ++steps) {
    const NodeId parent = node_get_parent(node);
    if (!parent) return false;
    const bool in_scope = parent == o.scope ||
                          (node_get_type(parent) == kPrntaTypeFramework && node_get_parent(parent) == o.scope);
    if (in_scope && maputil_is_icon_selected(node)) return true;
    // The climb has reached the scope's own level without a selected icon, so higher levels cannot
    // matter.
    if (parent == o.scope) return false;
    node = parent;
  }
  return false;
}

// Draws the map at its own size in a frame, starting 20 units from the left. Called with the
// heading already marked as pending, which it prints first.
void prnta_print_design_window(NodeId map) {
  PrntaPage& p = prnta_page();
  const GdiId dc = prnta_dc();
  const PPoint size = map2_get_map_size(map);
  const int32_t width = prnta_scale_x(size.x), height = prnta_scale_y(size.y);
  prnta_need_space(height, PRNTA_HEADER_CONTENT, p.path.c_str(), "Printing");
  prnta_print_heading();
  if (p.printing) {
    prnta_map_units(dc, 20, p.y);
    map2_measure_or_draw(dc, map, 1);
    // The frame's rectangle is in page units, so the map's units must end before it is drawn.
    prnta_end_screen_units(dc);
    prnta_draw_frame(dc, {20, p.y, 20 + width, p.y + height}, prnta_frame_width());
  }
  p.y += prnta_frame_width() + height + prnta_scale_y(20);
}

// Prints up to four dialogs in a fixed order: the attachment's, 107, the one for a display or
// interaction, and the icon's own. The file's root is not asked about an attachment and uses 133
// as its own.
void prnta_print_icon_options(NodeId icon) {
  const int32_t world = ndworld_node_world(icon);
  const bool file_root = icon == ndworld_node(world, NODE_ROOT);
  if (!file_root && node_is_attached(icon)) {
    prnta_describe_dialog(node_is_decision_path(icon) ? 132 : wind_a_resolve_kind(-2, icon), icon);
  }
  prnta_describe_dialog(107, icon);
  const int32_t type = node_get_type(icon);
  if (type == kPrntaTypeDisplay || type == kPrntaTypeInteraction) {
    prnta_describe_dialog(wind_a_resolve_kind(-3, icon), icon);
  }
  const int32_t own = file_root ? 133 : wind_a_kind_for_icon(icon, 0);
  // Dialog 107 has been printed above, so an icon whose own kind is 107 must not repeat it.
  if (own >= 100 && own <= 200 && own != 107) prnta_describe_dialog(own, icon);
  if (own != 1) prnta_page().y += prnta_scale_y(20);
}

// Pushes the map's title but does not remove it: the caller restores the path, as the loop at the
// end does for each child.
void prnta_print_subtree(NodeId map) {
  PrntaPage& p = prnta_page();
  const PrntaOptions& o = prnta_options();
  char title[256] = {};
  title_get_title(map, title, sizeof title);
  prnta_push_path(title);
  if (prnta_is_included(map)) {
    if ((o.bits & PRNTA_OPT_DESIGN) && !prnta_in_library_part(map)) {
      // INT_MAX is more than any page has left, so this asks for a fresh page.
      prnta_need_space(INT_MAX, PRNTA_HEADER_CONTENT, p.path.c_str(), "Printing");
      if (o.bits & PRNTA_OPT_ICON_OPTIONS) prnta_print_icon_options(map);
      p.heading_pending = true;
      p.heading_icon = map;
      prnta_print_design_window(map);
    } else if (o.bits & PRNTA_OPT_ICON_OPTIONS) {
      prnta_print_icon_options(map);
    }
  }
  const std::vector<NodeId> children = prnta_children(map);
  for (NodeId child : children) {
    if (prnta_is_cancelled()) return;
    // Maps wait for the second loop, so a map's own icons are printed together before any deeper
    // level starts.
    if (prnta_is_map_like(child) || !prnta_is_included(child)) continue;
    p.heading_pending = true;
    p.heading_icon = child;
    if (o.bits & PRNTA_OPT_ICON_OPTIONS) prnta_print_icon_options(child);
    const int32_t type = node_get_type(child);
    if ((o.bits & PRNTA_OPT_DISPLAY) && type == kPrntaTypeMovie) {
      prnta_print_movie(child);
    } else if ((o.bits & PRNTA_OPT_DISPLAY) && (type == kPrntaTypeDisplay || type == kPrntaTypeInteraction)) {
      if (o.display_mode & PRNTA_DISPLAY_CROP) prnta_print_display_cropped(child);
      else prnta_print_display_full(child);
    }
  }
  for (NodeId child : children) {
    if (prnta_is_cancelled()) return;
    if (!prnta_is_map_like(child)) continue;
    const size_t length = p.path.size();
    prnta_print_subtree(child);
    // The second argument is false only when the path already had PRNTA_PATH_MAX characters or
    // more and is no longer now than before the call.
    prnta_cut_path(length, p.path.size() > length || length < PRNTA_PATH_MAX);
  }
}
