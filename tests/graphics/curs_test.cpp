// Cursors: references and stored numbers, the standard cursors, the cursor
// shown and the piece's cursor, the visibility counter, custom cursors in
// both tables of a file (adding, counting, replacing, deleting, copying,
// rolling back), the other platform's form, cursor files and records as
// outside input, and the preview.
#include "graphics/curs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "core/message.h"
#include "core/resed.h"
#include "core/rgroup.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pcursor.h"
#include "platform/pdc.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"

namespace {

using CursBytes = std::vector<uint8_t>;

// Writes low byte first. A negative value is stored in two's complement, so -1 becomes FF FF,
// which the damage cases use. The vector must already reach at + 1.
void curs_put16(CursBytes& b, size_t at, int32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void curs_put32(CursBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A cursor record of this platform: every pixel transparent except the
// given ones ('#' black, 'o' white, 'x' inverting) at (x, y).
struct Pixel {
  int32_t x;
  int32_t y;
  char kind;
};
// Builds five header words (hot spot x and y, width, height, bits per pixel), then two planes of
// 32 rows with 4 bytes each: 128 bytes of AND mask followed by 128 bytes of XOR mask.
CursBytes record(int32_t hot_x, int32_t hot_y, std::initializer_list<Pixel> pixels = {}) {
  CursBytes b(CURS_RECORD_SIZE, 0);
  curs_put16(b, 0, hot_x);
  curs_put16(b, 2, hot_y);
  curs_put16(b, 4, 32);
  curs_put16(b, 6, 32);
  curs_put16(b, 8, 1);
  std::memset(&b[CURS_HEADER_SIZE], 0xFF, 128);  // AND all set, XOR all clear
  for (const Pixel& p : pixels) {
    // The leftmost pixel is the highest bit of its byte. Pixel (20, 0) is byte 20 / 8 = 2 with bit
    // 0x80 >> 4 = 0x08.
    size_t byte = static_cast<size_t>(p.y * 4 + p.x / 8);
    uint8_t bit = static_cast<uint8_t>(0x80 >> (p.x % 8));
    // AND and XOR bits together give the pixel: 0/0 black, 0/1 white, 1/1 inverting and 1/0
    // transparent. Black and white therefore clear the AND bit, while white and inverting set the
    // XOR bit.
    if (p.kind == '#' || p.kind == 'o') b[CURS_HEADER_SIZE + byte] &= static_cast<uint8_t>(~bit);
    if (p.kind == 'o' || p.kind == 'x') b[CURS_HEADER_SIZE + 128 + byte] |= bit;
  }
  return b;
}

// The caller owns the returned block and frees it.
MemHandle block(const CursBytes& bytes) {
  MemHandle h = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  std::memcpy(pmem_lock(h), bytes.data(), bytes.size());
  pmem_unlock(h);
  return h;
}

CursBytes block_bytes(MemHandle h) {
  CursBytes out(pmem_size(h));
  std::memcpy(out.data(), pmem_lock(h), out.size());
  pmem_unlock(h);
  return out;
}

// Answers a copy of one stored record, or an empty vector if the table has no such item, so that
// comparing with expected bytes fails without reading a null pointer.
CursBytes item(RecordKey key, uint16_t id) {
  uint32_t length = 0;
  uint8_t* data = rgroup_lock(key, id, &length);
  if (!data) return {};
  CursBytes out(data, data + length);
  fg_unlock_block(key, 0, data);
  return out;
}

// Starts the cursor code on a fresh world with file 1 open. The scripted dialog answers are
// cleared at both ends, so an answer one test did not use cannot reply to a dialog in the next.
// Cursors are shut down before the world goes.
class CursTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(curs_init(), 0);
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    pmodal_script_clear();
  }
  void TearDown() override {
    curs_shutdown();
    pmodal_script_clear();
    WorldTest::TearDown();
  }
  // The block is freed straight after the call, so the cursor code has to work from its own copy.
  // A refused record comes back as a reference of the standard kind.
  CursorRef add(int32_t file, const CursBytes& bytes) {
    MemHandle h = block(bytes);
    CursorRef ref = curs_add_cursor(file, h, static_cast<int32_t>(bytes.size()));
    pmem_free(h);
    return ref;
  }
  // An icon that carries a cursor: a push-button response.
  NodeId button(int32_t world) {
    NodeId n = node_create(world, NODE_CALC, "button", 0);
    // The record is copied out, changed in the copy and written back as a whole, so its other
    // fields stay as node_create made them.
    uint8_t image[NODE_MAX_RECORD] = {};
    const uint8_t* record = node_get_record(n);
    int32_t size = node_get_record_size(n, record);
    std::memcpy(image, record, static_cast<size_t>(size));
    uint32_t word0 = static_cast<uint32_t>(image[0] | image[1] << 8 | image[2] << 16 | image[3] << 24);
    // The response type is the low half of byte 3, bits 24 to 27. Clearing them before setting 7
    // keeps the high half: a byte 0x20 would become 0x27.
    word0 = (word0 & ~0x0F000000u) | (7u << 24);
    for (int i = 0; i < 4; ++i) image[i] = static_cast<uint8_t>(word0 >> (8 * i));
    EXPECT_EQ(node_write_record(n, image), 0);
    EXPECT_EQ(node_get_response_type(n), 7);
    return n;
  }
};

// Stored numbers 0 to 6 are standard cursors, and those from 51 on are custom ones with item
// number stored - 50. The reference id puts the file in the high 16 bits, so 51 in file 3 becomes
// 0x00030001. Numbers between the two ranges, and negative ones, read as the standard cursor 0.
TEST_F(CursTest, StoredNumbersReadAsReferences) {
  struct Case {
    int32_t file;
    int32_t stored;
    CursorRef ref;
  } cases[] = {
      {3, 51, {1, 0x00030001}}, {1, 52, {1, 0x00010002}}, {3, 7, {0, 0}}, {3, 50, {0, 0}},
      {1, 0, {0, 0}},           {1, 6, {0, 6}},           {1, 4, {0, 4}}, {1, -3, {0, 0}},
  };
  for (const Case& c : cases) {
    CursorRef ref = curs_make_ref(c.file, c.stored);
    EXPECT_TRUE(curs_ref_equal(ref, c.ref)) << c.file << " " << c.stored;
  }
  EXPECT_EQ(curs_pack_number(1, 0x00030001), 51);
  EXPECT_EQ(curs_pack_number(0, 5), 5);
  // Packing passes a standard number through unchanged, even 124, which lies above the start of
  // the custom range.
  EXPECT_EQ(curs_pack_number(0, 124), 124);
  EXPECT_FALSE(curs_ref_equal({0, 1}, {1, 1}));
}

TEST_F(CursTest, StandardCursorsHaveTheirHotSpots) {
  struct Case {
    int32_t n;
    int32_t hot_x;
    int32_t hot_y;
  } cases[] = {{CURS_CROSSHAIR, 15, 16}, {CURS_CROSS, 7, 7}, {CURS_NONE, 0, 0}, {CURS_HAND, 7, 0}};
  for (const Case& c : cases) {
    int32_t handle = curs_get_handle(CURS_STANDARD, c.n);
    const PCursorImage* image = pcursor_image(handle);
    ASSERT_NE(image, nullptr) << c.n;
    EXPECT_EQ(image->hot_x, c.hot_x) << c.n;
    EXPECT_EQ(image->hot_y, c.hot_y) << c.n;
    curs_set_standard(c.n);
    EXPECT_EQ(pwin_get_cursor(), handle);
  }
  // The crosshair's centre inverts; the plus sign's centre is transparent
  // inside inverting pixels; the empty cursor shows nothing at all.
  auto pixel = [](const PCursorImage* image, int32_t x, int32_t y) {
    size_t byte = static_cast<size_t>(y * 4 + x / 8);
    int bit = 7 - x % 8;
    // Puts the AND bit above the XOR bit: 0 is black, 1 white, 2 transparent and 3 inverting.
    return ((image->and_plane[byte] >> bit) & 1) << 1 | ((image->xor_plane[byte] >> bit) & 1);
  };
  const PCursorImage* cross = pcursor_image(curs_get_handle(CURS_STANDARD, CURS_CROSSHAIR));
  EXPECT_EQ(pixel(cross, 15, 16), 3);
  const PCursorImage* plus = pcursor_image(curs_get_handle(CURS_STANDARD, CURS_CROSS));
  EXPECT_EQ(pixel(plus, 7, 7), 2);
  EXPECT_EQ(pixel(plus, 6, 7), 3);
  const PCursorImage* none = pcursor_image(curs_get_handle(CURS_STANDARD, CURS_NONE));
  // An AND plane of all ones with a clear XOR plane leaves the background as it is at every pixel.
  for (uint8_t b : none->and_plane) EXPECT_EQ(b, 0xFF);
  for (uint8_t b : none->xor_plane) EXPECT_EQ(b, 0);
  const PCursorImage* hand = pcursor_image(curs_get_handle(CURS_STANDARD, CURS_HAND));
  EXPECT_NE(pixel(hand, 7, 0), 2);  // the fingertip shows
  const PCursorImage* help = pcursor_image(pcursor_load_program(124));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->hot_x, 0);
  EXPECT_EQ(pixel(help, 0, 0), 0);
}

