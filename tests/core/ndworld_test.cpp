// Worlds: a new world's header slots and nodes 1 to 3, flags and the
// version word, saving and reopening a piece of hundreds of icons, short and
// damaged headers, and the slots the opening pass clears.
#include "core/ndworld.h"

#include <algorithm>
#include <functional>
#include <map>

#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "model/node.h"
#include "ndtest_util.h"

namespace {

using ndtest::Bytes;
using ndtest::WorldTest;

// Everything stored about every live node of a world, as text.
std::map<uint32_t, std::string> describe(int32_t world) {
  // Keys are node indexes, so two maps are equal only if every live node kept its slot as well as
  // its content. Free slots are left out, which makes the map's size the number of live nodes.
  std::map<uint32_t, std::string> out;
  int32_t capacity = ndworld_capacity(world);
  for (int32_t i = 1; i < capacity; ++i) {
    NodeId n = ndworld_node(world, static_cast<uint32_t>(i));
    if (node_get_type(n) == NODE_FREE) continue;
    char title[512];
    node_get_title(n, title, sizeof title);
    char link[128];
    ndlib_get_link_name(n, link, sizeof link);
    uint32_t size = 0;
    const uint8_t* plist = ndgroup_get_plist_ptr(n, &size);
    uint32_t stamp = 0;
    node_get_change_stamp(n, &stamp);
    std::string record(reinterpret_cast<const char*>(node_get_record(n)), node_get_record_size(n, node_get_record(n)));
    // The title offset may differ after a save; compare the rest of word 0.
    record[0] = record[1] = 0;
    // Only bits 4 and 5 of byte 2 survive the mask, so 0xB7 would become 0x30. The title itself is
    // still compared, as text further along the line.
    record[2] = static_cast<char>(record[2] & 0x30);
    // The list is cut to the length mgroup_byte_size finds in it, so bytes beyond that length
    // cannot make two equal lists differ.
    out[static_cast<uint32_t>(i)] = record + "|" + title + "|" + link + "|" +
                                    std::string(reinterpret_cast<const char*>(plist), mgroup_byte_size(plist, size)) +
                                    "|" + std::to_string(stamp);
  }
  return out;
}

TEST_F(WorldTest, NewWorldHasItsHeaderSlotsAndNodesOneToThree) {
  ASSERT_EQ(create(1, "new.kvp"), 0);
  EXPECT_TRUE(ndworld_is_open(1));
  EXPECT_EQ(ndworld_get_version(1), 15);
  EXPECT_TRUE(ndworld_is_new(1));
  EXPECT_FALSE(ndworld_is_library(1));
  EXPECT_EQ(ndworld_capacity(1), 256);
  EXPECT_EQ(record_get_size(ndworld_key(1, 1)), NDWORLD_HEADER_SIZE);
  // Each node has 8 bytes of stamps and 2 bytes of title hash, so a capacity of 256 gives records
  // of 2048 and 512 bytes.
  EXPECT_EQ(record_get_size(ndworld_key(1, ndworld_get_slot(1, NDWORLD_SLOT_STAMPS))), 256 * 8);
  EXPECT_EQ(record_get_size(ndworld_key(1, ndworld_get_slot(1, NDWORLD_SLOT_TITLE_HASH))), 256 * 2);
  // Node records reach the chunk's record when the world is flushed.
  ASSERT_EQ(ndworld_flush(1, 0), 0);
  EXPECT_EQ(record_get_size(ndworld_key(1, ndworld_get_slot(1, ndworld_node_chunk_slot(0)))), 514 + 256 * 10 + 20);
  // The root of a current piece carries its font check flags (property
  // 62: tag, length and 4 bytes).
  EXPECT_EQ(record_get_size(ndworld_key(1, ndworld_get_slot(1, ndworld_prop_chunk_slot(0)))), 1540 + 8);
  // A slot of 0 means that no record exists; with 256 nodes only group 0 is in use.
  EXPECT_EQ(ndworld_get_slot(1, ndworld_node_chunk_slot(1)), 0);
  for (uint32_t index : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    NodeId n = ndworld_node(1, index);
    SCOPED_TRACE(index);
    EXPECT_EQ(node_get_type(n), NODE_MAP);
    EXPECT_EQ(node_get_parent(n), 0u);
    EXPECT_EQ(node_get_first_child(n), 0u);
    EXPECT_EQ(node_image_title_offset(node_get_record(n)), 0u);
  }
  EXPECT_EQ(node_get_record_size(ndworld_node(1, 1), node_get_record(ndworld_node(1, 1))), 30);
  EXPECT_EQ(node_get_type(ndworld_node(1, 4)), NODE_FREE);
  // The three root nodes exist but do not count as icons.
  EXPECT_EQ(node_count_icons(1), 0);

  ASSERT_EQ(create(2, "new.kvl", VERSION_KIND_LIBRARY), 0);
  EXPECT_TRUE(ndworld_is_library(2));
  EXPECT_EQ(ndworld_get_slot(2, NDWORLD_SLOT_TITLE_HASH), 0);  // libraries keep no title hash
}

TEST_F(WorldTest, FlagsAndVersionWord) {
  ASSERT_EQ(create(3, "flags.kvp"), 0);
  ndworld_set_dirty(3, 1);
  ndworld_set_untitled(3, 1);
  EXPECT_TRUE(ndworld_is_dirty(3) && ndworld_is_untitled(3));
  // Clearing one flag must leave the other as it was, so untitled is checked again after dirty is
  // reset.
  ndworld_set_dirty(3, 0);
  EXPECT_FALSE(ndworld_is_dirty(3));
  EXPECT_TRUE(ndworld_is_untitled(3));
  const struct {
    uint16_t stored;
    int32_t version;
  } cases[] = {{15, 15}, {0x0F00, 15}, {0x0E00, 14}, {255, 255}, {0x8000, 0x8000}};
  // The version may be stored with its bytes swapped: 0x0F00 reads as 15 and 0x0E00 as 14. The
  // swap is not applied to every large word, since 0x8000 must come back unchanged and not as 128.
  for (const auto& c : cases) {
    ndworld_set_slot(3, NDWORLD_SLOT_VERSION, c.stored);
    EXPECT_EQ(ndworld_get_version(3), c.version) << c.stored;
  }
  EXPECT_FALSE(ndworld_is_open(0));
  EXPECT_FALSE(ndworld_is_open(26));
  // World 4 was never opened, and flushing it has to report an error instead of success.
  EXPECT_EQ(ndworld_flush(4, 0), ERR_OUT_OF_MEMORY);
}

TEST_F(WorldTest, SavingWithoutTitlesWritesNoHeaps) {
  ASSERT_EQ(create(1, "plain.kvp"), 0);
  // The icon has neither title nor link name, so nothing needs a place in either heap and both
  // slots must still be 0 after the reopen.
  NodeId n = node_create(1, NODE_CALC, "", 0);
  ASSERT_NE(n, 0u);
  ASSERT_EQ(node_link(n, ndworld_node(1, NODE_ROOT), 2), 1);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "plain.kvp"), 0);
  EXPECT_EQ(ndworld_get_slot(1, NDWORLD_SLOT_TITLE_HEAP), 0);
  EXPECT_EQ(ndworld_get_slot(1, NDWORLD_SLOT_LINK_HEAP), 0);
  // A NodeId is made from the world number and the index, so n still names the same icon after the
  // file was closed and opened again.
  EXPECT_EQ(node_get_first_child(ndworld_node(1, NODE_ROOT)), n);
  EXPECT_FALSE(ndworld_is_new(1));
}

