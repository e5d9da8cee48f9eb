// The jump-return stack and the resume file; see jmpstk.h.
#include "engine/jmpstk.h"

#include <cstring>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mgroup.h"

namespace {

// Keeps a last-in, first-out list of places to return to as one memory block, and writes, checks
// and reads that block as a file. Push builds an entry and stores it under the next depth's tag;
// pop turns the top entry back into names and removes it. Push, pop, save and load share this one
// handle, where 0 means that no stack exists. Loading swaps the handle only after the file's block
// has passed the check, while peeking reads a block of its own and leaves the handle alone.
MemHandle g_jmpstk = 0;

uint16_t jmpstk_entry_tag(int32_t n) { return static_cast<uint16_t>(JMPSTK_TAG_ENTRY + n); }

// The depth stored in a block, 0 when absent or not 2 bytes.
int32_t jmpstk_block_depth(const uint8_t* data, uint32_t size) {
  // A value of another size is read as depth 0, not as part of a number. A caller that must tell a
  // missing depth from a stored 0 has to test the length itself, as jmpstk_check_block does.
  if (mgroup_value_length(data, size, JMPSTK_TAG_DEPTH) != 2) return 0;
  uint16_t depth = 0;
  mgroup_get_value(data, size, JMPSTK_TAG_DEPTH, &depth, sizeof depth);
  return depth;
}

// A file-spec list stored as one value of an entry, as a spec list block.
MemHandle jmpstk_list_block(SpecRoot* spec, int32_t* size) {
  FileSpecList* list = fspglue_new_spec_list();
  if (!list) return 0;
  MemHandle block = 0;
  // The list only serves to get the stored form and is freed either way. The caller owns the
  // returned block; 0 means that a step failed.
  if (fspglue_spec_list_set_primary(list, spec) == 0) block = fspglue_spec_list_to_block(list, size);
  fspglue_free_spec_list(list);
  return block;
}

// A new file name from an entry's stored list; null when it cannot be made.
SpecRoot* jmpstk_spec_from(const uint8_t* entry, uint32_t size, uint16_t tag) {
  const MemHandle block = mgroup_get_handle(entry, size, tag);
  // The lookup has two failure answers, and neither is a block that may be measured or freed.
  if (block == 0 || block == MGROUP_NO_MEMORY) return nullptr;
  SpecRoot* spec = nullptr;
  if (FileSpecList* list = fspglue_spec_list_from_block(block, static_cast<int32_t>(pmem_size(block)))) {
    int32_t changed = 0;
    if (fspglue_new_spec_from_list(list, &spec, &changed) != 0) spec = nullptr;
    fspglue_free_spec_list(list);
  }
  pmem_free(block);
  return spec;
}

// Tries the same conversion as jmpstk_spec_from but stops at the list, so it shows that the stored
// bytes load without making a file name. A missing or empty value fails.
bool jmpstk_list_loads(const uint8_t* entry, uint32_t size, uint16_t tag) {
  if (mgroup_value_length(entry, size, tag) == 0) return false;
  const MemHandle block = mgroup_get_handle(entry, size, tag);
  if (block == 0 || block == MGROUP_NO_MEMORY) return false;
  FileSpecList* list = fspglue_spec_list_from_block(block, static_cast<int32_t>(pmem_size(block)));
  pmem_free(block);
  if (!list) return false;
  fspglue_free_spec_list(list);
  return true;
}

bool jmpstk_entry_checks(const uint8_t* entry, uint32_t size) {
  if (!mgroup_end(entry, size)) return false;
  if (!jmpstk_list_loads(entry, size, JMPSTK_ENTRY_PIECE)) return false;
  if (!jmpstk_list_loads(entry, size, JMPSTK_ENTRY_RECORDS)) return false;
  const uint8_t* text = mgroup_find(entry, size, JMPSTK_ENTRY_VARIABLES);
  if (!text) return true;
  const uint16_t length = mgroup_value_length(entry, size, JMPSTK_ENTRY_VARIABLES);
  // The NUL must lie inside the stored value and within its first 400 bytes: a 500-byte value
  // whose first NUL is at index 450 is refused, one with it at index 399 passes. The value itself
  // starts 4 bytes past what mgroup_find returns.
  const auto limit = static_cast<uint16_t>(length < JMPSTK_TEXT_SIZE ? length : JMPSTK_TEXT_SIZE);
  return std::memchr(text + 4, 0, limit) != nullptr;
}

// The whole of a file into a new block; 0 when missing, empty or short.
MemHandle jmpstk_read_file(SpecRoot* spec, uint32_t* size) {
  OpenFileRef file = fs_open_file(spec, FS_MODE_READ);
  if (file.handle == 0 && file.kind == 0) return 0;
  const int32_t length = fs_get_open_size(file);
  MemHandle block = 0;
  // The length is bounded before anything is allocated; a file of 0 bytes or above the limit
  // leaves the block 0.
  if (length > 0 && static_cast<uint32_t>(length) <= MGROUP_MAX_BLOCK) {
    block = pmem_alloc(static_cast<size_t>(length), 0);
    // A short read gives the block back. A failed allocation matches neither branch and reaches
    // the close with the block still 0, so *size is set only together with a block.
    if (block && fs_read_at(file, pmem_lock(block), length, 0, 0) != length) {
      pmem_unlock(block);
      pmem_free(block);
      block = 0;
    } else if (block) {
      pmem_unlock(block);
      *size = static_cast<uint32_t>(length);
    }
  }
  fs_close_file(file);
  return block;
}

// A checked block of the file, 0 when there is none.
MemHandle jmpstk_read_checked(SpecRoot* spec) {
  uint32_t size = 0;
  const MemHandle block = jmpstk_read_file(spec, &size);
  if (!block) return 0;
  if (!jmpstk_check_block(static_cast<const uint8_t*>(pmem_address(block)), size)) {
    pmem_free(block);
    return 0;
  }
  return block;
}

}  // namespace

