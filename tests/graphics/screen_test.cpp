/*
 * Tests how the screen repaints a window from layered display objects, with two, one or no
 * offscreen buffers. Each test adds objects, which queues their areas as pending, then calls
 * screen_update_window and reads back both the window's pixels and the pass mask each object drew
 * with. The mask tells which layers shared a pass, and the pixels tell what reached the window.
 * Bitmap refusals, discarded buffers, a full rectangle pool and resizing force the fallback paths.
 * Window, presentation, pool, alerts and clock are process-wide, so the fixture sets most of them
 * up and puts them back around each test.
 */
#include "graphics/screen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/message.h"
#include "engine/ex.h"
#include "graphics/dispupd.h"
#include "platform/pclock.h"
#include "platform/pmodal.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "tests/graphics/disptest_util.h"

namespace {

using disptest::paint_record;

constexpr ColorRef kScreenRed = 0x0000FF;
constexpr ColorRef kScreenGreen = 0x00FF00;
constexpr ColorRef kScreenBlue = 0xFF0000;
// Matches no object and no background, so where it survives a repaint, nothing was painted there.
constexpr ColorRef kMarker = 0x123456;

// The pass mask each object last drew with (had something to redraw), by id.
std::map<int32_t, int32_t> g_masks;

// Notes the mask before passing the message on to the ordinary painter. An object without a redraw
// list leaves no entry, so a missing id means it had nothing to draw in that repaint.
int32_t mask_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message == DM_DRAW && block && object->redraw_list) g_masks[object->id] = block->code;
  return disptest::paint_proc(object, message, block);
}

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    g_masks.clear();
    PWinCreate create{};
    create.class_name = "ScreenTestClass";
    create.text = "";
    create.rect = {50, 40, 50 + 200, 40 + 150};
    create.style = PWIN_STYLE_POPUP;
    create.visible = true;
    window_ = pwin_create(create);
    ASSERT_NE(window_, 0u);
    screen_set_window(window_);
    screen_set_scroll_origin(0, 0);
    screen_set_buffering(SCREEN_BOTH_BUFFERS);
    // Handles the messages from creating the window now, so they do not arrive in the middle of a
    // test.
    pwin_pump();
    // The question count runs on for the whole process, so tests compare against this starting
    // value. Alerts that show once are then armed again, or an earlier test could have used them
    // up.
    questions_ = pmodal_question_count();
    ex_reset_alerts_once();
  }
  void TearDown() override {
    pbmp_set_refusal(0);
    dispobj_set_flash_updates(0);
    // The screen lets go of the window before it is destroyed and so does not keep a dead handle.
    screen_forget_window();
    pwin_destroy(window_);
    dispobj_reset_presentation();
    // The list handles point into the pool, so those still held are dropped right after it is
    // freed.
    rlist_free_pool();
    dispobj_forget_pool_lists();
    screen_clear_alert53_shown();
    pmodal_script_clear();
  }
  int32_t add(const Rect& bounds, ColorRef color, uint16_t layer) {
    std::vector<uint8_t> r = paint_record(bounds, color, DISPOBJ_SHOWN | layer);
    dispobj_init_record(r.data(), disptest::kPaintSize, mask_proc, DISPOBJ_SHOWN | layer, bounds);
    // Written after dispobj_init_record has set the record up again with mask_proc. The colour
    // sits at byte 50, which is not a multiple of 4, so it is copied in bytes and not stored
    // through a ColorRef pointer.
    std::memcpy(r.data() + 50, &color, sizeof color);
    int32_t id = dmlist_append(dispobj_presentation_list(), r.data());
    // Queues the object's area. Without this the record would be in the list, but a repaint would
    // find nothing pending.
    dispobj_send_to_id(id, DM_ADD_REDRAW, nullptr);
    return id;
  }
  // The colour shown at a client point of the window.
  ColorRef at(int32_t x, int32_t y) {
    GdiId dc = ppaint_get_dc(window_);
    ColorRef c = pblt_get_pixel(dc, x, y);
    ppaint_release_dc(window_, dc);
    return c;
  }
  void mark_client() {
    GdiId dc = ppaint_get_dc(window_);
    GdiId brush = pbrush_create_solid(kMarker);
    // Larger than the test windows on purpose, so the client area is covered even after a resize.
    pblt_fill_rect(dc, {0, 0, 1000, 1000}, brush);
    pgdi_delete_object(brush);
    ppaint_release_dc(window_, dc);
  }
  // A fresh presentation with one object in each layer (red back, green
  // middle, blue front), repainted; the masks the three drew with.
  std::vector<int32_t> repaint_one_per_layer() {
    g_masks.clear();
    dispobj_reset_presentation();
    screen_set_window(window_);
    int32_t b = add({0, 0, 50, 50}, kScreenRed, DISPOBJ_BACK_LAYER);
    int32_t m = add({40, 40, 90, 90}, kScreenGreen, DISPOBJ_MIDDLE_LAYER);
    int32_t f = add({80, 80, 130, 130}, kScreenBlue, DISPOBJ_FRONT_LAYER);
    screen_update_window();
    return {g_masks[b], g_masks[m], g_masks[f]};
  }
  size_t new_questions() const { return pmodal_question_count() - questions_; }
  WindowId window_ = 0;
  size_t questions_ = 0;
};

