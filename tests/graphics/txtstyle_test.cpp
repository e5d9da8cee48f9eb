// Text styles of a file: the fixed styles, the stored record and its
// conversion from the other platform, damaged records, unique names on
// import, display names, tab stops and the font check of a piece.
#include "graphics/txtstyle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ini.h"
#include "graphics/font.h"
#include "core/ndtest_util.h"
#include "core/set.h"
#include "graphics/txtfname.h"
#include "graphics/txtfont.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pmodal.h"
#include "platform/ptext.h"
#include "shell/open.h"
#include "txtstyle_util.h"

namespace {

using TxtstyleBytes = std::vector<uint8_t>;
constexpr int32_t kOther = 24;  // a file slot whose links are not checked

using txtstyletest::at16;
using txtstyletest::at32;
using txtstyletest::other_platform;
// Stores the low byte first and drops everything above 16 bits, so -1 becomes two bytes of 0xFF.
// Both bytes have to lie within the vector already.
void set16(TxtstyleBytes& b, size_t at, int32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// File 1 is a real file on disk with a style table of its own; kOther gets a table only when a
// test creates one or parses a record into it. Tests usually build styles in file 1, take them out
// as raw bytes with record_of, alter or convert these, and read them into kOther for comparison.
class TextStyleTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Closed before it is opened, so that the settings are read afresh and not carried over from
    // an earlier test; the font check at the end of one test changes them.
    ini_close();
    ini_open();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
  }
  void TearDown() override {
    // Several tests leave a table in this slot. It is freed by hand, since closing file 1 does not
    // concern it.
    txtstyle_free_table(kOther);
    ndworld_close_file(1);
    ini_close();
    *open_current_piece() = PieceRecord{};
    WorldTest::TearDown();
  }
  // Copies the built record out and frees its block, so callers hold plain bytes they can damage
  // at will. A subset of 0 means every style of the file; otherwise the set names the style
  // indexes to write.
  TxtstyleBytes record_of(int32_t file, MemHandle subset = 0) {
    int32_t size = 0;
    MemHandle block = txtstyle_build_record(file, subset, &size);
    EXPECT_NE(block, 0u);
    auto* p = static_cast<uint8_t*>(pmem_lock(block));
    TxtstyleBytes out(p, p + size);
    pmem_unlock(block);
    pmem_free(block);
    return out;
  }
  ErrorCode parse(int32_t file, const TxtstyleBytes& b) {
    return txtstyle_parse_record(file, b.data(), static_cast<int32_t>(b.size()));
  }
  std::string display(int32_t style, int32_t file) {
    char buffer[128];
    txtstyle_get_display_name(style, file, buffer, sizeof buffer);
    return buffer;
  }
  std::string name_of(int32_t style, int32_t file) {
    char buffer[64];
    txtstyle_get_name(style, file, buffer, sizeof buffer);
    return buffer;
  }
  // A handle of 0 stands for a style with no stops and gives an empty vector. Otherwise the block
  // holds n positions and is the caller's to free.
  std::vector<int32_t> tabs(int32_t style, int32_t file) {
    int32_t n = 0;
    MemHandle block = txtstyle_get_tabs(style, file, &n);
    std::vector<int32_t> out;
    if (block) {
      auto* p = static_cast<int32_t*>(pmem_lock(block));
      out.assign(p, p + n);
      pmem_unlock(block);
      pmem_free(block);
    }
    return out;
  }
  // Adds a named style and names it. Where the file has no style table the result is 0, as the
  // last test checks.
  int32_t named(int32_t file, const char* name) {
    int32_t s = txtstyle_add_style(TXTSTYLE_KIND_NAMED, file);
    txtstyle_set_name(s, file, name);
    return s;
  }
  // Every attribute of two styles, by the getters.
  void expect_same(int32_t a, int32_t file_a, int32_t b, int32_t file_b) {
    // Both sides go through the getters, so styles match by value even if they live in different
    // files. Tab stops and the font are compared by content, not by handle or index.
    EXPECT_EQ(txtstyle_get_mask(a, file_a), txtstyle_get_mask(b, file_b));
    EXPECT_EQ(txtstyle_get_kind(a, file_a), txtstyle_get_kind(b, file_b));
    EXPECT_EQ(txtstyle_get_color(a, file_a), txtstyle_get_color(b, file_b));
    EXPECT_EQ(txtstyle_get_number_format(a, file_a), txtstyle_get_number_format(b, file_b));
    EXPECT_EQ(txtstyle_get_char_style(a, file_a), txtstyle_get_char_style(b, file_b));
    EXPECT_EQ(txtstyle_get_size(a, file_a), txtstyle_get_size(b, file_b));
    EXPECT_EQ(txtstyle_get_alignment(a, file_a), txtstyle_get_alignment(b, file_b));
    EXPECT_EQ(txtstyle_get_first_indent(a, file_a), txtstyle_get_first_indent(b, file_b));
    EXPECT_EQ(txtstyle_get_left_indent(a, file_a), txtstyle_get_left_indent(b, file_b));
    EXPECT_EQ(txtstyle_get_right_indent(a, file_a), txtstyle_get_right_indent(b, file_b));
    EXPECT_EQ(txtstyle_get_cursor(a, file_a), txtstyle_get_cursor(b, file_b));
    EXPECT_EQ(txtstyle_get_flags(a, file_a), txtstyle_get_flags(b, file_b));
    EXPECT_EQ(name_of(a, file_a), name_of(b, file_b));
    EXPECT_EQ(tabs(a, file_a), tabs(b, file_b));
    char fa[32], fb[32];
    txtstyle_get_font_name(a, file_a, fa, sizeof fa);
    txtstyle_get_font_name(b, file_b, fb, sizeof fb);
    EXPECT_STREQ(fa, fb);
  }
};

