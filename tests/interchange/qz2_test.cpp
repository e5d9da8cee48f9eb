#include "interchange/qz2.h"

#include <random>
#include <string>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "core/fgroup.h"
#include "core/ndgroup.h"
#include "core/noderec.h"
#include "interchange/qz2nof.h"
#include "model/node.h"
#include "platform/pmodal.h"
#include "qz2fix_util.h"

namespace {

using qz2fix::Props;

class Qz2Test : public ndtest::WorldTest {
 protected:
  void TearDown() override {
    qz2_close_file();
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
    rmtest::Spec spec(path("old.apw"));
    pmodal_forget_last_question();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    const ErrorCode error = qz2_open_file(Qz2Request{spec, 1, type}, type);
    pmodal_script_clear();
    return error;
  }
  ErrorCode convert(const qz2fix::File& file, int32_t type = QZ2_PIECE) {
    const ErrorCode opened = open_old(file, type);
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
    if (round == 0) {
      ASSERT_EQ(ndworld_close_file(1), 0);
      ASSERT_EQ(open(1, "new.kvp"), 0);
    }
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
    for (int k = 0; k < 3; ++k) {
      const bool in_heap = random() % 2 == 0;
      if (in_heap) {
        file.heap()[random() % file.heap().size()] = static_cast<uint8_t>(random());
      } else {
        file.node(static_cast<int32_t>(random() % 12))[random() % 4] = static_cast<uint16_t>(random());
      }
    }
    const ErrorCode result = convert(file);
    EXPECT_TRUE(result == 0 || result == ERR_FILE_DAMAGED || result == -1) << round << ": " << result;
    EXPECT_EQ(rmhnd_slot(25), nullptr);
    if (ndworld_is_open(1)) ndworld_close_file(1);
  }
}

}  // namespace
