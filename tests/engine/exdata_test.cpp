// Initial run-time words: the movable setting of displaying icons, a
// response's branching, the two flags every icon starts with; the table
// walk over the current piece and the engine's own table that it sizes;
// module 7: the table made at init, saved and restored through its record,
// restored tables checked whole, growth for changed icons, and the word
// accessors.
#include "engine/exdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem32.h"
#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "exmod_util.h"
#include "model/node.h"
#include "platform/pmem.h"

namespace {

// Checks the table of 32-bit run-time words that the engine keeps for the icons of a piece: a
// header word, 1 once initialised, then one word per node index. This reader skips the 4-byte
// header, so index -1 reads the header itself. The first tests fill a table of their own through
// the entry and walk functions and watch the engine's table being sized alongside. The module
// tests then send init, save, restore, discard and notice messages, and compare the live table
// with the bytes in its user record.
uint32_t word_at(MemHandle table, int32_t index) {
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(pmem_address(table)) + 4 + 4 * index, 4);
  return word;
}

class ExdataTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
  }
  // The engine's table is module state and would otherwise last into the next test with words for
  // nodes of a closed world.
  void TearDown() override {
    exdata_release();
    WorldTest::TearDown();
  }
  NodeId add(int32_t type, NodeId parent) {
    NodeId icon = node_create(1, type, "", 0);
    EXPECT_NE(icon, 0u);
    // Place 2 links the icon as a child of the given node; place 1, used further down, links it
    // behind the node as a sibling.
    EXPECT_EQ(node_link(icon, parent, 2), 1);
    return icon;
  }
};

TEST_F(ExdataTest, InitialWordByTypeAndPlace) {
  NodeId root = ndworld_node(1, NODE_ROOT);
  NodeId interaction = add(NODE_INTERACTION, root);
  NodeId response = add(NODE_MAP, interaction);
  ASSERT_EQ(node_set_response_type(response, 7), 0);
  // A -1 in movable or branching means that the setting is not written, for icon types that have
  // none.
  struct Case {
    const char* what;
    int32_t type;      // 0: the response above
    int16_t movable;   // type byte 3 bits 6-7
    int16_t branching; // response byte 0 bits 4-5
    uint32_t want;
  };
  // Each word is 0x1800 plus the settings: a movable icon adds 0x400, for setting 1 and 2 alike,
  // and a response adds its branching shifted left by 13. Branching 1 gives 0x1800 + 0x2000 =
  // 0x3800, and 3 gives 0x1800 + 0x6000 = 0x7800.
  const Case cases[] = {
      {"display never movable", NODE_DISPLAY, 0, -1, 0x1800},
      {"display movable anywhere", NODE_DISPLAY, 1, -1, 0x1C00},
      {"display movable on path", NODE_DISPLAY, 2, -1, 0x1C00},
      {"movie movable", NODE_MOVIE, 1, -1, 0x1C00},
      {"interaction movable", NODE_INTERACTION, 2, -1, 0x1C00},
      {"calc has no movable setting", NODE_CALC, -1, -1, 0x1800},
      {"response exits", 0, -1, 1, 0x3800},
      {"response returns", 0, -1, 3, 0x7800},
      {"response tries again", 0, -1, 0, 0x1800},
  };
  // Room for the header and the words 0 to 15, 68 bytes in all.
  MemHandle table = mem32_alloc(4 + 4 * 16, MEM32_ZEROINIT);
  ASSERT_NE(table, 0u);
  for (const Case& c : cases) {
    NodeId icon = c.type ? add(c.type, root) : response;
    if (c.movable >= 0) node_set_attr(icon, NODE_ATTR_MOVABLE, c.movable);
    if (c.branching >= 0) node_set_attr(icon, NODE_ATTR_BRANCHING, c.branching);
    // With all bits set beforehand, a write into a neighbouring word shows, and the entry must be
    // replaced as a whole, not merged with what was there.
    std::memset(pmem_address(table), 0xFF, pmem_size(table));
    exdata_init_entry(icon, table, 5);
    EXPECT_EQ(word_at(table, 5), c.want) << c.what;
    EXPECT_EQ(word_at(table, 4), 0xFFFFFFFFu) << c.what << ": the word before";
    EXPECT_EQ(word_at(table, 6), 0xFFFFFFFFu) << c.what << ": the word after";
  }
  // An index past the block's end writes nothing.
  exdata_init_entry(response, table, 16);
  // The two indexes lie just outside: 16 would start at byte 68, the block's size, and -1 would
  // land on the header.
  exdata_init_entry(response, table, -1);
  mem32_free(table);
}

