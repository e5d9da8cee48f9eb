// The find engine on a piece built in a test file: scopes, the walk,
// matching in one text, the four kinds of text, time slices, boolean
// queries and showing a match through the map and toolbox services.
#include "piece/fndchg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "../graphics/pigdraw_util.h"
#include "core/ndgroup.h"
#include "core/record.h"
#include "core/set.h"
#include "dialogs/dlgcalc.h"
#include "dialogs/fndwin.h"
#include "flowline/image.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "flowline/marktest_util.h"
#include "flowline/tbdo.h"
#include "flowline/tbtext.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/textobj.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pclock.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "script/ev_scan.h"
#include "desk/wnd.h"

namespace {

// One reported match, reduced to what the tests compare. Both offsets are inclusive, so a hit on
// "cat" at the start of a title is 0..2. Matches answered without a position, as by the word
// index, carry -1 in both.
struct Match {
  std::string title;
  int32_t kind;
  int32_t start;
  int32_t end;
  bool operator==(const Match& o) const {
    return title == o.title && kind == o.kind && start == o.start && end == o.end;
  }
};

// gtest prints a failed comparison through this operator. It has to live in the same namespace as
// Match, because gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Match& m) {
  return out << "{" << m.title << ", kind " << m.kind << ", " << m.start << ".." << m.end << "}";
}

// A real window, so that the title editor can open in it as a map
// window's child.
WindowId kMapWindow = 0;
// Just a number that no window is created for. Tests that want a second map window register it
// with wnd_register, so TearDown unregisters it but has nothing to destroy.
constexpr WindowId kOtherWindow = 0x7102;

// Gives each test file 1 with an empty tree to fill, plus a real map window. The map, flag,
// calculation, toolbox and modal services keep global state, so whatever a test sets there must be
// undone in TearDown or it leaks into the next test.
class FndchgTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "find.kvp"), 0);
    // The window class outlives a test, since TearDown destroys the window but not its class.
    // Without the check, the second test in one process would register the name twice.
    if (!pwin_class_exists("FndchgMap")) pwin_register_class({"FndchgMap", nullptr, 0, 0, 0, 0});
    kMapWindow = pwin_create({"FndchgMap", "Map", {0, 0, 360, 243}, 0, 0, 0, true});
    ASSERT_NE(kMapWindow, 0u);
  }
  // maputil is reset before the window goes, because a title editor still open would be a child of
  // that window. The base class comes last, so the services let go of their icons while the world
  // still exists.
  void TearDown() override {
    maputil_reset();
    marktest::clear_all();
    image_end_editing();
    dlgcalc_reset();
    tbtext_reset();
    wnd_unregister(kMapWindow);
    pwin_destroy(kMapWindow);
    kMapWindow = 0;
    wnd_unregister(kOtherWindow);
    pmodal_script_clear();
    WorldTest::TearDown();
  }

  // Appends the new icon to the end of a list, so the order of the make calls is the order of the
  // walk. Parent 0 means the root. List 2 holds ordinary children and a Framework's pages, 3 its
  // entry icons and 4 its exit icons. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  NodeId make(int32_t type, const char* title, NodeId parent = 0, int32_t list = 2) {
    const NodeId p = parent ? parent : root_;
    NodeId n = node_create(1, type, title, 0);
    EXPECT_NE(n, 0u);
    EXPECT_EQ(node_link_at(n, p, list, node_count_list(p, list) + 1), 1) << title;
    return n;
  }
  // The icon's graphics: one text element per text.
  static void set_texts(NodeId icon, const std::vector<std::string>& texts) {
    // Elements are 20 high and start 30 apart, so the first has top 0 and the second top 30. The
    // display text test uses that top to tell which element matched.
    pigtest::Writer w(1);
    int32_t top = 0;
    for (const std::string& text : texts) {
      const Rect rect{0, top, 200, top + 20};
      pigtest::Bytes block = pigdrawtest::text_block(rect, text);
      MemHandle h = pigtest::handle_of(block);
      ASSERT_EQ(pigapi_write_text(w, rect, h, static_cast<int32_t>(block.size())), PIG_OK);
      pmem_free(h);
      top += 30;
    }
    const pigtest::Bytes list = w.close();
    const uint16_t number = node_ensure_graphics_record(icon);
    ASSERT_NE(number, 0u);
    ASSERT_EQ(rmtest::put(ndworld_key(1, number), std::string(list.begin(), list.end())), 0);
  }
  // Stores the calculation in compiled form, as property 1001, while matches are still expected at
  // offsets of the source text. In "\"zeta\"" the quote is character 0, so the word is reported at
  // 1..4.
  static void set_calc(NodeId icon, const char* text) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ASSERT_EQ(ev_scan_compile(icon, text, &block, &size, 0, '.', ',', &position, &length), 0) << text;
    ASSERT_EQ(ndgroup_set_prop_hand(icon, 1001, block, static_cast<uint32_t>(size)), 0);
    pmem_free(block);
  }
  static void set_keywords(NodeId icon, const std::vector<std::string>& words) {
    std::string item;
    // Adding '\0' as a character puts a real zero byte into the string after each word, the last
    // one included. {"alpha", "zeta"} becomes 6 + 5 = 11 bytes, and the size passed on counts the
    // terminators.
    for (const std::string& w : words) item += w + '\0';
    ASSERT_TRUE(hypertxt_write_index_item(icon, item.data(), static_cast<int32_t>(item.size()), 1));
  }

  // The structure starts zeroed, so copying at most size - 1 characters leaves the terminator in
  // place. Only titles are searched by default, and a test switches on the other kinds itself.
  // With scan_display_text set, whole-word display searches read the text rather than the word
  // index.
  static FindSettings request(const char* find, int32_t scope = FNDCHG_SCOPE_FILE) {
    FindSettings r{};
    std::strncpy(r.find_text, find, sizeof r.find_text - 1);
    r.scope = scope;
    r.search_titles = 1;
    r.scan_display_text = 1;
    return r;
  }
  static std::string title_of(NodeId icon) {
    char buffer[TITLE_MAX_LENGTH + 1];
    title_get_title(icon, buffer, sizeof buffer);
    return buffer;
  }
  static Match match_of(const FindState& s) { return {title_of(s.match_icon), s.match_kind, s.match_start, s.match_end}; }

  // Every match of a search over the resolved scope; slices that run out
  // are resumed. `slices` counts the calls that ended with a used slice.
  std::vector<Match> run(FindSettings r, int32_t* slices = nullptr, bool resolve = true) {
    // The request is taken by value: resolving the scope writes the start icon, list and stack
    // into this copy, so a caller can change one field of its own request and run it again.
    std::vector<Match> out;
    // A scope that cannot be resolved gives one made-up match titled "invalid". Tests can thus
    // tell "no such scope" from a search that ran and found nothing, which gives an empty vector.
    if (resolve && !fndwin_resolve_scope(&r)) {
      wbs_free(&r.saved_stack);
      return {{"invalid", 0, 0, 0}};
    }
    FindState s{};
    EXPECT_TRUE(fndchg_begin_search(&s, &r));
    // fndchg_find_next returns false both when a time slice is used up and when the search is
    // over, and slice_state tells the two apart. The guard ends a search that would never report
    // its end.
    for (int guard = 0; guard < 10000; ++guard) {
      if (fndchg_find_next(&s, &r)) {
        out.push_back(match_of(s));
        continue;
      }
      if (s.slice_state != FNDCHG_SLICE_USED) break;
      if (slices) ++*slices;
    }
    fndchg_end_search(&s, &r);
    wbs_free(&r.saved_stack);
    // fndchg_end_search can already have released the list and set the field to 0, as it does for
    // selected icons. Only a list still held by the request is freed here.
    if (r.icon_list) set_free(r.icon_list);
    return out;
  }
  // An unresolved scope shows up here too, as the single title "invalid".
  std::vector<std::string> titles(const FindSettings& r) {
    std::vector<std::string> out;
    for (const Match& m : run(r)) out.push_back(m.title);
    return out;
  }

  // Set when the fixture is constructed, which is before SetUp creates file 1. This relies on
  // ndworld_node giving an id without the file being there.
  NodeId root_ = ndworld_node(1, NODE_ROOT);
};

