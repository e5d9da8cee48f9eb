// Response icons: attaching, copying, stripping and typing responses.
#include "model/ans.h"

#include <cstring>
#include <initializer_list>

#include "core/ndgroup.h"
#include "core/wbs.h"
#include "model/bkptr.h"
#include "model/hooks.h"
#include "model/node.h"
#include "model/ref.h"

namespace {

// Branching value given along with the perpetual option in a Framework's entry flowline, and set
// back to 0 when a type that cannot be perpetual is chosen.
constexpr int16_t kBranchReturn = 3;

// Response types used under an Interaction. Type 0 is the cleared state and 1 the type of an
// attached icon elsewhere, so neither is listed.
constexpr int32_t kTextEntry = 2, kClickArea = 3, kMoveObject = 4, kKeypress = 6, kPushButton = 7,
                  kConditional = 8, kTimeLimit = 9, kTriesLimit = 10, kClickObject = 11;

// The closing 0 ends the loops over these lists. A tag added here but not to kClearList survives a
// change of response type.
constexpr uint16_t kCopyList[] = {1011, 3011, 1009, 3009, 1010, 3010, 1008, 3008, 10,   1035, 3035,
                                  1040, 3040, 1041, 3041, 1042, 3042, 1043, 3043, 30,   39,   0};
constexpr uint16_t kClearList[] = {1011, 3011, 1009, 3009, 1010, 3010, 1035, 3035, 1040, 3040,
                                   1041, 3041, 1042, 3042, 1043, 3043, 30,   39,   0};
constexpr uint16_t kKeys = 10;

bool parent_is(NodeId id, int32_t type) { return node_get_type(node_get_parent(id)) == type; }

// Saving and restoring both ask this and ans_has_cursor, so the two agree on which parts of the
// settings block are in use. A moved object has a rectangle but no cursor.
bool ans_has_rect(int32_t type) {
  return type == kClickArea || type == kMoveObject || type == kPushButton || type == kClickObject;
}
bool ans_has_cursor(int32_t type) { return type == kClickArea || type == kPushButton || type == kClickObject; }

void copy_attrs(NodeId from, NodeId to, std::initializer_list<AttrId> attrs) {
  for (AttrId a : attrs) node_set_attr(to, a, node_get_attr(from, a));
}

// at counts 16-bit places, not bytes: place 7 is bytes 14 and 15, right before the rectangle at
// byte 16.
void get_i16(const uint8_t* block, int at, int16_t* v) { std::memcpy(v, block + 2 * at, 2); }
void put_i16(uint8_t* block, int at, int16_t v) { std::memcpy(block + 2 * at, &v, 2); }

// The icon's references before a change, for the back-pointer update after.
struct Before {
  // Owned by this object and freed in its destructor, so a Before must not be copied.
  DynArray list{};
  bool have = false;
  explicit Before(NodeId id) { have = ref_collect_icon_refs(id, &list) != 0; }
  ~Before() {
    if (have) wbs_free(&list);
  }
  // References in the old list that the icon no longer holds are taken out of their targets'
  // back-pointers. Without an old list only the present references are applied.
  int32_t update(NodeId id) const { return bkptr_add_icon_refs(id, have ? &list : nullptr); }
};

}  // namespace

bool ans_all_perpetual(NodeId interaction) {
  NodeId child = node_get_first_child(interaction);
  if (!child) return false;
  // No chain of siblings can be longer than the world's capacity, so the walk ends even if the
  // links form a loop.
  const int32_t limit = ndworld_capacity(ndworld_node_world(interaction));
  for (int32_t n = 0; child && n < limit; ++n, child = node_get_next(child)) {
    if (node_get_attr(child, NODE_ATTR_PERPETUAL) == 0) return false;
  }
  return true;
}

bool ans_has_response_type(NodeId id) {
  const int32_t type = node_get_response_type(id);
  // The split shows when an icon moves: a push button (7) dragged to a Decision no longer fits,
  // and neither does a path of type 1 dragged to an Interaction. ans_attach_response then gives
  // both new settings.
  return parent_is(id, NODE_INTERACTION) ? type > 1 : type == 1;
}

