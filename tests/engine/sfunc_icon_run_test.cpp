// The icon, drawing and page functions called in running pieces the way an
// author calls them, one table per family:
// - the icon tree, types and titles, read by expressions of a piece that
//   waits;
// - the page history, the found pages, keywords and the page that holds an
//   icon, read while a framework's third page waits;
// - showing, erasing and layering displays, Calc icons of the flow each
//   followed by a wait, checked on the presentation window's pixels;
// - the drawing style and the shapes of Calc icons, checked on the pixels,
//   LastX and LastY, a drag from a pressed click area, ZoomRect and
//   PostPict;
// - ReplaceSelection inside the paths of decisions that take the first
//   unused path four times, in the order the paths record.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/nodeattr.h"
#include "engine/exdecis.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exzoom.h"
#include "graphics/pigapi.h"
#include "model/hyperlk.h"
#include "model/hypertxt.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"
#include "script/sfgraf.h"
#include "tests/engine/harness.h"
#include "tests/engine/sysvar_probe_util.h"

namespace sfuncicontest {
namespace {

// --- The icon tree, types and titles.
//
// Top (a Map) holds W (a wait), Frame (entry pane: Entry; pages P1 (a Map
// holding Inside, a Map holding Deep), P2, P3 (a Map holding Target); exit
// pane: Leave), Q (an Interaction with the responses R1 and a conditional
// one without a title) and Intro -- first page. The run waits at W.
const std::vector<sysvarprobe::Row> kSfuncIconTreeRows = {
    sysvarprobe::icon_row("IconNext(IconID@\"P1\")", "waiting", "P2"),
    sysvarprobe::icon_row("IconNext(IconID@\"P3\")", "waiting", ""),
    sysvarprobe::icon_row("IconNext(0)", "waiting", ""),
    sysvarprobe::icon_row("IconPrev(IconID@\"P2\")", "waiting", "P1"),
    sysvarprobe::icon_row("IconPrev(IconID@\"P1\")", "waiting", ""),
    sysvarprobe::icon_row("IconParent(IconID@\"Deep\")", "waiting", "Inside"),
    sysvarprobe::number_row("IconParent(IconID@\"Top\") = RootIcon", "waiting", 1),
    sysvarprobe::icon_row("IconParent(RootIcon)", "waiting", ""),
    sysvarprobe::number_row("IconNumChildren(IconID@\"Frame\")", "waiting", 3),
    sysvarprobe::number_row("IconNumChildren(IconID@\"Frame\", 1)", "waiting", 1),
    sysvarprobe::number_row("IconNumChildren(IconID@\"Frame\", 2)", "waiting", 1),
    sysvarprobe::number_row("IconNumChildren(IconID@\"Frame\", 3)", "waiting", 0),
    sysvarprobe::number_row("IconNumChildren(IconID@\"W\")", "waiting", 0),
    sysvarprobe::icon_row("IconFirstChild(IconID@\"Frame\")", "waiting", "P1"),
    sysvarprobe::icon_row("IconFirstChild(IconID@\"Frame\", 1)", "waiting", "Entry"),
    sysvarprobe::icon_row("IconFirstChild(IconID@\"W\")", "waiting", ""),
    sysvarprobe::icon_row("IconLastChild(IconID@\"Frame\")", "waiting", "P3"),
    sysvarprobe::icon_row("IconLastChild(IconID@\"Frame\", 2)", "waiting", "Leave"),
    sysvarprobe::icon_row("IconLastChild(IconID@\"Frame\", -1)", "waiting", ""),
    sysvarprobe::number_row("ChildIDToNum(IconID@\"Frame\", IconID@\"Target\")", "waiting", 3),
    sysvarprobe::number_row("ChildIDToNum(IconID@\"Frame\", IconID@\"Deep\")", "waiting", 1),
    sysvarprobe::number_row("ChildIDToNum(IconID@\"Frame\", IconID@\"Entry\")", "waiting", 0),
    sysvarprobe::number_row("ChildIDToNum(IconID@\"Frame\", IconID@\"Entry\", 1)", "waiting", 1),
    sysvarprobe::number_row("ChildIDToNum(IconID@\"P1\", IconID@\"Target\")", "waiting", 0),
    sysvarprobe::number_row("ChildIDToNum(IconID@\"Frame\", IconID@\"Frame\")", "waiting", 0),
    sysvarprobe::icon_row("ChildNumToID(IconID@\"Frame\", 2)", "waiting", "P2"),
    sysvarprobe::icon_row("ChildNumToID(IconID@\"Frame\", 1, 2)", "waiting", "Leave"),
    sysvarprobe::icon_row("ChildNumToID(IconID@\"Frame\", 0)", "waiting", ""),
    sysvarprobe::icon_row("ChildNumToID(IconID@\"Frame\", 4)", "waiting", ""),
    sysvarprobe::number_row("IconType(IconID@\"Frame\")", "waiting", NODE_FRAMEWORK),
    sysvarprobe::number_row("IconType(IconID@\"Q\")", "waiting", NODE_INTERACTION),
    sysvarprobe::number_row("IconType(0)", "waiting", 0),
    sysvarprobe::text_row("IconTypeName(1)", "waiting", "Display"),
    sysvarprobe::text_row("IconTypeName(13)", "waiting", "Navigate"),
    sysvarprobe::text_row("IconTypeName(0)", "waiting", ""),
    sysvarprobe::text_row("IconTypeName(14)", "waiting", ""),
    sysvarprobe::text_row("IconTitle(IconID@\"Intro -- first page\")", "waiting", "Intro -- first page"),
    sysvarprobe::text_row("IconTitle(RootIcon)", "waiting", ""),
    sysvarprobe::text_row("IconTitle(0)", "waiting", ""),
    sysvarprobe::text_row("IconTitle(IconLastChild(IconID@\"Q\"))", "waiting", "Score > 3"),
    sysvarprobe::text_row("IconTitleShort(IconID@\"Intro -- first page\")", "waiting", "Intro "),
    sysvarprobe::text_row("IconTitleShort(IconLastChild(IconID@\"Q\"))", "waiting", "Score > 3"),
    sysvarprobe::text_row("IconTitleShort(0)", "waiting", ""),
    sysvarprobe::icon_row("PageContaining(IconID@\"Deep\")", "waiting", "P1"),
    sysvarprobe::icon_row("PageContaining(IconID@\"P2\")", "waiting", "P2"),
    sysvarprobe::icon_row("PageContaining(IconID@\"Deep\", IconID@\"Frame\")", "waiting", "P1"),
    sysvarprobe::icon_row("PageContaining(IconID@\"Deep\", IconID@\"Inside\")", "waiting", ""),
    sysvarprobe::icon_row("PageContaining(IconID@\"W\")", "waiting", ""),
    // Numbers that name nothing.
    sysvarprobe::icon_row("ChildNumToID(IconID@\"Frame\", 2147483647)", "waiting", ""),
    sysvarprobe::icon_row("ChildNumToID(IconID@\"Frame\", -2147483647)", "waiting", ""),
    sysvarprobe::icon_row("IconParent(2147483647)", "waiting", ""),
    sysvarprobe::icon_row("IconNext(-1)", "waiting", ""),
    sysvarprobe::text_row("IconTitle(-1)", "waiting", ""),
    sysvarprobe::text_row("IconTypeName(-2147483647)", "waiting", ""),
    sysvarprobe::text_row("Keywords(-1)", "waiting", ""),
    sysvarprobe::icon_row("PageContaining(-1, -1)", "waiting", ""),
};

class SfuncIconTreeTest : public harness::EngineHarness {
 protected:
  void TearDown() override {
    sysvarprobe::Probe::forget();
    EngineHarness::TearDown();
  }
  NodeId add(NodeId parent, int32_t type, const char* title, int32_t list = 2) {
    const NodeId icon = piecebld_add(parent, type, title, 0, list);
    EXPECT_NE(icon, 0u) << title << ": " << piecebld_last_error();
    return icon;
  }
  void build() {
    ASSERT_NE(piecebld_define_variable(1, "Score"), 0);
    const NodeId top = add(root_, NODE_MAP, "Top");
    ASSERT_TRUE(piecebld_set_option(add(top, NODE_WAIT, "W"), NODE_ATTR_WAIT_FOR_CLICK, 1));
    const NodeId frame = add(top, NODE_FRAMEWORK, "Frame");
    add(frame, NODE_CALC, "Entry", 3);
    add(add(add(frame, NODE_MAP, "P1"), NODE_MAP, "Inside"), NODE_DISPLAY, "Deep");
    add(frame, NODE_DISPLAY, "P2");
    add(add(frame, NODE_MAP, "P3"), NODE_WAIT, "Target");
    add(frame, NODE_WAIT, "Leave", 4);
    const NodeId question = add(top, NODE_INTERACTION, "Q");
    add(question, NODE_MAP, "R1");
    // A conditional response: its title is its condition.
    const NodeId condition = piecebld_attach(question, NODE_MAP, "", 8);
    ASSERT_NE(condition, 0u) << piecebld_last_error();
    ASSERT_TRUE(piecebld_set_expression(condition, 1011, "Score > 3", 0)) << piecebld_last_error();
    add(top, NODE_DISPLAY, "Intro -- first page");
    probe_icon_ = add(root_, NODE_CALC, "Probe");
    for (const sysvarprobe::Row& row : kSfuncIconTreeRows) probe_.add(probe_icon_, row.source);
  }

