// The presentation window as the current piece shapes it (window style,
// small icon), and what it does for the author during a run: opening the
// editor of a presentation object, undoing a drag, keeping the response
// areas across a saved state.
#include <cstring>
#include <vector>

#include "../core/ndtest_util.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exkernel.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "flowline/tbdo.h"
#include "engine/exsim.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pwin.h"
#include "shell/cmd.h"
#include "shell/mainwnd.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "tests/graphics/disptest_util.h"
#include "tests/graphics/simtest_util.h"

namespace {

// Leaves room for the tail in which exobj_write_tail stores the icon, role and sequence that tie a
// display object to its icon.
constexpr int32_t kEngineRecordSize = 50 + EXOBJ_TAIL_SIZE;

// Joins a world holding one piece, whose icons the engine objects name, with the main window that
// the presentation window needs. Tests keep an object's id and look the member up again under the
// lock each time, so no pointer is held across calls that may change the list.
class SimPieceTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "sim.kvp"), 0);
    main_ = simtest::open_main_window("SimPieceMain");
  }
  void TearDown() override {
    // The windows and the display list go first and the world last, because the objects in the
    // list name icons of that world. The drag, the response areas and the run are program-wide and
    // would otherwise reach the next test.
    simtest::close_main_window(main_);
    exsim_forget_move();
    exanswer_show_response_areas(0, 0);
    ex_set_running(1);
    ex_stop_run();
    WorldTest::TearDown();
  }
  // An engine object of the icon and role in the presentation list; its id.
  int32_t add_engine_object(NodeId icon, int16_t role, int16_t sequence, const Rect& bounds) {
    std::vector<uint8_t> r = disptest::plain_record(bounds, DISPOBJ_ENGINE_FLAGS, dispobj_plain_proc, kEngineRecordSize);
    exobj_write_tail(r.data(), kEngineRecordSize, {icon, role, sequence});
    return dmlist_append(dispobj_presentation_list(), r.data());
  }
  // Runs the function on the locked member with the id.
  template <typename F>
  void with_object(int32_t id, F f) {
    DisplayList* list = dispobj_presentation_list();
    ASSERT_NE(dmlist_lock(list), nullptr);
    DisplayObject* object = disptest::member(list, id);
    ASSERT_NE(object, nullptr);
    f(object);
    dmlist_unlock(list);
  }
  // A failed lookup gives the point 0, 0: the assertions in with_object leave only that helper, so
  // the function is not run and the test goes on.
  Point centre_of(int32_t id) {
    Point c{};
    with_object(id, [&](DisplayObject* o) { rect_get_center(o->bounds, &c); });
    return c;
  }
  NodeId root_ = ndworld_node(1, NODE_ROOT);
  WindowId main_ = 0;
};

