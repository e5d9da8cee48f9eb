// Picture importers and the built-in packed-bitmap importer.
#include "editors/import.h"

#include <cstring>
#include <span>

#include "graphics/dib.h"
#include "graphics/pigutl.h"
#include "platform/pcp1252.h"

namespace {

// Finds an importer by name in a table of built-in ones and turns a packed bitmap held in memory
// into a display list. The loader copies the matching entry into a zeroed record, and the caller
// then calls that entry with the picture's block. The importer answers 1 on failure and leaves the
// output list 0.
constexpr int32_t kOpaqueMode = 4;

bool same_name(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (pcp1252_lower(static_cast<unsigned char>(*a)) != pcp1252_lower(static_cast<unsigned char>(*b))) return false;
  }
  // The loop stops at the first terminator, so only names of equal length match: "ab" against
  // "abc" compares 0 with 'c' and fails.
  return *a == *b;
}

// A packed bitmap becomes a display list of one opaque bitmap of its size.
int32_t import_packed_bitmap(MemHandle data, ImportOutput* out, const ImportPalette*) {
  out->list = 0;
  out->file = 0;
  const size_t size = pmem_size(data);
  if (!size) return 1;
  DibParts parts;
  ErrorCode split = ERR_NONE;
  {
    const auto* bytes = static_cast<const uint8_t*>(pmem_lock(data));
    split = dib_split(std::span<const uint8_t>(bytes, size), &parts);
    // Unlocked before the result is tested, so the failing return leaves no lock behind.
    pmem_unlock(data);
  }
  if (split != ERR_NONE) return 1;
  const int32_t width = parts.header.width;
  // Rows stored top-down give a negative height: -240 becomes a rectangle 240 high.
  const int32_t height = parts.header.height < 0 ? -parts.header.height : parts.header.height;
  if (width <= 0 || height <= 0) return 1;
  out->list = pigutl_list_from_dib(data, Rect{0, 0, width, height}, 0, kOpaqueMode, 0);
  return out->list ? 0 : 1;
}

const struct {
  const char* name;
  ImportHandFn import_hand;
} kBuiltIn[] = {
    {"qz3dib32.imp", import_packed_bitmap},
};

}  // namespace

MemHandle import_load_importers(const char* name, int32_t version, int32_t* count) {
  if (count) *count = 0;
  MemHandle block = pmem_alloc(sizeof(ImporterRecord), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  auto* record = static_cast<ImporterRecord*>(pmem_lock(block));
  // Copies at most 31 characters; the zeroed block supplies the terminator for longer names.
  std::strncpy(record->name, name ? name : "", sizeof record->name - 1);
  for (const auto& b : kBuiltIn) {
    if (name && version == IMPORT_INTERFACE_VERSION && same_name(name, b.name)) {
      record->import_hand = b.import_hand;
      record->library = IMPORT_BUILT_IN;
    }
  }
  pmem_unlock(block);
  if (count) *count = 1;
  return block;
}

void import_free_importers(MemHandle importers) {
  if (importers) pmem_free(importers);
}