  NodeId probe_icon_ = 0;
  sysvarprobe::Probe probe_;
};

TEST_F(SfuncIconTreeTest, TreeTypeAndTitleFunctionsAnswerFromTheRunningPiece) {
  build();
  play();
  start();
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "W"));
  sysvarprobe::check_moment(probe_, kSfuncIconTreeRows, "waiting");
}

// --- The page history, the found pages and keywords.
//
// Frame's pages: P1 (W1 waits for a click, then N1 goes to the next page),
// P2 (Fox shows a text with "fox" in it; W2, N2 as on P1; keywords red and
// blue), P3 (W3 waits). "page 3": the run waits on P3; "searched": after
// the search of the row before; "purged": after the history was emptied.
const std::vector<sysvarprobe::Row> kSfuncIconPageRows = {
    sysvarprobe::icon_row("PageHistoryID(1)", "page 3", "P3"),
    sysvarprobe::icon_row("PageHistoryID(3)", "page 3", "P1"),
    sysvarprobe::icon_row("PageHistoryID(4)", "page 3", ""),
    sysvarprobe::icon_row("PageHistoryID(0)", "page 3", ""),
    sysvarprobe::text_row("PageHistoryTitle(1, 3)", "page 3", "P3\rP2\rP1\r"),
    sysvarprobe::text_row("PageHistoryTitle(2)", "page 3", "P2\r"),
    sysvarprobe::text_row("PageHistoryTitle(3, 1)", "page 3", ""),
    sysvarprobe::text_row("PageHistoryTitle(2, 2147483647)", "page 3", "P2\rP1\r"),
    sysvarprobe::icon_row("PageFoundID(1)", "page 3", ""),
    sysvarprobe::text_row("PageFoundTitle(1)", "page 3", ""),
    sysvarprobe::text_row("Keywords(IconID@\"P2\")", "page 3", "red blue"),
    sysvarprobe::text_row("Keywords(IconID@\"P1\")", "page 3", ""),
    sysvarprobe::text_row("Keywords(0)", "page 3", ""),
    sysvarprobe::icon_row("PageContaining(IconID@\"Fox\")", "page 3", "P2"),

    sysvarprobe::number_row("FindText(\"fox\", 0, 0, 0, 0, 1)", "searched", 1),
    sysvarprobe::icon_row("PageFoundID(1)", "searched", "P2"),
    sysvarprobe::icon_row("PageFoundID(2)", "searched", ""),
    sysvarprobe::icon_row("PageFoundID(-1)", "searched", ""),
    sysvarprobe::text_row("PageFoundTitle(1)", "searched", "P2\r"),
    sysvarprobe::text_row("PageFoundTitle(1, 2147483647)", "searched", "P2\r"),
    sysvarprobe::text_row("PageFoundTitle(0, 1)", "searched", ""),

    sysvarprobe::number_row("PurgePageHistory()", "purged", 0),
    sysvarprobe::icon_row("PageHistoryID(1)", "purged", ""),
    sysvarprobe::text_row("PageHistoryTitle(1, 3)", "purged", ""),
};

