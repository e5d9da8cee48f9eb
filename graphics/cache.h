// The program-wide bitmap cache of rendered display lists. The record cache
// charges its bytes against the shared memory budget and asks it to give
// memory back. Until the cache keeps bitmaps it holds nothing: it answers 0
// bytes and frees nothing.
#pragma once

#include <cstdint>

// The bytes of all cached bitmaps.
int32_t cache_get_bytes();
// Frees at least the bytes wanted when it can; returns the bytes freed.
int32_t cache_trim(int32_t wanted);
