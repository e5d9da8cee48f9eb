#include "graphics/color.h"

#include <gtest/gtest.h>

#include "graphics/pal.h"
#include "graphics/patt.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

namespace {

struct Entry {
  uint8_t r, g, b, flags;
};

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

bool same(const Entry& a, const Entry& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class ColorTest : public testing::Test {
 protected:
  void SetUp() override {
    color_reset_state();
    pgdi_set_screen_depth(8);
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
  for (int i = 0; i < 236; ++i) entries.push_back({static_cast<uint8_t>(i + 10), 0x5A, static_cast<uint8_t>(0x30 + i % 7), 0});
  for (size_t i = 0; i < 20; ++i) {
    Entry near = static_entry(i);
    near.b = near.b > 0 ? static_cast<uint8_t>(near.b - 1) : 1;
    entries.insert(entries.begin() + static_cast<ptrdiff_t>(i * 12), near);
  }
  ASSERT_EQ(entries.size(), 256u);
  PaletteCopy copy = make_copy(entries);
  uint32_t id = 0;
  PaletteCopy built = color_build_palette(copy, 1, &id);
  ASSERT_NE(built, 0u);
  std::vector<Entry> out = read_copy(built);
  ASSERT_EQ(out.size(), 256u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(same(out[i], static_entry(i))) << i;
    EXPECT_TRUE(same(out[246 + i], static_entry(10 + i))) << i;
    EXPECT_EQ(out[i].flags, 0);
  }
  for (int i = 0; i < 236; ++i) {
    EXPECT_EQ(out[static_cast<size_t>(10 + i)].r, i + 10) << i;
    EXPECT_EQ(out[static_cast<size_t>(10 + i)].flags, PGDI_PC_NOCOLLAPSE);
  }
  EXPECT_EQ(id, color_palette_checksum(built));
  pmem_free(built);
  pmem_free(copy);
}

TEST_F(ColorTest, DuplicatesAndReservedColoursGo) {
  PaletteCopy copy = make_copy({{0, 0, 0, 0}, {1, 2, 3, 0}, {0, 0, 0, 0}, {1, 2, 3, 0}, {9, 9, 9, 0}});
  PaletteCopy built = color_build_palette(copy, 1, nullptr);
  std::vector<Entry> out = read_copy(built);
  EXPECT_TRUE(same(out[10], {1, 2, 3, 0}));
  EXPECT_TRUE(same(out[11], {9, 9, 9, 0}));
  EXPECT_TRUE(same(out[12], {0, 0, 0, 0}));  // unused
  EXPECT_EQ(out[12].flags, PGDI_PC_NOCOLLAPSE);
  pmem_free(built);
  // Static mode 0 reserves only black (entry 0) and white (entry 255).
  built = color_build_palette(copy, 0, nullptr);
  out = read_copy(built);
  EXPECT_TRUE(same(out[0], {0, 0, 0, 0}));
  EXPECT_EQ(out[0].flags, 0);
  EXPECT_TRUE(same(out[1], {1, 2, 3, 0}));
  EXPECT_TRUE(same(out[255], {255, 255, 255, 0}));
  EXPECT_EQ(out[255].flags, 0);
  for (size_t i = 1; i < 255; ++i) EXPECT_EQ(out[i].flags, PGDI_PC_NOCOLLAPSE) << i;
  pmem_free(built);
  pmem_free(copy);
  // A block whose count passes its size is refused.
  PaletteCopy bad = make_copy({{1, 1, 1, 0}});
  {
    PmemLock lock(bad);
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
  EXPECT_EQ(ppal_entry_count(palette), 256);
  GdiId dc = pdc_get_screen();
  EXPECT_EQ(color_realize_palette(dc), 2);
  EXPECT_EQ(color_realize_palette(dc), 0);
  color_set_background_mode(1);
  EXPECT_EQ(color_get_background_mode(), 1);
  color_set_background_mode(0);
  EXPECT_EQ(color_get_background_mode(), 0);
  int32_t size = 0;
  MemHandle saved = color_save_palette(&size);
  ASSERT_NE(saved, 0u);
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
  EXPECT_EQ(color_get_icon_color(3), 0x00FF00u);
  EXPECT_EQ(color_get_icon_color(0), 0xFFFFFFu);
  EXPECT_EQ(color_get_icon_color(6), 0u);
  uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(patt_find_pattern(ones), 4);
  uint8_t solid[8] = {};
  EXPECT_EQ(patt_find_pattern(solid), 7);
  uint8_t odd[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(patt_find_pattern(odd), 0);
  uint8_t got[8];
  ASSERT_TRUE(patt_get_pattern(35, got));
  EXPECT_EQ(got[0], 0x7D);
  EXPECT_EQ(got[7], 0xFE);
  EXPECT_FALSE(patt_get_pattern(36, got));
  PaletteCopy big = color_builtin_palette(8);
  std::vector<Entry> e = read_copy(big);
  ASSERT_EQ(e.size(), 256u);
  EXPECT_TRUE(same(e[0], {0xFF, 0xFF, 0xFF, 0}));
  EXPECT_TRUE(same(e[1], {0xFF, 0xFF, 0xCC, 0}));
  EXPECT_TRUE(same(e[214], {0x00, 0x00, 0x33, 0}));
  EXPECT_TRUE(same(e[215], {0xEE, 0, 0, 0}));
  EXPECT_TRUE(same(e[254], {0x11, 0x11, 0x11, 0}));
  EXPECT_TRUE(same(e[255], {0, 0, 0, 0}));
  pmem_free(big);
  PaletteCopy small = color_builtin_palette(4);
  e = read_copy(small);
  ASSERT_EQ(e.size(), 16u);
  EXPECT_TRUE(same(e[7], {0xC0, 0xC0, 0xC0, 0}));
  pmem_free(small);
}

TEST_F(ColorTest, PaletteQueries) {
  EXPECT_EQ(pal_get_color_depth(), 8);
  std::vector<PgdiPaletteEntry> entries = {{1, 2, 3, 4}, {250, 251, 252, 0}};
  GdiId palette = ppal_create(entries);
  EXPECT_EQ(pal_get_entry_count(palette), 2);
  EXPECT_EQ(pal_get_entry_color(palette, 1), pgdi_rgb(250, 251, 252));
  EXPECT_EQ(pal_get_entry_color(palette, 2), 0u);
  PaletteCopy copy = palette_copy(palette);
  std::vector<Entry> e = read_copy(copy);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].flags, 4);
  pmem_free(copy);
  pgdi_delete_object(palette);
  EXPECT_EQ(pal_nearest_system_index(0xFFFFFF), 255);
  EXPECT_EQ(pal_nearest_system_index(0x000001), 0);
  pgdi_set_screen_depth(4);
  EXPECT_EQ(pal_nearest_system_index(0xFEFEFE), 15);
  pgdi_set_screen_depth(32);
  EXPECT_EQ(pal_nearest_system_index(0xFFFFFF), -1);
  EXPECT_EQ(pal_get_color_depth(), 32);
}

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

}  // namespace
