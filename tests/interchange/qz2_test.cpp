/*
 * Builds small old-format files with the qz2fix helpers, converts them into world 1 and checks
 * what arrives there through the ordinary node, field-group, chunk, text and movie interfaces. The
 * fixture opens the old file and runs the conversion as two steps, so a test can script dialog
 * answers between them. While open, the old file occupies handle slot 25, and a conversion has to
 * leave that slot empty whether it succeeds, fails or is cancelled. Several tests close world 1
 * and open new.kvp again, so that the same checks cover the saved data as well as the converted
 * data in memory. Dialog scripts, palette, time zone and file generation are shared state, which
 * tests put back before others run.
 */
#include "interchange/qz2.h"

#include <random>
#include <string>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "core/fgroup.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/noderec.h"
#include "interchange/qz2nof.h"
#include "model/cllibs.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "platform/pmodal.h"
#include "platform/ptime.h"
#include "qz2fix_util.h"
#include "../graphics/golden_util.h"
#include "../text/edpack_util.h"
#include "core/ndchunk.h"
#include "graphics/color.h"
#include "graphics/pigfmt.h"
#include "graphics/pigutl.h"
#include "interchange/qz2disp.h"
#include "interchange/qz2mov.h"
#include "interchange/qz3.h"
#include "core/fspglue.h"
#include "script/ev_scan.h"
#include "script/ev_scana.h"
#include "script/evalrun.h"
#include "media/fm2.h"
#include "platform/pdc.h"
#include "media/imsdef.h"
#include "text/edpack.h"
#include "tests/shell/thermtest_util.h"
#include "dialogs/dlg.h"
#include "platform/ppath.h"
#include "resources/alertids.h"
#include "script/ucode.h"
#include "script/var.h"
#include <filesystem>

namespace {

using qz2fix::Props;

// Fixture for one conversion at a time: the source is old.apw and the target is world 1, stored as
// new.kvp. Both names are reused by each call, so a test that converts several files in a row has
// to have world 1 closed before the next one.
class Qz2Test : public ndtest::WorldTest {
 protected:
  // Runs after tests that have already closed the old file as well as after those that stopped
  // halfway. The base class comes last, after the converter, the library list and the scripted
  // progress press have been reset.
  void TearDown() override {
    qz2_close_file();
    cllibs_free();
    thermtest::forget();
    // The opening test lowers the generation to -4 for one case. Without this line a later test in
    // the same process would write its old files with whatever generation was set last.
    qz2fix::g_generation = 3;
    WorldTest::TearDown();
  }
  // Writes the old file and opens it for conversion into a new world 1.
  ErrorCode open_old(const qz2fix::File& file, int32_t type = QZ2_PIECE, uint32_t kind = version_kind("WPCR")) {
    {
      rmtest::Spec spec(path("old.apw"));
      EXPECT_EQ(file.write(spec, 3, kind), 0);
    }
    // Only a library gets its own version kind in the new file. A model is converted into a world
    // created with the piece kind, just as a piece is.
    EXPECT_EQ(create(1, "new.kvp", type == QZ2_LIBRARY ? VERSION_KIND_LIBRARY : VERSION_KIND_PIECE), 0);
    // A library is saved as one the program knows.
    if (type == QZ2_LIBRARY && !cllibs_find_library_by_world(1)) cllibs_new_entry(1, 1, nullptr);
    rmtest::Spec spec(path("old.apw"));
    // Clears the question kept from an earlier opening, so that a test reading the last alert text
    // afterwards sees an alert of this opening or none.
    pmodal_forget_last_question();
    // Answers the alert an opening may show. Most openings show none and leave the answer unused,
    // so the script is cleared below; otherwise the leftover would answer the first alert of the
    // conversion.
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    const ErrorCode error = qz2_open_file(Qz2Request{spec, 1, type}, type);
    pmodal_script_clear();
    return error;
  }
  // Stops at the opening's error, so an expected code may come from either step; a test that must
  // tell them apart calls open_old and qz2_convert itself. Libraries are written with the old
  // signature WPLI, pieces and models with WPCR.
  ErrorCode convert(const qz2fix::File& file, int32_t type = QZ2_PIECE) {
    const ErrorCode opened = open_old(file, type, type == QZ2_LIBRARY ? version_kind("WPLI") : version_kind("WPCR"));
    return opened ? opened : qz2_convert(type);
  }
  // Tests pass the index that file.add returned for the old file, so they also rely on the
  // conversion giving an icon the same index in the new world.
  static NodeId node(uint32_t index) { return ndworld_node(1, index); }
};

// Runs the opening alone, without converting. Each case checks three things together: the returned
// code, whether the "cannot be opened" alert was shown, and whether slot 25 holds the old file.
TEST_F(Qz2Test, OpeningTriesTheOldSignatureAndReportsOnlyRealErrors) {
  struct Case {
    const char* name;
    int32_t generation, type;
    uint32_t kind;
    bool without_nodes;
    ErrorCode result;
    bool alert;
  };
  // The old and the current signature are both accepted for a piece. A too new version comes back
  // as its own code with no alert, while a missing node table and a foreign kind give -1 and do
  // show the alert.
  const Case cases[] = {
      {"old piece signature", 3, QZ2_PIECE, version_kind("WPCR"), false, 0, false},
      {"current signature", 3, QZ2_PIECE, VERSION_KIND_PIECE, false, 0, false},
      {"old library signature", 3, QZ2_LIBRARY, version_kind("WPLI"), false, 0, false},
      {"model", 3, QZ2_MODEL, VERSION_KIND_MODEL, false, 0, false},
      {"version 3.0", -4, QZ2_PIECE, VERSION_KIND_PIECE, false, ERR_FORMAT_TOO_NEW, false},
      {"no node table", 3, QZ2_PIECE, version_kind("WPCR"), true, -1, true},
      {"another kind", 3, QZ2_PIECE, version_kind("WXYZ"), false, -1, true},
  };
  for (const Case& c : cases) {
    qz2fix::g_generation = c.generation;
    qz2fix::File file;
    file.add(1, NODE_DISPLAY);
    // Writes record 0xFFFF empty, which is how the file comes to have no node table although an
    // icon was added just before.
    if (c.without_nodes) file.record(0xFFFF, {});
    EXPECT_EQ(open_old(file, c.type, c.kind), c.result) << c.name;
    const std::string alert = alerttest::last_alert_text();
    EXPECT_EQ(alert.find("cannot be opened") != std::string::npos, c.alert) << c.name << ": " << alert;
    // Success is visible in two places that must agree: the handle slot is filled and qz2nof_slot
    // reports 25. After a failure the slot is null and the reported number is 0.
    EXPECT_EQ(rmhnd_slot(25) != nullptr, c.result == 0) << c.name;
    EXPECT_EQ(qz2nof_slot(), c.result == 0 ? 25 : 0) << c.name;
    // Both files are closed before the next case, which writes old.apw and creates world 1 again.
    qz2_close_file();
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
}

// Converts one small tree that has a value in each place of interest: icon words, text properties,
// root settings and the global records. The inputs set here are matched one by one in the loop
// below.
TEST_F(Qz2Test, TheTreeGlobalsAndSettingsAreConverted) {
  qz2fix::File file(1);  // heap version 1: response texts are upgraded
  file.field(1, 0x13, {0x20});  // root attribute 0x20004F0 = 2, no window field
  const int32_t shown = file.add(1, NODE_DISPLAY, Props{.text = "Shown"});
  // The last argument sets bit 11 of the icon's old word 2 (0x0800 = 1 << 11), which is expected
  // back as attribute 1 of the converted icon.
  const int32_t faded = file.add(1, NODE_DISPLAY, Props{.text = "Faded"}, 0x0800);
  const int32_t ask = file.add(1, NODE_INTERACTION, Props{.text = "Ask"});
  // The text carries two things the upgrade treats differently: the semicolon, which becomes the
  // new separator "--", and a literal "--", which must be escaped so that it is not read as a
  // separator. The response word 0x2000 comes back as response type 2.
  const int32_t answer = file.add(ask, NODE_MAP, Props{.response = 0x2000, .text = "yes;no--x"});
  const int32_t wait = file.add(1, NODE_WAIT);
  // Field 3 holds a number that is expected back raised by 15: 4 becomes 19 here, and the 5 of the
  // next icon becomes 20.
  file.field(static_cast<uint16_t>(shown), 3, {4});
  file.field(static_cast<uint16_t>(faded), 3, {5});
  file.field(static_cast<uint16_t>(wait), 1, {0x80});
  // Four 16-bit words that the conversion widens to five: a word of value 2 is put in after the
  // first, and the other three move up by two bytes. The 8 bytes thus come back as 10.
  file.field(0xFFF9, 1, {0x11, 0x11, 0x22, 0x22, 0x44, 0x44, 0x33, 0x33});
  file.field(0xFFF9, 4, {1, 2, 3});
  file.record(0xFFFB, {1, 2, 3, 4, 5});
  file.field(0xFFF8, 8, {0x00, 0x01, 7});  // dropped: not 3 in the high byte
  file.field(0xFFF8, 9, {9});
  ASSERT_EQ(convert(file), 0);
  EXPECT_EQ(rmhnd_slot(25), nullptr);

  // Checked once as converted, once after reopening the saved file.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    struct Icon {
      int32_t index, type, parent;
      const char* title;
    };
    // The answer's title traces the text upgrade: in "yes;no--x" the semicolon turns into "--" and
    // both hyphens of the old "--" get a backslash, which gives yes--no\-\-x. The wait icon was
    // added without a text and must have an empty title.
    const Icon icons[] = {{shown, NODE_DISPLAY, 1, "Shown"}, {faded, NODE_DISPLAY, 1, "Faded"},
                          {ask, NODE_INTERACTION, 1, "Ask"}, {answer, NODE_MAP, ask, "yes--no\\-\\-x"},
                          {wait, NODE_WAIT, 1, ""}};
    for (const Icon& i : icons) {
      const NodeId n = node(static_cast<uint32_t>(i.index));
      EXPECT_EQ(node_get_type(n), i.type) << i.index;
      EXPECT_EQ(node_get_parent(n), node(static_cast<uint32_t>(i.parent))) << i.index;
      char title[64];
      node_get_title(n, title, sizeof title);
      EXPECT_EQ(std::string(title), i.title) << i.index;
    }
    // Parents alone would not show a changed order, so the sibling link is checked too: the icon
    // added first still comes before the second.
    EXPECT_EQ(node_get_next(node(static_cast<uint32_t>(shown))), node(static_cast<uint32_t>(faded)));
    EXPECT_EQ(node_get_attr(node(static_cast<uint32_t>(shown)), 0x4020001), 19);
    EXPECT_EQ(node_get_attr(node(static_cast<uint32_t>(faded)), 0x4020001), 20);
    EXPECT_EQ(node_get_attr(node(static_cast<uint32_t>(faded)), 1), 1);  // old word 2 bit 11
    EXPECT_EQ(node_get_attr(node(static_cast<uint32_t>(wait)), 0x2000780), 1);
    EXPECT_EQ(node_get_response_type(node(static_cast<uint32_t>(answer))), 2);
    EXPECT_EQ(node_get_attr(node(1), 0x20004F0), 2);
    uint16_t length = 0;
    // The old root had no window field, so property 21 with its default rectangle has to be made
    // by the conversion.
    const uint8_t* window = ndgroup_find_prop(node(1), 21, &length);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(rmtest::Bytes(window, window + 8), (rmtest::Bytes{56, 0, 30, 0, 0, 2, 0x56, 1}));  // (56, 30, 512, 342)
    // The global records are reached through header words of the new world: word 21 names the
    // widened group from 0xFFF9, word 19 the bytes of 0xFFFB, and word 22 the group from 0xFFF8.
    const RecordKey widened = ndworld_key(1, ndworld_get_slot(1, 21));
    uint8_t field[10] = {};
    EXPECT_EQ(fg_get_block(widened, 1, field, sizeof field), 10u);
    EXPECT_EQ(rmtest::Bytes(field, field + 10), (rmtest::Bytes{0x11, 0x11, 2, 0, 0x22, 0x22, 0x44, 0x44, 0x33, 0x33}));
    EXPECT_EQ(fg_get_size(widened, 4), 3u);  // other fields stay
    EXPECT_EQ(rmtest::get(ndworld_key(1, ndworld_get_slot(1, 19))), std::string("\1\2\3\4\5"));
    EXPECT_EQ(fg_get_size(ndworld_key(1, ndworld_get_slot(1, 22)), 8), 0u);
    EXPECT_EQ(fg_get_size(ndworld_key(1, ndworld_get_slot(1, 22)), 9), 1u);
    // Closing and reopening after the first round makes the second round read the saved file. A
    // value that was changed in memory but not written would pass round 0 and fail round 1.
    if (round == 0) {
      ASSERT_EQ(ndworld_close_file(1), 0);
      ASSERT_EQ(open(1, "new.kvp"), 0);
    }
  }
}

