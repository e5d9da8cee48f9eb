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
#include "model/node.h"
#include "platform/pmodal.h"
#include "platform/ptime.h"
#include "qz2fix_util.h"
#include "tests/shell/thermtest_util.h"

namespace {

using qz2fix::Props;

class Qz2Test : public ndtest::WorldTest {
 protected:
  void TearDown() override {
    qz2_close_file();
    cllibs_free();
    thermtest::forget();
    qz2fix::g_generation = 3;
    WorldTest::TearDown();
  }
  // Writes the old file and opens it for conversion into a new world 1.
  ErrorCode open_old(const qz2fix::File& file, int32_t type = QZ2_PIECE, uint32_t kind = version_kind("WPCR")) {
    {
      rmtest::Spec spec(path("old.apw"));
      EXPECT_EQ(file.write(spec, 3, kind), 0);
    }
    EXPECT_EQ(create(1, "new.kvp", type == QZ2_LIBRARY ? VERSION_KIND_LIBRARY : VERSION_KIND_PIECE), 0);
    // A library is saved as one the program knows.
    if (type == QZ2_LIBRARY && !cllibs_find_library_by_world(1)) cllibs_new_entry(1, 1, nullptr);
    rmtest::Spec spec(path("old.apw"));
    pmodal_forget_last_question();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    const ErrorCode error = qz2_open_file(Qz2Request{spec, 1, type}, type);
    pmodal_script_clear();
    return error;
  }
  ErrorCode convert(const qz2fix::File& file, int32_t type = QZ2_PIECE) {
    const ErrorCode opened = open_old(file, type, type == QZ2_LIBRARY ? version_kind("WPLI") : version_kind("WPCR"));
    return opened ? opened : qz2_convert(type);
  }
  static NodeId node(uint32_t index) { return ndworld_node(1, index); }
};

TEST_F(Qz2Test, OpeningTriesTheOldSignatureAndReportsOnlyRealErrors) {
  struct Case {
    const char* name;
    int32_t generation, type;
    uint32_t kind;
    bool without_nodes;
    ErrorCode result;
    bool alert;
  };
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
    if (c.without_nodes) file.record(0xFFFF, {});
    EXPECT_EQ(open_old(file, c.type, c.kind), c.result) << c.name;
    const std::string alert = alerttest::last_alert_text();
    EXPECT_EQ(alert.find("cannot be opened") != std::string::npos, c.alert) << c.name << ": " << alert;
    EXPECT_EQ(rmhnd_slot(25) != nullptr, c.result == 0) << c.name;
    EXPECT_EQ(qz2nof_slot(), c.result == 0 ? 25 : 0) << c.name;
    qz2_close_file();
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
}

TEST_F(Qz2Test, TheTreeGlobalsAndSettingsAreConverted) {
  qz2fix::File file(1);  // heap version 1: response texts are upgraded
  file.field(1, 0x13, {0x20});  // root attribute 0x20004F0 = 2, no window field
  const int32_t shown = file.add(1, NODE_DISPLAY, Props{.text = "Shown"});
  const int32_t faded = file.add(1, NODE_DISPLAY, Props{.text = "Faded"}, 0x0800);
  const int32_t ask = file.add(1, NODE_INTERACTION, Props{.text = "Ask"});
  const int32_t answer = file.add(ask, NODE_MAP, Props{.response = 0x2000, .text = "yes;no--x"});
  const int32_t wait = file.add(1, NODE_WAIT);
  file.field(static_cast<uint16_t>(shown), 3, {4});
  file.field(static_cast<uint16_t>(faded), 3, {5});
  file.field(static_cast<uint16_t>(wait), 1, {0x80});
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
    EXPECT_EQ(node_get_next(node(static_cast<uint32_t>(shown))), node(static_cast<uint32_t>(faded)));
    EXPECT_EQ(node_get_attr(node(static_cast<uint32_t>(shown)), 0x4020001), 19);
    EXPECT_EQ(node_get_attr(node(static_cast<uint32_t>(faded)), 0x4020001), 20);
    EXPECT_EQ(node_get_attr(node(static_cast<uint32_t>(faded)), 1), 1);  // old word 2 bit 11
    EXPECT_EQ(node_get_attr(node(static_cast<uint32_t>(wait)), 0x2000780), 1);
    EXPECT_EQ(node_get_response_type(node(static_cast<uint32_t>(answer))), 2);
    EXPECT_EQ(node_get_attr(node(1), 0x20004F0), 2);
    uint16_t length = 0;
    const uint8_t* window = ndgroup_find_prop(node(1), 21, &length);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(rmtest::Bytes(window, window + 8), (rmtest::Bytes{56, 0, 30, 0, 0, 2, 0x56, 1}));  // (56, 30, 512, 342)
    const RecordKey widened = ndworld_key(1, ndworld_get_slot(1, 21));
    uint8_t field[10] = {};
    EXPECT_EQ(fg_get_block(widened, 1, field, sizeof field), 10u);
    EXPECT_EQ(rmtest::Bytes(field, field + 10), (rmtest::Bytes{0x11, 0x11, 2, 0, 0x22, 0x22, 0x44, 0x44, 0x33, 0x33}));
    EXPECT_EQ(fg_get_size(widened, 4), 3u);  // other fields stay
    EXPECT_EQ(rmtest::get(ndworld_key(1, ndworld_get_slot(1, 19))), std::string("\1\2\3\4\5"));
    EXPECT_EQ(fg_get_size(ndworld_key(1, ndworld_get_slot(1, 22)), 8), 0u);
    EXPECT_EQ(fg_get_size(ndworld_key(1, ndworld_get_slot(1, 22)), 9), 1u);
    if (round == 0) {
      ASSERT_EQ(ndworld_close_file(1), 0);
      ASSERT_EQ(open(1, "new.kvp"), 0);
    }
  }
}

