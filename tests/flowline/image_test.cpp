// Editing displays in the running program: opening a display icon's
// graphics as toolbox objects, storing them under a new record number when
// the edit ends (or deleting the graphics of an emptied display), the
// alerts of a display that cannot be opened or stored, suspending and
// resuming, opening a second display, the toolbox's tool table and the
// toolbox window an author sees after a double click.
#include "flowline/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/version.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "core/record.h"
#include "engine/ex.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "flowline/maptest_util.h"
#include "flowline/maputil_mouse.h"
#include "flowline/obj2pig.h"
#include "flowline/objrect.h"
#include "flowline/pig2obj.h"
#include "flowline/tbdo.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/pigstrm.h"
#include "graphics/sim.h"
#include "graphics/tbobj.h"
#include "engine/task.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "tests/core/rmtest_util.h"
#include "tests/core/alert_util.h"

namespace {

// Button numbers for scripted alerts. Where a failed write offers two buttons, 1 means Try Again,
// so that test writes the bare number.
constexpr int32_t kImageTestContinue = 1;
constexpr int32_t kImageTestDiscard = 2;

// Builds a small piece and edits its displays through the same calls the program uses. Checks
// compare lists of object kinds, either from the list being edited or from the stored record
// converted back: 0 is a text, 1 a rectangle and 3 an oval.
class ImageEditTest : public maptest::MapPieceTest {
 protected:
  // The order of the icons matters: the run tests count on "Empty" being the first icon the run
  // meets and on "One" coming after it. "Stale" gets no graphics; its test adds a leftover
  // property.
  void build(NodeId root) override {
    piecebld_add(root, NODE_DISPLAY, "Empty");
    graphics(piecebld_add(root, NODE_DISPLAY, "One"), {Rect{10, 10, 60, 40}}, false);
    graphics(piecebld_add(root, NODE_DISPLAY, "Two"), {Rect{10, 10, 60, 40}}, true);
    piecebld_add(root, NODE_DISPLAY, "Stale");
    graphics(piecebld_add(root, NODE_INTERACTION, "Ask"), {Rect{5, 5, 25, 25}}, false);
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, piecebld_add(root, NODE_DISPLAY, "Sum")));
    ASSERT_TRUE(piecebld_embedded_text(&g, Rect{0, 0, 200, 20}, "Sum {2+3}"));
    ASSERT_TRUE(piecebld_graphics_end(&g));
  }
  // The oval is added after the rectangles and so lies above them, which is why "Two" reads as {1,
  // 3}. A failed ASSERT here leaves only this helper, not its caller.
  static void graphics(NodeId icon, const std::vector<Rect>& rects, bool oval) {
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, icon));
    for (const Rect& r : rects) ASSERT_TRUE(piecebld_rect(&g, r));
    if (oval) {
      ASSERT_TRUE(piecebld_oval(&g, Rect{70, 10, 120, 50}));
    }
    ASSERT_TRUE(piecebld_graphics_end(&g));
  }
  void TearDown() override {
    // The real functions go back first, so that an edit left open by a failed test is not ended
    // through a seam made to fail.
    image_set_seams(nullptr);
    tbtools_reset();
    image_end_editing();
    maptest::MapPieceTest::TearDown();
  }

  // The kinds of the objects of the edited list, bottom first.
  static std::vector<int32_t> edited_kinds() {
    DisplayList* list = tbwind_object_list();
    return list ? kinds_of(list) : std::vector<int32_t>{};
  }
  static std::vector<int32_t> kinds_of(DisplayList* list) {
    std::vector<int32_t> kinds;
    // A list without a block has no objects and is not locked. Elsewhere the member pointers are
    // used only between lock and unlock.
    if (!list->block || !dmlist_lock(list)) return kinds;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      // Objects without the shown flag stay out of the result even while their records are still
      // in the list.
      if (dispobj_of(m)->flags & DISPOBJ_SHOWN) kinds.push_back(objrect_object_type(dispobj_of(m)));
    }
    dmlist_unlock(list);
    return kinds;
  }
  // The kinds of the objects the icon's stored graphics hold.
  static std::vector<int32_t> stored_kinds(NodeId icon) {
    const uint16_t number = node_get_graphics_record(icon);
    // No record number gives an empty list, while a number whose record cannot be loaded gives
    // {-1}, so a lost record does not pass for an empty display.
    if (!number) return {};
    const RecordKey key = ndworld_key(1, number);
    MemHandle pig = record_load(key);
    if (!pig) return {-1};
    DisplayList list{};
    dmlist_init(&list);
    EXPECT_EQ(pig2obj_convert(pig, 1, &list, nullptr, 0), PIG_OK);
    record_release(key, 0);
    std::vector<int32_t> kinds = kinds_of(&list);
    // The kinds are read before this. The objects get their destroy message while the list still
    // holds them, and only then is its memory freed.
    dispobj_broadcast(&list, 0, DM_DESTROY, nullptr);
    dmlist_free(&list);
    return kinds;
  }
  // Adds a rectangle to the display being edited, as the rectangle tool does.
  static int32_t add_rectangle(const Rect& bounds) {
    ToolboxGraphicObject object{};
    dispobj_init_record(reinterpret_cast<uint8_t*>(&object), sizeof object, objrect_rect_proc, 0, bounds);
    PigDrawState state{};
    pigstrm_init_state(&state);
    object.style = state.style;
    return tbdo_add_object(reinterpret_cast<uint8_t*>(&object));
  }
  static void delete_all() {
    DisplayList* list = tbwind_object_list();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(dmlist_lock(list), nullptr);
    // The walk goes on from m after m was deleted, so it relies on the deletion leaving the record
    // in its place in the block.
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) tbdo_delete_object(m);
    dmlist_unlock(list);
  }
  static bool has_prop(NodeId icon, uint16_t tag) {
    uint16_t length = 0;
    return ndgroup_find_prop(icon, tag, &length) != nullptr;
  }
};

