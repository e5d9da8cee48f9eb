// Picture importers: libraries named "*.imp" that turn a picture handed
// over in memory into a graphics display list through their "ImportHand"
// entry. The packed-bitmap importer "qz3dib32.imp" is built into the
// program; no other importer is available here, so loading any other name
// gives a record without library or entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pmem.h"

// The interface version importers of this program speak.
constexpr int32_t IMPORT_INTERFACE_VERSION = 5;

// What ImportHand fills in: a display list of its own (inline bitmaps, file
// 0), which the caller frees.
struct ImportOutput {
  MemHandle list;
  int32_t file;
};
// The palette the picture is to be shown in (the piece palette).
struct ImportPalette {
  GdiId palette;
};
// 0 on success.
using ImportHandFn = int32_t (*)(MemHandle data, ImportOutput* out, const ImportPalette* palette);

// One importer as loaded: 64 bytes, the entry "ImportHand" at offset 32.
// In memory only.
struct ImporterRecord {
  char name[32];
  ImportHandFn import_hand;
  uint32_t library;  // 0: not loaded
  uint8_t reserved[64 - 32 - sizeof(ImportHandFn) - sizeof(uint32_t)];
};
static_assert(sizeof(ImporterRecord) == 64 && offsetof(ImporterRecord, import_hand) == 32);

// The library number of importers built into the program.
constexpr uint32_t IMPORT_BUILT_IN = 0xFFFFFFFFu;

// A block of ImporterRecords for the importers whose file name matches the
// name (compared without regard to case), for the interface version; *count
// records. An importer that cannot be found or speaks another version gives
// one record with its name and no library or entry. 0 when out of memory.
MemHandle import_load_importers(const char* name, int32_t version, int32_t* count);
void import_free_importers(MemHandle importers);
