// Scrolling text fields with the test face (lines 22 pixels high,
// characters 8 wide): the field's rectangles, its visible height and bottom
// space, scrolling the caret into view, page motion, the scroll callback's
// repaint, moving a laid-out field, and the clamped text accessors.
#include "text/edfield.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/ssb.h"
#include "text/ed.h"
#include "text/edlayout.h"
#include "text/edutil.h"
#include "engine/key.h"
#include "platform/pmsg.h"
#include "text/edtest_util.h"
#include "platform/pwin.h"

namespace {

// Positions in the tests are written as multiples of this height, so the expected numbers hold
// only for the style(12) test face.
constexpr int32_t kLine = 22;
constexpr int32_t kTop = 20;
// The field is 80 pixels wide, room for ten characters, and 110 high, from y 20 to 130.
constexpr Rect kField{10, kTop, 90, kTop + 5 * kLine};  // five lines visible

// Twenty one-word paragraphs: "l00\r" .. "l19" (line n starts at 4n).
std::string twenty_lines() {
  // The carriage return goes before each paragraph but the first, so no empty line follows the
  // last. Two digits keep every paragraph at three characters; the text is 79 long and ends at 4 *
  // 19 + 3.
  std::string text;
  for (int i = 0; i < 20; ++i) {
    if (i) text += '\r';
    text += 'l';
    text += static_cast<char>('0' + i / 10);
    text += static_cast<char>('0' + i % 10);
  }
  return text;
}

// Gives every test a host window for its scroll bars and remembers the fields made, so that their
// bars can be taken down in the right order.
class EdFieldTest : public edtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // SetUp runs before each test, but the window class outlives them, so it is registered only
    // the first time.
    if (!pwin_class_exists("EdFieldHost")) pwin_register_class({"EdFieldHost", nullptr, 0, 0, 0, 0});
    host_ = pwin_create({"EdFieldHost", "", {0, 0, 400, 600}, 0, 0, 0, false});
    ASSERT_NE(host_, 0u);
  }
  void TearDown() override {
    // The bars are owned by the host window, so they are removed while it still exists, and the
    // base class cleans up last.
    for (MemHandle h : fields_) edutil_enable_scrollbar(h, 0, 0);
    pwin_destroy(host_);
    EditorTest::TearDown();
  }

  // A scrolling field over kField showing `visible` pixels of the text.
  MemHandle field(const std::string& text, int32_t visible = 5 * kLine) {
    const MemHandle h = editor(text, kField, {{0, style(12)}});
    {
      EdLock r(h);
      r->host_window = host_;
    }
    edutil_set_scrolling(h, 1);
    ed_relayout(h, 0, nullptr, 0, 1, 0);
    EXPECT_EQ(edutil_enable_scrollbar(h, visible, 1), 1);
    fields_.push_back(h);
    ed_relayout(h, 0, nullptr, 0, 1, 0);
    edutil_set_visible_height(h, visible, 0, 0);
    return h;
  }

  // Writes the selection and its anchor straight into the record, so nothing scrolls or repaints;
  // a test can thus place the caret out of view and then call the scrolling itself.
  void select(MemHandle h, int16_t start, int16_t end) {
    EdLock r(h);
    r->selection_start = r->anchor_start = start;
    r->selection_end = r->anchor_end = end;
  }

  // The top moves with scrolling: a line at the top of the visible part has kTop here, whatever
  // its number.
  int32_t line_top(MemHandle h, int32_t line) { return lines(h)[static_cast<size_t>(line)].top; }

  WindowId host_ = 0;
  std::vector<MemHandle> fields_;
};