class SfuncIconPageTest : public SfuncIconTreeTest {
 protected:
  void wait_and_go_on(NodeId page, const char* wait, const char* next) {
    ASSERT_TRUE(piecebld_set_option(add(page, NODE_WAIT, wait), NODE_ATTR_WAIT_FOR_CLICK, 1));
    if (next) {
      ASSERT_TRUE(piecebld_set_option(add(page, NODE_NAVIGATE, next), NODE_ATTR_NAVIGATE_KIND, HYPERLK_NEXT));
    }
  }
  void build() {
    const NodeId frame = add(root_, NODE_FRAMEWORK, "Frame");
    wait_and_go_on(add(frame, NODE_MAP, "P1"), "W1", "N1");
    const NodeId two = add(frame, NODE_MAP, "P2");
    const NodeId fox = add(two, NODE_DISPLAY, "Fox");
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, fox));
    ASSERT_TRUE(piecebld_text(&g, Rect{10, 10, 400, 60}, "the red fox ran past the barn"));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    wait_and_go_on(two, "W2", "N2");
    const char keywords[] = "red\0blue\0";
    ASSERT_TRUE(hypertxt_write_index_item(two, keywords, sizeof keywords - 1, HYPERTXT_KIND_KEYWORDS));
    wait_and_go_on(add(frame, NODE_MAP, "P3"), "W3", nullptr);
    probe_icon_ = add(root_, NODE_CALC, "Probe");
    for (const sysvarprobe::Row& row : kSfuncIconPageRows) probe_.add(probe_icon_, row.source);
    hypertxt_reindex_subtree(root_);  // the word index, as editing the texts keeps it
  }
  // A click where nothing of the pages is.
  void click_aside() { click(600, 400); }
};

