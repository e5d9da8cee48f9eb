// The library file table and each file's stored copy of it.
#include "model/cllibs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "core/str.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pmem.h"

namespace {

constexpr int kStringUntitled = 1513;  // "[Untitled-%d]"
constexpr int kStringInternal = 1514;  // "[Internal]"
constexpr int32_t kCllibsMaxNumber = 0x7FFF;
constexpr uint16_t kKeptFromFile = CLLIBS_CHECK_LAYOUT | CLLIBS_OPTIONS | CLLIBS_INTERNAL | CLLIBS_PACKAGE;

// Entry 0 stands for the header; library n is entry n.
std::vector<LibraryRecord> g_table(1);
int32_t g_first_free = 0;

bool in_use(int32_t n) {
  return n >= 1 && n < static_cast<int32_t>(g_table.size()) && (g_table[static_cast<size_t>(n)].flags & CLLIBS_IN_USE);
}

LibraryRecord& at(int32_t n) { return g_table[static_cast<size_t>(n)]; }

// A parsed table copy: header fields and entries 1 ... count.
struct Copy {
  std::vector<LibraryRecord> entries;  // [0] unused
  int32_t first_free = 0;
};

// Reads a stored copy: whole 512-byte entries, a header that says so, a
// count the record holds and a free list that stays in range and ends.
bool parse_copy(const std::vector<uint8_t>& bytes, Copy* copy) {
  if (bytes.size() < static_cast<size_t>(CLLIBS_RECORD_SIZE)) return false;
  const uint8_t* h = bytes.data();
  if (!(rmfmt_get16(h) & CLLIBS_HEADER) || rmfmt_get32(h + 2) != 0) return false;
  const uint32_t present = static_cast<uint32_t>(bytes.size() / CLLIBS_RECORD_SIZE) - 1;
  const uint32_t count = rmfmt_get32(h + 6), first_free = rmfmt_get32(h + 10);
  if (count > present || count > static_cast<uint32_t>(kCllibsMaxNumber) || first_free > count) return false;
  copy->entries.assign(count + 1, LibraryRecord{});
  for (uint32_t n = 1; n <= count; ++n) cllibs_read_record(h + n * CLLIBS_RECORD_SIZE, &copy->entries[n]);
  uint32_t steps = 0;
  for (uint32_t n = first_free; n != 0; n = static_cast<uint16_t>(copy->entries[n].number)) {
    if (n > count || (copy->entries[n].flags & CLLIBS_IN_USE) || ++steps > count) return false;
  }
  copy->first_free = static_cast<int32_t>(first_free);
  return true;
}

std::vector<uint8_t> serialise(const std::vector<LibraryRecord>& entries, int32_t first_free) {
  std::vector<uint8_t> bytes(entries.size() * CLLIBS_RECORD_SIZE, 0);
  rmfmt_put16(bytes.data(), CLLIBS_HEADER);
  rmfmt_put32(bytes.data() + 6, static_cast<uint32_t>(entries.size() - 1));
  rmfmt_put32(bytes.data() + 10, static_cast<uint32_t>(first_free));
  for (size_t n = 1; n < entries.size(); ++n) cllibs_write_record(entries[n], bytes.data() + n * CLLIBS_RECORD_SIZE);
  return bytes;
}

}  // namespace

std::vector<uint8_t> cllibs_read_slot(int32_t world, int32_t slot) {
  std::vector<uint8_t> bytes;
  const uint16_t number = ndworld_get_slot(world, slot);
  if (!number || ndworld_holds_record(world, number)) return bytes;
  const RecordKey key = ndworld_key(world, number);
  MemHandle block = record_load(key);
  if (!block) return bytes;
  const int32_t size = record_get_size(key);
  {
    PmemLock lock(block);
    if (lock && size > 0) bytes.assign(lock.data(), lock.data() + std::min<size_t>(static_cast<size_t>(size), pmem_size(block)));
  }
  record_release(key, 0);
  return bytes;
}

