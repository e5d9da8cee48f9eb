// Packaging with the compaction writer: the packaged file's directory and
// header slots, filtered property lists, library icons merged into their
// only user or shared under icon 2, the two sweeps over response subtrees,
// another file's package, the packaged library table and the icon limit.
#include "piece/flwopt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../text/edpack_util.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "core/resed.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "../graphics/pigtest_util.h"
#include "core/ndtest_util.h"
#include "graphics/curs.h"
#include "graphics/pigdib.h"
#include "graphics/txtstyle.h"
#include "../model/libtest_util.h"
#include "shell/therm.h"

namespace {

constexpr int32_t kFlwpackPiece = 1;
constexpr int32_t kFlwpackTarget = 25;
constexpr int32_t kFlwpackCheck = 20;
constexpr int32_t kFlwpackLibraryFile = 9;
constexpr uint32_t kPackage = FLWOPT_PACKAGE;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }

// A compiled-expression-shaped value: header (total size, operand units,
// token offset), operands and instructions, then a token copy.
std::vector<uint8_t> flwpack_expression(uint16_t body, uint16_t tokens) {
  std::vector<uint8_t> v(static_cast<size_t>(body + tokens), 0x5A);
  const uint16_t total = static_cast<uint16_t>(v.size());
  v[0] = static_cast<uint8_t>(total);
  v[1] = static_cast<uint8_t>(total >> 8);
  v[2] = 1;
  v[3] = 0;
  v[4] = static_cast<uint8_t>(body);
  v[5] = static_cast<uint8_t>(body >> 8);
  return v;
}

class FlwpackTest : public libtest::LibraryWorldTest {
 protected:
  void TearDown() override {
    therm_close();
    rmhnd_close_file(kFlwpackTarget);
    rmhnd_close_file(kFlwpackCheck);
    LibraryWorldTest::TearDown();
  }

  NodeId add(NodeId parent, int32_t type, const std::string& title, uint32_t slot = 0) {
    NodeId node = node_create(ndworld_node_world(parent), type, title.c_str(), slot);
    EXPECT_NE(node, 0u) << title;
    EXPECT_EQ(node_link_at(node, parent, 2, node_count_children(parent) + 1), 1) << title;
    return node;
  }

  void set_prop(NodeId icon, uint16_t tag, const std::vector<uint8_t>& value) {
    ASSERT_EQ(ndgroup_set_prop(icon, tag, value.data(), static_cast<uint32_t>(value.size())), 0) << tag;
  }

  // Writes the world into a new file with the options; the writer's error.
  ErrorCode package(int32_t world, const std::string& name, uint32_t options) {
    return write_fresh_file(world, name, kFlwpackTarget, options);
  }

  uint16_t new_number(NodeId node) { return flwopt_last_plan().new_number.at(ndworld_node_index(node)); }
  uint16_t pulled_number(NodeId node) {
    for (auto [id, number] : flwopt_last_plan().pulled_in) {
      if (id == node) return number;
    }
    return 0;
  }

  // A packaged file has no stamp table, which the editor's open of a world
  // asks for: the test reads it as a bare store. The header record's
  // slots, and the record that a slot names.
  std::vector<uint16_t> slots_of(const std::string& name, uint32_t kind = VERSION_KIND_PIECE) {
    EXPECT_EQ(open_store_only(kFlwpackCheck, name, kind), 0);
    std::vector<uint8_t> header = record(kFlwpackCheck, 1);
    std::vector<uint16_t> slots(header.size() / 2);
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = get16(&header[2 * i]);
    return slots;
  }
  static std::vector<uint8_t> record(int32_t slot, uint16_t number) {
    std::vector<uint8_t> bytes;
    const RecordKey key = rmfmt_key(slot, number);
    MemHandle block = number ? record_load(key) : 0;
    if (!block) return bytes;
    const auto* data = static_cast<const uint8_t*>(pmem_lock(block));
    bytes.assign(data, data + record_get_size(key));
    pmem_unlock(block);
    record_release(key, 0);
    return bytes;
  }

  // A library file (world 9 while it is built) with Calc icons whose link
  // names are given; each icon holds a content expression (2001) and a
  // trigger list (4001); returns their indices.
  std::vector<uint32_t> make_library(const std::string& name, const std::vector<std::string>& link_names) {
    EXPECT_EQ(create(kFlwpackLibraryFile, name, VERSION_KIND_LIBRARY), 0);
    std::vector<uint32_t> out;
    for (const std::string& link : link_names) {
      NodeId icon = add(ndworld_node(kFlwpackLibraryFile, NODE_LIBRARY_ROOT), NODE_CALC, "title " + link);
      EXPECT_EQ(ndlib_set_link_name(icon, link.c_str()), 1);
      set_prop(icon, 2001, flwpack_expression(12, 8));
      set_prop(icon, 33, std::vector<uint8_t>(6, 0x33));
      out.push_back(ndworld_node_index(icon));
    }
    EXPECT_EQ(save_and_close(kFlwpackLibraryFile), 0);
    return out;
  }
  int32_t open_library(const std::string& name) {
    rmtest::Spec spec(path(name));
    return clib_open_library_file(spec);
  }
  static int32_t link(NodeId icon, int32_t library, const char* name, int32_t type = NODE_CALC) {
    EXPECT_EQ(clib_ensure_link_table(ndworld_node_world(icon)), 1);
    NodeId target = cllibs_find_icon_by_link_name(library, type, name);
    EXPECT_NE(target, 0u) << name;
    LibraryLink entry{};
    entry.icon = static_cast<int16_t>(ndworld_node_index(target));
    entry.type = static_cast<int16_t>(type);
    const int32_t n = clib_find_or_add_link(ndworld_node_world(icon), &entry, name, library);
    ndlib_set_link(icon, n);
    return n;
  }
};

