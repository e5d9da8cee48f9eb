// Erasing by level on a running piece whose displays are engine objects
// made by the test with chosen sequence numbers: each level erased against
// responses of every erase option (Before and After Next Entry, On Exit,
// Don't Erase), interleaved ranges of two responses, the fast path against
// the sorting path, a Framework's page erased with its page transition,
// leaving a child, recording nested displays and entries, After Next Entry
// of a response, the Erase icon's all-except mode (directly and run by an
// Erase icon), and a jump into a map with erasing.
#include "engine/exdecis.h"
#include "engine/exerase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/exwind.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "model/node.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

constexpr int32_t kExeraseTestRecordSize = 50;
constexpr int32_t kExeraseTestFade = 18;  // a built-in transition
constexpr int32_t kExeraseTestMosaic = 19;
// Objects made by number take role 100 + number, one object per number.
constexpr int16_t kExeraseTestRoleBase = 100;

using Numbers = std::vector<int32_t>;
using Keys = std::vector<uint16_t>;

int32_t exerase_test_collect(DisplayObject* object, void* data, void*) {
  ExObjectIdentity identity{};
  if (exobj_identity(object, &identity)) static_cast<Numbers*>(data)->push_back(identity.sequence);
  return 1;
}

class ExeraseTest : public EngineHarness {
 protected:
  // The run waits at W; the Interaction, the Framework and the icons below
  // them are never entered by it: the test sets their numbers.
  //   W (wait for a click)
  //   Ask: responses A (Before Next Entry), C (After Next Entry), B (On
  //        Exit) holding the interaction Inner (Don't Erase), D (Don't
  //        Erase) holding the display "D show"
  //   Frame: entry pane Nav, pages P1 and P2
  void build_and_start() {
    wait_for_click(root_, "W");
    const NodeId ask = piecebld_add(root_, NODE_INTERACTION, "Ask");
    struct Response {
      const char* title;
      int32_t erase;
    };
    for (const Response& r : {Response{"A", 0}, Response{"C", 1}, Response{"B", 2}, Response{"D", 3}}) {
      const NodeId response = piecebld_attach(ask, NODE_MAP, r.title, 0);
      ASSERT_NE(response, 0u) << r.title;
      ASSERT_TRUE(piecebld_set_option(response, NODE_ATTR_ERASE, r.erase)) << r.title;
    }
    const NodeId inner = piecebld_add(piecebld_find(1, "B"), NODE_INTERACTION, "Inner");
    ASSERT_TRUE(piecebld_set_option(inner, NODE_ATTR_ERASE, 3));
    ASSERT_NE(piecebld_add(piecebld_find(1, "D"), NODE_DISPLAY, "D show"), 0u);
    const NodeId frame = piecebld_add(root_, NODE_FRAMEWORK, "Frame");
    ASSERT_NE(piecebld_add(frame, NODE_DISPLAY, "Nav", 0, 3), 0u);
    ASSERT_NE(piecebld_attach(frame, NODE_MAP, "P1", 0), 0u);
    ASSERT_NE(piecebld_attach(frame, NODE_MAP, "P2", 0), 0u);
    ASSERT_TRUE(piecebld_set_option(frame, NODE_ATTR_PAGE_TRANSITION, kExeraseTestFade));
    play();
    start();
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("W"));
    struct Level {
      const char* title;
      int32_t level;
    };
    for (const Level& l : {Level{"A", 0}, Level{"C", 1}, Level{"B", 2}, Level{"D", 3}, Level{"P1", 1}, Level{"Nav", 2}}) {
      ASSERT_EQ(exerase_get_level(find(l.title)), l.level) << l.title;
    }
  }
  NodeId wait_for_click(NodeId parent, const char* title) {
    const NodeId icon = piecebld_add(parent, NODE_WAIT, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_CLICK, 1));
    return icon;
  }
  NodeId find(const char* title) {
    const NodeId icon = piecebld_find(1, title);
    EXPECT_NE(icon, 0u) << title;
    return icon;
  }
  // An engine object of the icon with the sequence number.
  static void show(NodeId icon, int16_t role, int32_t sequence, bool erasable = true) {
    uint8_t record[kExeraseTestRecordSize + EXOBJ_TAIL_SIZE] = {};
    dispobj_init_record(record, kExeraseTestRecordSize, dispobj_plain_proc, 0, Rect{0, 0, 10, 10});
    ASSERT_NE(exobj_create_object(record, dispobj_plain_proc, icon, role, 0, 0), 0);
    DisplayObject* object = exobj_find_object(icon, role);
    ASSERT_NE(object, nullptr);
    exobj_set_sequence(object, static_cast<int16_t>(sequence));
    exobj_tail(object)->erasable = erasable ? 1 : 0;
    dmlist_unlock(dispobj_presentation_list());
  }
  static void show_numbered(NodeId icon, const Numbers& numbers) {
    for (int32_t n : numbers) show(icon, static_cast<int16_t>(kExeraseTestRoleBase + n), n);
  }
  // The numbers of the engine objects still on the screen, ascending.
  static Numbers shown() {
    Numbers numbers;
    exobj_walk(exerase_test_collect, &numbers, nullptr, nullptr);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  static void counter_to(int32_t n) {
    while (exseq_counter() < n) exseq_next_sequence_number();
  }
  static Keys keys_of(NodeId icon) {
    Keys keys;
    MemHandle set = exbrdata_get_erase_set(icon);
    for (uint32_t p = 1; p <= set_count(set); ++p) keys.push_back(set_get(set, p));
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // Everything on the screen erased, no range erased, the icons without
  // numbers and the branching icons without records of pending displays.
  void clear(const std::vector<const char*>& titles) {
    exwind_erase_all();
    exseq_clear_erased();
    for (const char* title : titles) {
      const NodeId icon = find(title);
      exdata_set_sequence(icon, 0);
      if (node_is_branching(icon)) {
        exbrdata_set_erase_mask(icon, 0);
        exbrdata_set_erase_set(icon, 0);
        exbrdata_set_interrupted(icon, 0);
      }
    }
  }
};

TEST_F(ExeraseTest, EachLevelErasesTheResponsesUpToItAndKeepsTheOthers) {
  build_and_start();
  const NodeId ask = find("Ask");
  struct Case {
    int32_t level;
    Numbers left;
    int32_t mask;
  };
  // A at 12, C at 14, B at 16, D at 18 with one more display each; a
  // response's range runs to the next kept number.
  const Case cases[] = {
      {0, {14, 15, 16, 17, 18, 19}, 0xE},  // Before Next Entry goes as the next entry begins
      {1, {16, 17, 18, 19}, 0xC},          // After Next Entry goes when the entry is judged
      {2, {18, 19}, 0},                    // on exit all but Don't Erase; the records are emptied
      {3, {}, 0},
  };
  for (const Case& c : cases) {
    clear({"Ask", "A", "B", "C", "D"});
    counter_to(21);
    exdata_set_sequence(ask, 10);
    int32_t n = 12;
    for (const char* title : {"A", "C", "B", "D"}) {
      exdata_set_sequence(find(title), n);
      show_numbered(find(title), {n, n + 1});
      exerase_note_leaving_child(ask, find(title));
      n += 2;
    }
    exerase_add_entry(ask, 16, 2);
    ASSERT_EQ(exbrdata_get_erase_mask(ask), 0xF);
    exerase_erase_level(ask, c.level);
    EXPECT_EQ(shown(), c.left) << "level " << c.level;
    EXPECT_EQ(exbrdata_get_erase_mask(ask), c.mask) << "level " << c.level;
    if (c.level == 2) {
      EXPECT_EQ(exbrdata_get_erase_set(ask), 0u) << "level " << c.level;
    }
  }
}

TEST_F(ExeraseTest, DontEraseDisplaysSurviveEveryExit) {
  build_and_start();
  const NodeId ask = find("Ask");
  counter_to(20);
  exdata_set_sequence(ask, 10);
  exdata_set_sequence(find("A"), 12);
  exdata_set_sequence(find("D"), 14);
  show_numbered(find("A"), {12});
  show_numbered(find("D"), {14, 15});
  exerase_note_leaving_child(ask, find("A"));
  exerase_note_leaving_child(ask, find("D"));
  exerase_erase_level(ask, 2);
  EXPECT_EQ(shown(), (Numbers{14, 15}));
  EXPECT_EQ(exbrdata_get_erase_mask(ask), 0);
  // Entered and left again, the interaction forgot them: a second exit
  // (the fast path now) erases only what came after its own number.
  exdata_set_sequence(ask, 17);
  exdata_set_sequence(find("A"), 18);
  show(find("A"), 1, 18);
  exerase_note_leaving_child(ask, find("A"));
  exerase_erase_level(ask, 2);
  EXPECT_EQ(shown(), (Numbers{14, 15}));
  EXPECT_EQ(exseq_is_erased(14), 0);
}

TEST_F(ExeraseTest, InterleavedRangesOfTwoResponsesLoseOnlyTheErasedLevels) {
  build_and_start();
  const NodeId ask = find("Ask");
  const NodeId a = find("A");
  const NodeId b = find("B");
  counter_to(25);
  exdata_set_sequence(ask, 9);
  // A from 10, then B (On Exit) from 15, then A again from 20.
  show_numbered(a, {10, 12});
  exerase_add_entry(ask, 10, 0);
  exdata_set_sequence(b, 15);
  show_numbered(b, {15, 17});
  exerase_note_leaving_child(ask, b);
  exdata_set_sequence(a, 20);
  show_numbered(a, {20, 22});
  exerase_note_leaving_child(ask, a);
  exerase_add_entry(ask, 17, 2);  // a kept entry stays in the set

  exerase_erase_level(ask, 0);
  EXPECT_EQ(shown(), (Numbers{15, 17}));
  for (int32_t n : {10, 14, 20, 25}) EXPECT_EQ(exseq_is_erased(n), 1) << n;
  for (int32_t n : {15, 19}) EXPECT_EQ(exseq_is_erased(n), 0) << n;
  EXPECT_EQ(exbrdata_get_erase_mask(ask), 1 << 2);
  EXPECT_EQ(keys_of(ask), (Keys{exbrdata_erase_entry(17, 2)})) << "the erased entry left the set";

  exerase_erase_level(ask, 2);
  EXPECT_EQ(shown(), Numbers{});
  EXPECT_EQ(exbrdata_get_erase_mask(ask), 0);
  EXPECT_EQ(exbrdata_get_erase_set(ask), 0u);
}

TEST_F(ExeraseTest, TheFastPathTakesEverythingAfterTheIconsNumber) {
  build_and_start();
  const NodeId ask = find("Ask");
  const NodeId w = find("W");
  struct Case {
    const char* what;
    bool interrupted;
    int32_t own;
    int32_t mask;
    Numbers left;
    int32_t mask_after;
    int32_t transition;
  };
  // The interaction's own display at 10, one of W at 11 and 18, A's at 12
  // and 15 and a display of A that takes no part in erasing at 16.
  const Case cases[] = {
      {"fast path", false, 10, 1, {10, 16}, 0, 0},
      {"interrupted by a call", true, 10, 1, {10, 11, 16}, 0, 0},
      {"no number of its own", false, 0, 1, {10, 11, 16}, 0, 0},
      {"a higher level pending: the mask is rebuilt from what is kept", false, 10, 1 | 4, {10, 11, 16}, 0, 0},
      {"nothing at or below the level", false, 10, 4, {10, 11, 12, 15, 16, 18}, 4, kExeraseTestMosaic},
  };
  for (const Case& c : cases) {
    clear({"Ask", "A", "W"});
    counter_to(20);
    show(ask, 0, 10);
    show_numbered(w, {11, 18});
    show_numbered(find("A"), {12, 15});
    show(find("A"), 0, 16, false);
    exdata_set_sequence(ask, c.own);
    exdata_set_sequence(find("A"), 12);
    exbrdata_set_erase_mask(ask, c.mask);
    exbrdata_set_interrupted(ask, c.interrupted ? 1 : 0);
    exwind_set_transition(kExeraseTestMosaic, w, NODE_PROP_TRANSITION);
    exerase_erase_level(ask, 0);
    EXPECT_EQ(shown(), c.left) << c.what;
    EXPECT_EQ(exbrdata_get_erase_mask(ask), c.mask_after) << c.what;
    EXPECT_EQ(exwind_get_transition(), c.transition) << c.what;
  }
}

TEST_F(ExeraseTest, AFrameworkPageIsErasedWithThePageTransition) {
  build_and_start();
  const NodeId frame = find("Frame");
  const NodeId p1 = find("P1");
  counter_to(12);
  exdata_set_sequence(frame, 5);
  // The entry pane's displays stay until the framework is left.
  exdata_set_sequence(find("Nav"), 6);
  show_numbered(find("Nav"), {6});
  exerase_add_entry(frame, 6, 2);
  exdata_set_sequence(p1, 8);
  show_numbered(p1, {8, 9});
  exerase_note_leaving_child(frame, p1);
  exwind_reset_transition();
  exerase_erase_level(frame, 1);
  EXPECT_EQ(shown(), (Numbers{6}));
  EXPECT_EQ(exwind_get_transition(), kExeraseTestFade);
  EXPECT_EQ(exwind_get_transition_icon(), frame);
  EXPECT_EQ(exbrdata_get_erase_mask(frame), 1 << 2);

  // An interaction in the same place erases without a transition.
  const NodeId ask = find("Ask");
  counter_to(16);
  exdata_set_sequence(ask, 13);
  exdata_set_sequence(find("A"), 14);
  show_numbered(find("A"), {14});
  exerase_add_entry(ask, 15, 2);
  exerase_note_leaving_child(ask, find("A"));
  exerase_erase_level(ask, 0);
  EXPECT_EQ(shown(), (Numbers{6}));
  EXPECT_EQ(exwind_get_transition(), EXWIND_NO_TRANSITION);
}

TEST_F(ExeraseTest, LeavingAChildWithoutLiveDisplaysClearsItsNumber) {
  build_and_start();
  const NodeId ask = find("Ask");
  const NodeId c = find("C");
  struct Case {
    const char* what;
    int32_t number;
    int32_t number_after;
    int32_t mask;
  };
  const Case cases[] = {
      {"no number", 0, 0, 0},
      {"the counter itself", 20, 0, 0},
      {"above the counter", 30, 0, 0},
      {"erased", 12, 0, 0},
      {"live", 14, 14, 1 << 1},
  };
  for (const Case& k : cases) {
    clear({"Ask", "C"});
    counter_to(20);
    exseq_mark_erased(12, 13);
    exdata_set_sequence(c, k.number);
    exerase_note_leaving_child(ask, c);
    EXPECT_EQ(exdata_get_sequence(c), k.number_after) << k.what;
    EXPECT_EQ(exbrdata_get_erase_mask(ask), k.mask) << k.what;
  }
}

TEST_F(ExeraseTest, RecordedDisplaysTakeTheLowerLevelOfTheIconAndItsChild) {
  build_and_start();
  const NodeId ask = find("Ask");
  counter_to(30);
  struct Case {
    const char* title;
    int32_t number;
    Keys keys;
    int32_t mask;
  };
  const Case cases[] = {
      {"Inner", 20, {exbrdata_erase_entry(20, 2)}, 1 << 2},  // Don't Erase inside an On Exit response
      {"C", 21, {exbrdata_erase_entry(21, 1)}, 1 << 1},      // a child: its own level
      {"D show", 22, {exbrdata_erase_entry(22, 0)}, 1 << 0},  // a display has level 0
      {"A", 0, {}, 0},                                        // no number, no entry
  };
  for (const Case& c : cases) {
    clear({"Ask", c.title});
    exdata_set_sequence(find(c.title), c.number);
    exerase_record_displays(ask, find(c.title));
    EXPECT_EQ(keys_of(ask), c.keys) << c.title;
    EXPECT_EQ(exbrdata_get_erase_mask(ask), c.mask) << c.title;
  }
  // Entries whose number or level does not fit are refused.
  clear({"Ask"});
  for (const auto& [number, level] : {std::pair{0, 1}, std::pair{512, 1}, std::pair{5, 4}, std::pair{5, -1}}) {
    exerase_add_entry(ask, number, level);
  }
  EXPECT_EQ(exbrdata_get_erase_set(ask), 0u);
  EXPECT_EQ(exbrdata_get_erase_mask(ask), 0);
  exerase_add_entry(ask, 511, 3);
  EXPECT_EQ(keys_of(ask), (Keys{exbrdata_erase_entry(511, 3)}));
  EXPECT_EQ(exbrdata_get_erase_mask(ask), 1 << 3);
}

TEST_F(ExeraseTest, AfterNextEntryErasesTheResponsesRangeAtOnce) {
  build_and_start();
  const NodeId ask = find("Ask");
  const NodeId d = find("D");
  const NodeId shown_icon = find("D show");
  struct Case {
    const char* what;
    NodeId current;  // the icon the kernel is at
    bool with_entry;
    Numbers left;
  };
  const Case cases[] = {
      {"the response's entry", d, true, {12, 14, 15}},
      {"no entry at level 1", d, false, {12, 13, 14, 15}},
      {"a Framework above", find("P1"), true, {12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    clear({"Ask", "D", "D show", "Frame"});
    counter_to(20);
    // The response at 12, its display at 13; another range starts at 15.
    exdata_set_sequence(d, 12);
    exdata_set_sequence(shown_icon, 13);
    show_numbered(d, {12});
    show_numbered(shown_icon, {13, 14, 15});
    for (NodeId branching : {ask, find("Frame")}) {
      if (c.with_entry) exerase_add_entry(branching, 13, 1);
      exerase_add_entry(branching, 15, 2);
    }
    exkernel_set_current(c.current, EXKERNEL_WAITING);
    exwind_set_transition(kExeraseTestMosaic, d, NODE_PROP_TRANSITION);
    exerase_after_next_entry(d);
    EXPECT_EQ(shown(), c.left) << c.what;
    EXPECT_EQ(exwind_get_transition(), EXWIND_NO_TRANSITION) << c.what;
    if (c.current == d) {
      EXPECT_EQ(keys_of(ask), (Keys{exbrdata_erase_entry(15, 2)})) << c.what;
    }
  }
  // No erase set: nothing.
  clear({"Ask"});
  exkernel_set_current(d, EXKERNEL_WAITING);
  exerase_after_next_entry(d);
  EXPECT_EQ(exbrdata_get_erase_set(ask), 0u);
}

TEST_F(ExeraseTest, AllExceptKeepsExactlyTheListedPairsOfItsOwnFile) {
  NodeId eraser = piecebld_add(root_, NODE_ERASE, "Eraser");
  ASSERT_TRUE(piecebld_set_option(eraser, NODE_ATTR_ERASE_TRANSITION, kExeraseTestFade));
  wait_for_click(root_, "W");
  piecebld_add(root_, NODE_DISPLAY, "Kept");
  piecebld_add(root_, NODE_DISPLAY, "Other");
  piecebld_add(root_, NODE_INTERACTION, "Menu owner");
  play();
  start();
  run_until_idle();
  eraser = find("Eraser");
  const NodeId kept = find("Kept");
  const NodeId other = find("Other");
  const NodeId menu_owner = find("Menu owner");
  // An icon of another file at the same index as the kept one.
  ASSERT_EQ(create(2, "other.kvp"), 0);
  const NodeId foreign = node_create(2, NODE_DISPLAY, "Foreign", ndworld_node_index(kept));
  ASSERT_EQ(ndworld_node_index(foreign), ndworld_node_index(kept));

  uint8_t list[8];
  rmfmt_put16(list, static_cast<uint16_t>(ndworld_node_index(kept)));
  rmfmt_put16(list + 2, 0);
  rmfmt_put16(list + 4, static_cast<uint16_t>(ndworld_node_index(other)));
  rmfmt_put16(list + 6, 10);
  struct Case {
    int32_t with_effect;
  };
  for (const Case& c : {Case{1}, Case{0}}) {
    exwind_erase_all();
    show(kept, 0, 1);
    show(kept, 10, 1);       // the kept icon's other role
    show(other, 0, 1);       // listed with role 10 only
    show(other, 10, 1);
    show(foreign, 0, 1);     // listed index, another file
    show(menu_owner, 7, 1);  // an interaction's menu entry
    take_trace();
    exwind_reset_transition();
    exdecis_erase_all_except(eraser, list, 2, c.with_effect);
    EXPECT_EQ(exwind_get_transition(), kExeraseTestFade);
    EXPECT_EQ(exwind_get_transition_icon(), eraser);
    const std::vector<std::string> trace = take_trace();
    char menu_line[48];
    std::snprintf(menu_line, sizeof menu_line, "menu removed icon %08X", menu_owner);
    EXPECT_NE(std::find(trace.begin(), trace.end(), menu_line), trace.end()) << c.with_effect;
    struct Object {
      NodeId icon;
      int16_t role;
      bool stays;
    };
    for (const Object& o : {Object{kept, 0, true}, Object{kept, 10, false}, Object{other, 0, false},
                            Object{other, 10, true}, Object{foreign, 0, false}}) {
      DisplayObject* object = exobj_find_object(o.icon, o.role);
      const bool found = object != nullptr;
      const bool visible = found && (object->flags & DISPOBJ_SHOWN);
      if (found) dmlist_unlock(dispobj_presentation_list());
      const char* what = o.icon == foreign ? "foreign" : o.icon == kept ? "kept" : "other";
      if (o.stays) {
        EXPECT_TRUE(visible) << what << " role " << o.role << " effect " << c.with_effect;
      } else if (c.with_effect) {
        EXPECT_FALSE(found) << what << " role " << o.role << ": erased";
      } else {
        EXPECT_TRUE(found && !visible) << what << " role " << o.role << ": only hidden";
      }
    }
  }
}

TEST_F(ExeraseTest, AnEraseIconInAllExceptModeErasesAllButItsList) {
  wait_for_click(root_, "W1");
  const NodeId eraser = piecebld_add(root_, NODE_ERASE, "Eraser");
  ASSERT_TRUE(piecebld_set_option(eraser, NODE_ATTR_ERASE_MODE, 1));
  wait_for_click(root_, "W2");
  const NodeId kept = piecebld_add(root_, NODE_DISPLAY, "Kept");
  piecebld_add(root_, NODE_DISPLAY, "Gone");
  uint8_t list[4];
  rmfmt_put16(list, static_cast<uint16_t>(ndworld_node_index(kept)));
  rmfmt_put16(list + 2, 0);
  ASSERT_EQ(ndgroup_set_prop(eraser, NODE_PROP_ERASE_LIST, list, sizeof list), 0);
  play();
  start();
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("W1"));
  show(find("Kept"), 0, 1);
  show(find("Gone"), 0, 1);
  const uint8_t click[EXKERNEL_EVENT_SIZE] = {};
  ASSERT_EQ(exkernel_post_event(click, 0), 1);
  run_until_idle();
  ASSERT_EQ(exkernel_current_icon(), find("W2"));
  EXPECT_EQ(exobj_has_object(find("Kept"), 0), 1);
  EXPECT_EQ(exobj_has_object(find("Gone"), 0), 0);
}

TEST_F(ExeraseTest, AJumpIntoAMapWithErasingErasesWhatCameAfterTheTarget) {
  const NodeId lesson = piecebld_add(root_, NODE_MAP, "Lesson");
  piecebld_add(lesson, NODE_MAP, "Target");  // empty maps: done at once
  piecebld_add(lesson, NODE_MAP, "After");
  wait_for_click(lesson, "W");
  play();
  start();
  run_until_idle();
  const NodeId target = find("Target");
  const NodeId after = find("After");
  const NodeId w = find("W");
  ASSERT_EQ(exkernel_current_icon(), w);
  struct Case {
    const char* what;
    int32_t mode;
    Numbers left;
  };
  const Case cases[] = {
      {"with erasing", EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL, {2, 3}},
      {"without", EXKERNEL_MODE_CALL, {2, 3, 5, 7, 9}},
  };
  for (const Case& c : cases) {
    exwind_erase_all();
    exseq_clear_erased();
    exkernel_set_current(w, EXKERNEL_WAITING);
    counter_to(10);
    // Before the target (2), the target's (3), and the later siblings'.
    exdata_set_sequence(target, 3);
    exdata_set_sequence(after, 5);
    exdata_set_sequence(w, 7);
    show_numbered(lesson, {2});
    show_numbered(target, {3});
    show_numbered(after, {5});
    show_numbered(w, {7, 9});
    exkernel_jump_to(target, c.mode);
    EXPECT_EQ(exkernel_current_icon(), target) << c.what;
    EXPECT_EQ(shown(), c.left) << c.what;
  }
  EXPECT_EQ(exseq_is_erased(5), 0) << "the last case erased nothing";
}

}  // namespace
