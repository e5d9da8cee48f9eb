// Library links: the per-world link tables, their resolution against open
// libraries, and the lifecycle of library files.
#include "model/clib.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fspglue.h"
#include "core/fs.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/strpool.h"
#include "core/worldkeep.h"
#include "model/cllibs.h"
#include "model/hooks.h"
#include "model/libfiles.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pcp1252.h"
#include "platform/pmem.h"
#include "resources/alertids.h"

namespace {

// Link numbers and use counts are stored in signed 16-bit fields, so this is both the highest link
// number and the value at which uses stops growing.
constexpr int32_t kClibMaxNumber = 0x7FFF;
constexpr int32_t kNameText = 256;
constexpr int32_t kOutOfMemoryText = 4;  // alert 15: not enough memory to open "%s"
constexpr int32_t kAddingLibrary = 4;    // alert 87: "adding library"
constexpr int32_t kLimitNamed = 1, kLimitUnnamed = 2, kLimitCount = 3;  // alert 79's sub-messages

// A link's number is its index in entries, and icons store that number, so entries are never moved
// or closed up. Freed ones form a chain that starts at first_free and runs through their number
// fields until 0. Names are held as offsets into the pool, with offset 0 meaning no name.
struct LinkTable {
  bool present = false;
  std::vector<LibraryLink> entries;  // [0]: the header
  int32_t first_free = 0;
  StringPool names;
};

// Indexed directly by world number; element 0 belongs to no world, and table_of refuses it.
std::array<LinkTable, NDWORLD_COUNT + 1> g_tables;

LinkTable* table_of(int32_t world) {
  if (world < 1 || world > NDWORLD_COUNT || !g_tables[static_cast<size_t>(world)].present) return nullptr;
  return &g_tables[static_cast<size_t>(world)];
}

// Also returns free entries. The pointer leads into the vector, so it must not be kept across
// clib_add_link, which may grow it.
LibraryLink* entry_of(int32_t world, int32_t n) {
  LinkTable* t = table_of(world);
  if (!t || n < 1 || n >= static_cast<int32_t>(t->entries.size())) return nullptr;
  return &t->entries[static_cast<size_t>(n)];
}

// Link number 0, which an icon without a link carries, gives null here, so results of
// ndlib_get_link or of the find functions can be passed without a check.
LibraryLink* used_entry(int32_t world, int32_t n) {
  LibraryLink* e = entry_of(world, n);
  return e && (e->flags & CLIB_IN_USE) ? e : nullptr;
}


void drop(LinkTable* t) {
  // The pool is released before the reset, which would otherwise overwrite the only handle to its
  // block.
  strpool_free(&t->names);
  *t = LinkTable{};
}

// Returns a copy, so the text stays usable while later renames shift or move the pool.
std::string name_at(const LinkTable* t, uint32_t offset) {
  if (!offset) return {};
  char buffer[kNameText];
  strpool_get(&t->names, offset, buffer, sizeof buffer);
  return buffer;
}

// The header takes the place of entry 0: its flag at byte 0, zeros at 2 to 5, the entry count at 6
// and the head of the free chain at 10. Free entries are written as well, because the link numbers
// in icons and the free chain both depend on positions. A vector of 4 entries is stored with count
// 3.
ErrorCode store_table(int32_t world, LinkTable* t) {
  std::vector<uint8_t> bytes(t->entries.size() * sizeof(LibraryLink), 0);
  rmfmt_put16(bytes.data(), CLIB_HEADER);
  rmfmt_put32(bytes.data() + 6, static_cast<uint32_t>(t->entries.size() - 1));
  rmfmt_put32(bytes.data() + 10, static_cast<uint32_t>(t->first_free));
  for (size_t n = 1; n < t->entries.size(); ++n) {
    const LibraryLink& e = t->entries[n];
    uint8_t* p = bytes.data() + n * sizeof(LibraryLink);
    rmfmt_put16(p, e.flags);
    rmfmt_put16(p + 2, static_cast<uint16_t>(e.number));
    rmfmt_put16(p + 4, static_cast<uint16_t>(e.library));
    rmfmt_put16(p + 6, static_cast<uint16_t>(e.icon));
    rmfmt_put16(p + 8, static_cast<uint16_t>(e.type));
    rmfmt_put16(p + 10, static_cast<uint16_t>(e.uses));
    rmfmt_put32(p + 12, e.name);
  }
  if (ErrorCode error = cllibs_write_slot(world, CLIB_SLOT_LINKS, bytes.data(), bytes.size())) return error;
  PmemLock pool(t->names.block);
  if (!pool) return ERR_OUT_OF_MEMORY;
  return cllibs_write_slot(world, CLIB_SLOT_NAMES, pool.data(), strpool_used_length(&t->names));
}

// Reads and checks a stored table; false (damage) leaves t untouched.
bool parse_table(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pool, LinkTable* t) {
  // Without room for a header the subtraction for present below would wrap around.
  if (bytes.size() < sizeof(LibraryLink)) return false;
  const uint8_t* h = bytes.data();
  if (!(rmfmt_get16(h) & CLIB_HEADER) || rmfmt_get32(h + 2) != 0) return false;
  // Counts whole entries after the header and ignores a trailing fragment: a record holding three
  // entries' worth of bytes and part of a fourth gives 2. The stored count may be smaller than
  // this but not larger.
  const uint32_t present = static_cast<uint32_t>(bytes.size() / sizeof(LibraryLink)) - 1;
  const uint32_t count = rmfmt_get32(h + 6), first_free = rmfmt_get32(h + 10);
  if (count > present || count > static_cast<uint32_t>(kClibMaxNumber) || first_free > count) return false;
  // The pool: a header and a used length within the record.
  uint32_t used = 0;
  if (!pool.empty()) {
    if (pool.size() < STRPOOL_FIRST_OFFSET) return false;
    used = rmfmt_get32(pool.data() + 4);
    if (used < STRPOOL_FIRST_OFFSET || used > pool.size()) return false;
  }
  // Everything is read into locals and handed to t only after the last check, so a failure on the
  // way leaves the table as it was.
  std::vector<LibraryLink> entries(count + 1, LibraryLink{});
  entries[0].flags = CLIB_HEADER;
  for (uint32_t n = 1; n <= count; ++n) {
    const uint8_t* p = h + n * sizeof(LibraryLink);
    LibraryLink& e = entries[n];
    e.flags = rmfmt_get16(p);
    e.number = static_cast<int16_t>(rmfmt_get16(p + 2));
    e.library = static_cast<int16_t>(rmfmt_get16(p + 4));
    e.icon = static_cast<int16_t>(rmfmt_get16(p + 6));
    e.type = static_cast<int16_t>(rmfmt_get16(p + 8));
    e.uses = static_cast<int16_t>(rmfmt_get16(p + 10));
    e.name = rmfmt_get32(p + 12);
    // A name in use must start inside the used part of the pool. With no pool record used is 0, so
    // any nonzero offset counts as damage. Names of free entries are not checked, since lookups
    // skip those entries.
    if ((e.flags & CLIB_IN_USE) && e.name != 0 && (e.name < STRPOOL_FIRST_OFFSET || e.name >= used)) return false;
  }
  // The step count stops a chain that loops. With count 3 and the chain 2, 3, 2, 3, the fourth
  // step exceeds 3 and the table is refused. A used entry in the chain is refused too, as
  // clib_add_link would hand it out again.
  uint32_t steps = 0;
  for (uint32_t n = first_free; n != 0; n = static_cast<uint16_t>(entries[n].number)) {
    if (n > count || (entries[n].flags & CLIB_IN_USE) || ++steps > count) return false;
  }
  MemHandle block = pool.empty() ? mem32_alloc(0, MEM32_MOVABLE) : mem32_new_copy(pool.data(), static_cast<int32_t>(used));
  StringPool names;
  if (pool.empty()) {
    if (block) pmem_free(block);
    if (!strpool_init(&names, 0)) return false;
  } else {
    if (!block) return false;
    strpool_attach(&names, block);
  }
  t->entries = std::move(entries);
  t->first_free = static_cast<int32_t>(first_free);
  t->names = names;
  t->present = true;
  return true;
}

// Users of a library among open worlds: in-use link entries with uses.
int32_t count_library_users(int32_t library) {
  int32_t users = 0;
  for (int32_t w = 1; w <= NDWORLD_COUNT; ++w) {
    const LinkTable* t = table_of(w);
    if (!t) continue;
    for (size_t n = 1; n < t->entries.size(); ++n) {
      const LibraryLink& e = t->entries[n];
      // Counts link entries, not icons: a world with two entries for the library, used by 5 icons
      // and 1 icon, adds 2.
      if ((e.flags & CLIB_IN_USE) && e.library == library && e.uses > 0) ++users;
    }
  }
  return users;
}

// cllibs_add_use takes a difference, so the recount is turned into one: with 5 stored and 3
// counted it adds -2. Repeating the call changes nothing.
void set_library_users(int32_t library) {
  LibraryRecord* lib = cllibs_get_library(library);
  if (!lib) return;
  cllibs_add_use(library, count_library_users(library) - lib->uses);
}

// Clears the mark on a library icon before clib_resolve_links sets it again on the icons it finds.
int32_t clear_selector6(NodeId node, void*) {
  node_set_attr(node, NODE_ATTR_LINKED_FROM_FILES, 0);
  return 1;
}

// Adds one use for each icon that carries a valid link number. It relies on clib_recount_uses
// having set the counts to 0 first.
int32_t recount_icon(NodeId icon, void* data) {
  const int32_t world = *static_cast<int32_t*>(data);
  const int32_t n = ndlib_get_link(icon);
  if (n == 0) return 1;
  LibraryLink* e = used_entry(world, n);
  if (!e || e->type != node_get_type(icon)) {
    ndlib_set_link(icon, 0);  // a number beyond the table, free, or of another type
    return 1;
  }
  // The count stays at its maximum, because one more would wrap the 16-bit field to a negative
  // number and the entry would pass for unused.
  if (e->uses < kClibMaxNumber) ++e->uses;
  return 1;
}

// undo may be null; otherwise it receives each changed icon with its former link number.
struct Relink {
  int32_t from, to;
  ClibRelinked* undo;
};

int32_t relink_icon(NodeId icon, void* data) {
  Relink* r = static_cast<Relink*>(data);
  if (ndlib_get_link(icon) == r->from) {
    if (r->undo) r->undo->emplace_back(icon, r->from);
    ndlib_set_link(icon, r->to);
  }
  return 1;
}

// Compares without regard to case under code page 1252. A null name equals an empty one, so a
// nameless request matches a nameless link.
bool names_equal(const std::string& a, const char* b) { return pcp1252_compare_nocase(a.c_str(), b ? b : "") == 0; }

}  // namespace