TEST_F(CursTest, SettingAStandardCursorAnswersThePreviousOne) {
  EXPECT_EQ(curs_set_standard(CURS_WAIT), 0);
  EXPECT_EQ(pwin_get_cursor(), PWIN_CURSOR_WAIT);
  EXPECT_EQ(curs_set_standard(124), CURS_WAIT);  // by resource number
  EXPECT_EQ(pwin_get_cursor(), pcursor_load_program(124));
  EXPECT_TRUE(curs_ref_equal(curs_get_current(), {0, 124}));
  EXPECT_EQ(curs_set_standard(CURS_IBEAM), 124);
  int32_t previous = pwin_get_cursor();
  // This call answers the previous cursor as a window handle, whereas curs_set_standard answers it
  // as a number.
  EXPECT_EQ(cursor_set_resource(121), previous);
  EXPECT_EQ(pwin_get_cursor(), pcursor_load_program(121));
}

TEST_F(CursTest, VisibilityCounterIsSetNotCounted) {
  curs_set_piece_cursor({0, CURS_HAND});
  curs_show_cursor_function(0);
  curs_show_cursor_function(0);
  // Hiding through the function sets the counter to -1 instead of lowering it, so a second hide
  // changes nothing and one show is enough.
  EXPECT_EQ(curs_visibility(), -1);
  EXPECT_EQ(pwin_get_cursor(), 0);
  curs_show_cursor_function(1);
  EXPECT_EQ(curs_visibility(), 0);
  EXPECT_EQ(pwin_get_cursor(), curs_get_handle(0, CURS_HAND));
  // Steps count: two hides need two shows.
  curs_hide_step();
  curs_hide_step();
  EXPECT_EQ(curs_visibility(), -2);
  curs_show_step();
  EXPECT_EQ(pwin_get_cursor(), 0);
  curs_show_step();
  EXPECT_EQ(pwin_get_cursor(), curs_get_handle(0, CURS_HAND));
  curs_show_step();
  // A show step at 0 has no effect. If the counter could rise above 0, a later hide step would not
  // hide the cursor.
  EXPECT_EQ(curs_visibility(), 0);
  curs_hide_step();
  curs_hide_step();
  curs_hide_step();
  curs_hide();
  // Three steps brought the counter to -3; curs_hide sets it to -1 whatever it was before.
  EXPECT_EQ(curs_visibility(), -1);
  curs_reset_visibility();
  EXPECT_EQ(curs_visibility(), 0);
}

