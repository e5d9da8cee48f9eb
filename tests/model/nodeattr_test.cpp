// Icon attributes by id: record sizes by response and icon type, reads and
// writes by AttrId (including the ones that are ignored), the selectors
// that forward by icon type, changes of response type, and finding nodes
// by title.
#include <cstring>
#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/ndlib.h"
#include "core/ve.h"
#include "model/node.h"

namespace {

// Checks how attribute ids turn into bytes of a node's record, by writing through one call and
// reading back through another or from the raw bytes. A record holds its fixed bytes first, then a
// response area sized by the response type, then a type area sized by the icon type. A change of
// response type therefore moves the type area, and positions in it have to be computed anew
// afterwards. Each test starts with world 1 just created, and several build up state in the same
// nodes, so the order of their writes matters.
class NodeAttrTest : public ndtest::WorldTest {
 protected:
  // A fatal failure in the set-up keeps the test body from running, so no test goes on with a
  // world that was not created.
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "attr.kvp"), 0);
  }
  // With parent 0 the node stays unlinked, which is enough for tests of its record alone.
  // Otherwise it becomes the last child, at position count + 1. The checks are EXPECT because
  // ASSERT needs a function returning void, so after a failed creation the caller goes on with id
  // 0.
  NodeId make(int32_t type, const char* title = "", NodeId parent = 0) {
    NodeId n = node_create(1, type, title, 0);
    EXPECT_NE(n, 0u);
    if (parent) {
      EXPECT_EQ(node_link_at(n, parent, 2, node_count_children(parent) + 1), 1);
    }
    return n;
  }
  // Returns a copy, so a record taken before a write can be compared with the one after it. The
  // length is the used size, without the byte that pads an odd record when it is stored.
  std::vector<uint8_t> record(NodeId n) {
    const uint8_t* r = node_get_record(n);
    return std::vector<uint8_t>(r, r + node_get_record_size(n, r));
  }
  // The offset depends on the current response type: with type 3 the area starts at byte 10 + 12 =
  // 22, with type 6 at 10 + 1 = 11. A pointer from here must not be kept across a change of
  // response type.
  const uint8_t* type_area(NodeId n) {
    const uint8_t* r = node_get_record(n);
    return r + NODE_FIXED_SIZE + NODE_RESPONSE_AREA_SIZE[node_image_response_type(r)];
  }
  // Initialised when the fixture is constructed, before SetUp creates the world, so the id has to
  // come from the two numbers alone.
  NodeId root_ = ndworld_node(1, NODE_ROOT);
};

TEST_F(NodeAttrTest, RecordSizesByResponseAndIconType) {
  // Bytes that each icon type, and below each response type, adds to the 10 fixed ones; the index
  // is the type's number.
  const int32_t type_sizes[] = {0, 7, 2, 2, 9, 1, 0, 1, 2, 7, 3, 2, 6, 4};
  const int32_t response_sizes[] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12};
  for (int32_t type = NODE_DISPLAY; type <= NODE_NAVIGATE; ++type) {
    NodeId n = make(type);
    for (int32_t response = 0; response <= 11; ++response) {
      SCOPED_TRACE("type " + std::to_string(type) + " response " + std::to_string(response));
      // The same node goes through all response types in turn, so its record both grows and
      // shrinks in place: from type 3 to type 4 the response area goes from 12 bytes to 10.
      ASSERT_EQ(node_set_response_type(n, response), 0);
      EXPECT_EQ(node_get_response_type(n), response);
      EXPECT_EQ(node_get_attr(n, NODE_ATTR_RESPONSE_TYPE), response);
      EXPECT_EQ(node_get_type(n), type);
      int32_t stored = 0;
      node_load_record(n, &stored);
      // A display with response type 3 takes 10 + 12 + 7 = 29 bytes and is stored as 30; with
      // response type 4 it takes 27 and is stored as 28.
      const int32_t size = 10 + response_sizes[response] + type_sizes[type];
      EXPECT_EQ(node_get_record_size(n, node_get_record(n)), size);
      EXPECT_EQ(stored, size + (size & 1)) << "stored with an even length";
    }
  }
  // The root does not follow the table for its icon type: it has 20 bytes of settings after the 10
  // fixed ones. A response type out of range and node index 0 are both refused with a non-zero
  // result.
  EXPECT_EQ(node_get_record_size(root_, node_get_record(root_)), 30);
  EXPECT_NE(node_set_response_type(root_, 16), 0);
  EXPECT_NE(node_set_response_type(ndworld_node(1, 0), 1), 0);
}

