// The Display icon at run time on built pieces: showing again in place or
// anew, the order of screen updates around transitions, layers and the
// pending layer, calculated initial positions, hits within 3 pixels of the
// graphics, Erase Previous Contents without graphics, the pixels of a drawn
// display with its text member, and the position stored after a move.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "engine/exanim.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "graphics/curve.h"
#include "graphics/dmlist.h"
#include "graphics/pigapi.h"
#include "platform/pmem.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

// This number comes back in the trace as "update transition 9", while "update transition 0" marks
// an update without a transition.
constexpr int32_t kTransitionCode = 9;

// Gives eight upper-case digits with leading zeros, the form in which the trace lines print an
// icon, so expected lines can be built as text.
std::string hex(NodeId icon) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", icon);
  return text;
}

bool same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What the presentation holds for an icon's display.
struct Shown {
  bool found = false;
  int32_t id = 0;
  int32_t sequence = 0;
  int32_t layer = 0;
  // Just the layer bits of the object's flags, so it can be compared directly with one of the
  // DISPOBJ layer constants.
  uint16_t pass = 0;
  Rect bounds{};
  // Stays 0 both for an empty member list and for a display whose data or list can't be had.
  int32_t members = 0;
};

// Copies the values out so that tests can compare them after the object is gone. The early return
// leaves the presentation list alone; once an object was found, the list must be unlocked, and
// nothing may read the object after that.
Shown shown(NodeId icon) {
  Shown s;
  DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY);
  if (!object) return s;
  const EngineObjectTail* tail = exobj_tail(object);
  s.found = true;
  s.id = object->id;
  s.sequence = tail->sequence;
  s.layer = tail->layer;
  s.pass = static_cast<uint16_t>(object->flags & DISPOBJ_ALL_LAYERS);
  s.bounds = object->bounds;
  // The member list has a lock of its own, taken inside that of the presentation list and released
  // first. The walk counts the members one by one.
  if (ExdispObjectData* data = exdisp_object_data(object); data && dmlist_lock(&data->members)) {
    for (uint8_t* m = dmlist_first(&data->members); m; m = dmlist_next(m)) ++s.members;
    dmlist_unlock(&data->members);
  }
  dmlist_unlock(dispobj_presentation_list());
  return s;
}

class ExdispTest : public EngineHarness {
 protected:
  // The base set-up has to come first, because the map is added below root_. The assertion stops a
  // test whose map could not be made.
  void SetUp() override {
    EngineHarness::SetUp();
    map_ = piecebld_add(root_, NODE_MAP, "Lesson");
    ASSERT_NE(map_, 0u);
  }

  // A Display icon with one rectangle (filled in black, or only its outline).
  NodeId display(const char* title, const Rect& rect, bool filled = true, NodeId parent = 0) {
    // A parent of 0 means the test's own map. The checks in this helper are EXPECT, since gtest's
    // ASSERT macros can't be used in a function that returns a value.
    NodeId icon = piecebld_add(parent ? parent : map_, NODE_DISPLAY, title);
    EXPECT_NE(icon, 0u);
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    // The fill setting applies to what is drawn after it in the stream, so it must be written
    // before the rectangle.
    if (!filled) pigapi_fill_off(&g.stream);
    EXPECT_TRUE(piecebld_rect(&g, rect));
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  // A failed assertion here leaves just this helper, not the calling test; the message carries the
  // source text and the builder's error to show which expression was refused.
  void expression(NodeId icon, uint16_t tag, const char* source) {
    ASSERT_TRUE(piecebld_set_expression(icon, tag, source, 0)) << source << ": " << piecebld_last_error();
  }
  void run() {
    play();
    start();
    run_until_idle();
  }
  // The trace lines that start with one of the prefixes.
  std::vector<std::string> lines(std::initializer_list<const char*> prefixes) {
    // Taking the trace also empties it. Lines that match no prefix are therefore lost, and a
    // second call reports just what happened after the first. A line that matches two prefixes
    // would be listed twice.
    std::vector<std::string> out;
    for (const std::string& line : take_trace()) {
      for (const char* prefix : prefixes) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
      }
    }
    return out;
  }