int32_t jmpstk_check_block(const uint8_t* data, uint32_t size) {
  if (!data || !mgroup_end(data, size)) return 0;
  const int32_t depth = jmpstk_block_depth(data, size);
  // A stored depth of 0 is valid, but jmpstk_block_depth also answers 0 for a missing one, so the
  // length decides here.
  if (mgroup_value_length(data, size, JMPSTK_TAG_DEPTH) != 2) return 0;
  int32_t entries = 0;
  for (int32_t n = 1;; ++n) {
    const uint16_t tag = mgroup_tag_at(data, size, n);
    if (tag == 0) break;
    if (tag == JMPSTK_TAG_DEPTH) continue;
    // With depth 2 only the entry tags 101 and 102 pass; 103 gives 3, which is more than 2, and
    // ends the check.
    if (tag <= JMPSTK_TAG_ENTRY || tag - JMPSTK_TAG_ENTRY > depth) return 0;
    ++entries;
  }
  if (entries != depth) return 0;
  // The count cannot tell a duplicate from a full set: with depth 2, the tags 101 and 101 count as
  // two entries, and only the search for 102 fails.
  for (int32_t n = 1; n <= depth; ++n) {
    const uint8_t* entry = mgroup_find(data, size, jmpstk_entry_tag(n));
    if (!entry) return 0;
    if (!jmpstk_entry_checks(entry + 4, mgroup_value_length(data, size, jmpstk_entry_tag(n)))) return 0;
  }
  return 1;
}

