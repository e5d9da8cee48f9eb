// Previews of icons from map windows: where the display preview goes and
// at what scale, the icons that Motion and Erase icons name (read as
// outside input), and the messages that end a preview.
#include "flowline/maputil_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/chunk.h"
#include "core/mem32.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "flowline/clcmd.h"
#include "flowline/clwnd.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "media/exsound.h"
#include "media/imsdef.h"
#include "model/clib.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

class MaputilPreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("maputil_preview");
    fontstk_set_face(PTEXT_TEST_FACE);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "preview.kv3").string();
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    const NodeId root = piecebld_root(2);
    // A graphic as large as any presentation, and a small one; ovals leave
    // the corners of their frames white.
    draw(piecebld_add(root, NODE_DISPLAY, "Large"), {0, 0, 2999, 2999});
    draw(piecebld_add(root, NODE_DISPLAY, "Small"), {0, 0, 99, 79});
    ASSERT_NE(piecebld_add(root, NODE_MOTION, "Motion"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_ERASE, "Erase"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_WAIT, "Wait"), 0u);
    ASSERT_NE(piecebld_add(root, NODE_NAVIGATE, "Go"), 0u);
    add_sound(piecebld_add(root, NODE_SOUND, "Tone"));
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    map_ = wnd_find(WND_KIND_MAP, static_cast<int32_t>(ndworld_node(1, NODE_ROOT)));
    ASSERT_NE(map_, 0u);
  }
  void TearDown() override {
    maputil_end_preview();
    pwin_set_screen_size(nullptr);
    maputil_reset();
    shelltest::stop_program();
    fontstk_set_face(nullptr);
    stdfs::remove_all(dir_);
  }

  static void draw(NodeId icon, const Rect& rect) {
    ASSERT_NE(icon, 0u);
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, icon));
    ASSERT_TRUE(piecebld_oval(&g, rect));
    ASSERT_TRUE(piecebld_graphics_end(&g));
  }
  // Half a second of 8-bit mono sound at 11025 Hz in one data chunk.
  static void add_sound(NodeId icon) {
    ASSERT_NE(icon, 0u);
    const std::vector<uint8_t> data(5512, 0x80);
    MemHandle list = chunk_new_list(ndworld_node_world(icon));
    uint8_t header[SOUND_HEADER_SIZE];
    imsdef_build_header(header, static_cast<int32_t>(data.size()), SOUND_FORMAT_PCM, SOUND_MACE_NONE, 0, 1, 8, 8, 0,
                        11025, 0, 0, 0, nullptr, 0, 0);
    rmfmt_put32(header + SOUND_AT_CHUNK_SIZE, static_cast<uint32_t>(data.size()));
    ASSERT_EQ(chunk_write_chunk(list, 1, mem32_new_copy(header, SOUND_HEADER_SIZE), SOUND_HEADER_SIZE), 0);
    const auto size = static_cast<int32_t>(data.size());
    ASSERT_EQ(chunk_write_chunk(list, 2, mem32_new_copy(data.data(), size), size), 0);
    ASSERT_EQ(ndchunk_attach_list(icon, list, 0), 0);
  }
  static NodeId icon(const char* title) { return piecebld_find(1, title); }
  static void set_prop(NodeId icon, uint16_t tag, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(ndgroup_set_prop(icon, tag, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  }
  static std::vector<uint8_t> index_of(NodeId icon, uint16_t role = 0) {
    const uint32_t index = ndworld_node_index(icon);
    return {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(role),
            static_cast<uint8_t>(role >> 8)};
  }
  // A client pixel of a window, read from the screen.
  static ColorRef pixel(WindowId window, PPoint at) {
    const PPoint screen = pwin_client_to_screen(window, at);
    const GdiId dc = pdc_get_screen();
    const ColorRef c = pblt_get_pixel(dc, screen.x, screen.y) & 0xFFFFFF;
    pdc_delete(dc);
    return c;
  }
  // The presentation's size as the preview takes it.
  static PPoint presentation() {
    PRect r{};
    wndpt_get_client_rect(&r);
    return {r.right - r.left, r.bottom - r.top};
  }

  stdfs::path dir_;
  WindowId map_ = 0;
};

TEST_F(MaputilPreviewTest, PreviewRectHalvesForLargeGraphicsAndStaysOnScreen) {
  const PPoint screen{800, 600};
  pwin_set_screen_size(&screen);
  const PPoint p = presentation();
  ASSERT_GT(p.x, 100);
  struct Case {
    PRect frame;
    PPoint at;
    int32_t scale;
    PRect want;
  };
  const int32_t pw = std::min(p.x, 800), ph = std::min(p.y, 600);
  const Case cases[] = {
      // 100 x 80: a quarter of the screen at most, at 100, the corner at
      // the point.
      {{0, 0, 99, 79}, {10, 20}, 100, {10, 20, 10 + 105, 20 + 85}},
      // Right and bottom edges beyond the screen: moved left and up first.
      {{0, 0, 99, 79}, {790, 590}, 100, {800 - 101, 600 - 81, 800 - 101 + 105, 600 - 81 + 85}},
      // A tiny graphic is raised to 20 a side; a negative point comes back.
      {{5, 5, 5, 5}, {-50, -8}, 100, {0, 0, 25, 25}},
      // Left and right the wrong way round count as their distance.
      {{99, 79, 0, 0}, {0, 0}, 100, {0, 0, 103, 83}},
  };
  for (const Case& c : cases) {
    PRect out{};
    EXPECT_EQ(maputil_get_preview_rect(c.frame, c.at, &out), c.scale);
    EXPECT_EQ(out.left, c.want.left);
    EXPECT_EQ(out.top, c.want.top);
    EXPECT_EQ(out.right, c.want.right);
    EXPECT_EQ(out.bottom, c.want.bottom);
  }
  // A graphic that fills the presentation: cut to it; at the screen's
  // size it halves once (as wide as the screen), more than half of it at
  // once (2 w h above the screen's area).
  const PPoint full{pw, ph};
  pwin_set_screen_size(&full);
  PRect out{};
  EXPECT_EQ(maputil_get_preview_rect({0, 0, 2999, 2999}, {0, 0}, &out), 50);
  EXPECT_EQ(out.right - out.left, (pw + 1) / 2 + 5);
  EXPECT_EQ(out.bottom - out.top, (ph + 1) / 2 + 5);
  const PPoint roomy{pw * 2, ph * 2};
  pwin_set_screen_size(&roomy);
  EXPECT_EQ(maputil_get_preview_rect({0, 0, 2999, 2999}, {0, 0}, &out), 100) << "a quarter of the screen";
  // Limits: the widest frame (cut to the presentation) and point.
  EXPECT_EQ(maputil_get_preview_rect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}, &out), 100);
  EXPECT_GE(out.left, 0);
  EXPECT_LE(out.right, roomy.x + 4);
}