TEST_F(NodeAttrTest, ReadsAndWritesByKind) {
  NodeId display = make(NODE_DISPLAY);
  NodeId response = make(NODE_MAP);
  ASSERT_EQ(node_set_response_type(response, 3), 0);
  // Apart from small selector numbers, an id packs its kind in the top byte and a byte offset in
  // the next. The low two bytes are a shift and a mask for bit fields (kinds 1 and 2), or a length
  // for whole bytes (kinds 3 and 4). Odd kinds address the response area, even ones the type area.
  // So 0x1000430 is response byte 0, shift 4, mask 0x30: writing 5 gives 0x50, the mask leaves
  // 0x10, and reading gives 1.
  struct Case {
    const char* name;
    NodeId node;
    AttrId attr;
    int16_t write;
    int16_t read;       // what reading gives afterwards
    bool changes;       // whether the record changed
  } cases[] = {
      {"two-bit field, response type 0", display, 0x1000430, 2, 0, false},
      {"5 in a two-bit field keeps 1", response, 0x1000430, 5, 1, true},
      {"one bit", response, 0x1000102, 1, 1, true},
      {"type-area bit field", display, 0x20306c0, 2, 2, true},
      {"type-area byte", display, 0x4020001, 0x1FF, 0xFF, true},
      {"response u16", response, 0x3090002, -2, -2, true},
      {"length 3 is not a small value", response, 0x3010003, 7, 0, false},
      {"kind 5 is invalid", display, 0x5000000, 1, 0, false},
      {"kind 0xFF is invalid", display, 0xFF020001, 1, 0, false},
      {"selector 10 does not exist", display, 10, 1, 0, false},
      {"bit field beyond the response area", response, 0x10c0001, 1, 0, false},
      {"byte beyond the type area", display, 0x4070001, 1, 0, false},
      {"u16 crossing the area's end", display, 0x4060002, 1, 0, false},
      {"index 0", ndworld_node(1, 0), 0x4020001, 1, 0, false},
  };
  // The rows share two nodes and run in order, so bits set by one row are still there for the next
  // and for the check of the whole byte at the end. The limits come from the sizes: a display's
  // type area has bytes 0 to 6, and response type 3 has bytes 0 to 11.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> before = c.node ? record(c.node) : std::vector<uint8_t>{};
    node_set_attr(c.node, c.attr, c.write);
    EXPECT_EQ(node_get_attr(c.node, c.attr), c.read);
    // Index 0 has no record whose copy could be compared, so that row checks only the two calls by
    // id.
    if (ndworld_node_index(c.node) != 0) {
      // A copy of the record reads as the record does.
      const std::vector<uint8_t> image = record(c.node);
      EXPECT_EQ(node_image_get_attr(c.node, image.data(), c.attr), c.read);
      EXPECT_EQ(record(c.node) != before, c.changes);
    }
  }
  // Writes replace only the masked bits.
  node_set_attr(response, NODE_ATTR_JUDGEMENT, 3);
  node_set_attr(response, NODE_ATTR_ERASE_FEEDBACK, 2);
  // 3 in the field at shift 2 gives 0x0C and 2 in the one at shift 6 gives 0x80. The 0x10 and 0x02
  // were left by the rows above that wrote 5 and 1, and must survive both writes.
  EXPECT_EQ(node_get_record(response)[NODE_FIXED_SIZE], 0x80 | 0x0C | 0x10 | 0x02);
}

