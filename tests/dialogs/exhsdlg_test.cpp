// The find window's own list of found pages (sorted by title, each page
// once without context) and Go to Page, and the Recent Pages list, driven
// without their windows and through them.
#include "dialogs/exhsdlg.h"

#include <gtest/gtest.h>

#include "engine/exbrdata.h"
#include "engine/exhist.h"
#include "model/hypertxt.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlglist.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "desk/wnd.h"
#include "tests/engine/harness.h"
#include "tests/graphics/golden_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

// The three titles are created in an order that differs from their sorted order, and only Zebra
// and apple contain "fox", once and twice. That lets the tests tell sorting, filtering and the
// dropping of repeats apart.
class ExhsdlgTest : public harness::EngineHarness {
 protected:
  void build() {
    // A fatal assertion returns only from the function it stands in, so a failure here leaves
    // build() while the calling test carries on.
    frame_ = piecebld_add(root_, NODE_FRAMEWORK, "Frame");
    ASSERT_NE(frame_, 0u) << piecebld_last_error();
    // The mixed case matters: by character code "Zebra" would come before "apple", so the expected
    // order apple, Zebra holds only when case is ignored.
    zebra_ = page("Zebra", "a fox");
    apple_ = page("apple", "fox and fox");
    other_ = page("Middle", "nothing here");
    hypertxt_reindex_subtree(root_);  // the word index, as editing the texts keeps it
    // The run begins on Zebra, the first page made, which is why the history tests find it as
    // their oldest entry without going there.
    play();
    start();
    run_until_idle();
  }
  // Adds one display icon with a single text on it. The checks are EXPECT because gtest's fatal
  // assertions can't be used in a function that returns a value.
  NodeId page(const char* title, const char* text) {
    const NodeId icon = piecebld_add(frame_, NODE_DISPLAY, title, 0, 2);
    EXPECT_NE(icon, 0u) << piecebld_last_error();
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_text(&g, Rect{10, 10, 600, 100}, text));
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  // Starts from a zeroed link, so fields not set here stay 0. A test that needs another kind
  // changes it afterwards, as open() does.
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

// apple holds "fox" twice: without context it gives one entry, two in all with Zebra, and in
// context it gives two, three in all.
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
    // Each case runs its own begin, find and end, so the second search starts with no entries left
    // from the first.
    exhsdlg_begin_find(&link, 0);
    exhsdlg_find("fox");
    ASSERT_EQ(exhsdlg_find_count(), static_cast<int32_t>(c.pages.size())) << "in context " << c.in_context;
    for (size_t n = 0; n < c.pages.size(); ++n) {
      FoundEntry entry{};
      // Entries count from 1, hence n + 1; the loop index itself counts from 0.
      ASSERT_EQ(exhsdlg_find_entry(static_cast<int32_t>(n + 1), &entry), 1);
      const NodeId page = entry.page;
      EXPECT_EQ(page, *c.pages[n]) << "entry " << n + 1 << " in context " << c.in_context;
    }
    exhsdlg_end_find();
  }
}

// Without context the entries are 1 apple and 2 Zebra, so 2 is the last valid number, and both 3
// and 0 must be refused with 0.
TEST_F(ExhsdlgTest, GoToPageGoesToTheChosenEntrysPage) {
  build();
  const NavigationLink link = search_link(0);
  exhsdlg_begin_find(&link, 0);
  exhsdlg_find("fox");
  EXPECT_EQ(exhsdlg_go_to_entry(2), 1);
  // The page change is carried out by the running piece, so it has to settle before the frame's
  // last page is read.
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
    // Each page must be reached before the next is asked for, so that both enter the history in
    // this order.
    exhylk_go_to_page(p, 0, 0);
    run_until_idle();
  }
  const std::vector<NodeId> expected = {other_, apple_, zebra_};
  EXPECT_EQ(exhsdlg_recent_pages(), expected);
  EXPECT_EQ(exhsdlg_get_label_text(42), "Recent Pages");
  EXPECT_EQ(exhsdlg_get_label_text(44), "Word/Phrase:");
}