ErrorCode cllibs_write_slot(int32_t world, int32_t slot, const void* data, size_t size) {
  uint16_t number = ndworld_get_slot(world, slot);
  if (number && ndworld_holds_record(world, number)) number = 0;  // never over another structure
  if (!number && !(number = record_find_free_number(ndworld_key(world, 2)))) return ERR_OUT_OF_MEMORY;
  MemHandle block = mem32_new_copy(data, static_cast<int32_t>(size));
  if (!block) return ERR_OUT_OF_MEMORY;
  const RecordKey key = ndworld_key(world, number);
  if (ErrorCode error = record_write(key, block, static_cast<int32_t>(size))) {
    pmem_free(block);
    return error;
  }
  record_release(key, 0);
  ndworld_set_slot(world, slot, number);
  return 0;
}

namespace {

FileSpecList* locations_of(int32_t world, int32_t n) {
  const uint16_t number = ndworld_get_slot(world, CLLIBS_SLOT_LOCATIONS);
  if (number && !ndworld_holds_record(world, number)) {
    MemHandle block = fg_get_hand_g(ndworld_key(world, number), static_cast<uint16_t>(n));
    if (block) {
      FileSpecList* list = fspglue_spec_list_from_block(block, static_cast<int32_t>(pmem_size(block)));
      pmem_free(block);
      if (list) return list;
    }
  }
  return fspglue_new_spec_list();
}

SpecRoot* spec_of_list(FileSpecList* list) {
  if (!list) return nullptr;
  SpecRoot* spec = nullptr;
  int32_t changed = 0;
  if (fspglue_new_spec_from_list(list, &spec, &changed) != 0) {
    if (spec) fspglue_free_spec(spec);
    return nullptr;
  }
  return spec;
}

int32_t find_by_list(FileSpecList* list) {
  SpecRoot* spec = spec_of_list(list);
  if (!spec) return 0;
  const int32_t n = cllibs_find_library_by_file(spec);
  fspglue_free_spec(spec);
  return n;
}

}  // namespace

void cllibs_write_record(const LibraryRecord& e, uint8_t* out) {
  std::memset(out, 0, CLLIBS_RECORD_SIZE);
  rmfmt_put16(out, e.flags);
  rmfmt_put16(out + 2, static_cast<uint16_t>(e.number));
  rmfmt_put16(out + 4, static_cast<uint16_t>(e.uses));
  rmfmt_put16(out + 6, static_cast<uint16_t>(e.icons));
  for (int i = 0; i < 5; ++i) rmfmt_put16(out + 8 + 2 * i, static_cast<uint16_t>(e.placement[i]));
  // Offsets 18 ... 27 (location list, world, window) stay zero.
}

void cllibs_read_record(const uint8_t* in, LibraryRecord* e) {
  *e = LibraryRecord{};
  e->flags = rmfmt_get16(in);
  e->number = static_cast<int16_t>(rmfmt_get16(in + 2));
  e->uses = static_cast<int16_t>(rmfmt_get16(in + 4));
  e->icons = static_cast<int16_t>(rmfmt_get16(in + 6));
  for (int i = 0; i < 5; ++i) e->placement[i] = static_cast<int16_t>(rmfmt_get16(in + 8 + 2 * i));
  // The run-time fields of a stored entry are never trusted: they stay 0.
}

void cllibs_init() {
  cllibs_free();
}

void cllibs_free() {
  for (LibraryRecord& e : g_table) {
    if (e.locations) fspglue_free_spec_list(e.locations);
  }
  g_table.assign(1, LibraryRecord{});
  g_table[0].flags = CLLIBS_HEADER;
  g_first_free = 0;
}

LibraryRecord* cllibs_get_library(int32_t n) { return in_use(n) ? &at(n) : nullptr; }

