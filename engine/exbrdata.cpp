// Per-icon branch data (engine module 8); see exbrdata.h.
//
// The records lie end to end in the engine's own block; the cache is the
// slot of the record last addressed, so repeated questions about the icon
// that waits cost no search. The records and the set bundle are written to
// the user-records store at init and at every save and read back at
// restore; a restored block is taken only when it holds the saved count of
// whole 38-byte records and every set in the bundle is a sound KeySet, and
// the erase-set slots are always cleared before the bundle fills them (a
// stored handle is never used). Anything else answers 5000.
#include "engine/exbrdata.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "script/sysvar.h"
#include "core/errcode.h"
#include "core/mem32.h"
#include "core/mgroup.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/clk.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exmod.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "model/node.h"
#include "script/eval.h"

namespace {

#pragma pack(push, 1)
// The bytes of this struct go to the store as they are, so the packing and the order of fields are
// a stored format as well as a memory layout. The offsets leave 6 bytes for a Stopwatch: 14 + 6 =
// 20, 20 + 6 = 26, then three 4-byte fields at 26, 30 and 34 end at 38.
struct ExbrdataRecord {
  uint32_t icon;            // 0: the slot of a deleted icon
  // Set back to 0 when the icon it names is deleted, even if the record's own icon stays.
  uint32_t last;            // last matched response or last taken path
  int16_t count;            // tries, repetitions
  // Stays as it was when children are added or removed later; there is no setter for it.
  int16_t path_count;       // children when the record was made
  uint16_t flags;
  Stopwatch icon_time;      // time in the icon
  Stopwatch since_response; // time since the last response
  int32_t response_time;    // milliseconds
  // The record owns this set. It must be freed before the field is overwritten or the slot is
  // given up, and the number means nothing in a later run.
  uint32_t erase_set;       // KeySet handle (in memory only)
  uint32_t object_matched;
};
#pragma pack(pop)
static_assert(sizeof(ExbrdataRecord) == EXBRDATA_RECORD_SIZE, "a branch record is 38 bytes");
static_assert(offsetof(ExbrdataRecord, last) == 4 && offsetof(ExbrdataRecord, count) == 8 &&
                  offsetof(ExbrdataRecord, path_count) == 10 && offsetof(ExbrdataRecord, flags) == 12 &&
                  offsetof(ExbrdataRecord, icon_time) == 14 && offsetof(ExbrdataRecord, since_response) == 20 &&
                  offsetof(ExbrdataRecord, response_time) == 26 && offsetof(ExbrdataRecord, erase_set) == 30 &&
                  offsetof(ExbrdataRecord, object_matched) == 34,
              "branch record field offsets");

// Flag bits.
constexpr uint16_t kExbrdataInterrupted = 0x0001;
constexpr uint16_t kExbrdataForceCaps = 0x0002;
constexpr uint16_t kExbrdataRearm = 0x0004;
constexpr uint16_t kExbrdataTimeExpired = 0x0008;
// The status takes bits 4 and 5, so values 0 to 3 fit; the mask cuts off higher bits.
constexpr int32_t kExbrdataStatusShift = 4;
constexpr uint16_t kExbrdataStatusMask = 0x0030;
constexpr int32_t kExbrdataEraseShift = 8;
constexpr uint16_t kExbrdataEraseMask = 0xFF00;

// Record numbers a 16-bit field can name; record 1 is the modules' own.
constexpr int32_t kExbrdataFirstRecord = 2;
// Record numbers are saved as 16 bits and read back with a sign, so 0x7FFF is the largest that
// returns as a positive number.
constexpr int32_t kExbrdataLastRecord = 0x7FFF;
// Saved-state block: u32 block handle, i16 record of the block, i16 record
// of the set bundle, the record in the cache, i16 record count.
constexpr int32_t kExbrdataStateHandleAt = 0;
constexpr int32_t kExbrdataStateBlockAt = 4;
constexpr int32_t kExbrdataStateSetsAt = 6;
// The cached record fills bytes 8 to 45 (8 + 38 = 46), which puts the count at 46 and the end of
// the state at 48.
constexpr int32_t kExbrdataStateCacheAt = 8;
constexpr int32_t kExbrdataStateCountAt = 46;
static_assert(kExbrdataStateCountAt + 2 == EXBRDATA_STATE_LENGTH, "the saved state is 48 bytes");
// Records the block can hold: the count is a signed 16-bit field.
constexpr int32_t kExbrdataMaxRecords = 0x7FFF;

// System variables the branch data answers.
constexpr int16_t kExbrdataRepCount = 8194;
constexpr int16_t kExbrdataTimeInInteraction = 8203;
constexpr int16_t kExbrdataTries = 8204;
constexpr int16_t kExbrdataChoiceNumber = 8205;
constexpr int16_t kExbrdataResponseStatus = 8207;
constexpr int16_t kExbrdataPathSelected = 8227;
constexpr int16_t kExbrdataResponseTime = 8268;
constexpr int16_t kExbrdataPathCount = 8300;
constexpr int16_t kExbrdataPreviousMatch = 8318;
constexpr int16_t kExbrdataForceCapsVariable = 8334;
constexpr int16_t kExbrdataTimeExpiredVariable = 8375;

// May have room for more records than are in use; g_exbrdata_count, not the size of the block,
// tells where the records end.
MemHandle g_exbrdata_block = 0;
// Slots in use, those of deleted icons included. Slots are not reused, so the count does not go
// down until the records are forgotten.
int32_t g_exbrdata_count = 0;
int32_t g_exbrdata_cache = -1;  // the slot of the cached record, -1 when empty
// 0 while no store record has been taken; exbrdata_save tests this to decide whether to ask for a
// pair of numbers.
int32_t g_exbrdata_block_record = 0;
int32_t g_exbrdata_set_record = 0;

// Gives a copy, so changes to it are lost unless exbrdata_write puts them back. The slot must lie
// between 0 and the count less one; there is no check here.
ExbrdataRecord exbrdata_read(int32_t slot) {
  ExbrdataRecord record;
  std::memcpy(&record, static_cast<const uint8_t*>(pmem_address(g_exbrdata_block)) + slot * sizeof record,
              sizeof record);
  return record;
}

void exbrdata_write(int32_t slot, const ExbrdataRecord& record) {
  std::memcpy(static_cast<uint8_t*>(pmem_address(g_exbrdata_block)) + slot * sizeof record, &record, sizeof record);
}

// A stopwatch started now; while the presentation is frozen it starts
// paused, so that no icon time runs until the run goes on.
void exbrdata_restart(Stopwatch* watch) {
  clk_control_stopwatch(watch, CLK_RESTART);
  // The pause must follow the restart, which sets the watch running. It is the same pause command
  // that EX_MSG_FREEZE gives, so the unpause at EX_MSG_UNFREEZE fits watches started during the
  // freeze too.
  if (exkernel_is_frozen()) clk_control_stopwatch(watch, CLK_PAUSE_1);
}

// Appends a record for the icon; -1 when the block cannot grow.
int32_t exbrdata_append(NodeId icon) {
  // Keeps the count within the signed 16-bit field of the saved state, where 32768 would read back
  // as negative and be refused.
  if (g_exbrdata_count >= kExbrdataMaxRecords) return -1;
  const size_t wanted = static_cast<size_t>(g_exbrdata_count + 1) * sizeof(ExbrdataRecord);
  if (!g_exbrdata_block) {
    g_exbrdata_block = mem32_alloc(static_cast<int32_t>(wanted), MEM32_MOVABLE | MEM32_ZEROINIT);
    if (!g_exbrdata_block) return -1;
  } else if (pmem_size(g_exbrdata_block) < wanted) {
    // Room for twice the records, so that a run touching many icons grows
    // the block a few times only.
    const size_t room = std::min(wanted * 2, static_cast<size_t>(kExbrdataMaxRecords) * sizeof(ExbrdataRecord));
    // With the empty block made at init, the first record wants 38 bytes and gets 76, so the
    // second fits without growth; the third wants 114 and gets 228, room for six. The limit of
    // 32767 records caps the doubling.
    if (!pmem_resize(g_exbrdata_block, room, PMEM_MOVABLE)) return -1;
  }
  ExbrdataRecord record{};
  record.icon = icon;
  // Capped at 32767 before the cast, since a larger number of children would otherwise turn
  // negative in the 16-bit field.
  record.path_count = static_cast<int16_t>(std::min(node_count_children(icon), static_cast<int32_t>(INT16_MAX)));
  exbrdata_restart(&record.icon_time);
  exbrdata_restart(&record.since_response);
  // The count goes up just after the block is known to have room, so a failed allocation leaves
  // the records as they were.
  const int32_t slot = g_exbrdata_count++;
  exbrdata_write(slot, record);
  return slot;
}

// The slot of the icon's record (made when create is set and it has none);
// -1 when there is none. The slot found becomes the cache.
int32_t exbrdata_find(NodeId icon, bool create) {
  // 0 marks the slot of a deleted icon, so a search for it would match a dead record.
  if (icon == 0) return -1;
  // The cached slot is compared with the icon again at each call. Deleting an icon sets its slot's
  // icon to 0, so a cache left on that slot simply fails to match and needs no reset.
  if (g_exbrdata_cache >= 0 && exbrdata_read(g_exbrdata_cache).icon == icon) return g_exbrdata_cache;
  g_exbrdata_cache = -1;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(g_exbrdata_block));
  for (int32_t slot = 0; slot < g_exbrdata_count; ++slot) {
    uint32_t at;
    // Copies out just the icon, the first field, as records 38 bytes apart do not all start on a
    // 4-byte boundary.
    std::memcpy(&at, bytes + static_cast<size_t>(slot) * sizeof(ExbrdataRecord), sizeof at);
    if (at == icon) return g_exbrdata_cache = slot;
  }
  if (!create) return -1;
  // Reached after the whole block was searched without a match, which is what keeps an icon to one
  // record. If the append fails, the cache becomes -1, the mark for empty.
  return g_exbrdata_cache = exbrdata_append(icon);
}

