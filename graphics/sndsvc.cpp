// Sound as graphics needs it; see sndsvc.h.
#include "graphics/sndsvc.h"

namespace {

// Holds one shared table of sound functions that starts with entries doing nothing, so callers can
// call through it without null checks.
int32_t sndsvc_no_play(uint32_t, MemHandle, int32_t, int32_t, int32_t, int32_t) { return 0; }
void sndsvc_no_service() {}

constexpr SndsvcService kSndsvcDefaults{sndsvc_no_play, sndsvc_no_service};
// Callers of sndsvc() get a reference to this object, so a later install or reset shows through
// it.
SndsvcService g_sndsvc = kSndsvcDefaults;

}  // namespace

void sndsvc_install(const SndsvcService& service) {
  g_sndsvc.play = service.play ? service.play : kSndsvcDefaults.play;
  g_sndsvc.service_playback = service.service_playback ? service.service_playback : kSndsvcDefaults.service_playback;
}

void sndsvc_reset() { g_sndsvc = kSndsvcDefaults; }

const SndsvcService& sndsvc() { return g_sndsvc; }
