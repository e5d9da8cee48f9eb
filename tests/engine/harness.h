// The headless engine harness of the engine tests: a fixture that builds a
// piece (piece/piecebld.h), saves it, opens it as the current piece with
// the clock frozen and the presentation window on the virtual screen,
// starts a run and then steps it, advances the clock, delivers mouse and
// key messages and scripted alert answers, and reports the window's pixels
// and the engine's trace.
//
// Use: derive from EngineHarness, build the piece in the test with
// piecebld_* on world 1 (build() has made it and made its root known),
// then play() saves and opens it, and start() starts the run.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ndtest_util.h"
#include "engine/task.h"
#include "graphics/curve.h"
#include "graphics/rect.h"
#include "graphics/sim.h"
#include "piece/piecebld.h"
#include "platform/pbmp.h"
#include "platform/pgdi.h"
#include "platform/pwin.h"
#include "shell/headless.h"

namespace harness {

// A motion path as a Motion icon stores it: one stored point per point
// given, its computed fields left 0.
inline std::vector<uint8_t> motion_path(std::initializer_list<Point> points) {
  std::vector<uint8_t> bytes(points.size() * CURVE_POINT_SIZE, 0);
  size_t n = 0;
  for (const Point& p : points) {
    const int16_t xy[2] = {static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)};
    std::memcpy(bytes.data() + n++ * CURVE_POINT_SIZE, xy, sizeof xy);
  }
  return bytes;
}

class EngineHarness : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    task_init();
    ASSERT_TRUE(piecebld_create(1, piece_path().c_str())) << piecebld_last_error();
    root_ = piecebld_root(1);
  }
  void TearDown() override {
    headless_close(&run_);
    piecebld_close(1);
    task_free();
    WorldTest::TearDown();
  }

  std::string piece_path() const { return path("piece.kvp").string(); }
  std::string records_path() const { return path("piece.rec").string(); }

  // Saves the built piece, closes it and opens it for the run.
  void play() {
    ASSERT_TRUE(piecebld_save(1));
    ASSERT_TRUE(piecebld_close(1));
    ASSERT_EQ(headless_open(&run_, piece_path()), 0);
  }
  // Starts the run (records in memory unless with_records).
  void start(bool with_records = false) {
    ASSERT_EQ(headless_start(&run_, with_records ? records_path() : std::string()), 0);
  }
  void steps(int32_t n) { headless_steps(&run_, n); }
  int32_t run_until_idle(int32_t max_steps = 1000) { return headless_run_until_idle(&run_, max_steps); }
  void advance(uint32_t ms) { headless_advance(&run_, ms); }
  // A left click at a client point of the presentation window.
  void click(int32_t x, int32_t y) {
    headless_mouse(&run_, MSG_LBUTTONDOWN, x, y);
    headless_mouse(&run_, MSG_LBUTTONUP, x, y);
  }
  void answer_alert(int32_t button) { headless_answer_alert(button); }

  // The trace since the last call (or since the start).
  std::vector<std::string> take_trace() {
    std::vector<std::string> lines(run_.trace.begin() + static_cast<std::ptrdiff_t>(taken_), run_.trace.end());
    taken_ = run_.trace.size();
    return lines;
  }
  // The window's pixels, row by row (the surface's raw 0x00RRGGBB), with
  // its size; empty when there is no window.
  std::vector<uint32_t> pixels(int32_t* width, int32_t* height) {
    std::vector<uint32_t> out;
    PRect client{0, 0, 0, 0};
    *width = *height = 0;
    GdiId bitmap = headless_capture(&run_);
    if (!bitmap || !pwin_get_client_rect(sim_get_window(), &client)) return out;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    out.resize(static_cast<size_t>(*width) * static_cast<size_t>(*height));
    uint32_t* pixel = out.data();
    for (int32_t y = 0; y < *height; ++y) {
      for (int32_t x = 0; x < *width; ++x) *pixel++ = pbmp_get_raw(bitmap, x, y);
    }
    pgdi_delete_object(bitmap);
    return out;
  }

  HeadlessRun run_;
  NodeId root_ = 0;
  size_t taken_ = 0;
};

}  // namespace harness