TEST_F(CursTest, SetCursorDoesNotOverwriteAResponsesCursor) {
  CursorRef custom = add(1, record(3, 4, {{3, 4, '#'}}));
  ASSERT_EQ(custom.kind, CURS_CUSTOM);
  curs_set_custom(custom);  // a response shows its cursor
  int32_t shown = pwin_get_cursor();
  ASSERT_EQ(shown, curs_get_handle(custom.kind, custom.id));
  // The cursor in the window is not the piece's own at this point, so the new number is remembered
  // and the window is left alone until the piece cursor is restored.
  curs_set_cursor_function(CURS_HAND);
  EXPECT_TRUE(curs_ref_equal(curs_get_piece_cursor(), {0, CURS_HAND}));
  EXPECT_EQ(pwin_get_cursor(), shown);
  curs_restore_piece_cursor();
  EXPECT_EQ(pwin_get_cursor(), curs_get_handle(0, CURS_HAND));
  // Now the piece cursor is shown, so the next SetCursor shows at once.
  curs_set_cursor_function(custom.id % 0x10000 + CURS_CUSTOM_BASE);
  EXPECT_EQ(pwin_get_cursor(), shown);
}

TEST_F(CursTest, CustomCursorIsStoredInBothTablesAndCounted) {
  CursBytes data = record(9, 2, {{0, 0, '#'}, {1, 0, 'o'}, {2, 0, 'x'}, {20, 0, '#'}});
  CursorRef ref = add(1, data);
  ASSERT_TRUE(curs_ref_equal(ref, {1, 0x00010001}));
  RecordKey key = cursor_table_key(1);
  RecordKey foreign = cursor_foreign_table_key(1);
  ASSERT_NE(key, 0u);
  ASSERT_NE(foreign, 0u);
  EXPECT_NE(key, foreign);
  EXPECT_EQ(item(key, 1), data);
  // A new cursor starts with count 1 in both tables, before any icon uses it. The two counts have
  // to move together from here on.
  EXPECT_EQ(rgroup_get_ref_count(key, 1), 1);
  EXPECT_EQ(rgroup_get_ref_count(foreign, 1), 1);
  const PCursorImage* image = pcursor_image(curs_get_handle(ref.kind, ref.id));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->hot_x, 9);
  EXPECT_EQ(image->hot_y, 2);

  NodeId icon = button(1);
  // Giving the cursor to an icon adds one reference in each table.
  curs_set_icon_cursor(icon, ref);
  EXPECT_TRUE(curs_ref_equal(curs_get_icon_cursor(icon), ref));
  EXPECT_EQ(rgroup_get_ref_count(key, 1), 2);
  EXPECT_EQ(rgroup_get_ref_count(foreign, 1), 2);
  curs_delete_cursor(ref);  // in use: stays
  EXPECT_EQ(rgroup_get_ref_count(key, 1), 2);

  // The reference survives saving and opening again, and the file's
  // cursors are made when it opens.
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "piece.kvp"), 0);
  EXPECT_TRUE(curs_ref_equal(curs_get_icon_cursor(icon), ref));
  // Byte 19 of the icon's record holds the stored number: item 1 is 51. It has no file number,
  // which is supplied again when the reference is read.
  EXPECT_EQ(node_get_record(icon)[19], 51);
  EXPECT_NE(curs_get_handle(ref.kind, ref.id), 0);
  // The keys are looked up again, since the file was closed and reopened in between.
  key = cursor_table_key(1);
  foreign = cursor_foreign_table_key(1);
  EXPECT_EQ(item(key, 1), data);

  // The last icon reference going keeps the cursor at count 1; only a
  // delete removes it, from both tables.
  curs_release_icon_cursor(icon);
  EXPECT_TRUE(curs_ref_equal(curs_get_icon_cursor(icon), {0, 0}));
  EXPECT_EQ(rgroup_get_ref_count(key, 1), 1);
  // The count is already 1, and a further release must not take it to 0; that step is left to
  // curs_delete_cursor.
  curs_release_ref(ref);
  EXPECT_EQ(rgroup_get_ref_count(key, 1), 1);
  EXPECT_EQ(rgroup_get_ref_count(foreign, 1), 1);
  curs_delete_cursor(ref);
  EXPECT_EQ(rgroup_get_ref_count(key, 1), 0);
  EXPECT_EQ(rgroup_get_ref_count(foreign, 1), 0);
  EXPECT_EQ(curs_get_handle(ref.kind, ref.id), 0);
  // Once its last cursor is gone, a file has neither table, and both slots read 0.
  EXPECT_EQ(ndworld_get_slot(1, CURS_TABLE_SLOT), 0);
  EXPECT_EQ(ndworld_get_slot(1, CURS_FOREIGN_TABLE_SLOT), 0);
  // The next add takes id 1 again.
  EXPECT_TRUE(curs_ref_equal(add(1, data), ref));
}