int32_t ans_attach_response(NodeId id, NodeId neighbour) {
  const NodeId parent = node_get_parent(id);
  if (node_get_type(parent) == NODE_FRAMEWORK) return 0;
  if (ans_has_response_type(id)) return 1;
  node_set_response_type(id, 0);
  if (node_get_type(parent) == NODE_INTERACTION) {
    if (neighbour) {
      ans_copy_response_settings(neighbour, id);
      model_hooks.curs_copy_icon_cursor(neighbour, id);
      return 1;
    }
    // This call clears the response properties and resets branching for some types, so the options
    // below have to be set after it.
    ans_set_response_type(id, kPushButton);
    node_set_attr(id, NODE_ATTR_ERASE, 1);
    // In the entry flowline of a Framework a response stays on all pages.
    if (node_get_list_of(node_get_parent(parent), parent) == 3) {
      node_set_attr(id, NODE_ATTR_PERPETUAL, 1);
      node_set_attr(id, NODE_ATTR_BRANCHING, kBranchReturn);
    }
    return 0;
  }
  node_set_response_type(id, 1);
  if (neighbour) ans_copy_response_settings(neighbour, id);
  return 1;
}

void ans_copy_response_settings(NodeId from, NodeId to) {
  node_set_response_type(to, node_get_response_type(from));
  node_set_attr(to, NODE_ATTR_ERASE, node_get_attr(from, NODE_ATTR_ERASE));
  if (parent_is(to, NODE_INTERACTION)) {
    copy_attrs(from, to, {NODE_ATTR_BRANCHING, NODE_ATTR_JUDGEMENT, NODE_ATTR_PERPETUAL});
    // Read from the receiving icon, whose type was set at the top, so the options copied are those
    // of its new type.
    switch (node_get_response_type(to)) {
      case kTextEntry:
        copy_attrs(from, to,
                   {NODE_ATTR_IGNORE_CAPITALIZATION, NODE_ATTR_IGNORE_PUNCTUATION, NODE_ATTR_IGNORE_SPACES,
                    NODE_ATTR_ADDITIONAL_WORDS, NODE_ATTR_IGNORE_WORD_ORDER, NODE_ATTR_INCREMENTAL_MATCH,
                    NODE_ATTR_TEXT_MATCH});
        break;
      // A click area has all the options of a clicked object and one more, hence the fall into the
      // next case.
      case kClickArea: copy_attrs(from, to, {NODE_ATTR_MARK_AFTER_MATCH}); [[fallthrough]];
      case kClickObject:
        copy_attrs(from, to,
                   {NODE_ATTR_RESPONSE_CURSOR, NODE_ATTR_DOUBLE_CLICK, NODE_ATTR_AUTO_HIGHLIGHT,
                    NODE_ATTR_CURSOR_IN_AREA, NODE_ATTR_CLICK_AREA_FLAG});
        break;
      case kMoveObject:
        copy_attrs(from, to, {NODE_ATTR_AFTER_MATCH, NODE_ATTR_MATCH_ANY_OBJECT, NODE_ATTR_MOVE_AREA_FLAG});
        break;
      case kPushButton:
        copy_attrs(
            from, to,
            {NODE_ATTR_RESPONSE_CURSOR, NODE_ATTR_DOUBLE_CLICK, NODE_ATTR_AUTO_HIGHLIGHT, NODE_ATTR_CURSOR_IN_AREA});
        model_hooks.button_copy_icon_button(from, to);
        break;
      case kConditional: copy_attrs(from, to, {NODE_ATTR_AUTO_MATCH}); break;
      case kTimeLimit:
        copy_attrs(from, to, {NODE_ATTR_SHOW_TIME_REMAINING, NODE_ATTR_RESTART_EACH_TRY, NODE_ATTR_TIME_INTERRUPTION});
        break;
      default:
        break;
    }
  } else if (parent_is(to, NODE_DECISION)) {
    copy_attrs(from, to, {NODE_ATTR_PAUSE});
  }
}

