// Expressions embedded in display text, as far as the text itself goes:
// finding braces, the escape for a literal one, the pool of compiled
// blocks and the text a value shows.
#include "script/embed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calctest_util.h"
#include "core/ndgroup.h"
#include "engine/exvar.h"
#include "script/ev_scan.h"
#include "script/var.h"
#include "text/edembed.h"

namespace {

// Runs the scanner over the text and writes each item as its kind with first-end, in the order
// reported, so a whole scan compares as one string. The end is exclusive: in "Score: {Total}" the
// braces stand at 7 and 13, which gives "expr 7-14;".
std::string items_of(const std::string& text) {
  std::string out;
  embed_scan_text(
      text.data(), static_cast<int32_t>(text.size()),
      [](const EmbedItem& item, void* data) {
        // The lambda captures nothing, so the output string travels through the untyped data
        // argument. This cast has to match the type of the pointer passed last.
        auto* s = static_cast<std::string*>(data);
        *s += (item.escape ? "esc " : "expr ") + std::to_string(item.first) + "-" + std::to_string(item.end) + ";";
      },
      &out);
  return out;
}

// An escape item covers the backslash alone, never the brace after it. A brace skipped by a
// backslash or an open quote closes the expression only when no later one does: "{a \} b}" runs to
// 8, while "{a\}" falls back on its brace at 3 and ends at 4.
TEST(EmbedScanTest, BracesEscapesAndQuotesAreFoundAsTheTextGivesThem) {
  struct Case {
    const char* text;
    const char* items;
  } cases[] = {
      {"Score: {Total}", "expr 7-14;"},
      {"\\{Total}", "esc 0-1;"},                   // a literal brace and plain text after it
      {"{\"}\"}", "expr 0-5;"},                    // a string literal holding a closing brace
      {"text {abc", ""},                           // unclosed: plain text
      {"{a}{b}", "expr 0-3;expr 3-6;"},
      {"{a \\} b}", "expr 0-8;"},                  // a backslash skips the brace after it
      {"{\"abc}", "expr 0-6;"},                    // the text ends in the quote: its last "}" closes
      {"{a\\}", "expr 0-4;"},                      // the skipped brace is the last character
      {"{a\\", ""},                                // a backslash at the very end
      {"{{x}}", "expr 0-4;"},                      // braces do not nest: the first "}" closes
      {"\\\\{x}", "esc 1-2;"},                     // only the backslash right before "{" escapes
      {"}{", ""},
      {"{}", "expr 0-2;"},
      {"a\\{b} {c}", "esc 1-2;expr 6-9;"},
  };
  for (const Case& c : cases) EXPECT_EQ(items_of(c.text), c.items) << c.text;
}

// The arguments are the text, its length and the position of the opening brace; the result is the
// index of the first closing brace, or -1. A start at the length, a negative start and a null text
// also give -1.
TEST(EmbedScanTest, FindClosingBraceStaysInsideTheText) {
  EXPECT_EQ(embed_find_closing_brace("{ab", 3, 0), -1);
  EXPECT_EQ(embed_find_closing_brace("{", 1, 0), -1);
  EXPECT_EQ(embed_find_closing_brace("{a}", 3, 3), -1);
  EXPECT_EQ(embed_find_closing_brace("{a}", 3, -1), -1);
  EXPECT_EQ(embed_find_closing_brace(nullptr, 3, 0), -1);
  EXPECT_EQ(embed_find_closing_brace("{a}x}", 5, 0), 2);
}

TEST(EmbedScanTest, OnlyTheSearchedPartOfALongTextCounts) {
  // The "}" of the second expression lies just beyond the searched part.
  const std::string text = "{b}" + std::string(EMBED_SCAN_LIMIT - 5, 'x') + "{a}";
  // The second expression opens at 3 + (EMBED_SCAN_LIMIT - 5), so its closing brace has index
  // EMBED_SCAN_LIMIT, one past the last character searched. It counts as unclosed and stays plain
  // text.
  EXPECT_EQ(items_of(text), "expr 0-3;");
  std::string many;
  // These 15000 characters must fit within EMBED_SCAN_LIMIT for all 5000 expressions to be
  // counted.
  for (int i = 0; i < 5000; ++i) many += "{n}";
  int32_t count = 0;
  embed_scan_text(many.data(), static_cast<int32_t>(many.size()),
                  [](const EmbedItem& item, void* data) {
                    if (!item.escape) ++*static_cast<int32_t*>(data);
                  },
                  &count);
  EXPECT_EQ(count, 5000);
}

class EmbedPoolTest : public ::testing::Test {
 protected:
  // The pool outlives a single test, so it is emptied here; otherwise the next test's first block
  // would not get slot -1.
  void TearDown() override { embed_pool_free_all(); }
  static MemHandle block() { return pmem_alloc(8, PMEM_MOVABLE | PMEM_ZEROINIT); }
};

// The first entry is slot -1 and the second -2. Freeing -1 leaves a hole instead of moving b down,
// so slots already handed out stay valid, and the next add fills that hole.
TEST_F(EmbedPoolTest, SlotsAreNegativeAndEmptyEntriesAreReused) {
  MemHandle a = block(), b = block(), c = block();
  EXPECT_EQ(embed_pool_add(a), -1);
  EXPECT_EQ(embed_pool_add(b), -2);
  EXPECT_EQ(embed_pool_get(-1), a);
  EXPECT_EQ(embed_pool_get(-2), b);
  embed_pool_free(-1);
  EXPECT_EQ(embed_pool_get(-1), 0u);
  EXPECT_EQ(embed_pool_add(c), -1) << "the empty entry is taken again";
  EXPECT_EQ(embed_pool_get(-1), c);
}

TEST_F(EmbedPoolTest, LookUpsOutsideThePoolFindNothing) {
  EXPECT_EQ(embed_pool_get(-1), 0u) << "no pool yet";
  MemHandle a = block();
  ASSERT_EQ(embed_pool_add(a), -1);
  // With one entry, -2 is the first slot past the end. INT32_MIN has no positive counterpart in 32
  // bits, so a look-up must not simply negate the slot to get an index.
  for (int32_t slot : {0, 1, 2000, -2, -32768, INT32_MIN, INT32_MAX}) EXPECT_EQ(embed_pool_get(slot), 0u) << slot;
  embed_pool_free(-7);  // nothing to free there
  embed_pool_free(5);
  EXPECT_EQ(embed_pool_get(-1), a);
  // A null handle is refused with 0, which cannot be mistaken for a slot because slots start at
  // -1.
  EXPECT_EQ(embed_pool_add(0), 0);
}

TEST_F(EmbedPoolTest, FreeingAllEmptiesThePoolAndItStartsAgain) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ(embed_pool_add(block()), -(i + 1));
  embed_pool_free_all();
  EXPECT_EQ(embed_pool_get(-1), 0u);
  // Emptying a pool that is already empty must do no harm.
  embed_pool_free_all();
  EXPECT_EQ(embed_pool_add(block()), -1);
}

class EmbedValueTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    // The base fixture opens world 1 first, since the variables are defined in it.
    CalcWorldTest::SetUp();
    define({"Total", "Name", "Ratio"});
  }
  void TearDown() override {
    embed_pool_free_all();
    CalcWorldTest::TearDown();
  }
  // The caller owns the returned block and either hands it to the pool or frees it. A failed
  // compile is recorded but does not stop the test.
  MemHandle compile(const char* source) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    EXPECT_EQ(ev_scan_compile(icon_, source, &block, &size, 0, '.', ',', &position, &length), 0) << source;
    return block;
  }
  // Frees the value once it is stored, so callers build a new one for each call and do not free
  // theirs. The name must be among those defined in SetUp.
  void set(const char* name, ScriptValue value) {
    EXPECT_EQ(exvar_set_variable_value(icon_, static_cast<int16_t>(var_find_user_variable(1, name)), 0, &value), 0);
    eval_free_value(&value);
  }
};

TEST_F(EmbedValueTest, APooledOrStoredExpressionShowsItsValueInTheNumberFormat) {
  ScriptValue v;
  eval_make_integer(1234567, &v);
  set("Total", v);
  eval_make_real(2.5, &v);
  set("Ratio", v);
  ASSERT_TRUE(eval_make_string(&v, "Ann"));
  set("Name", v);
  const int32_t total = embed_pool_add(compile("Total"));
  const int32_t ratio = embed_pool_add(compile("Ratio"));
  const int32_t name = embed_pool_add(compile("Name ^ \"!\""));
  MemHandle stored = compile("Total + 1");
  // A positive slot names a property of the icon, a negative one a pool entry. The block is freed
  // right after this call, yet slot 7 still evaluates below, so the property does not depend on
  // this handle.
  ASSERT_EQ(ndgroup_set_prop_hand(icon_, 7, stored, static_cast<uint32_t>(ev_scan_block_size(stored))), 0);
  pmem_free(stored);

  // The formats 0x882 and 0x802 differ only in bit 0x80, which turns "2.5" into "2.50". A slot
  // that names nothing is no error: it returns 0 with an empty text.
  struct Case {
    int32_t slot;
    NumberFormat format;
    const char* text;
  } cases[] = {
      {total, 0, "1234567"},
      {total, 0x8100 | 0x2000, "1,234,567"},
      {ratio, 0x100, "3"},                 // no decimals: rounded
      {ratio, 0x100 | 0x882, "2.50"},      // two fixed decimals kept
      {ratio, 0x100 | 0x802, "2.5"},
      {name, 0x882, "Ann!"},
      {7, 0, "1234568"},                   // stored with the icon as property 7
      {8, 0, ""},                          // no such property
      {-40, 0, ""},                        // no such pool entry
  };
  for (const Case& c : cases) {
    // Starting from junk shows that the text is replaced even when the result is empty.
    std::string text = "junk";
    EXPECT_EQ(embed_evaluate_one(icon_, c.slot, c.format, &text), 0) << c.slot;
    EXPECT_EQ(text, c.text) << c.slot << " format " << c.format;
  }
}

