// Transitions: defaults, parameters from icons, pacing on the frozen clock,
// every built-in effect's geometry and final image, one-step effects, codes
// that copy at once, Escape, the dissolve's grid and register, plug-in
// codes without a catalogue, and labels.
#include "engine/fx.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pmodal.h"
#include "platform/pwin.h"

namespace {

// The colour of a pattern surface's pixel.
ColorRef fx_pattern_color(int32_t x, int32_t y) { return static_cast<ColorRef>((x * 37 + y * 1009 + 1) & 0xFFFFFF); }

// A 32-bit surface of the pattern's colours or white. Its pixels are set
// and read whole, in the surface's own form (0x00RRGGBB): the tests make
// and compare many surfaces.
struct FxSurface {
  GdiId bitmap;
  GdiId dc;
  int32_t width;
  FxSurface(int32_t w, int32_t height, bool pattern) : width(w) {
    bitmap = pbmp_create(width, height, 32);
    dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, bitmap);
    std::vector<uint32_t>& stored = pgdi_bitmap(bitmap)->pixels;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const ColorRef c = pattern ? fx_pattern_color(x, y) : 0xFFFFFF;
        stored[static_cast<size_t>(y * width + x)] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
      }
    }
  }
  ~FxSurface() {
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
  }
  uint32_t pixel(int32_t x, int32_t y) const { return pgdi_bitmap(bitmap)->pixels[static_cast<size_t>(y * width + x)]; }
};

bool fx_same(const FxSurface& a, const FxSurface& b, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

struct FxSeen {
  std::vector<Rect> copies;
  std::vector<std::pair<int32_t, int32_t>> waits;  // (steps, step)
  int32_t escape_at = -1;                          // post Escape at this wait
};

void fx_seen_wait(int32_t steps, int32_t step, void* data) {
  auto* s = static_cast<FxSeen*>(data);
  s->waits.push_back({steps, step});
  if (static_cast<int32_t>(s->waits.size()) == s->escape_at) pwin_post(0, MSG_KEYDOWN, FX_ESCAPE_KEY, 0);
}
void fx_seen_copy(const Rect& rect, void* data) { static_cast<FxSeen*>(data)->copies.push_back(rect); }

class FxTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    pclock_freeze(5000);
    pmsg_clear();
    pmodal_script_clear();
    fx_init_plugins();
    FxObserver observer{fx_seen_wait, fx_seen_copy, &seen_};
    fx_set_observer(&observer);
  }
  void TearDown() override {
    fx_set_observer(nullptr);
    fx_set_pending(nullptr);
    fx_set_dissolve_start(0);
    fx_free_plugins();
    pmsg_clear();
    pmodal_script_clear();
    WorldTest::TearDown();
  }
  // The pending file transition: no icon, the presentation area.
  int32_t run(FxSurface& target, FxSurface& source, int32_t code, int32_t smoothness, int32_t duration,
              const Rect& area) {
    FxPending pending{};
    pending.set = 1;
    pending.smoothness = smoothness;
    pending.duration = duration;
    fx_set_pending(&pending);
    return fx_run_transition(target.dc, source.dc, area, area, code, 0, FX_SELECTOR_SHOW);
  }
  FxSeen seen_;
};

