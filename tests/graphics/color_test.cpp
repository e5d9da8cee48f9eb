/*
 * Checks how palettes are built, installed, saved and restored with the screen depth set to 4, 8
 * or 32 bits. Test colours are packed into a palette block by make_copy, handed to the colour
 * functions, and unpacked by read_copy so that single entries can be compared. Screen depth and
 * current palette are shared between tests, so both fixtures reset the colour state, choose 8 bits
 * and capture the system palette before a test, and return to 32 bits after it. The second fixture
 * also opens a piece whose root node supplies the palette and colour properties.
 */
#include "graphics/color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../core/ndtest_util.h"
#include "core/ndgroup.h"
#include "graphics/pal.h"
#include "graphics/patt.h"
#include "platform/pdc.h"
#include "model/node.h"
#include "platform/ppal.h"

namespace {

struct Entry {
  uint8_t r, g, b, flags;
};

// Layout: a version word 0x300 and an entry count, both low byte first, then four bytes per entry.
// 256 entries give the count bytes 00 01 and a block of 4 + 1024 = 1028 bytes. The caller owns the
// block and has to free it.
PaletteCopy make_copy(const std::vector<Entry>& entries) {
  MemHandle block = pmem_alloc(4 + 4 * entries.size(), PMEM_MOVABLE);
  PmemLock lock(block);
  uint8_t* p = lock.data();
  p[0] = 0x00;
  p[1] = 0x03;
  p[2] = static_cast<uint8_t>(entries.size());
  p[3] = static_cast<uint8_t>(entries.size() >> 8);
  for (size_t i = 0; i < entries.size(); ++i) {
    p[4 + 4 * i] = entries[i].r;
    p[5 + 4 * i] = entries[i].g;
    p[6 + 4 * i] = entries[i].b;
    p[7 + 4 * i] = entries[i].flags;
  }
  return block;
}

// Unpacks a block without freeing it. The size check is "at least", so a block with spare bytes
// after its last entry still passes.
std::vector<Entry> read_copy(PaletteCopy copy) {
  PmemLock lock(copy);
  const uint8_t* p = lock.data();
  size_t count = static_cast<size_t>(p[2] | (p[3] << 8));
  EXPECT_EQ(p[0] | (p[1] << 8), 0x300);
  EXPECT_GE(pmem_size(copy), 4 + 4 * count);
  std::vector<Entry> out;
  for (size_t i = 0; i < count; ++i) out.push_back({p[4 + 4 * i], p[5 + 4 * i], p[6 + 4 * i], p[7 + 4 * i]});
  return out;
}

Entry static_entry(size_t i) {
  ColorRef c = PGDI_STATIC_COLORS[i];
  return {static_cast<uint8_t>(pgdi_red(c)), static_cast<uint8_t>(pgdi_green(c)), static_cast<uint8_t>(pgdi_blue(c)), 0};
}

// Flags are left out of the comparison, so a test that cares about them has to check them
// separately.
bool color_same(const Entry& a, const Entry& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class ColorTest : public testing::Test {
 protected:
  void SetUp() override {
    color_reset_state();
    pgdi_set_screen_depth(8);
    // The capture has to follow the depth change, because the answer 1 is expected for an 8-bit
    // screen. A failure here is fatal in SetUp, so googletest skips the test body.
    ASSERT_EQ(color_capture_system_palette(), 1);
  }
  void TearDown() override {
    color_reset_state();
    pgdi_set_screen_depth(32);
  }
};

TEST_F(ColorTest, AFullPaletteKeepsItsColoursFarthestFromTheStaticOnes) {
  // 236 colours far from every static colour, and 20 one step from one each.
  std::vector<Entry> entries;
  // Red runs from 10 to 245 without repeating, so the red value alone identifies an entry in the
  // result.
  for (int i = 0; i < 236; ++i) entries.push_back({static_cast<uint8_t>(i + 10), 0x5A, static_cast<uint8_t>(0x30 + i % 7), 0});
  for (size_t i = 0; i < 20; ++i) {
    Entry near = static_entry(i);
    // A blue of 0 goes up to 1 instead of down, because 0 - 1 would wrap to 255 and land far from
    // the static colour.
    near.b = near.b > 0 ? static_cast<uint8_t>(near.b - 1) : 1;
    // Insertions go from front to back, so each near colour keeps its index i * 12 (0, 12, up to
    // 228). The near colours are thus spread through the input, and dropping them cannot be a
    // matter of cutting off one end.
    entries.insert(entries.begin() + static_cast<ptrdiff_t>(i * 12), near);
  }
  ASSERT_EQ(entries.size(), 256u);
  PaletteCopy copy = make_copy(entries);
  uint32_t id = 0;
  PaletteCopy built = color_build_palette(copy, 1, &id);
  ASSERT_NE(built, 0u);
  std::vector<Entry> out = read_copy(built);
  ASSERT_EQ(out.size(), 256u);
  // The static colours are split: the first ten fill slots 0 to 9 and the last ten fill 246 to
  // 255, which leaves 236 slots between them.
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(color_same(out[i], static_entry(i))) << i;
    EXPECT_TRUE(color_same(out[246 + i], static_entry(10 + i))) << i;
    EXPECT_EQ(out[i].flags, 0);
  }
  // The far colours keep their input order, so red equals the slot number: slot 10 has red 10 and
  // slot 245 has red 245.
  for (int i = 0; i < 236; ++i) {
    EXPECT_EQ(out[static_cast<size_t>(10 + i)].r, i + 10) << i;
    EXPECT_EQ(out[static_cast<size_t>(10 + i)].flags, PGDI_PC_NOCOLLAPSE);
  }
  // The id is the checksum of the finished palette, not of the block it was built from.
  EXPECT_EQ(id, color_palette_checksum(built));
  pmem_free(built);
  pmem_free(copy);
}

TEST_F(ColorTest, DuplicatesAndReservedColoursGo) {
  PaletteCopy copy = make_copy({{0, 0, 0, 0}, {1, 2, 3, 0}, {0, 0, 0, 0}, {1, 2, 3, 0}, {9, 9, 9, 0}});
  PaletteCopy built = color_build_palette(copy, 1, nullptr);
  std::vector<Entry> out = read_copy(built);
  // Black is already reserved and the second {1, 2, 3} is a repeat, so two of the five entries
  // survive and take the first free slots, 10 and 11.
  EXPECT_TRUE(color_same(out[10], {1, 2, 3, 0}));
  EXPECT_TRUE(color_same(out[11], {9, 9, 9, 0}));
  EXPECT_TRUE(color_same(out[12], {0, 0, 0, 0}));  // unused
  // An unused slot is black like static entry 0, but it carries the no-collapse flag where a
  // reserved entry has flags 0.
  EXPECT_EQ(out[12].flags, PGDI_PC_NOCOLLAPSE);
  pmem_free(built);
  // Static mode 0 reserves only black (entry 0) and white (entry 255).
  built = color_build_palette(copy, 0, nullptr);
  out = read_copy(built);
  EXPECT_TRUE(color_same(out[0], {0, 0, 0, 0}));
  EXPECT_EQ(out[0].flags, 0);
  // With only slot 0 reserved at the low end, the first piece colour moves from slot 10 to slot 1.
  EXPECT_TRUE(color_same(out[1], {1, 2, 3, 0}));
  EXPECT_TRUE(color_same(out[255], {255, 255, 255, 0}));
  EXPECT_EQ(out[255].flags, 0);
  for (size_t i = 1; i < 255; ++i) EXPECT_EQ(out[i].flags, PGDI_PC_NOCOLLAPSE) << i;
  pmem_free(built);
  pmem_free(copy);
  // A block whose count passes its size is refused.
  PaletteCopy bad = make_copy({{1, 1, 1, 0}});
  {
    PmemLock lock(bad);
    // 50 entries would need 4 + 200 = 204 bytes, while the block was allocated with 8.
    lock.data()[2] = 50;
  }
  EXPECT_EQ(color_build_palette(bad, 1, nullptr), 0u);
  EXPECT_EQ(color_install_palette(bad, 1), 0);
  pmem_free(bad);
}

TEST_F(ColorTest, InstallingRealisingAndSaving) {
  EXPECT_EQ(color_get_palette(), 0u);
  PaletteCopy copy = make_copy({{1, 2, 3, 0}, {4, 5, 6, 0}});
  ASSERT_EQ(color_install_palette(copy, 1), 1);
  GdiId palette = color_get_palette();
  ASSERT_NE(palette, 0u);
  // Two entries went in, but on the 8-bit screen the built palette is filled up to 256.
  EXPECT_EQ(ppal_entry_count(palette), 256);
  GdiId dc = pdc_get_screen();
  EXPECT_EQ(color_realize_palette(dc), 2);
  // Nothing changes between the two calls, so the second one has to answer 0 after the first
  // answered 2.
  EXPECT_EQ(color_realize_palette(dc), 0);
  color_set_background_mode(1);
  EXPECT_EQ(color_get_background_mode(), 1);
  color_set_background_mode(0);
  EXPECT_EQ(color_get_background_mode(), 0);
  int32_t size = 0;
  MemHandle saved = color_save_palette(&size);
  ASSERT_NE(saved, 0u);
  // Ten bytes come before the entries, 10 + 1024 = 1034 in all. The palette block's own four-byte
  // header sits at offsets 6 to 9, so its version and count are read from there.
  EXPECT_EQ(size, 10 + 4 * 256);
  {
    PmemLock lock(saved);
    EXPECT_EQ(lock.data()[0] | lock.data()[1], 0);
    EXPECT_EQ(lock.data()[2], 1);  // static mode
    EXPECT_EQ(lock.data()[6] | (lock.data()[7] << 8), 0x300);
    EXPECT_EQ(lock.data()[8] | (lock.data()[9] << 8), 256);
  }
  pmem_free(saved);
  // The built-in palette is saved with no entries.
  ASSERT_EQ(color_install_palette(0, 1), 1);
  saved = color_save_palette(&size);
  EXPECT_EQ(size, 10);
  pmem_free(saved);
  ppal_select(dc, pgdi_stock(PgdiStock::kDefaultPalette), false);
  pdc_delete(dc);
  pmem_free(copy);
}

TEST_F(ColorTest, IconColoursPatternsAndBuiltInPalettes) {
  EXPECT_EQ(color_get_icon_color(3), 0x99CC99u);
  pgdi_set_screen_depth(4);
  // The same colour number picks from another set on a 16-colour display: number 3 turns from
  // 0x99CC99 into pure green.
  EXPECT_EQ(color_get_icon_color(3), 0x00FF00u);
  EXPECT_EQ(color_get_icon_color(0), 0xFFFFFFu);
  EXPECT_EQ(color_get_icon_color(6), 0u);
  uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(patt_find_pattern(ones), 4);
  uint8_t solid[8] = {};
  EXPECT_EQ(patt_find_pattern(solid), 7);
  uint8_t odd[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // 0 means that no pattern matches, so the numbers that can be found start above it.
  EXPECT_EQ(patt_find_pattern(odd), 0);
  uint8_t got[8];
  ASSERT_TRUE(patt_get_pattern(35, got));
  EXPECT_EQ(got[0], 0x7D);
  EXPECT_EQ(got[7], 0xFE);
  // 35 is accepted and 36 refused, which pins the upper end of the pattern numbers.
  EXPECT_FALSE(patt_get_pattern(36, got));
  PaletteCopy big = color_builtin_palette(8);
  std::vector<Entry> e = read_copy(big);
  ASSERT_EQ(e.size(), 256u);
  EXPECT_TRUE(color_same(e[0], {0xFF, 0xFF, 0xFF, 0}));
  EXPECT_TRUE(color_same(e[1], {0xFF, 0xFF, 0xCC, 0}));
  // Blue changes fastest in steps of 0x33, so the 6 * 6 * 6 = 216 combinations start with white at
  // 0 and reach 000033 at 214. The last one, black, is kept for slot 255, which is why 215 already
  // starts the EE0000 entries.
  EXPECT_TRUE(color_same(e[214], {0x00, 0x00, 0x33, 0}));
  EXPECT_TRUE(color_same(e[215], {0xEE, 0, 0, 0}));
  EXPECT_TRUE(color_same(e[254], {0x11, 0x11, 0x11, 0}));
  EXPECT_TRUE(color_same(e[255], {0, 0, 0, 0}));
  pmem_free(big);
  PaletteCopy small = color_builtin_palette(4);
  e = read_copy(small);
  ASSERT_EQ(e.size(), 16u);
  EXPECT_TRUE(color_same(e[7], {0xC0, 0xC0, 0xC0, 0}));
  pmem_free(small);
}

TEST_F(ColorTest, PaletteQueries) {
  EXPECT_EQ(pal_get_color_depth(), 8);
  std::vector<PgdiPaletteEntry> entries = {{1, 2, 3, 4}, {250, 251, 252, 0}};
  GdiId palette = ppal_create(entries);
  EXPECT_EQ(pal_get_entry_count(palette), 2);
  EXPECT_EQ(pal_get_entry_color(palette, 1), pgdi_rgb(250, 251, 252));
  // Index 2 is one past the end of this two-entry palette and answers 0, the same value as black.
  EXPECT_EQ(pal_get_entry_color(palette, 2), 0u);
  PaletteCopy copy = palette_copy(palette);
  std::vector<Entry> e = read_copy(copy);
  ASSERT_EQ(e.size(), 2u);
  // The flag byte has to survive the way from the palette object into the block.
  EXPECT_EQ(e[0].flags, 4);
  pmem_free(copy);
  pgdi_delete_object(palette);
  EXPECT_EQ(pal_nearest_system_index(0xFFFFFF), 255);
  EXPECT_EQ(pal_nearest_system_index(0x000001), 0);
  pgdi_set_screen_depth(4);
  EXPECT_EQ(pal_nearest_system_index(0xFEFEFE), 15);
  pgdi_set_screen_depth(32);
  // -1 reports that there is no system palette index at this depth; 0 could not serve, because it
  // is the index found for near-black above.
  EXPECT_EQ(pal_nearest_system_index(0xFFFFFF), -1);
  EXPECT_EQ(pal_get_color_depth(), 32);
}

// Runs without the fixture, so it sets and resets the state itself. At 32 bits the repeated black
// stays, the count stays 3 instead of growing to 256, and the flag of the last entry is kept. The
// result is still a block of its own, so both blocks are freed.
TEST(ColorPlainTest, WithoutPaletteDisplayTheBlockIsUsedAsItIs) {
  color_reset_state();
  pgdi_set_screen_depth(32);
  color_capture_system_palette();
  PaletteCopy copy = make_copy({{0, 0, 0, 0}, {0, 0, 0, 0}, {7, 8, 9, 1}});
  PaletteCopy built = color_build_palette(copy, 1, nullptr);
  std::vector<Entry> out = read_copy(built);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].flags, 1);
  pmem_free(built);
  pmem_free(copy);
  color_reset_state();
}

