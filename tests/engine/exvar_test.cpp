// The engine's value texts and variable store: every storage kind reads as
// terminated text, unusable storage reads as empty, unlocks release what
// their locks took, and stored values are copies of their own; user
// variables' run-time values: initial values, assignments, the mapping of
// another file's variables to the current piece by name, and forgetting;
// icon texts, which EntryText reads.
#include "engine/exvar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem32.h"
#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "engine/extrace.h"
#include "model/node.h"
#include "script/sysvar.h"
#include "script/var.h"
#include "shell/open.h"

namespace {

std::string exvar_test_hex(NodeId icon) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", icon);
  return text;
}

class ExvarTest : public testing::Test {
 protected:
  void SetUp() override { blocks_ = pmem_live_blocks(); }
  void TearDown() override { EXPECT_EQ(pmem_live_blocks(), blocks_) << "a block leaked"; }
  size_t blocks_ = 0;
};

TEST_F(ExvarTest, TextsOfEveryStorageKind) {
  ScriptValue v;
  eval_make_string(&v, "inline");
  EXPECT_STREQ(exvar_lock_value_text(&v), "inline");
  exvar_unlock_value_text(&v);

  eval_make_string(&v, "held in a block");
  MemHandle block = eval_string_block(&v);
  EXPECT_STREQ(exvar_lock_value_text(&v), "held in a block");
  EXPECT_EQ(pmem_lock_count(block), 1u);
  exvar_unlock_value_text(&v);
  EXPECT_EQ(pmem_lock_count(block), 0u);
  // A block without a terminator reads as empty and stays unlocked.
  std::memset(pmem_address(block), 'x', pmem_size(block));
  EXPECT_STREQ(exvar_lock_value_text(&v), "");
  EXPECT_EQ(pmem_lock_count(block), 0u);
  exvar_unlock_value_text(&v);
  EXPECT_EQ(pmem_lock_count(block), 0u);
  eval_free_value(&v);

  const char* literal = "pointed at";
  eval_make_pointer_string(&v, literal);
  EXPECT_EQ(exvar_lock_value_text(&v), literal);
  exvar_unlock_value_text(&v);

  // No run-time records store is open: kind 3 reads as empty.
  eval_clear_value(&v);
  v.u.string.length = 12;
  eval_set_string_record(&v, EVAL_KIND_RUNTIME, 5, 0);
  EXPECT_STREQ(exvar_lock_value_text(&v), "");
  exvar_unlock_value_text(&v);

  // Inline storage that lost its zero, other types and unknown kinds.
  eval_clear_value(&v);
  std::memset(v.u.string.storage, 'y', 8);
  EXPECT_STREQ(exvar_lock_value_text(&v), "");
  eval_make_integer(5, &v);
  EXPECT_STREQ(exvar_lock_value_text(&v), "");
  eval_clear_value(&v);
  v.u.string.kind = 9;
  EXPECT_STREQ(exvar_lock_value_text(&v), "");
  exvar_unlock_value_text(&v);
}

TEST_F(ExvarTest, NestedLocksOfOneValueUnlockInTurn) {
  ScriptValue v;
  eval_make_string(&v, "locked twice over");
  MemHandle block = eval_string_block(&v);
  exvar_lock_value_text(&v);
  exvar_lock_value_text(&v);
  EXPECT_EQ(pmem_lock_count(block), 2u);
  exvar_unlock_value_text(&v);
  exvar_unlock_value_text(&v);
  exvar_unlock_value_text(&v);  // one too many does nothing
  EXPECT_EQ(pmem_lock_count(block), 0u);
  eval_free_value(&v);
}

TEST_F(ExvarTest, TheStoreKeepsCopiesOfItsOwn) {
  ScriptValue v, out;
  EXPECT_FALSE(exvar_get_temporary(0x3001, &out));
  EXPECT_EQ(+out.type, EVAL_TYPE_STRING);
  EXPECT_EQ(+out.u.string.length, 0);

  eval_make_string(&v, "a value longer than eight");
  ASSERT_EQ(exvar_set_temporary(0x3001, &v), 0);
  eval_free_value(&v);
  ASSERT_TRUE(exvar_get_temporary(0x3001, &out));
  EXPECT_STREQ(exvar_lock_value_text(&out), "a value longer than eight");
  exvar_unlock_value_text(&out);
  eval_free_value(&out);

  eval_make_integer(3, &v);
  ASSERT_EQ(exvar_set_temporary(0x3001, &v), 0);  // replaces (and frees) the old text
  ASSERT_TRUE(exvar_get_temporary(0x3001, &out));
  EXPECT_EQ(+out.u.integer, 3);

  // Out of memory: nothing is kept.
  eval_make_string(&v, "another long value here");
  pmem_fail_after(0);
  EXPECT_EQ(exvar_set_temporary(0x3002, &v), 8);
  pmem_fail_after(-1);
  EXPECT_FALSE(exvar_get_temporary(0x3002, &out));
  eval_free_value(&v);

  exvar_delete_temporary(0x3001);
  EXPECT_FALSE(exvar_get_temporary(0x3001, &out));

  // A temporary set through the variable path lands in the store too.
  eval_make_integer(9, &v);
  EXPECT_EQ(exvar_set_variable_value(0x10001, 0x3003, 0, &v), 0);
  ASSERT_TRUE(exvar_get_temporary(0x3003, &out));
  EXPECT_EQ(+out.u.integer, 9);
  exvar_delete_temporary(0x3003);
}

class ExvarUserTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
    ASSERT_EQ(create(2, "library.kvp"), 0);
    piece_icon_ = node_create(1, NODE_CALC, "Here", 0);
    library_icon_ = node_create(2, NODE_CALC, "There", 0);
    score_ = var_define_variable(0, nullptr, 1, "Score");
    name_ = var_define_variable(0, nullptr, 1, "Name");
    // The library numbers its variables otherwise.
    other_ = var_define_variable(0, nullptr, 2, "Other");
    library_score_ = var_define_variable(0, nullptr, 2, "score");
    ASSERT_NE(score_, library_score_);
    ScriptValue v;
    eval_make_integer(5, &v);
    ASSERT_EQ(var_set_initial_value(1, score_, &v), 0);
    eval_make_string(&v, "an initial text of some length");
    ASSERT_EQ(var_set_initial_value(1, name_, &v), 0);
    eval_free_value(&v);
    eval_make_integer(7, &v);
    ASSERT_EQ(var_set_initial_value(2, library_score_, &v), 0);
    // Setting an initial value of the current piece also set its run-time
    // value: start from none.
    exvar_forget_values(1, 0);
    exvar_forget_values(2, 0);
    blocks_ = pmem_live_blocks();
  }
  void TearDown() override {
    exvar_forget_values(1, 0);
    exvar_forget_values(2, 0);
    EXPECT_EQ(pmem_live_blocks(), blocks_) << "a block leaked";
    close_piece();
    ndworld_close_file(2);
    ndworld_close_file(1);
    WorldTest::TearDown();
  }

  void open_piece() {
    open_current_piece()->file_number = 1;
    open_current_piece()->opened = 1;
  }
  void close_piece() {
    open_current_piece()->file_number = 0;
    open_current_piece()->opened = 0;
  }
  std::string get(NodeId icon, VarId id, ErrorCode expected = 0, NodeId at_icon = 0) {
    ScriptValue v;
    EXPECT_EQ(exvar_get_variable_value(icon, id, at_icon ? at_icon : icon & 0xFFFF0000u, &v), expected);
    std::string text;
    if (v.type == EVAL_TYPE_INTEGER) {
      text = "i:" + std::to_string(v.u.integer);
    } else {
      text = std::string("s:") + exvar_lock_value_text(&v);
      exvar_unlock_value_text(&v);
    }
    eval_free_value(&v);
    return text;
  }
  ErrorCode set(NodeId icon, VarId id, int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    return exvar_set_variable_value(icon, id, 0, &v);
  }

  NodeId piece_icon_ = 0, library_icon_ = 0;
  VarId score_ = 0, name_ = 0, other_ = 0, library_score_ = 0;
  size_t blocks_ = 0;
};

TEST_F(ExvarUserTest, AVariableReadsItsInitialValueUntilAssigned) {
  EXPECT_EQ(get(piece_icon_, score_), "i:5");
  ScriptValue v;
  ASSERT_EQ(exvar_get_variable_value(piece_icon_, name_, 0x10000, &v), 0);
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_RECORD) << "the initial text stays in its record";
  EXPECT_STREQ(exvar_lock_value_text(&v), "an initial text of some length");
  exvar_unlock_value_text(&v);

  // An assigned text is kept as a copy of the store's own: the caller's
  // value and the one read back are independent.
  eval_make_string(&v, "a new text longer than eight");
  ASSERT_EQ(exvar_set_variable_value(piece_icon_, name_, 0, &v), 0);
  eval_free_value(&v);
  EXPECT_EQ(get(piece_icon_, name_), "s:a new text longer than eight");
  EXPECT_EQ(get(piece_icon_, name_), "s:a new text longer than eight");
  EXPECT_EQ(set(piece_icon_, score_, 11), 0);
  EXPECT_EQ(get(piece_icon_, score_), "i:11");

  // Out of memory: nothing is kept.
  eval_make_string(&v, "another text longer than eight");
  pmem_fail_after(0);
  EXPECT_EQ(exvar_set_variable_value(piece_icon_, name_, 0, &v), 8);
  pmem_fail_after(-1);
  eval_free_value(&v);
  EXPECT_EQ(get(piece_icon_, name_), "s:a new text longer than eight");

  // Forgetting one variable, then all of the world.
  exvar_forget_values(1, name_);
  EXPECT_EQ(get(piece_icon_, name_), "s:an initial text of some length");
  EXPECT_EQ(get(piece_icon_, score_), "i:11");
  exvar_forget_values(1, 0);
  EXPECT_EQ(get(piece_icon_, score_), "i:5");
}