int32_t cllibs_find_library_by_world(int32_t world) {
  if (world <= 0) return 0;
  for (int32_t n = 1; n < static_cast<int32_t>(g_table.size()); ++n) {
    if (in_use(n) && at(n).world == world) return n;
  }
  return 0;
}

WindowId cllibs_get_library_by_world(int32_t world) {
  const int32_t n = cllibs_find_library_by_world(world);
  return n ? at(n).window : 0;
}

int32_t cllibs_get_library_world(int32_t n) { return in_use(n) ? at(n).world : 0; }

int32_t cllibs_for_each_library(CllibsVisit fn, void* data) {
  if (!fn) return 0;
  for (int32_t n = 1; n < static_cast<int32_t>(g_table.size()); ++n) {
    if (in_use(n) && !fn(n, data)) return n;
  }
  return 0;
}

std::vector<int32_t> cllibs_library_numbers() {
  std::vector<int32_t> numbers;
  for (int32_t n = 1; n < static_cast<int32_t>(g_table.size()); ++n) {
    if (in_use(n)) numbers.push_back(n);
  }
  return numbers;
}

int32_t cllibs_count_libraries(int32_t what) {
  int32_t count = 0;
  for (int32_t n = 1; n < static_cast<int32_t>(g_table.size()); ++n) {
    if (!in_use(n)) continue;
    if ((what == 0 && at(n).world != 0) || (what == 1 && at(n).uses > 0) || what == 3) ++count;
  }
  return count;
}

void cllibs_add_use(int32_t n, int32_t delta) {
  if (!in_use(n)) return;
  const int32_t uses = std::clamp<int32_t>(at(n).uses + delta, 0, kCllibsMaxNumber);
  at(n).uses = static_cast<int16_t>(uses);
  if (uses > 0) at(n).flags |= CLLIBS_HAS_USERS;
  else at(n).flags &= static_cast<uint16_t>(~CLLIBS_HAS_USERS);
}

int32_t cllibs_find_library_by_file(SpecRoot* spec) {
  if (!spec) return 0;
  for (int32_t n = 1; n < static_cast<int32_t>(g_table.size()); ++n) {
    if (!in_use(n) || (at(n).flags & (CLLIBS_INTERNAL | CLLIBS_UNTITLED)) || !at(n).locations) continue;
    SpecRoot* own = spec_of_list(at(n).locations);
    const bool same = own && fspglue_same_file(own, spec);
    if (own) fspglue_free_spec(own);
    if (same) return n;
  }
  return 0;
}

int32_t cllibs_new_entry(int32_t uses, int32_t world, FileSpecList* locations) {
  int32_t n = g_first_free;
  if (n) {
    g_first_free = static_cast<uint16_t>(at(n).number);
  } else {
    if (static_cast<int32_t>(g_table.size()) > kCllibsMaxNumber) return 0;
    g_table.push_back(LibraryRecord{});
    n = static_cast<int32_t>(g_table.size()) - 1;
  }
  LibraryRecord& e = at(n);
  e = LibraryRecord{};
  e.flags = CLLIBS_IN_USE;
  e.number = static_cast<int16_t>(n);
  e.uses = static_cast<int16_t>(std::clamp<int32_t>(uses, 0, kCllibsMaxNumber));
  e.world = static_cast<uint16_t>(world);
  e.locations = locations;
  return n;
}

void cllibs_free_entry(int32_t n) {
  if (n < 1 || n >= static_cast<int32_t>(g_table.size()) || !(at(n).flags & CLLIBS_IN_USE)) return;
  if (at(n).locations) fspglue_free_spec_list(at(n).locations);
  at(n) = LibraryRecord{};
  // The free list stays in ascending order.
  if (!g_first_free || n < g_first_free) {
    at(n).number = static_cast<int16_t>(g_first_free);
    g_first_free = n;
    return;
  }
  int32_t prev = g_first_free;
  for (size_t steps = 0; steps < g_table.size(); ++steps) {
    const int32_t next = static_cast<uint16_t>(at(prev).number);
    if (!next || next > n) break;
    prev = next;
  }
  at(n).number = at(prev).number;
  at(prev).number = static_cast<int16_t>(n);
}

