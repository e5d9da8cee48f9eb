// The defaults of the service, and the one in place.
#include "model/libfiles.h"

namespace {

// Keeps one table of three callbacks whose entries are never null, so callers can call through
// libfiles() without checking them.
int32_t libfiles_close_without_asking(int32_t, SpecRoot*, int32_t, const char*) { return 1; }
// Leaves both output pointers unwritten, so the error must be tested before they are read.
ErrorCode libfiles_no_open_world(FileSpecList*, int32_t, int32_t, const char*, int32_t*, SpecRoot**) { return ERR_CANCELLED; }
ErrorCode libfiles_no_create_world(SpecRoot*, int32_t, int32_t*) { return ERR_CANCELLED; }

constexpr LibraryFileService kLibfilesDefaults = {
    .open_create_world = libfiles_no_create_world,
    .open_open_library_world = libfiles_no_open_world,
    .close_ask_save_changes = libfiles_close_without_asking,
};
LibraryFileService g_libfiles = kLibfilesDefaults;

}  // namespace

void libfiles_install(const LibraryFileService& s) {
  // A null entry falls back to the default, not to the callback installed before it.
  g_libfiles.open_create_world = s.open_create_world ? s.open_create_world : kLibfilesDefaults.open_create_world;
  g_libfiles.open_open_library_world = s.open_open_library_world ? s.open_open_library_world : kLibfilesDefaults.open_open_library_world;
  g_libfiles.close_ask_save_changes = s.close_ask_save_changes ? s.close_ask_save_changes : kLibfilesDefaults.close_ask_save_changes;
}

void libfiles_reset() { g_libfiles = kLibfilesDefaults; }

// The reference is to the live table, so a later install or reset shows through it.
const LibraryFileService& libfiles() { return g_libfiles; }