TEST_F(WorldTest, ShortStoredHeaderReadsAtFullSize) {
  ASSERT_EQ(create(1, "short.kvp"), 0);
  // Slots are two bytes each. Slot 499 covers bytes 998 and 999, the last ones kept by the cut to
  // 1000 bytes, while slot 550 starts at byte 1100 and is lost. One must survive and the other
  // read as 0.
  ndworld_set_slot(1, 550, 0xABCD);
  ndworld_set_slot(1, 499, 0x1234);
  ASSERT_EQ(save_and_close(1), 0);

  // Cut record 1 to 1000 bytes behind the world's back.
  ASSERT_EQ(open_store_only(1, "short.kvp"), 0);
  std::string header = rmtest::get(ndworld_key(1, 1));
  ASSERT_EQ(header.size(), 1212u);
  ASSERT_EQ(rmtest::put(ndworld_key(1, 1), header.substr(0, 1000)), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  rmhnd_close_file(1);

  ASSERT_EQ(open(1, "short.kvp"), 0);
  World* w = ndworld_get_open(1);
  ASSERT_GE(pmem_size(w->header), 1212u);
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(w->header));
  // The 212 bytes missing from the record, 1212 less 1000, must be filled with zeros and not left
  // with whatever the block held.
  EXPECT_EQ(std::count(bytes + 1000, bytes + 1212, 0), 212);
  EXPECT_EQ(ndworld_get_slot(1, 499), 0x1234);
  EXPECT_EQ(ndworld_get_slot(1, 550), 0);
  EXPECT_EQ(ndworld_get_version(1), 15);
  // Saving writes the header at its full size again, so the short record does not outlive one
  // save.
  ASSERT_EQ(ndworld_save(1, 0), 0);
  EXPECT_EQ(record_get_size(ndworld_key(1, 1)), 1212);
}

