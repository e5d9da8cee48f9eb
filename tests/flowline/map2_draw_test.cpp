// Layout and drawing of a flowline: the glyph table, the column layout with
// its band for branching icons, the branches with their arrows and title
// lists, the paths below an interaction, level labels, long columns and a
// layout without memory. Maps are drawn without a window into a memory dc,
// in the test face as stock font 1 (ascent 10, descent 2, 5 pixels a
// character), and symbols are found by their pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../core/ndtest_util.h"
#include "core/ini.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "graphics/slb.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "graphics/symdim.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/ptext.h"
#include "platform/ptime.h"
#include "desk/wnd.h"

namespace {

// The world number each piece here is created in. Tests that need a fresh piece for every case
// close this world and create the next piece under the same number, so TearDown has just one world
// to look after.
constexpr int32_t kMap2World = 1;
constexpr ColorRef kMap2White = 0xFFFFFF;

// A 32-bit memory dc over a white bitmap.
struct Map2Canvas {
  GdiId bitmap;
  GdiId dc;
  int32_t width, height;
  // The bitmap is filled with white before anything else is drawn, because the comparisons below
  // read white as "nothing drawn here". The brush serves this one fill and is deleted at once.
  Map2Canvas(int32_t w, int32_t h) : width(w), height(h) {
    bitmap = pbmp_create(w, h, 32);
    dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, bitmap);
    GdiId brush = pbrush_create_solid(kMap2White);
    pblt_fill_rect(dc, {0, 0, w, h}, brush);
    pgdi_delete_object(brush);
  }
  // The dc goes first because the bitmap is still selected into it; the other order would delete a
  // bitmap in use.
  ~Map2Canvas() {
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
  }
  ColorRef at(int32_t x, int32_t y) const { return pbmp_get_color(bitmap, x, y); }
};

// Whether every pixel that a drawing alone on white sets is set the same in
// the canvas (and the drawing set any).
template <typename Draw>
bool map2_drawn(const Map2Canvas& canvas, Draw draw) {
  // The drawing is repeated by itself on a canvas of equal size, and each pixel it colours there
  // must have the same colour in the tested canvas. Pixels it leaves white are skipped, so the
  // tested canvas may hold more around the symbol, such as a flowline passing by, and still match.
  Map2Canvas alone(canvas.width, canvas.height);
  draw(alone.dc);
  int32_t set = 0;
  for (int32_t y = 0; y < canvas.height; ++y) {
    for (int32_t x = 0; x < canvas.width; ++x) {
      const ColorRef c = alone.at(x, y);
      if (c == kMap2White) continue;
      ++set;
      if (canvas.at(x, y) != c) return false;
    }
  }
  // Without the count, a drawing that falls wholly outside the canvas would set no pixel and match
  // anything. Here it counts as not found.
  return set > 0;
}

// The number is relative to SYMDIM_FIRST. The tests look for 0 at the start of a flowline, 1 at
// its end and 31 beside the branching icons as the scroll arrow.
bool symbol_at(const Map2Canvas& canvas, int32_t symbol, int32_t x, int32_t y) {
  return map2_drawn(canvas, [&](GdiId dc) {
    pdc_set_bk_mode(dc, PDC_TRANSPARENT);
    symdim_draw_symbol(dc, SYMDIM_FIRST + symbol, x, y);
  });
}

bool glyph_at(const Map2Canvas& canvas, NodeId icon, int32_t x, int32_t y) {
  return map2_drawn(canvas, [&](GdiId dc) { maputil_draw_icon_glyph(dc, icon, 0, x, y, 0); });
}

// The position is exact: text drawn one pixel away covers other pixels and is not found. The tests
// therefore compute x from the text's length at 5 pixels a character.
bool text_at(const Map2Canvas& canvas, const char* text, int32_t x, int32_t y) {
  return map2_drawn(canvas, [&](GdiId dc) {
    GdiId old = fontstk_select(dc, 1);
    pdc_set_bk_mode(dc, PDC_TRANSPARENT);
    ptext_out(dc, x, y, text, -1);
    ptext_select_font(dc, old);
  });
}

// Whether the column's flowline x has any dark pixel in rows [from, to).
bool line_between(const Map2Canvas& canvas, int32_t x, int32_t from, int32_t to) {
  for (int32_t y = from; y < to; ++y) {
    if (canvas.at(x, y) != kMap2White) return true;
  }
  return false;
}