// ---------------------------------------------------------------------------
// Matching in one text.

struct TextCase {
  const char* text;
  const char* pattern;
  int32_t whole_word;
  int32_t backwards;
  int32_t match_case;
  // Listed in the order they are found, so a backward case has the later position first.
  std::vector<std::pair<int, int>> matches;  // first and last character
  // Not compared when no match is expected.
  const char* last_word;                     // current word after the last match
};

TEST(FndchgMatch, OneTextForwardBackwardWholeWordAndWildcard) {
  // Without whole_word the current word is just the matched characters: "cat" inside "concatenate"
  // gives "cat", not the longer word. With whole_word a trailing star stretches to the end of the
  // word, so "cat*" takes 4..10 for "catalog" and 15..18 for "cats". A backslash makes the star
  // literal: "\*" finds the star at 6 in "stars * here", while "d\*" needs a real star after the d
  // and so fails on "a  dog".
  const TextCase cases[] = {
      {"aa", "a", 0, 1, 0, {{1, 1}, {0, 0}}, "a"},
      {"aa", "a", 0, 0, 0, {{0, 0}, {1, 1}}, "a"},
      {"concatenate", "cat", 1, 0, 0, {}, ""},
      {"concatenate", "cat", 0, 0, 0, {{3, 5}}, "cat"},
      {"the catalog of cats", "cat*", 1, 0, 0, {{4, 10}, {15, 18}}, "cats"},
      {"catalog", "cat*", 1, 0, 0, {{0, 6}}, "catalog"},
      {"The Cat sat", "cat", 0, 0, 1, {}, ""},
      {"The Cat sat", "cat", 0, 0, 0, {{4, 6}}, "Cat"},
      {"(cat) cat.", "cat", 1, 0, 0, {{1, 3}, {6, 8}}, "cat"},
      {"(cat) cat.", "cat", 1, 1, 0, {{6, 8}, {1, 3}}, "cat"},
      {"cot cut", "c?t", 1, 0, 0, {{0, 2}, {4, 6}}, "cut"},
      {"a  dog", "d\\*", 0, 0, 0, {}, ""},
      {"stars * here", "\\*", 0, 0, 0, {{6, 6}}, "*"},
      {"", "a", 0, 0, 0, {}, ""},
      {"xyz", "*", 0, 0, 0, {{0, 2}}, "xyz"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    FindState s{};
    s.find_locked = c.pattern;
    s.whole_word = c.whole_word;
    s.backwards = c.backwards;
    s.match_case = c.match_case;
    // -1 marks a search that has not begun in this text. Every later call goes on from the
    // position the previous one left in the state, which is why one FindState serves the whole
    // loop.
    s.resume = -1;
    std::vector<std::pair<int, int>> got;
    const int32_t length = static_cast<int32_t>(std::strlen(c.text));
    // The bound of 20 keeps a matcher that fails to advance from hanging the test.
    for (int guard = 0; guard < 20 && fndchg_match_in_text(&s, c.text, length); ++guard) {
      got.emplace_back(s.match_start, s.match_end);
    }
    EXPECT_EQ(got, c.matches);
    if (!c.matches.empty()) {
      EXPECT_STREQ(s.current_word, c.last_word);
    }
  }
}

TEST(FndchgMatch, RangeLimitsTheText) {
  FindState s{};
  s.find_locked = "ab";
  s.resume = -1;
  // The range end is exclusive, so 2 and 6 cover characters 2 to 5. The candidate at 5 would need
  // character 6 as well. Tests that leave both fields at zero get the whole text searched.
  s.range_start = 2;
  s.range_end = 6;  // "ab a" of "abab abab"
  const char* text = "abab abab";
  ASSERT_TRUE(fndchg_match_in_text(&s, text, 9));
  EXPECT_EQ(s.match_start, 2);
  EXPECT_FALSE(fndchg_match_in_text(&s, text, 9)) << "the match at 5 runs past the range end";
  s = FindState{};
  s.find_locked = "ab";
  s.resume = 7;
  s.range_end = 6;
  s.text_done = 0;
  EXPECT_FALSE(fndchg_match_in_text(&s, text, 9)) << "a resume position beyond the range gives no match";
}

// Offsets are 16-bit: a longer text is searched in its first 32767
// characters and every offset reported lies inside them.
TEST(FndchgMatch, LongTextsAreSearchedWithin16BitOffsets) {
  // 32767 characters are indexes 0 to 32766, so the first y sits on the very last searchable
  // character and the second, at 35000, lies outside. Backwards, the search has to begin at the
  // end of the shortened text, or it would report 35000 first.
  std::string text(40000, 'x');
  text[32766] = 'y';
  text[35000] = 'y';
  for (int32_t backwards : {0, 1}) {
    SCOPED_TRACE(backwards);
    FindState s{};
    s.find_locked = "y";
    s.backwards = backwards;
    s.resume = -1;
    std::vector<int> found;
    while (found.size() < 5 && fndchg_match_in_text(&s, text.data(), static_cast<int32_t>(text.size()))) {
      found.push_back(s.match_start);
    }
    EXPECT_EQ(found, std::vector<int>{32766});
  }
}

// A pattern of "*" with whole_word takes the entire text as the current word, as no case contains
// a blank. A hyphen or apostrophe inside a word does not set the flag, but one in front does:
// "it's" gives 0 and "'tis" gives 1. Other marks count anywhere in a title, keyword or display
// text, whereas the semicolon in "hello;" leaves a calculation unflagged.
TEST(FndchgMatch, PunctuationFlagOfTheCurrentWord) {
  struct Case {
    const char* text;
    int32_t kind;
    int32_t flag;
  } cases[] = {
      {"hello", FNDCHG_KIND_TITLE, 0},    {"hel(lo", FNDCHG_KIND_TITLE, 1}, {"hello,", FNDCHG_KIND_TITLE, 1},
      {"hel-lo", FNDCHG_KIND_TITLE, 0},   {"-hello", FNDCHG_KIND_KEYWORDS, 1}, {"he`llo", FNDCHG_KIND_DISPLAY, 1},
      {"hello;", FNDCHG_KIND_CALC, 0},    {"it's", FNDCHG_KIND_TITLE, 0},   {"'tis", FNDCHG_KIND_TITLE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FindState s{};
    s.find_locked = "*";
    s.whole_word = 1;
    s.resume = -1;
    s.current_kind = c.kind;
    ASSERT_TRUE(fndchg_match_in_text(&s, c.text, static_cast<int32_t>(std::strlen(c.text))));
    EXPECT_STREQ(s.current_word, c.text);
    EXPECT_EQ(s.punctuation, c.flag);
  }
}

// ---------------------------------------------------------------------------
// The walk.

TEST_F(FndchgTest, RootTitleIsNeverReported) {
  const std::string root_title = title_of(root_);
  ASSERT_FALSE(root_title.empty());
  // The search text occurs in this title and in the root's own. One match, starting at 1 behind
  // the x, therefore shows that the root was passed over.
  make(NODE_DISPLAY, ("x" + root_title).c_str());
  const std::vector<Match> found = run(request(root_title.c_str()));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].title, "x" + root_title);
  EXPECT_EQ(found[0].start, 1);
}

