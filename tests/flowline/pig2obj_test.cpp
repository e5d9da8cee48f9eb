// Converting display lists into toolbox graphic objects and back: the state
// elements written for objects, arrowheads and line kinds, every object
// kind through both directions, nesting beyond the limit, damaged element
// lengths, placement, text packed with its embedded expressions as
// placeholders, and a display that draws the same after a round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "../script/calctest_util.h"
#include "text/ed.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "interchange/oleobj.h"
#include "flowline/image.h"
#include "graphics/tbedit.h"
#include "shell/hookfill.h"
#include "flowline/objline.h"
#include "flowline/objrect.h"
#include "flowline/tbkvp.h"
#include "graphics/golden_util.h"
#include "graphics/groupobj.h"
#include "flowline/obj2pig.h"
#include "flowline/pig2obj.h"
#include "graphics/pigdib.h"
#include "graphics/pigutl.h"
#include "graphics/rlist.h"
#include "script/embed.h"
#include "graphics/pigdraw_util.h"

namespace {

using pigtest::Bytes;
using pigtest::List;

// Most tests go round one loop: element bytes are read into a display list, or records are added
// to it directly, then the list is written out as bytes and those are compared or read into the
// second list. Failures show as a return code from read or as empty bytes from write.
class Pig2objTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "objects.kvp"), 0);
  }
  void TearDown() override {
    // The members get DM_DESTROY while their list still exists, since dmlist_free releases the
    // list itself. The pools are emptied only after both lists are gone.
    for (DisplayList* list : {&target_, &second_}) {
      dispobj_broadcast(list, 0, DM_DESTROY, nullptr);
      dmlist_free(list);
    }
    rlist_free_pool();
    dispobj_forget_pool_lists();
    // The golden tests set the depth to 8 or 4, so it is put back to 32 whatever test ran.
    pgdi_set_screen_depth(32);
    WorldTest::TearDown();
  }

  // The list is appended to what the target already holds. A null placement point leaves the
  // objects at the coordinates written in the elements.
  int32_t read(const Bytes& bytes, DisplayList* into, int32_t file = 0, const Point* at = nullptr) {
    List list(bytes);
    return pig2obj_convert(list, file, into, at, 0);
  }
  int32_t read(const Bytes& bytes) { return read(bytes, &target_); }
  // A conversion that yields no list comes back as empty bytes, so a caller can test for failure
  // with empty(). The converted list is freed here once its bytes are taken.
  Bytes write(DisplayList* from, int32_t flags = 0, int32_t file = 0) {
    MemHandle list = obj2pig_convert(from, file, flags);
    Bytes bytes = list ? pigtest::bytes_of(list) : Bytes{};
    if (list) pmem_free(list);
    return bytes;
  }
  Bytes write() { return write(&target_); }

  void add(uint8_t* record) { ASSERT_NE(dmlist_append(&target_, record), 0); }
  void add_shape(DisplayObjectProc proc, const GraphicStyle& style, const Rect& bounds) {
    ToolboxGraphicObject object;
    dispobj_init_record(reinterpret_cast<uint8_t*>(&object), sizeof object, proc, DISPOBJ_TOOLBOX_FLAGS, bounds);
    object.style = style;
    add(reinterpret_cast<uint8_t*>(&object));
  }
  // The end points are stored beside the bounds because a rectangle alone cannot tell which of its
  // diagonals the line follows. The corner code is derived from the same four numbers and must
  // agree with them.
  void add_line(DisplayObjectProc proc, const GraphicStyle& style, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    ToolboxLineObject line;
    Rect bounds{};
    rect_from_points(x1, y1, x2, y2, &bounds);
    dispobj_init_record(reinterpret_cast<uint8_t*>(&line), sizeof line, proc, DISPOBJ_TOOLBOX_FLAGS, bounds);
    line.shape.style = style;
    line.x1 = x1, line.y1 = y1, line.x2 = x2, line.y2 = y2;
    line.corner = tbobj_line_corner_code(x1, y1, x2, y2);
    add(reinterpret_cast<uint8_t*>(&line));
  }

  // The kind of each top-level member, bottom first (-2 for a pie).
  static std::vector<int32_t> kinds(DisplayList* list) {
    std::vector<int32_t> out;
    // A list that was never filled has no block, and is reported as having no members instead of
    // being locked.
    if (!list->block || !dmlist_lock(list)) return out;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* object = dispobj_of(m);
      // The pie is recognised by its procedure because it has no object type of its own, so a type
      // lookup could not name it.
      out.push_back(dispobj_has_proc(object, tbkvp_pie_object_proc) ? -2 : objrect_object_type(object));
    }
    dmlist_unlock(list);
    return out;
  }
  static Bytes used_bytes(const DisplayList& list) {
    if (!list.block) return {};
    Bytes all = pigtest::bytes_of(list.block);
    // The block can be larger than the part in use. Cutting it at the used size keeps spare bytes
    // out of before and after comparisons.
    all.resize(list.used);
    return all;
  }

  // This is the default target of read and the default source of write. The other list mostly
  // takes what is read back, so both generations can be compared.
  DisplayList target_{};
  DisplayList second_{};
};

// The style comes from the state a stream starts with, so a shape drawn in it needs no state
// elements. A test then sees elements only for the fields it changed.
GraphicStyle default_style() {
  PigDrawState state{};
  pigstrm_init_state(&state);
  return state.style;
}