TEST_F(ImageEditTest, ClosingStoresTheShownObjectsUnderANewRecordOrDeletesTheGraphics) {
  struct Case {
    const char* icon;
    void (*edit)();
    std::vector<int32_t> opened;
    // Only "Stale" opens already modified: it has a first item property but no graphics, so
    // closing it untouched still has something to clean up.
    int32_t modified_at_open;
    std::vector<int32_t> stored;
    bool new_record;
  };
  // The rows build on each other. The second finds "Empty" as the first left it, without a record,
  // and the two rectangles stored in "One" are opened once more at the end of the test.
  const Case cases[] = {
      {"Empty", [] {}, {}, 0, {}, false},
      {"Empty", [] { add_rectangle(Rect{20, 20, 80, 50}); }, {}, 0, {1}, true},
      {"One", [] { add_rectangle(Rect{20, 20, 80, 50}); }, {1}, 0, {1, 1}, true},
      {"Two", delete_all, {1, 3}, 0, {}, false},
      {"Stale", [] {}, {}, 1, {}, false},
  };
  ASSERT_EQ(ndgroup_set_prop(icon("Stale"), IMAGE_FIRST_ITEM_PROPERTY, "x", 2), 0);
  // Gives "Two" a position, so that the check after the close can show it going away together with
  // the graphics.
  ASSERT_EQ(ndgroup_set_prop(icon("Two"), NODE_PROP_DISPLAY_POSITION, "\x0a\0\x0a\0", 4), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.icon) + " " + std::to_string(c.stored.size()));
    const NodeId display = icon(c.icon);
    const uint16_t old = node_get_graphics_record(display);
    ASSERT_EQ(image_open_display(display), 1);
    EXPECT_EQ(image_get_edited_icon(), display);
    EXPECT_TRUE(tbwind_is_toolbox_open());
    EXPECT_EQ(edited_kinds(), c.opened);
    EXPECT_EQ(image_is_modified(), c.modified_at_open);
    c.edit();
    ASSERT_EQ(image_close_display(), 1);
    EXPECT_EQ(image_get_edited_icon(), 0u);
    EXPECT_FALSE(tbwind_is_toolbox_open());
    const uint16_t now = node_get_graphics_record(display);
    EXPECT_EQ(stored_kinds(display), c.stored);
    if (c.new_record) {
      EXPECT_NE(now, old);
      EXPECT_NE(now, 0u);
      // "Empty" had no record before its rectangle was stored, so only "One" has an old record to
      // look for.
      if (old) {
        EXPECT_LE(record_get_size(ndworld_key(1, old)), 0) << "the old list is deleted";
      }
    } else if (c.stored.empty()) {
      EXPECT_EQ(now, 0u);
      EXPECT_FALSE(has_prop(display, NODE_PROP_DISPLAY_POSITION));
    }
  }
  EXPECT_FALSE(has_prop(icon("Stale"), IMAGE_FIRST_ITEM_PROPERTY)) << "the stale item is gone";
  // A text's embedded expression goes back into the first item property.
  const NodeId sum = icon("Sum");
  ASSERT_TRUE(has_prop(sum, IMAGE_FIRST_ITEM_PROPERTY));
  ASSERT_EQ(image_open_display(sum), 1);
  // Nothing was changed, so the mark is what makes the close store the display.
  image_mark_modified();
  ASSERT_EQ(image_close_display(), 1);
  EXPECT_TRUE(has_prop(sum, IMAGE_FIRST_ITEM_PROPERTY));
  // The expression takes the first slot again; a second property here would mean it had been added
  // beside the old one.
  EXPECT_FALSE(has_prop(sum, IMAGE_FIRST_ITEM_PROPERTY + 1));
  EXPECT_EQ(stored_kinds(sum), (std::vector<int32_t>{0}));
  // Opened again, the stored rectangles come back.
  ASSERT_EQ(image_open_display(icon("One")), 1);
  EXPECT_EQ(edited_kinds(), (std::vector<int32_t>{1, 1}));
}

