// The engine's value texts and variable store: every storage kind reads as
// terminated text, unusable storage reads as empty, unlocks release what
// their locks took, and stored values are copies of their own; user
// variables' values without a run: initial values, assignments, the mapping
// of another file's variables to the current piece by name, and forgetting;
// icon texts, which EntryText reads. During a run (engine module 9): the
// stored forms of values, temporaries for library variables and their
// adoption, the array, saving, restoring and the checks of restored
// records, the last temporary id, Initialize, the block's growth and the
// change marks, and the evaluator's slots.
#include "engine/exvar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/mem32.h"
#include "core/ndtest_util.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "model/node.h"
#include "script/ev_parse.h"
#include "script/ev_scan.h"
#include "script/evalrun.h"
#include "script/sysvar.h"
#include "script/var.h"
#include "shell/open.h"
#include "tests/engine/exmod_util.h"
#include "tests/engine/harness.h"

namespace {

// Eight digits and the terminator fill the nine-byte buffer exactly. Ids are padded with zeros and
// use capitals, so 0x1A2B becomes "00001A2B"; the expected trace lines below are compared as whole
// strings and depend on that form.
std::string exvar_test_hex(NodeId icon) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", icon);
  return text;
}

// The fixture compares the number of live memory blocks before and after each test, so a test must
// free every value it makes and delete temporaries that hold text. A lock or copy that loses its
// block shows up here even when the test's own checks pass.
class ExvarTest : public testing::Test {
 protected:
  void SetUp() override { blocks_ = pmem_live_blocks(); }
  void TearDown() override { EXPECT_EQ(pmem_live_blocks(), blocks_) << "a block leaked"; }
  size_t blocks_ = 0;
};

TEST_F(ExvarTest, TextsOfEveryStorageKind) {
  ScriptValue v;
  // Six characters and the zero need seven bytes, which fit the eight bytes of inline storage, so
  // this value has no block behind it. The next text needs sixteen bytes and therefore gets one.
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
  // With the whole block filled with 'x' there is no zero anywhere within its size. The lock
  // function must give back any lock it took while looking, and the unlock that follows must cope
  // with a value that was never left locked.
  EXPECT_STREQ(exvar_lock_value_text(&v), "");
  EXPECT_EQ(pmem_lock_count(block), 0u);
  exvar_unlock_value_text(&v);
  EXPECT_EQ(pmem_lock_count(block), 0u);
  eval_free_value(&v);

  const char* literal = "pointed at";
  eval_make_pointer_string(&v, literal);
  // Both sides are plain character pointers, so this compares addresses and not letters: a pointer
  // string is handed out as it is, without a copy.
  EXPECT_EQ(exvar_lock_value_text(&v), literal);
  exvar_unlock_value_text(&v);

  // No run-time records store is open: kind 3 reads as empty.
  eval_clear_value(&v);
  // A length of 12 makes the value claim a text, so the empty answer has to come from the record
  // being out of reach and not from a value that already looked empty.
  v.u.string.length = 12;
  eval_set_string_record(&v, EVAL_KIND_RUNTIME, 5, 0);
  EXPECT_STREQ(exvar_lock_value_text(&v), "");
  exvar_unlock_value_text(&v);

  // Inline storage that lost its zero, other types and unknown kinds.
  eval_clear_value(&v);
  // All eight bytes are overwritten, which leaves no room for a terminator. Handing this storage
  // out as text would let a reader run on past the end of the value.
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
  // Locks are counted on the block, one for each call, so two users of one value can finish in
  // either order. The third unlock below has to leave the count at 0, since going below it would
  // upset the next lock.
  EXPECT_EQ(pmem_lock_count(block), 2u);
  exvar_unlock_value_text(&v);
  exvar_unlock_value_text(&v);
  exvar_unlock_value_text(&v);  // one too many does nothing
  EXPECT_EQ(pmem_lock_count(block), 0u);
  eval_free_value(&v);
}

TEST_F(ExvarTest, TheStoreKeepsCopiesOfItsOwn) {
  ScriptValue v, out;
  // A failed read still fills the output, here with an empty string of length 0, so a caller may
  // use or free the value without looking at the answer first.
  EXPECT_FALSE(exvar_get_temporary(0x3001, &out));
  EXPECT_EQ(+out.type, EVAL_TYPE_STRING);
  EXPECT_EQ(+out.u.string.length, 0);

  eval_make_string(&v, "a value longer than eight");
  ASSERT_EQ(exvar_set_temporary(0x3001, &v), 0);
  // The caller's value is freed before the store is read again. If the store had kept the caller's
  // handle instead of copying the text, the next read would reach a freed block.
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
  // The text is made before the failure is switched on because it needs a block itself; from here
  // the next allocation fails, which is the store's own copy. Passing -1 afterwards switches the
  // failure off again, so later steps can allocate.
  pmem_fail_after(0);
  EXPECT_EQ(exvar_set_temporary(0x3002, &v), 8);
  pmem_fail_after(-1);
  EXPECT_FALSE(exvar_get_temporary(0x3002, &out));
  eval_free_value(&v);

  exvar_delete_temporary(0x3001);
  EXPECT_FALSE(exvar_get_temporary(0x3001, &out));

  // A temporary set through the variable path lands in the store too.
  eval_make_integer(9, &v);
  // The high half of the icon id is the file number, so 0x10001 belongs to file 1. The variable id
  // 0x3003 lies in the range of temporaries, and that range alone sends the assignment to the
  // store, although no file or run is open.
  EXPECT_EQ(exvar_set_variable_value(0x10001, 0x3003, 0, &v), 0);
  ASSERT_TRUE(exvar_get_temporary(0x3003, &out));
  EXPECT_EQ(+out.u.integer, 9);
  exvar_delete_temporary(0x3003);
}

