// Engine module 6: the saved events of interactions and the word sets of
// their text-entry responses, kept apart for every icon index, written to
// the user records and checked when they come back.
#include "engine/exjudge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/errcode.h"
#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/exrec.h"
#include "exmod_util.h"
#include "extree_util.h"
#include "model/node.h"
#include "platform/pmem.h"

namespace {

// Fixes the last two arguments for this module, so a test names just the message, the block and
// the length. The length stays 0 for init and free; save and restore have to pass
// EXJUDGE_STATE_LENGTH themselves, as restore refuses a length of 0.
int32_t send(uint32_t type, exmodtest::Block* block, int16_t length = 0) {
  return exmodtest::send(exjudge_module_message, type, block, length, 1, EXJUDGE_STATE_LENGTH);
}

// The fixed fields hold negative values and both ends of the int32 range, so a field that is
// narrowed, loses its sign or lands on its neighbour shows up in the comparison. The text is set
// on purpose, to prove that it is not kept.
ResponseEvent click_at(int32_t x, int32_t y) {
  ResponseEvent e;
  e.kind = EXJUDGE_EVENT_CLICK;
  e.x = x;
  e.y = y;
  e.double_click = 1;
  e.key = -7;
  e.drop_x = INT32_MIN;
  e.drop_y = INT32_MAX;
  e.object = 0x00010005;
  e.role = -2;
  e.text = "typed";
  return e;
}

class ExjudgeTest : public ndtest::WorldTest {
 protected:
  // The order matters: the nodes need the world, and the records are opened before the module gets
  // its init. TearDown goes the opposite way, module first, then records, then world.
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "judge.kvp"), 0);
    const NodeId root = ndworld_node(1, NODE_ROOT);
    interaction_ = add(NODE_INTERACTION, root);
    entry_ = add(NODE_MAP, interaction_);
    other_entry_ = add(NODE_MAP, interaction_);
    ASSERT_EQ(exrec_open(nullptr), ERR_NONE);
    ASSERT_EQ(send(EX_MSG_INIT, &state_), 0);
  }
  void TearDown() override {
    send(EX_MSG_FREE, nullptr);
    exrec_close();
    WorldTest::TearDown();
  }
  static NodeId add(int32_t type, NodeId parent) { return extreetest::append_icon(type, parent); }
  // The set belongs to the caller, who must call set_free on it. Each add has to answer 1, so a
  // key that was not taken fails the test here and not in a later comparison.
  static MemHandle set_of(std::initializer_list<uint16_t> keys) {
    MemHandle set = set_new();
    for (uint16_t k : keys) EXPECT_EQ(set_add(set, k), 1);
    return set;
  }
  // Members are numbered from 1 to set_count, not from 0.
  static std::vector<uint16_t> keys_of(MemHandle set) {
    std::vector<uint16_t> keys;
    for (uint32_t n = 1; n <= set_count(set); ++n) keys.push_back(set_get(set, n));
    return keys;
  }
  // The table as saved in its record.
  std::vector<uint8_t> saved_table() {
    // The saved state does not contain the table; it holds the number of the table's record in
    // bytes 4 and 5, and the bytes are fetched through that number. They are copied while the
    // block is locked, and the record is released by its number, not by its handle. A record that
    // does not load gives an empty vector.
    exmodtest::Block block{};
    EXPECT_EQ(send(EX_MSG_SAVE, &block, EXJUDGE_STATE_LENGTH), 0);
    const int32_t record = rmfmt_get16(block.data() + 4);
    MemHandle stored = exrec_load(record);
    std::vector<uint8_t> bytes;
    if (stored) {
      const auto* data = static_cast<const uint8_t*>(pmem_lock(stored));
      bytes.assign(data, data + pmem_size(stored));
      pmem_unlock(stored);
      exrec_release(record);
    }
    return bytes;
  }
  // Writes the bytes as the table's record and restores from it.
  int32_t restore_from(const std::vector<uint8_t>& table) {
    // Saving first yields a block that names a real record. Just the contents of that record are
    // then replaced, so the answer of the restore depends on the table and not on the block.
    exmodtest::Block block{};
    EXPECT_EQ(send(EX_MSG_SAVE, &block, EXJUDGE_STATE_LENGTH), 0);
    EXPECT_EQ(exrec_write(rmfmt_get16(block.data() + 4), table.data(), static_cast<int32_t>(table.size())), 0);
    return send(EX_MSG_RESTORE, &block, EXJUDGE_STATE_LENGTH);
  }
  exmodtest::Block state_{};
  NodeId interaction_ = 0, entry_ = 0, other_entry_ = 0;
};