// A conversion that fails: alert 44 names why, nothing stays edited, and
// the display the edit had erased stands again where it stood.
TEST_F(ImageEditTest, AFailedOpenShowsAlert44AndTheDisplayAgain) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {14, "Unable to edit this display because the display has too many objects."},
      {21, "Unable to edit this display because the display has too many objects."},
      {15, "Unable to edit this display because an error occured when reading the icon (probably bad data)."},
  };
  // Static, because a lambda used as a plain function pointer cannot capture; it reads the code of
  // the current row from here.
  static int32_t g_code = 0;
  // The returned table is the starting point: one entry is replaced, and the change takes effect
  // when the table is passed back.
  ImageSeams failing = image_set_seams(nullptr);
  failing.read_list = [](MemHandle, int32_t, DisplayList*, const Point*, WindowId) { return g_code; };
  sim_show_window(0);
  const NodeId display = icon("One");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The display has to be on show before the attempt, or there would be nothing to erase and put
    // back. Its rectangle is kept for the comparison afterwards.
    ASSERT_NE(exdisp_show_display(display, 0), 0);
    Rect before{};
    ASSERT_EQ(exobj_get_object_rect(display, EXOBJ_ROLE_DISPLAY, &before), 1);
    g_code = c.code;
    image_set_seams(&failing);
    // The answer is queued before the call, since the alert comes up and is answered inside
    // image_open_display.
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, kImageTestContinue);
    EXPECT_EQ(image_open_display(display), 0);
    EXPECT_EQ(alerttest::last_alert_text(), c.text);
    EXPECT_EQ(image_get_edited_icon(), 0u);
    EXPECT_FALSE(tbwind_is_toolbox_open());
    EXPECT_EQ(exobj_layer_mode(), 0) << "the base layer is out of edit mode";
    Rect after{};
    EXPECT_EQ(exobj_get_object_rect(display, EXOBJ_ROLE_DISPLAY, &after), 1) << "the display is shown again";
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // The display opens once the conversion works.
    image_set_seams(nullptr);
    // Opening with the real conversion shows that the failure left nothing behind, and closing
    // again lets the next row start with no edit.
    ASSERT_EQ(image_open_display(display), 1);
    EXPECT_EQ(edited_kinds(), (std::vector<int32_t>{1}));
    ASSERT_EQ(image_close_display(), 1);
  }
  // A toolbox window that cannot be made: alert 44 with the text of error
  // 8, after the base layer went into edit mode.
  ASSERT_NE(exdisp_show_display(display, 0), 0);
  pwin_unregister_class(TBWIND_CLASS_NAME);
  PWinClass refusing{};
  refusing.name = TBWIND_CLASS_NAME;
  refusing.proc = [](WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) -> int32_t {
    // Answering -1 to the create message makes the window's creation fail; the other messages get
    // the default handling.
    return message == MSG_CREATE ? -1 : pwin_default_proc(window, message, wparam, lparam);
  };
  ASSERT_TRUE(pwin_register_class(refusing));
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, kImageTestContinue);
  EXPECT_EQ(image_open_display(display), 0);
  // With the refusing class gone the toolbox can register its own again, which the last open of
  // this test needs.
  pwin_unregister_class(TBWIND_CLASS_NAME);
  EXPECT_EQ(alerttest::last_alert_text(), std::string("Unable to edit this display because ") + oserr_get_text(8) + ".");
  EXPECT_EQ(image_get_edited_icon(), 0u);
  EXPECT_EQ(exobj_layer_mode(), 0) << "the base layer is out of edit mode";
  EXPECT_EQ(exobj_has_object(display, EXOBJ_ROLE_DISPLAY), 1) << "the display is shown again";
  ASSERT_EQ(image_open_display(display), 1) << "the toolbox's own class comes back";
}