// Two files are open without a run: file 1 stands for the piece and file 2 for a library. Both
// define a variable of the same name under different ids, so a test can tell a lookup by name from
// one by number.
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
    // "Other" is defined first so that "score" does not get the id of the piece's "Score", which
    // the assertion after it confirms. Carrying the raw id over to file 1 would then reach a
    // different variable.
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
    // The count is taken only now, after the initial values are stored and the run-time values
    // forgotten. Blocks that belong to the open files are thus part of the baseline and do not
    // look like leaks.
    blocks_ = pmem_live_blocks();
  }
  void TearDown() override {
    // Run-time values go first, because a text still assigned would count as a leaked block. The
    // comparison then comes before the files are closed: the baseline was taken with both open,
    // and closing them could change the count.
    exvar_forget_values(1, 0);
    exvar_forget_values(2, 0);
    EXPECT_EQ(pmem_live_blocks(), blocks_) << "a block leaked";
    close_piece();
    ndworld_close_file(2);
    ndworld_close_file(1);
    WorldTest::TearDown();
  }

  // Setting these two fields is enough to make file 1 the current piece for the mapping by name;
  // no run is started. Tests that leave this out see each file use its own variables.
  void open_piece() {
    open_current_piece()->file_number = 1;
    open_current_piece()->opened = 1;
  }
  void close_piece() {
    open_current_piece()->file_number = 0;
    open_current_piece()->opened = 0;
  }
  // Gives the type and the value in one string, "i:5" or "s:text", so the number 0, "i:0", cannot
  // be mistaken for an empty text, "s:". Each read also checks the answer against the value, and
  // the value is freed here, so callers own nothing.
  std::string get(NodeId icon, VarId id, NodeId at_icon = 0) {
    ScriptValue v;
    // Without an icon to ask at, the low half of the id is cleared: 0x10003 is asked at 0x10000.
    // The distinction matters for variables such as EntryText, whose value depends on that second
    // icon.
    int32_t answer = exvar_get_variable_value(icon, id, at_icon ? at_icon : icon & 0xFFFF0000u, &v);
    EXPECT_EQ(answer, eval_is_empty_inline(&v) ? 0 : 1) << "0 only for an empty inline string";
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
  // Read directly and not through get(), which turns the value into a string and would hide the
  // storage kind checked on the next line.
  ASSERT_EQ(exvar_get_variable_value(piece_icon_, name_, 0x10000, &v), 1);
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_RECORD) << "the initial text stays in its record";
  EXPECT_STREQ(exvar_lock_value_text(&v), "an initial text of some length");
  exvar_unlock_value_text(&v);

  // An assigned text is kept as a copy of the store's own: the caller's
  // value and the one read back are independent.
  eval_make_string(&v, "a new text longer than eight");
  ASSERT_EQ(exvar_set_variable_value(piece_icon_, name_, 0, &v), 0);
  eval_free_value(&v);
  EXPECT_EQ(get(piece_icon_, name_), "s:a new text longer than eight");
  // The repeated read is deliberate. get() frees the value it received, so a second identical
  // answer shows that the free did not touch the text the variable holds.
  EXPECT_EQ(get(piece_icon_, name_), "s:a new text longer than eight");
  EXPECT_EQ(set(piece_icon_, score_, 11), 0);
  EXPECT_EQ(get(piece_icon_, score_), "i:11");

  // Out of memory: nothing is kept.
  eval_make_string(&v, "another text longer than eight");
  pmem_fail_after(0);
  EXPECT_EQ(exvar_set_variable_value(piece_icon_, name_, 0, &v), 8);
  pmem_fail_after(-1);
  eval_free_value(&v);
  // A failed assignment leaves the earlier text in place. The copy must therefore be made before
  // the old value is released; the other order would leave the variable with neither text.
  EXPECT_EQ(get(piece_icon_, name_), "s:a new text longer than eight");

  // Forgetting one variable, then all of the world.
  exvar_forget_values(1, name_);
  // An id limits the forgetting to that variable, which falls back to its initial value, while the
  // assigned 11 of the other one stays. An id of 0 drops the assigned values of the whole file.
  EXPECT_EQ(get(piece_icon_, name_), "s:an initial text of some length");
  EXPECT_EQ(get(piece_icon_, score_), "i:11");
  exvar_forget_values(1, 0);
  EXPECT_EQ(get(piece_icon_, score_), "i:5");
}

// A long text given up by its holder passes to the variable with its
// block; a short one, one whose length does not name its first zero, and a
// number are stored as copies, and the holder keeps its value.
TEST_F(ExvarUserTest, AGivenLongTextPassesWithItsBlock) {
  ExvarUserValue* slot = exvar_user_slot(1, name_);
  ASSERT_NE(slot, nullptr);
  ScriptValue v;
  eval_make_string(&v, "a text long enough for a block");
  const MemHandle block = eval_string_block(&v);
  ASSERT_EQ(exvar_give_user_slot(slot, &v), 0);
  // Ownership of the block has moved to the slot, so the holder must no longer name it; a later
  // free of the holder would otherwise take the text away from the variable. Length 0 marks the
  // cleared state, as opposed to an assigned empty text.
  EXPECT_TRUE(eval_is_empty_inline(&v) && v.u.string.length == 0) << "the holder is left cleared";
  EXPECT_EQ(get(piece_icon_, name_), "s:a text long enough for a block");
  EXPECT_EQ(eval_string_block(reinterpret_cast<const ScriptValue*>(slot)), block) << "the very block";

  // A second long text over the first: the first block is freed (the
  // fixture counts the blocks).
  eval_make_string(&v, "another text long enough for one");
  ASSERT_EQ(exvar_give_user_slot(slot, &v), 0);
  EXPECT_EQ(get(piece_icon_, name_), "s:another text long enough for one");

  // A block whose length runs past its first zero: copied to that zero.
  eval_make_string(&v, "a text with a zero inside it");
  // Position 6 is the space after "a text". The block's length still counts 28 characters and the
  // zero, 29 bytes, but the text now ends after 6. The length no longer names the first zero, so
  // the block cannot be passed on as it is.
  static_cast<char*>(pmem_address(eval_string_block(&v)))[6] = 0;
  ASSERT_EQ(exvar_give_user_slot(slot, &v), 0);
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_BLOCK) << "the holder keeps its value";
  // The text was copied and not taken over, so the caller still owns its block and has to free it
  // here.
  eval_free_value(&v);
  EXPECT_EQ(get(piece_icon_, name_), "s:a text");

  // Five characters and the zero stay inline and own no block. That is why the value can be
  // overwritten by the integer below without being freed first.
  eval_make_string(&v, "short");
  ASSERT_EQ(exvar_give_user_slot(slot, &v), 0);
  EXPECT_EQ(get(piece_icon_, name_), "s:short");
  eval_make_integer(12, &v);
  ASSERT_EQ(exvar_give_user_slot(slot, &v), 0);
  EXPECT_EQ(v.u.integer, 12);
  EXPECT_EQ(get(piece_icon_, name_), "i:12");
}