// The windows themselves, opened as a learner's Navigate icon opens them.
class ExhsdlgWindowTest : public ExhsdlgTest {
 protected:
  // Runs even when a test stopped at a fatal assertion. The windows close first, then the replaced
  // dialog templates are withdrawn, and the harness goes last.
  void TearDown() override {
    exhsdlg_close_all();
    pres_set_extra_dialogs(nullptr, 0);
    ExhsdlgTest::TearDown();
  }
  // Opens the window by navigating and then looks it up by its kind. Recent Pages wins whatever
  // the context flag says; a find link with in_context 1 gives EXHSDLG_FIND_IN_CONTEXT. The result
  // is 0 when no such window is registered.
  WindowId open(int16_t kind, int16_t in_context) {
    NavigationLink link = search_link(in_context);
    link.kind = kind;
    EXPECT_EQ(exhylk_navigate(&link), 1);
    const int16_t window = kind == HYPERLK_RECENT ? EXHSDLG_RECENT
                           : in_context           ? EXHSDLG_FIND_IN_CONTEXT
                                                  : EXHSDLG_FIND;
    return wnd_find_kind(window);
  }
  // A control's notice as the framework passes it.
  static void notify(WindowId dialog, int32_t control, int32_t code) {
    DialogMessage block{};
    // Kind and value come from the window's registration, so the dialog must still be open when
    // this is called.
    block.dialog_id = wnd_get_kind(dialog);
    block.dialog = dialog;
    block.context = wnd_get_value(dialog);
    block.control = control;
    block.code = code;
    dlg_dispatch(DLG_MSG_NOTIFY, &block);
  }
  // Joins the rows with "|" so that one comparison checks count, order and text, as in
  // "apple|Zebra". Rows count from 1, and an empty list gives an empty string.
  static std::string list_text(WindowId dialog) {
    std::string rows;
    for (int32_t n = 1; n <= dlg_list_count(dialog, EXHSDLG_LIST); ++n) {
      char text[64] = {};
      dlg_list_get_text(dialog, EXHSDLG_LIST, n, text, sizeof text);
      rows += std::string(n > 1 ? "|" : "") + text;
    }
    return rows;
  }
};

TEST_F(ExhsdlgWindowTest, FindListsTheFoundPagesAndGoToPageGoesThere) {
  build();
  struct Case {
    int16_t in_context;
    const char* listed;
  } const cases[] = {
      {0, "apple|Zebra"},
      {1, "apple|apple|Zebra"},
  };
  for (const Case& c : cases) {
    const WindowId window = open(HYPERLK_FIND, c.in_context);
    ASSERT_NE(window, 0u) << "in context " << c.in_context;
    EXPECT_EQ(pwin_get_text(window), "Find");
    dlg_set_item_text(window, EXHSDLG_WORD, "fox");
    notify(window, EXHSDLG_FIND_BUTTON, DLG_CODE_CLICKED);
    EXPECT_EQ(list_text(window), c.listed) << "in context " << c.in_context;
    // The last row is Zebra in both cases: row 2 of 2 without context, row 3 of 3 in context.
    dlg_list_select(window, EXHSDLG_LIST, dlg_list_count(window, EXHSDLG_LIST));
    notify(window, EXHSDLG_GO_TO_PAGE, DLG_CODE_CLICKED);
    run_until_idle();
    EXPECT_EQ(exbrdata_get_last(frame_), zebra_) << "in context " << c.in_context;
    // Moves off Zebra, so that in the next case arriving there takes a real page change.
    exhylk_go_to_page(apple_, 0, 0);
    run_until_idle();
    // The kind is read before Cancel, because the lookup afterwards needs it when the window is
    // already gone.
    const int16_t kind = wnd_get_kind(window);
    notify(window, EXHSDLG_CANCEL, DLG_CODE_CLICKED);
    EXPECT_EQ(wnd_find_kind(kind), 0u) << "Cancel closes it";
  }
}

TEST_F(ExhsdlgWindowTest, RecentPagesListsTheHistoryAndGoesToAnEntry) {
  build();
  for (NodeId p : {apple_, other_}) {
    exhylk_go_to_page(p, 0, 0);
    run_until_idle();
  }
  const WindowId window = open(HYPERLK_RECENT, 0);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(pwin_get_text(window), "Recent Pages");
  EXPECT_EQ(list_text(window), "Middle|apple|Zebra");
  // Row 3 is Zebra, the page the run began on. The double-click notice comes from the list itself,
  // with no button involved.
  dlg_list_select(window, EXHSDLG_LIST, 3);
  notify(window, EXHSDLG_LIST, DLG_CODE_DBLCLK);
  run_until_idle();
  EXPECT_EQ(exbrdata_get_last(frame_), zebra_);
  EXPECT_EQ(list_text(window), "Middle|apple|Zebra") << "going back from the list records nothing";
}

