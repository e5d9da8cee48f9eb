// Map windows: no map window exists yet.
#include "flowline/map2.h"

#include <string>
#include <vector>

#include "core/message.h"
#include "flowline/maputil.h"
#include "model/node.h"
#include "platform/pwin.h"

namespace {

constexpr int32_t kAlertAttachedNeeded = 2;
constexpr int32_t kAnswerSelectAttached = 1;
constexpr int32_t kAlertAttachedPartly = 3;
constexpr int32_t kAnswerSelectedOnly = 1;
constexpr int32_t kAnswerAllAttached = 3;
// Sub-messages of alert 3.
constexpr int32_t kKindInteraction = 1;
constexpr int32_t kKindDecision = 2;
constexpr int32_t kKindFramework = 3;
constexpr int32_t kOperationCut = 4;
constexpr int32_t kOperationCopy = 5;
constexpr int32_t kOperationDelete = 6;
constexpr int32_t kShownBranches = 5;   // a branching icon shows this many attached icons
constexpr size_t kTitleShown = 21;      // longer titles end in "..."

std::vector<NodeId> children(NodeId parent, int32_t list) {
  std::vector<NodeId> out;
  const int32_t limit = ndworld_capacity(ndworld_node_world(parent));
  for (NodeId c = node_get_list_head(parent, list); c && static_cast<int32_t>(out.size()) < limit; c = node_get_next(c))
    out.push_back(c);
  return out;
}

void select_all(const std::vector<NodeId>& icons) {
  for (NodeId n : icons) maputil_set_icon_selected(n, true);
}

}  // namespace

void map2_redraw_interaction(NodeId) {}

NodeId map2_insert_new_icon(NodeId parent, int32_t list, int32_t position, int32_t /*type*/, NodeId icon) {
  if (!icon || !node_link_at(icon, parent, list, position)) return 0;
  return icon;
}

void map2_invalidate_icon(NodeId) {}

bool map2_confirm_branch_selection(int32_t operation) {
  return map2_confirm_window_selection(pwin_get_active(), operation);
}

bool map2_confirm_window_selection(WindowId window, int32_t operation) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!node_is_valid(map)) return true;
  for (int32_t list = 2; list <= 4; ++list) {
    for (NodeId icon : children(map, list)) {
      if (!node_is_branching(icon)) continue;
      const std::vector<NodeId> attached = children(icon, 2);
      int32_t selected = 0;
      for (NodeId n : attached) selected += maputil_is_icon_selected(n) ? 1 : 0;
      if (selected == static_cast<int32_t>(attached.size())) continue;
      if (operation != 2 && maputil_is_icon_selected(icon)) {
        if (message_alert(kAlertAttachedNeeded) != kAnswerSelectAttached) return false;
        select_all(attached);
        continue;
      }
      bool shown_selected = true;
      for (size_t i = 0; i < attached.size() && i < static_cast<size_t>(kShownBranches); ++i)
        shown_selected = shown_selected && maputil_is_icon_selected(attached[i]);
      if (!shown_selected) continue;
      char title[512] = {};
      node_get_title(icon, title, sizeof title);
      std::string shown = title;
      if (shown.size() >= kTitleShown) shown = shown.substr(0, kTitleShown) + "...";
      const int32_t type = node_get_type(icon);
      const int32_t kind =
          type == NODE_INTERACTION ? kKindInteraction : type == NODE_DECISION ? kKindDecision : kKindFramework;
      const int32_t what = operation == 1 ? kOperationCut : operation == 2 ? kOperationCopy : kOperationDelete;
      // The sub-messages are taken first, then the values of the text.
      const int32_t answer = message_alert(kAlertAttachedPartly, kind, what, shown.c_str(),
                                           static_cast<int32_t>(attached.size()), selected);
      if (answer == kAnswerAllAttached) {
        select_all(attached);
      } else if (answer != kAnswerSelectedOnly) {
        return false;
      }
    }
  }
  return true;
}