TEST_F(MaputilPreviewTest, DisplayPreviewShowsTheScaleOnlyWhenHalved) {
  const PPoint p = presentation();
  const PPoint screen{std::min(p.x, 1024), std::min(p.y, 768)};
  pwin_set_screen_size(&screen);
  struct Case {
    const char* title;
    int32_t scale;
    bool label;
  };
  for (const Case& c : {Case{"Large", 50, true}, Case{"Small", 100, false}}) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(maputil_begin_preview(map_, icon(c.title)));
    EXPECT_EQ(maputil_get_preview_icon(), icon(c.title));
    EXPECT_EQ(maputil_get_preview_scale(), c.scale);
    const WindowId proxy = maputil_get_preview_window();
    ASSERT_NE(proxy, 0u);
    EXPECT_EQ(pwin_get_class(proxy), MAPUTIL_PROXY_CLASS);
    EXPECT_TRUE(pwin_is_visible(proxy));
    EXPECT_EQ(pwin_get_owner(proxy), main_get_window());
    ppaint_update_window(proxy);
    // The label's box has a black frame at (2, 2); the oval leaves it white.
    EXPECT_EQ(pixel(proxy, {2, 2}), c.label ? 0x000000u : 0xFFFFFFu);
    EXPECT_TRUE(maputil_end_preview());
    EXPECT_FALSE(pwin_is_window(proxy));
    EXPECT_EQ(maputil_get_preview_icon(), 0u);
    EXPECT_FALSE(maputil_end_preview()) << "nothing left to end";
  }
}