TEST_F(CursTest, OtherPlatformFormKeepsEveryPixelsMeaning) {
  // Pixel (15, 15) is the last one that fits the 16 x 16 form, and (16, 0) is the first one that
  // falls outside it.
  CursBytes data = record(20, 3, {{0, 0, '#'}, {1, 0, 'o'}, {2, 0, 'x'}, {15, 15, '#'}, {16, 0, '#'}});
  MemHandle h = block(data);
  MemHandle f = curs_make_foreign_form(h);
  ASSERT_NE(f, 0u);
  CursBytes foreign = block_bytes(f);
  pmem_free(f);
  pmem_free(h);
  ASSERT_EQ(foreign.size(), static_cast<size_t>(CURS_FOREIGN_SIZE));
  EXPECT_EQ(curs_check_record(foreign.data(), CURS_FOREIGN_SIZE), 2);
  // Header: the source's hot spot, 16 x 16 x 1.
  EXPECT_EQ(foreign[0], 20);
  EXPECT_EQ(foreign[2], 3);
  EXPECT_EQ(foreign[4], 16);
  EXPECT_EQ(foreign[6], 16);
  EXPECT_EQ(foreign[8], 1);
  // The form is 10 header bytes, 32 bytes of image, 32 of mask and 4 of hot spot, 78 in all.
  const uint8_t* image = &foreign[10];
  const uint8_t* mask = image + 32;
  // Row 0, first byte: black 1/1, white 0/1, inverting 1/0 (data/mask),
  // transparent 0/0.
  EXPECT_EQ(image[0], 0xA0);
  // Black at x 0 sets 0x80 in both bytes, white at x 1 sets 0x40 in the mask, and inverting at x 2
  // sets 0x20 in the image. That adds up to 0xA0 for the image and 0xC0 for the mask.
  EXPECT_EQ(mask[0], 0xC0);
  EXPECT_EQ(image[31] & 1, 1);  // (15, 15) black
  EXPECT_EQ(mask[31] & 1, 1);
  for (int i = 2; i < 32; ++i) {
    if (i != 31) {
      EXPECT_EQ(mask[i], 0) << i;  // column 16 is not in the form
    }
  }
  // The hot spot, big-endian y then x, each at most 16.
  const uint8_t* hot = mask + 32;
  EXPECT_EQ(hot[0] << 8 | hot[1], 3);
  // The header keeps the source's x of 20, while the trailing copy is limited to 16.
  EXPECT_EQ(hot[2] << 8 | hot[3], 16);
}