struct ExdataSeen {
  std::vector<NodeId> icons;
  MemHandle table;
};

// The walk's callback: it notes the order of the visits and fills the word of the icon in the
// test's table, not in the engine's. The data pointer carries both through the walk.
void note(NodeId icon, void* data) {
  auto* seen = static_cast<ExdataSeen*>(data);
  seen->icons.push_back(icon);
  exdata_init_entry(icon, seen->table, static_cast<int32_t>(ndworld_node_index(icon)));
}

TEST_F(ExdataTest, TableWalksThePieceAndSizesTheEngineTable) {
  NodeId root = ndworld_node(1, NODE_ROOT);
  NodeId map = add(NODE_MAP, root);
  NodeId inner = add(NODE_DISPLAY, map);
  NodeId after = node_create(1, NODE_CALC, "", 0);
  // Linked behind the map, not under it, so a walk that goes into children first meets it after
  // the map's child.
  ASSERT_EQ(node_link(after, map, 1), 1);
  // It belongs to the same world but hangs under the library root, which the walk of the piece
  // does not enter; its word therefore stays 0.
  NodeId outside = add(NODE_DISPLAY, ndworld_node(1, NODE_LIBRARY_ROOT));
  int32_t capacity = ndworld_capacity(1);
  MemHandle table = mem32_alloc(4 + 4 * capacity, MEM32_ZEROINIT);
  ExdataSeen seen{{}, table};
  exdata_init_table(table, note, &seen);
  EXPECT_EQ(seen.icons, (std::vector<NodeId>{map, inner, after}));
  // The walk sets the header to 1; the block was allocated as zeros.
  EXPECT_EQ(word_at(table, -1), 1u);
  EXPECT_EQ(word_at(table, static_cast<int32_t>(ndworld_node_index(inner))), 0x1800u);
  EXPECT_EQ(word_at(table, static_cast<int32_t>(ndworld_node_index(outside))), 0u);
  EXPECT_EQ(word_at(table, 1), 0u) << "icon 1 itself is not visited";

  // The same call also made the engine's own table, sized for the world's full capacity and not
  // for the three icons visited.
  MemHandle engine = exdata_engine_table();
  ASSERT_NE(engine, 0u);
  EXPECT_EQ(pmem_size(engine), static_cast<size_t>(capacity) * 4 + 4);
  // A table that is large enough keeps its words.
  std::memset(pmem_address(engine), 0x5A, pmem_size(engine));
  exdata_init_table(table, note, &seen);
  // The same handle shows that the table was kept, and the pattern in word 3 that it was not
  // cleared.
  EXPECT_EQ(exdata_engine_table(), engine);
  EXPECT_EQ(word_at(engine, 3), 0x5A5A5A5Au);
  // The piece grows: the table grows zero-filled, keeping its words.
  ASSERT_EQ(node_grow(1, capacity + 256), 1);
  exdata_init_table(table, note, &seen);
  // Fetched again, because growing the table may give it another handle.
  engine = exdata_engine_table();
  ASSERT_EQ(pmem_size(engine), static_cast<size_t>(ndworld_capacity(1)) * 4 + 4);
  EXPECT_EQ(word_at(engine, 3), 0x5A5A5A5Au);
  // The last word lies in the added part. It must be 0, where the older words still hold the 0x5A
  // pattern.
  EXPECT_EQ(word_at(engine, ndworld_capacity(1) - 1), 0u);
  mem32_free(table);
}

// Reads four bytes, lowest first, whatever the alignment: 34 12 00 00 gives 0x1234.
uint32_t exdata_test_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