TEST_F(TextStyleTest, ANewFileHasTheFixedStyles) {
  // Three styles are there from the start: 1 is the named default, 2 a base style with the same
  // mask, and 3 the button style.
  EXPECT_EQ(txtstyle_count(1), 3);
  EXPECT_EQ(txtstyle_get_kind(1, 1), TXTSTYLE_KIND_NAMED);
  EXPECT_EQ(txtstyle_get_mask(1, 1), 0x8F05B7Fu);
  EXPECT_EQ(txtstyle_get_number_format(1, 1), 0x8802u);
  EXPECT_EQ(txtstyle_get_left_indent(1, 1), 5);
  EXPECT_EQ(txtstyle_get_right_indent(1, 1), 5);
  EXPECT_EQ(display(1, 1), "(Default Style)");
  char face[32];
  txtstyle_get_font_name(1, 1, face, sizeof face);
  EXPECT_STREQ(face, "System");
  EXPECT_EQ(txtstyle_get_size(1, 1), 10);
  // The default face has to be one that is installed, or each new file would begin with a font
  // warning.
  EXPECT_EQ(txtfont_get_flags(txtstyle_get_font_index(1, 1)) & FONT_FLAG_MISSING, 0);
  EXPECT_EQ(txtstyle_get_kind(2, 1), TXTSTYLE_KIND_BASE);
  EXPECT_EQ(txtstyle_get_mask(2, 1), txtstyle_get_mask(1, 1));
  EXPECT_EQ(txtstyle_get_button_style(1), 3);
  EXPECT_EQ(txtstyle_get_kind(3, 1), TXTSTYLE_KIND_BASE);
  // The search ignores case: the name is shown with capitals and found in small letters.
  EXPECT_EQ(txtstyle_find_by_name(1, "(default style)", 0), 1);
  EXPECT_GT(txtstyle_get_ascent(1, 1), 0);
}

TEST_F(TextStyleTest, TheRecordRoundTripsThroughTheFile) {
  int32_t heading = named(1, "Heading");
  txtstyle_set_font_name(heading, 1, "Times New Roman");
  txtstyle_set_size(heading, 1, 24);
  txtstyle_set_char_style(heading, 1, 3, 1);
  txtstyle_set_color(heading, 1, 0x123456);
  txtstyle_add_tab(heading, 1, 72);
  // The two stops are added out of order, and one is negative; after reading back they come as
  // -36, 72, sorted by distance without the sign.
  txtstyle_add_tab(heading, 1, -36);
  txtstyle_set_alignment(heading, 1, 2);
  int32_t anon = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_set_font_name(anon, 1, "Courier New");
  txtstyle_set_size(anon, 1, 9);
  // Added last and deleted at once, so the table has a sixth slot that the record must leave out.
  int32_t gone = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_delete_style(gone, 1);
  const TxtstyleBytes record = record_of(1);
  // Layout: header, entries in index order, then the two sections.
  EXPECT_EQ(at16(record, 0), 19);
  EXPECT_EQ(at16(record, 2), 5);
  // The header gives where the font section starts (at 6), its length (at 14) and the length of
  // the font-name section behind it (at 10). Start and both lengths add up to the record's size,
  // so nothing follows the second section.
  const int32_t font_at = at32(record, 6);
  EXPECT_EQ(font_at + at32(record, 14) + at32(record, 10), static_cast<int32_t>(record.size()));
  // Each section starts with a count and then the size of one entry: 62 bytes for a font, 64 for a
  // font name.
  EXPECT_EQ(at16(record, font_at + 2), 62);
  EXPECT_EQ(at16(record, font_at + at32(record, 14) + 2), 64);
  // The entries begin at 24, and the first two bytes of an entry are its style index.
  EXPECT_EQ(at16(record, 24), 1);
  EXPECT_EQ(at16(record, 18), 3);

  ASSERT_EQ(ndworld_save(1, 0), 0);
  ASSERT_EQ(ndworld_close_file(1), 0);
  // Another file's table stays, so the program-wide font tables do too;
  // reopening reads the record back through them.
  ASSERT_EQ(parse(kOther, record), 0);
  ASSERT_EQ(open(1, "piece.kvp"), 0);
  // The deleted last style was not written, so its slot is gone too.
  EXPECT_EQ(txtstyle_count(1), 5);
  // The index is now beyond the table, and asking about it has to answer false.
  EXPECT_FALSE(txtstyle_is_valid_style(gone, 1));
  for (int32_t s : {1, 2, 3, heading, anon}) {
    SCOPED_TRACE(s);
    expect_same(s, 1, s, kOther);
  }
  EXPECT_EQ(tabs(heading, 1), (std::vector<int32_t>{-36, 72}));
  EXPECT_EQ(txtstyle_get_size(heading, 1), 24);
  // Building the record again from the reopened file gives the same bytes, so reading and writing
  // lose nothing.
  EXPECT_EQ(record_of(1), record);
}