// Every header field out of range, a cut or padded record: no cursor is
// made, nothing outside the record is read.
TEST_F(CursTest, DamagedRecordsMakeNoCursor) {
  struct Case {
    const char* what;
    std::function<void(CursBytes&)> damage;
  } cases[] = {
      {"hot x negative", [](CursBytes& b) { curs_put16(b, 0, -1); }},
      {"hot x past the width", [](CursBytes& b) { curs_put16(b, 0, 32); }},
      {"hot y past the height", [](CursBytes& b) { curs_put16(b, 2, 40); }},
      {"width 16 at full size", [](CursBytes& b) { curs_put16(b, 4, 16); }},
      {"width 0", [](CursBytes& b) { curs_put16(b, 4, 0); }},
      {"width huge", [](CursBytes& b) { curs_put16(b, 4, 0x7FFF); }},
      {"height 64", [](CursBytes& b) { curs_put16(b, 6, 64); }},
      {"height negative", [](CursBytes& b) { curs_put16(b, 6, -32); }},
      {"bits 4", [](CursBytes& b) { curs_put16(b, 8, 4); }},
      {"bits 0", [](CursBytes& b) { curs_put16(b, 8, 0); }},
      {"cut short", [](CursBytes& b) { b.pop_back(); }},
      {"header only", [](CursBytes& b) { b.resize(CURS_HEADER_SIZE); }},
      {"shorter than a header", [](CursBytes& b) { b.resize(4); }},
      {"longer", [](CursBytes& b) { b.push_back(0); }},
  };
  for (const Case& c : cases) {
    CursBytes bad = record(1, 1);
    c.damage(bad);
    EXPECT_EQ(curs_check_record(bad.data(), static_cast<int32_t>(bad.size())), 0) << c.what;
    // Stored in a file's table (as a damaged file would have it): loading
    // skips it and keeps the good one.
    RecordKey key = cursor_table_key_create(1);
    // The damaged record takes id 1 and the good one id 2, so the handles checked below show which
    // of them was loaded.
    ASSERT_EQ(rgroup_add(key, bad.data(), static_cast<uint32_t>(bad.size()), 1), 1) << c.what;
    CursBytes good = record(2, 2);
    ASSERT_EQ(rgroup_add(key, good.data(), static_cast<uint32_t>(good.size()), 1), 2);
    // The slot ties the table to the file. It is set by hand because the records were added
    // straight to the table, not through curs_add_cursor.
    ndworld_set_slot(1, CURS_TABLE_SLOT, rmfmt_key_number(key));
    // Dropping the file's cursors and loading them again makes the loader read the table as it now
    // stands.
    curs_free_file_cursors(1);
    curs_load_file_cursors(1);
    EXPECT_EQ(curs_get_handle(CURS_CUSTOM, 0x00010001), 0) << c.what;
    EXPECT_NE(curs_get_handle(CURS_CUSTOM, 0x00010002), 0) << c.what;
    // Copying it to another file refuses it.
    if (!ndworld_is_open(2)) {
      ASSERT_EQ(create(2, "other.kvp"), 0);
    }
    // The answer has to be queued before the call, because the alert opens inside it and needs a
    // reply to close.
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    EXPECT_EQ(curs_copy_to_file({1, 0x00010001}, 1, 2), 0) << c.what;
    EXPECT_NE(alerttest::last_alert_text().find("internal error"), std::string::npos) << c.what;
    // A refused copy must not leave an empty table behind in the target file.
    EXPECT_EQ(cursor_table_key(2), 0u) << c.what;
    // Adding or making the other form from it refuses it too.
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    MemHandle h = block(bad);
    EXPECT_EQ(curs_make_foreign_form(h), 0u) << c.what;
    pmem_free(h);
    EXPECT_EQ(add(1, bad).kind, CURS_STANDARD) << c.what;
    // Removes both records and clears the slot, so that the next case gets ids 1 and 2 again.
    rgroup_add_ref(key, 1, -1);
    rgroup_add_ref(key, 2, -1);
    ndworld_set_slot(1, CURS_TABLE_SLOT, 0);
  }
  // The other platform's form: its own header and trailing hot spot.
  CursBytes foreign(CURS_FOREIGN_SIZE, 0);
  curs_put16(foreign, 4, 16);
  curs_put16(foreign, 6, 16);
  curs_put16(foreign, 8, 1);
  EXPECT_EQ(curs_check_record(foreign.data(), CURS_FOREIGN_SIZE), 2);
  // 16 is still allowed, as the limited hot spot of the conversion test shows, so 17 is the first
  // value to be refused.
  foreign[CURS_FOREIGN_SIZE - 1] = 17;  // x past 16
  EXPECT_EQ(curs_check_record(foreign.data(), CURS_FOREIGN_SIZE), 0);
  foreign[CURS_FOREIGN_SIZE - 1] = 0;
  EXPECT_EQ(curs_check_record(foreign.data(), CURS_FOREIGN_SIZE - 1), 0);
}

// A cursor file: 6-byte header, one 16-byte entry, the bitmap header, two
// colours, then the XOR and AND planes bottom row first.
CursBytes cur_file(int32_t hot_x, int32_t hot_y) {
  // 6 + 16 + 40 + 8 + 256 = 326 bytes in all. The image starts at 22, after the file header and
  // the single entry.
  CursBytes b(6 + 16 + 40 + 8 + 256, 0);
  curs_put16(b, 2, 2);
  curs_put16(b, 4, 1);
  b[6] = 32;
  b[7] = 32;
  curs_put16(b, 10, hot_x);
  curs_put16(b, 12, hot_y);
  // The image size counts the bitmap header, the colours and both planes, 304 bytes, so the image
  // ends exactly at the end of the file (22 + 304 = 326).
  curs_put32(b, 14, 40 + 8 + 256);
  curs_put32(b, 18, 22);
  curs_put32(b, 22, 40);
  curs_put32(b, 26, 32);
  // The bitmap height covers both planes, so a cursor 32 pixels high is stored as 64.
  curs_put32(b, 30, 64);
  curs_put16(b, 34, 1);
  curs_put16(b, 36, 1);
  // The planes follow the 40-byte header and two 4-byte colours, hence 22 + 48 = 70. The XOR plane
  // comes first here, the reverse of the order in a cursor record.
  uint8_t* xor_plane = &b[22 + 48];
  uint8_t* and_plane = xor_plane + 128;
  std::memset(and_plane, 0xFF, 128);
  // Top row (stored last): a black pixel at x 0 and a white one at x 8.
  and_plane[31 * 4] = 0x7F;
  // Row 31 is stored last and is the top of the picture. Its second byte covers x 8 to 15, and
  // 0x7F clears the bit for x 8; the XOR bit set below turns that pixel white.
  and_plane[31 * 4 + 1] = 0x7F;
  xor_plane[31 * 4 + 1] = 0x80;
  return b;
}