TEST_F(SfuncIconPageTest, HistoryFoundPagesAndKeywordsAnswerWhileAPageWaits) {
  build();
  play();
  start();
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "W1"));
  click_aside();
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "W2"));
  click_aside();
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "W3"));
  // A last entry far past the history's end is answered at once.
  const auto began = std::chrono::steady_clock::now();
  sysvarprobe::check_moment(probe_, kSfuncIconPageRows, "page 3");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  for (const char* moment : {"searched", "purged"}) sysvarprobe::check_moment(probe_, kSfuncIconPageRows, moment);
}

// --- Steps of a flow: icons that act, each followed by a wait for a click,
// with the presentation window's pixels (0x00RRGGBB) and a value read
// after each step's icon ran.
struct SfuncIconPixel {
  int32_t x;
  int32_t y;
  uint32_t rgb;
};
struct SfuncIconStep {
  const char* title;
  // NODE_CALC runs the statements; NODE_DISPLAY erases the previous
  // contents; NODE_INTERACTION waits for a press on its click area
  // (0, 120)-(120, 180), whose response runs the statements and exits.
  int32_t type;
  const char* statements;
  std::vector<SfuncIconPixel> pixels;
  const char* probe;  // an expression read after the step (nullptr: none)
  double value;
  bool pressed;    // the click area is pressed at (5, 125), dragged to (300, 300) and let go
  bool unchanged;  // the screen is as it was before the step
};
constexpr uint32_t kSfuncIconWhite = 0xFFFFFF;
constexpr uint32_t kSfuncIconBlack = 0x000000;
constexpr uint32_t kSfuncIconRed = 0xFF0000;
constexpr uint32_t kSfuncIconGreen = 0x00FF00;
constexpr uint32_t kSfuncIconBlue = 0x0000FF;
constexpr uint32_t kSfuncIconYellow = 0xFFFF00;
constexpr uint32_t kSfuncIconCyan = 0x00FFFF;