TEST_F(TextStyleTest, RecordsOfTheOtherPlatformConvert) {
  int32_t s = named(1, "Body");
  txtstyle_set_font_name(s, 1, "Arial");
  txtstyle_set_size(s, 1, 12);
  // The colour and the number format are made of differing bytes, so a value left in the wrong
  // byte order cannot look right by chance.
  txtstyle_set_color(s, 1, 0x00FF8040);
  txtstyle_set_number_format(s, 1, 0x01020304);
  txtstyle_set_first_indent(s, 1, -20);
  txtstyle_add_tab(s, 1, 100);
  // A negative stop checks that the sign survives the conversion as well as the byte order.
  txtstyle_add_tab(s, 1, -300);
  txtstyle_set_interactivity(s, 1, 2);
  const TxtstyleBytes mine = record_of(1);
  TxtstyleBytes theirs = other_platform(mine);
  ASSERT_NE(theirs, mine);
  // The conversion works in place and does not change the record's length.
  ASSERT_EQ(txtstyle_swap_record(theirs.data(), static_cast<uint32_t>(theirs.size())), 0);
  // The same bytes, with the font records marked as from the other platform.
  TxtstyleBytes expected = mine;
  const int32_t font_at = at32(mine, 6);
  // The font records follow the section's four-byte head, 62 bytes apart, and the marked byte is
  // the seventh of each: font_at + 10 for the first, font_at + 72 for the second.
  for (int32_t k = 0; k < at16(mine, font_at); ++k) expected[static_cast<size_t>(font_at + 4 + 62 * k + 2 + 4)] |= 0x08;
  EXPECT_EQ(theirs, expected);
  // Only the converted bytes go to the parser; the values read from them below are the ones set in
  // file 1.
  ASSERT_EQ(parse(kOther, theirs), 0);
  EXPECT_EQ(txtstyle_get_color(s, kOther), 0x00FF8040u);
  EXPECT_EQ(txtstyle_get_number_format(s, kOther), 0x01020304u);
  EXPECT_EQ(txtstyle_get_first_indent(s, kOther), -20);
  EXPECT_EQ(txtstyle_get_interactivity(s, kOther), 2);
  EXPECT_EQ(tabs(s, kOther), (std::vector<int32_t>{100, -300}));
  EXPECT_EQ(name_of(s, kOther), "Body");
  // A record of another version is left as it was.
  TxtstyleBytes other_version = other_platform(mine);
  // The other platform puts the high byte first, so the low byte of the version is at 1, and this
  // turns 19 into 18. The swap reports no error here; refusing a version is left to the parser.
  other_version[1] = 18;
  const TxtstyleBytes before = other_version;
  EXPECT_EQ(txtstyle_swap_record(other_version.data(), static_cast<uint32_t>(other_version.size())), 0);
  EXPECT_EQ(other_version, before);
  // Counts that pass the end are damage.
  TxtstyleBytes cut = other_platform(mine);
  // Sixty bytes are the 24-byte header and only part of the first 84-byte entry, while the header
  // still promises all of them.
  cut.resize(60);
  EXPECT_EQ(txtstyle_swap_record(cut.data(), static_cast<uint32_t>(cut.size())), ERR_FILE_DAMAGED);
}

TEST_F(TextStyleTest, SkippedIndexesAreSlotsNotInUse) {
  TxtstyleBytes record = record_of(1);  // styles 1, 2 and 3
  // Renumber the third entry 5.
  size_t at = 24;
  // An entry takes 84 bytes and two more for each tab stop, whose number is stored at 2 + 28
  // within it. Two such steps from 24 reach the third entry; without stops that is 24 + 168 = 192.
  for (int i = 0; i < 2; ++i) at += 84 + 2 * static_cast<size_t>(at16(record, at + 2 + 28));
  set16(record, at, 5);
  ASSERT_EQ(parse(kOther, record), 0);
  // The count is the highest index and not the number of styles: three entries, numbered 1, 2 and
  // 5, give five slots.
  EXPECT_EQ(txtstyle_count(kOther), 5);
  EXPECT_TRUE(txtstyle_is_valid_style(1, kOther));
  EXPECT_TRUE(txtstyle_is_valid_style(2, kOther));
  EXPECT_FALSE(txtstyle_is_valid_style(3, kOther));
  EXPECT_FALSE(txtstyle_is_valid_style(4, kOther));
  EXPECT_TRUE(txtstyle_is_valid_style(5, kOther));
  // Walking the styles passes over the two free slots.
  EXPECT_EQ(txtstyle_next_style(2, kOther), 5);
  // A new style takes the first free slot.
  EXPECT_EQ(txtstyle_add_style(TXTSTYLE_KIND_CHARS, kOther), 3);
  // The highest index a record can name stays a bounded table.
  set16(record, at, 0x7FFF);
  ASSERT_EQ(parse(kOther, record), 0);
  EXPECT_EQ(txtstyle_count(kOther), 0x7FFF);
}