// Entries of the current palette.
std::vector<Entry> current_entries() {
  // palette_copy makes a new block on each call, so it is freed here once its entries are read.
  PaletteCopy copy = palette_copy(color_get_palette());
  std::vector<Entry> out = read_copy(copy);
  pmem_free(copy);
  return out;
}

// The id of a palette built from the built-in one in static mode 1.
uint32_t builtin_id(int32_t depth, int32_t mode = 1) {
  PaletteCopy builtin = color_builtin_palette(depth);
  uint32_t id = 0;
  // The result depends on the current screen depth as well as on the mode, so an id from here can
  // be compared only with a palette built under the same depth.
  PaletteCopy built = color_build_palette(builtin, mode, &id);
  pmem_free(built);
  pmem_free(builtin);
  return id;
}

TEST_F(ColorTest, WithoutAPieceTheDefaultColoursAndTheBuiltInPalette) {
  EXPECT_EQ(color_get_background(), 0xFFFFFFu);
  EXPECT_EQ(color_get_key_color(), 0xFF00FFu);
  EXPECT_EQ(color_reset_palette(), ERR_NONE);
  EXPECT_EQ(color_get_palette_id(), builtin_id(8));
  std::vector<Entry> e = current_entries();
  ASSERT_EQ(e.size(), 256u);
  EXPECT_TRUE(color_same(e[10], {0xFF, 0xFF, 0xCC, 0})) << "white is reserved, the cube follows it";
  GdiId palette = 0;
  EXPECT_EQ(color_get_piece_palette(&palette), builtin_id(8));
  EXPECT_EQ(ppal_entry_count(palette), 256);
  // The palette object handed out belongs to the caller and is separate from the current palette.
  pgdi_delete_object(palette);
  // A saved built-in palette has no entries and restores as the default.
  int32_t size = 0;
  MemHandle saved = color_save_palette(&size);
  EXPECT_EQ(size, COLOR_SAVED_HEADER);
  EXPECT_EQ(color_restore_palette(saved), ERR_NONE);
  EXPECT_EQ(color_get_palette_id(), builtin_id(8));
  pmem_free(saved);
}