TEST_F(ScreenTest, BufferingModesDecideTheMaskEachLayerIsDrawnWith) {
  struct Case {
    int32_t mode;
    int32_t answer;
    int32_t back, middle, front;
  };
  // The layers are the bits 2, 4 and 8, and a mask is the sum of the layers drawn in one pass.
  // Both buffers give three passes with 2, 4 and 8. The middle buffer alone joins back and middle
  // into 2 + 4 = 6. Without buffers one pass draws everything with 14. The answer equals the
  // number of passes.
  const Case cases[] = {{SCREEN_BOTH_BUFFERS, 3, 2, 4, 8},
                        {SCREEN_MIDDLE_ONLY, 2, 6, 6, 8},
                        {SCREEN_NO_BUFFERS, 1, 14, 14, 14},
                        {7, 1, 14, 14, 14},  // other values keep the mode
                        {SCREEN_BOTH_BUFFERS, 3, 2, 4, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(screen_set_buffering(c.mode), c.answer) << c.mode;
    EXPECT_EQ(screen_get_buffering(), c.answer) << c.mode;
    std::vector<int32_t> masks = repaint_one_per_layer();
    EXPECT_EQ(masks, (std::vector<int32_t>{c.back, c.middle, c.front})) << c.mode;
    EXPECT_EQ(at(10, 10), kScreenRed) << c.mode;
    EXPECT_EQ(at(60, 60), kScreenGreen) << c.mode;
    EXPECT_EQ(at(100, 100), kScreenBlue) << c.mode;
    EXPECT_FALSE(dispobj_update_pending());
  }
  EXPECT_EQ(new_questions(), 0u);
}

TEST_F(ScreenTest, BuffersFallBackWhenBitmapsAreRefusedOrDiscarded) {
  struct Case {
    uint32_t refuse;
    int32_t buffering;
    int32_t back, middle, front;
  };
  // Refusing plain bitmaps costs the back buffer and leaves the discardable middle one. Refusing
  // both kinds leaves direct drawing.
  const Case cases[] = {
      {PBMP_REFUSE_PLAIN, 2, 6, 6, 8},
      {PBMP_REFUSE_PLAIN | PBMP_REFUSE_DISCARDABLE, 1, 14, 14, 14},
  };
  // Alert 55 shows once for the run, whatever fails after.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  for (const Case& c : cases) {
    // Starts without buffers, so the next mode change has to create them while the refusal is in
    // force.
    screen_set_buffering(SCREEN_NO_BUFFERS);
    pbmp_set_refusal(c.refuse);
    EXPECT_EQ(screen_set_buffering(SCREEN_BOTH_BUFFERS), c.buffering) << c.refuse;
    std::vector<int32_t> masks = repaint_one_per_layer();
    EXPECT_EQ(masks, (std::vector<int32_t>{c.back, c.middle, c.front})) << c.refuse;
    EXPECT_EQ(at(60, 60), kScreenGreen) << c.refuse;
    // A failed buffer is not tried again by a repaint.
    pbmp_set_refusal(0);
    // Bitmaps are available again here, yet the buffering stays reduced: a repaint does not retry,
    // so a lasting shortage does not cost an attempt each time.
    screen_update_window();
    EXPECT_EQ(screen_get_buffering(), c.buffering) << c.refuse;
  }
  EXPECT_EQ(new_questions(), 1u);
  // Setting the mode tries again.
  EXPECT_EQ(screen_set_buffering(SCREEN_BOTH_BUFFERS), 3);
}