class SfuncIconStepsTest : public harness::EngineHarness {
 protected:
  // Some displays are empty: a learner's run passes them, where an
  // author's would stop in the display editor at each.
  void SetUp() override {
    EngineHarness::SetUp();
    run_.learner = true;
  }
  void TearDown() override {
    sfgraf_reset_state();
    EngineHarness::TearDown();
  }
  NodeId add(int32_t type, const char* title) {
    const NodeId icon = piecebld_add(root_, type, title);
    EXPECT_NE(icon, 0u) << title << ": " << piecebld_last_error();
    return icon;
  }
  NodeId hold(int32_t n) {
    const std::string title = "Hold " + std::to_string(n);
    const NodeId icon = add(NODE_WAIT, title.c_str());
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_CLICK, 1));
    return icon;
  }
  // A Display icon with a filled box.
  NodeId box(const char* title, const Rect& rect, ColorRef fill) {
    const NodeId icon = add(NODE_DISPLAY, title);
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    pigapi_set_fill_color(&g.stream, fill);
    EXPECT_TRUE(piecebld_rect(&g, rect));
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  // Hold 0, then each step's icon and a wait, then a last wait that is
  // never passed and Probe; icons added after it are never reached.
  void build_steps(const std::vector<SfuncIconStep>& steps) {
    hold(0);
    for (size_t n = 0; n < steps.size(); ++n) {
      const NodeId icon = add(steps[n].type, steps[n].title);
      if (steps[n].type == NODE_DISPLAY) {
        EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_ERASE_PREVIOUS, 1));
      }
      if (steps[n].type == NODE_INTERACTION) {
        const NodeId area = piecebld_attach(icon, NODE_CALC, (std::string(steps[n].title) + " area").c_str(), 3);
        EXPECT_TRUE(piecebld_set_response_area(area, Rect{0, 120, 120, 180})) << piecebld_last_error();
        EXPECT_TRUE(piecebld_set_option(area, NODE_ATTR_BRANCHING, 1));  // exit the interaction
        EXPECT_TRUE(piecebld_set_option(area, NODE_ATTR_ERASE_FEEDBACK, 3));  // what it draws stays
      }
      hold(static_cast<int32_t>(n) + 1);
    }
    hold(-1);
    probe_icon_ = add(NODE_CALC, "Probe");
  }
  // The steps' calculations and probes, once every icon they name exists.
  void compile_steps(const std::vector<SfuncIconStep>& steps) {
    for (const SfuncIconStep& step : steps) {
      if (step.type != NODE_DISPLAY) {
        const std::string runs = std::string(step.title) + (step.type == NODE_INTERACTION ? " area" : "");
        EXPECT_TRUE(piecebld_set_calc(piecebld_find(1, runs.c_str()), step.statements))
            << step.statements << ": " << piecebld_last_error();
      }
      if (step.probe) probe_.add(probe_icon_, step.probe);
    }
  }
  uint32_t pixel(int32_t x, int32_t y) {
    int32_t width = 0, height = 0;
    const std::vector<uint32_t> all = pixels(&width, &height);
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return all[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] & 0xFFFFFF;
  }
  void check_pixels(const std::vector<SfuncIconPixel>& expected) {
    for (const SfuncIconPixel& p : expected) {
      EXPECT_EQ(pixel(p.x, p.y), p.rgb) << "at (" << p.x << ", " << p.y << ")";
    }
  }
  // Goes past the wait the run stands at with a click; then, for a step
  // that waits for a press, presses its area and drags.
  void go_on(bool pressed) {
    click(600, 400);
    run_until_idle();
    if (!pressed) return;
    headless_mouse(&run_, MSG_LBUTTONDOWN, 5, 125);
    run_until_idle();
    headless_mouse(&run_, MSG_MOUSEMOVE, 300, 300);
    headless_mouse(&run_, MSG_LBUTTONUP, 300, 300);
    run_until_idle();
  }
  // Runs to Hold 0, checks what was there, and then each step.
  void run_steps(const std::vector<SfuncIconStep>& steps, const std::vector<SfuncIconPixel>& first) {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "Hold 0"));
    check_pixels(first);
    for (size_t n = 0; n < steps.size(); ++n) {
      const SfuncIconStep& step = steps[n];
      SCOPED_TRACE(std::string(step.title) + ": " + (step.statements ? step.statements : ""));
      int32_t width = 0, height = 0;
      const std::vector<uint32_t> before = pixels(&width, &height);
      go_on(step.pressed);
      ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, ("Hold " + std::to_string(n + 1)).c_str()));
      check_pixels(step.pixels);
      if (step.unchanged) {
        EXPECT_EQ(pixels(&width, &height), before) << "the screen as it was";
      }
      if (step.probe) {
        EXPECT_EQ(probe_.read(step.probe).number, step.value) << step.probe;
      }
    }
  }

  NodeId probe_icon_ = 0;
  sysvarprobe::Probe probe_;
};