TEST_F(ExvarUserTest, ADeletedVariablesValueDoesNotPassToItsIdsNextOwner) {
  EXPECT_EQ(set(piece_icon_, score_, 11), 0);
  // Deleting the definition must also drop the assigned 11. The id is handed out again at once,
  // and a value left behind would make the new variable start at 11 instead of 0.
  ASSERT_EQ(var_delete_variable(0, nullptr, 1, score_), 0);
  VarId reused = var_define_variable(0, nullptr, 1, "Fresh");
  ASSERT_EQ(reused, score_) << "the deleted id is used again";
  EXPECT_EQ(get(piece_icon_, reused), "i:0");
}

TEST_F(ExvarUserTest, AnotherFilesVariableIsTheCurrentPiecesOfTheSameName) {
  // No piece open: each file's icons use their own variables.
  EXPECT_EQ(get(library_icon_, library_score_), "i:7");
  // With no current piece the assignment stays in file 2: the library reads 70 while the piece's
  // variable of the same name keeps 5. Forgetting file 2 afterwards clears the 70 before the
  // mapping by name comes into play.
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
  // A variable the piece does not have has no value without a run.
  EXPECT_EQ(get(library_icon_, other_), "s:");
  // The assignment reports success although nothing is stored: the piece has no variable of that
  // name, and without a run no temporary is made to stand in for it. The next read is still empty.
  // During a run the same case creates a temporary.
  EXPECT_EQ(set(library_icon_, other_, 1), 0);
  EXPECT_EQ(get(library_icon_, other_), "s:");
  // Forgetting the piece's variable forgets what the library set.
  exvar_forget_values(1, score_);
  EXPECT_EQ(get(library_icon_, library_score_), "i:5");
}

TEST_F(ExvarUserTest, SystemVariablesAndTemporariesGoTheirOwnWays) {
  VarId status = sysvar_lookup_name("IOStatus");
  ASSERT_NE(status, 0);
  // Looking up a name allocates a table that stays alive, so the baseline is taken again after the
  // lookup. Moving this line above it would report that table as a leak.
  blocks_ = pmem_live_blocks();  // the name lookup keeps its hash
  ScriptValue direct, through;
  sysvar_get_value(piece_icon_, status, 0x10000, &direct);
  exvar_get_variable_value(piece_icon_, status, 0x10000, &through);
  EXPECT_TRUE(eval_values_equal(&direct, &through));
  eval_free_value(&direct);
  eval_free_value(&through);

  EXPECT_EQ(get(piece_icon_, 0x3005), "s:") << "a temporary never set";
  EXPECT_EQ(set(piece_icon_, 0x3005, 3), 0);
  EXPECT_EQ(get(piece_icon_, 0x3005), "i:3");
  exvar_delete_temporary(0x3005);
  EXPECT_EQ(get(piece_icon_, 0), "s:") << "no variable";
}

// The observer receives a plain pointer, which here is the vector collecting the lines. The vector
// must outlive the observer, so tests remove the observer once they have the lines they want.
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
  // Storing the text announces exactly one event, of kind 13 and with the icon's own id. Variable
  // changes use kind 1 instead.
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
  // Variable and first icon are the same in both reads; only the last argument differs, and it
  // alone decides whose text comes back.
  EXPECT_EQ(get(piece_icon_, entry_text, interaction), "s:typed words");
  EXPECT_EQ(get(piece_icon_, entry_text, other), "s:") << "an interaction without text";

  exvar_set_icon_text(other, nullptr);
  ASSERT_NE(exvar_lock_icon_text(other), nullptr) << "a null text is the empty text";
  EXPECT_STREQ(exvar_lock_icon_text(other), "");

  // Freeing the module forgets every text.
  EngineMessage free{};
  free.type = EX_MSG_FREE;
  // The texts belong to the module and not to the icons, so the free message drops them although
  // both icons still exist. EntryText then falls back to the empty text.
  EXPECT_EQ(exvar_module_proc(&free), 0);
  EXPECT_EQ(exvar_lock_icon_text(interaction), nullptr);
  EXPECT_EQ(exvar_lock_icon_text(other), nullptr);
  EXPECT_EQ(get(piece_icon_, entry_text, interaction), "s:");
}

// ---------------------------------------------------------------------------
// During a run.

constexpr const char* kExvarTestLongInitial = "an initial text of some length";