// A parent comes before its children, and a Framework's pages come before its entry and exit
// icons, followed by the next sibling. The trailing blank in "a " makes each title match exactly
// once, so the list of titles is the order of the walk.
TEST_F(FndchgTest, WalkIsPreOrderWithFrameworkListsAndBackwardIsItsReverse) {
  const NodeId map = make(NODE_MAP, "a map");
  make(NODE_DISPLAY, "a inner one", map);
  const NodeId inner_map = make(NODE_MAP, "a inner map", map);
  make(NODE_CALC, "a deep", inner_map);
  const NodeId framework = make(NODE_FRAMEWORK, "a frame");
  make(NODE_DISPLAY, "a page one", framework);
  make(NODE_DISPLAY, "a entry", framework, 3);
  make(NODE_DISPLAY, "a exit", framework, 4);
  make(NODE_DISPLAY, "a last");
  const std::vector<std::string> forward = {"a map",      "a inner one", "a inner map", "a deep", "a frame",
                                            "a page one", "a entry",     "a exit",      "a last"};
  EXPECT_EQ(titles(request("a ")), forward);
  FindSettings back = request("a ");
  back.backwards = 1;
  EXPECT_EQ(titles(back), std::vector<std::string>(forward.rbegin(), forward.rend()));
  // A title with two matches gives both, in the search's direction.
  make(NODE_DISPLAY, "b b");
  // No other title here contains a b, so both hits belong to the one icon.
  FindSettings two = request("b");
  EXPECT_EQ(run(two), (std::vector<Match>{{"b b", 1, 0, 0}, {"b b", 1, 2, 2}}));
  two.backwards = 1;
  EXPECT_EQ(run(two), (std::vector<Match>{{"b b", 1, 2, 2}, {"b b", 1, 0, 0}}));
}