// Opens file 1 on top of the colour setup. The world has to be set up before the file is created,
// and on the way out the colour state is reset while the world still exists.
class ColorPieceTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    color_reset_state();
    // Activation changes the system palette use and the system colours, so they are reset before
    // and after a test to keep one test from affecting the next.
    ppal_reset_system();
    pgdi_set_screen_depth(8);
    ASSERT_EQ(color_capture_system_palette(), 1);
    ASSERT_EQ(create(1, "colours.kvp"), 0);
  }
  void TearDown() override {
    color_reset_state();
    ppal_reset_system();
    pgdi_set_screen_depth(32);
    WorldTest::TearDown();
  }
  // Stores the value low byte first, so 0xAA123456 becomes 56 34 12 AA. A failed assertion here
  // leaves only this helper; the test goes on.
  void set_u32(uint16_t tag, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    ASSERT_EQ(ndgroup_set_prop(root_, tag, b, 4), 0);
  }
  // Property 36 receives the whole block, header included. The kept piece palette has to be
  // forgotten afterwards, or the old one would still be answered. The block stays with the caller.
  void set_piece_palette(PaletteCopy copy) {
    PmemLock lock(copy);
    ASSERT_EQ(ndgroup_set_prop(root_, 36, lock.data(), static_cast<uint32_t>(pmem_size(copy))), 0);
    color_forget_piece_palette();
  }
  // Set when the fixture is constructed, before SetUp creates file 1, so the id has to be
  // obtainable without the file being open.
  NodeId root_ = ndworld_node(1, NODE_ROOT);
  // Two distinct colours, one black that is already reserved and one repeat of the first, so a
  // build keeps two entries.
  std::vector<Entry> piece_ = {{0x12, 0x34, 0x56, 0}, {0x65, 0x43, 0x21, 0}, {0, 0, 0, 0}, {0x12, 0x34, 0x56, 0}};
};