int32_t ans_copy_response(NodeId from, NodeId to) {
  if (!node_is_valid(from) || !node_is_valid(to)) return 0;
  // Collected before the type changes: the old type says where to's
  // object list is, and a list missed here would leave stale back-pointers.
  Before before(to);
  ans_copy_response_settings(from, to);
  if (node_is_response(to)) {
    uint8_t rect[8] = {};
    // A failed read may have left part of the buffer written, so it is zeroed again and an icon
    // without a rectangle passes on an empty one.
    if (!node_get_attr_bytes(from, NODE_ATTR_RESPONSE_RECT, rect)) std::memset(rect, 0, sizeof rect);
    node_set_attr_bytes(to, NODE_ATTR_RESPONSE_RECT, rect);
  }
  for (const uint16_t* tag = kCopyList; *tag; ++tag) {
    MemHandle value = ndgroup_get_prop_hand(from, *tag);
    // MGROUP_NO_MEMORY is a marker and not a handle, so it must be caught before the value is
    // measured or freed.
    if (value == MGROUP_NO_MEMORY) return 0;
    // A property the source lacks is deleted from the receiver, which would otherwise keep a
    // leftover of its former response.
    ErrorCode error = value ? ndgroup_set_prop_hand(to, *tag, value, static_cast<uint32_t>(pmem_size(value)))
                            : ndgroup_delete_prop(to, *tag);
    if (value) pmem_free(value);
    if (error) return 0;
  }
  before.update(to);
  return 1;
}

// A failed step is remembered but does not stop the rest, so as much as possible is stripped
// before 0 is returned. Failing to collect the old references also makes the result 0.
int32_t ans_clear_response(NodeId id, int32_t all) {
  if (!node_is_valid(id)) return 0;
  Before before(id);
  bool ok = before.have;
  for (const uint16_t* tag = kCopyList; *tag; ++tag) {
    if (*tag == kKeys && !all) continue;
    if (ndgroup_delete_prop(id, *tag) != 0) ok = false;
  }
  model_hooks.curs_release_icon_cursor(id);
  if (node_set_response_type(id, 1) != 0) ok = false;
  if (!before.update(id)) ok = false;
  return ok ? 1 : 0;
}

void ans_set_response_type(NodeId id, int32_t type) {
  if (!node_is_valid(id)) return;
  // Must come before the type and the properties change, since the references to be dropped can
  // only be found while the icon still holds them.
  Before before(id);
  node_set_response_type(id, type);
  // These types cannot be perpetual, and the return branching that goes with that option is reset
  // with it.
  if (type == kTextEntry || type == kKeypress || type == kTimeLimit || type == kTriesLimit) {
    node_set_attr(id, NODE_ATTR_PERPETUAL, 0);
    if (node_get_attr(id, NODE_ATTR_BRANCHING) == kBranchReturn) node_set_attr(id, NODE_ATTR_BRANCHING, 0);
  }
  ans_delete_props(id, kClearList);
  // kClearList leaves 1008, 3008 and 10 in place, so they are removed by type: types 4, 6 and 9
  // lose only 10, types 2, 8 and 10 lose all three, and 3, 7 and 11 keep them.
  if (type == kMoveObject || type == kKeypress || type == kTimeLimit) ndgroup_delete_prop(id, kKeys);
  if (type == kConditional && node_get_attr(id, NODE_ATTR_PERPETUAL)) node_set_attr(id, NODE_ATTR_AUTO_MATCH, 2);
  if (type == kConditional || type == kTextEntry || type == kTriesLimit) {
    static constexpr uint16_t kActive[] = {1008, 3008, kKeys, 0};
    ans_delete_props(id, kActive);
  }
  if (type == kClickArea || type == kClickObject) {
    for (AttrId a : {NODE_ATTR_DOUBLE_CLICK, NODE_ATTR_CURSOR_IN_AREA, NODE_ATTR_AUTO_HIGHLIGHT})
      node_set_attr(id, a, 0);
  }
  if (type == kTextEntry) {
    for (AttrId a : {0x1010780u, 0x1010640u, 0x1010410u, 0x1010308u}) node_set_attr(id, a, 1);
  }
  if (type == kPushButton) {
    node_set_attr(id, NODE_ATTR_BUTTON_STYLE, 0);
    node_set_attr(id, NODE_ATTR_AUTO_HIGHLIGHT, 1);
    model_hooks.exbutton_fit_to_style(id, 1);
  }
  // After the last property change and before the notice, so that whoever is notified finds the
  // back-pointers up to date.
  before.update(id);
  uint8_t notice[MODEL_ICON_NOTICE_SIZE] = {};
  // The icon's id goes into the first four bytes, lowest first: 0x00020015 becomes 15 00 02 00.
  for (int i = 0; i < 4; ++i) notice[i] = static_cast<uint8_t>(id >> (8 * i));
  model_hooks.ex_notify_icon_change(MODEL_NOTICE_RESPONSE_TYPE, notice);
}

