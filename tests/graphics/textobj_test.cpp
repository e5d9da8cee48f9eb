// Text objects: bounds with and without a scroll bar, the minimum width,
// and the update lists after an edit, laid out with the test face.
#include "graphics/textobj.h"

#include <gtest/gtest.h>

#include <vector>

#include "../text/edtest_util.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edstyle.h"
#include "../core/rmtest_util.h"
#include "core/record.h"
#include "text/edpack.h"
#include "graphics/pigapi.h"
#include "graphics/rlist.h"
#include "model/node.h"
#include "pigtest_util.h"
#include "core/message.h"
#include "core/set.h"
#include "graphics/hooks.h"
#include "shell/hookfill.h"
#include "flowline/image.h"
#include "graphics/tbedit.h"
#include "flowline/tbdo.h"
#include "platform/pmodal.h"
#include "shell/therm.h"
#include "tests/shell/thermtest_util.h"
#include "platform/pcaret.h"
#include "platform/pdc.h"
#include "simtest_util.h"

namespace {

// The icon that the replaced edited_icon service answers with. It is at namespace scope because
// the lambda that reads it captures nothing.
NodeId g_textobj_edited = 0;


// The fixture keeps one object at a time: record_ holds the bytes of its display record, object()
// finds the object in them, and make() builds the object together with its editor. The editor is
// reached only through the record, so DM_DESTROY has to run before the bytes are overwritten or
// the fixture goes away.
class TextObjTest : public edtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    dispobj_set_presentation_area({0, 0, 2000, 2000});
    face_ = style(12);
    // With no first indent a line starts at the style's left indent alone, which is where the hit
    // test below expects the text: 10 + 5 = 15.
    txtstyle_set_first_indent(face_, kFile, 0);
  }
  void TearDown() override {
    // The record is empty when a test never called make(), so that is checked before object()
    // looks into it. The editor goes before the base class takes down what it was created in.
    if (!record_.empty() && textobj_data(object())->editor) textobj_proc(object(), DM_DESTROY, nullptr);
    EditorTest::TearDown();
  }
  // The pointer leads into record_'s own storage. After another make() the same bytes hold a
  // different object, so an older pointer no longer stands for the old one.
  DisplayObject* object() { return dispobj_of(record_.data()); }

  // A text object over the display rectangle holding the text in the test
  // face (16-pixel characters: each line 22 pixels high).
  DisplayObject* make(const std::string& text, const Rect& display, int16_t mode = ED_DRAW_OPAQUE) {
    // An earlier object's editor is destroyed first, since the next line wipes the record that
    // holds its only handle.
    if (!record_.empty() && textobj_data(object())->editor) textobj_proc(object(), DM_DESTROY, nullptr);
    // Zero bytes give the erase and redraw lists, the editor handle and the scrolling state a
    // known start.
    record_.assign(TEXTOBJ_RECORD_SIZE, 0);
    dispobj_init_record(record_.data(), TEXTOBJ_RECORD_SIZE, textobj_proc, DISPOBJ_ENGINE_FLAGS, display);
    // The layout rectangle shares three edges with the display rectangle, but its bottom is far
    // below, so text may run on past the display: 30 lines need 660 pixels where the display
    // offers 20.
    MemHandle e = ed_create({display.left, display.top, display.right, 32000}, display, kFile, 0);
    EXPECT_NE(e, 0u);
    ed_insert_text(e, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    ed_set_draw_mode(e, mode);
    // A single run from 0 to the end puts the whole text in face_. The length is narrowed to 16
    // bits, so the text has to stay below 32768 characters.
    ed_append_run(e, EditRun{0, static_cast<int16_t>(text.size()), face_, ED_RUN_STYLE, 0});
    // The run was added after the text, so the line index is invalidated before the relayout
    // measures the lines in the new style.
    edstyle_invalidate_line_index(e);
    ed_relayout(e, 0, nullptr, 0, 1, 0);
    textobj_data(object())->editor = e;
    // This must be set before the bounds are, because textobj_set_bounds then replaces the
    // requested height by that of the text: a display from 20 to 40 with three lines ends at 86.
    textobj_data(object())->follows_text = 1;
    EXPECT_EQ(textobj_set_bounds(object(), display), 0);
    return object();
  }
  // Asks the object by message instead of reading its field. The two agree for a plain field and
  // differ for a scrolling one, where the answer takes in the frame and the bar.
  Rect bounds_message() {
    DisplayMessageBlock b{};
    textobj_proc(object(), DM_GET_BOUNDS, &b);
    return b.rect;
  }
  // The edges as a vector, which EXPECT_EQ can compare and print in one go.
  static std::vector<int32_t> v(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

  int32_t face_ = 0;
  std::vector<uint8_t> record_;
};

TEST_F(TextObjTest, BoundsWithAndWithoutAScrollBar) {
  DisplayObject* o = make("one\rtwo\rthree", {10, 20, 210, 40});
  EXPECT_EQ(v(o->bounds), (std::vector<int32_t>{10, 20, 210, 20 + 3 * 22})) << "a plain field follows its text";
  EXPECT_EQ(v(bounds_message()), v(o->bounds));
  // Scrolling and following the text exclude each other: turning the bar on clears follows_text
  // and widens the bounds to the right by the bar.
  textobj_set_scrolling(o, 1);
  EXPECT_EQ(+textobj_data(o)->follows_text, 0);
  EXPECT_EQ(+o->bounds.right, 210 + TEXTOBJ_SCROLLBAR_WIDTH);
  Rect display{};
  edutil_get_display_rect(textobj_data(o)->editor, &display);
  const Rect frame = bounds_message();
  // The frame lies one pixel outside the display rectangle, so the reported bounds start one pixel
  // before it, and on the right the bar's width comes on top of that pixel.
  EXPECT_EQ(frame.left, display.left - 1) << "a framed field";
  EXPECT_EQ(frame.top, display.top - 1);
  EXPECT_EQ(frame.right, display.right + 1 + TEXTOBJ_SCROLLBAR_WIDTH) << "with room for the bar";
  // Turning the bar off takes its width away again: the right edge returns to 210 and the message
  // gives the plain bounds once more.
  textobj_set_scrolling(o, 0);
  EXPECT_EQ(+o->bounds.right, 210);
  EXPECT_EQ(v(bounds_message()), v(o->bounds));
}

// The layout rectangle keeps its offsets from the bounds; bounds at an end
// of the 32-bit range make offsets that are combined in 64 bits and held.
TEST_F(TextObjTest, OffsetsFromBoundsAtTheEndsOfThe32BitRangeAreHeld) {
  DisplayObject* o = make("x", {10, 20, 210, 40});
  // The extreme values are written straight into the record, so that the next call has to work out
  // the layout's offsets from them.
  o->bounds = Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  ASSERT_EQ(textobj_set_bounds(o, {10, 20, 210, 40}), 0);
  Rect layout{};
  edutil_get_layout_rect(textobj_data(o)->editor, &layout);
  // The offset is 10 - INT32_MIN = 2147483658, and adding the new left edge of 10 gives
  // 2147483668. That is past the 32-bit range, so it is held at 2147483647; the top edge passes
  // the limit the same way.
  EXPECT_EQ(layout.left, INT32_MAX);
  EXPECT_EQ(layout.top, INT32_MAX);
  // The right edge fits and is not held: 210 - INT32_MAX is the offset, and the new right edge
  // adds another 210, hence 420 - INT32_MAX.
  EXPECT_EQ(layout.right, static_cast<int32_t>(420 - int64_t{INT32_MAX}));
  EXPECT_EQ(o->bounds.left, 10);
}

TEST_F(TextObjTest, BoundsAreAtLeastTwentyWide) {
  DisplayObject* o = make("x", {10, 20, 210, 40});
  ASSERT_EQ(textobj_set_bounds(o, {50, 20, 60, 40}), 0);
  EXPECT_EQ(o->bounds.right - o->bounds.left, TEXTOBJ_MINIMUM_WIDTH);
  // Back to 200 wide, so that the check after the message cannot pass on the width left by the
  // direct call.
  ASSERT_EQ(textobj_set_bounds(o, {50, 20, 250, 40}), 0);
  DisplayMessageBlock b{};
  b.rect = {50, 20, 55, 40};
  // The message path keeps the same minimum: 5 pixels are asked for and 20 are given.
  textobj_proc(o, DM_SET_BOUNDS, &b);
  EXPECT_EQ(o->bounds.right - o->bounds.left, TEXTOBJ_MINIMUM_WIDTH);
}

TEST_F(TextObjTest, AnOpaqueFieldThatGetsShorterErasesDownToItsOldBottom) {
  DisplayObject* o = make("one\rtwo\rthree", {10, 20, 210, 40});
  // Taken before the edit, since the relayout overwrites the bounds: three lines end at 86.
  const int32_t old_bottom = o->bounds.bottom;
  MemHandle e = textobj_data(o)->editor;
  {
    // The lock lives in its own block, so it is released before ed_delete_selection works on the
    // same editor.
    EdLock r(e);
    // Character 3 is the first return and 13 the end of the text, so deleting this range leaves
    // "one", a single line.
    r->selection_start = 3, r->selection_end = 13;
  }
  ed_delete_selection(e);
  textobj_relayout(o, 0);
  EXPECT_EQ(+o->bounds.bottom, 20 + 22);
  Rect erased{};
  ASSERT_TRUE(rlist_get_bounds(o->erase_list, &erased)) << "the shorter field is erased";
  // The field now ends at 42, but the erased area has to reach 86, or the two deleted lines would
  // stay on the screen.
  EXPECT_EQ(erased.bottom, old_bottom);
  EXPECT_EQ(o->redraw_list, 0u);

  // Growing again only redraws.
  o->erase_list = 0;
  ed_insert_text(e, reinterpret_cast<const uint8_t*>("\rtwo"), 4);
  textobj_relayout(o, 0);
  EXPECT_EQ(+o->bounds.bottom, 20 + 2 * 22);
  EXPECT_EQ(o->erase_list, 0u);
  EXPECT_NE(o->redraw_list, 0u);
}

TEST_F(TextObjTest, ATransparentFieldHitsOnlyOnItsCharacters) {
  DisplayObject* o = make("ab", {10, 20, 210, 40}, ED_DRAW_TRANSPARENT);
  DisplayMessageBlock b{};
  // The point is three pixels right of where the text starts, so it falls on the first character.
  b.x = 18, b.y = 25;  // the default style's left indent puts the text at 15
  EXPECT_EQ(textobj_proc(o, DM_HIT, &b), -1);
  EXPECT_EQ(b.pointer, o);
  // Cleared so that the object pointer of the hit does not linger in the block for the next
  // question.
  b = {};
  b.x = 150, b.y = 25;
  EXPECT_EQ(textobj_proc(o, DM_HIT, &b), 0) << "inside the bounds, beside the text";
  // This destroys the transparent object and builds an opaque one with the same text and
  // rectangle. The block still holds x = 150, the point that has just been a miss.
  DisplayObject* opaque = make("ab", {10, 20, 210, 40});
  EXPECT_EQ(textobj_proc(opaque, DM_HIT, &b), -1) << "an opaque field hits all over";
}

// One icon's graphics rewritten: a plain field becomes as tall as its text,
// everything else stays as it was.
TEST_F(TextObjTest, ReformattingOneIcon) {
  const NodeId icon = node_create(kFile, NODE_DISPLAY, "Shown", 0);
  ASSERT_NE(icon, 0u);
  // The icon needs a graphics record before its key can be formed from the file and the record
  // number.
  const uint16_t number = node_ensure_graphics_record(icon);
  ASSERT_NE(number, 0u);
  const RecordKey key = ndworld_key(kFile, number);
  DisplayObject* o = make("one line", {10, 20, 210, 40});
  MemHandle e = textobj_data(o)->editor;
  // Without this there would be nothing to shrink: make() has already fitted the field to its
  // line.
  edutil_set_display_rect(e, {10, 20, 210, 120});  // taller than its one line
  int32_t size = 0;
  // The packed block belongs to the caller, who frees it once it has been written to the list.
  MemHandle block = textobj_pack(o, &size);
  ASSERT_NE(block, 0u);
  pigtest::Writer w(kFile);
  // A shape in front of the text shows whether the rewrite carries the other elements over in
  // their old place.
  pigapi_write_rect(w, Rect{0, 0, 5, 5});
  ASSERT_EQ(pigapi_write_text(w, Rect{10, 20, 210, 120}, block, size), PIG_OK);
  pmem_free(block);
  const pigtest::Bytes before = w.close();
  ASSERT_EQ(rmtest::put(key, std::string(before.begin(), before.end())), 0);

  ASSERT_EQ(textobj_reformat_icon(icon, TEXTOBJ_REFORMAT_FONT), 1);
  const std::string after = rmtest::get(key);
  const pigtest::Bytes list(after.begin(), after.end());
  // The search gives an offset into the list; one at or past its size means that no text element
  // was found.
  const size_t text = pigtest::find(list, 152);
  ASSERT_LT(text, list.size());
  // Within this part of the element the top is a 16-bit value at 6 and the bottom one at 10. The
  // bottom was 120 before the rewrite and has to be 42 after it.
  const uint8_t* stored = list.data() + text + 14;
  EXPECT_EQ(pigfmt_get16(stored + 6), 20);
  EXPECT_EQ(pigfmt_get16(stored + 10), 20 + 22) << "the field is as tall as its one line";
  EXPECT_EQ(pigtest::find(list, 113), pigtest::find(before, 113)) << "the rectangle comes first as before";

  // A list without text is written back as it was.
  pigtest::Writer plain(kFile);
  pigapi_write_rect(plain, Rect{0, 0, 5, 5});
  const pigtest::Bytes shapes = plain.close();
  ASSERT_EQ(rmtest::put(key, std::string(shapes.begin(), shapes.end())), 0);
  ASSERT_EQ(textobj_reformat_icon(icon, TEXTOBJ_REFORMAT_OTHER), 1);
  const std::string same = rmtest::get(key);
  // Compared byte for byte, as a list with no text has nothing to lay out again.
  EXPECT_EQ(pigtest::Bytes(same.begin(), same.end()), shapes);
}


// A scrolling field taller than the presentation window's client area
// (480 high) is cut to it; a field that fits keeps its height, and a cut
// leaves at least 20 pixels.
TEST_F(TextObjTest, AScrollingFieldIsCutToThePresentationWindow) {
  struct Case {
    int32_t lines;
    int32_t client_height;
    int32_t height;
  };
  // Before the cut a field is lines * 22 high: 30 lines make 660 and 3 make 66. In the last case a
  // client area of 5 would leave less than the minimum, so the height stops at 20.
  const Case cases[] = {
      {30, 480, 480},  // 660 high: cut by 180
      {3, 480, 66},    // fits
      {3, 5, 20},      // the least height
  };
  const WindowId main = simtest::open_main_window("TextObjScrollMain");
  sim_show_window(0);
  const WindowId window = sim_get_window();
  ASSERT_NE(window, 0u);
  PRect outer{}, client{};
  pwin_get_rect(window, &outer);
  pwin_get_client_rect(window, &client);
  // The height taken by the window's border and title. pwin_set_pos sets the outer size, so this
  // is added to get exactly the wanted client height, which the loop then asserts.
  const int32_t frame = (outer.bottom - outer.top) - (client.bottom - client.top);
  for (const Case& c : cases) {
    pwin_set_pos(window, outer.left, outer.top, outer.right - outer.left, c.client_height + frame);
    ASSERT_TRUE(pwin_get_client_rect(window, &client));
    ASSERT_EQ(client.bottom - client.top, c.client_height);
    std::string text = "line";
    for (int32_t i = 1; i < c.lines; ++i) text += "\rline";
    DisplayObject* o = make(text, {10, 20, 210, 40});
    // The plain field still has its full height here, so a lower height below is the work of
    // textobj_set_scrolling.
    ASSERT_EQ(o->bounds.bottom - o->bounds.top, c.lines * 22);
    textobj_set_scrolling(o, 1);
    EXPECT_EQ(o->bounds.bottom - o->bounds.top, c.height) << c.lines << " lines";
    // The bar is there even when the text fits and nothing was cut.
    EXPECT_EQ(edutil_get_scrollbar(textobj_data(o)->editor) != 0, true);
  }
  simtest::close_main_window(main);
}

// The front pass places the caret of an editor that holds it; the other
// passes leave the caret alone.
TEST_F(TextObjTest, TheFrontPassPlacesTheCaretOfTheActiveEditor) {
  const WindowId main = simtest::open_main_window("TextObjCaretMain");
  sim_show_window(0);
  const WindowId window = sim_get_window();
  DisplayObject* o = make("one\rtwo", {10, 20, 210, 40});
  MemHandle e = textobj_data(o)->editor;
  ed_set_host_window(e, window);
  // Position 5 in "one\rtwo" is past the return at 3 and the t at 4, hence on the second line.
  ed_set_selection(e, 0, 5, 5);
  ed_set_active(e, 0, 1);
  // Activating the editor may already have placed a caret. It is removed so that the state read
  // later comes from the drawing alone.
  pcaret_destroy();
  const GdiId dc = pdc_create_memory(0);
  DisplayMessageBlock b{};
  b.dc = dc;
  // The back and middle layers are drawn together in one message, leaving out only the front one.
  b.code = DISPOBJ_BACK_LAYER | DISPOBJ_MIDDLE_LAYER;
  textobj_proc(o, DM_DRAW, &b);
  EXPECT_EQ(pcaret_state().window, 0u) << "the text passes draw no caret";
  b.code = DISPOBJ_FRONT_LAYER;
  textobj_proc(o, DM_DRAW, &b);
  const PCaretState caret = pcaret_state();
  EXPECT_EQ(caret.window, window);
  EXPECT_EQ(caret.rect.top, 20 + 22) << "on the second line";
  ed_set_active(e, 0, 0);
  pcaret_destroy();
  pdc_delete(dc);
  simtest::close_main_window(main);
}


// What the refresh of each reformatted icon saw: the icon and the progress
// dialog's title and status at that moment.
struct Refreshed {
  NodeId icon;
  // Kept as copies, because the dialog's texts change with each icon and are empty once it has
  // closed.
  std::string title;
  std::string status;
};
// In the order of the calls, so it shows the order of the work as well as which icons were done.
std::vector<Refreshed> g_refreshed;
void note_refresh(NodeId icon) { g_refreshed.push_back({icon, therm_get_title(), therm_get_status()}); }
int32_t g_textobj_library_refreshes = 0;
void textobj_note_library_refresh(MemHandle) { ++g_textobj_library_refreshes; }

// Adds three display icons to the text object fixture and puts recording functions into the
// graphics hooks. The tests store a text element for some or all icons, run
// textobj_reformat_icons, then compare the recorded refreshes and the stored heights with what
// they expect.
class ReformatIconsTest : public TextObjTest {
 protected:
  void SetUp() override {
    TextObjTest::SetUp();
    g_refreshed.clear();
    g_textobj_library_refreshes = 0;
    // The hooks are shared by the whole program, so TearDown has to fill them again for later
    // tests.
    graphics_hooks.extext_refresh_icon = note_refresh;
    graphics_hooks.extext_refresh_library_users = textobj_note_library_refresh;
    icons_ = set_new();
    for (const char* title : {"A", "B", "C"}) {
      const NodeId icon = node_create(kFile, NODE_DISPLAY, title, 0);
      ASSERT_NE(icon, 0u);
      set_add_long(icons_, static_cast<int32_t>(icon));
      order_.push_back(icon);
    }
  }
  // Undoes what a test may have changed outside the fixture: the progress dialog's prepared press,
  // the toolbox service, the hooks and the scripted answers. The base class comes last, since it
  // also destroys the editor that store_text left in the record.
  void TearDown() override {
    thermtest::forget();
    tbedit_reset();
    hookfill_graphics();
    pmodal_script_clear();
    set_free(icons_);
    TextObjTest::TearDown();
  }
  // Stores a display list holding one text element 100 pixels tall (its
  // text is one 22-pixel line) as the icon's graphics.
  RecordKey store_text(NodeId icon) {
    const uint16_t number = node_ensure_graphics_record(icon);
    const RecordKey key = ndworld_key(kFile, number);
    // The fixture's single object serves only as a source for packing; the next icon's call
    // destroys it and builds another.
    DisplayObject* o = make("one line", {10, 20, 210, 40});
    edutil_set_display_rect(textobj_data(o)->editor, {10, 20, 210, 120});
    int32_t size = 0;
    MemHandle block = textobj_pack(o, &size);
    pigtest::Writer w(kFile);
    EXPECT_EQ(pigapi_write_text(w, Rect{10, 20, 210, 120}, block, size), PIG_OK);
    pmem_free(block);
    const pigtest::Bytes list = w.close();
    EXPECT_EQ(rmtest::put(key, std::string(list.begin(), list.end())), 0);
    return key;
  }
  // Reads the text element's bottom edge back from the stored record, or -1 if the list holds no
  // text. A field still as stored gives 120, a reformatted one 42.
  static int32_t stored_bottom(RecordKey key) {
    const std::string s = rmtest::get(key);
    const pigtest::Bytes list(s.begin(), s.end());
    const size_t text = pigtest::find(list, 152);
    return text < list.size() ? pigfmt_get16(list.data() + text + 14 + 10) : -1;
  }
  // Cancel is pressed as soon as the progress dialog shows.
  static void press_cancel() { thermtest::press_when_shown(); }
  std::vector<NodeId> refreshed() const {
    std::vector<NodeId> icons;
    for (const Refreshed& r : g_refreshed) icons.push_back(r.icon);
    return icons;
  }

  MemHandle icons_ = 0;
  // The icons as they were created. The set is what the function is given; this is the order the
  // refreshes are compared with.
  std::vector<NodeId> order_;
};

TEST_F(ReformatIconsTest, EveryIconIsReformattedUnderTheProgressDialog) {
  std::vector<RecordKey> keys;
  for (NodeId icon : order_) keys.push_back(store_text(icon));
  const int32_t library = g_textobj_library_refreshes;
  EXPECT_EQ(textobj_reformat_icons(icons_, TEXTOBJ_REFORMAT_FONT, true), 1);
  EXPECT_EQ(refreshed(), order_);
  ASSERT_EQ(g_refreshed.size(), 3u);
  EXPECT_EQ(g_refreshed[0].title, "Reformatting text");
  // The count starts at 1 and already includes the icon being refreshed.
  EXPECT_EQ(g_refreshed[0].status, "1 of 3 icons");
  EXPECT_EQ(g_refreshed[2].status, "3 of 3 icons");
  for (RecordKey key : keys) EXPECT_EQ(stored_bottom(key), 20 + 22);
  EXPECT_EQ(g_textobj_library_refreshes, library + 1) << "library users are refreshed after";
  EXPECT_STREQ(therm_get_title(), "") << "the dialog is closed";
}

TEST_F(ReformatIconsTest, CancelThenContinueGoesOn) {
  for (NodeId icon : order_) store_text(icon);
  // Both the press and the answer are prepared beforehand, because the call runs the dialog and
  // the alert itself and returns only when it is done.
  press_cancel();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  const size_t asked = pmodal_question_count();
  EXPECT_EQ(textobj_reformat_icons(icons_, TEXTOBJ_REFORMAT_FONT, true), 1);
  EXPECT_EQ(pmodal_question_count(), asked + 1) << "the alert is shown once";
  // The icon at which Cancel was pressed is not skipped: all three are still done.
  EXPECT_EQ(refreshed(), order_);
}

TEST_F(ReformatIconsTest, CancelThenStopReturnsZero) {
  std::vector<RecordKey> keys;
  for (NodeId icon : order_) keys.push_back(store_text(icon));
  press_cancel();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Stop");
  EXPECT_EQ(textobj_reformat_icons(icons_, TEXTOBJ_REFORMAT_FONT, true), 0);
  // The press comes as soon as the dialog shows, so Stop takes effect before the first icon is
  // written.
  EXPECT_TRUE(refreshed().empty());
  for (RecordKey key : keys) EXPECT_EQ(stored_bottom(key), 120) << "left as it was";
  EXPECT_STREQ(therm_get_title(), "");
  // Without progress no dialog shows, so none is there to cancel.
  press_cancel();
  EXPECT_EQ(textobj_reformat_icons(icons_, TEXTOBJ_REFORMAT_FONT, false), 1);
  EXPECT_EQ(refreshed(), order_);
}

TEST_F(ReformatIconsTest, TheIconOpenInTheToolboxIsLaidOutThereInstead) {
  std::vector<RecordKey> keys;
  for (NodeId icon : order_) keys.push_back(store_text(icon));
  g_textobj_edited = order_[1];
  // The current service is copied and one entry replaced, so its other functions go on working as
  // before.
  TbeditService service = tbedit();
  service.edited_icon = [] { return g_textobj_edited; };
  tbedit_install(service);
  const int32_t relayouts = tbdo_text_relayouts();
  EXPECT_EQ(textobj_reformat_icons(icons_, TEXTOBJ_REFORMAT_FONT, false), 1);
  EXPECT_EQ(tbdo_text_relayouts(), relayouts + 1);
  // The second icon is absent because its text is laid out in the toolbox; its stored graphics
  // keep the old bottom of 120.
  EXPECT_EQ(refreshed(), (std::vector<NodeId>{order_[0], order_[2]}));
  EXPECT_EQ(stored_bottom(keys[1]), 120);
}

TEST_F(ReformatIconsTest, AnIconWithoutTextIsRewrittenUnchangedAndRefreshed) {
  MemHandle one = set_new();
  set_add_long(one, static_cast<int32_t>(order_[0]));
  const RecordKey key = ndworld_key(kFile, node_ensure_graphics_record(order_[0]));
  pigtest::Writer plain(kFile);
  pigapi_write_rect(plain, Rect{0, 0, 5, 5});
  const pigtest::Bytes shapes = plain.close();
  ASSERT_EQ(rmtest::put(key, std::string(shapes.begin(), shapes.end())), 0);
  EXPECT_EQ(textobj_reformat_icons(one, TEXTOBJ_REFORMAT_OTHER, true), 1);
  const std::string same = rmtest::get(key);
  EXPECT_EQ(pigtest::Bytes(same.begin(), same.end()), shapes);
  // The refresh follows the rewrite even when the bytes came out the same.
  EXPECT_EQ(refreshed(), (std::vector<NodeId>{order_[0]}));
  set_free(one);
}

}  // namespace