TEST_F(FlwpackTest, PackagedPieceHasAFixedIndexDirectoryAndOnlyTheSlotsARunNeeds) {
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwpackPiece, NODE_ROOT);
  for (int32_t i = 0; i < 3; ++i) add(root, NODE_CALC, "calc " + std::to_string(i));
  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage), 0);
  const FlwoptPlan& plan = flwopt_last_plan();
  ASSERT_EQ(plan.capacity, 256);

  std::vector<uint16_t> slots = slots_of("k.kvp");
  EXPECT_TRUE(rmhnd_slot(kFlwpackCheck)->header.flags & RMFMT_HEADER_FIXED_INDEX);
  for (int32_t absent : {3, 4, 5, 6, 8, 9, 11, 12, 14, 18, 19, 20, 21, 22, 23, 26, 27, 33}) {
    EXPECT_EQ(slots.at(static_cast<size_t>(absent)), 0) << absent;
  }
  EXPECT_EQ(slots.at(NDWORLD_SLOT_VERSION), 15);
  // The run-time table: a first u32 of 1, then one word per node index.
  std::vector<uint8_t> runtime = record(kFlwpackCheck, slots.at(29));
  ASSERT_EQ(runtime.size(), 256u * 4 + 4);
  EXPECT_EQ(get32(runtime.data()), 1u);
  // The title hash covers the capacity; the title heap holds the titles.
  EXPECT_EQ(record(kFlwpackCheck, slots.at(NDWORLD_SLOT_TITLE_HASH)).size(), 256u * 2);
  std::vector<uint8_t> titles = record(kFlwpackCheck, slots.at(NDWORLD_SLOT_TITLE_HEAP));
  const std::string text(titles.begin(), titles.end());
  for (const char* title : {"calc 0", "calc 1", "calc 2"}) EXPECT_NE(text.find(title), std::string::npos) << title;
}

TEST_F(FlwpackTest, TitlesAreStoredOnceAndIconsOutsideTheFlowlineAreUntitled) {
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwpackPiece, NODE_ROOT);
  add(root, NODE_CALC, "same");
  add(root, NODE_CALC, "same");
  add(ndworld_node(kFlwpackPiece, NODE_LIBRARY_ROOT), NODE_CALC, "library icon of the piece");
  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage), 0);
  std::vector<uint16_t> slots = slots_of("k.kvp");
  std::vector<uint8_t> titles = record(kFlwpackCheck, slots.at(NDWORLD_SLOT_TITLE_HEAP));
  // Header, then "same" once.
  EXPECT_EQ(get32(titles.data() + 4), 8u + 5u);
  const std::string text(titles.begin() + 8, titles.end());
  EXPECT_EQ(text, std::string("same\0", 5));
}

TEST_F(FlwpackTest, PropertyListsLoseAuthoringTagsAndTokenCopies) {
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId icon = add(ndworld_node(kFlwpackPiece, NODE_ROOT), NODE_CALC, "calc");
  const std::vector<uint16_t> dropped = {1, 2, 3, 4, 9, 14, 19, 23, 24, 25, 27, 29, 37, 40, 53};
  for (uint16_t tag : dropped) set_prop(icon, tag, {1, 2, 3});
  set_prop(icon, 5, {5, 5});
  set_prop(icon, 4002, {7, 7, 7, 7});
  const std::vector<uint8_t> calc = flwpack_expression(16, 10);
  const std::vector<uint8_t> condition = flwpack_expression(12, 6);
  set_prop(icon, 1000, calc);
  set_prop(icon, 1011, condition);
  set_prop(icon, 2999, calc);

  std::vector<uint8_t> list;
  ASSERT_EQ(flwopt_filter_plist(icon, 0, &list), 0);
  for (uint16_t tag : dropped) {
    EXPECT_EQ(mgroup_value_length(list.data(), static_cast<uint32_t>(list.size()), tag), 0) << tag;
  }
  EXPECT_EQ(mgroup_value_length(list.data(), static_cast<uint32_t>(list.size()), 5), 2);
  EXPECT_EQ(mgroup_value_length(list.data(), static_cast<uint32_t>(list.size()), 4002), 4);
  EXPECT_EQ(mgroup_value_length(list.data(), static_cast<uint32_t>(list.size()), 1011), condition.size());
  for (uint16_t tag : {1000, 2999}) {
    std::vector<uint8_t> value(64);
    ASSERT_EQ(mgroup_get_value(list.data(), static_cast<uint32_t>(list.size()), tag, value.data(), 64), 16u) << tag;
    EXPECT_EQ(get16(value.data()), 16) << tag;      // total size: up to the token copy
    EXPECT_EQ(get16(value.data() + 4), 0) << tag;   // no token copy
  }
  // The source keeps its list.
  EXPECT_EQ(ndgroup_get_prop_hand(icon, 1) != 0, true);
  std::vector<uint8_t> kept(64);
  EXPECT_EQ(ndgroup_get_prop_hand(icon, 1000) != 0, true);

  // The packaged file holds the filtered list.
  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage), 0);
  const uint16_t number = new_number(icon);
  std::vector<uint16_t> slots = slots_of("k.kvp");
  std::vector<uint8_t> chunk = record(kFlwpackCheck, slots.at(static_cast<size_t>(ndworld_prop_chunk_slot(0))));
  ASSERT_GE(chunk.size(), 1028u);
  const uint32_t from = get32(&chunk[4 * number]);
  const uint32_t to = get32(&chunk[4 * (number + 1)]);
  ASSERT_LE(to, chunk.size());
  EXPECT_EQ(std::vector<uint8_t>(chunk.begin() + from, chunk.begin() + to), list);
}