TEST_F(WorldTest, HundredsOfIconsRoundTrip) {
  ASSERT_EQ(create(1, "big.kvp"), 0);
  NodeId root = ndworld_node(1, NODE_ROOT);
  // Every map icon made in the loop joins this list and can become a parent, so the tree gets
  // deeper as it grows.
  std::vector<NodeId> maps{root};
  for (int i = 0; i < 400; ++i) {
    // The types cycle through 1 to 13. One title in seven is empty and the others end in 0 to 10
    // stars, so the titles differ in length.
    int32_t type = 1 + i % 13;
    std::string title = i % 7 == 3 ? "" : "Icon " + std::to_string(i) + std::string(static_cast<size_t>(i % 11), '*');
    NodeId n = node_create(1, type, title.c_str(), 0);
    ASSERT_NE(n, 0u) << i;
    NodeId parent = maps[static_cast<size_t>(i) % maps.size()];
    // Inserts near the middle of the parent's children: position 1 when there are none, position 3
    // when there are four. Sibling order therefore differs from creation order, and the save has
    // to keep the links themselves.
    ASSERT_EQ(node_link_at(n, parent, 2, 1 + node_count_children(parent) / 2), 1) << i;
    if (type == NODE_MAP) maps.push_back(n);
    if (type == NODE_FRAMEWORK) {
      // The page takes a node of its own, so from here on an icon's index no longer follows from i
      // alone.
      NodeId page = node_create(1, NODE_DISPLAY, ("Page of " + std::to_string(i)).c_str(), 0);
      ASSERT_EQ(node_link(page, n, 3), 1);
    }
    // Values run from 1 to 37 bytes under property numbers 100 to 104, which gives the nodes lists
    // of many sizes.
    std::string value(static_cast<size_t>(1 + i % 37), static_cast<char>('A' + i % 26));
    ASSERT_EQ(ndgroup_set_prop(n, static_cast<uint16_t>(100 + i % 5), value.data(), static_cast<uint32_t>(value.size())), 0);
    if (i % 3 == 0) {
      ASSERT_EQ(node_set_comment(n, ("comment " + std::to_string(i)).c_str()), 0);
    }
    if (i % 50 == 0) {
      ASSERT_EQ(ndlib_set_link_name(n, ("link" + std::to_string(i)).c_str()), 1);
    }
    node_set_change_stamp(n, static_cast<uint32_t>(1000 + i));
  }
  // Retitle and untitle some, so that the pool has moved offsets.
  for (int i = 0; i < 400; i += 13) {
    // Visits 31 indexes, 13 apart. Odd values of i lose their title and even ones get a longer
    // one, so the title text both shrinks and grows.
    NodeId n = ndworld_node(1, static_cast<uint32_t>(NODE_FIRST_ICON + i));
    ASSERT_EQ(node_set_title(n, i % 2 ? "" : "A longer title than before"), 1);
  }
  // More than 256 nodes means more than one group, so the round trip covers several chunks.
  EXPECT_GT(ndworld_capacity(1), 256);
  std::map<uint32_t, std::string> before = describe(1);
  // Guards the comparison below: two nearly empty descriptions would be equal as well.
  ASSERT_GT(before.size(), 400u);

  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "big.kvp"), 0);
  EXPECT_EQ(describe(1), before);
  EXPECT_EQ(node_check_subtree(root), 0);
  // The title hash is rebuilt for the current piece.
  World* w = ndworld_get_open(1);
  ASSERT_TRUE(w->title_hash);
  const auto* hash = static_cast<const uint8_t*>(pmem_address(w->title_hash));
  NodeId some = ndworld_node(1, NODE_FIRST_ICON + 1);
  char title[64];
  node_get_title(some, title, sizeof title);
  // The table holds two bytes per node, low byte first, at twice the node's index.
  EXPECT_EQ(hash[2 * (NODE_FIRST_ICON + 1)] | hash[2 * (NODE_FIRST_ICON + 1) + 1] << 8, node_title_hash(title));

  // A second round with edits after the reopen.
  NodeId extra = node_create(1, NODE_WAIT, "Late", 0);
  ASSERT_EQ(node_link(extra, root, 2), 1);
  // The description has to be taken again because the new icon changed the world. This time the
  // save starts from data that was itself read from a file.
  before = describe(1);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "big.kvp"), 0);
  EXPECT_EQ(describe(1), before);
}

