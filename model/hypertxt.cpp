// The word index of icon text: the index items of icons kept in the
// word-index and keyword records of their node groups.
//
// Every record is read as untrusted: its offset table must be 257 ascending
// u32 offsets starting at 1028 and ending inside the record, and a kind-0
// element must be a whole word set (imidx_check_set) before anyone looks up
// a key in it. A record that fails reads as damaged (5000) and is never
// written over; a record number that names a structure the world holds is
// refused the same way, so a damaged header cannot make an item overwrite
// a node chunk.
//
// A change is made on a copy of the record that is then written whole; the
// cached block is never resized in place. While a world defers its index
// writes, the copy of each group record is made once, takes every change,
// is what reads of that record see, and is written once when the deferred
// records are written. While checks are kept, a record loaded again as the
// same cached block of the same length is not checked again.
#include "model/hypertxt.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/rmlru.h"
#include "core/swap.h"
#include "core/ve.h"
#include "model/clib.h"
#include "model/hooks.h"
#include "model/node.h"
#include "model/sigmorph.h"
#include "model/styledtx.h"
#include "platform/pcp1252.h"

namespace {

constexpr uint32_t kHypertxtSlots = NDWORLD_GROUP_SIZE;
constexpr uint32_t kHypertxtTable = (kHypertxtSlots + 1) * 4;  // 1028: the u32 offset table of 256 elements

ErrorCode g_error = 0;

uint32_t hypertxt_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr int32_t record_slot(int32_t group, int32_t kind) { return 96 + 4 * group + kind; }

// Where an icon's item lives.
struct Place {
  int32_t world;
  int32_t group;
  int32_t slot;
  int32_t kind;
};

bool place_of(NodeId icon, int32_t kind, Place* p) {
  p->world = ndworld_node_world(icon);
  const uint32_t index = ndworld_node_index(icon);
  p->group = static_cast<int32_t>(index >> 8);
  p->slot = static_cast<int32_t>(index & 0xFF);
  p->kind = kind;
  return index != 0 && p->group < NDWORLD_GROUPS && (kind == HYPERTXT_KIND_WORDS || kind == HYPERTXT_KIND_KEYWORDS) &&
         ndworld_is_open(p->world);
}

inline uint16_t record_number(const Place& p) { return ndworld_get_slot(p.world, record_slot(p.group, p.kind)); }

// The record's used size when its offset table is whole: 256 elements, the
// table inside the record, offsets never decreasing; else 0.
uint32_t checked_used(const uint8_t* data, uint32_t size) {
  if (!data || size < kHypertxtTable || hypertxt_get32(data) != kHypertxtTable) return 0;
  uint32_t previous = kHypertxtTable;
  for (uint32_t j = 1; j <= kHypertxtSlots; ++j) {
    const uint32_t offset = hypertxt_get32(data + 4 * j);
    if (offset < previous) return 0;
    previous = offset;
  }
  return previous <= size ? previous : 0;
}

// A loaded, checked record of a group, held (locked) until released; or
// the deferred copy of the record (nothing to release).
struct Loaded {
  RecordKey key = 0;
  MemHandle block = 0;
  const uint8_t* data = nullptr;
  uint32_t used = 0;
  void release() {
    if (block) record_release(key, 0);
    block = 0;
  }
};

// A deferred record: the copy of a group's record that takes the changes
// until it is written.
struct Pending {
  RecordKey key = 0;
  MemHandle copy = 0;
};

// Per world while its index writes are deferred: two records per group.
struct Deferred {
  bool on = false;
  std::vector<Pending> records;  // NDWORLD_GROUPS × 2, by group and kind
};
Deferred g_deferred[NDWORLD_COUNT + 1];

Deferred* deferred_of(int32_t world) {
  return world >= 1 && world <= NDWORLD_COUNT ? &g_deferred[world] : nullptr;
}

// The place's pending copy when the world defers and one exists for the
// record its header names.
inline Pending* pending_of(const Place& p, RecordKey key) {
  Deferred* d = deferred_of(p.world);
  if (!d || !d->on) return nullptr;
  Pending& pending = d->records[static_cast<size_t>(p.group * 2 + p.kind)];
  return pending.copy && pending.key == key ? &pending : nullptr;
}

uint32_t used_of(MemHandle copy) { return hypertxt_get32(static_cast<const uint8_t*>(pmem_address(copy)) + 4 * kHypertxtSlots); }

// Records already checked, while checks are kept: the cached block and the
// length it was checked at.
struct Checked {
  RecordKey key;
  MemHandle block;
  int32_t length;
  uint32_t used;
};
bool g_keep_checks = false;
std::vector<Checked> g_checked;
size_t g_last_checked = 0;  // where the last key was found: items come in group order

Checked* checked_of(RecordKey key) {
  if (g_last_checked < g_checked.size() && g_checked[g_last_checked].key == key) return &g_checked[g_last_checked];
  for (size_t i = 0; i < g_checked.size(); ++i) {
    if (g_checked[i].key == key) {
      g_last_checked = i;
      return &g_checked[i];
    }
  }
  return nullptr;
}

void forget_check(RecordKey key) {
  if (Checked* c = checked_of(key)) {
    *c = g_checked.back();
    g_checked.pop_back();
  }
}

// Loads the group's record of the place's kind. 0, or 5002 when the group
// has none, 5000 when it is damaged or names a held structure, or the
// store's error.
ErrorCode load_record(const Place& p, Loaded* out) {
  const uint16_t number = record_number(p);
  if (number == 0) return ERR_MISSING_RECORD;
  out->key = ndworld_key(p.world, number);
  // Every structure the world holds is a cached record it keeps locked (an
  // unlocked cached block may be evicted at any moment), or the header,
  // record 1: a record nobody has locked is none of them, and only a locked
  // one needs the search through the world's structures. Asked at each
  // load, so a record that has become held since the last item is refused.
  if ((number == 1 || record_get_cached(out->key)) && ndworld_holds_record(p.world, number)) return ERR_FILE_DAMAGED;
  if (const Pending* pending = pending_of(p, out->key)) {
    out->data = static_cast<const uint8_t*>(pmem_address(pending->copy));
    out->used = used_of(pending->copy);
    return 0;
  }
  out->block = record_load(out->key);
  if (!out->block) {
    const ErrorCode error = record_last_error();
    return error ? error : ERR_MISSING_RECORD;
  }
  const int32_t length = record_get_size(out->key);
  out->data = static_cast<const uint8_t*>(pmem_address(out->block));
  Checked* checked = g_keep_checks ? checked_of(out->key) : nullptr;
  if (checked && checked->block == out->block && checked->length == length) {
    out->used = checked->used;
    return 0;
  }
  const size_t size = std::min<size_t>(pmem_size(out->block), length > 0 ? static_cast<size_t>(length) : 0);
  out->used = checked_used(out->data, static_cast<uint32_t>(size));
  if (out->used == 0) {
    out->release();
    return ERR_FILE_DAMAGED;
  }
  if (checked) {
    *checked = Checked{out->key, out->block, length, out->used};
  } else if (g_keep_checks) {
    g_last_checked = g_checked.size();
    g_checked.push_back(Checked{out->key, out->block, length, out->used});
  }
  return 0;
}

// The element [start, end) of a slot in a loaded record.
inline void hypertxt_element_of(const Loaded& r, int32_t slot, uint32_t* start, uint32_t* end) {
  *start = hypertxt_get32(r.data + 4 * slot);
  *end = hypertxt_get32(r.data + 4 * (slot + 1));
}

// The place an item is read from: a kind-0 item of an icon linked to a
// library icon is the library icon's. False when a link does not resolve.
bool read_place(NodeId icon, int32_t kind, Place* p) {
  if (!place_of(icon, kind, p)) return false;
  if (kind != HYPERTXT_KIND_WORDS || ndlib_get_link(icon) == 0) return true;
  const NodeId library_icon = clib_get_library_icon(icon);
  return library_icon != 0 && place_of(library_icon, kind, p);
}

// Finds the icon's item: 0 with the element located in a held record, or
// the module error (5002 for an empty element too). A kind-0 element must
// hold a whole word set.
ErrorCode find_item(NodeId icon, int32_t kind, Loaded* r, uint32_t* start, uint32_t* end) {
  Place p{};
  if (!read_place(icon, kind, &p)) return ERR_MISSING_RECORD;
  if (ErrorCode error = load_record(p, r)) return error;
  hypertxt_element_of(*r, p.slot, start, end);
  if (*end == *start) {
    r->release();
    return ERR_MISSING_RECORD;
  }
  if (kind == HYPERTXT_KIND_WORDS && !imidx_check_set(r->data + *start, *end - *start)) {
    r->release();
    return ERR_FILE_DAMAGED;
  }
  return 0;
}

// Writes a changed copy as the record (the cache takes it). A write locks
// a record nobody held; that lock is given back, so that the record can
// leave the cache like any other and is not mistaken for one the world
// holds. A record someone holds keeps its holders' locks.
ErrorCode write_record(RecordKey key, MemHandle copy, uint32_t used) {
  const bool held = record_lock_count(key) > 0;
  if (ErrorCode error = record_write(key, copy, static_cast<int32_t>(used))) return error;
  if (!held) record_release(key, 0);
  return 0;
}

// Writes a pending copy as its record (the cache takes it); kept on failure.
ErrorCode write_pending(Pending* pending) {
  if (!pending->copy) return 0;
  forget_check(pending->key);
  if (ErrorCode error = write_record(pending->key, pending->copy, used_of(pending->copy))) return error;
  *pending = Pending{};
  return 0;
}

// Stores length bytes of data as the item of the place (length 0 empties
// it), creating the group's record when it has none. While the world
// defers, an existing record's copy is kept for the next items. Every copy
// is of a checked record or a new block, so its table is sound.
ErrorCode store_item(const Place& p, const void* data, int32_t length) {
  uint16_t number = record_number(p);
  MemHandle copy = 0;
  const RecordKey key = ndworld_key(p.world, number);
  if (number != 0) {
    if (Pending* pending = pending_of(p, key)) {
      MemHandle changed = ve_replace_long_sound(pending->copy, p.slot, data, length, true);
      if (!changed) return ERR_OUT_OF_MEMORY;
      pending->copy = changed;
      return 0;
    }
    Loaded r;
    if (ErrorCode error = load_record(p, &r)) {
      if (error != ERR_MISSING_RECORD) return error;
      // The header names a record the file does not have: made anew under
      // that number.
    } else {
      copy = mem32_new_copy(r.data, static_cast<int32_t>(r.used));
      const int64_t room = std::min<int64_t>(record_get_size(r.key), static_cast<int64_t>(pmem_size(r.block)));
      r.release();
      if (!copy) return ERR_OUT_OF_MEMORY;
      // A copy kept for the next items takes the room the record has
      // behind its used size (a compaction stores a new record at the size
      // its items will fill), so that they do not move it; without that
      // room it grows as it goes.
      const Deferred* d = deferred_of(p.world);
      if (d && d->on && room > r.used) mem32_realloc(copy, static_cast<int32_t>(room), MEM32_MOVABLE);
    }
  } else if (length == 0) {
    return 0;  // nothing stored, nothing to empty
  }
  if (!copy && !(copy = ve_new_long(static_cast<int32_t>(kHypertxtSlots), 0, 0))) return ERR_OUT_OF_MEMORY;
  Deferred* d = deferred_of(p.world);
  const bool kept = number != 0 && d && d->on;  // the copy takes the next items
  MemHandle changed = ve_replace_long_sound(copy, p.slot, data, length, kept);
  if (!changed) {
    mem32_free(copy);
    return ERR_OUT_OF_MEMORY;
  }
  if (kept) {
    Pending& pending = d->records[static_cast<size_t>(p.group * 2 + p.kind)];
    // A copy of a record the header no longer names is written first.
    if (ErrorCode error = write_pending(&pending)) {
      mem32_free(changed);
      return error;
    }
    pending = Pending{key, changed};
    return 0;
  }
  const bool created = number == 0;
  if (created && !(number = record_find_free_number(ndworld_key(p.world, 2)))) {
    mem32_free(changed);
    return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  }
  forget_check(ndworld_key(p.world, number));
  if (ErrorCode error = write_record(ndworld_key(p.world, number), changed, used_of(changed))) {
    mem32_free(changed);
    return error;
  }
  if (created) ndworld_set_slot(p.world, record_slot(p.group, p.kind), number);
  return 0;
}


bool finish(ErrorCode error) {
  g_error = error;
  return error == 0;
}

}  // namespace

