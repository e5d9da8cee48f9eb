// The zoom transition: which codes and roles it takes, the step size from
// the icon's smoothness, the rectangle growing out of a point or a line and
// shrinking back, Escape, and the objects left behind.
#include "engine/exzoom.h"

#include <gtest/gtest.h>

#include <vector>

#include "../core/ndtest_util.h"
#include "../core/rmtest_util.h"
#include "../graphics/pigdraw_util.h"
#include "engine/exobj.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "engine/fx.h"
#include "graphics/gfxutil.h"
#include "graphics/rlist.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

namespace {

constexpr Rect kBounds{20, 30, 120, 90};  // 100 wide, 60 high
// A list member here is a DisplayObject head followed by the exobj tail, so the buffer must have
// room for both.
constexpr int32_t kRecordSize = static_cast<int32_t>(sizeof(DisplayObject)) + EXOBJ_TAIL_SIZE;

struct ExzoomSeen {
  std::vector<Rect> rects;
  std::vector<std::pair<int32_t, int32_t>> waits;  // (count, step)
  // Matched against the number of waits so far, counted from 1. The default of -1 never matches,
  // so a zoom runs undisturbed unless a test sets this.
  int32_t escape_at = -1;                          // post Escape at this wait
};

// Records the wait before comparing, so escape_at = 3 posts the key during the third wait and the
// zoom finds it in its message queue.
void seen_wait(int32_t steps, int32_t step, void* data) {
  auto* s = static_cast<ExzoomSeen*>(data);
  s->waits.push_back({steps, step});
  if (static_cast<int32_t>(s->waits.size()) == s->escape_at) pwin_post(0, MSG_KEYDOWN, FX_ESCAPE_KEY, 0);
}
void seen_step(const Rect& rect, void* data) { static_cast<ExzoomSeen*>(data)->rects.push_back(rect); }

bool same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Runs zooms on a one-icon world with both observers writing into seen_. The presentation list,
// the message queue and the observers are global, so they are reset around each test.
class ExzoomTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    pclock_freeze(5000);
    // A leftover Escape in the queue would cut the first zoom short.
    pmsg_clear();
    FxObserver fx{seen_wait, nullptr, &seen_};
    fx_set_observer(&fx);
    ExzoomObserver zoom{seen_step, &seen_};
    exzoom_set_observer(&zoom);
    ASSERT_EQ(create(1, "zoom.kvp"), 0);
    icon_ = node_create(1, NODE_DISPLAY, "shown", 0);
  }
  void TearDown() override {
    // The observers hold a pointer to seen_, so they are detached before the fixture is destroyed.
    exzoom_set_observer(nullptr);
    fx_set_observer(nullptr);
    dispobj_reset_presentation();
    pmsg_clear();
    WorldTest::TearDown();
  }
  // The icon's display object in the presentation list.
  void add_object(uint16_t flags) {
    // The tail ties the object to icon_ and the display role; that is how a zoom finds the object
    // belonging to its icon. The ASSERT below leaves only this helper, so a test carries on after
    // a failed append.
    uint8_t record[kRecordSize] = {};
    dispobj_init_record(record, kRecordSize, dispobj_plain_proc, flags, kBounds);
    exobj_write_tail(record, kRecordSize, {icon_, EXZOOM_ROLE_DISPLAY, 1});
    ASSERT_NE(dmlist_append(dispobj_presentation_list(), record), 0);
  }
  // The flags of every member, the icon's object first.
  std::vector<uint16_t> member_flags() {
    std::vector<uint16_t> flags;
    DisplayList* list = dispobj_presentation_list();
    // A failed lock gives an empty vector, which fails the comparisons with a one-member list
    // instead of passing unnoticed.
    if (!dmlist_lock(list)) return flags;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) flags.push_back(dispobj_of(m)->flags);
    dmlist_unlock(list);
    return flags;
  }
  NodeId icon_ = 0;
  ExzoomSeen seen_;
};

}  // namespace

TEST_F(ExzoomTest, OtherCodesAndRolesAreLeftAlone) {
  add_object(DISPOBJ_ENGINE_FLAGS);
  struct Case {
    int32_t code;
    int16_t role;
  } cases[] = {{0, 0}, {3, 0}, {9, 0}, {255, 0}, {1, 1}, {2, 3}, {1, -1}};
  // A declined call hands its code back, while a handled one returns 0. For code 0 the two look
  // alike, so the empty waits and rects below decide that case.
  for (const Case& c : cases) {
    EXPECT_EQ(exzoom_zoom(c.code, icon_, c.role, EXZOOM_SHOW), c.code) << c.code << " " << c.role;
  }
  EXPECT_TRUE(seen_.waits.empty());
  EXPECT_TRUE(seen_.rects.empty());
  EXPECT_EQ(member_flags(), std::vector<uint16_t>{DISPOBJ_ENGINE_FLAGS});
}

