// Word sets: word keys, the three stored forms with their sizes, every key
// of sets of many sizes found again, and sets read from records checked
// before use.
#include "model/imidxapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

namespace {

// Builds word sets through a malloc-backed builder and tests their stored bytes: the size and
// header of each form, membership of each stored key, and refusal of malformed records. Most tests
// go through build, which turns a set of keys into a byte vector that the size, check and lookup
// calls then read. Only the duplicate-word test drives the builder itself, because it needs the
// builder's count before finishing.
void* allocate(size_t bytes) { return std::malloc(bytes); }
void release(void* block) { std::free(block); }

std::vector<uint8_t> build(const std::set<uint32_t>& keys) {
  WordSetBuilder* builder = imidx_new_set(allocate, release);
  EXPECT_NE(builder, nullptr);
  // std::set hands the keys over ascending and without duplicates, so repeated input is covered
  // only by WordsAddedTwiceCountOnce.
  for (uint32_t key : keys) EXPECT_EQ(imidx_add_key(builder, key), IMIDX_OK);
  uint8_t* set = nullptr;
  uint16_t length = 0;
  EXPECT_EQ(imidx_finish_set(builder, &set, &length), IMIDX_OK);
  // An empty set reports length 0 yet still occupies 3 bytes, so those are copied instead of
  // nothing.
  std::vector<uint8_t> bytes(set, set + (length == 0 ? 3 : length));
  std::free(set);
  return bytes;
}

// Sets are searched by key, so a changed hash would make words miss in sets built with the former
// one; these fixed values pin it.
TEST(ImidxTest, WordKeys) {
  struct Case {
    const char* word;
    uint32_t key;
  };
  const Case cases[] = {
      {"a", 0x51565754}, {"ab", 0x359e86da}, {"hope", 0xc65651f2}, {"run", 0x6ca1ee0d}, {"caress", 0xe13d9814},
  };
  for (const Case& c : cases) EXPECT_EQ(imidx_word_key(c.word), c.key) << c.word;
}

TEST(ImidxTest, FormsAndSizes) {
  struct Case {
    uint32_t keys;
    bool bitmap;
    uint16_t length;  // 0: the empty set
  };
  const Case cases[] = {
      {0, false, 0},
      {1, true, 62509},
      {2, false, 31266},
      {589, false, static_cast<uint16_t>(imidx_params(589).coded_bytes + 3)},
      {590, true, 62509},  // coded parameters would cover only keys below 498624
      {14706, true, 62509},
  };
  for (const Case& c : cases) {
    std::set<uint32_t> keys;
    for (uint32_t i = 0; i < c.keys; ++i) keys.insert(i * 7);
    std::vector<uint8_t> set = build(keys);
    EXPECT_EQ(imidx_set_size(set.data()), c.length) << c.keys;
    EXPECT_EQ(set.size(), c.length == 0 ? 3u : c.length) << c.keys;
    EXPECT_TRUE(imidx_check_set(set.data(), set.size())) << c.keys;
    // The empty set has only bytes 0 to 2, so reading the count in bytes 3 and 4 would run past
    // the vector.
    if (c.keys == 0) continue;
    EXPECT_EQ((set[2] & 0x80) != 0, c.bitmap) << c.keys;
    // The count is 23 bits, high byte first, below the form flag: 14706 is 0x3972, giving 0x80,
    // 0x39, 0x72 in the bitmap form.
    EXPECT_EQ((static_cast<uint32_t>(set[2] & 0x7F) << 16) | (set[3] << 8) | set[4], c.keys) << c.keys;
  }
}

TEST(ImidxTest, EveryKeyOfASetIsFoundAndNoOther) {
  std::mt19937 random(7);
  for (uint32_t n : {1u, 2u, 3u, 100u, 588u, 589u, 590u, 1000u, 5000u, 14705u}) {
    std::set<uint32_t> keys{IMIDX_MODULUS - 1, 0};  // both ends of the key range
    while (keys.size() < n) keys.insert(random() % IMIDX_MODULUS);
    // The two end keys already exceed a size of 1, so this case is replaced by the top key alone.
    if (n == 1) keys = {IMIDX_MODULUS - 1};
    std::vector<uint8_t> set = build(keys);
    ASSERT_TRUE(imidx_check_set(set.data(), set.size())) << n;
    int missing = 0;
    for (uint32_t key : keys) missing += imidx_contains_key(set.data(), key) != IMIDX_PRESENT;
    EXPECT_EQ(missing, 0) << n << " keys";
    for (int probe = 0; probe < 2000; ++probe) {
      uint32_t key = random();
      // Probes are full 32-bit values and a lookup must reduce them first: IMIDX_MODULUS itself
      // counts as key 0.
      int expected = keys.count(key % IMIDX_MODULUS) != 0 ? IMIDX_PRESENT : IMIDX_ABSENT;
      ASSERT_EQ(imidx_contains_key(set.data(), key), expected) << n << " keys, probe " << key;
    }
  }
}

TEST(ImidxTest, WordsAddedTwiceCountOnce) {
  WordSetBuilder* builder = imidx_new_set(allocate, release);
  ASSERT_NE(builder, nullptr);
  for (const char* word : {"hope", "run", "hope"}) ASSERT_EQ(imidx_add_word(builder, word), IMIDX_OK);
  EXPECT_EQ(builder->count, 2u);
  uint8_t* set = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(imidx_finish_set(builder, &set, &length), IMIDX_OK);
  EXPECT_EQ(imidx_contains_word(set, "hope"), IMIDX_PRESENT);
  EXPECT_EQ(imidx_contains_word(set, "run"), IMIDX_PRESENT);
  EXPECT_EQ(imidx_contains_word(set, "walk"), IMIDX_ABSENT);
  std::free(set);
}

TEST(ImidxTest, SetsFromRecordsAreCheckedBeforeUse) {
  // Three keys give the coded form, one key the bitmap and none the 3-byte empty set, so each form
  // is checked.
  std::vector<uint8_t> coded = build({5, 900, 400000});
  std::vector<uint8_t> bitmap = build({5});
  std::vector<uint8_t> empty = build({});
  EXPECT_TRUE(imidx_check_set(coded.data(), coded.size()));
  EXPECT_TRUE(imidx_check_set(bitmap.data(), bitmap.size()));
  EXPECT_TRUE(imidx_check_set(empty.data(), empty.size()));
  EXPECT_FALSE(imidx_check_set(coded.data(), coded.size() - 1));    // record shorter than the set
  EXPECT_FALSE(imidx_check_set(bitmap.data(), bitmap.size() - 1));
  EXPECT_FALSE(imidx_check_set(empty.data(), 2));
  std::vector<uint8_t> wrong_count = coded;
  wrong_count[4] = 2;  // the length no longer fits the count
  EXPECT_FALSE(imidx_check_set(wrong_count.data(), wrong_count.size()));
  std::vector<uint8_t> no_count = coded;
  no_count[4] = 0;
  EXPECT_FALSE(imidx_check_set(no_count.data(), no_count.size()));
  std::vector<uint8_t> flagged = coded;
  flagged[2] |= 0x80;  // claims the bitmap form at the coded length
  EXPECT_FALSE(imidx_check_set(flagged.data(), flagged.size()));
  // Corrupt counts never lead a lookup out of the set.
  std::vector<uint8_t> ones = coded;
  // Starting at byte 5 keeps the length, flag and count valid, so only the data behind them is
  // corrupt.
  for (size_t i = 5; i < ones.size(); ++i) ones[i] = 0xFF;
  for (uint32_t key : {5u, 900u, 400000u, 499999u}) {
    int answer = imidx_contains_key(ones.data(), key);
    // With corrupt data either answer will do, even for the three stored keys; the lookup just has
    // to end with one of them.
    EXPECT_TRUE(answer == IMIDX_PRESENT || answer == IMIDX_ABSENT);
  }
}

}  // namespace
