// The piece builder: a piece built with every kind of step is saved, closed
// and opened again, and every icon, title, option, property, expression,
// variable and display element is read back through the model; steps with
// bad arguments fail and leave the piece as it was. Pieces with embedded
// values, response areas, links, motions and erase lists are built, read
// back and run headless, and do on screen what they say.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../core/ndtest_util.h"
#include "../graphics/pigtest_util.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "engine/task.h"
#include "graphics/sim.h"
#include "model/bkptr.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pbmp.h"
#include "platform/ptime.h"
#include "platform/pwin.h"
#include "script/embed.h"
#include "script/ev_scana.h"
#include "script/var.h"
#include "shell/headless.h"
#include "text/ed.h"
#include "text/edpack.h"

namespace {

// Both fixtures build in this world, and their TearDown closes it when a test leaves it open.
constexpr int32_t kPiecebldWorld = 1;
constexpr uint16_t kPiecebldNumberTag = 700;  // a plain number property of the tests' own

// Pairs a title with an icon type. The titles in the table must differ, because the icons are
// found again by title and piecebld_find answers 0 for a title that two icons share.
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

// Builds pieces in world 1 under a fixed clock, set before the base class starts and given back
// after it ends. The helpers read a piece through the model and not through the builder, apart
// from finding an icon by its title, so a test can save, close and reopen a piece and see what the
// file really holds. Expressions are printed back from their compiled form, and graphics are read
// as raw bytes.
class PiecebldTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    const int64_t now = 1700000000;
    ptime_set_now(&now);
    WorldTest::SetUp();
  }
  void TearDown() override {
    // A test that failed half way leaves the piece open, and it has to be closed before the base
    // class cleans up.
    if (ndworld_is_open(kPiecebldWorld)) piecebld_close(kPiecebldWorld);
    WorldTest::TearDown();
    ptime_set_now(nullptr);
  }

  std::string file(const char* name) const { return path(name).string(); }

  // Records a failure for a title that is missing or not unique but lets the test go on, so
  // callers may receive 0.
  NodeId find(const char* title) {
    const NodeId node = piecebld_find(kPiecebldWorld, title);
    EXPECT_NE(node, 0u) << title;
    return node;
  }
  // The titles of a list, in order.
  static std::vector<std::string> titles_of(NodeId parent, int32_t list) {
    std::vector<std::string> out;
    // Walks the chosen list of the parent from its head through the next links; a parent with an
    // empty list gives an empty vector.
    for (NodeId n = node_get_list_head(parent, list); n; n = node_get_next(n)) {
      char title[64];
      node_get_title(n, title, sizeof title);
      out.emplace_back(title);
    }
    return out;
  }
  // The compiled expression printed back from its token copy ("<none>").
  static std::string expression(NodeId icon, uint16_t tag) {
    // The handle is freed as soon as its text is made, and the text once it is copied. The two
    // bracketed answers keep an absent property apart from one that cannot be printed.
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
    // The bytes are copied out before the record is released; a record that cannot be loaded gives
    // an empty result.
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
  // The variables are defined before any calculation uses them, because an expression that names
  // an unknown variable does not compile.
  ASSERT_NE(piecebld_define_variable(kPiecebldWorld, "total", &five), 0);
  ASSERT_NE(piecebld_define_variable(kPiecebldWorld, "answer"), 0);

  for (const PiecebldIcon& icon : kEveryType) ASSERT_NE(piecebld_add(root, icon.type, icon.title), 0u) << icon.title;
  // Positions count from 1, and leaving the position out appends. "First" at 1 goes before Intro;
  // counting it, "Third" at 3 lands behind Intro and ahead of Slide, giving First, Intro, Third,
  // Slide.
  ASSERT_NE(piecebld_add(root, NODE_CALC, "First", 1), 0u);
  ASSERT_NE(piecebld_add(root, NODE_WAIT, "Third", 3), 0u);

  const NodeId question = piecebld_find(kPiecebldWorld, "Question");
  ASSERT_NE(piecebld_add(question, NODE_MAP, "Button"), 0u);  // the default: a push button
  ASSERT_NE(piecebld_attach(question, NODE_CALC, "Key Y", 6), 0u);
  // Response type 2 at position 1, so it ends up ahead of Button and Key Y although it is attached
  // last.
  ASSERT_NE(piecebld_attach(question, NODE_DISPLAY, "Typed", 2, 1), 0u);
  const NodeId choose = piecebld_find(kPiecebldWorld, "Choose");
  // Type 0 leaves the choice to the builder: below a decision it reads back as 1, the same as Path
  // B which asks for 1, while the framework's page attached with 0 keeps 0.
  ASSERT_NE(piecebld_attach(choose, NODE_DISPLAY, "Path A", 0), 0u);
  ASSERT_NE(piecebld_attach(choose, NODE_DISPLAY, "Path B", 1), 0u);
  const NodeId book = piecebld_find(kPiecebldWorld, "Book");
  ASSERT_NE(piecebld_attach(book, NODE_MAP, "Page 1", 0), 0u);
  // A framework has two more lists besides its pages in list 2; the last argument puts one icon
  // into list 3 and one into list 4.
  ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Backdrop", 0, 3), 0u);
  ASSERT_NE(piecebld_add(book, NODE_CALC, "Leaving", 0, 4), 0u);

  const NodeId intro = piecebld_find(kPiecebldWorld, "Intro");
  ASSERT_TRUE(piecebld_set_option(intro, NODE_ATTR_ERASE_PREVIOUS, 1));
  ASSERT_TRUE(piecebld_set_option(piecebld_find(kPiecebldWorld, "Pause"), NODE_ATTR_WAIT_FOR_CLICK, 1));
  ASSERT_TRUE(piecebld_set_option(choose, NODE_ATTR_DECISION_BRANCH, 1));
  const NodeId page = piecebld_find(kPiecebldWorld, "Page 1");
  // The option stores the page's index within its world, not its full icon number, and the check
  // after reopening compares it as a 16-bit value.
  ASSERT_TRUE(piecebld_set_option(piecebld_find(kPiecebldWorld, "Jump"), NODE_ATTR_NAVIGATE_TARGET,
                                  static_cast<int32_t>(ndworld_node_index(page))));
  ASSERT_TRUE(piecebld_set_option(piecebld_find(kPiecebldWorld, "Key Y"), NODE_ATTR_BRANCHING, 1));

  ASSERT_TRUE(piecebld_set_text(intro, NODE_PROP_COMMENT, "Shown first"));
  ASSERT_TRUE(piecebld_set_text(piecebld_find(kPiecebldWorld, "Button"), NODE_PROP_RESPONSE_KEYS, "b"));
  ASSERT_TRUE(piecebld_set_number(intro, kPiecebldNumberTag, -123456789));

  const NodeId score = piecebld_find(kPiecebldWorld, "Score");
  ASSERT_TRUE(piecebld_set_calc(score, "total := total + 1"));
  ASSERT_TRUE(piecebld_set_expression(piecebld_find(kPiecebldWorld, "Pause"), NODE_PROP_WAIT_SECONDS, "2", 0));
  // The expression names another icon by title, so Score has to exist when it is compiled. That
  // makes a reference, which is checked further down.
  ASSERT_TRUE(piecebld_set_calc(intro, "answer := IconID@\"Score\""));

  PiecebldGraphics graphics;
  ASSERT_TRUE(piecebld_graphics_begin(&graphics, intro));
  EXPECT_TRUE(piecebld_rect(&graphics, Rect{10, 10, 110, 60}));
  EXPECT_TRUE(piecebld_line(&graphics, 0, 0, 200, 100));
  EXPECT_TRUE(piecebld_oval(&graphics, Rect{20, 20, 80, 70}));
  // The plain text step takes braces as ordinary characters; the embedded-text step is the one
  // that reads them as expressions.
  EXPECT_TRUE(piecebld_text(&graphics, Rect{10, 80, 210, 110}, "Welcome {not an expression}"));
  ASSERT_TRUE(piecebld_graphics_end(&graphics));

  // From here on the piece is saved, closed and read from the file again, so nothing below can be
  // satisfied by what was still in memory.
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
  // Not set by this test: the builder gives a new response this value.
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
  // Set explicitly above on the attached response, since a branching option has a place only on
  // icons that are responses.
  EXPECT_EQ(node_get_attr(find("Key Y"), NODE_ATTR_BRANCHING), 1);

  // Properties.
  EXPECT_EQ(comment(find("Intro")), "Shown first");
  uint16_t length = 0;
  const uint8_t* keys = ndgroup_find_prop(find("Button"), NODE_PROP_RESPONSE_KEYS, &length);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys)), "b");
  // The property is read as a long and narrowed to 32 bits, which brings the sign of the negative
  // number back.
  EXPECT_EQ(static_cast<int32_t>(ndgroup_get_prop_long(find("Intro"), kPiecebldNumberTag)), -123456789);

  // Expressions, their trigger lists and the references they make.
  EXPECT_EQ(expression(find("Score"), NODE_PROP_CALC), "total := total + 1");
  EXPECT_EQ(expression(find("Pause"), NODE_PROP_WAIT_SECONDS), "2");
  EXPECT_EQ(expression(find("Intro"), NODE_PROP_CALC), "answer := IconID@\"Score\"");
  EXPECT_EQ(node_get_attr(find("Score"), NODE_ATTR_HAS_CALC), 1);
  EXPECT_EQ(node_get_attr(find("Intro"), NODE_ATTR_HAS_CALC), 1);
  // The flag tells of a calculation and not of expressions in general: Pause has a compiled wait
  // time under another tag and stays 0.
  EXPECT_EQ(node_get_attr(find("Pause"), NODE_ATTR_HAS_CALC), 0);
  // The list of variables an expression depends on is kept under the expression's own tag plus
  // 2000.
  EXPECT_NE(ndgroup_find_prop(find("Score"), NODE_PROP_CALC + 2000, &length), nullptr) << "depends on total";
  EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, find("Score")), 1) << "Intro names Score";
  // Being named in an expression also marks the target icon itself, next to the back pointer
  // counted on the line before.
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
  // The elements stand in the list in the order in which they were drawn.
  EXPECT_EQ(ops, (std::vector<int>{pigop::kRect, pigop::kLine, pigop::kOval, pigop::kText}));
  const size_t at = pigtest::find(list, pigop::kText);
  ASSERT_NE(at, 0u);
  constexpr size_t kTextFixedPart = 14;  // opcode, length, stored rectangle
  // The opcode takes 2 bytes and the length 4, which leaves 8 of the 14 for the rectangle. The
  // length covers the whole element, so the packed text has 14 bytes less.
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
  // Counted after the valid icons are in place, so that one left behind by a refused step shows as
  // a difference.
  const int32_t icons = node_count_icons(kPiecebldWorld);

  struct AddCase {
    const char* name;
    NodeId parent;
    int32_t type;
    int32_t position;
    int32_t list;
  };
  // Four icons stand below the root, so 5 would be the position at the end and 6 is one too far.
  // There are thirteen icon types, numbered so that 0 and 14 fall just outside. The remaining rows
  // vary the parent and the list.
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
    // The error code is checked along with the answer, so a step that fails for some other reason
    // is not taken for a refused argument.
    EXPECT_EQ(piecebld_last_error(), ERR_INVALID_ARGUMENT) << c.name;
  }
  // Attaching checks the type against the parent: an interaction takes response types, a decision
  // path types, and a map neither.
  EXPECT_EQ(piecebld_attach(interaction, NODE_CALC, "Never", 1), 0u) << "a path type below an interaction";
  EXPECT_EQ(piecebld_attach(interaction, NODE_CALC, "Never", 12), 0u) << "no response type 12";
  EXPECT_EQ(piecebld_attach(decision, NODE_CALC, "Never", 7), 0u) << "a response type below a decision";
  EXPECT_EQ(piecebld_attach(root, NODE_CALC, "Never", 0), 0u) << "a map has no attached icons";
  EXPECT_FALSE(piecebld_set_response_type(display, 6)) << "not a response";
  // The count is needed besides the search for "Never", because a search also answers 0 when two
  // icons share the title.
  EXPECT_EQ(node_count_icons(kPiecebldWorld), icons) << "no icon was left behind";
  EXPECT_EQ(piecebld_find(kPiecebldWorld, "Never"), 0u);

  // A bad expression: a compile error, no property changed.
  EXPECT_FALSE(piecebld_set_calc(calc, "count := := 2"));
  // A compile error is reported as a number from 1 to 42, whereas a bad argument gives
  // ERR_INVALID_ARGUMENT.
  EXPECT_GE(piecebld_last_error(), 1);
  EXPECT_LE(piecebld_last_error(), 42);
  // The old expression must still be there: the new one replaces it only after it has compiled.
  EXPECT_EQ(expression(calc, NODE_PROP_CALC), calc_before);
  EXPECT_FALSE(piecebld_set_expression(display, NODE_PROP_CALC, "nosuchname + 1", 0));
  EXPECT_EQ(expression(display, NODE_PROP_CALC), "<none>");
  // The flag must not be set for a calculation that was never stored.
  EXPECT_EQ(node_get_attr(display, NODE_ATTR_HAS_CALC), 0);
  EXPECT_FALSE(piecebld_set_expression(display, 999, "1", 0)) << "not an expression tag";
  EXPECT_FALSE(piecebld_set_expression(display, 3001, "1", 0)) << "a trigger-list tag";
  EXPECT_FALSE(piecebld_set_expression(0, NODE_PROP_CALC, "1", 0));

  // Options that have no place on the icon, or values that do not fit.
  EXPECT_FALSE(piecebld_set_option(display, NODE_ATTR_BRANCHING, 1)) << "a display has no response area";
  // Two bits hold 0 to 3. Cut down to two bits, 5 would be stored as 1, so the old 0 read below
  // shows that the value was refused and not shortened.
  EXPECT_FALSE(piecebld_set_option(decision, NODE_ATTR_DECISION_BRANCH, 5)) << "two bits";
  EXPECT_EQ(node_get_attr(decision, NODE_ATTR_DECISION_BRANCH), 0) << "the old value stays";
  ASSERT_TRUE(piecebld_set_option(root, NODE_ATTR_RETURN_TRANSITION, 255));
  // One more than a byte holds; cut to a byte it would be 0, but 255 must remain.
  EXPECT_FALSE(piecebld_set_option(root, NODE_ATTR_RETURN_TRANSITION, 256)) << "one byte";
  EXPECT_EQ(node_get_attr(root, NODE_ATTR_RETURN_TRANSITION), 255);
  EXPECT_FALSE(piecebld_set_option(0, NODE_ATTR_ERASE_PREVIOUS, 1));

  // Plain properties never land on expression, trigger-list or back-pointer tags.
  for (uint16_t tag : {uint16_t{0}, uint16_t{14}, uint16_t{1000}, uint16_t{2999}, uint16_t{3001}, uint16_t{4999}}) {
    // The tests' own tag 700 is accepted on a display elsewhere, so it is the tag that is refused
    // here and not the icon.
    EXPECT_FALSE(piecebld_set_number(display, tag, 1)) << tag;
    EXPECT_FALSE(piecebld_set_text(display, tag, "x")) << tag;
  }
  EXPECT_EQ(expression(calc, NODE_PROP_CALC), calc_before);

  // Variables: a taken name, a system variable's name.
  EXPECT_EQ(piecebld_define_variable(kPiecebldWorld, "COUNT"), 0);
  EXPECT_EQ(piecebld_define_variable(kPiecebldWorld, "ClickX"), 0);
  EXPECT_EQ(piecebld_define_variable(7, "elsewhere"), 0);
  // "COUNT" was refused because names are compared without regard to case, so "count" is still the
  // one variable of the piece.
  EXPECT_EQ(var_count_variables(kPiecebldWorld), 1);

  // Titles that name no icon, or more than one.
  EXPECT_EQ(piecebld_find(kPiecebldWorld, "Nothing"), 0u);
  // The titles differ only in case and still count as the same, so the search has two matches and
  // answers neither.
  ASSERT_NE(piecebld_add(root, NODE_MAP, "SHOWN"), 0u);
  EXPECT_EQ(piecebld_find(kPiecebldWorld, "Shown"), 0u) << "two icons have it";

  // Graphics only for displays and interactions; a failed begin has
  // nothing to store.
  PiecebldGraphics graphics;
  EXPECT_FALSE(piecebld_graphics_begin(&graphics, calc));
  // The failed begin leaves the drawing state in a form that further steps also refuse, so a
  // caller may check the end alone.
  EXPECT_FALSE(piecebld_rect(&graphics, Rect{0, 0, 10, 10}));
  EXPECT_FALSE(piecebld_graphics_end(&graphics));
  EXPECT_EQ(node_get_graphics_record(calc), 0);

  // Files: a world already open, a file that does not exist.
  EXPECT_FALSE(piecebld_create(kPiecebldWorld, file("again.kvp").c_str()));
  // World numbers run from 1 to NDWORLD_COUNT, so 0 and the number after the last are refused.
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
  // The rows run in order on one icon, and a refused row expects the value stored by the row
  // before it. Moving a row means changing what the refused rows read.
  struct OptionCase {
    AttrId attr;
    int32_t value;
    bool stored;
    int16_t read;  // as node_get_attr answers (16 bits)
  };
  // A 16-bit field takes what fits either as signed or as unsigned, from -32768 to 65535, and is
  // read back as signed: 65535 comes back as -1. The values just outside, 65536 and -32769, leave
  // -32768 in place.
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
  // The number property has a full 32 bits, so both ends of the range must come back unchanged,
  // unlike the options above.
  for (int32_t value : {INT32_MIN, -1, 0, INT32_MAX}) {
    ASSERT_TRUE(piecebld_set_number(display, kPiecebldNumberTag, value));
    EXPECT_EQ(static_cast<int32_t>(ndgroup_get_prop_long(display, kPiecebldNumberTag)), value);
  }
  ASSERT_NE(piecebld_define_variable(kPiecebldWorld, "x"), 0);
  ASSERT_TRUE(piecebld_set_calc(display, "x := 2147483647"));
  EXPECT_FALSE(piecebld_set_calc(display, "y := 1")) << "y is no variable";
  // Shows that the refused "y := 1" did not displace the calculation stored before it.
  EXPECT_EQ(expression(display, NODE_PROP_CALC), "x := 2147483647");
}

