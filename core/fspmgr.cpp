// The file-spec manager: pool of ready disk specs and the network-drive table.
#include "core/fspmgr.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/mem32.h"
#include "core/str.h"
#include "platform/pnetdrv.h"

namespace {

// Hands out file specs and keeps a table of connected network drives, both held by one manager
// object that is made on first need. Disk specs come from a fixed pool while it has a free entry
// and from the heap after that; release tells the two apart by address, so a spec must go back
// through fspmgr_release_spec. The drive table is rebuilt by fspmgr_refresh_drives when marked
// stale, then read one entry at a time through a cursor shared by all callers.
struct PoolEntry {
  int32_t in_use = 0;
  DiskFileSpec spec;
};

// One entry of the network-drive table, as stored in its DynArray.
struct DriveEntry {
  MemHandle local;
  MemHandle remote;
};
// The table is created with sizeof(DriveEntry) as its element size, so the entry has to stay two
// plain 4-byte handles with no padding.
static_assert(sizeof(DriveEntry) == 8, "network-drive entries are 8 bytes");

struct FileSpecManager {
  PoolEntry* pool = nullptr;
  uint32_t reserved = 0;
  // Starts as 1 so that the first refresh reads the drives.
  int32_t stale = 1;
  // Table positions count from 1, so 1 is the first entry.
  uint32_t cursor = 1;
  DynArray drives;
};

FileSpecManager* g_manager = nullptr;

// Can still return null when memory runs out, so callers test the result.
FileSpecManager* manager() {
  if (!g_manager) fspmgr_create();
  return g_manager;
}

// Frees the entries and the table's block: an empty table holds no block,
// so an idle manager keeps no memory blocks alive.
void free_drive_entries(DynArray* table) {
  DriveEntry entry;
  for (uint32_t n = 1; n <= wbs_count(table); ++n) {
    if (wbs_get(table, n, &entry)) {
      mem32_free(entry.local);
      mem32_free(entry.remote);
    }
  }
  wbs_free(table);
}

// An empty name gives handle 0 without setting failed, which lets the caller tell it from an
// allocation failure. block_text turns that 0 back into an empty string.
MemHandle name_block(const std::string& name, bool* failed) {
  if (name.empty()) return 0;
  MemHandle block = str_to_hand(name.c_str());
  if (!block) *failed = true;
  return block;
}

std::string block_text(MemHandle block) {
  if (!block) return {};
  size_t size = pmem_size(block);
  const char* data = static_cast<const char*>(pmem_address(block));
  if (!data) return {};
  // The search for the zero is bounded by the block size, so a block without one is not read past
  // its end.
  return std::string(data, strnlen(data, size));
}

}  // namespace

int fspmgr_create() {
  if (g_manager) return 1;
  auto* made = new (std::nothrow) FileSpecManager;
  if (!made) return 0;
  made->pool = new (std::nothrow) PoolEntry[FSPMGR_POOL_SIZE];
  if (!made->pool) {
    delete made;
    return 0;
  }
  wbs_init_empty(&made->drives);
  g_manager = made;
  return 1;
}

// Deleting the pool destroys its specs even if they are still in use, so no pool spec may be
// touched afterwards. The drive names go first because deleting the manager does not free their
// blocks.
void fspmgr_destroy() {
  if (!g_manager) return;
  free_drive_entries(&g_manager->drives);
  delete[] g_manager->pool;
  delete g_manager;
  g_manager = nullptr;
}

DiskFileSpec* fspmgr_new_disk_spec() {
  FileSpecManager* m = manager();
  if (m) {
    for (int32_t i = 0; i < FSPMGR_POOL_SIZE; ++i) {
      if (!m->pool[i].in_use) {
        m->pool[i].in_use = 1;
        return &m->pool[i].spec;
      }
    }
  }
  // Reached when the pool is full or no manager could be made.
  return new (std::nothrow) DiskFileSpec;
}

DiskFileSpec* fspmgr_new_temp_spec(ErrorCode* error) {
  *error = 0;
  DiskFileSpec* spec = fspmgr_new_disk_spec();
  if (!spec) {
    *error = ERR_OUT_OF_MEMORY;
    return nullptr;
  }
  *error = spec->set_temporary_file();
  if (*error != 0) {
    fspmgr_release_spec(spec);
    return nullptr;
  }
  return spec;
}

MemoryFileSpec* fspmgr_new_memory_spec() { return new (std::nothrow) MemoryFileSpec; }

