#include "platform/prgn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pdc.h"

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

namespace {

// Intersections of two single rectangles and unions of one rectangle take a
// short way; they answer what the general band walk answers, which two
// one-piece lists reach by going through a region.
TEST(RegionTest, SingleRectangleListsMatchTheGeneralWalk) {
  std::mt19937 random(72);
  for (int round = 0; round < 300; ++round) {
    std::vector<PRect> a = random_rects(random, 1);
    std::vector<PRect> b = random_rects(random, 1);
    std::vector<PRect> got = prgn_intersect_lists(a, b);
    EXPECT_TRUE(in_band_form(got));
    std::vector<uint8_t> pa = prgn_pixels_of(a), pb = prgn_pixels_of(b), want(pa.size());
    for (size_t i = 0; i < pa.size(); ++i) want[i] = pa[i] && pb[i];
    EXPECT_EQ(prgn_pixels_of(got), want);
    std::vector<PRect> one = prgn_union_of(a);
    ASSERT_EQ(one.size(), prgn_rect_empty(a[0]) ? 0u : 1u);
    if (!one.empty()) {
      EXPECT_EQ(prgn_pixels_of(one), pa);
    }
  }
}

bool prgn_same_rects(const std::vector<PRect>& a, const std::vector<PRect>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PRect& p, const PRect& q) {
    return p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom;
  });
}

// A clip selected as a list of rectangles is the clip that the region of
// the same rectangles gives, on a context with or without a moved device
// origin.
TEST(RegionTest, ClipFromRectanglesMatchesClipFromTheirRegion) {
  std::mt19937 random(7);
  GdiId bitmap = pbmp_create(kSide, kSide, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  for (int round = 0; round < 100; ++round) {
    std::vector<PRect> rects = random_rects(random, static_cast<size_t>(round % 6));
    GdiId region = prgn_create_from_rects(rects);
    EXPECT_TRUE(prgn_same_rects(prgn_union_of(rects), prgn_get_rects(region)));
    int32_t by_region = pdc_select_clip_region(dc, region);
    GdiId want = pdc_get_clip_region(dc);
    int32_t by_rects = pdc_select_clip_rects(dc, rects);
    GdiId got = pdc_get_clip_region(dc);
    EXPECT_EQ(by_rects, by_region);
    EXPECT_TRUE(prgn_same_rects(prgn_get_rects(got), prgn_get_rects(want)));
    for (GdiId r : {region, want, got}) pgdi_delete_object(r);
  }
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

}  // namespace

namespace {

// Objects are found through a small table of recent ones: a deleted object
// is gone at once, whichever slot it held, and objects whose ids share a
// slot are each found as themselves.
TEST(RegionTest, DeletedObjectsAreNotFoundThroughRecentOnes) {
  std::vector<GdiId> regions;
  for (int i = 0; i < 20; ++i) regions.push_back(prgn_create_rect(i, 0, i + 1, 1));
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < regions.size(); ++i) {
      ASSERT_NE(pgdi_region(regions[i]), nullptr);
      EXPECT_EQ(pgdi_region(regions[i])->rects.at(0).left, static_cast<int32_t>(i));
    }
  }
  for (size_t i = 0; i < regions.size(); i += 2) {
    ASSERT_TRUE(pgdi_delete_object(regions[i]));
    EXPECT_EQ(pgdi_region(regions[i]), nullptr);
    EXPECT_EQ(pgdi_kind(regions[i]), PgdiKind::kNone);
    EXPECT_FALSE(pgdi_delete_object(regions[i]));
  }
  for (size_t i = 1; i < regions.size(); i += 2) {
    ASSERT_NE(pgdi_region(regions[i]), nullptr);
    EXPECT_EQ(pgdi_region(regions[i])->rects.at(0).left, static_cast<int32_t>(i));
    EXPECT_EQ(pgdi_brush(regions[i]), nullptr);  // found, but of another kind
    pgdi_delete_object(regions[i]);
  }
  // An object selected into a device context is not deleted; once the
  // context is gone it is.
  GdiId bitmap = pbmp_create(4, 4, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  EXPECT_FALSE(pgdi_delete_object(bitmap));
  pdc_delete(dc);
  EXPECT_EQ(pgdi_dc(dc), nullptr);
  EXPECT_TRUE(pgdi_delete_object(bitmap));
  EXPECT_EQ(pgdi_bitmap(bitmap), nullptr);
}

}  // namespace