TEST_F(NodeAttrTest, ByteOperationsMoveAnyLength) {
  NodeId n = make(NODE_CALC);
  ASSERT_EQ(node_set_response_type(n, 7), 0);
  const uint8_t rect[8] = {1, 0, 2, 0, 0x30, 0, 0x40, 0};
  EXPECT_EQ(node_set_attr_bytes(n, NODE_ATTR_RESPONSE_RECT, rect), 1);
  uint8_t out[8] = {};
  EXPECT_EQ(node_get_attr_bytes(n, NODE_ATTR_RESPONSE_RECT, out), 1);
  EXPECT_EQ(std::memcmp(out, rect, 8), 0);
  uint8_t three[3] = {};
  // The same id reads 0 as a small value but is copied as bytes. Its offset 1 is where the
  // rectangle starts, so the third byte is rect[2], which is 2.
  EXPECT_EQ(node_get_attr(n, 0x3010003), 0);
  EXPECT_EQ(node_get_attr_bytes(n, 0x3010003, three), 1);
  EXPECT_EQ(three[2], 2);
  // Not a byte id, an area that is absent or too short: nothing copied.
  EXPECT_EQ(node_get_attr_bytes(n, NODE_ATTR_TEXT_MATCH, out), 0);
  // Offset 12 with length 3 would end at byte 15, one past the 14 bytes of response type 7.
  EXPECT_EQ(node_get_attr_bytes(n, 0x30c0003, out), 0);
  NodeId plain = make(NODE_CALC);
  EXPECT_EQ(node_get_attr_bytes(plain, NODE_ATTR_RESPONSE_RECT, out), 0);
  EXPECT_EQ(node_set_attr_bytes(plain, NODE_ATTR_RESPONSE_RECT, rect), 0);
  // A calc without a response has 10 + 2 bytes, so the refused write did not add a response area.
  EXPECT_EQ(record(plain).size(), 12u);

  uint8_t area[NODE_RESPONSE_BUFFER];
  node_get_response_area(n, area);
  EXPECT_EQ(area[0], 7);
  // The buffer has two bytes ahead of the response area, beginning with the response type, so the
  // rectangle at area offset 1 is found at 3.
  EXPECT_EQ(std::memcmp(area + 3, rect, 8), 0);
  // Round trip through another node: the response type and area go, the
  // type area and links stay.
  ndlib_set_link(plain, 321);
  // The record grows from 12 to 26 bytes and the calc's two type bytes move from offset 10 to 24.
  // The link is set beforehand so that a loss in this move would show.
  EXPECT_EQ(node_set_response_area(plain, area), 0);
  EXPECT_EQ(node_get_response_type(plain), 7);
  EXPECT_EQ(node_get_attr_bytes(plain, NODE_ATTR_RESPONSE_RECT, out), 1);
  EXPECT_EQ(std::memcmp(out, rect, 8), 0);
  EXPECT_EQ(ndlib_get_link(plain), 321);
  EXPECT_EQ(node_get_attr(plain, NODE_ATTR_LIBRARY_LINK), 321);
}