// Takes the tables of a piece, a library and a model in turn, each in a block of its own that
// closes world 1 at its end, and finishes with tables whose size or count cannot be right.
TEST_F(Qz2Test, LibraryTablesLinksAndPropertyLists) {
  // A fixed offset of one hour west, in seconds, makes the converted time stamp independent of the
  // machine's own zone. It is process-wide state and is reset at the end of the test.
  const int32_t west = 3600;
  ptime_set_zone_west(&west);
  // Fills the places the conversion reads with bytes derived from their own position. The
  // four-byte runs overlap, for example those at 165 and 167, but a byte's value is seed plus its
  // offset whichever run writes it, so the order of the writes does not matter.
  auto entry = [](uint8_t seed) {
    rmtest::Bytes e(256, 0);
    for (int at : {0, 2, 4, 165, 167, 173, 175, 179, 183, 215}) {
      for (int k = 0; k < 4; ++k) e[static_cast<size_t>(at + k)] = static_cast<uint8_t>(seed + at + k);
    }
    return e;
  };
  // Checks one converted entry against the pattern of entry(): each row gives the new offset, the
  // old offset and the width. With seed 40, new byte 4 must be 40 + 165 = 205. Sums past 255 wrap
  // on both sides alike: old byte 216 is 256, stored as 0.
  auto expect_entry = [](const std::string& table, size_t at, uint8_t seed) {
    struct Move {
      size_t to, from, width;
    };
    const Move moves[] = {{0, 0, 2}, {2, 2, 2}, {22, 4, 2}, {4, 165, 2}, {6, 173, 2},
                          {8, 175, 4}, {12, 179, 4}, {16, 183, 2}, {24, 167, 4}, {28, 215, 4}};
    for (const Move& m : moves) {
      for (size_t k = 0; k < m.width; ++k) {
        EXPECT_EQ(static_cast<uint8_t>(table[at + m.to + k]), static_cast<uint8_t>(seed + m.from + k)) << m.to;
      }
    }
  };
  // A piece: the header and one entry of 0xFDA6; a property list.
  {
    qz2fix::File file;
    // The header is filled with the same pattern as an entry, so its bytes past the first 14 are
    // not all zero, and the check for zeros further down really tests that they are dropped.
    rmtest::Bytes table = entry(0);
    table[6] = 1;  // one entry after the header (u32 at 6)
    // Byte 7 holds the value 7 from the pattern and has to be cleared, or the count would read as
    // 0x0701 rather than 1.
    table[7] = table[8] = table[9] = 0;
    const rmtest::Bytes one = entry(40);
    table.insert(table.end(), one.begin(), one.end());
    file.record(0xFDA6, table);
    const int32_t shown = file.add(1, NODE_DISPLAY);
    const int32_t calc = file.add(1, NODE_CALC);
    file.field(static_cast<uint16_t>(calc), 1, {1});
    file.field(static_cast<uint16_t>(calc), 5, {'k'});
    file.field(static_cast<uint16_t>(calc), 27, {1, 2});
    // Three links of four bytes, each an icon index followed by two more bytes: the Display icon,
    // 99 and 2. Only the first names a live icon, so 12 bytes shrink to 4.
    file.field(static_cast<uint16_t>(calc), 11, {static_cast<uint8_t>(shown), 0, 1, 2, 99, 0, 3, 4, 2, 0, 5, 6});
    // A record number in little-endian order, 0xFFF0, followed by 5. The number has to be replaced
    // by that of the record's copy in the new file, while the 5 is carried over.
    file.field(static_cast<uint16_t>(calc), 35, {0xF0, 0xFF, 5, 0});
    file.record(0xFFF0, {'c', 'h', 'u', 'n', 'k'});
    file.field(0xFFF8, 8, {0x00, 0x03, 7});  // kept: 3 in the high byte
    ASSERT_EQ(convert(file), 0);
    EXPECT_EQ(fg_get_size(ndworld_key(1, ndworld_get_slot(1, 22)), 8), 3u);
    const std::string converted = rmtest::get(ndworld_key(1, ndworld_get_slot(1, 7)));
    // The old 256-byte header and 256-byte entry each become 512 bytes: 14 header bytes are kept,
    // 498 zeros fill up the rest, and the entry starts at 512.
    ASSERT_EQ(converted.size(), 1024u);
    EXPECT_EQ(converted.substr(0, 14), std::string(table.begin(), table.begin() + 14));
    EXPECT_EQ(converted.substr(14, 498), std::string(498, '\0'));
    expect_entry(converted, 512, 40);
    const NodeId n = node(static_cast<uint32_t>(calc));
    uint16_t length = 0;
    // Fields 1 and 27 of the calculation icon are dropped in the conversion, while field 5 next to
    // them is kept unchanged.
    EXPECT_EQ(ndgroup_find_prop(n, 1, &length), nullptr);
    EXPECT_EQ(ndgroup_find_prop(n, 27, &length), nullptr);
    const uint8_t* kept = ndgroup_find_prop(n, 5, &length);
    ASSERT_EQ(length, 1);
    EXPECT_EQ(kept[0], 'k');
    const uint8_t* links = ndgroup_find_prop(n, 11, &length);
    ASSERT_EQ(length, 4);  // only the entry that names a live icon
    EXPECT_EQ(links[0], shown);
    const uint8_t* chunks = ndgroup_find_prop(n, 35, &length);
    ASSERT_EQ(length, 4);
    // The new number cannot be known beforehand, so the test checks that it is no longer 0xFFF0
    // and that the record it names holds the old contents.
    const uint16_t copied = static_cast<uint16_t>(chunks[0] | (chunks[1] << 8));
    EXPECT_EQ(chunks[2], 5);
    EXPECT_NE(copied, 0xFFF0);
    EXPECT_EQ(rmtest::get(ndworld_key(1, copied)), "chunk");
    // The library block below creates world 1 again, so the piece has to be closed here.
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
  // A library: its one 256-byte entry, the link name and the stamp.
  {
    qz2fix::File file;
    // A library has a single entry and no header or count, so the record is exactly the 256 bytes
    // of one entry.
    file.record(0xFDA4, entry(7));
    const int32_t linked = file.add(1, NODE_DISPLAY, Props{.link = 4, .link_name = "Intro", .stamp = 0x90000000});
    ASSERT_EQ(convert(file, QZ2_LIBRARY), 0);
    // Header word 8 is then stored again by the save from the program's
    // own entry of the library; the entry's mapping is the table's above.
    EXPECT_NE(ndworld_get_slot(1, 8), 0);
    const NodeId n = node(static_cast<uint32_t>(linked));
    // The icon was added under node 1 of the old file, but in a converted library it hangs below
    // the library root.
    EXPECT_EQ(node_get_parent(n), node(NODE_LIBRARY_ROOT));
    char name[32];
    ndlib_get_link_name(n, name, sizeof name);
    EXPECT_EQ(std::string(name), "Intro");
    uint32_t stamp = 0;
    EXPECT_TRUE(node_get_change_stamp(n, &stamp));
    // The stamp moves by the zone offset and by a fixed difference: 0x90000000 - 0x7C543000 is
    // 0x13ABD000, and 3600 (0xE10) less gives 0x13ABC1F0.
    EXPECT_EQ(stamp, 0x90000000u - 3600u - 0x7C543000u);
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
  // A model: its record becomes header word 18.
  {
    qz2fix::File file;
    // The variable names do not follow the order of creation: the map called second is added
    // before its child called first. The index list is therefore compared by minimum and maximum,
    // not by name.
    const int32_t second = file.add(1, NODE_MAP);
    const int32_t first = file.add(second, NODE_DISPLAY);
    // Every byte is 0x11, so the two bytes the conversion changes stand out: 56 and 57 become the
    // word -5, while byte 55 still holds 0x11.
    rmtest::Bytes settings(58, 0x11);
    file.field(0xFFFC, 2, settings);
    file.field(0xFFFC, 9, {1, 2});
    ASSERT_EQ(convert(file, QZ2_MODEL), 0);
    const RecordKey key = ndworld_key(1, ndworld_get_slot(1, 18));
    uint8_t field[58] = {};
    EXPECT_EQ(fg_get_block(key, 2, field, sizeof field), 58u);
    EXPECT_EQ(field[55], 0x11);
    EXPECT_EQ(rmfmt_get16(field + 56), 0xFFFB);  // -5
    uint8_t indices[8] = {};
    // Field 7 is not in the old record. The conversion makes it as a list of 32-bit icon indices
    // in ascending order, here two of them in 8 bytes.
    EXPECT_EQ(fg_get_block(key, 7, indices, sizeof indices), 8u);
    EXPECT_EQ(rmfmt_get32(indices), static_cast<uint32_t>(std::min(first, second)));
    EXPECT_EQ(rmfmt_get32(indices + 4), static_cast<uint32_t>(std::max(first, second)));
    EXPECT_EQ(fg_get_size(key, 9), 2u);
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
  // Counts that do not fit their record.
  struct Damaged {
    const char* name;
    uint16_t record;
    size_t size;
    uint8_t count;
    int32_t type;
  };
  // A record of 512 bytes has room for the header and one entry, so a count of 2 would need 768.
  // The huge count also sets the top byte, giving 0xFF0000FF, which is negative when read as a
  // signed number. The library entry is one byte short of its 256.
  const Damaged damaged[] = {{"count past the record", 0xFDA6, 512, 2, QZ2_PIECE},
                             {"huge count", 0xFDA6, 512, 0xFF, QZ2_PIECE},
                             {"short single entry", 0xFDA4, 255, 0, QZ2_LIBRARY}};
  for (const Damaged& d : damaged) {
    qz2fix::File file;
    rmtest::Bytes table(d.size, 0);
    table[6] = d.count;
    if (d.count == 0xFF) table[9] = 0xFF;
    file.record(d.record, table);
    file.add(1, NODE_DISPLAY);
    EXPECT_EQ(convert(file, d.type), ERR_FILE_DAMAGED) << d.name;
    // A damaged table must also close the new file that was created for the conversion; the next
    // case creates it again.
    EXPECT_FALSE(ndworld_is_open(1)) << d.name;
  }
  // Gives the time zone back to the platform, since the pointer set at the start refers to a local
  // variable of this test.
  ptime_set_zone_west(nullptr);
}

// Calls the recompile step directly on an icon of a plain new world, without an old file. The text
// is passed by pointer and comes back as it was finally compiled, so a case compares both the
// result and the changed text.
TEST_F(Qz2Test, ExpressionsAreCompiledAgainWithMends) {
  ASSERT_EQ(create(1, "new.kvp"), 0);
  const NodeId icon = node_create(1, NODE_CALC, "Calc", 0);
  ASSERT_NE(icon, 0u);
  struct Case {
    const char* before;
    ErrorCode result;
    const char* after;
  };
  // A text that fails is not given up: a missing argument is filled in with an empty string, and
  // any other failing line is turned into a comment by a leading "--". Compilation is then tried
  // again, so the result is 0 in all the cases. In the case with three lines, the first two are
  // commented and the final 1 stays active.
  const Case cases[] = {
      {"1 + 2", 0, "1 + 2"},
      {"Find(\"a\")", 0, "Find(\"a\",\"\")"},           // a missing argument
      {"Char(65", 0, "--Char(65"},                              // any other error
      {"1 +\n2 * (", 0, "--1 +\n--2 * ("},                     // two failing lines
      {"(((\n)))\n1", 0, "--(((\n--)))\n1"},
      {"--x\n1", 0, "--x\n1"},
      {"(1 +\n--x", 0, "--(1 +\n--x"},
      // A missing argument whose mend does not help: the retry fails again
      // and the line is commented, with no endless retries.
      {"Abs()", 0, "--Abs(,\"\")"},
      {"1 + )\n--x", 0, "--1 + )\n--x"},
      // An unknown function that Load Function does not supply.
      {"Nosuch(1)", 0, "--Nosuch(1)"},
  };
  // Load Function asks for the library of the unknown function: cancelled.
  pmodal_script_answer(2000, DLG_ID_CANCEL);
  for (const Case& c : cases) {
    std::string text = c.before;
    MemHandle block = 0;
    int32_t size = 0;
    const ErrorCode result = qz2_recompile(icon, &text, &block, &size);
    EXPECT_EQ(result, c.result) << c.before;
    EXPECT_EQ(text, c.after) << c.before;
    // A block must be returned exactly when the result is 0, also for a text that now consists of
    // comments alone. The caller owns the block and frees it.
    EXPECT_EQ(block != 0, result == 0) << c.before;
    if (block) pmem_free(block);
  }
  EXPECT_EQ(pmodal_script_pending(), 0u) << "Load Function was asked once";
  // Load Function declares the function from the library the author
  // chooses: the text compiles as it is.
  const std::filesystem::path library = path("ucdtest.u32");
  // The dialog is given a copy in the test's own directory. An older copy left there is
  // overwritten, so that it cannot make the copying throw.
  std::filesystem::copy_file(KORVANA_TEST_UCD, library, std::filesystem::copy_options::overwrite_existing);
  pmodal_script_answer(2000, DLG_ID_OK);
  // Supplies the path that the dialog's field 1152 returns, so that the OK answer scripted above
  // has a library to load.
  pmodal_script_value(2000, 1152, ppath_from_host(library.string()).c_str());
  std::string text = "Twice(2)";
  MemHandle block = 0;
  int32_t size = 0;
  EXPECT_EQ(qz2_recompile(icon, &text, &block, &size), 0);
  EXPECT_EQ(text, "Twice(2)");
  EXPECT_NE(block, 0u);
  if (block) pmem_free(block);
  // The compile succeeds because the function is now declared in world 1, so later expressions of
  // the same file can use it too.
  EXPECT_NE(ucode_find_function(1, "Twice"), 0);
}

// An old block compiled in a scratch world that has the user variable
// "Gone", which the converted file lacks: it prints back as a deleted
// variable, which does not compile.
rmtest::Bytes qz2_scratch_block(int32_t world, const char* text) {
  // Returns a byte copy because the block belongs to pmem and is freed here. If the compile fails,
  // the expectation is recorded and the result stays empty.
  const NodeId scratch = node_create(world, NODE_CALC, "Scratch", 0);
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  EXPECT_EQ(ev_scan_compile(scratch, text, &block, &size, 0, 0, 0, &position, &length), 0) << text;
  rmtest::Bytes bytes;
  if (block) {
    bytes.assign(static_cast<const uint8_t*>(pmem_address(block)), static_cast<const uint8_t*>(pmem_address(block)) + size);
    pmem_free(block);
  }
  return bytes;
}

// Prints an icon's stored expression, or a word that tells the failures apart: "none" when there
// is no usable property, "unprintable" when the block gives no text. The no-memory marker is not
// null and has to be ruled out before the value is used as a handle.
std::string qz2_expression_text(NodeId icon, uint16_t tag) {
  MemHandle block = ndgroup_get_prop_hand(icon, tag);
  if (!block || block == MGROUP_NO_MEMORY) return "none";
  MemHandle text = ev_scana_block_to_text(icon, block);
  pmem_free(block);
  if (!text) return "unprintable";
  std::string out(static_cast<const char*>(pmem_address(text)));
  pmem_free(text);
  return out;
}

// Converts the same file twice, once for each answer to the question about failing lines. Icon a
// has two failing expressions, b has one and c has none, so the number of questions shows whether
// they are counted by icon or by expression.
TEST_F(Qz2Test, FailingLinesAskOncePerIconAndCancelEndsTheConversion) {
  ASSERT_EQ(create(2, "scratch.kvp"), 0);
  int32_t defined = 0;
  // The variable exists in world 2 only. Blocks that refer to it compile there but name an unknown
  // variable once they are copied into the old file.
  ASSERT_NE(var_define_variable(0, &defined, 2, "Gone"), 0u);
  const rmtest::Bytes failing = qz2_scratch_block(2, "Gone + 1");
  const rmtest::Bytes clicked = qz2_scratch_block(2, "ClickX + 1");
  ASSERT_EQ(ndworld_close_file(2), 0);
  for (int32_t answer : {1, 2}) {
    SCOPED_TRACE(answer);
    qz2fix::File file;
    Props first, second;
    first.text = "First";
    second.text = "Second";
    const int32_t a = file.add(1, NODE_CALC, first);
    const int32_t b = file.add(1, NODE_CALC, second);
    const int32_t c = file.add(1, NODE_CALC);
    file.field(static_cast<uint16_t>(a), 1000, failing);
    file.field(static_cast<uint16_t>(a), 1002, failing);
    file.field(static_cast<uint16_t>(b), 1000, failing);
    file.field(static_cast<uint16_t>(c), 1000, clicked);
    file.field(static_cast<uint16_t>(c), 1001, clicked);
    ASSERT_EQ(open_old(file), 0);
    // The opening scripts and clears an answer of its own, so the count is reset and the answers
    // are queued after it. One answer is queued for each of the two failing icons.
    pmodal_reset_question_count();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, answer);
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, answer);
    const ErrorCode result = qz2_convert(QZ2_PIECE);
    pmodal_script_clear();
    // Cancel at the first question ends the whole conversion: the second icon is not asked about,
    // and both the old and the new file are closed.
    if (answer == 2) {
      EXPECT_EQ(result, QZ2_CANCELLED);
      EXPECT_EQ(pmodal_question_count(), 1u);
      EXPECT_EQ(rmhnd_slot(25), nullptr);
      EXPECT_FALSE(ndworld_is_open(1));
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(pmodal_question_count(), 2u) << "one question per icon";
    // The last alert names the second icon by its title, which shows that the two questions
    // belonged to two different icons.
    EXPECT_NE(alerttest::last_alert_text().find("\"Second\""), std::string::npos) << alerttest::last_alert_text();
    // The converted file keeps what was done after it is opened again.
    for (int round = 0; round < 2; ++round) {
      const NodeId icon_a = node(static_cast<uint32_t>(a));
      // The missing variable prints as DeletedVariable, which does not compile, so the line has
      // been made a comment. It can still be read, and the icon keeps an expression.
      EXPECT_EQ(qz2_expression_text(icon_a, 1000), "--DeletedVariable + 1");
      EXPECT_EQ(qz2_expression_text(icon_a, 1002), "--DeletedVariable + 1");
      EXPECT_EQ(qz2_expression_text(node(static_cast<uint32_t>(b)), 1000), "--DeletedVariable + 1");
      // Trigger lists at tag + 2000, except for 1001.
      const NodeId icon_c = node(static_cast<uint32_t>(c));
      uint16_t length = 0;
      // For the expression under 1000 a list is expected at 1000 + 2000 = 3000. The same
      // expression under 1001 must not get one at 3001, though its text is converted just the
      // same.
      EXPECT_NE(ndgroup_find_prop(icon_c, 3000, &length), nullptr);
      EXPECT_EQ(ndgroup_find_prop(icon_c, 3001, &length), nullptr);
      EXPECT_EQ(qz2_expression_text(icon_c, 1001), "ClickX + 1");
      // Closes world 1 in both rounds: the first opens the saved file again, and the second leaves
      // it closed so that the next answer can create it.
      ASSERT_EQ(ndworld_close_file(1), 0);
      if (round == 0) {
        ASSERT_EQ(open(1, "new.kvp"), 0);
      }
    }
  }
}

// Damages one word of the node table at a time. A walk that followed such links without checking
// would not end or would run outside the table, so the cases require the damage code rather than a
// partly built tree.
TEST_F(Qz2Test, AFailedConversionLeavesNothingOpen) {
  struct Case {
    const char* name;
    int32_t node, word;
    uint16_t value;
    ErrorCode result;
  };
  // Each case overwrites a single word of one node. Word 0 closes the sibling chain by pointing
  // node 8 back to node 7, word 1 makes a node its own child or names an index that cannot be a
  // child, and word 2 takes the type 14, which no icon has.
  const Case cases[] = {
      {"sibling cycle", 8, 0, 0xC000 | 7, ERR_FILE_DAMAGED},
      {"child cycle", 7, 1, 7, ERR_FILE_DAMAGED},
      {"unknown icon type", 8, 2, 14, ERR_FILE_DAMAGED},
      {"child past the table", 7, 1, 0x300, ERR_FILE_DAMAGED},
      {"a reserved index", 1, 1, 2, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    qz2fix::File file;
    file.add(1, NODE_MAP);
    file.add(1, NODE_DISPLAY);
    file.node(c.node)[c.word] = c.value;
    EXPECT_EQ(convert(file), c.result) << c.name;
    EXPECT_EQ(rmhnd_slot(25), nullptr) << c.name;
    EXPECT_FALSE(ndworld_is_open(1)) << c.name;
    // The file is usable again: a good conversion into it succeeds.
    qz2fix::File good;
    // Proves that the failure left no state behind: old.apw and world 1 can be used again at once,
    // without any cleaning up by the caller.
    good.add(1, NODE_DISPLAY);
    EXPECT_EQ(convert(good), 0) << c.name;
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
  // Cancel in the progress dialog: 100, and nothing open either.
  qz2fix::File file;
  for (int i = 0; i < 20; ++i) file.add(1, NODE_DISPLAY);
  // Must be set before the conversion starts, because the dialog appears and is answered inside
  // that call. It is forgotten afterwards so that a later conversion is not cancelled as well.
  thermtest::press_when_shown();
  EXPECT_EQ(convert(file), QZ2_CANCELLED);
  thermtest::forget();
  EXPECT_EQ(rmhnd_slot(25), nullptr);
  EXPECT_FALSE(ndworld_is_open(1));
}

// An old display list: a header whose version the reader does not check,
// then the elements, the frame given.
rmtest::Bytes qz2_old_list(const std::vector<rmtest::Bytes>& elements, const Rect& frame) {
  // Count and size can be written only after the elements are in place. The vector may move when
  // it grows, so data() is asked for again at each write and no pointer into the list is kept.
  rmtest::Bytes list(PIG_HEADER_SIZE, 0);
  pigfmt_put_header_tags(list.data());
  std::memcpy(list.data() + PIGHDR_VERSION, "002", 4);
  for (const rmtest::Bytes& e : elements) list.insert(list.end(), e.begin(), e.end());
  // The header counts as an element itself, so a list with one bitmap has the count 2.
  pigfmt_put32(list.data() + PIGHDR_COUNT, static_cast<int32_t>(elements.size() + 1));
  pigfmt_put32(list.data() + PIGHDR_SIZE, static_cast<int32_t>(list.size()));
  pigfmt_put_rect(list.data() + PIGHDR_BOUNDS, frame);
  pigfmt_put_rect(list.data() + PIGHDR_FRAME, frame);
  return list;
}

// An old bitmap element: rows bottom-up, each padded to 4 bytes, pixel
// (x, y) counted from the top taking pixel(x, y).
template <typename Pixel>
rmtest::Bytes qz2_old_bitmap(uint16_t opcode, const Rect& dest, const std::vector<uint32_t>& colors, Pixel pixel) {
  // Rows are rounded up to a multiple of 4 bytes: a width of 24 stays 24, while 33 would become
  // 36. The element is 20 bytes of head, 4 per colour, then the rows; 32 x 24 with four colours
  // gives 20 + 16 + 768 = 804 bytes.
  const int32_t width = dest.right - dest.left, height = dest.bottom - dest.top, row = (width + 3) & ~3;
  rmtest::Bytes e(20 + 4 * colors.size() + static_cast<size_t>(row * height), 0);
  pigfmt_put16(e.data(), opcode);
  pigfmt_put32(e.data() + 2, static_cast<int32_t>(e.size()));
  pigfmt_put_rect(e.data() + 6, dest);
  pigfmt_put16(e.data() + 14, width);
  pigfmt_put16(e.data() + 16, height);
  pigfmt_put16(e.data() + 18, static_cast<int32_t>(colors.size()));
  for (size_t i = 0; i < colors.size(); ++i) pigfmt_put32(e.data() + 20 + 4 * i, static_cast<int32_t>(colors[i]));
  uint8_t* bits = e.data() + 20 + 4 * colors.size();
  for (int32_t y = 0; y < height; ++y) {
    // Turns the picture upside down for storage: with a height of 24, the top line y = 0 is
    // written to row 23. The padding bytes at the end of a row stay 0.
    for (int32_t x = 0; x < width; ++x) bits[(height - 1 - y) * row + x] = pixel(x, y);
  }
  return e;
}

rmtest::Bytes qz2_old_text(const Rect& rect, const rmtest::Bytes& block) {
  // The head is 14 bytes: the opcode (2), the length (4) and the rectangle (8). The length covers
  // the head as well as the text block, so readers take 14 off it to get the size of the block.
  rmtest::Bytes e(14, 0);
  pigfmt_put16(e.data(), pigop::kText);
  pigfmt_put32(e.data() + 2, static_cast<int32_t>(14 + block.size()));
  pigfmt_put_rect(e.data() + 6, rect);
  e.insert(e.end(), block.begin(), block.end());
  return e;
}

// The opcodes of a list's elements after the header, with the offset of each.
std::vector<std::pair<uint16_t, size_t>> qz2_elements(const std::string& list) {
  // Steps from one element to the next: an opcode with a fixed size gives its length at once, the
  // others store it in the four bytes after the opcode. A length below 2 ends the walk, since 0
  // would keep it at the same offset for ever.
  std::vector<std::pair<uint16_t, size_t>> out;
  const auto* p = reinterpret_cast<const uint8_t*>(list.data());
  for (size_t at = PIG_HEADER_SIZE; at + 2 <= list.size();) {
    const auto op = static_cast<uint16_t>(pigfmt_get16(p + at));
    const int32_t entry = pigfmt_size_entry(op);
    const size_t length = entry > 0 ? static_cast<size_t>(entry) : static_cast<size_t>(pigfmt_get32(p + at + 2));
    if (length < 2) break;
    out.emplace_back(op, at);
    at += length;
  }
  return out;
}

// One icon has two old bitmaps with an old state mark between them, the other an old text. The
// test looks at the rewritten lists element by element, draws one of them, and ends with displays
// that cannot be converted.
TEST_F(Qz2Test, DisplaysAreRewrittenWithTheirOldBitmapsAndTexts) {
  qz2fix::File file;
  const int32_t shown = file.add(1, NODE_DISPLAY);
  const int32_t texted = file.add(1, NODE_INTERACTION);
  const rmtest::Bytes grey = qz2_old_bitmap(QZ2DISP_OLD_BITMAP, Rect{8, 8, 40, 32},
                                            {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF},
                                            [](int32_t x, int32_t y) { return static_cast<uint8_t>((x / 8 + y / 6) % 4); });
  const rmtest::Bytes colour = qz2_old_bitmap(QZ2DISP_OLD_COLOR_BITMAP, Rect{48, 20, 88, 52},
                                              {0x0000FF, 0x00FF00, 0xFF0000},
                                              [](int32_t x, int32_t y) { return static_cast<uint8_t>(x < 20 ? 0 : y < 16 ? 1 : 2); });
  // A list of two bytes, not sixteen zeros: the opcode 16 in little-endian order, with no further
  // data.
  const rmtest::Bytes state{16, 0};
  // An icon's old display is the record numbered 0x4000 plus the icon's index.
  file.record(static_cast<uint16_t>(0x4000 + shown), qz2_old_list({grey, state, colour}, Rect{0, 0, 96, 64}));
  edpacktest::OldBlock old;
  old.version = 3;
  old.text = "Old text";
  file.record(static_cast<uint16_t>(0x4000 + texted), qz2_old_list({qz2_old_text(Rect{10, 40, 90, 60}, old.bytes())},
                                                                    Rect{0, 0, 96, 64}));
  ASSERT_EQ(convert(file), 0);

  const NodeId display = node(static_cast<uint32_t>(shown));
  // The converted list is the record cache's own block, alive and whole.
  const RecordKey display_key = ndworld_key(1, node_get_graphics_record(display));
  // The load is paired with a release, and the handle is looked at only between the two. The
  // block's size must agree with the size the record itself reports.
  const MemHandle cached = record_load(display_key);
  ASSERT_TRUE(cached != 0 && pmem_is_valid(cached));
  EXPECT_EQ(static_cast<int32_t>(pmem_size(cached)), record_get_size(display_key));
  record_release(display_key, 0);
  const std::string list = rmtest::get(display_key);
  std::vector<uint16_t> ops;
  for (auto [op, at] : qz2_elements(list)) ops.push_back(op);
  // A converted bitmap may be held in the list or stored apart, so the two opcodes are added up
  // and only their sum has to be 2.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), pigop::kInlineBitmap) +
                std::count(ops.begin(), ops.end(), pigop::kStoredBitmap), 2);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), QZ2DISP_OLD_BITMAP), 0);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 16), 0) << "old state marks are dropped";
  EXPECT_EQ(std::count(ops.begin(), ops.end(), pigop::kPaletteMap), 1) << "only the colour bitmap is matched";
  // Renders a private copy, so the drawing works on a block that this test owns and frees, not on
  // the one kept by the record cache.
  MemHandle block = pmem_alloc(list.size(), 0);
  std::memcpy(pmem_address(block), list.data(), list.size());
  GdiId drawn = pigutl_render_bitmap(block, 1, display, PIGUTL_EXPR_VALUES, 0);
  ASSERT_NE(drawn, 0u);
  goldentest::compare_or_rewrite(drawn, "qz2_display.png");
  pgdi_delete_object(drawn);
  pmem_free(block);

  const std::string with_text = rmtest::get(ndworld_key(1, node_get_graphics_record(node(static_cast<uint32_t>(texted)))));
  const auto elements = qz2_elements(with_text);
  ASSERT_EQ(elements.size(), 1u);
  ASSERT_EQ(elements[0].first, pigop::kText);
  const auto* text_block = reinterpret_cast<const uint8_t*>(with_text.data()) + elements[0].second + 14;
  // The block starts 14 bytes into its element, so 12 bytes before it is offset 2, the length
  // field. Taking off the 14 bytes of head leaves the size of the block alone.
  const auto text_size = static_cast<int32_t>(pigfmt_get32(text_block - 12) - 14);
  EdpackLayout layout{};
  ASSERT_EQ(edpack_read_layout(text_block, text_size, false, &layout), 0);
  EXPECT_EQ(layout.version, EDPACK_VERSION);
  int32_t length = 0;
  const uint8_t* text = edpack_get_text(text_block, text_size, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)), "Old text");
  // The converted text's words are in the word index, and stay there in
  // the saved file.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const NodeId indexed = node(static_cast<uint32_t>(texted));
    TextIndexer* indexer = hypertxt_new_indexer(indexed);
    ASSERT_NE(indexer, nullptr);
    // The query gives 1 for words that the converted icon contains and -1 for a word that it does
    // not.
    EXPECT_EQ(hypertxt_query_icon(indexer, indexed, "old text", 1), 1);
    EXPECT_EQ(hypertxt_query_icon(indexer, indexed, "absent", 1), -1);
    hypertxt_free_indexer(indexer, 1);
    EXPECT_EQ(ndworld_close_file(1), 0);
    if (round == 0) {
      ASSERT_EQ(open(1, "new.kvp"), 0);
    }
  }

  // Damaged displays: 5000, nothing left open.
  struct Case {
    const char* name;
    rmtest::Bytes record;
  };
  // Three copies, each spoiled in one place: the colour count at 18 becomes 0, the width at 14
  // becomes 33, and a byte of the list's own header tag is replaced. At width 33 a row takes 36
  // bytes, so 24 rows need 864 where 768 are stored.
  rmtest::Bytes no_colours = grey, too_wide = grey, not_a_list = qz2_old_list({grey}, Rect{0, 0, 9, 9});
  pigfmt_put16(no_colours.data() + 18, 0);
  pigfmt_put16(too_wide.data() + 14, 33);
  not_a_list[2] = 'X';
  const Case cases[] = {
      {"no colours", qz2_old_list({no_colours}, Rect{0, 0, 9, 9})},
      {"rows past the element", qz2_old_list({too_wide}, Rect{0, 0, 9, 9})},
      {"a text block that cannot be read", qz2_old_list({qz2_old_text(Rect{0, 0, 9, 9}, {9, 9, 9})}, Rect{0, 0, 9, 9})},
      {"not a list", not_a_list},
  };
  for (const Case& c : cases) {
    qz2fix::File bad;
    const int32_t icon = bad.add(1, NODE_DISPLAY);
    bad.record(static_cast<uint16_t>(0x4000 + icon), c.record);
    EXPECT_EQ(convert(bad), ERR_FILE_DAMAGED) << c.name;
    EXPECT_EQ(rmhnd_slot(25), nullptr) << c.name;
    EXPECT_FALSE(ndworld_is_open(1)) << c.name;
  }
}

