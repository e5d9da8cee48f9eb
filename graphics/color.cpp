// The presentation palette's state and building, and the piece's colours.
// Every PaletteCopy or saved palette read here is checked: its count must
// fit the block, else it is refused.
#include "graphics/color.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "model/node.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/pres.h"

namespace {

// Fits palettes around the system's reserved colours and keeps the current one as a GDI object in
// the shared record g. An installation takes a PaletteCopy, or the piece's own palette, through
// color_build_palette and palette_from_copy to take_palette, which deletes the previous object.
// Activation then switches the system's static colours to suit the static mode, and deactivation
// brings them back. The remaining functions answer colour questions about the piece and save,
// restore or clear the palette state.
constexpr uint16_t kResTypePalette = 264;
constexpr int32_t kPieceWorld = 1;
constexpr int32_t kSysColorWindow = 5;
constexpr ColorRef kColorWhite = 0xFFFFFF;
constexpr ColorRef kMagenta = 0xFF00FF;

struct State {
  GdiId palette = 0;
  uint32_t id = 0;
  // True when the palette was installed without a caller's copy, which includes the piece's own
  // palette. color_save_palette then stores no entries.
  bool builtin = false;
  // 1 keeps the system's static colours; 0 gives up all but the first and last of them.
  int32_t static_mode = 1;
  // True once the system has confirmed that static colours are off; decides whether
  // color_deactivate has anything to undo.
  bool static_replaced = false;
  // A running count changed by color_set_background_mode; any value but 0 selects the palette as a
  // background one.
  int32_t background = 0;
  bool captured = false;
  // 0 on displays without a palette, where color_build_palette does not rearrange entries.
  int32_t device_palette_size = 0;
  std::vector<PgdiPaletteEntry> static_colors;  // first half, then second half
  std::array<ColorRef, 21> sys_colors{};
  bool active = false;
  PaletteCopy piece_copy = 0;  // the kept piece palette, as built
  uint32_t piece_id = 0;
};
State g;

struct Rgb {
  uint8_t red, green, blue, flags;
};

bool same_rgb(const Rgb& a, const Rgb& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Distance between two colours, 0 to 765: (10, 20, 30) and (12, 15, 30) are 2 + 5 + 0 = 7 apart.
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
  // The layout is a 2-byte version, a 2-byte count and 4 bytes per entry, low byte first. 256
  // entries need 1028 bytes; a longer block is accepted and its tail ignored. The version is not
  // looked at.
  size_t count = static_cast<size_t>(p[2] | (p[3] << 8));
  if (4 + 4 * count > size) return false;
  out->clear();
  for (size_t i = 0; i < count; ++i) out->push_back({p[4 + 4 * i], p[5 + 4 * i], p[6 + 4 * i], p[7 + 4 * i]});
  return true;
}

// The caller owns the block; 0 when memory is short. The count field has 16 bits, so at most 65535
// entries can be described.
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
    // Compared by subtraction, since adding 8 to a huge stored length could wrap around. The loop
    // condition guarantees the 8 header bytes.
    if (length > size - at - 8) return 0;
    if (std::memcmp(data + at, "data", 4) == 0) {
      if (length < 4) return 0;
      MemHandle block = pmem_alloc(length, PMEM_MOVABLE);
      if (!block) return 0;
      PmemLock lock(block);
      std::memcpy(lock.data(), data + at + 8, length);
      return block;
    }
    // RIFF chunks are padded to an even length: one of 5 bytes advances 8 + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
  return 0;
}

int32_t screen_depth() { return pal_get_color_depth(); }

bool piece_open() { return ndworld_is_open(kPieceWorld) != 0; }
NodeId color_piece_root() { return ndworld_node(kPieceWorld, NODE_ROOT); }
// 1 also when no piece is open.
int32_t piece_static_mode() {
  return piece_open() && node_get_attr(color_piece_root(), NODE_ATTR_NO_SYSTEM_COLOURS) != 0 ? 0 : 1;
}

