// The styled-text editor: creating editors, inserting and deleting with
// the runs following the characters, typing styles, applying and removing
// styles, the style index and its rebuild when memory runs out.
#include "text/ed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/set.h"
#include "text/edstyle.h"
#include "text/edutil.h"
#include "graphics/txtstyle.h"

namespace {

constexpr int32_t kEdFile = 24;  // a file slot of its own, with a style table

// A run described by what its style sets, without the style's number, so a test need not know
// which style the editor chose. {0, 3, 0, 1, 1} is a character style over 0..3 that turns bold on;
// with 1/0 it would turn bold off.
struct StyledRun {
  int32_t first;
  int32_t end;
  int32_t kind;  // of the run's style
  int32_t bits;  // character bits the style sets (mask) and their values
  int32_t values;
  bool operator==(const StyledRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StyledRun& r) {
  return out << "{" << r.first << ".." << r.end << " kind " << r.kind << " bits " << r.bits << "/" << r.values << "}";
}

// Each test starts with a fresh style table and one empty editor. It inserts text, attaches runs
// either directly with ed_append_run or through apply, and then compares the text, the runs and
// the resulting bold characters. Bit 1 stands for bold and bit 2 for italic throughout.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table comes first: the styles below are added to it, and the editor is created with the
    // same slot.
    ASSERT_EQ(txtstyle_create_table(kEdFile), 0);
    bold_ = char_style(1, 1);
    italic_ = char_style(2, 2);
    // The bold bit is in the mask but its value is 0, so this style says "not bold". A style
    // without the bit in its mask would say nothing about bold.
    plain_ = char_style(1, 0);
    editor_ = ed_create(Rect{0, 0, 200, 32000}, Rect{0, 0, 200, 100}, kEdFile, 0);
    ASSERT_NE(editor_, 0u);
  }
  void TearDown() override {
    // The editor goes before the table because it keeps styles of its own there, such as the
    // cached selection style.
    ed_destroy(editor_);
    txtstyle_free_table(kEdFile);
  }
  // The selector says which bits the style decides, and values what they become. (3, 2) decides
  // bold and italic, and sets only italic.
  int32_t char_style(uint32_t selector, uint32_t values) {
    const int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, kEdFile);
    txtstyle_set_char_style(s, kEdFile, selector, values);
    return s;
  }
  // Inserts at the current selection and expects all of the text to fit. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void insert(const std::string& text) {
    ASSERT_EQ(ed_insert_text(editor_, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())),
              static_cast<int32_t>(text.size()));
  }
  std::string text() {
    EdLock record(editor_);
    EdTablesLock tables(record.get());
    return std::string(reinterpret_cast<const char*>(record->text_address), static_cast<size_t>(record->length));
  }
  // Writes the record directly, without the limits of ed_set_selection, so the positions must lie
  // within the text. Pending styles are dropped, or those left by an earlier step would colour the
  // next insertion.
  void select(int32_t start, int32_t end) {
    EdLock record(editor_);
    record->selection_start = static_cast<int16_t>(start);
    record->selection_end = static_cast<int16_t>(end);
    record->pending_valid = 0;
  }
  void apply(int32_t start, int32_t end, int32_t style) {
    select(start, end);
    ASSERT_EQ(edstyle_apply_to_selection(editor_, style), 0);
  }
  // Runs are numbered from 1 and come out in list order, which need not be text order. Links,
  // highlights and embedded runs are left out.
  std::vector<StyledRun> style_runs() {
    std::vector<StyledRun> out;
    for (int32_t n = 1; n <= ed_get_run_count(editor_); ++n) {
      EditRun run{};
      ed_get_run(editor_, n, &run);
      if (run.kind != ED_RUN_STYLE) continue;
      // The mask can hold attributes other than character bits. Only character bits are kept, and
      // the values are cut to them, so a bit the style does not decide never appears as set.
      const int32_t bits = static_cast<int32_t>(txtstyle_get_mask(run.value, kEdFile) & TXTSTYLE_CHAR_BITS);
      out.push_back({run.first, run.end, txtstyle_get_kind(run.value, kEdFile), bits,
                     txtstyle_get_char_style(run.value, kEdFile) & bits});
    }
    return out;
  }
  // The character bits of the complete style at each position.
  std::string bold_map() {
    std::string out;
    const int32_t length = static_cast<int32_t>(text().size());
    for (int32_t p = 0; p < length; ++p) {
      // This style combines the defaults with the runs, so the map also shows bold that no run
      // brings, as when style 1 itself is bold.
      const int32_t style = edstyle_span_style_at(editor_, p);
      out += (txtstyle_get_char_style(style, kEdFile) & 1) ? 'B' : '-';
    }
    return out;
  }

  MemHandle editor_ = 0;
  int32_t bold_ = 0, italic_ = 0, plain_ = 0;
};