  NodeId map_ = 0;
};

// The display is shown while Level is 1, and then the second Calc sets Level to 3. The shown
// object keeps layer 1 until it is shown again, when the expression is evaluated anew and gives 3.
TEST_F(ExdispTest, ShownAgainWithoutATransitionKeepsItsObjectWithANewNumberAndItsLayerInPlace) {
  ASSERT_NE(piecebld_define_variable(1, "Level"), 0u);
  NodeId first = piecebld_add(map_, NODE_CALC, "set 1");
  ASSERT_TRUE(piecebld_set_calc(first, "Level := 1"));
  const NodeId icon = display("Plain", Rect{10, 10, 60, 40});
  expression(icon, NODE_PROP_LAYER, "Level");
  NodeId then = piecebld_add(map_, NODE_CALC, "set 3");
  ASSERT_TRUE(piecebld_set_calc(then, "Level := 3"));
  run();
  const Shown before = shown(icon);
  ASSERT_TRUE(before.found);
  EXPECT_EQ(before.layer, 1);
  EXPECT_EQ(before.pass, DISPOBJ_MIDDLE_LAYER) << "a layer above 0 draws in the middle buffer";
  // Drops the lines of the first run, so that the check for erased objects below covers the second
  // showing alone.
  take_trace();

  const int32_t sequence = exdisp_show_display(icon, EXDISP_REPLACE | EXDISP_LAYER_IN_PLACE);
  const Shown after = shown(icon);
  ASSERT_TRUE(after.found);
  EXPECT_EQ(after.id, before.id) << "the same object";
  // The call returns the new sequence number, which is also stored in the object's tail. It must
  // be higher than the old one even though the object itself stays.
  EXPECT_GT(sequence, before.sequence);
  EXPECT_EQ(after.sequence, sequence);
  EXPECT_EQ(after.layer, 3) << "the layer expression's new value";
  EXPECT_TRUE(same(after.bounds, before.bounds));
  EXPECT_TRUE(lines({"erase object"}).empty()) << "nothing was erased";
  EXPECT_EQ(exdisp_show_display(then, EXDISP_REPLACE), 0) << "a Calc icon shows nothing";
  EXPECT_EQ(shown(icon).id, before.id);
}

// The same call with the same flags as in the test above, but the icon now has a transition, so
// the object's id changes instead of being kept.
TEST_F(ExdispTest, ShownAgainWithATransitionIsErasedAndMadeAnew) {
  const NodeId icon = display("Faded", Rect{10, 10, 60, 40});
  ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_DISPLAY_TRANSITION, kTransitionCode));
  run();
  const Shown before = shown(icon);
  ASSERT_TRUE(before.found);
  take_trace();

  const int32_t sequence = exdisp_show_display(icon, EXDISP_REPLACE | EXDISP_LAYER_IN_PLACE);
  const Shown after = shown(icon);
  ASSERT_TRUE(after.found);
  EXPECT_NE(after.id, before.id) << "a new object";
  EXPECT_EQ(after.sequence, sequence);
  EXPECT_EQ(lines({"erase object", "update transition"}),
            (std::vector<std::string>{"erase object icon " + hex(icon) + " role 0", "update transition 0"}))
      << "the old object goes at once; the new one waits for its transition";
  // The transition is still pending after the showing. The explicit screen update then uses it,
  // which gives the second trace line with 9.
  EXPECT_EQ(exwind_get_transition(), kTransitionCode);
  exwind_update_screen();
  EXPECT_EQ(lines({"update transition"}), std::vector<std::string>{"update transition 9"});
}

