// The record cache's own checks in the test builds: a record that is locked,
// unwritten or reserved never joins the eviction list.
#include "core/rmlru.h"

#include <gtest/gtest.h>

#include "core/rmfmt.h"
#include "platform/pinvariant.h"
#include "platform/pmem.h"

#if defined(KORVANA_INVARIANTS)

namespace {

TEST(RmlruDeathTest, TheRecordCacheNeverListsALockedOrUnwrittenRecord) {
  struct Case {
    uint16_t locks;
    uint8_t flags;
  };
  for (const Case& c : {Case{1, 0}, Case{0, RMLRU_UNWRITTEN}, Case{0, RMLRU_RESERVED}}) {
    EXPECT_DEATH(
        {
          const uint16_t n = rmlru_insert(rmfmt_key(3, 7));
          RecordCacheEntry* e = rmlru_entry(n);
          e->block = pmem_alloc(16, PMEM_MOVABLE);
          pmem_set_discardable(e->block, true);
          e->lock_count = c.locks;
          e->flags = c.flags;
          rmlru_append(n);
        },
        "invariant broken: a listed record")
        << c.locks << " locks, flags " << int{c.flags};
  }
}

}  // namespace

#endif
