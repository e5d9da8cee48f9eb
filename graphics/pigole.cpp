// The OLE elements' service; see pigole.h.
#include "graphics/pigole.h"

namespace {

// Keeps the one table through which graphics calls the OLE service, filled with do-nothing
// functions from the start so that callers never test an entry for null. Installing replaces it
// entry by entry, and resetting restores the defaults.
ErrorCode pigole_no_convert(uint8_t*, int32_t, int32_t) { return 0; }
MemHandle pigole_no_load(const uint8_t*, int32_t) { return 0; }
void pigole_no_draw(MemHandle, GdiId, const Rect&) {}
void pigole_no_free(MemHandle) {}

constexpr PigoleService kPigoleDefaults{pigole_no_convert, pigole_no_load, pigole_no_draw, pigole_no_free};
PigoleService g_pigole = kPigoleDefaults;

}  // namespace

void pigole_install(const PigoleService& service) {
  // A null entry brings the default back; nothing from an earlier install survives.
  g_pigole.convert_block = service.convert_block ? service.convert_block : kPigoleDefaults.convert_block;
  g_pigole.load_block = service.load_block ? service.load_block : kPigoleDefaults.load_block;
  g_pigole.draw = service.draw ? service.draw : kPigoleDefaults.draw;
  g_pigole.free = service.free ? service.free : kPigoleDefaults.free;
}

void pigole_reset() { g_pigole = kPigoleDefaults; }

const PigoleService& pigole() { return g_pigole; }
