// Loaded OLE objects: a copy of the stored block, kept by the display
// object that holds it and freed with it; a slot that names no loaded
// object (as records of saved groups may) is never freed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interchange/oleobj.h"
#include "flowline/objrect.h"
#include "graphics/dispobj.h"

namespace {

std::vector<uint8_t> ole_record(MemHandle holder) {
  std::vector<uint8_t> record(sizeof(ToolboxOleObject), 0);
  dispobj_init_record(record.data(), static_cast<int32_t>(record.size()), oleobj_object_proc, DISPOBJ_TOOLBOX_FLAGS,
                      Rect{0, 0, 10, 10});
  std::memcpy(record.data() + offsetof(ToolboxOleObject, holder), &holder, 4);
  return record;
}

TEST(OleObject, ALoadedObjectKeepsItsBlockUntilItsDisplayObjectIsDestroyed) {
  const uint8_t stored[6] = {1, 2, 3, 4, 5, 6};
  OleObject loaded = oleobj_load_block(stored, 6);
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(oleobj_load_block(stored, 0), 0u);
  std::vector<uint8_t> record = ole_record(loaded);
  DisplayObject* object = dispobj_of(record.data());
  MemHandle block = oleobj_get_block(object);
  ASSERT_EQ(block, loaded);
  ASSERT_EQ(pmem_size(block), 6u);
  EXPECT_EQ(std::memcmp(pmem_address(block), stored, 6), 0);
  dispobj_send(object, DM_DESTROY, nullptr);
  EXPECT_EQ(oleobj_get_block(object), 0u);
  dispobj_send(object, DM_DESTROY, nullptr);  // a second destroy finds nothing to free
}

TEST(OleObject, ASlotNamingAnotherBlockIsLeftAlone) {
  MemHandle other = pmem_alloc(16, PMEM_MOVABLE);
  ASSERT_NE(other, 0u);
  std::vector<uint8_t> record = ole_record(other);
  DisplayObject* object = dispobj_of(record.data());
  EXPECT_EQ(oleobj_get_block(object), 0u);
  dispobj_send(object, DM_DESTROY, nullptr);
  oleobj_free(other);
  EXPECT_EQ(pmem_size(other), 16u);
  pmem_free(other);
}

}  // namespace
