// Freeing metafile pictures; see pict.h.
#include "graphics/pict.h"

#include "graphics/pigfmt.h"
#include "platform/pbmp.h"
#include "platform/pgdi.h"

namespace {

// The bitmap form's mapping mode and size (pigutl_make_metafile).
constexpr int32_t kPictBitmapMapping = 1;
constexpr size_t kPictBlockSize = 16;

}  // namespace

void pict_free_metafile(MemHandle picture) {
  if (!picture) return;
  GdiId bitmap = 0;
  if (pmem_size(picture) >= kPictBlockSize) {
    PmemLock lock(picture);
    if (lock && pigfmt_get32(lock.data()) == kPictBitmapMapping) bitmap = static_cast<GdiId>(pigfmt_get32(lock.data() + 12));
  }
  PbmpInfo info{};
  if (bitmap && pbmp_get_info(bitmap, &info)) pgdi_delete_object(bitmap);
  pmem_free(picture);
}
