// Chunk lists: counts and record numbers, the checksum rule, icons' content
// chunk lists (copying, storing, replacing) and lists damaged in a file.
#include "core/chunk.h"

#include <cstring>
#include <string>

#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/set.h"
#include "model/node.h"
#include "ndtest_util.h"

namespace {

// Each test starts with world 3 open in a new file. The helpers write and read chunks as text and
// release each chunk they have used, so the tests compare plain strings.
class ChunkTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(3, "chunks.kvp"), 0);
  }
  ErrorCode write(MemHandle list, int32_t n, const std::string& data) {
    MemHandle block = mem32_new_copy(data.data(), static_cast<int32_t>(data.size()));
    ErrorCode error = chunk_write_chunk(list, n, block, static_cast<int32_t>(data.size()));
    // A failed write leaves the block with the caller, which must free it; after a successful one
    // the block belongs to the list and is released through it.
    if (error) {
      pmem_free(block);
    } else {
      chunk_release(list, n);
    }
    return error;
  }
  std::string read(MemHandle list, int32_t n) {
    MemHandle block = chunk_load(list, n);
    // A visible marker keeps a chunk that is not there from passing for an empty one.
    if (!block) return "<none>";
    // The bytes are copied out before the release, after which the block's address may no longer
    // hold.
    std::string out(static_cast<const char*>(pmem_address(block)), static_cast<size_t>(chunk_size(list, n)));
    chunk_release(list, n);
    return out;
  }
};

TEST_F(ChunkTest, CountsEntriesAndNumbers) {
  MemHandle list = chunk_new_list(3);
  ASSERT_TRUE(list);
  // Entry 1 is the owner, with the world in its upper half: 3 << 16 is 0x30000. Chunk n has its
  // record number in entry n + 1.
  EXPECT_EQ(set_get_long(list, 1), 0x30000);
  EXPECT_EQ(chunk_count(list), 0);
  // An empty list takes 8 bytes: the count and the owner, 4 each.
  EXPECT_EQ(chunk_list_size(list), 8);
  // Asked for before the write, because the write uses this number up.
  uint16_t expected = record_find_free_number(ndworld_key(3, 2));
  ASSERT_EQ(write(list, 1, "first chunk"), 0);
  EXPECT_EQ(chunk_count(list), 1);
  EXPECT_EQ(set_get_long(list, 2), expected);
  // Chunk 3 of a list with one chunk: chunk 2 stays without a record.
  ASSERT_EQ(write(list, 3, "third"), 0);
  EXPECT_EQ(chunk_count(list), 3);
  EXPECT_EQ(set_get_long(list, 3), 0);
  EXPECT_EQ(chunk_size(list, 2), 0);
  EXPECT_EQ(chunk_load(list, 2), 0u);
  // The lengths of "first chunk" and "third"; the chunk without a record adds nothing.
  EXPECT_EQ(chunk_total_size(list), 11 + 5);
  EXPECT_EQ(read(list, 3), "third");
  // Rewriting keeps the record number.
  int32_t number = set_get_long(list, 2);
  ASSERT_EQ(write(list, 1, "rewritten"), 0);
  EXPECT_EQ(set_get_long(list, 2), number);
  int32_t size = 0;
  MemHandle copy = chunk_take_copy(list, 1, &size);
  ASSERT_TRUE(copy);
  EXPECT_EQ(size, 9);
  pmem_free(copy);

  chunk_delete_all(list);
  // Deleting the chunks keeps the list and its owner usable, but the record itself must be gone
  // from the directory, as the lookup below shows.
  EXPECT_EQ(chunk_count(list), 0);
  EXPECT_EQ(chunk_get_owner(list), 0x30000);
  RecordDirEntry entry{};
  EXPECT_EQ(rmdir_get_entry(ndworld_key(3, static_cast<uint16_t>(number)), &entry, nullptr), 0);
  chunk_free_list(list);
}

TEST_F(ChunkTest, ChecksumCountsWholeWordsBeforeTheLastByte) {
  MemHandle list = chunk_new_list(3);
  // The last byte is left out before dividing by 4: 8 bytes give 7 / 4 = 1 word, 9 give 2 and 4
  // give none. The lengths are passed explicitly because the data holds zero bytes, which would
  // end a plain literal.
  ASSERT_EQ(write(list, 1, std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8)), 0);  // one word
  EXPECT_EQ(chunk_checksum(list), 1u);
  ASSERT_EQ(write(list, 2, std::string("\x10\x00\x00\x00\x20\x00\x00\x00\x05", 9)), 0);  // two words
  EXPECT_EQ(chunk_checksum(list), 1u + 0x10 + 0x20);
  ASSERT_EQ(write(list, 3, "abcd"), 0);  // 4 bytes: nothing
  EXPECT_EQ(chunk_checksum(list), 1u + 0x10 + 0x20);
  // The owner entry's low half is read as a record number too.
  NodeId owner = ndworld_node(3, set_get_long(list, 2));
  chunk_set_owner(list, static_cast<int32_t>(owner));
  EXPECT_EQ(chunk_checksum(list), 2u * 1 + 0x10 + 0x20);
  EXPECT_EQ(chunk_checksum(0), 0u);
  chunk_free_list(list);
}