SpecRoot* fspmgr_copy_spec(SpecRoot* spec) {
  if (!spec) return nullptr;
  if (spec->kind() == FSPEC_KIND_MEMORY) {
    auto* source = static_cast<MemoryFileSpec*>(spec);
    MemoryFileSpec* copy = fspmgr_new_memory_spec();
    if (!copy) return nullptr;
    if (source->block) {
      // The copy gets its own block, so the two specs do not name the same bytes.
      copy->block = mem32_duplicate(source->block);
      if (!copy->block) {
        fspmgr_release_spec(copy);
        return nullptr;
      }
    }
    copy->length = source->length;
    copy->capacity = source->capacity;
    return copy;
  }
  DiskFileSpec* copy = fspmgr_new_disk_spec();
  if (!copy) return nullptr;
  if (copy->copy_from(*static_cast<DiskFileSpec*>(spec)) != 0) {
    fspmgr_release_spec(copy);
    return nullptr;
  }
  return copy;
}

int fspmgr_assign_spec(SpecRoot* target, SpecRoot* source) {
  // Equal kinds are required because the casts below rely on the target's kind alone to choose the
  // type of both.
  if (!target || !source || target->kind() != source->kind()) return 0;
  if (target == source) return 1;
  if (target->kind() == FSPEC_KIND_MEMORY) {
    auto* t = static_cast<MemoryFileSpec*>(target);
    auto* s = static_cast<MemoryFileSpec*>(source);
    MemHandle block = 0;
    // The duplicate is made before the target is touched, so a failure leaves the target as it
    // was.
    if (s->block && !(block = mem32_duplicate(s->block))) return 0;
    t->block = block;
    t->length = s->length;
    t->capacity = s->capacity;
    return 1;
  }
  return static_cast<DiskFileSpec*>(target)->copy_from(*static_cast<DiskFileSpec*>(source)) == 0 ? 1 : 0;
}

bool fspmgr_is_pool_spec(const SpecRoot* spec) {
  if (!g_manager || !spec) return false;
  for (int32_t i = 0; i < FSPMGR_POOL_SIZE; ++i) {
    if (spec == &g_manager->pool[i].spec) return true;
  }
  return false;
}

void fspmgr_release_spec(SpecRoot* spec) {
  if (!spec) return;
  // Reads g_manager directly, since going through manager() would create a new manager just to
  // release a spec.
  if (g_manager) {
    for (int32_t i = 0; i < FSPMGR_POOL_SIZE; ++i) {
      if (spec == &g_manager->pool[i].spec) {
        // Reset before the entry is marked free, so the next caller does not receive the old path.
        g_manager->pool[i].spec.reset();
        g_manager->pool[i].in_use = 0;
        return;
      }
    }
  }
  // The concrete type must be chosen by hand, as SpecRoot has no virtual destructor.
  if (spec->kind() == FSPEC_KIND_MEMORY) {
    delete static_cast<MemoryFileSpec*>(spec);
  } else {
    auto* disk = static_cast<DiskFileSpec*>(spec);
    disk->reset();  // frees the path first
    delete disk;
  }
}

void fspmgr_mark_network_stale() {
  if (FileSpecManager* m = manager()) m->stale = 1;
}

ErrorCode fspmgr_refresh_drives() {
  FileSpecManager* m = manager();
  if (!m) return ERR_OUT_OF_MEMORY;
  if (!m->stale) return 0;
  free_drive_entries(&m->drives);
  std::vector<PnetDrive> connected;
  // Success is reported although the table is now empty; the stale mark remains, so the next
  // refresh tries again.
  if (pnetdrv_enumerate(&connected) != 0) return 0;  // cannot be opened: empty and stale
  if (!connected.empty() && !wbs_create(&m->drives, sizeof(DriveEntry), nullptr)) return ERR_OUT_OF_MEMORY;
  for (const PnetDrive& drive : connected) {
    bool failed = false;
    DriveEntry entry{name_block(drive.local, &failed), name_block(drive.remote, &failed)};
    if (failed || !wbs_append(&m->drives, &entry)) {
      // This entry is not in the table yet, so its blocks are freed here. Entries already added
      // stay there until the next refresh or fspmgr_destroy frees them.
      mem32_free(entry.local);
      mem32_free(entry.remote);
      return ERR_OUT_OF_MEMORY;  // the table stays stale
    }
  }
  m->stale = 0;
  return 0;
}

void fspmgr_start_drive_walk() {
  if (FileSpecManager* m = manager()) m->cursor = 1;
}

// Reads the table as it stands without refreshing it, so fspmgr_refresh_drives and then
// fspmgr_start_drive_walk come first. A second walk started before this one ends moves the same
// cursor. Past the last entry the cursor stays put and further calls return false, with both
// strings untouched.
bool fspmgr_next_drive(std::string* local, std::string* remote) {
  FileSpecManager* m = manager();
  if (!m) return false;
  DriveEntry entry;
  if (!wbs_get(&m->drives, m->cursor, &entry)) return false;
  ++m->cursor;
  *local = block_text(entry.local);
  *remote = block_text(entry.remote);
  return true;
}