// Pieces built with the settings that need a running piece to show what
// they store: each is saved, opened again and read back, then run headless
// in world 1.
class PiecebldRunTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The task system is started after the world fixture and ended before it.
    task_init();
  }
  void TearDown() override {
    // The run holds the piece in world 1, so it is closed before the builder's world is looked at.
    // This also runs for tests that have already closed their run or did not start one.
    headless_close(&run_);
    if (ndworld_is_open(kPiecebldWorld)) piecebld_close(kPiecebldWorld);
    task_free();
    WorldTest::TearDown();
  }

  // A new piece in the file; its root.
  NodeId create(const char* name) {
    // The path is kept, because reopen and run both need to find the same file again.
    file_ = path(name).string();
    EXPECT_TRUE(piecebld_create(kPiecebldWorld, file_.c_str())) << piecebld_last_error();
    return piecebld_root(kPiecebldWorld);
  }
  // Saves and closes the piece and opens it again.
  void reopen() {
    // The assertions leave only this helper when they fail, not the test that called it.
    ASSERT_TRUE(piecebld_save(kPiecebldWorld));
    ASSERT_TRUE(piecebld_close(kPiecebldWorld));
    ASSERT_TRUE(piecebld_open(kPiecebldWorld, file_.c_str()));
  }
  // Saves and closes the piece and runs it until it waits or ends.
  void run() {
    ASSERT_TRUE(piecebld_save(kPiecebldWorld));
    // The builder lets go of the world before the headless run opens the file, as the run uses the
    // same world 1. While the run is open, its icons are found by title in the same way as the
    // builder's.
    ASSERT_TRUE(piecebld_close(kPiecebldWorld));
    ASSERT_EQ(headless_open(&run_, file_), 0);
    ASSERT_EQ(headless_start(&run_), 0);
    headless_run_until_idle(&run_, 1000);
  }
  // Sends button down and up at the same point and then lets the piece run until it waits again,
  // so the outcome can be read as soon as this returns.
  void click(int32_t x, int32_t y) {
    headless_mouse(&run_, MSG_LBUTTONDOWN, x, y);
    headless_mouse(&run_, MSG_LBUTTONUP, x, y);
    headless_run_until_idle(&run_, 1000);
  }
  static NodeId find(const char* title) {
    const NodeId node = piecebld_find(kPiecebldWorld, title);
    EXPECT_NE(node, 0u) << title;
    return node;
  }
  // The window's pixels in the rectangle, row by row.
  std::vector<uint32_t> pixels(const Rect& r) {
    // Right and bottom are not included: a rectangle from 10,10 to 330,40 gives 320 * 30 = 9600
    // values. Two areas of equal size can thus be compared directly, wherever they lie in the
    // window.
    std::vector<uint32_t> out;
    const GdiId bitmap = headless_capture(&run_);
    if (!bitmap) return out;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) out.push_back(pbmp_get_raw(bitmap, x, y));
    }
    // The capture belongs to the caller and is deleted once its pixels are copied.
    pgdi_delete_object(bitmap);
    return out;
  }
  // Stores a display that shows a single rectangle; the graphics reach the icon only when they are
  // ended.
  static void draw_rect(NodeId icon, const Rect& rect) {
    PiecebldGraphics g;
    ASSERT_TRUE(piecebld_graphics_begin(&g, icon));
    ASSERT_TRUE(piecebld_rect(&g, rect));
    ASSERT_TRUE(piecebld_graphics_end(&g));
  }
  // The number of embedded-expression markers of the display's n-th text
  // element, with the lowest and highest property they name.
  struct Markers {
    // A count of -1 stands for a text element that could not be found or unpacked, which differs
    // from 0, a text without markers.
    int32_t count;
    int32_t lowest;
    int32_t highest;
    bool operator==(const Markers&) const = default;
  };
  static Markers markers(NodeId icon, int n) {
    const RecordKey key = ndworld_key(ndworld_node_world(icon), node_get_graphics_record(icon));
    MemHandle list = record_load(key);
    if (!list) return {-1, 0, 0};
    const pigtest::Bytes bytes = pigtest::bytes_of(list);
    record_release(key, 0);
    // The number n counts text elements from 0 in drawing order, plain and embedded ones alike.
    const size_t at = pigtest::find(bytes, pigop::kText, n);
    if (at == 0) return {-1, 0, 0};
    constexpr size_t kTextFixedPart = 14;  // opcode, length, stored rectangle
    const int32_t element = pigfmt_get32(bytes.data() + at + 2);
    // The packed text starts behind the 14 fixed bytes and is unpacked into a temporary editor,
    // since the markers are counted there and not in the packed bytes. The editor is destroyed
    // before returning.
    MemHandle editor = edpack_unpack_new(bytes.data() + at + kTextFixedPart,
                                         element - static_cast<int32_t>(kTextFixedPart), kPiecebldWorld, 0);
    if (!editor) return {-1, 0, 0};
    Markers found{embed_count_markers(editor), 0, 0};
    embed_slot_range(editor, &found.lowest, &found.highest);
    ed_destroy(editor);
    return found;
  }
  static bool has_property(NodeId icon, uint16_t tag) {
    uint16_t length = 0;
    return ndgroup_find_prop(icon, tag, &length) != nullptr;
  }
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
  // Copies the bytes out, so the result does not depend on the property staying where it is. A
  // missing property gives an empty vector.
  static std::vector<uint8_t> property(NodeId icon, uint16_t tag) {
    uint16_t length = 0;
    const uint8_t* value = ndgroup_find_prop(icon, tag, &length);
    return value ? std::vector<uint8_t>(value, value + length) : std::vector<uint8_t>{};
  }

  // One run at a time: tests that loop over cases close it before they build the next piece in
  // world 1.
  HeadlessRun run_;
  std::string file_;
};