TEST_F(NodeAttrTest, SelectorsForwardByIconType) {
  NodeId interaction = make(NODE_INTERACTION, "I", root_);
  NodeId decision = make(NODE_DECISION, "D", root_);
  NodeId path = make(NODE_MAP, "P", decision);
  // Response type 1 gives the path a one-byte response area. Pause (mask 0x20) and erase (mask
  // 0xC0) both land in that byte without overlapping.
  ASSERT_EQ(node_set_response_type(path, 1), 0);
  NodeId display = make(NODE_DISPLAY);
  NodeId motion = make(NODE_MOTION);
  NodeId movie = make(NODE_MOVIE);
  NodeId calc = make(NODE_CALC);
  NodeId wait = make(NODE_WAIT);

  struct Case {
    const char* name;
    NodeId node;
    AttrId selector;
    int16_t value;
    // An id in the same packed form: 0x2080640 is type-area byte 8, shift 6, mask 0x40.
    AttrId place;  // where it lands; 0 when the write is ignored
  } cases[] = {
      {"pause of an interaction", interaction, NODE_ATTR_PAUSE, 1, 0x2080640},
      {"pause of a decision path", path, NODE_ATTR_PAUSE, 1, 0x1000520},
      {"pause elsewhere", calc, NODE_ATTR_PAUSE, 1, 0},
      {"positioning of a display", display, NODE_ATTR_POSITIONING, 4, 0x20604f0},
      {"positioning of a motion", motion, NODE_ATTR_POSITIONING, 3, 0x20004f0},
      {"positioning of an interaction", interaction, NODE_ATTR_POSITIONING, 2, 0x20704f0},
      {"positioning of a movie", movie, NODE_ATTR_POSITIONING, 2, 0x20404f0},
      {"positioning of a calc", calc, NODE_ATTR_POSITIONING, 2, 0},
      {"erase of an interaction", interaction, NODE_ATTR_ERASE, 2, 0x2080430},
      {"erase of a response", path, NODE_ATTR_ERASE, 3, 0x10006c0},
      {"erase of a plain icon", wait, NODE_ATTR_ERASE, 3, 0},
      {"prevent erase of a display", display, NODE_ATTR_PREVENT_ERASE, 1, 0x2030410},
      {"prevent erase of an interaction", interaction, NODE_ATTR_PREVENT_ERASE, 1, 0x2030410},
      {"prevent erase of a movie", movie, NODE_ATTR_PREVENT_ERASE, 1, 0x2030410},
      {"positioning of a decision path", path, NODE_ATTR_POSITIONING, 1, 0},
  };
  // Values in the table must not be 0, since an ignored selector also reads 0 and a lost write
  // would then pass. Reading through the selector and through the direct id shows where the value
  // went, not just that it comes back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> before = record(c.node);
    node_set_attr(c.node, c.selector, c.value);
    if (c.place) {
      EXPECT_EQ(node_get_attr(c.node, c.selector), c.value);
      EXPECT_EQ(node_get_attr(c.node, c.place), c.value);
    } else {
      EXPECT_EQ(node_get_attr(c.node, c.selector), 0);
      // Comparing the whole record catches a write that went to some other field instead of being
      // ignored.
      EXPECT_EQ(record(c.node), before);
    }
  }
  // Prevent erase lives in word 0 bit 21 for other types, as the attached
  // calculation flag lives in bit 20.
  node_set_attr(calc, NODE_ATTR_PREVENT_ERASE, 1);
  // The mask 0x300000 covers bits 20 and 21 together, so each check also shows that writing one
  // flag left its neighbour alone.
  EXPECT_EQ(node_image_word0(node_get_record(calc)) & 0x300000u, 0x200000u);
  // Only the lowest bit of the 3 is kept, as the read of 1 below shows.
  node_set_attr(calc, NODE_ATTR_HAS_CALC, 3);
  EXPECT_EQ(node_image_word0(node_get_record(calc)) & 0x300000u, 0x300000u);
  EXPECT_EQ(node_get_attr(calc, NODE_ATTR_HAS_CALC), 1);
  EXPECT_EQ(node_image_type(node_get_record(calc)), NODE_CALC);
  EXPECT_EQ(node_get_attr(display, NODE_ATTR_PREVENT_ERASE), 1);
  // The display's flag was written through the table above and went to its type area, so bit 21 of
  // word 0 is still 0.
  EXPECT_EQ(node_image_word0(node_get_record(display)) & 0x200000u, 0u);
  // The word-0 bit is read only where the selector is not forwarded.
  for (NodeId n : {interaction, movie}) {
    SCOPED_TRACE(n);
    // The two places are set to disagree, the type-area bit 0 and the word-0 bit 1, so the read
    // shows which one is used.
    node_set_attr(n, NODE_ATTR_TYPE_PREVENT_ERASE, 0);
    std::vector<uint8_t> image = record(n);
    // Word 0 is little-endian: byte 2 holds bits 16 to 23, and 0x20 is bit 5 of it.
    image[2] |= 0x20;  // word 0 bit 21
    // node_write_record is given no length, so the image is padded with zeros to the largest
    // record size.
    image.resize(NODE_MAX_RECORD);
    ASSERT_EQ(node_write_record(n, image.data()), 0);
    EXPECT_EQ(node_get_attr(n, NODE_ATTR_PREVENT_ERASE), 0);
    node_set_attr(n, NODE_ATTR_PREVENT_ERASE, 1);
    EXPECT_EQ(node_get_attr(n, NODE_ATTR_TYPE_PREVENT_ERASE), 1);
    EXPECT_EQ(node_get_attr(n, NODE_ATTR_PREVENT_ERASE), 1);
  }
  node_set_attr(calc, NODE_ATTR_PREVENT_ERASE, 0);
  EXPECT_EQ(node_get_attr(calc, NODE_ATTR_PREVENT_ERASE), 0);
  // Bit 20 is still set from the write of the calculation flag above; only bit 21 was cleared.
  EXPECT_EQ(node_image_word0(node_get_record(calc)) & 0x300000u, 0x100000u);

  // One id, three meanings: a Decision's show-time-remaining, a Video's
  // stop-when-TRUE, the root's menu bar.
  NodeId video = make(NODE_VIDEO);
  for (NodeId n : {decision, video, root_}) {
    // Type-area byte 0 with shift 2 and mask 0x04, whatever the icon type makes of that bit.
    node_set_attr(n, 0x2000204, 1);
    EXPECT_EQ(type_area(n)[0] & 0x04, 0x04);
  }
  // The root's settings: a u16 and a bit field of byte 8.
  node_set_attr(root_, NODE_ATTR_MAX_PAGES, 999);
  node_set_attr(root_, NODE_ATTR_HIGHLIGHT_FOUND_WORDS, 1);
  // 999 does not fit in one byte, so reading it back shows that both bytes of the u16 were stored.
  EXPECT_EQ(node_get_attr(root_, NODE_ATTR_MAX_PAGES), 999);
  EXPECT_EQ(type_area(root_)[8], 0x10);
  // Offset 0x14 is 20, and the last settings byte is 19.
  EXPECT_EQ(node_get_attr(root_, 0x4140001), 0) << "beyond the 20-byte settings area";
}