TEST_F(ChunkTest, IconsOwnTheirChunkLists) {
  NodeId sound = node_create(3, NODE_SOUND, "Sound", 0);
  ASSERT_NE(sound, 0u);
  EXPECT_EQ(ndchunk_get_list(sound), 0u);
  MemHandle list = ndchunk_new_list(3);
  ASSERT_EQ(write(list, 1, "header"), 0);
  ASSERT_EQ(write(list, 2, "samples"), 0);
  ASSERT_EQ(ndchunk_attach_list(sound, list, 0), 0);
  EXPECT_EQ(ndchunk_count_chunks(sound), 2);
  EXPECT_EQ(ndchunk_total_size(sound), 13);

  MemHandle again = ndchunk_get_list(sound);
  ASSERT_TRUE(again);
  // Attaching replaced the bare world owner, 0x30000, with the icon's own id.
  EXPECT_EQ(chunk_get_owner(again), static_cast<int32_t>(sound));
  EXPECT_EQ(read(again, 2), "samples");
  MemHandle block = 0;
  int32_t size = 0;
  ASSERT_EQ(ndchunk_take_chunk(again, 1, &block, &size), 0);
  EXPECT_EQ(size, 6);
  pmem_free(block);

  // Copying to an icon of another world gives it records of its own.
  ASSERT_EQ(create(4, "other.kvp"), 0);
  NodeId target = node_create(4, NODE_SOUND, "Copy", 0);
  ASSERT_EQ(ndchunk_copy_chunks(sound, target), 0);
  MemHandle copied = ndchunk_get_list(target);
  ASSERT_TRUE(copied);
  // The upper half of the owner is the world, so the copy belongs to world 4 and not to the
  // source's world 3.
  EXPECT_EQ(chunk_get_owner(copied) >> 16, 4);
  EXPECT_EQ(read(copied, 1), "header");
  EXPECT_EQ(read(copied, 2), "samples");
  ndchunk_release_list(copied, 0);

  // A list stored without chunks removes property 35.
  chunk_delete_all(again);
  // The 1 asks for the list to be stored as it is released, so the removal of its chunks reaches
  // the icon.
  ASSERT_EQ(ndchunk_release_list(again, 1), 0);
  uint32_t plist_size = 0;
  EXPECT_EQ(mgroup_find(ndgroup_get_plist_ptr(sound, &plist_size), plist_size, NODE_PROP_CHUNKS), nullptr);

  // Replacing deletes the old chunks; without a new list, the property goes too.
  MemHandle copy_list = ndchunk_get_list(target);
  // The record number is noted while the list can still be read; after the replacement it is
  // needed to check that the record was deleted.
  int32_t number = set_get_long(copy_list, 2);
  chunk_free_list(copy_list);
  ASSERT_EQ(ndchunk_attach_list(target, 0, 1), 0);
  EXPECT_EQ(ndchunk_get_list(target), 0u);
  RecordDirEntry entry{};
  EXPECT_EQ(rmdir_get_entry(ndworld_key(4, static_cast<uint16_t>(number)), &entry, nullptr), 0);
}

TEST_F(ChunkTest, AListWhoseLengthDisagreesWithItsCountIsRefused) {
  NodeId movie = node_create(3, NODE_MOVIE, "", 0);
  // The values are little-endian longs: count, owner 0x30000, then record numbers. The first two
  // rows hold 12 bytes, which fits a count of 2 only; counts of 5 and 1 would need 24 and 8 bytes.
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"count larger than the value", std::string("\x05\x00\x00\x00\x00\x00\x03\x00\x07\x00\x00\x00", 12)},
      {"count smaller than the value", std::string("\x01\x00\x00\x00\x00\x00\x03\x00\x07\x00\x00\x00", 12)},
      {"count zero", std::string("\x00\x00\x00\x00", 4)},
      {"too short for a count", std::string("\x01", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written as a raw property, bypassing the chunk functions, so that the count and the length
    // can disagree as in a damaged file.
    ASSERT_EQ(ndgroup_set_prop(movie, NODE_PROP_CHUNKS, c.value.data(), static_cast<uint32_t>(c.value.size())), 0);
    EXPECT_EQ(ndchunk_get_list(movie), 0u);
    // A refused list counts as no chunks, so callers see the same answer as for an icon without
    // any.
    EXPECT_EQ(ndchunk_count_chunks(movie), 0);
  }
}

}  // namespace
