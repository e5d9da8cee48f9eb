// The engine kernel's position, as other subsystems ask for it: the icon
// the kernel works on and the current interaction, decision and framework.
//
// The kernel itself is not built yet: without a run every answer is 0 (no
// icon), except the branching icons that exkernel_set_current_branching has
// stored, and the frozen flag. Invariants: a stored branching icon is only
// ever one of type 4, 5 or 12, kept in the slot of its type; the frozen
// flag is 0 or 1 and changes only through the engine's pause and resume.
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

// The frozen flag: 1 while the run is paused, else 0. Evaluations note it
// when they start and stop when it changes under them.
int32_t exkernel_is_frozen();
// Sets (1) or clears (0) the flag, as the engine's freeze and unfreeze
// messages do; any non-zero value counts as 1.
void exkernel_set_frozen(int32_t frozen);