TEST_F(NodeAttrTest, TableSelectors) {
  NodeId n = make(NODE_DISPLAY);
  // Bit 4 of 0x1D is dropped, leaving 0x0D. The flag written as 3 below is cut to its lowest bit
  // in the same way.
  node_set_attr(n, NODE_ATTR_COLOUR, 0x1D);
  node_set_attr(n, NODE_ATTR_HOLDS_REFERENCES, 3);
  node_set_attr(n, NODE_ATTR_TITLE_REFERENCED, 1);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_COLOUR), 0x0D);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_HOLDS_REFERENCES), 1);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_TITLE_REFERENCED), 1);
  World* w = ndworld_get_open(1);
  // These three attributes live outside the record, in a table of 8-byte entries by node index.
  // The low 16 bits of an id are the index.
  const auto* entry = static_cast<const uint8_t*>(pmem_address(w->stamps)) + 8 * (n & 0xFFFF);
  // Byte 4 of the entry packs both flags into bits 0 and 1 and the colour from bit 2 up: 0x03 |
  // 0x34 = 0x37.
  EXPECT_EQ(entry[4], 0x01 | 0x02 | (0x0D << 2));

  // The link-name table is made by the first non-zero write only.
  ASSERT_FALSE(w->links);
  node_set_attr(n, NODE_ATTR_LINKED_FROM_FILES, 0);
  EXPECT_FALSE(w->links);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_LINKED_FROM_FILES), 0);
  node_set_attr(n, NODE_ATTR_LINKED_FROM_FILES, 1);
  ASSERT_TRUE(w->links);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_LINKED_FROM_FILES), 1);
  // Making the table also enters it in the world's slots.
  EXPECT_NE(ndworld_get_slot(1, NDWORLD_SLOT_LINK_TABLE), 0);

  // Without a stamp table: selector 2 reads 1, the others 0; writes do nothing.
  ndworld_release_table(1, NDWORLD_SLOT_STAMPS, &w->stamps);
  // With a 0 here a reference walk would offer nothing for the icon, so a missing table must not
  // read as "holds none".
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_HOLDS_REFERENCES), 1);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_TITLE_REFERENCED), 0);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_COLOUR), 0);
  // Unlike the link-name table, a missing stamp table is not made by a non-zero write.
  node_set_attr(n, NODE_ATTR_COLOUR, 3);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_COLOUR), 0);
}