// Text rectangles of the same size, one below the other.
constexpr Rect kPiecebldRow[] = {{10, 10, 330, 40},   {10, 50, 330, 80},   {10, 90, 330, 120}, {10, 130, 330, 160},
                                 {10, 170, 330, 200}, {10, 210, 330, 240}, {10, 250, 330, 280}};

// Embedded values are checked twice: in the file, as numbered expression properties and markers in
// the text, and on screen, by comparing each embedded text with a plain text that spells out the
// expected result. The rows have equal sizes, so equal text means equal pixels.
TEST_F(PiecebldRunTest, EmbeddedValuesAreStoredWithTheDisplayAndShownWhenItRuns) {
  const NodeId root = create("embedded.kvp");
  ScriptValue value;
  eval_make_integer(42, &value);
  ASSERT_NE(piecebld_define_variable(kPiecebldWorld, "total", &value), 0);
  ASSERT_TRUE(piecebld_set_calc(piecebld_add(root, NODE_CALC, "Score"), "total := 42"));
  const NodeId shown = piecebld_add(root, NODE_DISPLAY, "Shown");
  PiecebldGraphics g;
  ASSERT_TRUE(piecebld_graphics_begin(&g, shown));
  ASSERT_TRUE(piecebld_embedded_text(&g, kPiecebldRow[0], "Total: {total}"));
  ASSERT_TRUE(piecebld_text(&g, kPiecebldRow[1], "Total: 42"));
  // The same characters through the plain step keep their braces, which gives a row that must look
  // different from row 0.
  ASSERT_TRUE(piecebld_text(&g, kPiecebldRow[2], "Total: {total}"));
  // Four cases in one text: 42 * 2 gives 84, the escaped brace shows as "{total}", the icon number
  // times 0 gives 0, and the brace that is never closed stays as it is. Row 4 spells the result
  // out as "84 {total} 0 {x".
  ASSERT_TRUE(piecebld_embedded_text(&g, kPiecebldRow[3], "{total * 2} \\{total} {IconID@\"Score\" * 0} {x"));
  ASSERT_TRUE(piecebld_text(&g, kPiecebldRow[4], "84 {total} 0 {x"));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  // Drawn before the value changes, one display keeps it and the other,
  // updating its values, follows it.
  const NodeId live = piecebld_add(root, NODE_DISPLAY, "Live");
  ASSERT_TRUE(piecebld_set_option(live, NODE_ATTR_UPDATE_VALUES, 1));
  ASSERT_TRUE(piecebld_graphics_begin(&g, live));
  ASSERT_TRUE(piecebld_embedded_text(&g, kPiecebldRow[5], "Now {total}"));
  ASSERT_TRUE(piecebld_text(&g, kPiecebldRow[6], "Now 7"));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  // Runs after Live was drawn with 42. Live updates its values and has to show 7, while Shown
  // keeps 42.
  ASSERT_TRUE(piecebld_set_calc(piecebld_add(root, NODE_CALC, "Change"), "total := 7"));

  reopen();
  // The expressions of one display are numbered across its texts: row 0 takes the first property
  // and row 3 the next two, so the fourth is absent.
  EXPECT_EQ(expression(find("Shown"), PIECEBLD_FIRST_EMBEDDED), "total");
  EXPECT_EQ(expression(find("Shown"), PIECEBLD_FIRST_EMBEDDED + 1), "total * 2");
  EXPECT_EQ(expression(find("Shown"), PIECEBLD_FIRST_EMBEDDED + 2), "IconID@\"Score\" * 0");
  EXPECT_EQ(expression(find("Shown"), PIECEBLD_FIRST_EMBEDDED + 3), "<none>");
  EXPECT_TRUE(has_property(find("Shown"), PIECEBLD_FIRST_EMBEDDED + EMBED_TRIGGER_OFFSET)) << "depends on total";
  EXPECT_EQ(expression(find("Live"), PIECEBLD_FIRST_EMBEDDED), "total") << "each display counts from the first";
  EXPECT_EQ(markers(find("Shown"), 0), (Markers{1, 2000, 2000}));
  EXPECT_EQ(markers(find("Shown"), 1), (Markers{0, 0, 0}));
  // Element 3 is the fourth text. It has three markers but only two properties, 2001 and 2002,
  // because the escaped brace is marked too and has no expression.
  EXPECT_EQ(markers(find("Shown"), 3), (Markers{3, 2001, 2002})) << "with the escaped brace";
  EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, find("Score")), 1) << "an embedded value names Score";

  run();
  // The piece has no icon that waits, so it runs through to the end, and the window still shows
  // the displays afterwards.
  EXPECT_EQ(exkernel_state(), EXKERNEL_END);
  EXPECT_EQ(pixels(kPiecebldRow[0]), pixels(kPiecebldRow[1])) << "the value where the expression was";
  // Shows that the pixel comparison can tell texts apart, without which the equal rows would prove
  // little.
  EXPECT_NE(pixels(kPiecebldRow[0]), pixels(kPiecebldRow[2]));
  EXPECT_EQ(pixels(kPiecebldRow[3]), pixels(kPiecebldRow[4]));
  EXPECT_EQ(pixels(kPiecebldRow[5]), pixels(kPiecebldRow[6])) << "the display follows the changed value";
  headless_close(&run_);

  // Built again with one expression, the display keeps none of the others.
  ASSERT_TRUE(piecebld_open(kPiecebldWorld, file_.c_str()));
  // Beginning the graphics of a display again replaces what it had. Its three expressions become
  // one, and the surplus ones must go together with their trigger lists.
  ASSERT_TRUE(piecebld_graphics_begin(&g, find("Shown")));
  ASSERT_TRUE(piecebld_embedded_text(&g, kPiecebldRow[0], "{total + 1}"));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  reopen();
  EXPECT_EQ(expression(find("Shown"), PIECEBLD_FIRST_EMBEDDED), "total + 1");
  EXPECT_FALSE(has_property(find("Shown"), PIECEBLD_FIRST_EMBEDDED + 1));
  EXPECT_FALSE(has_property(find("Shown"), PIECEBLD_FIRST_EMBEDDED + 2));
  EXPECT_FALSE(has_property(find("Shown"), PIECEBLD_FIRST_EMBEDDED + 2 + EMBED_TRIGGER_OFFSET));
  // The reference to Score came from the third expression, so it falls from 1 to 0 along with it.
  EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, find("Score")), 0);
}