void clib_init() { clib_free(); }

void clib_free() {
  for (LinkTable& t : g_tables) drop(&t);
}

// Replaces any table the world already has. The new pool is created before the old table is
// dropped, so running out of memory there keeps the old one; if storing fails afterwards, the
// world is left without a table.
int32_t clib_new_link_table(int32_t world) {
  if (!ndworld_is_open(world)) return 0;
  LinkTable fresh;
  fresh.entries.assign(1, LibraryLink{});
  fresh.entries[0].flags = CLIB_HEADER;
  if (!strpool_init(&fresh.names, 0)) return 0;
  fresh.present = true;
  LinkTable& t = g_tables[static_cast<size_t>(world)];
  drop(&t);
  // The copy passes the pool handle to the global table, so fresh must not be freed as well.
  t = fresh;
  if (store_table(world, &t) != 0) {
    drop(&t);
    return 0;
  }
  return 1;
}

// Returns 0 both for a world without links and for a damaged table; the last error is set only for
// damage. The former table is dropped first, so in either case none remains.
int32_t clib_load_world_links(int32_t world) {
  if (world < 1 || world > NDWORLD_COUNT) return 0;
  LinkTable& t = g_tables[static_cast<size_t>(world)];
  drop(&t);
  if (!ndworld_is_open(world) || !ndworld_get_slot(world, CLIB_SLOT_LINKS)) return 0;
  if (!parse_table(cllibs_read_slot(world, CLIB_SLOT_LINKS), cllibs_read_slot(world, CLIB_SLOT_NAMES), &t)) {
    record_set_last_error(ERR_FILE_DAMAGED);
    return 0;
  }
  for (size_t n = 1; n < t.entries.size(); ++n) {
    // Whether a link is resolved depends on the libraries open now, so the stored flag is not
    // kept. A used entry gets its own index as number, while a free one keeps its number as the
    // next link of the free chain.
    t.entries[n].flags &= static_cast<uint16_t>(~CLIB_LINKED);
    t.entries[n].number = (t.entries[n].flags & CLIB_IN_USE) ? static_cast<int16_t>(n) : t.entries[n].number;
  }
  // Stored counts are replaced by what the icons really hold before entries without uses are
  // dropped. The other way round, a wrong stored 0 would free an entry that icons still name.
  clib_recount_uses(world);
  clib_drop_unused_links(world);
  const int32_t registered = cllibs_load_world_libraries(world);
  for (size_t n = 1; n < t.entries.size(); ++n) {
    // Done after the libraries are registered, because set_library_users needs their records.
    // Several entries for one library just repeat the same recount.
    if (t.entries[n].flags & CLIB_IN_USE) set_library_users(t.entries[n].library);
  }
  return registered;
}

