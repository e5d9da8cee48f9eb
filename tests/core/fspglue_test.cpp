// The flat entry points: null and memory specs, type codes, copying and
// assigning specs.
#include "core/fspglue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/fspec.h"
#include "platform/pmem.h"

namespace {

std::string full_path(SpecRoot* spec) {
  char buffer[128];
  return fspglue_get_full_path(spec, buffer, sizeof buffer) == 0 ? buffer : "<none>";
}

}  // namespace

TEST(FspglueTest, NullSpecsAreAnsweredByTheRules) {
  char buffer[16] = "x";
  // The outputs start non-zero, so the checks below can see that a failed getter clears the handle
  // and the type code.
  MemHandle block = 1;
  int32_t size = 1;
  TypeCode code = 1;
  // Setters and dispatching getters: 8004.
  EXPECT_EQ(fspglue_set_raw_path(nullptr, "a"), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_set_folder(nullptr, "a"), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_set_folder_handle(nullptr, 0), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_get_folder(nullptr, buffer, 16), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_get_folder_handle(nullptr, &block, &size), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(fspglue_get_drive_root(nullptr, buffer, 16), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_set_file_name(nullptr, "a"), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_get_file_name(nullptr, buffer, 16), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_get_base_name(nullptr, buffer, 16), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_set_extension(nullptr, 0), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_get_extension(nullptr, &code), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(fspglue_set_file_type(nullptr, 0), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_set_spec_from_list(nullptr, nullptr, nullptr), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_set_memory_block(nullptr, 0, 0, 0), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_refresh_long_names(nullptr), ERR_NULL_FILE_SPEC);
  // Full and short paths: 2.
  EXPECT_EQ(fspglue_get_full_path(nullptr, buffer, 16), 2);
  EXPECT_EQ(fspglue_get_short_path(nullptr, buffer, 16), 2);
  // Questions: 0.
  EXPECT_EQ(fspglue_same_file(nullptr, nullptr), 0);
  // Without a first spec the answer is 0 even here, although a real disk spec without a folder
  // answers 1 to a null second one.
  EXPECT_EQ(fspglue_same_folder(nullptr, nullptr), 0);
  EXPECT_EQ(fspglue_same_name(nullptr, nullptr), 0);
  EXPECT_EQ(fspglue_same_extension(nullptr, nullptr), 0);
  EXPECT_EQ(fspglue_has_drive(nullptr), 0);
  EXPECT_EQ(fspglue_root_length(nullptr), 0);
  EXPECT_EQ(fspglue_is_memory_spec(nullptr), 0);
  EXPECT_EQ(fspglue_free_disk_bytes(nullptr), 0);
  EXPECT_EQ(fspglue_cluster_bytes(nullptr), 0);
  EXPECT_EQ(fspglue_name_fits_volume(nullptr), 0);
  // Also the answer for a valid spec, so the result does not tell whether a drive was set.
  EXPECT_EQ(fspglue_set_drive(nullptr, 'C'), 0);
  EXPECT_EQ(fspglue_spec_list_set_primary(nullptr, nullptr), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_spec_list_to_block(nullptr, &size), 0u);
  EXPECT_EQ(fspglue_copy_spec(nullptr), nullptr);
  EXPECT_EQ(fspglue_free_spec(nullptr), 0);
  EXPECT_EQ(fspglue_free_spec_list(nullptr), 0);
}

TEST(FspglueTest, MemorySpecs) {
  // Has no fixture to do it, so it starts the manager itself, before the block count is taken.
  ASSERT_EQ(fspglue_init_manager(), 1);
  size_t live = pmem_live_blocks();
  MemHandle block = pmem_alloc(16, PMEM_MOVABLE | PMEM_ZEROINIT);
  std::memcpy(pmem_address(block), "bytes", 6);
  // The length of 6 includes the zero after "bytes". The capacity is handed back as given; it is
  // not held to the 16 bytes the block was allocated with.
  SpecRoot* memory = fspglue_new_memory_spec(block, 6, 1024);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(fspglue_is_memory_spec(memory), 1);
  MemHandle got = 0;
  int32_t length = 0, capacity = 0;
  ASSERT_EQ(fspglue_get_memory_block(memory, &got, &length, &capacity), 0);
  // The same handle, not a duplicate: the spec refers to the caller's block, which the test frees
  // itself at the end.
  EXPECT_EQ(got, block);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(capacity, 1024);
  // Operations of disk specs answer a memory spec as they answer none.
  EXPECT_EQ(fspglue_set_folder(memory, "C:\\"), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(fspglue_get_full_path(memory, nullptr, 0), 2);
  EXPECT_EQ(fspglue_name_fits_volume(memory), 1);  // no name to fit

  SpecRoot* copy = fspglue_copy_spec(memory);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(fspglue_get_memory_block(copy, &got, &length, &capacity), 0);
  EXPECT_NE(got, block);  // a duplicate of the block
  EXPECT_STREQ(static_cast<const char*>(pmem_address(got)), "bytes");
  EXPECT_EQ(length, 6);
  // Freeing a memory spec does not free its block, so the duplicate must be freed here, before the
  // next fspglue_get_memory_block overwrites the only handle to it.
  pmem_free(got);

  SpecRoot* disk = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path("C:\\d\\f.txt", &disk), 0);
  // Answers 1 for assigned and 0 for not, the reverse of the error codes, where 0 is success.
  EXPECT_EQ(fspglue_assign_spec(memory, disk), 0);  // between kinds: unchanged
  ASSERT_EQ(fspglue_get_memory_block(memory, &got, &length, &capacity), 0);
  EXPECT_EQ(got, block);
  EXPECT_EQ(fspglue_set_memory_block(disk, 0, 0, 0), ERR_NULL_FILE_SPEC);

  SpecRoot* other = fspglue_new_spec();
  EXPECT_EQ(fspglue_assign_spec(other, disk), 1);
  EXPECT_EQ(full_path(other), "C:\\d\\f.txt");
  EXPECT_EQ(fspglue_same_file(other, disk), 1);
  SpecRoot* disk_copy = fspglue_copy_spec(disk);
  EXPECT_EQ(fspglue_same_file(disk_copy, disk), 1);
  // Answers the value that was set rather than an error code.
  EXPECT_EQ(fspglue_set_option(disk_copy, 77), 77u);
  EXPECT_EQ(static_cast<DiskFileSpec*>(disk_copy)->option_word, 77u);
  EXPECT_EQ(fspglue_set_drive(disk_copy, 'Q'), 0);
  // Setting the drive replaces the whole path: folder and name are gone, not moved to Q:.
  EXPECT_EQ(full_path(disk_copy), "Q:");

  for (SpecRoot* s : {memory, copy, disk, other, disk_copy}) fspglue_free_spec(s);
  pmem_free(block);
  // Balances only if the specs release their paths and leave the memory blocks to the two
  // pmem_free calls.
  EXPECT_EQ(pmem_live_blocks(), live);
}

TEST(FspglueTest, TypeCodes) {
  TypeCode out = 0;
  // The first character goes into the lowest byte: 'k' 6B, 'v' 76, '3' 33. The fourth character is
  // dropped here, while fspglue_upper_type_code keeps four.
  EXPECT_EQ(fspglue_pack_type_code(&out, "kv3x"), 0x0033766Bu);  // 'k' 'v' '3' and a zero
  EXPECT_EQ(out, 0x0033766Bu);
  EXPECT_EQ(fspglue_pack_type_code(nullptr, "a"), 0x61u);
  EXPECT_EQ(fspglue_pack_type_code(nullptr, ""), 0u);
  EXPECT_EQ(fspglue_upper_type_code("jpeg"), 0x4745504Au);  // "JPEG"
  EXPECT_EQ(fspglue_upper_type_code("wav"), 0x00564157u);
  EXPECT_EQ(fspglue_upper_type_code(""), 0u);
  // A four-character code sets a four-character extension.
  SpecRoot* spec = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path("C:\\a\\pic.bmp", &spec), 0);
  // This code has no zero byte to end it, so the setter must stop after four characters by itself.
  // fspglue_get_extension gives back three at most.
  ASSERT_EQ(fspglue_set_extension(spec, fspglue_upper_type_code("jpeg")), 0);
  EXPECT_EQ(full_path(spec), "C:\\a\\pic.JPEG");
  fspglue_free_spec(spec);
}