TEST_F(CursTest, CursorFilesImportTopDownWithTheirHotSpot) {
  CursBytes file = cur_file(5, 6);
  MemHandle h = curs_import_cur_bytes(file.data(), static_cast<int32_t>(file.size()));
  ASSERT_NE(h, 0u);
  CursBytes rec = block_bytes(h);
  pmem_free(h);
  // The importer has to turn the rows over and swap the planes: pixels stored in row 31 of the
  // file appear in row 0 of the record.
  CursBytes expected = record(5, 6, {{0, 0, '#'}, {8, 0, 'o'}});
  EXPECT_EQ(rec, expected);
  // A file read from disk gives the same.
  std::string host = path("arrow.cur");
  FILE* out = std::fopen(host.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  rmtest::Spec spec(host);
  OpenFileRef ref = fs_open_file(spec, 0);
  ASSERT_NE(ref.handle, 0u);
  h = curs_import_cur_file(ref);
  fs_close_file(ref);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(block_bytes(h), expected);
  pmem_free(h);
}

TEST_F(CursTest, DamagedCursorFilesImportNothing) {
  struct Case {
    const char* what;
    std::function<void(CursBytes&)> damage;
  } cases[] = {
      {"an icon file", [](CursBytes& b) { curs_put16(b, 2, 1); }},
      {"reserved word set", [](CursBytes& b) { curs_put16(b, 0, 1); }},
      {"no entries", [](CursBytes& b) { curs_put16(b, 4, 0); }},
      {"more entries than the file holds", [](CursBytes& b) { curs_put16(b, 4, 30); }},
      {"hot x past the picture", [](CursBytes& b) { curs_put16(b, 10, 32); }},
      {"hot y negative", [](CursBytes& b) { curs_put16(b, 12, -1); }},
      {"image past the end", [](CursBytes& b) { curs_put32(b, 14, 40 + 8 + 257); }},
      {"huge image size", [](CursBytes& b) { curs_put32(b, 14, 0xFFFFFFF0u); }},
      {"offset past the end", [](CursBytes& b) { curs_put32(b, 18, static_cast<uint32_t>(b.size()) + 1); }},
      {"huge offset", [](CursBytes& b) { curs_put32(b, 18, 0xFFFFFFFFu); }},
      {"bitmap header too large", [](CursBytes& b) { curs_put32(b, 22, 41); }},
      {"bitmap header huge", [](CursBytes& b) { curs_put32(b, 22, 0x80000000u); }},
      {"bitmap header too small", [](CursBytes& b) { curs_put32(b, 22, 12); }},
      {"width 16", [](CursBytes& b) { curs_put32(b, 26, 16); }},
      {"height 32", [](CursBytes& b) { curs_put32(b, 30, 32); }},
      {"four bits", [](CursBytes& b) { curs_put16(b, 36, 4); }},
      {"cut in the planes", [](CursBytes& b) { b.pop_back(); }},
      {"header only", [](CursBytes& b) { b.resize(6); }},
      {"empty", [](CursBytes& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    CursBytes file = cur_file(1, 1);
    c.damage(file);
    // An exact-size copy, so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() + 1]);
    if (!file.empty()) std::memcpy(exact.get(), file.data(), file.size());
    // The empty file is passed as a null pointer with length 0, and it too has to be refused.
    EXPECT_EQ(curs_import_cur_bytes(file.empty() ? nullptr : exact.get(), static_cast<int32_t>(file.size())), 0u)
        << c.what;
  }
}

TEST_F(CursTest, ReplacingKeepsBothTablesAlike) {
  CursorRef ref = add(1, record(1, 1, {{1, 1, '#'}}));
  RecordKey key = cursor_table_key(1);
  RecordKey foreign = cursor_foreign_table_key(1);
  CursBytes newer = record(4, 4, {{4, 4, 'o'}});
  MemHandle h = block(newer);
  curs_replace_cursor(1, ref.id, h, CURS_RECORD_SIZE);
  // Converts the same block on its own, which gives the bytes the second table should hold after
  // the replacement.
  MemHandle f = curs_make_foreign_form(h);
  pmem_free(h);
  EXPECT_EQ(item(key, 1), newer);
  EXPECT_EQ(item(foreign, 1), block_bytes(f));
  pmem_free(f);
  EXPECT_EQ(pcursor_image(curs_get_handle(ref.kind, ref.id))->hot_x, 4);
  // A record the other form cannot be made from changes neither table.
  CursBytes bad = record(4, 4);
  // Sets bits per pixel to 8, which makes the record invalid while its size stays right.
  curs_put16(bad, 8, 8);
  CursBytes before = item(foreign, 1);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  h = block(bad);
  curs_replace_cursor(1, ref.id, h, CURS_RECORD_SIZE);
  pmem_free(h);
  EXPECT_NE(alerttest::last_alert_text().find("cross-platform"), std::string::npos);
  // The replacement has to be refused before either table is written; otherwise the two would
  // describe different cursors under one id.
  EXPECT_EQ(item(key, 1), newer);
  EXPECT_EQ(item(foreign, 1), before);
}

// A file whose other table is out of step (an id taken there only): adding
// rolls back instead of storing a cursor under two ids.
TEST_F(CursTest, AddRollsBackWhenTheTablesDisagree) {
  RecordKey foreign = cursor_foreign_table_key_create(1);
  CursBytes stray(CURS_FOREIGN_SIZE, 0);
  // The stray record takes id 1 in the second table, so a new cursor would become item 1 in one
  // table and item 2 in the other.
  ASSERT_EQ(rgroup_add(foreign, stray.data(), CURS_FOREIGN_SIZE, 1), 1);
  ndworld_set_slot(1, CURS_FOREIGN_TABLE_SLOT, rmfmt_key_number(foreign));
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  CursorRef ref = add(1, record(1, 1));
  EXPECT_TRUE(curs_ref_equal(ref, {0, 0}));
  EXPECT_NE(alerttest::last_alert_text().find("cross-platform"), std::string::npos);
  // After the rollback the first table is gone, the second has no item 2, and the stray record is
  // untouched.
  EXPECT_EQ(cursor_table_key(1), 0u);
  EXPECT_EQ(rgroup_get_ref_count(foreign, 2), 0);
  EXPECT_EQ(item(foreign, 1), stray);
  // After the stray item goes, adding works and both ids agree.
  rgroup_add_ref(foreign, 1, -1);
  ndworld_set_slot(1, CURS_FOREIGN_TABLE_SLOT, 0);
  ref = add(1, record(1, 1));
  EXPECT_TRUE(curs_ref_equal(ref, {1, 0x00010001}));
  EXPECT_EQ(rgroup_get_ref_count(cursor_foreign_table_key(1), 1), 1);
}

TEST_F(CursTest, CopyToAnotherFile) {
  ASSERT_EQ(create(2, "other.kvp"), 0);
  CursBytes data = record(3, 3, {{3, 3, '#'}});
  CursorRef ref = add(1, data);
  // A standard cursor belongs to no file, so its number comes back and nothing is copied.
  EXPECT_EQ(curs_copy_to_file({0, CURS_HAND}, 1, 2), CURS_HAND);
  // Copying within one file stores no second record. It answers the existing number and adds a
  // reference, so the count goes from 1 to 2.
  EXPECT_EQ(curs_copy_to_file(ref, 1, 1), 51);
  EXPECT_EQ(rgroup_get_ref_count(cursor_table_key(1), 1), 2);
  EXPECT_EQ(curs_copy_to_file(ref, 1, 2), 51);
  RecordKey key = cursor_table_key(2);
  RecordKey foreign = cursor_foreign_table_key(2);
  EXPECT_EQ(item(key, 1), data);
  EXPECT_EQ(item(foreign, 1), item(cursor_foreign_table_key(1), 1));
  // The count is 2 after one copy: 1 for the stored record, as with an added cursor, and 1 for the
  // reference the copy stands for.
  EXPECT_EQ(rgroup_get_ref_count(key, 1), 2);
  EXPECT_EQ(rgroup_get_ref_count(foreign, 1), 2);
  // Identical data already there gains a reference.
  EXPECT_EQ(curs_copy_to_file(ref, 1, 2), 51);
  EXPECT_EQ(rgroup_get_ref_count(key, 1), 3);
  EXPECT_EQ(rgroup_get_ref_count(foreign, 1), 3);

  // Different ids in the target's tables: both records it added go.
  ASSERT_EQ(create(3, "third.kvp"), 0);
  RecordKey third_foreign = cursor_foreign_table_key_create(3);
  CursBytes stray(CURS_FOREIGN_SIZE, 0);
  // As in the rollback test, the second table already uses id 1, so the copy would end up as item
  // 1 and item 2.
  ASSERT_EQ(rgroup_add(third_foreign, stray.data(), CURS_FOREIGN_SIZE, 1), 1);
  ndworld_set_slot(3, CURS_FOREIGN_TABLE_SLOT, rmfmt_key_number(third_foreign));
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(curs_copy_to_file(ref, 1, 3), 0);
  EXPECT_NE(alerttest::last_alert_text().find("copy a cursor"), std::string::npos);
  EXPECT_EQ(cursor_table_key(3), 0u);
  EXPECT_EQ(rgroup_get_ref_count(third_foreign, 2), 0);
  EXPECT_EQ(item(third_foreign, 1), stray);

  // A missing source record is an internal error.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  // File 1 has no item 9, so there is nothing to copy and the answer is 0.
  EXPECT_EQ(curs_copy_to_file({1, 0x00010009}, 1, 2), 0);
  EXPECT_NE(alerttest::last_alert_text().find("internal error"), std::string::npos);

  // Copying an icon's cursor.
  NodeId from = button(1);
  NodeId to = button(2);
  curs_set_icon_cursor(from, ref);
  EXPECT_EQ(curs_copy_icon_cursor(from, to), 1);
  // The target's reference names file 2 in its high half, because the record was found in that
  // file's own table.
  EXPECT_TRUE(curs_ref_equal(curs_get_icon_cursor(to), {1, 0x00020001}));
  // A calc node without the button's response type carries no cursor, so nothing is copied and the
  // answer is 0.
  EXPECT_EQ(curs_copy_icon_cursor(node_create(1, NODE_CALC, "plain", 0), to), 0);
}

TEST_F(CursTest, CopyBetweenResourceBlocks) {
  // Both blocks start with no bytes, so adding a record has to enlarge them while the handle stays
  // valid.
  MemHandle source = pmem_alloc(0, PMEM_MOVABLE);
  MemHandle target = pmem_alloc(0, PMEM_MOVABLE);
  CursBytes data = record(1, 2);
  ASSERT_EQ(resed_add(source, data.data(), CURS_RECORD_SIZE, 1), 1);
  CursorRef out{};
  EXPECT_EQ(curs_copy_from_block(source, 1, target, &out), 0);
  EXPECT_EQ(out.id & 0xFFFF, 1);
  // The second copy finds identical data in the target and answers the same item instead of adding
  // another.
  EXPECT_EQ(curs_copy_from_block(source, 1, target, &out), 0);  // reused
  EXPECT_EQ(out.id & 0xFFFF, 1);
  EXPECT_EQ(curs_find_custom_block(target, data.data(), CURS_RECORD_SIZE).kind, CURS_CUSTOM);
  EXPECT_EQ(curs_copy_from_block(source, 2, target, &out), ERR_MISSING_RECORD);
  pmem_free(source);
  pmem_free(target);
}

TEST_F(CursTest, EnumeratesStandardCustomAndRecords) {
  add(1, record(1, 1, {{1, 1, '#'}}));
  add(1, record(2, 2, {{2, 2, '#'}}));
  std::vector<int32_t> seen;
  auto collect = [](const CursorRef& ref, int32_t handle, void* data) -> int32_t {
    EXPECT_NE(handle, 0);
    static_cast<std::vector<int32_t>*>(data)->push_back(ref.id);
    // A nonzero answer continues the enumeration.
    return 1;
  };
  curs_enum(collect, &seen, 0, 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  seen.clear();
  curs_enum(collect, &seen, 1, 1);
  EXPECT_EQ(seen, (std::vector<int32_t>{0x00010001, 0x00010002}));
  // The callback answers 0 at cursor 3, which ends the enumeration there and makes that reference
  // the result.
  CursorRef stop = curs_enum([](const CursorRef& ref, int32_t, void*) -> int32_t { return ref.id != 3; }, nullptr, 0, 0);
  EXPECT_TRUE(curs_ref_equal(stop, {0, 3}));
  std::vector<int32_t> hots;
  curs_enum_records(
      1,
      [](const CursRecordInfo& info, void* data) -> int32_t {
        // The length covers the two 128-byte planes without the header.
        EXPECT_EQ(info.length, 256);
        EXPECT_EQ(info.count, 1);
        static_cast<std::vector<int32_t>*>(data)->push_back(info.hot_x);
        return 1;
      },
      &hots);
  EXPECT_EQ(hots, (std::vector<int32_t>{1, 2}));
  CursBytes two = record(2, 2, {{2, 2, '#'}});
  // The search compares contents, so it answers item 2, whose hot spot and pixel match, and not
  // item 1.
  EXPECT_TRUE(curs_ref_equal(curs_find_identical(1, two.data(), CURS_RECORD_SIZE), {1, 0x00010002}));
  CursBytes other = record(7, 7);
  EXPECT_TRUE(curs_ref_equal(curs_find_identical(1, other.data(), CURS_RECORD_SIZE), {0, 0}));
}

TEST_F(CursTest, PreviewDrawsNoneOrTheCursorsPixels) {
  GdiId bitmap = pbmp_create(60, 40, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  // Paints the bitmap white first, so the pixels that the preview draws can be told from the
  // background.
  pblt_patblt(dc, 0, 0, 60, 40, PBLT_WHITENESS);
  curs_draw_preview(dc, 0, 0, {0, 0, 60, 40});
  // "None" 27 x 12 centred: its N's first stroke at (16 + 2, 14 + 2).
  EXPECT_EQ(pblt_get_pixel(dc, 18, 16), 0x000000u);
  // (60 - 27) / 2 = 16 and (40 - 12) / 2 = 14 give the corner of the text box, which stays white
  // because the letter starts two pixels further in.
  EXPECT_EQ(pblt_get_pixel(dc, 16, 14), 0xFFFFFFu);
  int32_t black = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) black += pblt_get_pixel(dc, x, y) == 0;
  // Counting dark pixels over the whole bitmap shows that more than the single stroke checked
  // above was drawn.
  EXPECT_GT(black, 20);

  // A custom cursor: the box of its visible pixels, centred.
  CursorRef ref = add(1, record(0, 0, {{10, 10, '#'}, {12, 10, 'x'}}));
  pblt_patblt(dc, 0, 0, 60, 40, PBLT_WHITENESS);
  // The visible pixels span x 10 to 12 in one row, so the box is placed by its own size, not the
  // cursor's 32 x 32: (60 - 3) / 2 = 28 and (40 - 1) / 2 = 19.
  curs_draw_preview(dc, ref.kind, ref.id, {0, 0, 60, 40});
  // The box is 3 x 1, at (28, 19).
  EXPECT_EQ(pblt_get_pixel(dc, 28, 19), 0x000000u);
  // This is the transparent pixel between the two visible ones, so the white background shows
  // through.
  EXPECT_EQ(pblt_get_pixel(dc, 29, 19), 0xFFFFFFu);
  EXPECT_EQ(pblt_get_pixel(dc, 30, 19), 0x000000u);  // white inverted
  // The DC goes first, because the bitmap is still selected into it.
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

}  // namespace