// A world without a table has nothing to store, which counts as success.
ErrorCode clib_save_world_links(int32_t world) {
  LinkTable* t = table_of(world);
  if (!t) return 0;
  if (ErrorCode error = store_table(world, t)) return error;
  return cllibs_save_world_libraries(world);
}

// clib_new_link_table would discard an existing table, so it is called only when there is none.
int32_t clib_ensure_link_table(int32_t world) { return table_of(world) ? 1 : clib_new_link_table(world); }

void clib_release_world(int32_t world) {
  if (world < 1 || world > NDWORLD_COUNT) return;
  // The library numbers are collected now because the recount has to come after the drop, when
  // this world's entries no longer count and can no longer be listed. Duplicates do no harm.
  std::vector<int32_t> libraries;
  if (const LinkTable* t = table_of(world)) {
    for (size_t n = 1; n < t->entries.size(); ++n) {
      if (t->entries[n].flags & CLIB_IN_USE) libraries.push_back(t->entries[n].library);
    }
  }
  cllibs_release_world(world);
  drop(&g_tables[static_cast<size_t>(world)]);
  // Counted again from the worlds left, so that a world whose links were
  // never resolved takes nothing from the others.
  for (int32_t library : libraries) set_library_users(library);
}

bool clib_has_link_table(int32_t world) { return table_of(world) != nullptr; }

// Free entries are included, so the result is the upper bound for a loop over link numbers rather
// than the number of links in use. The header is not counted.
int32_t clib_count_entries(int32_t world) {
  const LinkTable* t = table_of(world);
  return t ? static_cast<int32_t>(t->entries.size()) - 1 : 0;
}

// Gives 0 unless the entry is in use, is marked linked, has an icon index and its library's world
// is open. An index left behind by clib_mark_unlinked is therefore not followed.
NodeId clib_resolve_link(int32_t world, int32_t n) {
  const LibraryLink* e = used_entry(world, n);
  if (!e || !(e->flags & CLIB_LINKED) || e->icon <= 0) return 0;
  const int32_t library_world = cllibs_get_library_world(e->library);
  if (!library_world || !ndworld_is_open(library_world)) return 0;
  return ndworld_node(library_world, static_cast<uint32_t>(e->icon));
}

NodeId clib_get_library_icon(NodeId icon) {
  const int32_t n = ndlib_get_link(icon);
  return n ? clib_resolve_link(ndworld_node_world(icon), n) : 0;
}

// An unresolved link falls back to the icon itself, so the result can be used without a test for
// 0.
NodeId clib_resolve_icon(NodeId icon) {
  const NodeId library_icon = clib_get_library_icon(icon);
  return library_icon ? library_icon : icon;
}

// Codes 2000 to 2998 are taken from the library icon and all others from the icon itself; code
// 2999, for example, stays with the linking icon.
NodeId clib_resolve_for_property(NodeId icon, int32_t code) {
  return code >= 2000 && code <= 2998 ? clib_resolve_icon(icon) : icon;
}

// Unlike clib_resolve_icon this has no fallback: a link that cannot be resolved gives 0, not the
// linking icon's own record.
uint16_t clib_get_graphics_record(NodeId icon) {
  if (ndlib_get_link(icon) == 0) return node_get_graphics_record(icon);
  const NodeId library_icon = clib_get_library_icon(icon);
  return library_icon ? node_get_graphics_record(library_icon) : 0;
}

int32_t clib_get_link_library(int32_t world, int32_t n) {
  const LibraryLink* e = entry_of(world, n);
  return e ? e->library : 0;
}

// An unresolved link reports 0 even when icons carry it; the stored count is available through
// clib_get_link_entry.
int32_t clib_get_link_users(int32_t world, int32_t n) {
  const LibraryLink* e = used_entry(world, n);
  return e && (e->flags & CLIB_LINKED) ? e->uses : 0;
}

// Hands out a copy, which stays valid when the table grows or the entry is freed.
// clib_translate_link depends on this.
int32_t clib_get_link_entry(int32_t world, int32_t n, LibraryLink* entry) {
  const LibraryLink* e = used_entry(world, n);
  if (!e || !entry) return 0;
  *entry = *e;
  return 1;
}

// With a usable buffer, a failure leaves an empty string. The result is 1 only when a non-empty
// name was copied.
int32_t clib_get_link_name(int32_t world, int32_t n, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  const LibraryLink* e = used_entry(world, n);
  if (!e || !e->name) return 0;
  strpool_get(&table_of(world)->names, e->name, buffer, static_cast<uint32_t>(size));
  return buffer[0] ? 1 : 0;
}

// Returns the first match, or 0, which is never a link number because entry 0 is the header.
int32_t clib_find_link(int32_t world, int32_t library, int32_t type, const char* name) {
  const LinkTable* t = table_of(world);
  if (!t) return 0;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    const LibraryLink& e = t->entries[n];
    if ((e.flags & CLIB_IN_USE) && e.library == library && e.type == type && names_equal(name_at(t, e.name), name))
      return static_cast<int32_t>(n);
  }
  return 0;
}

// Accepts a node id or a bare index, as only the index part is compared.
int32_t clib_find_link_to(int32_t world, int32_t library, uint32_t icon) {
  const LinkTable* t = table_of(world);
  if (!t) return 0;
  const int16_t index = static_cast<int16_t>(ndworld_node_index(icon));
  for (size_t n = 1; n < t->entries.size(); ++n) {
    const LibraryLink& e = t->entries[n];
    if ((e.flags & CLIB_IN_USE) && e.library == library && e.icon == index) return static_cast<int32_t>(n);
  }
  return 0;
}

// what selects resolved links with 1, unresolved ones with 2 and both with 3; library 0 means
// links to any library.
int32_t clib_count_links(int32_t world, int32_t what, int32_t library) {
  const LinkTable* t = table_of(world);
  if (!t) return 0;
  int32_t count = 0;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    const LibraryLink& e = t->entries[n];
    if (!(e.flags & CLIB_IN_USE) || (library && e.library != library)) continue;
    const bool linked = (e.flags & CLIB_LINKED) != 0;
    if ((what == 1 && linked) || (what == 2 && !linked) || what == 3) ++count;
  }
  return count;
}