// Each test builds a small piece, draws one map with map2_measure_or_draw and compares pixels,
// asking the layout walk through top_of where an icon belongs. The clock, the font face and the
// layout measures taken from that face are global, so SetUp sets them and TearDown puts them back
// for the tests that follow.
class Map2DrawTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    const int64_t now = 1700000000;
    ptime_set_now(&now);
    WorldTest::SetUp();
    ASSERT_EQ(fontstk_init(), 0);
    fontstk_set_face(PTEXT_TEST_FACE);
    // The layout takes its measures from the font, so this has to follow the choice of the face.
    // Called earlier, it would leave band and gap sizes that do not fit the text drawn later.
    map2_fit_layout_to_font();
    ASSERT_TRUE(piecebld_create(kMap2World, path("map.kvp").string().c_str()));
    root_ = piecebld_root(kMap2World);
  }
  void TearDown() override {
    map2_remove_all_branch_lists();
    maputil_reset();
    // A test that closes the piece and then fails to create the next one ends with no open world,
    // hence the check before closing.
    if (ndworld_is_open(kMap2World)) piecebld_close(kMap2World);
    fontstk_set_face(nullptr);
    // The layout is fitted again after the test face is dropped and while the font stack is still
    // running, so no measures of the test face remain.
    map2_fit_layout_to_font();
    fontstk_shutdown();
    WorldTest::TearDown();
    ptime_set_now(nullptr);
  }
  // Stores a client size for the map (property 9: x, y, width, height).
  static void set_size(NodeId map, int16_t width, int16_t height) {
    // Only the last two values vary. Each is stored low byte first: a width of 360 (0x0168)
    // becomes the bytes 0x68, 0x01.
    const int16_t place[4] = {39, 4, width, height};
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
      bytes[2 * i] = static_cast<uint8_t>(place[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>((place[i] >> 8) & 0xFF);
    }
    ASSERT_EQ(ndgroup_set_prop(map, 9, bytes, 8), 0);
  }
  // The top of an icon on a flowline, by the layout walk.
  static int32_t top_of(NodeId map, int32_t column, NodeId icon) {
    Map2LayoutCursor cursor{};
    map2_layout_begin(&cursor, map, column);
    while (map2_layout_next(&cursor)) {
      if (cursor.icon == icon) return cursor.top;
    }
    // An icon that the walk does not meet in this column gives -1, which is no valid top, so a
    // wrong column shows up as a failed comparison.
    return -1;
  }
  // All children get the same result, so a test picks one value for the whole interaction. Titles
  // count from R0 while node_get_nth_in_list counts from 1: R0 is the branch at place 1.
  NodeId interaction_with(int32_t children, int32_t result) {
    const NodeId asked = piecebld_add(root_, NODE_INTERACTION, "Asked");
    for (int32_t i = 0; i < children; ++i) {
      const NodeId r = piecebld_add(asked, NODE_MAP, ("R" + std::to_string(i)).c_str());
      EXPECT_TRUE(piecebld_set_option(r, NODE_ATTR_BRANCHING, result));
    }
    return asked;
  }
  NodeId root_ = 0;
};