// State elements are written only when the style differs from the one before. The first eight set
// up the style, two rectangles (113) share it, 2 and 34 carry the oval's two changes before the
// oval (125), and 1 and 33 reverse them before the last rectangle.
TEST_F(Pig2objTest, TwoShapesOfOneStyleWriteOneSetOfStateElementsInTheirOrder) {
  GraphicStyle style = default_style();
  style.mode = GFXUTIL_MODE_OPAQUE;
  std::memcpy(style.fill_pattern, GFXUTIL_PATTERN_GREY, 8);
  style.fill_color = 0x0000FF;
  style.fill_back_color = 0x00FF00;
  style.pen_width = style.pen_height = 2;
  std::memcpy(style.line_pattern, GFXUTIL_PATTERN_GREY, 8);
  style.line_color = 0x800000;
  style.line_back_color = 0x008000;
  add_shape(objrect_rect_proc, style, {0, 0, 10, 10});
  add_shape(objrect_rect_proc, style, {20, 0, 30, 10});
  GraphicStyle unfilled = style;
  // Only these two fields differ from the shared style, so the oval costs two state elements and
  // the rectangle after it two more.
  unfilled.fill_on = 0;
  unfilled.pen_width = 0;
  add_shape(objrect_oval_proc, unfilled, {40, 0, 50, 10});
  add_shape(objrect_rect_proc, style, {60, 0, 70, 10});
  const Bytes list = write();
  EXPECT_EQ(pigtest::opcodes(list), (std::vector<int>{80, 10, 6, 14, 35, 42, 38, 46, 113, 113, 2, 34, 125, 1, 33, 113}));
  // The count includes the header: 16 elements plus 1 gives 17.
  EXPECT_EQ(pigfmt_get32(list.data() + PIGHDR_COUNT), 17);
  EXPECT_EQ(pigfmt_get32(list.data() + PIGHDR_SIZE), static_cast<int32_t>(list.size()));
  Rect bounds{}, frame{};
  pigfmt_get_rect(list.data() + PIGHDR_BOUNDS, &bounds);
  pigfmt_get_rect(list.data() + PIGHDR_FRAME, &frame);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.right, 70);
  EXPECT_EQ(frame.right, 70);
  EXPECT_EQ(frame.bottom, 10);
}

// Each line switches its own state on and off again, so nothing leaks into the next. The plain
// line with arrows gives 72, 117, 73; the second kind with arrows nests that inside 66 and 67; the
// second kind without arrows gives just 66, 117, 67.
TEST_F(Pig2objTest, ArrowheadsAndTheSecondLineKindEncloseTheLine) {
  GraphicStyle style = default_style();
  style.arrows = 3;
  add_line(objline_object_proc, style, 10, 10, 40, 30);
  style.arrows = 1;
  add_line(objline_ortho_proc, style, 50, 10, 50, 40);
  style.arrows = 0;
  add_line(objline_ortho_proc, style, 60, 10, 90, 10);
  const Bytes list = write();
  EXPECT_EQ(pigtest::opcodes(list), (std::vector<int>{72, 117, 73, 66, 72, 117, 73, 67, 66, 117, 67}));
  const size_t first = pigtest::find(list, 72);
  // The arrow value follows the two opcode bytes as a 16-bit number, low byte first, so 3 is
  // stored as 3, 0.
  EXPECT_EQ(list[first + 2], 3);
  EXPECT_EQ(list[first + 3], 0);
  EXPECT_EQ(list[pigtest::find(list, 72, 1) + 2], 1);
  // Read back: the arrowheads and the kinds are the lines' own again.
  ASSERT_EQ(read(list, &second_), PIG_OK);
  EXPECT_EQ(kinds(&second_), (std::vector<int32_t>{TBOBJ_LINE, TBOBJ_ORTHO_LINE, TBOBJ_ORTHO_LINE}));
  dmlist_lock(&second_);
  std::vector<int> arrows;
  for (uint8_t* m = dmlist_first(&second_); m; m = dmlist_next(m)) {
    // The cast holds because each member here is a line, and both line kinds use the same record.
    arrows.push_back(reinterpret_cast<ToolboxLineObject*>(m)->shape.style.arrows);
  }
  dmlist_unlock(&second_);
  EXPECT_EQ(arrows, (std::vector<int>{3, 1, 0}));
}

// Type to procedure and back must give the same number for each type below the count. One past the
// last type gives a null procedure, while the pie, the plain procedure and null all give
// TBOBJ_NONE.
TEST(ToolboxObjectTypes, EveryKindNamesOneProcedureAndThePieNone) {
  for (int32_t type = 0; type < TBOBJ_TYPE_COUNT; ++type) {
    DisplayObjectProc proc = objrect_type_proc(type);
    ASSERT_NE(proc, nullptr) << type;
    EXPECT_EQ(objrect_find_type(proc), type);
  }
  EXPECT_EQ(objrect_type_proc(TBOBJ_TYPE_COUNT), nullptr);
  EXPECT_EQ(objrect_find_type(tbkvp_pie_object_proc), TBOBJ_NONE);
  EXPECT_EQ(objrect_find_type(dispobj_plain_proc), TBOBJ_NONE);
  EXPECT_EQ(objrect_find_type(nullptr), TBOBJ_NONE);
}