TEST_F(FxTest, DefaultsByCode) {
  struct Case {
    int32_t code, duration, smoothness, flags;
  } cases[] = {
      {0, 0, 0, 0},        {1, 0, 73, 0xCA},     {2, 0, 73, 0xCA},      {3, 0, 0, 0},         {6, 2000, 112, 0xCE},
      {7, 0, 0, 0},        {8, 500, 64, 0xCE},   {12, 500, 64, 0xCE},   {13, 500, 65, 0xCE},  {14, 1000, 118, 0xCE},
      {15, 1000, 118, 0xCE}, {16, 500, 48, 0xCE}, {17, 500, 48, 0xCE}, {18, 500, 96, 0xCE},  {19, 500, 96, 0xCE},
      {20, 500, 0, 0x8E},  {21, 0, 0, 0xCA},     {22, 0, 0, 0},         {256, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TransitionParams p{};
    EXPECT_EQ(fx_default_params(c.code, &p), c.flags) << c.code;
    EXPECT_EQ(p.duration, c.duration) << c.code;
    EXPECT_EQ(p.smoothness, c.smoothness) << c.code;
    TransitionParams q{};
    EXPECT_EQ(fx_get_builtin_defaults(c.code, &q), c.flags);
    EXPECT_EQ(q.duration, c.duration);
  }
}

TEST_F(FxTest, BuildBandsReachTheFarEdge) {
  FxSurface source(60, 50, true), target(60, 50, false);
  // Build Down over 50 pixels in 7 steps: 7 bands, the last to the bottom.
  ASSERT_EQ(fx_run_effect(target.dc, source.dc, {0, 0, 60, 50}, 9, 7, 0), 1);
  ASSERT_EQ(seen_.copies.size(), 7u);
  EXPECT_EQ(seen_.copies[0].top, 0);
  EXPECT_EQ(seen_.copies[0].bottom, 7);
  EXPECT_EQ(seen_.copies[6].top, 42);
  EXPECT_EQ(seen_.copies[6].bottom, 50);
  EXPECT_TRUE(fx_same(target, source, 60, 50));
  struct Case {
    int32_t code, steps, count;
    Rect first, last;
  } cases[] = {
      {8, 7, 7, {0, 43, 60, 50}, {0, 0, 60, 8}},     // Build Up
      {10, 7, 7, {0, 0, 9, 50}, {54, 0, 60, 50}},    // to the right: bands of 9, the last cut to 6
      {11, 7, 7, {51, 0, 60, 50}, {0, 0, 6, 50}},    // to the left
      {9, 1, 1, {0, 0, 60, 50}, {0, 0, 60, 50}},     // one step: one band
      {9, 127, 50, {0, 0, 60, 1}, {0, 49, 60, 50}},  // more steps than pixels: one row each
  };
  for (const Case& c : cases) {
    FxSurface t(60, 50, false);
    seen_.copies.clear();
    ASSERT_EQ(fx_run_effect(t.dc, source.dc, {0, 0, 60, 50}, c.code, c.steps, 0), 1) << c.code;
    ASSERT_EQ(static_cast<int32_t>(seen_.copies.size()), c.count) << c.code << " " << c.steps;
    const Rect& f = seen_.copies.front();
    const Rect& l = seen_.copies.back();
    EXPECT_EQ(std::tie(f.left, f.top, f.right, f.bottom), std::tie(c.first.left, c.first.top, c.first.right, c.first.bottom))
        << c.code;
    EXPECT_EQ(std::tie(l.left, l.top, l.right, l.bottom), std::tie(c.last.left, c.last.top, c.last.right, c.last.bottom))
        << c.code;
    EXPECT_TRUE(fx_same(t, source, 60, 50)) << c.code;
  }
}

// Every code at a range of smoothness values and awkward sizes ends with
// the source shown; smoothness 127 and 128 (one step) wait no time.
TEST_F(FxTest, EveryCodeEndsWithTheSourceShown) {
  std::vector<int32_t> codes;
  for (int32_t c = 0; c <= 22; ++c) codes.push_back(c);
  codes.push_back(254);
  codes.push_back(255);
  codes.push_back(256);
  Rect areas[] = {{0, 0, 40, 30}, {3, 5, 37, 6}, {10, 0, 11, 30}, {0, 0, 40, 30}};
  {
    // The surfaces' stored form is the one the drawing layer reads.
    FxSurface source(40, 30, true), target(40, 30, false);
    ASSERT_EQ(pblt_get_pixel(source.dc, 3, 2), fx_pattern_color(3, 2));
    ASSERT_EQ(pblt_get_pixel(target.dc, 3, 2), 0xFFFFFFu);
  }
  for (int32_t smoothness : {0, 1, 64, 100, 126, 127, 128}) {
    for (int32_t code : codes) {
      for (const Rect& area : areas) {
        FxSurface source(40, 30, true), target(40, 30, false);
        fx_set_dissolve_start(0);
        uint32_t before = pclock_tick_ms();
        pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
        run(target, source, code, smoothness, 300, area);
        pmodal_script_clear();
        for (int32_t y = 0; y < 30; ++y) {
          for (int32_t x = 0; x < 40; ++x) {
            bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            const uint32_t want = inside ? source.pixel(x, y) : 0xFFFFFF;
            ASSERT_EQ(target.pixel(x, y), want)
                << "code " << code << " smoothness " << smoothness << " at " << x << "," << y;
          }
        }
        EXPECT_LE(pclock_tick_ms() - before, 300u) << code << " " << smoothness;
      }
    }
  }
}

TEST_F(FxTest, OneStepEffectsDivideByNothing) {
  FxSurface source(40, 30, true);
  for (int32_t code : {12, 13, 16, 17}) {
    FxSurface target(40, 30, false);
    seen_.waits.clear();
    uint32_t before = pclock_tick_ms();
    EXPECT_EQ(fx_run_effect(target.dc, source.dc, {0, 0, 40, 30}, code, 1, 500), 1) << code;
    EXPECT_TRUE(fx_same(target, source, 40, 30)) << code;
    // Iris In waits before its one ring with a count of 0.
    if (code == 12) {
      ASSERT_EQ(seen_.waits.size(), 1u);
      EXPECT_EQ(seen_.waits[0], std::make_pair(0, 1));
    }
    EXPECT_LE(pclock_tick_ms() - before, 500u) << code;
  }
}

TEST_F(FxTest, CodesWithoutAnEffectCopyAtOnce) {
  for (int32_t code : {0, 1, 2, 3, 4, 5, 7, 21, 22, 100, 254, 256, 300}) {
    FxSurface source(40, 30, true), target(40, 30, false);
    seen_.copies.clear();
    seen_.waits.clear();
    uint32_t before = pclock_tick_ms();
    EXPECT_EQ(run(target, source, code, 10, 2000, {0, 0, 40, 30}), 0) << code;
    EXPECT_TRUE(seen_.copies.empty()) << code;
    EXPECT_TRUE(seen_.waits.empty()) << code;
    EXPECT_EQ(pclock_tick_ms(), before) << code;
    EXPECT_TRUE(fx_same(target, source, 40, 30)) << code;
  }
  // Without an icon or a pending file transition every code is a copy.
  FxSurface source(40, 30, true), target(40, 30, false);
  fx_set_pending(nullptr);
  seen_.copies.clear();
  EXPECT_EQ(fx_run_transition(target.dc, source.dc, {0, 0, 40, 30}, {0, 0, 40, 30}, 9, 0, FX_SELECTOR_SHOW), 0);
  EXPECT_TRUE(seen_.copies.empty());
  EXPECT_TRUE(fx_same(target, source, 40, 30));
}

TEST_F(FxTest, PacingFollowsTheDuration) {
  FxSurface source(60, 50, true), target(60, 50, false);
  uint32_t before = pclock_tick_ms();
  // Smoothness 121: 7 steps; 700 ms in bands of 100.
  EXPECT_EQ(run(target, source, 9, 121, 700, {0, 0, 60, 50}), 1);
  EXPECT_EQ(pclock_tick_ms() - before, 700u);
  // A duration of 0 never waits.
  FxSurface again(60, 50, false);
  before = pclock_tick_ms();
  EXPECT_EQ(run(again, source, 14, 64, 0, {0, 0, 60, 50}), 1);
  EXPECT_EQ(pclock_tick_ms(), before);
  // Smoothness 0 is 128 steps.
  FxSurface third(60, 50, false);
  seen_.copies.clear();
  EXPECT_EQ(run(third, source, 10, 0, 0, {0, 0, 60, 50}), 1);
  EXPECT_EQ(seen_.copies.size(), 60u);  // bands of one pixel
}

TEST_F(FxTest, EscapeMidTransitionShowsTheFinalImage) {
  for (int32_t code : {6, 8, 12, 13, 14, 16, 17, 18, 20}) {
    FxSurface source(64, 48, true), target(64, 48, false);
    seen_.waits.clear();
    seen_.copies.clear();
    seen_.escape_at = 2;
    fx_set_dissolve_start(5);
    EXPECT_EQ(run(target, source, code, 100, 1000, {0, 0, 64, 48}), 0) << code;
    EXPECT_TRUE(fx_same(target, source, 64, 48)) << code;
    EXPECT_EQ(seen_.waits.size(), 2u) << code;  // stopped at the wait that saw it
    PMessage m{};
    EXPECT_FALSE(pwin_peek(&m, 0, MSG_KEYFIRST, MSG_KEYLAST, false)) << code;  // the key is taken
  }
  seen_.escape_at = -1;
  // Other keys are taken and do not stop it.
  FxSurface source(64, 48, true), target(64, 48, false);
  pwin_post(0, MSG_KEYDOWN, 'A', 0);
  EXPECT_EQ(run(target, source, 9, 100, 1000, {0, 0, 64, 48}), 1);
}

TEST_F(FxTest, DissolveCopiesEveryCellOnce) {
  struct Case {
    int32_t smoothness, width, height, columns, rows;
  } cases[] = {
      {0, 256, 128, 128, 64},  // 128 steps: a 14-bit register, 128 cells across
      {125, 40, 40, 4, 4},     // 3 steps: the least grid, 4 by 4
      {127, 30, 60, 2, 4},     // 1 step: still 4 cells along the longer side
      {64, 300, 7, 64, 1},     // 64 steps on a thin strip
  };
  for (const Case& c : cases) {
    for (uint32_t start : {1u, 2u, 7u}) {
      FxSurface source(c.width, c.height, true), target(c.width, c.height, false);
      seen_.copies.clear();
      fx_set_dissolve_start(start);
      EXPECT_EQ(run(target, source, 18, c.smoothness, 0, {0, 0, c.width, c.height}), 1);
      EXPECT_EQ(static_cast<int32_t>(seen_.copies.size()), c.columns * c.rows) << c.smoothness;
      std::map<std::pair<int32_t, int32_t>, int32_t> count;
      for (const Rect& r : seen_.copies) ++count[{r.left, r.top}];
      EXPECT_EQ(static_cast<int32_t>(count.size()), c.columns * c.rows) << c.smoothness;
      const Rect& last = seen_.copies.back();
      EXPECT_EQ(last.left, 0);
      EXPECT_EQ(last.top, 0);
      EXPECT_TRUE(fx_same(target, source, c.width, c.height)) << c.smoothness;
    }
  }
}

TEST_F(FxTest, PatternInFourSteps) {
  FxSurface source(16, 16, true), target(16, 16, false);
  seen_.escape_at = 3;  // stop after two brushes: half the pixels
  EXPECT_EQ(fx_run_effect(target.dc, source.dc, {0, 0, 16, 16}, 20, 10, 400), 0);
  seen_.escape_at = -1;
  int32_t copied = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) copied += pblt_get_pixel(target.dc, x, y) == pblt_get_pixel(source.dc, x, y);
  EXPECT_EQ(copied, 128);
  FxSurface full(16, 16, false);
  EXPECT_EQ(fx_run_effect(full.dc, source.dc, {0, 0, 16, 16}, 20, 10, 400), 1);
  EXPECT_TRUE(fx_same(full, source, 16, 16));
}