TEST_F(FlwpackTest, LibraryTableGetsAnInternalEntryOnceAndRefusesADamagedHeader) {
  struct Case {
    std::vector<uint16_t> flags;  // entries 1 ... n
    int16_t internal;
    size_t entries;
  };
  const std::vector<Case> cases = {
      {{0x0001, 0x0001}, 3, 4},          // no internal entry: a new last one
      {{0x0001, 0x0101, 0x0101}, 2, 4},  // the first in-use internal entry
      {{0x0100, 0x0001}, 3, 4},          // a free entry marked internal does not count
      {{}, 1, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> table((c.flags.size() + 1) * 512, 0);
    table[0] = 0x00;
    table[1] = 0x80;
    table[6] = static_cast<uint8_t>(c.flags.size());
    for (size_t n = 0; n < c.flags.size(); ++n) {
      table[(n + 1) * 512] = static_cast<uint8_t>(c.flags[n]);
      table[(n + 1) * 512 + 1] = static_cast<uint8_t>(c.flags[n] >> 8);
    }
    const std::vector<uint8_t> before = table;
    int16_t internal = 0;
    ASSERT_EQ(flwopt_package_library_table(&table, kFlwpackTarget, &internal), 0);
    EXPECT_EQ(internal, c.internal);
    ASSERT_EQ(table.size(), c.entries * 512);
    if (table.size() == before.size()) {
      EXPECT_EQ(table, before);  // numbering and bytes kept
      continue;
    }
    const uint8_t* added = table.data() + static_cast<size_t>(internal) * 512;
    EXPECT_EQ(get16(added), 0x0101);
    EXPECT_EQ(get16(added + 2), 0);  // its number field stays zero
    EXPECT_EQ(get16(added + 22), kFlwpackTarget);
    EXPECT_EQ(get32(table.data() + 6), static_cast<uint32_t>(internal));
  }
  std::vector<uint8_t> damaged(1024, 0);
  int16_t internal = 0;
  EXPECT_EQ(flwopt_package_library_table(&damaged, kFlwpackTarget, &internal), ERR_FILE_DAMAGED);
}

TEST_F(FlwpackTest, ResponseSubtreeOverTheSweepShareWaitsForTheSecondSweep) {
  for (uint32_t options : {0u, kPackage}) {
    ASSERT_EQ(create(kFlwpackPiece, "p" + std::to_string(options) + ".kvp"), 0);
    NodeId root = ndworld_node(kFlwpackPiece, NODE_ROOT);
    NodeId inter = add(root, NODE_INTERACTION, "ask");
    NodeId big = add(inter, NODE_MAP, "big");
    NodeId small = add(inter, NODE_MAP, "small");
    node_set_response_type(big, 3);
    node_set_response_type(small, 3);
    // Six icons of about 2,000 bytes each: some 12,000 bytes of subtree.
    std::vector<NodeId> heavy;
    for (int32_t i = 0; i < 6; ++i) {
      heavy.push_back(add(big, NODE_CALC, "heavy " + std::to_string(i)));
      set_prop(heavy.back(), 60, std::vector<uint8_t>(2000, static_cast<uint8_t>(i)));
    }
    NodeId light = add(small, NODE_CALC, "light");
    ASSERT_EQ(package(kFlwpackPiece, "k.kvp", options), 0);
    EXPECT_EQ(new_number(big), 8);
    EXPECT_EQ(new_number(small), 9);
    if (options == 0) {
      // Compaction numbers each response's subtree whole.
      for (size_t i = 0; i < heavy.size(); ++i) EXPECT_EQ(new_number(heavy[i]), 10 + i) << i;
      EXPECT_EQ(new_number(light), 16);
    } else {
      // The first 10,239 bytes (five icons) of the big subtree, the small
      // one, then the rest of the big one.
      for (size_t i = 0; i < 5; ++i) EXPECT_EQ(new_number(heavy[i]), 10 + i) << i;
      EXPECT_EQ(new_number(light), 15);
      EXPECT_EQ(new_number(heavy[5]), 16);
    }
    ASSERT_EQ(ndworld_close_file(kFlwpackPiece), 0);
  }
}

TEST_F(FlwpackTest, LibraryIconUsedOnceIsMergedAndUsedTwiceIsSharedUnderIconTwo) {
  const std::vector<uint32_t> library_icons = make_library("lib.kvl", {"Once", "Twice"});
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwpackPiece, NODE_ROOT);
  NodeId first = add(root, NODE_CALC, "first");
  NodeId lone = add(root, NODE_CALC, "lone");
  NodeId second = add(root, NODE_CALC, "second");
  NodeId after = add(root, NODE_CALC, "after");
  const int32_t library = open_library("lib.kvl");
  ASSERT_NE(library, 0);
  const int32_t library_world = cllibs_get_library_world(library);
  const int32_t once = link(lone, library, "Once");
  const int32_t twice = link(first, library, "Twice");
  ASSERT_EQ(link(second, library, "Twice"), twice);
  ASSERT_EQ(clib_get_link_users(kFlwpackPiece, twice), 2);
  ASSERT_EQ(clib_get_link_users(kFlwpackPiece, once), 1);

  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage | FLWOPT_ALL_LIBRARIES), 0);
  const NodeId shared = ndworld_node(library_world, library_icons[1]);
  const NodeId merged = ndworld_node(library_world, library_icons[0]);
  // One entry for the shared icon, numbered right after the first icon
  // that links to it; the merged one gets none.
  EXPECT_EQ(new_number(first), 7);
  EXPECT_EQ(pulled_number(shared), 8);
  EXPECT_EQ(pulled_number(merged), 0);
  EXPECT_EQ(new_number(lone), 9);
  EXPECT_EQ(new_number(second), 10);
  EXPECT_EQ(new_number(after), 11);
  EXPECT_EQ(flwopt_last_plan().icon_count, 11);

  std::vector<uint16_t> slots = slots_of("k.kvp");
  // Library file table: the internal entry appended after the library.
  std::vector<uint8_t> libraries = record(kFlwpackCheck, slots.at(CLLIBS_SLOT_TABLE));
  const int32_t internal = library + 1;
  ASSERT_EQ(libraries.size(), static_cast<size_t>(internal + 1) * 512);
  EXPECT_EQ(get16(&libraries[static_cast<size_t>(internal) * 512]), 0x0101);
  // Link table: both links to the shared icon name the internal entry and
  // its new number; the merged icon's link is cleared.
  std::vector<uint8_t> links = record(kFlwpackCheck, slots.at(CLIB_SLOT_LINKS));
  ASSERT_GE(links.size(), 16u * 3);
  LibraryLink entry;
  std::memcpy(&entry, &links[16 * static_cast<size_t>(twice)], sizeof entry);
  EXPECT_EQ(+entry.library, internal);
  EXPECT_EQ(+entry.icon, 8);
  std::memcpy(&entry, &links[16 * static_cast<size_t>(once)], sizeof entry);
  EXPECT_EQ(+entry.flags, 0);
  EXPECT_EQ(+entry.library, 0);
  EXPECT_EQ(+entry.icon, 0);
  EXPECT_EQ(+entry.number, once);
  // Slot 4 is made since library icons were pulled in.
  EXPECT_NE(slots.at(NDWORLD_SLOT_LINK_TABLE), 0);
  EXPECT_EQ(record(kFlwpackCheck, slots.at(NDWORLD_SLOT_LINK_TABLE)).size(), 256u * 4);

  // The nodes: the shared icon under icon 2, untitled; the merged icon no
  // longer linked and holding the library's content properties.
  std::vector<uint8_t> nodes = record(kFlwpackCheck, slots.at(static_cast<size_t>(ndworld_node_chunk_slot(0))));
  auto node_at = [&](uint32_t n) {
    const uint16_t from = get16(&nodes[2 * n]);
    return std::vector<uint8_t>(nodes.begin() + from, nodes.begin() + get16(&nodes[2 * (n + 1)]));
  };
  std::vector<uint8_t> library_root = node_at(NODE_LIBRARY_ROOT);
  EXPECT_EQ(get16(&library_root[8]), 8);  // first child of icon 2
  std::vector<uint8_t> copy = node_at(8);
  EXPECT_EQ(get16(&copy[4]), NODE_LIBRARY_ROOT);
  EXPECT_EQ(node_image_title_offset(copy.data()), 0u);
  std::vector<uint8_t> lone_node = node_at(9);
  EXPECT_EQ(get16(&lone_node[10]), 0);  // type area bytes 0-1: no link
  std::vector<uint8_t> first_node = node_at(7);
  EXPECT_EQ(get16(&first_node[10]), twice);
  std::vector<uint8_t> props = record(kFlwpackCheck, slots.at(static_cast<size_t>(ndworld_prop_chunk_slot(0))));
  const uint32_t from = get32(&props[4 * 9]);
  const uint32_t to = get32(&props[4 * 10]);
  const uint8_t* list = props.data() + from;
  EXPECT_EQ(mgroup_value_length(list, to - from, 2001), 12);  // without its token copy
  EXPECT_EQ(mgroup_value_length(list, to - from, 33), 6);
}

