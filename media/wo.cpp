// Sound recording is not offered on this host: the answers that keep the
// Sound icon dialog from showing it.
#include "media/wo.h"

int32_t wo_can_record() { return 0; }

int32_t wo_record_to_file(SpecRoot*) { return 1; }

int32_t wo_record_with_options(int32_t) { return 0; }

int32_t wo_sound_option_available(int32_t) { return 0; }