// The map whose window is searched is not itself a candidate: "c map" is missing from the result,
// while "c below", two levels down, is found.
TEST_F(FndchgTest, MapWindowScopesSearchTheMapsChildren) {
  const NodeId map = make(NODE_MAP, "c map");
  make(NODE_DISPLAY, "c one", map);
  const NodeId sub = make(NODE_MAP, "c two", map);
  make(NODE_DISPLAY, "c below", sub);
  make(NODE_DISPLAY, "c outside");
  wnd_register(kMapWindow, WND_KIND_MAP, static_cast<int32_t>(map));
  for (int32_t scope : {FNDCHG_SCOPE_MAP, FNDCHG_SCOPE_LIBRARY}) {
    FindSettings r = request("c ", scope);
    r.window_a = kMapWindow;
    EXPECT_EQ(titles(r), (std::vector<std::string>{"c one", "c two", "c below"}));
  }
  // Window B counts when the dialog says so; an empty map is no scope.
  const NodeId empty = make(NODE_MAP, "c empty");
  wnd_register(kOtherWindow, WND_KIND_MAP, static_cast<int32_t>(empty));
  FindDialogContext context{};
  // With this set, window B's map is used even though window A has one with children. That map has
  // no first child to start from, so the scope fails and start_icon becomes FNDCHG_INVALID, which
  // fndchg_begin_search refuses in turn.
  context.use_window_b = 1;
  FindSettings r = request("c ", FNDCHG_SCOPE_MAP);
  r.window_a = kMapWindow;
  r.window_b = kOtherWindow;
  r.dialog_context = &context;
  EXPECT_FALSE(fndwin_resolve_scope(&r));
  EXPECT_EQ(r.start_icon, FNDCHG_INVALID);
  FindState s{};
  EXPECT_FALSE(fndchg_begin_search(&s, &r));
  // Any other code is the whole file.
  EXPECT_EQ(titles(request("c ", 42)).size(), 6u);
}

TEST_F(FndchgTest, BetweenFlagsAndFromThePasteMarker) {
  const NodeId one = make(NODE_DISPLAY, "f one");
  const NodeId map = make(NODE_MAP, "f map");
  const NodeId inside = make(NODE_DISPLAY, "f inside", map);
  const NodeId last_inside = make(NODE_DISPLAY, "f last inside", map);
  const NodeId three = make(NODE_DISPLAY, "f three");
  const NodeId four = make(NODE_DISPLAY, "f four");
  // A positive id puts a flag directly before that icon, a negative one directly after it, and 0
  // removes it. The stop flag is a boundary, not a member: set before "f four", it leaves that
  // icon out.
  const auto between = [&](int32_t start_flag, int32_t stop_flag) {
    marktest::place_at_icon(MARK_START_FLAG, start_flag);
    marktest::place_at_icon(MARK_STOP_FLAG, stop_flag);
    return titles(request("f ", FNDCHG_SCOPE_FLAGS));
  };
  using V = std::vector<std::string>;
  // "f last inside" is the last child of its map, so the walk has to climb back to the top level
  // to reach "f three".
  EXPECT_EQ(between(static_cast<int32_t>(inside), static_cast<int32_t>(four)), (V{"f inside", "f last inside", "f three"}))
      << "the walk moves outward after the start icon's map";
  EXPECT_EQ(between(static_cast<int32_t>(one), static_cast<int32_t>(three)),
            (V{"f one", "f map", "f inside", "f last inside"}))
      << "the icon before the stop flag is searched with its subtree";
  // Without a stop flag the last top-level icon, "f four", is itself searched.
  EXPECT_EQ(between(-static_cast<int32_t>(last_inside), 0), (V{"f three", "f four"}))
      << "a start flag after a map's last child starts at its next sibling; no stop flag: the last top-level icon";
  // Both flags are on the tree here, but the stop flag comes earlier in walk order. That makes the
  // scope invalid rather than empty.
  EXPECT_EQ(between(static_cast<int32_t>(three), -static_cast<int32_t>(last_inside)), (V{"invalid"}))
      << "the stop flag above the start flag";
  EXPECT_EQ(between(static_cast<int32_t>(four), static_cast<int32_t>(inside)), (V{"invalid"}));
  EXPECT_EQ(between(-static_cast<int32_t>(four), 0), (V{"invalid"})) << "nothing after the last icon";

  // From the paste marker: forward to the last icon, backward from the first.
  marktest::place_at_icon(MARK_START_FLAG, 0);
  marktest::place_at_icon(MARK_STOP_FLAG, 0);
  marktest::place_at_icon(MARK_PASTE, static_cast<int32_t>(last_inside));
  // The marker sits before "f last inside". Forward begins with that icon and backward with the
  // one before it, so the two directions together cover the file with no icon searched twice.
  EXPECT_EQ(titles(request("f ", FNDCHG_SCOPE_PASTE)), (V{"f last inside", "f three", "f four"}));
  FindSettings back = request("f ", FNDCHG_SCOPE_PASTE);
  back.backwards = 1;
  EXPECT_EQ(titles(back), (V{"f inside", "f map", "f one"}));
  marktest::place_at_icon(MARK_PASTE, 0);
  EXPECT_EQ(titles(request("f ", FNDCHG_SCOPE_PASTE)), (V{"invalid"}));
}

// A start inside a Framework's pages goes on to its entry and exit lists
// before the icons after the Framework.
TEST_F(FndchgTest, StartInsideAFrameworkPageReachesItsOtherLists) {
  // "g page" is the first page, so the pages, entry and exit lists all lie ahead of it. "g frame"
  // lies before the start flag and must not turn up in either direction.
  const NodeId framework = make(NODE_FRAMEWORK, "g frame");
  const NodeId page = make(NODE_DISPLAY, "g page", framework);
  make(NODE_DISPLAY, "g page two", framework);
  make(NODE_DISPLAY, "g entry", framework, 3);
  make(NODE_DISPLAY, "g exit", framework, 4);
  make(NODE_DISPLAY, "g after");
  const NodeId stop = make(NODE_DISPLAY, "g stop");
  marktest::place_at_icon(MARK_START_FLAG, static_cast<int32_t>(page));
  marktest::place_at_icon(MARK_STOP_FLAG, static_cast<int32_t>(stop));
  const std::vector<std::string> expected = {"g page", "g page two", "g entry", "g exit", "g after"};
  EXPECT_EQ(titles(request("g ", FNDCHG_SCOPE_FLAGS)), expected);
  FindSettings back = request("g ", FNDCHG_SCOPE_FLAGS);
  // The flags bound the same range in both directions, so the backward search starts at "g after"
  // and ends with "g page".
  back.backwards = 1;
  EXPECT_EQ(titles(back), std::vector<std::string>(expected.rbegin(), expected.rend()));
}