TEST_F(EdFieldTest, AScrollingFieldKeepsItsTextInTheDisplayAndShowsPartOfIt) {
  const MemHandle h = field(twenty_lines());
  Rect display{}, layout{}, bar{};
  edutil_get_display_rect(h, &display);
  edutil_get_layout_rect(h, &layout);
  edutil_get_scrollbar_rect(h, &bar);
  EXPECT_EQ(display.bottom, kTop + 20 * kLine);  // the whole text
  // Negative bottom space is the height of the text that does not show: 110 - 440 = -330.
  EXPECT_EQ(edutil_get_bottom_space(h), 5 * kLine - 20 * kLine);
  EXPECT_EQ(edutil_is_scrolling_field(h), 1);
  EXPECT_EQ(edutil_scrollbar_needed(h), 1);
  EXPECT_EQ(layout.top, kTop);
  EXPECT_EQ(bar.left, kField.right);
  // The bar stands to the right of the text and reaches one pixel above and below the field.
  EXPECT_EQ(bar.top, kTop - 1);
  EXPECT_EQ(bar.right - bar.left, EDFIELD_SCROLLBAR_WIDTH);
  EXPECT_EQ(bar.bottom, kField.bottom + 1);
}

TEST_F(EdFieldTest, FrameAndOuterRectangles) {
  struct Case {
    const char* name;
    bool scrolling;
    int32_t frame;
    Rect outer;
    Rect frame_rect;
  } cases[] = {
      {"plain, fixed", false, ED_FRAME_PLAIN, {10, kTop, 90, kTop + 3 * kLine}, {10, kTop, 90, kTop + 3 * kLine}},
      {"framed, fixed", false, ED_FRAME_FRAMED, {10, kTop, 90, kTop + 3 * kLine}, {9, kTop - 1, 91, kTop + 3 * kLine + 1}},
      {"plain, scrolling", true, ED_FRAME_PLAIN, {10, kTop, 106, kField.bottom}, {10, kTop, 106, kField.bottom}},
      {"framed, scrolling", true, ED_FRAME_FRAMED, {10, kTop, 106, kField.bottom}, {9, kTop - 1, 107, kField.bottom + 1}},
  };
  for (const Case& c : cases) {
    MemHandle h = 0;
    if (c.scrolling) {
      h = field(twenty_lines());
    } else {
      h = editor("a\rb\rc", {10, kTop, 90, kTop + 3 * kLine}, {{0, style(12)}});
      ed_relayout(h, 0, nullptr, 0, 1, 0);
    }
    edutil_set_frame_kind(h, c.frame);
    Rect outer{}, frame{};
    edutil_get_outer_rect(h, &outer);
    edutil_get_frame_rect(h, &frame);
    EXPECT_EQ(std::vector<int32_t>({outer.left, outer.top, outer.right, outer.bottom}),
              std::vector<int32_t>({c.outer.left, c.outer.top, c.outer.right, c.outer.bottom}))
        << c.name;
    EXPECT_EQ(std::vector<int32_t>({frame.left, frame.top, frame.right, frame.bottom}),
              std::vector<int32_t>({c.frame_rect.left, c.frame_rect.top, c.frame_rect.right, c.frame_rect.bottom}))
        << c.name;
    // Setting the outer rectangle gives the display rectangle back.
    Rect display{};
    edutil_get_display_rect(h, &display);
    // The round trip must take off the bar's width and add back the hidden text's height, or the
    // display would shrink or grow each time.
    edutil_set_outer_rect(h, outer);
    Rect again{};
    edutil_get_display_rect(h, &again);
    EXPECT_EQ(again.right, display.right) << c.name;
    EXPECT_EQ(again.bottom, display.bottom) << c.name;
  }
}

