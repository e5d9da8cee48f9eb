// The Display icon at run time; see exdisp.h.
#include "engine/exdisp.h"

#include "engine/extrace.h"

int32_t exdisp_show_display(NodeId icon, int32_t flags) {
  extrace_event("display icon %08X flags %d", icon, flags);
  return 0;
}
