// The engine kernel's position, as other subsystems ask for it: the icon
// the kernel works on and the current interaction, decision and framework.
//
// The kernel itself is not built yet: without a run every answer is 0 (no
// icon), except the branching icons that exkernel_set_current_branching has
// stored. Invariant: a stored branching icon is only ever one of type 4, 5
// or 12, kept in the slot of its type.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// The icon the kernel works on (the executing icon), 0 when none.
NodeId exkernel_current_icon();
NodeId exkernel_current_interaction();
NodeId exkernel_current_decision();
NodeId exkernel_current_framework();
// For types 4 (Interaction), 5 (Decision) and 12 (Framework) stores the icon
// as the current one of that type; other types do nothing.
void exkernel_set_current_branching(NodeId icon, int32_t type);
