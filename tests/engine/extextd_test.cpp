// Displayed text on built pieces: hot text pressed, tracked and released
// (single click with auto highlight, double click, cursor within), the
// click variables, embedded values refreshed by message 21 and the
// triggers a display with Update Displayed Variables registers, found-text
// highlighting of a whole-icon search hit in the piece's colour, and a
// golden image of a display with hot text and an embedded value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/ed.h"
#include "text/edfield.h"
#include "text/edpack.h"
#include "text/edstyle.h"
#include "engine/ex.h"
#include "engine/exdisp.h"
#include "engine/exhylk.h"
#include "engine/exobj.h"
#include "engine/extext.h"
#include "engine/extextd.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "graphics/dmlist.h"
#include "graphics/pigapi.h"
#include "graphics/txtstyle.h"
#include "platform/pbmp.h"
#include "platform/ptext.h"
#include "script/embed.h"
#include "script/var.h"
#include "shell/hookfill.h"
#include "tests/engine/harness.h"
#include "tests/graphics/golden_util.h"

namespace {

using harness::EngineHarness;

// The test face at 12 points: characters 8 pixels wide, lines 22 high.
constexpr int32_t kExtextdTestCharWidth = 8;
// The vertical step that at_char, changed_percent and green_in count by, so a display in any other
// face or size would put their points and pixel bands in the wrong place.
constexpr int32_t kExtextdTestLine = 22;
constexpr int16_t kExtextdTestHotText = EXTEXTD_HOT_TEXT_CLICKED;

// Where the text of every display here is laid out. The display rectangle
// is a text margin wider, and the default style's left indent (5) brings
// the characters back to the layout's left.
constexpr Rect kExtextdTestRect{40, 40, 360, 100};
constexpr int32_t kExtextdTestLeft = kExtextdTestRect.left - TEXTOBJ_TEXT_MARGIN + 5;

// The arguments of one call of the edit_hot_text_link hook, kept so that a test can tell which
// icon and which point the engine passed.
struct ExtextdLinkCall {
  NodeId icon;
  int32_t index;
  int32_t x;
  int32_t y;
};
// Global because the hook is a plain function with no way to reach the fixture. SetUp empties it,
// so calls recorded by one test are not counted in the next.
std::vector<ExtextdLinkCall> g_extextd_link_calls;
void extextd_test_edit_link(uint32_t icon, int32_t index, int32_t x, int32_t y) {
  g_extextd_link_calls.push_back({icon, index, x, y});
}

// Each test builds its icons under map_, calls run() and then sends mouse messages. The outcome is
// read from script variables with text_of, from the screen with snapshot and changed_percent, or
// from the display's editor with shown_text.
class ExtextdTest : public EngineHarness {
 protected:
  // The base class goes first because root_ is needed for the map. The recording hook goes in
  // before anything is played, and the found list is emptied because it does not belong to the
  // fixture and could still hold hits.
  void SetUp() override {
    EngineHarness::SetUp();
    g_extextd_link_calls.clear();
    engine_hooks.edit_hot_text_link = extextd_test_edit_link;
    exhylk_empty_found();
    map_ = piecebld_add(root_, NODE_MAP, "Lesson");
    ASSERT_NE(map_, 0u);
    // Every text gets this style from end to end. Its fixed face and size are what make the
    // character width of 8 and the line height of 22 hold.
    base_ = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
    txtstyle_set_font_name(base_, 1, PTEXT_TEST_FACE);
    txtstyle_set_size(base_, 1, 12);
  }
  // engine_hooks_reset takes the recording hook out and hookfill_engine fills the engine's hooks
  // in again, so later tests do not call into this one. The base class goes last, undoing what
  // SetUp started with.
  void TearDown() override {
    exhylk_empty_found();
    embed_pool_free_all();
    engine_hooks_reset();
    hookfill_engine();
    EngineHarness::TearDown();
  }

  // A hot-text style: interactivity 0 single click, 1 double click, 2 cursor
  // within.
  static int32_t hot_style(int32_t interactivity, bool auto_highlight) {
    // Each call adds a new style, so tests can change interactivity without touching base_. A
    // range of text becomes hot when a run with this style is laid over it.
    const int32_t s = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
    txtstyle_set_interactivity(s, 1, interactivity);
    if (auto_highlight) txtstyle_set_auto_highlight(s, 1);
    return s;
  }

