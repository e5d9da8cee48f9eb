// Services of the running piece for the language's functions and
// variables: the OLE object an icon shows, with its one warning until
// disabled; the drawn-pictures object, whose press goes to the topmost
// drawn shape and whose release follows it; the file-location variables
// and the run's path and name forms.
#include <gtest/gtest.h>

#include <string>

#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "engine/exfcnpic.h"
#include "engine/exfsp.h"
#include "engine/exobj.h"
#include "engine/exole.h"
#include "engine/exvar.h"
#include "graphics/dmlist.h"
#include "graphics/groupobj.h"
#include "graphics/pigapi.h"
#include "platform/pmodal.h"
#include "script/sysvar.h"
#include "tests/engine/harness.h"

namespace {

using harness::EngineHarness;

// The alert switch and the scripted answers are reached through free functions, not through this
// object, so the fixture puts them back after each test. Otherwise a test that pressed the
// disabling button would leave the next one without alerts.
class ExoleTest : public EngineHarness {
 protected:
  void TearDown() override {
    exole_set_warning_enabled(1);
    pmodal_script_clear();
    EngineHarness::TearDown();
  }
  // A Display icon with a rectangle and an OLE object, shown.
  NodeId ole_display(const char* title) {
    const NodeId icon = piecebld_add(root_, NODE_DISPLAY, title);
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_rect(&g, Rect{100, 100, 140, 140}));
    // The block is sixteen zero bytes that serve as the object's data. It is released here right
    // after the write, so callers get just the icon and have nothing to free.
    MemHandle ole = pmem_alloc(16, PMEM_MOVABLE | PMEM_ZEROINIT);
    EXPECT_EQ(pigapi_write_ole_object(&g.stream, Rect{20, 30, 60, 70}, ole, 16), PIG_OK);
    pmem_free(ole);
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  // The alerts asked since the last call.
  size_t alerts() {
    // The question count is a running total, so the answer is the difference to the total seen
    // last: with 3 seen before and 4 now it gives 1 and remembers 4.
    const size_t now = pmodal_question_count();
    const size_t asked = now - counted_;
    counted_ = now;
    return asked;
  }
  // The total at the last call of alerts(). It starts at 0, so the first call returns whatever was
  // asked before it.
  size_t counted_ = 0;
};

TEST_F(ExoleTest, ANonInteractiveObjectWarnsEachTimeUntilTheWarningIsDisabled) {
  const NodeId shows = ole_display("A long title of the icon with OLE");
  const NodeId plain = piecebld_add(root_, NODE_DISPLAY, "Plain");
  PiecebldGraphics g{};
  ASSERT_TRUE(piecebld_graphics_begin(&g, plain));
  ASSERT_TRUE(piecebld_rect(&g, Rect{0, 0, 10, 10}));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  play();
  start();
  run_until_idle();
  // Called for its effect alone: questions asked while the piece started are taken out of the
  // counts checked below.
  alerts();

  int32_t found = 0;
  // Both misses must answer 0, leave the out value alone and ask nothing, so the warning belongs
  // to a found object and not to the search.
  EXPECT_EQ(exole_find_ole_object(plain, &found), 0) << "a display without OLE members";
  EXPECT_EQ(found, 0) << "and nothing is written";
  EXPECT_EQ(exole_find_ole_object(0x12345, &found), 0) << "an icon that shows nothing";
  EXPECT_EQ(alerts(), 0u);

  // The answer is scripted before the call because the alert is asked inside the search. Button 1
  // goes on and leaves the warning enabled, which the second alert below shows.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);  // Continue
  EXPECT_NE(exole_find_ole_object(shows, &found), 0);
  EXPECT_NE(found, 0) << "the object is written out";
  ASSERT_EQ(alerts(), 1u);
  const PModalQuestion* asked = pmodal_last_question();
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->template_id, MESSAGE_ALERT_DIALOG);

  // The disabling button works from the next search on: this call still asks its one question and
  // still returns the object.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, EXOLE_DISABLE_BUTTON);
  int32_t again = 0;
  EXPECT_EQ(exole_find_ole_object(shows, &again), found) << "the same object, after the second warning";
  EXPECT_EQ(alerts(), 1u);