TEST_F(FlwpackTest, PulledInLibraryIconsBringNoAuthoringDataIntoThePackage) {
  // Each kind the writer leaves out of a library icon carries a marker of
  // its own: titles, link names, dropped tags and token copies.
  ASSERT_EQ(create(kFlwpackLibraryFile, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  std::vector<std::string> dropped;
  for (const char* name : {"Once", "Twice"}) {
    const std::string title = std::string("KVDROP-title-") + name;
    const std::string link_name = std::string("KVDROP-link-") + name;
    NodeId icon = add(ndworld_node(kFlwpackLibraryFile, NODE_LIBRARY_ROOT), NODE_CALC, title);
    ASSERT_EQ(ndlib_set_link_name(icon, link_name.c_str()), 1);
    dropped.push_back(title);
    dropped.push_back(link_name);
    for (uint16_t tag : {1, 2, 3, 4, 9, 19, 23, 24, 25, 27, 29, 37, 40, 53}) {
      const std::string marker = "KVDROP-" + std::string(name) + "-tag-" + std::to_string(tag);
      set_prop(icon, tag, std::vector<uint8_t>(marker.begin(), marker.end()));
      dropped.push_back(marker);
    }
    const std::string tokens = std::string("KVDROP-tokens-") + name;
    std::vector<uint8_t> expression = flwpack_expression(12, 0);
    expression.insert(expression.end(), tokens.begin(), tokens.end());
    expression[0] = static_cast<uint8_t>(expression.size());
    set_prop(icon, 2001, expression);
    dropped.push_back(tokens);
  }
  ASSERT_EQ(save_and_close(kFlwpackLibraryFile), 0);
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwpackPiece, NODE_ROOT);
  NodeId lone = add(root, NODE_CALC, "lone");
  NodeId first = add(root, NODE_CALC, "first");
  NodeId second = add(root, NODE_CALC, "second");
  const int32_t library = open_library("lib.kvl");
  ASSERT_NE(library, 0);
  // Found by their link names, which the package then leaves out.
  auto link_by = [&](NodeId icon, const char* name) {
    const std::string link_name = std::string("KVDROP-link-") + name;
    return link(icon, library, link_name.c_str());
  };
  link_by(lone, "Once");  // merged into its only user
  link_by(first, "Twice");
  link_by(second, "Twice");  // shared under icon 2
  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage | FLWOPT_ALL_LIBRARIES), 0);
  ASSERT_EQ(flwopt_last_plan().pulled_in.size(), 1u);
  rmtest::stdfs::path file = path("k.kvp");
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  for (const std::string& marker : dropped) EXPECT_EQ(bytes.find(marker), std::string::npos) << marker;
  EXPECT_NE(bytes.find("lone"), std::string::npos) << "the flowline's titles are kept";
}