  // A Display icon with one text in the test face, the runs laid over it,
  // its embedded expressions compiled and stored with the icon.
  NodeId display(const char* title, const std::string& text, const std::vector<EditRun>& runs = {},
                 bool update_values = false) {
    // Builds the text in a temporary editor, packs it and writes it into the icon's graphics.
    // Positions in runs count characters of the text as passed in, braces of embedded expressions
    // included, with the end exclusive.
    const NodeId icon = piecebld_add(map_, NODE_DISPLAY, title);
    EXPECT_NE(icon, 0u);
    if (update_values) {
      EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_UPDATE_VALUES, 1));
    }
    const Rect r = kExtextdTestRect;
    // The layout rectangle has the frame's left, top and width but reaches down to 32000, so the
    // frame's height of 60 does not bound the layout.
    MemHandle e = ed_create({r.left, r.top, r.right, 32000}, r, 1, 0);
    EXPECT_NE(e, 0u);
    ed_insert_text(e, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    ed_set_draw_mode(e, ED_DRAW_TRANSPARENT);
    // The base run covers the whole text and has to be appended before the caller's runs, which
    // lie over it. Positions are 16-bit, so a text must stay below 32768 characters.
    ed_append_run(e, EditRun{0, static_cast<int16_t>(text.size()), base_, ED_RUN_STYLE, 0});
    for (const EditRun& run : runs) ed_append_run(e, run);
    // The runs were appended after the text went in, so line positions worked out before them must
    // not be used again.
    edstyle_invalidate_line_index(e);
    // Compiling comes before storing, and both come before packing, since the packed block has to
    // be taken from the editor after its expressions were dealt with.
    EXPECT_EQ(embed_compile_embedded(e, icon, nullptr, 0), 0);
    int32_t next = 1;
    EXPECT_EQ(embed_store_in_icon(e, icon, &next), 0);
    int32_t size = 0;
    MemHandle block = edpack_pack(e, 0, ED_MAX_LENGTH, 0, &size);
    // The packed block is separate from the editor, which can go now. The block itself is needed
    // until pigapi_write_text has taken its bytes and is then freed here.
    ed_destroy(e);
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_EQ(pigapi_write_text(&g.stream, r, block, size), PIG_OK);
    pmem_free(block);
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }

  // HotTextClicked is emptied after the piece has settled, so any text a test finds there later
  // comes from its own mouse messages.
  void run() {
    play();
    start();
    run_until_idle();
    set_text(kExtextdTestHotText, "");
  }

  // The point in the middle of character n of the first line.
  static Point at_char(int32_t n, int32_t line = 0) {
    return {kExtextdTestLeft + n * kExtextdTestCharWidth + kExtextdTestCharWidth / 2,
            kExtextdTestRect.top + line * kExtextdTestLine + kExtextdTestLine / 2};
  }
  void mouse(uint32_t message, const Point& p) { headless_mouse(&run_, message, p.x, p.y); }
  void move(const Point& p) { mouse(MSG_MOUSEMOVE, p); }

  // Reads any variable as text, so that numbers such as the clicked line can be compared as "1". A
  // value that is not a string is taken as an integer. The string is copied while locked, before
  // the value is freed.
  std::string text_of(int16_t id) {
    ScriptValue v;
    exvar_get_variable_value(root_, static_cast<VarId>(id), 0, &v);
    std::string out;
    if (v.type == EVAL_TYPE_STRING) {
      out = exvar_lock_value_text(&v);
      exvar_unlock_value_text(&v);
    } else {
      out = std::to_string(v.u.integer);
    }
    eval_free_value(&v);
    return out;
  }
  void set_text(int16_t id, const char* text) {
    ScriptValue v;
    eval_make_string(&v, text);
    exvar_set_variable_value(root_, id, 0, &v);
    eval_free_value(&v);
  }

