// The system variables of icons and titles in a running piece, and the
// icon log's functions: a piece that sets its icon log and draws a line,
// waits, and is sent into a response that returns; each variable read
// through a compiled expression while the run waits before and inside that
// call, and the readers of the run's position, calls and log evaluated
// again when they change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/nodeattr.h"
#include "engine/exkernel.h"
#include "model/node.h"
#include "tests/engine/harness.h"
#include "tests/engine/sysvar_probe_util.h"

namespace {

using sysvarprobe::icon_row;
using sysvarprobe::number_row;
using ProbeRow = sysvarprobe::Row;
using sysvarprobe::text_row;

// "waiting": the run waits at W after Setup ran; "called": a jump went into
// the response Back, which returns, and the run waits at Inner inside it.
// Icon expectations name the icon whose id is read ("" for none).
const std::vector<ProbeRow> kSysvarIconsRows = {
    icon_row("ExecutingIconID", "waiting", "W"),
    text_row("ExecutingIconTitle", "waiting", "W"),
    icon_row("ExecutingIconID@\"Question\"", "waiting", "Question"),
    text_row("ExecutingIconTitle@\"Setup\"", "waiting", "Setup"),
    icon_row("IconID", "waiting", "Probe"),
    icon_row("IconID@\"Back\"", "waiting", "Back"),
    text_row("IconTitle", "waiting", "Probe"),
    text_row("IconTitle@\"Question\"", "waiting", "Question"),
    icon_row("@\"Back\"", "waiting", "Back"),  // the unnamed variable
    text_row("CallStackText", "waiting", ""),
    icon_row("CalledFrom@\"Back\"", "waiting", ""),
    number_row("Within@\"W\"", "waiting", 1),
    number_row("Within@\"Question\"", "waiting", 0),
    number_row("Within", "waiting", 0),
    number_row("IconLog", "waiting", 10),
    icon_row("IconLogID(0)", "waiting", "W"),
    icon_row("IconLogID(1)", "waiting", "Question"),
    icon_row("IconLogID(2)", "waiting", "Setup"),
    icon_row("IconLogID(11)", "waiting", ""),  // beyond the log's size
    text_row("IconLogTitle(2, 0)", "waiting", "Setup\rQuestion\rW"),
    number_row("LastX", "waiting", 30),
    number_row("LastY", "waiting", 40),

    icon_row("ExecutingIconID", "called", "Inner"),
    text_row("ExecutingIconTitle", "called", "Inner"),
    text_row("CallStackText", "called", "Map \"Back\" called from Wait \"W\"\r"),
    icon_row("CalledFrom@\"Back\"", "called", "W"),
    icon_row("CalledFrom@\"Inner\"", "called", ""),
    number_row("Within@\"Back\"", "called", 1),
    number_row("Within@\"Question\"", "called", 1),
    number_row("Within@\"W\"", "called", 0),
    icon_row("IconLogID(0)", "called", "Inner"),
    icon_row("IconLogID(1)", "called", "Back"),
    text_row("IconLogTitle(0)", "called", "Inner"),
};

class SysvarIconsTest : public harness::EngineHarness {
 protected:
  void TearDown() override {
    sysvarprobe::Probe::forget();
    EngineHarness::TearDown();
  }

  NodeId wait_for_key(NodeId parent, const char* title) {
    const NodeId icon = piecebld_add(parent, NODE_WAIT, title);
    EXPECT_NE(icon, 0u) << title;
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_KEY, 1));
    return icon;
  }
  // Setup keeps the last ten icons and draws a line; Question has two
  // perpetual responses, Back returning to where it was called from; the
  // run waits at W.
  void build() {
    const NodeId setup = piecebld_add(root_, NODE_CALC, "Setup");
    ASSERT_TRUE(piecebld_set_calc(setup, "IconLog := 10\rLine(1, 10, 20, 30, 40)")) << piecebld_last_error();
    const NodeId question = piecebld_add(root_, NODE_INTERACTION, "Question");
    const NodeId back = piecebld_add(question, NODE_MAP, "Back");
    ASSERT_NE(back, 0u);
    ASSERT_TRUE(piecebld_set_option(back, NODE_ATTR_BRANCHING, 3));
    ASSERT_TRUE(piecebld_set_option(back, NODE_ATTR_PERPETUAL, 1));
    const NodeId other = piecebld_add(question, NODE_MAP, "Other");
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(piecebld_set_option(other, NODE_ATTR_PERPETUAL, 1));
    wait_for_key(back, "Inner");
    wait_for_key(root_, "W");
    probe_icon_ = piecebld_add(root_, NODE_CALC, "Probe");
    ASSERT_NE(probe_icon_, 0u);
    for (const ProbeRow& row : kSysvarIconsRows) probe_.add(probe_icon_, row.source);
    probe_.add(probe_icon_, "RootIcon");
  }
  void run_to_w() {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "W"));
    ASSERT_EQ(exkernel_state(), EXKERNEL_WAITING);
  }
  // A jump into Back as GoTo makes it: the response is called and returns.
  void go_to_back() {
    KernelCommand go{};
    go.type = EXKERNEL_GO_TO_ICON;
    go.icon = piecebld_find(1, "Back");
    exkernel_post_command(&go);
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), piecebld_find(1, "Inner"));
    ASSERT_EQ(exkernel_call_depth(), 1);
  }

  NodeId probe_icon_ = 0;
  sysvarprobe::Probe probe_;
};

TEST_F(SysvarIconsTest, EveryVariableOfIconsAndTitlesAnswersTheRunsState) {
  build();
  play();
  start();
  run_to_w();
  sysvarprobe::check_moment(probe_, kSysvarIconsRows, "waiting");
  EXPECT_EQ(probe_.read("RootIcon").number, static_cast<double>(root_)) << "the file's icon index 1";
  go_to_back();
  sysvarprobe::check_moment(probe_, kSysvarIconsRows, "called");
}

TEST_F(SysvarIconsTest, ReadersOfThePositionCallsAndLogAreEvaluatedAgainWhenTheyChange) {
  build();
  play();
  start();
  const char* const watched[] = {"Within@\"Back\"", "CallStackText", "CalledFrom@\"Back\"", "ExecutingIconTitle",
                                 "IconLogTitle(0)"};
  for (const char* source : watched) probe_.watch(source);
  run_to_w();
  advance(600);  // ExecutingIconTitle is polled every 500 ms
  go_to_back();
  advance(600);
  auto last = [&](const char* source) {
    const std::vector<sysvarprobe::Answer> values = probe_.values_of(source);
    return values.empty() ? std::string("(not evaluated)") : sysvarprobe::describe(values.back());
  };
  EXPECT_EQ(last("Within@\"Back\""), sysvarprobe::describe({false, 1.0, ""}));
  EXPECT_EQ(last("CallStackText"), "\"Map \"Back\" called from Wait \"W\"\r\"");
  EXPECT_EQ(last("CalledFrom@\"Back\""),
            sysvarprobe::describe({false, static_cast<double>(piecebld_find(1, "W")), ""}));
  EXPECT_EQ(last("ExecutingIconTitle"), "\"Inner\"");
  EXPECT_EQ(last("IconLogTitle(0)"), "\"Inner\"");
  std::vector<std::string> titles;
  for (const sysvarprobe::Answer& a : probe_.values_of("ExecutingIconTitle")) titles.push_back(a.text);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "W"), titles.end()) << "polled while the run waited at W";
}

}  // namespace
