// The piece builder: a piece built with every kind of step is saved, closed
// and opened again, and every icon, title, option, property, expression,
// variable and display element is read back through the model; steps with
// bad arguments fail and leave the piece as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "../graphics/pigtest_util.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "text/edpack.h"
#include "engine/exvar.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/ptime.h"
#include "script/ev_scana.h"
#include "script/var.h"

namespace {

constexpr int32_t kPiecebldWorld = 1;
constexpr uint16_t kPiecebldNumberTag = 700;  // a plain number property of the tests' own

struct PiecebldIcon {
  const char* title;
  int32_t type;
};

// One icon of every type, in this order below the root.
const PiecebldIcon kEveryType[] = {
    {"Intro", NODE_DISPLAY},   {"Slide", NODE_MOTION},  {"Clear", NODE_ERASE},    {"Question", NODE_INTERACTION},
    {"Choose", NODE_DECISION}, {"Lesson", NODE_MAP},    {"Pause", NODE_WAIT},     {"Score", NODE_CALC},
    {"Film", NODE_MOVIE},      {"Chime", NODE_SOUND},   {"Tape", NODE_VIDEO},     {"Book", NODE_FRAMEWORK},
    {"Jump", NODE_NAVIGATE},
};

class PiecebldTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    const int64_t now = 1700000000;
    ptime_set_now(&now);
    WorldTest::SetUp();
  }
  void TearDown() override {
    if (ndworld_is_open(kPiecebldWorld)) piecebld_close(kPiecebldWorld);
    WorldTest::TearDown();
    ptime_set_now(nullptr);
  }

  std::string file(const char* name) const { return path(name).string(); }

  NodeId find(const char* title) {
    const NodeId node = piecebld_find(kPiecebldWorld, title);
    EXPECT_NE(node, 0u) << title;
    return node;
  }
  // The titles of a list, in order.
  static std::vector<std::string> titles_of(NodeId parent, int32_t list) {
    std::vector<std::string> out;
    for (NodeId n = node_get_list_head(parent, list); n; n = node_get_next(n)) {
      char title[64];
      node_get_title(n, title, sizeof title);
      out.emplace_back(title);
    }
    return out;
  }
  // The compiled expression printed back from its token copy ("<none>").
  static std::string expression(NodeId icon, uint16_t tag) {
    MemHandle block = ndgroup_get_prop_hand(icon, tag);
    if (!block) return "<none>";
    MemHandle text = ev_scana_block_to_text(icon, block);
    pmem_free(block);
    if (!text) return "<unprintable>";
    std::string out(static_cast<const char*>(pmem_address(text)));
    pmem_free(text);
    return out;
  }
  static std::string comment(NodeId icon) {
    char text[128];
    node_get_comment(icon, text, sizeof text);
    return text;
  }
  static pigtest::Bytes graphics_of(NodeId icon) {
    const RecordKey key = ndworld_key(ndworld_node_world(icon), node_get_graphics_record(icon));
    MemHandle list = record_load(key);
    if (!list) return {};
    pigtest::Bytes bytes = pigtest::bytes_of(list);
    record_release(key, 0);
    return bytes;
  }
};

