#include "graphics/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "graphics/dist.h"

namespace {

struct Vertex {
  int32_t x;
  int32_t y;
  int32_t kind;
};

// A path of the vertices with its geometry computed; freed by the fixture.
class CurveTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (MotionPath& p : paths_) curve_free(&p);
  }

  MotionPath* make(std::initializer_list<Vertex> vertices) {
    paths_.emplace_back();
    MotionPath* path = &paths_.back();
    EXPECT_EQ(curve_init(path), 1);
    int32_t position = 1;
    for (const Vertex& v : vertices) EXPECT_EQ(curve_insert_point(path, position++, v.x, v.y, v.kind), 1);
    if (vertices.size()) {
      EXPECT_EQ(curve_update_lengths(path), 1);
    }
    return path;
  }

  static std::vector<PathPoint> points_of(MotionPath* path) {
    int32_t size = 0;
    MemHandle block = curve_get_points(path, &size);
    std::vector<PathPoint> out(static_cast<size_t>(size) / sizeof(PathPoint));
    if (block) {
      PmemLock lock(block);
      std::memcpy(out.data(), lock.data(), out.size() * sizeof(PathPoint));
      pmem_free(block);
    }
    return out;
  }

  // A segment is sound when it is a line as long as its chord, or an arc
  // whose circle passes through both of its ends.
  static void expect_sound(const std::vector<PathPoint>& p) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      const PathPoint a = p[i];
      const PathPoint b = p[i + 1];
      if (a.straight) {
        EXPECT_EQ(+a.length, std::min(dist_distance(a.x, a.y, b.x, b.y), 32767)) << "segment " << i + 1;
        continue;
      }
      EXPECT_NEAR(dist_distance(a.center_x, a.center_y, a.x, a.y), a.radius, 2) << "segment " << i + 1;
      EXPECT_NEAR(dist_distance(a.center_x, a.center_y, b.x, b.y), a.radius, 2) << "segment " << i + 1;
    }
  }

  std::deque<MotionPath> paths_;  // stable addresses
};

constexpr int32_t C = CURVE_CORNER;
constexpr int32_t S = CURVE_SMOOTH;

TEST_F(CurveTest, ThreeCornerPointsGiveTwoLinesWhoseLengthIsTheSum) {
  MotionPath* path = make({{0, 0, C}, {30, 40, C}, {30, 100, C}});
  const std::vector<PathPoint> p = points_of(path);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(+p[0].straight, 1);
  EXPECT_EQ(+p[1].straight, 1);
  EXPECT_EQ(+p[0].length, 50);
  EXPECT_EQ(+p[1].length, 60);
  EXPECT_EQ(+path->total_length, 110);
  EXPECT_EQ(curve_update_lengths(path), 0) << "a clean path is not computed again";
}

TEST_F(CurveTest, PositionsAlongAPath) {
  MotionPath* path = make({{0, 0, C}, {30, 40, C}, {30, 100, C}});
  struct Case {
    Fixed fraction;
    Point expected;
  } cases[] = {
      {0, {0, 0}},            // the first point
      {0x10000, {30, 100}},   // the end of the path: the last point
      {0x8000, {30, 45}},     // 55 of 110: 5 into the second segment
      {0x4000, {17, 22}},     // 27.5 rounds to 28 of the first 50
      {0x20000, {30, 100}},   // beyond the end
  };
  for (const Case& c : cases) {
    const Point at = curve_point_at(path, c.fraction);
    EXPECT_EQ(at.x, c.expected.x) << "fraction " << c.fraction;
    EXPECT_EQ(at.y, c.expected.y) << "fraction " << c.fraction;
  }
  EXPECT_EQ(curve_fraction_at(path, 30, 45, 2), 0x8000);
  EXPECT_EQ(curve_fraction_at(path, 30, 100, 3), 0x10000) << "a segment beyond the path";
}

TEST_F(CurveTest, ThreeCurvePointsOnACircleGiveArcsOfItsRadius) {
  MotionPath* path = make({{100, 0, S}, {0, 100, S}, {-100, 0, S}});
  const std::vector<PathPoint> p = points_of(path);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(+p[i].straight, 0) << i;
    EXPECT_NEAR(+p[i].radius, 100, 2) << i;
    EXPECT_NEAR(+p[i].center_x, 0, 2) << i;
    EXPECT_NEAR(+p[i].center_y, 0, 2) << i;
  }
  EXPECT_EQ(+p[0].radius, +p[1].radius);
  expect_sound(p);
  // Half of a half circle of radius 100: the top of the circle.
  const Point half = curve_point_at(path, 0x8000);
  EXPECT_NEAR(half.x, 0, 2);
  EXPECT_NEAR(half.y, 100, 2);
  EXPECT_NEAR(+path->total_length, 314, 4);
}