// An icon at or below the library root of a library file is shown as library name, bar and title,
// such as Parts|Pump. A linked icon elsewhere is shown as {Pump}, and any other by its title
// alone.
void clib_format_icon_name(NodeId icon, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  char title[TITLE_MAX_LENGTH + 1];
  title_get_title(icon, title, sizeof title);
  const int32_t world = ndworld_node_world(icon);
  std::string text;
  if (ndworld_is_library(world) && (ndworld_node_index(icon) == NODE_LIBRARY_ROOT ||
                                    node_is_within(icon, ndworld_node(world, NODE_LIBRARY_ROOT)))) {
    char library[kNameText];
    cllibs_get_library_name(cllibs_find_library_by_world(world), library, sizeof library);
    text = std::string(library) + "|" + title;
  } else if (ndlib_get_link(icon) != 0) {
    text = std::string("{") + title + "}";
  } else {
    text = title;
  }
  // Text that does not fit is cut to size - 1 bytes, which keeps the terminator inside the buffer.
  const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), length);
  buffer[length] = 0;
}

int32_t clib_count_library_icons(int32_t world) {
  return node_count_children(ndworld_node(world, NODE_LIBRARY_ROOT));
}

// Reuses the head of the free chain before growing the table. With first_free 5 and entry 5
// pointing on to 2, the new link gets number 5 and first_free becomes 2. The name must already be
// in this world's pool, and the entry takes over its offset.
int32_t clib_add_link(int32_t world, int32_t uses, int32_t library, int32_t library_icon, int32_t type,
                      uint32_t name_offset, int32_t linked) {
  LinkTable* t = table_of(world);
  if (!t) return 0;
  int32_t n = t->first_free;
  if (n) {
    t->first_free = static_cast<uint16_t>(t->entries[static_cast<size_t>(n)].number);
  } else {
    // The size includes the header, so 32768 elements mean that number 32767 is taken and no
    // further number fits.
    if (static_cast<int32_t>(t->entries.size()) > kClibMaxNumber) return 0;
    t->entries.push_back(LibraryLink{});
    n = static_cast<int32_t>(t->entries.size()) - 1;
  }
  LibraryLink& e = t->entries[static_cast<size_t>(n)];
  e = LibraryLink{};
  e.flags = static_cast<uint16_t>(CLIB_IN_USE | (linked ? CLIB_LINKED : 0));
  e.number = static_cast<int16_t>(n);
  e.library = static_cast<int16_t>(library);
  e.icon = static_cast<int16_t>(library_icon);
  e.type = static_cast<int16_t>(type);
  e.uses = static_cast<int16_t>(std::clamp<int32_t>(uses, 0, kClibMaxNumber));
  e.name = name_offset;
  ndworld_set_dirty(world, 1);
  // The library gains one user for the whole entry, however many uses it starts with.
  if (e.uses > 0) clib_note_users(world, n, 1);
  return n;
}

// Returns a link that already counts one use for the caller, whether it was found or made, so the
// caller should not add another for the same icon.
int32_t clib_find_or_add_link(int32_t world, const LibraryLink* entry, const char* name, int32_t library) {
  LinkTable* t = table_of(world);
  if (!t || !entry) return 0;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    const LibraryLink& e = t->entries[n];
    if ((e.flags & CLIB_IN_USE) && e.library == library && e.icon == entry->icon && e.type == entry->type) {
      clib_add_uses(world, static_cast<int32_t>(n), 1, 0);
      return static_cast<int32_t>(n);
    }
  }
  uint32_t offset = 0;
  if (name && *name && !(offset = strpool_add(&t->names, name))) return 0;
  // A new entry counts as resolved only when it has an icon index and the library is open.
  const bool linked = entry->icon > 0 && cllibs_get_library_world(library) != 0;
  const int32_t n = clib_add_link(world, 1, library, entry->icon, entry->type, offset, linked ? 1 : 0);
  // When the table is full no entry owns the new string, so it is taken out of the pool again.
  if (!n && offset) clib_delete_link_name(world, offset);
  return n;
}

// The library's user count changes only when uses crosses between 0 and positive. Going from 1 to
// 0 removes a user and, if asked, frees the entry; going from 5 to 4 only changes the number.
void clib_add_uses(int32_t world, int32_t n, int32_t delta, int32_t free_when_unused) {
  LibraryLink* e = used_entry(world, n);
  if (!e) return;
  const int32_t before = e->uses;
  const int32_t after = std::clamp<int32_t>(before + delta, -1, kClibMaxNumber);
  // Stored before clib_note_users is called, because that function reads uses to decide the mark
  // on the library icon.
  e->uses = static_cast<int16_t>(std::max(after, 0));
  ndworld_set_dirty(world, 1);
  if (before <= 0 && after > 0) clib_note_users(world, n, 1);
  if (before > 0 && after <= 0) {
    clib_note_users(world, n, -1);
    if (free_when_unused) clib_free_link(world, n);
  }
}

void clib_free_link(int32_t world, int32_t n) {
  LinkTable* t = table_of(world);
  LibraryLink* e = used_entry(world, n);
  if (!t || !e) return;
  if (e->uses > 0) clib_note_users(world, n, -1);
  // The offset is kept aside and the entry cleared first, so that clib_delete_link_name no longer
  // sees this entry among those whose offsets it shifts.
  const uint32_t name = e->name;
  *e = LibraryLink{};
  if (name) clib_delete_link_name(world, name);
  LibraryLink& freed = t->entries[static_cast<size_t>(n)];
  // The freed number goes to the head of the chain and is the next one clib_add_link hands out.
  freed.number = static_cast<int16_t>(t->first_free);
  t->first_free = n;
  ndworld_set_dirty(world, 1);
}

// delta applies to the library's count of link entries, also for an unresolved link. The mark on
// the library icon follows the entry's current uses, so a caller that changes uses does so before
// this call.
void clib_note_users(int32_t world, int32_t n, int32_t delta) {
  const LibraryLink* e = used_entry(world, n);
  if (!e) return;
  cllibs_add_use(e->library, delta);
  if (!(e->flags & CLIB_LINKED)) return;
  const NodeId library_icon = clib_resolve_link(world, n);
  if (library_icon) node_set_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES, e->uses > 0 ? 1 : 0);
}

// Within one world the number is returned unchanged and no use is counted. Between worlds
// clib_find_or_add_link counts one use in the target world.
int32_t clib_translate_link(int32_t link, int32_t from_world, int32_t to_world) {
  LibraryLink from{};
  if (!clib_get_link_entry(from_world, link, &from) || !clib_ensure_link_table(to_world)) return 0;
  if (from_world == to_world) return link;
  char name[kNameText];
  clib_get_link_name(from_world, link, name, sizeof name);
  return clib_find_or_add_link(to_world, &from, name, from.library);
}