TEST_F(ExjudgeTest, ASavedEventComesBackWithoutItsText) {
  ResponseEvent out;
  EXPECT_EQ(exjudge_get_saved_event(interaction_, &out), 0);
  const ResponseEvent click = click_at(-40, 70000);
  exjudge_set_saved_event(interaction_, &click);
  ASSERT_EQ(exjudge_get_saved_event(interaction_, &out), 1);
  EXPECT_EQ(out.kind, EXJUDGE_EVENT_CLICK);
  // 70000 does not fit into 16 bits and -40 needs its sign, so together they show that coordinates
  // keep their full width.
  EXPECT_EQ(out.x, -40);
  EXPECT_EQ(out.y, 70000);
  EXPECT_EQ(out.double_click, 1);
  EXPECT_EQ(out.key, -7);
  EXPECT_EQ(out.drop_x, INT32_MIN);
  EXPECT_EQ(out.drop_y, INT32_MAX);
  EXPECT_EQ(out.object, 0x00010005u);
  EXPECT_EQ(out.role, -2);
  EXPECT_EQ(out.text, nullptr);

  uint8_t bytes[EXJUDGE_EVENT_SIZE];
  exjudge_pack_event(click, bytes);
  // Bytes 8 to 11 and the last six of the 48 must be zero in the packed form, whatever the event
  // held.
  for (int at : {8, 9, 10, 11, 42, 43, 44, 45, 46, 47}) EXPECT_EQ(bytes[at], 0) << "byte " << at;

  // A null event removes the saved one, so the next query answers 0 as it did at the start.
  exjudge_set_saved_event(interaction_, nullptr);
  EXPECT_EQ(exjudge_get_saved_event(interaction_, &out), 0);
}

TEST_F(ExjudgeTest, WordSetsAreKeptPerResponseAndAnEmptyOneGoes) {
  EXPECT_EQ(exjudge_get_word_set(entry_), 0u);
  // A key joins two numbers: one from bit 10 upwards and one in the low ten bits. The three keys
  // here are 1025, 1027 and 2049.
  MemHandle words = set_of({(1 << 10) | 1, (1 << 10) | 3, (2 << 10) | 1});
  exjudge_set_word_set(entry_, words);
  MemHandle other = set_of({(1 << 10) | 2});
  exjudge_set_word_set(other_entry_, other);
  // The set handed back is separate from the one stored: the test frees both, and the stored words
  // are compared again after the call.
  MemHandle back = exjudge_get_word_set(entry_);
  EXPECT_EQ(keys_of(back), keys_of(words));
  set_free(back);

  MemHandle empty = set_new();
  // Storing an empty set deletes the entry, so the query answers 0 and not a set without members.
  exjudge_set_word_set(entry_, empty);
  EXPECT_EQ(exjudge_get_word_set(entry_), 0u);
  back = exjudge_get_word_set(other_entry_);
  EXPECT_EQ(keys_of(back), keys_of(other)) << "the other response keeps its words";
  set_free(back);

  // Forgetting goes by the interaction, not by the response, and takes the remaining set of its
  // second response with it.
  exjudge_forget_word_sets(interaction_);
  EXPECT_EQ(exjudge_get_word_set(other_entry_), 0u);
  for (MemHandle s : {words, other, empty}) set_free(s);
}

TEST_F(ExjudgeTest, HighIndexesKeepEventsAndWordSetsApart) {
  // Interaction i's word sets and interaction 0x4000 + i's event would
  // share tag 0x4000 + i; the high index moves to its own tags.
  const uint32_t i = ndworld_node_index(interaction_);
  // No icon with this id is created; the event is kept under the id alone. With i = 2 the index is
  // 0x4002, and its event is expected under tag 0xC002 while the word sets of interaction 2 stay
  // under 0x4002.
  const NodeId high = (NodeId{1} << 16) | (0x4000 + i);
  MemHandle words = set_of({(1 << 10) | 1});
  exjudge_set_word_set(entry_, words);
  const ResponseEvent click = click_at(1, 2);
  exjudge_set_saved_event(high, &click);

  ResponseEvent out;
  ASSERT_EQ(exjudge_get_saved_event(high, &out), 1);
  EXPECT_EQ(out.x, 1);
  MemHandle back = exjudge_get_word_set(entry_);
  EXPECT_EQ(keys_of(back), keys_of(words));
  set_free(back);
  set_free(words);

  const std::vector<uint8_t> table = saved_table();
  const auto size = static_cast<uint32_t>(table.size());
  // Ten bytes: a tag and a length of two bytes each, a set made of a two-byte count and one
  // two-byte key, and the two-byte end tag of the nested list.
  EXPECT_EQ(mgroup_value_length(table.data(), size, static_cast<uint16_t>(0x4000 + i)), 2 + 2 + 4 + 2)
      << "a small index keeps the stored tag of its word sets (a nested list of one set of one key)";
  EXPECT_EQ(mgroup_value_length(table.data(), size, static_cast<uint16_t>(0xC000 + i)), EXJUDGE_EVENT_SIZE);
  // Length 0 means that the tag is absent: the interaction itself has no saved event.
  EXPECT_EQ(mgroup_value_length(table.data(), size, static_cast<uint16_t>(i)), 0);

  // The sound table comes back as it was.
  ASSERT_EQ(restore_from(table), 0);
  ASSERT_EQ(exjudge_get_saved_event(high, &out), 1);
  EXPECT_EQ(out.y, 2);
}

