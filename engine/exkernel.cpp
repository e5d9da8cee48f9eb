// The kernel's state, its deferred command and its lifecycle; see exkernel.h.
#include "engine/exkernel.h"

#include "core/ndworld.h"
#include "engine/extrace.h"
#include "graphics/sim.h"
#include "model/node.h"

namespace {

// The piece's File Setup option When User Returns: Resume, on its root icon.
constexpr AttrId kExkernelResumeOption = 0x2000308;
constexpr int32_t kExkernelPieceWorld = 1;

struct Kernel {
  NodeId current = 0;
  uint32_t state = EXKERNEL_ENTER;
  NodeId interaction = 0;
  NodeId decision = 0;
  NodeId framework = 0;
  int32_t frozen = 0;
  int32_t resume_on = 0;
  bool command_pending = false;
  KernelCommand command{};
};

Kernel g_kernel;

NodeId root_icon() { return ndworld_node(kExkernelPieceWorld, NODE_ROOT); }

}  // namespace

int32_t exkernel_module_proc(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT:
      g_kernel = Kernel{};
      g_kernel.current = root_icon();
      g_kernel.resume_on = node_get_attr(root_icon(), kExkernelResumeOption) != 0 ? 1 : 0;
      message->state_length = 0;
      break;
    case EX_MSG_RESTORE:
      g_kernel.frozen = 1;
      g_kernel.resume_on = node_get_attr(root_icon(), kExkernelResumeOption) != 0 ? 1 : 0;
      break;
    case EX_MSG_FREE:
    case EX_MSG_DISCARD:
      g_kernel.command_pending = false;
      break;
    case EX_MSG_FREEZE:
      g_kernel.frozen = 1;
      break;
    case EX_MSG_UNFREEZE:
      g_kernel.frozen = 0;
      break;
    default:
      break;
  }
  return 0;
}

int32_t exkernel_step() {
  extrace_event("step icon %08X state %u", g_kernel.current, g_kernel.state);
  if (!g_kernel.command_pending) return 1;
  exkernel_run_command();
  return 0;
}

int32_t exkernel_has_work() {
  if (g_kernel.frozen || sim_get_window() == 0) return 0;
  return g_kernel.command_pending ? 1 : 0;
}

int32_t exkernel_check_pause() { return 0; }

int32_t exkernel_pause_declined() { return 0; }

void exkernel_post_command(const KernelCommand* command) {
  if (g_kernel.command_pending || !command) return;
  g_kernel.command = *command;
  g_kernel.command_pending = true;
}

void exkernel_run_command() {
  if (!g_kernel.command_pending) return;
  const KernelCommand command = g_kernel.command;
  g_kernel.command_pending = false;
  if (command.type == EXKERNEL_CALL_ROUTINE && command.routine) command.routine(command.value);
}

int32_t exkernel_resume_on() { return g_kernel.resume_on; }

void exkernel_set_resume(int32_t on) { g_kernel.resume_on = on ? 1 : 0; }

void exkernel_jump_to(NodeId target, int32_t) {
  g_kernel.current = target;
  g_kernel.state = EXKERNEL_ENTER;
}

void exkernel_leave_if_entering() {
  if (g_kernel.state == EXKERNEL_ENTER) g_kernel.state = EXKERNEL_LEAVE;
}

uint32_t exkernel_state() { return g_kernel.state; }

NodeId exkernel_current_icon() { return g_kernel.current; }

NodeId exkernel_current_interaction() { return g_kernel.interaction; }

NodeId exkernel_current_decision() { return g_kernel.decision; }

NodeId exkernel_current_framework() { return g_kernel.framework; }

void exkernel_set_current_branching(NodeId icon, int32_t type) {
  switch (type) {
    case 4: g_kernel.interaction = icon; break;
    case 5: g_kernel.decision = icon; break;
    case 12: g_kernel.framework = icon; break;
    default: break;
  }
}

int32_t exkernel_is_frozen() { return g_kernel.frozen; }

void exkernel_set_frozen(int32_t frozen) { g_kernel.frozen = frozen ? 1 : 0; }
