// The Framework icon in a running piece: without an entry pane its first
// page becomes current at once; with one, the pane runs first and then the
// first page is entered. Entering a page counts it.
#include "engine/excontxt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "tests/engine/harness.h"

namespace {

class ExcontxtTest : public harness::EngineHarness {
 protected:
  // The pages are empty displays: a learner's run passes them, where an
  // author's would stop in the display editor at each.
  void SetUp() override {
    EngineHarness::SetUp();
    run_.learner = true;
  }
  NodeId add(NodeId parent, const char* title, int32_t list) {
    const NodeId icon = piecebld_add(parent, NODE_DISPLAY, title, 0, list);
    EXPECT_NE(icon, 0u) << title << ": " << piecebld_last_error();
    return icon;
  }
  // Where in the trace the kernel first entered the icon; -1 when never.
  static int entered_at(const std::vector<std::string>& trace, NodeId icon) {
    char line[64];
    std::snprintf(line, sizeof line, "step icon %08X state 0", icon);
    for (size_t n = 0; n < trace.size(); ++n) {
      if (trace[n] == line) return static_cast<int>(n);
    }
    return -1;
  }
  void run_framework(bool pane);
};

// Builds a Framework with two pages (and an entry pane), runs the piece
// and checks that the first page was entered once, after the pane.
void ExcontxtTest::run_framework(bool pane) {
  const NodeId frame = piecebld_add(root_, NODE_FRAMEWORK, "Frame");
  ASSERT_NE(frame, 0u) << piecebld_last_error();
  const NodeId first = add(frame, "Page 1", 2);
  add(frame, "Page 2", 2);
  const NodeId entry = pane ? add(frame, "Entry", 3) : 0;
  play();
  start();
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), first);
  EXPECT_EQ(exbrdata_get_count(frame), 1) << "one page entered";
  EXPECT_EQ((exdata_get_word(first) & EXDATA_VISITS_MASK) >> EXDATA_VISITS_SHIFT, 1u);
  const std::vector<std::string> trace = take_trace();
  ASSERT_GE(entered_at(trace, first), 0);
  if (pane) {
    ASSERT_GE(entered_at(trace, entry), 0);
    EXPECT_LT(entered_at(trace, entry), entered_at(trace, first)) << "the pane runs first";
  }
}

TEST_F(ExcontxtTest, WithoutAnEntryPaneTheFirstPageBecomesCurrent) { run_framework(false); }

TEST_F(ExcontxtTest, AnEntryPaneRunsBeforeTheFirstPage) { run_framework(true); }

}  // namespace
