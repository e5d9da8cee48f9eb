// The plug-in support library's building blocks: allocator, key pool,
// dictionaries, lists and the file stream.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/zoxalloc.h"
#include "media/zoxdict.h"
#include "media/zoxpool.h"
#include "media/zoxstream.h"
#include "platform/ppath.h"

namespace {

// Gives each test a fresh allocator, key pool and dictionary, so reference counts and page counts
// start from a known state.
class ZoxBlocks : public testing::Test {
 protected:
  void SetUp() override {
    allocator_ = zoxlib_allocator_new(kZoxlibPageSize, kZoxlibLargeBlock);
    pool_ = zoxlib_pool_new();
    dict_ = zoxlib_dict_new(allocator_, pool_, 4);
  }
  void TearDown() override {
    // The dictionary was built on the pool and the allocator, so it is released before them and
    // the allocator goes last.
    if (dict_) dict_->ops->Release(dict_);
    zoxlib_pool_release(pool_);
    allocator_->ops->Release(allocator_);
  }
  ZoxAllocator* allocator_ = nullptr;
  ZoxKeyPool* pool_ = nullptr;
  ZoxDictionary* dict_ = nullptr;
};

TEST_F(ZoxBlocks, AllocatorGivesZeroedBlocksAndReusesFreedOnes) {
  std::vector<uint8_t*> blocks;
  // Sizes such as 1, 3 and 17 are no multiples of 8, so the alignment of the blocks has to come
  // from the allocator's own rounding.
  for (uint32_t n : {1u, 3u, 4u, 17u, 100u, 4087u, 4088u, 5000u}) {
    auto* b = static_cast<uint8_t*>(allocator_->ops->Alloc(allocator_, n));
    ASSERT_NE(b, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u) << n;
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(b[i], 0) << n;
    // Filling the block leaves bytes other than zero behind, so a block used again without being
    // cleared would show in the later check.
    std::memset(b, 0xEE, n);
    blocks.push_back(b);
  }
  for (uint8_t* b : blocks) allocator_->ops->Free(allocator_, b);
  // Freed page blocks are joined and used again: a run of allocations that
  // fits in the freed room makes no new page.
  uint32_t pages = zoxlib_allocator_page_count(allocator_);
  // Fifty blocks of 64 bytes are 3200 bytes, well within what was just freed.
  for (int i = 0; i < 50; ++i) {
    auto* b = static_cast<uint8_t*>(allocator_->ops->Alloc(allocator_, 64));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0);
  }
  EXPECT_EQ(zoxlib_allocator_page_count(allocator_), pages);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(allocator_->ops->QueryInterface(allocator_, &kZoxIidUnknown, &out), ZOX_E_NO_INTERFACE);
}

TEST_F(ZoxBlocks, KeyPoolInternsByExactBytes) {
  // The length counts the NUL. With length 4 the same letters are a different key, because the
  // bytes compared are not the same.
  ZoxKeyEntry* a = zoxlib_pool_intern(pool_, "Date", 5);
  EXPECT_EQ(zoxlib_pool_intern(pool_, "Date", 5), a);
  EXPECT_NE(zoxlib_pool_intern(pool_, "DATE", 5), a);  // case counts
  EXPECT_NE(zoxlib_pool_intern(pool_, "Date", 4), a);  // so does the length
  std::string longest(kZoxlibMaxKey, 'k');
  EXPECT_NE(zoxlib_pool_intern(pool_, longest.data(), kZoxlibMaxKey), nullptr);
  // The limit itself is allowed and one more gives null. The string's own NUL is the extra byte,
  // so the longer request still lies within the string.
  EXPECT_EQ(zoxlib_pool_intern(pool_, longest.data(), kZoxlibMaxKey + 1), nullptr);
  // A text inside another key is a key of its own, not that key's tail.
  const char* key = zoxlib_pool_key(pool_, "FileName");
  // The text passed in already lies inside the pool, so returning it as it stands would give
  // "Name" a second address besides its own entry. Dictionaries order their entries by key address
  // and need one address for each key.
  const char* tail = zoxlib_pool_key(pool_, key + 4);
  EXPECT_STREQ(tail, "Name");
  EXPECT_NE(tail, key + 4);
  void* value = nullptr;
  // The stored value is the address of the variable that find writes into, so after the find the
  // variable must hold its own address.
  EXPECT_TRUE(zoxlib_pool_set(pool_, "C:\\X", 5, &value));
  EXPECT_TRUE(zoxlib_pool_find(pool_, "C:\\X", 5, &value));
  EXPECT_EQ(value, &value);
  // Numbers run from 1 to the count without gaps, so 0 and n + 1 both find nothing. A cache file
  // names its keys by number and is refused for a key numbered 0.
  uint32_t n = zoxlib_pool_number_all(pool_);
  EXPECT_EQ(n, pool_->count);
  for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(zoxlib_pool_by_number(pool_, i)->number, i);
  EXPECT_EQ(zoxlib_pool_by_number(pool_, n + 1), nullptr);
  EXPECT_EQ(zoxlib_pool_by_number(pool_, 0), nullptr);
}

