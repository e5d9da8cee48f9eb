// The undo log: groups replayed newest first, entries without data, the
// group an undo records, releasing, and running out of memory.
#include "model/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the routines saw, as "value:data@argument" items.
std::vector<std::string> g_seen;

std::string item(uint16_t value, const uint8_t* data, uint16_t length, int32_t argument) {
  return std::to_string(value) + ":" + std::string(reinterpret_cast<const char*>(data), length) + "@" +
         std::to_string(argument);
}

void record_call(uint16_t value, const uint8_t* data, uint16_t length, int32_t argument) {
  g_seen.push_back(item(value, data, length, argument));
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    live_ = pmem_live_blocks();
    log_.replay = record_call;
    log_.release = record_call;
  }
  void TearDown() override {
    undo_free(&log_, 9);
    EXPECT_EQ(pmem_live_blocks(), live_) << "no block is left behind";
  }
  void add(uint16_t value, const std::string& data) {
    ASSERT_EQ(undo_append(&log_, value, data.data(), static_cast<uint16_t>(data.size())), 1);
  }
  UndoLog log_;
  size_t live_ = 0;
};

TEST_F(UndoTest, GroupsReplayNewestFirst) {
  EXPECT_FALSE(undo_can_undo(&log_));
  add(1, "first");
  add(2, "");  // an entry without data is an entry like any other
  add(3, "third");
  EXPECT_TRUE(undo_can_undo(&log_));
  EXPECT_EQ(log_.used, 5u + 4 + 0 + 4 + 5 + 4);
  undo_replay(&log_, record_call, 7);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"3:third@7", "2:@7", "1:first@7"}));

  // A new group after the closed one throws the old one away first.
  undo_close_group(&log_);
  EXPECT_EQ(log_.groups, 1);
  g_seen.clear();
  add(4, "new");
  EXPECT_EQ(g_seen, (std::vector<std::string>{"3:third@0", "2:@0", "1:first@0"}));
  g_seen.clear();
  undo_replay(&log_, record_call, 0);
  EXPECT_EQ(g_seen, std::vector<std::string>{"4:new@0"});
}

TEST_F(UndoTest, AnEmptyLogOnlyClosesTheGroup) {
  undo_undo(&log_);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(log_.groups, 0) << "no group was open";
  EXPECT_FALSE(undo_can_undo(&log_));
  add(1, "x");
  undo_discard(&log_);
  EXPECT_EQ(log_.groups, 1);
  EXPECT_EQ(g_seen, std::vector<std::string>{"1:x@0"});
  EXPECT_FALSE(undo_can_undo(&log_));
}

// An editor of one text whose steps are undoable: each entry holds the text
// before the step, and replaying an entry records the text it replaces.
struct Editor {
  std::string text;
  UndoLog log;
};
Editor* g_editor = nullptr;

void restore(uint16_t, const uint8_t* data, uint16_t length, int32_t) {
  std::string before = g_editor->text;
  g_editor->text.assign(reinterpret_cast<const char*>(data), length);
  undo_append(&g_editor->log, 0, before.data(), static_cast<uint16_t>(before.size()));
}

void edit(Editor* e, const std::string& text) {
  undo_append(&e->log, 0, e->text.data(), static_cast<uint16_t>(e->text.size()));
  e->text = text;
}

TEST_F(UndoTest, UndoTwiceRestoresTheStateBeforeTheFirstUndo) {
  Editor editor{"a", {}};
  g_editor = &editor;
  editor.log.replay = restore;
  edit(&editor, "ab");
  undo_close_group(&editor.log);
  edit(&editor, "abc");
  edit(&editor, "abcd");  // one step of two edits
  undo_close_group(&editor.log);

  undo_undo(&editor.log);
  EXPECT_EQ(editor.text, "ab") << "both edits of the last step";
  EXPECT_EQ(editor.log.open, 0u);
  EXPECT_TRUE(undo_can_undo(&editor.log));
  undo_undo(&editor.log);
  EXPECT_EQ(editor.text, "abcd");
  undo_undo(&editor.log);
  EXPECT_EQ(editor.text, "ab");
  undo_free(&editor.log, 0);
  g_editor = nullptr;
}

TEST_F(UndoTest, UndoReleasesTheReplayedEntriesWithArgumentOne) {
  add(1, "a");
  add(2, "b");
  undo_undo(&log_);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"2:b@0", "1:a@0", "2:b@1", "1:a@1"}));
  EXPECT_FALSE(undo_can_undo(&log_)) << "the replay recorded nothing";
  add(3, "c");
  g_seen.clear();
  undo_free(&log_, 5);
  EXPECT_EQ(g_seen, std::vector<std::string>{"3:c@5"});
  EXPECT_EQ(log_.data, 0u);
  EXPECT_EQ(log_.used, 0u);
}

TEST_F(UndoTest, FailedGrowthLeavesTheEntries) {
  add(1, "kept");
  pmem_fail_after(0);
  EXPECT_EQ(undo_append(&log_, 2, "lost", 4), 0);
  pmem_fail_after(-1);
  undo_replay(&log_, record_call, 0);
  EXPECT_EQ(g_seen, std::vector<std::string>{"1:kept@0"});
  // The owner then discards the log and closes the group.
  g_seen.clear();
  undo_discard(&log_);
  EXPECT_EQ(g_seen, std::vector<std::string>{"1:kept@0"});
  // A log whose first block cannot be made stays empty.
  pmem_fail_after(0);
  EXPECT_EQ(undo_append(&log_, 3, "x", 1), 0);
  pmem_fail_after(-1);
  EXPECT_FALSE(undo_can_undo(&log_));
}

}  // namespace
