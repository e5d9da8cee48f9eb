// The find window's own list of found pages (sorted by title, each page
// once without context) and Go to Page, and the Recent Pages list, driven
// without their windows.
#include "dialogs/exhsdlg.h"

#include <gtest/gtest.h>

#include "engine/exbrdata.h"
#include "engine/exhist.h"
#include "model/hypertxt.h"
#include "shell/wnd.h"
#include "tests/engine/harness.h"

namespace {

class ExhsdlgTest : public harness::EngineHarness {
 protected:
  void build() {
    frame_ = piecebld_add(root_, NODE_FRAMEWORK, "Frame");
    ASSERT_NE(frame_, 0u) << piecebld_last_error();
    zebra_ = page("Zebra", "a fox");
    apple_ = page("apple", "fox and fox");
    other_ = page("Middle", "nothing here");
    hypertxt_reindex_subtree(root_);  // the word index, as editing the texts keeps it
    play();
    start();
    run_until_idle();
  }
  NodeId page(const char* title, const char* text) {
    const NodeId icon = piecebld_add(frame_, NODE_DISPLAY, title, 0, 2);
    EXPECT_NE(icon, 0u) << piecebld_last_error();
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_text(&g, Rect{10, 10, 600, 100}, text));
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  NavigationLink search_link(int16_t in_context) const {
    NavigationLink link{};
    link.kind = HYPERLK_FIND;
    link.owner = zebra_;
    link.consider = 2;  // words
    link.show_in_context = in_context;
    return link;
  }
  NodeId frame_ = 0, zebra_ = 0, apple_ = 0, other_ = 0;
};

TEST_F(ExhsdlgTest, TheWindowListsFoundPagesByTitleEachOnceWithoutContext) {
  build();
  struct Case {
    int16_t in_context;
    std::vector<NodeId*> pages;
  } const cases[] = {
      {0, {&apple_, &zebra_}},
      {1, {&apple_, &apple_, &zebra_}},
  };
  for (const Case& c : cases) {
    const NavigationLink link = search_link(c.in_context);
    exhsdlg_begin_find(&link, 0);
    exhsdlg_find("fox");
    ASSERT_EQ(exhsdlg_find_count(), static_cast<int32_t>(c.pages.size())) << "in context " << c.in_context;
    for (size_t n = 0; n < c.pages.size(); ++n) {
      FoundEntry entry{};
      ASSERT_EQ(exhsdlg_find_entry(static_cast<int32_t>(n + 1), &entry), 1);
      const NodeId page = entry.page;
      EXPECT_EQ(page, *c.pages[n]) << "entry " << n + 1 << " in context " << c.in_context;
    }
    exhsdlg_end_find();
  }
}

TEST_F(ExhsdlgTest, GoToPageGoesToTheChosenEntrysPage) {
  build();
  const NavigationLink link = search_link(0);
  exhsdlg_begin_find(&link, 0);
  exhsdlg_find("fox");
  EXPECT_EQ(exhsdlg_go_to_entry(2), 1);
  run_until_idle();
  EXPECT_EQ(exbrdata_get_last(frame_), zebra_);
  EXPECT_EQ(exhsdlg_go_to_entry(3), 0);
  EXPECT_EQ(exhsdlg_go_to_entry(0), 0);
  exhsdlg_end_find();
  EXPECT_EQ(exhsdlg_find_count(), 0);
}

TEST_F(ExhsdlgTest, RecentPagesAreListedLatestFirst) {
  build();
  for (NodeId p : {apple_, other_}) {
    exhylk_go_to_page(p, 0, 0);
    run_until_idle();
  }
  const std::vector<NodeId> expected = {other_, apple_, zebra_};
  EXPECT_EQ(exhsdlg_recent_pages(), expected);
  EXPECT_EQ(exhsdlg_label(42), "Recent Pages");
  EXPECT_EQ(exhsdlg_label(44), "Word/Phrase:");
}

TEST_F(ExhsdlgTest, WithoutTheirTemplatesTheWindowsOpenNothing) {
  build();
  for (int16_t kind : {HYPERLK_FIND, HYPERLK_RECENT}) {
    const NavigationLink link = search_link(0);
    NavigationLink asked = link;
    asked.kind = kind;
    EXPECT_EQ(exhylk_navigate(&asked), 1) << "kind " << kind;
  }
  for (int16_t window : {EXHSDLG_FIND, EXHSDLG_FIND_IN_CONTEXT, EXHSDLG_RECENT}) {
    EXPECT_EQ(wnd_find_kind(window), 0u) << window;
  }
  exhsdlg_end_find();
}

}  // namespace