SpecRoot* cllibs_get_library_spec(int32_t n) {
  if (!in_use(n)) return nullptr;
  if (at(n).flags & (CLLIBS_INTERNAL | CLLIBS_UNTITLED) || !at(n).locations) {
    char name[64];
    cllibs_get_library_name(n, name, sizeof name);
    SpecRoot* spec = fspglue_new_spec();
    if (spec) fspglue_set_raw_path(spec, name);
    return spec;
  }
  return spec_of_list(at(n).locations);
}

void cllibs_get_library_name(int32_t n, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!in_use(n)) return;
  if (at(n).flags & CLLIBS_INTERNAL) {
    str_load_string(buffer, size, kStringInternal, 0);
    return;
  }
  if (at(n).flags & CLLIBS_UNTITLED) {
    char format[64];
    str_load_string(format, sizeof format, kStringUntitled, 0);
    std::string text = format;
    const size_t at_d = text.find("%d");
    if (at_d != std::string::npos) text.replace(at_d, 2, std::to_string(n));
    str_copy(buffer, text.c_str(), size);
    return;
  }
  SpecRoot* spec = spec_of_list(at(n).locations);
  if (spec) {
    fspglue_get_file_name(spec, buffer, size);
    fspglue_free_spec(spec);
  }
}

void cllibs_get_library_title(int32_t n, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!in_use(n)) return;
  if ((at(n).flags & (CLLIBS_INTERNAL | CLLIBS_UNTITLED)) || !at(n).locations ||
      fspglue_list_display_name(at(n).locations, buffer, size, 0) != 0 || !buffer[0]) {
    cllibs_get_library_name(n, buffer, size);
  }
}

ErrorCode cllibs_set_library_location(int32_t n, SpecRoot* spec) {
  if (!in_use(n)) return ERR_INVALID_ARGUMENT;
  LibraryRecord& e = at(n);
  e.flags &= static_cast<uint16_t>(~CLLIBS_UNTITLED);
  if (!e.locations && !(e.locations = fspglue_new_spec_list())) return ERR_OUT_OF_MEMORY;
  return fspglue_spec_list_set_primary(e.locations, spec);
}

bool cllibs_test_flags(int32_t n, uint16_t mask) { return in_use(n) && (at(n).flags & mask) != 0; }

NodeId cllibs_find_icon_by_link_name(int32_t n, int32_t type, const char* name) {
  const int32_t world = cllibs_get_library_world(n);
  if (!world || !name) return 0;
  const int32_t limit = ndworld_capacity(world);
  NodeId child = node_get_first_child(ndworld_node(world, NODE_LIBRARY_ROOT));
  for (int32_t steps = 0; child && steps < limit; ++steps, child = node_get_next(child)) {
    if (node_get_type(child) != type) continue;
    char own[256];
    ndlib_get_link_name(child, own, sizeof own);
    if (own[0] && pcp1252_compare_nocase(own, name) == 0) return child;
  }
  return 0;
}

void cllibs_clear_in_use_all() {
  for (size_t n = 1; n < g_table.size(); ++n) g_table[n].flags &= static_cast<uint16_t>(~CLLIBS_IN_USE);
}