void ans_save_settings(NodeId id, uint8_t* block) {
  if (!block) return;
  // Places the type does not use stay 0. The type itself is not stored in the block.
  std::memset(block, 0, ANS_SETTINGS_SIZE);
  const int32_t type = node_get_response_type(id);
  put_i16(block, 0, node_get_attr(id, NODE_ATTR_ERASE));
  put_i16(block, 1, node_get_attr(id, NODE_ATTR_BRANCHING));
  put_i16(block, 2, node_get_attr(id, NODE_ATTR_JUDGEMENT));
  put_i16(block, 3, node_get_attr(id, NODE_ATTR_PERPETUAL));
  if (type == kClickArea || type == kClickObject) {
    put_i16(block, 4, node_get_attr(id, NODE_ATTR_DOUBLE_CLICK));
    put_i16(block, 5, node_get_attr(id, NODE_ATTR_AUTO_HIGHLIGHT));
    put_i16(block, 6, node_get_attr(id, NODE_ATTR_CURSOR_IN_AREA));
  }
  if (ans_has_cursor(type)) put_i16(block, 7, node_get_attr(id, NODE_ATTR_RESPONSE_CURSOR));
  if (ans_has_rect(type)) node_get_attr_bytes(id, NODE_ATTR_RESPONSE_RECT, block + 16);
}

void ans_restore_settings(NodeId id, const uint8_t* block) {
  if (!block) return;
  // The icon's present type decides what is read back, so the new type must be set first. A block
  // saved from a conditional response (8) and restored to a click area (3) sets the click options,
  // the cursor and the rectangle to 0.
  const int32_t type = node_get_response_type(id);
  int16_t v = 0;
  const AttrId common[] = {NODE_ATTR_ERASE, NODE_ATTR_BRANCHING, NODE_ATTR_JUDGEMENT, NODE_ATTR_PERPETUAL};
  for (int i = 0; i < 4; ++i) {
    get_i16(block, i, &v);
    node_set_attr(id, common[i], v);
  }
  if (type == kClickArea || type == kClickObject) {
    const AttrId bits[] = {NODE_ATTR_DOUBLE_CLICK, NODE_ATTR_AUTO_HIGHLIGHT, NODE_ATTR_CURSOR_IN_AREA};
    for (int i = 0; i < 3; ++i) {
      get_i16(block, 4 + i, &v);
      node_set_attr(id, bits[i], v);
    }
  }
  if (ans_has_cursor(type)) {
    get_i16(block, 7, &v);
    node_set_attr(id, NODE_ATTR_RESPONSE_CURSOR, v);
  }
  if (ans_has_rect(type)) node_set_attr_bytes(id, NODE_ATTR_RESPONSE_RECT, block + 16);
}

// A null list counts as an empty one and succeeds. After a failing delete the remaining tags are
// left untouched.
int32_t ans_delete_props(NodeId id, const uint16_t* tags) {
  for (const uint16_t* tag = tags; tag && *tag; ++tag) {
    if (ndgroup_delete_prop(id, *tag) != 0) return 0;
  }
  return 1;
}