// A root palette of its own becomes the piece's palette before the icons
// are converted: the kept copy their colours are matched to is built
// from it, not left from the piece before.
TEST_F(Qz2Test, TheRootPaletteIsThePiecesPaletteForTheIcons) {
  // The piece palette outlives a single file, so the value from before the conversion is kept to
  // prove that the conversion replaced it.
  const uint32_t before = color_get_piece_palette(nullptr);
  rmtest::Bytes palette(4 + 4 * 16, 0);
  pigfmt_put16(palette.data(), 0x300);
  pigfmt_put16(palette.data() + 2, 16);
  // Sixteen distinct colours without any overflow: the last one, k = 15, has the components 240,
  // 15 and 105.
  for (int32_t k = 0; k < 16; ++k) {
    palette[4 + 4 * k] = static_cast<uint8_t>(16 * k);
    palette[5 + 4 * k] = static_cast<uint8_t>(255 - 16 * k);
    palette[6 + 4 * k] = static_cast<uint8_t>(k * 7);
  }
  qz2fix::File file;
  file.field(1, NODE_PROP_PALETTE, palette);
  file.add(1, NODE_CALC);
  ASSERT_EQ(convert(file), 0);
  const uint32_t converted = color_get_palette_id();
  EXPECT_NE(converted, before);
  EXPECT_EQ(color_get_piece_palette(nullptr), converted);
  // The saved piece gives the same palette when it is opened again.
  ASSERT_EQ(ndworld_close_file(1), 0);
  // Drops the copy kept in memory, so that the same palette id can come only from the property in
  // the reopened file and not from the conversion before.
  color_forget_piece_palette();
  ASSERT_EQ(open(1, "new.kvp"), 0);
  uint16_t length = 0;
  EXPECT_NE(ndgroup_find_prop(node(NODE_ROOT), NODE_PROP_PALETTE, &length), nullptr);
  EXPECT_EQ(color_reset_palette(), 0);
  EXPECT_EQ(color_get_palette_id(), converted);
  EXPECT_EQ(color_get_piece_palette(nullptr), converted);
  ASSERT_EQ(ndworld_close_file(1), 0);
  // The palette is shared by the whole process, so the piece's copy is forgotten and the palette
  // reset before other tests draw.
  color_forget_piece_palette();
  color_reset_palette();
}