int16_t exbrdata_clamp16(int64_t n) {
  return static_cast<int16_t>(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX));
}

// Reads a record's field through a getter; the default when there is none.
template <typename Field>
auto exbrdata_get(NodeId icon, Field field, decltype(field(ExbrdataRecord{})) none) {
  const int32_t slot = exbrdata_find(icon, false);
  return slot < 0 ? none : field(exbrdata_read(slot));
}

// Changes the icon's record, making it first; nothing when it cannot be made.
template <typename Change>
void exbrdata_change(NodeId icon, Change change) {
  // A setter makes the record even when it stores 0 or clears a flag, and a new record starts both
  // stopwatches. The change works on a copy that is written back afterwards, so it must not alter
  // the same record by another way meanwhile.
  const int32_t slot = exbrdata_find(icon, true);
  if (slot < 0) return;
  ExbrdataRecord record = exbrdata_read(slot);
  change(record);
  exbrdata_write(slot, record);
}

// The last argument is the answer for an icon without a record; a record with the bit clear
// answers 0 whatever that default is.
int32_t exbrdata_get_flag(NodeId icon, uint16_t flag, int32_t none) {
  return exbrdata_get(icon, [flag](const ExbrdataRecord& r) { return (r.flags & flag) ? 1 : 0; }, none);
}

