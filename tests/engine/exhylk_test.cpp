// Navigation between the pages of a running Framework, the page history it
// records, and the page search with its found pages and excerpts.
#include "engine/exhylk.h"

#include <gtest/gtest.h>

#include <string>

#include "core/nodeprop.h"
#include "script/eval.h"

#include "engine/exbrdata.h"
#include "engine/exhist.h"
#include "engine/hooks.h"
#include "engine/exkernel.h"
#include "model/hyperlk.h"
#include "shell/hookfill.h"
#include "model/hypertxt.h"
#include "core/ndgroup.h"
#include "script/embed.h"
#include "tests/engine/harness.h"

namespace {

// Runs a small Framework of three pages in the engine and checks where links lead, what the
// history records and what a page search finds. A test first calls build, then makes any changes
// to the icons, then calls run, which indexes the texts and plays until the engine is idle on the
// entry page. After that, go sends one link and lets the engine settle, and current_page reads the
// page the Framework remembers. Searches leave a found list that later calls read by number,
// counted from 1.
class ExhylkTest : public harness::EngineHarness {
 protected:
  // The pages are empty displays: a learner's run passes them, where an
  // author's would stop in the display editor at each.
  void SetUp() override {
    EngineHarness::SetUp();
    // Set before any test calls run(), since the piece is started there.
    run_.learner = true;
  }
  // A Framework with pages A, B, C (displays) and a display outside it.
  void build(const char* text_on_b = nullptr) {
    frame_ = piecebld_add(root_, NODE_FRAMEWORK, "Frame");
    ASSERT_NE(frame_, 0u) << piecebld_last_error();
    a_ = piecebld_add(frame_, NODE_DISPLAY, "Page A", 0, 2);
    b_ = piecebld_add(frame_, NODE_DISPLAY, "Page B", 0, 2);
    c_ = piecebld_add(frame_, NODE_DISPLAY, "Page C", 0, 2);
    outside_ = piecebld_add(root_, NODE_DISPLAY, "Outside", 1);
    ASSERT_TRUE(a_ && b_ && c_ && outside_) << piecebld_last_error();
    if (text_on_b) {
      PiecebldGraphics g{};
      // Only B gets a text, so a search for one of its words has a single page to find.
      ASSERT_TRUE(piecebld_graphics_begin(&g, b_));
      ASSERT_TRUE(piecebld_text(&g, Rect{10, 10, 600, 200}, text_on_b));
      ASSERT_TRUE(piecebld_graphics_end(&g));
    }
  }
  void run() {
    hypertxt_reindex_subtree(root_);  // the word index, as editing the texts keeps it
    play();
    start();
    run_until_idle();
  }
  NodeId current_page() { return exbrdata_get_last(frame_); }
  // Without an owner the link belongs to page A, which places it in the Framework. The answer of
  // exhylk_navigate is dropped; tests that check it fill their own link.
  void go(int16_t kind, NodeId target = 0, NodeId owner = 0, int16_t call = 0) {
    NavigationLink link{};
    link.kind = kind;
    link.target = target;
    link.owner = owner ? owner : a_;
    link.call_and_return = call;
    exhylk_navigate(&link);
    run_until_idle();
  }
  NodeId frame_ = 0, a_ = 0, b_ = 0, c_ = 0, outside_ = 0;
};

TEST_F(ExhylkTest, PagesOfTheFrameworkWrapAround) {
  build();
  run();
  ASSERT_EQ(current_page(), a_);
  // The steps build on each other: from A the pages visited are C, A, B, C, A.
  struct Step {
    int16_t kind;
    NodeId* expected;
  } const steps[] = {
      {HYPERLK_PREV, &c_},   // previous on the first goes to the last
      {HYPERLK_NEXT, &a_},   // next on the last goes to the first
      {HYPERLK_NEXT, &b_},
      {HYPERLK_LAST, &c_},
      {HYPERLK_FIRST, &a_},
  };
  for (const Step& step : steps) {
    go(step.kind);
    EXPECT_EQ(current_page(), *step.expected) << "kind " << step.kind;
  }
}

TEST_F(ExhylkTest, PreviousFirstAndLastOutsideAnyFrameworkDoNothing) {
  build();
  run();
  // B is in the middle, so a wrongly followed Previous, First or Last would move to A or C and
  // show. On A, a followed First would look like no move.
  go(HYPERLK_NEXT);
  ASSERT_EQ(current_page(), b_);
  for (int16_t kind : {HYPERLK_PREV, HYPERLK_FIRST, HYPERLK_LAST, HYPERLK_EXIT}) {
    NavigationLink link{};
    link.kind = kind;
    // The link's owner decides which Framework is meant; the learner being on page B does not
    // help.
    link.owner = outside_;
    EXPECT_EQ(exhylk_navigate(&link), 0) << "kind " << kind;
    run_until_idle();
    EXPECT_EQ(current_page(), b_);
  }
}

TEST_F(ExhylkTest, ADestinationThatIsNoPageDoesNothing) {
  build();
  run();
  NavigationLink link{};
  link.kind = HYPERLK_PAGE;
  link.owner = a_;
  // In turn: no icon, a display outside the Framework, the Framework itself, and a number that
  // build gave to no icon.
  for (NodeId target : {NodeId{0}, outside_, frame_, NodeId{0x7FFFFF}}) {
    link.target = target;
    EXPECT_EQ(exhylk_navigate(&link), 0) << target;
  }
}

TEST_F(ExhylkTest, GoingBackLandsOnEarlierPagesAndANewVisitRecordsAfterTheLast) {
  build();
  run();
  go(HYPERLK_PAGE, b_);
  go(HYPERLK_PAGE, c_);
  // The entry page counts as a visit, so two jumps make three entries: A, B, C.
  ASSERT_EQ(exhist_count(), 3);
  go(HYPERLK_BACKUP);
  go(HYPERLK_BACKUP);
  EXPECT_EQ(current_page(), a_);
  EXPECT_EQ(exhist_count(), 3) << "going back records nothing";
  // The visit is added at the end although the learner stands on the first entry, which makes the
  // history A, B, C, B. Going back then lands on C, not on the A that was just left.
  go(HYPERLK_PAGE, b_);  // D
  EXPECT_EQ(exhist_get_recent(1), b_);
  EXPECT_EQ(exhist_get_recent(2), c_);
  go(HYPERLK_BACKUP);
  EXPECT_EQ(current_page(), c_);
}

TEST_F(ExhylkTest, CallAndReturnIntoTheFrameworkTheLearnerIsInIsAJump) {
  build();
  run();
  // The last argument asks for call and return. Page A owns the link and C lies in the same
  // Framework, so it becomes a plain jump.
  go(HYPERLK_PAGE, c_, a_, 1);
  EXPECT_EQ(current_page(), c_);
  EXPECT_EQ(exkernel_call_at(1, nullptr, nullptr), 0) << "no call entry was made";
}

// A calculated destination: a text link's pooled expression (a negative
// resource) is evaluated for the text's icon; a positive one names the
// property of the property owner.
TEST_F(ExhylkTest, ACalculatedDestinationComesFromThePoolOrTheNamedProperty) {
  build();
  constexpr uint16_t kScratch = 1200;  // where the pooled copy is compiled
  // The two expressions give different pages, C from the scratch property and B from the link
  // expression, so the page reached tells which one was evaluated.
  ASSERT_TRUE(piecebld_set_expression(b_, kScratch, std::to_string(c_).c_str(), 0)) << piecebld_last_error();
  ASSERT_TRUE(piecebld_set_expression(b_, NODE_PROP_LINK_EXPRESSION, std::to_string(b_).c_str(), 0));
  run();
  MemHandle compiled = ndgroup_get_prop_hand(b_, kScratch);
  ASSERT_NE(compiled, 0u);
  const int32_t slot = embed_pool_add(compiled);
  // Pool slots are negative, which keeps them apart from property numbers in the link's one
  // resource field.
  ASSERT_LT(slot, 0);
  struct Case {
    int16_t resource;
    int32_t done;
    NodeId* page;
  } const cases[] = {
      {static_cast<int16_t>(slot), 1, &c_},
      {static_cast<int16_t>(NODE_PROP_LINK_EXPRESSION), 1, &b_},
      {static_cast<int16_t>(slot - 1), 0, &b_},  // a slot naming no live entry
      {0, 1, &b_},                                  // none named: the expression property
  };
  for (const Case& c : cases) {
    // Each case starts from A, so a move to B or C is visible and a refused link is seen to stay.
    go(HYPERLK_PAGE, a_);
    NavigationLink link{};
    link.kind = HYPERLK_ICON_EXPR;
    link.owner = link.property_owner = b_;
    link.resource = c.resource;
    EXPECT_EQ(exhylk_navigate(&link), c.done) << c.resource;
    run_until_idle();
    // For a refused link the page in the table is not used; the learner must still be on A.
    EXPECT_EQ(current_page(), c.done ? *c.page : a_) << c.resource;
  }
  embed_pool_free(slot);
}

TEST_F(ExhylkTest, ANavigateIconGoesToItsPage) {
  build();
  // After build a_ is set, so the icon goes into the Framework itself and not among its pages'
  // contents.
  const NodeId nav = piecebld_add(a_ == 0 ? root_ : frame_, NODE_NAVIGATE, "Go on", 0, 3);
  ASSERT_NE(nav, 0u) << piecebld_last_error();
  NavigationLink link{};
  link.kind = HYPERLK_LAST;
  link.owner = nav;
  // The link must be stored before run, because the engine meets the icon while entering the
  // Framework.
  hyperlk_put_link(nav, &link);
  run();
  EXPECT_EQ(current_page(), c_) << "the entry pane's Navigate icon went to the last page";
}

TEST_F(ExhylkTest, ASearchListsAPageOnceOrEveryMatchWithItsExcerpt) {
  build("a fox ran past the fox and met one more fox in the end of the long story");
  run();
  // The text holds the word three times, yet this call lists page B once; the call with frame_
  // further down lists all three matches.
  EXPECT_EQ(exhylk_search_pages("fox", 0, 0, 0, 0, 1, 0, nullptr, nullptr, 1), 1);
  ASSERT_EQ(exhylk_found_count(), 1);
  FoundEntry entry{};
  ASSERT_EQ(exhylk_get_found(1, &entry), 1);
  const NodeId found_page = entry.page;
  EXPECT_EQ(found_page, b_);

  EXPECT_EQ(exhylk_search_pages("   ", 0, 0, 1, 0, 1, 0, nullptr, nullptr, 1), 0);
  EXPECT_EQ(exhylk_found_count(), 1) << "a text of spaces keeps the found list";

  EXPECT_EQ(exhylk_search_pages("fox", frame_, 0, 1, 1, 1, 0, nullptr, nullptr, 0), 3);
  ASSERT_EQ(exhylk_found_count(), 3);
  int32_t offset = 0;
  // The width is shared among the entries: 90 / 3 = 30 for each, and an excerpt stays one below
  // its share, hence the limit of 29.
  MemHandle text = exhylk_get_text_containing(1, 3, 90, &offset);
  ASSERT_NE(text, 0u);
  const std::string joined(static_cast<const char*>(pmem_lock(text)));
  pmem_unlock(text);
  pmem_free(text);
  size_t lines = 0, start = 0;
  // The loop runs while start is at most the size, so an empty last piece counts as a line. A
  // separator after the last excerpt would therefore give 4 lines, not 3.
  for (size_t end; start <= joined.size(); start = end + 1, ++lines) {
    end = joined.find('\r', start);
    if (end == std::string::npos) end = joined.size();
    const std::string line = joined.substr(start, end - start);
    EXPECT_LE(line.size(), 29u) << line;
    EXPECT_NE(line.find("fox"), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 3u);

  // Here 2 / 3 leaves no room for any entry; what remains are the two separators between three
  // empty excerpts.
  text = exhylk_get_text_containing(1, 3, 2, &offset);
  const std::string empty = text ? static_cast<const char*>(pmem_lock(text)) : "";
  if (text) {
    pmem_unlock(text);
    pmem_free(text);
  }
  EXPECT_EQ(empty, "\r\r") << "a width below the entry count gives empty excerpts";
  // A range that runs backwards, ends past the third entry or starts below 1 gives no handle at
  // all, so there is nothing to free.
  EXPECT_EQ(exhylk_get_text_containing(2, 1, 90, &offset), 0u);
  EXPECT_EQ(exhylk_get_text_containing(1, 4, 90, &offset), 0u);
  EXPECT_EQ(exhylk_get_text_containing(0, 3, 90, &offset), 0u);
}

TEST_F(ExhylkTest, FoundWordsAreHighlightedByThePiecesSettingUntilTheNextNavigation) {
  build("the fox");
  // The option belongs to the piece's root and is set before run, so that the search finds it in
  // force.
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_HIGHLIGHT_FOUND_WORDS, 1));  // Highlight Found Words
  run();
  exhylk_search_pages("fox", 0, 0, 0, 0, 1, 0, nullptr, nullptr, 1);
  EXPECT_EQ(exhylk_is_highlighted(), 1);
  go(HYPERLK_NEXT);
  EXPECT_EQ(exhylk_is_highlighted(), 0);
  EXPECT_EQ(exhylk_found_count(), 1) << "the found pages stay";
}