TEST_F(ColorPieceTest, BackgroundAndKeyColourFromTheRoot) {
  EXPECT_EQ(color_get_background(), 0xFFFFFFu) << "absent";
  EXPECT_EQ(color_get_key_color(), 0xFF00FFu) << "absent";
  set_u32(26, 0xAA123456);
  set_u32(31, 0x77000000);
  EXPECT_EQ(color_get_background(), 0x123456u) << "top byte cleared";
  EXPECT_EQ(color_get_key_color(), 0u) << "black is a colour, not an absence";
  uint8_t short_value[2] = {1, 2};
  ASSERT_EQ(ndgroup_set_prop(root_, 31, short_value, 2), 0);
  EXPECT_EQ(color_get_key_color(), 0xFF00FFu) << "a value of another length";
  node_set_attr(root_, NODE_ATTR_WINDOW_COLOUR_BACKGROUND, 1);
  // The attribute takes precedence over the stored colour but does not erase it: once it is
  // cleared below, 0x123456 is back.
  EXPECT_EQ(color_get_background(), ppal_get_sys_color(5) & 0xFFFFFF);
  node_set_attr(root_, NODE_ATTR_WINDOW_COLOUR_BACKGROUND, 0);
  EXPECT_EQ(color_get_background(), 0x123456u);
}

