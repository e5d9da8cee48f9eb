// Clipboard wrappers, clipboard data lists and the display-list rendering
// service.
#include "desk/clp.h"

#include <cstring>
#include <vector>

#include "graphics/color.h"
#include "graphics/mainwin.h"
#include "graphics/pict.h"
#include "graphics/pigutl.h"
#include "platform/pgdi.h"
#include "platform/ppal.h"
#include "desk/svchooks.h"

namespace {

// The display list kept for rendering the announced formats; freed when
// the clipboard passes to another owner or is emptied.
struct Kept {
  // Zero means that nothing is kept; render, clp_has_kept_list and clp_render_kept all test for
  // it.
  MemHandle list = 0;
  int32_t file = 0;
};
Kept g_kept;

// Serves both as the release callback given to pclip_set_renderer and as a plain helper, so its
// argument is ignored. Resetting g_kept makes a second call harmless.
void release_kept(void*) {
  if (g_kept.list) pmem_free(g_kept.list);
  g_kept = Kept{};
}

GdiId copy_of_palette(GdiId palette) {
  // A null palette counts as having no entries and so gives 0, like an empty one.
  const int32_t n = palette ? ppal_entry_count(palette) : 0;
  if (n <= 0) return 0;
  std::vector<PgdiPaletteEntry> entries(static_cast<size_t>(n));
  ppal_get_entries(palette, 0, n, entries.data());
  return ppal_create(entries);
}

// The renderer given to pclip_set_renderer. It uses the palette current when the format is asked
// for, not the one in force when the list was put on the clipboard. With no kept list, or for a
// format not named here, it answers 0.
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

uint32_t clp_register_format(const char* name) { return pclip_register_format(name); }

uint32_t clp_display_list_format() { return pclip_register_format("PIM"); }

bool clp_open() { return pclip_open(mainwin_get()); }
void clp_close() { pclip_close(); }

// Zero has to be refused here because pclip_set_data takes it as an announcement, which is how
// clp_set_delayed_format uses it. A handle that could not be made would otherwise announce a
// format by mistake.
bool clp_set_data(uint32_t format, uint32_t data) { return data != 0 && pclip_set_data(format, data); }
bool clp_set_delayed_format(uint32_t format) { return pclip_set_data(format, 0); }

uint32_t clp_get_data(uint32_t format) { return pclip_get_data(format); }
void clp_release_data(uint32_t) {}

// A null list is treated like an empty one.
bool clp_has_format(const uint32_t* formats) {
  for (; formats && *formats; ++formats) {
    if (pclip_has_format(*formats)) return true;
  }
  return false;
}

uint32_t clp_find_format(const uint32_t* formats) {
  // True only when this call did the opening, so that a clipboard the caller already had open is
  // left open at the end.
  const bool opened = !pclip_is_open() && clp_open();
  if (!pclip_is_open()) return 0;
  uint32_t found = 0;
  // The clipboard's formats form the outer loop, so its order decides and not the caller's: with A
  // then B on the clipboard and a list of B, A, the answer is A.
  for (uint32_t f = pclip_enum_formats(0); f && !found; f = pclip_enum_formats(f)) {
    for (const uint32_t* w = formats; w && *w; ++w) {
      if (*w == f) found = f;
    }
  }
  if (opened) clp_close();
  return found;
}

int32_t clp_put_text(const char* text) {
  if (!clp_open()) return 0;
  if (!pclip_empty()) {
    clp_close();
    return 0;
  }
  // A null text is put as an empty one: a block of one byte that holds just the terminator.
  const size_t length = text ? std::strlen(text) : 0;
  MemHandle block = pmem_alloc(length + 1, PMEM_MOVABLE);
  if (block) {
    // The inner scope ends the lock before the block is handed to the clipboard.
    PmemLock lock(block);
    if (length) std::memcpy(lock.data(), text, length);
    lock.data()[length] = 0;
  }
  const bool put = block && pclip_set_data(PCLIP_TEXT, block);
  // A block the clipboard did not take still belongs to this function and must be freed here; one
  // it took must not be touched again.
  if (block && !put) pmem_free(block);
  clp_close();
  return put ? 1 : 0;
}

void clp_free_data_list(DynArray* list) {
  if (!list) return;
  // Entries are numbered from 1, so n runs from the count down to 1.
  for (uint32_t n = wbs_count(list); n > 0; --n) {
    ClpData entry{};
    if (!wbs_get(list, n, &entry) || !entry.handle) continue;
    switch (static_cast<uint32_t>(entry.format)) {
      case PCLIP_BITMAP:
      case CLP_DSPBITMAP:
        pgdi_delete_object(entry.handle);
        break;
      case PCLIP_METAFILEPICT:
      case CLP_DSPMETAFILEPICT:
        pict_free_metafile(entry.handle);
        break;
      default:
        pmem_free(entry.handle);
        break;
    }
  }
  wbs_free(list);
}

GdiId clp_palette_from_copy(PaletteCopy copy) {
  const size_t size = copy ? pmem_size(copy) : 0;
  if (size < 4) return 0;
  PmemLock lock(copy);
  if (!lock) return 0;
  const uint8_t* p = lock.data();
  // The layout of a logical palette: u16 version, u16 count, then count
  // entries of red, green, blue and flags.
  const size_t count = static_cast<size_t>(p[2] | (p[3] << 8));
  // The size needed is 4 bytes of header plus 4 per entry: a count of 16 needs 68 bytes, and a
  // block of 67 is refused before any entry is read.
  if (count == 0 || 4 + 4 * count > size) return 0;
  std::vector<PgdiPaletteEntry> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) entries.push_back({p[4 + 4 * i], p[5 + 4 * i], p[6 + 4 * i], p[7 + 4 * i]});
  return ppal_create(entries);
}