// A and B are shown without an update between them. C has a transition, so the waiting displays
// are first brought to the screen with transition 0, and C follows in an update of its own with 9.
TEST_F(ExdispTest, TwoPlainDisplaysShareOneUpdateBeforeTheTransitionsOwn) {
  const NodeId a = display("A", Rect{10, 10, 60, 40});
  const NodeId b = display("B", Rect{70, 10, 120, 40});
  const NodeId c = display("C", Rect{130, 10, 180, 40});
  ASSERT_TRUE(piecebld_set_option(c, NODE_ATTR_DISPLAY_TRANSITION, kTransitionCode));
  play();
  start();
  // Removes what starting the piece wrote, so that the expected list begins with the first
  // display.
  take_trace();
  run_until_idle();
  EXPECT_EQ(lines({"display icon", "update transition"}),
            (std::vector<std::string>{"display icon " + hex(a) + " flags 6", "display icon " + hex(b) + " flags 6",
                                      "display icon " + hex(c) + " flags 6", "update transition 0",
                                      "update transition 9"}));
  // All three are on the screen.
  int32_t width = 0, height = 0;
  const std::vector<uint32_t> screen = pixels(&width, &height);
  ASSERT_GT(width, 150);
  // Row 25 crosses all three rectangles, which reach from 10 to 40. The columns 30, 90 and 150 lie
  // inside A (10 to 60), B (70 to 120) and C (130 to 180). The mask drops the top byte and leaves
  // the colour.
  for (int32_t x : {30, 90, 150}) EXPECT_EQ(screen[25 * width + x] & 0xFFFFFFu, 0u) << "x " << x;
}

TEST_F(ExdispTest, LayersAreClampedToSixteenBitsAndAMovieLiesAtLeastOnLayerOne) {
  struct Case {
    int32_t type;
    const char* expression;
    int32_t layer;
  };
  // 40000 is cut to 32767 and -40000 to -32768, while 2.7 loses its fraction and gives 2. Without
  // an expression a display gets 0. For a movie, 0 and -3 are both raised to 1, but 9 stays.
  const Case cases[] = {
      {NODE_DISPLAY, "40000", 32767}, {NODE_DISPLAY, "-40000", -32768}, {NODE_DISPLAY, "5", 5},
      {NODE_DISPLAY, "2.7", 2},       {NODE_DISPLAY, nullptr, 0},       {NODE_MOVIE, "0", 1},
      {NODE_MOVIE, "-3", 1},          {NODE_MOVIE, "9", 9},
  };
  std::vector<NodeId> icons;
  for (const Case& c : cases) {
    NodeId icon = piecebld_add(map_, c.type, "layered");
    ASSERT_NE(icon, 0u);
    if (c.expression) expression(icon, NODE_PROP_LAYER, c.expression);
    icons.push_back(icon);
  }
  // The piece is started but not run until idle, as the layers are asked for directly and not read
  // from shown objects.
  play();
  start();
  for (size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(exdisp_get_layer(icons[i], NODE_PROP_LAYER), cases[i].layer)
        << (cases[i].expression ? cases[i].expression : "(none)") << " on type " << cases[i].type;
  }
}