TEST_F(SimPieceTest, TheWindowStyleAndIconFollowThePieceOptions) {
  constexpr uint32_t kAlways = PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | PWIN_STYLE_CLIPCHILDREN | PWIN_STYLE_SYSMENU;
  // The caption bits include the border bit, so this mask also catches a border standing alone, as
  // the cases without a title bar expect.
  constexpr uint32_t kFrameBits = PWIN_STYLE_CAPTION | PWIN_STYLE_THICKFRAME;
  struct Case {
    int16_t title_bar;
    int16_t option_204;
    int16_t size_code;
    int16_t icon_choice;
    uint32_t frame;  // the caption, border and sizing-frame bits
    int32_t icon;
  } cases[] = {
      {1, 0, 0, 0, PWIN_STYLE_CAPTION, 3},
      {1, 1, 2, 1, PWIN_STYLE_CAPTION | PWIN_STYLE_THICKFRAME, 4},
      {0, 1, 0, 2, PWIN_STYLE_BORDER, 5},
      {0, 1, 2, 0, PWIN_STYLE_THICKFRAME, 3},
      {0, 0, 0, 3, PWIN_STYLE_BORDER, 3},
      {0, 0, 2, 0, PWIN_STYLE_BORDER | PWIN_STYLE_THICKFRAME, 3},
      {1, 0, 1, 0, PWIN_STYLE_CAPTION, 3},  // only size code 2 is resizable
  };
  // Taken together, the cases say that a title bar gives the caption and size code 2 the sizing
  // frame. Without a title bar there is a plain border, unless option_204 and size code 2 are both
  // set, when the sizing frame stands alone. Icon choices 1 and 2 give icons 4 and 5, while 0 and
  // 3 give icon 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.title_bar << c.option_204 << c.size_code << c.icon_choice);
    node_set_attr(root_, NODE_ATTR_TITLE_BAR, c.title_bar);
    node_set_attr(root_, NODE_ATTR_MENU_BAR, c.option_204);
    node_set_attr(root_, NODE_ATTR_SCREEN_SIZE, c.size_code);
    node_set_attr(root_, NODE_ATTR_PACKAGE_TARGET, c.icon_choice);
    // Read back so that an option that was not stored stops the test here and does not show up
    // later as a puzzling style.
    ASSERT_EQ(node_get_attr(root_, NODE_ATTR_MENU_BAR), c.option_204);
    sim_show_window(0);
    WindowId w = sim_get_window();
    ASSERT_NE(w, 0u);
    uint32_t style = pwin_get_style(w);
    EXPECT_EQ(style & kAlways, kAlways);
    EXPECT_EQ(style & kFrameBits, c.frame);
    EXPECT_EQ(pwin_get_icon(w), c.icon);
    // Showing an existing window keeps it, so it must go before the next case for the new options
    // to be applied at creation.
    sim_destroy_window(0, 0);
  }
}

TEST_F(SimPieceTest, PlacingTellsTheMenuModuleTheSizeChanged) {
  sim_show_window(0);
  // The counter runs on across the program, and showing the window may raise it too, so it is read
  // after the show and compared by difference.
  int32_t before = exmenu_size_notices();
  sim_place_window(0);
  EXPECT_EQ(exmenu_size_notices(), before + 1);
  EXPECT_TRUE(pwin_is_visible(sim_get_window()));
}

// Role 0 opens the display editor. Role 5 depends on the icon's type, giving 105 for a decision,
// 106 for a wait and 123 for a display, and role 4 opens something for an interaction but nothing
// for a display.
TEST_F(SimPieceTest, AnObjectsRoleChoosesTheEditorOpened) {
  struct Case {
    int32_t type;
    int16_t role;
    int32_t kind;  // 0: nothing opened
  } cases[] = {
      {NODE_DISPLAY, 0, WND_KIND_DISPLAY},
      {NODE_INTERACTION, 0, WND_KIND_DISPLAY},
      {NODE_DISPLAY, 1, -2},
      {NODE_DISPLAY, 2, 104},
      {NODE_INTERACTION, 4, 104},
      {NODE_DISPLAY, 4, 0},
      {NODE_DECISION, 5, 105},
      {NODE_WAIT, 5, 106},
      {NODE_DISPLAY, 5, 123},
      {NODE_CALC, 10, 107},
      {NODE_DISPLAY, 3, 0},
      {NODE_DISPLAY, 11, 0},
  };
  // The editor is reached through a callback, and with none set the call answers 0 for an object
  // that would otherwise open one.
  sim_set_object_editor(nullptr);
  EXPECT_EQ(sim_edit_object_icon(add_engine_object(node_create(1, NODE_DISPLAY, "icon", 0), 0, 1, {10, 10, 50, 50})), 0)
      << "nothing opens without the engine";
  sim_set_object_editor(exsim_open_editor_for_object);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " role " << c.role);
    NodeId icon = node_create(1, c.type, "icon", 0);
    ASSERT_NE(icon, 0u);
    int32_t id = add_engine_object(icon, c.role, 1, {10, 10, 50, 50});
    NodeId sentinel = ndworld_node(1, NODE_ROOT);
    // Makes the root icon the last request. A case that opens nothing must still find it there;
    // otherwise the request of the case before could be mistaken for its own.
    wind_a_open(0, sentinel, 0);
    // The answer is only 1 or 0, whatever the kind, so the negative kind -2 counts as opened too.
    EXPECT_EQ(sim_edit_object_icon(id), c.kind ? 1 : 0);
    WindARequest asked = wind_a_last_request();
    if (c.kind) {
      EXPECT_EQ(asked.kind, c.kind);
      EXPECT_EQ(asked.icon, icon);
    } else {
      EXPECT_EQ(asked.icon, sentinel) << "nothing was asked for";
    }
  }
  // A member without the engine's part is nobody's icon.
  std::vector<uint8_t> plain = disptest::plain_record({0, 0, 5, 5}, DISPOBJ_ENGINE_FLAGS);
  int32_t id = dmlist_append(dispobj_presentation_list(), plain.data());
  EXPECT_EQ(exsim_open_editor_for_object(id), 0);
  EXPECT_EQ(exsim_open_editor_for_object(0x7FFFFFFF), 0);
}