ErrorCode hypertxt_last_error() { return g_error; }

MemHandle hypertxt_read_index_item(NodeId icon, int32_t* out_length, int32_t kind) {
  if (out_length) *out_length = 0;
  Loaded r;
  uint32_t start = 0, end = 0;
  if (ErrorCode error = find_item(icon, kind, &r, &start, &end)) {
    g_error = error;
    return 0;
  }
  MemHandle copy = mem32_new_copy(r.data + start, static_cast<int32_t>(end - start));
  r.release();
  if (!copy) {
    g_error = ERR_OUT_OF_MEMORY;
    return 0;
  }
  g_error = 0;
  if (out_length) *out_length = static_cast<int32_t>(end - start);
  return copy;
}

bool hypertxt_write_index_item(NodeId icon, const void* data, int32_t length, int32_t kind) {
  Place p{};
  if (!place_of(icon, kind, &p) || length < 0 || (length > 0 && !data)) return finish(ERR_INVALID_ARGUMENT);
  return finish(store_item(p, data, length));
}

bool hypertxt_copy_index_item(NodeId from, NodeId to, int32_t kind) {
  Loaded r;
  uint32_t start = 0, end = 0;
  if (ErrorCode error = find_item(from, kind, &r, &start, &end)) {
    g_error = error;
    return error == ERR_MISSING_RECORD;
  }
  Place p{};
  if (!place_of(to, kind, &p)) {
    r.release();
    return finish(ERR_INVALID_ARGUMENT);
  }
  // Straight from the source record, which stays held meanwhile.
  const ErrorCode error = store_item(p, r.data + start, static_cast<int32_t>(end - start));
  r.release();
  return finish(error);
}