TEST_F(FlwpackTest, LinkedIconOfALibraryNotPackagedKeepsItsLink) {
  make_library("lib.kvl", {"Once"});
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId lone = add(ndworld_node(kFlwpackPiece, NODE_ROOT), NODE_CALC, "lone");
  const int32_t library = open_library("lib.kvl");
  const int32_t once = link(lone, library, "Once");
  set_prop(lone, 29, {1, 2});
  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage), 0);
  EXPECT_TRUE(flwopt_last_plan().pulled_in.empty());
  std::vector<uint16_t> slots = slots_of("k.kvp");
  EXPECT_EQ(slots.at(NDWORLD_SLOT_LINK_TABLE), 0);
  std::vector<uint8_t> nodes = record(kFlwpackCheck, slots.at(static_cast<size_t>(ndworld_node_chunk_slot(0))));
  EXPECT_EQ(get16(&nodes[get16(&nodes[2 * 7]) + 10]), once);
  std::vector<uint8_t> links = record(kFlwpackCheck, slots.at(CLIB_SLOT_LINKS));
  ASSERT_GE(links.size(), 32u);
  LibraryLink entry;
  std::memcpy(&entry, &links[16 * static_cast<size_t>(once)], sizeof entry);
  EXPECT_EQ(+entry.library, library);
  // Marked for packaging, the library is pulled in without options bit 2.
  cllibs_get_library(library)->flags |= CLLIBS_PACKAGE;
  ASSERT_EQ(package(kFlwpackPiece, "m.kvp", kPackage), 0);
  std::vector<uint8_t> props;
  rmhnd_close_file(kFlwpackCheck);
  slots = slots_of("m.kvp");
  nodes = record(kFlwpackCheck, slots.at(static_cast<size_t>(ndworld_node_chunk_slot(0))));
  EXPECT_EQ(get16(&nodes[get16(&nodes[2 * 7]) + 10]), 0);
}

