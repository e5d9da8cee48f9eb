// The presentation palette's state and building. Every PaletteCopy read here
// is checked: its count must fit the block, else it is refused.
#include "graphics/color.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/pres.h"

namespace {

constexpr uint16_t kResTypePalette = 264;

struct State {
  GdiId palette = 0;
  uint32_t id = 0;
  bool builtin = false;
  int32_t static_mode = 1;
  bool static_replaced = false;
  int32_t background = 0;
  bool captured = false;
  int32_t device_palette_size = 0;
  std::vector<PgdiPaletteEntry> static_colors;  // first half, then second half
  std::array<ColorRef, 21> sys_colors{};
};
State g;

struct Rgb {
  uint8_t red, green, blue, flags;
};

bool same_rgb(const Rgb& a, const Rgb& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

int32_t l1(const Rgb& a, const Rgb& b) {
  return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// The entries of a PaletteCopy; false when the block is damaged.
bool read_copy(PaletteCopy copy, std::vector<Rgb>* out) {
  size_t size = pmem_size(copy);
  if (size < 4) return false;
  PmemLock lock(copy);
  if (!lock) return false;
  const uint8_t* p = lock.data();
  size_t count = static_cast<size_t>(p[2] | (p[3] << 8));
  if (4 + 4 * count > size) return false;
  out->clear();
  for (size_t i = 0; i < count; ++i) out->push_back({p[4 + 4 * i], p[5 + 4 * i], p[6 + 4 * i], p[7 + 4 * i]});
  return true;
}

PaletteCopy make_copy(const std::vector<Rgb>& entries) {
  MemHandle block = pmem_alloc(4 + 4 * entries.size(), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  PmemLock lock(block);
  uint8_t* p = lock.data();
  p[0] = PAL_VERSION & 0xFF;
  p[1] = PAL_VERSION >> 8;
  p[2] = static_cast<uint8_t>(entries.size());
  p[3] = static_cast<uint8_t>(entries.size() >> 8);
  for (size_t i = 0; i < entries.size(); ++i) {
    p[4 + 4 * i] = entries[i].red;
    p[5 + 4 * i] = entries[i].green;
    p[6 + 4 * i] = entries[i].blue;
    p[7 + 4 * i] = entries[i].flags;
  }
  return block;
}

// The logical palette inside a RIFF "PAL " resource.
PaletteCopy builtin_from_resource(uint16_t id) {
  size_t size = 0;
  const uint8_t* data = pres_find_resource(kResTypePalette, id, &size);
  if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "PAL ", 4) != 0) return 0;
  size_t at = 12;
  while (size - at >= 8) {
    size_t length = static_cast<size_t>(data[at + 4] | (data[at + 5] << 8) | (data[at + 6] << 16)) |
                    (static_cast<size_t>(data[at + 7]) << 24);
    if (length > size - at - 8) return 0;
    if (std::memcmp(data + at, "data", 4) == 0) {
      if (length < 4) return 0;
      MemHandle block = pmem_alloc(length, PMEM_MOVABLE);
      if (!block) return 0;
      PmemLock lock(block);
      std::memcpy(lock.data(), data + at + 8, length);
      return block;
    }
    at += 8 + length + (length & 1);
  }
  return 0;
}

int32_t screen_depth() { return pal_get_color_depth(); }

}  // namespace

ColorRef color_get_icon_color(int32_t number) {
  static constexpr ColorRef kDeep[6] = {0xFFFFFF, 0x99FFFF, 0xFFCCFF, 0x99CC99, 0x9999FF, 0xFFCC99};
  static constexpr ColorRef kSixteen[6] = {0xFFFFFF, 0x00FFFF, 0xFF00FF, 0x00FF00, 0x0000FF, 0xFFFF00};
  if (number < 0 || number > 5) return 0;
  int32_t depth = screen_depth();
  if (depth >= 8) return kDeep[number];
  if (depth >= 4) return kSixteen[number];
  return 0xFFFFFF;
}

int color_capture_system_palette() {
  GdiId dc = pdc_get_screen();
  if (!dc) return 0;
  PdcCaps caps = pdc_get_caps(dc);
  pdc_delete(dc);
  g.device_palette_size = caps.palette_device ? caps.palette_size : 0;
  int32_t statics = std::min(caps.num_colors, 20);
  g.static_colors.clear();
  if (g.device_palette_size > 0 && statics > 0) {
    int32_t half = statics / 2;
    std::vector<PgdiPaletteEntry> all(static_cast<size_t>(g.device_palette_size));
    ppal_get_system_entries(0, g.device_palette_size, all.data());
    for (int32_t i = 0; i < half; ++i) g.static_colors.push_back(all[static_cast<size_t>(i)]);
    for (int32_t i = g.device_palette_size - (statics - half); i < g.device_palette_size; ++i) {
      g.static_colors.push_back(all[static_cast<size_t>(i)]);
    }
    for (auto& e : g.static_colors) e.flags = 0;
  }
  for (int32_t i = 0; i < 21; ++i) g.sys_colors[static_cast<size_t>(i)] = ppal_get_sys_color(i);
  g.captured = true;
  return 1;
}

GdiId color_get_palette() { return g.palette; }
uint32_t color_get_palette_id() { return g.id; }

void color_set_background_mode(int on) { g.background += on ? 1 : -1; }
int32_t color_get_background_mode() { return g.background; }

int32_t color_realize_palette(GdiId dc) {
  if (!g.palette || !pgdi_dc(dc)) return 0;
  if (!ppal_select(dc, g.palette, g.background != 0)) return 0;
  return ppal_realize(dc);
}

uint32_t color_palette_checksum(PaletteCopy copy) {
  std::vector<Rgb> entries;
  if (!read_copy(copy, &entries)) return 0;
  PmemLock lock(copy);
  size_t bytes = 4 + 4 * entries.size();
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) {
    v = (v >> 8) | (v << 24);
    v ^= lock.data()[i];
  }
  return v;
}

