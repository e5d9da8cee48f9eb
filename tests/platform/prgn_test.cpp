#include "platform/prgn.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSide = 48;

// The pixels of a list of rectangles inside a kSide x kSide field.
std::vector<uint8_t> prgn_pixels_of(const std::vector<PRect>& rects) {
  std::vector<uint8_t> out(kSide * kSide, 0);
  for (const PRect& r : rects) {
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, kSide); ++y) {
      for (int32_t x = std::max(r.left, 0); x < std::min(r.right, kSide); ++x) out[y * kSide + x] = 1;
    }
  }
  return out;
}

// The form every region keeps: sorted bands, spans within a band apart, and
// meeting bands with different spans; so no two rectangles overlap.
::testing::AssertionResult in_band_form(const std::vector<PRect>& rects) {
  for (size_t i = 0; i < rects.size(); ++i) {
    const PRect& r = rects[i];
    if (r.left >= r.right || r.top >= r.bottom) return ::testing::AssertionFailure() << "empty rectangle " << i;
    if (i == 0) continue;
    const PRect& p = rects[i - 1];
    if (r.top == p.top) {
      if (r.bottom != p.bottom) return ::testing::AssertionFailure() << "ragged band at " << i;
      if (r.left <= p.right) return ::testing::AssertionFailure() << "spans meet at " << i;
    } else if (r.top < p.bottom) {
      return ::testing::AssertionFailure() << "bands overlap at " << i;
    }
  }
  // Bands that meet must differ.
  size_t prev_begin = 0;
  for (size_t i = 0; i < rects.size();) {
    size_t j = i;
    while (j < rects.size() && rects[j].top == rects[i].top) ++j;
    if (i > 0 && rects[prev_begin].bottom == rects[i].top && j - i == i - prev_begin) {
      bool same = true;
      for (size_t k = 0; same && k < j - i; ++k) {
        same = rects[prev_begin + k].left == rects[i + k].left && rects[prev_begin + k].right == rects[i + k].right;
      }
      if (same) return ::testing::AssertionFailure() << "equal bands meet at " << i;
    }
    prev_begin = i;
    i = j;
  }
  return ::testing::AssertionSuccess();
}

std::vector<PRect> random_rects(std::mt19937& random, size_t count) {
  std::vector<PRect> out;
  for (size_t i = 0; i < count; ++i) {
    int32_t l = static_cast<int32_t>(random() % (kSide + 4)) - 2;
    int32_t t = static_cast<int32_t>(random() % (kSide + 4)) - 2;
    int32_t w = static_cast<int32_t>(random() % 14);  // 0: an empty rectangle now and then
    int32_t h = static_cast<int32_t>(random() % 14);
    out.push_back({l, t, l + w, t + h});
  }
  return out;
}

// Every combination of random regions covers exactly the pixels the mode
// gives from the two operands, and answers in band form.
TEST(RegionTest, CombinationsCoverTheRightPixels) {
  std::mt19937 random(18);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<PRect> ra = random_rects(random, random() % 12);
    std::vector<PRect> rb = random_rects(random, random() % 12);
    GdiId a = prgn_create_from_rects(ra);
    GdiId b = prgn_create_from_rects(rb);
    std::vector<uint8_t> pa = prgn_pixels_of(ra), pb = prgn_pixels_of(rb);
    ASSERT_EQ(prgn_pixels_of(prgn_get_rects(a)), pa);
    ASSERT_TRUE(in_band_form(prgn_get_rects(a)));
    for (int32_t mode : {PRGN_AND, PRGN_OR, PRGN_XOR, PRGN_DIFF, PRGN_COPY}) {
      GdiId d = prgn_create_rect(0, 0, 0, 0);
      int32_t kind = prgn_combine(d, a, b, mode);
      std::vector<PRect> got = prgn_get_rects(d);
      std::vector<uint8_t> expected(pa.size());
      for (size_t i = 0; i < pa.size(); ++i) {
        switch (mode) {
          case PRGN_AND: expected[i] = pa[i] & pb[i]; break;
          case PRGN_OR: expected[i] = pa[i] | pb[i]; break;
          case PRGN_XOR: expected[i] = pa[i] ^ pb[i]; break;
          case PRGN_DIFF: expected[i] = pa[i] & !pb[i]; break;
          default: expected[i] = pa[i]; break;
        }
      }
      EXPECT_EQ(prgn_pixels_of(got), expected) << "mode " << mode;
      EXPECT_TRUE(in_band_form(got)) << "mode " << mode;
      EXPECT_EQ(kind, got.empty() ? PRGN_NULL : got.size() == 1 ? PRGN_SIMPLE : PRGN_COMPLEX);
      pgdi_delete_object(d);
    }
    // The list helpers of the layer agree with the region they stand for.
    std::vector<uint8_t> both(pa.size()), rest(pa.size());
    for (size_t i = 0; i < pa.size(); ++i) {
      both[i] = pa[i] & pb[i];
      rest[i] = pa[i] & !pb[i];
    }
    EXPECT_EQ(prgn_pixels_of(prgn_intersect_lists(prgn_get_rects(a), prgn_get_rects(b))), both);
    EXPECT_EQ(prgn_pixels_of(prgn_subtract_lists(prgn_get_rects(a), prgn_get_rects(b))), rest);
    std::vector<PRect> grown = prgn_get_rects(a);
    for (const PRect& r : rb) prgn_add_rect(grown, r);
    std::vector<uint8_t> any(pa.size());
    for (size_t i = 0; i < pa.size(); ++i) any[i] = pa[i] | pb[i];
    EXPECT_EQ(prgn_pixels_of(grown), any);
    EXPECT_TRUE(in_band_form(grown));
    pgdi_delete_object(a);
    pgdi_delete_object(b);
  }
}