TEST_F(ExvarUserTest, ADeletedVariablesValueDoesNotPassToItsIdsNextOwner) {
  EXPECT_EQ(set(piece_icon_, score_, 11), 0);
  ASSERT_EQ(var_delete_variable(0, nullptr, 1, score_), 0);
  VarId reused = var_define_variable(0, nullptr, 1, "Fresh");
  ASSERT_EQ(reused, score_) << "the deleted id is used again";
  EXPECT_EQ(get(piece_icon_, reused), "i:0");
}

TEST_F(ExvarUserTest, AnotherFilesVariableIsTheCurrentPiecesOfTheSameName) {
  // No piece open: each file's icons use their own variables.
  EXPECT_EQ(get(library_icon_, library_score_), "i:7");
  EXPECT_EQ(set(library_icon_, library_score_, 70), 0);
  EXPECT_EQ(get(library_icon_, library_score_), "i:70");
  EXPECT_EQ(get(piece_icon_, score_), "i:5");
  exvar_forget_values(2, 0);

  open_piece();
  // The library's "score" is the piece's "Score" (names ignore case).
  EXPECT_EQ(get(library_icon_, library_score_), "i:5");
  EXPECT_EQ(set(library_icon_, library_score_, 42), 0);
  EXPECT_EQ(get(piece_icon_, score_), "i:42");
  EXPECT_EQ(get(library_icon_, library_score_), "i:42");
  // A variable the piece does not have has no run-time value.
  EXPECT_EQ(get(library_icon_, other_, ERR_INVALID_ARGUMENT), "i:0");
  EXPECT_EQ(set(library_icon_, other_, 1), ERR_INVALID_ARGUMENT);
  // Forgetting the piece's variable forgets what the library set.
  exvar_forget_values(1, score_);
  EXPECT_EQ(get(library_icon_, library_score_), "i:5");
}

TEST_F(ExvarUserTest, SystemVariablesAndTemporariesGoTheirOwnWays) {
  VarId status = sysvar_lookup_name("IOStatus");
  ASSERT_NE(status, 0);
  blocks_ = pmem_live_blocks();  // the name lookup keeps its hash
  ScriptValue direct, through;
  sysvar_get_value(piece_icon_, status, 0x10000, &direct);
  EXPECT_EQ(exvar_get_variable_value(piece_icon_, status, 0x10000, &through), 0);
  EXPECT_TRUE(eval_values_equal(&direct, &through));
  eval_free_value(&direct);
  eval_free_value(&through);

  EXPECT_EQ(get(piece_icon_, 0x3005), "s:") << "a temporary never set";
  EXPECT_EQ(set(piece_icon_, 0x3005, 3), 0);
  EXPECT_EQ(get(piece_icon_, 0x3005), "i:3");
  exvar_delete_temporary(0x3005);
  EXPECT_EQ(get(piece_icon_, 0, ERR_INVALID_ARGUMENT), "i:0") << "no variable";
}

void exvar_test_collect(const char* line, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(line); }

TEST_F(ExvarUserTest, IconTextsAreCopiesThatEntryTextReads) {
  const NodeId interaction = node_create(1, NODE_INTERACTION, "Ask", 0);
  const NodeId other = node_create(1, NODE_INTERACTION, "Other", 0);
  ASSERT_NE(interaction, 0u);
  EXPECT_EQ(exvar_lock_icon_text(interaction), nullptr) << "no text yet";

  std::vector<std::string> trace;
  extrace_set_observer(exvar_test_collect, &trace);
  char typed[] = "typed words";
  exvar_set_icon_text(interaction, typed);
  extrace_set_observer(nullptr, nullptr);
  EXPECT_EQ(trace, std::vector<std::string>{"trigger kind 13 id " + exvar_test_hex(interaction)});
  typed[0] = 'X';  // the stored text is a copy
  const char* text = exvar_lock_icon_text(interaction);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "typed words");
  exvar_unlock_icon_text(interaction, text);

  // EntryText is the text of the interaction it is asked of.
  const VarId entry_text = sysvar_lookup_name("EntryText");
  ASSERT_EQ(entry_text, 8201);
  blocks_ = pmem_live_blocks();  // the name lookup keeps its hash
  EXPECT_EQ(get(piece_icon_, entry_text, 0, interaction), "s:typed words");
  EXPECT_EQ(get(piece_icon_, entry_text, 0, other), "s:") << "an interaction without text";

  exvar_set_icon_text(other, nullptr);
  ASSERT_NE(exvar_lock_icon_text(other), nullptr) << "a null text is the empty text";
  EXPECT_STREQ(exvar_lock_icon_text(other), "");

  // Freeing the module forgets every text.
  EngineMessage free{};
  free.type = EX_MSG_FREE;
  EXPECT_EQ(exvar_module_proc(&free), 0);
  EXPECT_EQ(exvar_lock_icon_text(interaction), nullptr);
  EXPECT_EQ(exvar_lock_icon_text(other), nullptr);
  EXPECT_EQ(get(piece_icon_, entry_text, 0, interaction), "s:");
}

}  // namespace
