// Cached drawing of display lists kept as records: each bitmap element is
// rendered once into device bitmaps (an image and an optional mask) kept in
// the bitmap cache under (list key, n) for the n-th bitmap element, and
// copied from there on later draws; a list whose only object is a bitmap is
// kept whole under (list key, 0) and drawn without loading its record.
// Shapes, text and OLE objects are always drawn directly. Without a device
// context the same walk preloads the cache within a byte budget.
//
// Invariants: the caller's window origin is restored; a bitmap record that
// went into the cache is dropped from the record cache at once; in budget
// mode the budget is written back only after the walk, and a preload that
// does not fit answers PIG_BUDGET_EXHAUSTED.
#pragma once

#include <cstdint>

#include "core/rmfmt.h"
#include "graphics/pigdraw.h"

constexpr int32_t PIG_BUDGET_EXHAUSTED = 20;

// Flags of a stored-draw request.
constexpr int16_t PIGCACHE_BUDGET = 1;  // the context points to the i32 byte budget
constexpr int16_t PIGCACHE_STORE = 2;   // render bitmaps into the cache

struct PigStoredRequest {
  RecordKey key;
  GdiId dc;  // 0: preload only
  const Point* origin;
  PigClipCallback clip;
  PigCallback further[2];
  PigCallback text;
  PigCallback ole;
  PigDataCallback data;
  void* context;
  int16_t flags;
};

int32_t pigcache_draw(const PigStoredRequest* request);