TEST_F(Qz2Test, LibraryTablesLinksAndPropertyLists) {
  const int32_t west = 3600;
  ptime_set_zone_west(&west);
  auto entry = [](uint8_t seed) {
    rmtest::Bytes e(256, 0);
    for (int at : {0, 2, 4, 165, 167, 173, 175, 179, 183, 215}) {
      for (int k = 0; k < 4; ++k) e[static_cast<size_t>(at + k)] = static_cast<uint8_t>(seed + at + k);
    }
    return e;
  };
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
    rmtest::Bytes table = entry(0);
    table[6] = 1;  // one entry after the header (u32 at 6)
    table[7] = table[8] = table[9] = 0;
    const rmtest::Bytes one = entry(40);
    table.insert(table.end(), one.begin(), one.end());
    file.record(0xFDA6, table);
    const int32_t shown = file.add(1, NODE_DISPLAY);
    const int32_t calc = file.add(1, NODE_CALC);
    file.field(static_cast<uint16_t>(calc), 1, {1});
    file.field(static_cast<uint16_t>(calc), 5, {'k'});
    file.field(static_cast<uint16_t>(calc), 27, {1, 2});
    file.field(static_cast<uint16_t>(calc), 11, {static_cast<uint8_t>(shown), 0, 1, 2, 99, 0, 3, 4, 2, 0, 5, 6});
    file.field(static_cast<uint16_t>(calc), 35, {0xF0, 0xFF, 5, 0});
    file.record(0xFFF0, {'c', 'h', 'u', 'n', 'k'});
    file.field(0xFFF8, 8, {0x00, 0x03, 7});  // kept: 3 in the high byte
    ASSERT_EQ(convert(file), 0);
    EXPECT_EQ(fg_get_size(ndworld_key(1, ndworld_get_slot(1, 22)), 8), 3u);
    const std::string converted = rmtest::get(ndworld_key(1, ndworld_get_slot(1, 7)));
    ASSERT_EQ(converted.size(), 1024u);
    EXPECT_EQ(converted.substr(0, 14), std::string(table.begin(), table.begin() + 14));
    EXPECT_EQ(converted.substr(14, 498), std::string(498, '\0'));
    expect_entry(converted, 512, 40);
    const NodeId n = node(static_cast<uint32_t>(calc));
    uint16_t length = 0;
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
    const uint16_t copied = static_cast<uint16_t>(chunks[0] | (chunks[1] << 8));
    EXPECT_EQ(chunks[2], 5);
    EXPECT_NE(copied, 0xFFF0);
    EXPECT_EQ(rmtest::get(ndworld_key(1, copied)), "chunk");
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
  // A library: its one 256-byte entry, the link name and the stamp.
  {
    qz2fix::File file;
    file.record(0xFDA4, entry(7));
    const int32_t linked = file.add(1, NODE_DISPLAY, Props{.link = 4, .link_name = "Intro", .stamp = 0x90000000});
    ASSERT_EQ(convert(file, QZ2_LIBRARY), 0);
    // Header word 8 is then stored again by the save from the program's
    // own entry of the library; the entry's mapping is the table's above.
    EXPECT_NE(ndworld_get_slot(1, 8), 0);
    const NodeId n = node(static_cast<uint32_t>(linked));
    EXPECT_EQ(node_get_parent(n), node(NODE_LIBRARY_ROOT));
    char name[32];
    ndlib_get_link_name(n, name, sizeof name);
    EXPECT_EQ(std::string(name), "Intro");
    uint32_t stamp = 0;
    EXPECT_TRUE(node_get_change_stamp(n, &stamp));
    EXPECT_EQ(stamp, 0x90000000u - 3600u - 0x7C543000u);
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
  // A model: its record becomes header word 18.
  {
    qz2fix::File file;
    const int32_t second = file.add(1, NODE_MAP);
    const int32_t first = file.add(second, NODE_DISPLAY);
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
    EXPECT_FALSE(ndworld_is_open(1)) << d.name;
  }
  ptime_set_zone_west(nullptr);
}

TEST_F(Qz2Test, ExpressionsAreCompiledAgainWithMends) {
  ASSERT_EQ(create(1, "new.kvp"), 0);
  const NodeId icon = node_create(1, NODE_CALC, "Calc", 0);
  ASSERT_NE(icon, 0u);
  struct Case {
    const char* before;
    ErrorCode result;
    const char* after;
  };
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
  };
  for (const Case& c : cases) {
    std::string text = c.before;
    MemHandle block = 0;
    int32_t size = 0;
    const ErrorCode result = qz2_recompile(icon, &text, &block, &size);
    EXPECT_EQ(result, c.result) << c.before;
    EXPECT_EQ(text, c.after) << c.before;
    EXPECT_EQ(block != 0, result == 0) << c.before;
    if (block) pmem_free(block);
  }
}