void exbrdata_set_flag(NodeId icon, uint16_t flag, int32_t on) {
  exbrdata_change(icon, [flag, on](ExbrdataRecord& r) {
    r.flags = static_cast<uint16_t>(on ? r.flags | flag : r.flags & ~flag);
  });
}

// Visits the slots in creation order, deleted ones included, so a visitor that needs a live icon
// must test for icon 0. The visitor gets a copy and answers true to have it written back; it
// cannot end the walk early.
template <typename Visit>
void exbrdata_each(Visit visit) {
  for (int32_t slot = 0; slot < g_exbrdata_count; ++slot) {
    ExbrdataRecord record = exbrdata_read(slot);
    if (visit(record)) exbrdata_write(slot, record);
  }
}

// Frees every record's set and the block, and forgets the records.
void exbrdata_forget() {
  // The sets go first, while the block and the count still lead to them. With no block the count
  // is 0 and the walk does nothing, so a second call does no harm. The records in the store are
  // not touched.
  exbrdata_each([](ExbrdataRecord& r) {
    if (r.erase_set) set_free(r.erase_set);
    r.erase_set = 0;
    return true;
  });
  g_exbrdata_block = mem32_free(g_exbrdata_block);
  g_exbrdata_count = 0;
  g_exbrdata_cache = -1;
  g_exbrdata_block_record = 0;
  g_exbrdata_set_record = 0;
}

void exbrdata_put_state(uint8_t* state) {
  // Clears the whole state first, so that with an empty cache the 38 bytes of the cached record
  // are zeros and not leftovers.
  std::memset(state, 0, EXBRDATA_STATE_LENGTH);
  rmfmt_put32(state + kExbrdataStateHandleAt, g_exbrdata_block);
  rmfmt_put16(state + kExbrdataStateBlockAt, static_cast<uint16_t>(g_exbrdata_block_record));
  rmfmt_put16(state + kExbrdataStateSetsAt, static_cast<uint16_t>(g_exbrdata_set_record));
  if (g_exbrdata_cache >= 0) {
    const ExbrdataRecord cached = exbrdata_read(g_exbrdata_cache);
    std::memcpy(state + kExbrdataStateCacheAt, &cached, sizeof cached);
  }
  rmfmt_put16(state + kExbrdataStateCountAt, static_cast<uint16_t>(g_exbrdata_count));
}