TEST_F(PiecebldRunTest, AnEmbeddedExpressionThatDoesNotCompileFailsItsStep) {
  const NodeId root = create("wrong.kvp");
  const NodeId shown = piecebld_add(root, NODE_DISPLAY, "Shown");
  PiecebldGraphics g;
  ASSERT_TRUE(piecebld_graphics_begin(&g, shown));
  // The name is unknown, so the step fails while it compiles. The failure is kept in the graphics
  // state, the end answers false as well, and neither a graphics record nor an expression is
  // stored.
  EXPECT_FALSE(piecebld_embedded_text(&g, kPiecebldRow[0], "{nosuchname + 1}"));
  EXPECT_GE(piecebld_last_error(), 1);
  EXPECT_LE(piecebld_last_error(), 42);
  EXPECT_FALSE(piecebld_graphics_end(&g)) << "the failed step is remembered";
  EXPECT_EQ(node_get_graphics_record(shown), 0);
  EXPECT_FALSE(has_property(shown, PIECEBLD_FIRST_EMBEDDED));
}

// Two areas with a gap between them are stored as fixed rectangles and then clicked in a running
// piece. The interaction keeps waiting after each click, so one run serves every point.
TEST_F(PiecebldRunTest, AClickInTheResponseAreaMatchesThatResponse) {
  const NodeId root = create("areas.kvp");
  const NodeId ask = piecebld_add(root, NODE_INTERACTION, "Ask");
  const struct {
    const char* title;
    Rect area;
  } responses[] = {{"Left", {100, 100, 200, 150}}, {"Right", {300, 100, 400, 150}}};
  for (const auto& r : responses) {
    const NodeId response = piecebld_attach(ask, NODE_MAP, r.title, EXANSWER_CLICK_AREA);
    ASSERT_NE(response, 0u) << r.title;
    // Gives the response a computed left edge first, with the flag that says so. Setting a fixed
    // area afterwards has to remove both, or the stored rectangle would compete with the
    // expression.
    ASSERT_TRUE(piecebld_set_expression(response, NODE_PROP_RESPONSE_AREA_LEFT, "5", 0));
    node_set_response_area_flag(response, 1);
    ASSERT_TRUE(piecebld_set_response_area(response, r.area)) << r.title;
  }
  reopen();
  for (const auto& r : responses) {
    Rect stored{};
    ASSERT_NE(node_get_response_rect(find(r.title), &stored), 0) << r.title;
    // Compared as vectors, so a failure prints all four edges at once.
    EXPECT_EQ((std::vector<int32_t>{stored.left, stored.top, stored.right, stored.bottom}),
              (std::vector<int32_t>{r.area.left, r.area.top, r.area.right, r.area.bottom}))
        << r.title;
    EXPECT_EQ(node_get_response_area_flag(find(r.title)), 0) << "no longer computed";
    EXPECT_FALSE(has_property(find(r.title), NODE_PROP_RESPONSE_AREA_LEFT));
    // Not set here but given by the builder; trying again is what keeps the interaction current
    // for the next click.
    EXPECT_EQ(node_get_attr(find(r.title), NODE_ATTR_BRANCHING), EXANSWER_TRY_AGAIN);
  }
  run();
  ASSERT_EQ(exkernel_current_icon(), find("Ask"));
  // The points lie in Left, in Right, in the gap from 200 to 300, and near the lower left corner
  // of Left.
  const struct {
    int32_t x, y;
    const char* matched;  // null: none
  } clicks[] = {{150, 125, "Left"}, {350, 125, "Right"}, {250, 125, nullptr}, {105, 145, "Left"}};
  for (const auto& c : clicks) {
    // The last match is cleared before each click. Otherwise the click into the gap would still
    // read Right from the click before it.
    exbrdata_set_last(find("Ask"), 0);
    click(c.x, c.y);
    EXPECT_EQ(exbrdata_get_last(find("Ask")), c.matched ? find(c.matched) : 0u) << c.x << "," << c.y;
    ASSERT_EQ(exkernel_current_icon(), find("Ask")) << "each one tries again";
  }
}