TEST_F(PiecebldTest, EveryKindOfStepSurvivesSavingAndOpening) {
  ASSERT_TRUE(piecebld_create(kPiecebldWorld, file("built.kvp").c_str()));
  const NodeId root = piecebld_root(kPiecebldWorld);
  ASSERT_TRUE(piecebld_set_option(root, NODE_ATTR_RESUME, 1));
  ScriptValue five;
  eval_make_integer(5, &five);
  ASSERT_NE(piecebld_define_variable(kPiecebldWorld, "total", &five), 0);
  ASSERT_NE(piecebld_define_variable(kPiecebldWorld, "answer"), 0);

  for (const PiecebldIcon& icon : kEveryType) ASSERT_NE(piecebld_add(root, icon.type, icon.title), 0u) << icon.title;
  ASSERT_NE(piecebld_add(root, NODE_CALC, "First", 1), 0u);
  ASSERT_NE(piecebld_add(root, NODE_WAIT, "Third", 3), 0u);

  const NodeId question = piecebld_find(kPiecebldWorld, "Question");
  ASSERT_NE(piecebld_add(question, NODE_MAP, "Button"), 0u);  // the default: a push button
  ASSERT_NE(piecebld_attach(question, NODE_CALC, "Key Y", 6), 0u);
  ASSERT_NE(piecebld_attach(question, NODE_DISPLAY, "Typed", 2, 1), 0u);
  const NodeId choose = piecebld_find(kPiecebldWorld, "Choose");
  ASSERT_NE(piecebld_attach(choose, NODE_DISPLAY, "Path A", 0), 0u);
  ASSERT_NE(piecebld_attach(choose, NODE_DISPLAY, "Path B", 1), 0u);
  const NodeId book = piecebld_find(kPiecebldWorld, "Book");
  ASSERT_NE(piecebld_attach(book, NODE_MAP, "Page 1", 0), 0u);
  ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Backdrop", 0, 3), 0u);
  ASSERT_NE(piecebld_add(book, NODE_CALC, "Leaving", 0, 4), 0u);

  const NodeId intro = piecebld_find(kPiecebldWorld, "Intro");
  ASSERT_TRUE(piecebld_set_option(intro, NODE_ATTR_ERASE_PREVIOUS, 1));
  ASSERT_TRUE(piecebld_set_option(piecebld_find(kPiecebldWorld, "Pause"), NODE_ATTR_WAIT_FOR_CLICK, 1));
  ASSERT_TRUE(piecebld_set_option(choose, NODE_ATTR_DECISION_BRANCH, 1));
  const NodeId page = piecebld_find(kPiecebldWorld, "Page 1");
  ASSERT_TRUE(piecebld_set_option(piecebld_find(kPiecebldWorld, "Jump"), NODE_ATTR_NAVIGATE_TARGET,
                                  static_cast<int32_t>(ndworld_node_index(page))));
  ASSERT_TRUE(piecebld_set_option(piecebld_find(kPiecebldWorld, "Key Y"), NODE_ATTR_BRANCHING, 1));

  ASSERT_TRUE(piecebld_set_text(intro, NODE_PROP_COMMENT, "Shown first"));
  ASSERT_TRUE(piecebld_set_text(piecebld_find(kPiecebldWorld, "Button"), NODE_PROP_RESPONSE_KEYS, "b"));
  ASSERT_TRUE(piecebld_set_number(intro, kPiecebldNumberTag, -123456789));

  const NodeId score = piecebld_find(kPiecebldWorld, "Score");
  ASSERT_TRUE(piecebld_set_calc(score, "total := total + 1"));
  ASSERT_TRUE(piecebld_set_expression(piecebld_find(kPiecebldWorld, "Pause"), NODE_PROP_WAIT_SECONDS, "2", 0));
  ASSERT_TRUE(piecebld_set_calc(intro, "answer := IconID@\"Score\""));

  PiecebldGraphics graphics;
  ASSERT_TRUE(piecebld_graphics_begin(&graphics, intro));
  EXPECT_TRUE(piecebld_rect(&graphics, Rect{10, 10, 110, 60}));
  EXPECT_TRUE(piecebld_line(&graphics, 0, 0, 200, 100));
  EXPECT_TRUE(piecebld_oval(&graphics, Rect{20, 20, 80, 70}));
  EXPECT_TRUE(piecebld_text(&graphics, Rect{10, 80, 210, 110}, "Welcome {not an expression}"));
  ASSERT_TRUE(piecebld_graphics_end(&graphics));

  ASSERT_TRUE(piecebld_save(kPiecebldWorld));
  EXPECT_EQ(ndworld_is_dirty(kPiecebldWorld), 0);
  ASSERT_TRUE(piecebld_close(kPiecebldWorld));
  ASSERT_TRUE(piecebld_open(kPiecebldWorld, file("built.kvp").c_str()));

  // The icons, their types and their places.
  EXPECT_EQ(titles_of(root, 2), (std::vector<std::string>{"First", "Intro", "Third", "Slide", "Clear", "Question",
                                                          "Choose", "Lesson", "Pause", "Score", "Film", "Chime",
                                                          "Tape", "Book", "Jump"}));
  for (const PiecebldIcon& icon : kEveryType) EXPECT_EQ(node_get_type(find(icon.title)), icon.type) << icon.title;
  EXPECT_EQ(titles_of(find("Question"), 2), (std::vector<std::string>{"Typed", "Button", "Key Y"}));
  EXPECT_EQ(titles_of(find("Choose"), 2), (std::vector<std::string>{"Path A", "Path B"}));
  EXPECT_EQ(titles_of(find("Book"), 2), std::vector<std::string>{"Page 1"});
  EXPECT_EQ(titles_of(find("Book"), 3), std::vector<std::string>{"Backdrop"});
  EXPECT_EQ(titles_of(find("Book"), 4), std::vector<std::string>{"Leaving"});
  // Responses, paths and pages.
  EXPECT_EQ(node_get_response_type(find("Button")), 7);
  EXPECT_EQ(node_get_attr(find("Button"), NODE_ATTR_ERASE), 1);
  EXPECT_EQ(node_get_response_type(find("Key Y")), 6);
  EXPECT_EQ(node_get_response_type(find("Typed")), 2);
  EXPECT_EQ(node_get_response_type(find("Path A")), 1);
  EXPECT_EQ(node_get_response_type(find("Path B")), 1);
  EXPECT_EQ(node_get_response_type(find("Page 1")), 0);
  EXPECT_EQ(node_get_response_type(find("Lesson")), 0);

  // Options.
  EXPECT_EQ(node_get_attr(piecebld_root(kPiecebldWorld), NODE_ATTR_RESUME), 1);
  EXPECT_EQ(node_get_attr(find("Intro"), NODE_ATTR_ERASE_PREVIOUS), 1);
  EXPECT_EQ(node_get_attr(find("Pause"), NODE_ATTR_WAIT_FOR_CLICK), 1);
  EXPECT_EQ(node_get_attr(find("Choose"), NODE_ATTR_DECISION_BRANCH), 1);
  EXPECT_EQ(node_get_attr(find("Jump"), NODE_ATTR_NAVIGATE_TARGET),
            static_cast<int16_t>(ndworld_node_index(find("Page 1"))));
  EXPECT_EQ(node_get_attr(find("Key Y"), NODE_ATTR_BRANCHING), 1);

  // Properties.
  EXPECT_EQ(comment(find("Intro")), "Shown first");
  uint16_t length = 0;
  const uint8_t* keys = ndgroup_find_prop(find("Button"), NODE_PROP_RESPONSE_KEYS, &length);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys)), "b");
  EXPECT_EQ(static_cast<int32_t>(ndgroup_get_prop_long(find("Intro"), kPiecebldNumberTag)), -123456789);

  // Expressions, their trigger lists and the references they make.
  EXPECT_EQ(expression(find("Score"), NODE_PROP_CALC), "total := total + 1");
  EXPECT_EQ(expression(find("Pause"), NODE_PROP_WAIT_SECONDS), "2");
  EXPECT_EQ(expression(find("Intro"), NODE_PROP_CALC), "answer := IconID@\"Score\"");
  EXPECT_EQ(node_get_attr(find("Score"), NODE_ATTR_HAS_CALC), 1);
  EXPECT_EQ(node_get_attr(find("Intro"), NODE_ATTR_HAS_CALC), 1);
  EXPECT_EQ(node_get_attr(find("Pause"), NODE_ATTR_HAS_CALC), 0);
  EXPECT_NE(ndgroup_find_prop(find("Score"), NODE_PROP_CALC + 2000, &length), nullptr) << "depends on total";
  EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, find("Score")), 1) << "Intro names Score";
  EXPECT_EQ(node_get_attr(find("Score"), NODE_ATTR_TITLE_REFERENCED), 1);

  // Variables.
  const VarId total = var_find_user_variable(kPiecebldWorld, "total");
  ASSERT_NE(total, 0);
  ScriptValue initial;
  var_get_initial_value(kPiecebldWorld, total, &initial);
  EXPECT_EQ(initial.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(initial.u.integer, 5);
  EXPECT_NE(var_find_user_variable(kPiecebldWorld, "answer"), 0);

  // The display's elements.
  const pigtest::Bytes list = graphics_of(find("Intro"));
  const std::vector<int> ops = pigtest::opcodes(list);
  EXPECT_EQ(ops, (std::vector<int>{pigop::kRect, pigop::kLine, pigop::kOval, pigop::kText}));
  const size_t at = pigtest::find(list, pigop::kText);
  ASSERT_NE(at, 0u);
  constexpr size_t kTextFixedPart = 14;  // opcode, length, stored rectangle
  const int32_t element = pigfmt_get32(list.data() + at + 2);
  int32_t text_length = 0;
  const uint8_t* text = edpack_get_text(list.data() + at + kTextFixedPart,
                                        element - static_cast<int32_t>(kTextFixedPart), &text_length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(text_length)),
            "Welcome {not an expression}");
}