bool hypertxt_clear_index_item(NodeId icon, int32_t kind) {
  Place p{};
  if (!place_of(icon, kind, &p)) return finish(ERR_INVALID_ARGUMENT);
  if (kind == HYPERTXT_KIND_WORDS && ndlib_get_link(icon) != 0) return finish(0);  // the library icon's
  return finish(store_item(p, nullptr, 0));
}

void hypertxt_defer_writes(int32_t world) {
  Deferred* d = deferred_of(world);
  if (!d || d->on) return;
  d->on = true;
  d->records.assign(static_cast<size_t>(NDWORLD_GROUPS) * 2, Pending{});
}

ErrorCode hypertxt_write_deferred(int32_t world) {
  Deferred* d = deferred_of(world);
  if (!d || !d->on) return 0;
  ErrorCode first = 0;
  for (Pending& pending : d->records) {
    const ErrorCode error = write_pending(&pending);
    if (!first) first = error;
  }
  if (!first) *d = Deferred{};
  return first;
}

void hypertxt_drop_deferred(int32_t world) {
  Deferred* d = deferred_of(world);
  if (!d) return;
  for (Pending& pending : d->records) {
    if (pending.copy) mem32_free(pending.copy);
  }
  *d = Deferred{};
}

int32_t hypertxt_deferred_count(int32_t world) {
  const Deferred* d = deferred_of(world);
  if (!d) return 0;
  return static_cast<int32_t>(std::count_if(d->records.begin(), d->records.end(),
                                            [](const Pending& pending) { return pending.copy != 0; }));
}