TEST_F(FxTest, IconWithoutADurationUsesItsCodesDefault) {
  ASSERT_EQ(create(1, "fx.kvp"), 0);
  NodeId display = node_create(1, NODE_DISPLAY, "show", 0);
  node_set_attr(display, NODE_ATTR_DISPLAY_TRANSITION, 9);  // Build Down
  node_set_attr(display, NODE_ATTR_DISPLAY_WHOLE_WINDOW, 1);
  TransitionParams p{};
  EXPECT_EQ(fx_get_params(display, FX_SELECTOR_SHOW, &p), 0);
  EXPECT_EQ(p.duration, 500);
  EXPECT_EQ(p.smoothness, 64);
  EXPECT_EQ(p.valid, 1);
  // So the effect covers the update rect only.
  FxSurface source(60, 50, true), target(60, 50, false);
  fx_run_transition(target.dc, source.dc, {10, 10, 20, 20}, {0, 0, 60, 50}, 9, display, FX_SELECTOR_SHOW);
  EXPECT_EQ(pblt_get_pixel(target.dc, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(pblt_get_pixel(target.dc, 15, 15), pblt_get_pixel(source.dc, 15, 15));
  // A type without a transition: the whole area, nothing from defaults.
  NodeId calc = node_create(1, NODE_CALC, "calc", 0);
  EXPECT_EQ(fx_get_params(calc, FX_SELECTOR_SHOW, &p), 1);
  EXPECT_EQ(p.duration, 0);
  // The Interaction's erase transition has its own code.
  NodeId interaction = node_create(1, NODE_INTERACTION, "ask", 0);
  node_set_attr(interaction, NODE_ATTR_INTERACTION_ERASE_TRANSITION, 14);
  EXPECT_EQ(fx_get_params(interaction, FX_SELECTOR_ERASE, &p), 0);
  EXPECT_EQ(p.duration, 1000);
  EXPECT_EQ(p.smoothness, 118);
}

TEST_F(FxTest, LabelsAndMissingPlugIns) {
  ASSERT_EQ(create(1, "fx.kvp"), 0);
  char label[65];
  NodeId display = node_create(1, NODE_DISPLAY, "show", 0);
  node_set_attr(display, NODE_ATTR_DISPLAY_TRANSITION, 9);
  fx_get_transition_label(display, 0, label, sizeof label);
  EXPECT_STREQ(label, "Build Down");
  NodeId erase = node_create(1, NODE_ERASE, "erase", 0);
  node_set_attr(erase, NODE_ATTR_ERASE_TRANSITION, 18);
  fx_get_transition_label(erase, 0, label, sizeof label);
  EXPECT_STREQ(label, "Fade Out");
  NodeId page = node_create(1, NODE_FRAMEWORK, "frame", 0);
  node_set_attr(page, NODE_ATTR_PAGE_TRANSITION, 21);
  fx_get_transition_label(page, 0, label, sizeof label);
  EXPECT_STREQ(label, "Smooth Change");
  node_set_attr(display, NODE_ATTR_DISPLAY_TRANSITION, 255);
  ASSERT_EQ(ndgroup_set_prop(display, 64, "swirl", 6), 0);
  fx_get_transition_label(display, 0, label, sizeof label);
  EXPECT_STREQ(label, "(missing)");
  fx_get_transition_label(display, 0, label, 4);
  EXPECT_STREQ(label, "(mi");

  // The catalogue is empty: plug-in codes copy, a missing one is reported
  // once per name.
  EXPECT_EQ(fx_plugin_count(), 0);
  EXPECT_EQ(fx_transition_exists(1), 0);
  EXPECT_EQ(fx_find_transition("swirl"), 0);
  char symbol[33] = "x";
  fx_get_transition_symbol(1, symbol, sizeof symbol);
  EXPECT_STREQ(symbol, "");
  EXPECT_NE(fx_get_transition_file(1, symbol, sizeof symbol), 0);
  FxSurface source(20, 20, true), target(20, 20, false);
  size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(fx_run_transition(target.dc, source.dc, {0, 0, 20, 20}, {0, 0, 20, 20}, 255, display, FX_SELECTOR_SHOW), 0);
  EXPECT_TRUE(fx_same(target, source, 20, 20));
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_NE(pmodal_last_question()->controls.size(), 0u);
  fx_run_transition(target.dc, source.dc, {0, 0, 20, 20}, {0, 0, 20, 20}, 255, display, FX_SELECTOR_SHOW);
  EXPECT_EQ(pmodal_question_count(), asked + 1);  // once per name
  // The pending file transition names its plug-in too.
  FxPending pending{};
  pending.set = 1;
  std::strcpy(pending.symbol, "ripple");
  std::strcpy(pending.name, "Ripple");
  fx_set_pending(&pending);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(fx_run_transition(target.dc, source.dc, {0, 0, 20, 20}, {0, 0, 20, 20}, 255, 0, FX_SELECTOR_SHOW), 0);
  EXPECT_EQ(pmodal_question_count(), asked + 2);
  bool named = false;
  for (const PModalControl& c : pmodal_last_question()->controls) {
    named |= c.text.find("(\"Ripple\")") != std::string::npos;
  }
  EXPECT_TRUE(named);
}

}  // namespace