TEST_F(ColorPieceTest, IconColoursThroughAttributes) {
  NodeId icon = node_create(1, NODE_DISPLAY, "shape", 0);
  ASSERT_NE(icon, 0u);
  EXPECT_EQ(color_get_icon_color_of(icon), 0);
  // Counting down starts with a value that differs from the fresh 0 and ends by writing 0 over 1,
  // so clearing the attribute is covered too.
  for (int32_t number = 5; number >= 0; --number) {
    SCOPED_TRACE(number);
    color_set_icon_color_of(icon, number);
    EXPECT_EQ(color_get_icon_color_of(icon), number);
    EXPECT_EQ(node_get_attr(icon, NODE_ATTR_COLOUR), number);
  }
  color_set_icon_color_of(icon, 3);
  EXPECT_EQ(color_get_icon_color(color_get_icon_color_of(icon)), 0x99CC99u);
}

TEST_F(ColorPieceTest, ThePiecePaletteBuiltOnThe8BitScreen) {
  PaletteCopy copy = make_copy(piece_);
  set_piece_palette(copy);
  ASSERT_EQ(color_reset_palette(), ERR_NONE);
  std::vector<Entry> e = current_entries();
  ASSERT_EQ(e.size(), 256u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(color_same(e[i], static_entry(i))) << i;
    EXPECT_TRUE(color_same(e[246 + i], static_entry(10 + i))) << i;
  }
  EXPECT_TRUE(color_same(e[10], piece_[0]));
  EXPECT_TRUE(color_same(e[11], piece_[1]));
  EXPECT_EQ(e[11].flags, PGDI_PC_NOCOLLAPSE);
  EXPECT_TRUE(color_same(e[12], {0, 0, 0, 0})) << "black was a duplicate of a reserved colour";
  uint32_t id = color_get_palette_id();
  EXPECT_NE(id, builtin_id(8));
  GdiId kept = 0;
  EXPECT_EQ(color_get_piece_palette(&kept), id);
  EXPECT_EQ(ppal_entry_count(kept), 256);
  pgdi_delete_object(kept);
  // The kept copy stays until forgotten, though the piece changes.
  node_set_attr(root_, NODE_ATTR_NO_SYSTEM_COLOURS, 1);
  // Passing null asks for the id alone, and no palette object has to be deleted.
  EXPECT_EQ(color_get_piece_palette(nullptr), id);
  color_forget_piece_palette();
  uint32_t id0 = color_get_piece_palette(nullptr);
  EXPECT_NE(id0, id);
  // With the no-static option set, the reset builds in static mode 0.
  ASSERT_EQ(color_reset_palette(), ERR_NONE);
  EXPECT_EQ(color_get_palette_id(), id0);
  e = current_entries();
  EXPECT_TRUE(color_same(e[1], piece_[0]));
  // On a 16-colour display the piece's palette is not used.
  pgdi_set_screen_depth(4);
  // The depth changes first, then the state is dropped and captured again, so that the reset below
  // works from the 16-colour display.
  color_reset_state();
  color_capture_system_palette();
  ASSERT_EQ(color_reset_palette(), ERR_NONE);
  EXPECT_EQ(ppal_entry_count(color_get_palette()), 16);
  pmem_free(copy);
}