// One element of every kind, the pie last.
Bytes pig2obj_every_kind() {
  pigtest::Writer w;
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_write_rect(w, Rect{0, 0, 10, 10});
  pigapi_write_round_rect(w, Rect{10, 0, 20, 10}, 4, 6);
  pigapi_write_oval(w, Rect{20, 0, 30, 10});
  pigapi_write_arc(w, Rect{30, 0, 40, 10}, 30, 0, 40, 5);
  pigapi_write_line(w, 0, 20, 10, 30);
  // Only the line between on and off becomes the second kind. The line written before it stays
  // TBOBJ_LINE.
  pigapi_line_kind_on(w);
  pigapi_write_line(w, 10, 20, 20, 20);
  pigapi_line_kind_off(w);
  pigtest::List picture(pigdrawtest::picture({"0123", "1230"}, 8, {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000}));
  pigapi_write_bitmap(w, picture, 0, Rect{0, 0, 4, 2}, Rect{40, 20, 48, 24});
  const Point star[4] = {{50, 0}, {60, 5}, {50, 10}, {55, 5}};
  // The polygon's rectangle ends one beyond its largest coordinates: the points reach 60 and 10,
  // the rectangle 61 and 11.
  pigapi_write_polygon(w, Rect{50, 0, 61, 11}, 4, star);
  pigapi_begin_group(w);
  // This rectangle belongs to the group, so it does not appear among the top-level kinds.
  pigapi_write_rect(w, Rect{0, 40, 5, 45});
  pigapi_end_group(w);
  Bytes text = pigdrawtest::text_block(Rect{0, 50, 80, 70}, "Kinds");
  MemHandle block = pigtest::handle_of(text);
  pigapi_write_text(w, Rect{0, 50, 80, 70}, block, static_cast<int32_t>(text.size()));
  pmem_free(block);
  Bytes ole(60);
  // The bytes differ from their neighbours so that a shifted or cut block shows up. They wrap at
  // 256: byte 36 is 252 and byte 37 is 3.
  for (size_t i = 0; i < ole.size(); ++i) ole[i] = static_cast<uint8_t>(i * 7);
  MemHandle object = pigtest::handle_of(ole);
  pigapi_write_ole_object(w, Rect{90, 50, 120, 70}, object, static_cast<int32_t>(ole.size()));
  pmem_free(object);
  pigapi_write_pie(w, Rect{60, 20, 80, 40}, 80, 30, 70, 20);
  return w.close();
}

// The kinds are checked after each reading, and then the elements of the first list are compared
// byte for byte with those written from the objects.
TEST_F(Pig2objTest, EveryKindComesBackAsItselfThroughBothDirections) {
  const std::vector<int32_t> expected = {TBOBJ_RECT,    TBOBJ_ROUND_RECT, TBOBJ_OVAL,  TBOBJ_ARC,
                                         TBOBJ_LINE,    TBOBJ_ORTHO_LINE, TBOBJ_BITMAP, TBOBJ_POLYGON,
                                         TBOBJ_GROUP,   TBOBJ_TEXT,       TBOBJ_OLE,   -2};
  const Bytes original = pig2obj_every_kind();
  ASSERT_EQ(read(original), PIG_OK);
  EXPECT_EQ(kinds(&target_), expected);
  const Bytes written = write();
  ASSERT_FALSE(written.empty());
  ASSERT_EQ(read(written, &second_), PIG_OK);
  EXPECT_EQ(kinds(&second_), expected);
  // Every object element is written back as it was read: the pie too, and
  // the text and OLE blocks unchanged.
  for (int op : {113, 117, 125, 129, 133, 137, 141, 152, 153}) {
    const size_t from = pigtest::find(original, op), to = pigtest::find(written, op);
    // The search gives 0 when nothing is found. No element can start there, because the list opens
    // with its header.
    ASSERT_NE(from, 0u) << op;
    ASSERT_NE(to, 0u) << op;
    // A positive table entry is the fixed length of the element. Otherwise the element carries its
    // own length as 32 bits right after the opcode.
    const int32_t entry = pigfmt_size_entry(static_cast<uint32_t>(op));
    const int32_t length = entry > 0 ? entry : pigfmt_get32(original.data() + from + 2);
    EXPECT_EQ(Bytes(original.begin() + static_cast<long>(from), original.begin() + static_cast<long>(from + length)),
              Bytes(written.begin() + static_cast<long>(to), written.begin() + static_cast<long>(to + length)))
        << op;
  }
}

// The text of the first text element of a list.
std::string pig2obj_text_of(const Bytes& list) {
  const size_t at = pigtest::find(list, pigop::kText);
  if (at == 0) return "";
  int32_t length = 0;
  // The packed text starts 14 bytes into the element, after 2 for the opcode, 4 for the length and
  // 8 for the rectangle, so the same 14 are taken off the length.
  const uint8_t* text = edpack_get_text(list.data() + at + 14, pigfmt_get32(list.data() + at + 2) - 14, &length);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)) : "";
}

