// The hole list against a plain list kept as the store's list is defined:
// sorted by length, a new hole (merged with the holes it touches) inserted
// before the first hole of equal or greater length, a take of the first
// hole that holds the bytes. Seeded runs of takes, adds, removals, sorts
// by position (the order a compaction leaves) and trims must give the same
// hole at every step and the same list after it.
#include "core/rmhole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The list as defined, one walk per operation.
class PlainList {
 public:
  explicit PlainList(std::vector<RecordHole> holes) : holes_(std::move(holes)) {}
  const std::vector<RecordHole>& holes() const { return holes_; }

  int32_t take(int32_t n) {
    for (size_t i = 0; i < holes_.size(); ++i) {
      if (holes_[i].length < n) continue;
      RecordHole hole = holes_[i];
      holes_.erase(holes_.begin() + static_cast<std::ptrdiff_t>(i));
      if (hole.length > n) add(hole.position + n, hole.length - n);
      return hole.position;
    }
    return 0;
  }
  void add(int32_t position, int32_t length) {
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t i = 0; i < holes_.size(); ++i) {
        if (holes_[i].position + holes_[i].length == position) {
          position = holes_[i].position;
          length += holes_[i].length;
        } else if (holes_[i].position == position + length) {
          length += holes_[i].length;
        } else {
          continue;
        }
        holes_.erase(holes_.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
    }
    size_t at = 0;
    while (at < holes_.size() && holes_[at].length < length) ++at;
    holes_.insert(holes_.begin() + static_cast<std::ptrdiff_t>(at), {position, length});
  }
  void remove(size_t index) { holes_.erase(holes_.begin() + static_cast<std::ptrdiff_t>(index)); }
  bool take_reaching(int64_t end, RecordHole* out) {
    for (size_t i = 0; i < holes_.size(); ++i) {
      if (int64_t{holes_[i].position} + holes_[i].length < end) continue;
      *out = holes_[i];
      remove(i);
      return true;
    }
    return false;
  }
  void sort(bool by_position) {
    std::sort(holes_.begin(), holes_.end(), [by_position](const RecordHole& a, const RecordHole& b) {
      if (by_position) return a.position != b.position ? a.position < b.position : a.length < b.length;
      return a.length != b.length ? a.length < b.length : a.position < b.position;
    });
  }

 private:
  std::vector<RecordHole> holes_;
};

bool same(const std::vector<RecordHole>& a, const std::vector<RecordHole>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RecordHole& x, const RecordHole& y) {
    return x.position == y.position && x.length == y.length;
  });
}