// Even an empty editor has one span and one line, so a lookup at position 0 finds an entry. Fields
// of the record need only EdLock; the span table is read under EdTablesLock as well.
TEST_F(EditorTest, NewEditorHasTheDefaults) {
  EdLock record(editor_);
  EXPECT_EQ(record->length, 0);
  EXPECT_EQ(record->span_count, 1);
  EXPECT_EQ(record->line_count, 1);
  EXPECT_EQ(record->line_spacing, ED_SPACING_SINGLE);
  EXPECT_EQ(record->layout_from, ED_LAYOUT_ALL);
  EXPECT_EQ(record->draw_mode, ED_DRAW_OPAQUE);
  EXPECT_EQ(record->background, 0xFFFFFFu);
  EXPECT_EQ(record->frame_kind, ED_FRAME_PLAIN);
  EXPECT_EQ(record->style_file, kEdFile);
  EdTablesLock tables(record.get());
  EXPECT_EQ(record->spans[0].style, ED_INITIAL_STYLE);
}

TEST_F(EditorTest, CreationThatRunsOutOfMemoryKeepsNothing) {
  const size_t before = pmem_live_blocks();
  for (int n = 0; n < 8; ++n) {
    // Lets n allocations succeed and fails the next one; -1 switches this off. When n exceeds what
    // creation needs, the editor is created and is destroyed again, which must also bring the
    // block count back.
    pmem_fail_after(n);
    MemHandle e = ed_create(Rect{0, 0, 10, 10}, Rect{0, 0, 10, 10}, kEdFile, 0);
    pmem_fail_after(-1);
    if (e) {
      ed_destroy(e);
    } else {
      EXPECT_EQ(pmem_live_blocks(), before) << "failure at allocation " << n;
    }
  }
  EXPECT_EQ(pmem_live_blocks(), before);
}

// 32760 characters leave room for six more, so ten are cut to "012345" and the call returns 6. A
// full editor takes nothing and returns 0. The limit of 32766 keeps positions within 16 signed
// bits.
TEST_F(EditorTest, InsertionStopsAtTheLengthLimit) {
  const std::string big(32760, 'a');
  insert(big);
  const std::string ten = "0123456789";
  EXPECT_EQ(ed_insert_text(editor_, reinterpret_cast<const uint8_t*>(ten.data()), 10), 6);
  EXPECT_EQ(text().size(), static_cast<size_t>(ED_MAX_LENGTH));
  EXPECT_EQ(text().substr(32760), "012345");
  EXPECT_EQ(ed_insert_text(editor_, reinterpret_cast<const uint8_t*>(ten.data()), 10), 0);
  int32_t start = 0, end = 0;
  edutil_get_selection(editor_, &start, &end);
  EXPECT_EQ(start, ED_MAX_LENGTH);
  EXPECT_EQ(end, ED_MAX_LENGTH);
}

// Unlike the length limit, a failed allocation inserts no part of the text: the result is -1, and
// text and runs stay as they were. The next insertion shows that the editor still works.
TEST_F(EditorTest, InsertionThatCannotGrowChangesNothing) {
  insert("abc");
  ed_append_run(editor_, EditRun{0, 3, bold_, ED_RUN_STYLE, 0});
  pmem_fail_after(0);
  EXPECT_EQ(ed_insert_text(editor_, reinterpret_cast<const uint8_t*>("xyz"), 3), -1);
  pmem_fail_after(-1);
  EXPECT_EQ(text(), "abc");
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{0, 3, 0, 1, 1}}));
  insert("d");
  EXPECT_EQ(text(), "abcd");
}

