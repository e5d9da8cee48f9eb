/*
 * Tallies beep requests and remembers the latest type, playing no sound.
 */
#include "platform/psound.h"

namespace {
uint32_t g_psound_count = 0;
// Also 0 before any beep.
int32_t g_last_type = 0;
}  // namespace

void psound_beep(int32_t type) {
  ++g_psound_count;
  g_last_type = type;
}

uint32_t psound_beep_count() { return g_psound_count; }
int32_t psound_last_beep_type() { return g_last_type; }