TEST_F(SimPieceTest, AnOpenEditorIsBroughtToTheFront) {
  NodeId icon = node_create(1, NODE_DISPLAY, "shown", 0);
  int32_t id = add_engine_object(icon, 0, 1, {10, 10, 50, 50});
  PWinCreate create{};
  create.class_name = "SimPieceEditor";
  create.text = "editor";
  create.rect = {0, 0, 100, 100};
  create.visible = true;
  WindowId editor = pwin_create(create);
  // Registered under its kind and icon, the pair by which wind_a_open finds an editor that is
  // already open and returns it.
  wnd_register(editor, WND_KIND_DISPLAY, static_cast<int32_t>(icon));
  // Puts another window in front first, so that the editor can only be foremost because the call
  // raised it.
  pwin_bring_to_front(main_);
  EXPECT_EQ(wind_a_open(WND_KIND_DISPLAY, static_cast<int32_t>(icon), nullptr), editor);
  std::vector<WindowId> order = pwin_top_level_z_order();
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), editor);
  EXPECT_EQ(exsim_open_editor_for_object(id), 1);
  // The fixture destroys only the presentation and main windows, so the test's own editor has to
  // go here.
  wnd_destroy(editor);
}

TEST_F(SimPieceTest, UndoingADragMovesTheObjectBackAndForth) {
  NodeId icon = node_create(1, NODE_DISPLAY, "dragged", 0);
  int32_t id = add_engine_object(icon, 0, 7, {100, 100, 140, 120});
  sim_show_window(0);
  // Noting an object that did not move remembers nothing.
  with_object(id, [](DisplayObject* o) { exsim_note_object_moved(o); });
  // Answers 1 only while a move is remembered and its object still shows the same display. Here 0
  // means nothing is remembered; further down it means the object has gone on to a newer display.
  EXPECT_EQ(exsim_moved_object_unchanged(), 0);
  // The author drags it 60 to the right and 30 down.
  with_object(id, [](DisplayObject* o) { o->bounds = Rect{160, 130, 200, 150}; });
  // An icon edit the move must make undoable no longer.
  EditOperation added;
  added.kind = EDIT_ADDED;
  added.icon = icon;
  cmd_run_operation(&added);
  ASSERT_EQ(cmd_has_undo(), 1);
  // Cleared after the edit has run, so that the mark found below comes from noting the move.
  ndworld_set_dirty(1, 0);
  int32_t undo_clears = tbdo_undo_clears();
  with_object(id, [](DisplayObject* o) { exsim_note_object_moved(o); });
  EXPECT_EQ(ndworld_is_dirty(1), 1) << "the icon is marked changed";
  EXPECT_EQ(cmd_has_undo(), 0) << "the icons' Undo record is forgotten";
  EXPECT_EQ(tbdo_undo_clears(), undo_clears + 1);
  EXPECT_EQ(exsim_moved_object_unchanged(), 1);

  // Undo exchanges the two places. The object started at 100..140 by 100..120, centre 120, 110,
  // and was dragged to 160..200 by 130..150, centre 180, 140, so each call takes it to the other
  // centre.
  exsim_undo_move();
  EXPECT_EQ(centre_of(id).x, 120);
  EXPECT_EQ(centre_of(id).y, 110);
  with_object(id, [](DisplayObject* o) {
    EXPECT_EQ(o->bounds.right - o->bounds.left, 40);
    EXPECT_NE(o->erase_list, 0) << "the old and new places are repainted";
  });
  exsim_undo_move();  // a second undo makes the move again
  EXPECT_EQ(centre_of(id).x, 180);
  EXPECT_EQ(centre_of(id).y, 140);
  exsim_undo_move();
  EXPECT_EQ(centre_of(id).x, 120);

  // Once the icon shows a newer display, the move is no longer its own.
  with_object(id, [](DisplayObject* o) {
    ExObjectIdentity who{};
    ASSERT_TRUE(exobj_identity(o, &who));
    exobj_set_sequence(o, 8);
  });
  EXPECT_EQ(exsim_moved_object_unchanged(), 0);
  exsim_undo_move();
  EXPECT_EQ(centre_of(id).x, 120) << "nothing moved";
}