// A red (10, 10)-(60, 60), B blue (40, 40)-(90, 90), D yellow (20, 20)-(30,
// 30) whose calculation puts its display below A: shown before Hold 0; C
// green (110, 10)-(150, 50) lies after the end of the flow.
const std::vector<SfuncIconPixel> kSfuncIconDisplayFirst = {
    {15, 15, kSfuncIconRed}, {50, 50, kSfuncIconBlue}, {75, 75, kSfuncIconBlue},
    {25, 25, kSfuncIconRed},  // D lies under A
    {130, 30, kSfuncIconWhite},
};
const std::vector<SfuncIconStep> kSfuncIconDisplaySteps = {
    {"Step 1", NODE_CALC, "EraseIcon(IconID@\"A\")",
     {{15, 15, kSfuncIconWhite}, {25, 25, kSfuncIconYellow}, {50, 50, kSfuncIconBlue}}, nullptr, 0, false, false},
    {"Step 2", NODE_CALC, "DisplayIcon(IconID@\"A\")", {{15, 15, kSfuncIconRed}, {25, 25, kSfuncIconRed}}, nullptr, 0,
     false, false},
    {"Step 3", NODE_CALC, "LayerDisplay(3, IconID@\"B\")", {{50, 50, kSfuncIconBlue}}, nullptr, 0, false, false},
    {"Step 4", NODE_CALC, "LayerDisplay(-3, IconID@\"B\")", {{50, 50, kSfuncIconRed}, {75, 75, kSfuncIconBlue}},
     nullptr, 0, false, false},
    {"Step 5", NODE_CALC, "DisplayIconNoErase(IconID@\"C\")", {{130, 30, kSfuncIconGreen}}, nullptr, 0, false, false},
    // A display that erases the previous contents leaves C.
    {"Step 6", NODE_DISPLAY, nullptr,
     {{15, 15, kSfuncIconWhite}, {75, 75, kSfuncIconWhite}, {25, 25, kSfuncIconWhite}, {130, 30, kSfuncIconGreen}},
     nullptr, 0, false, false},
    // The icon being run is not erased.
    {"Step 7", NODE_CALC, "Box(1, 200, 10, 240, 50)\rEraseIcon(IconID)", {{200, 30, kSfuncIconBlack}}, nullptr, 0,
     false, false},
    {"Step 8", NODE_CALC, "EraseIcon(IconID@\"Step 7\")", {{200, 30, kSfuncIconWhite}, {130, 30, kSfuncIconGreen}},
     nullptr, 0, false, false},
    {"Step 9", NODE_CALC, "EraseAll()", {{130, 30, kSfuncIconWhite}}, nullptr, 0, false, false},
    {"Step 10", NODE_CALC, "EraseIcon(0)\rDisplayIcon(IconID@\"Step 9\")\rDisplayIcon(RootIcon)", {}, nullptr, 0,
     false, true},
};

TEST_F(SfuncIconStepsTest, DisplayingErasingAndLayeringIconsShowOnTheScreen) {
  box("A", Rect{10, 10, 60, 60}, pgdi_rgb(255, 0, 0));
  box("B", Rect{40, 40, 90, 90}, pgdi_rgb(0, 0, 255));
  const NodeId d = box("D", Rect{20, 20, 30, 30}, pgdi_rgb(255, 255, 0));
  ASSERT_TRUE(piecebld_set_calc(d, "LayerDisplay(-1)"));
  build_steps(kSfuncIconDisplaySteps);
  box("C", Rect{110, 10, 150, 50}, pgdi_rgb(0, 255, 0));
  compile_steps(kSfuncIconDisplaySteps);
  play();
  start();
  run_steps(kSfuncIconDisplaySteps, kSfuncIconDisplayFirst);
}

