/*
 * Checks that group display objects survive a save and a load, and that damaged or withheld bytes
 * give an empty group and an error code. A test builds a group with make_group and sends it a
 * save, during which store_callback copies the member block into g_store. It may then alter those
 * bytes before sending a load, during which the same callback hands back a new block. member_procs
 * shows what the group holds afterwards. The store and the fixture's list carry the state between
 * these steps, so a load needs a save before it.
 */
#include "graphics/groupobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/extext.h"
#include "flowline/objline.h"
#include "flowline/objrect.h"
#include "tests/graphics/disptest_util.h"

namespace {

using disptest::member;
using disptest::plain_record;

// What a save wrote, and what the next load hands back.
struct Store {
  std::vector<uint8_t> bytes;
  // When set, a load gets 0 in place of a block, as if the stored data could not be fetched.
  bool refuse = false;
};
Store g_store;

// Serves both directions. A nonzero block means a save: its bytes are copied out, and it is
// unlocked but not freed here. A zero block asks for the data: the caller gets a new movable
// block, sized to the stored bytes and already unlocked.
MemHandle store_callback(MemHandle block, int32_t kind, void* user) {
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(user, &g_store);
  if (block) {
    const uint8_t* p = static_cast<const uint8_t*>(pmem_lock(block));
    g_store.bytes.assign(p, p + pmem_size(block));
    pmem_unlock(block);
    return 0;
  }
  if (g_store.refuse) return 0;
  MemHandle h = pmem_alloc(g_store.bytes.size(), PMEM_MOVABLE);
  std::memcpy(pmem_lock(h), g_store.bytes.data(), g_store.bytes.size());
  pmem_unlock(h);
  return h;
}

// Copies the two bytes instead of casting the pointer, so the offset need not be aligned. There is
// no range check: at + 2 must lie within the vector.
uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

void groupobj_put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void groupobj_put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

class GroupobjTest : public testing::Test {
 protected:
  // The store is a global, so it is cleared here; otherwise bytes or a refusal from an earlier
  // test would reach this one.
  void SetUp() override {
    dispobj_set_presentation_area({0, 0, 400, 300});
    g_store = Store{};
  }
  void TearDown() override {
    // The members get DM_DESTROY while the list still exists; after dmlist_free there would be no
    // records left to receive it.
    dispobj_broadcast(&list_, 0, DM_DESTROY, nullptr);
    dmlist_free(&list_);
    rlist_free_pool();
    dispobj_forget_pool_lists();
  }

  // A group of: a rectangle, a plain member, a nested group (holding one
  // plain member) and a text object.
  int32_t make_group() {
    // Builds from the inside out, because a group record is made from a finished member list. The
    // local lists are not freed here, since the group records go on using their contents. The
    // returned value is what member() takes, together with list_, to find the group again.
    DisplayList nested{};
    std::vector<uint8_t> p = plain_record({1, 1, 2, 2}, DISPOBJ_ENGINE_FLAGS);
    dmlist_append(&nested, p.data());
    DisplayList members{};
    std::vector<uint8_t> rect = plain_record({0, 0, 10, 10}, DISPOBJ_ENGINE_FLAGS, objrect_rect_proc, 98);
    std::vector<uint8_t> plain = plain_record({5, 5, 20, 20}, DISPOBJ_ENGINE_FLAGS);
    std::vector<uint8_t> inner = disptest::group_record(nested, DISPOBJ_ENGINE_FLAGS);
    std::vector<uint8_t> text = plain_record({7, 7, 9, 9}, DISPOBJ_ENGINE_FLAGS, extext_text_proc, 60);
    dmlist_append(&members, rect.data());
    dmlist_append(&members, plain.data());
    dmlist_append(&members, inner.data());
    dmlist_append(&members, text.data());
    std::vector<uint8_t> g = disptest::group_record(members, DISPOBJ_ENGINE_FLAGS);
    return dmlist_append(&list_, g.data());
  }

  // Sends save (105) or load (106) through the store; the block's code.
  int32_t through_store(int32_t group, uint32_t message) {
    // The block starts zeroed, so code reads 0 unless handling the message sets it. The list stays
    // locked for the whole send because the record is reached through a pointer into it.
    DisplayMessageBlock block{};
    block.save_callback = store_callback;
    block.pointer = &g_store;
    dmlist_lock(&list_);
    dispobj_send(member(&list_, group), message, &block);
    dmlist_unlock(&list_);
    return block.code;
  }
  int32_t save(int32_t group) { return through_store(group, DM_SAVE); }
  int32_t load(int32_t group) { return through_store(group, DM_LOAD); }

