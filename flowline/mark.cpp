#include "flowline/mark.h"

#include "model/node.h"
#include "shell/wnd.h"

namespace {

int32_t g_markers[3] = {0, 0, 0};
NodeId g_paste_parent = 0;
int32_t g_paste_list = 0;
int32_t g_paste_position = 0;
int32_t g_stores = 0;

}  // namespace

int32_t mark_get_marker_icon(int32_t marker) {
  return marker >= 0 && marker < 3 ? g_markers[marker] : 0;
}

void mark_set_marker_icon(int32_t marker, int32_t value) {
  if (marker >= 0 && marker < 3) g_markers[marker] = value;
}

bool mark_get_paste_point(int32_t* position, NodeId* parent, int32_t* list) {
  if (g_paste_parent == 0) return false;
  if (position) *position = g_paste_position;
  if (parent) *parent = g_paste_parent;
  if (list) *list = g_paste_list;
  return true;
}

void mark_set_paste_point(NodeId parent, int32_t list, int32_t position) {
  g_paste_parent = parent;
  g_paste_list = list;
  g_paste_position = position;
}

void mark_reset_paste_point(NodeId map, int32_t /*position*/) {
  // An empty map has one place to paste: its first position.
  mark_set_paste_point(map, 2, 1);
}

void mark_store_markers() { ++g_stores; }

int32_t mark_stores() { return g_stores; }

void mark_reset() {
  g_markers[0] = g_markers[1] = g_markers[2] = 0;
  g_paste_parent = 0;
  g_paste_list = 0;
  g_paste_position = 0;
  g_stores = 0;
}

// ---- the window a marker stands in --------------------------------------

WindowId mark_get_marker_window(int32_t marker) {
  NodeId map = 0;
  if (marker == MARK_PASTE) {
    mark_get_paste_point(nullptr, &map, nullptr);
  } else if (mark_get_marker_icon(marker) > 0) {
    map = node_get_parent(static_cast<NodeId>(mark_get_marker_icon(marker)));
  }
  return map ? wnd_find(WND_KIND_MAP, static_cast<int32_t>(map)) : 0;
}