PaletteCopy color_builtin_palette(int32_t depth) { return builtin_from_resource(depth > 7 ? 256 : 16); }

PaletteCopy color_build_palette(PaletteCopy copy, int32_t static_mode, uint32_t* id) {
  if (!g.captured) color_capture_system_palette();
  std::vector<Rgb> entries;
  PaletteCopy builtin = 0;
  if (!copy) {
    builtin = color_builtin_palette(screen_depth());
    copy = builtin;
  }
  bool ok = read_copy(copy, &entries);
  if (builtin) pmem_free(builtin);
  if (!ok) return 0;
  if (g.device_palette_size == 0) {
    // Without a palette display the block is used as it is.
    PaletteCopy same = make_copy(entries);
    if (same && id) *id = color_palette_checksum(same);
    return same;
  }
  // 1. The reserved colours.
  std::vector<Rgb> reserved;
  for (const PgdiPaletteEntry& e : g.static_colors) reserved.push_back({e.red, e.green, e.blue, 0});
  if (static_mode == 0 && reserved.size() >= 2) reserved = {reserved.front(), reserved.back()};
  size_t r = reserved.size();
  size_t h = r / 2;
  // 2. Duplicates go, the first one staying; 3. so do reserved colours.
  std::vector<Rgb> kept;
  for (const Rgb& e : entries) {
    bool dup = std::any_of(kept.begin(), kept.end(), [&](const Rgb& k) { return same_rgb(k, e); });
    bool res = std::any_of(reserved.begin(), reserved.end(), [&](const Rgb& k) { return same_rgb(k, e); });
    if (!dup && !res) kept.push_back(e);
  }
  // 4. Entries nearest to the reserved colours go until the rest fits.
  size_t size = static_cast<size_t>(g.device_palette_size);
  size_t free_places = size > r ? size - r : 0;
  while (kept.size() > free_places) {
    struct Found {
      size_t index;
      int32_t distance;
    };
    std::vector<Found> found;
    for (const Rgb& res : reserved) {
      size_t best = 0;
      int32_t best_d = INT32_MAX;
      for (size_t i = 0; i < kept.size(); ++i) {
        int32_t d = l1(kept[i], res);
        if (d < best_d) {
          best_d = d;
          best = i;
        }
      }
      if (!std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.index == best; })) {
        found.push_back({best, best_d});
      }
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.distance < b.distance; });
    std::vector<bool> drop(kept.size(), false);
    size_t excess = kept.size() - free_places;
    for (size_t k = 0; k < found.size() && k < excess; ++k) drop[found[k].index] = true;
    std::vector<Rgb> rest;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (!drop[i]) rest.push_back(kept[i]);
    }
    kept.swap(rest);
  }
  // 5. Reserved colours at both ends, the palette's own between them.
  std::vector<Rgb> built(size, Rgb{0, 0, 0, 0});
  for (size_t i = 0; i < h; ++i) built[i] = reserved[i];
  for (size_t i = 0; i < kept.size(); ++i) built[h + i] = kept[i];
  for (size_t i = h; i < r; ++i) built[size - (r - i)] = reserved[i];
  for (size_t i = 0; i < size; ++i) built[i].flags = i >= h && i + h < size ? PGDI_PC_NOCOLLAPSE : 0;
  PaletteCopy result = make_copy(built);
  // 6. The id.
  if (result && id) *id = color_palette_checksum(result);
  return result;
}