TEST_F(ZoxBlocks, PutChecksTypeAndLength) {
  // Length 0 asks for the type's own size; stored is the length GetInfo must report after a
  // successful Put.
  struct Case {
    uint32_t type;
    uint32_t length;
    ZoxResult result;
    uint32_t stored;
  };
  const char text[] = "abcdef";
  // Text of type 9 is stored up to its NUL, so "abcdef" takes 7 bytes whether 0 or 20 is given,
  // while 3 is too small. Type 3 takes 4 bytes and refuses 2. Type 8 has no size of its own and
  // refuses 0. Types 0 and 13 lie outside the range.
  const Case cases[] = {
      {9, 0, 0, 7},  {9, 20, 0, 7},  {9, 3, ZOX_E_TOO_SMALL, 0}, {3, 0, 0, 4},  {3, 4, 0, 4},
      {3, 2, ZOX_E_TOO_SMALL, 0},   {5, 8, 0, 8}, {6, 0, 0, 1},  {7, 16, 0, 16}, {8, 0, ZOX_E_TOO_SMALL, 0},
      {8, 3, 0, 3},  {12, 0, 0, 16}, {0, 4, ZOX_E_WRONG_TYPE, 0}, {13, 4, ZOX_E_WRONG_TYPE, 0},
  };
  // Types 7 and 12 read 16 bytes, so the source must be that long.
  uint8_t data[16] = {'a', 'b', 'c', 'd', 'e', 'f', 0};
  for (const Case& c : cases) {
    const void* source = c.type == 9 ? static_cast<const void*>(text) : data;
    // All cases use one key, so each good Put also replaces a value that may have another type and
    // length.
    EXPECT_EQ(dict_->ops->Put(dict_, c.type, source, c.length, "k"), c.result) << c.type << "/" << c.length;
    if (c.result) continue;
    uint32_t type = 0, length = 0;
    ASSERT_EQ(dict_->ops->GetInfo(dict_, &type, &length, "k"), 0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(length, c.stored) << c.type << "/" << c.length;
  }
}

TEST_F(ZoxBlocks, GetAnswersMissingWrongTypeAndSmallBuffer) {
  int32_t v = 7, out = 0;
  ASSERT_EQ(zoxlib_dict_put_int(dict_, "n", v), 0);
  EXPECT_EQ(dict_->ops->Get(dict_, 3, &out, 4, "m"), ZOX_E_KEY_MISSING);
  // The buffer size is right for the stored integer; the type number alone makes this fail.
  EXPECT_EQ(dict_->ops->Get(dict_, 4, &out, 4, "n"), ZOX_E_WRONG_TYPE);
  // One byte short is refused, and only the exact size on the next line succeeds.
  EXPECT_EQ(dict_->ops->Get(dict_, 3, &out, 3, "n"), ZOX_E_TOO_SMALL);
  EXPECT_EQ(dict_->ops->Get(dict_, 3, &out, 4, "n"), 0);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(dict_->ops->Remove(dict_, "m"), ZOX_E_KEY_MISSING);
  EXPECT_EQ(dict_->ops->Remove(dict_, "n"), 0);
  // GetInfo accepts null for both results, which makes it a plain test for whether a key is there.
  EXPECT_EQ(dict_->ops->GetInfo(dict_, nullptr, nullptr, "n"), ZOX_E_KEY_MISSING);
}

TEST_F(ZoxBlocks, KeysDifferingInCaseAreTwoAndEntriesStayOrdered) {
  ASSERT_EQ(zoxlib_dict_put_int(dict_, "Key", 1), 0);
  ASSERT_EQ(zoxlib_dict_put_int(dict_, "KEY", 2), 0);
  // The third Put changes the first entry and adds none, so with the 40 keys below the count is 42
  // and not 43.
  ASSERT_EQ(zoxlib_dict_put_int(dict_, "Key", 3), 0);  // replaces
  for (int i = 0; i < 40; ++i) ASSERT_EQ(zoxlib_dict_put_int(dict_, ("k" + std::to_string(i)).c_str(), i), 0);
  uint32_t count = 0;
  dict_->ops->Count(dict_, &count);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(zoxlib_dict_get_int(dict_, "Key", 0), 3);
  EXPECT_EQ(zoxlib_dict_get_int(dict_, "KEY", 0), 2);
  // The default is -1 because 0 is a real value here, that of "k0".
  for (int i = 0; i < 40; ++i) EXPECT_EQ(zoxlib_dict_get_int(dict_, ("k" + std::to_string(i)).c_str(), -1), i);
  const char* previous = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const char* key = nullptr;
    ASSERT_EQ(dict_->ops->GetEntry(dict_, i, nullptr, nullptr, &key), 0);
    if (previous) {
      // The order is that of the key addresses in the pool, not of the text, so it may differ
      // between runs. std::less gives pointers a total order, which a plain comparison does not
      // promise.
      EXPECT_TRUE(std::less<const char*>()(previous, key));
    }
    previous = key;
  }
  // The index equal to the count is the first one past the end.
  EXPECT_EQ(dict_->ops->GetEntry(dict_, count, nullptr, nullptr, nullptr), ZOX_E_KEY_MISSING);
}

