// The icon, drawing and page functions called in running pieces the way an
// author calls them, one table per family:
// - the icon tree, types and titles, read by expressions of a piece that
//   waits;
// - the page history, the found pages, keywords and the page that holds an
//   icon, read while a framework's third page waits;
// - showing, erasing and layering displays, Calc icons of the flow each
//   followed by a wait, checked on the presentation window's pixels;
// - the drawing style and the shapes of Calc icons, checked on the pixels,
//   LastX and LastY, a drag after a press, ZoomRect and PostPict;
// - ReplaceSelection inside the paths of decisions that repeat until every
//   path was used, counted by the paths' own calculations.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/nodeattr.h"
#include "engine/clk.h"
#include "engine/exdecis.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exvar.h"
#include "graphics/pigapi.h"
#include "model/hyperlk.h"
#include "model/hypertxt.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"
#include "script/sfgraf.h"
#include "script/var.h"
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

}  // namespace
}  // namespace sfuncicontest