  // The share of pixels over characters first ... end - 1 of the first line
  // that differ from the screen the last snapshot took, in percent.
  void snapshot() {
    // Has to be called before changed_percent, while the screen shows the state to compare with.
    int32_t height = 0;
    before_ = pixels(&width_, &height);
  }
  // The division rounds down, so 100 means that every pixel differs while 0 allows a few. Four
  // characters cover 4 * 8 * 22 = 704 pixels, where 7 changed pixels still give 0 and 8 give 1.
  int32_t changed_percent(int32_t first, int32_t end) {
    int32_t width = 0, height = 0;
    const std::vector<uint32_t> screen = pixels(&width, &height);
    int32_t changed = 0, all = 0;
    for (int32_t y = kExtextdTestRect.top; y < kExtextdTestRect.top + kExtextdTestLine; ++y) {
      for (int32_t x = kExtextdTestLeft + first * kExtextdTestCharWidth;
           x < kExtextdTestLeft + end * kExtextdTestCharWidth; ++x) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        // The size check keeps a missing or smaller snapshot from being read past its end; such
        // pixels count as unchanged.
        changed += at < before_.size() && screen[at] != before_[at] ? 1 : 0;
        ++all;
      }
    }
    return all ? changed * 100 / all : 0;
  }

  // The text shown by the display's member (its editor's characters).
  std::string shown_text(NodeId icon) {
    // Gives an empty string when the icon has no display object. Only the first member is read,
    // which is enough because display() writes one text per icon.
    std::string out;
    // A found object comes with the presentation list locked, hence the unlock at the end. When
    // nothing is found the early return skips that unlock.
    DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY);
    if (!object) return out;
    ExdispObjectData* data = exdisp_object_data(object);
    if (data && dmlist_lock(&data->members)) {
      if (uint8_t* m = dmlist_first(&data->members)) {
        MemHandle editor = textobj_data(dispobj_of(m))->editor;
        char buffer[256] = "";
        edutil_get_text_range(editor, 0, edutil_get_text_length(editor), buffer, sizeof buffer);
        out = buffer;
      }
      dmlist_unlock(&data->members);
    }
    dmlist_unlock(dispobj_presentation_list());
    return out;
  }

  NodeId map_ = 0;
  int32_t base_ = 0;
  std::vector<uint32_t> before_;
  int32_t width_ = 0;
};

// "Go to next page": "next" is characters 6 ... 9.
constexpr char kExtextdTestSentence[] = "Go to next page";
// The end is one past the last hot character: "Go to " takes positions 0 to 5, "next" 6 to 9, and
// 10 is the space after it.
constexpr int16_t kExtextdTestHotFirst = 6, kExtextdTestHotEnd = 10;

// Two presses on the same hot text. The first is dragged out, back in and out again before the
// release, and must leave no trace. The second is released where it was pressed, and must set the
// variable and call the link hook once.
TEST_F(ExtextdTest, AutoHighlightedHotTextFollowsThePointerAndActsOnlyOnReleaseInside) {
  const int32_t hot = hot_style(0, true);
  const NodeId icon =
      display("Page", kExtextdTestSentence, {EditRun{kExtextdTestHotFirst, kExtextdTestHotEnd, hot, ED_RUN_STYLE, 0}});
  run();
  snapshot();
  const int32_t first = kExtextdTestHotFirst, end = kExtextdTestHotEnd;

  // Character 7 is the "e" of "next". The highlight is compared with the snapshot taken before the
  // press, so 100 percent means that the whole range was redrawn differently.
  mouse(MSG_LBUTTONDOWN, at_char(7));
  EXPECT_EQ(changed_percent(first, end), 100) << "inverted while pressed over it";
  EXPECT_EQ(changed_percent(0, first), 0) << "only the hot range";
  EXPECT_EQ(text_of(kExtextdTestHotText), "") << "nothing acts on the press";
  move(at_char(2));
  EXPECT_EQ(changed_percent(first, end), 0) << "the pointer left the range";
  move(at_char(9));
  EXPECT_EQ(changed_percent(first, end), 100) << "and came back";
  // Character 12 lies in "page", outside the range of 6 to 9, so this release must neither act nor
  // leave the highlight behind.
  move(at_char(12));
  mouse(MSG_LBUTTONUP, at_char(12));
  EXPECT_EQ(changed_percent(first, end), 0);
  EXPECT_EQ(text_of(kExtextdTestHotText), "") << "released outside: no action";
  EXPECT_TRUE(g_extextd_link_calls.empty());

  const Point inside = at_char(8);
  mouse(MSG_LBUTTONDOWN, inside);
  mouse(MSG_LBUTTONUP, inside);
  EXPECT_EQ(changed_percent(first, end), 0) << "the highlight goes with the release";
  EXPECT_EQ(text_of(kExtextdTestHotText), "next");
  ASSERT_EQ(g_extextd_link_calls.size(), 1u) << "without a link the author is asked for one after the release";
  EXPECT_EQ(g_extextd_link_calls[0].icon, icon);
  EXPECT_EQ(g_extextd_link_calls[0].index, 0);
  EXPECT_EQ(g_extextd_link_calls[0].x, inside.x);
  EXPECT_EQ(g_extextd_link_calls[0].y, inside.y);
}