TEST_F(ExdispTest, CalculatedInitialPositionsOnAPathAndInAnArea) {
  struct Case {
    int32_t kind;
    const char* base;
    const char* value;
    const char* end;
    Point centre;
  };
  // The path runs from (100, 100) to (300, 100); the area from (0, 0) to
  // (200, 100), its vertical value always half way.
  const Case cases[] = {
      {EXDISP_ON_PATH, "0", "50", "100", {200, 100}},   {EXDISP_ON_PATH, "5", "0", "5", {300, 100}},
      {EXDISP_ON_PATH, "5", "9", "5", {300, 100}},      {EXDISP_ON_PATH, "0", "-10", "100", {100, 100}},
      {EXDISP_ON_PATH, "0", "150", "100", {300, 100}},  {EXDISP_IN_AREA, "0", "25", "100", {50, 50}},
      {EXDISP_IN_AREA, "0", "-1", "100", {0, 50}},      {EXDISP_IN_AREA, "10", "10", "10", {200, 50}},
      {EXDISP_IN_AREA, "0", "999", "100", {200, 50}},   {EXDISP_IN_AREA, "0", "1", "3", {67, 50}},
  };
  const std::vector<uint8_t> path = harness::motion_path({{100, 100}, {300, 100}});
  const int16_t area[4] = {0, 0, 200, 100};
  std::vector<NodeId> icons;
  for (const Case& c : cases) {
    const NodeId icon = display("placed", Rect{0, 0, 20, 20});
    ASSERT_TRUE(piecebld_set_option(icon, NODE_ATTR_POSITIONING, c.kind));
    // Each icon gets both the path and the area, whichever kind it uses; the positioning option
    // alone decides which one places it.
    ASSERT_EQ(ndgroup_set_prop(icon, NODE_PROP_MOTION_PATH, path.data(), static_cast<uint32_t>(path.size())), 0);
    ASSERT_EQ(ndgroup_set_prop(icon, NODE_PROP_MOTION_AREA, area, sizeof area), 0);
    // The odd tags hold the horizontal base, value and end. The even ones hold the vertical ones:
    // 1 between 0 and 2 is a half, which gives y 50 in an area 100 high.
    expression(icon, 1025, c.base);
    expression(icon, 1027, c.value);
    expression(icon, 1029, c.end);
    expression(icon, 1026, "0");
    expression(icon, 1028, "1");
    expression(icon, 1030, "2");
    icons.push_back(icon);
  }
  run();
  for (size_t i = 0; i < icons.size(); ++i) {
    Point centre{};
    ASSERT_EQ(exobj_get_object_centre(icons[i], EXOBJ_ROLE_DISPLAY, &centre), 1) << i;
    EXPECT_EQ(centre.x, cases[i].centre.x) << "case " << i;
    EXPECT_EQ(centre.y, cases[i].centre.y) << "case " << i;
  }
  // The settings keep the fraction, base and end; the icon placed it.
  MotionSettings settings{};
  // Icon 1 is the case with base 5, value 0 and end 5, so its fraction must be the whole,
  // FIXED_ONE, and not 0.
  ASSERT_EQ(exanim_get_settings(icons[1], EXOBJ_ROLE_DISPLAY, &settings), 1);
  // The unary plus turns the field into a plain value, so that the check doesn't bind a reference
  // to the field itself.
  EXPECT_EQ(+settings.placing_icon, icons[1]);
  EXPECT_EQ(+settings.position, FIXED_ONE) << "a base equal to the end gives the end";
  EXPECT_EQ(+settings.base_x, 5.0);
  EXPECT_EQ(+settings.end_x, 5.0);
}

TEST_F(ExdispTest, ClicksHitTheGraphicsWithinThreePixels) {
  // An outline only: its inside is no hit.
  const NodeId icon = display("Outline", Rect{40, 40, 140, 140}, false);
  run();
  struct Case {
    int32_t x, y;
    bool hit;
  };
  // Measured from the left and top edges (pixels 40): 3 pixels in hits, 4
  // do not.
  const Case cases[] = {{40, 90, true}, {43, 90, true}, {44, 90, false}, {90, 40, true},
                        {90, 43, true}, {90, 44, false}, {90, 90, false}};
  // The identity starts zeroed, so a point where nothing is found doesn't compare equal to the
  // icon.
  auto hits = [&](int32_t x, int32_t y) {
    ExObjectIdentity found{};
    exobj_hit_test(Point{x, y}, &found);
    return found.icon == icon;
  };
  for (const Case& c : cases) EXPECT_EQ(hits(c.x, c.y), c.hit) << c.x << ", " << c.y;
  // Moved 50 to the right, the graphics are hit where they are now.
  Point centre{};
  ASSERT_EQ(exobj_get_object_centre(icon, EXOBJ_ROLE_DISPLAY, &centre), 1);
  // The move takes the new centre, not a corner or a distance, so the 50 is added to the centre
  // just read.
  exanim_move_object_to(icon, EXOBJ_ROLE_DISPLAY, centre.x + 50, centre.y, 0);
  for (const Case& c : cases) EXPECT_EQ(hits(c.x + 50, c.y), c.hit) << "moved: " << c.x << ", " << c.y;
  // This point was a hit before the move. The left edge now lies at 90, so 43 is 47 pixels away
  // from it.
  EXPECT_FALSE(hits(43, 90));
}