// A 4-byte property of the piece's root; false when absent or of another
// length (0 is a colour, so absence is told apart).
bool root_prop_u32(uint16_t tag, uint32_t* value) {
  if (!piece_open()) return false;
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(color_piece_root(), &size);
  if (!list || mgroup_value_length(list, size, tag) != 4) return false;
  uint8_t bytes[4];
  if (mgroup_get_value(list, size, tag, bytes, 4) != 4) return false;
  *value = static_cast<uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

// The piece's palette (property 36 of the root) on displays of 8 or more
// bits, checked; *out is 0 when the built-in palette stands for it.
ErrorCode piece_palette_copy(PaletteCopy* out) {
  *out = 0;
  if (!piece_open() || screen_depth() < 8) return ERR_NONE;
  MemHandle block = ndgroup_get_prop_hand(color_piece_root(), NODE_PROP_PALETTE);
  // This value is a marker and not a block, so it is tested before anything reads or frees the
  // handle.
  if (block == MGROUP_NO_MEMORY) return ERR_OUT_OF_MEMORY;
  if (!block) return ERR_NONE;
  std::vector<Rgb> entries;
  // A palette without entries is refused like a damaged one. On success the block passes to the
  // caller.
  if (!read_copy(block, &entries) || entries.empty()) {
    pmem_free(block);
    return ERR_FILE_DAMAGED;
  }
  *out = block;
  return ERR_NONE;
}

// Makes a new GDI palette that the caller owns; the copy stays the caller's.
GdiId palette_from_copy(PaletteCopy copy) {
  std::vector<Rgb> entries;
  if (!read_copy(copy, &entries) || entries.empty()) return 0;
  std::vector<PgdiPaletteEntry> pe;
  for (const Rgb& e : entries) pe.push_back({e.red, e.green, e.blue, e.flags});
  return ppal_create(pe);
}

// Records a new current palette, deleting the previous one.
void take_palette(GdiId palette, uint32_t id, bool builtin, int32_t static_mode) {
  // Passing the current palette again must not delete it.
  if (g.palette && g.palette != palette) pgdi_delete_object(g.palette);
  g.palette = palette;
  g.id = id;
  g.builtin = builtin;
  g.static_mode = static_mode;
  // Cleared before color_activate, which skips the switch while this is set and would leave the
  // new palette unapplied.
  g.static_replaced = false;
  if (g.active) color_activate();
}

// Switches the system palette's static use for the current palette: back
// to static colours when restoring or in static mode 1, to none in static
// mode 0; the screen stands for the main window's device context.
void set_static_use(bool restore) {
  if (!g.palette) return;
  GdiId dc = pdc_get_screen();
  if (!dc) return;
  GdiId previous = ppal_select(dc, g.palette, g.background != 0);
  uint32_t want = restore || g.static_mode != 0 ? PPAL_SYSPAL_STATIC : PPAL_SYSPAL_NOSTATIC;
  uint32_t was = ppal_set_system_use(want);
  // A result of 0 means the call failed, so the window colours are then left alone.
  bool changed = was != 0 && was != want;
  // Makes the following realize map the palette afresh instead of reusing the mapping made under
  // the other static use.
  if (changed) ppal_unrealize(g.palette);
  ppal_realize(dc);
  if (changed && g.device_palette_size > 0) {
    // The window elements stay legible without static colours; the saved
    // colours come back with them.
    static constexpr bool kWhiteElement[21] = {true,  true, false, true, true,  true,  false,
                                               false, false, true, false, true, true,  false,
                                               true,  true, false, false, false, false, true};
    int32_t elements[21];
    ColorRef colors[21];
    for (int32_t i = 0; i < 21; ++i) {
      elements[i] = i;
      // Without static colours, backgrounds turn white and text black: element 5, the window, is
      // white and element 8, its text, is 0.
      colors[i] = want == PPAL_SYSPAL_STATIC ? g.sys_colors[static_cast<size_t>(i)] : (kWhiteElement[i] ? kColorWhite : 0);
    }
    ppal_set_sys_colors(21, elements, colors);
  }
  // Read back from the system, because the request may have been refused.
  g.static_replaced = want == PPAL_SYSPAL_NOSTATIC && ppal_get_system_use() == PPAL_SYSPAL_NOSTATIC;
  // The earlier palette returns to the context before that is released.
  if (previous) ppal_select(dc, previous, false);
  pdc_delete(dc);
}

}  // namespace

int32_t color_get_icon_color_of(NodeId icon) { return node_get_attr(icon, NODE_ATTR_COLOUR); }

void color_set_icon_color_of(NodeId icon, int32_t number) {
  node_set_attr(icon, NODE_ATTR_COLOUR, static_cast<int16_t>(number));
}

ColorRef color_get_background() {
  if (!piece_open()) return kColorWhite;
  // The attribute wins over a stored background colour.
  if (node_get_attr(color_piece_root(), NODE_ATTR_WINDOW_COLOUR_BACKGROUND) != 0)
    return ppal_get_sys_color(kSysColorWindow) & 0xFFFFFF;
  uint32_t value = 0;
  // The mask keeps the three colour bytes. A stored 0 is black; white is the answer only when the
  // property is absent.
  return root_prop_u32(NODE_PROP_BACKGROUND, &value) ? value & 0xFFFFFF : kColorWhite;
}