void hypertxt_keep_checks(bool on) {
  g_keep_checks = on;
  g_checked.clear();
}

int32_t hypertxt_index_item_length(NodeId icon, int32_t kind) {
  Loaded r;
  uint32_t start = 0, end = 0;
  g_error = find_item(icon, kind, &r, &start, &end);
  if (g_error) return 0;
  r.release();
  return static_cast<int32_t>(end - start);
}

ErrorCode hypertxt_group_item_lengths(int32_t world, int32_t group, int32_t kind, int32_t lengths[NDWORLD_GROUP_SIZE],
                                      std::vector<uint8_t>* items) {
  std::fill(lengths, lengths + kHypertxtSlots, 0);
  if (items) items->clear();
  // The place of the group's first icon stands for every slot of it (slot
  // 0 of group 0 names no icon and stays 0).
  Place p{};
  if (group < 0 || group >= NDWORLD_GROUPS ||
      !place_of(ndworld_node(world, static_cast<uint32_t>(group) * kHypertxtSlots + 1), kind, &p)) {
    return g_error = ERR_MISSING_RECORD;
  }
  Loaded r;
  if ((g_error = load_record(p, &r)) != 0) return g_error;
  if (items) items->reserve(r.used - kHypertxtTable);
  for (int32_t slot = group == 0 ? 1 : 0; slot < static_cast<int32_t>(kHypertxtSlots); ++slot) {
    uint32_t start = 0, end = 0;
    hypertxt_element_of(r, slot, &start, &end);
    if (end == start) continue;
    const bool whole = kind != HYPERTXT_KIND_WORDS || imidx_check_set(r.data + start, end - start);
    lengths[slot] = whole ? static_cast<int32_t>(end - start) : -1;
    if (whole && items) items->insert(items->end(), r.data + start, r.data + end);
  }
  r.release();
  return 0;
}

// ---------------------------------------------------------------------------
// Words.