TEST_F(Qz2Test, AFailedConversionLeavesNothingOpen) {
  struct Case {
    const char* name;
    int32_t node, word;
    uint16_t value;
    ErrorCode result;
  };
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
    good.add(1, NODE_DISPLAY);
    EXPECT_EQ(convert(good), 0) << c.name;
    EXPECT_EQ(ndworld_close_file(1), 0);
  }
  // Cancel in the progress dialog: 100, and nothing open either.
  qz2fix::File file;
  for (int i = 0; i < 20; ++i) file.add(1, NODE_DISPLAY);
  thermtest::press_when_shown();
  EXPECT_EQ(convert(file), QZ2_CANCELLED);
  thermtest::forget();
  EXPECT_EQ(rmhnd_slot(25), nullptr);
  EXPECT_FALSE(ndworld_is_open(1));
}

TEST_F(Qz2Test, MutatedFilesGiveDamageOrAConversion) {
  std::mt19937 random(115);
  for (int round = 0; round < 40; ++round) {
    qz2fix::File file(static_cast<uint8_t>(round % 3));
    const int32_t ask = file.add(1, NODE_INTERACTION, Props{.rect = {{1, 2, 30, 40}}, .text = "Ask"});
    file.add(ask, NODE_CALC, Props{.response = 0x2000, .text = "a;b--c"});
    file.add(ask, NODE_MAP, Props{.response = 0x3000, .link = 3, .link_name = "n", .stamp = 5});
    const int32_t shown = file.add(1, NODE_DISPLAY, Props{.text = "Shown"});
    file.field(static_cast<uint16_t>(shown), 3, {4, 1, 2});
    file.field(1, 0x13, {0x20});
    file.field(0xFFF9, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    // The library table and a global table, their counts and fields mutated.
    rmtest::Bytes table(512, 0);
    table[6] = 1;
    table[6 + random() % 4] = static_cast<uint8_t>(random());
    file.record(0xFDA6, table);
    rmtest::Bytes widen(8, 0);
    widen.resize(random() % 12, static_cast<uint8_t>(random()));
    file.field(0xFFF9, static_cast<uint16_t>(1 + random() % 3), widen);
    for (int k = 0; k < 3; ++k) {
      const bool in_heap = random() % 2 == 0;
      if (in_heap) {
        file.heap()[random() % file.heap().size()] = static_cast<uint8_t>(random());
      } else {
        file.node(static_cast<int32_t>(random() % (file.node_bytes().size() / 8)))[random() % 4] = static_cast<uint16_t>(random());
      }
    }
    const ErrorCode result = convert(file);
    EXPECT_TRUE(result == 0 || result == ERR_FILE_DAMAGED || result == -1) << round << ": " << result;
    EXPECT_EQ(rmhnd_slot(25), nullptr);
    if (ndworld_is_open(1)) ndworld_close_file(1);
  }
}

}  // namespace