// Builds the whole entry in a block of its own before storing it in the stack, so a failure on the
// way leaves the stored entries and the depth as they were.
int32_t jmpstk_push(SpecRoot* piece, SpecRoot* records, const char* variables) {
  if (!piece || !records) return 0;
  if (!g_jmpstk) {
    g_jmpstk = mgroup_new();
    if (!g_jmpstk) return 0;
  }
  const int32_t depth = jmpstk_depth();
  // The limit is 65435, whose entry tag is 100 + 65435 = 65535, the largest a uint16_t holds. One
  // more would wrap to 0, which jmpstk_check_block takes as the end of the tags.
  if (depth >= JMPSTK_MAX_DEPTH) return 0;
  MemHandle entry = mgroup_new();
  if (!entry) return 0;
  int32_t piece_size = 0;
  int32_t records_size = 0;
  const MemHandle piece_list = jmpstk_list_block(piece, &piece_size);
  const MemHandle records_list = jmpstk_list_block(records, &records_size);
  bool ok = piece_list && records_list &&
            mgroup_set_handle(entry, JMPSTK_ENTRY_PIECE, piece_list, static_cast<uint32_t>(piece_size)) &&
            mgroup_set_handle(entry, JMPSTK_ENTRY_RECORDS, records_list, static_cast<uint32_t>(records_size));
  if (ok && variables) {
    // The + 1 stores the NUL as well, which jmpstk_entry_checks looks for when the block comes
    // back from a file.
    ok = mgroup_set_value(entry, JMPSTK_ENTRY_VARIABLES, variables, static_cast<uint32_t>(std::strlen(variables) + 1),
                          false) != 0;
  }
  if (piece_list) pmem_free(piece_list);
  if (records_list) pmem_free(records_list);
  const auto new_depth = static_cast<uint16_t>(depth + 1);
  if (ok) {
    // The entry goes in before the depth: from depth 2 it is stored under 103, then the depth
    // becomes 3. If the depth cannot be stored the entry is taken out again, because an entry
    // beyond the depth would make jmpstk_check_block refuse the block.
    ok = mgroup_set_handle(g_jmpstk, jmpstk_entry_tag(new_depth), entry,
                           mgroup_byte_size(static_cast<const uint8_t*>(pmem_address(entry)),
                                            static_cast<uint32_t>(pmem_size(entry)))) != 0;
    if (ok && !mgroup_set_value(g_jmpstk, JMPSTK_TAG_DEPTH, &new_depth, sizeof new_depth, false)) {
      mgroup_delete_tag(g_jmpstk, jmpstk_entry_tag(new_depth));
      ok = false;
    }
  }
  mgroup_free(entry);
  return ok ? 1 : 0;
}

int32_t jmpstk_pop(SpecRoot** piece, SpecRoot** records, char* text, int32_t size) {
  if (text && size > 0) text[0] = 0;
  const int32_t depth = jmpstk_depth();
  if (depth <= 0) return 0;
  // This handle is pop's own to free on each path. The stack keeps its entry until both names
  // exist, so a failure loses nothing.
  const MemHandle entry = mgroup_get_handle(g_jmpstk, jmpstk_entry_tag(depth));
  if (entry == 0 || entry == MGROUP_NO_MEMORY) return 0;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(entry));
  const auto length = static_cast<uint32_t>(pmem_size(entry));
  SpecRoot* piece_spec = jmpstk_spec_from(bytes, length, JMPSTK_ENTRY_PIECE);
  // The second name is tried only when the first exists, so one null test covers both failures.
  SpecRoot* records_spec = piece_spec ? jmpstk_spec_from(bytes, length, JMPSTK_ENTRY_RECORDS) : nullptr;
  if (!records_spec) {
    if (piece_spec) fspglue_free_spec(piece_spec);
    pmem_free(entry);
    return 0;
  }
  if (text && size > 0 && mgroup_find(bytes, length, JMPSTK_ENTRY_VARIABLES)) {
    mgroup_get_string(bytes, length, JMPSTK_ENTRY_VARIABLES, text, static_cast<uint32_t>(size));
  }
  pmem_free(entry);
  // From depth 3 this removes tag 103 and then stores 2. After the last entry the block stays with
  // depth 0, so jmpstk_save_file then writes a file instead of deleting it.
  mgroup_delete_tag(g_jmpstk, jmpstk_entry_tag(depth));
  const auto new_depth = static_cast<uint16_t>(depth - 1);
  mgroup_set_value(g_jmpstk, JMPSTK_TAG_DEPTH, &new_depth, sizeof new_depth, false);
  *piece = piece_spec;
  *records = records_spec;
  return 1;
}