TEST_F(CurveTest, NearlyCollinearCurvePointsGiveLines) {
  MotionPath* path = make({{0, 0, S}, {100, 2, S}, {200, 0, S}});
  const std::vector<PathPoint> p = points_of(path);
  EXPECT_EQ(+p[0].straight, 1);
  EXPECT_EQ(+p[1].straight, 1);
  EXPECT_EQ(+path->total_length, 200);
}

TEST_F(CurveTest, HitsOnPointsAndSegments) {
  MotionPath* path = make({{0, 0, C}, {100, 0, C}, {100, 100, C}});
  struct Case {
    int32_t x, y;
    int32_t answer;
    int32_t index;
  } cases[] = {
      {104, 0, CURVE_HIT_POINT, 2},    // 4 from the corner: 16 < 25
      {6, 2, CURVE_HIT_SEGMENT, 1},    // 40 from the first point, 4 from the line
      {50, 2, CURVE_HIT_SEGMENT, 1},   // 2 beside the first segment
      {98, 60, CURVE_HIT_SEGMENT, 2},  // 2 beside the second
      {50, 3, CURVE_HIT_NONE, 0},      // 3 beside: 9 is not below 9
      {50, 50, CURVE_HIT_NONE, 0},
  };
  for (const Case& c : cases) {
    int32_t index = 0;
    Point at{};
    EXPECT_EQ(curve_hit(path, c.x, c.y, &index, &at), c.answer) << c.x << "," << c.y;
    if (c.answer != CURVE_HIT_NONE) {
      EXPECT_EQ(index, c.index) << c.x << "," << c.y;
    }
  }
  EXPECT_EQ(curve_nearest_vertex(path, 90, 80), 3);
}

TEST_F(CurveTest, TrackingFollowsThePathAndStopsAtItsEnds) {
  MotionPath* path = make({{0, 0, C}, {100, 0, C}, {100, 100, C}});
  struct Case {
    int32_t from_segment;
    int32_t x, y;
    int32_t answer;
    int32_t segment;
    Point at;
  } cases[] = {
      {1, 40, 5, CURVE_WITHIN, 1, {40, 0}},
      {1, 110, 50, CURVE_WITHIN, 2, {100, 50}},     // moves on to the next segment
      {2, 100, 150, CURVE_AFTER, 2, {100, 100}},    // past the end of the last segment
      {7, 100, 150, CURVE_AFTER, 2, {100, 100}},    // a segment beyond the path is clamped
      {2, -20, -5, CURVE_BEFORE, 1, {0, 0}},        // back before the start
  };
  for (const Case& c : cases) {
    int32_t segment = c.from_segment;
    Point at{};
    EXPECT_EQ(curve_track(path, c.x, c.y, &segment, &at), c.answer) << c.x << "," << c.y;
    EXPECT_EQ(segment, c.segment) << c.x << "," << c.y;
    EXPECT_EQ(at.x, c.at.x) << c.x << "," << c.y;
    EXPECT_EQ(at.y, c.at.y) << c.x << "," << c.y;
  }
}

TEST_F(CurveTest, APathLongerThan32767HasItsPositionsAndFractions) {
  // 90000 pixels: fraction x length is far beyond 32 bits.
  MotionPath* path = make({{0, 0, C}, {0, 30000, C}, {30000, 30000, C}, {30000, 0, C}});
  ASSERT_EQ(+path->total_length, 90000);
  struct Case {
    Fixed fraction;
    Point expected;
  } cases[] = {
      {0x8000, {15000, 30000}},
      {0xC000, {30000, 22500}},
      {0x4000, {0, 22500}},
      {0xFFFF, {30000, 1}},
  };
  for (const Case& c : cases) {
    const Point at = curve_point_at(path, c.fraction);
    EXPECT_EQ(at.x, c.expected.x) << "fraction " << c.fraction;
    EXPECT_EQ(at.y, c.expected.y) << "fraction " << c.fraction;
  }
  EXPECT_EQ(curve_fraction_at(path, 15000, 30000, 2), 0x8000);
  EXPECT_EQ(curve_fraction_at(path, 30000, 22500, 3), 0xC000);
  // One segment longer than its 16-bit length field: held at 32767 and
  // still walked from end to end.
  MotionPath* wide = make({{-30000, 0, C}, {30000, 0, C}});
  EXPECT_EQ(+wide->total_length, 32767);
  EXPECT_NEAR(curve_point_at(wide, 0x8000).x, 0, 1);
  EXPECT_EQ(curve_point_at(wide, 0x10000).x, 30000);
}