ColorRef color_get_key_color() {
  uint32_t value = 0;
  return root_prop_u32(NODE_PROP_KEY_COLOUR, &value) ? value & 0xFFFFFF : kMagenta;
}

ColorRef color_get_icon_color(int32_t number) {
  static constexpr ColorRef kDeep[6] = {0xFFFFFF, 0x99FFFF, 0xFFCCFF, 0x99CC99, 0x9999FF, 0xFFCC99};
  static constexpr ColorRef kSixteen[6] = {0xFFFFFF, 0x00FFFF, 0xFF00FF, 0x00FF00, 0x0000FF, 0xFFFF00};
  // Numbers outside 0 to 5 give black. Values hold blue, green, red from the high byte down, so
  // number 1 at 8 bits or more, 0x99FFFF, is a light yellow. Below 4 bits the valid numbers are
  // all white.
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
  // At most 20 colours count as static, whatever number the display reports.
  int32_t statics = std::min(caps.num_colors, 20);
  g.static_colors.clear();
  if (g.device_palette_size > 0 && statics > 0) {
    int32_t half = statics / 2;
    std::vector<PgdiPaletteEntry> all(static_cast<size_t>(g.device_palette_size));
    ppal_get_system_entries(0, g.device_palette_size, all.data());
    for (int32_t i = 0; i < half; ++i) g.static_colors.push_back(all[static_cast<size_t>(i)]);
    // The second half comes from the end of the system palette: with 256 entries and 20 statics,
    // entries 0 to 9 and 246 to 255 are kept.
    for (int32_t i = g.device_palette_size - (statics - half); i < g.device_palette_size; ++i) {
      g.static_colors.push_back(all[static_cast<size_t>(i)]);
    }
    for (auto& e : g.static_colors) e.flags = 0;
  }
  // Must be read while the normal colours are in place, since set_static_use writes these back
  // later. After a replacement the black and white ones would be saved.
  for (int32_t i = 0; i < 21; ++i) g.sys_colors[static_cast<size_t>(i)] = ppal_get_sys_color(i);
  g.captured = true;
  return 1;
}

GdiId color_get_palette() { return g.palette; }
uint32_t color_get_palette_id() { return g.id; }

// Calls with on and off must balance, or the palette stays in background mode.
void color_set_background_mode(int on) { g.background += on ? 1 : -1; }
int32_t color_get_background_mode() { return g.background; }

int32_t color_realize_palette(GdiId dc) {
  if (!g.palette || !pgdi_dc(dc)) return 0;
  // The palette remains selected in the caller's context after the return.
  if (!ppal_select(dc, g.palette, g.background != 0)) return 0;
  return ppal_realize(dc);
}

uint32_t color_palette_checksum(PaletteCopy copy) {
  std::vector<Rgb> entries;
  if (!read_copy(copy, &entries)) return 0;
  PmemLock lock(copy);
  // Only the header and the counted entries are summed, so spare bytes at the end of a block do
  // not change the id.
  size_t bytes = 4 + 4 * entries.size();
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) {
    // Rotates right by one byte, then mixes in the next. Bytes 00 03 02 00 give 0, 0x3, 0x03000002
    // and 0x02030000. Four steps make a full turn, so header and entries line up on the same byte
    // places.
    v = (v >> 8) | (v << 24);
    v ^= lock.data()[i];
  }
  return v;
}

PaletteCopy color_builtin_palette(int32_t depth) { return builtin_from_resource(depth > 7 ? 256 : 16); }