TEST_F(NodeAttrTest, ResponseTypeChangeCarriesSharedFields) {
  NodeId n = make(NODE_DISPLAY);
  ASSERT_EQ(node_set_response_type(n, 3), 0);
  const uint8_t rect[8] = {10, 0, 20, 0, 110, 0, 120, 0};
  ASSERT_EQ(node_set_attr_bytes(n, NODE_ATTR_RESPONSE_RECT, rect), 1);
  node_set_attr(n, NODE_ATTR_RESPONSE_CURSOR, 5);
  node_set_attr(n, NODE_ATTR_PERPETUAL, 1);
  node_set_attr(n, NODE_ATTR_JUDGEMENT, 2);
  node_set_attr(n, NODE_ATTR_BRANCHING, 3);
  node_set_attr(n, NODE_ATTR_ERASE, 1);  // erase feedback
  node_set_attr(n, NODE_ATTR_CURSOR_IN_AREA, 1);
  node_set_attr(n, NODE_ATTR_AUTO_HIGHLIGHT, 1);
  node_set_attr(n, NODE_ATTR_DOUBLE_CLICK, 1);
  node_set_attr(n, NODE_ATTR_MARK_AFTER_MATCH, 1);  // mark after matched: not carried
  ndlib_set_link(n, 77);
  node_set_attr(n, NODE_ATTR_MOVABLE, 2);
  // Copied rather than pointed to, because the type area moves when the response area changes
  // size. The link and the movable setting were written first, so that it holds something to lose.
  const std::vector<uint8_t> type_before(type_area(n), type_area(n) + 7);
  // Reads the fields afresh at each call, so the same check serves before and after a change of
  // type.
  auto byte0_fields = [&] {
    return std::vector<int16_t>{node_get_attr(n, NODE_ATTR_PERPETUAL), node_get_attr(n, NODE_ATTR_JUDGEMENT),
                                node_get_attr(n, NODE_ATTR_BRANCHING), node_get_attr(n, NODE_ATTR_ERASE)};
  };
  const std::vector<int16_t> byte0 = byte0_fields();
  EXPECT_EQ(byte0, (std::vector<int16_t>{1, 2, 3, 1}));

  // 3 -> 11: everything but the mark-after-matched bit.
  node_set_attr(n, NODE_ATTR_RESPONSE_TYPE, 11);
  EXPECT_EQ(node_get_response_type(n), 11);
  uint8_t out[8] = {};
  ASSERT_EQ(node_get_attr_bytes(n, NODE_ATTR_RESPONSE_RECT, out), 1);
  EXPECT_EQ(std::memcmp(out, rect, 8), 0);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_RESPONSE_CURSOR), 5);
  // Each flag was written as 1, so a sum of 3 means that none was lost.
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_CURSOR_IN_AREA) + node_get_attr(n, NODE_ATTR_AUTO_HIGHLIGHT) +
                node_get_attr(n, NODE_ATTR_DOUBLE_CLICK),
            3);
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_MARK_AFTER_MATCH), 0);

  // 11 -> 6 shrinks by 11 bytes, keeps byte 0 and the type area, drops the
  // rectangle.
  const size_t size_before = record(n).size();
  ASSERT_EQ(node_set_response_type(n, 6), 0);
  // The response area goes from 12 bytes to 1, and the record from 29 to 18.
  EXPECT_EQ(record(n).size(), size_before - 11);
  EXPECT_EQ(byte0_fields(), byte0);
  EXPECT_EQ(std::vector<uint8_t>(type_area(n), type_area(n) + 7), type_before);
  EXPECT_EQ(node_get_attr_bytes(n, NODE_ATTR_RESPONSE_RECT, out), 0);

  // Back to 7: the rectangle and cursor come back as 0, byte 11 stays 0.
  ASSERT_EQ(node_set_response_type(n, 7), 0);
  // The area grows from 1 byte to 14, and the added bytes must be cleared: the shrink dropped the
  // old cursor and rectangle for good, and neither may reappear.
  EXPECT_EQ(node_get_attr(n, NODE_ATTR_RESPONSE_CURSOR), 0);
  ASSERT_EQ(node_get_attr_bytes(n, NODE_ATTR_RESPONSE_RECT, out), 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(node_get_record(n)[NODE_FIXED_SIZE + 11], 0);
  EXPECT_EQ(ndlib_get_link(n), 77);
  // To none: the response area goes away, the type area stays.
  ASSERT_EQ(node_set_response_type(n, 0), 0);
  // 10 fixed bytes and the display's 7, with nothing between them.
  EXPECT_EQ(record(n).size(), 17u);
  EXPECT_EQ(std::vector<uint8_t>(type_area(n), type_area(n) + 7), type_before);
}