TEST_F(MaputilPreviewTest, MotionAndEraseIconsPreviewTheIconTheyName) {
  const NodeId motion = icon("Motion"), erase = icon("Erase"), small = icon("Small"), large = icon("Large");
  const NodeId wait = icon("Wait");
  const NodeId free_slot = ndworld_node(1, 200);
  ASSERT_FALSE(node_is_valid(free_slot));
  const std::vector<uint8_t> none;
  struct Case {
    const char* what;
    NodeId icon;
    std::vector<uint8_t> named;   // property 12
    std::vector<uint8_t> erased;  // property 11 (Erase icons)
    NodeId shown;                 // 0: no preview
  };
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"motion names its object", motion, index_of(small), none, small},
      {"two bytes are enough", motion, {index_of(small)[0], index_of(small)[1]}, none, small},
      {"one byte is not", motion, {index_of(small)[0]}, none, 0},
      {"a free slot", motion, index_of(free_slot), none, 0},
      {"index 0", motion, {0, 0}, none, 0},
      {"an icon without a display", motion, index_of(wait), none, 0},
      {"erase: the first role 0 entry of a live icon", erase, index_of(small),
       join(join(index_of(free_slot), index_of(small, 1)), index_of(large)), large},
      {"erase: no such entry falls back to 12", erase, index_of(small), index_of(large, 2), small},
      {"erase: a partial entry", erase, index_of(small), join(index_of(large), {1, 0}), 0},
      {"erase: neither", erase, {}, index_of(free_slot), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ndgroup_delete_prop(c.icon, 11), 0);
    ASSERT_EQ(ndgroup_delete_prop(c.icon, 12), 0);
    if (!c.named.empty()) set_prop(c.icon, 12, c.named);
    if (!c.erased.empty()) set_prop(c.icon, 11, c.erased);
    EXPECT_EQ(maputil_begin_preview(map_, c.icon), c.shown != 0);
    EXPECT_EQ(maputil_get_preview_icon(), c.shown);
    maputil_end_preview();
  }
}

TEST_F(MaputilPreviewTest, ANavigateIconToAnIconPreviewsItsTarget) {
  const NodeId go = icon("Go");
  EXPECT_FALSE(maputil_begin_preview(map_, go)) << "no target";
  hyperlk_set_target(go, icon("Small"));
  node_set_attr(go, NODE_ATTR_NAVIGATE_KIND, 0);
  EXPECT_TRUE(maputil_begin_preview(map_, go));
  EXPECT_EQ(maputil_get_preview_icon(), icon("Small"));
  maputil_end_preview();
  node_set_attr(go, NODE_ATTR_NAVIGATE_KIND, 1);  // a destination of another kind
  EXPECT_FALSE(maputil_begin_preview(map_, go));
}