TEST_F(EmbedValueTest, AnEvaluationErrorShowsNothing) {
  std::string text = "junk";
  // The slot itself is valid, so the failure comes from evaluating the block. Unlike a missing
  // slot, this returns nonzero, and the text is cleared as well.
  const int32_t broken = embed_pool_add(pmem_alloc(4, PMEM_MOVABLE | PMEM_ZEROINIT));  // not a compiled block
  ASSERT_NE(broken, 0);
  EXPECT_NE(embed_evaluate_one(icon_, broken, 0, &text), 0);
  EXPECT_EQ(text, "");
}

}  // namespace

namespace {

TEST(EmbedEditorTest, WithoutTheEditorAnEditorHasNoTextAndNoRuns) {
  // Installing null selects a fallback service whose functions can still be called: the getters
  // return 0 and the others simply return.
  embed_install_editor(nullptr);
  const EmbedEditorService& e = embed_editor();
  std::string text = "x";
  EXPECT_EQ(e.get_text(1, &text, 10), 0);
  EXPECT_EQ(text, "");
  ScriptEditRun run{};
  EXPECT_EQ(e.get_run_count(1), 0);
  EXPECT_EQ(e.get_run(1, 1, &run), 0);
  EXPECT_EQ(e.append_run(1, run), 0);
  e.delete_run(1, 1);
  e.set_run_value(1, 1, run);
  e.set_run_end(1, 1, 0);
  e.replace_range(1, "x", 0, 0);
  e.set_selection(1, 0, 0, 0);
  EXPECT_EQ(e.get_number_format_at(1, 0), 0u);
  EXPECT_EQ(embed_count_markers(1), 0);
  // The installed service is shared by the whole process, so the editor is put back for the tests
  // that run later.
  edembed_install();
}

}  // namespace
