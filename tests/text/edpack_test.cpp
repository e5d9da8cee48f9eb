// Packing editors into styled-text blocks and unpacking blocks into new and
// existing editors, old blocks included, with the test face's metrics.
#include "text/edpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "edpack_util.h"
#include "edtest_util.h"
#include "core/set.h"
#include "text/ed.h"
#include "text/edlayout.h"
#include "text/edstyle.h"
#include "graphics/pigfmt.h"

namespace {

using edpacktest::Block;
using edpacktest::Bytes;
using edpacktest::OldBlock;

// Runs editors through edpack_pack and back through the unpacking calls, and feeds hand-made
// current and old blocks to the same calls. The fixture's helpers make editors, set selections and
// runs directly in the edit record, and copy text, runs and packed bytes out for comparison.
// Handles passed through made() are destroyed in TearDown, so tests need not clean up after a
// failed assertion. A run added by hand does not lay the text out again; tests that depend on its
// metrics call ed_relayout before packing.
class EdpackTest : public edtest::EditorTest {
 protected:
  void TearDown() override {
    // The editors go first, while what the base fixture set up is still there.
    for (MemHandle e : made_) ed_destroy(e);
    EditorTest::TearDown();
  }
  // Records a handle for TearDown and passes it on; 0, the result of a refused block, is not
  // recorded.
  MemHandle made(MemHandle e) {
    if (e) made_.push_back(e);
    return e;
  }
  void forget(MemHandle e) { std::erase(made_, e); }