TEST_F(NodeAttrTest, FindByTitle) {
  // The order of creation is also the order of siblings and of indexes, and it decides which of
  // the two titles differing only in case is found first.
  NodeId intro = make(NODE_DISPLAY, "Intro", root_);
  NodeId other = make(NODE_CALC, "Other", root_);
  NodeId loud = make(NODE_MAP, "INTRO", root_);
  int32_t unique = -1;
  struct Case {
    const char* name;
    const char* text;
    uint32_t skip;
    NodeId found;
    int32_t unique;
  } cases[] = {
      {"two titles differ only in case", "intro", 0, intro, 0},
      {"skipping the first", "Intro", intro & 0xFFFF, loud, 1},
      {"single", "other", 0, other, 1},
      {"none", "Nothing", 0, 0, 0},
      {"empty text", "", 0, 0, 0},
  };
  // The pass with the hash table comes first because releasing the table affects what follows.
  // Both ways of searching must give the same node and the same answer about uniqueness.
  for (bool with_table : {true, false}) {
    if (!with_table) node_release_title_hash(1);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_table ? " (hash table)" : " (walk)"));
      EXPECT_EQ(node_find_by_title(1, c.text, c.skip, &unique), c.found);
      // 1 means exactly one match once the skipped node is left out. Two matches and no match both
      // give 0.
      EXPECT_EQ(unique, c.unique);
      // The result for uniqueness is optional.
      EXPECT_EQ(node_find_by_title(1, c.text, c.skip, nullptr), c.found);
    }
  }
  // Only titled live nodes reach the titled walk.
  std::string seen;
  node_walk_titled(root_, 1,
                   [](NodeId, const char* title, void* d) -> int32_t {
                     *static_cast<std::string*>(d) += std::string(title) + ";";
                     // A non-zero result goes on with the walk; 0 ends it, and the walk returns
                     // the node it stopped at.
                     return 1;
                   },
                   &seen);
  EXPECT_EQ(seen, "Intro;Other;INTRO;");
  make(NODE_WAIT, "", root_);
  seen.clear();
  NodeId stopped = node_walk_titled(root_, 1,
                                    [](NodeId, const char* title, void* d) -> int32_t {
                                      *static_cast<std::string*>(d) += title;
                                      // Gives 0 at "Other", so the later "INTRO" is never visited.
                                      return std::strcmp(title, "Other") != 0;
                                    },
                                    &seen);
  EXPECT_EQ(stopped, other);
  EXPECT_EQ(seen, "IntroOther");
}

