// The references of an icon as plain records, for the tests.
#pragma once

#include <vector>

#include "core/wbs.h"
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

}  // namespace reftest
