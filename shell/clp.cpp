// Clipboard wrappers and the display-list rendering service.
#include "shell/clp.h"

#include <cstring>
#include <vector>

#include "graphics/color.h"
#include "graphics/pigutl.h"
#include "platform/pgdi.h"
#include "platform/ppal.h"

namespace {

// The display list kept for rendering the announced formats; freed when
// the clipboard passes to another owner or is emptied.
struct Kept {
  // A private copy owned here, separate from the block handed to the clipboard, so release_kept
  // has to free it.
  MemHandle list = 0;
  int32_t file = 0;
};
Kept g_kept;

// Called by the clipboard as its release callback and directly before a new list is kept.
// Resetting the record means a second call finds nothing to free.
void release_kept(void*) {
  if (g_kept.list) pmem_free(g_kept.list);
  g_kept = Kept{};
}

// The clipboard owns what it is given, so it gets a new palette and the program's own stays the
// program's. No palette, or one without entries, gives 0.
GdiId copy_of_palette(GdiId palette) {
  const int32_t n = palette ? ppal_entry_count(palette) : 0;
  if (n <= 0) return 0;
  std::vector<PgdiPaletteEntry> entries(static_cast<size_t>(n));
  ppal_get_entries(palette, 0, n, entries.data());
  return ppal_create(entries);
}

// The colours come from the palette current when the format is requested, not from the one in use
// when the list was copied.
uint32_t render(uint32_t format, void*) {
  if (!g_kept.list) return 0;
  const GdiId palette = color_get_palette();
  switch (format) {
    case PCLIP_DIB: return pigutl_render_dib(g_kept.list, g_kept.file, 0, 0, palette);
    case PCLIP_BITMAP: return pigutl_render_bitmap(g_kept.list, g_kept.file, 0, 0, palette);
    case PCLIP_METAFILEPICT: return pigutl_make_metafile(g_kept.list, g_kept.file, 0, 0);
    case PCLIP_PALETTE: return copy_of_palette(palette);
    default: return 0;
  }
}

}  // namespace

uint32_t clp_display_list_format() { return pclip_register_format("PIM"); }

bool clp_open() { return pclip_open(0); }
void clp_close() { pclip_close(); }
uint32_t clp_get_data(uint32_t format) { return pclip_get_data(format); }

bool clp_has_format(const uint32_t* formats) {
  for (; formats && *formats; ++formats) {
    if (pclip_has_format(*formats)) return true;
  }
  return false;
}

uint32_t clp_find_format(const uint32_t* formats) {
  for (uint32_t f = pclip_enum_formats(0); f; f = pclip_enum_formats(f)) {
    for (const uint32_t* w = formats; w && *w; ++w) {
      if (*w == f) return f;
    }
  }
  return 0;
}

bool clp_set_data(uint32_t format, uint32_t data) { return pclip_set_data(format, data); }

// Takes ownership of the list on every path: pclip_set_data passes it on, or it is freed here when
// that call fails. The copy is freed unless it reaches g_kept.
bool clp_set_display_list(MemHandle list, int32_t file) {
  // The copy first: the block handed over belongs to the clipboard at once.
  const size_t size = pmem_size(list);
  MemHandle copy = size ? pmem_alloc(size, PMEM_MOVABLE) : 0;
  if (copy) {
    std::memcpy(pmem_lock(copy), pmem_lock(list), size);
    pmem_unlock(copy);
    pmem_unlock(list);
  }
  if (!pclip_set_data(clp_display_list_format(), list)) {
    if (copy) pmem_free(copy);
    pmem_free(list);
    return false;
  }
  if (!copy) return false;
  // The previous copy goes before the new renderer is registered and g_kept is overwritten,
  // otherwise its block would leak.
  release_kept(nullptr);
  if (!pclip_set_renderer(render, release_kept, nullptr)) {
    pmem_free(copy);
    return false;
  }
  g_kept = Kept{copy, file};
  // Data 0 only announces a format; render makes it when somebody asks.
  for (uint32_t format : {PCLIP_METAFILEPICT, PCLIP_DIB, PCLIP_BITMAP, PCLIP_PALETTE}) pclip_set_data(format, 0);
  return true;
}