TEST_F(ExzoomTest, ObjectNotShownIsNotZoomed) {
  add_object(DISPOBJ_BACK_LAYER);
  // Without the shown flag the call still returns 0: the code counts as taken, though no step runs
  // and the flags stay as they were.
  EXPECT_EQ(exzoom_zoom(EXZOOM_FROM_POINT, icon_, EXZOOM_ROLE_DISPLAY, EXZOOM_SHOW), 0);
  EXPECT_TRUE(seen_.waits.empty());
  EXPECT_EQ(member_flags(), std::vector<uint16_t>{DISPOBJ_BACK_LAYER});
  // An icon without an object: nothing either.
  NodeId other = node_create(1, NODE_DISPLAY, "other", 0);
  EXPECT_EQ(exzoom_zoom(EXZOOM_FROM_LINE, other, EXZOOM_ROLE_DISPLAY, EXZOOM_ERASE), 0);
  EXPECT_TRUE(seen_.waits.empty());
}

// The icon's transition code only chooses the default smoothness here:
// 1 -> 73 (55 steps), 9 -> 64 (64 steps), 14 -> 118 (10 steps), 20 -> 0
// (128 steps). Pixel step = max((100 + 60 + steps / 2) / steps, 1).
TEST_F(ExzoomTest, RectangleGrowsOrShrinksByThePixelStep) {
  struct Case {
    int32_t code;
    int32_t icon_code;
    int32_t direction;
    int32_t pixel_step;
    // This is an estimate passed to every wait, not the number of waits made. A pixel step of 3
    // gives 60 / 6 + 1 = 11, yet ten steps reach the bounds; a step of 16 gives 60 / 32 + 1 = 2
    // and uses both.
    int32_t count;  // the wait count: 60 / (2 x pixel step) + 1
    // The rectangle after one step. The starting point is 42 wide and 2 high, which leaves 29
    // pixels to go on all four sides (49 - 20 and 59 - 30), so the edges arrive together. With a
    // step of 3, 49,59 - 91,61 becomes 46,56 - 94,64.
    Rect first;
  } cases[] = {
      {1, 1, EXZOOM_SHOW, 3, 11, {46, 56, 94, 64}},     // from the point 49,59 - 91,61
      {2, 1, EXZOOM_SHOW, 3, 11, {20, 56, 120, 64}},    // from the line 59 - 61
      {1, 20, EXZOOM_SHOW, 1, 31, {48, 58, 92, 62}},    //
      {1, 14, EXZOOM_SHOW, 16, 2, {33, 43, 107, 77}},   //
      {2, 14, EXZOOM_SHOW, 16, 2, {20, 43, 120, 77}},   //
      {1, 9, EXZOOM_ERASE, 3, 11, {23, 33, 117, 87}},   // into the centre
      {2, 9, EXZOOM_ERASE, 3, 11, {20, 33, 120, 87}},   // into the middle line
      {2, 20, EXZOOM_ERASE, 1, 31, {20, 31, 120, 89}},  //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " icon code " << c.icon_code << " dir " << c.direction);
    // An erasing zoom leaves the icon's object hidden, and a temporary object may remain, so the
    // next case needs a fresh list.
    dispobj_reset_presentation();
    seen_ = {};
    node_set_attr(icon_, NODE_ATTR_DISPLAY_TRANSITION, c.icon_code);
    add_object(DISPOBJ_ENGINE_FLAGS);
    EXPECT_EQ(exzoom_zoom(c.code, icon_, EXZOOM_ROLE_DISPLAY, c.direction), 0);
    ASSERT_FALSE(seen_.rects.empty());
    EXPECT_TRUE(same(seen_.rects.front(), c.first));
    // One wait goes with one rectangle, and the step number passed to the wait counts from 1.
    ASSERT_EQ(seen_.waits.size(), seen_.rects.size());
    for (size_t i = 0; i < seen_.waits.size(); ++i) {
      EXPECT_EQ(seen_.waits[i].first, c.count);
      EXPECT_EQ(seen_.waits[i].second, static_cast<int32_t>(i + 1));
    }
    // Every step but the last moves each moving edge by the pixel step; a
    // line keeps its full width.
    int32_t dx = c.code == 1 ? c.pixel_step : 0;
    // The differences below are written so that growth is positive; the sign turns them round for
    // an erase.
    int32_t sign = c.direction == EXZOOM_SHOW ? 1 : -1;
    // The last step is left out because it may be cut short at the bounds. With a step of 3 the
    // top edge is at 32 after nine steps, and the tenth would give 29 but is held at 30.
    for (size_t i = 1; i + 1 < seen_.rects.size(); ++i) {
      const Rect& a = seen_.rects[i - 1];
      const Rect& b = seen_.rects[i];
      EXPECT_EQ(a.top - b.top, sign * c.pixel_step) << i;
      EXPECT_EQ(b.bottom - a.bottom, sign * c.pixel_step) << i;
      EXPECT_EQ(a.left - b.left, sign * dx) << i;
      EXPECT_EQ(b.right - a.right, sign * dx) << i;
    }
    const Rect& last = seen_.rects.back();
    if (c.direction == EXZOOM_SHOW) {
      EXPECT_TRUE(same(last, kBounds));
    } else {
      // Shrinking stops once the rectangle is empty, in either direction. With a step of 3, ten
      // steps bring top and bottom both to 60, while left and right are still 50 and 90.
      EXPECT_TRUE(last.bottom <= last.top || last.right <= last.left);
    }
    for (const Rect& r : seen_.rects) {
      EXPECT_GE(r.left, kBounds.left);
      EXPECT_GE(r.top, kBounds.top);
      EXPECT_LE(r.right, kBounds.right);
      EXPECT_LE(r.bottom, kBounds.bottom);
    }
  }
}