TEST_F(FlwpackTest, OtherFileWithLinkedOnlyKeepsTheLinkedLibraryIconsAndTheirNames) {
  make_library("lib.kvl", {"Used", "Unused"});
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId user = add(ndworld_node(kFlwpackPiece, NODE_ROOT), NODE_CALC, "user");
  const int32_t library = open_library("lib.kvl");
  link(user, library, "Used");
  const int32_t world = cllibs_get_library_world(library);
  const NodeId used = cllibs_find_icon_by_link_name(library, NODE_CALC, "Used");
  const NodeId unused = cllibs_find_icon_by_link_name(library, NODE_CALC, "Unused");
  ASSERT_EQ(node_get_attr(used, NODE_ATTR_LINKED_FROM_FILES), 1);
  ASSERT_EQ(node_get_attr(unused, NODE_ATTR_LINKED_FROM_FILES), 0);

  ASSERT_EQ(package(world, "k.kvl", kPackage | FLWOPT_LINKED_ONLY), 0);
  EXPECT_EQ(new_number(used), ndworld_node_index(used));
  EXPECT_EQ(new_number(unused), 0);
  for (uint32_t root : {NODE_ROOT, NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    EXPECT_EQ(flwopt_last_plan().new_number.at(root), root);
  }
  std::vector<uint16_t> slots = slots_of("k.kvl", VERSION_KIND_LIBRARY);
  for (int32_t absent : {2, 3, 5, 6, 7, 28, 29, 30, 35, 36}) EXPECT_EQ(slots.at(static_cast<size_t>(absent)), 0) << absent;
  std::vector<uint8_t> heap = record(kFlwpackCheck, slots.at(NDWORLD_SLOT_LINK_HEAP));
  EXPECT_EQ(std::string(heap.begin() + 8, heap.end()), std::string("Used\0", 5));
  std::vector<uint8_t> names = record(kFlwpackCheck, slots.at(NDWORLD_SLOT_LINK_TABLE));
  const uint32_t at = 4 * ndworld_node_index(used);
  ASSERT_LE(at + 4, names.size());
  EXPECT_EQ(get32(&names[at]) >> 8, 8u);
  EXPECT_EQ(get32(&names[at]) & 1u, 1u);  // linked from open files, as in the source
}

TEST_F(FlwpackTest, IconCountPastTheNodeLimitEndsTheRunInsteadOfDroppingIcons) {
  make_library("lib.kvl", {"Twice"});
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwpackPiece, NODE_ROOT);
  // A piece full to its last node index: 32,760 icons, numbers 7 to 32766.
  NodeId last = 0;
  std::vector<NodeId> icons;
  for (int32_t i = 0; i < NDWORLD_MAX_CAPACITY - static_cast<int32_t>(NODE_FIRST_ICON); ++i) {
    NodeId node = node_create(kFlwpackPiece, NODE_CALC, "", 0);
    ASSERT_NE(node, 0u) << i;
    ASSERT_EQ(last ? node_link(node, last, 1) : node_link(node, root, 2), 1) << i;
    last = node;
    if (i < 2) icons.push_back(node);
  }
  const int32_t library = open_library("lib.kvl");
  const int32_t twice = link(icons[0], library, "Twice");
  ASSERT_EQ(link(icons[1], library, "Twice"), twice);
  // Pulled in, the shared library icon would need number 32767.
  EXPECT_EQ(package(kFlwpackPiece, "k.kvp", kPackage | FLWOPT_ALL_LIBRARIES), ERR_TOO_MANY_ITEMS);
  EXPECT_FALSE(ndworld_is_open(kFlwpackTarget));
  // With one icon fewer the package holds every icon.
  node_unlink(last);
  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage | FLWOPT_ALL_LIBRARIES), 0);
  EXPECT_EQ(flwopt_last_plan().icon_count, NDWORLD_MAX_CAPACITY - 1);
  const NodeId shared = cllibs_find_icon_by_link_name(library, NODE_CALC, "Twice");
  EXPECT_EQ(pulled_number(shared), 8);
  EXPECT_EQ(new_number(icons[1]), 9);
}

TEST_F(FlwpackTest, LinkNamesOptionKeepsOnlyTheNamesOfLinksInUse) {
  make_library("lib.kvl", {"Kept", "Gone"});
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId root = ndworld_node(kFlwpackPiece, NODE_ROOT);
  NodeId user = add(root, NODE_CALC, "user");
  NodeId other = add(root, NODE_CALC, "other");
  const int32_t library = open_library("lib.kvl");
  const int32_t gone = link(other, library, "Gone");
  const int32_t kept = link(user, library, "Kept");
  ndlib_set_link(other, 0);
  clib_add_uses(kFlwpackPiece, gone, -1, 0);  // an entry without users keeps its name in the piece
  ASSERT_EQ(clib_get_link_users(kFlwpackPiece, gone), 0);

  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage | FLWOPT_LINK_NAMES), 0);
  std::vector<uint16_t> slots = slots_of("k.kvp");
  std::vector<uint8_t> pool = record(kFlwpackCheck, slots.at(CLIB_SLOT_NAMES));
  ASSERT_GE(pool.size(), 8u);
  EXPECT_EQ(std::string(pool.begin() + 8, pool.end()), std::string("Kept\0", 5));
  std::vector<uint8_t> links = record(kFlwpackCheck, slots.at(CLIB_SLOT_LINKS));
  ASSERT_GE(links.size(), 16u * 3);
  EXPECT_EQ(get32(&links[16 * static_cast<size_t>(kept) + 12]), 8u);
  EXPECT_EQ(get32(&links[16 * static_cast<size_t>(gone) + 12]), 0u);

  // Without the option the packaged piece has no name pool.
  rmhnd_close_file(kFlwpackCheck);
  ASSERT_EQ(package(kFlwpackPiece, "m.kvp", kPackage), 0);
  EXPECT_EQ(slots_of("m.kvp").at(CLIB_SLOT_NAMES), 0);
}