bool clp_set_display_list(MemHandle list, int32_t file) {
  // The copy first: the block handed over belongs to the clipboard at once.
  const size_t size = pmem_size(list);
  MemHandle copy = size ? pmem_alloc(size, PMEM_MOVABLE) : 0;
  if (copy) {
    std::memcpy(pmem_lock(copy), pmem_lock(list), size);
    pmem_unlock(copy);
    pmem_unlock(list);
  }
  // When the clipboard refuses the list, it is freed here along with the copy, since the caller
  // gave it up in every case.
  if (!pclip_set_data(clp_display_list_format(), list)) {
    if (copy) pmem_free(copy);
    pmem_free(list);
    return false;
  }
  if (!copy) return false;
  // The earlier list is freed before g_kept is overwritten, or its handle would be lost.
  release_kept(nullptr);
  // g_kept is filled only after this succeeds, so on failure the copy is still a local block to
  // free and nothing counts as kept.
  if (!pclip_set_renderer(render, release_kept, nullptr)) {
    pmem_free(copy);
    return false;
  }
  g_kept = Kept{copy, file};
  // Zero data only announces each format. This comes after g_kept is set because render answers 0
  // without a list.
  for (uint32_t format : {PCLIP_METAFILEPICT, PCLIP_DIB, PCLIP_BITMAP, PCLIP_PALETTE}) pclip_set_data(format, 0);
  return true;
}

bool clp_has_kept_list() { return g_kept.list != 0; }

void clp_render_kept() {
  if (!g_kept.list || !clp_open()) return;
  for (uint32_t format : {PCLIP_METAFILEPICT, PCLIP_DIB, PCLIP_BITMAP}) {
    // The data is read for its side effect alone: reading an announced format has it rendered. The
    // handle stays the clipboard's, so the result is dropped.
    if (pclip_has_format(format)) pclip_get_data(format);
  }
  clp_close();
}

void clp_free_kept() { release_kept(nullptr); }