int32_t clib_set_link_name(int32_t world, uint32_t offset, const char* name) {
  LinkTable* t = table_of(world);
  if (!t || !strpool_string_size(&t->names, offset)) return 0;
  const uint32_t old_size = strpool_string_size(&t->names, offset);
  const int32_t change = strpool_replace(&t->names, offset, name ? name : "");
  // A change of 0 means either a new text of the same length or a failed replacement, and the
  // sizes tell which. If Pump (5 bytes with its terminator) should become Valve (6) and the change
  // is 0, nothing was replaced.
  if (change == 0 && old_size != std::strlen(name ? name : "") + 1) return 0;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    LibraryLink& e = t->entries[n];
    // Strings behind the replaced one move by the change in length. If the name at offset 20 grows
    // by 4 bytes, an entry at offset 40 must now say 44. The sum is made in 64 bits because the
    // change can be negative.
    if ((e.flags & CLIB_IN_USE) && e.name > offset) e.name = static_cast<uint32_t>(static_cast<int64_t>(e.name) + change);
  }
  ndworld_set_dirty(world, 1);
  return 1;
}

// The strings behind the removed one move down, so larger offsets shrink by its size. No entry may
// still refer to the deleted offset; the callers here clear the entry first or never made one.
void clib_delete_link_name(int32_t world, uint32_t offset) {
  LinkTable* t = table_of(world);
  if (!t) return;
  const uint32_t removed = strpool_delete(&t->names, offset);
  if (!removed) return;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    LibraryLink& e = t->entries[n];
    if ((e.flags & CLIB_IN_USE) && e.name > offset) e.name -= removed;
  }
}

// Sets the flag without looking up icons. Library 0 marks the links to every library.
void clib_mark_linked(int32_t world, int32_t library) {
  LinkTable* t = table_of(world);
  if (!t) return;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    LibraryLink& e = t->entries[n];
    if ((e.flags & CLIB_IN_USE) && (!library || e.library == library)) e.flags |= CLIB_LINKED;
  }
}

// The icon index is kept, so that clib_resolve_links can try the former icon first when the
// library opens again.
void clib_mark_unlinked(int32_t world, int32_t library) {
  LinkTable* t = table_of(world);
  if (!t) return;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    LibraryLink& e = t->entries[n];
    if ((e.flags & CLIB_IN_USE) && (!library || e.library == library)) e.flags &= static_cast<uint16_t>(~CLIB_LINKED);
  }
}

// Only the entries change; use counts are not moved between the two library records.
void clib_renumber_library(int32_t world, int32_t old_number, int32_t new_number) {
  LinkTable* t = table_of(world);
  if (!t) return;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    LibraryLink& e = t->entries[n];
    if ((e.flags & CLIB_IN_USE) && e.library == old_number) e.library = static_cast<int16_t>(new_number);
  }
}

// map is indexed by the old library number, and a number it does not cover becomes 0. With a map
// of 0, 4, 2, library 1 becomes 4 and library 7 becomes 0. Doing it in one pass keeps an entry
// from being mapped twice when old and new numbers overlap.
void clib_map_libraries(int32_t world, const std::vector<int16_t>& map) {
  LinkTable* t = table_of(world);
  if (!t) return;
  for (size_t n = 1; n < t->entries.size(); ++n) {
    LibraryLink& e = t->entries[n];
    if (!(e.flags & CLIB_IN_USE)) continue;
    e.library = e.library >= 1 && static_cast<size_t>(e.library) < map.size() ? map[static_cast<size_t>(e.library)] : 0;
  }
}

// Corrects the counts in the entries only. The libraries' user counts need set_library_users
// afterwards, as clib_load_world_links does.
void clib_recount_uses(int32_t world) {
  LinkTable* t = table_of(world);
  if (!t) return;
  for (size_t n = 1; n < t->entries.size(); ++n) t->entries[n].uses = 0;
  int32_t w = world;
  node_walk(ndworld_node(world, NODE_ROOT), 1, recount_icon, &w);
}

void clib_drop_unused_links(int32_t world) {
  LinkTable* t = table_of(world);
  if (!t) return;
  // Freeing an entry does not resize the vector, so the loop can go on by index.
  for (int32_t n = 1; n < static_cast<int32_t>(t->entries.size()); ++n) {
    const LibraryLink& e = t->entries[static_cast<size_t>(n)];
    if ((e.flags & CLIB_IN_USE) && e.uses <= 0) clib_free_link(world, n);
  }
}

// Folds links of the same library and type that carry the given name into link n. If n has 2 uses
// and another match has 3, n ends with 5 and the other with 0.
void clib_merge_links(int32_t world, int32_t n, const char* name, ClibRelinked* undo) {
  LinkTable* t = table_of(world);
  LibraryLink* keep = used_entry(world, n);
  if (!t || !keep) return;
  const LibraryLink target = *keep;
  for (int32_t m = 1; m < static_cast<int32_t>(t->entries.size()); ++m) {
    if (m == n) continue;
    const LibraryLink& e = t->entries[static_cast<size_t>(m)];
    if (!(e.flags & CLIB_IN_USE) || e.library != target.library || e.type != target.type ||
        !names_equal(name_at(t, e.name), name))
      continue;
    const int32_t uses = e.uses;
    // Link n gains its uses before the other link loses them, so the library keeps at least one
    // user throughout.
    clib_add_uses(world, n, uses, 0);
    clib_relink_icons(world, m, n, undo);
    // When undo is given, the emptied entry stays in use, so that its number and name are still
    // there if the icons are put back.
    clib_add_uses(world, m, -uses, undo ? 0 : 1);
    // An entry that had no uses never crosses from positive to 0 in clib_add_uses, so it has to be
    // freed here.
    if (!undo && used_entry(world, m)) clib_free_link(world, m);
  }
}

// Changes only the numbers in the icons; adjusting the uses of both entries is left to the caller.
void clib_relink_icons(int32_t world, int32_t old_number, int32_t new_number, ClibRelinked* undo) {
  Relink r{old_number, new_number, undo};
  node_walk(ndworld_node(world, NODE_ROOT), 5, relink_icon, &r);
}

namespace {

// Entry n names library icon index of new_library from now on (the
// libraries' use counts move when the library changes); its name is
// replaced when one is given.
void retarget(int32_t world, int32_t n, int32_t new_library, int32_t index, const char* name) {
  LibraryLink* e = used_entry(world, n);
  if (!e) return;
  // An entry without uses was never counted as a user, so there is nothing to move for it.
  if (new_library != e->library && e->uses > 0) {
    cllibs_add_use(e->library, -1);
    cllibs_add_use(new_library, 1);
  }
  e->library = static_cast<int16_t>(new_library);
  e->icon = static_cast<int16_t>(index);
  if (name) {
    // An existing string is replaced in place, which shifts the offsets of other entries; a
    // nameless entry gets a new string, but none for an empty name.
    if (e->name) {
      clib_set_link_name(world, e->name, name);
    } else if (LinkTable* t = table_of(world); *name && t) {
      used_entry(world, n)->name = strpool_add(&t->names, name);
    }
  }
  ndworld_set_dirty(world, 1);
}

}  // namespace