TEST_F(FlwpackTest, DisplayGraphicsAreRewrittenIntoThePackage) {
  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId display = add(ndworld_node(kFlwpackPiece, NODE_ROOT), NODE_DISPLAY, "picture");
  const pigtest::Bytes bitmap = pigtest::bitmap_record(false);
  const uint16_t bitmap_record = record_find_free_number(ndworld_key(kFlwpackPiece, 2));
  ASSERT_EQ(rmtest::put(ndworld_key(kFlwpackPiece, bitmap_record), std::string(bitmap.begin(), bitmap.end())), 0);
  // A stored bitmap drawn at its own size, with an inline hit mask.
  pigtest::Builder l(false);
  l.begin_variable(96), l.u32(0), l.u32(bitmap_record), l.rect(0, 0, 4, 2), l.rect(10, 10, 14, 12), l.rect(0, 0, 4, 2);
  l.u16(1), l.u16(1), l.u32(-1), l.u32(0), l.u32(20), l.raw(pigtest::Bytes(20, 0));
  l.picture_header(2, 1, 1, 2), l.raw({0, 0, 0, 0, 255, 255, 255, 0}), l.raw({0xC0, 0, 0, 0});
  l.end_variable();
  const pigtest::Bytes list = l.finish();
  const uint16_t list_record = record_find_free_number(ndworld_key(kFlwpackPiece, 2));
  ASSERT_EQ(rmtest::put(ndworld_key(kFlwpackPiece, list_record), std::string(list.begin(), list.end())), 0);
  node_set_attr(display, NODE_ATTR_GRAPHICS_RECORD, static_cast<int16_t>(list_record));
  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage), 0);
  EXPECT_EQ(flwopt_last_plan().media_records, 2);
  std::vector<uint16_t> slots = slots_of("k.kvp");
  std::vector<uint8_t> nodes = record(kFlwpackCheck, slots.at(static_cast<size_t>(ndworld_node_chunk_slot(0))));
  const uint16_t at = get16(&nodes[2 * new_number(display)]);
  const uint16_t graphics = get16(&nodes[at + 10 + 4]);  // type area bytes 4-5
  ASSERT_NE(graphics, 0);
  const std::vector<uint8_t> rewritten = record(kFlwpackCheck, graphics);
  ASSERT_FALSE(rewritten.empty());
  // The stored bitmap names the copy of its pixel record, which follows.
  const size_t stored = pigtest::find(rewritten, pigop::kStoredBitmap);
  ASSERT_NE(stored, 0u);
  const uint32_t pixels = get32(rewritten.data() + stored + PIGDIB_STORED_RECORD);
  EXPECT_GT(pixels, graphics);
  EXPECT_EQ(record(kFlwpackCheck, static_cast<uint16_t>(pixels)), bitmap);
}

// A library icon whose styled text uses a library style with a custom
// cursor and a Navigate To link, pulled into the piece it is merged into.
class FlwpackStyleTest : public FlwpackTest {
 protected:
  void SetUp() override {
    FlwpackTest::SetUp();
    ASSERT_EQ(curs_init(), 0);
  }
  void TearDown() override {
    curs_shutdown();
    FlwpackTest::TearDown();
  }
  // A 32 x 32 custom cursor of the world whose planes carry the pattern.
  static CursorRef add_cursor(int32_t world, uint8_t pattern) {
    std::vector<uint8_t> planes(2 * 32 * 32 / 8, pattern);
    MemHandle record = curs_new_record(3, 4, 32, 32, 1, planes.data(), static_cast<int32_t>(planes.size()));
    CursorRef ref = curs_add_cursor(world, record, static_cast<int32_t>(pmem_size(record)));
    pmem_free(record);
    return ref;
  }
  // The icon's graphics: one text object whose text uses the style.
  static void styled_graphics(NodeId icon, int32_t style) {
    edpacktest::Block text;
    text.spans = {{0, 0, static_cast<int16_t>(style), 0}};
    const edpacktest::Bytes block = text.bytes();
    pigtest::Writer w;
    MemHandle h = pigtest::handle_of(block);
    EXPECT_EQ(pigapi_write_text(w, text.display, h, static_cast<int32_t>(block.size())), PIG_OK);
    pmem_free(h);
    const pigtest::Bytes list = w.close();
    const uint16_t number = node_ensure_graphics_record(icon);
    ASSERT_NE(number, 0);
    ASSERT_EQ(rmtest::put(ndworld_key(ndworld_node_world(icon), number), std::string(list.begin(), list.end())), 0);
    node_set_attr(icon, NODE_ATTR_HOLDS_REFERENCES, 1);
  }
};