TEST_F(ZoxBlocks, ShortValuesLieInTheEntryLongOnesInABlock) {
  uint32_t date[2] = {1, 2};
  ASSERT_EQ(zoxlib_dict_put_int(dict_, "int", 5), 0);
  ASSERT_EQ(dict_->ops->Put(dict_, 5, date, 8, "date"), 0);
  ASSERT_EQ(dict_->ops->Put(dict_, 9, "abc", 0, "name"), 0);
  EXPECT_EQ(zoxlib_dict_find(dict_, "int")->block, nullptr);
  EXPECT_EQ(zoxlib_dict_find(dict_, "name")->block, nullptr);  // "abc" and its NUL fit
  // Eight bytes exceed the four an entry can hold. zoxlib_dict_value hides the difference and
  // finds the bytes in either place.
  ASSERT_NE(zoxlib_dict_find(dict_, "date")->block, nullptr);
  EXPECT_EQ(std::memcmp(zoxlib_dict_value(zoxlib_dict_find(dict_, "date")), date, 8), 0);
}

TEST_F(ZoxBlocks, ObjectValuesHoldAReference) {
  ZoxDictionary* child = nullptr;
  // The one reference belongs to the entry in dict_; the pointer handed back in child is not
  // counted. The test must therefore take its own before the entry is removed.
  ASSERT_EQ(dict_->ops->AddDictionary(dict_, &child, "child"), 0);
  EXPECT_EQ(zoxlib_dict_impl(child)->refs, 1u);
  child->ops->AddRef(child);
  // Storing the object takes a further reference: one for "child", one for the test and one for
  // "again" make 3.
  ASSERT_EQ(zoxlib_dict_put_object(dict_, ZOX_TYPE_OBJECT, "again", child), 0);
  EXPECT_EQ(zoxlib_dict_impl(child)->refs, 3u);
  // Removes only entries of the object type, so "again" goes and "child", stored as a dictionary,
  // stays: 3 becomes 2.
  zoxlib_dict_remove_type(dict_, ZOX_TYPE_OBJECT);
  EXPECT_EQ(zoxlib_dict_impl(child)->refs, 2u);
  dict_->ops->Remove(dict_, "child");
  EXPECT_EQ(zoxlib_dict_impl(child)->refs, 1u);
  void* out = nullptr;
  // A successful QueryInterface adds a reference, making 2 again, so two releases follow.
  EXPECT_EQ(child->ops->QueryInterface(child, &kZoxIidDictionary, &out), 0);
  EXPECT_EQ(out, child);
  child->ops->Release(child);
  child->ops->Release(child);
  // A released object answers through the dead table.
  uint32_t count = 0;
  EXPECT_EQ(child->ops->Count(child, &count), ZOX_E_DEAD);
}

TEST_F(ZoxBlocks, ListsWalkAndLetTheCurrentElementGo) {
  ZoxDictList* list = zoxlib_list_new(allocator_);
  ZoxListIter it{};
  // An empty list answers -1, which ends a walk before its first step.
  EXPECT_EQ(list->ops->First(list, &it), -1);
  ZoxDictionary* items[3];
  for (auto*& item : items) {
    item = zoxlib_dict_new(allocator_, pool_, 1);
    // Push puts the element at the front, so the list holds items 2, 1, 0 until Reverse turns it
    // into 0, 1, 2.
    ASSERT_EQ(list->ops->Push(list, item), 0);
  }
  EXPECT_EQ(list->ops->Push(list, items[0]), ZOX_E_ARG);  // already in a list
  list->ops->Reverse(list);
  // Starts at a value that is neither a position nor -1, so the check below proves that IndexOf
  // wrote it.
  int32_t index = -2;
  EXPECT_EQ(list->ops->IndexOf(list, items[2], &index), 0);
  EXPECT_EQ(index, 2);
  std::vector<ZoxDictionary*> seen;
  for (ZoxResult r = list->ops->First(list, &it); r == 0; r = list->ops->Next(list, &it)) {
    seen.push_back(it.current);
    // Removing the current element must not break the walk, so Next cannot rely on the links of
    // the element just removed.
    EXPECT_EQ(list->ops->Remove(list, it.current), 0);
  }
  EXPECT_EQ(seen, std::vector<ZoxDictionary*>(items, items + 3));
  EXPECT_EQ(list->ops->Remove(list, items[0]), -1);
  EXPECT_EQ(list->ops->IndexOf(list, items[0], &index), -1);
  // The walk took every element out, so the list no longer holds them and the test drops the
  // references it got on creation.
  for (auto* item : items) item->ops->Release(item);
  list->ops->Release(list);
}

