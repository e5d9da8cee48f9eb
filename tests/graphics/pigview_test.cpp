// Display lists shown in other windows: fitted into a view with a scale,
// mapped back to the frame, clipped, scaled through a buffer, and the
// mapping-mode helpers.
#include "graphics/pigview.h"

#include <gtest/gtest.h>

#include "graphics/pigapi.h"
#include "graphics/pigutl.h"
#include "pigdraw_util.h"

namespace {

using pigdrawtest::PigSurface;
using pigtest::List;

// Differs from the black of a list's filled rect and from the white of a buffer, so one probed
// pixel tells untouched surface, drawn rect and copied buffer apart.
constexpr ColorRef kPigviewGrey = 0x808080;

// A list whose frame is the rect, holding one black rect over its filled
// part.
MemHandle framed_list(const Rect& frame, const Rect& filled) {
  pigtest::Writer w;
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_write_rect(w, filled);
  MemHandle list = pigtest::handle_of(w.close());
  // The frame is set on the closed list, separately from the rect drawn into it, so a test can
  // pair an empty frame with a real rect or leave a blank margin inside the frame.
  pigutl_set_frame_rect(list, 0, frame);
  return list;
}

// Checks edge by edge without stopping, so a failure shows which edges are off and in which case.
void expect_rect(const Rect& got, const Rect& expected, const char* what) {
  EXPECT_EQ(got.left, expected.left) << what;
  EXPECT_EQ(got.top, expected.top) << what;
  EXPECT_EQ(got.right, expected.right) << what;
  EXPECT_EQ(got.bottom, expected.bottom) << what;
}

// The scale is a percentage that shrinks to fit but stays at 100 for a small graphic. A 320 x 240
// frame in a 160 x 240 view gets 50, becomes 160 x 120 and starts (240 - 120) / 2 = 60 down. A 100
// x 50 frame keeps its size and starts at (160 - 100) / 2 = 30 and (240 - 50) / 2 = 95.
TEST(PigViewTest, AGraphicIsFittedAndCentred) {
  struct Case {
    const char* name;
    Rect frame;
    Rect view;
    double scale;
    Rect placed;
  } cases[] = {
      {"twice as wide as the view", {0, 0, 320, 240}, {0, 0, 160, 240}, 50.0, {0, 60, 160, 180}},
      {"smaller than the view", {10, 20, 110, 70}, {0, 0, 160, 240}, 100.0, {30, 95, 130, 145}},
      {"too tall, in a moved view", {0, 0, 100, 400}, {50, 50, 250, 250}, 50.0, {125, 50, 175, 250}},
  };
  for (const Case& c : cases) {
    List list(framed_list(c.frame, c.frame));
    PigView view{};
    ASSERT_EQ(pigview_setup(&view, list, 0, c.view), 1) << c.name;
    EXPECT_EQ(view.scale, c.scale) << c.name;
    expect_rect(view.placed, c.placed, c.name);
  }
}

TEST(PigViewTest, ShowingDrawsTheListOnlyInThePlacedRect) {
  List list(framed_list({0, 0, 320, 240}, {0, 0, 320, 240}));
  PigSurface s(160, 240, kPigviewGrey);
  // Goes in as 1 and has to come back as 1, since a successful show leaves the flag alone.
  int32_t error_shown = 1;
  EXPECT_EQ(pigview_show(s.dc, {0, 0, 160, 240}, list, 0, 0, &error_shown), 50.0);
  EXPECT_EQ(s.at(80, 120), 0u) << "inside the placed rect";
  // Row 62 lies just inside the placed top edge at 60, and the list fills its whole frame, so
  // black must begin that close to the edge.
  EXPECT_EQ(s.at(80, 62), 0u);
  EXPECT_EQ(s.at(80, 50), kPigviewGrey) << "above it";
  EXPECT_EQ(s.at(80, 190), kPigviewGrey) << "below it";
  EXPECT_EQ(error_shown, 1);
  Rect device{}, logical{};
  pigutl_get_mapping(s.dc, &device, &logical);
  // A logical rect that starts at 0 and has the size of the device rect means one unit per pixel,
  // so later drawing on this context is not scaled by the show.
  expect_rect(logical, {0, 0, device.right - device.left, device.bottom - device.top}, "mapping reset");
}

TEST(PigViewTest, MappingBackReachesTheFrame) {
  List list(framed_list({10, 20, 330, 260}, {10, 20, 330, 260}));
  PigView view{};
  ASSERT_EQ(pigview_setup(&view, list, 0, {0, 0, 160, 240}), 1);
  Rect out{};
  ASSERT_EQ(pigview_map_back(&view, view.placed, &out), 1);
  expect_rect(out, {10, 20, 330, 260}, "the whole placed rect");
  // The placed rect is (0, 60)-(160, 180) at half size. The point (80, 120) is 80 right and 60
  // down from its corner, which doubles to 160 and 120 and lands at (170, 140) once the frame's
  // corner (10, 20) is added.
  ASSERT_EQ(pigview_map_back(&view, {0, 60, 80, 120}, &out), 1);
  expect_rect(out, {10, 20, 170, 140}, "its top-left quarter");
}

TEST(PigViewTest, AnEmptySideShowsAndMapsNothing) {
  struct Case {
    const char* name;
    Rect frame;
    Rect view;
  } cases[] = {
      {"frame without width", {5, 5, 5, 100}, {0, 0, 160, 240}},
      {"frame without height", {0, 0, 100, 0}, {0, 0, 160, 240}},
      {"view without width", {0, 0, 100, 100}, {40, 0, 40, 240}},
      {"view without height", {0, 0, 100, 100}, {0, 0, 160, -5}},
  };
  for (const Case& c : cases) {
    // The filled part has an area in every case, so a blank result can come only from the empty
    // frame or view. A negative height, as in the last case, counts as empty too.
    List list(framed_list(c.frame, {0, 0, 100, 100}));
    PigView view{};
    EXPECT_EQ(pigview_setup(&view, list, 0, c.view), 0) << c.name;
    // Filled with distinct values first, to prove that a mapping that returns 0 leaves its output
    // unwritten.
    Rect out{1, 2, 3, 4};
    EXPECT_EQ(pigview_map_back(&view, {0, 0, 10, 10}, &out), 0) << c.name;
    expect_rect(out, {1, 2, 3, 4}, c.name);
    PigSurface s(160, 240, kPigviewGrey);
    int32_t error_shown = 1;
    EXPECT_EQ(pigview_show(s.dc, c.view, list, 0, 0, &error_shown), 0.0) << c.name;
    EXPECT_EQ(s.at(20, 20), kPigviewGrey) << c.name;
    EXPECT_EQ(error_shown, 1) << c.name << ": not a memory failure";
  }
}

TEST(PigViewTest, ClippedDrawingThatMissesEverythingDrawsNothing) {
  List list(framed_list({0, 0, 40, 40}, {10, 10, 30, 30}));
  PigSurface s(60, 60, kPigviewGrey);
  PigDrawRequest request{};
  // At offset (10, 10) the filled part covers 20 to 40 on the surface, but the clip is measured in
  // list coordinates, where the rect is 10 to 30 and ends short of 45. A miss still returns
  // PIG_OK.
  EXPECT_EQ(pigutl_draw_clipped(s.dc, list, 0, {10, 10}, {45, 45, 60, 60}, &request), PIG_OK);
  // Steps of 3 cannot jump over a rect 20 pixels wide, so this sparse grid would hit it wherever
  // it landed on the surface.
  for (int32_t y = 0; y < 60; y += 3) {
    for (int32_t x = 0; x < 60; x += 3) ASSERT_EQ(s.at(x, y), kPigviewGrey) << x << "," << y;
  }
  EXPECT_EQ(request.clip, nullptr) << "the installed clip does not outlive the call";
  // A clip that meets the rect (in the list's own coordinates) lets it be
  // drawn, the frame landing at (10, 10).
  EXPECT_EQ(pigutl_draw_clipped(s.dc, list, 0, {10, 10}, {0, 0, 20, 60}, &request), PIG_OK);
  // Surface (25, 25) is list (15, 15), inside both the filled part and the clip's right edge of
  // 20. Read as a surface rect, the same clip would have cut this pixel off.
  EXPECT_EQ(s.at(25, 25), 0u);
  EXPECT_EQ(s.at(15, 15), kPigviewGrey);
}

TEST(PigViewTest, ADocumentAreaShownAtTheContextsOrigin) {
  List list(framed_list({100, 100, 140, 140}, {100, 100, 140, 140}));
  PigSurface s(60, 60, kPigviewGrey);
  PigDrawRequest request{};
  // The view (90, 90)-(150, 150) of the document shows at (0, 0).
  EXPECT_EQ(pigutl_draw_in_view(s.dc, list, 0, {90, 90, 150, 150}, {100, 100, 140, 140}, &request), PIG_OK);
  // Document (100, 100) shows at 100 - 90 = 10, so the rect covers 10 to 50 and the probes at 5
  // and 52 fall on either side of it.
  EXPECT_EQ(s.at(12, 12), 0u);
  EXPECT_EQ(s.at(5, 5), kPigviewGrey);
  EXPECT_EQ(s.at(52, 52), kPigviewGrey);
}

TEST(PigViewTest, ScaledDrawingStretchesThePartOfTheBuffer) {
  List list(framed_list({0, 0, 40, 40}, {10, 10, 30, 30}));
  PigSurface s(30, 30, kPigviewGrey);
  // The destination comes before the source part. Halving 40 to 20 puts the black rect at 5 to 15,
  // while the pixel at (2, 2) comes from about (4, 4), which the list leaves blank.
  EXPECT_EQ(pigutl_draw_scaled(s.dc, list, 0, {0, 0, 20, 20}, {0, 0, 40, 40}), PIG_OK);
  EXPECT_EQ(s.at(10, 10), 0u) << "the rect at half size";
  EXPECT_EQ(s.at(2, 2), 0xFFFFFFu) << "the buffer's white";
  EXPECT_EQ(s.at(25, 25), kPigviewGrey) << "outside the destination";
}

TEST(PigViewTest, MappingShowsALogicalRectOverADeviceRect) {
  PigSurface s(10, 10, kPigviewGrey);
  pigutl_set_mapping(s.dc, {10, 20, 110, 70}, {0, 0, 200, 100});
  Rect device{}, logical{};
  pigutl_get_mapping(s.dc, &device, &logical);
  expect_rect(device, {10, 20, 110, 70}, "device");
  expect_rect(logical, {0, 0, 200, 100}, "logical");
  PPoint p{100, 50};
  // The device rect is half the logical size both ways, so (100, 50) becomes (50, 25) and then
  // moves by the device corner (10, 20) to (60, 45).
  pdc_lp_to_dp(s.dc, &p, 1);
  EXPECT_EQ(p.x, 60);
  EXPECT_EQ(p.y, 45);
  pigutl_reset_mapping(s.dc);
  EXPECT_EQ(pdc_get_map_mode(s.dc), PDC_MM_TEXT);
}

TEST(PigViewTest, AnOffscreenBufferIsWhiteAndCopies) {
  PigOffscreen buffer{};
  ASSERT_NE(pigutl_offscreen_create(&buffer, 8, 6), 0u);
  PigSurface s(10, 10, kPigviewGrey);
  // Copies 4 x 4 pixels to (1, 1), which covers 1 to 4 and leaves (6, 6) as it was.
  pigutl_offscreen_copy(&buffer, s.dc, 1, 1, 4, 4, 0, 0);
  EXPECT_EQ(s.at(2, 2), 0xFFFFFFu);
  EXPECT_EQ(s.at(6, 6), kPigviewGrey);
  PackedDib dib = pigutl_offscreen_to_dib(&buffer, 0);
  EXPECT_NE(dib, 0u);
  // The block belongs to the caller and is freed apart from the buffer. The check is needed
  // because the expectation above does not end the test on failure.
  if (dib) pmem_free(dib);
  pigutl_offscreen_destroy(&buffer);
  EXPECT_EQ(buffer.dc, 0u);
  // The same struct is used again after its destruction, and a refused creation hands back 0.
  EXPECT_EQ(pigutl_offscreen_create(&buffer, 0, 6), 0u) << "no bitmap without width";
}

}  // namespace
