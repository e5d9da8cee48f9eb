// Recorded pictures: commands read back as recorded, damaged blocks read
// only as far as whole commands go, and drawing scaled into a rectangle.
#include "platform/ppict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"

namespace {

// Records one glyph and two texts, the last of them empty, since an empty text must still count as
// a command. The caller owns the block returned and frees it with pmem_free.
MemHandle sample() {
  PpictRecorder recorder(300, 111);
  recorder.glyph(134, 4, 32, 8);
  recorder.text_centred(150, 40, 13, 700, "Icon 'Count'");
  recorder.text_centred(150, 55, 11, 400, "");
  return recorder.finish();
}

TEST(Ppict, CommandsReadBackAsRecorded) {
  MemHandle block = sample();
  ASSERT_NE(block, 0u);
  int32_t width = 0, height = 0;
  std::vector<PpictCommand> commands = ppict_commands(block, &width, &height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 111);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].kind, PPICT_GLYPH);
  EXPECT_EQ(commands[0].x, 134);
  EXPECT_EQ(commands[0].value, 8);
  EXPECT_EQ(commands[1].text, "Icon 'Count'");
  // The value field depends on the kind: here it is the fourth argument of text_centred, for the
  // glyph above the last argument of glyph.
  EXPECT_EQ(commands[1].value, 700);
  EXPECT_EQ(commands[2].text, "");
  pmem_free(block);
}

TEST(Ppict, ACutBlockReadsOnlyItsWholeCommands) {
  MemHandle block = sample();
  const size_t full = pmem_size(block);
  // Every length from nothing to the full block: never a command past the end.
  for (size_t length = 0; length <= full; ++length) {
    // Length 0 still gets one zeroed byte, so there is a real block to read.
    MemHandle cut = pmem_alloc(length ? length : 1, PMEM_MOVABLE | PMEM_ZEROINIT);
    std::memcpy(pmem_lock(cut), pmem_lock(block), length);
    pmem_unlock(block);
    pmem_unlock(cut);
    const size_t n = ppict_commands(cut).size();
    EXPECT_LE(n, 3u);
    // Losing even the last byte must cost a command, as the block ends with the third one.
    if (length < full) {
      EXPECT_LT(n, 3u) << length;
    }
    pmem_free(cut);
  }
  pmem_free(block);
}

TEST(Ppict, PlayingDrawsInsideTheRectangleOnly) {
  MemHandle block = sample();
  GdiId bitmap = pbmp_create(200, 100, 32);
  GdiId dc = pdc_create_memory(0);
  GdiId old = pdc_select_bitmap(dc, bitmap);
  // Starts all white, so any other pixel was drawn by ppict_play.
  pblt_patblt(dc, 0, 0, 200, 100, PBLT_WHITENESS);
  // The picture of 300 by 111 goes into 100 by 37, a third of its size.
  ASSERT_TRUE(ppict_play(dc, block, 50, 20, 150, 57, "DejaVu Sans"));
  auto white = [&](int32_t x, int32_t y) { return pblt_get_pixel(dc, x, y) == 0x00FFFFFFu; };
  int drawn = 0;
  for (int32_t y = 0; y < 100; ++y) {
    for (int32_t x = 0; x < 200; ++x) {
      if (white(x, y)) continue;
      ++drawn;
      // Text may run slightly over the rectangle: 10 pixels are allowed at either side and 3
      // below, but none above.
      EXPECT_TRUE(x >= 40 && x < 160 && y >= 20 && y < 60) << x << "," << y;
    }
  }
  // Without this check a picture that drew nothing would pass.
  EXPECT_GT(drawn, 0);
  EXPECT_FALSE(ppict_play(dc, 0, 0, 0, 10, 10, nullptr));
  // The bitmap has to be out of the DC before it is deleted, so the old one is selected back
  // first.
  pdc_select_bitmap(dc, old);
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
  pmem_free(block);
}

}  // namespace