TEST_F(EdFieldTest, TheCaretIsScrolledIntoViewByWholeLines) {
  const MemHandle h = field(twenty_lines());
  struct Step {
    int16_t position;
    int32_t scrolled;       // 0: the caret was visible
    int32_t position_after; // scroll position
    int32_t first_visible;
  } steps[] = {
      {4 * 2, 0, 0, 0},          // line 2: visible
      {4 * 7, 1, 3 * kLine, 3},  // line 7 ends at the visible bottom
      {4 * 7 + 2, 0, 3 * kLine, 3},
      {4 * 1, 1, 1 * kLine, 1},  // line 1 starts at the display top
      {4 * 19 + 3, 1, 15 * kLine, 15},  // the end of the text
  };
  for (const Step& s : steps) {
    select(h, s.position, s.position);
    EXPECT_EQ(edutil_scroll_caret_into_view(h), s.scrolled) << s.position;
    EXPECT_EQ(edutil_get_scroll_position(h), s.position_after) << s.position;
    EXPECT_EQ(edutil_first_visible_line(h), s.first_visible) << s.position;
    // Scrolling by whole lines leaves the first visible line exactly at the top, never cut in
    // half.
    EXPECT_EQ(line_top(h, s.first_visible), kTop) << s.position;
  }
}