TEST_F(Map2DrawTest, GlyphsFollowTheTable) {
  // An attribute of 0 means that the row sets none. A value of 0 with a named attribute is still
  // written, as in the last decision row. For a navigate icon the plain glyph is 59 plus the kind,
  // so kind 8 gives 67, while the call-and-return setting moves kinds 0, 8 and 9 to 71, 72 and 73.
  struct Case {
    int32_t type;
    AttrId attr;
    int32_t value;
    AttrId attr2;
    int32_t value2;
    bool target;
    int32_t glyph;
  } cases[] = {
      {NODE_DISPLAY, 0, 0, 0, 0, false, 2},
      {NODE_INTERACTION, 0, 0, 0, 0, false, 5},
      {NODE_MAP, 0, 0, 0, 0, false, 10},
      {NODE_VIDEO, 0, 0, 0, 0, false, 15},
      {NODE_FRAMEWORK, 0, 0, 0, 0, false, 58},
      {NODE_DECISION, NODE_ATTR_DECISION_BRANCH, 1, 0, 0, false, 8},
      {NODE_DECISION, NODE_ATTR_DECISION_BRANCH, 2, 0, 0, false, 7},
      {NODE_DECISION, NODE_ATTR_DECISION_BRANCH, 3, 0, 0, false, 9},
      {NODE_DECISION, NODE_ATTR_DECISION_BRANCH, 0, 0, 0, false, 6},
      {NODE_NAVIGATE, 0, 0, 0, 0, false, 70},                         // no target
      {NODE_NAVIGATE, 0, 0, 0, 0, true, 59},                          // a target, no link setting
      {NODE_NAVIGATE, NODE_ATTR_CALL_AND_RETURN, 1, 0, 0, true, 71},  // kind 0 with the setting
      {NODE_NAVIGATE, NODE_ATTR_CALL_AND_RETURN, 1, NODE_ATTR_NAVIGATE_KIND, 8, false, 72},  // kind 8
      {NODE_NAVIGATE, NODE_ATTR_CALL_AND_RETURN, 1, NODE_ATTR_NAVIGATE_KIND, 9, false, 73},  // kind 9
      {NODE_NAVIGATE, NODE_ATTR_CALL_AND_RETURN, 1, NODE_ATTR_NAVIGATE_KIND, 3, false, 62},  // another kind: 59 + k
      {NODE_NAVIGATE, 0, 0, NODE_ATTR_NAVIGATE_KIND, 8, false, 67},  // kind 8 without the setting
  };
  const NodeId target = piecebld_add(root_, NODE_DISPLAY, "Target");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " glyph " << c.glyph);
    // A new icon for each row keeps the attributes and links of one row from changing the glyph of
    // the next.
    const NodeId icon = piecebld_add(root_, c.type, "Icon");
    ASSERT_NE(icon, 0u);
    if (c.attr) node_set_attr(icon, c.attr, static_cast<int16_t>(c.value));
    if (c.attr2) node_set_attr(icon, c.attr2, static_cast<int16_t>(c.value2));
    if (c.target) hyperlk_set_target(icon, target);
    EXPECT_EQ(maputil_get_icon_glyph(icon), c.glyph);
  }
}