TEST_F(FndchgTest, SelectedIconsWithTheirSubtreesAndTheToolboxDisplay) {
  const NodeId map = make(NODE_MAP, "s map");
  make(NODE_DISPLAY, "s child", map);
  make(NODE_DISPLAY, "s other");
  const NodeId picked = make(NODE_DISPLAY, "s picked");
  wnd_register(kMapWindow, WND_KIND_MAP, static_cast<int32_t>(root_));
  // The icons are selected in the opposite order to their place in the map. The result still
  // begins with "s map", so the matches follow the tree and not the order of selection.
  maputil_set_selected(picked, true);
  maputil_set_selected(map, true);
  FindSettings r = request("s ", FNDCHG_SCOPE_SELECTED);
  r.window_a = kMapWindow;
  ASSERT_TRUE(fndwin_resolve_scope(&r));
  ASSERT_NE(r.icon_list, 0u);
  FindState s{};
  ASSERT_TRUE(fndchg_begin_search(&s, &r));
  std::vector<std::string> found;
  while (fndchg_find_next(&s, &r)) found.push_back(title_of(s.match_icon));
  EXPECT_EQ(found, (std::vector<std::string>{"s map", "s child", "s picked"}));
  EXPECT_FALSE(maputil_is_icon_selected(map)) << "the selection follows the search";
  // Called while the request still holds its icon list, since fndchg_end_search leaves icon_list
  // at 0. The two checks at the end show that both icons are selected again.
  fndwin_restore_selection(&s, &r, true);
  fndchg_end_search(&s, &r);
  EXPECT_EQ(r.icon_list, 0u);
  EXPECT_TRUE(maputil_is_icon_selected(map) && maputil_is_icon_selected(picked));
  // A later scope of another code walks the tree, not the list left in the request.
  r.scope = FNDCHG_SCOPE_FILE;
  r.icon_list = set_new();
  // If the search used this leftover list, "s picked" alone would be found. All four titles show
  // that the scope code decides.
  ASSERT_TRUE(set_add_long(r.icon_list, static_cast<int32_t>(picked)));
  EXPECT_EQ(titles(r), (std::vector<std::string>{"s map", "s child", "s other", "s picked"}));
  // Another window is no scope; with the toolbox open, its display alone.
  r = request("s ", FNDCHG_SCOPE_SELECTED);
  // This window is not registered in this test, so it has no map whose selection could be taken.
  r.window_a = kOtherWindow;
  EXPECT_FALSE(fndwin_resolve_scope(&r));
  // From here on the toolbox shows "s picked". Even a selected-icons request without a window then
  // resolves to that icon.
  ASSERT_EQ(image_open_display(picked), 1);
  r = request("s ", FNDCHG_SCOPE_SELECTED);
  EXPECT_EQ(titles(r), (std::vector<std::string>{"s picked"}));
  EXPECT_EQ(titles(request("s ", FNDCHG_SCOPE_TOOLBOX)), (std::vector<std::string>{"s picked"}));
  image_end_editing();
  EXPECT_EQ(titles(request("s ", FNDCHG_SCOPE_TOOLBOX)), (std::vector<std::string>{"invalid"}));
}

TEST_F(FndchgTest, HighlightedTitleRangeNeverDescendsAndStopsAtTheRangeEnd) {
  const NodeId map = make(NODE_MAP, "cat cat cat");
  make(NODE_DISPLAY, "cat", map);
  wnd_register(kMapWindow, WND_KIND_MAP, static_cast<int32_t>(root_));
  maputil_begin_title_edit(map);
  // The range 0 to 7 has an exclusive end and covers "cat cat" and the blank between them. The
  // third "cat" at 8 is outside it, and the child icon titled "cat" would add a match if the
  // search went below the map.
  maputil_set_title_selection(0, 7);
  FindSettings r = request("cat", FNDCHG_SCOPE_HIGHLIGHTED);
  r.window_a = kMapWindow;
  r.search_calculations = 1;
  EXPECT_EQ(run(r), (std::vector<Match>{{"cat cat cat", 1, 0, 2}, {"cat cat cat", 1, 4, 6}}));
  maputil_end_title_edit(nullptr);
  EXPECT_EQ(run(r), (std::vector<Match>{{"invalid", 0, 0, 0}})) << "no title is being edited";
}

TEST_F(FndchgTest, HighlightedTextInTheToolboxAndThePresentationWindow) {
  const NodeId shown = make(NODE_DISPLAY, "h shown");
  set_texts(shown, {"red red red"});
  const NodeId other = make(NODE_DISPLAY, "h other");
  set_texts(other, {"red"});
  ASSERT_EQ(image_open_display(shown), 1);
  FindDialogContext context{};
  context.toolbox_open = 1;
  context.edited_object = 77;
  // Characters 4 to 10 hold the second and third "red", and 11 is the exclusive end. The first
  // one, at 0, must not be reported.
  tbtext_select_text(77, 4, 11);
  // search_display_text is left off and titles are on, yet the matches are of kind 2: this scope
  // picks the kind of text itself.
  FindSettings r = request("red", FNDCHG_SCOPE_HIGHLIGHTED);
  r.dialog_context = &context;
  EXPECT_EQ(run(r), (std::vector<Match>{{"h shown", 2, 4, 6}, {"h shown", 2, 8, 10}}))
      << "the edited text's selection, display text only";
  tbtext_set_finish_result(2);
  EXPECT_EQ(run(r), (std::vector<Match>{{"invalid", 0, 0, 0}})) << "the text edit could not be finished";
  tbtext_set_finish_result(1);

  // Selected text objects become the object list.
  context.edited_object = 0;
  context.selection = set_new();
  ASSERT_TRUE(set_add_long(context.selection, 5));
  ASSERT_TRUE(fndwin_resolve_scope(&r));
  // Marks the entries of icon_list as object ids, where other scopes fill it with icon ids.
  EXPECT_EQ(r.object_mode, 1);
  ASSERT_NE(r.icon_list, 0u);
  // The request gets a set of its own and the dialog keeps the one it owns, which is why both are
  // freed below.
  EXPECT_NE(r.icon_list, context.selection);
  EXPECT_EQ(set_get_long(r.icon_list, 1), 5);
  set_free(r.icon_list);
  set_free(context.selection);

  // The presentation window: the icons of its selected objects.
  image_end_editing();
  context = FindDialogContext{};
  context.selection = set_new();
  // For the presentation window the set holds icon ids, unlike the object ids of the toolbox
  // selection above.
  ASSERT_TRUE(set_add_long(context.selection, static_cast<int32_t>(other)));
  r = request("red", FNDCHG_SCOPE_HIGHLIGHTED);
  r.search_display_text = 1;
  r.dialog_context = &context;
  r.kind_a = WND_KIND_PRESENTATION;
  EXPECT_EQ(run(r), (std::vector<Match>{{"h other", 2, 0, 2}}));
  set_free(context.selection);
  r.kind_a = WND_KIND_MAP;
  r.dialog_context = nullptr;
  EXPECT_EQ(run(r), (std::vector<Match>{{"invalid", 0, 0, 0}})) << "no title edit, no toolbox";
}