TEST_F(FlwpackStyleTest, PulledInStylesBringTheirCursorAndTheirNavigateIcon) {
  ASSERT_EQ(create(kFlwpackLibraryFile, "lib.kvl", VERSION_KIND_LIBRARY), 0);
  const NodeId library_root = ndworld_node(kFlwpackLibraryFile, NODE_LIBRARY_ROOT);
  const CursorRef pointer = add_cursor(kFlwpackLibraryFile, 0x5A);
  ASSERT_EQ(pointer.kind, CURS_CUSTOM);
  // The style's Navigate icon, titled, under the library's icon 3.
  NodeId destination = add(ndworld_node(kFlwpackLibraryFile, NODE_STYLE_ROOT), NODE_NAVIGATE, "destination");
  const uint32_t destination_index = ndworld_node_index(destination);
  const int32_t hot = txtstyle_add_style(TXTSTYLE_KIND_NAMED, kFlwpackLibraryFile);
  ASSERT_NE(hot, 0);
  txtstyle_set_name(hot, kFlwpackLibraryFile, "Hot");
  txtstyle_set_cursor(hot, kFlwpackLibraryFile, curs_pack_number(pointer.kind, pointer.id));
  txtstyle_set_navigate_link(hot, kFlwpackLibraryFile, static_cast<int32_t>(destination_index));
  NodeId styled = add(library_root, NODE_DISPLAY, "styled");
  ASSERT_EQ(ndlib_set_link_name(styled, "Styled"), 1);
  styled_graphics(styled, hot);
  ASSERT_EQ(save_and_close(kFlwpackLibraryFile), 0);

  ASSERT_EQ(create(kFlwpackPiece, "p.kvp"), 0);
  NodeId user = add(ndworld_node(kFlwpackPiece, NODE_ROOT), NODE_DISPLAY, "user");
  const int32_t library = open_library("lib.kvl");
  ASSERT_NE(library, 0);
  link(user, library, "Styled", NODE_DISPLAY);
  ASSERT_EQ(package(kFlwpackPiece, "k.kvp", kPackage | FLWOPT_ALL_LIBRARIES), 0);
  const NodeId navigate = ndworld_node(cllibs_get_library_world(library), destination_index);
  const uint16_t navigate_number = pulled_number(navigate);
  ASSERT_NE(navigate_number, 0) << "the style's navigate icon is pulled in";
  EXPECT_NE(navigate_number, new_number(user));

  std::vector<uint16_t> slots = slots_of("k.kvp");
  // The navigate icon: untitled, the first child of icon 3.
  std::vector<uint8_t> nodes = record(kFlwpackCheck, slots.at(static_cast<size_t>(ndworld_node_chunk_slot(0))));
  auto node_at = [&](uint32_t n) {
    const uint16_t from = get16(&nodes[2 * n]);
    return std::vector<uint8_t>(nodes.begin() + from, nodes.begin() + get16(&nodes[2 * (n + 1)]));
  };
  EXPECT_EQ(get16(&node_at(NODE_STYLE_ROOT)[8]), navigate_number);
  const std::vector<uint8_t> copy = node_at(navigate_number);
  EXPECT_EQ(get16(&copy[4]), NODE_STYLE_ROOT);
  EXPECT_EQ(node_image_title_offset(copy.data()), 0u);

  // The style imported, its cursor naming the copy of the library's
  // cursor and its link the navigate icon's new number. Read from the
  // stored entry (laid out as TextStyle, found by its name): a parse would
  // check the link against nodes of an open world.
  const std::vector<uint8_t> styles = record(kFlwpackCheck, slots.at(25));
  const std::string bytes(styles.begin(), styles.end());
  const size_t name_at = bytes.find(std::string("Hot\0", 4));
  ASSERT_NE(name_at, std::string::npos);
  ASSERT_GE(name_at, offsetof(TextStyle, name));
  TextStyle imported{};
  std::memcpy(&imported, &styles[name_at - offsetof(TextStyle, name)], offsetof(TextStyle, tabs));
  EXPECT_TRUE(imported.mask & TXTSTYLE_LINK);
  EXPECT_EQ(+imported.link, navigate_number);
  const int32_t cursor = imported.cursor;
  ASSERT_GT(cursor, CURS_CUSTOM_BASE);
  ASSERT_NE(slots.at(CURS_TABLE_SLOT), 0);
  pigtest::List cursors(pigtest::handle_of(record(kFlwpackCheck, slots.at(CURS_TABLE_SLOT))));
  uint32_t length = 0;
  const uint8_t* data = resed_lock(cursors, static_cast<uint16_t>(cursor - CURS_CUSTOM_BASE), &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, static_cast<uint32_t>(CURS_RECORD_SIZE));
  EXPECT_EQ(data[CURS_HEADER_SIZE], 0x5A);
  pmem_unlock(cursors);
}

}  // namespace