TEST_F(ImageEditTest, StoreFailuresKeepTheEditOrTheOldGraphics) {
  const NodeId display = icon("One");
  const uint16_t old = node_get_graphics_record(display);
  ImageSeams failing = image_set_seams(nullptr);
  // Alert 54: the objects cannot be converted; the edit stays open.
  failing.write_list = [](DisplayList*, int32_t, int32_t) -> MemHandle { return 0; };
  image_set_seams(&failing);
  ASSERT_EQ(image_open_display(display), 1);
  add_rectangle(Rect{30, 30, 50, 50});
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, kImageTestContinue);
  EXPECT_EQ(image_close_display(), 0);
  // rfind with position 0 only tests whether the text begins this way; what follows in the alert
  // is left open.
  EXPECT_EQ(alerttest::last_alert_text().rfind("Unable to close this display because there is not enough memory.", 0),
            0u);
  EXPECT_EQ(image_get_edited_icon(), display);
  EXPECT_TRUE(tbwind_is_toolbox_open());
  EXPECT_EQ(edited_kinds(), (std::vector<int32_t>{1, 1}));
  // Saving stores it and opens it again.
  image_set_seams(nullptr);
  // The save stores the open edit, now with the real conversion, and the icon is being edited
  // again afterwards under a new record number.
  ASSERT_EQ(save_save_world(1, 1, 0, 0, 0), 0);
  ASSERT_EQ(image_get_edited_icon(), display);
  const uint16_t saved = node_get_graphics_record(display);
  EXPECT_NE(saved, old);
  // Alert 92: the new record cannot be written; Try Again, then Discard.
  failing = image_set_seams(nullptr);
  // Here the conversion works and the write of its result fails, so a different alert appears and
  // the author may give up the changes.
  failing.write_record = [](RecordKey, MemHandle, int32_t) -> ErrorCode { return 112; };
  image_set_seams(&failing);
  add_rectangle(Rect{30, 30, 50, 50});
  ndworld_set_dirty(1, 0);
  uint32_t stamp = 0;
  ASSERT_TRUE(node_get_change_stamp(display, &stamp));
  // A known stamp makes a change mark visible: if the discarded close had marked the icon, the
  // value read at the end would not be 1. The read before it only shows that the icon has a stamp.
  node_set_change_stamp(display, 1);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  // The first answer repeats the write, which fails again, and the second closes without storing.
  // An empty queue afterwards proves that both questions were asked.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, kImageTestDiscard);
  EXPECT_EQ(image_close_display(), 1);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "asked twice";
  EXPECT_EQ(alerttest::last_alert_text().rfind("Unable to close this display because ", 0), 0u);
  EXPECT_EQ(node_get_graphics_record(display), saved);
  // The rectangle added after the save is lost; the two that the save stored are still there.
  EXPECT_EQ(stored_kinds(display), (std::vector<int32_t>{1, 1}));
  ASSERT_TRUE(node_get_change_stamp(display, &stamp));
  EXPECT_EQ(stamp, 1u) << "no change mark";
}