TEST_F(ScreenTest, WithoutADiscardableBitmapTheBackBufferServesAsTheMiddle) {
  screen_set_buffering(SCREEN_NO_BUFFERS);
  // Stays in force through the repaint below, so the middle buffer there cannot be a newly made
  // discardable bitmap.
  pbmp_set_refusal(PBMP_REFUSE_DISCARDABLE);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  EXPECT_EQ(screen_set_buffering(SCREEN_BOTH_BUFFERS), 2);
  int32_t b = add({0, 0, 50, 50}, kScreenRed, DISPOBJ_BACK_LAYER);
  int32_t m = add({40, 40, 90, 90}, kScreenGreen, DISPOBJ_MIDDLE_LAYER);
  // The next repaint makes a new back buffer (plain bitmaps are there) and
  // keeps the moved one as the middle buffer: all three layers again.
  screen_update_window();
  EXPECT_EQ(screen_get_buffering(), 3);
  EXPECT_EQ(g_masks[b], 2);
  EXPECT_EQ(g_masks[m], 4);
  EXPECT_EQ(at(10, 10), kScreenRed);
  EXPECT_EQ(at(60, 60), kScreenGreen);
  EXPECT_EQ(new_questions(), 1u);
}

TEST_F(ScreenTest, ADiscardedMiddleBufferIsMadeAgainAndRepaintedWhole) {
  add({0, 0, 50, 50}, kScreenRed, DISPOBJ_BACK_LAYER);
  int32_t m = add({40, 40, 90, 90}, kScreenGreen, DISPOBJ_MIDDLE_LAYER);
  screen_update_window();
  ASSERT_EQ(screen_get_buffering(), 3);
  // One bitmap is dropped, the middle buffer. The back buffer stays and can supply the background
  // and the back layer.
  EXPECT_EQ(pbmp_discard_unused(), 1);
  // Wipes what the window showed, so the colours checked below must come from the coming repaint.
  // No area is queued; the loss of the buffer alone has to trigger it.
  mark_client();
  g_masks.clear();
  screen_update_window();
  EXPECT_EQ(screen_get_buffering(), 3);
  EXPECT_EQ(g_masks[m], 4);
  EXPECT_EQ(at(60, 60), kScreenGreen);
  EXPECT_EQ(at(10, 10), kScreenRed);
  EXPECT_EQ(at(150, 120), 0xFFFFFF);  // the background, copied up from the back buffer
}

TEST_F(ScreenTest, ARepaintWithNothingPendingTouchesNothing) {
  add({0, 0, 50, 50}, kScreenRed, DISPOBJ_FRONT_LAYER);
  screen_update_window();
  mark_client();
  g_masks.clear();
  screen_update_window();
  EXPECT_TRUE(g_masks.empty());
  // The marker survives, so the repaint did not even copy a buffer to the window.
  EXPECT_EQ(at(10, 10), kMarker);
}

TEST_F(ScreenTest, InvalidatingALayerReachesTheLayersAboveIt) {
  struct Case {
    int32_t layer;
    bool back, middle, front;
  };
  // A change in one layer also disturbs what lies above it, so layer 4 queues middle and front but
  // not back. Values that are not exactly one layer bit, such as 3, 0 and 16, queue nothing.
  const Case cases[] = {{2, true, true, true}, {4, false, true, true}, {8, false, false, true},
                        {3, false, false, false}, {0, false, false, false}, {16, false, false, false}};
  for (const Case& c : cases) {
    // Without this the areas queued by the previous case would still be in the lists and hide a
    // layer that was missed.
    screen_update_window();  // empties every list
    screen_invalidate_rect({10, 10, 20, 20}, c.layer);
    EXPECT_EQ(screen_layer_list(2) != 0, c.back) << c.layer;
    EXPECT_EQ(screen_layer_list(4) != 0, c.middle) << c.layer;
    EXPECT_EQ(screen_layer_list(8) != 0, c.front) << c.layer;
  }
}