// A root stored shorter than its type needs (files before version 11)
// reads at full size, zeros after its stored bytes; an id reaches its
// stored bytes only, and word 0 and the links as in any record. Nodes
// outside the world read 0 and take no write.
TEST_F(NodeAttrTest, AShortRootAndNodesOutsideTheWorld) {
  // Linked while the root is still whole, so the checks below can show that the shortened record
  // keeps its links.
  NodeId child = make(NODE_CALC, "C", root_);
  uint8_t image[NODE_MAX_RECORD];
  std::memcpy(image, node_get_record(root_), sizeof image);
  // Stores the shortened record straight into the chunk, beneath the node calls, keeping only the
  // 10 fixed bytes.
  ASSERT_EQ(ve_replace_short(ndworld_get_chunk(1, 0, false), 1, image, NODE_FIXED_SIZE), 1);
  int32_t stored = 0;
  const uint8_t* r = node_load_record(root_, &stored);
  ASSERT_EQ(stored, NODE_FIXED_SIZE);
  EXPECT_EQ(r[NODE_FIXED_SIZE], 0);
  EXPECT_EQ(node_get_type(root_), NODE_MAP);
  EXPECT_EQ(node_get_first_child(root_), child);
  EXPECT_EQ(node_get_parent(child), root_);
  EXPECT_TRUE(node_is_valid(root_));

  EXPECT_EQ(node_get_attr(root_, NODE_ATTR_SCREEN_SIZE), 0);
  // The padding zeros can be read but not written: the write is ignored and does not lengthen the
  // stored record, which still has 10 bytes below.
  node_set_attr(root_, NODE_ATTR_SCREEN_SIZE, 3);
  EXPECT_EQ(node_get_attr(root_, NODE_ATTR_SCREEN_SIZE), 0);
  const uint8_t bytes[2] = {1, 2};
  EXPECT_EQ(node_set_attr_bytes(root_, NODE_ATTR_LIBRARY_LINK, bytes), 0);
  node_load_record(root_, &stored);
  EXPECT_EQ(stored, NODE_FIXED_SIZE);
  // This flag is bit 20 of word 0, inside the fixed bytes that are stored, so the write takes
  // effect even on the short root.
  node_set_attr(root_, NODE_ATTR_HAS_CALC, 1);
  EXPECT_EQ(node_get_attr(root_, NODE_ATTR_HAS_CALC), 1);

  node_set_attr(child, NODE_ATTR_POSITIONING, 1);  // a calc has none
  // Three ways to be outside: index 0, the first index past the capacity, and a good index in a
  // world that is not open.
  const NodeId outside[] = {ndworld_node(1, 0), ndworld_node(1, static_cast<uint32_t>(ndworld_capacity(1))),
                            ndworld_node(2, ndworld_node_index(child))};
  for (NodeId n : outside) {
    SCOPED_TRACE(n);
    EXPECT_EQ(node_get_attr(n, NODE_ATTR_LIBRARY_LINK), 0);
    node_set_attr(n, NODE_ATTR_LIBRARY_LINK, 5);
    EXPECT_EQ(node_get_attr(n, NODE_ATTR_LIBRARY_LINK), 0);
    EXPECT_EQ(node_get_attr(n, NODE_ATTR_RESPONSE_TYPE), 0);
    // Filled with 9 so that a refused read can be told from one that copied zeros.
    uint8_t out[2] = {9, 9};
    EXPECT_EQ(node_get_attr_bytes(n, NODE_ATTR_LIBRARY_LINK, out), 0);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(node_set_attr_bytes(n, NODE_ATTR_LIBRARY_LINK, bytes), 0);
    EXPECT_FALSE(node_is_valid(n));
    EXPECT_EQ(node_get_next(n), 0u);
    // Every selector and bit field reads 0 (selector 2 too, which reads 1
    // for a node in range without a stamp entry), and writes change nothing.
    for (AttrId attr :
         {NODE_ATTR_RESPONSE_TYPE, NODE_ATTR_HAS_CALC, NODE_ATTR_HOLDS_REFERENCES, NODE_ATTR_TITLE_REFERENCED,
          NODE_ATTR_PAUSE, NODE_ATTR_POSITIONING, NODE_ATTR_LINKED_FROM_FILES, NODE_ATTR_ERASE, NODE_ATTR_COLOUR,
          NODE_ATTR_PREVENT_ERASE, NODE_ATTR_SCREEN_SIZE, NODE_ATTR_TEXT_MATCH, NODE_ATTR_RESPONSE_RECT}) {
      SCOPED_TRACE(attr);
      node_set_attr(n, attr, 1);
      EXPECT_EQ(node_get_attr(n, attr), 0);
    }
  }
  // A node of a world that closes reads as free.
  node_set_attr(child, NODE_ATTR_LIBRARY_LINK, 77);
  // Shows that the value was there before the world closes, so the 0 read afterwards comes from
  // the closing.
  EXPECT_EQ(node_get_attr(child, NODE_ATTR_LIBRARY_LINK), 77);
  ndworld_close(1);
  EXPECT_EQ(node_get_attr(child, NODE_ATTR_LIBRARY_LINK), 0);
  EXPECT_EQ(node_get_type(child), NODE_FREE);
}

}  // namespace