  EXPECT_EQ(exole_find_ole_object(shows, &again), found);
  EXPECT_EQ(alerts(), 0u) << "disabled: no third warning";
  EXPECT_EQ(exole_warning_enabled(), 0);
}

// The title has 26 characters. "Twenty" and a space make 7, "characters" and a space bring it to
// 18, and "an" reaches 20, so the cut falls inside the word "and".
TEST_F(ExoleTest, TheWarningNamesTheIconByTwentyCharactersOfItsTitle) {
  const NodeId shows = ole_display("Twenty characters and more");
  play();
  start();
  run_until_idle();
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  int32_t found = 0;
  ASSERT_NE(exole_find_ole_object(shows, &found), 0);
  const PModalQuestion* asked = pmodal_last_question();
  ASSERT_NE(asked, nullptr);
  // The alert's wording is looked up by control id. Without such a control the text stays empty
  // and both searches below fail.
  std::string text;
  for (const PModalControl& c : asked->controls)
    if (c.id == MESSAGE_TEXT_CONTROL) text = c.text;
  // The closing quote right after "an" is part of the searched string, so a longer cut or the
  // whole title would not match.
  EXPECT_NE(text.find("\"Twenty characters an\""), std::string::npos) << text;
  EXPECT_NE(text.find("Package as OLE Object"), std::string::npos);
}

// A drawn member that answers a hit inside its bounds and counts the
// presses, moves and releases it takes.
struct Taken {
  int32_t presses = 0, moves = 0, releases = 0;
};
// One counter set per shape, found through the left edge of its bounds. The three slots fit the
// left edges 0, 100 and 200 used below.
Taken g_taken[3];
constexpr int32_t kDrawnSize = static_cast<int32_t>(sizeof(DisplayObject));
// The index is not range-checked: left edges from 0 to 299 give 0 to 2, and a shape further right
// would need a larger array.
int32_t taken_index(DisplayObject* o) { return o->bounds.left / 100; }
int32_t drawn_proc(DisplayObject* o, uint32_t message, DisplayMessageBlock* block) {
  Taken& t = g_taken[taken_index(o)];
  switch (message) {
    case DM_HIT:
      // The test is half-open: the left and top edges belong to the shape, the right and bottom
      // ones do not. A missing block counts as a miss.
      return block && block->x >= o->bounds.left && block->x < o->bounds.right && block->y >= o->bounds.top &&
                     block->y < o->bounds.bottom
                 ? 1
                 : 0;
    case DM_MOUSE_DOWN: ++t.presses; return 1;
    case DM_MOUSE_MOVED: ++t.moves; return 1;
    case DM_MOUSE_UP: ++t.releases; return 1;
    default: return dispobj_plain_proc(o, message, block);
  }
}