TEST_F(ExhsdlgWindowTest, SizingKeepsEveryControlInsideAndTheButtonsInARow) {
  build();
  const WindowId window = open(HYPERLK_FIND, 0);
  ASSERT_NE(window, 0u);
  struct Case {
    int32_t width, height;
  } const cases[] = {{40, 30}, {420, 320}, {900, 640}};
  for (const Case& c : cases) {
    pwin_size_by_user(window, c.width, c.height);
    PRect client{};
    // The limits are taken from the client area after sizing, so the checks use the size the
    // window really has, whatever was asked for.
    ASSERT_TRUE(pwin_get_client_rect(window, &client));
    for (int32_t id : {EXHSDLG_PROMPT, EXHSDLG_WORD, EXHSDLG_HEADING, EXHSDLG_PERCENT, EXHSDLG_LIST,
                       EXHSDLG_FIND_BUTTON, EXHSDLG_GO_TO_PAGE, EXHSDLG_PAUSE, EXHSDLG_CANCEL}) {
      PRect r{};
      ASSERT_TRUE(dlg_get_item_rect(window, id, &r)) << id;
      // Right and bottom edges are exclusive, so a control may touch the client's edge exactly and
      // still be inside.
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
          << "control " << id << " at " << c.width << " x " << c.height;
      EXPECT_GT(r.right - r.left, 0) << id;
    }
    PRect list{}, find{}, go{}, cancel{};
    dlg_get_item_rect(window, EXHSDLG_LIST, &list);
    dlg_get_item_rect(window, EXHSDLG_FIND_BUTTON, &find);
    dlg_get_item_rect(window, EXHSDLG_GO_TO_PAGE, &go);
    dlg_get_item_rect(window, EXHSDLG_CANCEL, &cancel);
    EXPECT_LT(find.right, go.left) << "one after another";
    EXPECT_EQ(find.top, go.top);
    EXPECT_GT(find.top, list.bottom) << "below the list";
    // The gap is the same at each size: with a client bottom of 300 the button would end at 292.
    EXPECT_EQ(client.bottom - cancel.bottom, 8) << "the buttons follow the bottom edge";
  }
}

// The find window as a learner sees it after a search, drawn with the
// built-in test face.
TEST_F(ExhsdlgWindowTest, TheFindWindowLooksAsAFindWindow) {
  build();
  std::vector<ResDialog> faces;
  for (uint16_t id : {uint16_t{EXHSDLG_FIND}, uint16_t{EXHSDLG_FIND + 3000}}) {
    // Works on a copy of the template, so changing the face and size leaves the built-in one as it
    // was.
    ResDialog frame = *pres_find_dialog(id);
    frame.font_face = PTEXT_TEST_FACE;
    frame.font_points = 8;
    faces.push_back(frame);
  }
  // Called only once the vector is complete, since adding an element can move the storage that
  // data() points to.
  pres_set_extra_dialogs(faces.data(), faces.size());
  const WindowId window = open(HYPERLK_FIND, 0);
  ASSERT_NE(window, 0u);
  // A fixed size keeps the picture's dimensions the same from run to run, which a comparison with
  // a stored image needs.
  pwin_size_by_user(window, 270, 220);
  dlg_set_item_text(window, EXHSDLG_WORD, "fox");
  notify(window, EXHSDLG_FIND_BUTTON, DLG_CODE_CLICKED);
  dlg_list_select(window, EXHSDLG_LIST, 1);
  pwin_activate(window);
  // Lets the waiting messages, painting among them, be handled before the window is captured.
  pwin_pump();
  const GdiId picture = shellwin::capture(window);
  ASSERT_NE(picture, 0u);
  goldentest::compare_or_rewrite(picture, "find_window.png");
  pgdi_delete_object(picture);
}

}  // namespace
