// The host's answers for sound recording, which this host does not offer:
// the Sound icon dialog never shows recording and its recording option
// stays disabled.
#pragma once

#include <cstdint>

class SpecRoot;

// 0: recording is never offered.
int32_t wo_can_record();
// 1, without recording anything.
int32_t wo_record_to_file(SpecRoot* spec);
// 0.
int32_t wo_record_with_options(int32_t options);
// 0: the recording option is not available.
int32_t wo_sound_option_available(int32_t option);