TEST_F(ExoleTest, APressReachesTheTopmostDrawnShapeAndTheReleaseFollowsIt) {
  const NodeId icon = piecebld_add(root_, NODE_CALC, "Draws");
  play();
  start();
  run_until_idle();
  // The counters are globals and keep their values when the test is repeated in one process, so
  // they start from zero here.
  for (Taken& t : g_taken) t = Taken{};

  DisplayObject* object = exfcnpic_get_object(icon, DISPOBJ_BACK_LAYER);
  ASSERT_NE(object, nullptr);
  // The unary plus gives the macro a promoted copy of the field instead of a reference into the
  // object's tail.
  EXPECT_EQ(+exobj_tail(object)->role, EXOBJ_ROLE_PICTURES);
  EXPECT_EQ(+exobj_tail(object)->erasable, 1);
  DisplayList* members = exfcnpic_members(object);
  // Two overlapping shapes (the second on top) and one apart.
  const Rect shapes[] = {{0, 0, 150, 150}, {100, 100, 200, 200}, {200, 0, 250, 50}};
  // The order of appending is the stacking order, so the later of two overlapping shapes must win
  // the press.
  for (const Rect& r : shapes) {
    uint8_t record[kDrawnSize] = {};
    dispobj_init_record(record, kDrawnSize, drawn_proc, 0, r);
    ASSERT_NE(dmlist_append(members, record), 0);
  }
  // The id is copied out before the list is unlocked, and the pointer is not used afterwards. Each
  // exfcnpic_get_object call here is paired with one unlock of the presentation list.
  const int32_t id = object->id;
  dmlist_unlock(dispobj_presentation_list());
  EXPECT_EQ(exfcnpic_get_object(icon, DISPOBJ_BACK_LAYER)->id, id) << "one object per icon";
  dmlist_unlock(dispobj_presentation_list());

  DisplayMessageBlock block{};
  // The point (120, 120) lies in the first shape, which ends at 150, and in the second, which
  // starts at 100.
  block.x = 120;
  block.y = 120;
  EXPECT_EQ(exobj_send_object_message(icon, EXOBJ_ROLE_PICTURES, DM_MOUSE_DOWN, &block), 1);
  EXPECT_EQ(g_taken[1].presses, 1) << "the topmost shape under the point";
  EXPECT_EQ(g_taken[0].presses, 0);
  block.x = 10;
  block.y = 10;  // moved off it, onto the lower one
  // At (10, 10) a fresh hit test would find the first shape, so its zero counts show that the
  // pressed shape was remembered.
  exobj_send_object_message(icon, EXOBJ_ROLE_PICTURES, DM_MOUSE_MOVED, &block);
  exobj_send_object_message(icon, EXOBJ_ROLE_PICTURES, DM_MOUSE_UP, &block);
  EXPECT_EQ(g_taken[1].moves, 1) << "the moves and the release go to the shape pressed";
  EXPECT_EQ(g_taken[1].releases, 1);
  EXPECT_EQ(g_taken[0].moves + g_taken[0].releases, 0);

  // 300 lies right of the last shape's edge at 250. The release count staying at 1 also shows that
  // the earlier release ended the hold on the second shape.
  block.x = 300;  // on nothing: no member takes the press, nor what follows
  EXPECT_EQ(exobj_send_object_message(icon, EXOBJ_ROLE_PICTURES, DM_MOUSE_DOWN, &block), 0);
  exobj_send_object_message(icon, EXOBJ_ROLE_PICTURES, DM_MOUSE_UP, &block);
  EXPECT_EQ(g_taken[1].releases, 1);
}

TEST_F(ExoleTest, FileVariablesFollowThePieceAndTheRunsForms) {
  // The option is set on the root before play(), and PathType reads it back as 1 until the run
  // assigns its own value.
  piecebld_set_option(root_, NODE_ATTR_NETWORK_PATHS, 1);
  play();
  start();
  run_until_idle();
  ScriptValue value;
  eval_clear_value(&value);
  const NodeId root = ndworld_node(1, NODE_ROOT);
  // The text is copied into a string while the value is locked; unlocking and freeing come after
  // it, because the locked pointer must not be used later.
  auto text = [&](const char* name) {
    sysvar_get_value(root, sysvar_lookup_name(name), 0, &value);
    const std::string got = exvar_lock_value_text(&value);
    exvar_unlock_value_text(&value);
    eval_free_value(&value);
    return got;
  };
  auto number = [&](const char* name) {
    sysvar_get_value(root, sysvar_lookup_name(name), 0, &value);
    return value.u.integer;
  };
  EXPECT_EQ(text("FileName"), "piece.kvp");
  EXPECT_FALSE(text("FileLocation").empty());
  EXPECT_EQ(text("NetLocation"), "");
  EXPECT_EQ(number("PathType"), 1) << "the piece's File Setup";
  EXPECT_EQ(number("FileNameType"), 0);

  ScriptValue zero;
  eval_make_integer(0, &zero);
  exvar_set_variable_value(root, sysvar_lookup_name("PathType"), 0, &zero);
  EXPECT_EQ(number("PathType"), 0) << "the run's own value holds over the setting";
  EXPECT_EQ(exfsp_path_type(), 0);

  ndworld_set_untitled(1, 1);
  EXPECT_EQ(text("FileName"), "[Untitled]");
  // The buffer starts with other text, so the comparison proves it was written. The 0 answer
  // therefore does not mean that no name was stored.
  char buffer[32] = "x";
  EXPECT_EQ(exfsp_file_name(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "[Untitled]");
  // The untitled mark is taken back so that it does not stay on the piece after the test.
  ndworld_set_untitled(1, 0);
}

}  // namespace