TEST_F(ImageEditTest, SuspensionsAndASecondDisplay) {
  const NodeId one = icon("One");
  const NodeId two = icon("Two");
  ASSERT_EQ(image_open_display(one), 1);
  // Palette updates serve as a count of toolbox openings, and the steps are measured against this
  // starting value.
  const int32_t opened = tbwind_palette_updates();
  struct Step {
    const char* what;
    bool suspend;
    int32_t result;
    NodeId edited;
    // Counted from the start of the steps and not for each step, so the last row still expects 1
    // although it opens nothing.
    int32_t opens;
  };
  // The suspensions outstanding after each row are 1, 2, 1, 0 and 0. A resume answers 1 only when
  // it takes the count to zero and the edit comes back.
  const std::vector<Step> steps = {
      {"first suspension ends the edit", true, 1, 0, 0},
      {"a nested one only counts", true, 1, 0, 0},
      {"inner resume", false, 0, 0, 0},
      {"last resume edits the icon again", false, 1, one, 1},
      {"nothing left to resume", false, 0, one, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.suspend ? image_suspend_editing() : image_resume_editing(), step.result);
    EXPECT_EQ(image_get_edited_icon(), step.edited);
    EXPECT_EQ(tbwind_palette_updates() - opened, step.opens);
  }
  // A second display stores the first.
  add_rectangle(Rect{30, 30, 50, 50});
  // No close is called in between: opening "Two" stores "One" with the rectangle just added.
  ASSERT_EQ(image_open_display(two), 1);
  EXPECT_EQ(image_get_edited_icon(), two);
  EXPECT_EQ(stored_kinds(one), (std::vector<int32_t>{1, 1}));
  // When the first cannot be stored, the second is not opened.
  ImageSeams failing = image_set_seams(nullptr);
  failing.write_list = [](DisplayList*, int32_t, int32_t) -> MemHandle { return 0; };
  image_set_seams(&failing);
  // The change to "Two" makes a store necessary before "One" can open, and that store is the one
  // that fails.
  add_rectangle(Rect{30, 30, 50, 50});
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, kImageTestContinue);
  EXPECT_EQ(image_open_display(one), 0);
  EXPECT_EQ(image_get_edited_icon(), two);
  EXPECT_EQ(stored_kinds(one), (std::vector<int32_t>{1, 1}));
}

