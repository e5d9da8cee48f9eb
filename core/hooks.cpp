// The defaults of the core floor's hook table: each answers as if no floor
// above were there.
#include "core/hooks.h"

namespace {

// Serves as both cache_get_bytes and cache_flush, which share this signature; with no cache there
// is nothing to count or flush.
int32_t no_cache_bytes() { return 0; }
int32_t no_cache_trim(int32_t) { return 0; }
void no_cache_key(int32_t) {}
// Leaves *spec untouched, so a caller may use it only after a nonzero slot.
uint16_t no_records_world(SpecRoot**) { return 0; }
// CORE_CHANGE_DISK_RETRY is 0, so a plain zero default here would mean "try again" with no one
// there to change the disk.
int32_t give_up_disk(MemHandle) { return CORE_CHANGE_DISK_GIVE_UP; }
int32_t not_in_use(const char*, int32_t, int32_t) { return 0; }
int32_t no_window_value(WindowId) { return 0; }
void no_move(WindowId, int32_t, int32_t) {}
void no_windoids(int) {}
int no_3d_look() { return 0; }
int32_t no_sound(int) { return 0; }

// An entry of CoreHooks that is not listed here would be a null pointer, and calling it would
// crash; a new hook needs its default in this table.
constexpr CoreHooks kDefaults = {
    .cache_get_bytes = no_cache_bytes,
    .cache_trim = no_cache_trim,
    .cache_remove_key = no_cache_key,
    .cache_flush = no_cache_bytes,
    .exrec_records_world = no_records_world,
    .ask_change_disk = give_up_disk,
    .file_in_use_elsewhere = not_in_use,
    .wnd_get_value = no_window_value,
    .wnd_move = no_move,
    .windoid_show_all = no_windoids,
    .qzpctl3d_is_active = no_3d_look,
    .exsound_stop_sound = no_sound,
};

}  // namespace

CoreHooks core_hooks = kDefaults;

void core_hooks_reset() { core_hooks = kDefaults; }
