// The open-addressed title table against a plain ordered map under random
// adds and removes: the same nodes, in the same order, for every key.
#include "model/titletab.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(TitleTableTest, RandomEditsAnswerAsAnOrderedMap) {
  TitleTable table;
  std::map<std::string, std::set<uint16_t>> plain;
  std::mt19937 random(9);
  // Few enough keys that they repeat, many enough that the table grows
  // several times and probes run past each other.
  std::vector<std::string> keys;
  for (int i = 0; i < 600; ++i) keys.push_back("KEY " + std::to_string(i * 7919 % 1000));
  keys.push_back("");
  auto check = [&](const std::string& key) {
    std::span<const uint16_t> found = titletab_find(&table, key);
    auto it = plain.find(key);
    const std::vector<uint16_t> expected = it == plain.end() ? std::vector<uint16_t>{}
                                                             : std::vector<uint16_t>(it->second.begin(), it->second.end());
    ASSERT_EQ(std::vector<uint16_t>(found.begin(), found.end()), expected) << key;
  };
  for (int step = 0; step < 40000; ++step) {
    const std::string& key = keys[random() % (step < 20000 ? keys.size() : 40)];
    const uint16_t node = static_cast<uint16_t>(random() % (random() % 4 ? 3 : 12));
    if (random() % 3 != 0) {
      titletab_add(&table, key, node);
      plain[key].insert(node);
    } else {
      titletab_remove(&table, key, node);
      if (auto it = plain.find(key); it != plain.end()) {
        it->second.erase(node);
        if (it->second.empty()) plain.erase(it);
      }
    }
    check(key);
    if (step % 1000 == 0) {
      for (const std::string& k : keys) check(k);
    }
  }
  // Emptied again: nothing is found, and the table keeps working.
  for (const std::string& k : keys) {
    for (uint16_t n = 0; n < 12; ++n) titletab_remove(&table, k, n);
    plain.erase(k);
    check(k);
  }
  EXPECT_EQ(table.used, 0u);
  titletab_add(&table, "AGAIN", 5);
  plain["AGAIN"].insert(5);
  check("AGAIN");
}

}  // namespace