// An old sound is a header in field 23 and a list of record numbers in field 24. It becomes a
// chunk list whose first chunk is the current header, followed by the data records in their old
// order.
TEST_F(Qz2Test, SoundsGetACurrentHeaderAndTheirOldRecords) {
  // 26 bytes and 4 additional ones: kind, chunk size, data length, rate
  // 22050 Hz as 16.16, one channel, 8 bits, MACE 3:1.
  rmtest::Bytes header(30, 0);
  // Writes a value with its low byte first in the given width, which keeps the field list below
  // readable as offset, value, width.
  auto put = [&](size_t at, uint32_t v, int width) {
    for (int k = 0; k < width; ++k) header[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
  };
  put(0, 3, 2), put(2, 65536, 4), put(6, 9, 4), put(10, 22050u << 16, 4), put(14, 1, 2), put(16, 8, 2), put(18, 1, 2);
  put(26, 0x04030201, 4);
  struct Case {
    const char* name;
    rmtest::Bytes header;
    rmtest::Bytes records;
    ErrorCode result;
  };
  // The numbers are 16 bits each, so {0x01, 0xF0} names record 0xF001. A fifth byte cannot form a
  // number and is ignored, so that case still has two records. Record 0xF009 is not written, which
  // makes the last case fail.
  const Case cases[] = {
      {"two data records", header, {0x01, 0xF0, 0x02, 0xF0}, 0},
      {"an odd byte of the list is left", header, {0x01, 0xF0, 0x02, 0xF0, 7}, 0},
      {"a header shorter than 26 bytes", rmtest::Bytes(header.begin(), header.begin() + 25), {}, ERR_FILE_DAMAGED},
      {"a data record missing", header, {0x01, 0xF0, 0x09, 0xF0}, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    qz2fix::File file;
    const int32_t sound = file.add(1, NODE_SOUND);
    file.field(static_cast<uint16_t>(sound), 23, c.header);
    if (!c.records.empty()) file.field(static_cast<uint16_t>(sound), 24, c.records);
    file.record(0xF001, {'a', 'b', 'c', 'd', 'e'});
    file.record(0xF002, {'f', 'g', 'h', 'i'});
    ASSERT_EQ(convert(file), c.result) << c.name;
    if (c.result) {
      EXPECT_FALSE(ndworld_is_open(1)) << c.name;
      continue;
    }
    const NodeId icon = node(static_cast<uint32_t>(sound));
    MemHandle list = ndchunk_get_list(icon);
    ASSERT_NE(list, 0u) << c.name;
    ASSERT_EQ(ndchunk_count(list), 3) << c.name;
    // The current header takes 48 bytes where the old one took 26, and the 4 additional bytes are
    // carried along: 30 - 26 + 48 = 52.
    ASSERT_EQ(ndchunk_chunk_size(list, 1), 30 - 26 + 48) << c.name;
    MemHandle chunk = 0;
    int32_t size = 0;
    ASSERT_EQ(ndchunk_take_chunk(list, 1, &chunk, &size), 0);
    SoundHeader read{};
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(chunk));
    ASSERT_EQ(imsdef_read_header(bytes, size, &read), 0) << c.name;
    EXPECT_EQ(read.format, SOUND_FORMAT_MACE);
    EXPECT_EQ(read.mace, SOUND_MACE_3TO1);
    EXPECT_EQ(read.channels, 1);
    EXPECT_EQ(read.sample_bits, 8);
    EXPECT_EQ(read.rate_code, 6) << "22050 Hz";
    EXPECT_EQ(read.data_length, 9);
    EXPECT_EQ(read.extra_count, 4);
    EXPECT_EQ(rmfmt_get32(bytes + SOUND_AT_EXTRA), 0x04030201u);
    pmem_free(chunk);
    // Chunks are numbered from 1 and the header is the first, so the two data records are chunks 2
    // and 3. Each chunk taken belongs to the test and is freed here.
    for (auto [n, text] : {std::pair{2, "abcde"}, std::pair{3, "fghi"}}) {
      ASSERT_EQ(ndchunk_take_chunk(list, n, &chunk, &size), 0);
      EXPECT_EQ(std::string(static_cast<const char*>(pmem_address(chunk)), static_cast<size_t>(size)), text);
      pmem_free(chunk);
    }
    ndchunk_release_list(list, 0);
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
}


// An old movie header: kind, frame count, scale, columns, rows.
rmtest::Bytes qz2_movie_header(uint16_t kind, int32_t count, uint16_t scale, uint16_t columns, uint16_t rows) {
  // The fields not set here stay 0. The movies made of bitmap frames use one of them: their test
  // writes a record number at offset 8.
  rmtest::Bytes h(46, 0);
  pigfmt_put16(h.data(), kind);
  pigfmt_put32(h.data() + 2, count);
  pigfmt_put16(h.data() + 6, scale);
  pigfmt_put16(h.data() + 12, columns);
  pigfmt_put16(h.data() + 14, rows);
  return h;
}

// A movie stored as one display with a bitmap for each frame. The test checks the header of the
// internal movie made from it, draws its first frame, and then spoils one property of the input at
// a time.
TEST_F(Qz2Test, CellMoviesAreRenderedIntoInternalMovies) {
  // Three 24 x 16 cells stacked from the bottom, one row apart: frame 1 is
  // the lowest, a blue field with a red bar; the others are grey.
  qz2fix::File file;
  const int32_t movie = file.add(1, NODE_MOVIE);
  file.field(static_cast<uint16_t>(movie), 28, qz2_movie_header(QZ2MOV_CELLS, 3, 5, 24, 16));
  file.field(static_cast<uint16_t>(movie), 1, {0, 0x04});  // selector 0x2010D00 set
  file.field(static_cast<uint16_t>(movie), 33, {1, 2});
  std::vector<rmtest::Bytes> cells;
  for (int32_t k = 0; k < 3; ++k) {
    // Cells are 16 high and 17 apart, so k = 0, 1, 2 gives tops of 34, 17 and 0 in a frame 51
    // high. Frame 1 is the lowest cell; if frames were taken from the top, the first one drawn
    // would be grey and miss the blue and red.
    const int32_t top = 17 * (2 - k);
    cells.push_back(qz2_old_bitmap(QZ2DISP_OLD_BITMAP, Rect{0, top, 24, top + 16}, {0x0000FF, 0xFF0000, 0x808080},
                                   [k](int32_t x, int32_t) { return static_cast<uint8_t>(k ? 2 : x >= 8 && x < 12); }));
  }
  file.record(static_cast<uint16_t>(0x4000 + movie), qz2_old_list(cells, Rect{0, 0, 24, 51}));
  ASSERT_EQ(convert(file), 0);
  const NodeId icon = node(static_cast<uint32_t>(movie));
  Fm2Movie loaded;
  ASSERT_EQ(fm2_load_movie(icon, &loaded), 0);
  EXPECT_EQ(loaded.header.frame_count, 3);
  EXPECT_EQ(loaded.header.width, 24) << "a scale of 5 renders at 1";
  EXPECT_EQ(loaded.header.height, 16);
  // The attribute is read as 16 bits: -65533 + 65536 = 3, so the expected value is 3.
  EXPECT_EQ(node_get_attr(icon, 0x20505E0), static_cast<int16_t>(-65533));
  EXPECT_EQ(node_get_attr(icon, 0x2060780), 0);
  uint16_t length = 0;
  // Property 33 of the old movie must be gone from an internal movie, whereas an external movie
  // keeps it.
  EXPECT_EQ(ndgroup_find_prop(icon, 33, &length), nullptr);
  Fm2Player* player = fm2_prepare_preview(icon);
  ASSERT_NE(player, nullptr);
  GdiId drawn = pbmp_create(96, 64, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, drawn);
  const int32_t rect[4] = {0, 0, 96, 64};
  EXPECT_NE(fm2_draw_stretched(dc, *player, rect), 0);
  pdc_delete(dc);
  fm2_free_preview(player);
  goldentest::compare_or_rewrite(drawn, "qz2_cell_movie_frame1.png");
  pgdi_delete_object(drawn);
  EXPECT_EQ(ndworld_close_file(1), 0);

  // Damaged headers and displays: 5000, nothing left open.
  struct Case {
    const char* name;
    rmtest::Bytes header;
    bool display;
  };
  // One header value or the display is wrong in each case, and the rest is as in the good movie.
  // The short header has 10 bytes, which ends before the columns at 12 and the rows at 14.
  const Case cases[] = {
      {"no frames", qz2_movie_header(QZ2MOV_CELLS, 0, 1, 24, 16), true},
      {"no rows", qz2_movie_header(QZ2MOV_CELLS, 3, 1, 24, 0), true},
      {"too wide", qz2_movie_header(QZ2MOV_CELLS, 3, 3, 2000, 16), true},
      {"no display", qz2_movie_header(QZ2MOV_CELLS, 3, 1, 24, 16), false},
      {"an unknown kind", qz2_movie_header(4099, 3, 1, 24, 16), true},
      {"a short header", rmtest::Bytes(10, 0), true},
  };
  for (const Case& c : cases) {
    qz2fix::File bad;
    // The old file is written over the last one: without a display the
    // movie takes an index whose display record was never written.
    if (!c.display) bad.add(1, NODE_CALC);
    const int32_t icon_index = bad.add(1, NODE_MOVIE);
    bad.field(static_cast<uint16_t>(icon_index), 28, c.header);
    if (c.display) bad.record(static_cast<uint16_t>(0x4000 + icon_index), qz2_old_list(cells, Rect{0, 0, 24, 51}));
    EXPECT_EQ(convert(bad), ERR_FILE_DAMAGED) << c.name;
    EXPECT_EQ(rmhnd_slot(25), nullptr) << c.name;
    EXPECT_FALSE(ndworld_is_open(1)) << c.name;
    if (ndworld_is_open(1)) ndworld_close_file(1);
  }
}

// The first frame of the icon's internal movie, drawn at its size.
std::vector<ColorRef> qz2_first_frame(NodeId icon, int32_t width, int32_t height) {
  // Returns no pixels when the movie cannot be prepared or drawn. A caller comparing two results
  // must therefore check the size of one of them, or two failures would look like equal pictures.
  std::vector<ColorRef> pixels;
  Fm2Player* player = fm2_prepare_preview(icon);
  if (!player) return pixels;
  GdiId drawn = pbmp_create(width, height, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, drawn);
  const int32_t rect[4] = {0, 0, width, height};
  if (fm2_draw_stretched(dc, *player, rect) != 0) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) pixels.push_back(pbmp_get_color(drawn, x, y));
    }
  }
  pdc_delete(dc);
  fm2_free_preview(player);
  pgdi_delete_object(drawn);
  return pixels;
}