int32_t cllibs_load_world_libraries(int32_t world) {
  Copy copy;
  if (!parse_copy(cllibs_read_slot(world, CLLIBS_SLOT_TABLE), &copy)) {
    clib_map_libraries(world, {});
    return 0;
  }
  std::vector<int16_t> map(copy.entries.size(), 0);
  for (size_t i = 1; i < copy.entries.size(); ++i) {
    const LibraryRecord& own = copy.entries[i];
    if (!(own.flags & CLLIBS_IN_USE)) continue;
    FileSpecList* list = locations_of(world, static_cast<int32_t>(i));
    int32_t n = (own.flags & CLLIBS_INTERNAL) ? 0 : find_by_list(list);
    if (n) {
      at(n).flags |= own.flags & CLLIBS_OPTIONS;
      if (list) fspglue_free_spec_list(list);
    } else {
      n = cllibs_new_entry(0, 0, list);
      if (!n) {
        if (list) fspglue_free_spec_list(list);
        continue;
      }
      at(n).flags |= own.flags & kKeptFromFile;
      at(n).icons = own.icons;
    }
    std::copy(own.placement, own.placement + 5, at(n).placement);
    map[i] = static_cast<int16_t>(n);
  }
  clib_map_libraries(world, map);
  return 1;
}

ErrorCode cllibs_save_world_libraries(int32_t world) {
  if (!ndworld_is_open(world)) return ERR_INVALID_ARGUMENT;
  std::vector<LibraryRecord> copy = g_table;
  // Locations: one field per library in use.
  for (size_t n = 1; n < copy.size(); ++n) {
    if (!(copy[n].flags & CLLIBS_IN_USE) || !copy[n].locations) continue;
    int32_t size = 0;
    MemHandle block = fspglue_spec_list_to_block(copy[n].locations, &size);
    if (!block) return ERR_OUT_OF_MEMORY;
    uint16_t number = ndworld_get_slot(world, CLLIBS_SLOT_LOCATIONS);
    if (number && ndworld_holds_record(world, number)) number = 0;
    const bool taken = number == 0;
    if (taken && !(number = record_find_free_number(ndworld_key(world, 2)))) {
      pmem_free(block);
      return ERR_OUT_OF_MEMORY;
    }
    const ErrorCode error = fg_put_hand(ndworld_key(world, number), static_cast<uint16_t>(n), block,
                                        static_cast<uint32_t>(size));
    pmem_free(block);
    if (error) return error;
    if (taken) ndworld_set_slot(world, CLLIBS_SLOT_LOCATIONS, number);
  }
  for (LibraryRecord& e : copy) {
    e.locations = nullptr;
    e.world = 0;
    e.uses = 0;
    e.window = 0;
  }
  // The file's own uses: one per in-use link entry.
  for (int32_t link = 1; link <= clib_count_entries(world); ++link) {
    LibraryLink entry{};
    if (!clib_get_link_entry(world, link, &entry)) continue;
    if (entry.library >= 1 && static_cast<size_t>(entry.library) < copy.size()) {
      copy[static_cast<size_t>(entry.library)].uses = static_cast<int16_t>(
          std::min<int32_t>(kCllibsMaxNumber, copy[static_cast<size_t>(entry.library)].uses + 1));
    }
  }
  // Libraries the file does not use are not kept in its copy.
  int32_t first_free = 0;
  for (size_t n = copy.size() - 1; n >= 1; --n) {
    LibraryRecord& e = copy[n];
    const bool unused = (e.flags & CLLIBS_IN_USE) && !(e.flags & CLLIBS_INTERNAL) && e.uses == 0;
    if (unused || !(e.flags & CLLIBS_IN_USE)) {
      e = LibraryRecord{};
      e.number = static_cast<int16_t>(first_free);
      first_free = static_cast<int32_t>(n);
    }
  }
  const std::vector<uint8_t> bytes = serialise(copy, first_free);
  return cllibs_write_slot(world, CLLIBS_SLOT_TABLE, bytes.data(), bytes.size());
}

void cllibs_release_world(int32_t world) {
  for (int32_t link = 1; link <= clib_count_entries(world); ++link) {
    LibraryLink entry{};
    if (clib_get_link_entry(world, link, &entry)) cllibs_add_use(entry.library, -1);
  }
  for (int32_t n = 1; n < static_cast<int32_t>(g_table.size()); ++n) {
    if (in_use(n) && at(n).world == world) at(n).world = 0;
  }
}