TEST(RmholeTest, SetsAnswerAsThePlainList) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Holes apart from each other, many of one length; the space between
    // them is in use and may be given back.
    std::vector<RecordHole> holes;
    std::vector<RecordHole> used;
    int32_t at = 200;
    for (int i = 0; i < 300; ++i) {
      int32_t gap = 1 + static_cast<int32_t>(random() % 40);
      used.push_back({at, gap});
      at += gap;
      int32_t length = 1 + static_cast<int32_t>(random() % (seed % 2 ? 8 : 60));
      holes.push_back({at, length});
      at += length;
    }
    const int64_t end = at;
    std::sort(holes.begin(), holes.end(), [](const RecordHole& a, const RecordHole& b) {
      return a.length != b.length ? a.length < b.length : a.position < b.position;
    });
    RecordFileSlot s{};
    ASSERT_EQ(rmhole_set(&s, holes.data(), static_cast<int32_t>(holes.size())), 0);
    PlainList list(holes);
    for (int step = 0; step < 3000 && !HasFailure(); ++step) {
      uint32_t op = random() % 100;
      if (op < 45) {
        int32_t n = 1 + static_cast<int32_t>(random() % 70);
        int32_t expected = list.take(n);
        ASSERT_EQ(rmhole_take(&s, n), expected) << "step " << step;
        if (expected) used.push_back({expected, n});
      } else if (op < 85 && !used.empty()) {
        // Gives back part of a piece in use; the rest stays in use.
        size_t which = random() % used.size();
        RecordHole piece = used[which];
        int32_t from = static_cast<int32_t>(random() % static_cast<uint32_t>(piece.length));
        int32_t length = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(piece.length - from));
        used.erase(used.begin() + static_cast<std::ptrdiff_t>(which));
        if (from > 0) used.push_back({piece.position, from});
        if (from + length < piece.length) {
          used.push_back({piece.position + from + length, piece.length - from - length});
        }
        list.add(piece.position + from, length);
        ASSERT_EQ(rmhole_add(&s, piece.position + from, length), 0);
      } else if (op < 88 && s.hole_count > 0) {
        size_t index = random() % static_cast<uint32_t>(s.hole_count);
        RecordHole hole = list.holes()[index];
        used.push_back(hole);
        list.remove(index);
        rmhole_remove(&s, static_cast<int32_t>(index));
      } else if (op < 92) {
        // The trim of the used end: only a hole that ends there reaches it.
        RecordHole expected{}, found{};
        bool reached = list.take_reaching(end, &expected);
        ASSERT_EQ(rmhole_take_reaching(&s, end, &found), reached ? 1 : 0);
        if (reached) {
          EXPECT_EQ(found.position, expected.position);
          EXPECT_EQ(found.length, expected.length);
          used.push_back(found);
        }
      } else if (op < 96) {
        list.sort(true);
        rmhole_sort_by_position(&s);
      } else {
        list.sort(false);
        rmhole_sort_by_length(&s);
      }
      ASSERT_TRUE(same(rmhole_list(&s), list.holes())) << "step " << step << ", operation " << op;
      ASSERT_EQ(s.hole_count, static_cast<int32_t>(list.holes().size()));
      uint32_t total = 0;
      for (const RecordHole& hole : list.holes()) total += static_cast<uint32_t>(hole.length);
      ASSERT_EQ(s.header.free_bytes, total);
      if (s.hole_count > 0) {
        size_t index = random() % static_cast<uint32_t>(s.hole_count);
        EXPECT_EQ(rmhole_get(&s, static_cast<int32_t>(index)).position, list.holes()[index].position);
      }
    }
    rmhole_free(&s);
  }
}

// A take that leaves a rest keeps the rest where the hole was among the
// positions, unless a hole starts where the taken one ends (holes set side
// by side): then the rest joins it. Later adds must find the rest's
// neighbours either way.
TEST(RmholeTest, TakeLeavesTheRestWhereTheHoleWas) {
  struct Case {
    const char* name;
    std::vector<RecordHole> holes;  // list order
    std::vector<int32_t> takes;
    RecordHole given_back;          // added after the takes
  };
  const std::vector<Case> cases = {
      {"apart", {{300, 10}, {100, 50}, {500, 80}}, {20, 20, 5}, {140, 5}},
      {"next starts at its end", {{150, 30}, {100, 50}}, {40, 10}, {100, 40}},
      {"rest before the last hole", {{400, 20}, {200, 60}}, {30, 25}, {230, 25}},
      {"side by side in a row", {{110, 10}, {120, 10}, {100, 10}, {130, 40}}, {35, 8, 8}, {130, 35}},
      {"longest carved from its front", {{2000, 10}, {100, 1000}}, {50, 50, 300, 5}, {90, 10}},
      {"rest shorter than a hole before it", {{100, 20}, {300, 40}}, {30, 5}, {500, 10}},
      {"rest as long as a hole before it", {{100, 10}, {300, 40}}, {30, 10}, {500, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFileSlot s{};
    ASSERT_EQ(rmhole_set(&s, c.holes.data(), static_cast<int32_t>(c.holes.size())), 0);
    PlainList list(c.holes);
    for (int32_t n : c.takes) {
      ASSERT_EQ(rmhole_take(&s, n), list.take(n)) << n;
      ASSERT_TRUE(same(rmhole_list(&s), list.holes())) << "take " << n;
    }
    list.add(c.given_back.position, c.given_back.length);
    ASSERT_EQ(rmhole_add(&s, c.given_back.position, c.given_back.length), 0);
    EXPECT_TRUE(same(rmhole_list(&s), list.holes()));
    EXPECT_EQ(s.hole_count, static_cast<int32_t>(list.holes().size()));
    rmhole_free(&s);
  }
}

}  // namespace