// Editing a text object does not touch the block it was read from. Without flags the writer uses
// that stored block and the edit is missing; with OBJ2PIG_PACK_EDITOR it packs the live edit
// record.
TEST_F(Pig2objTest, TextIsWrittenFromItsStoredBlockOrPackedFromItsEditRecord) {
  pigtest::Writer w;
  Bytes text = pigdrawtest::text_block(Rect{0, 0, 120, 20}, "Stored");
  MemHandle block = pigtest::handle_of(text);
  pigapi_write_text(w, Rect{0, 0, 120, 20}, block, static_cast<int32_t>(text.size()));
  pmem_free(block);
  ASSERT_EQ(read(w.close()), PIG_OK);
  dmlist_lock(&target_);
  MemHandle editor = reinterpret_cast<ToolboxTextObject*>(dmlist_first(&target_))->text.editor;
  dmlist_unlock(&target_);
  ASSERT_NE(editor, 0u);
  // An empty selection at 0 makes the insertion go in front, giving "Edited Stored".
  ed_set_selection(editor, 0, 0, 0);
  ASSERT_NE(ed_insert_text(editor, reinterpret_cast<const uint8_t*>("Edited "), 7), 0);
  EXPECT_EQ(pig2obj_text_of(write(&target_, 0)), "Stored");
  EXPECT_EQ(pig2obj_text_of(write(&target_, OBJ2PIG_PACK_EDITOR)), "Edited Stored");
}

// It is a global because the edited_icon lambda captures nothing and so cannot reach the fixture's
// member.
NodeId g_pig2obj_edited = 0;

// A text object of the display being edited, holding expressions of the
// piece's variables.
class Obj2pigEmbedTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    define({"Total"});
    set_total(42);
    g_pig2obj_edited = icon_;
    // The current service is copied and one entry replaced, so the other entries go on working as
    // installed.
    TbeditService service = tbedit();
    service.edited_icon = [] { return g_pig2obj_edited; };
    tbedit_install(service);
  }
  void TearDown() override {
    // The text objects are destroyed before the pool of embedded expressions is freed. The
    // edited_icon override is then dropped, so later tests do not see this fixture's icon.
    dispobj_broadcast(&list_, 0, DM_DESTROY, nullptr);
    dmlist_free(&list_);
    embed_pool_free_all();
    tbedit_reset();
    hookfill_graphics();
    rlist_free_pool();
    dispobj_forget_pool_lists();
    CalcWorldTest::TearDown();
  }
  void set_total(int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    EXPECT_EQ(exvar_set_variable_value(icon_, static_cast<int16_t>(var_find_user_variable(1, "Total")), 0, &v), 0);
    eval_free_value(&v);
  }
  // The editor of a text object read from an element holding the text.
  MemHandle text_object(const std::string& text) {
    // The editor returned is that of the first member of the list. A second call in one test would
    // append another object and still return the first editor. With no block after the conversion
    // the result is 0.
    pigtest::Writer w;
    Bytes block = pigdrawtest::text_block(Rect{0, 0, 300, 20}, text);
    MemHandle handle = pigtest::handle_of(block);
    pigapi_write_text(w, Rect{0, 0, 300, 20}, handle, static_cast<int32_t>(block.size()));
    pmem_free(handle);
    List list(w.close());
    EXPECT_EQ(pig2obj_convert(list, 0, &list_, nullptr, 0), PIG_OK);
    if (!list_.block) return 0;
    dmlist_lock(&list_);
    MemHandle editor = reinterpret_cast<ToolboxTextObject*>(dmlist_first(&list_))->text.editor;
    dmlist_unlock(&list_);
    return editor;
  }
  static std::string editor_text(MemHandle editor) {
    // Both locks are held while the text is copied into the string, since its address is used
    // directly. They are released when the function returns.
    EdLock record(editor);
    EdTablesLock tables(record.get());
    return std::string(reinterpret_cast<const char*>(record->text_address), static_cast<size_t>(record->length));
  }

  DisplayList list_{};
};

