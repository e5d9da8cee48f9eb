// The clipboard wrappers: text put on an emptied clipboard, formats found in
// the clipboard's own order, data lists freed by kind, palettes made from
// stored copies.
#include "desk/clp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/pigfmt.h"
#include "platform/pbmp.h"
#include "platform/ppal.h"
#include "shell/mainwnd.h"

namespace {

// The clipboard is shared by all tests in the process. Resetting it on both sides keeps formats,
// or a clipboard left open by a failed assertion, from reaching the next test.
class ClpTest : public testing::Test {
 protected:
  void SetUp() override { pclip_reset(); }
  void TearDown() override { pclip_reset(); }
};

// The block is one byte longer than the text and zero-filled, so the copied bytes always end in a
// zero. The caller gets the handle and passes it on or frees it.
MemHandle clp_test_block(const std::string& bytes) {
  MemHandle h = pmem_alloc(bytes.size() + 1, PMEM_MOVABLE | PMEM_ZEROINIT);
  PmemLock lock(h);
  std::memcpy(lock.data(), bytes.data(), bytes.size());
  return h;
}

// Reads up to the first zero byte, so the block must hold a terminated text. A handle that cannot
// be locked gives an empty string and fails the comparison instead of crashing the test.
std::string clp_test_text_of(uint32_t block) {
  PmemLock lock(block);
  return lock ? std::string(reinterpret_cast<const char*>(lock.data())) : std::string();
}

TEST_F(ClpTest, PutTextEmptiesTheClipboardAndLeavesItClosed) {
  ASSERT_TRUE(clp_open());
  ASSERT_TRUE(pclip_empty());
  // A format other than text goes in first. Had clp_put_text only added its text, the count below
  // would be 2 and not 1.
  ASSERT_TRUE(clp_set_data(PCLIP_DIB, clp_test_block("old")));
  clp_close();

  EXPECT_EQ(clp_put_text("Korvana icons"), 1);
  EXPECT_FALSE(pclip_is_open());
  EXPECT_EQ(pclip_count_formats(), 1u) << "what was there before is gone";
  ASSERT_TRUE(clp_open());
  EXPECT_EQ(clp_test_text_of(clp_get_data(PCLIP_TEXT)), "Korvana icons");
  clp_close();

  // Another program holds the clipboard: nothing changes.
  pclip_set_held_elsewhere(true);
  EXPECT_EQ(clp_put_text("lost"), 0);
  pclip_set_held_elsewhere(false);
  // Open already (by whoever): the clipboard cannot be opened again.
  ASSERT_TRUE(clp_open());
  // The refused call must not close the clipboard on its way out, since it was not the one that
  // opened it.
  EXPECT_EQ(clp_put_text("lost"), 0);
  EXPECT_TRUE(pclip_is_open()) << "the opener's clipboard stays open";
  EXPECT_EQ(clp_test_text_of(clp_get_data(PCLIP_TEXT)), "Korvana icons");
  clp_close();
}

TEST_F(ClpTest, TheOwnerIsTheMainWindow) {
  // 77 is just a number to recognise; no window with that id is created.
  main_set_window(77);
  EXPECT_EQ(clp_put_text("x"), 1);
  EXPECT_EQ(pclip_owner(), 77u);
  // The main window is kept outside the fixture and the clipboard reset does not name it, so the
  // test puts it back itself.
  main_set_window(0);
}

TEST_F(ClpTest, FindFormatAnswersInTheClipboardsOrder) {
  const uint32_t pim = clp_display_list_format();
  ASSERT_TRUE(clp_open());
  ASSERT_TRUE(pclip_empty());
  ASSERT_TRUE(clp_set_data(PCLIP_TEXT, clp_test_block("t")));
  // Announces the format without giving any data, and it still takes its place in the order: text,
  // DIB, display list.
  ASSERT_TRUE(clp_set_delayed_format(PCLIP_DIB));
  ASSERT_TRUE(clp_set_data(pim, clp_test_block("list")));
  clp_close();

  struct Case {
    std::vector<uint32_t> wanted;  // without the terminating 0
    uint32_t found;
  };
  // The first case lists the formats in the reverse of the clipboard's order. The search goes
  // through the clipboard, meets text first and answers text, although the caller named it last.
  const Case cases[] = {
      {{pim, PCLIP_DIB, PCLIP_TEXT}, PCLIP_TEXT},  // the clipboard's order, not the list's
      {{pim, PCLIP_DIB}, PCLIP_DIB},               // an announced format counts
      {{pim}, pim},
      {{PCLIP_BITMAP, PCLIP_METAFILEPICT}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> list = c.wanted;
    // The search stops at a 0, so even the empty case passes a list with that one element.
    list.push_back(0);
    EXPECT_EQ(clp_find_format(list.data()), c.found) << list.size();
    // Asking whether a format is there must agree with the search in every case, the ones that
    // find nothing included.
    EXPECT_EQ(clp_has_format(list.data()), c.found != 0) << list.size();
    EXPECT_FALSE(pclip_is_open()) << "opened for the look and closed again";
  }

  const uint32_t text_only[] = {PCLIP_TEXT, 0};
  ASSERT_TRUE(clp_open());
  EXPECT_EQ(clp_find_format(text_only), PCLIP_TEXT);
  EXPECT_TRUE(pclip_is_open()) << "a clipboard the caller opened stays open";
  clp_close();

  pclip_set_held_elsewhere(true);
  // A clipboard that cannot be opened gives the same 0 as one without a wanted format; the caller
  // cannot tell the two apart.
  EXPECT_EQ(clp_find_format(text_only), 0u);
  pclip_set_held_elsewhere(false);
}

TEST_F(ClpTest, NullDataIsNotHandedOver) {
  ASSERT_TRUE(clp_open());
  ASSERT_TRUE(pclip_empty());
  // On Windows a null handle given to the clipboard means that the data will follow later. The
  // wrapper refuses it, so announcing a format takes the separate call below.
  EXPECT_FALSE(clp_set_data(PCLIP_TEXT, 0));
  EXPECT_FALSE(pclip_has_format(PCLIP_TEXT));
  EXPECT_TRUE(clp_set_delayed_format(PCLIP_TEXT));
  EXPECT_TRUE(pclip_has_format(PCLIP_TEXT));
  clp_close();
}

TEST_F(ClpTest, FreeingADataListFreesEachHandleByItsFormat) {
  // Three bitmaps for three routes to a bitmap: named directly, named under the display format,
  // and named inside a metafile picture. Each must be deleted and not freed as memory.
  const GdiId bitmap = pbmp_create(4, 4, 32);
  const GdiId shown_bitmap = pbmp_create(4, 4, 32);
  const GdiId pictured = pbmp_create(4, 4, 32);
  // A metafile picture of the bitmap form: mapping mode 1, size, picture.
  const MemHandle picture = pmem_alloc(16, PMEM_MOVABLE | PMEM_ZEROINIT);
  {
    // The inner scope ends the lock before the block is handed on. Its 16 bytes are four 32-bit
    // values, with the handle of the picture at offset 12.
    PmemLock lock(picture);
    pigfmt_put32(lock.data(), 1);
    pigfmt_put32(lock.data() + 4, 4);
    pigfmt_put32(lock.data() + 8, 4);
    pigfmt_put32(lock.data() + 12, static_cast<int32_t>(pictured));
  }
  const MemHandle shown_picture = pmem_alloc(16, PMEM_MOVABLE | PMEM_ZEROINIT);  // names no picture
  const MemHandle text = clp_test_block("text");
  const MemHandle private_data = clp_test_block("private");

  DynArray list;
  ASSERT_EQ(wbs_create(&list, sizeof(ClpData), nullptr), 1);
  // The shown picture holds a 0 where its handle would be, and the last entry has no data at all.
  // Both must be passed over without upsetting the rest.
  const ClpData entries[] = {{static_cast<int32_t>(PCLIP_TEXT), text},
                             {static_cast<int32_t>(PCLIP_BITMAP), bitmap},
                             {static_cast<int32_t>(CLP_DSPBITMAP), shown_bitmap},
                             {static_cast<int32_t>(PCLIP_METAFILEPICT), picture},
                             {static_cast<int32_t>(CLP_DSPMETAFILEPICT), shown_picture},
                             {static_cast<int32_t>(clp_register_format("Korvana private")), private_data},
                             {static_cast<int32_t>(PCLIP_TEXT), 0}};
  for (const ClpData& e : entries) ASSERT_GT(wbs_append(&list, &e), 0u);
  // Freeing the list sets its block to 0, so the handle is noted first to check that the memory
  // really went.
  const MemHandle list_block = list.block;

  clp_free_data_list(&list);
  PbmpInfo info{};
  for (GdiId object : {bitmap, shown_bitmap, pictured}) EXPECT_FALSE(pbmp_get_info(object, &info)) << object;
  for (MemHandle block : {picture, shown_picture, text, private_data, list_block}) {
    EXPECT_FALSE(pmem_is_valid(block)) << block;
  }
  EXPECT_EQ(list.block, 0u);
  EXPECT_EQ(wbs_count(&list), 0u);
}

TEST_F(ClpTest, PalettesComeFromSoundCopiesOnly) {
  // Builds a stored palette: two version bytes, the count with its low byte first, then four bytes
  // an entry. The count written and the entries really present are separate arguments, so a copy
  // can claim more than it holds.
  auto copy_of = [](uint16_t count, size_t entries_present) {
    MemHandle h = pmem_alloc(4 + 4 * entries_present, PMEM_MOVABLE | PMEM_ZEROINIT);
    PmemLock lock(h);
    uint8_t* p = lock.data();
    p[0] = 0x00;
    p[1] = 0x03;
    p[2] = static_cast<uint8_t>(count);
    p[3] = static_cast<uint8_t>(count >> 8);
    for (size_t i = 0; i < entries_present; ++i) {
      p[4 + 4 * i] = static_cast<uint8_t>(10 * i);
      p[5 + 4 * i] = static_cast<uint8_t>(20 * i);
      p[6 + 4 * i] = static_cast<uint8_t>(30 * i);
    }
    return h;
  };
  const MemHandle good = copy_of(3, 3);
  const GdiId palette = clp_palette_from_copy(good);
  ASSERT_NE(palette, 0u);
  EXPECT_EQ(ppal_entry_count(palette), 3);
  PgdiPaletteEntry e[3]{};
  ppal_get_entries(palette, 0, 3, e);
  // Entry 2 was written as 10 * 2, 20 * 2 and 30 * 2. The unary plus turns the byte into an int,
  // so a failure prints a number and not a character.
  EXPECT_EQ(+e[2].red, 20);
  EXPECT_EQ(+e[2].green, 40);
  EXPECT_EQ(+e[2].blue, 60);
  pgdi_delete_object(palette);

  // 300 entries would need 4 + 4 * 300 = 1204 bytes, but the block was made with 12.
  const MemHandle short_copy = copy_of(300, 2);  // the count runs past the block
  const MemHandle empty_copy = copy_of(0, 0);
  EXPECT_EQ(clp_palette_from_copy(short_copy), 0u);
  EXPECT_EQ(clp_palette_from_copy(empty_copy), 0u);
  EXPECT_EQ(clp_palette_from_copy(0), 0u);
  // Making a palette does not use up its copy, neither on success nor on failure, so all three are
  // still the test's to free.
  for (MemHandle h : {good, short_copy, empty_copy}) pmem_free(h);
}

}  // namespace
