// The references of an icon as plain records, for the tests.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "core/fgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/wbs.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "model/ref.h"

namespace reftest {

// Every reference the icon holds (empty when they cannot be collected).
inline std::vector<RefRecord> refs_of(NodeId icon) {
  DynArray list;
  std::vector<RefRecord> out;
  if (!ref_collect_icon_refs(icon, &list)) return out;
  for (uint32_t n = 1; n <= list.count; ++n) {
    RefRecord r{};
    wbs_get(&list, n, &r);
    out.push_back(r);
  }
  wbs_free(&list);
  return out;
}

// Every back-pointer list of a world and every icon's reference flags, to
// compare a world's lists with those a full rebuild makes.
struct Lists {
  std::map<uint32_t, std::vector<uint8_t>> icons;  // by index: property 14
  std::map<uint32_t, std::vector<int32_t>> flags;  // by index: holds, titled, text names icons
  std::map<std::pair<int32_t, uint16_t>, std::vector<uint8_t>> world;  // by (slot, tag)
  bool operator==(const Lists&) const = default;
};

inline Lists lists_of_world(int32_t world) {
  Lists out;
  for (int32_t index = 1; index < ndworld_capacity(world); ++index) {
    const NodeId icon = ndworld_node(world, static_cast<uint32_t>(index));
    if (node_get_type(icon) == NODE_FREE) continue;
    uint16_t length = 0;
    if (uint8_t* value = ndgroup_lock_prop(icon, NODE_PROP_BACK_POINTERS, &length)) {
      out.icons[static_cast<uint32_t>(index)].assign(value, value + length);
      ndgroup_unlock_prop(icon, NODE_PROP_BACK_POINTERS, 0, value);
    }
    out.flags[static_cast<uint32_t>(index)] = {node_get_attr(icon, NODE_ATTR_HOLDS_REFERENCES),
                                               node_get_attr(icon, NODE_ATTR_TITLE_REFERENCED),
                                               node_get_attr(icon, NODE_ATTR_REFERS_TO_ICONS)};
  }
  for (int32_t slot : {BKPTR_SLOT_VARIABLES, BKPTR_SLOT_FUNCTIONS, BKPTR_SLOT_STYLES}) {
    const uint16_t number = ndworld_get_slot(world, slot);
    if (!number) continue;
    const RecordKey key = ndworld_key(world, number);
    for (int32_t n = 1; const uint16_t tag = fg_tag_at(key, n); ++n) {
      std::vector<uint8_t> bytes(fg_get_size(key, tag));
      fg_get_block(key, tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
      out.world[{slot, tag}] = bytes;
    }
  }
  return out;
}

}  // namespace reftest