bool exbrdata_take_records() {
  const int32_t block = exrec_new_record_id();
  if (block < kExbrdataFirstRecord || block > kExbrdataLastRecord) return false;
  // The store hands out the first free number: the block's record must
  // exist before the second number is asked for.
  static const uint8_t kExbrdataNothing = 0;
  if (exrec_write(block, &kExbrdataNothing, 0) != ERR_NONE) return false;
  const int32_t sets = exrec_new_record_id();
  // Equal numbers would make the set bundle overwrite the records, so they are refused here and
  // again at restore. The globals are set after both numbers have passed.
  if (sets < kExbrdataFirstRecord || sets > kExbrdataLastRecord || sets == block) return false;
  g_exbrdata_block_record = block;
  g_exbrdata_set_record = sets;
  return true;
}

int32_t exbrdata_add_to_bundle(MemHandle bundle) {
  bool failed = false;
  exbrdata_each([bundle, &failed](ExbrdataRecord& r) {
    // The walk cannot be stopped, so after a failure the remaining visits return at once. The
    // answer is false throughout, as the records are read here and not changed.
    if (failed || r.icon == 0 || r.erase_set == 0) return false;
    PmemLock lock(r.erase_set);
    // The set is filed under the icon's 16-bit node index, the tag by which exbrdata_restore_set
    // finds the record again. The handle itself would be of no use after a restore.
    if (!mgroup_set_value(bundle, static_cast<uint16_t>(ndworld_node_index(r.icon)), lock.data(),
                          set_byte_size(r.erase_set), true)) {
      failed = true;
    }
    return false;
  });
  return failed ? ERR_OUT_OF_MEMORY : ERR_NONE;
}

// Writes the records and the set bundle.
int32_t exbrdata_write_records() {
  MemHandle bundle = mgroup_new();
  if (!bundle) return ERR_OUT_OF_MEMORY;
  ErrorCode error = exbrdata_add_to_bundle(bundle);
  if (!error) {
    static const uint8_t kExbrdataNone = 0;
    // Without a block the count is 0, so the length written is 0 and the static byte merely serves
    // as a valid address.
    const void* records = g_exbrdata_block ? pmem_address(g_exbrdata_block) : &kExbrdataNone;
    error = exrec_write(g_exbrdata_block_record, records,
                        static_cast<int32_t>(g_exbrdata_count * sizeof(ExbrdataRecord)));
  }
  if (!error) {
    PmemLock lock(bundle);
    const uint32_t size = mgroup_byte_size(lock.data(), static_cast<uint32_t>(pmem_size(bundle)));
    error = exrec_write(g_exbrdata_set_record, lock.data(), static_cast<int32_t>(size));
  }
  // Reached on success and on failure alike, so the temporary bundle does not outlive the call.
  mgroup_free(bundle);
  return error;
}

int32_t exbrdata_init(EngineMessage* message) {
  exbrdata_forget();
  // A block of no bytes still gives a handle to test and to save; the first append enlarges it.
  g_exbrdata_block = mem32_alloc(0, MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!g_exbrdata_block || !exbrdata_take_records()) {
    exbrdata_forget();
    return ERR_OUT_OF_MEMORY;
  }
  // The length is reported even when the message brings no state buffer; the buffer is filled when
  // there is one.
  message->state_length = EXBRDATA_STATE_LENGTH;
  if (message->state) exbrdata_put_state(message->state);
  return exbrdata_write_records();
}

// One set of the bundle: a sound KeySet whose tag is an icon index.
struct ExbrdataBundle {
  // Set both by a value of the wrong length and by a failed allocation; exbrdata_restore answers
  // ERR_FILE_DAMAGED for either.
  bool damaged = false;
};