TEST_F(PiecebldRunTest, TheNavigateIconGoesToItsLinkedPage) {
  // The first kind needs a target page. The other two work it out from the current page: from One
  // the next is Two and the last is Three.
  const struct {
    int32_t kind;
    bool linked;  // to the third page
    const char* arrives;
  } cases[] = {{HYPERLK_PAGE, true, "At three"}, {HYPERLK_NEXT, false, "At two"}, {HYPERLK_LAST, false, "At three"}};
  int file = 0;
  for (const auto& c : cases) {
    const NodeId root = create(("book" + std::to_string(file++) + ".kvp").c_str());
    const NodeId book = piecebld_add(root, NODE_FRAMEWORK, "Book");
    const NodeId one = piecebld_attach(book, NODE_MAP, "One", 0);
    const NodeId jump = piecebld_add(one, NODE_NAVIGATE, "Jump");
    // Stands behind the navigate icon on the same page. If the jump did nothing, the run would
    // stop here and not at the wait icon of the expected page.
    ASSERT_TRUE(piecebld_set_option(piecebld_add(one, NODE_WAIT, "At one"), NODE_ATTR_WAIT_FOR_CLICK, 1));
    for (const auto& [title, wait] : {std::pair{"Two", "At two"}, std::pair{"Three", "At three"}}) {
      const NodeId page = piecebld_attach(book, NODE_MAP, title, 0);
      ASSERT_TRUE(piecebld_set_option(piecebld_add(page, NODE_WAIT, wait), NODE_ATTR_WAIT_FOR_CLICK, 1));
    }
    const NodeId target = c.linked ? find("Three") : 0;
    // The same flag decides the target and the last argument, so the call-and-return form is tried
    // only with a link to a page.
    ASSERT_TRUE(piecebld_set_link(jump, c.kind, target, c.linked)) << c.kind;
    reopen();
    NavigationLink link{};
    EXPECT_TRUE(hyperlk_get_link(find("Jump"), &link));
    EXPECT_EQ(link.kind, c.kind);
    EXPECT_EQ(link.target, c.linked ? find("Three") : 0u);
    EXPECT_EQ(link.call_and_return, c.linked ? 1 : 0);
    // Only a stored target makes a back pointer; a link that is worked out at run time refers to
    // no icon.
    EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, find("Three")), c.linked ? 1 : 0);
    run();
    EXPECT_EQ(exkernel_current_icon(), find(c.arrives)) << c.kind;
    headless_close(&run_);
  }
}