TEST_F(SimPieceTest, TheEngineLifecycleForgetsTheDrag) {
  ASSERT_EQ(ex_create_records(nullptr), 0);  // pausing and resuming need a run
  NodeId icon = node_create(1, NODE_DISPLAY, "dragged", 0);
  int32_t id = add_engine_object(icon, 0, 3, {0, 0, 20, 20});
  enum Event { kFreeze, kUnfreeze, kWindowGone };
  for (Event event : {kFreeze, kUnfreeze, kWindowGone}) {
    SCOPED_TRACE(event);
    // Starts each event from the opposite state: unfreezing begins paused and the others begin
    // running, so that the call under test really changes something.
    ex_set_running(event == kUnfreeze ? 0 : 1);
    sim_show_window(0);
    with_object(id, [](DisplayObject* o) {
      // Shifts the object 5 to the right of wherever the last pass left it, with extended_bounds
      // holding the place it came from, so every pass has a new move to note.
      o->extended_bounds = o->bounds;
      o->bounds = Rect{o->bounds.left + 5, o->bounds.top, o->bounds.right + 5, o->bounds.bottom};
      exsim_note_object_moved(o);
    });
    // Without a remembered drag the later check for 0 would pass whatever the event did.
    ASSERT_EQ(exsim_moved_object_unchanged(), 1);
    // Read after the note, because noting a move clears the toolbox undo by itself and would raise
    // the count.
    int32_t clears = tbdo_undo_clears();
    switch (event) {
      case kFreeze: ex_set_running(0); break;
      case kUnfreeze: ex_set_running(1); break;
      case kWindowGone:
        sim_destroy_window(0, 0);
        // The window is shown again so that the checks below run with one present, as they do for
        // the other two events.
        sim_show_window(0);
        break;
    }
    EXPECT_EQ(exsim_moved_object_unchanged(), 0);
    EXPECT_GT(tbdo_undo_clears(), clears) << "the toolbox undo goes with it";
  }
}

TEST_F(SimPieceTest, TheResponseAreasSurviveASavedState) {
  sim_show_window(0);
  exanswer_show_response_areas(2, 7);
  PresentationState state;
  exsim_save_state(&state);
  EXPECT_EQ(state.response_areas_mode, 2);
  EXPECT_EQ(state.response_areas_argument, 7);
  // Wipes the live mode and argument, so that the 2 and 7 read at the end can only have come from
  // the saved state.
  exanswer_show_response_areas(0, 0);
  exsim_restore_state(state);
  int32_t mode = 0, argument = 0;
  exanswer_get_response_areas(&mode, &argument);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(argument, 7);
}

}  // namespace