TEST_F(ColorPieceTest, ADamagedPiecePaletteIsRefused) {
  // The second and third cases lack a usable count. 50 entries would need 204 bytes where 12 are
  // stored, and 65535 entries would need 262144 bytes where 8 are stored.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"count past the bytes", {0x00, 0x03, 50, 0, 1, 2, 3, 0, 4, 5, 6, 0}},
      {"no count", {0x00, 0x03}},
      {"count 0", {0x00, 0x03, 0, 0}},
      {"huge count", {0x00, 0x03, 0xFF, 0xFF, 1, 2, 3, 0}},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ndgroup_set_prop(root_, 36, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    color_forget_piece_palette();
    EXPECT_EQ(color_install_palette(0, 1), 0);
    // The reset reports the damage and still installs a palette, so the caller is not left without
    // one.
    EXPECT_EQ(color_reset_palette(), ERR_FILE_DAMAGED);
    EXPECT_EQ(color_get_palette_id(), builtin_id(8)) << "the built-in palette stands in";
    // Starts at a value other than 0, so the check below proves that the failing call clears it.
    GdiId palette = 7;
    EXPECT_EQ(color_get_piece_palette(&palette), 0u);
    EXPECT_EQ(palette, 0u);
  }
}

TEST_F(ColorPieceTest, SavingAndRestoring) {
  PaletteCopy copy = make_copy(piece_);
  set_piece_palette(copy);
  // The property has to hold its own bytes, because the block is gone before the reset reads the
  // palette.
  pmem_free(copy);
  ASSERT_EQ(color_reset_palette(), ERR_NONE);
  uint32_t piece_id = color_get_palette_id();
  PaletteCopy other = make_copy({{0x80, 0x81, 0x82, 0}});
  // Uses static mode 0 where the piece itself uses 1, so restoring has to bring back the mode as
  // well as the colours.
  ASSERT_EQ(color_install_palette(other, 0), 1);
  pmem_free(other);
  uint32_t other_id = color_get_palette_id();
  std::vector<Entry> other_entries = current_entries();
  int32_t size = 0;
  MemHandle saved = color_save_palette(&size);
  ASSERT_NE(saved, 0u);
  // Moves away from the saved palette first, so that the restore has something to change.
  ASSERT_EQ(color_reset_palette(), ERR_NONE);
  ASSERT_EQ(color_get_palette_id(), piece_id);
  EXPECT_EQ(color_restore_palette(saved), ERR_NONE);
  EXPECT_EQ(color_get_palette_id(), other_id) << "the built palette builds to itself";
  std::vector<Entry> e = current_entries();
  ASSERT_EQ(e.size(), other_entries.size());
  for (size_t i = 0; i < e.size(); ++i) EXPECT_TRUE(color_same(e[i], other_entries[i])) << i;
  MemHandle good = saved;

  // Damaged or foreign blocks reset the piece's palette.
  struct Case {
    const char* name;
    size_t size;  // 0: the whole block
    int offset;   // -1: none
    uint8_t value;
    ErrorCode expect;
  };
  // Offset 9 is the high byte of the count: 0x10 turns 256 into 4096 entries, which would need
  // 16394 bytes. At 200 bytes the count still says 256. A nonzero mark at offset 0 is not treated
  // as damage, so that case answers no error.
  const Case cases[] = {
      {"count past the bytes", 0, 9, 0x10, ERR_FILE_DAMAGED},
      {"cut short", 200, -1, 0, ERR_FILE_DAMAGED},
      {"shorter than its header", 6, -1, 0, ERR_FILE_DAMAGED},
      {"one byte", 1, -1, 0, ERR_FILE_DAMAGED},
      {"unknown static mode", 0, 2, 7, ERR_FILE_DAMAGED},
      {"wrong version", 0, 7, 0x04, ERR_FILE_DAMAGED},
      {"marked otherwise", 0, 0, 1, ERR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installs an unrelated palette before each case, so finding the piece's id afterwards proves
    // that the restore did the reset.
    PaletteCopy before = make_copy({{1, 1, 1, 0}});
    ASSERT_EQ(color_install_palette(before, 1), 1);
    pmem_free(before);
    size_t bytes = c.size ? c.size : static_cast<size_t>(size);
    MemHandle block = pmem_alloc(bytes, PMEM_MOVABLE);
    {
      PmemLock in(good);
      PmemLock out(block);
      std::memcpy(out.data(), in.data(), bytes);
      if (c.offset >= 0) out.data()[c.offset] = c.value;
    }
    EXPECT_EQ(color_restore_palette(block), c.expect);
    EXPECT_EQ(color_get_palette_id(), piece_id);
    pmem_free(block);
  }
  EXPECT_EQ(color_restore_palette(0), ERR_NONE);
  EXPECT_EQ(color_get_palette_id(), piece_id);
  pmem_free(good);
}

TEST_F(ColorPieceTest, ActivationSwitchesTheStaticUse) {
  node_set_attr(root_, NODE_ATTR_NO_SYSTEM_COLOURS, 1);
  ASSERT_EQ(color_reset_palette(), ERR_NONE);
  // Building a mode 0 palette does not touch the system use by itself; the switch comes with
  // activation.
  ASSERT_EQ(ppal_get_system_use(), PPAL_SYSPAL_STATIC);
  color_activate();
  EXPECT_EQ(ppal_get_system_use(), PPAL_SYSPAL_NOSTATIC);
  // Eleven of the 21 system elements turn white and the other ten turn black.
  const int32_t white[] = {0, 1, 3, 4, 5, 9, 11, 12, 14, 15, 20};
  for (int32_t element = 0; element < 21; ++element) {
    bool is_white = std::find(std::begin(white), std::end(white), element) != std::end(white);
    EXPECT_EQ(ppal_get_sys_color(element), is_white ? 0xFFFFFFu : 0u) << element;
  }
  color_deactivate();
  EXPECT_EQ(ppal_get_system_use(), PPAL_SYSPAL_STATIC);
  for (int32_t element = 0; element < 21; ++element) {
    EXPECT_EQ(ppal_get_sys_color(element), PGDI_DEFAULT_SYS_COLORS[static_cast<size_t>(element)]) << element;
  }
  // Installing while active switches at once; a static-mode-1 palette
  // brings the static colours back.
  color_activate();
  ASSERT_EQ(ppal_get_system_use(), PPAL_SYSPAL_NOSTATIC);
  ASSERT_EQ(color_install_palette(0, 1), 1);
  EXPECT_EQ(ppal_get_system_use(), PPAL_SYSPAL_STATIC);
  EXPECT_EQ(ppal_get_sys_color(2), PGDI_DEFAULT_SYS_COLORS[2]);
  // A palette given from outside, rebuilt in the default mode (0).
  GdiId given = ppal_create(std::vector<PgdiPaletteEntry>{{9, 8, 7, 0}});
  ASSERT_EQ(color_set_palette(given, 1, 0), 1);
  EXPECT_EQ(ppal_entry_count(given), 0) << "the given object is deleted";
  EXPECT_EQ(ppal_get_system_use(), PPAL_SYSPAL_NOSTATIC);
  EXPECT_TRUE(color_same(current_entries()[1], {9, 8, 7, 0}));
  // Taken as it is: id 0, the object kept as the current palette.
  given = ppal_create(std::vector<PgdiPaletteEntry>{{9, 8, 7, 0}});
  ASSERT_EQ(color_set_palette(given, 0, 1), 1);
  // The object now belongs to the colour code, so the test does not delete it as it does with the
  // palettes it is handed.
  EXPECT_EQ(color_get_palette(), given);
  EXPECT_EQ(color_get_palette_id(), 0u);
  color_deactivate();
  EXPECT_EQ(ppal_get_system_use(), PPAL_SYSPAL_STATIC);
}

}  // namespace
