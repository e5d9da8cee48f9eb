// The model's view of library files opened, made and closed through the shell
// (its worlds, its save question). Owned by the shell's opening and closing of
// files (shell/open, shell/close), installed in one call by the shell's fill
// of the model floor (hookfill_model in shell/hookfill_model.cpp); until then
// every entry answers as if nothing were above.
#pragma once

#include "model/hooks.h"

struct LibraryFileService {
  // Creates a world for a new file. Default: 100, cancelled (no shell).
  ErrorCode (*open_create_world)(SpecRoot* spec, int32_t library, int32_t* world);
  // Opens a library's world from its locations. Default: 100, cancelled.
  ErrorCode (*open_open_library_world)(FileSpecList* locations, int32_t writable, int32_t how, const char* name,
                                       int32_t* world, SpecRoot** spec);
  // Asks whether to save a changed world before it closes; 0 stops the
  // closing. Default: 1, closes without asking (no one to ask).
  int32_t (*close_ask_save_changes)(int32_t world, SpecRoot* spec, int32_t reason, const char* name);
};

// Puts the service in place (copied; a null entry keeps its default).
void libfiles_install(const LibraryFileService& service);
// Goes back to the defaults.
void libfiles_reset();
// The service in place.
const LibraryFileService& libfiles();