TEST_F(CurveTest, ArcsThatCannotBeStoredBecomeLines) {
  struct Case {
    const char* name;
    std::initializer_list<Vertex> vertices;
  } cases[] = {
      // The computed tangent of one segment is exactly a half turn from its
      // chord: the radius would divide by sin(pi) = 0.
      {"half turn",
       {{-55, -103, S}, {53, 160, S}, {1, -74, S}, {103, -111, S}, {139, -65, S}, {-183, 7, S}}},
      // A gentle bend over 40000 pixels: a radius far beyond 16 bits.
      {"radius", {{-20000, 0, S}, {0, 1200, S}, {20000, 0, S}}},
      // A bend near the edge of the plane: the centre lies beyond 32767.
      {"centre", {{32000, 0, S}, {30000, 5000, S}, {32000, 10000, S}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionPath* path = make(c.vertices);
    const std::vector<PathPoint> p = points_of(path);
    int32_t total = 0;
    int32_t lines = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      total += p[i].length;
      lines += p[i].straight;
    }
    EXPECT_GT(lines, 0);
    EXPECT_EQ(+path->total_length, total);
    expect_sound(p);
  }
}

TEST_F(CurveTest, StoredPointsRoundTripWithoutRecomputing) {
  MotionPath* source = make({{0, 0, S}, {50, 80, S}, {120, 30, C}, {200, 200, S}});
  int32_t size = 0;
  MemHandle block = curve_get_points(source, &size);
  ASSERT_EQ(size, 4 * 32);
  MotionPath* copy = make({});
  {
    PmemLock lock(block);
    ASSERT_EQ(curve_set_points(copy, lock.data(), size + 7), 1) << "a partial record is left out";
  }
  pmem_free(block);
  EXPECT_EQ(+copy->count, 4);
  EXPECT_EQ(+copy->total_length, +source->total_length);
  EXPECT_EQ(curve_update_lengths(copy), 0);
  for (Fixed f : {0x1000, 0x5000, 0x9000, 0xF000}) {
    EXPECT_EQ(curve_point_at(copy, f).x, curve_point_at(source, f).x);
    EXPECT_EQ(curve_point_at(copy, f).y, curve_point_at(source, f).y);
  }
}

TEST_F(CurveTest, EditingPointsMarksThePathDirty) {
  MotionPath* path = make({{0, 0, C}, {10, 0, C}});
  EXPECT_EQ(curve_insert_point(path, 4, 5, 5, C), 0) << "beyond count + 1";
  EXPECT_EQ(curve_insert_point(path, 3, 10, 20, C), 1);
  EXPECT_EQ(curve_update_lengths(path), 1);
  EXPECT_EQ(+path->total_length, 30);
  curve_set_point(path, 3, 10, 40);
  curve_set_kind(path, 2, S);
  EXPECT_EQ(curve_get_kind(path, 2), S);
  EXPECT_EQ(curve_get_point(path, 3).y, 40);
  EXPECT_EQ(curve_get_point(path, 9).y, 0) << "beyond the count";
  curve_delete_point(path, 1);
  EXPECT_EQ(+path->count, 2);
  EXPECT_EQ(curve_update_lengths(path), 1);
  EXPECT_EQ(+path->total_length, 40);
  Rect bounds{};
  ASSERT_EQ(curve_get_bounds(path, &bounds), 1);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.top, -10);
  EXPECT_EQ(bounds.right, 20);
  EXPECT_EQ(bounds.bottom, 50);
  MotionPath* empty = make({});
  EXPECT_EQ(curve_get_bounds(empty, &bounds), 0);
  EXPECT_EQ(curve_nearest_vertex(empty, 0, 0), 0);
}

TEST(CurveSwapTest, PointsOfTheOtherPlatformTurnYXIntoXY) {
  // Big-endian, coordinates and centre as (y, x) pairs.
  const uint8_t foreign[32] = {0x00, 0x14, 0x01, 0x02,              // y 20, x 258
                               0x00, 0x01, 0x00, 0x00,              // kind 1, straight 0
                               0x00, 0x01, 0x00, 0x00,              // tangent 0x10000
                               0xFF, 0xFF, 0xFF, 0xFE,              // chord -2
                               0xFF, 0xF6, 0x00, 0x07,              // centre y -10, x 7
                               0x00, 0x64,                          // radius 100
                               0x00, 0x03, 0x24, 0x40,              // start pi
                               0xFF, 0xFF, 0x00, 0x00,              // sweep -1.0
                               0x01, 0x00};                         // length 256
  uint8_t block[64];
  std::memcpy(block, foreign, 32);
  std::memcpy(block + 32, foreign, 32);
  curve_swap_points(block, 64);
  for (int i = 0; i < 2; ++i) {
    PathPoint p{};
    std::memcpy(&p, block + 32 * i, 32);
    EXPECT_EQ(+p.x, 258);
    EXPECT_EQ(+p.y, 20);
    EXPECT_EQ(+p.kind, 1);
    EXPECT_EQ(+p.tangent, 0x10000);
    EXPECT_EQ(+p.chord, -2);
    EXPECT_EQ(+p.center_x, 7);
    EXPECT_EQ(+p.center_y, -10);
    EXPECT_EQ(+p.radius, 100);
    EXPECT_EQ(+p.start_angle, 205888);
    EXPECT_EQ(+p.sweep, -0x10000);
    EXPECT_EQ(+p.length, 256);
  }
}

}  // namespace