// With interactivity 1 a full single click on the range has to pass without effect, both in the
// variable and in the hook, before the double click is tried.
TEST_F(ExtextdTest, ADoubleClickHotTextIgnoresSingleClicks) {
  const int32_t hot = hot_style(1, false);
  display("Page", kExtextdTestSentence, {EditRun{kExtextdTestHotFirst, kExtextdTestHotEnd, hot, ED_RUN_STYLE, 0}});
  run();
  const Point p = at_char(7);
  click(p.x, p.y);
  EXPECT_EQ(text_of(kExtextdTestHotText), "");
  EXPECT_TRUE(g_extextd_link_calls.empty());
  // A double click reports its second press as MSG_LBUTTONDBLCLK in place of a button-down, and a
  // release still follows.
  mouse(MSG_LBUTTONDBLCLK, p);
  mouse(MSG_LBUTTONUP, p);
  EXPECT_EQ(text_of(kExtextdTestHotText), "next");
  EXPECT_EQ(g_extextd_link_calls.size(), 1u);
}

TEST_F(ExtextdTest, ACursorWithinHotTextActsOncePerEntry) {
  const int32_t hot = hot_style(2, false);
  display("Page", kExtextdTestSentence, {EditRun{kExtextdTestHotFirst, kExtextdTestHotEnd, hot, ED_RUN_STYLE, 0}});
  run();
  struct Step {
    int32_t character;
    const char* acted;  // HotTextClicked after the move (emptied before it)
  };
  const Step steps[] = {
      {1, ""},      // plain text
      {6, "next"},  // entering
      {8, ""},      // moving within
      {9, ""},      //
      {12, ""},     // leaving
      {7, "next"},  // coming back
  };
  for (const Step& step : steps) {
    // Emptied before each move, so "next" can only come from the entry made in this step and not
    // from an earlier one.
    set_text(kExtextdTestHotText, "");
    move(at_char(step.character));
    EXPECT_EQ(text_of(kExtextdTestHotText), step.acted) << "at character " << step.character;
  }
}

TEST_F(ExtextdTest, AnyClickOnTextSetsTheWordAndLineClicked) {
  display("Page", "first line\rsecond words here");
  run();
  struct Case {
    Point point;
    const char* word;
    const char* line;
  };
  const Case cases[] = {
      {at_char(2, 0), "first", "1"},
      {at_char(8, 1), "words", "2"},
  };
  for (const Case& c : cases) {
    click(c.point.x, c.point.y);
    EXPECT_EQ(text_of(EXTEXTD_WORD_CLICKED), c.word);
    EXPECT_EQ(text_of(EXTEXTD_LAST_WORD_CLICKED), c.word);
    EXPECT_EQ(text_of(EXTEXTD_LINE_CLICKED), c.line);
    EXPECT_EQ(text_of(EXTEXTD_LAST_LINE_CLICKED), c.line);
  }
  // A click beside the text empties WordClicked; the last word stays.
  click(300, 300);
  EXPECT_EQ(text_of(EXTEXTD_WORD_CLICKED), "");
  EXPECT_EQ(text_of(EXTEXTD_LAST_WORD_CLICKED), "words");
}