TEST_F(ExjudgeTest, RestoreChecksTheStateAndTheTable) {
  exmodtest::Block block{};
  // The block is all zero here, yet the answer concerns the length, so the length is judged before
  // the record number.
  for (int16_t length : {int16_t{0}, int16_t{5}, int16_t{7}}) {
    EXPECT_EQ(send(EX_MSG_RESTORE, &block, length), EX_ERR_WRONG_LENGTH) << length;
  }
  rmfmt_put16(block.data() + 4, 999);
  EXPECT_EQ(send(EX_MSG_RESTORE, &block, EXJUDGE_STATE_LENGTH), ERR_OUT_OF_MEMORY) << "no such record";
  // A new init follows the failed restore, so the cases below start from a working module.
  ASSERT_EQ(send(EX_MSG_INIT, &state_), 0);

  const uint32_t i = ndworld_node_index(interaction_);
  // Builds a table with a single entry and returns its bytes. The size is taken from the list with
  // mgroup_byte_size and not from the memory block, so the result ends with the end tag.
  auto list_with = [](uint16_t tag, std::vector<uint8_t> value) {
    MemHandle list = mgroup_new();
    EXPECT_EQ(mgroup_set_value(list, tag, value.data(), static_cast<uint32_t>(value.size()), false), 1);
    const auto* data = static_cast<const uint8_t*>(pmem_lock(list));
    std::vector<uint8_t> bytes(data, data + mgroup_byte_size(data, static_cast<uint32_t>(pmem_size(list))));
    pmem_unlock(list);
    mgroup_free(list);
    return bytes;
  };
  uint8_t event[EXJUDGE_EVENT_SIZE];
  exjudge_pack_event(click_at(3, 4), event);
  std::vector<uint8_t> good_event(event, event + EXJUDGE_EVENT_SIZE);
  std::vector<uint8_t> unknown_kind = good_event;
  // The kind stands at the start of the packed event; 9 is a kind the restore does not know.
  unknown_kind[0] = 9;
  const std::vector<uint8_t> short_event(event, event + EXJUDGE_EVENT_SIZE - 1);
  // Little-endian words: a count of 2, then the keys 0x0401 and 0x0402, filed under response 7.
  // The next list claims 3 keys with the same two present.
  const std::vector<uint8_t> good_words = list_with(7, {2, 0, 1, 4, 2, 4});
  const std::vector<uint8_t> counted_wrong = list_with(7, {3, 0, 1, 4, 2, 4});
  std::vector<uint8_t> unended = good_words;
  unended.resize(unended.size() - 2);  // no end tag
  struct Case {
    const char* what;
    std::vector<uint8_t> table;
    int32_t answer;
  } cases[] = {
      {"an event", list_with(static_cast<uint16_t>(i), good_event), 0},
      {"word sets", list_with(static_cast<uint16_t>(0x4000 + i), good_words), 0},
      {"an event of an unknown kind", list_with(static_cast<uint16_t>(i), unknown_kind), ERR_FILE_DAMAGED},
      {"an event of 47 bytes", list_with(static_cast<uint16_t>(i), short_event), ERR_FILE_DAMAGED},
      {"a word set whose count is wrong", list_with(static_cast<uint16_t>(0x4000 + i), counted_wrong),
       ERR_FILE_DAMAGED},
      {"word sets without an end", list_with(static_cast<uint16_t>(0x4000 + i), unended), ERR_FILE_DAMAGED},
      {"a table without an end", {1, 0, 2, 0, 9, 9}, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    // Each case begins with an empty module, so neither an earlier table nor a refused one can
    // influence the answer.
    ASSERT_EQ(send(EX_MSG_INIT, &state_), 0);
    EXPECT_EQ(restore_from(c.table), c.answer) << c.what;
  }
}

}  // namespace
