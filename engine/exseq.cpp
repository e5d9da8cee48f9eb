// Display sequence numbers (engine module 10); see exseq.h.
//
// The range list lives in memory as a vector and is written as a record of
// the user-records store (4 bytes a range, little-endian) at init and at
// every save. A restored counter must lie in 1..511 and every restored
// range must have first <= last; anything else answers 5000.
//
// Compaction keeps the numbers that still tell displays apart and gives
// each number the 1-based position of the largest kept number not above it,
// so the order of live numbers is kept and ranges between them still hold
// the same displays.
#include "engine/exseq.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/curpiece.h"
#include "core/errcode.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/exbrdata.h"
#include "engine/exdata.h"
#include "engine/exmod.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/hooks.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "model/node.h"
#include "resources/alertids.h"

struct ExseqMap {
  std::vector<int32_t> kept;  // ascending, no repeats
};

namespace {

// Record numbers a 16-bit field can name; record 1 is the modules' own.
constexpr int32_t kExseqFirstRecord = 2;
constexpr int32_t kExseqLastRecord = 0x7FFF;
constexpr int32_t kExseqRangeSize = 4;
// A set of more numbers than this is crowded: only numbers that still have
// a display between them and the previous kept number keep their own.
constexpr size_t kExseqCrowded = 255;
// A compaction keeping this many numbers frees too few to go on with, so
// nothing changes and the counter stays at 511.
constexpr size_t kExseqTooMany = 506;
// The figure alert 58 names as the most displays a screen can hold.
constexpr int32_t kExseqShownMaximum = 500;
// Saved-state block: u32 counter, u32 record of the list, u32 byte length
// of the list.
constexpr int32_t kExseqStateCounterAt = 0;
constexpr int32_t kExseqStateRecordAt = 4;
constexpr int32_t kExseqStateLengthAt = 8;

struct ExseqRange {
  int16_t first;
  int16_t last;
};

int32_t g_exseq_counter = 1;
std::vector<ExseqRange> g_exseq_ranges;
int32_t g_exseq_record = 0;
// Alert 58 is shown once in a program run, not once a run.
bool g_exseq_full_shown = false;
ExseqRenumberFn g_exseq_hook = nullptr;

std::vector<uint8_t> exseq_list_bytes() {
  std::vector<uint8_t> bytes(g_exseq_ranges.size() * kExseqRangeSize);
  for (size_t i = 0; i < g_exseq_ranges.size(); ++i) {
    uint8_t* at = bytes.data() + i * kExseqRangeSize;
    rmfmt_put16(at, static_cast<uint16_t>(g_exseq_ranges[i].first));
    rmfmt_put16(at + 2, static_cast<uint16_t>(g_exseq_ranges[i].last));
  }
  return bytes;
}

ErrorCode exseq_write_list() {
  const std::vector<uint8_t> bytes = exseq_list_bytes();
  static const uint8_t kExseqNothing = 0;
  return exrec_write(g_exseq_record, bytes.empty() ? &kExseqNothing : bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The block's second word would hold the list's handle, which means
// nothing once stored; it names the list's record instead, so that a
// restore finds the list again.
void exseq_put_state(uint8_t* state) {
  rmfmt_put32(state + kExseqStateCounterAt, static_cast<uint32_t>(g_exseq_counter));
  rmfmt_put32(state + kExseqStateRecordAt, static_cast<uint32_t>(g_exseq_record));
  rmfmt_put32(state + kExseqStateLengthAt, static_cast<uint32_t>(g_exseq_ranges.size() * kExseqRangeSize));
}

int32_t exseq_take_record() {
  const int32_t record = exrec_new_record_id();
  if (record < kExseqFirstRecord || record > kExseqLastRecord) return 0;
  g_exseq_record = record;
  return record;
}

void exseq_forget() {
  g_exseq_ranges.clear();
  g_exseq_counter = 1;
  g_exseq_record = 0;
}

int32_t exseq_init(EngineMessage* message) {
  exseq_forget();
  if (!exseq_take_record()) return ERR_OUT_OF_MEMORY;
  message->state_length = EXSEQ_STATE_LENGTH;
  if (message->state) exseq_put_state(message->state);
  return exseq_write_list();
}

int32_t exseq_restore(EngineMessage* message) {
  if (message->state_length != EXSEQ_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  exseq_forget();
  const uint8_t* state = message->state;
  const uint32_t counter = rmfmt_get32(state + kExseqStateCounterAt);
  const uint32_t record = rmfmt_get32(state + kExseqStateRecordAt);
  const uint32_t length = rmfmt_get32(state + kExseqStateLengthAt);
  if (counter < 1 || counter > EXSEQ_MAX_NUMBER || record < kExseqFirstRecord || record > kExseqLastRecord ||
      length % kExseqRangeSize != 0) {
    return ERR_FILE_DAMAGED;
  }
  std::vector<ExseqRange> ranges;
  if (length > 0) {
    MemHandle stored = exrec_load(static_cast<int32_t>(record));
    if (!stored) return ERR_OUT_OF_MEMORY;
    bool damaged = pmem_size(stored) < length;
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
    for (uint32_t at = 0; !damaged && at < length; at += kExseqRangeSize) {
      const ExseqRange range{static_cast<int16_t>(rmfmt_get16(bytes + at)),
                             static_cast<int16_t>(rmfmt_get16(bytes + at + 2))};
      if (range.first > range.last) damaged = true;
      ranges.push_back(range);
    }
    exrec_release(static_cast<int32_t>(record));
    if (damaged) return ERR_FILE_DAMAGED;
  }
  g_exseq_counter = static_cast<int32_t>(counter);
  g_exseq_record = static_cast<int32_t>(record);
  g_exseq_ranges = std::move(ranges);
  return ERR_NONE;
}

int32_t exseq_save(EngineMessage* message) {
  if (message->state_length != EXSEQ_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  if (g_exseq_record < kExseqFirstRecord && !exseq_take_record()) return ERR_OUT_OF_MEMORY;
  exseq_put_state(message->state);
  return exseq_write_list();
}

bool exseq_is_branching(NodeId icon) { return node_is_branching(icon); }

// The numbers of the current piece's icons, gathered for a compaction.
struct ExseqIconNumber {
  NodeId icon;
  int32_t number;
};

struct ExseqGather {
  std::vector<ExseqIconNumber> live;   // icons whose number stays
  std::vector<NodeId> erased;          // icons whose number is cleared
  std::vector<int32_t> numbers;        // live numbers, negative for branching icons
};

int32_t exseq_gather_icon(NodeId icon, void* data) {
  auto* gather = static_cast<ExseqGather*>(data);
  const int32_t number = exdata_get_sequence(icon);
  if (number == 0) return 1;
  if (exseq_is_erased(number)) {
    gather->erased.push_back(icon);
    return 1;
  }
  gather->live.push_back({icon, number});
  gather->numbers.push_back(exseq_is_branching(icon) ? -number : number);
  return 1;
}

// Erase-set entries carry their level beside the number (exbrdata.h).
int32_t exseq_gather_key(uint16_t key, void* context) {
  const int32_t number = exbrdata_entry_number(key);
  if (!exseq_is_erased(number)) static_cast<ExseqGather*>(context)->numbers.push_back(number);
  return 1;
}

void exseq_gather_set(NodeId, MemHandle set, void* data) { set_iterate(set, exseq_gather_key, data, 1); }

// The sequence numbers of the engine's display objects on the screen,
// ascending.
std::vector<int32_t> exseq_display_numbers() {
  std::vector<int32_t> numbers;
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return numbers;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    ExObjectIdentity id;
    if (exobj_identity(dispobj_of(m), &id) && id.sequence != 0) numbers.push_back(static_cast<int32_t>(id.sequence));
  }
  dmlist_unlock(list);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

bool exseq_display_within(const std::vector<int32_t>& displays, int32_t low, int32_t high) {
  auto it = std::lower_bound(displays.begin(), displays.end(), low);
  return it != displays.end() && *it <= high;
}

void exseq_keep(std::vector<int32_t>* kept, int32_t n) {
  if (kept->empty() || kept->back() < n) kept->push_back(n);
}

// The kept numbers of a compaction, ascending. A number of a branching icon
// also keeps the number after it (the displays of its feedback).
std::vector<int32_t> exseq_kept_numbers(std::vector<int32_t> numbers, const std::vector<int32_t>& displays) {
  std::sort(numbers.begin(), numbers.end(), [](int32_t a, int32_t b) {
    const int32_t x = a < 0 ? -a : a, y = b < 0 ? -b : b;
    return x != y ? x < y : a < b;  // a branching icon's number first among equals
  });
  // An icon and a branching icon may hold the same number: it is counted
  // once, as the branching icon's.
  numbers.erase(std::unique(numbers.begin(), numbers.end(),
                            [](int32_t a, int32_t b) { return (a < 0 ? -a : a) == (b < 0 ? -b : b); }),
                numbers.end());
  const bool crowded = numbers.size() > kExseqCrowded;
  std::vector<int32_t> kept;
  int32_t last_kept = 0;
  bool first = true;
  for (int32_t signed_number : numbers) {
    const bool branching = signed_number < 0;
    const int32_t n = branching ? -signed_number : signed_number;
    const bool keep = first || !crowded || exseq_display_within(displays, last_kept, n - 1);
    first = false;
    if (keep) exseq_keep(&kept, n);
    if (branching) {
      exseq_keep(&kept, n + 1);
      last_kept = n + 1;
    } else if (keep) {
      last_kept = n;
    }
  }
  return kept;
}

struct ExseqSetWork {
  const ExseqMap* map;
  std::vector<uint16_t> keys;
};

int32_t exseq_collect_key(uint16_t key, void* context) {
  auto* work = static_cast<ExseqSetWork*>(context);
  const int32_t number = exbrdata_entry_number(key);
  if (!exseq_is_erased(number)) {
    work->keys.push_back(exbrdata_erase_entry(exseq_map_number(work->map, number), exbrdata_entry_level(key)));
  }
  return 1;
}

// A branch-data set loses its erased entries and has the others renumbered,
// each keeping its level; entries that fall together are kept once.
void exseq_renumber_set(NodeId, MemHandle set, void* data) {
  ExseqSetWork work{static_cast<const ExseqMap*>(data), {}};
  set_iterate(set, exseq_collect_key, &work, 1);
  set_clear(set);
  for (uint16_t key : work.keys) set_add(set, key);  // never more keys than the set held
}

void exseq_renumber_displays(const ExseqMap& map) {
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObject* object = dispobj_of(m);
    ExObjectIdentity id;
    if (!exobj_identity(object, &id) || id.sequence == 0) continue;
    exobj_set_sequence(object, static_cast<int16_t>(exseq_map_number(&map, id.sequence)));
  }
  dmlist_unlock(list);
}

int32_t exseq_piece_world() {
  const PieceRecord* piece = curpiece_record();
  return curpiece_is_open() && piece->file_number ? piece->file_number : 1;
}

}  // namespace

int32_t exseq_module_proc(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_STARTUP:
      g_exseq_full_shown = false;
      return ERR_NONE;
    case EX_MSG_INIT: return exseq_init(message);
    case EX_MSG_RESTORE: return exseq_restore(message);
    case EX_MSG_SAVE: return exseq_save(message);
    case EX_MSG_FREE:
      exseq_forget();
      return ERR_NONE;
    case EX_MSG_DISCARD: {
      ErrorCode error = ERR_NONE;
      if (g_exseq_record >= kExseqFirstRecord) error = exrec_write(g_exseq_record, nullptr, 0);
      exseq_forget();
      return error;
    }
    default: return ERR_NONE;
  }
}

int32_t exseq_next_sequence_number() {
  if (g_exseq_counter > EXSEQ_MAX_NUMBER - 1) exseq_renumber();
  const int32_t n = g_exseq_counter;
  // A compaction that could not free numbers leaves 511, which is handed
  // out again: the number field has 9 bits.
  if (g_exseq_counter < EXSEQ_MAX_NUMBER) ++g_exseq_counter;
  return n;
}

int32_t exseq_counter() { return g_exseq_counter; }

int32_t exseq_assign(NodeId icon, int32_t fresh) {
  const int32_t n = fresh || exseq_is_branching(icon) ? exseq_next_sequence_number() : g_exseq_counter;
  exdata_set_sequence(icon, n);
  return n;
}

int32_t exseq_mark_erased(int32_t first, int32_t last) {
  if (last == 0) last = g_exseq_counter - 1;
  if (last < first || first < 0 || last > INT16_MAX) return 0;
  for (ExseqRange& range : g_exseq_ranges) {
    if (range.first <= last && first <= range.last) {
      range.first = static_cast<int16_t>(std::min<int32_t>(range.first, first));
      range.last = static_cast<int16_t>(std::max<int32_t>(range.last, last));
      return 1;
    }
  }
  g_exseq_ranges.push_back({static_cast<int16_t>(first), static_cast<int16_t>(last)});
  return 1;
}

void exseq_clear_erased() { g_exseq_ranges.clear(); }

int32_t exseq_is_erased(int32_t n) {
  if (n == 0) return 1;
  for (const ExseqRange& range : g_exseq_ranges) {
    if (range.first <= n && n <= range.last) return 1;
  }
  return 0;
}

int32_t exseq_live_number(NodeId icon) {
  const int32_t n = exdata_get_sequence(icon);
  return exseq_is_erased(n) ? 0 : n;
}

void exseq_renumber() {
  const int32_t world = exseq_piece_world();
  ExseqGather gather;
  if (ndworld_is_open(world)) exdata_walk(ndworld_node(world, NODE_ROOT), 7, exseq_gather_icon, &gather);
  exbrdata_walk_erase_sets(exseq_gather_set, &gather);
  ExseqMap map{exseq_kept_numbers(gather.numbers, exseq_display_numbers())};
  if (map.kept.size() >= kExseqTooMany) {
    if (!g_exseq_full_shown) {
      g_exseq_full_shown = true;
      message_alert(ALERT_TOO_MANY_DISPLAY_OBJECTS, kExseqShownMaximum);
    }
    return;
  }
  g_exseq_counter = static_cast<int32_t>(map.kept.size()) + 1;
  for (NodeId icon : gather.erased) exdata_set_sequence(icon, 0);
  for (const ExseqIconNumber& live : gather.live) exdata_set_sequence(live.icon, exseq_map_number(&map, live.number));
  exbrdata_walk_erase_sets(exseq_renumber_set, &map);
  exseq_renumber_displays(map);
  // The ranges went with the numbers they named.
  g_exseq_ranges.clear();
  if (g_exseq_hook) g_exseq_hook(&map);
}

int32_t exseq_map_number(const ExseqMap* map, int32_t old_number) {
  if (old_number <= 0 || !map) return old_number <= 0 ? 0 : old_number;
  const auto above = std::upper_bound(map->kept.begin(), map->kept.end(), old_number);
  const auto position = static_cast<int32_t>(above - map->kept.begin());
  // A live number below every kept one still names a display: it goes
  // with the first kept number rather than becoming 0 (no number).
  return position > 0 ? position : 1;
}

void exseq_set_renumber_hook(ExseqRenumberFn hook) { g_exseq_hook = hook; }