TEST_F(ImageEditTest, ToolSelectionAndTheToolMessages) {
  ToolEvent outside{};
  // Valid tool numbers end just below the count, so this is the first one outside the table.
  outside.tool = TBTOOLS_COUNT;
  EXPECT_EQ(tbtools_send_tool_message(&outside, TOOL_CLICK), 0) << "tool 9 is no tool";
  EXPECT_EQ(tbtools_select_tool(TBTOOLS_RECTANGLE), 0) << "no toolbox";
  ASSERT_EQ(image_open_display(icon("One")), 1);
  static int32_t g_refuse_activate = 0;
  static int32_t g_refuse_deactivate = 0;
  // A nonzero answer to the activate or deactivate message is a refusal. The two switches are
  // static so that the handler can be a plain function pointer.
  const ToolHandler refusing = [](ToolEvent* event, int32_t message) {
    if (message == TOOL_ACTIVATE) return g_refuse_activate;
    if (message == TOOL_DEACTIVATE) return g_refuse_deactivate;
    return tbtools_default_tool(event, message);
  };
  tbtools_set_handler(TBTOOLS_OVAL, refusing);
  struct Case {
    const char* what;
    int32_t tool;
    int32_t refuse_activate;
    int32_t refuse_deactivate;
    // 1 means the tool is current, whether newly chosen or already so; 2 means the new tool
    // refused; 0 means the current one would not stop.
    int32_t answer;
    int16_t current;
  };
  // Each row starts from the tool the row before left current. The oval tool is first refused as
  // the new tool, then accepted, and in the fifth row it is the one that will not stop, so the
  // line tool has to wait for the sixth.
  const Case cases[] = {
      {"the rectangle tool becomes current", TBTOOLS_RECTANGLE, 0, 0, 1, TBTOOLS_RECTANGLE},
      {"already current", TBTOOLS_RECTANGLE, 0, 0, 1, TBTOOLS_RECTANGLE},
      {"the new tool refuses", TBTOOLS_OVAL, 1, 0, 2, TBTOOLS_RECTANGLE},
      {"the oval tool agrees", TBTOOLS_OVAL, 0, 0, 1, TBTOOLS_OVAL},
      {"the current tool refuses to stop", TBTOOLS_LINE, 0, 1, 0, TBTOOLS_OVAL},
      {"and then agrees", TBTOOLS_LINE, 0, 0, 1, TBTOOLS_LINE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_refuse_activate = c.refuse_activate;
    g_refuse_deactivate = c.refuse_deactivate;
    EXPECT_EQ(tbtools_select_tool(c.tool), c.answer);
    EXPECT_EQ(tbtools_current_tool(), c.current);
  }
  EXPECT_EQ(image_close_display(), 1);
  EXPECT_EQ(tbtools_current_tool(), TBTOOLS_POINTER) << "the pointer tool after the edit";

  struct Answer {
    int32_t message;
    int32_t argument;
    int32_t answer;
  };
  // A space deselects: with nothing selected nothing changed, and the answer is 0.
  const Answer answers[] = {{TOOL_CLICK, 0, 1},     {TOOL_DOUBLE_CLICK, 0, 1}, {TOOL_ACTIVATE, 0, 0},
                            {TOOL_CHAR, ' ', 0},    {TOOL_CHAR, 'a', 0},       {TOOL_PEN_SIZED, 0, 1},
                            {TOOL_CONSTRAINT_KIND, 0, 1}, {TOOL_IS_EDITING, 0, 0}, {TOOL_END_EDIT, 0, 0}};
  // The default handler is called directly, with no display open. Its 0 for the activate message
  // is consent, as in the handler above.
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.message);
    ToolEvent event{};
    event.tool = TBTOOLS_TEXT;
    event.argument = a.argument;
    EXPECT_EQ(tbtools_default_tool(&event, a.message), a.answer);
  }
}