TEST_F(Map2DrawTest, GlyphMarksShowCalculationsAndReferences) {
  struct Case {
    int32_t type;
    bool calc;
    bool refers;
    bool mark44, mark74;
  } cases[] = {
      {NODE_DISPLAY, true, false, true, false},
      {NODE_CALC, true, false, false, false},  // a Calc icon's calculation is its content
      {NODE_DISPLAY, false, true, false, true},
      {NODE_INTERACTION, false, true, false, true},
      {NODE_WAIT, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const NodeId icon = piecebld_add(root_, c.type, "Marked");
    if (c.calc) {
      node_set_attr(icon, NODE_ATTR_HAS_CALC, 1);
    }
    if (c.refers) node_set_attr(icon, NODE_ATTR_REFERS_TO_ICONS, 1);
    Map2Canvas canvas(60, 40);
    // The draw call returns the y below the glyph: the 10 it was drawn at plus the depth of that
    // glyph. The marks are drawn at the glyph's own position and therefore looked for at the same
    // 20, 10.
    EXPECT_EQ(maputil_draw_icon_glyph(canvas.dc, icon, 0, 20, 10, 0), 10 + maputil_glyph_depth(maputil_get_icon_glyph(icon)));
    EXPECT_EQ(symbol_at(canvas, 44, 20, 10), c.mark44);
    EXPECT_EQ(symbol_at(canvas, 74, 20, 10), c.mark74);
  }
}

TEST_F(Map2DrawTest, EmptyColumnJoinsStartAndEnd) {
  // Heights: the default 243, and one so low that the end keeps 5 below the start.
  for (int32_t height : {243, 20}) {
    SCOPED_TRACE(height);
    set_size(root_, 360, static_cast<int16_t>(height));
    Map2Canvas canvas(360, 243);
    const PPoint size = map2_measure_or_draw(canvas.dc, root_, 1);
    EXPECT_EQ(size.x, 360);
    EXPECT_EQ(size.y, height);
    // The end symbol sits 11 above the bottom edge but not less than 5 below the start at 10. A
    // height of 243 gives 232; a height of 20 would give 9, above the start, so 15 applies.
    const int32_t end = std::max(height - 11, 15);
    EXPECT_TRUE(symbol_at(canvas, 0, 24, 10));
    EXPECT_TRUE(symbol_at(canvas, 1, 24, end));
    for (int32_t y = 11; y < end; ++y) EXPECT_NE(canvas.at(24, y), kMap2White) << y;
  }
}

TEST_F(Map2DrawTest, TallFontEnlargesTheBand) {
  // The test face is 12 high: 5 lines and 3 need 63, 21 more than 42 holds,
  // 12 beyond the band's 9 above; half goes above the icon.
  EXPECT_EQ(map2_band_height(), 48);
  EXPECT_EQ(map2_band_top(), -15);
  EXPECT_EQ(map2_gap_above_branching(), 24);
  const NodeId first = piecebld_add(root_, NODE_DISPLAY, "First");
  const NodeId asked = interaction_with(2, 1);
  const NodeId after = piecebld_add(root_, NODE_CALC, "After");
  // The first icon lies 8 below the start at 10. The interaction follows 16 for that icon's height
  // and the enlarged gap of 24, at 58. The next icon comes after the band's 48 and a normal gap of
  // 8, at 114.
  EXPECT_EQ(top_of(root_, 2, first), 18);
  EXPECT_EQ(top_of(root_, 2, asked), 18 + 16 + 24);
  EXPECT_EQ(top_of(root_, 2, after), 58 + 48 + 8);
}

TEST_F(Map2DrawTest, SixBranchesShowFiveWithArrowAndScrollBar) {
  struct Case {
    int32_t children;
    bool arrow;
    bool bar;
  } cases[] = {{6, true, true}, {5, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    // Each case needs an interaction with its own number of children, so the piece is replaced.
    // The old root id belongs to the closed piece and has to be fetched again.
    ASSERT_TRUE(piecebld_close(kMap2World));
    ASSERT_TRUE(piecebld_create(kMap2World, path("b" + std::to_string(c.children) + ".kvp").string().c_str()));
    root_ = piecebld_root(kMap2World);
    const NodeId asked = interaction_with(c.children, 0);
    // The title lists are made before the drawing and are looked up through the interaction
    // afterwards; TearDown removes them.
    ASSERT_TRUE(map2_add_branch_lists(root_, 0));
    Map2Canvas canvas(360, 243);
    map2_measure_or_draw(canvas.dc, root_, 1);
    const int32_t t = top_of(root_, 2, asked);
    // Five places are shown, 26 apart from the flowline at 24: x 50, 76, 102, 128 and 154. With
    // six children the sixth has no place, which brings up the arrow at 156.
    for (int32_t i = 1; i <= 5; ++i) {
      const NodeId branch = node_get_nth_in_list(i, asked, 2);
      EXPECT_TRUE(glyph_at(canvas, branch, 24 + 26 * i, t + 24)) << i;
      EXPECT_EQ(map2_get_icon_x(branch), 24 + 26 * i);
    }
    EXPECT_EQ(symbol_at(canvas, 31, 156, t + 10), c.arrow);
    SlbLock list(map2_get_title_list(asked));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->row_count, c.children);
    EXPECT_EQ(list->visible_rows < list->row_count, c.bar);
    if (c.bar) {
      // The whole area right of x 190 across the band.
      EXPECT_EQ(list->left, 190);
      EXPECT_EQ(list->top, t - 15);
    } else {
      // With all five titles fitting, the list starts to the right of where a sixth branch would
      // stand, x 180.
      EXPECT_GT(list->left, 24 + 26 * 6);
    }
  }
}

TEST_F(Map2DrawTest, ScrolledOutBranchesHaveNoX) {
  const NodeId asked = interaction_with(7, 0);
  ASSERT_TRUE(map2_add_branch_lists(root_, 0));
  // The value counts the branches scrolled out on the left. With 2, branch 3 takes the first place
  // at x 50 and branch 7 the fifth at x 154. Branches 1 and 2 have no place and report 0.
  map2_set_first_shown_branch(asked, 2);
  struct Case {
    int32_t position;
    int32_t x;
  } cases[] = {{1, 0}, {2, 0}, {3, 24 + 26}, {7, 24 + 5 * 26}};
  for (const Case& c : cases) EXPECT_EQ(map2_get_icon_x(node_get_nth_in_list(c.position, asked, 2)), c.x) << c.position;
  EXPECT_EQ(map2_get_icon_x(asked), 24);
  Map2Canvas canvas(360, 243);
  map2_measure_or_draw(canvas.dc, root_, 1);
  const int32_t t = top_of(root_, 2, asked);
  EXPECT_TRUE(symbol_at(canvas, 31, 34, t + 10)) << "the left arrow";
  // Two hidden branches and five shown make seven, so nothing is left to scroll to on the right.
  EXPECT_FALSE(symbol_at(canvas, 31, 156, t + 10)) << "no right arrow at the last";
}

TEST_F(Map2DrawTest, PathsBelowAnInteraction) {
  // Every response Try Again (none exits, not all perpetual): the flowline
  // stops at the interaction; with one Exit it goes on from the band's bottom.
  struct Case {
    int32_t result;
    bool line_below;
  } cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ASSERT_TRUE(piecebld_close(kMap2World));
    ASSERT_TRUE(piecebld_create(kMap2World, path("p" + std::to_string(c.result) + ".kvp").string().c_str()));
    root_ = piecebld_root(kMap2World);
    const NodeId asked = interaction_with(3, c.result);
    const NodeId next = piecebld_add(root_, NODE_DISPLAY, "Next");
    Map2Canvas canvas(360, 243);
    map2_measure_or_draw(canvas.dc, root_, 1);
    const int32_t t = top_of(root_, 2, asked), n = top_of(root_, 2, next);
    EXPECT_EQ(n, t + 48 + 8);
    // The gap is 8 rows, from t + 48 to n = t + 56. The range leaves out its first row and the
    // last five, so rows t + 49 and t + 50 decide whether the flowline goes on.
    EXPECT_EQ(line_between(canvas, 24, t + 48 + 1, n - 5), c.line_below);
    EXPECT_TRUE(glyph_at(canvas, next, 24, n));
  }
}