TEST_F(EditorTest, RunsFollowInsertedText) {
  // Bold over "bc" of "abc\rdef": typing at each place.
  struct Case {
    int32_t at;
    int32_t first, end;  // of the bold run after inserting "X"
  } cases[] = {
      {0, 2, 4},  // before the run: it moves
      {1, 2, 4},  // where it begins (not a paragraph start): it moves
      {2, 1, 4},  // inside
      {3, 1, 4},  // where it ends: it grows over the new text
      {4, 1, 3},  // after it
  };
  for (const Case& c : cases) {
    // Each case needs the original run again, so the editor is replaced. TearDown destroys the one
    // made last.
    ed_destroy(editor_);
    editor_ = ed_create(Rect{0, 0, 200, 32000}, Rect{0, 0, 200, 100}, kEdFile, 0);
    insert("abc\rdef");
    ed_append_run(editor_, EditRun{1, 3, bold_, ED_RUN_STYLE, 0});
    select(c.at, c.at);
    insert("X");
    EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{c.first, c.end, 0, 1, 1}})) << "insert at " << c.at;
  }
}

// At a paragraph start the rule is the reverse of that within a line: the run beginning at 3 grows
// to 3..6 instead of moving, and the italic run ending at 3 does not take in the new character,
// which belongs to the next paragraph.
TEST_F(EditorTest, TypingAtAParagraphStartTakesTheRunBeginningThere) {
  insert("ab\rcd");
  ed_append_run(editor_, EditRun{3, 5, bold_, ED_RUN_STYLE, 0});
  ed_append_run(editor_, EditRun{0, 3, italic_, ED_RUN_STYLE, 0});
  select(3, 3);
  EXPECT_EQ(ed_type_char(editor_, 0, 'X'), 1);
  EXPECT_EQ(text(), "ab\rXcd");
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{3, 6, 0, 1, 1}, {0, 3, 0, 2, 2}}));
}

// A run that ends at the caret grows over the typed character, so 6..10 becomes 6..11.
TEST_F(EditorTest, TypingAtTheEndOfABoldRunContinuesBold) {
  insert("plain bold");
  apply(6, 10, bold_);
  select(10, 10);
  EXPECT_EQ(ed_type_char(editor_, 0, 'X'), 1);
  EXPECT_EQ(text(), "plain boldX");
  EXPECT_EQ(bold_map(), "------BBBBB");
}

// Replacing the word deletes all the text under the bold run, so no run is left to grow. Bold
// carries over through the pending styles that a deletion leaves, and the new run covers just the
// "X".
TEST_F(EditorTest, TypingOverASelectedBoldWordTypesBold) {
  insert("one two three");
  apply(4, 7, bold_);
  select(4, 7);
  EXPECT_EQ(ed_type_char(editor_, 0, 'X'), 1);
  EXPECT_EQ(text(), "one X three");
  EXPECT_EQ(bold_map(), "----B------");
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{4, 5, 0, 1, 1}}));
}

// Tab and carriage return are the only codes below 32 accepted here; line feed is refused. 256 and
// -1 must be refused before they are cut to a byte, since -1 would become 255.
TEST_F(EditorTest, TypingRefusesControlCharactersAndDelete) {
  insert("ab");
  for (int32_t c : {0, 8, 10, 27, 31, 127, 256, -1}) EXPECT_EQ(ed_type_char(editor_, 0, c), 0) << c;
  for (int32_t c : {9, 13, 32, 0x7A, 0xE9}) EXPECT_EQ(ed_type_char(editor_, 0, c), 1) << c;
  EXPECT_EQ(text(), "ab\t\r z\xE9");
  EXPECT_EQ(ed_type_text(editor_, 0, ""), 0);
}

// Deleting 3..6 takes out three characters. The bold run keeps only position 2, and the italic run
// at 7..9 moves to 4..6. Bold is kept as a pending style, so text typed at the cut continues it.
TEST_F(EditorTest, DeletionMovesRunsAndSpans) {
  insert("0123456789");
  ed_append_run(editor_, EditRun{2, 6, bold_, ED_RUN_STYLE, 0});  // cut at its end
  ed_append_run(editor_, EditRun{4, 5, italic_, ED_RUN_STYLE, 0});  // inside: goes
  ed_append_run(editor_, EditRun{7, 9, italic_, ED_RUN_STYLE, 0});  // after: moves
  select(3, 6);
  ed_delete_selection(editor_);
  EXPECT_EQ(text(), "0126789");
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{2, 3, 0, 1, 1}, {4, 6, 0, 2, 2}}));
  EXPECT_EQ(bold_map(), "--B----");
  EdLock record(editor_);
  EXPECT_EQ(record->pending_valid, 1);
  EXPECT_TRUE(set_contains(record->pending_styles, static_cast<uint16_t>(bold_)));
}