class ZoxStreamTest : public ZoxBlocks {
 protected:
  // The environment variable KORVANA_HOME must name a folder before the fixture is built.
  std::string host_ = (std::filesystem::path(getenv("KORVANA_HOME")) / "stream.bin").string();
  // Made from host_, so it has to be declared after it: members are initialized in the order of
  // their declaration.
  std::string path_ = ppath_from_host(host_);
};

TEST_F(ZoxStreamTest, ModesBuffersAndErrors) {
  ASSERT_EQ(zoxlib_create_empty_file(path_.c_str()), 0);
  // The buffer of 16 bytes is much smaller than the data, so the reads and writes below have to
  // cross its edge.
  ZoxFileStream* s = zoxlib_stream_new(allocator_, path_.c_str(), 16);
  uint8_t b[64] = {};
  EXPECT_EQ(s->ops->Read(s, b, 1), ZOX_E_NOT_OPEN);
  // Mode 2 opens for writing and mode 0 for reading; the wrong operation in either gives
  // ZOX_E_MODE.
  ASSERT_EQ(s->ops->Open(s, 2), 0);
  EXPECT_EQ(s->ops->Open(s, 2), ZOX_E_ALREADY_OPEN);
  EXPECT_EQ(s->ops->Read(s, b, 1), ZOX_E_MODE);
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // Ten bytes fit in the buffer, and the 40 that follow do not. The earlier bytes must still reach
  // the file first, or the order checked below would be wrong.
  ASSERT_EQ(s->ops->Write(s, data.data(), 10), 0);
  ASSERT_EQ(s->ops->Write(s, data.data() + 10, 40), 0);  // longer than the buffer
  ASSERT_EQ(s->ops->Write(s, data.data() + 50, 50), 0);
  int64_t position = 0;
  EXPECT_EQ(s->ops->GetPosition(s, &position), 0);
  // The position counts every byte written so far, whether or not it has left the buffer.
  EXPECT_EQ(position, 100);
  // This is the first offset that does not fit a signed 32-bit number.
  EXPECT_EQ(s->ops->Seek(s, int64_t{1} << 31), ZOX_E_SEEK);
  // The stream is closed before it is opened in another mode, since a second Open on an open
  // stream is refused.
  ASSERT_EQ(s->ops->Close(s), 0);
  ASSERT_EQ(s->ops->Open(s, 0), 0);
  int64_t size = 0;
  EXPECT_EQ(s->ops->GetSize(s, &size), 0);
  EXPECT_EQ(size, 100);
  ASSERT_EQ(s->ops->Seek(s, 3), 0);
  // Reads more than the buffer holds, from an offset that is no multiple of its size. Each byte
  // equals its own offset, so 30 bytes from 3 run from 3 to 32 and leave the position at 33.
  ASSERT_EQ(s->ops->Read(s, b, 30), 0);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[29], 32);
  EXPECT_EQ(s->ops->GetPosition(s, &position), 0);
  EXPECT_EQ(position, 33);
  EXPECT_EQ(s->ops->Write(s, b, 1), ZOX_E_MODE);
  ASSERT_EQ(s->ops->Seek(s, 95), 0);
  // Five bytes from 95 end exactly at the size of 100 and succeed; only the next byte is past the
  // end.
  EXPECT_EQ(s->ops->Read(s, b, 5), 0);
  EXPECT_EQ(s->ops->Read(s, b, 1), ZOX_E_END);
  s->ops->Release(s);
  // Making a stream for a file that is not there succeeds, and the error comes from Open.
  ZoxFileStream* missing = zoxlib_stream_new(allocator_, (path_ + "x").c_str(), 16);
  EXPECT_EQ(missing->ops->Open(missing, 0), ZOX_E_IO);
  missing->ops->Release(missing);
}

}  // namespace