// Here the engine is really running a small piece with three variables: one with a number, one
// with a long text and one with no initial value. Together they cover an inline value, a text left
// in the file's record and a slot that was never assigned.
class ExvarRunTest : public harness::EngineHarness {
 public:
  void SetUp() override {
    EngineHarness::SetUp();
    ScriptValue v;
    eval_make_integer(5, &v);
    score_ = piecebld_define_variable(1, "Score", &v);
    eval_make_string(&v, kExvarTestLongInitial);
    name_ = piecebld_define_variable(1, "Name", &v);
    eval_free_value(&v);
    blank_ = piecebld_define_variable(1, "Blank");
    ASSERT_TRUE(score_ && name_ && blank_);
    ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
    NodeId wait = piecebld_add(root_, NODE_WAIT, "W");
    // Waiting for a click keeps the run going: run_until_idle returns with the engine started and
    // nothing left to do, which is the state the tests work in.
    ASSERT_TRUE(piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
    play();
    start(true);
    run_until_idle();
  }
  void TearDown() override {
    // The observer may still point at a vector local to a test that ended early on a failed
    // assertion. Removing it before the run is torn down keeps further trace lines from being
    // written to that vector.
    extrace_set_observer(nullptr, nullptr);
    EngineHarness::TearDown();
  }

  // A library (world 2) with "Shared" (initial 7) and "score"; another
  // (world 3) with "SHARED" and "Late".
  void open_libraries() {
    // "score" matches a variable of the piece, "Shared" and "SHARED" match only each other, and
    // "Late" matches nothing, so the names cover mapping to the piece, sharing one temporary and
    // making a second. Tests that call this close files 3 and 2 themselves.
    ASSERT_EQ(create(2, "library.kvp"), 0);
    ASSERT_EQ(create(3, "other.kvp"), 0);
    library_icon_ = node_create(2, NODE_CALC, "There", 0);
    other_icon_ = node_create(3, NODE_CALC, "Elsewhere", 0);
    shared_ = var_define_variable(0, nullptr, 2, "Shared");
    library_score_ = var_define_variable(0, nullptr, 2, "score");
    other_shared_ = var_define_variable(0, nullptr, 3, "SHARED");
    late_ = var_define_variable(0, nullptr, 3, "Late");
    ScriptValue v;
    eval_make_integer(7, &v);
    ASSERT_EQ(var_set_initial_value(2, shared_, &v), 0);
  }

  // The stored value, as the module hands it out (not a copy).
  ScriptValue value(VarId id, NodeId context = 0, int32_t* answer = nullptr) {
    ScriptValue v;
    int32_t got = exvar_get_variable_value(context ? context : root_, id, 0, &v);
    if (answer) *answer = got;
    return v;
  }
  static std::string show(const ScriptValue& v) {
    if (v.type == EVAL_TYPE_INTEGER) return "i:" + std::to_string(v.u.integer);
    std::string text = std::string("s:") + exvar_lock_value_text(&v);
    exvar_unlock_value_text(&v);
    return text;
  }
  std::string text(VarId id, NodeId context = 0) {
    ScriptValue v = value(id, context);
    std::string shown = show(v);
    eval_free_value(&v);
    return shown;
  }
  // Evaluates the source for the icon (an expression, or a Calc icon's
  // statements): "error N" or the value.
  std::string evaluate(NodeId icon, const char* source, int32_t allow = 1, bool calc = false) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    // The parser's options are shared state, so the old ones are put back right after compiling
    // and before the error check. An early return on a compile error would otherwise leave the
    // Calc setting on for later expressions.
    uint32_t options = ev_parse_set_options(calc ? EV_PARSE_CALC_FUNCTIONS : 0);
    ErrorCode compiled = ev_scan_compile(icon, source, &block, &size, calc ? 1 : 0, '.', ',', &position, &length);
    ev_parse_set_options(options);
    // Compile failures carry another prefix than run-time ones, so a mistyped source cannot pass
    // for an expected "error 12" or "error 11".
    if (compiled) return "compile " + std::to_string(compiled);
    ScriptValue v;
    ErrorCode error = eval_evaluate(icon, block, &v, allow);
    std::string shown = error ? "error " + std::to_string(error) : show(v);
    eval_free_value(&v);
    pmem_free(block);
    return shown;
  }
  static bool record_exists(int16_t record) {
    return record_get_size(rmfmt_key(EXREC_SLOT, static_cast<uint16_t>(record))) > 0;
  }
  // The module's saved state: values, temporaries, names, texts, array,
  // next temporary.
  std::vector<uint16_t> state() {
    // The words come from the module's own save handler, so a call is a real save of its state and
    // not a mere look. Word i lies at bytes 2i and 2i+1: word 0 names the values record, word 1
    // the temporaries, word 4 the array, and word 5 is the next temporary id.
    exmodtest::Block block{};
    EXPECT_EQ(exmodtest::send(exvar_module_proc, EX_MSG_SAVE, &block, EXVAR_STATE_LENGTH, 0, 0), 0);
    std::vector<uint16_t> words;
    for (int i = 0; i < 6; ++i) words.push_back(rmfmt_get16(block.data() + 2 * i));
    return words;
  }
  // The values record's bytes, and writing them back.
  std::vector<uint8_t> values_record() {
    int32_t n = state()[0];
    MemHandle h = exrec_load(n);
    std::vector<uint8_t> bytes;
    if (h) {
      const auto* data = static_cast<const uint8_t*>(pmem_address(h));
      // The bytes are copied while the record is loaded, because the pointer is of use only until
      // the release below. A record that cannot be loaded gives an empty vector.
      bytes.assign(data, data + record_get_size(rmfmt_key(EXREC_SLOT, static_cast<uint16_t>(n))));
      exrec_release(n);
    }
    return bytes;
  }
  void write_values_record(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(exrec_write(state()[0], bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  }
  // Saves, ends the run and resumes it from the records file: the answer.
  ErrorCode save_and_resume(const std::function<void()>& damage = nullptr) {
    // The order matters: saving writes good records, the damage then alters them, and the flush
    // carries the change to the file before the run ends. Damage done before the save would be
    // overwritten by it. The answer is that of the resumed start, 0 or the error that refused it.
    EXPECT_EQ(ex_save_records(1), 0);
    if (damage) {
      damage();
      EXPECT_EQ(exrec_flush(), 0);
    }
    ex_stop_run();
    return ex_start_run(run_.records, 0);
  }
  int32_t slot_count() {
    int32_t count = 0;
    exvar_for_each_value(
        [](int32_t id, const ScriptValue*, void* data) {
          // The walk also visits ids above the user range, such as temporaries; the test on the id
          // leaves them out. Returning 1 keeps the walk going, and the count travels through the
          // data pointer because a lambda passed as a plain function cannot capture.
          if (id <= VAR_MAX_USER) ++*static_cast<int32_t*>(data);
          return 1;
        },
        &count);
    return count;
  }

  VarId score_ = 0, name_ = 0, blank_ = 0;
  NodeId library_icon_ = 0, other_icon_ = 0;
  VarId shared_ = 0, library_score_ = 0, other_shared_ = 0, late_ = 0;
};

// Going through 16 unsigned bits keeps the upper half of the printed id zero, so variable 1 gives
// "trigger kind 1 id 00000001".
std::string exvar_test_event(VarId id) { return "trigger kind 1 id " + exvar_test_hex(static_cast<uint16_t>(id)); }

TEST_F(ExvarRunTest, ValuesAreStoredInlineOrInARecordOfTheirOwn) {
  int32_t answer = -1;
  ScriptValue v = value(blank_, 0, &answer);
  EXPECT_EQ(show(v), "i:0") << "never assigned, no initial value";
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(text(score_), "i:5") << "initial values are copied in";
  v = value(name_);
  ASSERT_EQ(+v.u.string.kind, EVAL_KIND_RECORD);
  EXPECT_EQ(eval_string_world(&v), 1) << "the current file's record";
  EXPECT_EQ(show(v), std::string("s:") + kExvarTestLongInitial);

  std::vector<std::string> trace;
  extrace_set_observer(exvar_test_collect, &trace);
  ASSERT_EQ(exvar_set_text(root_, blank_, 0, ""), 0);
  v = value(blank_, 0, &answer);
  EXPECT_EQ(show(v), "s:") << "the empty string, not 0";
  // The length counts the terminator, so an assigned empty text has length 1. That sets it apart
  // from a slot that was never assigned, which reads as the number 0.
  EXPECT_EQ(+v.u.string.length, 1);
  EXPECT_EQ(answer, 0) << "an empty inline string";

  // Eight characters and the zero: a run-time record of its own.
  ASSERT_EQ(exvar_set_text(root_, blank_, 0, "12345678"), 0);
  v = value(blank_);
  ASSERT_EQ(+v.u.string.kind, EVAL_KIND_RUNTIME);
  const int16_t record = eval_string_record(&v);
  EXPECT_TRUE(record_exists(record));
  EXPECT_EQ(show(v), "s:12345678");
  ASSERT_EQ(exvar_set_text(root_, blank_, 0, "abc"), 0);
  v = value(blank_);
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_INLINE);
  EXPECT_EQ(show(v), "s:abc");
  EXPECT_FALSE(record_exists(record)) << "the old record was deleted";
  // A caller's block becomes the stored form: the caller owns nothing after.
  ScriptValue mine;
  eval_make_string(&mine, "a text in a block of the caller");
  // The call rewrites the caller's value in place: its block is given up and the value now names
  // the run-time record. No free follows for that reason, and the record number can still be read
  // from it below to check the deletion.
  ASSERT_EQ(exvar_set_variable_value(root_, blank_, 0, &mine), 0);
  EXPECT_EQ(+mine.u.string.kind, EVAL_KIND_RUNTIME);
  EXPECT_EQ(text(blank_), "s:a text in a block of the caller");
  ASSERT_EQ(exvar_set_integer(root_, blank_, 0, 3), 0);
  EXPECT_FALSE(record_exists(eval_string_record(&mine)));
  extrace_set_observer(nullptr, nullptr);
  // The five events are the writes of "", "12345678", "abc", the caller's block and the number 3.
  // The reads in between announce nothing.
  EXPECT_EQ(trace, std::vector<std::string>(5, exvar_test_event(blank_))) << "every write announces event 1";
}

TEST_F(ExvarRunTest, ALibraryVariableThePieceLacksBecomesATemporary) {
  open_libraries();
  EXPECT_EQ(exvar_map_variable(library_icon_, library_score_), score_) << "by name, without regard to case";
  EXPECT_EQ(text(library_score_, library_icon_), "i:5");

  std::vector<std::string> trace;
  extrace_set_observer(exvar_test_collect, &trace);
  EXPECT_EQ(text(shared_, library_icon_), "i:7") << "the library's initial value";
  // A mere read creates the temporary, because the piece has no variable of that name, and fills
  // it with the library's initial 7. The creation is announced once under the temporary's id and
  // not under the library's.
  EXPECT_EQ(trace, std::vector<std::string>{exvar_test_event(VAR_FIRST_TEMPORARY)});
  extrace_set_observer(nullptr, nullptr);
  EXPECT_EQ(exvar_map_variable(library_icon_, shared_), VAR_FIRST_TEMPORARY);
  EXPECT_EQ(exvar_map_variable(other_icon_, other_shared_), VAR_FIRST_TEMPORARY) << "same name, other case";
  EXPECT_EQ(exvar_find_temporary("sHaReD"), VAR_FIRST_TEMPORARY);
  EXPECT_EQ(exvar_map_variable(other_icon_, late_), VAR_FIRST_TEMPORARY + 1);
  ASSERT_EQ(exvar_set_text(other_icon_, other_shared_, 0, "a long text of the temporary"), 0);
  EXPECT_EQ(text(shared_, library_icon_), "s:a long text of the temporary");

  // The author defines the variable while the piece runs.
  const VarId defined = var_define_variable(0, nullptr, 1, "Shared");
  ASSERT_NE(defined, 0);
  EXPECT_EQ(text(defined), "s:a long text of the temporary") << "the temporary's value is adopted";
  ScriptValue gone;
  EXPECT_FALSE(exvar_get_temporary(VAR_FIRST_TEMPORARY, &gone));
  EXPECT_EQ(exvar_find_temporary("Shared"), 0);
  EXPECT_EQ(exvar_map_variable(library_icon_, shared_), defined) << "the mappings to it went";
  EXPECT_EQ(exvar_map_variable(other_icon_, late_), VAR_FIRST_TEMPORARY + 1) << "others stay";
  // Forgetting a file's mappings: the variable is looked up again.
  exvar_forget_file_mappings(other_icon_, 0);
  // The cached mapping is gone but the temporary is not, so the name leads back to the same id.
  // Making a new one here would split one variable into two and lose its value.
  EXPECT_EQ(exvar_map_variable(other_icon_, late_), VAR_FIRST_TEMPORARY + 1) << "the temporary of its name";
  ndworld_close_file(3);
  ndworld_close_file(2);
}

TEST_F(ExvarRunTest, TheArrayHas2501ElementsAndArraySetIsAnAssignment) {
  EXPECT_EQ(evaluate(root_, "ArraySet(2500, \"the last element's text\")"), "s:the last element's text");
  EXPECT_EQ(evaluate(root_, "ArrayGet(2500)"), "s:the last element's text");
  EXPECT_EQ(evaluate(root_, "ArraySet(0, 17)"), "i:17");
  EXPECT_EQ(evaluate(root_, "ArrayGet(0)"), "i:17");
  // Valid indexes run from 0 to 2500. Reading outside them gives the same empty text as reading an
  // element that was never set, and writing outside them is ignored without an error.
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {{"ArrayGet(2501)", "s:"}, {"ArrayGet(-1)", "s:"}, {"ArrayGet(7)", "s:"},
               {"ArraySet(2501, 1)", "s:"}, {"ArraySet(-1, 1)", "s:"}};
  for (const Case& c : cases) EXPECT_EQ(evaluate(root_, c.source), c.expected) << c.source;
  EXPECT_EQ(evaluate(root_, "ArraySet(3, 1)", 0), "error 12") << "Improper assignment.";
  EXPECT_EQ(evaluate(root_, "ArrayGet(3)"), "s:") << "nothing was stored";
  int32_t seen = 0;
  exvar_for_each_array_element(
      [](int32_t, const ScriptValue*, void* data) {
        ++*static_cast<int32_t*>(data);
        return 1;
      },
      &seen);
  // Only elements 0 and 2500 exist. The two writes out of range and the refused assignment to
  // element 3 left nothing behind, and reading missing elements did not create them.
  EXPECT_EQ(seen, 2);
}

TEST_F(ExvarRunTest, SaveAndRestoreKeepEveryValue) {
  open_libraries();
  ASSERT_EQ(exvar_set_integer(root_, score_, 0, 42), 0);
  ASSERT_EQ(exvar_set_text(root_, blank_, 0, "a long value of a slot"), 0);
  ASSERT_EQ(exvar_set_text(library_icon_, shared_, 0, "a long value of a temporary"), 0);
  const NodeId wait = piecebld_find(1, "W");
  exvar_set_icon_text(wait, "typed words");
  ASSERT_EQ(evaluate(root_, "ArraySet(12, \"an element of the array\")"), "s:an element of the array");
  const VarId ioStatus = sysvar_lookup_name("IOStatus");
  ScriptValue status;
  eval_make_integer(3, &status);
  ASSERT_EQ(exvar_set_temporary(ioStatus, &status), 0);

  // The course-file string names another file number in the record.
  ASSERT_EQ(save_and_resume([this] {
              std::vector<uint8_t> bytes = values_record();
              ScriptValue v;
              // Slots are 22 bytes each and ids start at 1, so id 2 begins at byte 22. The value
              // is copied out and back because the byte vector gives no alignment for reading it
              // in place.
              std::memcpy(&v, bytes.data() + 22 * (name_ - 1), sizeof v);
              ASSERT_EQ(+v.u.string.kind, EVAL_KIND_RECORD);
              // The record number is kept and only the file number becomes 9. Resuming must put
              // the current file's number in its place, or the initial text would be sought in a
              // file that is not open.
              eval_set_string_record(&v, EVAL_KIND_RECORD, eval_string_record(&v), 9);
              std::memcpy(bytes.data() + 22 * (name_ - 1), &v, sizeof v);
              write_values_record(bytes);
            }),
            0);
  EXPECT_EQ(text(score_), "i:42");
  EXPECT_EQ(text(blank_), "s:a long value of a slot");
  EXPECT_EQ(exvar_find_temporary("shared"), VAR_FIRST_TEMPORARY);
  EXPECT_EQ(text(VAR_FIRST_TEMPORARY), "s:a long value of a temporary");
  const char* typed = exvar_lock_icon_text(wait);
  ASSERT_NE(typed, nullptr);
  EXPECT_STREQ(typed, "typed words");
  exvar_unlock_icon_text(wait, typed);
  EXPECT_EQ(evaluate(root_, "ArrayGet(12)"), "s:an element of the array");
  ScriptValue kept;
  ASSERT_TRUE(exvar_get_temporary(ioStatus, &kept));
  EXPECT_EQ(+kept.u.integer, 3);
  ScriptValue v = value(name_);
  EXPECT_EQ(eval_string_world(&v), 1) << "the current file's number again";
  EXPECT_EQ(show(v), std::string("s:") + kExvarTestLongInitial);
  // The next temporary id went with the state; mappings start empty.
  EXPECT_EQ(exvar_map_variable(other_icon_, late_), VAR_FIRST_TEMPORARY + 1);
  EXPECT_EQ(exvar_map_variable(library_icon_, shared_), VAR_FIRST_TEMPORARY);
  ndworld_close_file(3);
  ndworld_close_file(2);
}

TEST_F(ExvarRunTest, ALongTextWrittenOverItsOwnRecordIsTheOneReadSavedAndResumed) {
  ASSERT_EQ(exvar_set_text(root_, blank_, 0, "the first long text"), 0);
  // The cast allows the address of the returned temporary to be taken. It lives until the end of
  // the statement, long enough to read the record number but not to keep the pointer.
  const int16_t record = eval_string_record(&static_cast<const ScriptValue&>(value(blank_)));
  // Evaluated as a calculation: each pass writes the slot's next long text.
  for (int pass = 1; pass <= 3; ++pass) {
    const std::string source = "Blank := \"pass number \" ^ " + std::to_string(pass);
    // Each text is 13 characters and a zero, too long for inline storage, so every pass needs a
    // record. Keeping the same one avoids a new record for each assignment in a loop, but reads
    // must then not return an earlier pass's text.
    ASSERT_EQ(evaluate(root_, source.c_str()), "s:pass number " + std::to_string(pass));
    ScriptValue v = value(blank_);
    ASSERT_EQ(+v.u.string.kind, EVAL_KIND_RUNTIME);
    EXPECT_EQ(eval_string_record(&v), record) << "the slot keeps its record";
    EXPECT_EQ(show(v), "s:pass number " + std::to_string(pass)) << "reads give the latest text";
  }
  EXPECT_EQ(evaluate(root_, "Blank ^ \"!\""), "s:pass number 3!");
  ASSERT_EQ(save_and_resume(), 0);
  EXPECT_EQ(text(blank_), "s:pass number 3") << "saving gave the store the latest text";
  // Written over once more, then a short text: the record goes.
  ASSERT_EQ(evaluate(root_, "Blank := \"once more, long\""), "s:once more, long");
  ASSERT_EQ(exvar_set_text(root_, blank_, 0, "short"), 0);
  EXPECT_FALSE(record_exists(record));
  EXPECT_EQ(text(blank_), "s:short");
  ASSERT_EQ(save_and_resume(), 0);
  EXPECT_EQ(text(blank_), "s:short");
}

TEST_F(ExvarRunTest, DamagedRestoredRecordsMakeTheRunStartFresh) {
  // The value is well formed in kind and length but names record 999, which is not in the file.
  // The integer below is valid in itself, so in the cases using it only the size or the position
  // of the field is wrong.
  ScriptValue runtime{};
  runtime.u.string.kind = EVAL_KIND_RUNTIME;
  runtime.u.string.length = 20;
  eval_set_string_record(&runtime, EVAL_KIND_RUNTIME, 999, 0);
  ScriptValue number;
  eval_make_integer(1, &number);
  struct Case {
    const char* what;
    std::function<void(ExvarRunTest*)> damage;
  } cases[] = {
      {"a values record of 23 bytes",
       [](ExvarRunTest* t) {
         std::vector<uint8_t> bytes = t->values_record();
         // One byte more than a whole number of slots: three slots take 66 bytes, so the record
         // would have 67. The length alone must be enough to refuse it.
         bytes.push_back(0);
         t->write_values_record(bytes);
       }},
      {"a string naming a missing record",
       [runtime](ExvarRunTest* t) {
         std::vector<uint8_t> bytes = t->values_record();
         std::memcpy(bytes.data() + 22 * (t->blank_ - 1), &runtime, sizeof runtime);
         t->write_values_record(bytes);
       }},
      {"a temporary of 21 bytes",
       [number](ExvarRunTest* t) { ASSERT_EQ(exrec_put_field(t->state()[1], 0x3001, &number, 21), 0); }},
      {"a temporary naming a missing record",
       [runtime](ExvarRunTest* t) { ASSERT_EQ(exrec_put_field(t->state()[1], 0x3001, &runtime, 22), 0); }},
      {"an array element past 2500",
       [number](ExvarRunTest* t) { ASSERT_EQ(exrec_put_field(t->state()[4], 2502, &number, 22), 0); }},
      {"a next temporary past 0x4000",
       [](ExvarRunTest* t) {
         uint8_t block[EXVAR_STATE_LENGTH];
         // The other five words are copied unchanged, so the counter in bytes 10 and 11 is the
         // only damage. The limit of 0x4000 named by the case is one past the last temporary id,
         // 0x3FFF; 0x4001 can no longer come from counting.
         for (int i = 0; i < 6; ++i) rmfmt_put16(block + 2 * i, t->state()[static_cast<size_t>(i)]);
         rmfmt_put16(block + 10, 0x4001);
         ASSERT_EQ(exrec_put_field(EXREC_MODULE_RECORD, EX_MOD_VARIABLES, block, sizeof block), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The value 42 is set so that reading 5 at the end proves a fresh start and not a partly
    // restored run. The refused resume must also leave no run behind, and the new start keeps one
    // case's damage out of the next.
    ASSERT_EQ(exvar_set_integer(root_, score_, 0, 42), 0);
    EXPECT_EQ(save_and_resume([&] { c.damage(this); }), ERR_FILE_DAMAGED);
    EXPECT_FALSE(ex_is_started());
    start(true);  // fresh, as the shell does
    EXPECT_EQ(text(score_), "i:5") << "the run started fresh";
  }
  // Stored handles and pointers read as cleared: not damage.
  for (int16_t kind : {EVAL_KIND_BLOCK, EVAL_KIND_POINTER}) {
    ASSERT_EQ(exvar_set_text(root_, blank_, 0, "stored"), 0);
    ASSERT_EQ(save_and_resume([&] {
                std::vector<uint8_t> bytes = values_record();
                ScriptValue v{};
                v.u.string.kind = kind;
                v.u.string.length = 30;
                // A handle or pointer saved by an earlier run means nothing in this one. The
                // filler makes it point nowhere useful, so following it instead of clearing it
                // would fail. The cleared slot then reads as never assigned, 0.
                std::memset(v.u.string.storage, 0x5A, sizeof v.u.string.storage);
                std::memcpy(bytes.data() + 22 * (blank_ - 1), &v, sizeof v);
                write_values_record(bytes);
              }),
              0);
    EXPECT_EQ(text(blank_), "i:0") << kind;
  }
}

TEST_F(ExvarRunTest, NoTemporaryIsMadePast0x3FFF) {
  open_libraries();
  std::vector<uint16_t> words = state();
  exmodtest::Block block{};
  for (int i = 0; i < 6; ++i) rmfmt_put16(block.data() + 2 * i, words[static_cast<size_t>(i)]);
  // Only the next id is changed, to the last one allowed, which spares the test from creating
  // thousands of temporaries. Freeing the module and restoring it from this block brings the
  // change in while the run goes on.
  rmfmt_put16(block.data() + 10, VAR_LAST_TEMPORARY);
  ASSERT_EQ(exmodtest::send(exvar_module_proc, EX_MSG_FREE, nullptr, 0, 0, 0), 0);
  ASSERT_EQ(exmodtest::send(exvar_module_proc, EX_MSG_RESTORE, &block, EXVAR_STATE_LENGTH, 0, 0), 0);
  EXPECT_EQ(evaluate(library_icon_, "Shared := 3"), "i:3");
  EXPECT_EQ(exvar_map_variable(library_icon_, shared_), VAR_LAST_TEMPORARY);
  EXPECT_EQ(text(VAR_LAST_TEMPORARY), "i:3");
  // The assignment to "Shared" used up the last id, so the next unknown name cannot get one.
  // Writing and reading fail alike, because both would have to create the temporary, and the
  // failed attempt must not leave the name registered.
  EXPECT_EQ(evaluate(other_icon_, "Late := 4"), "error 11") << "Out of memory.";
  EXPECT_EQ(evaluate(other_icon_, "Late"), "error 11");
  EXPECT_EQ(exvar_find_temporary("Late"), 0);
  EXPECT_EQ(text(VAR_LAST_TEMPORARY + 1), "s:") << "not a temporary";
  ndworld_close_file(3);
  ndworld_close_file(2);
}

TEST_F(ExvarRunTest, InitializeResetsEveryValueOrTheNamedOnes) {
  open_libraries();
  ASSERT_EQ(evaluate(root_, "Score := 42\r\nBlank := \"a long text to forget\"\r\nArraySet(4, 4)", 1, true), "s:");
  // This read is here for its effect: it creates the temporary "Shared", so that the full
  // Initialize further down has one to remove.
  ASSERT_EQ(text(shared_, library_icon_), "i:7");
  EXPECT_EQ(evaluate(root_, "Initialize(Score)", 1, true), "s:");
  EXPECT_EQ(text(score_), "i:5");
  EXPECT_EQ(text(blank_), "s:a long text to forget") << "not named";

  std::vector<std::string> trace;
  extrace_set_observer(exvar_test_collect, &trace);
  EXPECT_EQ(evaluate(root_, "Initialize()", 1, true), "s:");
  extrace_set_observer(nullptr, nullptr);
  EXPECT_EQ(text(blank_), "i:0");
  EXPECT_EQ(text(score_), "i:5");
  EXPECT_EQ(evaluate(root_, "ArrayGet(4)"), "s:");
  EXPECT_EQ(exvar_find_temporary("Shared"), 0);
  // Initialize without names announces every variable of the piece, including those whose value
  // did not change, so whatever depends on them is looked at again. System variables are announced
  // too, which the last check samples with one of them.
  for (VarId id = 1; id <= var_highest_id(1); ++id)
    EXPECT_NE(std::find(trace.begin(), trace.end(), exvar_test_event(id)), trace.end()) << id;
  EXPECT_NE(std::find(trace.begin(), trace.end(), exvar_test_event(sysvar_lookup_name("ObjectClicked"))), trace.end());
  ndworld_close_file(3);
  ndworld_close_file(2);
}

TEST_F(ExvarRunTest, TheBlockGrowsForNewVariablesAndWritesBeyondIt) {
  const int32_t count = var_highest_id(1);
  EXPECT_EQ(slot_count(), count);
  const ExvarBinding before = exvar_user_binding(root_);
  const VarId added = var_define_variable(0, nullptr, 1, "Added");
  ASSERT_EQ(added, count + 1);
  // Growing gives room up to the needed id and sixteen more. If the piece had 3 variables, the new
  // one is 4 and the block gets 20 slots. The same rule turns the write to id 300 below into 316
  // slots.
  EXPECT_EQ(slot_count(), added + 16) << "sixteen spare slots";
  // The generation changes when the block moves, so whoever keeps a slot pointer can compare it
  // and fetch the pointer again. Using the old pointer after that would read memory the block has
  // left.
  EXPECT_NE(exvar_user_binding(root_).generation, before.generation) << "the block moved";
  EXPECT_EQ(text(added), "i:0");
  // An id beyond the block: the write grows it, a read gives the cleared value.
  ASSERT_EQ(exvar_set_integer(root_, 300, 0, 4), 0);
  EXPECT_EQ(slot_count(), 316);
  EXPECT_EQ(text(300), "i:4");
  // Id 400 lies past the 316 slots, so the read gives a cleared value, an empty text, and does not
  // grow the block. A slot inside the block that was never assigned reads as 0 instead.
  EXPECT_EQ(text(400), "s:");
  EXPECT_EQ(text(VAR_MAX_USER + 0), "s:");

  exvar_clear_changed();
  EXPECT_EQ(exvar_any_changed(), 0);
  // Marks exist for user ids that have a slot, so 316 is marked and 317 is not, and for the system
  // range just above the user ids. Temporaries, 0 and negative ids are ignored, which also keeps
  // them from reaching outside the marks.
  struct Case {
    VarId id;
    int32_t marked;
  } cases[] = {{1, 1}, {316, 1}, {317, 0}, {VAR_MAX_USER, 0}, {VAR_MAX_USER + 1, 1}, {VAR_LAST_SYSTEM, 1},
               {VAR_FIRST_TEMPORARY, 0}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) {
    exvar_mark_changed(c.id);
    EXPECT_EQ(exvar_is_changed(c.id), c.marked) << c.id;
  }
  // One mark is enough to make a trigger pass pending, so changing a variable leads to the
  // conditions being looked at again. Clearing the marks has to cover both the user and the system
  // range.
  EXPECT_EQ(exvar_any_changed(), 1);
  EXPECT_EQ(extrig_pass_pending(), 1);
  exvar_clear_changed();
  EXPECT_EQ(exvar_is_changed(1), 0);
  EXPECT_EQ(exvar_is_changed(VAR_LAST_SYSTEM), 0);
}

TEST_F(ExvarRunTest, TheEvaluatorsSlotsAreTheBlocksOwn) {
  const ExvarBinding binding = exvar_user_binding(root_);
  EXPECT_EQ(binding.world, 1);
  ExvarUserValue* slot = exvar_user_slot(1, score_);
  ASSERT_NE(slot, nullptr);
  ScriptValue v;
  EXPECT_EQ(exvar_read_user_slot(slot, 1, score_, &v), 0);
  EXPECT_EQ(show(v), "i:5");
  // A null slot means that the caller has to take the ordinary assignment, which can grow the
  // block. The evaluator must therefore check for null before it writes through a slot.
  EXPECT_EQ(exvar_user_slot(1, 400), nullptr) << "beyond the block: the write path grows it";

  std::vector<std::string> trace;
  extrace_set_observer(exvar_test_collect, &trace);
  EXPECT_EQ(evaluate(root_, "Score := Score + 1"), "i:6");
  EXPECT_EQ(evaluate(root_, "Blank := \"a long text through the slot\""), "s:a long text through the slot");
  extrace_set_observer(nullptr, nullptr);
  // Writing through a slot must announce the change just as the ordinary path does, once for each
  // assignment. Reading Score on the right-hand side adds no line.
  EXPECT_EQ(trace, (std::vector<std::string>{exvar_test_event(score_), exvar_test_event(blank_)}));
  EXPECT_EQ(text(score_), "i:6");
  v = value(blank_);
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_RUNTIME);
  EXPECT_EQ(evaluate(root_, "Blank ^ \"!\""), "s:a long text through the slot!");
  // An icon of another file maps by name.
  EXPECT_EQ(exvar_user_binding(ndworld_node(2, NODE_ROOT)).world, -1);
}

}  // namespace
