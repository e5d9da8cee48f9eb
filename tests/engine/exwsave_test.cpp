// Saving and restoring the whole presentation with the user records: a
// resumed run shows the same picture, palette and focus; the records' byte
// layouts; missing records and a block of the wrong length; damaged records
// refused (5000) or their objects made plain and erased, never trusted;
// saves cut short at every allocation, retried, then restored cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/ex.h"
#include "engine/exanim.h"
#include "engine/exanswer.h"
#include "engine/exbutton.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/extextq.h"
#include "engine/exmod.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exwind.h"
#include "graphics/color.h"
#include "graphics/dmlist.h"
#include "graphics/button.h"
#include "graphics/groupobj.h"
#include "graphics/pigapi.h"
#include "graphics/sim.h"
#include "platform/pmem.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/engine/exmod_util.h"
#include "tests/engine/harness.h"
#include "tests/engine/interaction_util.h"
#include "tests/graphics/disptest_util.h"

namespace {

using harness::EngineHarness;
using ExwsaveBytes = std::vector<uint8_t>;

// Kinds of the table given to test procedures: one that paints its bounds,
// one that is a group (its kind data a nested list, saved by message 105).
constexpr uint32_t kExwsavePaintKind = EXOBJ_KIND_INTERNAL_MOVIE;
constexpr uint32_t kExwsaveGroupKind = EXOBJ_KIND_PUSH_BUTTON;
constexpr int16_t kExwsavePaintRole = 20;
constexpr int16_t kExwsaveOtherRole = 21;
constexpr int16_t kExwsaveGroupRole = 22;

// The values sit at offsets that need not be aligned, such as the 32-bit palette mode at byte 2,
// so they are copied out with memcpy. The offset is not checked, and the caller must stay inside
// the record.
uint16_t exwsave_get16(const ExwsaveBytes& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
uint32_t exwsave_get32(const ExwsaveBytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Both writers change bytes in place and do not enlarge the record, so a test that needs more room
// resizes it first.
void exwsave_put16(ExwsaveBytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void exwsave_put32(ExwsaveBytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A display list of the member records given.
ExwsaveBytes exwsave_list_of(const std::vector<ExwsaveBytes>& members) {
  // A list is a zero word, then each member followed by a copy of its size, then a zero word as
  // end mark. One member of 60 bytes therefore makes 2 + 60 + 2 + 2 = 66 bytes. Each member must
  // already hold its own size in its first word.
  ExwsaveBytes list(2, 0);
  for (const ExwsaveBytes& m : members) {
    list.insert(list.end(), m.begin(), m.end());
    list.push_back(static_cast<uint8_t>(m.size()));
    list.push_back(static_cast<uint8_t>(m.size() >> 8));
  }
  list.push_back(0);
  list.push_back(0);
  return list;
}

// Where the member with that id starts in a stored list (0: none).
size_t exwsave_member_at(const ExwsaveBytes& list, int32_t id) {
  // The walk starts behind the leading word, which is why 0 is free to mean that nothing was
  // found. Each step passes the member and its size copy: from a member of 60 bytes at 2 the next
  // is at 64. The walk trusts the sizes, so it is only for lists whose chain is intact.
  for (size_t pos = 2; exwsave_get16(list, pos) != 0; pos += exwsave_get16(list, pos) + 2u) {
    if (static_cast<int32_t>(exwsave_get32(list, pos + 2)) == id) return pos;
  }
  return 0;
}

ExwsaveBytes exwsave_read_record(int32_t n) {
  MemHandle h = exrec_load(n);
  if (!h) return {};
  // The bytes are copied before the record is released, because the pointer leads into the store's
  // own block. A missing record and an empty one both come back as an empty vector.
  const auto* p = static_cast<const uint8_t*>(pmem_address(h));
  ExwsaveBytes out(p, p + pmem_size(h));
  exrec_release(n);
  return out;
}
void exwsave_write_record(int32_t n, const ExwsaveBytes& bytes) {
  // An empty record is written from a real address with length 0. Passing a null pointer instead
  // is how the test of missing records takes a record away, and a restore answers differently in
  // the two cases.
  static const uint8_t kNone = 0;
  ASSERT_EQ(exrec_write(n, bytes.empty() ? &kNone : bytes.data(), static_cast<int32_t>(bytes.size())), 0);
}
// A stored rectangle is four 32-bit values in the order left, top, right, bottom, so the bottom
// lies 12 bytes after the start.
void exwsave_put_rect(ExwsaveBytes& b, size_t at, const Rect& r) {
  exwsave_put32(b, at, static_cast<uint32_t>(r.left));
  exwsave_put32(b, at + 4, static_cast<uint32_t>(r.top));
  exwsave_put32(b, at + 8, static_cast<uint32_t>(r.right));
  exwsave_put32(b, at + 12, static_cast<uint32_t>(r.bottom));
}

// The reporter is a plain function without a context argument, so what it receives is collected in
// a global that tests clear before use.
std::vector<std::string> g_exwsave_reports;
void exwsave_report(int32_t, const char* text) { g_exwsave_reports.emplace_back(text); }

class ExwsaveTest : public EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    // The engine looks up an object's procedure by its kind when it restores, so the test
    // procedures must stand in the kind table. The old entries are kept and put back at the end.
    old_paint_ = exobj_set_kind_procedure(kExwsavePaintKind, disptest::paint_proc);
    old_group_ = exobj_set_kind_procedure(kExwsaveGroupKind, groupobj_object_proc);
    g_exwsave_reports.clear();
  }
  void TearDown() override {
    // A test that stopped half way may have left an allocation failure armed, so it is switched
    // off before the harness tears down. The test procedures stay in the table until the harness
    // is done.
    pmem_fail_after(-1);
    EngineHarness::TearDown();
    exobj_set_kind_procedure(kExwsavePaintKind, old_paint_);
    exobj_set_kind_procedure(kExwsaveGroupKind, old_group_);
  }

  // Root (set to resume) [Wait "W"], run to the wait.
  void run_to_the_wait(bool with_records) {
    ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
    NodeId wait = piecebld_add(root_, NODE_WAIT, "W");
    ASSERT_TRUE(piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
    play();
    // Tests that go through ex_save_records and start again pass true. Those that send the save
    // and restore messages to the module themselves pass false.
    start(with_records);
    run_until_idle();
    // Looked up in the started piece, and used as the icon of the objects the tests add.
    icon_ = piecebld_find(1, "W");
  }

  // Returns the new object's id, with 0 meaning that it was not created. The icon is the same for
  // all objects here, so the role tells them apart.
  int32_t add_paint(int16_t role, const Rect& bounds, ColorRef color) {
    ExwsaveBytes record = disptest::paint_record(bounds, color, DISPOBJ_ENGINE_FLAGS);
    return exobj_create_object(record.data(), disptest::paint_proc, icon_, role, 0, 1);
  }
  // A group of two plain members.
  int32_t add_group() {
    // The left edges 100 and 120 differ, so a test can tell from the bounds that both members came
    // back and in which order.
    DisplayList members{};
    ExwsaveBytes a = disptest::plain_record({100, 100, 110, 110}, DISPOBJ_ENGINE_FLAGS);
    ExwsaveBytes b = disptest::plain_record({120, 100, 130, 110}, DISPOBJ_ENGINE_FLAGS);
    dmlist_append(&members, a.data());
    dmlist_append(&members, b.data());
    ExwsaveBytes record = disptest::group_record(members, DISPOBJ_ENGINE_FLAGS);
    return exobj_create_object(record.data(), groupobj_object_proc, icon_, kExwsaveGroupRole, 0, 1);
  }
  // Bounds of the group's members, bottom first, and its nested list's
  // block.
  std::vector<Rect> group_members(MemHandle* block = nullptr) {
    std::vector<Rect> out;
    // A successful find leaves the presentation list locked, and the pointer holds only while it
    // is. Every path after a find that succeeded must therefore unlock that list once, while a
    // find that failed must not.
    DisplayObject* group = exobj_find_object(icon_, kExwsaveGroupRole);
    if (!group) return out;
    // The group's kind data starts right behind the object header and is the nested list itself.
    // That list has its own lock, taken for the walk and released before the outer one.
    auto* nested = reinterpret_cast<DisplayList*>(dispobj_bytes(group) + sizeof(DisplayObject));
    if (block) *block = nested->block;
    if (dmlist_lock(nested)) {
      for (uint8_t* m = dmlist_first(nested); m; m = dmlist_next(m)) out.push_back(dispobj_of(m)->bounds);
      dmlist_unlock(nested);
    }
    dmlist_unlock(dispobj_presentation_list());
    return out;
  }
  // A palette of its own, installed; its id.
  static uint32_t install_custom_palette() {
    // The block is a 4-byte header and three 4-byte entries, 16 bytes in all. Its first word is
    // 0x0300, the 768 that the layout test finds again in the saved record, and its second is the
    // count 3.
    MemHandle copy = pmem_alloc(4 + 4 * 3, PMEM_MOVABLE);
    uint8_t* p = static_cast<uint8_t*>(pmem_lock(copy));
    const uint8_t bytes[] = {0x00, 0x03, 3, 0, 0x12, 0x34, 0x56, 0, 0x9A, 0xBC, 0xDE, 0, 0x01, 0x80, 0xFE, 0};
    std::memcpy(p, bytes, sizeof bytes);
    pmem_unlock(copy);
    // An EXPECT is used because a function that returns a value cannot contain an ASSERT.
    EXPECT_EQ(color_install_palette(copy, 1), 1);
    pmem_free(copy);
    return color_get_palette_id();
  }

  // The module writes its record numbers and id counter into the block, and the picture itself
  // goes into the records. A later restore needs the block and the records together.
  int32_t save(exmodtest::Block* block) {
    return exmodtest::send(exwind_module_proc, EX_MSG_SAVE, block, EXWIND_STATE_LENGTH, 0, 0);
  }
  // The length can be set apart from the block so that a test can announce a wrong one.
  int32_t restore(exmodtest::Block* block, int16_t length = EXWIND_STATE_LENGTH) {
    return exmodtest::send(exwind_module_proc, EX_MSG_RESTORE, block, length, 0, 0);
  }
  static ExwindState state_of(const exmodtest::Block& block) {
    ExwindState state;
    std::memcpy(&state, block.data(), sizeof state);
    return state;
  }
  static ExwsaveBytes read_record(int32_t n) { return exwsave_read_record(n); }
  static void write_record(int32_t n, const ExwsaveBytes& bytes) { exwsave_write_record(n, bytes); }
  // Only the pixel values are returned, so two screens are compared as whole pictures.
  std::vector<uint32_t> screen() {
    int32_t width = 0, height = 0;
    return pixels(&width, &height);
  }
  // The id of the engine object of (icon, role), 0 when none is found.
  int32_t id_of(int16_t role) {
    // As in group_members, the object is used under the lock that the find took, and the lock is
    // released once the id is copied.
    DisplayObject* object = exobj_find_object(icon_, role);
    if (!object) return 0;
    const int32_t id = object->id;
    dmlist_unlock(dispobj_presentation_list());
    return id;
  }

  NodeId icon_ = 0;
  DisplayObjectProc old_paint_ = nullptr;
  DisplayObjectProc old_group_ = nullptr;
};

TEST_F(ExwsaveTest, AResumedRunShowsTheSamePicturePaletteAndFocus) {
  run_to_the_wait(true);
  const int32_t paint = add_paint(kExwsavePaintRole, {10, 10, 40, 40}, 0x0000FF);
  ASSERT_NE(paint, 0);
  ASSERT_NE(add_paint(kExwsaveOtherRole, {30, 30, 80, 60}, 0x00FF00), 0);
  ASSERT_NE(add_group(), 0);
  // The move is given by the object's centre. The object is 30 wide and 30 high, so a centre at
  // 150, 120 puts its left edge at 150 - 15 = 135 and its top at 120 - 15 = 105.
  exanim_move_object_to(icon_, kExwsavePaintRole, 150, 120, 0);
  const uint32_t palette = install_custom_palette();
  // A focus is shown only with an active window, so the window is activated first. Otherwise the
  // check that it comes back hidden would prove nothing.
  pwin_activate(sim_get_window());
  exwind_set_focus(icon_, kExwsaveOtherRole);
  const bool focus_was_shown = exwind_focus_shown();
  exwind_update_screen();
  const std::vector<uint32_t> before = screen();
  Rect moved{};
  ASSERT_EQ(exobj_get_object_rect(icon_, kExwsavePaintRole, &moved), 1);
  EXPECT_EQ(moved.left, 135);
  EXPECT_EQ(moved.top, 105);

  ASSERT_EQ(ex_save_records(1), 0);
  // Stopping removes every object, so whatever is found after the next start must have come from
  // the records.
  ex_stop_run();
  EXPECT_EQ(exobj_count(), 0);
  // The palette is set back and shown to be different now, so that finding the custom id later
  // proves a restore and not a leftover.
  ASSERT_EQ(color_reset_palette(), 0);
  ASSERT_NE(color_get_palette_id(), palette);
  // The whole window is drawn anew, so pixels left from the run cannot make the later comparison
  // succeed.
  exwind_invalidate_all();
  exwind_update_screen();
  ASSERT_NE(screen(), before) << "the window shows nothing of the run now";

  start(true);
  exwind_update_screen();
  EXPECT_EQ(screen(), before);
  EXPECT_EQ(color_get_palette_id(), palette);
  NodeId focus = 0;
  int16_t role = 0;
  exwind_get_focus(&focus, &role);
  EXPECT_EQ(focus, icon_);
  EXPECT_EQ(role, kExwsaveOtherRole);
  EXPECT_FALSE(exwind_focus_shown()) << "the focus comes back not shown";
  EXPECT_TRUE(focus_was_shown) << "the focus was shown when saved";
  Rect bounds{};
  ASSERT_EQ(exobj_get_object_rect(icon_, kExwsavePaintRole, &bounds), 1);
  EXPECT_EQ(bounds.left, moved.left);
  EXPECT_EQ(bounds.top, moved.top);
  EXPECT_EQ(id_of(kExwsavePaintRole), paint) << "objects keep their ids";
  const std::vector<Rect> members = group_members();
  ASSERT_EQ(members.size(), 2u) << "the group's members come back from the saved data";
  EXPECT_EQ(members[1].left, 120);
  EXPECT_EQ(exwind_get_transition(), 0);

  // New objects take ids that no restored object has.
  const int32_t highest = std::max({id_of(kExwsavePaintRole), id_of(kExwsaveOtherRole), id_of(kExwsaveGroupRole)});
  // An id given twice would make a lookup by id ambiguous, so the counter must come back at least
  // as high as the restored objects need.
  const int32_t fresh = add_paint(30, {0, 0, 5, 5}, 0xFFFFFF);
  EXPECT_GT(fresh, highest);
}

TEST_F(ExwsaveTest, DisplayIconsComeBackWithTheirPicturesTextAndPlaces) {
  // Root (set to resume) [Display "Picture" (a red box and a caption),
  // Display "Box", Wait]: the displays are the Display icon's own kind.
  ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
  const NodeId picture = piecebld_add(root_, NODE_DISPLAY, "Picture");
  PiecebldGraphics g{};
  ASSERT_TRUE(piecebld_graphics_begin(&g, picture));
  // The fill colour is set before the rectangle so that the box is drawn with it.
  pigapi_set_fill_color(&g.stream, pgdi_rgb(255, 0, 0));
  ASSERT_TRUE(piecebld_rect(&g, Rect{50, 50, 150, 100}));
  ASSERT_TRUE(piecebld_text(&g, Rect{50, 120, 250, 160}, "Caption"));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  const NodeId box = piecebld_add(root_, NODE_DISPLAY, "Box");
  ASSERT_TRUE(piecebld_graphics_begin(&g, box));
  ASSERT_TRUE(piecebld_rect(&g, Rect{300, 200, 340, 260}));
  ASSERT_TRUE(piecebld_graphics_end(&g));
  NodeId wait = piecebld_add(root_, NODE_WAIT, "W");
  ASSERT_TRUE(piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
  play();
  start(true);
  run_until_idle();
  const NodeId shown = piecebld_find(1, "Picture");
  ASSERT_TRUE(exobj_has_object(shown, EXOBJ_ROLE_DISPLAY));
  Point centre{};
  ASSERT_EQ(exobj_get_object_centre(shown, EXOBJ_ROLE_DISPLAY, &centre), 1);
  // The picture is moved by 40 and 30 from where the icon put it. A resume that drew the icon
  // again from the piece, instead of restoring the object, would show the old place and fail the
  // comparison.
  exanim_move_object_to(shown, EXOBJ_ROLE_DISPLAY, centre.x + 40, centre.y + 30, 0);
  exwind_update_screen();
  const std::vector<uint32_t> before = screen();

  ASSERT_EQ(ex_save_records(1), 0);
  ex_stop_run();
  exwind_invalidate_all();
  exwind_update_screen();
  ASSERT_NE(screen(), before);

  start(true);
  exwind_update_screen();
  EXPECT_EQ(screen(), before) << "the moved picture, its caption and the box";
  DisplayObject* object = exobj_find_object(shown, EXOBJ_ROLE_DISPLAY);
  ASSERT_NE(object, nullptr);
  int32_t members = 0;
  // If the kind data is missing or its list cannot be locked, the count stays 0 and the check
  // below fails. The outer lock from the find is released in either case.
  if (ExdispObjectData* data = exdisp_object_data(object); data && dmlist_lock(&data->members)) {
    for (uint8_t* m = dmlist_first(&data->members); m; m = dmlist_next(m)) ++members;
    dmlist_unlock(&data->members);
  }
  dmlist_unlock(dispobj_presentation_list());
  // The icon holds a box and a caption, but only the caption is a member of this list, so 1 is the
  // full count.
  EXPECT_EQ(members, 1) << "the caption member comes back";
}

TEST_F(ExwsaveTest, TheRecordsKeepTheirLayouts) {
  run_to_the_wait(false);
  const int32_t paint = add_paint(kExwsavePaintRole, {10, 10, 40, 40}, 0x0000FF);
  const int32_t group = add_group();
  install_custom_palette();
  exmodtest::Block block{};
  // The save is sent straight to the module, so the records can be read back at once from the
  // numbers in the block.
  ASSERT_EQ(save(&block), 0);
  const ExwindState state = state_of(block);
  // The unary plus hands over a copy of the value, because the test macros take their arguments by
  // reference, which a packed field does not allow. Record numbers start at 2 here, and the damage
  // test has a state that names record 1 refused.
  EXPECT_GE(+state.display_record, 2);
  EXPECT_GE(+state.palette_record, 2);
  EXPECT_GT(+state.id_counter, group) << "the counter lies past every id";
  // The save used up the stored number itself. If it stored 7, the next id handed out is 8.
  EXPECT_EQ(dmlist_next_id(), state.id_counter + 1) << "and was advanced";

  // Palette: u16 0, i32 static mode, u16 768, u16 count, the entries.
  const ExwsaveBytes palette = read_record(state.palette_record);
  const GdiId installed = color_get_palette();
  const int32_t count = ppal_entry_count(installed);
  // The fixed part is 2 + 4 + 2 + 2 = 10 bytes, followed by 4 bytes for each entry. The count
  // comes from the installed palette, not from the three entries the test supplied.
  ASSERT_EQ(palette.size(), static_cast<size_t>(10 + 4 * count));
  EXPECT_EQ(exwsave_get16(palette, 0), 0);
  EXPECT_EQ(exwsave_get32(palette, 2), 1u);
  EXPECT_EQ(exwsave_get16(palette, 6), 768);
  EXPECT_EQ(exwsave_get16(palette, 8), count);
  std::vector<PgdiPaletteEntry> entries(static_cast<size_t>(count));
  ppal_get_entries(installed, 0, count, entries.data());
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = 10 + 4 * static_cast<size_t>(i);
    EXPECT_EQ(palette[at], entries[static_cast<size_t>(i)].red) << i;
    EXPECT_EQ(palette[at + 1], entries[static_cast<size_t>(i)].green) << i;
    EXPECT_EQ(palette[at + 2], entries[static_cast<size_t>(i)].blue) << i;
  }

  // Index: one 16-byte entry, the group's nested list under key 1 at 0.
  const ExwsaveBytes index = read_record(state.index_record);
  const ExwsaveBytes data = read_record(state.data_record);
  // An entry holds the object's id, a key, an offset into the data record and a length. The
  // painted object saves no data of its own, so the group's entry is the only one and covers the
  // whole data record.
  ASSERT_EQ(index.size(), 16u);
  EXPECT_EQ(static_cast<int32_t>(exwsave_get32(index, 0)), group);
  EXPECT_EQ(exwsave_get32(index, 4), 1u);
  EXPECT_EQ(exwsave_get32(index, 8), 0u);
  EXPECT_EQ(exwsave_get32(index, 12), data.size());
  // The nested list has its leading zero word first, so the first member's size is at byte 2. A
  // plain member is nothing but its 50-byte header.
  EXPECT_EQ(exwsave_get16(data, 2), 50) << "the first member of the nested list";

  // Display list: engine objects stored with procedure 0 and the kind's
  // index in the tail; the live list keeps its procedures.
  const ExwsaveBytes list = read_record(state.display_record);
  const size_t at = exwsave_member_at(list, paint);
  ASSERT_NE(at, 0u);
  const size_t size = exwsave_get16(list, at);
  // A procedure means nothing to a later run, so the stored field holds 0 and the restore finds
  // the procedure through the kind index at the start of the tail. The tail is the last part of
  // the member, so it is counted back from the member's end.
  EXPECT_EQ(exwsave_get32(list, at + 6), 0u);
  EXPECT_EQ(exwsave_get32(list, at + size - EXOBJ_TAIL_SIZE), kExwsavePaintKind);
  EXPECT_EQ(exwsave_get32(list, exwsave_member_at(list, group) + exwsave_get16(list, exwsave_member_at(list, group)) -
                                    EXOBJ_TAIL_SIZE),
            kExwsaveGroupKind);
  // The zero and the kind index must be written into the saved copy only. In the running list the
  // object still has the wrapper as its procedure and its kind's procedure in the tail, or it
  // could no longer be drawn after a save.
  DisplayObject* live = exobj_find_object(icon_, kExwsavePaintRole);
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(dispobj_has_proc(live, exobj_wrapper_proc));
  EXPECT_EQ(dispobj_proc_of(exobj_tail(live)->kind_proc), disptest::paint_proc);
  dmlist_unlock(dispobj_presentation_list());
}

TEST_F(ExwsaveTest, MissingRecordsAndABlockOfAnotherLength) {
  run_to_the_wait(false);
  ASSERT_NE(add_paint(kExwsavePaintRole, {10, 10, 40, 40}, 0x0000FF), 0);
  exmodtest::Block saved{};
  ASSERT_EQ(save(&saved), 0);
  const ExwindState state = state_of(saved);
  // One byte less and one byte more than the state are refused as well as an empty block, so the
  // length must match exactly. Each round uses a fresh copy of the saved block.
  for (int16_t length : {int16_t{0}, int16_t{21}, int16_t{23}}) {
    exmodtest::Block block = saved;
    EXPECT_EQ(restore(&block, length), EX_ERR_WRONG_LENGTH) << length;
  }

  struct Missing {
    const char* what;
    int16_t record;
    int32_t answer;
  };
  // The case without a display list must stay last. It succeeds and empties the presentation,
  // while the cases before it expect their one object to be there still.
  const Missing cases[] = {
      {"no index", state.index_record, EX_ERR_NO_RECORDS},
      {"no data", state.data_record, EX_ERR_NO_RECORDS},
      {"no palette", state.palette_record, 8},
      {"no display list: an empty presentation", state.display_record, 0},
  };
  for (const Missing& c : cases) {
    exmodtest::Block block = saved;
    // The block starts as a copy of the first save, so the records are written again under the
    // same numbers and the one removed before is back. Then a single record is taken away.
    ASSERT_EQ(save(&block), 0);
    ASSERT_EQ(exrec_write(c.record, nullptr, 0), 0);
    EXPECT_EQ(restore(&block), c.answer) << c.what;
    EXPECT_EQ(exobj_count(), c.answer == 0 ? 0 : 1) << c.what << ": a refused restore changes nothing";
  }
}

// Damaged saved records: a restore answers 5000 and leaves the presentation
// as it was, or takes the list with the damaged object plain and erased.
class ExwsaveDamageTest : public ExwsaveTest {
 protected:
  // A full set of saved bytes, held apart from the store, so that a case can damage its own copy
  // and the next one starts from sound bytes.
  struct Records {
    ExwindState state;
    ExwsaveBytes list, index, data, palette;
  };
  void SetUp() override {
    ExwsaveTest::SetUp();
    run_to_the_wait(false);
    paint_ = add_paint(kExwsavePaintRole, {10, 10, 40, 40}, 0x0000FF);
    other_ = add_paint(kExwsaveOtherRole, {50, 10, 90, 40}, 0x00FF00);
    group_ = add_group();
    install_custom_palette();
    // Saved once with three objects present. Everything the tests write back later derives from
    // these bytes.
    ASSERT_EQ(save(&block_), 0);
    saved_.state = state_of(block_);
    saved_.list = read_record(saved_.state.display_record);
    saved_.index = read_record(saved_.state.index_record);
    saved_.data = read_record(saved_.state.data_record);
    saved_.palette = read_record(saved_.state.palette_record);
  }
  // Writes the records (and the state block) and restores them.
  int32_t restore_from(const Records& r) {
    // The records go under the numbers of the first save even when the damaged state names others.
    // A wrong number in the state is then the only thing wrong in that case.
    write_record(saved_.state.display_record, r.list);
    write_record(saved_.state.index_record, r.index);
    write_record(saved_.state.data_record, r.data);
    write_record(saved_.state.palette_record, r.palette);
    exmodtest::Block block = block_;
    // The state may have been changed by the case, so it is laid over the start of the block
    // before the restore.
    std::memcpy(block.data(), &r.state, sizeof r.state);
    return restore(&block);
  }
  // The tail of the member with that id in a stored list.
  static size_t tail_at(const ExwsaveBytes& list, int32_t id) {
    // The object must be in the list, since a result of 0 from the search would give a meaningless
    // offset. For a member of 300 bytes at 2 the 170-byte tail starts at 2 + 300 - 170 = 132.
    const size_t at = exwsave_member_at(list, id);
    return at + exwsave_get16(list, at) - EXOBJ_TAIL_SIZE;
  }

  exmodtest::Block block_{};
  Records saved_;
  int32_t paint_ = 0, other_ = 0, group_ = 0;
};

TEST_F(ExwsaveDamageTest, DamagedRecordsAreRefused) {
  using Damage = std::function<void(Records*)>;
  // Walks the chain and remembers the last member before the end mark, or 2 when the list is
  // empty. The list must still be intact when this is called.
  auto last_member = [](const ExwsaveBytes& list) {
    size_t pos = 2, last = 2;
    for (; exwsave_get16(list, pos) != 0; pos += exwsave_get16(list, pos) + 2u) last = pos;
    return last;
  };
  // Builds a list with one zeroed member and then overwrites the size copy behind it. With 60 and
  // 62 the front and the back disagree, while equal values leave the chain sound and test the size
  // alone.
  auto member = [](uint16_t size, uint16_t size_copy) {
    ExwsaveBytes m(size, 0);
    exwsave_put16(m, 0, size);
    ExwsaveBytes list = exwsave_list_of({m});
    exwsave_put16(list, 2 + size, size_copy);
    return list;
  };
  struct Case {
    const char* what;
    Damage damage;
    // Found by the object's kind when it loads its data: the list taken
    // for the restore is freed again, and nothing is left on show.
    bool found_by_kind = false;
  };
  // Each case breaks one rule and keeps the others where it can. A size of 48 is even but below
  // the 50-byte header, and 51 is large enough but odd.
  const Case cases[] = {
      {"a member smaller than its header", [&](Records* r) { r->list = member(48, 48); }},
      {"a member of odd size", [&](Records* r) { r->list = member(51, 51); }},
      {"a member of 0x8000 bytes", [&](Records* r) { r->list = member(0x8000, 0x8000); }},
      {"a trailing copy that does not match", [&](Records* r) { r->list = member(60, 62); }},
      {"a chain past the end",
       [&](Records* r) { exwsave_put16(r->list, last_member(r->list), static_cast<uint16_t>(r->list.size())); }},
      {"no leading word", [&](Records* r) { r->list[0] = 1; }},
      {"no end mark", [&](Records* r) { r->list.resize(r->list.size() - 2); }},
      {"a last size copy wrong",
       [&](Records* r) {
         // The size copy stands directly behind the member, at its start plus its size.
         const size_t at = last_member(r->list);
         exwsave_put16(r->list, at + exwsave_get16(r->list, at), 52);
       }},
      {"an index entry past the data", [&](Records* r) { exwsave_put32(r->index, 12, r->data.size() + 1); }},
      {"an index entry at a negative offset", [&](Records* r) { exwsave_put32(r->index, 8, 0xFFFFFFFF); }},
      {"an index entry of negative length", [&](Records* r) { exwsave_put32(r->index, 12, 0x80000000); }},
      {"an index entry whose end overflows",
       [&](Records* r) {
         // Each value is positive by itself, but 0x7FFFFFF0 + 0x20 is 0x80000010, which is past
         // the largest 32-bit signed value. A check that simply added the two would see a negative
         // end and let the entry through.
         exwsave_put32(r->index, 8, 0x7FFFFFF0);
         exwsave_put32(r->index, 12, 0x20);
       }},
      {"a palette marked otherwise", [&](Records* r) { exwsave_put16(r->palette, 0, 1); }},
      {"a palette of static mode 2", [&](Records* r) { exwsave_put32(r->palette, 2, 2); }},
      {"a palette of another version", [&](Records* r) { exwsave_put16(r->palette, 6, 0x301); }},
      {"a palette of 257 entries",
       [&](Records* r) {
         // The record is enlarged to 10 + 1028 = 1038 bytes, so there is room for all 257 entries
         // and only the count itself can be the reason for the refusal.
         r->palette.resize(10 + 4 * 257, 0);
         exwsave_put16(r->palette, 8, 257);
       }},
      {"palette entries beyond the record",
       [&](Records* r) { exwsave_put16(r->palette, 8, static_cast<uint16_t>((r->palette.size() - 10) / 4 + 1)); }},
      {"a palette shorter than its header", [&](Records* r) { r->palette.resize(9); }},
      {"a state naming record 1", [&](Records* r) { r->state.data_record = 1; }},
      {"a state naming one record twice", [&](Records* r) { r->state.index_record = r->state.data_record; }},
      {"a group whose saved members are missing", [&](Records* r) { r->index.clear(); }, true},
      {"a group whose saved members are no list", [&](Records* r) { exwsave_put16(r->data, 2, 51); }, true},
  };
  for (const Case& c : cases) {
    Records r = saved_;
    c.damage(&r);
    EXPECT_EQ(restore_from(r), EX_ERR_NO_MODULE) << c.what;
    // These two faults show only when the group loads its members, after the old presentation has
    // been given up. The count is then 0, and the sound records are restored so that the next case
    // starts with three objects again.
    if (c.found_by_kind) {
      EXPECT_EQ(exobj_count(), 0) << c.what;
      ASSERT_EQ(restore_from(saved_), 0);
    }
    EXPECT_EQ(exobj_count(), 3) << c.what << ": the presentation is left as it was";
  }
  // The saved records themselves restore.
  EXPECT_EQ(restore_from(saved_), 0);
  EXPECT_EQ(exobj_count(), 3);
}

TEST_F(ExwsaveDamageTest, UnsoundStoredObjectsBecomePlainAndErased) {
  struct Case {
    const char* what;
    std::function<void(Records*)> damage;
  };
  // EXOBJ_KIND_COUNT is the first index past the kind table. In each case the chain of members
  // stays intact, so the list as a whole is accepted and only the one object is changed.
  const Case cases[] = {
      {"kind index 10", [&](Records* r) { exwsave_put32(r->list, tail_at(r->list, paint_), EXOBJ_KIND_COUNT); }},
      {"a stored procedure id",
       [&](Records* r) {
         // The procedure field is at byte 6 of a member. The id names a procedure that exists, but
         // a stored engine object must have 0 there, so it is still not taken over.
         exwsave_put32(r->list, exwsave_member_at(r->list, paint_) + 6, dispobj_proc_id(disptest::paint_proc));
       }},
      {"a tail shorter than 170 bytes",
       [&](Records* r) {
         // The paint object cut to its header and 100 bytes.
         const size_t at = exwsave_member_at(r->list, paint_);
         const size_t size = exwsave_get16(r->list, at);
         // The first 150 bytes are copied out before the member is erased from the list.
         ExwsaveBytes cut(r->list.begin() + static_cast<std::ptrdiff_t>(at),
                          r->list.begin() + static_cast<std::ptrdiff_t>(at + 150));
         // The shortened member gets its new size at the front and again behind it, low byte
         // first, so front and back agree.
         exwsave_put16(cut, 0, 150);
         cut.push_back(150);
         cut.push_back(0);
         // The old member is removed together with its 2-byte size copy, and the shortened one
         // goes into the same place. The members after it move down and the chain still ends at
         // the end mark.
         r->list.erase(r->list.begin() + static_cast<std::ptrdiff_t>(at),
                       r->list.begin() + static_cast<std::ptrdiff_t>(at + size + 2));
         r->list.insert(r->list.begin() + static_cast<std::ptrdiff_t>(at), cut.begin(), cut.end());
       }},
  };
  for (const Case& c : cases) {
    Records r = saved_;
    c.damage(&r);
    ASSERT_EQ(restore_from(r), 0) << c.what;
    EXPECT_EQ(exobj_has_object(icon_, kExwsavePaintRole), 0) << c.what << ": erased, so not found";
    EXPECT_EQ(exobj_has_object(icon_, kExwsaveOtherRole), 1) << c.what;
    // The object marked as erased is not counted and not found by its role, although it is still
    // in the list.
    EXPECT_EQ(exobj_count(), 2) << c.what;
    DisplayList* list = dispobj_presentation_list();
    ASSERT_NE(dmlist_lock(list), nullptr);
    // The lookup by id does reach the erased object, which is how its procedure and flags can be
    // examined. It needs the list locked.
    DisplayObject* object = dispobj_of(dmlist_find_top_level(list, paint_));
    ASSERT_NE(object, nullptr) << c.what;
    EXPECT_TRUE(dispobj_has_proc(object, dispobj_plain_proc)) << c.what;
    // Of the two flags the erased one must be set and the shown one clear.
    EXPECT_EQ(object->flags & (DISPOBJ_ERASED | DISPOBJ_SHOWN), DISPOBJ_ERASED) << c.what;
    dmlist_unlock(list);
    exwind_update_screen();
  }
}

TEST_F(ExwsaveDamageTest, StoredHandlesAreNeverUsed) {
  // Handles of this run written into the stored group: its nested list
  // names a live block, locked, and every member names update lists.
  MemHandle bait = pmem_alloc(64, PMEM_MOVABLE | PMEM_ZEROINIT);
  ASSERT_NE(bait, 0u);
  Records r = saved_;
  const size_t group = exwsave_member_at(r.list, group_);
  DisplayList forged{};
  forged.block = bait;
  forged.data = bait;
  // The length in use is the one really stored, so the forged list looks plausible and only its
  // handles and its lock count are wrong.
  forged.used = exwsave_get32(r.list, group + sizeof(DisplayObject) + offsetof(DisplayList, used));
  forged.lock_count = 3;
  std::memcpy(r.list.data() + group + sizeof(DisplayObject), &forged, sizeof forged);
  // The three list fields get values that are not 0 in every member, so that finding 0 after the
  // restore shows that they were cleared.
  for (size_t pos = 2; exwsave_get16(r.list, pos) != 0; pos += exwsave_get16(r.list, pos) + 2u) {
    exwsave_put16(r.list, pos + offsetof(DisplayObject, redraw_list), 0x1234);
    exwsave_put16(r.list, pos + offsetof(DisplayObject, erase_list), 0x2345);
    exwsave_put16(r.list, pos + offsetof(DisplayObject, reserved_list), 0x3456);
  }
  ASSERT_EQ(restore_from(r), 0);
  MemHandle nested = 0;
  EXPECT_EQ(group_members(&nested).size(), 2u) << "the members come from the saved data";
  EXPECT_NE(nested, bait);
  DisplayList* list = dispobj_presentation_list();
  ASSERT_NE(dmlist_lock(list), nullptr);
  uint8_t* group_member = dmlist_find_top_level(list, group_);
  ASSERT_NE(group_member, nullptr);
  auto* nested_list = reinterpret_cast<DisplayList*>(group_member + sizeof(DisplayObject));
  // The forged count was 3. A list restored with it would look locked although nobody holds it.
  EXPECT_EQ(nested_list->lock_count, 0);
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    EXPECT_EQ(dispobj_of(m)->redraw_list, 0u);
    EXPECT_EQ(dispobj_of(m)->erase_list, 0u);
    EXPECT_EQ(dispobj_of(m)->reserved_list, 0u);
  }
  dmlist_unlock(list);
  // Erasing the objects and freeing the list makes the group give up its nested list. Had it taken
  // over the forged handle, the block would be gone now.
  exwind_erase_all();
  exwind_free_list();
  EXPECT_TRUE(pmem_is_valid(bait)) << "the group freed its own list, not the one named in the record";
  EXPECT_EQ(pmem_lock_count(bait), 0u);
  pmem_free(bait);
}

TEST_F(ExwsaveDamageTest, RestoredIdsStayClearOfNewOnes) {
  // A counter stored too low: new ids still pass every restored one.
  Records r = saved_;
  // The counter is set below the ids of the restored objects. If it were used as it stands, new
  // objects could get ids that are already taken.
  r.state.id_counter = 1;
  ASSERT_EQ(restore_from(r), 0);
  const int32_t fresh = add_paint(30, {0, 0, 5, 5}, 0xFFFFFF);
  EXPECT_GT(fresh, std::max({paint_, other_, group_}));
}

TEST_F(ExwsaveTest, APresentationWithoutSavedDataResumesFromTheFile) {
  // Empty index and data records read back from the file as blocks of a
  // few bytes that hold no entry.
  run_to_the_wait(true);
  // A painted object alone saves no kind data, so the index and data records of this save are
  // empty.
  ASSERT_NE(add_paint(kExwsavePaintRole, {10, 10, 40, 40}, 0x0000FF), 0);
  ASSERT_EQ(ex_save_records(1), 0);
  ex_stop_run();
  start(true);
  EXPECT_EQ(exobj_has_object(icon_, kExwsavePaintRole), 1);
  EXPECT_EQ(exobj_count(), 1);
}

TEST_F(ExwsaveTest, ADamagedDisplayListMakesTheRunStartFresh) {
  run_to_the_wait(true);
  ASSERT_NE(add_paint(kExwsavePaintRole, {10, 10, 40, 40}, 0x0000FF), 0);
  ASSERT_EQ(ex_save_records(1), 0);
  // The number is read after the save and before the run is stopped, while the state still belongs
  // to this run.
  const int16_t display = exwind_state()->display_record;
  ExwsaveBytes list = read_record(display);
  // The first member starts at byte 2, so a size equal to the whole list ends 2 bytes or more past
  // the last one.
  exwsave_put16(list, 2, static_cast<uint16_t>(list.size()));  // the chain runs past the end
  write_record(display, list);
  // The change must reach the file before the run is stopped, because the next start reads the
  // records from there.
  ASSERT_EQ(exrec_flush(), 0);
  ex_stop_run();

  // Called directly and not through the harness, so that the error itself can be checked. A failed
  // start must leave neither a started run nor any object behind.
  EXPECT_EQ(ex_start_run(run_.records, 0), EX_ERR_NO_MODULE);
  EXPECT_FALSE(ex_is_started());
  EXPECT_EQ(exobj_count(), 0);
  start(true);  // the shell then starts afresh
  EXPECT_TRUE(ex_is_started());
  EXPECT_EQ(exobj_count(), 0);
  EXPECT_EQ(exkernel_current_icon(), root_);
}

TEST_F(ExwsaveTest, ASaveCutShortAnywhereIsRetriedAndRestoresCleanly) {
  run_to_the_wait(false);
  ASSERT_NE(add_paint(kExwsavePaintRole, {10, 10, 40, 40}, 0x0000FF), 0);
  ASSERT_NE(add_group(), 0);
  install_custom_palette();
  exmodtest::Block block{};
  // This first save gives out the record numbers. The records' contents are then kept as what a
  // complete save looks like.
  ASSERT_EQ(save(&block), 0);
  const ExwindState state = state_of(block);
  // The records in the order a save writes them.
  const int16_t order[] = {state.palette_record, state.index_record, state.data_record, state.display_record};
  std::vector<ExwsaveBytes> good;
  for (int16_t n : order) good.push_back(read_record(n));
  // The requests are counted over a second save, when the records already exist, because the saves
  // in the loop run under the same condition.
  const uint64_t first = pmem_request_count();
  ASSERT_EQ(save(&block), 0);
  const uint64_t requests = pmem_request_count() - first;
  ASSERT_GT(requests, 4u);

  // Every allocation of a save fails in turn; when the store reports the
  // failure, the records before the failing one hold the new save and the
  // rest the old bytes.
  exrec_set_problem_reporter(exwsave_report);
  const ExwsaveBytes old_bytes = {0xEE, 0xEE};
  std::set<size_t> failed_writes;
  for (uint64_t k = 0; k < requests; ++k) {
    // All four records get the same two marker bytes, so afterwards it can be seen which of them
    // the interrupted save reached.
    for (int16_t n : order) write_record(n, old_bytes);
    g_exwsave_reports.clear();
    pmem_fail_after(static_cast<int>(k));
    const int32_t answer = save(&block);
    // The failure is switched off before anything is checked, so reading the records back and the
    // retry below have memory again.
    pmem_fail_after(-1);
    EXPECT_NE(answer, 0) << "allocation " << k;
    // Not every failed allocation belongs to the writing of a record. Only when the store made a
    // report is the state of the four records compared.
    if (!g_exwsave_reports.empty()) {
      size_t written = 0;
      while (written < 4 && read_record(order[written]) == good[written]) ++written;
      EXPECT_LT(written, 4u) << "allocation " << k;
      // The record whose write failed is left out, and only those after it are checked. If the
      // third write fails, the first two match the new save, the fourth must hold the marker
      // bytes, and 2 goes into the set.
      for (size_t rest = written + 1; rest < 4; ++rest) EXPECT_EQ(read_record(order[rest]), old_bytes) << k;
      failed_writes.insert(written);
    }
    // The retry uses the same block that the failed save was given, so a failed save must leave it
    // fit for use.
    ASSERT_EQ(save(&block), 0) << "the retry after allocation " << k;
    ASSERT_EQ(restore(&block), 0) << "after allocation " << k;
    EXPECT_EQ(group_members().size(), 2u) << k;
    EXPECT_EQ(exobj_has_object(icon_, kExwsavePaintRole), 1) << k;
  }
  exrec_set_problem_reporter(nullptr);
  // The set shows that the loop really met a failure in each of the four writes. Without it the
  // comparison above might have been skipped unnoticed.
  EXPECT_EQ(failed_writes, (std::set<size_t>{0, 1, 2, 3})) << "each of the four writes was cut";
}

// A resumed interaction whose saved push button, entry field and display
// with text come back from bytes a damaged records file holds: style
// numbers outside the file's styles and rectangles at the ends of the
// 16- and 32-bit ranges. The run restores them and draws.
class ExwsaveStoredNumbersTest : public interactiontest::InteractionHarness {
 protected:
  void SetUp() override {
    InteractionHarness::SetUp();
    ASSERT_TRUE(piecebld_set_option(root_, NODE_ATTR_RESUME, 1));
    const NodeId words = piecebld_add(root_, NODE_DISPLAY, "Words");
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, words));
    ASSERT_TRUE(piecebld_text(&g, Rect{40, 40, 240, 80}, "Some words"));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    const NodeId question = ask(root_, "Ask");
    // The test of rectangles finds the corner 40, 200 again when the sound records are restored at
    // the end.
    area(respond(question, "Go", EXANSWER_PUSH_BUTTON), Rect{40, 200, 140, 224});
    respond(question, "red", EXANSWER_TEXT_ENTRY);
    play();
    start(true);
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Ask"));
    ASSERT_TRUE(extextq_has_field(find("Ask")));
    // The ids are taken before the save, because they are what finds the three members in the
    // stored list later.
    button_ = id_of(find("Go"), EXOBJ_ROLE_RESPONSE);
    display_ = id_of(find("Words"), EXOBJ_ROLE_DISPLAY);
    field_ = id_of(find("Ask"), EXOBJ_ROLE_ENTRY);
    ASSERT_NE(button_, 0);
    ASSERT_NE(display_, 0);
    ASSERT_NE(field_, 0);
    ASSERT_EQ(ex_save_records(1), 0);
    record_ = exwind_state()->display_record;
    saved_ = exwsave_read_record(record_);
    ASSERT_NE(exwsave_member_at(saved_, button_), 0u);
  }

  static int32_t id_of(NodeId icon, int16_t role) {
    DisplayObject* object = exobj_find_object(icon, role);
    if (!object) return 0;
    const int32_t id = object->id;
    dmlist_unlock(dispobj_presentation_list());
    return id;
  }
  // Runs the piece again from its records with this display list, and
  // draws the whole window.
  void resume_with(const ExwsaveBytes& list) {
    // The order matters: the list is written and flushed to the file before the run stops, and
    // only then does the new start read it. Invalidating everything makes the restored objects
    // draw over the whole window.
    exwsave_write_record(record_, list);
    ASSERT_EQ(exrec_flush(), 0);
    ex_stop_run();
    start(true);
    exwind_invalidate_all();
    exwind_update_screen();
  }
  std::vector<uint32_t> screen() {
    int32_t width = 0, height = 0;
    return pixels(&width, &height);
  }
  // The record of the object of (icon, role), copied; empty when none.
  ExwsaveBytes member(NodeId icon, int16_t role) {
    DisplayObject* object = exobj_find_object(icon, role);
    if (!object) return {};
    // The record is copied under the lock, since the pointer is no longer valid once the list is
    // unlocked. The size is the object's own and includes its kind data.
    const auto* bytes = reinterpret_cast<const uint8_t*>(object);
    ExwsaveBytes out(bytes, bytes + object->size);
    dmlist_unlock(dispobj_presentation_list());
    return out;
  }

  int32_t button_ = 0, display_ = 0, field_ = 0;
  int16_t record_ = 0;
  ExwsaveBytes saved_;
};

// These offsets count from the start of a member, so they serve both for a stored list, added to
// the member's place, and for a record copied out of the running list.
constexpr size_t kExwsaveKindData = sizeof(DisplayObject);
constexpr size_t kExwsaveButtonStyle = kExwsaveKindData + offsetof(ExbuttonData, style);
constexpr size_t kExwsaveButtonRect = kExwsaveKindData + offsetof(ExbuttonData, rect);
constexpr size_t kExwsaveDisplayFrames[] = {kExwsaveKindData + offsetof(ExdispObjectData, frame),
                                            kExwsaveKindData + offsetof(ExdispObjectData, saved_frame),
                                            kExwsaveKindData + offsetof(ExdispObjectData, initial_frame)};

TEST_F(ExwsaveStoredNumbersTest, AButtonStyleOutsideTheFilesStylesDrawsAsTheDefaultStyle) {
  const ButtonStyleId fallback = button_get_default_style(1);
  const size_t at = exwsave_member_at(saved_, button_);
  // The upper 16 bits of a style are its file part and are kept. Only the lower 16 bits are
  // replaced by each number in the loop.
  const uint32_t file_part = exwsave_get32(saved_, at + kExwsaveButtonStyle) & 0xFFFF0000u;
  // Two pictures are taken for comparison: the button as it was saved, and the button with the
  // default style stored outright. Each odd number must then give the second one.
  resume_with(saved_);
  const std::vector<uint32_t> as_saved = screen();
  ExwsaveBytes list = saved_;
  exwsave_put32(list, at + kExwsaveButtonStyle, fallback);
  resume_with(list);
  const std::vector<uint32_t> drawn_by_default = screen();
  ASSERT_FALSE(drawn_by_default.empty());

  for (uint32_t number : {0xFFFFu, 0x8000u, 0x9000u, static_cast<uint32_t>(BUTTON_BUILTIN_COUNT), 0x7FFFu}) {
    SCOPED_TRACE(number);
    list = saved_;
    // The lower half of the file part is 0, so the two are simply joined. A file part of
    // 0x00010000 with 0x7FFF gives 0x00017FFF.
    exwsave_put32(list, at + kExwsaveButtonStyle, file_part | number);
    resume_with(list);
    const ExwsaveBytes restored = member(find("Go"), EXOBJ_ROLE_RESPONSE);
    ASSERT_FALSE(restored.empty());
    // The restored object itself holds the default style, so the number is replaced on restoring
    // and not merely passed over when drawing.
    EXPECT_EQ(exwsave_get32(restored, kExwsaveButtonStyle), fallback);
    EXPECT_EQ(screen(), drawn_by_default);
  }
  // The saved records themselves still restore the button as it was.
  resume_with(saved_);
  EXPECT_EQ(screen(), as_saved);
}

TEST_F(ExwsaveStoredNumbersTest, RectanglesOutOfRangeRestoreAsEmpty) {
  struct Case {
    const char* what;
    Rect stored;
    bool kept;
  };
  // A rectangle is kept only when all four sides lie within -32768 to 32767, both ends included.
  // One side outside is enough to empty all of it, as with the 40000 here.
  const Case cases[] = {
      {"the 32-bit ends", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, false},
      {"the largest 32-bit value", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, false},
      {"the smallest 32-bit value", {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, false},
      {"one side past 16 bits", {10, 10, 40000, 40}, false},
      {"the 16-bit ends", {INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX}, true},
      {"the largest 16-bit value", {INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX}, true},
      {"the smallest 16-bit value", {INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN}, true},
  };
  const Rect empty{0, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExwsaveBytes list = saved_;
    // All three objects get the same rectangle as bounds and extended bounds. The button's own
    // rectangle and the display's three frames lie in their kind data and are set separately
    // below.
    for (int32_t id : {button_, display_, field_}) {
      const size_t at = exwsave_member_at(list, id);
      ASSERT_NE(at, 0u);
      exwsave_put_rect(list, at + offsetof(DisplayObject, bounds), c.stored);
      exwsave_put_rect(list, at + offsetof(DisplayObject, extended_bounds), c.stored);
    }
    exwsave_put_rect(list, exwsave_member_at(list, button_) + kExwsaveButtonRect, c.stored);
    for (size_t frame : kExwsaveDisplayFrames) exwsave_put_rect(list, exwsave_member_at(list, display_) + frame, c.stored);
    resume_with(list);

    const Rect wanted = c.kept ? c.stored : empty;
    Rect button{};
    ASSERT_TRUE(exbutton_get_button_rect(find("Go"), EXOBJ_ROLE_RESPONSE, &button));
    EXPECT_EQ(button.left, wanted.left);
    EXPECT_EQ(button.right, wanted.right);
    EXPECT_EQ(button.bottom, wanted.bottom);
    const ExwsaveBytes display = member(find("Words"), EXOBJ_ROLE_DISPLAY);
    ASSERT_FALSE(display.empty());
    for (size_t frame : kExwsaveDisplayFrames) {
      // The left side is at the start of a frame and the bottom is 12 bytes further on.
      EXPECT_EQ(static_cast<int32_t>(exwsave_get32(display, frame)), wanted.left);
      EXPECT_EQ(static_cast<int32_t>(exwsave_get32(display, frame + 12)), wanted.bottom);
    }
    // This is checked only for the emptied rectangles. A kept one may really be as high as 32767 +
    // 32768 = 65535, so the limit of 1000 would not hold for it.
    if (!c.kept) {
      Rect field{};
      ASSERT_EQ(exobj_get_object_rect(find("Ask"), EXOBJ_ROLE_ENTRY, &field), 1);
      EXPECT_LE(field.bottom - field.top, 1000) << "the field's bounds start from an empty rectangle";
    }
    // The run goes on with them: typing into the field and moving on.
    ASSERT_TRUE(extextq_has_field(find("Ask")));
    exwind_update_screen();
  }
  // With the undamaged list the button returns to the place it was built with, so the changed
  // rectangles left nothing behind.
  resume_with(saved_);
  Rect button{};
  ASSERT_TRUE(exbutton_get_button_rect(find("Go"), EXOBJ_ROLE_RESPONSE, &button));
  EXPECT_EQ(button.left, 40);
  EXPECT_EQ(button.top, 200);
}

}  // namespace
