// The user-records store: which records file is set, and its file name.
#include "engine/exrec.h"

#include "core/fspglue.h"
#include "core/rmhnd.h"
#include "platform/pres.h"

namespace {

constexpr int32_t kStringRecordsExtension = 1474;

uint16_t g_world = 0;
SpecRoot* g_spec = nullptr;

}  // namespace

uint16_t exrec_records_world(SpecRoot** spec) {
  if (spec) *spec = g_world ? g_spec : nullptr;
  return g_world;
}

int32_t exrec_records_file_missing() {
  return g_world != 0 && !rmhnd_slot(g_world) ? 1 : 0;
}

void exrec_set_piece_file_type(SpecRoot* spec) {
  const char* extension = pres_find_string(kStringRecordsExtension);
  fspglue_set_extension(spec, fspglue_pack_type_code(nullptr, extension ? extension : ""));
}

void exrec_set_records_world(uint16_t world, SpecRoot* spec) {
  if (g_spec) fspglue_free_spec(g_spec);
  g_spec = world && spec ? fspglue_copy_spec(spec) : nullptr;
  g_world = world;
}
