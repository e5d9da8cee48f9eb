// The icon functions of a running piece: the icon log read by number and
// as titles in either order, showing icons again (and kept from the
// automatic erasing), erasing one icon, a Calc icon's drawn pictures or
// everything, never the icon being run, and moving displays between layers
// (a Movie icon's never below 1).
#include "engine/exiconfn.h"

#include <cstring>
#include <string>

#include "engine/exeval.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "graphics/dmlist.h"
#include "script/ev_parse.h"
#include "tests/engine/harness.h"
#include "tests/script/sfexpr_util.h"

namespace {

class ExiconfnTest : public harness::EngineHarness {
 protected:
  // root: Display A, B, C (a box each), Calc Draw (a drawn box), Wait Hold
  // (click), Calc Probe (never run).
  void SetUp() override {
    EngineHarness::SetUp();
    int32_t x = 10;
    for (const char* title : {"A", "B", "C"}) {
      const NodeId icon = piecebld_add(root_, NODE_DISPLAY, title);
      PiecebldGraphics g{};
      ASSERT_TRUE(piecebld_graphics_begin(&g, icon));
      ASSERT_TRUE(piecebld_rect(&g, Rect{x, 10, x + 30, 40}));
      ASSERT_TRUE(piecebld_graphics_end(&g));
      x += 50;
    }
    ASSERT_TRUE(piecebld_set_calc(piecebld_add(root_, NODE_CALC, "Draw"), "Box(1, 10, 60, 40, 90)"));
    const NodeId hold = piecebld_add(root_, NODE_WAIT, "Hold");
    ASSERT_TRUE(piecebld_set_option(hold, NODE_ATTR_WAIT_FOR_CLICK, 1));
    piecebld_add(root_, NODE_CALC, "Probe");
    play();
    start();
    exkernel_set_icon_log_size(10);
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Hold"));
  }
  NodeId find(const char* title) { return piecebld_find(1, title); }
  // The value of an expression of the Probe icon, as a short text.
  std::string value_of(const std::string& source) {
    const uint32_t options = ev_parse_set_options(EV_PARSE_CALC_FUNCTIONS);
    std::string value = sfexpr::evaluate(find("Probe"), source);
    ev_parse_set_options(options);
    return value;
  }
  std::string call(const char* name, NodeId icon) {
    return value_of(std::string(name) + "(" + std::to_string(static_cast<int32_t>(icon)) + ")");
  }
  static std::string id(NodeId icon) { return "i:" + std::to_string(static_cast<int32_t>(icon)); }
  bool shown(const char* title, int16_t role = EXOBJ_ROLE_DISPLAY) { return exobj_has_object(find(title), role) != 0; }
  EngineObjectTail tail_of(NodeId icon) {
    EngineObjectTail copy{};
    if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
      std::memcpy(&copy, exobj_tail(object), sizeof copy);
      dmlist_unlock(dispobj_presentation_list());
    }
    return copy;
  }
};

TEST_F(ExiconfnTest, TheIconLogByNumberAndAsTitles) {
  // Entries: 0 Hold, 1 Draw, 2 C, 3 B, 4 A, then the root.
  EXPECT_EQ(value_of("IconLogID()"), id(find("Hold")));
  EXPECT_EQ(value_of("IconLogID(3)"), id(find("B")));
  for (const char* outside : {"IconLogID(-1)", "IconLogID(11)", "IconLogID(9)"}) {
    EXPECT_EQ(value_of(outside), "i:0") << outside;
  }
  struct TitleCase {
    const char* call;
    const char* value;
  };
  const TitleCase cases[] = {
      {"IconLogTitle(3, 1)", "s:B\rC\rDraw"},
      {"IconLogTitle(1, 3)", "s:Draw\rC\rB"},
      {"IconLogTitle(2)", "s:C"},
      {"IconLogTitle()", "s:Hold"},
      {"IconLogTitle(-4, 1)", "s:Hold\rDraw"},  // clamped to 0
      {"IconLogTitle(4, 2)", "s:A\rB\rC"},
      {"IconLogTitle(40, 7)", "s:"},  // from 10 down: entries without icons are left out
      {"IconLogTitle(-1, -5)", "s:"},
      {"IconLogTitle(11, 30)", "s:"},
      {"IconLogTitle(7, 9)", "s:"},
  };
  for (const TitleCase& c : cases) EXPECT_EQ(value_of(c.call), c.value) << c.call;
}