// The empty display makes no object and gets no sequence number, yet its erase option must still
// take effect on the display before it.
TEST_F(ExdispTest, AnIconWithoutGraphicsStillErasesThePreviousContents) {
  const NodeId before = display("Before", Rect{10, 10, 60, 40});
  const NodeId empty = piecebld_add(map_, NODE_DISPLAY, "Empty");
  ASSERT_NE(empty, 0u);
  ASSERT_TRUE(piecebld_set_option(empty, NODE_ATTR_ERASE_PREVIOUS, 1));
  run_.learner = true;  // an author's run would stop in the editor of the empty display
  play();
  start();
  take_trace();
  run_until_idle();
  EXPECT_FALSE(exdisp_has_graphics(empty));
  EXPECT_TRUE(exdisp_has_graphics(before));
  EXPECT_FALSE(shown(before).found) << "erased by the empty display";
  EXPECT_FALSE(shown(empty).found);
  EXPECT_EQ(exdisp_show_display(empty, 0), 0) << "no object, no number";
}

TEST_F(ExdispTest, APendingLayerServesOneShowingOnly) {
  const NodeId icon = display("Layered", Rect{10, 10, 60, 40});
  expression(icon, NODE_PROP_LAYER, "2");
  play();
  start();
  // Steps one at a time until the kernel is executing this icon, because a layer set at that
  // moment is kept for the coming showing. The limit of 50 keeps a failing run from looping
  // forever.
  for (int32_t n = 0; n < 50 && !(exkernel_current_icon() == icon && exkernel_state() == EXKERNEL_EXECUTE); ++n) {
    steps(1);
  }
  ASSERT_EQ(exkernel_current_icon(), icon);
  exdisp_layer_display(icon, 40000);  // as from the icon's own calculation
  int32_t layer = 0;
  EXPECT_EQ(exdisp_pending_layer(&layer), icon);
  // The pending layer is already cut to sixteen bits when it is stored, so 40000 reads back as
  // 32767.
  EXPECT_EQ(layer, 32767);
  run_until_idle();
  EXPECT_EQ(shown(icon).layer, 32767);
  // A null pointer is accepted when just the icon is of interest; 0 means that no layer is
  // pending.
  EXPECT_EQ(exdisp_pending_layer(nullptr), 0u) << "cleared by the showing";

  exdisp_show_display(icon, EXDISP_LAYER_IN_PLACE);
  EXPECT_EQ(shown(icon).layer, 2) << "the next showing takes the icon's own layer";

  // Outside the icon's entry, LayerDisplay moves the shown object at once.
  take_trace();
  exdisp_layer_display(icon, -5);
  EXPECT_EQ(shown(icon).layer, -5);
  // A layer below 0 moves the object to the back buffer, so its pass changes together with its
  // layer.
  EXPECT_EQ(shown(icon).pass, DISPOBJ_BACK_LAYER);
  EXPECT_EQ(lines({"update transition"}), std::vector<std::string>{"update transition 0"});
  exdisp_layer_display(ndworld_node(1, 2), 7);  // a reserved icon: ignored
  EXPECT_EQ(exdisp_pending_layer(nullptr), 0u);
}

