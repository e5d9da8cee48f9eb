// Line layout with the test face: line breaks, the closing entry, line
// spacing, alignment and justified spacing, tabs and decimal tabs,
// superscripts, caret rectangles, hit testing and the line table's limit.
#include "text/edlayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alert_util.h"
#include "text/edtest_util.h"
#include "platform/pmodal.h"

namespace {

// Display 80 pixels wide from x 10: ten characters of 8 pixels at 12 points.
constexpr Rect kEdlayoutDisplay{10, 20, 90, 400};

class EdLayoutTest : public edtest::EditorTest {
 protected:
  // Caret x of each position.
  std::vector<int32_t> caret_xs(MemHandle h, int32_t from, int32_t to, int32_t trailing = 0) {
    return with_tables(h, [&](EditRecord* r) {
      std::vector<int32_t> out;
      for (int32_t p = from; p <= to; ++p) {
        Rect c{};
        edcalc_position_rect(r, p, &c, trailing);
        out.push_back(c.left);
      }
      return out;
    });
  }
  int32_t caret_at_line_end(MemHandle h) {
    return with_tables(h, [](EditRecord* r) { return r->caret_at_line_end; });
  }
};

TEST_F(EdLayoutTest, LinesBreakBetweenWordsAndAtCarriageReturns) {
  const int32_t plain = style(12);
  struct Case {
    std::string text;
    int32_t width;
    std::vector<int32_t> firsts;  // of every line and of the closing entry
  } cases[] = {
      {"", 80, {0, 0}},                               // an empty text has one empty line
      {"ab\r", 80, {0, 3, 3}},                        // a final carriage return is followed by an empty line
      {"ab\rcd", 80, {0, 3, 5}},
      {"\r\r", 80, {0, 1, 2, 2}},
      {"aaaa bbbb cccc", 80, {0, 10, 14}},            // blanks after the break stay on the line
      {"aaaa bbb   cccc", 80, {0, 11, 15}},
      {"abcdefghijklmnop", 80, {0, 10, 16}},          // a word wider than the line breaks between characters
      {"abc", 5, {0, 1, 2, 3}},                       // a character wider than the line still makes one
      {"aaaaaaaaaa", 80, {0, 10}},                    // a word ending exactly at the edge fits
  };
  for (const Case& c : cases) {
    const MemHandle h = editor(c.text, {10, 20, 10 + c.width, 400}, {{0, plain}});
    ed_relayout(h, 0, nullptr, 0, 1, 0);
    EXPECT_EQ(firsts(h), c.firsts) << "\"" << c.text << "\"";
    const std::vector<LineEntry> l = lines(h);
    for (size_t i = 0; i < l.size(); ++i) {
      const int32_t top = l[i].top;  // copied out: the entry is packed
      EXPECT_EQ(top, 20 + 22 * static_cast<int32_t>(i)) << c.text << " " << i;
    }
  }
}

TEST_F(EdLayoutTest, LineSpacingCodes) {
  const int32_t big = style(12);   // ascent 16 + descent 4 + leading 2 = 22
  const int32_t small = style(6);  // 8 + 2 + 1 = 11
  struct Case {
    int16_t spacing;
    int32_t points;
    int32_t height;
  } cases[] = {
      {0x7000, 12, 22}, {0x7001, 12, 33}, {0x7002, 12, 44}, {3, 12, 25},  {0, 12, 22},
      {0x7000, 6, 12},  {0x7001, 6, 18},  {0x7002, 6, 24},  {3, 6, 14},   // half lines round the height up to even
  };
  for (const Case& c : cases) {
    const MemHandle h = editor("a\rb\rc", kEdlayoutDisplay, {{0, c.points == 12 ? big : small}});
    with_tables(h, [&](EditRecord* r) { return r->line_spacing = c.spacing; });
    const int32_t bottom = ed_relayout(h, 0, nullptr, 0, 1, 0);
    const std::vector<LineEntry> l = lines(h);
    ASSERT_EQ(l.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(+l[i + 1].top - +l[i].top, c.height) << c.spacing << " " << c.points;
    EXPECT_EQ(bottom, 20 + 3 * c.height);
    EXPECT_EQ(+l[0].baseline, 20 + (c.points == 12 ? 16 : 8));
  }
}

TEST_F(EdLayoutTest, TheTallestSpanSetsTheLineAndSuperscriptsRise) {
  const int32_t small = style(6);
  const int32_t big = style(12);
  const int32_t super = style(6, 0, {}, 0x20);
  const int32_t sub = style(6, 0, {}, 0x40);
  // "aa" small, "bb" big, "cc" superscript, then a subscript line.
  const MemHandle h = editor("aabbcc\rdd", kEdlayoutDisplay, {{0, small}, {2, big}, {4, super}, {7, small}, {8, sub}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  const std::vector<LineEntry> l = lines(h);
  // The superscript rises by half the ascent of the span before it (16 / 2)
  // and needs 8 + 8 above the baseline: the big span's 16 still sets it.
  EXPECT_EQ(+l[0].baseline, 20 + 16);
  EXPECT_EQ(+l[1].top, 20 + 22);
  // The subscript sinks by half the small span's ascent: descent 3 + 4.
  EXPECT_EQ(+l[1].baseline, +l[1].top + 8);
  EXPECT_EQ(+l[2].top - +l[1].top, 2 * ((8 + 3 + 4 + 1) / 2));
  with_tables(h, [](EditRecord* r) {
    EXPECT_EQ(+r->spans[2].vertical_offset, 8);
    EXPECT_EQ(+r->spans[4].vertical_offset, -4);
    EXPECT_EQ(+r->spans[0].vertical_offset, 0);
    return 0;
  });
}

TEST_F(EdLayoutTest, AlignmentPlacesTheLine) {
  struct Case {
    int32_t alignment;
    int32_t x;
  } cases[] = {{0, 10}, {1, 10 + 32}, {2, 10 + 64}, {3, 10}};
  for (const Case& c : cases) {
    const MemHandle h = editor("ab", kEdlayoutDisplay, {{0, style(12, c.alignment)}});
    ed_relayout(h, 0, nullptr, 0, 1, 0);
    EXPECT_EQ(+lines(h)[0].x, c.x) << c.alignment;
  }
}

TEST_F(EdLayoutTest, JustifiedLinesSpreadTheSpareWidthOverTheirBlanks) {
  // Width 79: "aa bb cc " is 72 pixels of which 64 before the trailing
  // blank; the spare 15 goes 8 then 7 to the two inner blanks. The last
  // line of the paragraph keeps its natural spacing.
  const MemHandle h = editor("aa bb cc dd ee", {10, 20, 89, 400}, {{0, style(12, 3)}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  EXPECT_EQ(firsts(h), (std::vector<int32_t>{0, 9, 14}));
  EXPECT_EQ(caret_xs(h, 0, 8), (std::vector<int32_t>{10, 18, 26, 42, 50, 58, 73, 81, 89}));
  EXPECT_EQ(caret_xs(h, 9, 14), (std::vector<int32_t>{10, 18, 26, 34, 42, 50}));
  // A click on the middle of the widened blank still rounds to its edges.
  int32_t justified = 0;
  EXPECT_EQ(ed_hit_test(h, 0, 26 + 7, 25, ED_HIT_NEAREST, &justified), 2);
  EXPECT_EQ(justified, 1);
  EXPECT_EQ(ed_hit_test(h, 0, 26 + 9, 25, ED_HIT_NEAREST, nullptr), 3);
}

TEST_F(EdLayoutTest, TabsGoToTheNextStopAndDecimalTabsAlignThePoint) {
  // Stops at 40 and a decimal stop at 100 from the display's left (10).
  const int32_t tabbed = style(12, 0, {40, -100}, 0);
  const MemHandle h = editor("a\tb\t12.5", {10, 20, 130, 400}, {{0, tabbed}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  EXPECT_EQ(firsts(h), (std::vector<int32_t>{0, 8}));
  // b at the stop 50; "12" ends at the decimal stop 110, so the point is there.
  EXPECT_EQ(caret_xs(h, 0, 8), (std::vector<int32_t>{10, 18, 50, 58, 94, 102, 110, 118, 126}));

  // "abcdefghijkl" ends at 106, past the only stop (50): the line ends
  // before the tab, which starts the next line and goes to that stop.
  const MemHandle none = editor("abcdefghijkl\tx", {10, 20, 130, 400}, {{0, style(12, 0, {40}, 0)}});
  ed_relayout(none, 0, nullptr, 0, 1, 0);
  EXPECT_EQ(firsts(none), (std::vector<int32_t>{0, 12, 14}));
  EXPECT_EQ(caret_xs(none, 12, 14), (std::vector<int32_t>{10, 50, 58}));

  // A line that starts with a tab whose stops all lie beyond the right
  // edge still takes the tab (as a blank): every line holds a character.
  const MemHandle beyond = editor("\tab", kEdlayoutDisplay, {{0, style(12, 0, {200}, 0)}});
  ed_relayout(beyond, 0, nullptr, 0, 1, 0);
  EXPECT_EQ(edcalc_last_error(), 0);
  EXPECT_EQ(firsts(beyond), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(caret_xs(beyond, 0, 3), (std::vector<int32_t>{10, 18, 26, 34}));

  // A paragraph without stops takes a tab as one blank.
  const MemHandle blank = editor("a\tb", kEdlayoutDisplay, {{0, style(12)}});
  ed_relayout(blank, 0, nullptr, 0, 1, 0);
  EXPECT_EQ(caret_xs(blank, 0, 3), (std::vector<int32_t>{10, 18, 26, 34}));
}

TEST_F(EdLayoutTest, HitTestsRoundToTheNearerHalfOfACharacter) {
  const MemHandle h = editor("abc\rde", kEdlayoutDisplay, {{0, style(12)}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  struct Case {
    int32_t x, y, mode, result;
  } cases[] = {
      {10 + 3, 25, ED_HIT_NEAREST, 0},   // left of the middle of "a": before it
      {10 + 4, 25, ED_HIT_NEAREST, 0},   // on the middle
      {10 + 5, 25, ED_HIT_NEAREST, 1},   // right of the middle: after it
      {10 + 13, 25, ED_HIT_NEAREST, 2},
      {10 + 5, 25, ED_HIT_EXACT, 0},     // exact: the character under the point
      {10 + 5, 25, ED_HIT_EXACT_ROUNDED, 1},
      {10 + 60, 25, ED_HIT_NEAREST, 3},  // right of a line's end: before its carriage return
      {10 + 60, 25, ED_HIT_EXACT, -1},
      {5, 25, ED_HIT_NEAREST, 0},        // left of the line
      {5, 45, ED_HIT_NEAREST, 4},
      {5, 45, ED_HIT_EXACT, -1},
      {20, 10, ED_HIT_NEAREST, 0},       // above the text
      {20, 10, ED_HIT_EXACT, -1},
      {20, 70, ED_HIT_NEAREST, 6},       // below it
      {20, 70, ED_HIT_EXACT, -1},
      {10 + 60, 45, ED_HIT_NEAREST, 6},  // right of the last line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ed_hit_test(h, 0, c.x, c.y, c.mode, nullptr), c.result) << c.x << ", " << c.y << " mode " << c.mode;
    EXPECT_EQ(caret_at_line_end(h), 0);
  }
}

TEST_F(EdLayoutTest, AClickRightOfAWrappedLineKeepsTheCaretAtItsEnd) {
  const MemHandle h = editor("aaaa bbbb cccc", kEdlayoutDisplay, {{0, style(12)}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  ASSERT_EQ(firsts(h), (std::vector<int32_t>{0, 10, 14}));
  EXPECT_EQ(ed_hit_test(h, 0, 200, 25, ED_HIT_NEAREST, nullptr), 10);
  EXPECT_EQ(caret_at_line_end(h), 1);
  Rect caret{};
  with_tables(h, [&](EditRecord* r) {
    edcalc_position_rect(r, 10, &caret, 0);
    EXPECT_EQ(edutil_caret_line(r, 10), 0);
    return 0;
  });
  EXPECT_EQ(caret.left, 90);  // the end of the first line
  EXPECT_EQ(caret.top, 20);
  EXPECT_EQ(caret.bottom, 42);
  // The same position hit at the start of the second line belongs to it.
  EXPECT_EQ(ed_hit_test(h, 0, 10, 45, ED_HIT_NEAREST, nullptr), 10);
  EXPECT_EQ(caret_at_line_end(h), 0);
  with_tables(h, [&](EditRecord* r) {
    edcalc_position_rect(r, 10, &caret, 0);
    EXPECT_EQ(edutil_caret_line(r, 10), 1);
    return 0;
  });
  EXPECT_EQ(caret.left, 10);
  EXPECT_EQ(caret.top, 42);
  EXPECT_EQ(caret_xs(h, 10, 10, 1), std::vector<int32_t>{90}) << "the trailing measure";
}

TEST_F(EdLayoutTest, LayoutBreaksAgainFromTheLineBeforeTheChange) {
  const MemHandle h = editor("aaaa bbbb cccc", kEdlayoutDisplay, {{0, style(12)}});
  Rect dirty{};
  EXPECT_EQ(ed_relayout(h, 0, &dirty, 0, 1, 0), 20 + 2 * 22);
  EXPECT_EQ(dirty.top, 20);
  EXPECT_EQ(dirty.bottom, 64);
  // Typing at the end changes the last line only: the line before it kept
  // its end, so the repaint starts below it.
  ASSERT_EQ(ed_insert_text(h, reinterpret_cast<const uint8_t*>("x"), 1), 1);
  ed_relayout(h, 0, &dirty, 0, 0, 0);
  EXPECT_EQ(firsts(h), (std::vector<int32_t>{0, 10, 15}));
  EXPECT_EQ(dirty.left, 10);
  EXPECT_EQ(dirty.right, 90);
  EXPECT_EQ(dirty.top, 42);
  EXPECT_EQ(dirty.bottom, 64);
  // A longer word wraps to a new line: the repaint reaches the new bottom.
  ASSERT_EQ(ed_insert_text(h, reinterpret_cast<const uint8_t*>(" dddddd"), 7), 7);
  EXPECT_EQ(ed_relayout(h, 0, &dirty, 0, 0, 0), 20 + 3 * 22);
  EXPECT_EQ(firsts(h), (std::vector<int32_t>{0, 10, 16, 22}));
  EXPECT_EQ(dirty.top, 42);
  EXPECT_EQ(dirty.bottom, 86);
  // A layout with nothing to do repaints nothing.
  ed_relayout(h, 0, &dirty, 0, 0, 0);
  EXPECT_EQ(dirty.top, dirty.bottom);
}

TEST_F(EdLayoutTest, AMovedLayoutShiftsTheLinesWithoutBreaking) {
  const MemHandle h = editor("ab\rcd", kEdlayoutDisplay, {{0, style(12)}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  with_tables(h, [](EditRecord* r) {
    r->move_dx = 5;
    r->move_dy = -7;
    return r->layout_from = ED_LAYOUT_MOVED;
  });
  EXPECT_EQ(ed_relayout(h, 0, nullptr, 0, 0, 0), 20 + 44 - 7);
  const std::vector<LineEntry> l = lines(h);
  EXPECT_EQ(+l[0].top, 13);
  EXPECT_EQ(+l[0].x, 15);
  EXPECT_EQ(+l[0].baseline, 29);
  EXPECT_EQ(+l[1].first, 3);
  EXPECT_EQ(+l[2].top, 57);
}

TEST_F(EdLayoutTest, LinesAreFoundByPositionAndHeight) {
  const MemHandle h = editor("ab\rcd\ref", kEdlayoutDisplay, {{0, style(12)}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  with_tables(h, [](EditRecord* r) {
    const int32_t by_position[][2] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {8, 2}};
    for (const auto& c : by_position) EXPECT_EQ(edcalc_find_line(r, c[0]), c[1]) << c[0];
    const int32_t by_y[][2] = {{0, 0}, {20, 0}, {41, 0}, {42, 1}, {85, 2}, {86, 2}, {500, 2}};
    for (const auto& c : by_y) EXPECT_EQ(edutil_line_at_y(r, c[0]), c[1]) << c[0];
    EXPECT_EQ(edcalc_text_width(r, 1, 4), 32);
    return 0;
  });
}

TEST_F(EdLayoutTest, TheLineTableStopsBeforeItsSixteenBitLimit) {
  // The table starts with 2 entries and grows by 10 of 14 bytes while it
  // stays within 65535 bytes: 4672 entries, so 4671 lines at most.
  const MemHandle fits = editor(std::string(4670, '\r'), kEdlayoutDisplay, {{0, style(6)}});
  ed_relayout(fits, 0, nullptr, 0, 1, 0);
  EXPECT_EQ(edcalc_last_error(), 0);
  EXPECT_EQ(lines(fits).size(), 4672u);

  const MemHandle h = editor("ab\rcd", kEdlayoutDisplay, {{0, style(6)}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  const std::vector<LineEntry> before = lines(h);
  // The text grows by one line too many: 2 + 4669 + 1 lines.
  const std::string more(4670, '\r');
  ASSERT_EQ(ed_insert_text(h, reinterpret_cast<const uint8_t*>(more.data()), 4670), 4670);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  const size_t asked = pmodal_question_count();
  ed_relayout(h, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(edcalc_last_error(), ED_LINE_TABLE_FULL);
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_EQ(alerttest::last_alert_text(),
            "The current text operation failed because the number of lines grew larger than 8000. You must cancel "
            "this operation.");
  const std::vector<LineEntry> after = lines(h);
  ASSERT_EQ(after.size(), before.size()) << "the old table stays";
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(+after[i].first, +before[i].first);
    EXPECT_EQ(+after[i].top, +before[i].top);
  }
  EXPECT_EQ(with_tables(h, [](EditRecord* r) { return r->layout_from; }), ED_LAYOUT_DONE);
  // No layout is tried again until the next edit; one line less then fits.
  ed_relayout(h, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  with_tables(h, [](EditRecord* r) {
    r->selection_start = static_cast<int16_t>(r->length - 1);
    return r->selection_end = r->length;
  });
  ed_delete_selection(h);
  ed_relayout(h, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(edcalc_last_error(), 0);
  EXPECT_EQ(lines(h).size(), 4672u);
}

}  // namespace