// Takes over the handle: the text is copied while locked, then the memory is freed, so a caller
// must not use the handle again. A null handle gives an empty string.
std::string take_text(MemHandle text) {
  if (!text) return std::string();
  const std::string out(static_cast<const char*>(pmem_lock(text)));
  pmem_unlock(text);
  pmem_free(text);
  return out;
}

TEST_F(ExhylkTest, TheHistoryAndFoundPagesAnswerTheirSystemFunctions) {
  build("the fox");
  run();
  go(HYPERLK_PAGE, b_);
  go(HYPERLK_PAGE, c_);
  ScriptValue args[3]{};
  // Passes n and m as the two integer arguments and frees the text that comes back, so each check
  // can compare a plain string.
  const auto call_text = [&args](MemHandle (*f)(int32_t, ScriptValue*), int32_t n, int32_t m) {
    eval_make_integer(n, &args[0]);
    eval_make_integer(m, &args[1]);
    return take_text(f(2, args));
  };
  // Number 1 is the latest visit. Each title ends with a return, the last one too, unlike the
  // excerpts, which have returns only between them.
  EXPECT_EQ(call_text(exhist_page_history_title, 1, 3), "Page C\rPage B\rPage A\r");
  EXPECT_EQ(call_text(exhist_page_history_title, 3, 1), "");
  eval_make_integer(2, &args[0]);
  EXPECT_EQ(exhist_page_history_id(1, args), static_cast<int32_t>(b_));

  eval_make_string(&args[0], "fox");
  EXPECT_EQ(exhylk_find_text(1, args), 1);
  // The string value is freed before the slot takes an integer.
  eval_free_value(&args[0]);
  EXPECT_EQ(call_text(exhylk_page_found_title, 1, 5), "Page B\r") << "the list ends at its last entry";
  eval_make_integer(1, &args[0]);
  EXPECT_EQ(exhylk_page_found_id(1, args), static_cast<int32_t>(b_));

  eval_make_string(&args[0], "fox");
  // The second argument limits the search to an icon; page A is refused, and the list from the
  // earlier search must survive.
  eval_make_integer(static_cast<int32_t>(a_), &args[1]);
  EXPECT_EQ(exhylk_find_text(2, args), 0) << "a Display icon is no scope";
  eval_free_value(&args[0]);
  EXPECT_EQ(exhylk_found_count(), 1) << "and nothing was searched";
  EXPECT_EQ(exhist_purge_page_history(0, args), 0);
  EXPECT_EQ(exhist_count(), 0);
}