TEST_F(Obj2pigEmbedTest, PlaceholdersArePackedAndTheEditorShowsTheValuesAgain) {
  // As the author left it: the expressions compiled, stored with the icon
  // and showing their values, the text changed since it was read.
  MemHandle editor = text_object("{Total} points \\{x}");
  ASSERT_NE(editor, 0u);
  ed_set_selection(editor, 0, 0, 0);
  ASSERT_EQ(ed_insert_text(editor, reinterpret_cast<const uint8_t*>("Score: "), 7), 7);
  // The order matters: the expressions are compiled, then stored with the icon, and only then can
  // their values be shown. The expected start is 16 characters: "Score: " is 7, "42" is 2 and "
  // points" is 7.
  ASSERT_EQ(embed_compile_embedded(editor, icon_, nullptr, 0), 0);
  int32_t next = 1;
  ASSERT_EQ(embed_store_in_icon(editor, icon_, &next), 0);
  embed_update_values(editor, icon_, EMBED_SHOW_VALUES);
  const std::string shown = editor_text(editor);
  ASSERT_EQ(shown.substr(0, 16), "Score: 42 points");

  // The placeholder flag alone also packs from the live editor: its result has "Score: ", which
  // was inserted after the text was read. Only the first case, without that flag, packs the values
  // as shown.
  const struct {
    int32_t flags;
    std::string packed;
  } cases[] = {
      {OBJ2PIG_PACK_EDITOR, shown},
      {OBJ2PIG_PLACEHOLDERS, "Score: {Total} points \\{x}"},
      {OBJ2PIG_PACK_EDITOR | OBJ2PIG_PLACEHOLDERS, "Score: {Total} points \\{x}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // Each round ends with the variable at 7, so it goes back to 42 before the next comparison
    // with the text shown at the start.
    set_total(42);
    const Bytes list = [&] {
      MemHandle made = obj2pig_convert(&list_, 0, c.flags);
      Bytes bytes = made ? pigtest::bytes_of(made) : Bytes{};
      if (made) pmem_free(made);
      return bytes;
    }();
    EXPECT_EQ(pig2obj_text_of(list), c.packed);
    EXPECT_EQ(editor_text(editor), shown) << "the editor shows the values again";
    // One marker stands for the variable and one for the escaped brace. Writing placeholders must
    // leave both in the live editor.
    EXPECT_EQ(embed_count_markers(editor), 2);
    // The packed text keeps its markers: unpacked, it shows the values of
    // the moment.
    const size_t at = pigtest::find(list, pigop::kText);
    ASSERT_NE(at, 0u);
    MemHandle unpacked = edpack_unpack_new(list.data() + at + 14, pigfmt_get32(list.data() + at + 2) - 14, 0, 0);
    ASSERT_NE(unpacked, 0u);
    EXPECT_EQ(embed_count_markers(unpacked), 2);
    // A new value proves that the markers still work and are not just text. Even the case packed
    // as "42" must now show 7, and the length falls from 16 to 15.
    set_total(7);
    embed_update_values(unpacked, icon_, EMBED_SHOW_VALUES);
    EXPECT_EQ(editor_text(unpacked).substr(0, 15), "Score: 7 points");
    ed_destroy(unpacked);
  }
}

// Groups beyond the limit are not made, and their content goes into the deepest one that was.
// Their end elements must still be matched, or the oval after the 25 ends would not land at the
// top level.
TEST_F(Pig2objTest, GroupsDeeperThanTheLimitLandInTheInnermostGroupMade) {
  pigtest::Writer w;
  for (int i = 0; i < 25; ++i) pigapi_begin_group(w);
  pigapi_write_rect(w, Rect{5, 5, 15, 25});
  for (int i = 0; i < 25; ++i) pigapi_end_group(w);
  pigapi_write_oval(w, Rect{40, 40, 50, 50});
  ASSERT_EQ(read(w.close()), PIG_OK);
  ASSERT_EQ(kinds(&target_), (std::vector<int32_t>{TBOBJ_GROUP, TBOBJ_OVAL}));
  DisplayList* list = &target_;
  int32_t groups = 0;
  std::vector<int32_t> innermost;
  std::vector<DisplayList*> locked;
  while (true) {
    // Each level stays locked during the descent, because the nested list is reached through a
    // pointer into its parent's memory.
    ASSERT_TRUE(dmlist_lock(list));
    locked.push_back(list);
    uint8_t* first = dmlist_first(list);
    ASSERT_NE(first, nullptr);
    DisplayList* nested = groupobj_nested_list(first);
    if (!nested) {
      innermost = kinds(list);
      break;
    }
    ++groups;
    const Rect bounds = dispobj_of(first)->bounds;
    // Every group on the way down has the bounds of the single rectangle inside, although that
    // lies many levels below.
    EXPECT_EQ(bounds.left, 5);
    EXPECT_EQ(bounds.bottom, 25);
    list = nested;
  }
  // The lists are unlocked from the innermost outwards, so no parent is released while a child
  // inside it is still locked.
  for (auto it = locked.rbegin(); it != locked.rend(); ++it) dmlist_unlock(*it);
  EXPECT_EQ(groups, PIG2OBJ_MAX_DEPTH);
  EXPECT_EQ(innermost, (std::vector<int32_t>{TBOBJ_RECT}));
  EXPECT_EQ(target_.lock_count, 0);
}

// A list whose last element is damaged: after it, whatever follows is
// never read.
struct Damage {
  const char* name;
  // The code the conversion must return for this damage.
  int32_t code;
  void (*write)(PigStream* stream);
};

void polygon_longer_than_its_count(PigStream* w) {
  // Three points need 16 + 12 = 28 bytes, but the element says 32, leaving 4 that belong to no
  // point.
  std::vector<uint8_t> e(16 + 3 * 4 + 4, 0);
  pigfmt_put16(e.data(), pigop::kPolygon);
  pigfmt_put32(e.data() + 2, static_cast<int32_t>(e.size()));
  pigfmt_put_rect(e.data() + 6, Rect{0, 0, 9, 9});
  pigfmt_put16(e.data() + 14, 3);
  pigapi_write_element(w, e.data(), static_cast<int32_t>(e.size()));
}
void polygon_shorter_than_its_count(PigStream* w) {
  // The element has room for two points, 24 bytes, while its count of 3 needs 28.
  std::vector<uint8_t> e(16 + 2 * 4, 0);
  pigfmt_put16(e.data(), pigop::kPolygon);
  pigfmt_put32(e.data() + 2, static_cast<int32_t>(e.size()));
  pigfmt_put16(e.data() + 14, 3);
  pigapi_write_element(w, e.data(), static_cast<int32_t>(e.size()));
}
void color_table_shorter_than_its_count(PigStream* w) {
  // Two entries of 4 bytes follow the 10 byte head, 18 in all, while the count of 3 needs 22.
  std::vector<uint8_t> e(10 + 2 * 4, 0);
  pigfmt_put16(e.data(), pigop::kColorTable);
  pigfmt_put32(e.data() + 2, static_cast<int32_t>(e.size()));
  pigfmt_put32(e.data() + 6, 3);
  pigapi_write_element(w, e.data(), static_cast<int32_t>(e.size()));
}
void bitmap_mask_beyond_the_element(PigStream* w) {
  pigtest::List picture(pigdrawtest::picture({"01", "10"}, 1, {0, 0xFFFFFF}));
  pigtest::Writer inner;
  pigapi_write_bitmap(inner, picture, 0, Rect{0, 0, 2, 2}, Rect{0, 0, 2, 2});
  Bytes bytes = inner.close();
  const size_t at = pigtest::find(bytes, pigop::kInlineBitmap);
  const int32_t length = pigfmt_get32(bytes.data() + at + 2);
  // A sound bitmap element is copied and only its mask fields are changed, so the mask is the one
  // thing that can be refused.
  Bytes e(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
  pigfmt_put32(e.data() + PIGDIB_INLINE_MASK_SIZE, length);  // a mask as long as the element
  // A mask that starts 24 bytes in and is as long as the whole element must run past its end.
  pigfmt_put32(e.data() + PIGDIB_INLINE_MASK_AT, 24);
  pigapi_write_element(w, e.data(), length);
}

void ole_object_shorter_than_its_rectangle(PigStream* w) {
  // The length field agrees with the 10 bytes written, but only 4 of them are left for a rectangle
  // that needs 8.
  const uint8_t e[10] = {static_cast<uint8_t>(pigop::kOle), 0, 10, 0, 0, 0, 1, 0, 1, 0};
  pigapi_write_element(w, e, sizeof e);
}

void palette_image_without_a_color_table(PigStream* w) {
  PDibHeader header{};
  header.size = PDIB_HEADER_SIZE;
  header.width = 2;
  header.height = 2;
  header.planes = 1;
  header.bit_count = 8;
  header.clr_used = 2;
  // Each row of 2 pixels is padded to 4 bytes, so the image bits are complete. Only the two
  // colours the header promises are absent.
  const uint8_t bits[8] = {0, 1, 0, 0, 1, 0, 0, 0};
  pigapi_write_inline_parts(w, {}, header, bits, Rect{0, 0, 2, 2}, Rect{0, 0, 2, 2});
}

// Each list has sound elements before and after the damage. A failed conversion must take back
// what it had already made, so the target's used bytes and its lock count have to be unchanged.
TEST_F(Pig2objTest, AnElementWhoseLengthDisagreesWithItsCountStopsAndLeavesTheTargetAsItWas) {
  const Damage cases[] = {
      {"polygon longer than its count", PIG_NOT_A_LIST, polygon_longer_than_its_count},
      {"polygon shorter than its count", PIG_NOT_A_LIST, polygon_shorter_than_its_count},
      {"colour table shorter than its count", PIG_BAD_COLORS, color_table_shorter_than_its_count},
      {"bitmap mask beyond the element", PIG_NOT_A_LIST, bitmap_mask_beyond_the_element},
      {"OLE object shorter than its rectangle", PIG_NOT_A_LIST, ole_object_shorter_than_its_rectangle},
      {"palette image without a colour table", PIG_NO_MEMORY, palette_image_without_a_color_table},
  };
  // The target already holds an object of its own.
  {
    pigtest::Writer w;
    pigapi_write_rect(w, Rect{1, 1, 5, 5});
    ASSERT_EQ(read(w.close()), PIG_OK);
  }
  const Bytes before = used_bytes(target_);
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    pigtest::Writer w;
    pigapi_write_rect(w, Rect{0, 0, 10, 10});
    const Point points[2] = {{0, 0}, {5, 5}};
    pigapi_write_polygon(w, Rect{0, 0, 6, 6}, 2, points);
    // The damage sits in an open group, so the conversion has to back out of a nested list as well
    // as the top level.
    pigapi_begin_group(w);
    pigapi_write_oval(w, Rect{0, 0, 10, 10});
    c.write(w);
    pigapi_end_group(w);
    pigapi_write_rect(w, Rect{20, 20, 30, 30});
    EXPECT_EQ(read(w.close()), c.code);
    EXPECT_EQ(used_bytes(target_), before);
    EXPECT_EQ(target_.lock_count, 0);
    // The target goes on working: a sound list still converts into it.
    pigtest::Writer good;
    pigapi_write_oval(good, Rect{2, 2, 4, 4});
    // This list goes into the second list, so the target can still be compared with its first
    // state in the next round.
    ASSERT_EQ(read(good.close(), &second_), PIG_OK);
  }
  EXPECT_EQ(kinds(&target_), (std::vector<int32_t>{TBOBJ_RECT}));
  // One oval was added after each of the six failures, so six members show that every later
  // conversion worked.
  EXPECT_EQ(kinds(&second_).size(), std::size(cases));
}

// The shift is the point minus the frame's top-left corner. With the frame at 10, 20 and the point
// at 110, 70 everything moves by 100 and 50.
TEST_F(Pig2objTest, APlacementPointMovesEveryObjectByItsDistanceFromTheFrame) {
  pigtest::Writer w;
  pigapi_write_rect(w, Rect{10, 20, 30, 40});
  pigapi_write_line(w, 12, 22, 28, 38);
  const Point points[3] = {{10, 20}, {30, 20}, {20, 40}};
  pigapi_write_polygon(w, Rect{10, 20, 31, 41}, 3, points);
  const Bytes list = w.close();
  const Point at_frame{10, 20};
  ASSERT_EQ(read(list, &target_, 0, &at_frame), PIG_OK);
  EXPECT_EQ(pigtest::opcodes(write()), pigtest::opcodes(list));
  EXPECT_EQ(write(), list) << "placed at the frame's top-left, nothing moves";
  const Point elsewhere{110, 70};
  ASSERT_EQ(read(list, &second_, 0, &elsewhere), PIG_OK);
  const Bytes moved = write(&second_);
  Rect rect{};
  pigfmt_get_rect(moved.data() + pigtest::find(moved, 113) + 2, &rect);
  EXPECT_EQ(rect.left, 110);
  EXPECT_EQ(rect.top, 70);
  const size_t line = pigtest::find(moved, 117);
  // The line's coordinates are 16-bit fields from offset 2 on. The first x goes from 12 to 112,
  // and the last y, at offset 8, from 38 to 88.
  EXPECT_EQ(pigfmt_get16(moved.data() + line + 2), 112);
  EXPECT_EQ(pigfmt_get16(moved.data() + line + 8), 88);
  const size_t polygon = pigtest::find(moved, 141);
  // Points start at offset 16 and take 4 bytes each, so the third is at 16 + 8. It moves from 20,
  // 40 to 120, 90.
  EXPECT_EQ(pigfmt_get16(moved.data() + polygon + 16 + 8), 120);
  EXPECT_EQ(pigfmt_get16(moved.data() + polygon + 16 + 10), 90);
}

// Coordinates past the 32-bit range stop at its edge instead of wrapping. The right side would be
// 30 + INT32_MAX - 10, which is 20 too large, so it becomes INT32_MAX and the rectangle has no
// width left.
TEST_F(Pig2objTest, APlacementFarBeyondTheFrameKeepsCoordinatesWithin32Bits) {
  pigtest::Writer w;
  pigapi_write_rect(w, Rect{10, 20, 30, 40});
  pigapi_write_line(w, 12, 22, 28, 38);
  pigapi_write_arc(w, Rect{10, 20, 30, 40}, 10, 20, 30, 30);
  const Bytes list = w.close();
  const Point far{INT32_MAX, INT32_MIN};
  ASSERT_EQ(read(list, &target_, 0, &far), PIG_OK);
  dmlist_lock(&target_);
  uint8_t* rect = dmlist_first(&target_);
  const Rect bounds = dispobj_of(rect)->bounds;
  auto* line = reinterpret_cast<ToolboxLineObject*>(dmlist_next(rect));
  const int32_t x1 = line->x1, y2 = line->y2;
  auto* arc = reinterpret_cast<ToolboxArcObject*>(dmlist_next(dmlist_next(rect)));
  const int32_t arc_x2 = arc->x2, arc_y1 = arc->y1;
  dmlist_unlock(&target_);
  EXPECT_EQ(bounds.left, INT32_MAX);
  EXPECT_EQ(bounds.right, INT32_MAX);
  EXPECT_EQ(bounds.top, INT32_MIN);
  // The vertical shift, INT32_MIN - 20, does not fit in 32 bits itself. The exact result INT32_MIN
  // + 20 shows that it is not cut before it is added; a shift held at INT32_MIN would give
  // INT32_MIN + 40.
  EXPECT_EQ(bounds.bottom, INT32_MIN + 20);
  EXPECT_EQ(x1, INT32_MAX);
  EXPECT_EQ(y2, INT32_MIN + 18);
  EXPECT_EQ(arc_x2, INT32_MAX);
  EXPECT_EQ(arc_y1, INT32_MIN);
  // Element coordinates are only 16 bits wide, so just the existence of a list is checked here,
  // not its numbers.
  EXPECT_FALSE(write().empty());
}

TEST_F(Pig2objTest, OnlySelectedObjectsWithNothingSelectedGivesTheHeaderAlone) {
  add_shape(objrect_rect_proc, default_style(), {0, 0, 10, 10});
  dmlist_lock(&target_);
  // The flag is cleared here so that the test does not depend on the flags the record was created
  // with.
  dispobj_of(dmlist_first(&target_))->flags &= static_cast<uint16_t>(~DISPOBJ_SELECTED);
  dmlist_unlock(&target_);
  const Bytes list = write(&target_, OBJ2PIG_SELECTED_ONLY);
  ASSERT_EQ(list.size(), static_cast<size_t>(PIG_HEADER_SIZE));
  EXPECT_EQ(pigfmt_get32(list.data() + PIGHDR_COUNT), 1);
  // Without the filter the same object is written, and as the single opcode 113, because its
  // default style needs no state elements.
  EXPECT_EQ(pigtest::opcodes(write(&target_, 0)), (std::vector<int>{113}));
}

TEST_F(Pig2objTest, TooManyBlocksStopWithTheirCode) {
  pigtest::Writer w;
  const Point points[2] = {{0, 0}, {5, 5}};
  // The loop runs from 0 to the limit plus 1, which writes two polygons more than the limit.
  for (int i = 0; i <= PIG2OBJ_MAX_BLOCKS + 1; ++i) pigapi_write_polygon(w, Rect{0, 0, 6, 6}, 2, points);
  EXPECT_EQ(read(w.close()), PIG2OBJ_TOO_MANY_BLOCKS);
  // After the failure the target may have no memory at all or just an empty list's head, and both
  // count as empty.
  EXPECT_EQ(target_.used <= DMLIST_EMPTY_USED, true);
}

// The object elements of a list in order, each with its bytes; a bitmap's
// by its rectangles and image bits, since its colours and masks may be
// written differently.
std::vector<Bytes> object_elements(const Bytes& list, int32_t file) {
  std::vector<Bytes> out;
  size_t at = PIG_HEADER_SIZE;
  while (at + 2 <= list.size()) {
    const uint8_t* e = list.data() + at;
    const uint16_t op = static_cast<uint16_t>(pigfmt_get16(e));
    const int32_t entry = pigfmt_size_entry(op);
    const int32_t length = entry > 0 ? entry : pigfmt_get32(e + 2);
    // A length of zero or less would keep the loop on the same element for ever, so the walk ends
    // there.
    if (length <= 0) break;
    if (op == pigop::kInlineBitmap || op == pigop::kStoredBitmap) {
      PigBitmap bitmap{};
      // The record is declared outside the branch so that it lives until the image bits have been
      // copied into the summary.
      std::unique_ptr<PigStoredRecord> record;
      if (op == pigop::kInlineBitmap) {
        EXPECT_EQ(pigdib_inline(e, length, &bitmap), PIG_OK);
      } else {
        record = std::make_unique<PigStoredRecord>(file, e, length);
        EXPECT_NE(record->bitmap(), nullptr);
        if (record->bitmap()) bitmap = *record->bitmap();
      }
      Bytes summary(16);
      pigfmt_put_rect(summary.data(), bitmap.source);
      pigfmt_put_rect(summary.data() + 8, bitmap.dest);
      summary.insert(summary.end(), bitmap.bits.begin(), bitmap.bits.end());
      out.push_back(summary);
    } else if (op >= pigop::kGroupBegin && op != pigop::kArrowheads && op != pigop::kNoArrowheads &&
               op != pigop::kLineKindOn && op != pigop::kLineKindOff && op != pigop::kMode &&
               op != pigop::kShapeFlags && op != pigop::kColorTable && op != pigop::kPaletteMap) {
      // Opcodes below kGroupBegin and the state elements named above do not get here. The
      // comparison is thus free of how often the state was written.
      out.push_back(Bytes(e, e + length));
    }
    at += static_cast<size_t>(length);
  }
  return out;
}

class Pig2objGolden : public Pig2objTest, public testing::WithParamInterface<int32_t> {};

// The display makes the whole trip at one screen depth: its elements are compared, then the
// converted list is drawn and held against the golden picture of that depth.
TEST_P(Pig2objGolden, ADisplayConvertedToObjectsAndBackDrawsTheSame) {
  const int32_t bits = GetParam();
  pgdi_set_screen_depth(bits);
  const Bytes original = pigdrawtest::golden_display();
  ASSERT_NE(pigtest::find(original, pigop::kStoredBitmap), 0u);
  ASSERT_EQ(read(original, &target_, 1), PIG_OK);
  // File 1 takes the record of the large bitmap, which may be stored outside the list because of
  // the flag.
  List converted(obj2pig_convert(&target_, 1, OBJ2PIG_ALLOW_STORED));
  ASSERT_NE(static_cast<MemHandle>(converted), 0u);
  ASSERT_EQ(pigutl_validate(converted, 1), 0);
  const Bytes back = converted.bytes();
  EXPECT_NE(pigtest::find(back, pigop::kStoredBitmap), 0u) << "the large picture is stored again";
  EXPECT_EQ(object_elements(back, 1), object_elements(original, 1));
  GdiId drawn = pigdrawtest::draw_golden_display(converted, 1);
  ASSERT_NE(drawn, 0u);
  goldentest::compare(drawn, goldentest::dir() / ("display_" + std::to_string(bits) + ".png"),
                      "pig2obj_display_" + std::to_string(bits) + ".actual.png");
  pgdi_delete_object(drawn);
  // The records made by this conversion are deleted only after drawing, since the list refers to
  // them until then.
  pigutl_delete_records(converted, 1);
  // Written inline and read again, the list comes back byte for byte.
  const Bytes inline_list = write(&target_, 0, 1);
  ASSERT_EQ(read(inline_list, &second_, 1), PIG_OK);
  EXPECT_EQ(write(&second_, 0, 1), inline_list);
  // The original's own records go last, after everything that was read from them has been
  // compared.
  List original_list(original);
  pigutl_delete_records(original_list, 1);
}

// The suffix puts the depth in each test's name, such as 32Bits.
INSTANTIATE_TEST_SUITE_P(Depths, Pig2objGolden, testing::Values(32, 8, 4),
                         [](const testing::TestParamInfo<int32_t>& p) { return std::to_string(p.param) + "Bits"; });

}  // namespace
