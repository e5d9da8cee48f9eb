// The run's time base; see experm.h.
#include "engine/experm.h"

#include "engine/exkernel.h"
#include "model/node.h"
#include "platform/pclock.h"

namespace {

uint32_t g_reference = 0;
int32_t g_armed_kind = 0;
NodeId g_armed_icon = 0;

}  // namespace

void experm_arm_checkpoint(int32_t kind, NodeId icon) {
  g_armed_kind = kind;
  g_armed_icon = icon;
}

void experm_reach_checkpoint(int32_t kind, int32_t type, NodeId icon) {
  if (g_armed_kind == 0 || kind != g_armed_kind || g_armed_icon == 0) return;
  bool same = icon ? icon == g_armed_icon : node_get_type(g_armed_icon) == type;
  if (!same) return;
  g_reference = pclock_tick_ms();
  g_armed_kind = 0;
  g_armed_icon = 0;
}

int32_t experm_time_reached(double seconds) {
  if (exkernel_is_frozen()) return 1;
  if (g_armed_kind != 0) return 0;
  uint32_t elapsed = pclock_tick_ms() - g_reference;  // unsigned: right across the tick count's wrap
  return static_cast<double>(elapsed) * 0.001 >= seconds ? 1 : 0;
}

int32_t experm_armed_kind() { return g_armed_kind; }

void experm_reset_time_base() {
  g_reference = pclock_tick_ms();
  g_armed_kind = 0;
  g_armed_icon = 0;
}