// The drawing functions: each step's shapes belong to its Calc icon.
const std::vector<SfuncIconStep> kSfuncIconDrawSteps = {
    {"Step 1", NODE_CALC, "SetFill(1, RGB(255, 0, 0))\rSetFrame(1, RGB(0, 0, 255))\rBox(2, 10, 10, 50, 50)",
     {{30, 30, kSfuncIconRed}, {10, 30, kSfuncIconBlue}}, "LastX * 1000 + LastY", 50050, false, false},
    // A negative pen: opaque, filled with colour 0, no frame; the next box
    // has the run's style again.
    {"Step 2", NODE_CALC, "Box(-1, 60, 10, 100, 50)\rBox(2, 110, 10, 150, 50)",
     {{80, 30, kSfuncIconBlack}, {60, 30, kSfuncIconBlack}, {130, 30, kSfuncIconRed}, {110, 30, kSfuncIconBlue}},
     "LastX * 1000 + LastY", 150050, false, false},
    {"Step 3", NODE_CALC, "Line(2, 10, 70, 50, 110)", {{30, 90, kSfuncIconBlue}}, "LastX * 1000 + LastY", 50110, false,
     false},
    {"Step 4", NODE_CALC, "Circle(-1, 60, 70, 100, 110)", {{80, 90, kSfuncIconBlack}, {61, 71, kSfuncIconWhite}},
     "LastX * 1000 + LastY", 100110, false, false},
    // Mode 2 inverts what lies below; 7 is no mode and leaves it.
    {"Step 5", NODE_CALC, "SetMode(2)\rSetMode(7)\rSetFrame(0)\rSetFill(1, RGB(255, 255, 255))\rBox(0, 20, 20, 40, 40)",
     {{30, 30, kSfuncIconCyan}, {15, 15, kSfuncIconRed}}, nullptr, 0, false, false},
    // Arrowheads at both ends.
    {"Step 6", NODE_CALC,
     "SetMode(0)\rSetFill(0)\rSetFrame(1, RGB(0, 255, 0))\rSetLine(3)\rLine(1, 120, 90, 200, 90)",
     {{160, 90, kSfuncIconGreen}, {129, 88, kSfuncIconGreen}, {190, 88, kSfuncIconGreen}, {160, 88, kSfuncIconWhite}},
     nullptr, 0, false, false},
    // With the button up nothing is dragged.
    {"Step 7", NODE_CALC, "DrawLine(1)\rDrawCircle(1, 0, 0, 50, 50)", {}, "LastX * 1000 + LastY", 200090, false, true},
    // A press on a click area whose response draws: the kernel waits for
    // the release; both ends are moved into the rectangle.
    {"Step 8", NODE_INTERACTION, "SetLine(0)\rSetFrame(1, 0)\rDrawBox(1, 10, 130, 100, 170)",
     {{10, 150, kSfuncIconBlack}, {99, 150, kSfuncIconBlack}, {50, 150, kSfuncIconWhite}}, "LastX * 1000 + LastY",
     100170, true, false},
    // The zoomed rectangles are all taken off again.
    {"Step 9", NODE_CALC, "ZoomRect(100, 80)", {}, nullptr, 0, false, true},
    {"Step 10", NODE_CALC, "RGB(256, 1, 0)", {}, "RGB(256, 1, 0)", 256, false, true},
};

TEST_F(SfuncIconStepsTest, DrawingFunctionsDrawIntoTheCallingIconsDisplay) {
  build_steps(kSfuncIconDrawSteps);
  compile_steps(kSfuncIconDrawSteps);
  const uint16_t post_pict = probe_.add(probe_icon_, "PostPict(1)");
  play();
  start();
  int32_t zoomed = 0;
  const ExzoomRectObserver observer{[](const Rect&, uint32_t, void* data) { ++*static_cast<int32_t*>(data); }, &zoomed};
  exzoom_set_rect_observer(&observer);
  run_steps(kSfuncIconDrawSteps, {{30, 30, kSfuncIconWhite}});
  exzoom_set_rect_observer(nullptr);
  EXPECT_EQ(zoomed, 2 * EXZOOM_RECT_COUNT) << "each rectangle drawn and taken off";
  // PostPict is not defined here: the evaluation fails with 21.
  ScriptValue value{};
  EXPECT_EQ(exeval_evaluate(probe_icon_, post_pict, &value), 21);
  eval_free_value(&value);
}