// The object starts at 220,120 and is sent to 400,300. The stored property is checked first, then
// the place of the object after the run.
TEST_F(PiecebldRunTest, TheMotionIconMovesItsObjectToItsPoint) {
  const NodeId root = create("motion.kvp");
  const NodeId ball = piecebld_add(root, NODE_DISPLAY, "Ball");
  PiecebldGraphics g;
  ASSERT_TRUE(piecebld_graphics_begin(&g, ball));
  ASSERT_TRUE(piecebld_oval(&g, Rect{220, 120, 260, 160}));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  ASSERT_TRUE(piecebld_set_motion_object(piecebld_add(root, NODE_MOTION, "Roll"), ball, 0, 400, 300));
  reopen();
  const std::vector<uint8_t> stored = property(find("Roll"), NODE_PROP_MOTION_OBJECT);
  // Four 16-bit numbers: the object's icon index, its role, and the left and top of the point.
  ASSERT_EQ(stored.size(), 8u);
  EXPECT_EQ(rmfmt_get16(stored.data()), ndworld_node_index(find("Ball")));
  EXPECT_EQ(rmfmt_get16(stored.data() + 2), 0);
  EXPECT_EQ(rmfmt_get16(stored.data() + 4), 400);
  EXPECT_EQ(rmfmt_get16(stored.data() + 6), 300);
  EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, find("Ball")), 1);
  run();
  Rect at{};
  ASSERT_EQ(exobj_get_object_rect(find("Ball"), 0, &at), 1);
  // The point is where the top left corner ends up. The width is still 260 - 220 = 40, so the
  // object was moved and not stretched.
  EXPECT_EQ(at.left, 400);
  EXPECT_EQ(at.top, 300);
  EXPECT_EQ(at.right - at.left, 40);
}

