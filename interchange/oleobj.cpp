// Stored OLE object blocks; see oleobj.h.
#include "interchange/oleobj.h"

#include <cstring>
#include <unordered_set>

#include "graphics/dispobj.h"
#include "graphics/groupobj.h"
#include "graphics/pigole.h"

namespace {

// Offset of the loaded object in an OLE display object's record.
constexpr int32_t kHolderAt = 98;

// The objects loaded in this run: a record's slot is freed only when it
// names one of them, since records of saved groups carry whatever the file
// held there.
std::unordered_set<MemHandle>& loaded() {
  static std::unordered_set<MemHandle> objects;
  return objects;
}

MemHandle holder_of(DisplayObject* object) {
  if (object->size < kHolderAt + 4) return 0;
  MemHandle holder;
  std::memcpy(&holder, dispobj_bytes(object) + kHolderAt, 4);
  return loaded().count(holder) ? holder : 0;
}

}  // namespace

ErrorCode oleobj_convert_block(uint8_t*, int32_t, int32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }

int32_t oleobj_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message == DM_DESTROY) {
    if (MemHandle holder = holder_of(object)) {
      oleobj_free(holder);
      std::memset(dispobj_bytes(object) + kHolderAt, 0, 4);
    }
  }
  if (message == DM_HIT) {
    // Hit anywhere in its bounds, as the toolbox's objects answer: -1 with
    // the object in the block.
    const Rect b = object->bounds;
    if (!block || block->x < b.left || block->x >= b.right || block->y < b.top || block->y >= b.bottom) return 0;
    block->pointer = object;
    return -1;
  }
  return dispobj_plain_proc(object, message, block);
}

OleObject oleobj_load_block(const uint8_t* block, int32_t size) {
  if (!block || size <= 0) return 0;
  MemHandle copy = pmem_alloc(static_cast<size_t>(size), PMEM_MOVABLE);
  if (!copy) return 0;
  std::memcpy(pmem_address(copy), block, static_cast<size_t>(size));
  loaded().insert(copy);
  return copy;
}

MemHandle oleobj_get_block(DisplayObject* object) { return object ? holder_of(object) : 0; }

void oleobj_draw(OleObject, GdiId, const Rect&) {}

void oleobj_free(OleObject object) {
  if (object && loaded().erase(object)) pmem_free(object);
}

void oleobj_reset() {}
void oleobj_close() {}

int32_t oleobj_is_inplace_active() { return 0; }

namespace {
uint32_t g_oleobj_command = 0;
uint32_t g_oleobj_command_map = 0;
}  // namespace

void oleobj_menu_command(uint32_t command, uint32_t map) {
  g_oleobj_command = command;
  g_oleobj_command_map = map;
}

uint32_t oleobj_last_menu_command(uint32_t* map) {
  if (map) *map = g_oleobj_command_map;
  return g_oleobj_command;
}

int32_t oleobj_perform_request(int32_t, int32_t, int32_t, const char*, std::string* answer) {
  if (answer) answer->clear();
  return 0;
}

void oleobj_register() {
  groupobj_register_kind(GROUPOBJ_KIND_OLE, oleobj_object_proc);
  pigole_install({oleobj_convert_block, oleobj_load_block, oleobj_draw, oleobj_free});
}