int32_t jmpstk_depth() {
  if (!g_jmpstk) return 0;
  return jmpstk_block_depth(static_cast<const uint8_t*>(pmem_address(g_jmpstk)),
                            static_cast<uint32_t>(pmem_size(g_jmpstk)));
}

bool jmpstk_is_empty() { return jmpstk_depth() == 0; }

MemHandle jmpstk_block() { return g_jmpstk; }

namespace {

// The stack into a temporary file beside the target file, which then takes its
// place; 0 or the error (the temporary file is then gone).
ErrorCode jmpstk_write_file(SpecRoot* spec) {
  // A stack must exist here, which jmpstk_save_file tests. The size written is the group's own,
  // measured inside the block, not that of the allocation.
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(g_jmpstk));
  const auto size = static_cast<int32_t>(mgroup_byte_size(bytes, static_cast<uint32_t>(pmem_size(g_jmpstk))));
  if (ErrorCode error = fs_create_folders(spec)) return error;
  SpecRoot* temp = nullptr;
  if (ErrorCode error = fs_make_temp_beside(spec, &temp)) return error;
  ErrorCode error = 0;
  OpenFileRef file = fs_open_file(temp, FS_MODE_READ_WRITE);
  if (file.handle == 0 && file.kind == 0) {
    error = fs_take_last_error();
    // The error must not stay 0 when the file did not open, or the replacement below would go
    // ahead; a fixed code is used when the file layer reports none.
    if (!error) error = ERR_INVALID_ARGUMENT;
  } else {
    if (fs_write_at(file, bytes, size, 0, 0) != size) {
      error = fs_take_last_error();
      if (!error) error = ERR_DISK_FULL;
    }
    // Write, flush and close must all succeed before the temporary file replaces the target. The
    // close runs even after a failure, and the earliest error is kept.
    if (!error) error = fs_flush(file);
    const ErrorCode closed = fs_close_file(file);
    if (!error) error = closed;
  }
  if (!error) error = fs_replace_file(temp, spec);
  if (error) fs_delete_file(temp);
  fspglue_free_spec(temp);
  return error;
}

}  // namespace

ErrorCode jmpstk_save_file(SpecRoot* spec) {
  if (!g_jmpstk) {
    // A file from an earlier save would resume a stack that is gone, so it is deleted; if there is
    // none, the result is 0.
    if (fs_file_exists(spec)) return fs_delete_file(spec);
    return 0;
  }
  const ErrorCode error = jmpstk_write_file(spec);
  if (error && fs_file_exists(spec) == 1) {
    fs_delete_file(spec);
    fs_take_last_error();  // the write's error is the one to tell
  }
  return error;
}

int32_t jmpstk_load_file(SpecRoot* spec) {
  const MemHandle block = jmpstk_read_checked(spec);
  if (!block) return 0;
  // The old stack is dropped only now that the new block has passed. The handle then owns that
  // block.
  jmpstk_free();
  g_jmpstk = block;
  return 1;
}

int32_t jmpstk_peek_file(SpecRoot* spec, SpecRoot** piece) {
  const MemHandle block = jmpstk_read_checked(spec);
  if (!block) return 0;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(block));
  const auto size = static_cast<uint32_t>(pmem_size(block));
  const int32_t depth = jmpstk_block_depth(bytes, size);
  SpecRoot* found = nullptr;
  if (depth > 0) {
    // Only the top entry is turned into a name. A file with depth 0 passes the check but has no
    // entry, so the answer is 0 as for a missing file.
    const uint16_t tag = jmpstk_entry_tag(depth);
    if (const uint8_t* entry = mgroup_find(bytes, size, tag)) {
      found = jmpstk_spec_from(entry + 4, mgroup_value_length(bytes, size, tag), JMPSTK_ENTRY_PIECE);
    }
  }
  pmem_free(block);
  if (!found) return 0;
  *piece = found;
  return 1;
}

// Clearing the handle makes a second call do nothing and lets the next push start a new block. A
// handle got earlier from jmpstk_block must not be used after this.
void jmpstk_free() {
  if (g_jmpstk) mgroup_free(g_jmpstk);
  g_jmpstk = 0;
}