// Two displays hold the same text and differ only in the update option, so each step checks both
// that the one changes and that the other does not.
TEST_F(ExtextdTest, UpdateDisplayedVariablesShowsAWrittenValueAtTheNextPass) {
  ScriptValue five;
  eval_make_integer(5, &five);
  ASSERT_NE(piecebld_define_variable(1, "Total", &five), 0);
  const NodeId updating = display("Updating", "Score {Total}!", {}, true);
  const NodeId fixed = display("Fixed", "Score {Total}!", {}, false);
  run();
  EXPECT_EQ(shown_text(updating), "Score 5!");
  EXPECT_EQ(shown_text(fixed), "Score 5!");
  EXPECT_EQ(extrig_is_registered(updating, 1), 1) << "the display that updates has its trigger";
  EXPECT_EQ(extrig_get_flags(updating, 1), 0);
  EXPECT_EQ(extrig_is_registered(fixed, 1), 0) << "the other keeps the value it was drawn with";

  ScriptValue nine;
  eval_make_integer(9, &nine);
  // Hands the value straight to one display. Total itself is still 5, and the written 7 further
  // down is a separate step.
  exdisp_update_displayed_values(updating, 1, &nine);
  EXPECT_EQ(shown_text(updating), "Score 9!");
  EXPECT_EQ(shown_text(fixed), "Score 5!");

  // Written by the piece, the variable shows its new value after the next
  // trigger pass, in the display that updates only.
  ScriptValue seven;
  eval_make_integer(7, &seven);
  ASSERT_EQ(exvar_set_variable_value(root_, var_find_user_variable(1, "Total"), 0, &seven), 0);
  EXPECT_EQ(shown_text(updating), "Score 9!") << "not at the write";
  extrig_run_pass();
  EXPECT_EQ(shown_text(updating), "Score 7!");
  EXPECT_EQ(shown_text(fixed), "Score 5!");

  // Erasing the display frees its triggers.
  exobj_erase_object(updating, EXOBJ_ROLE_DISPLAY);
  exwind_update_screen();
  EXPECT_EQ(extrig_is_registered(updating, 1), 0);
}

// The hit carries text index -1 and an empty range, so what to highlight has to come from the
// words in the last search string.
TEST_F(ExtextdTest, WholeIconHitsHighlightEveryOccurrenceOfTheSearchWordsInGreen) {
  const NodeId icon = display("Page", "cat dog Cat bird");
  display("Other", "");
  run();
  set_text(EXTEXTD_LAST_SEARCH_STRING, "cat");
  FoundEntry hit{icon, icon, -1, 0, 0, 0};
  ASSERT_EQ(exhylk_collect_found(&hit, nullptr), 1);
  exhylk_broadcast_highlight(1);
  exwind_update_screen();
  int32_t width = 0, height = 0;
  std::vector<uint32_t> screen = pixels(&width, &height);
  // Columns of characters first ... end - 1 with green in them.
  auto green_in = [&](int32_t first, int32_t end) {
    int32_t columns = 0;
    for (int32_t x = kExtextdTestLeft + first * kExtextdTestCharWidth;
         x < kExtextdTestLeft + end * kExtextdTestCharWidth; ++x) {
      bool green = false;
      for (int32_t y = kExtextdTestRect.top; y < kExtextdTestRect.top + kExtextdTestLine; ++y) {
        // The mask drops the top byte of the pixel and leaves the three colour bytes. One pure
        // green pixel is enough for a column, so softened glyph edges do not matter.
        green = green || (screen[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] &
                          0xFFFFFFu) == 0x00FF00u;
      }
      columns += green ? 1 : 0;
    }
    return columns;
  };
  const char* const text = "cat dog Cat bird";
  for (int32_t c = 0; c < 16; ++c) {
    const bool found = c < 3 || (c >= 8 && c < 11);  // cat, and Cat with the case ignored
    EXPECT_EQ(green_in(c, c + 1) > 0, found) << "at " << text[c] << " (" << c << ")";
  }

  exhylk_broadcast_highlight(0);
  exwind_update_screen();
  screen = pixels(&width, &height);
  EXPECT_EQ(green_in(0, 3), 0) << "cleared";

  // A new run starts with nothing found and nothing highlighted.
  exhylk_broadcast_highlight(1);
  // The run is stopped while the highlight is on and the hit is still collected, so the zeros
  // below show that creating the records for a new run resets both.
  ex_stop_run();
  ASSERT_EQ(ex_create_records(nullptr), 0);
  EXPECT_EQ(exhylk_get_found(1, nullptr), 0);
  EXPECT_EQ(exhylk_is_highlighted(), 0);
}

