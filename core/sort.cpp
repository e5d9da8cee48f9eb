// Quicksort behind a test for an array that is already sorted.
//
// Partitioning keeps the pivot in the first slot until the scans have met,
// then moves it between the parts; the smaller part is sorted by recursion
// and the larger one by the loop, which bounds the recursion depth by
// log2(n).
#include "core/sort.h"

#include <cstddef>

namespace {

struct Sorter {
  unsigned char* base;
  size_t size;
  SortCompare compare;
  void* context;

  unsigned char* at(int64_t i) const { return base + static_cast<size_t>(i) * size; }
  int cmp(int64_t i, int64_t j) const { return compare(at(i), at(j), context); }

  void exchange(int64_t i, int64_t j) const {
    unsigned char* a = at(i);
    unsigned char* b = at(j);
    for (size_t k = 0; k < size; ++k) {
      unsigned char t = a[k];
      a[k] = b[k];
      b[k] = t;
    }
  }

  // Elements lo .. hi inclusive.
  void sort(int64_t lo, int64_t hi) const {
    while (lo < hi) {
      int64_t i = lo + 1;
      int64_t j = hi;
      for (;;) {
        while (i <= hi && cmp(i, lo) <= 0) ++i;  // first element above the pivot
        while (j > lo && cmp(j, lo) >= 0) --j;   // last element below it
        if (i >= j) break;
        exchange(i, j);
      }
      // lo + 1 .. j hold the elements not above the pivot; j + 1 .. hi the rest.
      if (j != lo) exchange(lo, j);
      if (j - lo < hi - j) {
        sort(lo, j - 1);
        lo = j + 1;
      } else {
        sort(j + 1, hi);
        hi = j - 1;
      }
    }
  }
};

}  // namespace

void sort_quick(void* data, uint32_t n, uint32_t element_size, SortCompare compare, void* context) {
  if (!data || n < 2 || element_size == 0 || !compare) return;
  Sorter s{static_cast<unsigned char*>(data), element_size, compare, context};
  bool ordered = true;
  for (int64_t i = 1; i < n; ++i) {
    if (s.cmp(i - 1, i) > 0) {
      ordered = false;
      break;
    }
  }
  if (ordered) return;
  s.sort(0, static_cast<int64_t>(n) - 1);
}