class ExdataModuleTest : public ExdataTest {
 protected:
  // Builds a map holding an interaction holding a response, one icon for each kind of start word:
  // 0x1800 for the plain map, 0x1C00 for the movable interaction and 0x7800 for the response with
  // branching 3. The records are open before a test sends init, which writes one.
  void SetUp() override {
    ExdataTest::SetUp();
    ASSERT_EQ(exrec_open(nullptr), ERR_NONE);
    root_ = ndworld_node(1, NODE_ROOT);
    map_ = add(NODE_MAP, root_);
    interaction_ = add(NODE_INTERACTION, map_);
    response_ = add(NODE_MAP, interaction_);
    ASSERT_EQ(node_set_response_type(response_, 7), 0);
    node_set_attr(response_, NODE_ATTR_BRANCHING, 3);
    node_set_attr(interaction_, NODE_ATTR_MOVABLE, 1);
  }
  // The module is freed while the records and the world it refers to are still open.
  void TearDown() override {
    exmodtest::send(exdata_module_proc, EX_MSG_FREE, nullptr, 0, 0, 0);
    exrec_close();
    ExdataTest::TearDown();
  }
  int32_t init() { return exmodtest::send(exdata_module_proc, EX_MSG_INIT, &block_, 0, 1, EXDATA_STATE_LENGTH); }
  int32_t save() { return exmodtest::send(exdata_module_proc, EX_MSG_SAVE, &block_, EXDATA_STATE_LENGTH, 0, 0); }
  // Takes the block by value, so that a test can pass a damaged copy and keep block_ good for the
  // next restore.
  int32_t restore(exmodtest::Block block) {
    return exmodtest::send(exdata_module_proc, EX_MSG_RESTORE, &block, EXDATA_STATE_LENGTH, 0, 0);
  }
  // The record number is the signed 16-bit value in the first two bytes; 0x8000 therefore reads as
  // a negative number.
  int32_t record() const { return static_cast<int16_t>(block_[0] | block_[1] << 8); }
  std::string stored() {
    MemHandle block = exrec_load(record());
    if (!block) return "";
    // The length comes from the size saved at offset 6. The bytes are copied before the record is
    // released, since the address belongs to the loaded block.
    std::string bytes(static_cast<const char*>(pmem_address(block)), exdata_test_u32(block_.data() + 6));
    exrec_release(record());
    return bytes;
  }
  static std::string table_bytes() {
    MemHandle table = exdata_engine_table();
    return std::string(static_cast<const char*>(pmem_address(table)), pmem_size(table));
  }
  // Sends the icons-changed notice for the icon.
  static void notify_changed(NodeId icon) {
    EngineMessage message{};
    message.type = EX_MSG_ICON_NOTICE;
    message.notice_kind = EX_NOTICE_ICONS_CHANGED;
    // The icon's id sits at offset 2 of the notice, which need not be aligned for a 32-bit store,
    // hence the copy by bytes.
    std::memcpy(message.notice.bytes + 2, &icon, sizeof icon);
    EXPECT_EQ(exdata_module_proc(&message), 0);
  }

  exmodtest::Block block_{};
  NodeId root_ = 0, map_ = 0, interaction_ = 0, response_ = 0;
};

TEST_F(ExdataModuleTest, InitMakesTheTableOfThePieceAndItsRecord) {
  ASSERT_EQ(init(), 0);
  MemHandle table = exdata_engine_table();
  ASSERT_NE(table, 0u);
  EXPECT_EQ(pmem_size(table), static_cast<size_t>(ndworld_capacity(1)) * 4 + 4);
  EXPECT_EQ(word_at(table, -1), 1u);
  EXPECT_EQ(exdata_get_word(map_), 0x1800u);
  EXPECT_EQ(exdata_get_word(interaction_), 0x1C00u);
  EXPECT_EQ(exdata_get_word(response_), 0x7800u);
  EXPECT_EQ(exdata_get_word(root_), 0u) << "the root is not walked";
  EXPECT_GE(record(), 2);
  EXPECT_EQ(exdata_test_u32(block_.data() + 6), pmem_size(table));
  // Init already writes the record, before a save has been sent.
  EXPECT_EQ(stored(), table_bytes());
}