TEST_F(WorldTest, ClosingWithoutSavingKeepsTheSavedFile) {
  ASSERT_EQ(create(1, "keep.kvp"), 0);
  NodeId a = node_create(1, NODE_DISPLAY, "Saved", 0);
  node_link(a, ndworld_node(1, NODE_ROOT), 2);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "keep.kvp"), 0);
  // The new title exists only in the open world. Closing without ndworld_save must drop it.
  node_set_title(a, "Changed");
  ASSERT_EQ(ndworld_close_file(1), 0);
  ASSERT_EQ(open(1, "keep.kvp"), 0);
  char title[32];
  node_get_title(a, title, sizeof title);
  EXPECT_STREQ(title, "Saved");
}

TEST_F(WorldTest, DamagedHeadersAreRefused) {
  ASSERT_EQ(create(1, "base.kvp"), 0);
  NodeId a = node_create(1, NODE_MAP, "A", 0);
  NodeId b = node_create(1, NODE_DISPLAY, "B", 0);
  node_link(a, ndworld_node(1, NODE_ROOT), 2);
  node_link(b, a, 2);
  // The record number is read while the world is open, because the damage is done later with only
  // the bare store open.
  uint16_t stamps = ndworld_get_slot(1, NDWORLD_SLOT_STAMPS);
  ASSERT_EQ(save_and_close(1), 0);
  Bytes base = rmtest::read_file(path("base.kvp"));

  // The header is a row of 16-bit slots, low byte first. Setting slot 0 to 300, which is 0x012C,
  // writes 0x2C and then 0x01.
  auto patch = [](std::string& header, int32_t slot, uint16_t value) {
    header[2 * slot] = static_cast<char>(value);
    header[2 * slot + 1] = static_cast<char>(value >> 8);
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    ErrorCode expected;
  };
  // Each damage function either edits the header text it is given, which the loop then writes
  // back, or overwrites another record directly in the store. The intact case runs through the
  // same steps unchanged and must open, which shows that the rewriting itself does not cause the
  // errors.
  const Case cases[] = {
      {"capacity not a multiple of 256", [&](std::string& h) { patch(h, 0, 300); }, ERR_FILE_DAMAGED},
      {"capacity above the cap", [&](std::string& h) { patch(h, 0, 40000); }, ERR_FILE_DAMAGED},
      {"stamp table missing", [&](std::string& h) { patch(h, NDWORLD_SLOT_STAMPS, 0); }, ERR_MISSING_RECORD},
      {"stamp table short",
       [&](std::string&) { EXPECT_EQ(rmtest::put(ndworld_key(1, stamps), std::string(100, '\0')), 0); },
       ERR_FILE_DAMAGED},
      {"node chunk unreadable",
       [&](std::string& h) {
         // The chunk's record number comes from slot 94 of the raw header. The casts to uint8_t
         // matter where char is signed: a byte such as 0xC8 would otherwise turn negative and
         // spoil the combined number.
         uint16_t number = static_cast<uint16_t>(static_cast<uint8_t>(h[2 * 94]) | static_cast<uint8_t>(h[2 * 94 + 1]) << 8);
         EXPECT_EQ(rmtest::put(ndworld_key(1, number), std::string(600, '\x07')), 0);
       },
       ERR_FILE_DAMAGED},
      {"intact", [](std::string&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy of the good file, so no damage carries over from the
    // case before.
    rmtest::write_file(path("damaged.kvp"), base);
    ASSERT_EQ(open_store_only(1, "damaged.kvp"), 0);
    std::string header = rmtest::get(ndworld_key(1, 1));
    c.damage(header);
    ASSERT_EQ(rmtest::put(ndworld_key(1, 1), header), 0);
    ASSERT_EQ(rmhnd_flush(1, 0), 0);
    rmhnd_close_file(1);
    EXPECT_EQ(open(1, "damaged.kvp"), c.expected);
    EXPECT_EQ(ndworld_is_open(1), c.expected == 0);
    // A refused open must release the record store too, not just the world, or the slot would stay
    // taken for the next case.
    EXPECT_EQ(rmhnd_slot(1) != nullptr, c.expected == 0);
    ndworld_close_file(1);
  }
}

TEST_F(WorldTest, TreeDamageIsRefused) {
  ASSERT_EQ(create(1, "tree.kvp"), 0);
  NodeId a = node_create(1, NODE_MAP, "A", 0);
  NodeId b = node_create(1, NODE_DISPLAY, "B", 0);
  node_link(a, ndworld_node(1, NODE_ROOT), 2);
  node_link(b, a, 2);
  ASSERT_EQ(save_and_close(1), 0);
  Bytes base = rmtest::read_file(path("tree.kvp"));

  struct Case {
    const char* name;
    uint32_t index;
    int32_t offset;  // of the u16 link in the record
    uint16_t value;
  };
  // Offset 8 holds the first child and offset 6 the next sibling. Index 9000 lies beyond the
  // capacity, and 200 is inside it but unused. The last two make loops: b follows itself, or b has
  // its own parent a as its child.
  const Case cases[] = {
      {"child out of range", 1, 8, 9000},
      {"child is a free slot", 1, 8, 200},
      {"cycle through next", b & 0xFFFF, 6, static_cast<uint16_t>(b & 0xFFFF)},
      {"child points back to the root's child", b & 0xFFFF, 8, static_cast<uint16_t>(a & 0xFFFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rmtest::write_file(path("damaged.kvp"), base);
    ASSERT_EQ(open(1, "damaged.kvp"), 0);
    uint8_t image[NODE_MAX_RECORD];
    NodeId n = ndworld_node(1, c.index);
    // The change is made on a copy and handed back through node_write_record, so the damage sits
    // in the open world and can also be saved.
    std::memcpy(image, node_get_record(n), sizeof image);
    image[c.offset] = static_cast<uint8_t>(c.value);
    image[c.offset + 1] = static_cast<uint8_t>(c.value >> 8);
    ASSERT_EQ(node_write_record(n, image), 0);
    EXPECT_EQ(node_check_subtree(ndworld_node(1, NODE_ROOT)), ERR_FILE_DAMAGED);
    // Walks end instead of hanging.
    int visits = 0;
    // The callback returns 0 at 100000 visits, so a walk caught in a loop would fail the check
    // below instead of hanging the test. The undamaged tree has three nodes, which makes 10 a
    // generous limit.
    node_walk(ndworld_node(1, NODE_ROOT), 1, [](NodeId, void* v) -> int32_t { return ++*static_cast<int*>(v) < 100000; },
              &visits);
    EXPECT_LT(visits, 10);
    // Saving does not check the links and succeeds with the bad one; the refusal comes from the
    // next open.
    ASSERT_EQ(save_and_close(1), 0);
    EXPECT_EQ(open(1, "damaged.kvp"), ERR_FILE_DAMAGED);
    EXPECT_FALSE(ndworld_is_open(1));
  }
}

TEST_F(WorldTest, OrphanSlotsOfVariablesAndFunctionsAreCleared) {
  ASSERT_EQ(create(1, "slots.kvp"), 0);
  // Record 300 is the only one the test stores, and slot 17 points to it. Slots 11 and 12 hold
  // numbers while slot 10 is 0.
  ASSERT_EQ(rmtest::put(ndworld_key(1, 300), "names"), 0);
  ndworld_set_slot(1, 10, 0);
  ndworld_set_slot(1, 11, 301);
  ndworld_set_slot(1, 12, 302);
  ndworld_set_slot(1, 17, 300);
  ndworld_set_slot(1, 13, 303);  // names no record
  ndworld_set_slot(1, 14, 304);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "slots.kvp"), 0);
  EXPECT_EQ(ndworld_get_slot(1, 11), 0);
  EXPECT_EQ(ndworld_get_slot(1, 12), 0);
  EXPECT_EQ(ndworld_get_slot(1, 17), 300);
  EXPECT_EQ(ndworld_get_slot(1, 13), 0);
  // The opening pass does not clear every slot: 14 keeps its number although the test stored no
  // record 304.
  EXPECT_EQ(ndworld_get_slot(1, 14), 304);
}

TEST_F(WorldTest, NewFileReplacesAnOldOne) {
  // The old content is 5000 bytes that are no record file. Creating must start over instead of
  // trying to open them.
  rmtest::write_file(path("old.kvp"), Bytes(5000, 'x'));
  ASSERT_EQ(create(1, "old.kvp"), 0);
  ASSERT_EQ(save_and_close(1), 0);
  Bytes file = rmtest::read_file(path("old.kvp"));
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "WCRS");
  // Opening it as a library is refused and leaves nothing open.
  EXPECT_EQ(open(1, "old.kvp", VERSION_KIND_LIBRARY), ERR_WRONG_KIND);
  EXPECT_FALSE(ndworld_is_open(1));
}

TEST_F(WorldTest, NothingLeaksOverALifetime) {
  // A first piece writes the default font settings, which keeps the
  // settings file's spec for the run; count from there.
  ASSERT_EQ(create(1, "first.kvp"), 0);
  ASSERT_EQ(ndworld_close_file(1), 0);
  size_t live = pmem_live_blocks();
  ASSERT_EQ(create(1, "leak.kvp"), 0);
  // Titles, link names and properties make the world fill its heaps and chunks, so there is
  // something of each kind to give back on closing.
  for (int i = 0; i < 20; ++i) {
    NodeId n = node_create(1, NODE_DISPLAY, ("t" + std::to_string(i)).c_str(), 0);
    node_link(n, ndworld_node(1, NODE_ROOT), 2);
    ndlib_set_link_name(n, "lnk");
    ndgroup_set_prop(n, 5, "abc", 3);
  }
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "leak.kvp"), 0);
  ASSERT_EQ(ndworld_close_file(1), 0);
  // One count covers both ways through a world's life: created, saved and closed, then opened and
  // closed without a save.
  EXPECT_EQ(pmem_live_blocks(), live);
}

