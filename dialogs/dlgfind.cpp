// The Find/Change dialog's answers to the menus.
#include "dialogs/dlgfind.h"

#include "core/curpiece.h"
#include "core/noderec.h"
#include "engine/hooks.h"
#include "flowline/maputil.h"
#include "model/node.h"
#include "desk/wnd.h"

namespace {
int32_t g_dlgfind_can_find_again = 0;
}  // namespace

int32_t dlgfind_can_find() {
  if (!curpiece_is_open()) return 0;
  NodeId map = maputil_get_window_map_icon(wnd_get_front_window());
  if (map == 0) map = ndworld_node(1, NODE_ROOT);
  return node_get_first_child(map) != 0 ? 1 : 0;
}

int32_t dlgfind_can_find_again() { return g_dlgfind_can_find_again; }

void dlgfind_set_can_find_again(int32_t flag) { g_dlgfind_can_find_again = flag ? 1 : 0; }

namespace {
WindowId g_dlgfind_again_from = 0;
}  // namespace

void dlgfind_find_again(WindowId from) { g_dlgfind_again_from = from; }

WindowId dlgfind_last_find_again() { return g_dlgfind_again_from; }