TEST_F(ExzoomTest, EscapeEndsAtTheFullBounds) {
  node_set_attr(icon_, NODE_ATTR_DISPLAY_TRANSITION, 1);  // 55 steps: a pixel step of 3, ten steps to the bounds
  for (int32_t direction : {EXZOOM_SHOW, EXZOOM_ERASE}) {
    SCOPED_TRACE(direction);
    dispobj_reset_presentation();
    seen_ = {};
    seen_.escape_at = 3;
    add_object(DISPOBJ_ENGINE_FLAGS);
    EXPECT_EQ(exzoom_zoom(EXZOOM_FROM_POINT, icon_, EXZOOM_ROLE_DISPLAY, direction), 0);
    // The key posted in the third wait already affects the third rectangle, which jumps to the
    // full bounds and ends the zoom. This holds for an erase too, which then does not end empty.
    ASSERT_EQ(seen_.rects.size(), 3u);
    EXPECT_FALSE(same(seen_.rects[1], kBounds));
    EXPECT_TRUE(same(seen_.rects[2], kBounds));
  }
  // The key was taken: a following zoom runs to its end.
  dispobj_reset_presentation();
  // Also puts escape_at back to -1, so only a key left in the queue could shorten this run.
  seen_ = {};
  add_object(DISPOBJ_ENGINE_FLAGS);
  exzoom_zoom(EXZOOM_FROM_POINT, icon_, EXZOOM_ROLE_DISPLAY, EXZOOM_SHOW);
  // The top edge goes from 59 to 30 in steps of 3, which takes ten steps.
  EXPECT_EQ(seen_.rects.size(), 10u);
}