TEST_F(FndchgTest, ShowingTheRangeAgainAfterAChange) {
  const NodeId icon = make(NODE_DISPLAY, "one two three");
  wnd_register(kMapWindow, WND_KIND_MAP, static_cast<int32_t>(root_));
  maputil_begin_title_edit(icon);
  // "two three" is highlighted: characters 4 to 12 of 13, with 13 as the exclusive end.
  maputil_set_title_selection(4, 13);
  FindSettings r = request("two", FNDCHG_SCOPE_HIGHLIGHTED);
  r.window_a = kMapWindow;
  ASSERT_TRUE(fndwin_resolve_scope(&r));
  FindState s{};
  ASSERT_TRUE(fndchg_begin_search(&s, &r));
  ASSERT_TRUE(fndchg_find_next(&s, &r));
  // The change made the text two characters longer.
  s.text_length = 13;
  // The range end moves by the difference of the two lengths: 13 + (15 - 13) = 15, while the start
  // stays at 4. Both fields are set by hand because no replacement is carried out here.
  s.adjusted_length = 15;
  // The title edit is closed so that fndwin_show_range has to open it again on the same icon,
  // which the check on maputil_title_edit_icon confirms.
  maputil_end_title_edit(nullptr);
  ASSERT_EQ(node_set_title(icon, "one two!! three"), 1);
  EXPECT_TRUE(fndwin_show_range(&s));
  EXPECT_EQ(maputil_title_edit_icon(), icon);
  int16_t a = 0, b = 0;
  maputil_get_title_selection(&a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(int16_t{4}, int16_t{15}));
  fndchg_end_search(&s, &r);
}

// ---------------------------------------------------------------------------
// The kinds of text.

TEST_F(FndchgTest, FourKindsInOrderForwardAndBackward) {
  // The kinds come in the order title, display text, calculation, keywords, and a backward search
  // reverses the kinds as well as the matches inside each. Keyword offsets count from the start of
  // the keyword: "zeta" begins at byte 6 of the stored item but is reported at 0..3.
  const NodeId icon = make(NODE_DISPLAY, "zeta title");
  set_texts(icon, {"no match here", "one zeta and zeta"});
  set_calc(icon, "\"zeta\"");
  set_keywords(icon, {"alpha", "zeta"});
  FindSettings r = request("zeta");
  r.search_display_text = r.search_calculations = r.search_keywords = 1;
  const std::vector<Match> forward = {{"zeta title", 1, 0, 3},
                                      {"zeta title", 2, 4, 7},
                                      {"zeta title", 2, 13, 16},
                                      {"zeta title", 3, 1, 4},
                                      {"zeta title", 4, 0, 3}};
  EXPECT_EQ(run(r), forward);
  r.backwards = 1;
  EXPECT_EQ(run(r), std::vector<Match>(forward.rbegin(), forward.rend()));
  // The text of an open calculation window is searched instead of the stored one.
  dlgcalc_set_window_text(icon, "x := zeta");
  r.backwards = 0;
  r.search_titles = r.search_display_text = r.search_keywords = 0;
  EXPECT_EQ(run(r), (std::vector<Match>{{"zeta title", 3, 5, 8}}));
}

TEST_F(FndchgTest, DisplayTextSkipsExpressionsAndExcludedIcons) {
  const NodeId shown = make(NODE_DISPLAY, "shown");
  // The "total" in braces, at 7..11, is skipped, but its characters still count: the next one is
  // reported at 14..18.
  set_texts(shown, {"Score {total} total", "total"});
  const NodeId excluded = make(NODE_DISPLAY, "hidden");
  set_texts(excluded, {"total"});
  // The attribute alone changes nothing. The icon drops out once the request sets
  // honour_exclusion, which takes the three matches down to two.
  node_set_attr(excluded, NODE_ATTR_EXCLUDE_FROM_SEARCH, 1);
  make(NODE_CALC, "calc");  // no display: nothing to read
  FindSettings r = request("total");
  r.search_titles = 0;
  r.search_display_text = 1;
  EXPECT_EQ(run(r), (std::vector<Match>{{"shown", 2, 14, 18}, {"shown", 2, 0, 4}, {"hidden", 2, 0, 4}}));
  r.honour_exclusion = 1;
  EXPECT_EQ(run(r).size(), 2u);
  // The matched object and its element are recorded.
  FindState s{};
  ASSERT_TRUE(fndwin_resolve_scope(&r));
  ASSERT_TRUE(fndchg_begin_search(&s, &r));
  ASSERT_TRUE(fndchg_find_next(&s, &r));
  ASSERT_TRUE(fndchg_find_next(&s, &r));
  // The second match lies in the second text, so one text object has been passed and the bounds
  // have the top of 30 that set_texts gave it.
  EXPECT_EQ(s.objects_passed, 1);
  EXPECT_EQ(s.element_bounds.top, 30);
  EXPECT_GT(s.element_offset, 42);
  fndchg_end_search(&s, &r);
}