// An internal movie in the old form: the index head of chunk 1 is 32
// bytes, the offsets in it 16 less, the palette-index tables' offset not
// yet in it. A converted cell movie made old again converts into a movie
// of the same frames and index.
TEST_F(Qz2Test, InternalMoviesGrowTheirIndexAndKeepTheirFrames) {
  // First makes a good internal movie out of cells and remembers its pixels, header and chunks;
  // these serve both as the material for the old form and as the expected result.
  qz2fix::File cells_file;
  const int32_t movie = cells_file.add(1, NODE_MOVIE);
  cells_file.field(static_cast<uint16_t>(movie), 28, qz2_movie_header(QZ2MOV_CELLS, 3, 1, 24, 16));
  std::vector<rmtest::Bytes> cells;
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t top = 17 * (2 - k);
    cells.push_back(qz2_old_bitmap(QZ2DISP_OLD_BITMAP, Rect{0, top, 24, top + 16}, {0x0000FF, 0xFF0000, 0x808080},
                                   [k](int32_t x, int32_t) { return static_cast<uint8_t>(k ? 2 : x >= 8 && x < 12); }));
  }
  cells_file.record(static_cast<uint16_t>(0x4000 + movie), qz2_old_list(cells, Rect{0, 0, 24, 51}));
  ASSERT_EQ(convert(cells_file), 0);
  const NodeId made = node(static_cast<uint32_t>(movie));
  const std::vector<ColorRef> expected = qz2_first_frame(made, 24, 16);
  // 384 pixels are required here, so the comparison at the end cannot succeed with two empty
  // results.
  ASSERT_EQ(expected.size(), 24u * 16);
  uint16_t length = 0;
  const uint8_t* found = ndgroup_find_prop(made, 28, &length);
  ASSERT_NE(found, nullptr);
  // Copied at once, because the pointer refers to the property of a world that is closed before
  // the header is used again.
  const rmtest::Bytes header(found, found + length);
  std::vector<rmtest::Bytes> chunks;
  MemHandle list = ndchunk_get_list(made);
  ASSERT_NE(list, 0u);
  for (int32_t n = 1; n <= ndchunk_count(list); ++n) {
    MemHandle chunk = 0;
    int32_t size = 0;
    ASSERT_EQ(ndchunk_take_chunk(list, n, &chunk, &size), 0);
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(chunk));
    chunks.emplace_back(bytes, bytes + size);
    pmem_free(chunk);
  }
  ndchunk_release_list(list, 0);
  ASSERT_GE(chunks.size(), 2u);
  Fm2IndexHead grown{};
  ASSERT_TRUE(fm2_read_index_head(chunks[0], &grown));
  ASSERT_EQ(ndworld_close_file(1), 0);

  rmtest::Bytes old_index = chunks[0];
  // Cuts the end off the index head so that 32 bytes remain. What follows moves down by 16, so the
  // four offsets stored at 8, 12, 16 and 20 have to be lowered by the same amount to point at the
  // same data.
  old_index.erase(old_index.begin() + 32, old_index.begin() + FM2_INDEX_SIZE);
  for (int32_t at : {8, 12, 16, 20}) pigfmt_put32(old_index.data() + at, pigfmt_get32(old_index.data() + at) - 16);
  old_index[30] = old_index[31] = 0;
  qz2fix::File file;
  const int32_t internal = file.add(1, NODE_MOVIE);
  file.field(static_cast<uint16_t>(internal), 28, header);
  file.field(static_cast<uint16_t>(internal), 33, {1, 2});
  // The old chunk list names old records (numbers below 0 as i16).
  rmtest::Bytes chunk_list(4 + 4 * (chunks.size() + 1), 0);
  // The stored count is one more than the number of chunks, as the first slot, at offset 4, stays
  // 0. Chunk n of the vector goes to 8 + 4n: the index is number 0x8001 at offset 8, the next
  // chunk 0x8002 at 12.
  pigfmt_put16(chunk_list.data(), static_cast<uint16_t>(chunks.size() + 1));
  for (size_t n = 0; n < chunks.size(); ++n) {
    const auto number = static_cast<uint16_t>(0x8001 + n);
    pigfmt_put32(chunk_list.data() + 8 + 4 * n, number);
    file.record(number, n == 0 ? old_index : chunks[n]);
  }
  file.field(static_cast<uint16_t>(internal), 35, chunk_list);
  ASSERT_EQ(convert(file), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const NodeId icon = node(static_cast<uint32_t>(internal));
    Fm2Player* player = fm2_prepare_preview(icon);
    ASSERT_NE(player, nullptr);
    const Fm2Movie& loaded = player->movie;
    EXPECT_EQ(loaded.header.frame_count, 3);
    // The conversion must undo both changes made above: the head grows back and the offsets rise
    // by 16 again, so they equal those read before the movie was made old.
    EXPECT_EQ(loaded.head.records_offset, grown.records_offset);
    EXPECT_EQ(loaded.head.info_offset, grown.info_offset);
    EXPECT_EQ(loaded.head.tables_offset, grown.tables_offset);
    EXPECT_EQ(loaded.head.index_tables_offset, grown.index_tables_offset);
    EXPECT_EQ(loaded.index.size(), chunks[0].size());
    fm2_free_preview(player);
    EXPECT_EQ(ndgroup_find_prop(icon, 33, &length), nullptr);
    EXPECT_EQ(qz2_first_frame(icon, 24, 16), expected);
    ASSERT_EQ(ndworld_close_file(1), 0);
    if (round == 0) {
      ASSERT_EQ(open(1, "new.kvp"), 0);
    }
  }
}