TEST_F(PiecebldTest, FailedStepsAnswerFailureAndChangeNothing) {
  ASSERT_TRUE(piecebld_create(kPiecebldWorld, file("errors.kvp").c_str()));
  const NodeId root = piecebld_root(kPiecebldWorld);
  const NodeId display = piecebld_add(root, NODE_DISPLAY, "Shown");
  const NodeId interaction = piecebld_add(root, NODE_INTERACTION, "Asked");
  const NodeId decision = piecebld_add(root, NODE_DECISION, "Decided");
  const NodeId calc = piecebld_add(root, NODE_CALC, "Counted");
  ASSERT_NE(piecebld_define_variable(kPiecebldWorld, "count"), 0);
  ASSERT_TRUE(piecebld_set_calc(calc, "count := 1"));
  const std::string calc_before = expression(calc, NODE_PROP_CALC);
  const int32_t icons = node_count_icons(kPiecebldWorld);

  struct AddCase {
    const char* name;
    NodeId parent;
    int32_t type;
    int32_t position;
    int32_t list;
  };
  const AddCase adds[] = {
      {"no parent", 0, NODE_DISPLAY, 0, 2},
      {"unknown parent", ndworld_node(kPiecebldWorld, 4000), NODE_DISPLAY, 0, 2},
      {"parent in a closed world", ndworld_node(7, NODE_ROOT), NODE_DISPLAY, 0, 2},
      {"parent that holds no icons", display, NODE_DISPLAY, 0, 2},
      {"type 0", root, 0, 0, 2},
      {"type 14", root, 14, 0, 2},
      {"position past the end", root, NODE_DISPLAY, 6, 2},
      {"negative position", root, NODE_DISPLAY, -1, 2},
      {"list 3 of a map", root, NODE_DISPLAY, 0, 3},
      {"list 5", root, NODE_DISPLAY, 0, 5},
  };
  for (const AddCase& c : adds) {
    EXPECT_EQ(piecebld_add(c.parent, c.type, "Never", c.position, c.list), 0u) << c.name;
    EXPECT_EQ(piecebld_last_error(), ERR_INVALID_ARGUMENT) << c.name;
  }
  EXPECT_EQ(piecebld_attach(interaction, NODE_CALC, "Never", 1), 0u) << "a path type below an interaction";
  EXPECT_EQ(piecebld_attach(interaction, NODE_CALC, "Never", 12), 0u) << "no response type 12";
  EXPECT_EQ(piecebld_attach(decision, NODE_CALC, "Never", 7), 0u) << "a response type below a decision";
  EXPECT_EQ(piecebld_attach(root, NODE_CALC, "Never", 0), 0u) << "a map has no attached icons";
  EXPECT_FALSE(piecebld_set_response_type(display, 6)) << "not a response";
  EXPECT_EQ(node_count_icons(kPiecebldWorld), icons) << "no icon was left behind";
  EXPECT_EQ(piecebld_find(kPiecebldWorld, "Never"), 0u);

  // A bad expression: a compile error, no property changed.
  EXPECT_FALSE(piecebld_set_calc(calc, "count := := 2"));
  EXPECT_GE(piecebld_last_error(), 1);
  EXPECT_LE(piecebld_last_error(), 42);
  EXPECT_EQ(expression(calc, NODE_PROP_CALC), calc_before);
  EXPECT_FALSE(piecebld_set_expression(display, NODE_PROP_CALC, "nosuchname + 1", 0));
  EXPECT_EQ(expression(display, NODE_PROP_CALC), "<none>");
  EXPECT_EQ(node_get_attr(display, NODE_ATTR_HAS_CALC), 0);
  EXPECT_FALSE(piecebld_set_expression(display, 999, "1", 0)) << "not an expression tag";
  EXPECT_FALSE(piecebld_set_expression(display, 3001, "1", 0)) << "a trigger-list tag";
  EXPECT_FALSE(piecebld_set_expression(0, NODE_PROP_CALC, "1", 0));

  // Options that have no place on the icon, or values that do not fit.
  EXPECT_FALSE(piecebld_set_option(display, NODE_ATTR_BRANCHING, 1)) << "a display has no response area";
  EXPECT_FALSE(piecebld_set_option(decision, NODE_ATTR_DECISION_BRANCH, 5)) << "two bits";
  EXPECT_EQ(node_get_attr(decision, NODE_ATTR_DECISION_BRANCH), 0) << "the old value stays";
  ASSERT_TRUE(piecebld_set_option(root, NODE_ATTR_RETURN_TRANSITION, 255));
  EXPECT_FALSE(piecebld_set_option(root, NODE_ATTR_RETURN_TRANSITION, 256)) << "one byte";
  EXPECT_EQ(node_get_attr(root, NODE_ATTR_RETURN_TRANSITION), 255);
  EXPECT_FALSE(piecebld_set_option(0, NODE_ATTR_ERASE_PREVIOUS, 1));

  // Plain properties never land on expression, trigger-list or back-pointer tags.
  for (uint16_t tag : {uint16_t{0}, uint16_t{14}, uint16_t{1000}, uint16_t{2999}, uint16_t{3001}, uint16_t{4999}}) {
    EXPECT_FALSE(piecebld_set_number(display, tag, 1)) << tag;
    EXPECT_FALSE(piecebld_set_text(display, tag, "x")) << tag;
  }
  EXPECT_EQ(expression(calc, NODE_PROP_CALC), calc_before);

  // Variables: a taken name, a system variable's name.
  EXPECT_EQ(piecebld_define_variable(kPiecebldWorld, "COUNT"), 0);
  EXPECT_EQ(piecebld_define_variable(kPiecebldWorld, "ClickX"), 0);
  EXPECT_EQ(piecebld_define_variable(7, "elsewhere"), 0);
  EXPECT_EQ(var_count_variables(kPiecebldWorld), 1);

  // Titles that name no icon, or more than one.
  EXPECT_EQ(piecebld_find(kPiecebldWorld, "Nothing"), 0u);
  ASSERT_NE(piecebld_add(root, NODE_MAP, "SHOWN"), 0u);
  EXPECT_EQ(piecebld_find(kPiecebldWorld, "Shown"), 0u) << "two icons have it";

  // Graphics only for displays and interactions; a failed begin has
  // nothing to store.
  PiecebldGraphics graphics;
  EXPECT_FALSE(piecebld_graphics_begin(&graphics, calc));
  EXPECT_FALSE(piecebld_rect(&graphics, Rect{0, 0, 10, 10}));
  EXPECT_FALSE(piecebld_graphics_end(&graphics));
  EXPECT_EQ(node_get_graphics_record(calc), 0);

  // Files: a world already open, a file that does not exist.
  EXPECT_FALSE(piecebld_create(kPiecebldWorld, file("again.kvp").c_str()));
  EXPECT_FALSE(piecebld_create(0, file("world0.kvp").c_str()));
  EXPECT_FALSE(piecebld_create(NDWORLD_COUNT + 1, file("world26.kvp").c_str()));
  EXPECT_FALSE(piecebld_create(2, nullptr));
  EXPECT_FALSE(piecebld_open(2, file("missing.kvp").c_str()));
  EXPECT_FALSE(piecebld_save(2));
  EXPECT_FALSE(piecebld_close(2));
}