  // A new editor holding the text, laid out.
  MemHandle text_editor(const std::string& text, const Rect& display = {10, 20, 210, 120}) {
    // The layout rectangle reaches down to 32000, while the display rectangle is only the visible
    // part.
    MemHandle e = made(ed_create({display.left, display.top, display.right, 32000}, display, kFile, 0));
    EXPECT_NE(e, 0u);
    ed_insert_text(e, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    ed_relayout(e, 0, nullptr, 0, 1, 0);
    return e;
  }
  // Sets the anchor along with the selection, so no anchor from an earlier selection remains.
  // Equal start and end make a caret.
  void select(MemHandle e, int32_t start, int32_t end) {
    with_tables(e, [&](EditRecord* r) {
      r->selection_start = r->anchor_start = static_cast<int16_t>(start);
      r->selection_end = r->anchor_end = static_cast<int16_t>(end);
      return 0;
    });
  }
  void add_run(MemHandle e, int16_t first, int16_t end, int32_t value, uint8_t kind = ED_RUN_STYLE) {
    ASSERT_NE(ed_append_run(e, EditRun{first, end, value, kind, 0}), 0);
    // The run was put in behind the line index's back, so the index must be dropped before it is
    // used again.
    edstyle_invalidate_line_index(e);
  }
  // Copies the packed block into a vector and frees it, as the caller owns the handle. The size
  // reported must equal the size of the memory block. An empty result means packing failed.
  Bytes pack(MemHandle e, int32_t start, int32_t end, int32_t clipboard = 0) {
    int32_t size = 0;
    MemHandle block = edpack_pack(e, start, end, clipboard, &size);
    EXPECT_NE(block, 0u);
    if (!block) return {};
    EXPECT_EQ(static_cast<size_t>(size), pmem_size(block));
    Bytes out(static_cast<const uint8_t*>(pmem_lock(block)), static_cast<const uint8_t*>(pmem_lock(block)) + size);
    // Each end of the range above took its own lock, hence two unlocks before the free.
    pmem_unlock(block), pmem_unlock(block);
    pmem_free(block);
    return out;
  }
  MemHandle unpack_new(const Bytes& b) {
    return made(edpack_unpack_new(b.data(), static_cast<int32_t>(b.size()), kFile, 0));
  }
  // A handle of 0 in *e asks for a new editor; otherwise the block goes in at the selection of the
  // editor given.
  int32_t unpack_into(const Bytes& b, MemHandle* e) {
    return edpack_unpack(b.data(), static_cast<int32_t>(b.size()), e, kFile);
  }
  // Returns a copy, so the result stays valid while later calls change the editor.
  std::string text(MemHandle e) {
    return with_tables(e, [](EditRecord* r) { return std::string(r->text_address, r->text_address + r->length); });
  }
  std::vector<EditRun> runs(MemHandle e) {
    return with_tables(e, [](EditRecord* r) { return std::vector<EditRun>(r->run_address, r->run_address + r->run_count); });
  }
  template <typename Fn>
  auto record(MemHandle e, Fn fn) {
    return with_tables(e, fn);
  }
  static int32_t g16(const Bytes& b, size_t at) { return pigfmt_get16(b.data() + at); }
  static int32_t g32(const Bytes& b, size_t at) { return pigfmt_get32(b.data() + at); }

 private:
  std::vector<MemHandle> made_;
};

// Compares all but the last field of a run.
bool same_run(const EditRun& a, const EditRun& b) {
  return a.first == b.first && a.end == b.end && a.value == b.value && a.kind == b.kind;
}

TEST_F(EdpackTest, TheHeaderAndTheSectionsInTheirOrder) {
  const int32_t bold = style(12, 0, {}, 1);
  MemHandle e = text_editor("Hello world");
  add_run(e, 0, 5, bold);
  add_run(e, 6, 11, 0x1234, ED_RUN_LINK);
  ed_relayout(e, 0, nullptr, 0, 1, 0);
  const Bytes b = pack(e, 0, 11);
  ASSERT_GE(b.size(), 76u);
  EXPECT_EQ(g32(b, 0), 9);
  EXPECT_EQ((std::vector<int32_t>{g16(b, 4), g16(b, 6), g16(b, 8), g16(b, 10)}), (std::vector<int32_t>{10, 20, 210, 120}));
  EXPECT_EQ((std::vector<int32_t>{g16(b, 12), g16(b, 14), g16(b, 16), g16(b, 18)}),
            (std::vector<int32_t>{10, 20, 210, 32000}));
  EXPECT_EQ(g16(b, 22), 0x7000);
  EXPECT_EQ(g16(b, 24), ED_DRAW_OPAQUE);
  EXPECT_EQ(g32(b, 42), 0xFFFFFF);
  EXPECT_EQ(g16(b, 48), 1);
  // Each section's start is found by adding up these sizes, since the header stores sizes and not
  // offsets.
  const int32_t spans = g32(b, 26), lines = g32(b, 60), runs = g32(b, 64), styles = g32(b, 68), chars = g32(b, 38);
  const int32_t span_count = record(e, [](EditRecord* r) { return r->span_count; });
  const int32_t line_count = record(e, [](EditRecord* r) { return r->line_count; });
  EXPECT_EQ(spans, 2 + 8 * span_count);
  EXPECT_EQ(g16(b, 76), 8) << "the span element size";
  // One entry more than there are lines: the last one closes the list at the end of the text.
  EXPECT_EQ(lines, 8 * (line_count + 1));
  // Two runs of 10 bytes each, the style and the link.
  EXPECT_EQ(runs, 20);
  EXPECT_EQ(styles, 0) << "only clipboard blocks carry styles";
  EXPECT_EQ(chars, 11);
  const size_t text_at = 76u + spans + lines + runs + styles;
  EXPECT_EQ(std::string(b.begin() + static_cast<std::ptrdiff_t>(text_at), b.begin() + static_cast<std::ptrdiff_t>(text_at) + 11),
            "Hello world");
  // Adding 1 and clearing the lowest bit rounds up to an even size and leaves an even total alone.
  EXPECT_EQ(b.size(), (text_at + 11 + 1) & ~size_t{1}) << "an odd total is padded with one byte";
  EXPECT_EQ(b.size() % 2, 0u);
  const size_t run_at = 76u + spans + lines;
  EXPECT_EQ(g16(b, run_at), 0);
  EXPECT_EQ(g16(b, run_at + 2), 5);
  EXPECT_EQ(g32(b, run_at + 4), bold);
  EXPECT_EQ(b[run_at + 8], ED_RUN_STYLE);

  // The clipboard leaves the link out and carries the styles used.
  const Bytes clip = pack(e, 0, 11, 1);
  // Only the 10 bytes of the style run remain.
  EXPECT_EQ(g32(clip, 64), 10);
  EXPECT_GT(g32(clip, 68), 0);
  EXPECT_EQ(g16(clip, 76 + g32(clip, 26) + g32(clip, 60) + g32(clip, 64)), TXTSTYLE_VERSION);
}

TEST_F(EdpackTest, AWholeTextRoundTripsWithItsLines) {
  const int32_t bold = style(12, 0, {}, 1);
  MemHandle e = text_editor("One two three four five six seven eight nine ten", {0, 0, 100, 200});
  add_run(e, 4, 7, bold);
  ed_relayout(e, 0, nullptr, 0, 1, 0);
  // The text has 48 characters, so the end of 100 also shows that the range is cut to the text.
  // The range then counts as the whole text, and its lines are written.
  const Bytes b = pack(e, 0, 100);
  MemHandle back = unpack_new(b);
  ASSERT_NE(back, 0u);
  EXPECT_EQ(text(back), text(e));
  ASSERT_EQ(runs(back).size(), 1u);
  EXPECT_TRUE(same_run(runs(back)[0], EditRun{4, 7, bold, ED_RUN_STYLE, 0}));
  EXPECT_EQ(record(back, [](EditRecord* r) { return r->layout_from; }), ED_LAYOUT_DONE) << "the stored lines are used";
  EXPECT_EQ(firsts(back), firsts(e));

  // A part of the text has no lines: it is laid out afresh.
  const Bytes part = pack(e, 4, 13);
  // Stored lines hold positions and tops of the full text, which would be wrong for a part of it.
  EXPECT_EQ(g32(part, 60), 0);
  MemHandle piece = unpack_new(part);
  ASSERT_NE(piece, 0u);
  EXPECT_EQ(text(piece), "two three");
  EXPECT_EQ(record(piece, [](EditRecord* r) { return r->layout_from; }), ED_LAYOUT_ALL);
  ASSERT_EQ(runs(piece).size(), 1u);
  // Positions are taken relative to the start of the range: the run from 4 to 7 less 4 is 0 to 3.
  EXPECT_TRUE(same_run(runs(piece)[0], EditRun{0, 3, bold, ED_RUN_STYLE, 0}));
}

TEST_F(EdpackTest, StoredLinesAreUsedOnlyWhenTheyRiseToTheTextLength) {
  Block good;
  good.text = "ab";
  // The first entry begins the only line at 0 with top 20; the second closes at 2, the text
  // length, with top 42.
  good.lines = {{0, 20, 10, 36}, {2, 42, 10, 42}};
  MemHandle kept = unpack_new(good.bytes());
  ASSERT_NE(kept, 0u);
  EXPECT_EQ(record(kept, [](EditRecord* r) { return r->layout_from; }), ED_LAYOUT_DONE);
  const std::vector<std::vector<edpacktest::Line>> bad = {
      {{0, 20, 10, 36}, {1, 42, 10, 42}},                    // ends before the text's end
      {{0, 20, 10, 36}, {2, 42, 10, 42}, {1, 60, 10, 60}},   // falls back
      {{1, 20, 10, 36}, {2, 42, 10, 42}},                    // does not begin at 0
      {{0, 20, 10, 36}},                                     // no closing entry
      {{0, 20, 10, 36}, {1, 10, 10, 42}, {2, 42, 10, 42}},   // a top above the one before
  };
  for (const auto& lines : bad) {
    Block b = good;
    b.lines = lines;
    MemHandle e = unpack_new(b.bytes());
    // Bad lines do not make the block damaged, because they can be worked out again from the text.
    // The editor is still made, only marked for a full layout.
    ASSERT_NE(e, 0u) << lines.size();
    EXPECT_EQ(record(e, [](EditRecord* r) { return r->layout_from; }), ED_LAYOUT_ALL) << lines.size();
    ed_relayout(e, 0, nullptr, 0, 0, 0);
    EXPECT_EQ(firsts(e).back(), 2) << "laid out afresh";
  }
}

TEST_F(EdpackTest, LinesWhoseTopsPass16BitsAreNotWritten) {
  // The stored top is a signed 16-bit number, so 32767 is the largest it can hold; the editor at
  // 30000 below stays under that.
  MemHandle e = text_editor("Far down", {0, 40000, 100, 40100});
  const Bytes b = pack(e, 0, 8);
  EXPECT_EQ(g32(b, 60), 0) << "a top of 40000 does not fit the stored field";
  MemHandle near = text_editor("Near", {0, 30000, 100, 30100});
  EXPECT_GT(g32(pack(near, 0, 4), 60), 0);
}

TEST_F(EdpackTest, PastingIntoABoldRunKeepsTheRestBold) {
  const int32_t bold = style(12, 0, {}, 1);
  MemHandle e = text_editor("AAAA");
  add_run(e, 0, 4, bold);
  MemHandle source = text_editor("xy");
  const Bytes b = pack(source, 0, 2, 1);
  select(e, 2, 2);
  MemHandle target = e;
  ASSERT_EQ(unpack_into(b, &target), 1);
  EXPECT_EQ(target, e);
  EXPECT_EQ(text(e), "AAxyAA");
  std::vector<EditRun> r = runs(e);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(same_run(r[0], EditRun{0, 2, bold, ED_RUN_STYLE, 0}));
  // The run from 0 to 4 is split at the caret, and its second half moves right by the two pasted
  // characters, from 2 to 4 up to 4 to 6. The pasted text stays plain, as it was in its source.
  EXPECT_TRUE(same_run(r[1], EditRun{4, 6, bold, ED_RUN_STYLE, 0}));
  // Both ends in one number: 404 is a caret at 4, just after the pasted text.
  EXPECT_EQ(record(e, [](EditRecord* x) { return x->selection_start * 100 + x->selection_end; }), 404);
}

TEST_F(EdpackTest, AnEmptyRangeCarriesTheTypingStyles) {
  const int32_t bold = style(12, 0, {}, 1);
  MemHandle e = text_editor("AAAA");
  add_run(e, 0, 4, bold);
  // With no characters to carry a run, the style at the caret goes along as the style for what is
  // typed next.
  const Bytes b = pack(e, 2, 2, 1);
  EXPECT_EQ(g32(b, 38), 0);
  MemHandle target = text_editor("plain");
  select(target, 5, 5);
  ASSERT_EQ(unpack_into(b, &target), 1);
  EXPECT_EQ(text(target), "plain");
  EXPECT_TRUE(runs(target).empty()) << "no characters, no runs";
  record(target, [&](EditRecord* r) {
    EXPECT_EQ(r->pending_valid, 1);
    EXPECT_EQ(set_count(r->pending_styles), 1u);
    // EXPECT_EQ lets the test go on after a failure, so the count is checked again before an
    // element is fetched.
    if (set_count(r->pending_styles) == 1) {
      // The styles are compared by content, since unpacking may give the pasted style another
      // number than bold. A result of 0 means no difference.
      EXPECT_EQ(txtstyle_compare_styles(set_get(r->pending_styles, 1), kFile, bold, kFile), 0u)
          << "the clipboard's copy of the bold style";
    }
    return 0;
  });
}

TEST_F(EdpackTest, UnpackingNeverGrowsTheTextPastItsMaximum) {
  MemHandle e = text_editor(std::string(ED_MAX_LENGTH - 3, 'a'));
  // A caret replaces nothing, so the room left is exactly three characters: four are one too many,
  // and three fill the text to its maximum.
  select(e, 5, 5);
  Block b;
  b.text = "abcd";
  MemHandle target = e;
  EXPECT_EQ(unpack_into(b.bytes(), &target), 0) << "refused whole";
  EXPECT_EQ(record(e, [](EditRecord* r) { return r->length; }), ED_MAX_LENGTH - 3);
  b.text = "abc";
  EXPECT_EQ(unpack_into(b.bytes(), &target), 1) << "what fits goes in";
  EXPECT_EQ(record(e, [](EditRecord* r) { return r->length; }), ED_MAX_LENGTH);
}

TEST_F(EdpackTest, DamagedBlocksGiveNoEditorAndLeaveAnEditorAsItWas) {
  // Taken before any editor exists, so the count after the refusals shows whether a half-built
  // editor was left allocated.
  const size_t live = pmem_live_blocks();
  Block b;
  b.runs = {{0, 9, 5, 1}};  // past the text
  EXPECT_EQ(unpack_new(b.bytes()), 0u);
  Bytes v7 = Block{}.bytes();
  // The version is stored low byte first and its other bytes are zero, so one byte is enough to
  // change it.
  v7[0] = 7;
  EXPECT_EQ(unpack_new(v7), 0u);
  v7[0] = 8;
  EXPECT_EQ(unpack_new(v7), 0u);
  EXPECT_EQ(pmem_live_blocks(), live) << "nothing was left behind";
  MemHandle e = text_editor("keep");
  MemHandle target = e;
  EXPECT_EQ(unpack_into(b.bytes(), &target), 0);
  EXPECT_EQ(target, e);
  EXPECT_EQ(text(e), "keep");
}

TEST_F(EdpackTest, PoolSlotsOfEmbeddedExpressionsAreCleared) {
  Block b;
  b.text = "{x} {y}";
  // One negative value and one positive one: only the negative value is reset to 0 on unpacking.
  b.runs = {{0, 3, -4, ED_RUN_EMBEDDED}, {4, 7, 3, ED_RUN_EMBEDDED}};
  MemHandle e = unpack_new(b.bytes());
  ASSERT_NE(e, 0u);
  std::vector<EditRun> r = runs(e);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(int32_t{r[0].value}, 0) << "a pool slot means nothing outside the session that made it";
  EXPECT_EQ(int32_t{r[1].value}, 3) << "a stored slot stays";
}

TEST_F(EdpackTest, OldBlocksConvert) {
  OldBlock old;
  old.version = 3;
  old.text = "Old text";
  MemHandle e = unpack_new(old.bytes());
  ASSERT_NE(e, 0u);
  EXPECT_EQ(text(e), "Old text");
  EXPECT_EQ(record(e, [](EditRecord* r) { return r->background; }), 0xFF00FFu) << "version 1 on stores the background";
  old.version = 0;
  MemHandle white = unpack_new(old.bytes());
  ASSERT_NE(white, 0u);
  EXPECT_EQ(record(white, [](EditRecord* r) { return r->background; }), 0xFFFFFFu);
}

TEST_F(EdpackTest, OldPlaceholdersBecomeMarkersOfTheirSlots) {
  OldBlock old;
  old.text = "Score: 12 of 30";
  // The placeholders cover "12" at 7 and "30" at 13. Replacing "12" by one brace shortens the text
  // by one, so the second marker ends up at 12.
  old.places = {{7, 2, 3, {}, 0}, {13, 2, EDPACK_OLD_NO_SLOT, {}, 0}};
  MemHandle e = unpack_new(old.bytes());
  ASSERT_NE(e, 0u);
  EXPECT_EQ(text(e), "Score: { of {") << "each covered text becomes one brace";
  std::vector<EditRun> markers;
  for (const EditRun& r : runs(e))
    if (r.kind == ED_RUN_EMBEDDED) markers.push_back(r);
  ASSERT_EQ(markers.size(), 2u);
  // Sorted by position, so that the test does not depend on the order of the run table.
  std::sort(markers.begin(), markers.end(), [](const EditRun& a, const EditRun& b) { return a.first < b.first; });
  EXPECT_TRUE(same_run(markers[0], EditRun{7, 8, 3, ED_RUN_EMBEDDED, 0}));
  EXPECT_TRUE(same_run(markers[1], EditRun{12, 13, 0, ED_RUN_EMBEDDED, 0})) << "slot 9000 is none";
}

TEST_F(EdpackTest, ANarrowOldFieldIsWidenedByItsAlignment) {
  // The stored field is 20 wide. Alignments 0 and 3 move the right edge to give a width of 30, and
  // 2 moves the left edge for the same width. Alignment 1 moves both edges by 6, giving 32. The
  // display and layout rectangles must move alike.
  struct Case {
    int16_t alignment;
    Rect display, layout;
  } cases[] = {
      {0, {100, 20, 130, 60}, {100, 20, 130, 32000}},
      {3, {100, 20, 130, 60}, {100, 20, 130, 32000}},
      {1, {94, 20, 126, 60}, {94, 20, 126, 32000}},
      {2, {90, 20, 120, 60}, {90, 20, 120, 32000}},
  };
  for (const Case& c : cases) {
    OldBlock old;
    old.version = 2;
    old.alignment = c.alignment;
    old.display = {100, 20, 120, 60};
    old.layout = {100, 20, 120, 32000};
    MemHandle e = unpack_new(old.bytes());
    ASSERT_NE(e, 0u) << c.alignment;
    record(e, [&](EditRecord* r) {
      EXPECT_EQ(r->display.left, c.display.left) << c.alignment;
      EXPECT_EQ(r->display.right, c.display.right) << c.alignment;
      EXPECT_EQ(r->layout.left, c.layout.left) << c.alignment;
      EXPECT_EQ(r->layout.right, c.layout.right) << c.alignment;
      return 0;
    });
  }
}

TEST_F(EdpackTest, AnOldBlockGoesIntoAnExistingEditorAtItsSelection) {
  OldBlock old;
  old.version = 5;
  old.text = "OLD";
  MemHandle e = text_editor("new text");
  // The caret after "new" is where the old text must appear.
  select(e, 3, 3);
  MemHandle target = e;
  ASSERT_EQ(unpack_into(old.bytes(), &target), 1);
  EXPECT_EQ(target, e) << "the editor given is kept";
  EXPECT_EQ(text(e), "newOLD text");
}

// Damaged blocks of every version unpacked into new and existing editors:
// never a fault, and an editor that refused keeps its text.
TEST_F(EdpackTest, SeededDamageNeverFaults) {
  std::vector<Bytes> seeds;
  Block current;
  current.text = "Hello world";
  current.spans = {{0, 0, 2, 0}, {6, 0, 2, 1}};
  current.lines = {{0, 20, 10, 32}, {11, 35, 10, 35}};
  // These runs overlap and are of different kinds, so damage can strike several ways of reading a
  // run's value.
  current.runs = {{0, 5, 2, 1}, {6, 11, 3, 2}, {3, 4, -1, 4}, {1, 2, 0xFF, 6}};
  seeds.push_back(current.bytes());
  for (int32_t version = 0; version <= 6; ++version) {
    OldBlock b;
    b.version = version;
    b.text = "one two three";
    b.styles = {{0, 0, 0, "Arial", 16, 1}, {4}};
    b.tabs = {30, -60};
    b.places = {{0, 2, 9000, {}, 0}, {8, 5, 3, {}, 1}};
    seeds.push_back(b.bytes());
  }
  std::mt19937 random(1618);
  // One editor takes blocks from all rounds, so whatever an accepted damaged block leaves in it
  // has to withstand the next ones.
  MemHandle existing = text_editor("existing");
  int32_t accepted = 0;
  for (const Bytes& seed : seeds) {
    for (int32_t round = 0; round < 200; ++round) {
      Bytes b = seed;
      for (int32_t i = 1 + static_cast<int32_t>(random() % 3); i > 0; --i) {
        const size_t at = random() % b.size();
        // One change in five cuts the block, keeping at least one byte so that the next position
        // can still be drawn.
        if (random() % 5 == 0) b.resize(at + 1);
        else b[at] = static_cast<uint8_t>(random());
      }
      // An allocation of exactly the block's size lets a memory checker catch a read just past the
      // end.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
      std::copy(b.begin(), b.end(), exact.get());
      MemHandle fresh = 0;
      if (edpack_unpack(exact.get(), static_cast<int32_t>(b.size()), &fresh, kFile)) {
        ++accepted;
        // Laying out makes use of the spans and runs just taken over, so bad values that got
        // through would show here and not in some later test.
        ed_relayout(fresh, 0, nullptr, 0, 1, 0);
        ed_destroy(fresh);
      }
      const std::string before = text(existing);
      // The caret may also be at the very end, hence one more position than there are characters.
      const auto caret = static_cast<int32_t>(random() % (before.size() + 1));
      select(existing, caret, caret);
      MemHandle target = existing;
      if (!edpack_unpack(exact.get(), static_cast<int32_t>(b.size()), &target, kFile)) {
        // A refusal must come before the first change to the text. The accepted case has no fixed
        // result to compare with, as the damage may have altered the characters.
        EXPECT_EQ(text(existing), before);
      }
      // Without this, accepted blocks would pile up over the rounds and could reach the maximum
      // length, and refusals would then come from a full editor and not from the damage.
      if (text(existing).size() > 100) {  // keep the text short
        select(existing, 0, static_cast<int32_t>(text(existing).size()));
        ed_delete_selection(existing);
      }
    }
  }
  // Guards against a test that passes because every block was refused at once; only blocks
  // accepted into new editors are counted.
  EXPECT_GT(accepted, 50);
}

}  // namespace