TEST_F(ExiconfnTest, EraseIconErasesOneIconAPicturesObjectOrEverything) {
  ASSERT_TRUE(shown("A") && shown("B") && shown("C"));
  ASSERT_TRUE(shown("Draw", EXOBJ_ROLE_PICTURES));
  EXPECT_EQ(call("EraseIcon", find("B")), "i:0");
  EXPECT_FALSE(shown("B"));
  EXPECT_TRUE(shown("A"));
  EXPECT_EQ(call("EraseIcon", find("Draw")), "i:0");
  EXPECT_FALSE(shown("Draw", EXOBJ_ROLE_PICTURES)) << "a Calc icon's drawn pictures";
  for (NodeId reserved : {NodeId{0}, ndworld_node(1, 1), ndworld_node(1, 6)}) call("EraseIcon", reserved);
  EXPECT_TRUE(shown("A"));
  // The icon being run is left alone.
  exkernel_set_current(find("A"), EXKERNEL_WAITING);
  EXPECT_EQ(call("EraseIcon", find("A")), "i:0");
  EXPECT_TRUE(shown("A"));
  exkernel_set_current(find("Hold"), EXKERNEL_WAITING);
  EXPECT_EQ(value_of("EraseIcon(-1)"), "i:0");
  EXPECT_EQ(exobj_count(), 0) << "everything";
  // Shown again; a display that DisplayIconNoErase makes is kept from the
  // automatic erasing.
  EXPECT_EQ(call("DisplayIcon", find("B")), "i:0");
  EXPECT_TRUE(shown("B"));
  EXPECT_EQ(+tail_of(find("B")).erasable, 1);
  EXPECT_EQ(call("DisplayIconNoErase", find("C")), "i:0");
  EXPECT_TRUE(shown("C"));
  EXPECT_EQ(+tail_of(find("C")).erasable, 0);
  EXPECT_EQ(call("DisplayIconNoErase", find("B")), "i:0");
  EXPECT_EQ(+tail_of(find("B")).erasable, 1) << "shown before: unchanged";
  EXPECT_EQ(call("DisplayIcon", find("Draw")), "i:0");
  EXPECT_FALSE(shown("Draw")) << "a Calc icon has no display";
  EXPECT_EQ(value_of("EraseAll()"), "i:0");
  EXPECT_EQ(exobj_count(), 0);
}

TEST_F(ExiconfnTest, LayerDisplayMovesADisplayAndKeepsAMovieAtOneOrAbove) {
  EXPECT_EQ(value_of("LayerDisplay(-7, " + std::to_string(find("B")) + ")"), "i:0");
  EXPECT_EQ(+tail_of(find("B")).layer, -7);
  value_of("LayerDisplay(40000, " + std::to_string(find("B")) + ")");
  EXPECT_EQ(+tail_of(find("B")).layer, 32767);
  // A Movie icon's object, made by hand at layer 5.
  const NodeId movie = node_create(1, NODE_MOVIE, "Film", 0);
  ASSERT_EQ(node_link_at(movie, root_, 2, 1), 1);
  uint8_t record[sizeof(DisplayObject) + EXOBJ_TAIL_SIZE] = {};
  dispobj_init_record(record, static_cast<int32_t>(sizeof(DisplayObject)), dispobj_plain_proc, DISPOBJ_ENGINE_FLAGS,
                      Rect{0, 0, 10, 10});
  ASSERT_NE(exobj_create_object(record, dispobj_plain_proc, movie, EXOBJ_ROLE_DISPLAY, DISPOBJ_MIDDLE_LAYER, 5), 0);
  ASSERT_EQ(tail_of(movie).layer, 5);
  value_of("LayerDisplay(0, " + std::to_string(movie) + ")");
  EXPECT_EQ(tail_of(movie).layer, 1);
  value_of("LayerDisplay(3, " + std::to_string(find("Draw")) + ")");
  EXPECT_EQ(+tail_of(find("A")).layer, 0) << "a Calc icon is not moved; nothing else is";
}

}  // namespace