TEST_F(PiecebldRunTest, TheEraseIconErasesTheListedIconsOrKeepsThem) {
  // The list names A and C in both cases: mode 0 erases them and leaves B, mode 1 keeps them and
  // erases B.
  const struct {
    int32_t mode;  // NODE_ATTR_ERASE_MODE
    bool a_shown, b_shown, c_shown;
  } cases[] = {{0, false, true, false}, {1, true, false, true}};
  int file = 0;
  for (const auto& c : cases) {
    const NodeId root = create(("erase" + std::to_string(file++) + ".kvp").c_str());
    int32_t left = 10;
    for (const char* title : {"A", "B", "C"}) {
      // Each rectangle is 50 wide with a gap of 10, at 10, 70 and 130, so the displays do not
      // overlap.
      draw_rect(piecebld_add(root, NODE_DISPLAY, title), Rect{left, 10, left + 50, 60});
      left += 60;
    }
    const NodeId eraser = piecebld_add(root, NODE_ERASE, "Clear");
    ASSERT_TRUE(piecebld_set_option(eraser, NODE_ATTR_ERASE_MODE, c.mode));
    // A is listed twice to show that a repeated entry is stored once.
    const PiecebldObject list[] = {{find("A"), 0}, {find("C"), 0}, {find("A"), 0}};
    ASSERT_TRUE(piecebld_set_erase_list(eraser, list, 3));
    reopen();
    const std::vector<uint8_t> stored = property(find("Clear"), NODE_PROP_ERASE_LIST);
    // An entry takes 4 bytes, the icon index and the role, so two entries make 8; with the
    // repeated A it would be 12.
    ASSERT_EQ(stored.size(), 8u) << "A once, then C";
    EXPECT_EQ(rmfmt_get16(stored.data()), ndworld_node_index(find("A")));
    EXPECT_EQ(rmfmt_get16(stored.data() + 2), 0);
    EXPECT_EQ(rmfmt_get16(stored.data() + 4), ndworld_node_index(find("C")));
    EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, find("C")), 1);
    run();
    EXPECT_EQ(exobj_has_object(find("A"), 0) != 0, c.a_shown) << c.mode;
    EXPECT_EQ(exobj_has_object(find("B"), 0) != 0, c.b_shown) << c.mode;
    EXPECT_EQ(exobj_has_object(find("C"), 0) != 0, c.c_shown) << c.mode;
    headless_close(&run_);
  }
}