// Whole-word display searches are answered by the word index unless the
// text is to be scanned: once per icon, without a position.
TEST_F(FndchgTest, WholeWordDisplaySearchUsesTheWordIndex) {
  const NodeId indexed = make(NODE_DISPLAY, "indexed");
  set_texts(indexed, {"the quick brown fox", "jumps"});
  // Just this icon is indexed. "unindexed" also contains "fox", but an index search cannot see it
  // until the text is scanned.
  hypertxt_reindex_icon(indexed);
  const NodeId unindexed = make(NODE_DISPLAY, "unindexed");
  set_texts(unindexed, {"a fox"});
  FindSettings r = request("fox");
  r.search_titles = 0;
  r.search_display_text = 1;
  r.whole_word = 1;
  r.scan_display_text = 0;
  EXPECT_EQ(run(r), (std::vector<Match>{{"indexed", 2, -1, -1}})) << "an icon without an index gives none";
  // "fo" is part of an indexed word but not a word itself, so the index gives no answer.
  std::strcpy(r.find_text, "fo");
  EXPECT_TRUE(run(r).empty());
  std::strcpy(r.find_text, "fox");
  // The same query now reads the text, so it reports real positions and also reaches the icon
  // without an index.
  r.scan_display_text = 1;
  EXPECT_EQ(run(r), (std::vector<Match>{{"indexed", 2, 16, 18}, {"unindexed", 2, 2, 4}}));

  // A phrase the index holds word by word is confirmed in the text.
  struct Case {
    const char* query;
    std::vector<std::string> icons;
  } cases[] = {{"\"brown fox\"", {"indexed"}}, {"\"fox brown\"", {}}, {"fox & jumps", {"indexed"}}};
  // Both phrases consist of words the index holds, so just reading the text can tell "brown fox"
  // from "fox brown". In the last query the two words stand in different text elements, so terms
  // are combined over the icon's whole display.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    FindSettings q = request(c.query);
    q.search_titles = 0;
    q.search_display_text = 1;
    q.whole_word = 1;
    q.scan_display_text = 0;
    q.boolean_query = 1;
    std::vector<std::string> icons;
    for (const Match& m : run(q)) icons.push_back(m.title);
    EXPECT_EQ(icons, c.icons);
  }
}

// ---------------------------------------------------------------------------
// Time slices.

TEST_F(FndchgTest, BackgroundSearchResumesAcrossIconsAndSlices) {
  std::vector<Match> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string title = (i % 7 == 3 ? "hit " : "miss ") + std::to_string(i);
    make(NODE_DISPLAY, title.c_str());
    // The remainder is 3 for 3, 10, 17, 24, 31 and 38, so six hits are spread over the 40 icons
    // with misses between them.
    if (i % 7 == 3) expected.push_back({title, 1, 0, 2});
  }
  FindSettings r = request("hit");
  const std::vector<Match> at_once = run(r);
  EXPECT_EQ(at_once, expected);

  r.background = 1;
  // At 20 ms a reading the first slice lasts about 100 readings and a later one about three. The
  // search is therefore cut off many times, often between two matches.
  pclock_set_auto_advance(20);  // every reading of the clock moves it 20 ms on
  int32_t slices = 0;
  EXPECT_EQ(run(r, &slices), expected) << "every match once, in order, across the slices";
  EXPECT_GT(slices, 5) << "later slices are 50 ms long";

  // The first slice is 2000 ms long: a search that needs less ends in it.
  slices = 0;
  pclock_set_auto_advance(1);
  EXPECT_EQ(run(r, &slices), expected);
  EXPECT_EQ(slices, 0);
  // The step is global to the clock, so it is put back before the next test.
  pclock_set_auto_advance(0);
}

TEST_F(FndchgTest, CtrlBreakStopsAForegroundSearch) {
  make(NODE_DISPLAY, "k one");
  make(NODE_DISPLAY, "k two");
  pinput_set_key_down(VK_CONTROL, true);
  pinput_set_key_down(VK_CANCEL, true);
  FindSettings r = request("k ");
  ASSERT_TRUE(fndwin_resolve_scope(&r));
  FindState s{};
  ASSERT_TRUE(fndchg_begin_search(&s, &r));
  EXPECT_FALSE(fndchg_find_next(&s, &r));
  // The aborted call uses up no icon: the next successful call finds "k one", and the one after
  // that "k two".
  EXPECT_EQ(s.slice_state, FNDCHG_SLICE_ABORTED);
  // Pressed again so that the keys are down for this call, whatever the aborted one did with them.
  // The background flag is switched directly in the running state to show that it alone decides
  // whether the keys matter.
  pinput_set_key_down(VK_CONTROL, true);
  pinput_set_key_down(VK_CANCEL, true);
  s.background = 1;
  EXPECT_TRUE(fndchg_find_next(&s, &r)) << "a background search does not look at the keys";
  pinput_set_key_down(VK_CONTROL, false);
  pinput_set_key_down(VK_CANCEL, false);
  s.background = 0;
  EXPECT_TRUE(fndchg_find_next(&s, &r));
  EXPECT_EQ(title_of(s.match_icon), "k two");
  EXPECT_EQ(s.slice_state, FNDCHG_SLICE_RUNNING);
  fndchg_end_search(&s, &r);
}

// ---------------------------------------------------------------------------
// Boolean queries.