// A movie that only names a file: its path moves from property 18 to the movie file property,
// while the 16 bytes of settings in property 33 pass through unchanged.
TEST_F(Qz2Test, ExternalMoviesKeepTheirSettingsAndFile) {
  qz2fix::File file;
  const int32_t movie = file.add(1, NODE_MOVIE);
  const rmtest::Bytes settings{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  file.field(static_cast<uint16_t>(movie), 33, settings);
  const std::string where = path("clip.avi");
  file.field(static_cast<uint16_t>(movie), 18, rmtest::Bytes(where.begin(), where.end()));
  ASSERT_EQ(convert(file), 0);
  const NodeId icon = node(static_cast<uint32_t>(movie));
  uint16_t length = 0;
  const uint8_t* kept = ndgroup_find_prop(icon, 33, &length);
  ASSERT_EQ(length, 16);
  EXPECT_EQ(rmtest::Bytes(kept, kept + 16), settings);
  EXPECT_EQ(ndgroup_find_prop(icon, 18, &length), nullptr);
  EXPECT_NE(ndgroup_find_prop(icon, NODE_PROP_MOVIE_FILE, &length), nullptr);
}


// A packed 8-bit picture of one colour (blue, green, red).
rmtest::Bytes qz2_picture(int32_t width, int32_t height, uint32_t colour) {
  // The layout is that of a Windows bitmap header: 40 bytes, one plane, 8 bits, one colour used,
  // then the colour itself at 40. The pixels start at 44 and are all 0, so they all take that one
  // colour.
  const int32_t row = (width + 3) & ~3;
  rmtest::Bytes p(44 + static_cast<size_t>(row * height), 0);
  pigfmt_put32(p.data(), 40);
  pigfmt_put32(p.data() + 4, width);
  pigfmt_put32(p.data() + 8, height);
  pigfmt_put16(p.data() + 12, 1);
  pigfmt_put16(p.data() + 14, 8);
  pigfmt_put32(p.data() + 32, 1);
  pigfmt_put32(p.data() + 40, static_cast<int32_t>(colour));
  return p;
}

TEST_F(Qz2Test, BitmapFrameMoviesDrawEachFrameOverTheLast) {
  // Frame 1 fills 16 x 12 with red; frame 2 draws a 4 x 4 blue square at
  // (4, 4), the rest staying red.
  auto frame_table = [](std::vector<std::array<int16_t, 7>> frames, uint16_t count) {
    // The table is made of 14-byte rows. Row 0 is its head with the size 16 x 12 and a count; each
    // frame after it is seven 16-bit values, the first four being position and size and the last
    // the number of the bitmap, counted from 1.
    rmtest::Bytes t(14 * (frames.size() + 1), 0);
    pigfmt_put16(t.data(), 16), pigfmt_put16(t.data() + 2, 12), pigfmt_put16(t.data() + 4, 8);
    pigfmt_put16(t.data() + 6, count);
    for (size_t i = 0; i < frames.size(); ++i) {
      for (size_t k = 0; k < 7; ++k) pigfmt_put16(t.data() + 14 * (i + 1) + 2 * k, frames[i][k]);
    }
    return t;
  };
  // The count includes the head row, so two frames are stored as 3.
  const std::vector<std::array<int16_t, 7>> good{{0, 0, 16, 12, 0, 0, 1}, {4, 4, 4, 4, 0, 0, 2}};
  struct Case {
    const char* name;
    rmtest::Bytes table;
    ErrorCode result;
  };
  // A count of 4 would need 56 bytes where the table has 42. Bitmap 3 is beyond the two in the
  // list, and 0 is no number at all. In the last case four rows starting at row 2 run past a
  // bitmap of four rows, and that one is reported as out of memory, not as damage.
  const Case cases[] = {
      {"two frames", frame_table(good, 3), 0},
      {"a count past the table", frame_table(good, 4), ERR_FILE_DAMAGED},
      {"a bitmap number outside the list", frame_table({{0, 0, 16, 12, 0, 0, 3}}, 2), ERR_FILE_DAMAGED},
      {"no bitmap number", frame_table({{0, 0, 16, 12, 0, 0, 0}}, 2), ERR_FILE_DAMAGED},
      {"rows past the bitmap", frame_table({{0, 0, 4, 4, 2, 0, 2}}, 2), ERR_OUT_OF_MEMORY},
  };
  for (const Case& c : cases) {
    qz2fix::File file;
    const int32_t movie = file.add(1, NODE_MOVIE);
    rmtest::Bytes header = qz2_movie_header(QZ2MOV_FRAMES, 2, 1, 0, 0);
    pigfmt_put16(header.data() + 8, 0xF010);
    file.field(static_cast<uint16_t>(movie), 28, header);
    // The list starts with its count, 3, then names the frame table 0xF011 and the bitmaps 0xF012
    // and 0xF013. Bitmap number 1 in a frame therefore means the second record of the list.
    file.record(0xF010, {3, 0, 0x11, 0xF0, 0x12, 0xF0, 0x13, 0xF0});
    file.record(0xF011, c.table);
    file.record(0xF012, qz2_picture(16, 12, 0xFF0000));
    file.record(0xF013, qz2_picture(4, 4, 0x0000FF));
    ASSERT_EQ(convert(file), c.result) << c.name;
    EXPECT_EQ(rmhnd_slot(25), nullptr) << c.name;
    if (c.result) {
      EXPECT_FALSE(ndworld_is_open(1)) << c.name;
      continue;
    }
    const NodeId icon = node(static_cast<uint32_t>(movie));
    EXPECT_EQ(node_get_attr(icon, 0x20505E0), 3);
    EXPECT_EQ(node_get_attr(icon, 0x2060780), 1);
    Fm2Player* player = fm2_prepare_preview(icon);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->movie.header.frame_count, 2);
    EXPECT_EQ(player->movie.header.width, 16);
    GdiId drawn = pbmp_create(16, 12, 32);
    GdiId dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, drawn);
    // Both frames are drawn in order into the same bitmap without clearing it, since frame 2 holds
    // only its own square.
    EXPECT_EQ(fm2_draw(dc, player, 0, 0, 0), 1);
    EXPECT_EQ(fm2_draw(dc, player, 1, 0, 0), 1);
    pdc_delete(dc);
    fm2_free_preview(player);
    // The square covers 4 to 7 in both directions, so (5, 5) is inside and (1, 1) and (9, 9) are
    // outside. The picture's colour has blue in its low byte and the pixel read back has red
    // there, so 0xFF0000 comes back as 0x0000FF.
    EXPECT_EQ(pbmp_get_color(drawn, 1, 1), 0x0000FFu) << "red kept from frame 1";
    EXPECT_EQ(pbmp_get_color(drawn, 5, 5), 0xFF0000u) << "frame 2's blue square";
    EXPECT_EQ(pbmp_get_color(drawn, 9, 9), 0x0000FFu);
    pgdi_delete_object(drawn);
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
}