TEST_F(PiecebldTest, NumbersAtTheLimitsOfTheirFields) {
  ASSERT_TRUE(piecebld_create(kPiecebldWorld, file("limits.kvp").c_str()));
  const NodeId root = piecebld_root(kPiecebldWorld);
  const NodeId display = piecebld_add(root, NODE_DISPLAY, "Shown");
  struct OptionCase {
    AttrId attr;
    int32_t value;
    bool stored;
    int16_t read;  // as node_get_attr answers (16 bits)
  };
  const OptionCase options[] = {
      {NODE_ATTR_MAX_PAGES, 0, true, 0},
      {NODE_ATTR_MAX_PAGES, 32767, true, 32767},
      {NODE_ATTR_MAX_PAGES, 65535, true, -1},
      {NODE_ATTR_MAX_PAGES, -32768, true, -32768},
      {NODE_ATTR_MAX_PAGES, 65536, false, -32768},
      {NODE_ATTR_MAX_PAGES, -32769, false, -32768},
      {NODE_ATTR_RETURN_TRANSITION, 255, true, 255},
      {NODE_ATTR_RETURN_TRANSITION, -1, false, 255},
  };
  for (const OptionCase& c : options) {
    EXPECT_EQ(piecebld_set_option(root, c.attr, c.value), c.stored) << std::hex << c.attr << " " << std::dec << c.value;
    EXPECT_EQ(node_get_attr(root, c.attr), c.read) << std::hex << c.attr << " " << std::dec << c.value;
  }
  for (int32_t value : {INT32_MIN, -1, 0, INT32_MAX}) {
    ASSERT_TRUE(piecebld_set_number(display, kPiecebldNumberTag, value));
    EXPECT_EQ(static_cast<int32_t>(ndgroup_get_prop_long(display, kPiecebldNumberTag)), value);
  }
  ASSERT_NE(piecebld_define_variable(kPiecebldWorld, "x"), 0);
  ASSERT_TRUE(piecebld_set_calc(display, "x := 2147483647"));
  EXPECT_FALSE(piecebld_set_calc(display, "y := 1")) << "y is no variable";
  EXPECT_EQ(expression(display, NODE_PROP_CALC), "x := 2147483647");
}

}  // namespace