// Touching pieces become one rectangle; a region of the same pixels has one
// form however it was built.
TEST(RegionTest, TouchingPiecesCoalesce) {
  PRect halves[] = {{10, 0, 20, 10}, {0, 0, 10, 10}};
  GdiId joined = prgn_create_from_rects(halves);
  EXPECT_EQ(prgn_get_rects(joined).size(), 1u);
  PRect box;
  EXPECT_EQ(prgn_get_box(joined, &box), PRGN_SIMPLE);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 20);
  PRect stacked[] = {{0, 10, 5, 15}, {0, 15, 5, 19}};
  GdiId tall = prgn_create_from_rects(stacked);
  EXPECT_EQ(prgn_get_rects(tall).size(), 1u);
  GdiId both = prgn_create_rect(0, 0, 0, 0);
  EXPECT_EQ(prgn_combine(both, joined, tall, PRGN_OR), PRGN_COMPLEX);
  // A ring made of four pieces, and the same ring as a square less its middle.
  PRect ring[] = {{0, 0, 9, 3}, {0, 6, 9, 9}, {0, 3, 3, 6}, {6, 3, 9, 6}};
  GdiId pieces = prgn_create_from_rects(ring);
  GdiId square = prgn_create_rect(0, 0, 9, 9);
  GdiId middle = prgn_create_rect(3, 3, 6, 6);
  GdiId cut = prgn_create_rect(0, 0, 0, 0);
  prgn_combine(cut, square, middle, PRGN_DIFF);
  std::vector<PRect> x = prgn_get_rects(pieces), y = prgn_get_rects(cut);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i].left, y[i].left);
    EXPECT_EQ(x[i].top, y[i].top);
    EXPECT_EQ(x[i].right, y[i].right);
    EXPECT_EQ(x[i].bottom, y[i].bottom);
  }
  EXPECT_TRUE(prgn_contains_point(cut, 0, 4));
  EXPECT_FALSE(prgn_contains_point(cut, 4, 4));
  for (GdiId r : {joined, tall, both, pieces, square, middle, cut}) pgdi_delete_object(r);
}

// Offsets near the i32 limits hold the edges there; a piece pushed wholly
// past them is gone.
TEST(RegionTest, OffsetAtTheLimitsOfTheRange) {
  PRect parts[] = {{0, 0, 10, 10}, {20, 0, 30, 10}};
  GdiId r = prgn_create_from_rects(parts);
  EXPECT_EQ(prgn_offset(r, INT32_MAX - 25, 0), PRGN_COMPLEX);
  std::vector<PRect> moved = prgn_get_rects(r);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1].left, INT32_MAX - 5);
  EXPECT_EQ(moved[1].right, INT32_MAX);
  EXPECT_EQ(prgn_offset(r, 10, 0), PRGN_SIMPLE);
  EXPECT_EQ(prgn_get_rects(r)[0].right, INT32_MAX - 5);
  EXPECT_EQ(prgn_offset(r, 0, INT32_MIN), PRGN_SIMPLE);
  EXPECT_EQ(prgn_get_rects(r)[0].top, INT32_MIN);
  EXPECT_EQ(prgn_offset(r, 0, INT32_MIN), PRGN_NULL);
  pgdi_delete_object(r);
}

}  // namespace
