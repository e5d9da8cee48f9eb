// The engine's value texts and variable store: every storage kind reads as
// terminated text, unusable storage reads as empty, unlocks release what
// their locks took, and stored values are copies of their own.
#include "engine/exvar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem32.h"

namespace {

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

}  // namespace