// Touching is enough to merge: 3..6 overlaps 0..4 and meets 6..8, so the three become 0..8. The
// italic run also touches at 8 but has another style and stays apart.
TEST_F(EditorTest, OverlappingRunsOfOneStyleMerge) {
  insert("0123456789");
  ed_append_run(editor_, EditRun{0, 4, bold_, ED_RUN_STYLE, 0});
  ed_append_run(editor_, EditRun{6, 8, bold_, ED_RUN_STYLE, 0});
  ed_append_run(editor_, EditRun{3, 6, bold_, ED_RUN_STYLE, 0});
  ed_append_run(editor_, EditRun{8, 9, italic_, ED_RUN_STYLE, 0});
  {
    EdLock record(editor_);
    edstyle_merge_runs(record.get(), 0);
  }
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{0, 8, 0, 1, 1}, {8, 9, 0, 2, 2}}));
}

TEST_F(EditorTest, BoldOverAHalfBoldRangeMakesOneRun) {
  insert("0123456789");
  apply(0, 5, bold_);
  apply(3, 8, bold_);
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{0, 8, 0, 1, 1}}));
  EXPECT_EQ(bold_map(), "BBBBBBBB--");
  // Applying bold where everything is bold already must not add a style to the table, or repeated
  // commands would fill it.
  const int32_t styles = txtstyle_count(kEdFile);
  apply(3, 8, bold_);
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{0, 8, 0, 1, 1}}));
  EXPECT_EQ(txtstyle_count(kEdFile), styles);
}

// Cutting the bold run is enough here, because the text beneath is not bold. No run with bold off
// is added.
TEST_F(EditorTest, TurningBoldOffOnABoldRunCutsIt) {
  insert("one two three");
  apply(0, 13, bold_);
  apply(4, 7, plain_);
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{0, 4, 0, 1, 1}, {7, 13, 0, 1, 1}}));
  EXPECT_EQ(bold_map(), "BBBB---BBBBBB");
}

TEST_F(EditorTest, BoldOffOnDefaultBoldTextAddsAnOffRun) {
  // Bold comes from a paragraph-wide style the off set cannot strip.
  txtstyle_set_char_style(1, kEdFile, 1, 1);
  // Style 1 was changed directly in the table, so the editor has to be told that its index, built
  // from the old style, no longer holds.
  edstyle_invalidate_line_index(editor_);
  insert("one two");
  apply(0, 3, plain_);
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{0, 3, EDSTYLE_KIND_OFF, 1, 0}}));
  EXPECT_EQ(bold_map(), "---BBBB");
}

// One style that turns italic on and bold off becomes two runs over the same range: italic as an
// ordinary character run, and bold off as a run of its own kind, since the bold comes from style 1
// and there is no run to cut.
TEST_F(EditorTest, ItalicWithBoldOffSplitsIntoTwoRuns) {
  txtstyle_set_char_style(1, kEdFile, 1, 1);
  edstyle_invalidate_line_index(editor_);
  insert("one two");
  const int32_t both = char_style(3, 2);  // italic on, bold off
  apply(4, 7, both);
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{4, 7, 0, 2, 2}, {4, 7, EDSTYLE_KIND_OFF, 1, 0}}));
  EXPECT_EQ(bold_map(), "BBBB---");
}

TEST_F(EditorTest, RemovingAStyleCutsItsRuns) {
  insert("0123456789");
  ed_append_run(editor_, EditRun{0, 10, bold_, ED_RUN_STYLE, 0});
  select(3, 6);
  edstyle_remove_style_from_selection(editor_, bold_);
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{0, 3, 0, 1, 1}, {6, 10, 0, 1, 1}}));
  EXPECT_EQ(bold_map(), "BBB---BBBB");
}

// With a bare caret there is no text to style, so no run is added. The style waits in the record
// and then covers all the text typed next, both "c" and "d".
TEST_F(EditorTest, PendingStylesApplyToTheNextTypedText) {
  insert("ab");
  select(2, 2);
  ASSERT_EQ(edstyle_apply_to_selection(editor_, bold_), 0);
  EXPECT_TRUE(style_runs().empty());
  ed_type_text(editor_, 0, "cd");
  EXPECT_EQ(bold_map(), "--BB");
}