int32_t exbrdata_restore_set(uint16_t tag, uint8_t* value, uint16_t length, void* context, MgroupControl*) {
  auto* bundle = static_cast<ExbrdataBundle*>(context);
  // A KeySet is a 16-bit count, low byte first, followed by that many 16-bit entries. Bytes 03 00
  // mean three entries and demand a length of 2 + 2 * 3 = 8; a shorter or longer value marks the
  // bundle as damaged.
  if (length < 2 || length != 2 + 2 * static_cast<uint32_t>(value[0] | value[1] << 8)) {
    bundle->damaged = true;
    return 0;
  }
  bool placed = false;
  exbrdata_each([&](ExbrdataRecord& r) {
    // The first live record with this index and no set yet takes the value. A tag that fits no
    // record, or a second value for the same icon, is passed over without failing the restore.
    if (placed || r.icon == 0 || ndworld_node_index(r.icon) != tag || r.erase_set != 0) return false;
    placed = true;
    MemHandle set = set_new();
    // Room must be reserved before the copy, which writes the count and the entries straight into
    // the set's memory; 8 bytes give (8 - 2) / 2 = 3 entries.
    if (!set || !set_reserve(set, (length - 2u) / 2u)) {
      set_free(set);
      bundle->damaged = true;  // out of memory: the restore fails
      return false;
    }
    std::memcpy(pmem_address(set), value, length);
    r.erase_set = set;
    return true;
  });
  return bundle->damaged ? 0 : 1;
}

int32_t exbrdata_restore(EngineMessage* message) {
  // Tested before anything is forgotten, so a message of the wrong length leaves the present
  // records in place.
  if (message->state_length != EXBRDATA_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  exbrdata_forget();
  const uint8_t* state = message->state;
  // Read with a sign, so a stored 0xFFFF becomes -1 and fails the range test below. The saved
  // handle and the copy of the cached record are not read at all; the cache starts empty.
  const int32_t block_record = static_cast<int16_t>(rmfmt_get16(state + kExbrdataStateBlockAt));
  const int32_t set_record = static_cast<int16_t>(rmfmt_get16(state + kExbrdataStateSetsAt));
  const int32_t count = static_cast<int16_t>(rmfmt_get16(state + kExbrdataStateCountAt));
  if (block_record < kExbrdataFirstRecord || set_record < kExbrdataFirstRecord || block_record == set_record ||
      count < 0) {
    return ERR_FILE_DAMAGED;
  }
  const size_t size = static_cast<size_t>(count) * sizeof(ExbrdataRecord);
  g_exbrdata_block = mem32_alloc(static_cast<int32_t>(size), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!g_exbrdata_block) return ERR_OUT_OF_MEMORY;
  if (count > 0) {
    MemHandle stored = exrec_load(block_record);
    if (!stored) {
      exbrdata_forget();
      return ERR_OUT_OF_MEMORY;
    }
    // Extra bytes after the counted records are accepted and ignored; too few mean damage. The
    // answer is kept in a variable because the loaded record is released before it is acted on.
    const bool whole = pmem_size(stored) >= size;
    if (whole) std::memcpy(pmem_address(g_exbrdata_block), pmem_address(stored), size);
    exrec_release(block_record);
    if (!whole) {
      exbrdata_forget();
      return ERR_FILE_DAMAGED;
    }
  }
  // The count stays 0 until the records are in place. The calls to exbrdata_forget above therefore
  // free just the block and do not take the stored handles for live sets.
  g_exbrdata_count = count;
  g_exbrdata_block_record = block_record;
  g_exbrdata_set_record = set_record;
  // Must come before the bundle is read: exbrdata_restore_set skips records whose set is not 0,
  // and exbrdata_forget would free whatever number stood there.
  exbrdata_each([](ExbrdataRecord& r) {
    r.erase_set = 0;
    return true;
  });
  MemHandle stored = exrec_load(set_record);
  if (!stored) {
    exbrdata_forget();
    return ERR_OUT_OF_MEMORY;
  }
  ExbrdataBundle bundle;
  MemHandle copy = 0;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
  const auto stored_size = static_cast<uint32_t>(pmem_size(stored));
  // The stored bytes must pass mgroup_end before they are copied and enumerated. The copy lets the
  // loaded record be released before the sets are built.
  if (!mgroup_end(bytes, stored_size)) {
    bundle.damaged = true;
  } else if ((copy = mem32_new_copy(bytes, static_cast<int32_t>(stored_size))) == 0) {
    exrec_release(set_record);
    exbrdata_forget();
    return ERR_OUT_OF_MEMORY;
  }
  exrec_release(set_record);
  if (copy) {
    int32_t changed = 0;
    mgroup_enumerate(copy, exbrdata_restore_set, &bundle, &changed);
    mem32_free(copy);
  }
  // Sets already placed are freed with the records, so a damaged bundle leaves no half-restored
  // data behind.
  if (bundle.damaged) {
    exbrdata_forget();
    return ERR_FILE_DAMAGED;
  }
  return ERR_NONE;
}

int32_t exbrdata_save(EngineMessage* message) {
  if (message->state_length != EXBRDATA_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  // After a free or a discard the record numbers are 0, so a save first takes a new pair. This
  // must come before the state is filled, since the state holds those numbers.
  if (g_exbrdata_block_record < kExbrdataFirstRecord && !exbrdata_take_records()) return ERR_OUT_OF_MEMORY;
  exbrdata_put_state(message->state);
  return exbrdata_write_records();
}

void exbrdata_pause_all(int32_t command) {
  exbrdata_each([command](ExbrdataRecord& r) {
    clk_control_stopwatch(&r.icon_time, command);
    clk_control_stopwatch(&r.since_response, command);
    return true;
  });
}

void exbrdata_icons_deleted(const EngineMessage* message) {
  if (message->notice_kind != EX_NOTICE_ICONS_DELETED) return;
  MemHandle deleted;
  // The handle of the set of deleted icons lies 12 bytes into the notice; the copy avoids relying
  // on its alignment.
  std::memcpy(&deleted, message->notice.bytes + 12, sizeof deleted);
  if (!deleted) return;
  exbrdata_each([deleted](ExbrdataRecord& r) {
    bool changed = false;
    // The deleted set holds 16-bit node indexes, so the icon is turned into its index first. The
    // slot is kept with icon 0, because removing it would shift the slots behind it and upset the
    // cache.
    if (r.icon && set_contains(deleted, static_cast<uint16_t>(ndworld_node_index(r.icon)))) {
      if (r.erase_set) set_free(r.erase_set);
      r.erase_set = 0;
      r.icon = 0;
      changed = true;
    }
    // A separate test, as a surviving interaction or decision may have lost just the response or
    // path it last took.
    if (r.last && set_contains(deleted, static_cast<uint16_t>(ndworld_node_index(r.last)))) {
      r.last = 0;
      changed = true;
    }
    return changed;
  });
}

// The 1-based place of a response or path among its icon's children; 0
// when it is not attached.
int32_t exbrdata_place(NodeId icon) { return node_get_parent(icon) ? node_get_position(icon) : 0; }

}  // namespace

int32_t exbrdata_module_message(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT: return exbrdata_init(message);
    case EX_MSG_RESTORE: return exbrdata_restore(message);
    case EX_MSG_SAVE: return exbrdata_save(message);
    case EX_MSG_FREE: exbrdata_forget(); return ERR_NONE;
    case EX_MSG_DISCARD: {
      ErrorCode error = ERR_NONE;
      // Both numbers are taken here, before exbrdata_forget sets them to 0. A failure on the first
      // record does not keep the second from being tried; the first error is the one answered.
      for (int32_t record : {g_exbrdata_block_record, g_exbrdata_set_record}) {
        if (record < kExbrdataFirstRecord) continue;
        if (ErrorCode e = exrec_write(record, nullptr, 0); e && !error) error = e;
      }
      exbrdata_forget();
      return error;
    }
    case EX_MSG_FREEZE: exbrdata_pause_all(CLK_PAUSE_1); return ERR_NONE;
    case EX_MSG_UNFREEZE: exbrdata_pause_all(CLK_UNPAUSE_1); return ERR_NONE;
    case EX_MSG_ICON_NOTICE: exbrdata_icons_deleted(message); return ERR_NONE;
    default: return ERR_NONE;
  }
}

