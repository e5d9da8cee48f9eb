// The icon functions over the icon tree; see sficon.h.
#include "script/sficon.h"

#include <string>

#include "core/ndworld.h"
#include "core/noderec.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pres.h"
#include "resources/strids.h"
#include "script/sfarg.h"

namespace {

// String-table entry before the first type name ("Display" is 6972).
constexpr int32_t kSficonLastType = 13;
// Icons 0 ... 6 are the file's reserved records, never shown as icons.
constexpr uint32_t kSficonLastReserved = 6;
// An ancestor walk ends after this many steps whatever the links say: a
// world holds at most 128 groups of 256 icons.
constexpr int32_t kSficonMaxDepth = 128 * 256;

// Turns an argument into a live icon or 0. The callers test for 0 before they touch the icon
// model, so an invalid id never reaches the node functions.
NodeId sficon_icon_arg(int32_t count, ScriptValue* first, int32_t index) {
  const auto icon = static_cast<NodeId>(sfarg_integer(count, first, index));
  return node_is_valid(icon) ? icon : 0;
}

// The list that the flag argument at index selects: 2, 3 or 4; 0 for any
// other flag.
int32_t sficon_list_arg(int32_t count, ScriptValue* first, int32_t index) {
  // An absent flag reads as 0 and so selects list 2. Flag 1 gives list 3 and flag 2 gives list 4;
  // -1 or 3 gives 0, which callers take as no list.
  const int32_t flag = count > index ? sfarg_integer(count, first, index) : 0;
  return flag >= 0 && flag <= 2 ? flag + 2 : 0;
}

NodeId sficon_last_in_list(NodeId parent, int32_t list) {
  // Places in a list count from 1, so the count is also the number of the last icon. An empty list
  // gives 0 without a lookup.
  const int32_t n = node_count_list(parent, list);
  return n > 0 ? node_get_nth_in_list(n, parent, list) : 0;
}

}  // namespace

int32_t sficon_icon_next(int32_t count, ScriptValue* first) {
  const NodeId icon = sficon_icon_arg(count, first, 0);
  return icon ? static_cast<int32_t>(node_get_next(icon)) : 0;
}

int32_t sficon_icon_prev(int32_t count, ScriptValue* first) {
  const NodeId icon = sficon_icon_arg(count, first, 0);
  return icon ? static_cast<int32_t>(node_get_prev_sibling(icon)) : 0;
}

int32_t sficon_icon_parent(int32_t count, ScriptValue* first) {
  const NodeId icon = sficon_icon_arg(count, first, 0);
  return icon ? static_cast<int32_t>(node_get_parent(icon)) : 0;
}

int32_t sficon_icon_num_children(int32_t count, ScriptValue* first) {
  const NodeId icon = sficon_icon_arg(count, first, 0);
  const int32_t list = sficon_list_arg(count, first, 1);
  return icon && list ? node_count_list(icon, list) : 0;
}

int32_t sficon_icon_first_child(int32_t count, ScriptValue* first) {
  const NodeId icon = sficon_icon_arg(count, first, 0);
  const int32_t list = sficon_list_arg(count, first, 1);
  return icon && list ? static_cast<int32_t>(node_get_nth_in_list(1, icon, list)) : 0;
}

int32_t sficon_icon_last_child(int32_t count, ScriptValue* first) {
  const NodeId icon = sficon_icon_arg(count, first, 0);
  const int32_t list = sficon_list_arg(count, first, 1);
  return icon && list ? static_cast<int32_t>(sficon_last_in_list(icon, list)) : 0;
}

int32_t sficon_child_id_to_num(int32_t count, ScriptValue* first) {
  const NodeId parent = sficon_icon_arg(count, first, 0);
  NodeId icon = sficon_icon_arg(count, first, 1);
  const int32_t list = sficon_list_arg(count, first, 2);
  if (!parent || !icon || !list) return 0;
  // Climbs from the icon until the next step up is the parent. For an icon inside a group that is
  // third in the parent's list, the first step reaches the group and the second finds the parent,
  // so the answer is the group's place, 3. The depth limit ends the walk if the links form a loop.
  for (int32_t depth = 0; icon && depth < kSficonMaxDepth; ++depth) {
    const NodeId up = node_get_parent(icon);
    if (up == parent) {
      // The ancestor directly under the parent decides the list. If it lies in another list the
      // answer is 0, and climbing further could not change that.
      if (node_get_list_of(parent, icon) != list) return 0;
      return node_get_position(icon);
    }
    icon = up;
  }
  // Reached when the climb passes the top without meeting the parent. This also covers an icon
  // given as its own parent, because the first comparison is already one level up.
  return 0;
}

int32_t sficon_child_num_to_id(int32_t count, ScriptValue* first) {
  const NodeId parent = sficon_icon_arg(count, first, 0);
  // The number is passed on as given; only the parent and the list are checked here.
  const int32_t n = sfarg_integer(count, first, 1);
  const int32_t list = sficon_list_arg(count, first, 2);
  return parent && list ? static_cast<int32_t>(node_get_nth_in_list(n, parent, list)) : 0;
}

int32_t sficon_icon_type(int32_t count, ScriptValue* first) {
  const NodeId icon = sficon_icon_arg(count, first, 0);
  return icon ? node_get_type(icon) : 0;
}

MemHandle sficon_icon_type_name(int32_t count, ScriptValue* first) {
  // The argument is a type code, not an icon, so no live icon is needed. Codes outside 1 to 13 are
  // refused before the narrowing to 16 bits, which keeps the lookup within the type names: 1 reads
  // entry 6972 and 13 reads 6984.
  const int32_t type = sfarg_integer(count, first, 0);
  if (type < 1 || type > kSficonLastType) return 0;
  const char* name = pres_find_string(static_cast<uint16_t>(STR_ICON_TYPE_NAMES - 1 + type));
  // A string that is not found gives an empty text rather than a null pointer.
  return sfarg_new_text(name ? name : "");
}

MemHandle sficon_icon_title(int32_t count, ScriptValue* first) {
  const NodeId icon = sficon_icon_arg(count, first, 0);
  // The validity test comes first, so the index is taken only from a live icon.
  if (!icon || ndworld_node_index(icon) <= kSficonLastReserved) return 0;
  // One byte more than the longest title leaves room for the closing zero, and the zeroed buffer
  // reads as an empty title if nothing is written to it.
  char title[TITLE_MAX_LENGTH + 1] = {};
  title_get_title(icon, title, sizeof title);
  return sfarg_new_text(title);
}