TEST_F(EditorTest, IndexRebuildOutOfMemoryKeepsTheOldIndex) {
  insert("0123456789");
  apply(2, 5, bold_);
  const std::string before = bold_map();
  ed_append_run(editor_, EditRun{6, 9, bold_, ED_RUN_STYLE, 0});
  // A copy of the spans, since the table may only be read while it is locked.
  std::vector<StyleSpan> old_spans;
  {
    EdLock record(editor_);
    EdTablesLock tables(record.get());
    old_spans.assign(record->spans, record->spans + record->span_count);
  }
  // Each of the first four allocations of the rebuild fails in turn. The old spans must stay
  // complete, and index_stale must stay 1 so that a later update tries again.
  for (int n = 0; n < 4; ++n) {
    pmem_fail_after(n);
    EXPECT_EQ(edstyle_update_index(editor_), ERR_OUT_OF_MEMORY) << "failure at allocation " << n;
    // Switched off before the record is examined, so that only the rebuild meets the failure.
    pmem_fail_after(-1);
    EdLock record(editor_);
    EdTablesLock tables(record.get());
    EXPECT_EQ(record->index_stale, 1);
    ASSERT_EQ(record->span_count, static_cast<int16_t>(old_spans.size()));
    for (size_t i = 0; i < old_spans.size(); ++i) {
      EXPECT_EQ(record->spans[i].first, old_spans[i].first);
      EXPECT_EQ(record->spans[i].style, old_spans[i].style);
    }
  }
  EXPECT_EQ(before, "--BBB-----");
  EXPECT_EQ(edstyle_update_index(editor_), 0);
  EXPECT_EQ(bold_map(), "--BBB-BBB-");
}

// The bold run ends at 5, inside the embedded run 3..7, yet no span begins at 5. The placeholder
// is kept whole, with spans beginning at 0, 3 and 7.
TEST_F(EditorTest, APlaceholderKeepsOneSpan) {
  insert("0123456789");
  ed_append_run(editor_, EditRun{0, 5, bold_, ED_RUN_STYLE, 0});
  ed_append_run(editor_, EditRun{3, 7, 1, ED_RUN_EMBEDDED, 0});
  ASSERT_EQ(edstyle_update_index(editor_), 0);
  std::vector<int32_t> firsts;
  for (int32_t i = 0, first = 0; edstyle_get_span(editor_, i, &first); ++i) firsts.push_back(first);
  EXPECT_EQ(firsts, (std::vector<int32_t>{0, 3, 7}));
}

TEST_F(EditorTest, ReplacingARangeMovesTheSelectionAndRuns) {
  insert("total: {x} pts");
  ed_append_run(editor_, EditRun{7, 10, 1, ED_RUN_EMBEDDED, 0});
  ed_append_run(editor_, EditRun{11, 14, bold_, ED_RUN_STYLE, 0});
  select(12, 13);
  ed_replace_range(editor_, "12345", 7, 10);
  EXPECT_EQ(text(), "total: 12345 pts");
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{13, 16, 0, 1, 1}}));
  int32_t start = 0, end = 0;
  edutil_get_selection(editor_, &start, &end);
  EXPECT_EQ(start, 14);
  EXPECT_EQ(end, 15);
  // An empty replacement does not remove the placeholder entirely: a single "{" stays in the text,
  // and its span is marked hidden, so the embedded run still has a character to cover.
  ed_replace_range(editor_, "", 7, 12);
  EXPECT_EQ(text(), "total: { pts");
  EdLock record(editor_);
  EdTablesLock tables(record.get());
  EXPECT_EQ(record->spans[edstyle_span_index_at(record.get(), 7)].flags & ED_SPAN_HIDDEN, ED_SPAN_HIDDEN);
}

TEST_F(EditorTest, MarkRangeAddsAndRemovesHighlights) {
  insert("0123456789");
  ed_mark_range(editor_, 2, 40000, 1, 0xFF0000);
  ed_mark_range(editor_, 5, 5, 1, 0xFF0000);
  ASSERT_EQ(ed_get_run_count(editor_), 1);
  EditRun run{};
  ed_get_run(editor_, 1, &run);
  EXPECT_EQ(run.first, 2);
  EXPECT_EQ(run.end, 10);
  EXPECT_EQ(run.kind, ED_RUN_HIGHLIGHT);
  ed_mark_range(editor_, 0, 9, 0, 0);
  EXPECT_EQ(ed_get_run_count(editor_), 1);
  ed_mark_range(editor_, 0, 10, 0, 0);
  EXPECT_EQ(ed_get_run_count(editor_), 0);
}