TEST_F(Map2DrawTest, LevelsAndTheirLabels) {
  const NodeId inner = piecebld_add(root_, NODE_MAP, "Inner");
  const NodeId book = piecebld_add(inner, NODE_FRAMEWORK, "Book");
  // The last argument is the list the icon goes into. For a framework, 3 is the entry flowline and
  // 4 the exit flowline, the same numbers the column argument uses; 2 is the flowline of an
  // ordinary map.
  const NodeId entry_map = piecebld_add(book, NODE_MAP, "Opening", 0, 3);
  const NodeId page = piecebld_attach(book, NODE_MAP, "Page", 0);
  ASSERT_NE(page, 0u);
  const NodeId in_page = piecebld_add(page, NODE_MAP, "Deeper");
  struct Case {
    NodeId map;
    int32_t column;
    int32_t level, kind;
  } cases[] = {
      {root_, 2, 1, 0}, {inner, 2, 2, 0}, {book, 3, 1, 3}, {book, 4, 1, 4},
      {entry_map, 2, 2, 3},  // reached through the entry flowline
      {page, 2, 3, 0},       // pages add nothing: root, Inner, then the page itself
      {in_page, 2, 4, 0},
  };
  for (const Case& c : cases) {
    // The start values differ from all expected results, so an output that is not written fails
    // the comparison.
    int32_t level = 0, kind = -1;
    map2_get_level(c.map, c.column, &level, &kind);
    EXPECT_EQ(level, c.level) << c.map;
    EXPECT_EQ(kind, c.kind) << c.map;
  }
  // The framework's panes are labelled "Entry: Level 1" and "Exit: Level 1",
  // right-aligned 14 from the edge.
  set_size(book, 300, 200);
  Map2Canvas canvas(300, 200);
  map2_measure_or_draw(canvas.dc, book, 1);
  // "Entry: Level 1" has 14 characters, 70 pixels, so it starts at 300 - 70 - 14 = 216; "Exit:
  // Level 1" has 13 and starts at 221. With no divider stored, the exit pane begins at half the
  // height, 100, and repeats the offsets of the upper pane from there.
  EXPECT_TRUE(text_at(canvas, "Entry: Level 1", 300 - 14 * 5 - 14, 4));
  EXPECT_TRUE(text_at(canvas, "Exit: Level 1", 300 - 13 * 5 - 14, 100 + 4));
  EXPECT_TRUE(symbol_at(canvas, 0, 24, 10));
  EXPECT_TRUE(symbol_at(canvas, 0, 24, 110));
}