PaletteCopy color_build_palette(PaletteCopy copy, int32_t static_mode, uint32_t* id) {
  // The reserved colours and the palette size used below come from the capture, so it has to
  // happen first.
  if (!g.captured) color_capture_system_palette();
  std::vector<Rgb> entries;
  PaletteCopy builtin = 0;
  if (!copy) {
    builtin = color_builtin_palette(screen_depth());
    copy = builtin;
  }
  bool ok = read_copy(copy, &entries);
  // The entries are already copied out, so the built-in block can go whether or not it was
  // readable.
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
  // Static mode 0 reserves just the first and last static colour, which leaves 254 places of 256
  // for the palette's own instead of 236.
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
  // Each round finds the nearest remaining entry for each reserved colour and drops the closest of
  // those, up to the excess. With 240 entries for 236 places, the excess is 4. If the finds are
  // fewer than the excess, another round follows on what is left.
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
      // One entry may be nearest to several reserved colours; it is listed once, so it takes up
      // one drop and not more.
      if (!std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.index == best; })) {
        found.push_back({best, best_d});
      }
    }
    // Stable, so on equal distances the entry found for the earlier reserved colour goes first.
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
  // The second half ends at the last place: with size 256 and 20 reserved, reserved[10] lands at
  // 246 and reserved[19] at 255. Places between the palette's own entries and these stay black.
  for (size_t i = h; i < r; ++i) built[size - (r - i)] = reserved[i];
  // With size 256 and h 10, entries 10 to 245 get the flag, which asks the system for a place of
  // their own instead of a match with an existing colour. The reserved ends are left to match the
  // static colours.
  for (size_t i = 0; i < size; ++i) built[i].flags = i >= h && i + h < size ? PGDI_PC_NOCOLLAPSE : 0;
  PaletteCopy result = make_copy(built);
  // 6. The id.
  if (result && id) *id = color_palette_checksum(result);
  return result;
}

int color_install_palette(PaletteCopy copy, int32_t static_mode) {
  PaletteCopy source = copy;
  // A null copy stands for the piece's palette; if that is null too, color_build_palette takes the
  // built-in one.
  if (!copy && piece_palette_copy(&source) != ERR_NONE) return 0;
  uint32_t id = 0;
  PaletteCopy built = color_build_palette(source, static_mode, &id);
  // Only a block fetched here is freed; the caller's copy stays the caller's.
  if (source != copy) pmem_free(source);
  if (!built) return 0;
  GdiId palette = palette_from_copy(built);
  pmem_free(built);
  if (!palette) return 0;
  take_palette(palette, id, copy == 0, static_mode);
  return 1;
}

ErrorCode color_reset_palette() {
  int32_t mode = piece_static_mode();
  if (color_install_palette(0, mode)) return ERR_NONE;
  PaletteCopy piece = 0;
  // The install reports no reason, so the piece's palette is read again to learn whether it was at
  // fault. If it reads well, the failure is put down to memory.
  ErrorCode error = piece_palette_copy(&piece);
  if (piece) pmem_free(piece);
  if (error == ERR_NONE) return ERR_OUT_OF_MEMORY;
  // The piece's palette is refused: the built-in one stands in for it.
  PaletteCopy builtin = color_builtin_palette(screen_depth());
  if (!builtin) return error;
  uint32_t id = 0;
  PaletteCopy built = color_build_palette(builtin, mode, &id);
  pmem_free(builtin);
  GdiId palette = built ? palette_from_copy(built) : 0;
  if (built) pmem_free(built);
  if (palette) take_palette(palette, id, true, mode);
  // The error is returned even when the built-in palette was installed, so the caller still learns
  // that the piece's own was refused.
  return error;
}

int color_set_palette(GdiId palette, int use_default_mode, int take_as_is) {
  if (ppal_entry_count(palette) <= 0) return 0;
  if (take_as_is) {
    // The handle becomes the current palette and is owned here from now on. It gets id 0, as no
    // checksum is taken.
    take_palette(palette, 0, false, g.static_mode);
    return 1;
  }
  PaletteCopy copy = palette_copy(palette);
  // On this return, as on the one for a palette without entries, the handle still belongs to the
  // caller.
  if (!copy) return 0;
  // A nonzero use_default_mode means static mode 0; otherwise the current mode continues.
  int ok = color_install_palette(copy, use_default_mode ? 0 : g.static_mode);
  pmem_free(copy);
  if (palette != g.palette) pgdi_delete_object(palette);
  return ok;
}

uint32_t color_get_piece_palette(GdiId* palette) {
  if (palette) *palette = 0;
  // The built copy and its id are kept, so later calls skip the property and the building until
  // color_forget_piece_palette is called.
  if (!g.piece_copy) {
    PaletteCopy source = 0;
    if (piece_palette_copy(&source) != ERR_NONE) return 0;
    uint32_t id = 0;
    PaletteCopy built = color_build_palette(source, piece_static_mode(), &id);
    if (source) pmem_free(source);
    if (!built) return 0;
    g.piece_copy = built;
    g.piece_id = id;
  }
  // Each call makes a new palette object for the caller to delete. A null pointer asks for the id
  // alone.
  if (palette) {
    *palette = palette_from_copy(g.piece_copy);
    if (!*palette) return 0;
  }
  return g.piece_id;
}