// A find engine whose slices never end: the search goes on in the
// background until something ends it.
struct EndlessSearch {
  // The counters are static because the engine calls plain functions that have no test object to
  // reach; the test sets them to zero before it starts.
  static inline int32_t slices = 0;
  static inline int32_t ended = 0;
  static inline int32_t overs = 0;
  // Any non-null address serves as the search's handle, as the other functions here ignore it.
  static void* begin(const PageSearchSettings*) { return &slices; }
  // Reports a used-up slice each time and never a match or an end, so only a caller can finish the
  // search.
  static int32_t next(void*, PageSearchMatch*) {
    ++slices;
    return PAGE_SEARCH_SLICE_USED;
  }
  static void progress(void*, int32_t* searched, int32_t* total) {
    *searched = 1;
    *total = 4;
  }
  static void end(void*) { ++ended; }
  static int32_t collect(int32_t event, const FoundEntry*, void*) {
    if (event == EXHYLK_COLLECT_OVER) ++overs;
    return 1;
  }
};

TEST_F(ExhylkTest, ANewSearchEndsARunningBackgroundOne) {
  build();
  run();
  // Starts from the table in use and swaps four functions, leaving its other entries as they were.
  ExhylkPageSearch endless = exhylk_page_search();
  endless.begin = EndlessSearch::begin;
  endless.next = EndlessSearch::next;
  endless.progress = EndlessSearch::progress;
  endless.end = EndlessSearch::end;
  exhylk_set_page_search(&endless);
  EndlessSearch::slices = EndlessSearch::ended = EndlessSearch::overs = 0;
  exhylk_search_pages("fox", 0, 0, 0, 0, 1, 1, EndlessSearch::collect, nullptr, 0);
  EXPECT_EQ(exhylk_search_running(), 1);
  // The first slice is taken inside the starting call, before any time has passed.
  EXPECT_EQ(EndlessSearch::slices, 1);
  advance(100);
  EXPECT_GT(EndlessSearch::slices, 1) << "later slices run in the timed task";
  // The answer tells the new state: -1 for paused, 1 for running again, and 0 when there is no
  // search to toggle.
  EXPECT_EQ(exhylk_toggle_pause(), -1);
  const int32_t paused_at = EndlessSearch::slices;
  advance(100);
  EXPECT_EQ(EndlessSearch::slices, paused_at) << "a paused search takes no slices";
  EXPECT_EQ(exhylk_toggle_pause(), 1);

  // This search uses the endless engine as well but not the background, so its own end joins that
  // of the first one: 1 + 1 = 2. Only the first had a collect function, which is why a single over
  // is counted.
  exhylk_search_pages("fox", 0, 0, 0, 0, 1, 0, nullptr, nullptr, 0);
  EXPECT_EQ(EndlessSearch::overs, 1) << "the first search was told that it is over";
  EXPECT_EQ(EndlessSearch::ended, 2) << "both searches ended in the find engine";
  EXPECT_EQ(exhylk_search_running(), 0);
  EXPECT_EQ(exhylk_toggle_pause(), 0);
  // Fills the engine's hooks again, because the find engine set above is not something the fixture
  // holds.
  hookfill_engine();
}

}  // namespace
