// Cursors: no cursor handles are made yet.
#include "graphics/curs.h"

#include "model/node.h"

void curs_load_file_cursors(int32_t) {}

int32_t curs_copy_to_file(int32_t cursor, int32_t from_file, int32_t to_file) {
  return cursor < 51 || from_file == to_file ? cursor : 0;  // custom cursor n is stored as n + 50
}
namespace {
constexpr AttrId kCursor = 0x3090002;
constexpr int16_t kFirstCustom = 51;  // custom cursor n is stored as n + 50

bool has_cursor(NodeId icon) {
  const int32_t type = node_get_response_type(icon);
  return type == 3 || type == 7 || type == 11;
}
}  // namespace

int32_t curs_copy_icon_cursor(uint32_t from, uint32_t to) {
  if (!node_is_valid(from) || !node_is_valid(to) || !has_cursor(from)) return 0;
  const int16_t number = node_get_attr(from, kCursor);
  if (number == 0) return 1;  // the arrow: nothing to give
  const bool custom = number >= kFirstCustom;
  const bool same_file = ndworld_node_world(from) == ndworld_node_world(to);
  node_set_attr(to, kCursor, custom && !same_file ? 0 : number);
  return 1;
}

void curs_release_icon_cursor(uint32_t icon) {
  if (has_cursor(icon)) node_set_attr(icon, kCursor, 0);
}
