// The system beep. Headless, a beep is only counted, so tests can see it.
#pragma once

#include <cstdint>

void psound_beep(int32_t type);  // -1: the standard beep
uint32_t psound_beep_count();
int32_t psound_last_beep_type();