TEST_F(ScreenTest, ScrollOriginsMapClientPointsAndDrawing) {
  struct Case {
    int32_t ox, oy;
    Point client;
    Point presentation;
  };
  const Case cases[] = {{0, 100, {10, 10}, {10, 110}},
                        {-5, 7, {0, 0}, {-5, 7}},
                        {0, 0, {3, 4}, {3, 4}}};
  for (const Case& c : cases) {
    screen_set_scroll_origin(c.ox, c.oy);
    int32_t x, y;
    screen_get_scroll_origin(&x, &y);
    EXPECT_EQ(x, c.ox);
    EXPECT_EQ(y, c.oy);
    // Presentation is client plus origin, so (10, 10) at origin (0, 100) is (10, 110). The way
    // back has to restore the same point, also with a negative origin.
    Point p = c.client;
    screen_point_from_client(&p);
    EXPECT_EQ(p.x, c.presentation.x);
    EXPECT_EQ(p.y, c.presentation.y);
    screen_point_to_client(&p);
    EXPECT_EQ(p.x, c.client.x);
    EXPECT_EQ(p.y, c.client.y);
  }
  // An object drawn at presentation (10, 110) shows at client (10, 10).
  screen_set_scroll_origin(0, 100);
  add({0, 100, 40, 140}, kScreenBlue, DISPOBJ_FRONT_LAYER);
  screen_set_buffering(SCREEN_NO_BUFFERS);
  screen_update_window();
  EXPECT_EQ(at(10, 10), kScreenBlue);
  // Client row 45 is presentation row 145, below the object's bottom at 140.
  EXPECT_EQ(at(10, 45), 0xFFFFFF);
  // Scrolling moves what shows: at origin (0, 90) the object is 10 lower.
  screen_set_scroll_origin(0, 90);
  // Client row 15 is now presentation row 105, inside the object. No repaint is called here, so
  // setting the origin has to update the window itself.
  EXPECT_EQ(at(10, 15), kScreenBlue);
}

TEST_F(ScreenTest, AnAreaAListCouldNotTakeIsRepaintedByTheNextRepaintWhole) {
  // Empties the redraw lists first. An empty list has no node to widen, so the area added below
  // cannot be kept once the pool is full.
  screen_update_window();
  // Fill the rectangle pool to its end.
  while (rlist_alloc_nodes(1)) {
  }
  mark_client();
  int32_t id = add({20, 20, 60, 60}, kScreenGreen, DISPOBJ_FRONT_LAYER);
  // The loss is remembered as a flag, which makes the next repaint cover the whole window and then
  // clears itself along with the pending state.
  ASSERT_TRUE(rlist_lost_area());
  screen_update_window();
  EXPECT_EQ(at(30, 30), kScreenGreen);
  EXPECT_EQ(at(150, 120), 0xFFFFFF);  // everything was repainted
  EXPECT_FALSE(rlist_lost_area());
  EXPECT_FALSE(dispobj_update_pending());
  (void)id;
}

TEST_F(ScreenTest, Alert53ShowsOnceForTwoFailingRepaints) {
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> r = paint_record({10, 10, 40, 40}, kScreenRed, DISPOBJ_SHOWN | DISPOBJ_FRONT_LAYER);
    dispobj_init_record(r.data(), disptest::kPaintSize, dispobj_plain_proc,
                        DISPOBJ_SHOWN | DISPOBJ_FRONT_LAYER | DISPOBJ_PLACEHOLDER, {10 + i * 50, 10, 40 + i * 50, 40});
    int32_t id = dmlist_append(dispobj_presentation_list(), r.data());
    dispobj_send_to_id(id, DM_ADD_REDRAW, nullptr);
    // One answer is scripted for both rounds, as the second failure must not ask again.
    if (i == 0) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    screen_update_window();
    EXPECT_FALSE(dispobj_update_pending()) << i;
    EXPECT_EQ(at(12 + i * 50, 12), 0x7F7F7F) << i;  // the grey frame
  }
  EXPECT_EQ(new_questions(), 1u);
  EXPECT_TRUE(screen_alert53_shown());
}

