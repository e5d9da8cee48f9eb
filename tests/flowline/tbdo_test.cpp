// The toolbox's graphic objects as the editing sees them: handles, hit
// search, line geometry, the questions of a drag, the kind table, selection,
// adding and deleting, and a drawing of selected objects with their handles.
#include "flowline/tbdo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flowline/objline.h"
#include "flowline/objrect.h"
#include "flowline/tbbits.h"
#include "flowline/tbkvp.h"
#include "flowline/tbwind.h"
#include "graphics/gfxutil.h"
#include "interchange/oleobj.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "resources/alertids.h"
#include "tests/graphics/golden_util.h"

namespace {

// Unfilled by default, so that a shape answers a hit on its outline only; tests that need a filled
// shape set fill_on afterwards.
GraphicStyle tbdo_test_style(int16_t pen, uint8_t arrows = 0) {
  GraphicStyle s;
  gfxutil_init_style(&s);
  s.pen_width = pen;
  s.pen_height = pen;
  s.arrows = arrows;
  s.fill_on = 0;
  return s;
}

// A shape record of size bytes with a style.
std::vector<uint8_t> shape_record(DisplayObjectProc proc, const Rect& bounds, int32_t size, int16_t pen = 1,
                                  uint16_t flags = 0) {
  // The bytes start as zero, so fields beyond the header and the style, such as handles and end
  // points, are 0 until a test fills them.
  std::vector<uint8_t> r(static_cast<size_t>(size));
  dispobj_init_record(r.data(), size, proc, flags, bounds);
  const GraphicStyle style = tbdo_test_style(pen);
  // The style is written directly behind the DisplayObject header. That is its place in the shape
  // kinds; for bitmap and OLE records the same bytes belong to other fields.
  std::memcpy(r.data() + sizeof(DisplayObject), &style, sizeof style);
  return r;
}

std::vector<uint8_t> line_record(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t pen = 1, uint8_t arrows = 0,
                                 DisplayObjectProc proc = objline_object_proc) {
  Rect bounds{};
  // The bounds are put in order, while the line keeps its ends as given. The corner code stores
  // which corner the first end occupies: 5 for a line from (50, 40) to (10, 10), whose first end
  // is at the bottom right.
  rect_from_points(x1, y1, x2, y2, &bounds);
  std::vector<uint8_t> r(sizeof(ToolboxLineObject));
  dispobj_init_record(r.data(), sizeof(ToolboxLineObject), proc, 0, bounds);
  ToolboxLineObject line;
  // The line is edited in a typed copy and written back, because the record itself is only a
  // vector of bytes.
  std::memcpy(&line, r.data(), sizeof line);
  line.shape.style = tbdo_test_style(pen, arrows);
  line.x1 = x1;
  line.y1 = y1;
  line.x2 = x2;
  line.y2 = y2;
  line.corner = tbobj_line_corner_code(x1, y1, x2, y2);
  std::memcpy(r.data(), &line, sizeof line);
  return r;
}

// A triangle (0, 0), (40, 0), (20, 40) owning its vertex block (128 bytes).
std::vector<uint8_t> triangle_record(uint8_t shape_flags, MemHandle* points) {
  std::vector<uint8_t> r = shape_record(objrect_polygon_proc, {0, 0, 40, 40}, sizeof(ToolboxPolygonObject));
  ToolboxPolygonObject p;
  std::memcpy(&p, r.data(), sizeof p);
  p.shape.style.shape_flags = shape_flags;
  p.count = 3;
  // The record holds just the handle, so copying the vector does not copy the vertices. One
  // DM_DESTROY frees the block, and the handle is also passed out so that a test can look at the
  // block's size.
  p.points = pmem_alloc(128, PMEM_MOVABLE);
  const int32_t xy[6] = {0, 0, 40, 0, 20, 40};
  std::memcpy(pmem_lock(p.points), xy, sizeof xy);
  pmem_unlock(p.points);
  // The reference frame is the rectangle the vertices were given in. While the bounds equal it,
  // the polygon is unscaled.
  p.reference = Rect{0, 0, 40, 40};
  *points = p.points;
  std::memcpy(r.data(), &p, sizeof p);
  return r;
}

ToolboxLineObject line_of(const uint8_t* record) {
  ToolboxLineObject line;
  std::memcpy(&line, record, sizeof line);
  return line;
}

// The result points into the vector's own storage, so messages change the record in place and the
// vector must outlive the pointer.
DisplayObject* obj(std::vector<uint8_t>& r) { return dispobj_of(r.data()); }

// The code field stays 0, so this suits only messages that need nothing but a point.
int32_t send_at(std::vector<uint8_t>& r, uint32_t message, int32_t x, int32_t y) {
  DisplayMessageBlock b{};
  b.x = x;
  b.y = y;
  return dispobj_send(obj(r), message, &b);
}

// The complement of a flag is an int; the cast brings it back to the width of the flags field,
// ready for &= to clear that single bit.
constexpr uint16_t kUnselected = static_cast<uint16_t>(~DISPOBJ_SELECTED);
constexpr uint16_t kHidden = static_cast<uint16_t>(~DISPOBJ_SHOWN);

// Taking the rectangle by value copies the bounds out of a record before they are compared.
Rect rect_of(Rect r) { return r; }
bool same(Rect a, Rect b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }

class ToolboxObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    dispobj_set_presentation_area({0, 0, 400, 300});
    // The toolbox works on this lent list, so objects added through tbdo_add_object can be
    // examined here. TearDown takes it back before the list is emptied.
    tbwind_lend_object_list_for_test(&list_);
    tbdo_clear_undo();
    pmodal_script_clear();
  }
  void TearDown() override {
    tbwind_lend_object_list_for_test(nullptr);
    tbdo_set_container_id(0);
    // The members have to get DM_DESTROY while they are still in the list, as this is what makes
    // them free their own blocks; dmlist_free comes after.
    dispobj_broadcast(&list_, 0, DM_DESTROY, nullptr);
    dmlist_free(&list_);
    dispobj_reset_presentation();
    rlist_free_pool();
    // Allocation failures are switched off again even if a test stopped before doing so itself.
    pmem_fail_after(-1);
  }
  // The member of the toolbox list with the id; the list stays locked.
  DisplayObject* member(int32_t id) {
    dmlist_lock(&list_);
    uint8_t* m = dmlist_find_member(&list_, id);
    dmlist_unlock(&list_);
    // An id that is not in the list gives nullptr, so a deleted object that is still found must
    // still be a member.
    return m ? dispobj_of(m) : nullptr;
  }
  DisplayList list_{};
};