TEST_F(FndchgTest, BooleanQueriesAndCollectedTerms) {
  // Words side by side mean the same as "&", while quotes ask for the words next to each other in
  // that order. Matches follow the walk and not the query: "cherry | (green & apple)" gives "green
  // apple" first, because that icon was made earlier.
  make(NODE_DISPLAY, "red apple");
  make(NODE_DISPLAY, "green apple");
  make(NODE_DISPLAY, "red cherry");
  make(NODE_DISPLAY, "big red apple pie");
  struct Case {
    const char* query;
    std::vector<std::string> icons;
  } cases[] = {
      {"red & apple", {"red apple", "big red apple pie"}},
      {"red apple", {"red apple", "big red apple pie"}},
      {"apple & !red", {"green apple"}},
      {"cherry | (green & apple)", {"green apple", "red cherry"}},
      {"\"red apple\"", {"red apple", "big red apple pie"}},
      {"\"apple red\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    FindSettings r = request(c.query);
    r.boolean_query = 1;
    r.whole_word = 1;
    std::vector<std::string> icons;
    for (const Match& m : run(r)) {
      // The query is true of the title as a whole, so there is no single position to report.
      EXPECT_EQ(m.start, -1);
      icons.push_back(m.title);
    }
    EXPECT_EQ(icons, c.icons);
  }

  // Collecting terms shows each true term in turn, never one under a not.
  FindSettings r = request("(red | cherry) & !green & pie");
  r.boolean_query = 1;
  // One icon can now give several matches. In "big red apple pie" the true terms are "red" at 4..6
  // and "pie" at 14..16. "cherry" is false, and "!green" holds but has no text to show.
  r.collect_terms = 1;
  EXPECT_EQ(run(r), (std::vector<Match>{{"big red apple pie", 1, 4, 6}, {"big red apple pie", 1, 14, 16}}));

  // A query that does not compile finds nothing, with alert 232 when asked.
  r = request("red & (apple");
  r.boolean_query = 1;
  // run also expects fndchg_begin_search to succeed, so a syntax error shows up as a search
  // without matches and not as a failed start.
  EXPECT_TRUE(run(r).empty());
  EXPECT_EQ(pmodal_script_pending(), 0u);
  r.report_errors = 1;
  // The alert comes up inside the search, so its answer has to be queued before the search runs.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_TRUE(run(r).empty());
  EXPECT_EQ(alerttest::last_alert_text(), "Search Failed - missing right parenthesis.");
}

// ---------------------------------------------------------------------------
// Showing a match.

TEST_F(FndchgTest, ShowingTitleCalculationAndDisplayMatches) {
  const NodeId icon = make(NODE_DISPLAY, "show me");
  set_texts(icon, {"first", "then me"});
  set_calc(icon, "\"me\"");
  // The steps of run are written out here because showing a match needs the live FindState between
  // two calls of fndchg_find_next.
  FindSettings r = request("me");
  r.search_display_text = r.search_calculations = 1;
  ASSERT_TRUE(fndwin_resolve_scope(&r));
  FindState s{};
  ASSERT_TRUE(fndchg_begin_search(&s, &r));

  ASSERT_TRUE(fndchg_find_next(&s, &r));
  ASSERT_EQ(s.match_kind, FNDCHG_KIND_TITLE);
  EXPECT_TRUE(fndwin_prepare_show(&s));
  EXPECT_TRUE(fndwin_highlight_match(&s));
  EXPECT_EQ(maputil_last_shown_icon(), icon);
  EXPECT_EQ(maputil_title_edit_icon(), icon);
  int16_t a = 0, b = 0;
  maputil_get_title_selection(&a, &b);
  // The match is 5..6 with an inclusive end, while a selection has an exclusive one, hence 7. The
  // display and calculation checks below convert the same way.
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(int16_t{5}, int16_t{7}));

  // Display text: the toolbox selects the second text object and its characters.
  ASSERT_TRUE(fndchg_find_next(&s, &r));
  ASSERT_EQ(s.match_kind, FNDCHG_KIND_DISPLAY);
  ASSERT_EQ(image_open_display(icon), 1);  // its two texts become text objects
  DisplayList& list = *tbwind_object_list();
  tbtext_set_finish_result(2);
  // The counter is global, so the test compares it with its value before the call.
  const int32_t clears = tbdo_undo_clears();
  EXPECT_FALSE(fndwin_prepare_show(&s)) << "a text edit that cannot be finished";
  EXPECT_EQ(tbdo_undo_clears(), clears + 1) << "is undone and the toolbox log cleared";
  tbtext_set_finish_result(1);
  EXPECT_TRUE(fndwin_prepare_show(&s));
  EXPECT_TRUE(fndwin_highlight_match(&s));
  int32_t object = 0, first = 0, end = 0;
  tbtext_get_text_selection(&object, &first, &end);
  // The list has to stay locked as long as second is used, since it points into the list's memory.
  ASSERT_NE(dmlist_lock(&list), nullptr);
  // Text objects are counted from 1. Number 2 is "then me", and number 3 gives null because the
  // display has two texts.
  uint8_t* second = fndchg_text_object_at(&list, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(object, dmlist_member_id(second));
  EXPECT_EQ(std::make_pair(first, end), std::make_pair(5, 7));
  EXPECT_TRUE(dispobj_of(second)->flags & DISPOBJ_SELECTED);
  EXPECT_EQ(fndchg_text_object_at(&list, 3), nullptr);
  dmlist_unlock(&list);
  // The toolbox is closed before the search goes on to the calculation. The state is untouched by
  // this, and the next call continues with the following kind.
  image_end_editing();

  // Calculation: its window opens with the match selected.
  ASSERT_TRUE(fndchg_find_next(&s, &r));
  ASSERT_EQ(s.match_kind, FNDCHG_KIND_CALC);
  EXPECT_TRUE(fndwin_prepare_show(&s));
  EXPECT_TRUE(fndwin_highlight_match(&s));
  EXPECT_EQ(dlgcalc_last_opened_icon(), icon);
  int32_t c0 = 0, c1 = 0;
  ASSERT_TRUE(dlgcalc_get_selection(icon, &c0, &c1));
  // The calculation text includes its quotes, so "me" is characters 1 and 2 and the selection runs
  // from 1 to 3.
  EXPECT_EQ(std::make_pair(c0, c1), std::make_pair(1, 3));
  EXPECT_FALSE(fndchg_find_next(&s, &r));
  fndchg_end_search(&s, &r);
  EXPECT_EQ(s.match_icon, 0u);
  // The saved request can still be read after the search has ended, although the match in the
  // state has been cleared.
  EXPECT_EQ(fndchg_get_saved_request()->scope, FNDCHG_SCOPE_FILE);
}

}  // namespace