// Stored values at the ends of their 16-bit range: a framework's divider
// anywhere and client sizes up to 32767 lay out and draw without harm.
TEST_F(Map2DrawTest, StoredDividersAndSizesAtTheirLimitsDrawSafely) {
  const NodeId book = piecebld_add(root_, NODE_FRAMEWORK, "Book");
  ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Cover", 0, 3), 0u);
  ASSERT_NE(piecebld_add(book, NODE_ERASE, "Clean", 0, 4), 0u);
  const struct {
    int16_t divider;
    int16_t width, height;
  } cases[] = {{-32768, 300, 200}, {32767, 300, 200}, {1, 1, 1}, {100, 32767, 32767}, {-1, 32767, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.divider) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
    // The divider is made unsigned before the shift so that the high byte of a negative value is
    // well defined: -32768 is stored as 0x00, 0x80.
    const uint8_t divider[2] = {static_cast<uint8_t>(c.divider), static_cast<uint8_t>(static_cast<uint16_t>(c.divider) >> 8)};
    ASSERT_EQ(ndgroup_set_prop(book, NODE_PROP_FRAMEWORK_DIVIDER, divider, 2), 0);
    set_size(book, c.width, c.height);
    // The canvas stays at 300 by 200 while the stored size goes up to 32767, so drawing also runs
    // far past the bitmap's edges. The returned size must be the stored one, not the canvas's.
    Map2Canvas canvas(300, 200);
    const PPoint size = map2_measure_or_draw(canvas.dc, book, 1);
    EXPECT_EQ(size.x, c.width);
    EXPECT_EQ(size.y, c.height);
    for (int32_t column = 3; column <= 4; ++column) {
      const PRect rect = map2_get_column_rect(book, column);
      // A divider outside the client area must not turn a pane upside down; an empty pane is
      // allowed.
      EXPECT_LE(rect.top, rect.bottom) << column;
    }
  }
}

TEST_F(Map2DrawTest, LongColumnsAreDrawnWhole) {
  set_size(root_, 360, 1600);
  NodeId last = 0;
  for (int32_t i = 0; i < 60; ++i) last = piecebld_add(root_, NODE_CALC, ("C" + std::to_string(i)).c_str());
  Map2Canvas canvas(360, 1600);
  map2_measure_or_draw(canvas.dc, root_, 1);
  const int32_t top = top_of(root_, 2, last);
  // Sixty gaps of 8 and fifty-nine icons of 16 lie between the start at 10 and the last icon,
  // which gives 1434 and fits the height of 1600.
  EXPECT_EQ(top, 10 + 60 * 8 + 59 * 16);
  EXPECT_TRUE(glyph_at(canvas, last, 24, top));
}

TEST_F(Map2DrawTest, LayoutWithoutMemoryFailsThePaintAndIsLogged) {
  const std::filesystem::path home(std::getenv("KORVANA_HOME"));
  // A log left by an earlier run could already contain the searched text, so it is removed first.
  std::filesystem::remove(home / "KV3.LOG");
  ini_open();
  ASSERT_NE(ini_put_string("Debug", "ShowErrors", "Y"), 0);
  piecebld_add(root_, NODE_DISPLAY, "Shown");
  Map2Canvas canvas(360, 243);
  // Allocations fail for the paint alone. The canvas is made before this, and the limit is lifted
  // right after, because symbol_at builds a canvas of its own.
  pmem_fail_after(0);
  map2_measure_or_draw(canvas.dc, root_, 1);
  pmem_fail_after(-1);
  EXPECT_FALSE(symbol_at(canvas, 0, 24, 10)) << "nothing of the column is drawn";
  std::ifstream log(home / "KV3.LOG");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("map2"), std::string::npos);
  // The setting is stored in the ini file, so it is switched off again before the file is closed.
  ASSERT_NE(ini_put_string("Debug", "ShowErrors", "N"), 0);
  ini_close();
  std::filesystem::remove(home / "KV3.LOG");
}

TEST_F(Map2DrawTest, IconYNeedsAnOpenMap) {
  const NodeId first = piecebld_add(root_, NODE_DISPLAY, "First");
  const NodeId asked = interaction_with(2, 1);
  const NodeId branch = node_get_first_child(asked);
  ASSERT_EQ(wnd_init(), 1);
  EXPECT_EQ(map2_get_icon_y(first), 0) << "no window shows the map";
  // Only an entry in the window table is needed, so the number is arbitrary and no real window
  // stands behind it.
  const WindowId window = 4242;
  wnd_register(window, WND_KIND_MAP, static_cast<int32_t>(root_));
  EXPECT_EQ(map2_get_icon_y(first), 18);
  EXPECT_EQ(map2_get_icon_y(asked), 58);
  EXPECT_EQ(map2_get_icon_y(branch), 58 + 24);
  // The index follows changes of the tree.
  piecebld_add(root_, NODE_WAIT, "Before", 1);
  // The Wait icon goes in at place 1 and pushes this one down by its height of 16 and a gap of 8,
  // from 18 to 42.
  EXPECT_EQ(map2_get_icon_y(first), 18 + 24);
  wnd_unregister(window);
}

}  // namespace
