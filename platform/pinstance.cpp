// The instances that answer the open-file question, in registration order.
// Invariant: ids are never 0 and never reused while registered.
#include "platform/pinstance.h"

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<PinstanceId, PinstanceAnswer>> g_instances;
PinstanceId g_pinstance_next_id = 1;

}  // namespace

PinstanceId pinstance_register(PinstanceAnswer answer) {
  if (!answer) return 0;
  PinstanceId id = g_pinstance_next_id++;
  if (g_pinstance_next_id == 0) g_pinstance_next_id = 1;
  g_instances.emplace_back(id, answer);
  return id;
}

void pinstance_unregister(PinstanceId id) {
  for (auto it = g_instances.begin(); it != g_instances.end(); ++it) {
    if (it->first == id) {
      g_instances.erase(it);
      return;
    }
  }
}

void pinstance_ask_all(const char* path, PinstanceVisit visit, void* context) {
  // An answer may register or unregister instances: walk a copy.
  std::vector<std::pair<PinstanceId, PinstanceAnswer>> instances = g_instances;
  for (const auto& instance : instances) {
    if (!visit(instance.second(path ? path : ""), context)) return;
  }
}
