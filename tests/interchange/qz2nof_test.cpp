#include "interchange/qz2nof.h"

#include <string>

#include "core/noderec.h"
#include "platform/pmem.h"
#include "qz2fix_util.h"

namespace {

using qz2fix::Props;

class Qz2nofTest : public rmtest::StoreTest {
 protected:
  void TearDown() override {
    qz2nof_close_file(25);
    pmem_fail_after(-1);
    StoreTest::TearDown();
  }
  // Writes the file and attaches its tree in slot 25; the open's result.
  int32_t open(const qz2fix::File& file) {
    qz2nof_close_file(25);
    rmtest::Spec spec(path("old.apw"));
    EXPECT_EQ(file.write(spec, 3), 0);
    EXPECT_EQ(rmhnd_open_file(spec, 25, 0, version_stamp_handler_plain, version_kind("WPCR"), 0), 0);
    return qz2nof_open(25);
  }
  static std::string text(int32_t node) {
    char buffer[512];
    qz2nof_get_text(node, buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(Qz2nofTest, TreeLinksRectanglesAndBitFields) {
  qz2fix::File file;
  const int32_t a = file.add(1, NODE_DISPLAY, Props{.rect = {{-5000, 3000, -2000, 100}}, .response = 0x1236},
                             0x0800);
  const int32_t b = file.add(1, NODE_INTERACTION, Props{.rect = {{10, 20, 5, 30}}, .link = 9, .link_name = "Lib",
                                                        .stamp = 0x12345678, .text = "Title"});
  const int32_t c = file.add(1, NODE_CALC);
  const int32_t d = file.add(b, NODE_MAP);
  file.field(static_cast<uint16_t>(a), 3, {0xA5, 0x0F});
  file.field(static_cast<uint16_t>(a), 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF, 0xFF});
  ASSERT_EQ(open(file), 1);
  EXPECT_EQ(qz2nof_node_count(), 11);
  EXPECT_EQ(qz2nof_live_count(), 5);

  struct Link {
    int32_t node, parent, first_child, next;
  };
  const Link links[] = {{0, 0, 0, 0}, {1, 0, a, 0}, {a, 1, 0, b}, {b, 1, d, c}, {c, 1, 0, 0}, {d, b, 0, 0}, {99, 0, 0, 0}};
  for (const Link& l : links) {
    EXPECT_EQ(qz2nof_parent(l.node), l.parent) << l.node;
    EXPECT_EQ(qz2nof_first_child(l.node), l.first_child) << l.node;
    EXPECT_EQ(qz2nof_next_sibling(l.node), l.next) << l.node;
  }
  EXPECT_EQ(qz2nof_is_live((25u << 16) | static_cast<uint32_t>(c)), 1);
  EXPECT_EQ(qz2nof_is_live((24u << 16) | static_cast<uint32_t>(c)), 0);
  EXPECT_EQ(qz2nof_is_live(25u << 16), 0);
  EXPECT_FALSE(qz2nof_damaged());

  struct Rect {
    int32_t node, present, r[4];
  };
  const Rect rects[] = {{a, 1, {-1000, 2000, -1000, 2000}}, {b, 1, {10, 20, 10, 30}}, {c, 0, {0, 0, 0, 0}}};
  for (const Rect& r : rects) {
    int32_t got[4] = {7, 7, 7, 7};
    EXPECT_EQ(qz2nof_get_rect(r.node, got), r.present) << r.node;
    EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(r.r, r.r + 4)) << r.node;
  }

  struct Field {
    int32_t node;
    uint32_t selector, value;
  };
  const Field fields[] = {
      {a, 0x1000E01, 2},      // the two lowest bits of property 1 (0x1236)
      {a, 0x1000003, 1},      // the response type
      {a, 0x2C00, 1},         // word 2 bit 11
      {a, 0x2D00, 0},         // word 2 bit 10
      {a, 0x0000, 0},         // word 0 bit 7
      {a, 0x203000F, 0xA50F}, // field 3, two bytes
      {a, 0x2030C07, 0xF0},   // field 3 past its end: zeros
      {a, 0x2050000, 0},      // a missing field
      {a, 0x2044807, 10},     // byte 9 of a longer field
      {a, 0x2045007, 0},      // byte 10: past the 10 bytes read
      {b, 0x1000E01, 0},      // no property 1
      {a, 0x3000000, 0},      // unknown source
  };
  for (const Field& f : fields) {
    EXPECT_EQ(qz2nof_get_field(f.node, f.selector), f.value) << std::hex << f.selector;
  }
  char name[16];
  EXPECT_EQ(qz2nof_get_link_number(b), 9);
  qz2nof_get_link_name(b, name, sizeof name);
  EXPECT_EQ(std::string(name), "Lib");
  EXPECT_EQ(qz2nof_get_stamp(b), 0x12345678u);
  EXPECT_EQ(text(b), "Title");
  EXPECT_EQ(text(a), "");
}

TEST_F(Qz2nofTest, LinksOutsideTheTableAndCyclesAreDamage) {
  struct Case {
    const char* name;
    int32_t word;
    uint16_t value;
  };
  const Case cases[] = {
      {"sibling cycle", 0, 0xC000 | 7},  // node 7 names itself as next sibling
      {"link past the end", 0, 0x4000 | 0x3FFF},
      {"child past the end", 1, 0x3000},
  };
  for (const Case& c : cases) {
    qz2fix::File file;
    file.add(1, NODE_DISPLAY);
    file.add(1, NODE_CALC);
    file.node(7)[c.word] = c.value;
    ASSERT_EQ(open(file), 1) << c.name;
    qz2nof_parent(7);
    qz2nof_first_child(7);
    qz2nof_next_sibling(7);
    EXPECT_TRUE(qz2nof_damaged()) << c.name;
    EXPECT_EQ(qz2nof_parent(8), 1) << c.name;  // the others still read
  }
}

TEST_F(Qz2nofTest, OldHeapsAreUpgraded) {
  struct Case {
    uint8_t version;
    uint16_t parent_type, response;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {1, NODE_INTERACTION, 0x2000, "a;b;c--d", "a--b;c\\-\\-d"},
      {1, NODE_INTERACTION, 0xA000, "x\\;y;z", "x\\;y--z"},
      {1, NODE_INTERACTION, 0x3000, "a;b--c", "a;b--c"},  // type 3 keeps its text
      {1, NODE_MAP, 0x2000, "a;b", "a;b"},                // not a response
      {0, NODE_INTERACTION, 0x5000, "p;q", "p--q"},
      {2, NODE_INTERACTION, 0x2000, "a;b", "a;b"},        // already version 2
  };
  for (const Case& c : cases) {
    qz2fix::File file(c.version);
    const int32_t parent = file.add(1, c.parent_type);
    const int32_t response = file.add(parent, NODE_CALC, Props{.rect = {{1, 2, 3, 4}}, .response = c.response,
                                                               .text = std::string(c.before)});
    ASSERT_EQ(open(file), 1) << c.before;
    EXPECT_EQ(text(response), c.after) << c.before;
    EXPECT_EQ(qz2nof_get_response(response), c.response);
    int32_t rect[4];
    EXPECT_EQ(qz2nof_get_rect(response, rect), 1);
    EXPECT_EQ(rect[3], 4);
  }
  // Version 0: flags 0x07 (rect, response, text in bit 2) become 0x83.
  qz2fix::File old(0);
  const int32_t n = old.add(1, NODE_DISPLAY, Props{.rect = {{0, 0, 5, 5}}, .response = 1, .text = "t"});
  ASSERT_EQ(open(old), 1);
  EXPECT_EQ(old.heap()[qz2nof_offset(n)], 0x07);
  // The reader's own heap holds the upgraded entry.
  EXPECT_EQ(qz2nof_offset(n), 1u);  // upgraded in place
  EXPECT_EQ(text(n), "t");
  EXPECT_EQ(qz2nof_get_response(n), 1u);
}

TEST_F(Qz2nofTest, PropertyWritesFollowThePlacementRules) {
  qz2fix::File file;
  const int32_t a = file.add(1, NODE_DISPLAY, Props{.text = "abcdef"});
  const int32_t b = file.add(1, NODE_DISPLAY, Props{.response = 7});
  file.pad_heap(0xFFF0);
  ASSERT_EQ(open(file), 1);
  // A block that cannot grow: 8, and the heap as it was.
  const uint32_t size = qz2nof_heap_size();
  const std::string longer(300, 'y');
  pmem_fail_after(0);
  EXPECT_EQ(qz2nof_set_property(b, 7, longer.data(), 300), ERR_OUT_OF_MEMORY);
  pmem_fail_after(-1);
  EXPECT_EQ(qz2nof_heap_size(), size);
  EXPECT_EQ(text(b), "");
  EXPECT_EQ(qz2nof_get_response(b), 7u);
  // Once memory is back it works, and the entry that would straddle
  // 0x10000 starts there.
  EXPECT_EQ(qz2nof_set_property(b, 7, longer.data(), 300), 0);
  EXPECT_EQ(text(b), longer);
  EXPECT_EQ(qz2nof_offset(b), 0x10000u);
  EXPECT_EQ(qz2nof_heap_size(), 0x10000u + 1 + 2 + 301);
  // Same size: in place.
  const uint16_t response = 9;
  EXPECT_EQ(qz2nof_set_property(b, 1, &response, 2), 0);
  EXPECT_EQ(qz2nof_get_response(b), 9u);
  // Shorter: in place, the rest unused.
  EXPECT_EQ(qz2nof_set_property(a, 7, "ab", 2), 0);
  EXPECT_EQ(text(a), "ab");
  EXPECT_EQ(qz2nof_offset(a), 1u);
  // b's first entry (3 bytes), the gap below 0x10000 (16), a's tail (4).
  EXPECT_EQ(qz2nof_heap_unused(), 3u + 16 + 4);
  // Longer: appended at the end.
  const std::string long_text(40, 'x');
  EXPECT_EQ(qz2nof_set_property(a, 7, long_text.data(), 40), 0);
  EXPECT_EQ(qz2nof_offset(a), 0x10000u + 304);
  EXPECT_EQ(qz2nof_heap_size(), 0x10000u + 304 + 42);
  EXPECT_EQ(qz2nof_heap_unused(), 3u + 16 + 4 + 4);
  EXPECT_EQ(text(a), long_text);
  // Clearing a property.
  EXPECT_EQ(qz2nof_set_property(b, 7, nullptr, 0), 0);
  EXPECT_EQ(text(b), "");
  EXPECT_EQ(qz2nof_get_response(b), 9u);
  EXPECT_EQ(qz2nof_set_property(b, 5, &response, 2), ERR_FILE_DAMAGED);
}

TEST_F(Qz2nofTest, AFullHeapIsCompactedOnceThenRefused) {
  // Dead bytes fill the heap: the compaction makes room.
  {
    qz2fix::File file;
    const int32_t a = file.add(1, NODE_DISPLAY, Props{.text = "live"});
    file.pad_heap(QZ2NOF_HEAP_LIMIT - 8);
    ASSERT_EQ(open(file), 1);
    EXPECT_EQ(qz2nof_set_property(a, 7, "longer text", 11), 0);
    EXPECT_EQ(qz2nof_heap_size(), 1u + 6u + 13u);  // compacted, then appended
    EXPECT_EQ(qz2nof_heap_unused(), 6u);
    EXPECT_EQ(text(a), "longer text");
  }
  // Live entries fill it: a write that would reach 1 MB compacts once,
  // and when that is not enough it is refused with the heap as it was.
  qz2fix::File file;
  const std::string t(254, 'z');  // 256-byte entries: 256 to a 64 KB block
  std::vector<int32_t> nodes;
  while (file.heap().size() + 256 < QZ2NOF_HEAP_LIMIT - 600) nodes.push_back(file.add(1, NODE_CALC, Props{.text = t}));
  ASSERT_EQ(open(file), 1);
  const int16_t rect[4] = {1, 2, 3, 4};
  int32_t failed = -1;
  bool compacted = false;
  for (int32_t i = 0; i < 200 && failed < 0; ++i) {
    const uint32_t unused = qz2nof_heap_unused();
    const ErrorCode error = qz2nof_set_property(nodes[static_cast<size_t>(i)], 0, rect, 8);
    if (error) {
      EXPECT_EQ(error, ERR_OUT_OF_MEMORY);
      failed = i;
    } else if (unused > 0 && qz2nof_heap_unused() < unused) {
      compacted = true;
    }
  }
  ASSERT_GT(failed, 0);
  EXPECT_TRUE(compacted);
  EXPECT_EQ(qz2nof_heap_unused(), 0u);  // the refused write compacted first
  EXPECT_LT(qz2nof_heap_size(), QZ2NOF_HEAP_LIMIT);
  for (size_t i : {size_t{0}, static_cast<size_t>(failed), nodes.size() - 1}) {
    EXPECT_EQ(text(nodes[i]), t) << i;
    int32_t got[4];
    EXPECT_EQ(qz2nof_get_rect(nodes[i], got), i < static_cast<size_t>(failed) ? 1 : 0) << i;
  }
}

}  // namespace