TEST_F(ToolboxObjectTest, RectangleHandlesOrderSidesAndReach) {
  struct Case {
    Rect rect;
    int32_t x, y;
    int32_t handle;
  };
  // A handle reaches from 3 pixels before its centre to 2 pixels after it, in both directions.
  // Handle 1 at (10, 10) thus covers 7 to 12. In the 4 x 4 rectangle (12, 12) still belongs to 1,
  // while (12, 13) falls to 7, whose centre is (10, 14).
  const Case cases[] = {
      // 10 wide, 30 tall: the corners, no 2 or 6, and 8 and 4 at mid height.
      {{10, 10, 20, 40}, 10, 10, 1},
      {{10, 10, 20, 40}, 10, 40, 7},
      {{10, 10, 20, 40}, 20, 10, 3},
      {{10, 10, 20, 40}, 20, 40, 5},
      {{10, 10, 20, 40}, 15, 10, 0},
      {{10, 10, 20, 40}, 15, 40, 0},
      {{10, 10, 20, 40}, 10, 25, 8},
      {{10, 10, 20, 40}, 20, 25, 4},
      // 3 pixels left of a handle centre hits, 3 pixels right does not.
      {{10, 10, 20, 40}, 7, 10, 1},
      {{10, 10, 20, 40}, 13, 10, 0},
      {{10, 10, 20, 40}, 17, 25, 4},
      {{10, 10, 20, 40}, 23, 25, 0},
      // 12 wide: 2 and 6 at mid width.
      {{10, 10, 22, 40}, 16, 10, 2},
      {{10, 10, 22, 40}, 16, 40, 6},
      // Where handles overlap the first in the order 1, 7, 3, 5, 2, 6, 8, 4
      // answers.
      {{10, 10, 14, 14}, 12, 12, 1},
      {{10, 10, 14, 14}, 12, 13, 7},
      {{10, 10, 14, 14}, 13, 12, 3},
      {{10, 10, 14, 14}, 13, 13, 5},
      {{10, 10, 22, 22}, 14, 12, 2},
      {{10, 10, 22, 22}, 12, 15, 8},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r =
        shape_record(objrect_rect_proc, c.rect, sizeof(ToolboxGraphicObject), 1, DISPOBJ_TOOLBOX_FLAGS);
    EXPECT_EQ(send_at(r, DM_HANDLE_HIT, c.x, c.y), c.handle)
        << c.rect.right - c.rect.left << " wide at " << c.x << "," << c.y;
    // Leaving out the selected bit is the only change, so the same point that hit a handle before
    // must now answer 0.
    obj(r)->flags = DISPOBJ_SHOWN;
    EXPECT_EQ(send_at(r, DM_HANDLE_HIT, c.x, c.y), 0) << "not selected";
  }
}