TEST_F(ExdataModuleTest, SavedWordsComeBackOnRestore) {
  ASSERT_EQ(init(), 0);
  exdata_set_sequence(interaction_, 37);
  exdata_set_bits(interaction_, EXDATA_FINISHED | EXDATA_ARMED);
  // Takes 0x1000 out of the response's word, so 0x7800 becomes 0x6800, the value expected after
  // the restore.
  exdata_clear_bits(response_, EXDATA_PATH_UNTAKEN);
  const uint32_t interaction_word = exdata_get_word(interaction_);
  ASSERT_EQ(save(), 0);
  EXPECT_EQ(stored(), table_bytes());
  exmodtest::send(exdata_module_proc, EX_MSG_FREE, nullptr, 0, 0, 0);
  // Without a table the accessors answer 0 instead of failing, so the words read after the restore
  // must come from the record.
  EXPECT_EQ(exdata_engine_table(), 0u);
  EXPECT_EQ(exdata_get_word(interaction_), 0u);
  ASSERT_EQ(restore(block_), 0);
  EXPECT_EQ(exdata_get_word(interaction_), interaction_word);
  EXPECT_EQ(exdata_get_sequence(interaction_), 37);
  EXPECT_EQ(exdata_get_word(response_), 0x6800u);
  // A restart deletes the record.
  const int32_t n = record();
  ASSERT_EQ(exmodtest::send(exdata_module_proc, EX_MSG_DISCARD, nullptr, 0, 0, 0), 0);
  // Loading the record by its old number now gives nothing.
  EXPECT_EQ(exrec_load(n), 0u);
}