TEST_F(Qz2Test, ModelMapsApplyToExpressionsAndIconLists) {
  // An old expression compiled elsewhere; the function ids of two system
  // functions learnt from their blocks.
  ASSERT_EQ(create(2, "scratch.kvp"), 0);
  const NodeId scratch = node_create(2, NODE_CALC, "Calc", 0);
  // Returns the compiled bytes together with the id of the function used in them. The callback
  // captures nothing and hands the id out through its data pointer; with several functions in the
  // text, the one visited last would be returned.
  auto compile = [&](const char* text) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    EXPECT_EQ(ev_scan_compile(scratch, text, &block, &size, 0, 0, 0, &position, &length), 0) << text;
    rmtest::Bytes bytes(static_cast<const uint8_t*>(pmem_address(block)),
                        static_cast<const uint8_t*>(pmem_address(block)) + size);
    uint16_t function = 0;
    eval_walk_ids(block, [](int32_t kind, void* id, void* data) {
      if (kind == EVAL_ID_FUNCTION) *static_cast<uint16_t*>(data) = rmfmt_get16(static_cast<uint8_t*>(id));
      return 1;
    }, &function);
    pmem_free(block);
    return std::pair{bytes, function};
  };
  const auto [abs_block, abs_id] = compile("Abs(2)");
  const uint16_t int_id = compile("Int(2)").second;
  // If the two ids were equal, the mapping would change nothing and the cases below could not tell
  // a mapped function from an unmapped one.
  ASSERT_NE(abs_id, int_id);
  EXPECT_EQ(ndworld_close_file(2), 0);

  struct Case {
    const char* name;
    int32_t type;
    rmtest::Bytes functions;
    const char* text;
  };
  // One pair, from Abs to Int, low byte first. The cut copy lacks its last byte, so it holds no
  // whole pair and nothing may be mapped.
  const rmtest::Bytes pair{static_cast<uint8_t>(abs_id), static_cast<uint8_t>(abs_id >> 8), static_cast<uint8_t>(int_id),
                           static_cast<uint8_t>(int_id >> 8)};
  rmtest::Bytes cut = pair;
  cut.pop_back();
  const Case cases[] = {
      {"a model maps the function", QZ2_MODEL, pair, "INT(2)"},
      {"a piece has no maps", QZ2_PIECE, pair, "ABS(2)"},
      {"only whole pairs are read", QZ2_MODEL, cut, "ABS(2)"},
  };
  for (const Case& c : cases) {
    qz2fix::File file;
    const int32_t shown = file.add(1, NODE_DISPLAY);
    const int32_t calc = file.add(1, NODE_CALC);
    file.field(static_cast<uint16_t>(calc), 1000, abs_block);
    // Property 11 names node 40, which the model's icon map makes the
    // Display icon.
    file.field(static_cast<uint16_t>(calc), 11, {40, 0, 1, 2});
    // Both maps are written for the piece as well, so its case shows that they are ignored there,
    // not merely absent.
    file.field(0xFFFC, 6, c.functions);
    file.field(0xFFFC, 3, {40, 0, static_cast<uint8_t>(shown), 0});
    ASSERT_EQ(convert(file, c.type), 0) << c.name;
    const NodeId icon = node(static_cast<uint32_t>(calc));
    MemHandle block = ndgroup_get_prop_hand(icon, 1000);
    ASSERT_NE(block, 0u) << c.name;
    MemHandle text = ev_scana_block_to_text(icon, block);
    ASSERT_NE(text, 0u) << c.name;
    EXPECT_EQ(std::string(static_cast<const char*>(pmem_address(text))), c.text) << c.name;
    pmem_free(text);
    pmem_free(block);
    uint16_t length = 0;
    const uint8_t* links = ndgroup_find_prop(icon, 11, &length);
    // With the icon map, node 40 becomes the Display icon and the link survives with the new
    // index. Without it, node 40 names nothing live and the link is dropped.
    if (c.type == QZ2_MODEL) {
      ASSERT_EQ(length, 4) << c.name;
      EXPECT_EQ(rmfmt_get16(links), shown) << c.name;
    } else {
      EXPECT_EQ(length, 0) << c.name << ": node 40 is not live";
    }
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
}