int32_t clib_rename_link(int32_t world, int32_t library, int32_t icon, int32_t new_library, int32_t new_icon,
                         const char* name) {
  const int32_t n = clib_find_link_to(world, library, static_cast<uint32_t>(icon));
  if (!used_entry(world, n)) return 0;
  retarget(world, n, new_library, static_cast<int32_t>(ndworld_node_index(static_cast<uint32_t>(new_icon))), name);
  return 1;
}

// Looks for each link's icon in two steps: the stored index, if that icon still fits by type,
// place and name, then a search by link name. The library must be open. Its user count is set
// again at the end, even when the world has no link table.
void clib_resolve_links(int32_t world, int32_t library) {
  LinkTable* t = table_of(world);
  const int32_t library_world = cllibs_get_library_world(library);
  if (!library_world) return;
  node_walk(ndworld_node(library_world, NODE_LIBRARY_ROOT), 1, clear_selector6, nullptr);
  if (t) {
    const NodeId library_root = ndworld_node(library_world, NODE_LIBRARY_ROOT);
    for (size_t n = 1; n < t->entries.size(); ++n) {
      LibraryLink& e = t->entries[n];
      if (!(e.flags & CLIB_IN_USE) || e.library != library) continue;
      const std::string name = name_at(t, e.name);
      NodeId found = 0;
      bool by_title = false;
      // The index alone proves nothing, since the library may have been edited in the meantime.
      // The icon must be valid, have the link's type and sit directly under the library root
      // before its name is even compared.
      const NodeId stored = e.icon > 0 ? ndworld_node(library_world, static_cast<uint32_t>(e.icon)) : 0;
      if (stored && node_is_valid(stored) && node_get_type(stored) == e.type &&
          node_get_parent(stored) == library_root) {
        char own[kNameText];
        ndlib_get_link_name(stored, own, sizeof own);
        // An icon that has no link name yet is compared by its title. Such a match is remembered,
        // so that the icon receives a link name below.
        if (!own[0]) {
          char title[TITLE_MAX_LENGTH + 1];
          node_get_title(stored, title, sizeof title);
          by_title = names_equal(name, title);
          if (by_title) found = stored;
        } else if (names_equal(name, own)) {
          found = stored;
        }
      }
      if (!found && !name.empty()) {
        found = cllibs_find_icon_by_link_name(library, e.type, name.c_str());
        // The new index differs from the stored one, so the world has to be saved.
        if (found) ndworld_set_dirty(world, 1);
      }
      if (found && by_title) {
        char unique[kNameText];
        std::snprintf(unique, sizeof unique, "%s", name.c_str());
        // If another icon of this type already has the name, a unique one is made and the link is
        // renamed with it. Link and icon must end up with the same name, or the next lookup would
        // miss.
        if (ndlib_find_link_name(library_world, e.type, unique, ndworld_node_index(found))) {
          ndlib_make_unique_link_name(library_world, e.type, unique, sizeof unique);
          if (e.name) clib_set_link_name(world, e.name, unique);
          ndworld_set_dirty(world, 1);
        }
        // With a link name of its own, the icon can still be found after its title changes.
        ndlib_set_link_name(found, unique);
        ndworld_set_dirty(library_world, 1);
      }
      LibraryLink& now = t->entries[n];  // the name pool may have moved offsets, not entries
      if (found) {
        now.icon = static_cast<int16_t>(ndworld_node_index(found));
        now.flags |= CLIB_LINKED;
        node_set_attr(found, NODE_ATTR_LINKED_FROM_FILES, 1);
      } else {
        // Without an index, the next attempt can find the icon only by name.
        now.icon = 0;
        now.flags &= static_cast<uint16_t>(~CLIB_LINKED);
      }
    }
  }
  set_library_users(library);
}

// The temporary spec is freed here on every path. The location list passes to the library entry
// once that is made; until then each failure has to free it.
int32_t clib_new_library() {
  SpecRoot* spec = fspglue_new_temp_spec();
  FileSpecList* locations = spec ? fspglue_new_spec_list() : nullptr;
  if (!spec || !locations || fspglue_spec_list_set_primary(locations, spec) != 0) {
    if (locations) fspglue_free_spec_list(locations);
    if (spec) fspglue_free_spec(spec);
    message_alert(ALERT_FILE_CANNOT_BE_OPENED, kOutOfMemoryText, "");
    return 0;
  }
  int32_t world = 0;
  if (libfiles().open_create_world(spec, 1, &world) != 0) {
    fspglue_free_spec(spec);
    fspglue_free_spec_list(locations);
    return 0;
  }
  fspglue_free_spec(spec);
  const int32_t n = cllibs_new_entry(0, world, locations);
  if (!n) {
    fspglue_free_spec_list(locations);
    // The world was already created, so it is closed again when no library entry can be made for
    // it.
    ndworld_close_file(world);
    return 0;
  }
  ndworld_set_untitled(world, 1);
  ndworld_set_library(world, 1);
  cllibs_get_library(n)->flags |= CLLIBS_UNTITLED;
  return n;
}

// Opens the file only when the library is closed, is not internal and how, ask or spec calls for
// it. In every other case it goes straight to resolving this world's links against the library,
// and returns 0 if the library has no world.
int32_t clib_open_library(int32_t world, SpecRoot* spec, int32_t n, int32_t how, int32_t ask) {
  LibraryRecord* lib = cllibs_get_library(n);
  if (!lib) return 0;
  const bool was_open = lib->world != 0;
  if (!was_open && !(lib->flags & CLLIBS_INTERNAL) && (how || ask || spec)) {
    if (spec) {
      if (!lib->locations && !(lib->locations = fspglue_new_spec_list())) return 0;
      fspglue_spec_list_set_primary(lib->locations, spec);
    }
    // Another entry for the same file takes this one's links.
    SpecRoot* own = cllibs_get_library_spec(n);
    int32_t other = 0;
    if (own) {
      // The entry is hidden for a moment so that the search by file cannot find the entry itself.
      lib->flags &= static_cast<uint16_t>(~CLLIBS_IN_USE);
      other = cllibs_find_library_by_file(own);
      lib->flags |= CLLIBS_IN_USE;
      fspglue_free_spec(own);
    }
    if (other) {
      clib_renumber_library(world, n, other);
      cllibs_free_entry(n);
      // Entry n is gone and its links now name the other one, so the work is repeated there. No
      // spec is passed, because that entry has its own location.
      return clib_open_library(world, nullptr, other, how, ask);
    }
    int32_t opened_world = 0;
    SpecRoot* opened = nullptr;
    if (libfiles().open_open_library_world(lib->locations, 1, how, nullptr, &opened_world, &opened) == 0) {
      // The record is fetched again rather than reusing the pointer from before the open call.
      lib = cllibs_get_library(n);
      lib->world = static_cast<uint16_t>(opened_world);
      lib->flags &= static_cast<uint16_t>(~CLLIBS_UNTITLED);
      ndworld_set_library(opened_world, 1);
      // Remembers the place where the file was actually found.
      if (opened) cllibs_set_library_location(n, opened);
    }
    if (opened) fspglue_free_spec(opened);
  }
  lib = cllibs_get_library(n);
  if (!lib || !lib->world) return 0;
  ndlib_load_link_table(lib->world);
  clib_mark_unlinked(world, n);
  clib_resolve_links(world, n);
  lib = cllibs_get_library(n);
  lib->flags &= static_cast<uint16_t>(~(CLLIBS_CHECK_LAYOUT | CLLIBS_JUST_OPENED));
  return 1;
}

