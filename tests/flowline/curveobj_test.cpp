/*
 * Drives one path-editing display object through the messages the program sends it, and checks the
 * MotionPath inside it. The fixture keeps the whole object in a byte buffer, and its helpers look
 * the object and its path up there on each call. Mouse presses insert, pick or switch points,
 * while a drag changes the path only at the release. The update pass comes after that: the tests
 * expect new bounds, new lengths and one change report once it has run.
 */
#include "flowline/curveobj.h"

#include <gtest/gtest.h>

#include <vector>

#include "flowline/image.h"
#include "graphics/rlist.h"
#include "platform/pbmp.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"

namespace {

int g_changes = 0;
// Not reset in SetUp; the one test that reads it does so after a counted call has written it.
int32_t g_change_data = 0;
void count_change(DisplayObject*, int32_t data) {
  ++g_changes;
  g_change_data = data;
}

// A path-editing object over the corner path (50,50) (150,50) (150,150).
class CurveobjTest : public testing::Test {
 protected:
  void SetUp() override {
    dispobj_set_presentation_area({0, 0, 400, 300});
    MotionPath path{};
    ASSERT_EQ(curve_init(&path), 1);
    curve_insert_point(&path, 1, 50, 50, CURVE_CORNER);
    curve_insert_point(&path, 2, 150, 50, CURVE_CORNER);
    // Smooth, though the outline turns a right angle: the second segment thus has a curve end,
    // which the insertion test needs.
    curve_insert_point(&path, 3, 150, 150, CURVE_SMOOTH);
    curve_update_lengths(&path);
    record_.assign(CURVEOBJ_RECORD_SIZE, 0);
    dispobj_init_record(record_.data(), CURVEOBJ_RECORD_SIZE, curveobj_proc, DISPOBJ_TOOLBOX_FLAGS, {});
    curveobj_init(object(), &path);
    g_changes = 0;
  }
  void TearDown() override {
    // Destroyed while record_ still holds the object, and before the pool is freed.
    dispobj_send(object(), DM_DESTROY, nullptr);
    image_clear_modified();
    dispobj_reset_presentation();
    rlist_free_pool();
  }
  DisplayObject* object() { return dispobj_of(record_.data()); }
  MotionPath* path() { return &curveobj_data(object())->path; }
  int32_t send(uint32_t message, int32_t x = 0, int32_t y = 0, int32_t value = 0, int16_t code = 0) {
    DisplayMessageBlock block{};
    block.x = x;
    block.y = y;
    block.value = value;
    block.code = code;
    return dispobj_send(object(), message, &block);
  }
  // Message 9 of the middle-layer pass; the erase list it gives is dropped.
  void give_erase_list() {
    DisplayMessageBlock block{};
    block.code = CURVEOBJ_UPDATE_PASS;
    dispobj_send(object(), DM_GIVE_ERASE_LIST, &block);
  }
  std::vector<uint8_t> record_;
};

TEST_F(CurveobjTest, StartsWithThePathsBounds) {
  // The unary plus hands the macro a copied value instead of a reference to the field.
  EXPECT_EQ(+object()->size, 94);
  const Rect bounds = object()->bounds;
  // The points span 50 to 150 both ways and the box adds 10 on each side, giving 40 to 160.
  EXPECT_EQ(bounds.left, 40);
  EXPECT_EQ(bounds.top, 40);
  EXPECT_EQ(bounds.right, 160);
  EXPECT_EQ(bounds.bottom, 160);
  // Two pixels off the first segment still hits; (100,100) is 50 away from both segments.
  EXPECT_EQ(send(DM_HIT, 100, 52), 1);
  EXPECT_EQ(send(DM_HIT, 100, 100), 0);
}

TEST_F(CurveobjTest, PressOnASegmentInsertsACurvePointWhenAnEndIsACurve) {
  struct Case {
    int32_t x, y;
    int32_t position;
    int32_t kind;
  } cases[] = {
      {150, 120, 3, CURVE_SMOOTH},  // the second segment ends at a curve point
      {100, 51, 2, CURVE_CORNER},   // the first joins two corners
  };
  // Both presses work on the same path, so the count goes 3, 4, 5. Positions start at 1.
  for (const Case& c : cases) {
    const uint16_t count = path()->count;
    EXPECT_EQ(send(DM_MOUSE_DOWN, c.x, c.y), 1);
    EXPECT_EQ(+path()->count, count + 1);
    EXPECT_EQ(+path()->current, c.position);
    EXPECT_EQ(curve_get_kind(path(), c.position), c.kind);
    EXPECT_EQ(curve_get_point(path(), c.position).y, c.y == 51 ? 50 : c.y) << "on the segment";
  }
  EXPECT_EQ(image_is_modified(), 1);
  EXPECT_EQ(send(DM_MOUSE_DOWN, 300, 250), 0) << "a press beside the path is not taken";
}

TEST_F(CurveobjTest, DraggingAPointMovesItOnReleaseAndReportsTheChange) {
  curveobj_set_change_callback(object(), count_change, 77);
  // One pixel off point 2 is near enough to pick it up.
  EXPECT_EQ(send(DM_MOUSE_DOWN, 151, 49), 1);
  EXPECT_EQ(+path()->current, 2);
  EXPECT_EQ(send(DM_MOUSE_MOVED, 171, 59), 1);
  EXPECT_EQ(curve_get_point(path(), 2).x, 150) << "the point waits for the release";
  EXPECT_EQ(send(DM_MOUSE_UP, 181, 69), 1);
  const Point moved = curve_get_point(path(), 2);
  // The last move decides, not the release: (171,59) less the press (151,49) is (20,10), added to
  // (150,50). The release at (181,69) would have given (180,70).
  EXPECT_EQ(moved.x, 170);
  EXPECT_EQ(moved.y, 60);
  EXPECT_EQ(send(DM_MOUSE_MOVED, 10, 10), 0) << "no longer dragging";

  give_erase_list();
  EXPECT_EQ(g_changes, 1);
  EXPECT_EQ(g_change_data, 77);
  const Rect bounds = object()->bounds;
  EXPECT_EQ(bounds.right, 180) << "the bounds follow the moved point's box";
  // The roots of 14500 and 8500 are about 120.4 and 92.2, and each length is a whole number before
  // the sum.
  EXPECT_EQ(+path()->total_length, 120 + 92);  // lengths of (120, 10) and (-20, 90)
  give_erase_list();
  EXPECT_EQ(g_changes, 1) << "a clean path reports nothing";
}

TEST_F(CurveobjTest, PressWithTheModifierSwitchesThePointsKind) {
  // The fourth argument, the block's value, carries the modifier.
  EXPECT_EQ(send(DM_MOUSE_DOWN, 52, 50, 1), 1);
  EXPECT_EQ(curve_get_kind(path(), 1), CURVE_SMOOTH);
  EXPECT_EQ(+path()->current, 1);
  EXPECT_EQ(send(DM_MOUSE_UP, 52, 50), 0) << "no drag was started";
  EXPECT_EQ(send(DM_MOUSE_DOWN, 52, 50, 1), 1);
  EXPECT_EQ(curve_get_kind(path(), 1), CURVE_CORNER);
}

TEST_F(CurveobjTest, CopiedPathsOwnTheirPoints) {
  MotionPath copy{};
  curveobj_copy_path(object(), &copy);
  ASSERT_NE(copy.points, +path()->points);
  curve_set_point(&copy, 1, 0, 0);
  EXPECT_EQ(curve_get_point(path(), 1).x, 50);
  // The copy's points are the caller's to free.
  curve_free(&copy);
}

TEST_F(CurveobjTest, DrawsThePathAndItsHandles) {
  GdiId screen = pdc_get_screen();
  GdiId dc = pdc_create_memory(screen);
  GdiId bitmap = pbmp_create_compatible(screen, 200, 200);
  GdiId old = pdc_select_bitmap(dc, bitmap);
  GdiId white = pbrush_create_solid(0xFFFFFF);
  pblt_fill_rect(dc, {0, 0, 200, 200}, white);
  pgdi_delete_object(white);
  dispobj_send(object(), DM_ADD_REDRAW, nullptr);
  DisplayMessageBlock block{};
  block.dc = dc;
  block.code = DISPOBJ_MIDDLE_LAYER;
  dispobj_send(object(), DM_DRAW, &block);
  EXPECT_EQ(pblt_get_pixel(dc, 100, 50), 0x000000u) << "the first segment";
  EXPECT_EQ(pblt_get_pixel(dc, 150, 100), 0x000000u) << "the second segment";
  // The handle surrounds the point (50,50): its frame passes 3 pixels up and left, and its inside
  // keeps the white background.
  EXPECT_EQ(pblt_get_pixel(dc, 47, 47), 0x000000u) << "the corner handle's frame";
  EXPECT_EQ(pblt_get_pixel(dc, 49, 49), 0xFFFFFFu) << "inside the corner handle";
  EXPECT_EQ(pblt_get_pixel(dc, 100, 100), 0xFFFFFFu);
  // The bitmap must leave the device context before it is deleted.
  pdc_select_bitmap(dc, old);
  pgdi_delete_object(bitmap);
  pdc_delete(dc);
}

}  // namespace