TEST_F(EdFieldTest, PageDownAndUpMoveOneVisibleHeight) {
  const MemHandle h = field(twenty_lines(), 10 * kLine);
  struct Step {
    int32_t down;
    int32_t position;
    int32_t first;  // character the caret goes to
  } steps[] = {
      {1, 10 * kLine, 4 * 10},
      {1, 10 * kLine, 4 * 10},  // the last page: no further
      {0, 0, 0},
      {0, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(edutil_page(h, s.down), s.first) << s.down << " " << s.position;
    EXPECT_EQ(edutil_get_scroll_position(h), s.position);
  }
  // A field without a scroll bar does not page.
  const MemHandle fixed = editor("a\rb", kField, {{0, style(12)}});
  // A return of -1 tells a caller that there was no page to move, as opposed to 0, which is a real
  // character position.
  EXPECT_EQ(edutil_page(fixed, 1), -1);
}

TEST_F(EdFieldTest, PageKeysScrollAndPutTheCaretOnTheFirstVisibleLine) {
  const MemHandle h = field(twenty_lines(), 10 * kLine);
  select(h, 3, 3);
  struct Step {
    int32_t key;
    int32_t position;
    int16_t caret;
  } steps[] = {
      {KEY_SPECIAL | VK_NEXT, 10 * kLine, 4 * 10},
      {KEY_SPECIAL | VK_PRIOR, 0, 0},
  };
  for (const Step& s : steps) {
    // Unlike edutil_page alone, the key also moves the caret, and start equal to end shows that it
    // leaves no selection behind.
    ed_key_command(h, 0, s.key);
    EXPECT_EQ(edutil_get_scroll_position(h), s.position) << s.key;
    int32_t start = -1, end = -1;
    edutil_get_selection(h, &start, &end);
    EXPECT_EQ(start, s.caret) << s.key;
    EXPECT_EQ(end, s.caret) << s.key;
  }
}

struct Repaint {
  int calls = 0;
  Rect area{};
};

void record_repaint(MemHandle, void* data, const Rect* area) {
  auto* r = static_cast<Repaint*>(data);
  ++r->calls;
  // The rectangle is copied, not its address, so the test can look at it after the callback has
  // returned.
  r->area = *area;
}

TEST_F(EdFieldTest, ScrollingMovesTheLinesAndRepaintsThroughTheHook) {
  const MemHandle h = field(twenty_lines());
  Repaint repaint;
  {
    EdLock r(h);
    r->redraw_hook = record_repaint;
    // The hook gets back this same pointer, so the local must stay alive while the field can still
    // scroll.
    r->redraw_data = &repaint;
  }
  edutil_set_scroll_position(h, 2 * kLine, 0);
  EXPECT_EQ(repaint.calls, 1);
  // The repainted area is the visible field together with its 16 pixel bar, not the whole 440
  // pixel text.
  EXPECT_EQ(std::vector<int32_t>({repaint.area.left, repaint.area.top, repaint.area.right, repaint.area.bottom}),
            std::vector<int32_t>({10, kTop, 90 + 16, kField.bottom}));
  EXPECT_EQ(line_top(h, 2), kTop);
  Rect layout{};
  edutil_get_layout_rect(h, &layout);
  // The layout rectangle moves up by the scroll position, 44 pixels, while the visible area stays
  // where it is.
  EXPECT_EQ(layout.top, kTop - 2 * kLine);
  // A position beyond the text stops at its last page; the same position
  // again repaints nothing.
  edutil_set_scroll_position(h, 100000, 0);
  EXPECT_EQ(edutil_get_scroll_position(h), 15 * kLine);
  edutil_set_scroll_position(h, 15 * kLine, 0);
  // The jump to the last page at 330 was the second call; asking for 330 again added none.
  EXPECT_EQ(repaint.calls, 2);
  // A layout keeps the scroll.
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  EXPECT_EQ(line_top(h, 15), kTop);
}

TEST_F(EdFieldTest, AFieldWhoseTextFitsDoesNotScroll) {
  const MemHandle h = field("one\rtwo");
  EXPECT_EQ(edutil_scrollbar_needed(h), 0);
  // Two lines take 44 of the 110 visible pixels, so the space is positive, the scroll position
  // stays at 0 and a click where the bar would be is not taken.
  EXPECT_GT(edutil_get_bottom_space(h), 0);
  edutil_set_scroll_position(h, kLine, 0);
  EXPECT_EQ(edutil_get_scroll_position(h), 0);
  EXPECT_EQ(edutil_scrollbar_click(h, 0, kField.right + 8, kTop + 10), 0);
  // A scrolled field made tall enough for its text scrolls back to the top.
  const MemHandle tall = field(twenty_lines());
  edutil_set_scroll_position(tall, 2 * kLine, 0);
  // At 660 pixels the 440 of text fit, so the old scroll position of 44 is no longer allowed and
  // must go back to 0, with the lines moved down again.
  edutil_set_visible_height(tall, 30 * kLine, 0, 0);
  EXPECT_EQ(edutil_get_scroll_position(tall), 0);
  EXPECT_EQ(line_top(tall, 0), kTop);
}

TEST_F(EdFieldTest, VisibleHeightsSnapToLineBoundaries) {
  const MemHandle h = field(twenty_lines());
  struct Case {
    int32_t height;
    int32_t snap_up;
    int32_t bottom_space;  // of the height taken
  } cases[] = {
      {100, 0, 4 * kLine - 20 * kLine},
      {100, 1, 5 * kLine - 20 * kLine},
      {110, 0, 4 * kLine - 20 * kLine},  // snapping down keeps a boundary only above
      {500, 0, 23 * kLine - 20 * kLine},  // taller than the text: grown by whole lines
  };
  for (const Case& c : cases) {
    edutil_set_visible_height(h, c.height, c.snap_up, 1);
    EXPECT_EQ(edutil_get_bottom_space(h), c.bottom_space) << c.height << " " << c.snap_up;
  }
}

TEST_F(EdFieldTest, ExtremeHeightsAndPositionsClamp) {
  const MemHandle h = field(twenty_lines());
  // Both the snapping and the plain path get the extreme heights, and each is followed by
  // scrolling to both extremes; the position must never turn negative.
  for (int32_t height : {INT32_MAX, INT32_MIN, 0}) {
    edutil_set_visible_height(h, height, 1, 1);
    edutil_set_visible_height(h, height, 0, 0);
    edutil_set_scroll_position(h, INT32_MAX, 0);
    edutil_set_scroll_position(h, INT32_MIN, 0);
    EXPECT_GE(edutil_get_scroll_position(h), 0) << height;
  }
  edutil_set_visible_height(h, INT32_MAX, 0, 0);
  // Without snapping the height is kept as given, so only the text's 440 pixels come off.
  EXPECT_EQ(edutil_get_bottom_space(h), INT32_MAX - (20 * kLine));
  EXPECT_EQ(edutil_scrollbar_needed(h), 0);
}

TEST_F(EdFieldTest, MovingALaidOutFieldOnlyShiftsItsLines) {
  const MemHandle h = editor("aaaa bbbb cccc", {10, kTop, 90, 400}, {{0, style(12)}});
  ed_relayout(h, 0, nullptr, 0, 1, 0);
  const std::vector<int32_t> before = firsts(h);
  // The width stays 80, from 30 to 110, so the line breaks still hold and the record is marked as
  // moved only. The next layout shifts the tops and x positions but keeps each line's first
  // character.
  edutil_set_layout_rect(h, {30, kTop + 50, 110, 32000});
  EXPECT_EQ(with_tables(h, [](EditRecord* r) { return r->layout_from; }), ED_LAYOUT_MOVED);
  ed_relayout(h, 0, nullptr, 0, 0, 0);
  EXPECT_EQ(firsts(h), before);
  EXPECT_EQ(line_top(h, 0), kTop + 50);
  const int32_t x = lines(h)[0].x;  // packed entry: read out first
  EXPECT_EQ(x, 30);
  // A change of width lays out anew.
  edutil_set_layout_rect(h, {30, kTop + 50, 60, 32000});
  EXPECT_EQ(with_tables(h, [](EditRecord* r) { return r->layout_from; }), ED_LAYOUT_ALL);
}

TEST_F(EdFieldTest, TextRangesAreClampedToTheTextAndTheBuffer) {
  const MemHandle h = editor("hello world", kField, {{0, style(12)}});
  struct Case {
    int32_t start, end, size;
    std::string want;
  } cases[] = {
      {0, 5, 32, "hello"},
      {-70000, 70000, 32, "hello world"},
      {6, 3, 32, ""},
      {0, 11, 4, "hel"},
      {70000, 80000, 32, ""},
  };
  for (const Case& c : cases) {
    char buffer[32];
    edutil_get_text_range(h, c.start, c.end, buffer, c.size);
    EXPECT_EQ(std::string(buffer), c.want) << c.start << ".." << c.end;
    // The copying call has no buffer size, so the case that is cut by its buffer would expect the
    // wrong text from it.
    if (c.size < 32) continue;
    const MemHandle copy = edutil_copy_text_range(h, c.start, c.end);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(std::string(static_cast<const char*>(pmem_lock(copy))), c.want);
    pmem_unlock(copy);
    // The caller owns the copied block and must unlock and free it.
    pmem_free(copy);
  }
}

}  // namespace