// --- ReplaceSelection in the paths of decisions.
//
// Decision L takes the first unused of its paths L1, L2, L3 each time,
// four times (all return to the pool when none is unused); each path
// appends its number to OrderL, and path `at` makes the call the first
// time it runs.
struct SfuncIconPathRow {
  char letter;
  int32_t at;
  const char* call;
  const char* order;
};
const std::vector<SfuncIconPathRow> kSfuncIconPathRows = {
    {'B', 2, "ReplaceSelection()", "1223"},   // the path taken goes back to the pool
    {'C', 2, "ReplaceSelection(IconID@\"C1\")", "1213"},
    {'D', 2, "ReplaceSelection(IconID@\"D\")", "1212"},  // every path of the decision
    {'E', 3, "ReplaceSelection()", "1233"},   // none unused, but taken in order: the last one only
    {'F', 2, "ReplaceSelection(IconID)", "1231"},  // the Calc icon is no path
};

class SfuncIconPathTest : public harness::EngineHarness {
 protected:
  void TearDown() override {
    sysvarprobe::Probe::forget();
    EngineHarness::TearDown();
  }
  void build() {
    const NodeId setup = piecebld_add(root_, NODE_CALC, "Setup");
    std::string clear;
    for (const SfuncIconPathRow& row : kSfuncIconPathRows) {
      const std::string l(1, row.letter);
      ASSERT_NE(piecebld_define_variable(1, ("Order" + l).c_str()), 0);
      ASSERT_NE(piecebld_define_variable(1, ("Once" + l).c_str()), 0);
      clear += "Order" + l + " := \"\"\r";
    }
    ASSERT_TRUE(piecebld_set_calc(setup, clear.c_str())) << piecebld_last_error();
    for (const SfuncIconPathRow& row : kSfuncIconPathRows) {
      const std::string l(1, row.letter);
      const NodeId decision = piecebld_add(root_, NODE_DECISION, l.c_str());
      ASSERT_TRUE(piecebld_set_option(decision, NODE_ATTR_DECISION_BRANCH, EXDECIS_SEQUENTIAL));
      ASSERT_TRUE(piecebld_set_option(decision, NODE_ATTR_DECISION_REPEAT, EXDECIS_TIMES));
      ASSERT_TRUE(piecebld_set_expression(decision, 1002, "4", 0)) << piecebld_last_error();
      for (int32_t n = 1; n <= 3; ++n) {
        const std::string path = l + std::to_string(n);
        piecebld_add(decision, NODE_MAP, path.c_str());
      }
    }
    for (const SfuncIconPathRow& row : kSfuncIconPathRows) {
      const std::string l(1, row.letter);
      for (int32_t n = 1; n <= 3; ++n) {
        const std::string path = l + std::to_string(n);
        std::string source = "Order" + l + " := Order" + l + " ^ \"" + std::to_string(n) + "\"";
        if (n == row.at) source += "\rif Once" + l + " = 0 then " + row.call + "\rOnce" + l + " := 1";
        const NodeId calc = piecebld_add(piecebld_find(1, path.c_str()), NODE_CALC, (path + " calc").c_str());
        ASSERT_TRUE(piecebld_set_calc(calc, source.c_str())) << source << ": " << piecebld_last_error();
      }
    }
    ASSERT_TRUE(piecebld_set_option(piecebld_add(root_, NODE_WAIT, "End"), NODE_ATTR_WAIT_FOR_CLICK, 1));
    probe_icon_ = piecebld_add(root_, NODE_CALC, "Probe");
    for (const SfuncIconPathRow& row : kSfuncIconPathRows) probe_.add(probe_icon_, std::string("Order") + row.letter);
  }

  NodeId probe_icon_ = 0;
  sysvarprobe::Probe probe_;
};

TEST_F(SfuncIconPathTest, ReplaceSelectionPutsPathsBackIntoTheChoice) {
  build();
  play();
  start();
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "End"));
  for (const SfuncIconPathRow& row : kSfuncIconPathRows) {
    EXPECT_EQ(probe_.read(std::string("Order") + row.letter).text, row.order) << row.letter << ": " << row.call;
  }
}

}  // namespace
}  // namespace sfuncicontest
