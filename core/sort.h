// The generic in-place sort used by the dynamic arrays and the key sets.
//
// sort_quick keeps two promises its callers rely on: an array that is
// already in order costs exactly n - 1 comparisons and is not touched, and
// elements are exchanged byte by byte, so any element size and alignment
// works. The sort is not stable.
#pragma once

#include <cstdint>

// Answers < 0, 0 or > 0 as a sorts before, with or after b. The context is
// the one given to sort_quick.
using SortCompare = int (*)(const void* a, const void* b, void* context);

// Sorts n elements of element_size bytes ascending by compare.
void sort_quick(void* data, uint32_t n, uint32_t element_size, SortCompare compare, void* context = nullptr);
