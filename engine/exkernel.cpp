// The kernel's current icons; see exkernel.h.
#include "engine/exkernel.h"

namespace {

NodeId g_interaction = 0;
NodeId g_decision = 0;
NodeId g_framework = 0;
int32_t g_frozen = 0;

}  // namespace

NodeId exkernel_current_icon() {
  // No run exists yet, so the kernel executes nothing.
  return 0;
}

NodeId exkernel_current_interaction() { return g_interaction; }

NodeId exkernel_current_decision() { return g_decision; }

NodeId exkernel_current_framework() { return g_framework; }

void exkernel_set_current_branching(NodeId icon, int32_t type) {
  switch (type) {
    case 4: g_interaction = icon; break;
    case 5: g_decision = icon; break;
    case 12: g_framework = icon; break;
    default: break;
  }
}

int32_t exkernel_is_frozen() { return g_frozen; }

void exkernel_set_frozen(int32_t frozen) { g_frozen = frozen ? 1 : 0; }