// A display whose content is a library icon's: one placeholder, locked to
// the pointer tool, never written; the placeholder's last place is where
// the display stands.
TEST_F(ImageEditTest, ALinkedDisplayShowsOnePlaceholderAndIsNeverWritten) {
  // The library is first built as an ordinary file under number 9, saved and closed, and then
  // opened again through the library calls, which give it a number of their own.
  const rmtest::Spec spec(dir_ / "lib.kvl");
  ASSERT_EQ(ndworld_open_file(9, spec, version_stamp_handler, VERSION_KIND_LIBRARY), 0);
  const NodeId pic = node_create(9, NODE_DISPLAY, "Picture", 0);
  ASSERT_NE(pic, 0u);
  ASSERT_EQ(node_link_at(pic, ndworld_node(9, NODE_LIBRARY_ROOT), 2, 1), 1);
  ASSERT_EQ(ndlib_set_link_name(pic, "Pic"), 1);
  graphics(pic, {Rect{0, 0, 40, 30}}, false);
  ASSERT_EQ(ndworld_save(9, 0), 0);
  ASSERT_EQ(ndworld_close_file(9), 0);
  const int32_t library = clib_open_library_file(spec);
  ASSERT_NE(library, 0);
  const NodeId shown = icon("Empty");
  // The piece needs its link table before a link can be added to it.
  ASSERT_EQ(clib_ensure_link_table(1), 1);
  LibraryLink entry{};
  // The entry holds the icon's index within the library and not its full id.
  entry.icon = static_cast<int16_t>(ndworld_node_index(cllibs_find_icon_by_link_name(library, NODE_DISPLAY, "Pic")));
  entry.type = NODE_DISPLAY;
  const int32_t link = clib_find_or_add_link(1, &entry, "Pic", library);
  ASSERT_NE(link, 0);
  ndlib_set_link(shown, link);
  // From here "Empty" draws its content from the library's icon. The content's record number is
  // kept to show later that the edit did not replace it.
  const NodeId content = clib_resolve_icon(shown);
  const uint16_t content_record = node_get_graphics_record(content);
  ASSERT_NE(content_record, 0u);

  static int32_t g_writes = 0;
  ImageSeams counting = image_set_seams(nullptr);
  // The seam counts and then converts as usual, so a write that should not happen would go through
  // and show up in the count, not as a failure.
  counting.write_list = [](DisplayList* list, int32_t file, int32_t flags) {
    ++g_writes;
    return obj2pig_convert(list, file, flags);
  };
  image_set_seams(&counting);
  ASSERT_EQ(image_open_display(shown), 1);
  EXPECT_EQ(tbwind_is_locked(), 1);
  DisplayList* list = tbwind_object_list();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(dmlist_lock(list), nullptr);
  uint8_t* only = dmlist_first(list);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(dmlist_next(only), nullptr) << "one placeholder";
  EXPECT_EQ(dispobj_of(only)->size, IMAGE_PLACEHOLDER_SIZE);
  // The placeholder is as wide as the library's picture, 40 for the rectangle from 0 to 40.
  EXPECT_EQ(dispobj_of(only)->bounds.right - dispobj_of(only)->bounds.left, 40);
  const Rect was = dispobj_of(only)->bounds;  // the author moved it
  // Both corners shift by (7, 9), so the size stays the same and only the place changes. The new
  // corner is noted before the list is unlocked.
  dispobj_of(only)->bounds = Rect{was.left + 7, was.top + 9, was.right + 7, was.bottom + 9};
  const Point moved{dispobj_of(only)->bounds.left, dispobj_of(only)->bounds.top};
  dmlist_unlock(list);
  // Without the mark a close that writes nothing would prove little; with it, the missing write
  // comes from the link.
  image_mark_modified();
  // The same answer as when a new tool refuses.
  EXPECT_EQ(tbtools_select_tool(TBTOOLS_RECTANGLE), 2) << "no tool but the pointer";
  EXPECT_EQ(tbtools_current_tool(), TBTOOLS_POINTER);
  ASSERT_EQ(image_close_display(), 1);
  EXPECT_EQ(g_writes, 0) << "no display list written";
  EXPECT_EQ(node_get_graphics_record(content), content_record);
  EXPECT_EQ(node_get_graphics_record(shown), 0u) << "nothing of its own";
  // This call follows the link to the library's record, while the call before it reads only the
  // icon's own number, which is still 0.
  EXPECT_EQ(clib_get_graphics_record(shown), content_record);
  Rect now{};
  ASSERT_EQ(exobj_get_object_rect(shown, EXOBJ_ROLE_DISPLAY, &now), 1);
  EXPECT_EQ(now.left, moved.x);
  EXPECT_EQ(now.top, moved.y);
}