// The fixture and helpers in the unnamed namespace above remain visible here, since this is the
// same source file.
TEST_F(EdFieldTest, DraggingAndShiftKeysBringTheMovedEndsLineIntoView) {
  const MemHandle h = field(twenty_lines());
  ed_click_at(h, 0, kField.left + 2, line_top(h, 0) + 2, 0, 0);
  ed_drag_to(h, 0, kField.left + 2, line_top(h, 7) + 2);
  EXPECT_GE(line_top(h, 7), kTop) << "the dragged-to line is shown";
  EXPECT_LE(line_top(h, 8), kTop + 5 * kLine);
  int32_t start = 0, end = 0;
  edutil_get_selection(h, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 7 * 4);

  ed_key_command(h, 0, KEY_SPECIAL | KEY_SHIFT | VK_DOWN);
  ed_key_command(h, 0, KEY_SPECIAL | KEY_SHIFT | VK_DOWN);
  EXPECT_GE(line_top(h, 9), kTop);
  EXPECT_LE(line_top(h, 10), kTop + 5 * kLine);
}

TEST_F(EdFieldTest, ANewHostWindowOwnsTheScrollBar) {
  const MemHandle h = field(twenty_lines());
  const WindowId other = pwin_create({"EdFieldHost", "", {0, 0, 100, 100}, 0, 0, 0, false});
  ASSERT_NE(other, 0u);
  ed_set_host_window(h, other);
  EXPECT_EQ(ed_get_host_window(h), other);
  EXPECT_EQ(SsbLock(edutil_get_scrollbar(h))->owner, other);
  // The bar goes back to the first host before the other window is destroyed, because TearDown
  // still has to remove it.
  ed_set_host_window(h, host_);
  pwin_destroy(other);
}