// Appending returns the new run's number, counted from 1, so 0 can mean failure. Deleting a run
// moves later ones down: after run 1 goes, the run with value 6 is number 1.
TEST_F(EditorTest, RunListAccess) {
  EXPECT_EQ(ed_append_run(editor_, EditRun{0, 0, 5, ED_RUN_LINK, 0}), 1);
  EXPECT_EQ(ed_append_run(editor_, EditRun{0, 0, 6, ED_RUN_LINK, 0}), 2);
  EditRun run{};
  EXPECT_EQ(ed_get_run(editor_, 0, &run), 0);
  EXPECT_EQ(ed_get_run(editor_, 3, &run), 0);
  ed_set_run_value(editor_, 2, EditRun{0, 1, 9, ED_RUN_LINK, 0});  // other range: no change
  ed_set_run_value(editor_, 1, EditRun{0, 0, 7, ED_RUN_LINK, 0});
  ASSERT_EQ(ed_get_run(editor_, 1, &run), 1);
  EXPECT_EQ(run.value, 7);
  ed_delete_run(editor_, 1);
  ASSERT_EQ(ed_get_run(editor_, 1, &run), 1);
  EXPECT_EQ(run.value, 6);
  pmem_fail_after(0);
  EXPECT_EQ(ed_append_run(editor_, EditRun{0, 0, 8, ED_RUN_LINK, 0}), 0);
  pmem_fail_after(-1);
  EXPECT_EQ(ed_get_run_count(editor_), 1);
}

}  // namespace

namespace {

// What the two callbacks were told, in order of the calls; the test passes its address as their
// data pointer.
struct Reports {
  std::vector<uint32_t> format_changes;
  std::vector<std::vector<int32_t>> states;  // the styles in state 1 and, negated, in state 2
};

void on_format(MemHandle, uint32_t changed, void* data) { static_cast<Reports*>(data)->format_changes.push_back(changed); }

// Looks at style numbers 1 to 64 only, so a test using this must keep its styles within that
// range.
void on_states(MemHandle, MemHandle states, void* data) {
  std::vector<int32_t> seen;
  for (int32_t s = 1; s <= 64; ++s) {
    const int32_t state = txtstyle_get_style_state(states, s);
    if (state) seen.push_back(state == 1 ? s : -s);
  }
  static_cast<Reports*>(data)->states.push_back(seen);
}

// The format callback is called only when the paragraph format differs from the last report, while
// the style states are reported at each notification. Three carets therefore give two format
// reports and three state reports.
TEST_F(EditorTest, OwnerHearsParagraphFormatChangesAndStyleStates) {
  insert("left\rcentred");
  const int32_t centre = txtstyle_add_style(TXTSTYLE_KIND_PARAGRAPH, kEdFile);
  txtstyle_set_alignment(centre, kEdFile, ED_ALIGN_CENTRE);
  ed_append_run(editor_, EditRun{5, 12, centre, ED_RUN_STYLE, 0});
  ed_append_run(editor_, EditRun{1, 3, bold_, ED_RUN_STYLE, 0});
  Reports reports;
  ed_set_format_callback(editor_, on_format, &reports);
  ed_set_style_state_callback(editor_, on_states, &reports);

  select(1, 1);
  ed_notify_owner(editor_);
  ASSERT_EQ(reports.format_changes.size(), 1u);  // the first report names every attribute
  select(2, 2);
  ed_notify_owner(editor_);
  EXPECT_EQ(reports.format_changes.size(), 1u) << "same paragraph format";
  select(7, 7);
  ed_notify_owner(editor_);
  ASSERT_EQ(reports.format_changes.size(), 2u);
  EXPECT_EQ(reports.format_changes[1], TXTSTYLE_ALIGNMENT);

  // Between plain "l" and bold "e": the plain character's styles; inside
  // bold: bold; a selection half bold: mixed.
  ASSERT_EQ(reports.states.size(), 3u);
  EXPECT_EQ(reports.states[0], std::vector<int32_t>{});
  EXPECT_EQ(reports.states[1], std::vector<int32_t>{bold_});
  EXPECT_EQ(reports.states[2], std::vector<int32_t>{centre});
  // Character 2 is bold and character 3 is not, so bold is reported as mixed, shown here as a
  // negative number.
  select(2, 4);
  ed_notify_owner(editor_);
  EXPECT_EQ(reports.states.back(), std::vector<int32_t>{-bold_});

  // The lambda ends the lock on the record before the callback is changed below.
  const int32_t cached = [&] {
    EdLock record(editor_);
    return int32_t{record->cached_selection_style};
  }();
  ASSERT_NE(cached, 0);
  // Taking the callback away also gives up the cached style, whose entry in the style table must
  // no longer be valid.
  ed_set_format_callback(editor_, nullptr, nullptr);
  EXPECT_FALSE(txtstyle_is_valid_style(cached, kEdFile));
}

}  // namespace