// Each table pairs a setting with icons, kinds or numbers it cannot take. Every refusal must
// report an invalid argument, and afterwards the icon must have nothing stored.
TEST_F(PiecebldRunTest, SettingsThatDoNotFitAreRefusedAndChangeNothing) {
  const NodeId root = create("refused.kvp");
  const NodeId ask = piecebld_add(root, NODE_INTERACTION, "Ask");
  const NodeId hot = piecebld_attach(ask, NODE_MAP, "Hot", EXANSWER_CLICK_AREA);
  const NodeId typed = piecebld_attach(ask, NODE_MAP, "Typed", EXANSWER_TEXT_ENTRY);
  const NodeId shown = piecebld_add(root, NODE_DISPLAY, "Shown");
  const NodeId book = piecebld_add(root, NODE_FRAMEWORK, "Book");
  const NodeId page = piecebld_attach(book, NODE_MAP, "Page", 0);
  const NodeId inside = piecebld_add(page, NODE_DISPLAY, "Inside");
  const NodeId jump = piecebld_add(root, NODE_NAVIGATE, "Jump");
  const NodeId roll = piecebld_add(root, NODE_MOTION, "Roll");
  const NodeId eraser = piecebld_add(root, NODE_ERASE, "Clear");
  // A second world provides an icon that exists but that no setting in world 1 may name.
  ASSERT_TRUE(piecebld_create(2, path("other.kvp").string().c_str()));
  const NodeId elsewhere = piecebld_add(piecebld_root(2), NODE_DISPLAY, "Elsewhere");

  // The first two rows and the last name icons without a click area. In between, the rectangles
  // are too small at 7 wide or high, or have an edge just outside the signed 16-bit range.
  const struct {
    NodeId response;
    Rect area;
  } areas[] = {{typed, {0, 0, 50, 50}},         {shown, {0, 0, 50, 50}},         {hot, {0, 0, 7, 50}},
               {hot, {0, 0, 50, 7}},            {hot, {-32769, 0, 50, 50}},      {hot, {0, 0, 32768, 50}},
               {0, {0, 0, 50, 50}}};
  for (const auto& a : areas) {
    EXPECT_FALSE(piecebld_set_response_area(a.response, a.area)) << a.area.right << "," << a.area.bottom;
    EXPECT_EQ(piecebld_last_error(), ERR_INVALID_ARGUMENT);
  }
  Rect stored{};
  EXPECT_EQ(node_get_response_rect(hot, &stored), 0) << "no area was stored";

  // As a page target the rows try an icon inside a page, the framework itself and an icon of
  // another world. Then a kind that works out its own page is given a target or a call, two kinds
  // lie outside the range, and the last icon is no navigate icon.
  const struct {
    NodeId navigate;
    int32_t kind;
    NodeId target;
    bool call;
  } links[] = {{jump, HYPERLK_PAGE, inside, false}, {jump, HYPERLK_PAGE, book, false},
               {jump, HYPERLK_PAGE, elsewhere, false}, {jump, HYPERLK_NEXT, page, false},
               {jump, HYPERLK_NEXT, 0, true},        {jump, HYPERLK_ICON_EXPR + 1, 0, false},
               {jump, -1, 0, false},                  {roll, HYPERLK_PAGE, page, false}};
  for (const auto& l : links) {
    EXPECT_FALSE(piecebld_set_link(l.navigate, l.kind, l.target, l.call)) << l.kind;
    EXPECT_EQ(piecebld_last_error(), ERR_INVALID_ARGUMENT);
  }
  EXPECT_EQ(hyperlk_get_target(jump), 0u);
  EXPECT_EQ(node_get_attr(jump, NODE_ATTR_NAVIGATE_KIND), HYPERLK_PAGE);

  // The display has an object in role 0, so roles 1 and 7 are refused. Other rows have a point
  // just outside 16 bits, an object of another world or none, and an icon that is not a motion
  // icon.
  const struct {
    NodeId motion;
    NodeId object;
    int32_t role, left, top;
  } motions[] = {{roll, elsewhere, 0, 0, 0}, {roll, shown, 1, 0, 0},      {roll, shown, 7, 0, 0},
                 {roll, shown, 0, 32768, 0}, {roll, shown, 0, 0, -32769}, {roll, 0, 0, 0, 0},
                 {eraser, shown, 0, 0, 0}};
  for (const auto& m : motions) {
    EXPECT_FALSE(piecebld_set_motion_object(m.motion, m.object, m.role, m.left, m.top)) << m.role;
    EXPECT_EQ(piecebld_last_error(), ERR_INVALID_ARGUMENT);
  }
  EXPECT_FALSE(has_property(roll, NODE_PROP_MOTION_OBJECT));

  const PiecebldObject good{shown, 0};
  const struct {
    NodeId erase;
    PiecebldObject object;
    int32_t count;
  } lists[] = {{eraser, {elsewhere, 0}, 1}, {eraser, {shown, 3}, 1}, {eraser, {0, 0}, 1},
               {eraser, good, -1},          {roll, good, 1}};
  for (const auto& l : lists) {
    // A good entry is put ahead of the one under test, so a list that fails at its second entry
    // must be refused as a whole. The count passed is therefore one more than in the table, except
    // for -1, which is passed as it stands.
    const PiecebldObject objects[] = {good, l.object};
    EXPECT_FALSE(piecebld_set_erase_list(l.erase, objects, l.count < 0 ? l.count : l.count + 1)) << l.object.role;
    EXPECT_EQ(piecebld_last_error(), ERR_INVALID_ARGUMENT);
  }
  EXPECT_FALSE(has_property(eraser, NODE_PROP_ERASE_LIST)) << "not even the good entry";
  ASSERT_TRUE(piecebld_set_erase_list(eraser, &good, 1));
  EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, shown), 1);
  // An empty list may come as a null pointer; it takes the property away and with it the reference
  // to Shown.
  EXPECT_TRUE(piecebld_set_erase_list(eraser, nullptr, 0));
  EXPECT_FALSE(has_property(eraser, NODE_PROP_ERASE_LIST)) << "an empty list is none";
  EXPECT_EQ(bkptr_count_refs(kPiecebldWorld, 1, shown), 0);
  // TearDown closes world 1 only, so the second piece is closed here.
  piecebld_close(2);
}

}  // namespace