// The display name (the path first) of the FileSpecList under the tag of the field group in the
// header word; empty when there is none.
std::string qz2_listed_name(int32_t word, uint16_t tag) {
  // A header word of 0 means that no record is there, so the function returns before a key is
  // built from it. The field's block can be freed as soon as the list has been made from it.
  const uint16_t number = ndworld_get_slot(1, word);
  if (!number) return "";
  const RecordKey key = ndworld_key(1, number);
  const uint32_t size = fg_get_size(key, tag);
  if (!size) return "";
  MemHandle block = pmem_alloc(size, 0);
  fg_get_block(key, tag, pmem_address(block), size);
  FileSpecList* list = fspglue_spec_list_from_block(block, static_cast<int32_t>(size));
  pmem_free(block);
  if (!list) return "";
  char name[260] = {};
  fspglue_list_display_name(list, name, sizeof name, 0);
  fspglue_free_spec_list(list);
  return name;
}

// Old entries spread a path over drive, directory, name and extension at fixed places. The cases
// check that the parts are joined into one path and that a part or an entry running past its end
// is reported as damage.
TEST_F(Qz2Test, FunctionAndLibraryPathsBecomeFileSpecLists) {
  // Function entries: number, length, data with the strings at 4, 7, 142
  // and 137; library entries with theirs at 6, 9, 144 and 139.
  auto put_text = [](rmtest::Bytes& b, size_t at, const std::string& text) {
    // Copies the characters without a closing zero; the buffers are zero-filled beforehand, so the
    // byte after the text ends it, provided that the text does not fill the entry.
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The name is cut to the room left after offset 142: a length of 149 leaves 7 bytes, enough for
  // "mylib" and its zero, but 146 leaves 4, so "myli" fills the entry and has no end. An entry of
  // odd size is padded to even, 4 + 149 = 153 becoming 154.
  auto function = [&](uint16_t number, size_t length, const std::string& name) {
    rmtest::Bytes e(4 + length, 0);
    pigfmt_put16(e.data(), number);
    pigfmt_put16(e.data() + 2, static_cast<int32_t>(length));
    put_text(e, 4 + 4, "C:");
    put_text(e, 4 + 7, "/code/");
    put_text(e, 4 + 137, ".dll");
    put_text(e, 4 + 142, name.substr(0, std::min(name.size(), length > 142 ? length - 142 : 0)));
    if (e.size() % 2) e.push_back(0);
    return e;
  };
  auto join = [](std::vector<rmtest::Bytes> parts) {
    rmtest::Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  rmtest::Bytes library(512, 0);
  library[6] = 1;  // one entry after the header
  library[256] = 1;  // flags: a path
  put_text(library, 256 + 6, "C:");
  put_text(library, 256 + 9, "/libs/");
  put_text(library, 256 + 139, ".apl");
  put_text(library, 256 + 144, "shared");
  rmtest::Bytes unterminated = library;
  // Overwrites the name and all that follows it, so no zero is left before the end of the record.
  std::fill(unterminated.begin() + 256 + 144, unterminated.end(), 'x');
  struct Case {
    const char* name;
    rmtest::Bytes functions;
    rmtest::Bytes libraries;
    ErrorCode result;
  };
  // A closing number of 0 may be missing when the record ends right after an entry. The entry past
  // the record claims 200 bytes of data and has 2.
  const Case cases[] = {
      {"two functions, the first of odd length", join({function(5, 149, "mylib"), function(6, 150, "other"), {0, 0}}),
       library, 0},
      {"no closing number", function(5, 148, "mylib"), library, 0},
      {"an entry past the record", {5, 0, 200, 0, 1, 2}, library, ERR_FILE_DAMAGED},
      {"a string running past its entry", join({function(5, 146, "mylib"), {0, 0}}), library, ERR_FILE_DAMAGED},
      {"a library path running past its entry", {}, unterminated, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    qz2fix::File file;
    file.add(1, NODE_DISPLAY);
    if (!c.functions.empty()) file.record(0xFDF4, c.functions);
    file.record(0xFDA6, c.libraries);
    ASSERT_EQ(convert(file), c.result) << c.name;
    if (c.result) {
      EXPECT_FALSE(ndworld_is_open(1)) << c.name;
      continue;
    }
    // Only the start is compared, as the display name begins with the path and may go on after it;
    // "C:/code/mylib.dll" has 17 characters.
    EXPECT_EQ(qz2_listed_name(16, 5).substr(0, 17), "C:/code/mylib.dll") << c.name;
    // Only the case with two functions has a record this long, 154 + 154 + 2 = 310 bytes, so only
    // there is a list expected under the second function's number, 6.
    if (c.functions.size() > 200) {
      EXPECT_EQ(qz2_listed_name(16, 6).substr(0, 17), "C:/code/other.dll") << c.name;
    }
    EXPECT_EQ(qz2_listed_name(36, 1).substr(0, 18), "C:/libs/shared.apl") << c.name;
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
  // A function of a 16-bit system library, named in the script-name and
  // resource-name tables, is offered for replacement: Change puts the
  // shadow declarations first; Cancel ends the conversion.
  for (int32_t answer : {QZ3_CHANGE, QZ3_CANCEL}) {
    SCOPED_TRACE(answer);
    rmtest::Bytes entry = function(5, 150, "user");
    put_text(entry, 4 + 137, ".exe");
    qz2fix::File file;
    file.add(1, NODE_DISPLAY);
    file.record(0xFDF4, join({entry, {0, 0}}));
    file.record(0xFDA6, library);  // the file of the case before is written over
    // In both name tables the field tag is the function's number, 5, which ties the two names to
    // the entry above.
    file.field(0xFDF3, 5, {'M', 'y', 'B', 'o', 'x', 0});
    file.field(0xFDF7, 5, {'B', 'e', 'e', 'p', 0});
    ASSERT_EQ(open_old(file), 0);
    // Queued after the opening, which clears the script at its end. That the answer is no longer
    // pending afterwards shows that the dialog was shown.
    pmodal_script_answer(QZ3_DIALOG, answer);
    const ErrorCode result = qz2_convert(QZ2_PIECE);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    if (answer == QZ3_CANCEL) {
      // Cancel in this dialog comes back as its own code, not as the QZ2_CANCELLED of the progress
      // dialog and the failing lines.
      EXPECT_EQ(result, ERR_USER_CANCELLED);
      EXPECT_FALSE(ndworld_is_open(1));
      EXPECT_EQ(rmhnd_slot(25), nullptr);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(qz2_listed_name(16, 5).substr(0, 18), "C:/code/winapi.ucd");
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
}

// Runs forty slightly broken files through the conversion. Either outcome is accepted, but a
// result must be one of the known codes, and the old file must be closed after it.
TEST_F(Qz2Test, MutatedFilesGiveDamageOrAConversion) {
  // The fixed seed gives the same sequence in each run, so a round that fails can be repeated; its
  // number is part of the message.
  std::mt19937 random(115);
  for (int round = 0; round < 40; ++round) {
    // The heap version takes the values 0, 1 and 2 in turn, so the rounds are spread over files
    // with different treatment of response texts.
    qz2fix::File file(static_cast<uint8_t>(round % 3));
    const int32_t ask = file.add(1, NODE_INTERACTION, Props{.rect = {{1, 2, 30, 40}}, .text = "Ask"});
    file.add(ask, NODE_CALC, Props{.response = 0x2000, .text = "a;b--c"});
    file.add(ask, NODE_MAP, Props{.response = 0x3000, .link = 3, .link_name = "n", .stamp = 5});
    const int32_t shown = file.add(1, NODE_DISPLAY, Props{.text = "Shown"});
    const int32_t movie = file.add(1, NODE_MOVIE);
    file.field(static_cast<uint16_t>(shown), 3, {4, 1, 2});
    file.field(1, 0x13, {0x20});
    file.field(0xFFF9, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    // The library table and a global table, their counts and fields mutated.
    rmtest::Bytes table(512, 0);
    table[6] = 1;
    // Hits one of the bytes 6 to 9, which together form the entry count, so the result ranges from
    // a slightly wrong count to a huge one.
    table[6 + random() % 4] = static_cast<uint8_t>(random());
    file.record(0xFDA6, table);
    rmtest::Bytes widen(8, 0);
    // Gives 0 to 11 bytes. Below 8 the zeros are cut short; above 8 the added bytes take the
    // random value.
    widen.resize(random() % 12, static_cast<uint8_t>(random()));
    file.field(0xFFF9, static_cast<uint16_t>(1 + random() % 3), widen);
    // Three more changes, each either to a byte of the heap or to one of the four 16-bit words
    // that make up an 8-byte node.
    for (int k = 0; k < 3; ++k) {
      const bool in_heap = random() % 2 == 0;
      if (in_heap) {
        file.heap()[random() % file.heap().size()] = static_cast<uint8_t>(random());
      } else {
        file.node(static_cast<int32_t>(random() % (file.node_bytes().size() / 8)))[random() % 4] = static_cast<uint16_t>(random());
      }
    }
    // A display, a cell movie and the function list, a few bytes of each
    // changed.
    auto mutate = [&](rmtest::Bytes bytes) {
      for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
      return bytes;
    };
    const rmtest::Bytes cell = qz2_old_bitmap(QZ2DISP_OLD_BITMAP, Rect{0, 0, 8, 4}, {0x0000FF, 0xFFFFFF},
                                              [](int32_t x, int32_t) { return static_cast<uint8_t>(x % 2); });
    edpacktest::OldBlock old;
    const rmtest::Bytes list = qz2_old_list({cell, qz2_old_text(Rect{0, 5, 40, 20}, old.bytes())}, Rect{0, 0, 40, 20});
    file.record(static_cast<uint16_t>(0x4000 + shown), mutate(list));
    file.field(static_cast<uint16_t>(movie), 28, mutate(qz2_movie_header(QZ2MOV_CELLS, 1, 1, 8, 4)));
    file.record(static_cast<uint16_t>(0x4000 + movie), mutate(list));
    rmtest::Bytes functions(160, 0);
    // One function entry with number 5 and 150 bytes of data. It takes 154 of the 160 bytes, and
    // the zeros after it serve as the closing number.
    functions[0] = 5, functions[2] = 150;
    file.record(0xFDF4, mutate(functions));
    const ErrorCode result = convert(file);
    // -1 stands for a file that was already refused on opening. Any other code, such as one for
    // lack of memory, would mean that a broken value was used before it was checked.
    EXPECT_TRUE(result == 0 || result == ERR_FILE_DAMAGED || result == -1) << round << ": " << result;
    EXPECT_EQ(rmhnd_slot(25), nullptr);
    // World 1 stays open after a successful conversion only, and the next round has to create it
    // again.
    if (ndworld_is_open(1)) ndworld_close_file(1);
  }
}


}  // namespace