TEST_F(MaputilPreviewTest, PressesKeysAndClosesEndThePreview) {
  struct Case {
    uint32_t message;
    uint32_t wparam;
    bool consumed;
  };
  const Case cases[] = {
      {MSG_LBUTTONDOWN, 0, true},  {MSG_RBUTTONDOWN, 0, false}, {MSG_CHAR, 'a', true},
      {MSG_KEYDOWN, '5', true},    {MSG_CLOSE, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(maputil_begin_preview(map_, icon("Small")));
    const WindowId proxy = maputil_get_preview_window();
    EXPECT_EQ(maputil_preview_filter(map_, c.message, c.wparam), c.consumed);
    EXPECT_FALSE(pwin_is_window(proxy));
    EXPECT_EQ(maputil_get_preview_icon(), 0u);
  }
  // Keys outside the listed codes (here Shift, the arrows and F1) leave it
  // up.
  ASSERT_TRUE(maputil_begin_preview(map_, icon("Small")));
  for (uint32_t key : {0x10u, 0x25u, 0x28u, 0x70u}) EXPECT_FALSE(maputil_preview_filter(map_, MSG_KEYDOWN, key));
  EXPECT_NE(maputil_get_preview_window(), 0u);
  // The double click of a press that ended it is used up too; the next one
  // is not.
  EXPECT_TRUE(maputil_preview_filter(map_, MSG_LBUTTONDOWN, 0));
  EXPECT_TRUE(maputil_preview_filter(map_, MSG_LBUTTONDBLCLK, 0));
  EXPECT_FALSE(maputil_preview_filter(map_, MSG_LBUTTONDBLCLK, 0));
  EXPECT_FALSE(maputil_preview_filter(map_, MSG_LBUTTONDOWN, 0)) << "no preview: the press goes on";
}

TEST_F(MaputilPreviewTest, ALibraryIconShowsNextToItsRowWhileTheRightButtonWasPressed) {
  const int32_t library = clib_new_library();
  ASSERT_NE(library, 0);
  const WindowId window = clwnd_open_library_window(library, 0);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(clcmd_add_to_library(LibraryDrag{map_, window, icon("Small"), 0, 0, 0, 0, CLWND_DRAG_MOVE}), 1);
  const NodeId shown = clib_get_library_icon(icon("Small"));
  ASSERT_NE(shown, 0u);
  pwin_pump();
  const WindowId list = clwnd_get_list(window);
  const PPoint glyph = pwin_client_to_screen(window, clwnd_get_icon_point(window, shown));
  const PPoint at = pwin_screen_to_client(list, glyph);
  const int32_t lparam = at.y << 16 | (at.x & 0xFFFF);
  pwin_send(list, MSG_RBUTTONDOWN, MK_RBUTTON, lparam);
  pwin_send(list, MSG_RBUTTONUP, 0, lparam);
  EXPECT_EQ(maputil_get_preview_icon(), shown);
  const WindowId preview = maputil_get_preview_window();
  ASSERT_NE(preview, 0u);
  PRect placed{};
  pwin_get_screen_rect(preview, &placed);
  EXPECT_GT(placed.left, glyph.x);
  EXPECT_GT(placed.top, glyph.y);
  // The next press in the list ends it and goes no further.
  pwin_send(list, MSG_LBUTTONDOWN, MK_LBUTTON, lparam);
  EXPECT_EQ(maputil_get_preview_icon(), 0u);
  EXPECT_TRUE(maputil_is_icon_selected(shown)) << "the press was used up";
}

TEST_F(MaputilPreviewTest, ASoundPlaysUntilItEndsOrThePreviewEnds) {
  const NodeId tone = icon("Tone");
  ASSERT_TRUE(maputil_begin_preview(map_, tone));
  EXPECT_EQ(maputil_get_preview_icon(), tone);
  EXPECT_EQ(exsound_is_playing(), 1);
  EXPECT_EQ(maputil_get_preview_window(), 0u) << "no window for a sound";
  EXPECT_TRUE(maputil_end_preview());
  EXPECT_EQ(exsound_is_playing(), 0);
  // The sound layer ending the sound takes the preview with it.
  ASSERT_TRUE(maputil_begin_preview(map_, tone));
  exsound_stop_sound(1);
  EXPECT_EQ(maputil_get_preview_icon(), 0u);
  EXPECT_FALSE(maputil_end_preview());
}

TEST_F(MaputilPreviewTest, WhatCanBePreviewed) {
  EXPECT_TRUE(maputil_can_preview(icon("Small")));
  EXPECT_FALSE(maputil_can_preview(icon("Wait")));
  EXPECT_FALSE(maputil_can_preview(ndworld_node(1, 200)));
  EXPECT_FALSE(maputil_begin_preview(map_, icon("Wait")));
}

}  // namespace