TEST_F(ExdataModuleTest, RestoredTableIsCheckedWhole) {
  ASSERT_EQ(init(), 0);
  const uint32_t size = exdata_test_u32(block_.data() + 6);
  struct Damage {
    const char* what;
    int32_t at;  // 0: the record id (16 bits), 6: the size
    uint32_t value;
    int32_t answer;
  };
  // The sizes sit at the edges of the checks. A size of size + 4 is one word too many; size - 2
  // ends inside a word. 0xFFFFFFFC is a multiple of four and passes the whole-word check, so the
  // upper limit has to refuse it, and adding 4 to it in 32 bits would wrap to 0.
  const Damage damages[] = {
      {"record 1", 0, 1, ERR_FILE_DAMAGED},
      {"record negative", 0, 0x8000, ERR_FILE_DAMAGED},
      {"missing record", 0, 900, ERR_OUT_OF_MEMORY},
      {"size 0", 6, 0, ERR_FILE_DAMAGED},
      {"size not whole words", 6, size - 2, ERR_FILE_DAMAGED},
      {"more words than the piece has nodes", 6, size + 4, ERR_FILE_DAMAGED},
      {"size at the 32-bit limit", 6, 0xFFFFFFFCu, ERR_FILE_DAMAGED},
  };
  for (const Damage& d : damages) {
    // Each case starts from the good block, so that one field at a time is wrong.
    exmodtest::Block block = block_;
    if (d.at == 0) {
      block[0] = static_cast<uint8_t>(d.value);
      block[1] = static_cast<uint8_t>(d.value >> 8);
    } else {
      for (int32_t i = 0; i < 4; ++i) block[d.at + i] = static_cast<uint8_t>(d.value >> (8 * i));
    }
    EXPECT_EQ(restore(block), d.answer) << d.what;
    // Before the first case the table made by init is still in place, so a refused restore also
    // has to drop the old table.
    EXPECT_EQ(exdata_engine_table(), 0u) << d.what << ": nothing of it is used";
  }
  // A record shorter than the size saved beside it, and one without the
  // initialised mark.
  const uint8_t shorter[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  // The 8 bytes begin with a valid mark of 1, which leaves the length as the reason for the
  // refusal.
  ASSERT_EQ(exrec_write(record(), shorter, 8), ERR_NONE);
  EXPECT_EQ(restore(block_), ERR_FILE_DAMAGED);
  // Here the length is right and the header word is 0.
  std::string unmarked(size, '\0');
  ASSERT_EQ(exrec_write(record(), unmarked.data(), static_cast<int32_t>(size)), ERR_NONE);
  EXPECT_EQ(restore(block_), ERR_FILE_DAMAGED);
  // A table saved before the piece grew covers the grown piece.
  unmarked[0] = 1;
  ASSERT_EQ(exrec_write(record(), unmarked.data(), static_cast<int32_t>(size)), ERR_NONE);
  ASSERT_EQ(node_grow(1, ndworld_capacity(1) + 256), 1);
  // A saved size below the current capacity is accepted, unlike one above it, and the table is
  // then enlarged to fit.
  ASSERT_EQ(restore(block_), 0);
  EXPECT_EQ(pmem_size(exdata_engine_table()), static_cast<size_t>(ndworld_capacity(1)) * 4 + 4);
}

TEST_F(ExdataModuleTest, ChangedIconOfThePieceGrowsTheTable) {
  ASSERT_EQ(init(), 0);
  const int32_t capacity = ndworld_capacity(1);
  ASSERT_EQ(node_grow(1, capacity + 256), 1);
  // Asks for an index in the part added by the growth, ten past the old capacity, where the
  // engine's table does not reach yet.
  const NodeId late = node_create(1, NODE_DISPLAY, "", static_cast<uint32_t>(capacity + 10));
  ASSERT_NE(late, 0u);
  node_set_attr(late, NODE_ATTR_MOVABLE, 2);
  EXPECT_EQ(exdata_get_word(late), 0u) << "past the table";
  exdata_set_word(late, 0xFFFFFFFFu);
  EXPECT_EQ(exdata_get_word(late), 0u) << "a word past the table is not written";
  // The notice enlarges the table and gives the icon its start word: 0x1800 plus 0x400 for the
  // movable setting. The 0xFFFFFFFF set before has left no trace.
  notify_changed(late);
  EXPECT_EQ(exdata_get_word(late), 0x1C00u);
  EXPECT_EQ(pmem_size(exdata_engine_table()), static_cast<size_t>(ndworld_capacity(1)) * 4 + 4);
  // An icon of another world has no word here, and takes none of the
  // piece's icon with its index.
  ASSERT_EQ(create(2, "library.kvp"), 0);
  // Has the same index as the interaction but lies in world 2. An access that looked at the index
  // alone would read or clear the interaction's word.
  const NodeId foreign = ndworld_node(2, ndworld_node_index(interaction_));
  const uint32_t before = exdata_get_word(interaction_);
  notify_changed(foreign);
  exdata_set_word(foreign, 0);
  EXPECT_EQ(exdata_get_word(foreign), 0u);
  EXPECT_EQ(exdata_get_word(interaction_), before);
  // The table covers the current piece, so fitting it to another world is refused with 0.
  EXPECT_EQ(exdata_fit_world(2), 0);
  ndworld_close(2);
}

TEST_F(ExdataModuleTest, SequenceNumberIsNineBitsOfTheWord) {
  ASSERT_EQ(init(), 0);
  const uint32_t word = exdata_get_word(interaction_);
  struct Case {
    int32_t number, read;
  };
  // Numbers outside 0 to 511 keep their low nine bits: 512 is 0x200 and reads 0, and -1 has all
  // bits set and reads 511.
  const Case cases[] = {{1, 1}, {511, 511}, {512, 0}, {-1, 511}, {0, 0}};
  for (const Case& c : cases) {
    exdata_set_sequence(interaction_, c.number);
    EXPECT_EQ(exdata_get_sequence(interaction_), c.read) << c.number;
    // The start word has no sequence bits set, so it must reappear unchanged once the number is
    // masked out; bits of -1 above the ninth must not spill over.
    EXPECT_EQ(exdata_get_word(interaction_) & ~EXDATA_SEQUENCE_MASK, word) << c.number;
  }
}

}  // namespace