TEST_F(ToolboxObjectTest, HitSearchFindsHandlesFirstThenBodiesFromTheTop) {
  std::vector<uint8_t> below = shape_record(objrect_rect_proc, {10, 10, 100, 100}, sizeof(ToolboxGraphicObject));
  std::vector<uint8_t> above = shape_record(objrect_oval_proc, {50, 50, 150, 150}, sizeof(ToolboxGraphicObject));
  std::vector<uint8_t> line = line_record(200, 200, 250, 220);
  const int32_t below_id = tbdo_add_object(below.data());
  const int32_t above_id = tbdo_add_object(above.data());
  const int32_t line_id = tbdo_add_object(line.data());
  ASSERT_TRUE(below_id && above_id && line_id);
  // Added objects come out selected, so the oval on top is deselected to make the two masks give
  // different answers.
  member(above_id)->flags &= kUnselected;
  struct Case {
    int32_t x, y;
    int16_t mask;
    int32_t answer, id;
  };
  // A positive answer is a handle number, -1 a hit on a body and 0 nothing. The mask names flags
  // an object must have: with 17 the unselected oval is passed over at (150, 100), with 16 it
  // answers. Objects added later lie on top.
  const Case cases[] = {
      {100, 100, 17, 5, below_id},  // the selected rectangle's corner under the unselected oval's outline
      {100, 100, 16, 5, below_id},
      {150, 100, 16, -1, above_id},  // the oval's right edge
      {150, 100, 17, 0, 0},          // the oval is not selected
      {75, 75, 16, 0, 0},            // inside both outlines, neither filled
      {10, 50, 16, -1, below_id},
      {200, 200, 17, 9, line_id},
      {250, 220, 17, 10, line_id},
      {225, 210, 16, -1, line_id},
      {225, 200, 16, 0, 0},
  };
  for (const Case& c : cases) {
    // The search writes the object's id into the block, so each case starts with a fresh one; the
    // id has to stay 0 when nothing is hit.
    DisplayMessageBlock b{};
    b.x = c.x;
    b.y = c.y;
    b.code = c.mask;
    EXPECT_EQ(dispobj_find_at_point(&list_, &b), c.answer) << c.x << "," << c.y << " mask " << c.mask;
    EXPECT_EQ(b.object_id, c.id) << c.x << "," << c.y << " mask " << c.mask;
  }
}

TEST_F(ToolboxObjectTest, LineEndsCornerCodeAndSetBounds) {
  // Drawn from bottom-right to top-left.
  std::vector<uint8_t> r = line_record(50, 40, 10, 10);
  EXPECT_EQ(line_of(r.data()).corner, 5);
  // Handles answer only for a selected object, and line_record sets no flags.
  obj(r)->flags = DISPOBJ_TOOLBOX_FLAGS;
  EXPECT_EQ(send_at(r, DM_HANDLE_HIT, 52, 41), 9);
  EXPECT_EQ(send_at(r, DM_HANDLE_HIT, 8, 9), 10);
  EXPECT_EQ(send_at(r, DM_HANDLE_HIT, 50, 10), 0) << "a line has no rectangle handles";
  EXPECT_EQ(send_at(r, DM_HANDLE_HIT, 10, 40), 0);
  // Dragging handle 9 moves only the first end.
  DisplayMessageBlock b{};
  // For an end handle the code names the end and x, y its new place. The second end stays at (10,
  // 10), and since (30, 60) is still to the right of it and below, the corner code remains 5.
  b.code = 9;
  b.x = 30;
  b.y = 60;
  b.rect = {10, 10, 30, 60};
  dispobj_send(obj(r), DM_SET_BOUNDS, &b);
  ToolboxLineObject line = line_of(r.data());
  EXPECT_EQ(line.x1, 30);
  EXPECT_EQ(line.y1, 60);
  EXPECT_EQ(line.x2, 10);
  EXPECT_EQ(line.y2, 10);
  EXPECT_EQ(line.corner, 5);
  EXPECT_TRUE(same(rect_of(obj(r)->bounds), {10, 10, 30, 60}));
  // The fixed point of a handle-9 drag is the second end; 10's the first.
  DisplayMessageBlock q{};
  q.code = 9;
  // The 0 is the line's ordinary answer to this question; the useful result is the fixed point
  // written to x and y.
  EXPECT_EQ(dispobj_send(obj(r), DM_MAY_RESIZE, &q), 0);
  EXPECT_EQ(q.x, 10);
  EXPECT_EQ(q.y, 10);
  q.code = 10;
  dispobj_send(obj(r), DM_MAY_RESIZE, &q);
  EXPECT_EQ(q.x, 30);
  EXPECT_EQ(q.y, 60);
  // A corner drag maps the ends onto the new bounds by the corner code;
  // moving the second end to the first's other side changes the code.
  b = {};
  b.code = 1;
  // Code 5 puts the first end at the right and bottom of the new bounds, (100, 50), and the second
  // at the opposite corner, (0, 0).
  b.rect = {0, 0, 100, 50};
  dispobj_send(obj(r), DM_SET_BOUNDS, &b);
  line = line_of(r.data());
  EXPECT_EQ(line.x1, 100);
  EXPECT_EQ(line.y1, 50);
  EXPECT_EQ(line.x2, 0);
  EXPECT_EQ(line.y2, 0);
  b = {};
  // The rectangle in the block is left empty here, so the bounds of {100, 50, 120, 70} can only
  // come from the two ends. The first end is now the top left one, which gives code 1.
  b.code = 10;
  b.x = 120;
  b.y = 70;
  dispobj_send(obj(r), DM_SET_BOUNDS, &b);
  EXPECT_EQ(line_of(r.data()).corner, 1);
  EXPECT_TRUE(same(rect_of(obj(r)->bounds), {100, 50, 120, 70}));
  // A vertical orthogonal line keeps zero width through a one-pixel-wide
  // resize; a diagonal line does not trim.
  for (DisplayObjectProc proc : {objline_ortho_proc, objline_object_proc}) {
    std::vector<uint8_t> v = line_record(20, 10, 20, 50, 1, 0, proc);
    obj(v)->extended_bounds = obj(v)->bounds;
    b = {};
    b.code = 5;
    // The new bounds are one pixel wide although the line has no width. The orthogonal kind drops
    // that pixel to stay vertical, the plain line takes it and ends at x = 21; both reach y = 80.
    b.rect = {20, 10, 21, 80};
    dispobj_send(obj(v), DM_SET_BOUNDS, &b);
    const int32_t width = line_of(v.data()).x2 - line_of(v.data()).x1;
    EXPECT_EQ(width, proc == objline_ortho_proc ? 0 : 1);
    EXPECT_EQ(line_of(v.data()).y2, 80);
  }
}