TEST_F(ExdispTest, ADrawnDisplayShowsItsPictureAndItsTextMember) {
  const NodeId icon = piecebld_add(map_, NODE_DISPLAY, "Picture");
  PiecebldGraphics g{};
  ASSERT_TRUE(piecebld_graphics_begin(&g, icon));
  // The colour must be set before the rectangle it fills. In the screen pixels red is the high
  // byte of the three, hence 0xFF0000 below.
  pigapi_set_fill_color(&g.stream, pgdi_rgb(255, 0, 0));
  ASSERT_TRUE(piecebld_rect(&g, Rect{50, 50, 150, 100}));
  ASSERT_TRUE(piecebld_text(&g, Rect{50, 120, 250, 160}, "Hello there"));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  run();
  EXPECT_EQ(shown(icon).members, 1) << "the text record became a member";
  int32_t width = 0, height = 0;
  const std::vector<uint32_t> screen = pixels(&width, &height);
  // Guards the pixel loop below, which reads rows up to 159.
  ASSERT_GT(height, 160);
  EXPECT_EQ(screen[75 * width + 100] & 0xFFFFFFu, 0xFF0000u) << "inside the filled rectangle";
  EXPECT_EQ(screen[20 * width + 20] & 0xFFFFFFu, 0xFFFFFFu) << "the background";
  // Counts the pixels that are not white within the text's rectangle. Any number above 0 will do,
  // so the test doesn't depend on the shapes of the font.
  int32_t inked = 0;
  for (int32_t y = 120; y < 160; ++y) {
    for (int32_t x = 50; x < 250; ++x) inked += (screen[y * width + x] & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
  }
  EXPECT_GT(inked, 0) << "the text member was drawn";

  // Moved 100 to the right, the picture is drawn shifted with its frame.
  Point centre{};
  ASSERT_EQ(exobj_get_object_centre(icon, EXOBJ_ROLE_DISPLAY, &centre), 1);
  exanim_move_object_to(icon, EXOBJ_ROLE_DISPLAY, centre.x + 100, centre.y, 0);
  exwind_update_screen();
  const std::vector<uint32_t> moved = pixels(&width, &height);
  // The rectangle now reaches from 150 to 250, so column 200 is red. Column 60 was inside the old
  // place, 50 to 150, and must be white again.
  EXPECT_EQ(moved[75 * width + 200] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(moved[75 * width + 60] & 0xFFFFFFu, 0xFFFFFFu) << "the old place is background again";
}

TEST_F(ExdispTest, TextAndOleRecordsBecomeMembersAndWidenTheBounds) {
  const NodeId icon = piecebld_add(map_, NODE_DISPLAY, "Members");
  PiecebldGraphics g{};
  ASSERT_TRUE(piecebld_graphics_begin(&g, icon));
  ASSERT_TRUE(piecebld_rect(&g, Rect{100, 100, 140, 140}));
  ASSERT_TRUE(piecebld_text(&g, Rect{100, 150, 200, 190}, "Caption"));
  MemHandle ole = pmem_alloc(16, PMEM_MOVABLE | PMEM_ZEROINIT);
  ASSERT_NE(ole, 0u);
  ASSERT_EQ(pigapi_write_ole_object(&g.stream, Rect{20, 30, 60, 70}, ole, 16), PIG_OK);
  // The block remains the test's own to free, which is done once the record has been written and
  // before the piece runs.
  pmem_free(ole);
  ASSERT_TRUE(piecebld_graphics_end(&g));
  play();
  start();
  take_trace();
  run_until_idle();
  const Shown made = shown(icon);
  // The text and the OLE object count; the rectangle stays part of the picture and is no member.
  EXPECT_EQ(made.members, 2);
  // The rectangle alone would give left and top 100 and bottom 140. The OLE object brings left to
  // 20 and top to 30, the text brings the bottom to 190. The comparisons allow for bounds that are
  // somewhat larger.
  EXPECT_LE(made.bounds.left, 20) << "the OLE member's rectangle joins the bounds";
  EXPECT_LE(made.bounds.top, 30);
  EXPECT_GE(made.bounds.bottom, 190) << "and the text member's";
  const std::vector<std::string> announced = lines({"trigger kind 17"});
  EXPECT_EQ(announced, (std::vector<std::string>{"trigger kind 17 id 000079BC", "trigger kind 17 id 000079BE",
                                                 "trigger kind 17 id 000079BF"}))
      << "OLEGetTrigger, OLEGetTriggerVerb and OLEGetObjectVerbs change";
  // A content change keeps the frame within the bounds.
  exobj_send_object_message(icon, EXOBJ_ROLE_DISPLAY, DM_CONTENT_CHANGED_20, nullptr);
  EXPECT_TRUE(same(shown(icon).bounds, made.bounds));
}

TEST_F(ExdispTest, AMovedDisplayStoresItsTopLeftAndStartsThereNextTime) {
  const NodeId icon = display("Dragged", Rect{10, 20, 60, 40});
  run();
  Point centre{};
  ASSERT_EQ(exobj_get_object_centre(icon, EXOBJ_ROLE_DISPLAY, &centre), 1);
  // The centre moves by 30 and 40, and so does the top left corner: from (10, 20) to (40, 60).
  exanim_move_object_to(icon, EXOBJ_ROLE_DISPLAY, centre.x + 30, centre.y + 40, 0);
  const Rect moved = shown(icon).bounds;
  EXPECT_EQ(moved.left, 40);
  EXPECT_EQ(moved.top, 60);
  // The position is read back after this message, which tells the display that its move is done.
  exobj_send_object_message(icon, EXOBJ_ROLE_DISPLAY, DM_MOVED, nullptr);
  Point stored{};
  ASSERT_TRUE(exdisp_get_stored_position(icon, &stored));
  EXPECT_EQ(stored.x, 40);
  EXPECT_EQ(stored.y, 60);

  // Made anew, the display starts at the stored point.
  exobj_erase_object(icon, EXOBJ_ROLE_DISPLAY);
  // The graphics still say (10, 20), so bounds equal to the moved ones can come only from the
  // stored point.
  exdisp_show_display(icon, 0);
  EXPECT_TRUE(same(shown(icon).bounds, moved));
}

}  // namespace

// Defined after the unnamed namespace is closed, but the fixture and helpers can still be used
// because they belong to the same source file.
TEST_F(ExdispTest, ARefreshedDisplayIsMadeAgainInItsPlaceInTheStack) {
  const NodeId below = display("Below", Rect{10, 10, 60, 60});
  const NodeId above = display("Above", Rect{30, 30, 90, 90});
  run();
  const NodeId a = piecebld_find(1, "Below"), b = piecebld_find(1, "Above");
  ASSERT_EQ(a, below);
  ASSERT_EQ(b, above);
  const int32_t before = shown(a).id;
  exobj_refresh_icon(a, EXOBJ_ROLE_DISPLAY, 0, 0);
  const Shown again = shown(a);
  ASSERT_TRUE(again.found);
  EXPECT_NE(again.id, before) << "made anew";
  // Still directly below the display that lay above it.
  std::vector<NodeId> order;
  DisplayList* list = dispobj_presentation_list();
  ASSERT_TRUE(dmlist_lock(list));
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    ExObjectIdentity who{};
    // Objects marked as erased are passed over, so an old object still in the list would not be
    // counted beside its replacement. The walk meets the lower display first, which is why the
    // expected order is a, then b.
    if (!(dispobj_of(m)->flags & DISPOBJ_ERASED) && exobj_identity(dispobj_of(m), &who)) order.push_back(who.icon);
  }
  dmlist_unlock(list);
  EXPECT_EQ(order, (std::vector<NodeId>{a, b}));
  // A refresh for the response role must leave the display's object alone, so its id stays the
  // same.
  exobj_refresh_icon(a, EXOBJ_ROLE_RESPONSE, 0, 0);
  EXPECT_EQ(shown(a).id, again.id) << "only the display itself is refreshed";
}