// Applies only to a closed library that has a location. It resolves the links of world 1 alone
// and, unlike clib_open_library, neither looks for another entry of the same file nor records
// where the file was found.
int32_t clib_reopen_library_file(int32_t n, int32_t writable) {
  LibraryRecord* lib = cllibs_get_library(n);
  if (!lib || lib->world || !lib->locations || (lib->flags & CLLIBS_INTERNAL)) return 0;
  int32_t opened_world = 0;
  SpecRoot* opened = nullptr;
  const ErrorCode result =
      libfiles().open_open_library_world(lib->locations, writable, 0, nullptr, &opened_world, &opened);
  if (opened) fspglue_free_spec(opened);
  if (result != 0 || opened_world == 0) return 0;
  lib = cllibs_get_library(n);
  lib->world = static_cast<uint16_t>(opened_world);
  ndworld_set_library(opened_world, 1);
  ndlib_load_link_table(opened_world);
  clib_mark_unlinked(1, n);
  clib_resolve_links(1, n);
  return 1;
}

int32_t clib_open_library_file(SpecRoot* spec) {
  if (!spec) return 0;
  // An entry that already stands for this file is used again instead of adding a second one.
  int32_t n = cllibs_find_library_by_file(spec);
  if (!n) {
    FileSpecList* locations = fspglue_new_spec_list();
    if (locations) fspglue_spec_list_set_primary(locations, spec);
    n = locations ? cllibs_new_entry(0, 0, locations) : 0;
    if (!n) {
      if (locations) fspglue_free_spec_list(locations);
      message_alert(ALERT_ERROR_OCCURRED, kAddingLibrary);
      return 0;
    }
  }
  if (!clib_open_library(1, nullptr, n, 1, 0)) {
    // An entry whose library could not be opened is not left in the list. It is looked up first
    // because opening may already have freed it in favour of another entry.
    if (cllibs_get_library(n) && !cllibs_get_library_world(n)) cllibs_free_entry(n);
    return 0;
  }
  // The library's own stored entry gives its window placement and options.
  const int32_t world = cllibs_get_library_world(n);
  const std::vector<uint8_t> own = cllibs_read_slot(world, CLLIBS_SLOT_OWN_ENTRY);
  // A missing or short record leaves the entry's placement and options as they are.
  if (own.size() >= static_cast<size_t>(CLLIBS_RECORD_SIZE)) {
    LibraryRecord stored{};
    cllibs_read_record(own.data(), &stored);
    LibraryRecord* lib = cllibs_get_library(n);
    std::copy(stored.placement, stored.placement + 5, lib->placement);
    // Only the option bits come from the stored record; bits describing the present state, such as
    // being in use, keep their current values.
    lib->flags = static_cast<uint16_t>((lib->flags & ~CLLIBS_OPTIONS) | (stored.flags & CLLIBS_OPTIONS));
  }
  return n;
}

void clib_reopen_libraries(int32_t world) {
  // The numbers are copied beforehand because clib_open_library can free an entry that duplicates
  // another, which is why each one is looked up again.
  const std::vector<int32_t> numbers = cllibs_library_numbers();
  for (int32_t n : numbers) {
    LibraryRecord* lib = cllibs_get_library(n);
    if (!lib || clib_count_links(world, 3, n) == 0) continue;
    // An internal library lives in the world itself, so there is no file to open and its links
    // count as resolved at once.
    if (lib->flags & CLLIBS_INTERNAL) {
      lib->world = static_cast<uint16_t>(world);
      clib_mark_linked(world, n);
      continue;
    }
    clib_open_library(world, nullptr, n, 1, 0);
  }
}

// Mode 0 closes without asking about changes. Mode 4 keeps the library's entry with its world set
// to 0 and never deletes the file; the other modes free the entry.
int32_t clib_close_library(int32_t n, int32_t mode) {
  LibraryRecord* lib = cllibs_get_library(n);
  if (!lib) return 0;
  const int32_t world = lib->world;
  if (world) {
    const bool internal = (lib->flags & CLLIBS_INTERNAL) != 0;
    if (mode != 0 && !internal && ndworld_is_dirty(world)) {
      char name[kNameText];
      cllibs_get_library_name(n, name, sizeof name);
      SpecRoot* spec = cllibs_get_library_spec(n);
      const int32_t go_on = libfiles().close_ask_save_changes(world, spec, mode, name);
      if (spec) fspglue_free_spec(spec);
      // A refusal comes before anything was changed, so the library stays open with its links
      // intact.
      if (!go_on) return 0;
    }
    if (!internal) {
      // A library made in this run and never saved leaves no file behind.
      const bool discard = mode != 4 && ndworld_is_new(world) && ndworld_is_untitled(world);
      SpecRoot* spec = discard ? cllibs_get_library_spec(n) : nullptr;
      if (discard && lib->locations) {
        if (spec) fspglue_free_spec(spec);
        int32_t changed = 0;
        spec = nullptr;
        fspglue_new_spec_from_list(lib->locations, &spec, &changed);
      }
      // The links of all worlds are unmarked before the file closes, so that clib_resolve_link
      // gives no icons of a world that is gone.
      for (int32_t w = 1; w <= NDWORLD_COUNT; ++w) clib_mark_unlinked(w, n);
      ndworld_close_file(world);
      if (discard && spec) fs_delete_file(spec);
      if (spec) fspglue_free_spec(spec);
    }
    lib = cllibs_get_library(n);
    if (lib) lib->world = 0;
  }
  if (mode != 4) cllibs_free_entry(n);
  return 1;
}

void clib_close_all_libraries() {
  // A callback that returns 0 stops the walk at once, which yields the number of the first
  // library, or 0 when none is left. Starting over each time is needed because closing removes the
  // entry.
  for (int32_t n = cllibs_for_each_library([](int32_t, void*) { return 0; }, nullptr); n;
       n = cllibs_for_each_library([](int32_t, void*) { return 0; }, nullptr)) {
    // A library that did not close would be found first again, so the loop has to end here.
    if (!clib_close_library(n, 0)) break;
  }
}