int32_t exbrdata_get_count(NodeId icon) {
  return exbrdata_get(icon, [](const ExbrdataRecord& r) { return static_cast<int32_t>(r.count); }, 0);
}

void exbrdata_set_count(NodeId icon, int32_t count) {
  exbrdata_change(icon, [count](ExbrdataRecord& r) { r.count = exbrdata_clamp16(count); });
}

void exbrdata_add_count(NodeId icon, int32_t delta) {
  // The sum is made in 64 bits, so a large delta cannot overflow before the clamp: 32760 + 10
  // gives 32767, not a negative count.
  exbrdata_change(icon, [delta](ExbrdataRecord& r) { r.count = exbrdata_clamp16(int64_t{r.count} + delta); });
}

int32_t exbrdata_get_path_count(NodeId icon) {
  // Unlike the other getters this one makes a missing record, which fixes the number of children
  // at this moment and starts the icon's stopwatches.
  const int32_t slot = exbrdata_find(icon, true);
  return slot < 0 ? 0 : exbrdata_read(slot).path_count;
}

NodeId exbrdata_get_last(NodeId icon) {
  return exbrdata_get(icon, [](const ExbrdataRecord& r) { return static_cast<NodeId>(r.last); }, NodeId{0});
}

void exbrdata_set_last(NodeId icon, NodeId last) {
  exbrdata_change(icon, [last](ExbrdataRecord& r) { r.last = last; });
}