  // The procedures of the group's members after a load, bottom first.
  std::vector<DisplayObjectProc> member_procs(int32_t group) {
    std::vector<DisplayObjectProc> out;
    dmlist_lock(&list_);
    DisplayList* nested = groupobj_nested_list(dispobj_bytes(member(&list_, group)));
    // A group with no nested list, or one that cannot be locked, gives an empty result; the tests
    // use this to recognise an emptied group.
    if (nested && dmlist_lock(nested)) {
      for (uint8_t* m = dmlist_first(nested); m; m = dmlist_next(m)) out.push_back(dispobj_proc_of(dispobj_of(m)->proc));
      dmlist_unlock(nested);
    }
    dmlist_unlock(&list_);
    return out;
  }

  DisplayList list_{};
};

TEST_F(GroupobjTest, SavedMembersCarryKindIndexesOutsideTheTableForOtherProcedures) {
  int32_t group = make_group();
  ASSERT_EQ(save(group), 0);
  // Member procedures in the saved block: 1 (rectangle), other, other (the
  // nested group), 4 (text).
  std::vector<uint32_t> kinds;
  // Behind a leading zero word, each record starts with its size and is followed by a copy of that
  // size. The 98-byte rectangle at 2 has its copy at 100, so the next member starts at 2 + 98 + 2
  // = 102. A size of 0 is the end mark.
  for (size_t pos = 2; get16(g_store.bytes, pos) != 0; pos += get16(g_store.bytes, pos) + 2u) {
    uint32_t k;
    std::memcpy(&k, g_store.bytes.data() + pos + 6, 4);
    kinds.push_back(k);
  }
  EXPECT_EQ(kinds, (std::vector<uint32_t>{1, GROUPOBJ_KIND_OTHER, GROUPOBJ_KIND_OTHER, 4}));
  // Loaded back, the unknown ones run under the common procedure, not as lines.
  ASSERT_EQ(load(group), 0);
  std::vector<DisplayObjectProc> procs = member_procs(group);
  ASSERT_EQ(procs.size(), 4u);
  EXPECT_EQ(procs[0], objrect_rect_proc);
  EXPECT_EQ(procs[1], dispobj_plain_proc);
  EXPECT_EQ(procs[2], dispobj_plain_proc);
  EXPECT_EQ(procs[3], extext_text_proc);
}

TEST_F(GroupobjTest, ATextMembersHandlesAreNotTakenBackFromASavedGroup) {
  int32_t group = make_group();
  ASSERT_EQ(save(group), 0);
  // The saved text member's kind data holds what was its edit record's
  // handle in the run that saved it; the rectangle's holds its style.
  size_t text_at = 0, rect_at = 0;
  for (size_t pos = 2; get16(g_store.bytes, pos) != 0; pos += get16(g_store.bytes, pos) + 2u) {
    uint32_t k;
    std::memcpy(&k, g_store.bytes.data() + pos + 6, 4);
    if (k == 4) text_at = pos;
    if (k == 1) rect_at = pos;
  }
  // Members start at offset 2, so 0 can stand for a text that was not found.
  ASSERT_NE(text_at, 0u);
  // The two fill patterns tell the treatments apart: a load must zero the text's bytes from the
  // header up to 60, but must keep the rectangle's.
  std::memset(g_store.bytes.data() + text_at + sizeof(DisplayObject), 0xAB, 60 - sizeof(DisplayObject));
  std::memset(g_store.bytes.data() + rect_at + sizeof(DisplayObject), 0x5C, 8);
  ASSERT_EQ(load(group), 0);
  dmlist_lock(&list_);
  DisplayList* nested = groupobj_nested_list(dispobj_bytes(member(&list_, group)));
  ASSERT_TRUE(nested && dmlist_lock(nested));
  for (uint8_t* m = dmlist_first(nested); m; m = dmlist_next(m)) {
    const DisplayObjectProc proc = dispobj_proc_of(dispobj_of(m)->proc);
    if (proc == extext_text_proc) {
      for (size_t i = sizeof(DisplayObject); i < 60; ++i) EXPECT_EQ(m[i], 0) << "text kind data byte " << i;
    } else if (proc == objrect_rect_proc) {
      EXPECT_EQ(m[sizeof(DisplayObject)], 0x5C) << "a style is kept";
    }
  }
  dmlist_unlock(nested);
  dmlist_unlock(&list_);
}

TEST_F(GroupobjTest, ADamagedGroupRecordLoadsAsAnEmptyGroupWithCode8) {
  int32_t group = make_group();
  ASSERT_EQ(save(group), 0);
  const std::vector<uint8_t> good = g_store.bytes;
  dmlist_lock(&list_);
  // Read before a damaged load can empty the group. It gives the place of the end mark, used - 2,
  // and the length to put back before a reload.
  const uint32_t used = groupobj_nested_list(dispobj_bytes(member(&list_, group)))->used;
  dmlist_unlock(&list_);
  const size_t first = 2;
  const uint16_t first_size = get16(good, first);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"block shorter than the used length", [&](std::vector<uint8_t>& b) { b.resize(used - 2); }},
      {"leading word not zero", [](std::vector<uint8_t>& b) { groupobj_put16(b, 0, 4); }},
      {"end mark not zero", [&](std::vector<uint8_t>& b) { groupobj_put16(b, used - 2, 9); }},
      {"odd member size", [&](std::vector<uint8_t>& b) { groupobj_put16(b, first, static_cast<uint16_t>(first_size - 1)); }},
      {"member shorter than its header", [&](std::vector<uint8_t>& b) { groupobj_put16(b, first, 40); }},
      {"rectangle without its style", [&](std::vector<uint8_t>& b) {
         // Make the first member (a rectangle, 98 bytes) claim to be 50 bytes.
         groupobj_put16(b, first, 50);
         // The trailing copy is moved along with the smaller size, so the two agree and a mismatch
         // between them is not what stops the load.
         groupobj_put16(b, first + 50, 50);
       }},
      {"trailing copy differs", [&](std::vector<uint8_t>& b) { groupobj_put16(b, first + first_size, 12); }},
      {"member runs past the end", [&](std::vector<uint8_t>& b) { groupobj_put16(b, first, 30000); }},
      {"kind index of a text on a too-small record", [&](std::vector<uint8_t>& b) { groupobj_put32(b, first + 6, 4); }},
  };
  for (const Case& c : cases) {
    // Each load starts from the saved group record (its handle names a block).
    ASSERT_EQ(save(group), 0) << c.name;
    // Damage goes into a fresh copy of the good bytes, so it does not add up from case to case.
    g_store.bytes = good;
    c.damage(g_store.bytes);
    bool expect_damage = std::string(c.name) != "kind index of a text on a too-small record";
    EXPECT_EQ(load(group), expect_damage ? 8 : 0) << c.name;
    if (expect_damage) {
      EXPECT_TRUE(member_procs(group).empty()) << c.name;
      dmlist_lock(&list_);
      DisplayList* nested = groupobj_nested_list(dispobj_bytes(member(&list_, group)));
      // The record must also give up its block handle, or a later load would again expect data for
      // it.
      EXPECT_EQ(nested->block, 0u) << c.name;
      // An empty group still answers its messages.
      DisplayMessageBlock block{};
      dispobj_send(member(&list_, group), DM_ADD_REDRAW, &block);
      dmlist_unlock(&list_);
      // Put members back for the next case.
      g_store.bytes = good;
      dmlist_lock(&list_);
      nested = groupobj_nested_list(dispobj_bytes(member(&list_, group)));
      nested->block = 1;  // names a block, as a saved record does
      // The length goes back together with the handle, because a load compares the block with it.
      nested->used = used;
      dmlist_unlock(&list_);
      ASSERT_EQ(load(group), 0) << c.name;
    }
    EXPECT_EQ(member_procs(group).size(), 4u) << c.name;
  }
}

TEST_F(GroupobjTest, ALoadWithoutABlockGivesCode8OnlyWhenTheRecordNamedOne) {
  int32_t group = make_group();
  ASSERT_EQ(save(group), 0);
  g_store.refuse = true;
  // This load also clears the handle in the record, which is why the same refusal gives 0 the
  // second time.
  EXPECT_EQ(load(group), 8);
  EXPECT_TRUE(member_procs(group).empty());
  // Now the record names no block: nothing was lost.
  EXPECT_EQ(load(group), 0);
}

TEST_F(GroupobjTest, SavingWithoutMemoryGivesCode8AndWritesNothing) {
  int32_t group = make_group();
  // Set only after the group is built, since building it needs memory too. With 0 the next
  // allocation fails, and -1 lifts the limit again.
  pmem_fail_after(0);
  EXPECT_EQ(save(group), 8);
  pmem_fail_after(-1);
  EXPECT_TRUE(g_store.bytes.empty());
  EXPECT_EQ(save(group), 0);
  EXPECT_FALSE(g_store.bytes.empty());
}

}  // namespace
