// Deferred moves of title offsets: the rank structure against offsets moved
// at once, and the titles of a piece under random edits, saves and reopens
// against a plain model of the title pool.
#include "model/offshift.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/strpool.h"
#include "model/node.h"

namespace {

TEST(OffsetShiftsTest, DeferredMovesEqualMovesMadeAtOnce) {
  // Keys hold strings end to end, as titles lie in their pool: a string
  // that changes size or goes moves every later offset, which the eager
  // form does at once and the deferred form when a key's record is read,
  // at random times.
  constexpr uint32_t kKeys = 200;
  std::mt19937 random(5);
  OffsetShifts s;
  offshift_reset(&s, kKeys, 150);
  std::vector<int64_t> eager(kKeys, 0), record(kKeys, 0), size(kKeys, 0);
  std::vector<bool> has(kKeys, false);
  int64_t end = 8;
  auto move_after = [&](uint32_t key, int64_t delta) {
    ASSERT_TRUE(offshift_move_after(&s, key, delta));
    for (uint32_t k = 0; k < kKeys; ++k) {
      if (has[k] && eager[k] > eager[key]) eager[k] += delta;
    }
    end += delta;
  };
  for (int step = 0; step < 5000; ++step) {
    const uint32_t key = random() % kKeys;
    const int64_t new_size = 1 + static_cast<int64_t>(random() % 10);
    switch (random() % 4) {
      case 0:  // a string appended
        if (has[key]) break;
        if (!offshift_add(&s, key)) {
          ASSERT_EQ(s.ranks, 150u) << "only a full structure refuses";
          break;
        }
        eager[key] = record[key] = end;
        size[key] = new_size;
        end += new_size;
        has[key] = true;
        break;
      case 1:  // a string removed
        if (!has[key]) {
          ASSERT_FALSE(offshift_move_after(&s, key, 1));
          break;
        }
        move_after(key, -size[key]);
        offshift_remove(&s, key);
        has[key] = false;
        break;
      case 2:  // a string resized
        if (!has[key]) break;
        move_after(key, new_size - size[key]);
        size[key] = new_size;
        break;
      default:
        record[key] += offshift_take(&s, key);
    }
    if (step % 100 == 0) {
      for (uint32_t k = 0; k < kKeys; ++k) {
        if (!has[k]) continue;
        record[k] += offshift_take(&s, k);
        ASSERT_EQ(record[k], eager[k]) << "step " << step << " key " << k;
      }
    }
  }
}

class TitleOffsetTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "offsets.kvp"), 0);
  }
};

TEST_F(TitleOffsetTest, RandomTitleEditsMatchAPlainPool) {
  // The model: the pool's strings in order, each with the node that holds
  // it (0 once no node does: a deleted node or a record written over leave
  // their title behind). A node's offset is 8 plus the sizes before its
  // string.
  struct Entry {
    NodeId node;
    std::string text;
  };
  std::vector<Entry> pool;
  std::vector<NodeId> nodes;
  std::mt19937 random(17);
  auto find = [&](NodeId n) {
    for (size_t i = 0; i < pool.size(); ++i) {
      if (pool[i].node == n) return static_cast<int>(i);
    }
    return -1;
  };
  auto text = [&](int length) {
    std::string t = "T";
    while (static_cast<int>(t.size()) < length) t += static_cast<char>('a' + random() % 26);
    return t;
  };
  auto check = [&](const char* when) {
    uint32_t offset = STRPOOL_FIRST_OFFSET;
    for (const Entry& e : pool) {
      if (e.node) {
        ASSERT_EQ(node_image_title_offset(node_get_record(e.node)), offset) << when << ": " << e.text;
        char buffer[64];
        node_get_title(e.node, buffer, sizeof buffer);
        ASSERT_EQ(std::string(buffer), e.text) << when;
      }
      offset += static_cast<uint32_t>(e.text.size() + 1);
    }
    ASSERT_EQ(strpool_used_length(&ndworld_get_open(1)->titles), offset) << when;
    for (NodeId n : nodes) {
      if (find(n) < 0) {
        ASSERT_EQ(node_image_title_offset(node_get_record(n)), 0u) << when;
      }
    }
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = nodes.size() < 300 ? 0 : random() % 8;
    if (op == 0) {
      const std::string t = text(1 + static_cast<int>(random() % 12));
      NodeId n = node_create(1, NODE_DISPLAY, t.c_str(), 0);
      ASSERT_NE(n, 0u);
      nodes.push_back(n);
      pool.push_back({n, t});
    } else if (op <= 3) {  // renamed longer, shorter or the same length
      NodeId n = nodes[random() % nodes.size()];
      const std::string t = text(1 + static_cast<int>(random() % 12));
      ASSERT_EQ(node_set_title(n, t.c_str()), 1);
      const int at = find(n);
      if (at >= 0) {
        pool[static_cast<size_t>(at)].text = t;
      } else {
        pool.push_back({n, t});
      }
    } else if (op == 4) {
      NodeId n = nodes[random() % nodes.size()];
      node_remove_title(n);
      if (const int at = find(n); at >= 0) pool.erase(pool.begin() + at);
    } else if (op == 5) {  // deleted: its title stays in the pool
      const size_t i = random() % nodes.size();
      node_delete(nodes[i]);
      if (const int at = find(nodes[i]); at >= 0) pool[static_cast<size_t>(at)].node = 0;
      nodes.erase(nodes.begin() + static_cast<long>(i));
    } else if (op == 6) {  // the record written over without its title
      NodeId n = nodes[random() % nodes.size()];
      uint8_t image[NODE_MAX_RECORD] = {};
      std::memcpy(image, node_get_record(n), static_cast<size_t>(node_get_record_size(n, node_get_record(n))));
      node_image_set_title_offset(image, 0);
      ASSERT_EQ(node_write_record(n, image), 0);
      if (const int at = find(n); at >= 0) pool[static_cast<size_t>(at)].node = 0;
    } else if (random() % 4 == 0) {  // saved, closed and opened again
      ASSERT_EQ(save_and_close(1), 0);
      ASSERT_EQ(open(1, "offsets.kvp"), 0);
      check("reopened");
    } else {  // saved and edited on
      ASSERT_EQ(ndworld_save(1, 0), 0);
    }
    if (step % 50 == 0) check("edited");
  }
  check("at the end");
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "offsets.kvp"), 0);
  check("reopened at the end");
}

}  // namespace