TEST_F(ExtextdTest, ExtremeNumbersFromCallersAndFilesAreHarmless) {
  const int32_t hot = hot_style(0, true);
  const NodeId icon =
      display("Page", kExtextdTestSentence, {EditRun{kExtextdTestHotFirst, kExtextdTestHotEnd, hot, ED_RUN_STYLE, 0}});
  run();
  // Points anywhere, pressed, moved and released.
  const Point points[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MAX, 50}, {-1, -1}};
  // The messages go to the object directly, so coordinates that no real window would report reach
  // its code. The point with y = 50 is level with the first line but far to its right.
  for (const Point& p : points) {
    DisplayMessageBlock block{};
    block.x = p.x;
    block.y = p.y;
    exobj_send_object_message(icon, EXOBJ_ROLE_DISPLAY, DM_MOUSE_DOWN, &block);
    exobj_send_object_message(icon, EXOBJ_ROLE_DISPLAY, DM_CLICK_TEST, &block);
    exobj_send_object_message(icon, EXOBJ_ROLE_DISPLAY, DM_MOUSE_UP, &block);
  }
  EXPECT_EQ(text_of(kExtextdTestHotText), "");
  // Found ranges of any numbers, and text indexes that name no text.
  set_text(EXTEXTD_LAST_SEARCH_STRING, "*");
  // The ranges cover the full 32-bit span, an empty one at the top end and one whose end lies
  // before its start. Text indexes 32767 and -32768 match no text, and -1 is the whole-icon hit.
  const FoundEntry hits[] = {{icon, icon, 0, INT32_MIN, INT32_MAX, 0}, {icon, icon, 0, INT32_MAX, INT32_MAX, 0},
                             {icon, icon, 0, 5, INT32_MIN, 0},           {icon, icon, INT16_MAX, 0, 3, 0},
                             {icon, icon, INT16_MIN, 0, 3, 0},           {icon, icon, -1, 0, 0, 0}};
  for (const FoundEntry& hit : hits) ASSERT_EQ(exhylk_collect_found(&hit, nullptr), 1);
  exhylk_broadcast_highlight(1);
  exwind_update_screen();
  // The found list is emptied while the hits are highlighted, and the next screen update has to
  // cope with that.
  exhylk_empty_found();
  exwind_update_screen();
  EXPECT_EQ(shown_text(icon), kExtextdTestSentence);
  // A text element too short to hold its header makes no member.
  DisplayList list{};
  dmlist_init(&list);
  const uint8_t stub[14] = {152, 0, 14, 0};
  Rect frame{1, 1, 1, 1};
  EXPECT_EQ(extext_create_display_text(stub, sizeof stub, 1, icon, 1, &list, &frame, 0), 0);
  EXPECT_TRUE(rect_is_empty(frame));
  EXPECT_EQ(extext_create_display_text(stub, -1, 1, icon, 1, &list, &frame, 0), 0);
  dmlist_free(&list);
}

TEST_F(ExtextdTest, ARefreshedIconIsShownAgainOnlyWhenItWasShown) {
  const NodeId shown_icon = display("Shown", "shown");
  const NodeId other = piecebld_add(map_, NODE_DISPLAY, "Never shown");
  run();
  DisplayObject* object = exobj_find_object(shown_icon, EXOBJ_ROLE_DISPLAY);
  ASSERT_NE(object, nullptr);
  // The id is copied while the list is locked; the object is replaced by the refresh, so its
  // pointer must not be used afterwards.
  const int32_t before = object->id;
  dmlist_unlock(dispobj_presentation_list());
  extext_refresh_icon(shown_icon);
  extext_refresh_icon(other);
  object = exobj_find_object(shown_icon, EXOBJ_ROLE_DISPLAY);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object->id, before) << "made anew";
  dmlist_unlock(dispobj_presentation_list());
  EXPECT_EQ(shown_text(shown_icon), "shown");
  EXPECT_EQ(exobj_has_object(other, EXOBJ_ROLE_DISPLAY), 0);
}

TEST_F(ExtextdTest, GoldenDisplayWithHotTextAndAnEmbeddedValue) {
  ScriptValue value;
  eval_make_integer(42, &value);
  ASSERT_NE(piecebld_define_variable(1, "Answer", &value), 0);
  const int32_t hot = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
  txtstyle_set_interactivity(hot, 1, 0);
  txtstyle_set_color(hot, 1, 0x0000FF);
  txtstyle_set_char_style(hot, 1, 0x7F, 4);
  // Positions count the source text, where "{Answer}" takes 14 to 21 and "Go on" 24 to 28. With
  // the value 42 shown in its place, "Go on" would begin at 18.
  display("Page", "The answer is {Answer}. Go on", {EditRun{24, 29, hot, ED_RUN_STYLE, 0}});
  run();
  GdiId bitmap = headless_capture(&run_);
  ASSERT_NE(bitmap, 0u);
  const std::string skip = goldentest::check(bitmap, "display_hot_text.png", "display_hot_text_faces.txt",
                                             {PTEXT_TEST_FACE});
  // Deleted before the skip, because GTEST_SKIP returns from the test at once.
  pgdi_delete_object(bitmap);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