// Needed after the piece, its palette or its static mode changes, or color_get_piece_palette goes
// on answering with the old one.
void color_forget_piece_palette() {
  if (g.piece_copy) pmem_free(g.piece_copy);
  g.piece_copy = 0;
  g.piece_id = 0;
}

void color_activate() {
  g.active = true;
  // Without an open piece only the flag is set; the static colours are not switched.
  if (piece_open() && g.palette && !g.static_replaced) set_static_use(false);
}

void color_deactivate() {
  g.active = false;
  // Restoring works through the current palette, so this must come before color_delete_palette:
  // set_static_use does nothing without one.
  if (g.static_replaced) set_static_use(true);
}

void color_delete_palette() {
  if (g.palette) pgdi_delete_object(g.palette);
  g.palette = 0;
  g.id = 0;
}

MemHandle color_save_palette(int32_t* size) {
  std::vector<PgdiPaletteEntry> entries;
  // A palette installed without a caller's copy is saved as a count of 0 with its mode, and
  // restoring then loads the piece's palette again.
  if (g.palette && !g.builtin) {
    entries.resize(static_cast<size_t>(ppal_entry_count(g.palette)));
    if (!entries.empty()) ppal_get_entries(g.palette, 0, static_cast<int32_t>(entries.size()), entries.data());
  }
  size_t bytes = COLOR_SAVED_HEADER + 4 * entries.size();
  // The zero fill supplies the two leading bytes that color_restore_palette takes as the mark of a
  // saved palette.
  MemHandle block = pmem_alloc(bytes, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  PmemLock lock(block);
  uint8_t* p = lock.data();
  uint32_t mode = static_cast<uint32_t>(g.static_mode);
  for (int i = 0; i < 4; ++i) p[2 + i] = static_cast<uint8_t>(mode >> (8 * i));
  // From byte 6 on the block has the layout of a PaletteCopy, which lets the restore copy it out
  // in one piece.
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

ErrorCode color_restore_palette(MemHandle block) {
  if (!block) return color_reset_palette();
  size_t size = pmem_size(block);
  ErrorCode error = ERR_NONE;
  PaletteCopy copy = 0;
  int32_t mode = 0;
  bool install = false;
  {
    PmemLock lock(block);
    const uint8_t* p = lock.data();
    if (!p || size < 2) {
      // A nonzero mark, tested next, is no error: it leads to a plain reset. Blocks that are too
      // short or inconsistent also reset, but report damage.
      error = ERR_FILE_DAMAGED;
    } else if ((p[0] | p[1]) != 0) {
      // Marked otherwise: not a palette of ours.
    } else if (size < static_cast<size_t>(COLOR_SAVED_HEADER)) {
      error = ERR_FILE_DAMAGED;
    } else {
      uint32_t raw = static_cast<uint32_t>(p[2] | (p[3] << 8) | (p[4] << 16)) | (static_cast<uint32_t>(p[5]) << 24);
      size_t count = static_cast<size_t>(p[8] | (p[9] << 8));
      // The mode must be 0 or 1 and the counted entries must fit, before anything is allocated or
      // copied.
      if (raw > 1 || (p[6] | (p[7] << 8)) != PAL_VERSION || COLOR_SAVED_HEADER + 4 * count > size) {
        error = ERR_FILE_DAMAGED;
      } else {
        mode = static_cast<int32_t>(raw);
        // With a count of 0 the copy stays null, which makes color_install_palette use the piece's
        // palette.
        if (count > 0) {
          copy = pmem_alloc(4 + 4 * count, PMEM_MOVABLE);
          // Unlike the other failures, this one returns without a reset, so the current palette
          // stays.
          if (!copy) return ERR_OUT_OF_MEMORY;
          PmemLock out(copy);
          std::memcpy(out.data(), p + 6, 4 + 4 * count);
        }
        install = true;
      }
    }
  }
  if (install) {
    int ok = color_install_palette(copy, mode);
    if (copy) pmem_free(copy);
    if (ok) return ERR_NONE;
  }
  ErrorCode reset = color_reset_palette();
  // Damage found in the block takes precedence over the outcome of the reset. If only the install
  // failed, the reset's result is returned.
  return error ? error : reset;
}

void color_reset_state() {
  // The palette and the kept copy are released before g is overwritten, or their handles would be
  // lost. The saved system colours go too, so color_deactivate belongs before this call.
  color_delete_palette();
  color_forget_piece_palette();
  g = State{};
}