namespace {

constexpr const char* kIgnoredFile = "Ignored.txt";
constexpr int32_t kHypertxtTextFixedPart = 14;     // text element: opcode, length, stored rectangle
constexpr size_t kStemBytes = HYPERTXT_MAX_WORD + 1;
constexpr int32_t kFileChunk = 512;

bool hypertxt_is_white(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Word boundaries of text: white space and the ASCII punctuation other than
// the apostrophe (letters, digits and every character above 127 are word
// characters).
bool is_separator(unsigned char c) {
  if (hypertxt_is_white(c) || c == 0) return true;
  if (c == '\'') return false;
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Calls fn(word) for every word of the text of at most 63 characters;
// fn answering false stops the split (false then).
template <typename Fn>
bool split_words(const uint8_t* text, size_t length, Fn fn) {
  size_t at = 0;
  while (at < length) {
    while (at < length && is_separator(text[at])) ++at;
    const size_t start = at;
    while (at < length && !is_separator(text[at])) ++at;
    const size_t size = at - start;
    if (size == 0 || size > static_cast<size_t>(HYPERTXT_MAX_WORD)) continue;
    char word[kStemBytes];
    std::memcpy(word, text + start, size);
    word[size] = 0;
    if (!fn(static_cast<const char*>(word))) return false;
  }
  return true;
}

std::string stem_of(const char* word) {
  char stem[kStemBytes];
  sigmorph_stem(stem, sizeof stem, word);
  return stem;
}

void* allocate(size_t bytes) {
  return bytes > INT32_MAX ? nullptr : mem32_alloc_locked(static_cast<int32_t>(bytes), MEM32_MOVABLE);
}
void release(void* block) {
  if (block) mem32_free_locked(block);
}

// The ignored-words file of a world: the name its root keeps, else
// "Ignored.txt"; as named when it exists, else in the piece's folder, the
// program folder, the Windows folder and the System folder. A new spec, or
// null.
}  // namespace

SpecRoot* hypertxt_find_ignored_file(int32_t world) {
  std::string name = kIgnoredFile;
  MemHandle stored = ndgroup_get_prop_hand(ndworld_node(world, NODE_ROOT), NODE_PROP_IGNORED_WORDS_FILE);
  if (stored == MGROUP_NO_MEMORY) return nullptr;
  if (stored) {
    const auto* text = static_cast<const char*>(pmem_address(stored));
    std::string value(text, strnlen(text, pmem_size(stored)));
    mem32_free(stored);
    if (!value.empty()) name = value;
  }
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(name.c_str(), &spec) != 0 || !spec) return nullptr;
  if (fs_file_exists(spec)) return spec;
  SpecRoot* found = nullptr;
  fs_search_file(spec, &found);
  fspglue_free_spec(spec);
  return found;
}

namespace {

// Calls fn(word) for every word of the file: runs of non-white-space
// characters, read 512 bytes at a time. A run that reaches the end of a
// chunk is kept and continued by the next chunk, so a word crossing a chunk
// boundary is read whole; runs longer than 63 characters are dropped. False
// when the file cannot be opened or read, or fn stopped the reading.
template <typename Fn>
bool read_file_words(SpecRoot* spec, Fn fn) {
  OpenFileRef file = fs_open_file(spec, FS_MODE_READ);
  if (file.handle == 0 && file.kind == 0) return false;
  char chunk[kFileChunk];
  char word[kStemBytes];
  size_t size = 0;
  bool too_long = false;
  bool ok = true;
  for (int32_t offset = 0;;) {
    const int32_t got = fs_read_at(file, chunk, kFileChunk, FS_FROM_START, offset);
    if (got < 0) {
      ok = false;
      break;
    }
    offset += got;
    // A final white space closes the last run.
    const int32_t end = got == 0 ? 1 : got;
    for (int32_t i = 0; i < end && ok; ++i) {
      const auto c = got == 0 ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(chunk[i]);
      if (!hypertxt_is_white(c) && c != 0) {
        if (size < static_cast<size_t>(HYPERTXT_MAX_WORD)) {
          word[size++] = static_cast<char>(c);
        } else {
          too_long = true;
        }
        continue;
      }
      if (size > 0 && !too_long) {
        word[size] = 0;
        ok = fn(static_cast<const char*>(word));
      }
      size = 0;
      too_long = false;
    }
    if (got == 0 || !ok) break;
  }
  fs_close_file(file);
  return ok;
}

// Whether a word whose stem is in the ignored set is really one of the
// file's words, ruling out a hash collision: equal to a word of the file
// ignoring case, or of the same stem. Without the file the set decides.
bool confirmed_ignored(int32_t world, const char* word, const std::string& stem) {
  SpecRoot* spec = hypertxt_find_ignored_file(world);
  if (!spec) return true;
  bool found = false;
  const bool read = read_file_words(spec, [&](const char* listed) {
    found = pcp1252_compare_nocase(listed, word) == 0 || stem_of(listed) == stem;
    return !found;
  });
  fspglue_free_spec(spec);
  return found || !read;
}

bool is_ignored(const TextIndexer* indexer, NodeId icon, const char* word, const std::string& stem) {
  if (!indexer->ignored_set || imidx_contains_word(indexer->ignored_set, stem.c_str()) != IMIDX_PRESENT) return false;
  return confirmed_ignored(ndworld_node_world(icon), word, stem);
}

// A locked copy of an icon's checked kind-0 item, or null with the module
// error set.
uint8_t* copy_word_set(NodeId icon) {
  Loaded r;
  uint32_t start = 0, end = 0;
  if ((g_error = find_item(icon, HYPERTXT_KIND_WORDS, &r, &start, &end)) != 0) return nullptr;
  void* copy = mem32_new_locked_copy(r.data + start, static_cast<int32_t>(end - start));
  r.release();
  if (!copy) g_error = ERR_OUT_OF_MEMORY;
  return static_cast<uint8_t*>(copy);
}

// Stores a finished builder as the icon's word set.
void store_builder(NodeId icon, WordSetBuilder* builder) {
  uint8_t* set = nullptr;
  uint16_t length = 0;
  if (imidx_finish_set(builder, &set, &length) != IMIDX_OK) return;
  hypertxt_write_index_item(icon, set, length == 0 ? 3 : length, HYPERTXT_KIND_WORDS);
  release(set);
}

void discard_builder(WordSetBuilder* builder) {
  if (!builder) return;
  release(builder->bitmap);
  release(builder);
}

// Ends the indexer's mode as the mode requires and clears the fields after
// the ignored set; the indexer is idle afterwards.
void finish_mode(TextIndexer* indexer, bool discard) {
  const uint32_t mode = indexer->mode;
  const NodeId icon = indexer->icon;
  auto* builder = static_cast<WordSetBuilder*>(indexer->set);
  if (mode == HYPERTXT_BUILDING) {
    if (discard || !builder) {
      discard_builder(builder);
    } else {
      store_builder(icon, builder);
    }
  } else if (mode == HYPERTXT_READING) {
    release(indexer->set);
  }
  release(indexer->query_keys);
  release(indexer->query_words);
  indexer->set = nullptr;
  indexer->query_keys = nullptr;
  indexer->query_words = nullptr;
  indexer->word_count = 0;
  indexer->answer = 0;
  indexer->mode = HYPERTXT_IDLE;
  if (mode == HYPERTXT_MARKED && !discard) hypertxt_reindex_icon(icon);
}

// Moves the indexer to building a new set for the icon; false when out of
// memory (the indexer is then idle).
bool begin_building(TextIndexer* indexer, NodeId icon) {
  if (indexer->mode == HYPERTXT_BUILDING && indexer->icon == icon && indexer->set) return true;
  finish_mode(indexer, false);
  indexer->icon = icon;
  indexer->set = imidx_new_set(allocate, release);
  if (!indexer->set) return false;
  indexer->mode = HYPERTXT_BUILDING;
  return true;
}

// The graphics display list of an icon (the library icon's for a linked
// icon) walked for its text elements.
struct TextWalk {
  TextIndexer* indexer;
  NodeId icon;
  bool failed;
};

int32_t on_text_element(uint8_t* element, int32_t element_length, void* data) {
  auto* w = static_cast<TextWalk*>(data);
  int32_t length = 0;
  const uint8_t* text = element_length >= kHypertxtTextFixedPart
                            ? styledtx().edpack_get_text(element + kHypertxtTextFixedPart, element_length - kHypertxtTextFixedPart,
                                                          &length)
                            : nullptr;
  if (!text) {
    w->failed = true;
    return MODEL_PIG_NOT_A_LIST;
  }
  const bool added = split_words(text, static_cast<size_t>(length), [&](const char* word) {
    return hypertxt_add_word(w->indexer, w->icon, word) != 0;
  });
  if (!added) {
    w->failed = true;
    return MODEL_PIG_NO_MEMORY;
  }
  return MODEL_PIG_OK;
}

// Adds the words of the icon's display text; false when a step failed.
bool add_display_text(TextIndexer* indexer, NodeId icon) {
  NodeId source = icon;
  if (ndlib_get_link(icon) != 0 && !(source = clib_get_library_icon(icon))) return true;  // nothing shown
  const uint16_t number = node_get_graphics_record(source);
  if (number == 0) return true;
  const int32_t world = ndworld_node_world(source);
  const RecordKey key = ndworld_key(world, number);
  MemHandle list = record_load(key);
  if (!list) return false;
  TextWalk w{};
  w.indexer = indexer;
  w.icon = icon;
  const int32_t result = model_hooks.pig_walk_text_elements(list, world, on_text_element, &w);
  record_release(key, 0);
  return result == MODEL_PIG_OK && !w.failed;
}

}  // namespace

TextIndexer* hypertxt_new_indexer(NodeId icon) {
  auto* indexer = static_cast<TextIndexer*>(allocate(sizeof(TextIndexer)));
  if (!indexer) return nullptr;
  *indexer = TextIndexer{};
  indexer->icon = icon;
  const NodeId root = ndworld_node(ndworld_node_world(icon), NODE_ROOT);
  indexer->ignored_set = copy_word_set(root);
  if (!indexer->ignored_set && hypertxt_last_error() == ERR_OUT_OF_MEMORY) {
    release(indexer);
    return nullptr;
  }
  return indexer;
}

void hypertxt_free_indexer(TextIndexer* indexer, int32_t discard) {
  if (!indexer) return;
  finish_mode(indexer, discard != 0);
  release(indexer->ignored_set);
  release(indexer);
}

void hypertxt_update_icon_index(TextIndexer* indexer, NodeId icon) {
  if (!indexer) {
    hypertxt_reindex_icon(icon);
    return;
  }
  if (indexer->mode == HYPERTXT_MARKED && indexer->icon == icon) return;
  finish_mode(indexer, false);
  indexer->icon = icon;
  indexer->mode = HYPERTXT_MARKED;
}

void hypertxt_reindex_icon(NodeId icon) {
  TextIndexer* indexer = hypertxt_new_indexer(icon);
  if (!indexer) return;
  const bool built = begin_building(indexer, icon) && add_display_text(indexer, icon);
  hypertxt_free_indexer(indexer, built ? 0 : 1);
}

void hypertxt_reindex_subtree(NodeId icon) {
  node_walk(
      icon, 7,
      [](NodeId node, void*) -> int32_t {
        const int32_t type = node_get_type(node);
        if (type == NODE_DISPLAY || type == NODE_INTERACTION) hypertxt_reindex_icon(node);
        return 1;
      },
      nullptr);
}

int32_t hypertxt_add_word(TextIndexer* indexer, NodeId icon, const char* word) {
  if (!indexer || !word) return 0;
  const size_t size = strnlen(word, kStemBytes);
  if (size == 0 || size > static_cast<size_t>(HYPERTXT_MAX_WORD)) return 1;  // never indexed
  const std::string stem = stem_of(word);
  if (is_ignored(indexer, icon, word, stem)) return 1;
  if (!begin_building(indexer, icon)) return 0;
  return imidx_add_word(static_cast<WordSetBuilder*>(indexer->set), stem.c_str()) == IMIDX_OK ? 1 : 0;
}

namespace {

// The query's stems, NUL-separated, at most 512 bytes: a stem that would
// pass them ends the list.
void query_stems(const char* query, std::string* stems, int32_t* count) {
  stems->clear();
  *count = 0;
  split_words(reinterpret_cast<const uint8_t*>(query), std::strlen(query), [&](const char* word) {
    const std::string stem = stem_of(word);
    if (stems->size() + stem.size() + 1 > static_cast<size_t>(HYPERTXT_QUERY_BYTES)) return false;
    stems->append(stem);
    stems->push_back('\0');
    ++*count;
    return true;
  });
}

// Holds the icon's stored set in the indexer (mode 3); false when it has
// none.
bool begin_reading(TextIndexer* indexer, NodeId icon, bool reload) {
  if (indexer->mode == HYPERTXT_READING && indexer->icon == icon && indexer->set && !reload) return true;
  finish_mode(indexer, false);
  indexer->icon = icon;
  indexer->set = copy_word_set(icon);
  if (!indexer->set) return false;
  indexer->mode = HYPERTXT_READING;
  return true;
}

bool held_stems_are(const TextIndexer* indexer, const std::string& stems, int32_t count) {
  if (!indexer->query_words || indexer->word_count != count) return false;
  const size_t held = pmem_size(pmem_handle_from_address(indexer->query_words));
  return held >= stems.size() && std::memcmp(indexer->query_words, stems.data(), stems.size()) == 0;
}

}  // namespace

int32_t hypertxt_query_icon(TextIndexer* indexer, NodeId icon, const char* query, int32_t force) {
  if (!indexer || !query) return 0;
  if (!begin_reading(indexer, icon, force != 0)) return 0;
  std::string stems;
  int32_t count = 0;
  query_stems(query, &stems, &count);
  if (!force && held_stems_are(indexer, stems, count) && indexer->answer != 0) return indexer->answer;

  release(indexer->query_keys);
  release(indexer->query_words);
  indexer->query_keys = nullptr;
  indexer->query_words = nullptr;
  indexer->word_count = 0;
  indexer->answer = 0;
  auto* keys = static_cast<uint32_t*>(allocate(sizeof(uint32_t) * static_cast<size_t>(std::max(count, 1))));
  auto* words = static_cast<char*>(allocate(std::max<size_t>(stems.size(), 1)));
  if (!keys || !words) {
    release(keys);
    release(words);
    return 0;
  }
  std::memcpy(words, stems.data(), stems.size());
  const char* stem = words;
  for (int32_t i = 0; i < count; ++i, stem += std::strlen(stem) + 1) keys[i] = imidx_word_key(stem);
  indexer->query_keys = keys;
  indexer->query_words = words;
  indexer->word_count = count;

  int32_t answer = 1;
  const size_t whole = std::strlen(query);
  if (indexer->ignored_set && whole > 0 && whole <= static_cast<size_t>(HYPERTXT_MAX_WORD) &&
      imidx_contains_word(indexer->ignored_set, stem_of(query).c_str()) == IMIDX_PRESENT) {
    answer = -1;
  }
  for (int32_t i = count; answer == 1 && i-- > 0;) {
    if (imidx_contains_key(static_cast<const uint8_t*>(indexer->set), keys[i]) != IMIDX_PRESENT) answer = -1;
  }
  indexer->answer = answer;
  return answer;
}

bool hypertxt_load_ignored_words(int32_t store) {
  const NodeId root = ndworld_node(1, NODE_ROOT);
  int32_t stored_length = 0;
  MemHandle stored = hypertxt_read_index_item(root, &stored_length, HYPERTXT_KIND_WORDS);
  SpecRoot* spec = hypertxt_find_ignored_file(1);
  if (!spec) {
    if (stored) mem32_free(stored);
    return stored != 0;
  }
  WordSetBuilder* builder = imidx_new_set(allocate, release);
  bool built = builder != nullptr;
  if (built) {
    built = read_file_words(spec, [&](const char* word) {
      return imidx_add_word(builder, stem_of(word).c_str()) == IMIDX_OK;
    });
  }
  fspglue_free_spec(spec);
  uint8_t* set = nullptr;
  uint16_t length = 0;
  if (!built) {
    discard_builder(builder);
  } else if (imidx_finish_set(builder, &set, &length) != IMIDX_OK) {
    built = false;
  }
  if (!built) {
    // The file could not be read whole: the stored set is kept.
    if (stored) mem32_free(stored);
    return false;
  }
  const int32_t size = length == 0 ? 3 : length;
  const int32_t even = (size + 1) & ~1;
  bool differ = true;
  if (stored) {
    differ = stored_length != even || std::memcmp(pmem_address(stored), set, static_cast<size_t>(size)) != 0;
    mem32_free(stored);
  }
  if (differ && store) hypertxt_write_index_item(root, set, size, HYPERTXT_KIND_WORDS);
  release(set);
  return differ;
}

ErrorCode hypertxt_convert_index_record(RecordKey record) {
  MemHandle block = record_load(record);
  if (!block) return record_last_error() ? record_last_error() : ERR_MISSING_RECORD;
  const int32_t size = record_get_size(record);
  const uint32_t length = static_cast<uint32_t>(std::min<int64_t>(size > 0 ? size : 0, pmem_size(block)));
  ErrorCode error = swap_long_offsets(block, length);
  if (!error && checked_used(static_cast<const uint8_t*>(pmem_address(block)), length) == 0) error = ERR_FILE_DAMAGED;
  forget_check(record);
  if (!error) error = record_write(record, block, static_cast<int32_t>(length));
  record_release(record, 0);
  if (error) rmlru_drop_record(record);
  return error;
}