namespace {

TEST_F(EditorTest, PastedParagraphRunsFitWholeParagraphs) {
  insert("aaaa\rbbbb");
  const int32_t centre = txtstyle_add_style(TXTSTYLE_KIND_PARAGRAPH, kEdFile);
  txtstyle_set_alignment(centre, kEdFile, ED_ALIGN_CENTRE);
  const int32_t right = txtstyle_add_style(TXTSTYLE_KIND_PARAGRAPH, kEdFile);
  txtstyle_set_alignment(right, kEdFile, ED_ALIGN_RIGHT);
  ed_append_run(editor_, EditRun{0, 5, centre, ED_RUN_STYLE, 0});
  // Two pasted paragraphs in the middle of the first, right-aligned where
  // they came from.
  select(2, 2);
  insert("XX\rYY\r");
  ASSERT_EQ(text(), "aaXX\rYY\raa\rbbbb");
  // The pasted range 2..8 starts in the middle of a paragraph. That first paragraph, 0..5, begins
  // with text that was there before, so it stays centred and the right-aligned run is cut back to
  // 5..8, the whole paragraph "YY". Where the two runs overlap, the later one decides.
  ed_append_run(editor_, EditRun{2, 8, right, ED_RUN_STYLE, 0});
  {
    EdLock record(editor_);
    edstyle_fit_paragraph_runs(record.get(), 2, 8);
  }
  EXPECT_EQ(style_runs(), (std::vector<StyledRun>{{0, 11, 3, 0, 0}, {5, 8, 3, 0, 0}}));
  EXPECT_EQ(txtstyle_get_alignment(edstyle_span_style_at(editor_, 3), kEdFile), ED_ALIGN_CENTRE);
  EXPECT_EQ(txtstyle_get_alignment(edstyle_span_style_at(editor_, 6), kEdFile), ED_ALIGN_RIGHT);
  EXPECT_EQ(txtstyle_get_alignment(edstyle_span_style_at(editor_, 9), kEdFile), ED_ALIGN_CENTRE);
}

// The range joins the interactive runs that contain the position: 2..5 and 4..7 give 2..7 at 4. At
// 2 only the first run counts, and it is not extended through its neighbour. The bold run is not
// interactive and adds nothing.
TEST_F(EditorTest, HotRangeSpansTheInteractiveRuns) {
  insert("0123456789");
  const int32_t hot = txtstyle_add_style(TXTSTYLE_KIND_CHARS, kEdFile);
  txtstyle_set_interactivity(hot, kEdFile, 1);
  const int32_t hot2 = txtstyle_add_style(TXTSTYLE_KIND_CHARS, kEdFile);
  txtstyle_set_interactivity(hot2, kEdFile, 2);
  ed_append_run(editor_, EditRun{2, 5, hot, ED_RUN_STYLE, 0});
  ed_append_run(editor_, EditRun{4, 7, hot2, ED_RUN_STYLE, 0});
  ed_append_run(editor_, EditRun{0, 9, bold_, ED_RUN_STYLE, 0});
  int32_t start = 0, end = 0;
  ASSERT_EQ(edstyle_find_hot_range(editor_, 4, &start, &end), 1);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 7);
  ASSERT_EQ(edstyle_find_hot_range(editor_, 2, &start, &end), 1);
  EXPECT_EQ(end, 5);
  // A run's end lies outside it, so 7 finds nothing, and at 1 there is only the bold run.
  EXPECT_EQ(edstyle_find_hot_range(editor_, 7, &start, &end), 0);
  EXPECT_EQ(edstyle_find_hot_range(editor_, 1, &start, &end), 0);
}

}  // namespace
