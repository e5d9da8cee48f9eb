// The response areas of the current interaction; see exanswer.h.
#include "engine/exanswer.h"

#include "engine/extrace.h"

namespace {
int32_t g_mode = 0;
int32_t g_argument = 0;
}  // namespace

void exanswer_show_response_areas(int32_t mode, int32_t argument) {
  g_mode = mode;
  g_argument = argument;
}

void exanswer_get_response_areas(int32_t* mode, int32_t* argument) {
  *mode = g_mode;
  *argument = g_argument;
}

void exanswer_leave_scope(uint32_t icon) { extrace_event("responses leave icon %08X", icon); }