TEST_F(TextStyleTest, DamagedRecordsAreRefusedAndLeaveNoTable) {
  int32_t s = named(1, "Tabbed");
  // One stop makes this entry 86 bytes long, which the offset of the last entry below depends on.
  txtstyle_add_tab(s, 1, 10);
  txtstyle_set_font_name(s, 1, "Arial");
  txtstyle_set_size(s, 1, 14);
  const TxtstyleBytes good = record_of(1);
  const int32_t font_at = at32(good, 6);
  // The first entry starts at 24; its fixed 84 bytes and its tab stops are passed to reach the
  // second.
  const size_t second = 24 + 84 + 2 * static_cast<size_t>(at16(good, 24 + 2 + 28));
  // Styles are written by index and this one was added last, so its entry ends where the font
  // section begins: 84 bytes plus one two-byte stop before it.
  const size_t last = static_cast<size_t>(font_at) - 86;  // the tabbed style, with one stop
  // Each case names a fault, makes it in a copy of a sound record, and gives the error the parser
  // must return. A wrong version has an error of its own; the other cases count as damage.
  struct Case {
    const char* what;
    std::function<void(TxtstyleBytes&)> damage;
    ErrorCode error;
  } cases[] = {
      {"version", [](TxtstyleBytes& b) { set16(b, 0, 18); }, 5001},
      {"short header", [](TxtstyleBytes& b) { b.resize(20); }, ERR_FILE_DAMAGED},
      {"negative count", [](TxtstyleBytes& b) { set16(b, 2, -1); }, ERR_FILE_DAMAGED},
      {"count beyond the entries", [](TxtstyleBytes& b) { set16(b, 2, at16(b, 2) + 1); }, ERR_FILE_DAMAGED},
      {"sections beyond the record", [](TxtstyleBytes& b) { b[10] = 0xFF; }, ERR_FILE_DAMAGED},
      {"font table before the header end", [](TxtstyleBytes& b) { set16(b, 6, 10); b[8] = b[9] = 0; }, ERR_FILE_DAMAGED},
      {"index 0", [](TxtstyleBytes& b) { set16(b, 24, 0); }, ERR_FILE_DAMAGED},
      {"indexes not ascending", [&](TxtstyleBytes& b) { set16(b, second, 1); }, ERR_FILE_DAMAGED},
      {"negative index", [](TxtstyleBytes& b) { set16(b, 24, -3); }, ERR_FILE_DAMAGED},
      {"tab count beyond the entries", [&](TxtstyleBytes& b) { set16(b, last + 2 + 28, 200); }, ERR_FILE_DAMAGED},
      {"negative tab count", [&](TxtstyleBytes& b) { set16(b, last + 2 + 28, -1); }, ERR_FILE_DAMAGED},
      {"font index beyond its section", [&](TxtstyleBytes& b) { set16(b, last + 2 + 38, 99); }, ERR_FILE_DAMAGED},
      {"font-name index beyond its section", [&](TxtstyleBytes& b) { set16(b, last + 2 + 36, 99); }, ERR_FILE_DAMAGED},
      {"font entry size", [&](TxtstyleBytes& b) { set16(b, static_cast<size_t>(font_at) + 2, 60); }, ERR_FILE_DAMAGED},
      {"font count beyond its section", [&](TxtstyleBytes& b) { set16(b, static_cast<size_t>(font_at), 500); },
       ERR_FILE_DAMAGED},
      {"font record version", [&](TxtstyleBytes& b) { set16(b, static_cast<size_t>(font_at) + 6, 3); }, ERR_FILE_DAMAGED},
      {"font record's name index", [&](TxtstyleBytes& b) { set16(b, static_cast<size_t>(font_at) + 4, 300); },
       ERR_FILE_DAMAGED},
      {"font-name entry size",
       [&](TxtstyleBytes& b) { set16(b, static_cast<size_t>(font_at + at32(b, 14)) + 2, 40); }, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the sound bytes, so the faults do not add up.
    TxtstyleBytes bad = good;
    c.damage(bad);
    EXPECT_EQ(parse(kOther, bad), c.error);
    EXPECT_FALSE(txtstyle_is_valid_style(1, kOther));
    // A refused record leaves no half-built table: the count is 0 even when the fault lies in the
    // last entry or in a font section read after the styles.
    EXPECT_EQ(txtstyle_count(kOther), 0);
    // The sound record still reads after the fault.
    ASSERT_EQ(parse(kOther, good), 0);
    EXPECT_EQ(tabs(s, kOther), std::vector<int32_t>{10});
    txtstyle_free_table(kOther);
  }
}

TEST_F(TextStyleTest, ImportedStylesOfTheSameNameGetNewNames) {
  // The other slot needs no file behind it, only a style table to take the styles to import.
  ASSERT_EQ(txtstyle_create_table(kOther), 0);
  int32_t mine = named(1, "Heading");
  txtstyle_set_char_style(mine, 1, 1, 1);
  int32_t theirs = named(kOther, "Heading");
  // The two Headings have different character styles. Were they equal, the import would return the
  // existing one and rename nothing.
  txtstyle_set_char_style(theirs, kOther, 2, 2);
  bool fresh = false;
  int32_t got = txtstyle_import_style(theirs, kOther, 1, 2, &fresh);
  EXPECT_TRUE(fresh);
  EXPECT_NE(got, mine);
  // The number is added to the name without a space, starting at 2.
  EXPECT_EQ(name_of(got, 1), "Heading2");
  // With a different Heading2 already there, the next is Heading3.
  txtstyle_set_char_style(got, 1, 4, 4);
  int32_t third = txtstyle_import_style(theirs, kOther, 1, 2, &fresh);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(name_of(third, 1), "Heading3");
  // An equal style but for its link is the one already there.
  int32_t same = named(kOther, "Heading");
  txtstyle_set_char_style(same, kOther, 1, 1);
  // The link is the only difference from file 1's own Heading, which the import does not count as
  // one.
  txtstyle_set_navigate_link(same, kOther, 40);
  // Counts by walking the styles in use. txtstyle_count gives slots, and these could stay after a
  // style is deleted, so it would not show whether the copy is gone.
  auto in_use = [] {
    int32_t n = 0;
    for (int32_t i = txtstyle_next_style(0, 1); i; i = txtstyle_next_style(i, 1)) ++n;
    return n;
  };
  const int32_t before = in_use();
  EXPECT_EQ(txtstyle_import_style(same, kOther, 1, 2, &fresh), mine);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(in_use(), before) << "the copy was deleted";
  // The other file still has a Heading that differs from the one in file 1, and that is what
  // counts as a conflict.
  EXPECT_TRUE(txtstyle_names_conflict(kOther, 1));
  // A long name keeps its number within the 39 characters.
  int32_t long_name = named(kOther, std::string(39, 'L').c_str());
  int32_t long_mine = named(1, std::string(39, 'L').c_str());
  // The colour makes the styles differ while their names are the same, which forces a new name.
  txtstyle_set_color(long_mine, 1, 5);
  int32_t renamed = txtstyle_import_style(long_name, kOther, 1, 2, &fresh);
  // The last letter gives way to the number: 38 letters and one digit are 39 characters again.
  EXPECT_EQ(name_of(renamed, 1), std::string(38, 'L') + "2");
  // An unnamed named style becomes a pasted style.
  int32_t blank = named(kOther, "");
  int32_t blank_mine = named(1, "");
  // Again a colour to keep the two from being equal, so that the import has to make a new style
  // and name it.
  txtstyle_set_color(blank_mine, 1, 7);
  EXPECT_EQ(name_of(txtstyle_import_style(blank, kOther, 1, 2, &fresh), 1), "Pasted style2");
}

TEST_F(TextStyleTest, PastedBlocksMapTheirStylesIntoTheFile) {
  ASSERT_EQ(txtstyle_create_table(kOther), 0);
  int32_t bold = txtstyle_add_style(TXTSTYLE_KIND_CHARS, kOther);
  // This style and the one made further down in file 1 are equal in every attribute, so the import
  // should reuse the latter.
  txtstyle_set_char_style(bold, kOther, 1, 1);
  int32_t big = txtstyle_add_style(TXTSTYLE_KIND_CHARS, kOther);
  txtstyle_set_font_name(big, kOther, "Courier New");
  txtstyle_set_size(big, kOther, 30);
  int32_t body = named(kOther, "Body");
  txtstyle_set_color(body, kOther, 9);
  // The file already has an equal bold style and a differing Body.
  int32_t mine_bold = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_set_char_style(mine_bold, 1, 1, 1);
  // Left without a colour, unlike the Body in the block, so the two share a name but not their
  // attributes.
  int32_t mine_body = named(1, "Body");
  // The block holds these three styles only, the way a copied piece of text brings along just the
  // styles it uses.
  MemHandle subset = set_new();
  for (int32_t s : {bold, big, body}) set_add(subset, static_cast<uint16_t>(s));
  const TxtstyleBytes block = record_of(kOther, subset);
  set_free(subset);
  // Starts at a value other than success, so the 0 checked below has to be written by the call.
  ErrorCode error = -1;
  MemHandle map = txtstyle_import_block(1, block.data(), static_cast<int32_t>(block.size()), &error);
  ASSERT_NE(map, 0u);
  EXPECT_EQ(error, 0);
  // The map is read with the style's index in the block and gives its index in file 1. For the
  // bold style that is the one already there.
  EXPECT_EQ(set_get_long(map, static_cast<uint32_t>(bold)), mine_bold);
  // Nothing in file 1 equals the 30-point style, so it becomes a new one and the map names its new
  // index.
  const int32_t new_big = set_get_long(map, static_cast<uint32_t>(big));
  EXPECT_TRUE(txtstyle_is_valid_style(new_big, 1));
  EXPECT_EQ(txtstyle_get_size(new_big, 1), 30);
  const int32_t new_body = set_get_long(map, static_cast<uint32_t>(body));
  EXPECT_NE(new_body, mine_body);
  EXPECT_EQ(name_of(new_body, 1), "Body2");
  // An index that was not in the block maps to 0, which is no valid style, so a caller can tell
  // the two apart.
  EXPECT_EQ(set_get_long(map, 1), 0) << "not in the block";
  set_free(map);
  // A damaged block adds nothing.
  const int32_t before = txtstyle_count(1);
  TxtstyleBytes bad = block;
  // Index 0 makes the first entry invalid. The block is judged before a style is added, so no map
  // comes back and the count stays as it was.
  set16(bad, 24, 0);
  EXPECT_EQ(txtstyle_import_block(1, bad.data(), static_cast<int32_t>(bad.size()), &error), 0u);
  EXPECT_EQ(error, ERR_FILE_DAMAGED);
  EXPECT_EQ(txtstyle_count(1), before);
}

TEST_F(TextStyleTest, ComparingMergingAndFindingEqualStyles) {
  int32_t a = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  int32_t b = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_set_color(a, 1, 0xFF);
  // The comparison gives a mask of the attributes that differ. Only one of the two styles has a
  // colour, so the single bit 0x4000 is that of the colour.
  EXPECT_EQ(txtstyle_compare_styles(a, 1, b, 1), 0x4000u);
  txtstyle_set_color(b, 1, 0xFF);
  EXPECT_EQ(txtstyle_compare_styles(a, 1, b, 1), 0u);
  // The search returns another style with the same attributes and never the one it was asked
  // about.
  EXPECT_EQ(txtstyle_find_equal(a, 1), b);
  // A provisional style is not offered as a match, though nothing else about it has changed.
  txtstyle_set_provisional(b, 1, true);
  EXPECT_EQ(txtstyle_find_equal(a, 1), 0);
  // The first number says which bits the style decides on and the second their values: with 3 and
  // 2, the lowest bit is set to off and the next to on.
  txtstyle_set_char_style(b, 1, 3, 2);
  // The equal colours cancel out and leave 3, the two character-style bits that only b decides on.
  EXPECT_EQ(txtstyle_compare_styles(a, 1, b, 1), 0x4000u ^ 0x4000u ^ 3u);
  int32_t to = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_add_tab(b, 1, 40);
  // Takes the attributes of the first style over into the second. The target was empty, so
  // afterwards the two compare as equal, tab stop included.
  txtstyle_merge_style(b, to, 1);
  EXPECT_EQ(txtstyle_get_char_style(to, 1), 2);
  EXPECT_EQ(tabs(to, 1), std::vector<int32_t>{40});
  EXPECT_EQ(txtstyle_compare_styles(b, 1, to, 1), 0u);
}

TEST_F(TextStyleTest, DisplayNamesOfAnonymousStyles) {
  int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_set_font_name(s, 1, "Arial");
  txtstyle_set_size(s, 1, 12);
  txtstyle_set_char_style(s, 1, 3, 1);
  // Bits 1 and 2 are bold and italic. Both are decided here, bold on and italic off, and an
  // attribute that is expressly off is written as =Off instead of being left out.
  EXPECT_EQ(display(s, 1), "Arial 12 Bold Italic=Off");
  // Adds two more decided bits and leaves bold and italic as they were, so the name below still
  // begins the same way.
  txtstyle_set_char_style(s, 1, 0x60, 0x20);
  txtstyle_set_color(s, 1, 0xFFFFFF);
  txtstyle_set_number_format(s, 1, 1);
  EXPECT_EQ(display(s, 1), "Arial 12 Bold Italic=Off Superscript White NumericFormat");
  // Room for eight characters and the final zero, so the name is cut after "Arial 12" and is still
  // terminated.
  char cut[9];
  txtstyle_get_display_name(s, 1, cut, sizeof cut);
  EXPECT_STREQ(cut, "Arial 12");
  int32_t n = named(1, std::string(45, 'N').c_str());
  // Only 39 of the 45 letters remain, the longest name a style can hold.
  EXPECT_EQ(display(n, 1), std::string(39, 'N'));
  EXPECT_EQ(display(2, 1), "");  // a base style without a name
}

TEST_F(TextStyleTest, TabStopsStaySortedByPosition) {
  int32_t s = txtstyle_add_style(TXTSTYLE_KIND_PARAGRAPH, 1);
  txtstyle_add_tab(s, 1, 72);
  txtstyle_add_tab(s, 1, 36);
  EXPECT_EQ(tabs(s, 1), (std::vector<int32_t>{36, 72}));
  // Position 72 is taken. The sign does not make it another position, so the list stays as it was.
  txtstyle_add_tab(s, 1, -72);
  EXPECT_EQ(tabs(s, 1), (std::vector<int32_t>{36, 72}));
  txtstyle_add_tab(s, 1, -50);
  // Sorted by distance without regard to the sign: -50 goes between 36 and 72.
  EXPECT_EQ(tabs(s, 1), (std::vector<int32_t>{36, -50, 72}));
  // The stop is looked up by distance, and the value as stored, sign included, is returned. Where
  // no stop is found the result is 0.
  EXPECT_EQ(txtstyle_remove_tab(s, 1, 50), -50);
  EXPECT_EQ(txtstyle_remove_tab(s, 1, 49), 0);
  EXPECT_EQ(txtstyle_remove_tab(s, 1, 36), 36);
  EXPECT_EQ(txtstyle_remove_tab(s, 1, 72), 72);
  EXPECT_TRUE(tabs(s, 1).empty());
  // The distance of INT32_MIN is 2147483648, one more than a 32-bit integer can hold, so it has to
  // sort behind INT32_MAX without overflowing.
  txtstyle_add_tab(s, 1, INT32_MIN);
  txtstyle_add_tab(s, 1, INT32_MAX);
  EXPECT_EQ(tabs(s, 1), (std::vector<int32_t>{INT32_MAX, INT32_MIN}));
  EXPECT_TRUE(txtstyle_get_mask(s, 1) & TXTSTYLE_TABS);
  // Clearing the attribute removes the stops themselves as well as the bit in the mask.
  txtstyle_clear_attributes(s, 1, TXTSTYLE_TABS);
  EXPECT_TRUE(tabs(s, 1).empty());
}

TEST_F(TextStyleTest, IndentsAreFittedOnlyWithAllThree) {
  int32_t s = txtstyle_add_style(TXTSTYLE_KIND_PARAGRAPH, 1);
  txtstyle_set_left_indent(s, 1, 10);
  // Wider than the 300 pixels offered below, so fitting has to change it once all three indents
  // are set.
  txtstyle_set_first_indent(s, 1, 500);
  txtstyle_fit_first_indent(s, 1, 0, 300);
  EXPECT_EQ(txtstyle_get_first_indent(s, 1), 500) << "no right indent: nothing changes";
  txtstyle_set_right_indent(s, 1, 20);
  txtstyle_fit_first_indent(s, 1, 0, 300);
  // From a width of 300 come off the right indent of 20, the left indent of 10 and 20 more that
  // are kept free, which leaves 250.
  EXPECT_EQ(txtstyle_get_first_indent(s, 1), 300 - 20 - 10 - 20);
  txtstyle_set_right_indent(s, 1, 400);
  txtstyle_fit_right_indent(s, 1, 0, 300);
  // The same sum from the other side: the left indent of 10, the first indent of 250 and 20 kept
  // free take up 280 of the 300, so the right indent of 400 shrinks to 20.
  EXPECT_EQ(txtstyle_get_right_indent(s, 1), 300 - (10 + 250 + 20));
}

TEST_F(TextStyleTest, AMissingFaceIsReportedWhenThePieceOpens) {
  *open_current_piece() = PieceRecord{};
  // The font check works on the current piece, so file 1 is entered there as opened.
  open_current_piece()->file_number = 1;
  open_current_piece()->opened = 1;
  // No problem: no question.
  EXPECT_EQ(txtfname_check_fonts(), 1);
  // A style used by text whose face is not installed.
  int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_set_font_name(s, 1, "No Such Face");
  txtstyle_set_size(s, 1, 12);
  // No text uses the style, so the record is edited instead: its entry is searched by index and
  // its flags get the text-used bit, and the parsed copy in kOther then counts as used.
  TxtstyleBytes record = record_of(1);
  size_t at = 24;
  while (at16(record, at) != s) at += 84 + 2 * static_cast<size_t>(at16(record, at + 2 + 28));
  set16(record, at + 2 + 12, TXTSTYLE_IN_USE | TXTSTYLE_TEXT_USED);
  ASSERT_EQ(parse(kOther, record), 0);
  const int32_t name = txtstyle_get_font_name_index(s, kOther);
  // The two arguments choose which problem is reported: with the second set, an uninstalled face
  // gives 1; with only the first set, the same face gives 0.
  EXPECT_EQ(txtfname_recompute_usage(false, true), 1);
  EXPECT_EQ(txtfname_get_flags(name) & FONT_FLAG_MISSING, FONT_FLAG_MISSING);
  EXPECT_EQ(txtfname_recompute_usage(true, false), 0) << "only missing, not different";
  // The answer is queued before the check that consumes it. Cancel makes the check return 0, so
  // the piece should not open; the other answer lets it go on with 1.
  pmodal_script_answer(175, 2);  // Cancel
  EXPECT_EQ(txtfname_check_fonts(), 0);
  pmodal_script_answer(175, 3);  // Don't Reformat
  EXPECT_EQ(txtfname_check_fonts(), 1);
  // Both queued answers were used, so each check asked exactly one question.
  EXPECT_EQ(pmodal_script_pending(), 0u);
  // With the check off, no question again.
  font_set_check("CheckFontMissing", false);
  EXPECT_FALSE(font_get_check("CheckFontMissing"));
  EXPECT_EQ(txtfname_check_fonts(), 1);
}

TEST_F(TextStyleTest, PurgingKeepsWhatTextAndLinksUse) {
  const NodeId root = ndworld_node(1, NODE_ROOT);
  NodeId text = node_create(1, NODE_DISPLAY, "text", 0);
  ASSERT_EQ(node_link(text, root, 2), 1);
  // Records that an icon's text uses a style, by saving a back-pointer list for the style with the
  // icon's node index in it. This takes the place of real text; the list in memory is freed once
  // it has been saved.
  auto refer = [&](int32_t style, NodeId icon) {
    DynArray list{};
    ASSERT_TRUE(wbs_create(&list, sizeof(BackPointer), nullptr));
    BackPointer e{static_cast<uint16_t>(ndworld_node_index(icon)), 1};
    wbs_append(&list, &e);
    ASSERT_EQ(bkptr_save_list(4, bkptr_target(1, static_cast<uint32_t>(style)), &list), 1);
    wbs_free(&list);
  };
  int32_t unused = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  int32_t used = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  int32_t button_only = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  // No text refers to this style, so only its button mark can keep it through the purge.
  txtstyle_mark_button(button_only, 1, true);
  int32_t heading = named(1, "Heading");
  refer(used, text);
  // The base style gets a reference too, so one icon is now recorded for two styles, which the
  // last count depends on.
  refer(2, text);
  // Navigate icons under node 3: one linked from the named style.
  const NodeId styles_root = ndworld_node(1, NODE_STYLE_ROOT);
  NodeId linked = node_create(1, NODE_NAVIGATE, "", 0);
  NodeId orphan = node_create(1, NODE_NAVIGATE, "", 0);
  ASSERT_EQ(node_link(linked, styles_root, 2), 1);
  ASSERT_EQ(node_link(orphan, styles_root, 2), 1);
  // The link holds the node's index within the file, not the full node id.
  txtstyle_set_navigate_link(heading, 1, static_cast<int32_t>(ndworld_node_index(linked)));

  txtstyle_purge_unused(1);
  EXPECT_FALSE(txtstyle_is_valid_style(unused, 1));
  EXPECT_TRUE(txtstyle_is_valid_style(used, 1));
  EXPECT_TRUE(txtstyle_get_flags(used, 1) & TXTSTYLE_TEXT_USED);
  // Kept for its mark alone: the purge sets the text-used flag only where a back pointer names the
  // style.
  EXPECT_TRUE(txtstyle_is_valid_style(button_only, 1));
  EXPECT_FALSE(txtstyle_get_flags(button_only, 1) & TXTSTYLE_TEXT_USED);
  EXPECT_TRUE(txtstyle_get_flags(2, 1) & TXTSTYLE_TEXT_USED);
  // A named style stays although no text uses it, and so does the button style checked next.
  EXPECT_TRUE(txtstyle_is_valid_style(heading, 1));
  EXPECT_TRUE(txtstyle_is_valid_style(txtstyle_get_button_style(1), 1));
  EXPECT_EQ(node_get_type(linked), NODE_NAVIGATE);
  // A navigate icon under the style root lives only as long as a style links to it; the one
  // without a link is freed.
  EXPECT_EQ(node_get_type(orphan), NODE_FREE);

  MemHandle icons = set_new();
  txtstyle_collect_icons(used, 1, icons);
  EXPECT_EQ(set_count(icons), 1u);
  // Members of a set are counted from 1.
  EXPECT_EQ(static_cast<NodeId>(set_get_long(icons, 1)), text);
  // Collecting adds to the set it is given, so the set is emptied before the next style is asked.
  set_clear(icons);
  txtstyle_collect_icons(heading, 1, icons);
  EXPECT_EQ(set_count(icons), 0u);
  // Style 1 stands for all styles of the file. The icon is recorded for two of them and still
  // counts once.
  txtstyle_collect_icons(1, 1, icons);
  EXPECT_EQ(set_count(icons), 1u) << "every style of the file, each icon once";
  set_free(icons);
}

TEST_F(TextStyleTest, StateArraysFollowTheSlots) {
  MemHandle a = txtstyle_new_style_states(1);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(txtstyle_get_style_state(a, 3), 0);
  // File 1 has three styles, so slot 4 does not exist; reading it gives 0 and does not grow the
  // array.
  EXPECT_EQ(txtstyle_get_style_state(a, 4), 0) << "beyond the count";
  txtstyle_set_style_state(a, 2, 1);
  MemHandle b = txtstyle_new_style_states(1);
  // The search starts behind the given slot and returns the next one where the arrays differ, or 0
  // when there is none.
  EXPECT_EQ(txtstyle_next_state_difference(a, b, 0), 2);
  EXPECT_EQ(txtstyle_next_state_difference(a, b, 2), 0);
  // Writing past the end makes the array larger, while the other array keeps its old length.
  txtstyle_set_style_state(b, 6, 1);  // grows b
  EXPECT_EQ(txtstyle_get_style_state(b, 6), 1);
  EXPECT_EQ(txtstyle_next_state_difference(a, b, 2), 6) << "a missing byte counts as 0";
  txtstyle_set_style_state(b, 1, 1);
  txtstyle_set_style_state(a, 1, 1);
  // The result goes into the first array. Where both agree the state stays, as the 1 in slot 1
  // does; where they differ it becomes 2, as in slot 2 with 1 against 0.
  txtstyle_mix_style_states(a, b);
  EXPECT_EQ(txtstyle_get_style_state(a, 1), 1);
  EXPECT_EQ(txtstyle_get_style_state(a, 2), 2);
  txtstyle_copy_style_states(a, b);
  EXPECT_EQ(txtstyle_next_state_difference(a, b, 0), 0);
  txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  // Sets the array up anew for the styles the file has now, all with state 0, so the earlier entry
  // in slot 6 is gone.
  txtstyle_reset_style_states(1, a);
  EXPECT_EQ(txtstyle_get_style_state(a, 6), 0);
  MemHandle none = txtstyle_new_style_states(0);
  // After the reset the first array holds only zeros, and an array for file 0 adds nothing that
  // could differ from them.
  EXPECT_EQ(txtstyle_next_state_difference(a, none, 0), 0);
  txtstyle_free_style_states(none);
  // 0x7FFF is the highest style index, so the array still grows for it. The next index up is
  // ignored and reads as 0.
  txtstyle_set_style_state(a, 0x7FFF, 1);
  EXPECT_EQ(txtstyle_get_style_state(a, 0x7FFF), 1);
  txtstyle_set_style_state(a, 0x8000, 1);
  EXPECT_EQ(txtstyle_get_style_state(a, 0x8000), 0);
  txtstyle_free_style_states(a);
  txtstyle_free_style_states(b);
}

TEST_F(TextStyleTest, PortabilityReportOfAFace) {
  auto report = [](int32_t name) {
    MemHandle h = txtfname_report(name);
    std::string text = h ? static_cast<const char*>(pmem_lock(h)) : "<none>";
    if (h) {
      pmem_unlock(h);
      pmem_free(h);
    }
    return text;
  };
  // Sizes 10, 12 and 14, all measured alike on both platforms.
  for (int32_t points : {14, 10, 12}) {
    int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
    txtstyle_set_font_name(s, 1, "Courier New");
    txtstyle_set_size(s, 1, points);
    // Fetching the index enters the font in the table, and its spec is locked to write in what a
    // visit to the other platform would have measured.
    FontSpec* spec = txtfont_lock_spec(txtstyle_get_font_index(s, 1));
    ASSERT_NE(spec, nullptr);
    // Two outline fonts of the same size: portable unless that size + 1 is a
    // multiple of 4.
    spec->other_size = static_cast<int16_t>(-spec->height);
    while ((spec->other_size + 1) % 4 == 0) ++spec->other_size;
    // The height is kept negative and the other size positive. The height follows the possibly
    // raised size, so that both platforms agree: 11 would become 12, as 11 + 1 is a multiple of 4,
    // and the height -12.
    spec->height = static_cast<int16_t>(-spec->other_size);
    spec->other_test_width = spec->test_width;
    spec->other_outline = 1;
    txtfont_unlock();
  }
  const int32_t courier = txtfname_find_name(TXTFNAME_MAPPED, "Courier New");
  EXPECT_EQ(report(courier), "This is an outline font.  Sizes 10, 12 and 14 are used here.  These sizes are portable.");
  // Unmeasured on the other platform.
  int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_set_font_name(s, 1, "Times New Roman");
  txtstyle_set_size(s, 1, 12);
  // Called only for its effect: it enters the font for this size, which the report needs in order
  // to list 12. Nothing is filled in for the other platform this time.
  txtstyle_get_font_index(s, 1);
  EXPECT_EQ(report(txtfname_find_name(TXTFNAME_MAPPED, "Times New Roman")),
            "This is an outline font.  Size 12 is used here.    We don't have portability information because the "
            "file has not been ported to the other platform since you started using this font. To get portability "
            "info convert the file to the other platform and back. ");
  // A face that is not installed.
  int32_t missing = txtfname_add("No Such Face");
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // report begins and leaves the rest open.
  EXPECT_EQ(report(missing).rfind("This font does not exist in the current System Folder.", 0), 0u);
}

TEST_F(TextStyleTest, StylesDrawInTheirFontAndColour) {
  int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_set_font_name(s, 1, "Arial");
  txtstyle_set_size(s, 1, 18);
  txtstyle_set_char_style(s, 1, 1, 1);
  txtstyle_set_color(s, 1, 0x0000FF);
  GdiId bitmap = pbmp_create(120, 40, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  // The white ground makes each pixel either the text's colour or the background's, so a stray
  // colour can be counted.
  pblt_patblt(dc, 0, 0, 120, 40, PBLT_WHITENESS);
  // A colour of its own, different from the text's, to show afterwards that drawing put it back.
  pdc_set_text_color(dc, 0x00FF00);
  // A length of -1 means the whole string up to its final zero.
  const int32_t width = txtstyle_text_width(dc, s, 1, "Hello", -1);
  EXPECT_GT(width, txtstyle_text_width(dc, 2, 1, "Hel", -1));
  // The y of 30 is the baseline and not the top, so the letters of "Hello", which have no
  // descenders, lie above it.
  txtstyle_draw_text(dc, s, 1, 5, 30, "Hello", -1);
  // In a ColorRef the low byte is red, so 0x0000FF is pure red. The other counter takes every
  // pixel that is neither red nor white and has to stay at 0.
  int32_t red = 0, other = 0;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 120; ++x) {
      const ColorRef c = pblt_get_pixel(dc, x, y);
      red += c == 0x0000FF ? 1 : 0;
      other += c != 0x0000FF && c != 0xFFFFFF ? 1 : 0;
      if (c == 0x0000FF) {
        EXPECT_LT(y, 30) << "above the baseline";
        EXPECT_GE(x, 5);
        EXPECT_LT(x, 5 + width);
      }
    }
  }
  // The position checks run only for red pixels, so this makes sure that there were some.
  EXPECT_GT(red, 50);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(pdc_get_text_color(dc), 0x00FF00u) << "the colour is restored";
  EXPECT_EQ(ptext_get_font(dc), ptext_stock_font(PTextStock::kSystem)) << "and the font";
  // The bitmap is still selected into the device context, so the context is deleted first.
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

TEST_F(TextStyleTest, NavigateTitlesNameTheLinkingStyle) {
  int32_t s = named(kOther + 0, "x");  // no table for kOther: nothing happens
  EXPECT_EQ(s, 0);
  s = named(1, "Glossary");
  txtstyle_set_navigate_link(s, 1, 9);
  char title[64];
  // The number carries the file in its high half and the node index in the low half: file 1 and
  // node 9, the link set above.
  txtstyle_nav_title((1u << 16) | 9, title, sizeof title);
  EXPECT_STREQ(title, "Style Nav Glossary");
  txtstyle_nav_title((1u << 16) | 10, title, sizeof title);
  // No style links to node 10, so the title ends after the fixed part.
  EXPECT_STREQ(title, "Style Nav ");
}

}  // namespace