TEST_F(ExzoomTest, RealObjectBackAndTemporaryObjectErased) {
  struct Case {
    int32_t direction;
    bool real_shown;
  } cases[] = {{EXZOOM_SHOW, true}, {EXZOOM_ERASE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    dispobj_reset_presentation();
    add_object(DISPOBJ_ENGINE_FLAGS);
    exzoom_zoom(EXZOOM_FROM_LINE, icon_, EXZOOM_ROLE_DISPLAY, c.direction);
    std::vector<uint16_t> flags = member_flags();
    ASSERT_GE(flags.size(), 1u);
    EXPECT_EQ((flags[0] & DISPOBJ_SHOWN) != 0, c.real_shown);
    EXPECT_EQ(flags[0] & DISPOBJ_BACK_LAYER, DISPOBJ_BACK_LAYER);
    // Members after the first are temporary objects, told apart by the middle layer; the icon's
    // own object stays on the back layer.
    for (size_t i = 1; i < flags.size(); ++i) {
      EXPECT_EQ(flags[i] & DISPOBJ_SHOWN, 0) << i;
      EXPECT_EQ(flags[i] & DISPOBJ_ERASED, DISPOBJ_ERASED) << i;
      EXPECT_EQ(flags[i] & DISPOBJ_MIDDLE_LAYER, DISPOBJ_MIDDLE_LAYER) << i;
    }
    EXPECT_LE(flags.size(), 2u);  // the temporary object stays erased until a pass purges it
  }
}

TEST_F(ExzoomTest, TransitionCodesOneAndTwoZoomTheIconsObject) {
  for (int32_t code : {EXZOOM_FROM_POINT, EXZOOM_FROM_LINE}) {
    SCOPED_TRACE(code);
    dispobj_reset_presentation();
    seen_ = {};
    // The same code now picks the zoom and, through the icon, its smoothness.
    node_set_attr(icon_, NODE_ATTR_DISPLAY_TRANSITION, code);
    add_object(DISPOBJ_ENGINE_FLAGS);
    GdiId bitmaps[2], dcs[2];
    for (int32_t i = 0; i < 2; ++i) {
      bitmaps[i] = pbmp_create(8, 8, 32);
      dcs[i] = pdc_create_memory(0);
      pdc_select_bitmap(dcs[i], bitmaps[i]);
      // The target starts white and the source holds another colour, so the final pixel check can
      // only pass if the source was copied.
      pblt_set_pixel(dcs[i], 3, 3, i ? 0x123456 : 0xFFFFFF);
    }
    fx_run_transition(dcs[0], dcs[1], {0, 0, 8, 8}, {0, 0, 8, 8}, code, icon_, FX_SELECTOR_SHOW);
    EXPECT_FALSE(seen_.rects.empty());
    // A check and a condition instead of an ASSERT: back() needs a non-empty vector, and a fatal
    // return would skip the deletes below.
    if (!seen_.rects.empty()) {
      EXPECT_TRUE(same(seen_.rects.back(), kBounds));
    }
    EXPECT_EQ(pblt_get_pixel(dcs[0], 3, 3), 0x123456u);  // and the source reaches the target
    for (int32_t i = 0; i < 2; ++i) {
      // The DC goes first, since GDI does not delete a bitmap that is still selected into one.
      pdc_delete(dcs[i]);
      pgdi_delete_object(bitmaps[i]);
    }
  }
}

namespace {

struct Drawn {
  pigdrawtest::PigSurface* surface;
  bool done = false;
};

// Draws the temporary object once, at the first step, as a pass would.
void draw_temporary(const Rect&, void* data) {
  auto* d = static_cast<Drawn*>(data);
  if (d->done) return;
  // Set before the lock, so a failure is reported once and not repeated at the following steps.
  d->done = true;
  DisplayList* list = dispobj_presentation_list();
  ASSERT_TRUE(dmlist_lock(list));
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObject* o = dispobj_of(m);
    // Skips the icon's real object, which is on the back layer.
    if (!(o->flags & DISPOBJ_MIDDLE_LAYER)) continue;
    Rect bounds = o->bounds;
    // Asks for the whole bounds to be redrawn, and stores the result because adding a rectangle
    // can change the list's head.
    o->redraw_list = rlist_add_rect(o->redraw_list, bounds);
    DisplayMessageBlock block{};
    block.dc = d->surface->dc;
    dispobj_send(o, DM_DRAW, &block);
  }
  dmlist_unlock(list);
}

}  // namespace

TEST_F(ExzoomTest, TemporaryObjectDrawsTheGraphicsScaledIntoItsBounds) {
  // A 2 by 2 picture over 0,0 - 10,10: each quarter one colour.
  pigtest::List image(pigdrawtest::picture({"01", "23"}, 8, {0x0000FF, 0xFF0000, 0x00FF00, 0x000000}));
  pigtest::Bytes list = pigdrawtest::bitmap_list(image, 0, Rect{0, 0, 10, 10}, GFXUTIL_MODE_OPAQUE);
  uint16_t graphics = node_ensure_graphics_record(icon_);
  ASSERT_EQ(rmtest::put(ndworld_key(1, graphics), std::string(list.begin(), list.end())), 0);
  add_object(DISPOBJ_ENGINE_FLAGS);
  pigdrawtest::PigSurface surface(140, 100, 0xFFFFFF);
  Drawn drawn{&surface};
  ExzoomObserver zoom{draw_temporary, &drawn};
  // Replaces the fixture's recorder, so seen_.rects stays empty in this test.
  exzoom_set_observer(&zoom);
  node_set_attr(icon_, NODE_ATTR_DISPLAY_TRANSITION, 20);  // a pixel step of 1: the first rectangle is 21,31 - 119,89
  // An erase is used because its first rectangle is nearly full size, 98 by 58, which leaves room
  // to sample all four quarters; a show would start with 48,58 - 92,62.
  exzoom_zoom(EXZOOM_FROM_POINT, icon_, EXZOOM_ROLE_DISPLAY, EXZOOM_ERASE);
  ASSERT_TRUE(drawn.done);
  EXPECT_EQ(surface.at(23, 33), 0x0000FFu);
  EXPECT_EQ(surface.at(117, 33), 0xFF0000u);
  EXPECT_EQ(surface.at(23, 87), 0x00FF00u);
  EXPECT_EQ(surface.at(117, 87), 0x000000u);
  EXPECT_EQ(surface.at(60, 45), 0x0000FFu);  // the quarters meet at the centre 70,60
  EXPECT_EQ(surface.at(80, 70), 0x000000u);
  EXPECT_EQ(surface.at(20, 30), 0xFFFFFFu);  // outside the rectangle
  // Right and bottom are exclusive, so the pixel at the corner 119,89 itself stays background.
  EXPECT_EQ(surface.at(119, 89), 0xFFFFFFu);
}