int32_t exbrdata_get_status(NodeId icon) {
  return exbrdata_get(
      icon, [](const ExbrdataRecord& r) { return (r.flags & kExbrdataStatusMask) >> kExbrdataStatusShift; }, 0);
}

void exbrdata_set_status(NodeId icon, int32_t status) {
  exbrdata_change(icon, [status](ExbrdataRecord& r) {
    // Clears the two status bits and puts the new ones in: flags 0x0013 with status 2 become
    // 0x0003 | 0x0020 = 0x0023. Bits beyond the field are dropped, so a status of 5 would read
    // back as 1.
    r.flags = static_cast<uint16_t>((r.flags & ~kExbrdataStatusMask) |
                                    ((static_cast<uint32_t>(status) << kExbrdataStatusShift) & kExbrdataStatusMask));
  });
}

int32_t exbrdata_get_erase_mask(NodeId icon) {
  // The flags are unsigned, so a full mask of 0xFF00 comes back as 255 and not as -1.
  return exbrdata_get(
      icon, [](const ExbrdataRecord& r) { return (r.flags & kExbrdataEraseMask) >> kExbrdataEraseShift; }, 0);
}

void exbrdata_set_erase_mask(NodeId icon, int32_t mask) {
  exbrdata_change(icon, [mask](ExbrdataRecord& r) {
    r.flags = static_cast<uint16_t>((r.flags & ~kExbrdataEraseMask) |
                                    ((static_cast<uint32_t>(mask) << kExbrdataEraseShift) & kExbrdataEraseMask));
  });
}

int32_t exbrdata_get_interrupted(NodeId icon) { return exbrdata_get_flag(icon, kExbrdataInterrupted, 0); }
void exbrdata_set_interrupted(NodeId icon, int32_t on) { exbrdata_set_flag(icon, kExbrdataInterrupted, on); }
int32_t exbrdata_get_force_caps(NodeId icon) { return exbrdata_get_flag(icon, kExbrdataForceCaps, 0); }
void exbrdata_set_force_caps(NodeId icon, int32_t on) { exbrdata_set_flag(icon, kExbrdataForceCaps, on); }
// The default of 1 holds just until the icon has a record. A new record has its flags at 0, so
// once some other call has made it the answer is 0 until the flag is set.
int32_t exbrdata_get_rearm(NodeId icon) { return exbrdata_get_flag(icon, kExbrdataRearm, 1); }
void exbrdata_set_rearm(NodeId icon, int32_t on) { exbrdata_set_flag(icon, kExbrdataRearm, on); }
int32_t exbrdata_get_time_expired(NodeId icon) { return exbrdata_get_flag(icon, kExbrdataTimeExpired, 0); }
void exbrdata_set_time_expired(NodeId icon, int32_t on) { exbrdata_set_flag(icon, kExbrdataTimeExpired, on); }

int32_t exbrdata_get_icon_time(NodeId icon) {
  return exbrdata_get(icon, [](const ExbrdataRecord& r) { return clk_stopwatch_elapsed(&r.icon_time); }, 0);
}

int32_t exbrdata_control_icon_time(NodeId icon, int32_t command) {
  int32_t answer = 0;
  exbrdata_change(icon, [command, &answer](ExbrdataRecord& r) {
    // A restart goes through exbrdata_restart so that it respects a freeze, and it answers the
    // clock's milliseconds in place of the stopwatch's own answer. The answer stays 0 when no
    // record can be made.
    if (command == CLK_RESTART) {
      exbrdata_restart(&r.icon_time);
      answer = static_cast<int32_t>(clk_get_milliseconds());
    } else {
      answer = clk_control_stopwatch(&r.icon_time, command);
    }
  });
  return answer;
}

void exbrdata_restart_response_time(NodeId icon) {
  exbrdata_change(icon, [](ExbrdataRecord& r) {
    r.response_time = 0;
    exbrdata_restart(&r.since_response);
  });
}

void exbrdata_record_response_time(NodeId icon) {
  exbrdata_change(icon, [](ExbrdataRecord& r) {
    // The elapsed time must be read before the restart, which begins the count for the next
    // response.
    r.response_time = clk_stopwatch_elapsed(&r.since_response);
    exbrdata_restart(&r.since_response);
  });
}