// A failure does not keep the remaining libraries from being saved; the error returned is the last
// one that occurred.
ErrorCode clib_save_all_libraries() {
  ErrorCode result = 0;
  cllibs_for_each_library(
      [](int32_t n, void* data) {
        LibraryRecord* lib = cllibs_get_library(n);
        if (lib->world && !(lib->flags & CLLIBS_INTERNAL)) {
          // The record must be in the world before the world is saved, or the file would keep the
          // previous one.
          ErrorCode error = clib_store_library_record(lib->world);
          if (!error) error = ndworld_save(lib->world, 0);
          if (error) *static_cast<ErrorCode*>(data) = error;
        }
        return 1;
      },
      &result);
  return result;
}

// Writes the library's entry into its own file, where clib_open_library_file reads its placement
// and options.
ErrorCode clib_store_library_record(int32_t world) {
  const int32_t n = cllibs_find_library_by_world(world);
  LibraryRecord* lib = cllibs_get_library(n);
  if (!lib) return ERR_INVALID_ARGUMENT;
  uint8_t bytes[CLLIBS_RECORD_SIZE];
  cllibs_write_record(*lib, bytes);
  return cllibs_write_slot(world, CLLIBS_SLOT_OWN_ENTRY, bytes, sizeof bytes);
}

int32_t clib_check_link_limit(int32_t library, int32_t counted, int32_t show) {
  // A library already included in the count gets one more place: at exactly CLLIBS_MAX_LINKED
  // libraries a new one is refused, but one of those counted still passes.
  const int32_t limit = CLLIBS_MAX_LINKED + (counted ? 1 : 0);
  if (cllibs_count_libraries(1) < limit) return 0;
  if (show) {
    if (cllibs_get_library(library)) {
      char name[kNameText];
      cllibs_get_library_name(library, name, sizeof name);
      message_alert(ALERT_LIBRARY_LIMIT, kLimitNamed, kLimitCount, name);
    } else {
      message_alert(ALERT_LIBRARY_LIMIT, kLimitUnnamed, kLimitCount);
    }
  }
  return 1;
}

int32_t clib_check_other_instances(int32_t) {
  // Other running instances are asked through the instance query of the
  // shell, which answers "not open there" until it exists.
  return 0;
}

int32_t clib_window_proc(WindowId, uint32_t, uint32_t, int32_t) { return 0; }

// Name and uses stay, so the icons keep their link number and clib_resolve_links can find a
// library icon by name later.
int32_t clib_unlink_entry(int32_t world, int32_t n) {
  LibraryLink* e = used_entry(world, n);
  if (!e) return 0;
  if (e->flags & CLIB_LINKED) {
    // Resolved before the flag is cleared, because clib_resolve_link gives 0 for an entry that is
    // not marked linked.
    if (const NodeId library_icon = clib_resolve_link(world, n)) node_set_attr(library_icon, NODE_ATTR_LINKED_FROM_FILES, 0);
  }
  e->flags = static_cast<uint16_t>(e->flags & ~CLIB_LINKED);
  e->icon = 0;
  ndworld_set_dirty(world, 1);
  return 1;
}

int32_t clib_retarget_entry(int32_t world, int32_t n, int32_t new_library, NodeId new_icon, const char* name) {
  const LibraryLink* before = used_entry(world, n);
  if (!before) return 0;
  // The former library icon loses its mark only when the link moves to a different icon.
  if (before->flags & CLIB_LINKED) {
    const NodeId previous = clib_resolve_link(world, n);
    if (previous && previous != new_icon) node_set_attr(previous, NODE_ATTR_LINKED_FROM_FILES, 0);
  }
  const int32_t library_world = cllibs_get_library_world(new_library);
  // The icon counts only if it is valid and lies in the new library's open world. Otherwise the
  // link still moves to that library, but unresolved and with index 0.
  const bool found = library_world != 0 && new_icon != 0 && ndworld_node_world(new_icon) == library_world &&
                     node_is_valid(new_icon);
  retarget(world, n, new_library, found ? static_cast<int32_t>(ndworld_node_index(new_icon)) : 0, name);
  LibraryLink* e = used_entry(world, n);
  e->flags = static_cast<uint16_t>(found ? (e->flags | CLIB_LINKED) : (e->flags & ~CLIB_LINKED));
  if (found) node_set_attr(new_icon, NODE_ATTR_LINKED_FROM_FILES, e->uses > 0 ? 1 : 0);
  return 1;
}

namespace {

// An answer of 2 means that no library has the file open; it is the starting value and stays if no
// library says otherwise.
struct ClibOpenQuestion {
  SpecRoot* spec;
  int32_t answer;
};

int32_t clib_ask_library(int32_t n, void* data) {
  auto* question = static_cast<ClibOpenQuestion*>(data);
  const int32_t world = cllibs_get_library_world(n);
  if (world <= 0) return 1;
  const int32_t answer = rmhnd_same_file_writable(world, question->spec);
  if (answer == 2) return 1;
  question->answer = answer;
  // The first library with another answer settles the question, and returning 0 ends the walk.
  return 0;
}

}  // namespace

int32_t clib_is_file_open(SpecRoot* spec) {
  ClibOpenQuestion question{spec, 2};
  if (spec) cllibs_for_each_library(clib_ask_library, &question);
  return question.answer;
}

namespace {

int32_t clib_ask_save_one(int32_t n, void*) {
  LibraryRecord* lib = cllibs_get_library(n);
  if (!lib || !lib->world || (lib->flags & CLLIBS_INTERNAL) || !ndworld_is_dirty(lib->world)) return 1;
  char name[kNameText];
  cllibs_get_library_name(n, name, sizeof name);
  SpecRoot* spec = cllibs_get_library_spec(n);
  const int32_t go_on = libfiles().close_ask_save_changes(lib->world, spec, 1, name);
  if (spec) fspglue_free_spec(spec);
  // An answer of 0 stops the walk, so the user is not asked about the remaining libraries after
  // refusing one.
  return go_on;
}

}  // namespace

// The walk returns the number of the library that stopped it, so 0 means that no question was
// refused.
int32_t clib_ask_save_libraries() { return cllibs_for_each_library(clib_ask_save_one, nullptr) == 0 ? 1 : 0; }

void clib_add_world_keeper() {
  // The load step always reports success, so a world whose link table is damaged still opens, just
  // without a table.
  worldkeep_add(WorldKeeper{WORLDKEEP_LINKS,
                            [](int32_t world) {
                              clib_load_world_links(world);  // a world without links loads none
                              return ErrorCode{0};
                            },
                            nullptr, clib_save_world_links, clib_release_world});
}