TEST_F(ToolboxObjectTest, LineAreaForPensAndArrowheads) {
  struct Case {
    int16_t pen;
    uint8_t arrows;
    Rect area;
  };
  // The right and bottom edges are exclusive, so a plain line from 10 to 30 ends at 31. Pen 3 adds
  // a pixel on each side. An arrowhead widens all four sides, even with only one end marked: by 5
  // for pen 1 and by 8 for pen 3.
  const Case cases[] = {
      {1, 0, {10, 20, 31, 41}},
      {3, 0, {9, 19, 32, 42}},
      {1, GFXUTIL_ARROW_END, {5, 15, 36, 46}},
      {3, GFXUTIL_ARROW_START, {1, 11, 40, 50}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = line_record(30, 40, 10, 20, c.pen, c.arrows);
    DisplayMessageBlock b{};
    dispobj_send(obj(r), DM_GET_BOUNDS, &b);
    EXPECT_TRUE(same(b.rect, c.area)) << "pen " << c.pen << " arrows " << int{c.arrows} << ": " << b.rect.left << ","
                                      << b.rect.top << "," << b.rect.right << "," << b.rect.bottom;
    // The update lists take the area, 3 pixels more while selected.
    for (uint16_t flags : {uint16_t{DISPOBJ_SHOWN}, uint16_t{DISPOBJ_TOOLBOX_FLAGS}}) {
      obj(r)->flags = flags;
      // Each pass starts without a list, so the first rectangle read back belongs to this set of
      // flags alone.
      obj(r)->redraw_list = 0;
      dispobj_send(obj(r), DM_ADD_REDRAW, nullptr);
      Rect got{};
      ASSERT_NE(obj(r)->redraw_list, 0);
      rlist_next_rect(obj(r)->redraw_list, &got);
      const int32_t g = flags & DISPOBJ_SELECTED ? 3 : 0;
      // The presentation begins at 0, 0, so the left and top are cut off there: for pen 3 with an
      // arrowhead, 1 - 3 becomes 0 while the top is 11 - 3 = 8. The right and bottom limits of 400
      // and 300 are never reached.
      const Rect want{std::max(c.area.left - g, 0), std::max(c.area.top - g, 0), c.area.right + g,
                      c.area.bottom + g};
      EXPECT_TRUE(same(got, want)) << "pen " << c.pen << " flags " << flags;
    }
  }
}

TEST_F(ToolboxObjectTest, DragQuestionsPerKind) {
  constexpr int32_t kPen = 4;
  struct Case {
    const char* kind;
    DisplayObjectProc proc;
    int32_t size;
    // The first answer is the line width. Shapes give their pen, while bitmaps and OLE objects
    // answer 1 whatever bytes the record holds. The two line kinds differ in question 44 alone.
    int32_t answers[6];  // 41 to 46
  };
  const Case cases[] = {
      {"rectangle", objrect_rect_proc, sizeof(ToolboxGraphicObject), {kPen, 1, 0, 0, 1, 1}},
      {"rounded rectangle", objrect_round_rect_proc, sizeof(ToolboxRoundRectObject), {kPen, 1, 0, 0, 1, 1}},
      {"oval", objrect_oval_proc, sizeof(ToolboxGraphicObject), {kPen, 1, 0, 0, 1, 1}},
      {"arc", objrect_arc_proc, sizeof(ToolboxArcObject), {kPen, 1, 0, 0, 1, 1}},
      {"line", objline_object_proc, sizeof(ToolboxLineObject), {kPen, 0, 1, 0, 2, 0}},
      {"orthogonal line", objline_ortho_proc, sizeof(ToolboxLineObject), {kPen, 0, 1, 1, 2, 0}},
      {"polygon", objrect_polygon_proc, sizeof(ToolboxPolygonObject), {kPen, 0, 1, 0, 2, 1}},
      {"bitmap", tbbits_object_proc, sizeof(ToolboxBitmapObject), {1, 0, 1, 0, 1, 1}},
      {"OLE object", oleobj_object_proc, sizeof(ToolboxOleObject), {1, 0, 1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = shape_record(c.proc, {10, 10, 60, 40}, c.size, kPen);
    for (uint32_t q = 0; q < 6; ++q) {
      DisplayMessageBlock b{};
      // The six questions are consecutive message numbers starting at DM_LINE_WIDTH, so q selects
      // both the message and its answer in the table.
      EXPECT_EQ(dispobj_send(obj(r), DM_LINE_WIDTH + q, &b), c.answers[q]) << c.kind << " question " << 41 + q;
    }
  }
}

TEST_F(ToolboxObjectTest, BodyHitsPerKind) {
  // Outlines and bitmaps have some reach beyond their bounds: x = 17 is 3 pixels left of 20 and
  // hits, and for the bitmap 16 no longer does. The OLE object has none, so its exclusive right
  // edge at 60 already misses. An oval follows its curve, missing the corner of its bounds but hit
  // halfway down the side.
  struct Case {
    const char* kind;
    DisplayObjectProc proc;
    int32_t size;
    int16_t fill;
    int32_t x, y;
    int32_t answer;
  };
  // Bounds 20, 20 to 60, 50.
  const Case cases[] = {
      {"rectangle outline", objrect_rect_proc, sizeof(ToolboxGraphicObject), 0, 17, 35, -1},
      {"rectangle inside", objrect_rect_proc, sizeof(ToolboxGraphicObject), 0, 40, 35, 0},
      {"filled rectangle inside", objrect_rect_proc, sizeof(ToolboxGraphicObject), 1, 40, 35, -1},
      {"rounded rectangle corner", objrect_round_rect_proc, sizeof(ToolboxRoundRectObject), 0, 20, 20, -1},
      {"oval at the bounds' corner", objrect_oval_proc, sizeof(ToolboxGraphicObject), 0, 20, 20, 0},
      {"oval side", objrect_oval_proc, sizeof(ToolboxGraphicObject), 0, 20, 35, -1},
      {"filled oval inside", objrect_oval_proc, sizeof(ToolboxGraphicObject), 1, 40, 35, -1},
      {"bitmap 3 pixels out", tbbits_object_proc, sizeof(ToolboxBitmapObject), 0, 17, 47, -1},
      {"bitmap 4 pixels out", tbbits_object_proc, sizeof(ToolboxBitmapObject), 0, 16, 47, 0},
      {"OLE object inside", oleobj_object_proc, sizeof(ToolboxOleObject), 0, 40, 35, -1},
      {"OLE object just out", oleobj_object_proc, sizeof(ToolboxOleObject), 0, 60, 35, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = shape_record(c.proc, {20, 20, 60, 50}, c.size);
    if (c.proc != tbbits_object_proc && c.proc != oleobj_object_proc) {
      GraphicStyle style = objrect_style(obj(r));
      style.fill_on = c.fill;
      std::memcpy(r.data() + sizeof(DisplayObject), &style, sizeof style);
    } else {
      // Bitmap and OLE records have their own fields where the shapes keep a style. They are
      // zeroed so that the pen written by shape_record is not taken for one of those fields.
      std::memset(r.data() + sizeof(DisplayObject), 0, r.size() - sizeof(DisplayObject));
    }
    DisplayMessageBlock b{};
    b.x = c.x;
    b.y = c.y;
    EXPECT_EQ(dispobj_send(obj(r), DM_HIT, &b), c.answer) << c.kind;
    // A hit also reports the object through the pointer; on a miss the pointer must stay null.
    EXPECT_EQ(b.pointer, c.answer ? obj(r) : nullptr) << c.kind;
  }
  // A closed polygon is hit inside, an open one only near its edges.
  for (uint8_t flags : {uint8_t{0}, OBJRECT_CLOSED_POLYGON}) {
    MemHandle points = 0;
    std::vector<uint8_t> r = triangle_record(flags, &points);
    // At y = 15 the triangle spans x from 7.5 to 32.5, so (20, 15) is well away from its edges and
    // only the closed polygon answers. (20, 1) lies next to the top edge and hits both.
    EXPECT_EQ(send_at(r, DM_HIT, 20, 15), flags ? -1 : 0);
    EXPECT_EQ(send_at(r, DM_HIT, 20, 1), -1);
    // Every pass allocates a vertex block, and this record is not in a list that TearDown would
    // clean up.
    dispobj_send(obj(r), DM_DESTROY, nullptr);
  }
}

TEST_F(ToolboxObjectTest, ArcPointsFollowItsBoundsAndPolygonTrueBounds) {
  std::vector<uint8_t> r = shape_record(objrect_arc_proc, {10, 10, 110, 60}, sizeof(ToolboxArcObject));
  ToolboxArcObject arc;
  std::memcpy(&arc, r.data(), sizeof arc);
  arc.x1 = 110;
  arc.y1 = 35;
  arc.x2 = 60;
  arc.y2 = 10;
  std::memcpy(r.data(), &arc, sizeof arc);
  DisplayMessageBlock b{};
  b.code = 5;
  // The bounds change from 100 x 50 to 50 x 100, and the points scale with them: x1 becomes 10 +
  // (110 - 10) * 50 / 100 = 60 and y1 becomes 10 + (35 - 10) * 100 / 50 = 60.
  b.rect = {10, 10, 60, 110};
  dispobj_send(obj(r), DM_SET_BOUNDS, &b);
  std::memcpy(&arc, r.data(), sizeof arc);
  EXPECT_EQ(arc.x1, 60);
  EXPECT_EQ(arc.y1, 60);
  EXPECT_EQ(arc.x2, 35);
  EXPECT_EQ(arc.y2, 10);
  EXPECT_TRUE(same(rect_of(obj(r)->bounds), {10, 10, 60, 110}));

  // A triangle within its reference frame: the vertices with the pen; once
  // resized: the pen rectangle of the bounds.
  struct Case {
    int16_t pen;
    Rect bounds;
    Rect want;
  };
  // The area starts half a pen, rounded down, before the bounds and is one pen larger than they
  // are. Pen 3 on 10 to 90 starts at 10 - 1 = 9 and ends at 9 + 80 + 3 = 92; pen 4 on 0 to 40 runs
  // from -2 to 42.
  const Case cases[] = {
      {1, {0, 0, 40, 40}, {0, 0, 41, 41}},
      {4, {0, 0, 40, 40}, {-2, -2, 42, 42}},
      {3, {10, 10, 90, 50}, {9, 9, 92, 52}},
  };
  for (const Case& c : cases) {
    MemHandle points = 0;
    std::vector<uint8_t> t = triangle_record(0, &points);
    GraphicStyle style = objrect_style(obj(t));
    // Only the pen's width is changed, and the expected area still grows by it vertically as well.
    style.pen_width = c.pen;
    std::memcpy(t.data() + sizeof(DisplayObject), &style, sizeof style);
    obj(t)->bounds = c.bounds;
    DisplayMessageBlock q{};
    dispobj_send(obj(t), DM_GET_BOUNDS, &q);
    EXPECT_TRUE(same(q.rect, c.want)) << "pen " << c.pen << ": " << q.rect.left << "," << q.rect.top << ","
                                      << q.rect.right << "," << q.rect.bottom;
    dispobj_send(obj(t), DM_DESTROY, nullptr);
  }
}

TEST_F(ToolboxObjectTest, KindTableAndTheSecondArcProcedure) {
  // The second arc procedure has no entry in the kind table, so the search answers -1 for it,
  // although the procedure itself still handles messages, as the cases below show.
  EXPECT_EQ(objrect_find_type(tbkvp_pie_object_proc), -1);
  EXPECT_EQ(objrect_find_type(objrect_arc_proc), TBOBJ_ARC);
  EXPECT_EQ(objrect_find_type(objline_ortho_proc), TBOBJ_ORTHO_LINE);
  // The sweep goes counter-clockwise from the start to the end point. From
  // the bottom to the top it wraps past the right side: the arc kind is hit
  // there, the second procedure nowhere. From the top to the bottom both
  // are hit on the left side.
  struct Case {
    Point start, end;
    int32_t x, y;
    int32_t arc, pie;
  };
  // (A point exactly level with the centre has the angle pi / 2 on either
  // side: the side points lie one pixel below it.)
  const Case cases[] = {
      {{60, 110}, {60, 10}, 110, 61, -1, 0},
      {{60, 110}, {60, 10}, 60, 10, -1, 0},
      {{60, 110}, {60, 10}, 10, 61, 0, 0},
      {{60, 10}, {60, 110}, 10, 61, -1, -1},
      {{60, 10}, {60, 110}, 110, 61, 0, 0},
      {{60, 10}, {60, 110}, 60, 60, 0, 0},  // the centre: the outline only
  };
  for (const Case& c : cases) {
    // Both procedures get identical records, so a difference in the answers can only come from the
    // procedure. The shapes are unfilled, which is why the centre misses for both.
    for (DisplayObjectProc proc : {objrect_arc_proc, tbkvp_pie_object_proc}) {
      std::vector<uint8_t> r = shape_record(proc, {10, 10, 110, 110}, sizeof(ToolboxArcObject));
      ToolboxArcObject arc;
      std::memcpy(&arc, r.data(), sizeof arc);
      arc.x1 = c.start.x;
      arc.y1 = c.start.y;
      arc.x2 = c.end.x;
      arc.y2 = c.end.y;
      std::memcpy(r.data(), &arc, sizeof arc);
      EXPECT_EQ(send_at(r, DM_HIT, c.x, c.y), proc == objrect_arc_proc ? c.arc : c.pie)
          << (proc == objrect_arc_proc ? "arc" : "second arc") << " from " << c.start.y << " at " << c.x << ","
          << c.y;
    }
  }
}

TEST_F(ToolboxObjectTest, SelectionSkipsHiddenObjectsAndNeverDeselectsTheContainer) {
  std::vector<uint8_t> container(sizeof(DisplayObject));
  dispobj_init_record(container.data(), sizeof(DisplayObject), dispobj_plain_proc, 0x1F, {0, 0, 200, 200});
  // The container belongs to the presentation's list, not the toolbox's. Its id is registered with
  // the editing code, which is how that code recognises the one object it must not deselect.
  const int32_t container_id = dmlist_append(dispobj_presentation_list(), container.data());
  tbdo_set_container_id(container_id);
  std::vector<uint8_t> a = shape_record(objrect_rect_proc, {10, 10, 20, 20}, sizeof(ToolboxGraphicObject));
  std::vector<uint8_t> b = shape_record(objrect_rect_proc, {30, 30, 40, 40}, sizeof(ToolboxGraphicObject));
  const int32_t a_id = tbdo_add_object(a.data());
  const int32_t b_id = tbdo_add_object(b.data());
  // Both objects were selected when they were added; hiding this one now leaves it selected and
  // out of reach of the calls that follow.
  member(b_id)->flags &= kHidden;

  const int32_t before = tbwind_palette_updates();
  tbdo_deselect_all();
  EXPECT_EQ(member(a_id)->flags & DISPOBJ_SELECTED, 0);
  EXPECT_NE(member(b_id)->flags & DISPOBJ_SELECTED, 0) << "a hidden object is left alone";
  // Deselecting everything asks for exactly one palette update, not one for each object.
  EXPECT_EQ(tbwind_palette_updates(), before + 1);
  // The list stays locked for as long as c, a pointer into its storage, is in use.
  dmlist_lock(dispobj_presentation_list());
  uint8_t* c = dmlist_find_member(dispobj_presentation_list(), container_id);
  EXPECT_EQ(tbdo_select_object(c, 0), 0);
  EXPECT_NE(dispobj_of(c)->flags & DISPOBJ_SELECTED, 0) << "the container stays selected";
  dmlist_unlock(dispobj_presentation_list());

  // The answer tells whether anything changed. The first call selects the one visible object that
  // tbdo_deselect_all had cleared, and the second finds nothing to do.
  EXPECT_EQ(tbdo_select_all(&list_, 1), 1);
  EXPECT_EQ(tbdo_select_all(&list_, 1), 0) << "nothing left to change";
  // Selecting an object that is already selected reports no change either.
  EXPECT_EQ(tbdo_select_object(reinterpret_cast<uint8_t*>(member(a_id)), 1), 0);

  // Marking selects without messages, in the toolbox list first.
  member(a_id)->flags &= kUnselected;
  tbdo_mark_selected(a_id);
  EXPECT_NE(member(a_id)->flags & DISPOBJ_SELECTED, 0);
}

TEST_F(ToolboxObjectTest, AddAndDeleteKeepFlagsAndUndoRecords) {
  std::vector<uint8_t> r = shape_record(objrect_oval_proc, {10, 10, 50, 50}, sizeof(ToolboxGraphicObject));
  // Counted before the addition, since only the increase matters and the counter runs on from test
  // to test.
  const int32_t requests = tbwind_palette_updates();
  const int32_t id = tbdo_add_object(r.data());
  ASSERT_NE(id, 0);
  EXPECT_EQ(member(id)->flags & DISPOBJ_TOOLBOX_FLAGS, DISPOBJ_TOOLBOX_FLAGS);
  EXPECT_NE(member(id)->redraw_list, 0) << "its area is to be painted";
  EXPECT_GT(tbwind_palette_updates(), requests);
  ASSERT_EQ(tbdo_undo_records().size(), 1u);
  EXPECT_EQ(tbdo_undo_records()[0].kind, 0);
  int32_t recorded = 0;
  // An addition is recorded as kind 0, and its data begins with the id of the new object.
  std::memcpy(&recorded, tbdo_undo_records()[0].data.data(), 4);
  EXPECT_EQ(recorded, id);

  dmlist_lock(&list_);
  tbdo_delete_selected(&list_);
  tbdo_delete_selected(&list_);  // a deleted object is not deleted again
  dmlist_unlock(&list_);
  // Deleting only hides: the object remains a member of the list under its id, without the shown
  // flag, and its old area goes to the erase list.
  EXPECT_EQ(member(id)->flags & DISPOBJ_SHOWN, 0);
  EXPECT_NE(member(id)->erase_list, 0);
  // Two calls but only one new record, because the second call skips the object that is already
  // hidden.
  ASSERT_EQ(tbdo_undo_records().size(), 2u);
  EXPECT_EQ(tbdo_undo_records()[1].kind, 1);
  DisplayMessageBlock b{};
  // The point (10, 30) is the middle of the oval's left side, where the outline would answer -1 if
  // the object were still shown.
  b.x = 10;
  b.y = 30;
  b.code = 16;
  EXPECT_EQ(dispobj_find_at_point(&list_, &b), 0) << "a deleted object is not found";
}

TEST_F(ToolboxObjectTest, AnAddedRecordsBlocksPassToTheListOnce) {
  // The baseline is taken before the first polygon exists, so the comparison at the end covers
  // every block this test causes to be allocated.
  const size_t live = pmem_live_blocks();
  auto polygon = [](MemHandle* points) { return triangle_record(0, points); };
  // Added: the caller's record no longer frees the block, the list's copy
  // does, once.
  MemHandle points = 0;
  std::vector<uint8_t> added = polygon(&points);
  const int32_t id = tbdo_add_object(added.data());
  ASSERT_NE(id, 0);
  // Destroying the caller's record must leave the vertices alone, since after a successful
  // addition the list's copy owns them.
  dispobj_send(obj(added), DM_DESTROY, nullptr);
  std::vector<Point> vertices;
  EXPECT_TRUE(objrect_polygon_points(member(id), &vertices)) << "the copy's block outlived the record";
  EXPECT_EQ(vertices.size(), 3u);
  EXPECT_EQ(pmem_size(points), 128u);

  // Not added: the record keeps its block and frees it itself.
  std::vector<uint8_t> refused = polygon(&points);
  // The answer has to be queued before the addition fails, because the alert comes up inside that
  // call.
  pmodal_script_answer(0, 1);
  // From here on the next allocation fails. This is switched off directly after the call, so that
  // only the addition is affected.
  pmem_fail_after(0);
  EXPECT_EQ(tbdo_add_object(refused.data()), 0);
  pmem_fail_after(-1);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "the can't-add-object alert was shown";
  EXPECT_EQ(pmem_size(points), 128u);
  dispobj_send(obj(refused), DM_DESTROY, nullptr);

  // The cleanup of TearDown is done here already, because the blocks have to be counted while the
  // test can still compare. TearDown then finds an empty list.
  tbdo_clear_undo();  // the undo log's block goes with its records
  dispobj_broadcast(&list_, 0, DM_DESTROY, nullptr);
  dmlist_free(&list_);
  rlist_free_pool();
  EXPECT_EQ(pmem_live_blocks(), live) << "every block freed, none twice";
}

// Selected objects of three kinds with their white handles, on grey.
TEST_F(ToolboxObjectTest, SelectedObjectsDrawTheirHandles) {
  pgdi_set_screen_depth(32);
  GdiId bitmap = pbmp_create(160, 90, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  // A plain grey ground lets both the white handles and the shapes' lines stand out in the
  // reference picture.
  for (int32_t y = 0; y < 90; ++y) {
    for (int32_t x = 0; x < 160; ++x) pblt_set_pixel(dc, x, y, 0xC0C0C0);
  }
  std::vector<uint8_t> rect = shape_record(objrect_rect_proc, {10, 10, 60, 40}, sizeof(ToolboxGraphicObject), 2);
  std::vector<uint8_t> oval = shape_record(objrect_oval_proc, {80, 10, 150, 50}, sizeof(ToolboxGraphicObject), 1);
  std::vector<uint8_t> line = line_record(140, 80, 20, 60, 3);
  // Adding also shows and selects the objects, and the handles drawn below depend on that.
  for (std::vector<uint8_t>* r : {&rect, &oval, &line}) ASSERT_NE(tbdo_add_object(r->data()), 0);
  DisplayMessageBlock b{};
  b.dc = dc;
  dispobj_broadcast(&list_, DISPOBJ_SHOWN, DM_DRAW, &b);
  // The handles are sent in a second pass after all the bodies, so no object drawn later can cover
  // the handles of an earlier one.
  dispobj_broadcast(&list_, DISPOBJ_SHOWN, DM_DRAW_HANDLES, &b);
  goldentest::compare_or_rewrite(bitmap, "toolbox_selected_objects.png");
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

}  // namespace