int color_install_palette(PaletteCopy copy, int32_t static_mode) {
  uint32_t id = 0;
  PaletteCopy built = color_build_palette(copy, static_mode, &id);
  if (!built) return 0;
  std::vector<Rgb> entries;
  read_copy(built, &entries);
  pmem_free(built);
  std::vector<PgdiPaletteEntry> pe;
  for (const Rgb& e : entries) pe.push_back({e.red, e.green, e.blue, e.flags});
  GdiId palette = ppal_create(pe);
  if (!palette) return 0;
  if (g.palette) pgdi_delete_object(g.palette);
  g.palette = palette;
  g.id = id;
  g.builtin = copy == 0;
  g.static_mode = static_mode;
  g.static_replaced = false;
  return 1;
}

void color_delete_palette() {
  if (g.palette) pgdi_delete_object(g.palette);
  g.palette = 0;
  g.id = 0;
}

MemHandle color_save_palette(int32_t* size) {
  std::vector<PgdiPaletteEntry> entries;
  if (g.palette && !g.builtin) {
    entries.resize(static_cast<size_t>(ppal_entry_count(g.palette)));
    if (!entries.empty()) ppal_get_entries(g.palette, 0, static_cast<int32_t>(entries.size()), entries.data());
  }
  size_t bytes = COLOR_SAVED_HEADER + 4 * entries.size();
  MemHandle block = pmem_alloc(bytes, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  PmemLock lock(block);
  uint8_t* p = lock.data();
  uint32_t mode = static_cast<uint32_t>(g.static_mode);
  for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<uint8_t>(mode >> (8 * i));
  p[6] = PAL_VERSION & 0xFF;
  p[7] = PAL_VERSION >> 8;
  p[8] = static_cast<uint8_t>(entries.size());
  p[9] = static_cast<uint8_t>(entries.size() >> 8);
  for (size_t i = 0; i < entries.size(); ++i) {
    p[10 + 4 * i] = entries[i].red;
    p[11 + 4 * i] = entries[i].green;
    p[12 + 4 * i] = entries[i].blue;
    p[13 + 4 * i] = entries[i].flags;
  }
  if (size) *size = static_cast<int32_t>(bytes);
  return block;
}

void color_reset_state() {
  color_delete_palette();
  g = State{};
}