// The records a world holds: its header, per-node tables and heaps, and the
// group chunks it has loaded, in any group up to the last; other records,
// cached or not, are not its own.
TEST_F(WorldTest, HeldRecordsAreTheWorldsOwn) {
  constexpr int32_t kGroups = 19;
  ASSERT_EQ(create(1, "held.kvp"), 0);
  ASSERT_EQ(node_grow(1, kGroups * NDWORLD_GROUP_SIZE), 1);
  ASSERT_NE(node_create(1, NODE_DISPLAY, "titled", 0), 0u);
  auto slot = [](int32_t s) { return ndworld_get_slot(1, s); };
  auto holds = [](uint16_t number) { return ndworld_holds_record(1, number); };
  auto every_chunk_held = [&](int32_t loaded_from) {
    for (int32_t g = 0; g < kGroups; ++g) {
      SCOPED_TRACE(g);
      // A node chunk is expected to be held if its group lies below loaded_from or is 8, 9 or the
      // last one, 18. A property chunk is expected only for group 0.
      const bool loaded = g < loaded_from || g == kGroups - 1 || g == 8 || g == 9;
      EXPECT_EQ(holds(slot(ndworld_node_chunk_slot(g))), loaded);
      EXPECT_EQ(holds(slot(ndworld_prop_chunk_slot(g))), loaded && g == 0);
    }
  };
  for (int32_t g = 0; g < kGroups; ++g) ASSERT_NE(ndworld_get_chunk(1, g, false), 0u);
  EXPECT_TRUE(holds(1));
  EXPECT_TRUE(holds(slot(NDWORLD_SLOT_STAMPS)));
  EXPECT_TRUE(holds(slot(NDWORLD_SLOT_TITLE_HEAP)));
  // 0 marks an empty slot, so it must never match, even though the world has slots that hold 0.
  EXPECT_FALSE(holds(0));
  ASSERT_EQ(save_and_close(1), 0);

  // Reopened, only the chunks read since are held; a record of the file
  // that is cached but no structure of the world is not.
  ASSERT_EQ(open(1, "held.kvp"), 0);
  for (uint32_t g : {8u, 9u, static_cast<uint32_t>(kGroups - 1)}) {
    // Asking for a type is enough to load the node chunk of that group, so the result is not
    // needed.
    node_get_type(ndworld_node(1, g * NDWORLD_GROUP_SIZE + 1));
  }
  ndgroup_get_prop_long(ndworld_node(1, NODE_ROOT), 5);  // loads the property chunk of group 0
  // With 1 as the limit, groups 0, 8, 9 and 18 must be held, and 1 to 7 and 10 to 17 must not.
  every_chunk_held(1);
  const uint16_t other = record_find_free_number(ndworld_key(1, 2));
  ASSERT_NE(other, 0);
  MemHandle block = mem32_alloc(16, MEM32_MOVABLE | MEM32_ZEROINIT);
  ASSERT_EQ(record_write(ndworld_key(1, other), block, 16), 0);
  // Makes sure the record really is in the cache, since the next check is about a record that is
  // cached and still not the world's own.
  ASSERT_NE(record_get_cached(ndworld_key(1, other)), 0u);
  EXPECT_FALSE(holds(other));
  EXPECT_FALSE(holds(static_cast<uint16_t>(other + 1)));
  // A group loaded later is held from then on.
  node_get_type(ndworld_node(1, 3 * NDWORLD_GROUP_SIZE));
  // Group 3 was among those just found not held, so this result comes from the single read above.
  EXPECT_TRUE(holds(slot(ndworld_node_chunk_slot(3))));
  // The stamp table's number is fetched before the close, because the slots are read from the open
  // world's header.
  const uint16_t header_number = 1, stamps = slot(NDWORLD_SLOT_STAMPS);
  ndworld_close(1);
  EXPECT_FALSE(ndworld_holds_record(1, header_number));
  EXPECT_FALSE(ndworld_holds_record(1, stamps));
}

}  // namespace