int32_t exbrdata_get_response_time(NodeId icon) {
  return exbrdata_get(icon, [](const ExbrdataRecord& r) { return r.response_time; }, 0);
}

MemHandle exbrdata_get_erase_set(NodeId icon) {
  return exbrdata_get(icon, [](const ExbrdataRecord& r) { return static_cast<MemHandle>(r.erase_set); }, MemHandle{0});
}

void exbrdata_set_erase_set(NodeId icon, MemHandle set) {
  exbrdata_change(icon, [set](ExbrdataRecord& r) {
    // Storing the handle already held must not free it, or the record would keep a dead set.
    // Passing 0 frees the old set and leaves the record without one.
    if (r.erase_set && r.erase_set != set) set_free(r.erase_set);
    r.erase_set = set;
  });
}

NodeId exbrdata_get_object_matched(NodeId icon) {
  return exbrdata_get(icon, [](const ExbrdataRecord& r) { return static_cast<NodeId>(r.object_matched); }, NodeId{0});
}

void exbrdata_set_object_matched(NodeId icon, NodeId object) {
  exbrdata_change(icon, [object](ExbrdataRecord& r) { r.object_matched = object; });
}

void exbrdata_walk_erase_sets(ExbrdataSetFn routine, void* data) {
  for (int32_t slot = 0; slot < g_exbrdata_count; ++slot) {
    const ExbrdataRecord record = exbrdata_read(slot);
    // The record is not written back, so the routine must keep the same handle when it changes the
    // set's contents.
    if (record.icon && record.erase_set) routine(record.icon, record.erase_set, data);
  }
}

int32_t exbrdata_get_variable(int16_t variable, NodeId icon, ScriptValue* value) {
  switch (variable) {
    case kExbrdataTries:
    case kExbrdataRepCount: eval_make_integer(exbrdata_get_count(icon), value); return 1;
    case kExbrdataPathCount: eval_make_integer(exbrdata_get_path_count(icon), value); return 1;
    // Times are kept in milliseconds and answered in seconds: 1500 gives 1.5.
    case kExbrdataTimeInInteraction: eval_make_real(exbrdata_get_icon_time(icon) / 1000.0, value); return 1;
    case kExbrdataResponseTime: eval_make_real(exbrdata_get_response_time(icon) / 1000.0, value); return 1;
    case kExbrdataResponseStatus: eval_make_integer(exbrdata_get_status(icon), value); return 1;
    case kExbrdataTimeExpiredVariable: eval_make_integer(exbrdata_get_time_expired(icon), value); return 1;
    case kExbrdataForceCapsVariable: eval_make_integer(exbrdata_get_force_caps(icon), value); return 1;
    // The icon of these is the response or path in question.
    case kExbrdataChoiceNumber:
    case kExbrdataPathSelected: eval_make_integer(exbrdata_place(icon), value); return 1;
    case kExbrdataPreviousMatch: {
      // Here the icon is the response or path, while the last match is kept in its parent's
      // record. Without a parent the answer is 0.
      const NodeId owner = node_get_parent(icon);
      eval_make_integer(owner && exbrdata_get_last(owner) == icon ? 1 : 0, value);
      return 1;
    }
    // Variables not listed above are handed to exques, whose answer is passed on as it is.
    default: return exques_get_variable(variable, icon, value);
  }
}

int32_t exbrdata_set_variable(int16_t variable, NodeId icon, const ScriptValue* value) {
  if (variable != kExbrdataForceCapsVariable) return exques_set_variable(variable, icon, value);
  // The value comes converted to the variable's type (a logical is an
  // integer).
  bool on = false;
  // A value that is neither an integer nor a real leaves the flag off.
  if (value->type == EVAL_TYPE_INTEGER) on = value->u.integer != 0;
  if (value->type == EVAL_TYPE_REAL) on = value->u.real != 0.0;
  exbrdata_set_force_caps(icon, on ? 1 : 0);
  return 1;
}

namespace {
// These two fit the variable functions to the signatures a SysvarProvider takes; the numbers in
// the switch, 8194 to 8375, lie within 16 bits.
int32_t exbrdata_provide(VarId id, NodeId icon, ScriptValue* value) { return exbrdata_get_variable(static_cast<int16_t>(id), icon, value); }
int32_t exbrdata_take(VarId id, NodeId icon, const ScriptValue* value) { return exbrdata_set_variable(static_cast<int16_t>(id), icon, value); }
}  // namespace

void exbrdata_register_variables() {
  sysvar_register_own_provider(SysvarProvider{exbrdata_provide, exbrdata_take, 1});
}