TEST_F(ScreenTest, ResizingTheWindowRepaintsEverythingIntoNewBuffers) {
  int32_t f = add({0, 0, 30, 30}, kScreenBlue, DISPOBJ_FRONT_LAYER);
  screen_update_window();
  pwin_set_pos(window_, 50, 40, 300, 200);
  // Takes over the new window size, after which the old buffers no longer fit and everything has
  // to be drawn again.
  screen_update_area(window_);
  mark_client();
  g_masks.clear();
  screen_update_window();
  EXPECT_EQ(at(10, 10), kScreenBlue);
  // The object was not queued again, so its mask shows that the resize alone made it draw.
  EXPECT_EQ(g_masks[f], 8);
  PRect client;
  pwin_get_client_rect(window_, &client);
  // Lies close to the new bottom-right corner, so the background must reach the enlarged client
  // area.
  EXPECT_EQ(at(client.right - 2, client.bottom - 2), 0xFFFFFF);
}

// Passes without a middle-layer member show the back buffer directly and
// leave the middle buffer behind; it must hold the back layer again before
// anything shows through it: when a middle member draws, and when the back
// buffer is given up.
TEST_F(ScreenTest, MiddleBufferCatchesUpAfterPassesWithoutMiddleMembers) {
  struct Case {
    const char* name;
    bool middle_member;
    int32_t mode;  // buffering for the last repaint
  };
  const Case cases[] = {
      {"middle member arrives", true, SCREEN_BOTH_BUFFERS},
      {"back buffer given up", false, SCREEN_MIDDLE_ONLY},
  };
  for (const Case& c : cases) {
    dispobj_reset_presentation();
    screen_set_window(window_);
    screen_set_buffering(SCREEN_BOTH_BUFFERS);
    add({0, 0, 50, 50}, kScreenRed, DISPOBJ_BACK_LAYER);
    screen_update_window();
    // With no middle member this pass goes straight from the back buffer to the window, and the
    // middle buffer still lacks the blue object.
    add({100, 20, 150, 60}, kScreenBlue, DISPOBJ_BACK_LAYER);
    screen_update_window();
    if (c.middle_member) add({40, 40, 60, 60}, kScreenGreen, DISPOBJ_MIDDLE_LAYER);
    // Comes after the middle member is queued. In the second case this call drops the back buffer
    // while the middle one is still out of date.
    screen_set_buffering(c.mode);
    screen_update_window();
    // Only the front is asked for now: what shows comes from the middle
    // buffer as it stands.
    mark_client();
    // Asks for the front layer alone, so back and middle are not redrawn and a stale middle buffer
    // would show as a missing blue object.
    screen_invalidate_rect(dispobj_get_presentation_area(), DISPOBJ_FRONT_LAYER);
    screen_update_window();
    EXPECT_EQ(at(10, 10), kScreenRed) << c.name;
    EXPECT_EQ(at(120, 30), kScreenBlue) << c.name;
    // Column 55 lies beyond the red object's edge at 50, so it is green with the middle member and
    // plain background without it.
    EXPECT_EQ(at(55, 55), c.middle_member ? kScreenGreen : 0xFFFFFF) << c.name;
    EXPECT_EQ(at(90, 120), 0xFFFFFFu) << c.name;
  }
  EXPECT_EQ(new_questions(), 0u);
}

TEST_F(ScreenTest, FlashingFillsEachPassAndWaitsOnTheClock) {
  add({0, 0, 30, 30}, kScreenBlue, DISPOBJ_BACK_LAYER);
  // With the clock frozen, time moves only by the waits themselves, so the total can be checked
  // exactly.
  pclock_freeze(1000);
  dispobj_set_flash_updates(1);
  screen_update_window();
  // Both buffers mean three passes, and each waits once, even though only the back layer has an
  // object.
  EXPECT_EQ(pclock_tick_ms(), 1000u + 3 * SCREEN_FLASH_MS);
  EXPECT_EQ(at(10, 10), kScreenBlue);
  // The clock is shared by the process and TearDown does not restart it, so the test has to do it
  // here.
  pclock_unfreeze();
}

}  // namespace