namespace {

// Shutdown closes every record file before it frees the world table: a
// world still open then (the program ended with a piece open) gives
// nothing back twice, and the table can be made again.
TEST_F(WorldTest, TheTableIsFreedAfterTheRecordFilesWereClosed) {
  ASSERT_EQ(create(1, "open.kvp"), 0);
  NodeId root = ndworld_node(1, NODE_ROOT);
  // 300 icons need more than the first 256 nodes, so the world has several chunks open when the
  // files are closed.
  for (int i = 0; i < 300; ++i) {
    NodeId n = node_create(1, NODE_DISPLAY, ("Icon " + std::to_string(i)).c_str(), 0);
    ASSERT_NE(n, 0u);
    ASSERT_EQ(node_link_at(n, root, 2, node_count_children(root) + 1), 1);
  }
  rmhnd_close_all();
  // The order is the point of the test: the world was never closed, and its records are already
  // gone when the table is freed.
  ndworld_free_table();
  // With the table freed, the lookup must answer null.
  EXPECT_EQ(ndworld_get_open(1), nullptr);
  // The record cache is set up again before the table, as the new world needs both.
  ASSERT_EQ(record_init_cache(), 1);
  ASSERT_EQ(ndworld_alloc_table(), 1);
  ASSERT_EQ(create(1, "again.kvp"), 0);
  EXPECT_NE(ndworld_get_open(1), nullptr);
  ndworld_close_file(1);
}

}  // namespace
