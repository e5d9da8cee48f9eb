// A string pool that keeps a gap at its last edit answers every question as
// a plain pool does, and hands out the same bytes whenever its block is
// locked, detached or compacted.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/mem32.h"
#include "core/strpool.h"

namespace {

std::string get(const StringPool* pool, uint32_t offset, uint32_t size) {
  std::vector<char> buffer(size + 1, 'x');
  strpool_get(pool, offset, buffer.data(), size);
  return buffer.data();
}

// The stored bytes: header and strings up to the used length.
std::string strpool_gap_stored(StringPool* pool) {
  const auto* data = static_cast<const char*>(strpool_lock(pool));
  std::string bytes(data, strpool_used_length(pool));
  strpool_unlock(pool);
  return bytes;
}

TEST(StringPoolGapTest, RandomEditsAnswerAsAPlainPool) {
  StringPool plain, gapped;
  ASSERT_EQ(strpool_init(&plain, 0), 1);
  ASSERT_EQ(strpool_init(&gapped, 0), 1);
  strpool_keep_gap(&gapped);
  std::vector<uint32_t> offsets;  // the string starts, in order
  std::mt19937 random(3);
  auto text = [&] {
    std::string t;
    const size_t n = random() % 40;
    for (size_t i = 0; i < n; ++i) t += static_cast<char>('a' + random() % 26);
    return t;
  };
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE(step);
    // Any offset, string start or not, and some outside the strings.
    const uint32_t used = strpool_used_length(&plain);
    uint32_t at = offsets.empty() || random() % 4 == 0 ? random() % (used + 4)
                                                        : offsets[random() % offsets.size()];
    const std::string t = text();
    switch (random() % 8) {
      case 0:
      case 1: {
        const uint32_t where = random() % 3 == 0 ? 0 : at;
        const uint32_t added = strpool_add(&plain, t.c_str(), where);
        ASSERT_EQ(strpool_add(&gapped, t.c_str(), where), added);
        if (added) offsets.push_back(added);
        break;
      }
      case 2:
        ASSERT_EQ(strpool_replace(&gapped, at, t.c_str()), strpool_replace(&plain, at, t.c_str()));
        break;
      case 3:
        ASSERT_EQ(strpool_delete(&gapped, at), strpool_delete(&plain, at));
        break;
      case 4: {
        const uint32_t n = random() % 20;
        ASSERT_EQ(strpool_open_gap(&gapped, at, n), strpool_open_gap(&plain, at, n));
        break;
      }
      case 5: {
        const uint32_t n = random() % 20;
        ASSERT_EQ(strpool_close_gap(&gapped, at, n), strpool_close_gap(&plain, at, n));
        break;
      }
      case 6:
        if (random() % 8 == 0) {
          ASSERT_EQ(strpool_gap_stored(&gapped), strpool_gap_stored(&plain));
        } else if (random() % 8 == 0) {
          ASSERT_NE(strpool_compact(&gapped), 0u);
          ASSERT_NE(strpool_compact(&plain), 0u);
        }
        break;
      default:
        break;
    }
    ASSERT_EQ(strpool_used_length(&gapped), strpool_used_length(&plain));
    for (int probe = 0; probe < 4; ++probe) {
      const uint32_t p = random() % (strpool_used_length(&plain) + 4);
      ASSERT_EQ(strpool_string_size(&gapped, p), strpool_string_size(&plain, p)) << p;
      const uint32_t size = 1 + random() % 50;
      ASSERT_EQ(get(&gapped, p, size), get(&plain, p, size)) << p;
    }
  }
  // What is stored: the same bytes.
  ASSERT_NE(strpool_compact(&gapped), 0u);
  ASSERT_NE(strpool_compact(&plain), 0u);
  ASSERT_EQ(mem32_size(gapped.block), mem32_size(plain.block));
  EXPECT_EQ(std::memcmp(pmem_address(gapped.block), pmem_address(plain.block), mem32_size(plain.block)), 0);
  MemHandle block = strpool_detach(&gapped);
  strpool_attach(&gapped, block);
  strpool_free(&gapped);
  strpool_free(&plain);
}

}  // namespace