// As an author does it: a double click on the Display icon in its map opens
// it with the toolbox; a rectangle drawn, the display closed, the piece
// saved and opened again, the display holds the rectangle.
TEST_F(ImageEditTest, ADoubleClickOpensTheDisplayAndItsRectangleIsSaved) {
  const NodeId display = icon("Empty");
  ASSERT_EQ(maputil_open_icon(display, 0, 0, 0), 1);
  EXPECT_EQ(image_get_edited_icon(), display);
  // The toolbox window is registered in the window list under the id of the display it edits.
  const WindowId toolbox = wnd_find(WND_KIND_DISPLAY, static_cast<int32_t>(display));
  ASSERT_NE(toolbox, 0u);
  PPoint size{};
  ASSERT_TRUE(wnd_get_client_size(toolbox, &size));
  EXPECT_EQ(size.x, TBWIND_CLIENT_WIDTH);
  EXPECT_EQ(size.y, TBWIND_CLIENT_HEIGHT);
  EXPECT_NE(tbwind_layer_id(), 0);
  ASSERT_NE(add_rectangle(Rect{40, 40, 140, 90}), 0);
  // Ends the edit through the toolbox window's own request and not by calling image_close_display.
  ASSERT_TRUE(tbwind_request_end());
  EXPECT_EQ(image_get_edited_icon(), 0u);
  ASSERT_NO_FATAL_FAILURE(save_close_reopen());
  // Looked up by title again, because the piece was closed and read back from its file.
  const NodeId again = icon("Empty");
  EXPECT_EQ(stored_kinds(again), (std::vector<int32_t>{1}));
  ASSERT_EQ(maputil_open_icon(again, 0, 0, 0), 1);
  EXPECT_EQ(edited_kinds(), (std::vector<int32_t>{1}));
}

}  // namespace

namespace {

// The author's run waits while a display is edited: nothing of the run is
// drawn over the objects being edited, and closing the edit lets it go on.
class ImageRunTest : public ImageEditTest {
 protected:
  // Each turn gives the engine one step and then handles the waiting window messages. The number
  // of turns is fixed, so the tests use 50 both to let the run get somewhere and to show that it
  // does not move.
  static void idle(int32_t steps) {
    for (int32_t n = 0; n < steps; ++n) {
      ex_idle_step(TASK_ALL);
      pwin_pump();
    }
  }
  static bool engine_shows(NodeId display) { return exobj_has_object(display, EXOBJ_ROLE_DISPLAY) != 0; }
};

TEST_F(ImageRunTest, OpenedFromTheMapTheRunWaitsAndTheWindowGoesWithTheEdit) {
  // Takes away the run's window but not the run, so opening the display has to make a window of
  // its own, and the end of the edit has one to remove.
  ASSERT_EQ(sim_destroy_window(0, 0), 1);
  ASSERT_TRUE(ex_is_started());
  const NodeId one = icon("One");
  ASSERT_EQ(maputil_open_icon(one, 0, 0, 0), 1);
  ASSERT_NE(sim_get_window(), 0u);
  EXPECT_EQ(exkernel_is_frozen(), 1);
  idle(50);
  EXPECT_FALSE(engine_shows(one)) << "the run did not step on to the edited display";
  EXPECT_EQ(edited_kinds(), (std::vector<int32_t>{1}));
  ASSERT_TRUE(tbwind_request_end());
  EXPECT_EQ(sim_get_window(), 0u) << "the window opened for the edit goes with it";
  EXPECT_EQ(exkernel_is_frozen(), 1) << "with no window the run stays where it waited";
}

TEST_F(ImageRunTest, AnEmptyDisplayTheRunMeetsOpensItsEditorAndTheRunGoesOnAfterIt) {
  sim_show_window(0);
  idle(50);
  const NodeId empty = icon("Empty");
  // Nothing was clicked: the run reached the icon, found no graphics and opened the editor itself.
  ASSERT_EQ(image_get_edited_icon(), empty) << "the first icon is empty";
  EXPECT_EQ(exkernel_is_frozen(), 1);
  // More turns while the edit is open; the run must still be at the same icon afterwards.
  idle(50);
  EXPECT_EQ(exkernel_current_icon(), empty) << "waiting at the empty display";
  EXPECT_FALSE(engine_shows(icon("One")));
  ASSERT_NE(add_rectangle(Rect{20, 20, 80, 50}), 0);
  ASSERT_TRUE(tbwind_request_end());
  // Unlike the window in the test before, this one was there before the edit, so it outlives it
  // and the run can go on in it.
  EXPECT_NE(sim_get_window(), 0u) << "the run's window stays";
  EXPECT_EQ(exkernel_is_frozen(), 0);
  idle(50);
  EXPECT_TRUE(engine_shows(empty)) << "the run shows what the author drew";
  EXPECT_TRUE(engine_shows(icon("One"))) << "and goes on";
}

}  // namespace
