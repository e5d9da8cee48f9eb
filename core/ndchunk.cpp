// Content chunk lists of icons over their property 35.
#include "core/ndchunk.h"

#include <cstring>

#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/set.h"

namespace {

constexpr uint32_t kSetStep = 128;  // LongKeySet blocks grow in these steps

}  // namespace

MemHandle ndchunk_new_list(int32_t world) { return chunk_new_list(world); }

MemHandle ndchunk_get_list(NodeId node) {
  uint32_t size = 0;
  const uint8_t* plist = ndgroup_get_plist_ptr(node, &size);
  const uint8_t* entry = mgroup_find(plist, size, NODE_PROP_CHUNKS);
  if (!entry) return 0;
  // An entry is a 2-byte tag, a 2-byte length with the low byte first, then the value.
  uint16_t length = static_cast<uint16_t>(entry[2] | entry[3] << 8);
  const uint8_t* value = entry + 4;
  // A value shorter than 2 bytes cannot hold a count; it gets 0 and is refused as damaged below.
  uint32_t count = length >= 2 ? static_cast<uint32_t>(value[0] | value[1] << 8) : 0;
  // A count of 3 needs exactly 16 bytes. A list that passes cannot claim more entries than its
  // value holds.
  if (count < 1 || length != 4 + 4 * count) {
    record_set_last_error(ERR_FILE_DAMAGED);
    return 0;
  }
  // Rounds up to whole steps: 16 bytes take a block of 128, 132 bytes one of 256. The bytes after
  // the value stay zero.
  uint32_t block_size = (length + kSetStep - 1) / kSetStep * kSetStep;
  MemHandle list = mem32_alloc(static_cast<int32_t>(block_size), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!list) return 0;
  std::memcpy(pmem_address(list), value, length);
  // ndchunk_release_list writes the list back to the node recorded here.
  chunk_set_owner(list, static_cast<int32_t>(node));
  return list;
}

// The list is used up on every path, even when storing fails, so the caller must not use or free
// it afterwards.
ErrorCode ndchunk_attach_list(NodeId node, MemHandle list, int32_t replace) {
  if (ndworld_node_index(node) == 0) {
    if (list) {
      chunk_delete_all(list);
      chunk_free_list(list);
    }
    return 0;
  }
  // The previous chunks are found through property 35, so this must come before the new list
  // overwrites it.
  if (replace) {
    if (MemHandle old = ndchunk_get_list(node)) {
      chunk_delete_all(old);
      chunk_free_list(old);
    }
  }
  ErrorCode error = 0;
  if (list && chunk_count(list) > 0) {
    chunk_set_owner(list, static_cast<int32_t>(node));
    error = ndgroup_set_prop_hand(node, NODE_PROP_CHUNKS, list, static_cast<uint32_t>(chunk_list_size(list)));
  } else if (replace) {
    // The previous chunks are gone: the property must not name them.
    error = ndgroup_delete_prop(node, NODE_PROP_CHUNKS);
  }
  if (list) chunk_free_list(list);
  return error;
}

// The list is freed even when writing it back fails. With store, its owner must already be the
// node that is to receive it.
ErrorCode ndchunk_release_list(MemHandle list, int32_t store) {
  if (!list) return 0;
  ErrorCode error = 0;
  if (store) {
    NodeId owner = static_cast<NodeId>(chunk_get_owner(list));
    if (chunk_count(list) > 0) {
      error = ndgroup_set_prop_hand(owner, NODE_PROP_CHUNKS, list, static_cast<uint32_t>(chunk_list_size(list)));
    } else {
      error = ndgroup_delete_prop(owner, NODE_PROP_CHUNKS);
    }
  }
  chunk_free_list(list);
  return error;
}

void ndchunk_delete_chunks(MemHandle list) { chunk_delete_all(list); }

// Works on a temporary list made from the property, so a damaged property counts the same as a
// missing one.
int32_t ndchunk_count_chunks(NodeId node) {
  MemHandle list = ndchunk_get_list(node);
  int32_t count = chunk_count(list);
  chunk_free_list(list);
  return count;
}

int32_t ndchunk_count(MemHandle list) { return chunk_count(list); }

int32_t ndchunk_total_size(NodeId node) {
  MemHandle list = ndchunk_get_list(node);
  int32_t total = chunk_total_size(list);
  chunk_free_list(list);
  return total;
}

int32_t ndchunk_chunk_size(MemHandle list, int32_t n) { return chunk_size(list, n); }

MemHandle ndchunk_load_chunk(MemHandle list, int32_t n) { return chunk_load(list, n); }

ErrorCode ndchunk_take_chunk(MemHandle list, int32_t n, MemHandle* block, int32_t* size) {
  *block = chunk_take_copy(list, n, size);
  return *block ? 0 : ERR_OUT_OF_MEMORY;
}

void ndchunk_release_chunk(MemHandle list, int32_t n) { chunk_release(list, n); }

void ndchunk_purge_chunk(MemHandle list, int32_t n) { chunk_purge(list, n); }

ErrorCode ndchunk_write_chunk(MemHandle list, int32_t n, MemHandle block, int32_t length) {
  return chunk_write_chunk(list, n, block, length);
}

// A source whose list is missing or unreadable gives 0 and leaves the target as it was.
ErrorCode ndchunk_copy_chunks(NodeId source, NodeId target) {
  MemHandle list = ndchunk_get_list(source);
  if (!list) return 0;
  MemHandle copy = 0;
  ErrorCode error = chunk_copy_list(list, ndworld_node_world(target), &copy);
  chunk_free_list(list);
  // A failed copy leaves the target without property 35, whatever it held before; the error
  // returned is the copy's, not the removal's.
  if (error) {
    ndgroup_delete_prop(target, NODE_PROP_CHUNKS);
    return error;
  }
  // Without replace, the target's property is overwritten and the chunks it named before are not
  // deleted.
  return copy ? ndchunk_attach_list(target, copy, 0) : 0;
}
