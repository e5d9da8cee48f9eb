// The upgrade runner and the passes to versions 10 to 15. Tables
// checked by pass 15 are read within their record; every pass that shows
// the progress dialog closes it in its cleanup.
#include "interchange/convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/chunk.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/str.h"
#include "core/worldkeep.h"
#include "engine/extrig.h"
#include "graphics/button.h"
#include "graphics/progress.h"
#include "interchange/impsnd.h"
#include "model/node.h"
#include "piece/hooks.h"
#include "platform/pclock.h"

namespace {

// Progress texts (string table).
constexpr int kTextLinkNames = 7717;
constexpr int kTextRootIcon = 7718;
constexpr int kTextButtonSounds = 7719;
constexpr int kTextTriggers = 7721;
constexpr int kTextFunctionTables = 7722;

// Compiled expressions are stored under tags 1001 ... 2998, their trigger
// lists 2000 above.
constexpr uint16_t kFirstExpression = 1001;
constexpr uint16_t kLastExpression = 2998;
// The tags of the trigger lists run from 3001 to 4998, clear of the expression range, so a trigger
// list is never taken for an expression when pass 14 runs again.
constexpr uint16_t kTriggerOffset = 2000;

// Root properties that version 11 moves into the root record's settings
// (NODE_PROP_NETWORK_PATHS, NODE_PROP_LONG_FILE_NAMES).
constexpr int32_t kRootFlagsByte = 0x0A;  // type-area byte of both

constexpr const char kTypeLetters[] = "ABWUFDSCILPV";
constexpr uint16_t kMaxNameLength = 41;

constexpr uint32_t kSecond = 1000;
constexpr uint32_t kPollStep = 100;  // how often the wait takes messages
constexpr int32_t kWaitSeconds = 5;

// Reads the low byte first, one byte at a time, so p needs no alignment: the bytes 34 12 give
// 0x1234.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void convert_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

void open_progress(int text, int32_t high) {
  char title[256];
  str_load_string(title, sizeof title, text, 0);
  progress_open(title, 0, high);
}

// The link-name table of a world whose heap could be attached, else null,
// with the number of entries it holds.
uint8_t* link_table(int32_t world, int32_t* entries) {
  *entries = 0;
  if (!ndlib_load_link_heap(world)) return nullptr;
  World* w = ndworld_get_open(world);
  // An entry takes 4 bytes, so the count is limited by the block as well as by the world's
  // capacity: a 400-byte block gives at most 100 entries even if the capacity is 500. Callers must
  // stay below this count.
  if (!w || !w->links) return nullptr;
  *entries = static_cast<int32_t>(std::min<size_t>(ndworld_capacity(world), pmem_size(w->links) / 4));
  return static_cast<uint8_t*>(pmem_address(w->links));
}

// Sets a bit field of the root record's type area (its settings).
void set_root_bits(int32_t world, int32_t byte, int32_t shift, uint8_t mask, uint32_t value) {
  // The type area starts after the fixed part and a response area whose size depends on the
  // response type, so the offset is worked out from the image itself. The mask is given in its
  // final position: shift 7 with mask 0x80 stores the lowest bit of value as the top bit and keeps
  // the other seven.
  NodeId root = ndworld_node(world, NODE_ROOT);
  uint8_t image[NODE_MAX_RECORD];
  std::memcpy(image, node_get_record(root), sizeof image);
  uint8_t* p = image + NODE_FIXED_SIZE + NODE_RESPONSE_AREA_SIZE[node_image_response_type(image)] + byte;
  *p = static_cast<uint8_t>((*p & ~mask) | ((value << shift) & mask));
  node_write_record(root, image);
}

// Moves a root property into a root bit field and deletes the property.
void move_root_property(int32_t world, uint16_t tag, int32_t shift, uint8_t mask) {
  NodeId root = ndworld_node(world, NODE_ROOT);
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(root, &size);
  uint16_t length = mgroup_value_length(list, size, tag);
  // A root without the property keeps the bit it has. This also makes a second call harmless,
  // since the first one deletes the property.
  if (length == 0) return;
  uint8_t bytes[2] = {};
  mgroup_get_value(list, size, tag, bytes, std::min<uint32_t>(length, 2));
  // The value is taken out of the property list before the root record is rewritten and the
  // property deleted, because list points into the node's own data. One byte is used as it is; of
  // a longer value the first two bytes count.
  uint32_t value = length == 1 ? bytes[0] : get16(bytes);
  set_root_bits(world, kRootFlagsByte, shift, mask, value);
  ndgroup_delete_prop(root, tag);
}

// Waits one second, taking messages; false when Cancel was chosen.
bool wait_second() {
  // Polls ten times, 100 ms apart, and once more at the end, so that a Cancel during the last
  // sleep is noticed too.
  for (uint32_t waited = 0; waited < kSecond; waited += kPollStep) {
    if (progress_poll_cancel()) return false;
    pclock_sleep(kPollStep);
  }
  return !progress_poll_cancel();
}

// Walks a tagged list: visit(value, length) for each entry; false when the
// list runs out of the block before its end tag, its value lengths add up
// to more than the block, or a visit answered false.
template <typename Visit>
bool walk_table(const uint8_t* data, uint32_t size, Visit visit, int32_t* entries) {
  // An entry is a u16 tag, a u16 length and the value padded to an even size. With length 5 at
  // offset 0 the value starts at 4 and the next entry at 4 + 6 = 10. Sums are made in 64 bits so
  // that they cannot wrap past the size checks, and each step moves on by at least 4 bytes, so the
  // loop ends.
  uint32_t off = 0;
  uint64_t sum = 0;
  *entries = 0;
  for (;;) {
    // The end tag needs just its own two bytes, so it is tested before the length field is
    // required to fit. A table may end right after a zero tag.
    if (uint64_t{off} + 2 > size) return false;
    uint16_t tag = get16(data + off);
    if (tag == 0) return true;
    if (uint64_t{off} + 4 > size) return false;
    uint16_t length = get16(data + off + 2);
    sum += length;
    uint64_t next = uint64_t{off} + 4 + ((length + 1u) & ~1u);
    if (sum > size || next > size) return false;
    if (!visit(data + off + 4, length)) return false;
    ++*entries;
    off = static_cast<uint32_t>(next);
  }
}

}  // namespace

// The runner and the default operations.

int32_t UpgradePass::current_version() { return ndworld_get_version(world_); }

// The version is read afresh from the world, so a version recorded by an earlier pass in the same
// upgrade counts here.
bool UpgradePass::applies() { return current_version() < target_version(); }

ErrorCode UpgradePass::begin() {
  progress_close();
  return 0;
}

ErrorCode UpgradePass::record_version() {
  if (!ndworld_is_open(world_)) return ERR_INVALID_ARGUMENT;
  ndworld_set_version(world_, target_version());
  return 0;
}

void UpgradePass::cleanup() {}

void UpgradePass::mark_modified() { ndworld_set_dirty(world_, 1); }

ErrorCode convert_run_pass(UpgradePass& pass) {
  // A pass that does not apply leaves the version alone. A world at version 9 without duplicate
  // link names stays at 9 after pass 10, and the next pass compares its target with 9.
  if (!pass.applies()) return 0;
  if (ErrorCode error = pass.begin()) return error;
  ErrorCode result = pass.run();
  // Cleanup comes before the result is examined, so a cancelled or failed run still closes its
  // dialog. Only a successful run gets its version recorded and the world marked modified.
  pass.cleanup();
  if (result) return result;
  if (ErrorCode error = pass.record_version()) return error;
  pass.mark_modified();
  return 0;
}

ErrorCode convert_upgrade_file(int32_t world) {
  int32_t version = ndworld_get_version(world);
  if (version > 14) return 0;
  {
    // The passes run in rising order of version, each destroyed before the next is made. The first
    // error ends the upgrade, and versions recorded by passes before it remain set in the open
    // world.
    UpgradePass10 pass(world);
    if (ErrorCode error = convert_run_pass(pass)) return error;
  }
  {
    UpgradePass11 pass(world);
    if (ErrorCode error = convert_run_pass(pass)) return error;
  }
  {
    UpgradePass12 pass(world);
    if (ErrorCode error = convert_run_pass(pass)) return error;
  }
  {
    UpgradePass13 pass(world);
    if (ErrorCode error = convert_run_pass(pass)) return error;
  }
  {
    UpgradePass14 pass(world);
    if (ErrorCode error = convert_run_pass(pass)) return error;
  }
  UpgradePass15 pass(world);
  return convert_run_pass(pass);
}

// Pass 10: duplicate library-link names.

bool UpgradePass10::applies() {
  if (!UpgradePass::applies()) return false;
  int32_t capacity = 0;
  const uint8_t* table = link_table(world_, &capacity);
  if (!table) return false;
  for (int32_t i = NODE_FIRST_ICON; i < capacity; ++i) {
    // The low byte of an entry is not part of the name reference. 0x12301 and 0x12305 both give
    // 0x123 when shifted, so they share one name, provided both reach NDLIB_NO_NAME.
    uint32_t a = get32(table + 4 * i);
    if (a < NDLIB_NO_NAME) continue;
    for (int32_t j = i + 1; j < capacity; ++j) {
      uint32_t b = get32(table + 4 * j);
      if (b >= NDLIB_NO_NAME && b >> 8 == a >> 8) return true;
    }
  }
  return false;
}

ErrorCode UpgradePass10::run() {
  int32_t capacity = ndworld_capacity(world_);
  open_progress(kTextLinkNames, capacity);
  // Stops at capacity - 2 because the inner loop needs at least one later entry to compare with.
  for (int32_t i = NODE_FIRST_ICON; i <= capacity - 2; ++i) {
    progress_advance(1);
    if (progress_poll_cancel()) return ERR_USER_CANCELLED;
    // Renaming appends to the heap and never moves the table.
    int32_t entries = 0;
    // The table is fetched again for each i, since the inner loop may have renamed links. A lost
    // table or an i beyond its entries ends the pass as a success.
    uint8_t* table = link_table(world_, &entries);
    if (!table || i >= entries) return 0;
    for (int32_t j = i + 1; j < entries; ++j) {
      // Entry i keeps its name and each later entry that shares it gets a new one. Names already
      // made unique no longer match when i reaches them.
      uint32_t a = get32(table + 4 * i);
      uint32_t b = get32(table + 4 * j);
      if (a < NDLIB_NO_NAME || b < NDLIB_NO_NAME || a >> 8 != b >> 8) continue;
      NodeId node = ndworld_node(world_, static_cast<uint32_t>(j));
      char name[512];
      ndlib_get_link_name(node, name, sizeof name);
      if (!name[0]) continue;
      ndlib_make_unique_link_name(world_, node_get_type(node), name, sizeof name);
      // The name reference is cleared before the new name is set, and the low byte is kept:
      // 0x12305 becomes 0x05. The entry thus no longer points at the name it shared with entry i.
      convert_put32(table + 4 * j, b & 0xFF);
      ndlib_set_link_name(node, name);
    }
  }
  return 0;
}

void UpgradePass10::cleanup() { progress_close(); }

// Pass 11: the root record at the current size.

bool UpgradePass11::applies() {
  if (!UpgradePass::applies()) return false;
  NodeId root = ndworld_node(world_, NODE_ROOT);
  int32_t stored = 0;
  const uint8_t* record = node_load_record(root, &stored);
  // A stored size of 0 or less means there is no record to enlarge. Otherwise the pass is needed
  // only if the stored record is shorter than the size its contents call for.
  return stored > 0 && stored < node_get_record_size(root, record);
}

ErrorCode UpgradePass11::run() {
  open_progress(kTextRootIcon, 1);
  NodeId root = ndworld_node(world_, NODE_ROOT);
  int32_t stored = 0;
  const uint8_t* record = node_load_record(root, &stored);
  // The image starts as zeros, so fields beyond the end of the short stored record are written as
  // 0. The clamp keeps the copy within both buffer bounds if the stored size is odd.
  uint8_t image[NODE_MAX_RECORD] = {};
  std::memcpy(image, record, static_cast<size_t>(std::clamp(stored, 0, NODE_MAX_RECORD)));
  if (node_write_record(root, image) != 0) return ERR_OUT_OF_MEMORY;
  // This must follow the write above, because set_root_bits edits the type area of the enlarged
  // record. The two settings use bits 7 and 6 of the same byte and do not disturb each other.
  if (world_ == 1) {
    move_root_property(world_, NODE_PROP_NETWORK_PATHS, 7, 0x80);
    move_root_property(world_, NODE_PROP_LONG_FILE_NAMES, 6, 0x40);
  }
  progress_advance(1);
  return 0;
}

void UpgradePass11::cleanup() { progress_close(); }

// Pass 13: button sound headers.

namespace {

int32_t convert_style_has_sounds(ButtonStyleId, int32_t, ButtonStyle* style, ButtonInfo*, int32_t,
                                 void* found) {
  // Returning 1 goes on to the next style; 0 ends the enumeration, as one style with sounds is
  // enough to need the pass.
  if (!button_has_sounds(style)) return 1;
  *static_cast<bool*>(found) = true;
  return 0;
}

// The first chunk of every state's own sound goes through the header
// conversion and is written back; a chunk that cannot be written is purged.
int32_t convert_style_sounds(ButtonStyleId id, int32_t, ButtonStyle* style, ButtonInfo*, int32_t, void*) {
  if (!button_has_sounds(style)) return 1;
  const int32_t file = button_id_file(id);
  for (int32_t state = 0; state < BUTTON_STATE_COUNT; ++state) {
    // A state without its own sound is skipped; there is no list of its own to convert.
    if (!(style->states[state].flags & BUTTON_SOUND_OWN)) continue;
    MemHandle list = button_load_state_sound(style, file, state);
    if (!list) continue;
    int32_t size = 0;
    MemHandle header = chunk_take_copy(list, 1, &size);
    if (header) {
      bool converted = false;
      {
        PmemLock lock(header);
        // The length is the smaller of the reported size and the real block, so the conversion is
        // never told of more bytes than exist. It may change the length, which then becomes the
        // size to write.
        int32_t length = std::min<int32_t>(size, static_cast<int32_t>(pmem_size(header)));
        converted = impsnd_convert_old_header(static_cast<uint8_t*>(lock.data()), &length) == 0;
        size = length;
      }
      // The store takes the block it is given.
      if (!converted) {
        // After a failed conversion the copy still belongs to this function and must be freed.
        // Once passed to chunk_write_chunk it must not be, whether or not the write succeeds.
        pmem_free(header);
        chunk_purge(list, 1);
      } else if (chunk_write_chunk(list, 1, header, size) != 0) {
        chunk_purge(list, 1);
      } else {
        chunk_release(list, 1);
      }
    }
    chunk_free_list(list);
  }
  return 1;
}

}  // namespace

bool UpgradePass13::applies() {
  if (!UpgradePass::applies()) return false;
  bool found = false;
  button_enum_styles(world_, convert_style_has_sounds, &found, false);
  return found;
}

ErrorCode UpgradePass13::run() {
  open_progress(kTextButtonSounds, 1);
  // Walks the styles that applies() searched, this time visiting all of them, as the callback
  // always returns 1.
  button_enum_styles(world_, convert_style_sounds, nullptr, false);
  progress_advance(1);
  return 0;
}

void UpgradePass13::cleanup() { progress_close(); }

// Pass 14: trigger lists.

namespace {

struct ConvertTriggerWalk {
  bool cancelled = false;
};

// Builds the trigger list of each compiled expression of the icon.
int32_t convert_icon_triggers(NodeId node, void* data) {
  auto* walk = static_cast<ConvertTriggerWalk*>(data);
  progress_advance(1);
  if (progress_poll_cancel()) {
    walk->cancelled = true;
    return 0;
  }
  // The tags are collected before anything is changed: storing a trigger list alters the property
  // list, which would upset both the pointer and the positions of a walk still under way.
  // Positions count from 1, and tag 0 marks the end.
  std::vector<uint16_t> tags;
  {
    uint32_t size = 0;
    const uint8_t* list = ndgroup_get_plist_ptr(node, &size);
    for (int32_t n = 1; uint16_t tag = mgroup_tag_at(list, size, n); ++n) tags.push_back(tag);
  }
  bool changed = false;
  for (uint16_t tag : tags) {
    if (tag < kFirstExpression || tag > kLastExpression) continue;
    MemHandle compiled = ndgroup_get_prop_hand(node, tag);
    // A failed read shows up either as 0 or as MGROUP_NO_MEMORY. The latter is no real handle and
    // must not reach pmem_free.
    if (!compiled || compiled == MGROUP_NO_MEMORY) continue;
    MemHandle triggers = 0;
    uint32_t length = 0;
    if (extrig_build_trigger_list(node, compiled, &triggers, &length) == 0) {
      // The list for expression 1001 is stored under tag 3001. If building fails, nothing is
      // stored for that tag and the remaining expressions are still handled.
      ndgroup_set_prop_hand(node, static_cast<uint16_t>(tag + kTriggerOffset), triggers, length);
      changed = true;
    }
    if (triggers) pmem_free(triggers);
    pmem_free(compiled);
  }
  if (changed) node_mark_changed(node);
  return 1;
}

}  // namespace

ErrorCode UpgradePass14::run() {
  open_progress(kTextTriggers, ndworld_capacity(world_));
  ConvertTriggerWalk walk;
  // A cancelled walk is known only through the flag in walk, which the callback sets before it
  // returns 0.
  node_walk(ndworld_node(world_, NODE_ROOT), 5, convert_icon_triggers, &walk);
  return walk.cancelled ? ERR_USER_CANCELLED : 0;
}

void UpgradePass14::cleanup() { progress_close(); }

// Pass 15: damaged user-function tables.

int32_t TableCheck::load() {
  // Returns 1 if a block is held, loading it at most once. An empty slot or a record that cannot
  // be loaded gives 0, which failed() does not count as damage, so such a slot is left alone.
  if (block_) return 1;
  uint16_t number = ndworld_get_slot(world_, slot_);
  if (!number) return 0;
  key_ = ndworld_key(world_, number);
  block_ = record_load(key_);
  return block_ ? 1 : 0;
}

bool TableCheck::check_structure() {
  if (!block_) return false;
  // The block can be larger than the record, so the smaller size is the limit. Bytes past the
  // record's end are never read as entries.
  uint32_t size = static_cast<uint32_t>(std::min<int64_t>(pmem_size(block_), record_get_size(key_)));
  int32_t entries = 0;
  bool sound = walk_table(static_cast<const uint8_t*>(pmem_address(block_)), size,
                          [](const uint8_t*, uint16_t) { return true; }, &entries);
  // A table that is well formed but has no entries is rejected as well.
  return sound && entries > 0;
}

bool TableCheck::check_all_entries() {
  if (!block_) return false;
  uint32_t size = static_cast<uint32_t>(std::min<int64_t>(pmem_size(block_), record_get_size(key_)));
  int32_t entries = 0;
  return walk_table(static_cast<const uint8_t*>(pmem_address(block_)), size,
                    [this](const uint8_t* value, uint16_t length) { return check_entry(value, length); },
                    &entries);
}

// Only the world's reference to the table is dropped. With the slot at 0, a later load() finds no
// table and the check no longer fails.
void TableCheck::repair() { ndworld_set_slot(world_, slot_, 0); }

// The structure is checked first; the entries are looked at only in a table that can be walked to
// its end tag.
bool TableCheck::failed() { return load() && (!check_structure() || !check_all_entries()); }

void TableCheck::release() {
  // The key saved by load() is needed here. Zeroing block_ makes a repeated call do nothing and
  // lets load() fetch the table again.
  if (block_) record_release(key_, 0);
  block_ = 0;
}

bool TableCheckNames::check_entry(const uint8_t* value, uint16_t length) {
  // The only zero byte must be the last one. "abc" with its terminator has length 4, and 3 + 1 = 4
  // passes; length 5 with two zeros, a missing terminator and length 0 all fail. The limit of 41
  // leaves 40 characters for the name.
  return length <= kMaxNameLength && strnlen(reinterpret_cast<const char*>(value), length) + 1 == length;
}

bool TableCheckTexts::check_entry(const uint8_t* value, uint16_t length) {
  return strnlen(reinterpret_cast<const char*>(value), length) + 1 == length;
}

bool TableCheckTypes::check_entry(const uint8_t* value, uint16_t length) {
  // Only the bytes before the first zero are tested, so an empty value passes and a terminator is
  // not required.
  size_t n = strnlen(reinterpret_cast<const char*>(value), length);
  for (size_t i = 0; i < n; ++i) {
    // The size is reduced by one to leave the array's own terminator out of the 12 permitted
    // letters.
    if (!std::memchr(kTypeLetters, value[i], sizeof kTypeLetters - 1)) return false;
  }
  return true;
}

UpgradePass15::UpgradePass15(int32_t world)
    : UpgradePass(world), names_(world), texts_(world), types_(world) {}

UpgradePass15::~UpgradePass15() = default;

bool UpgradePass15::applies() {
  if (!UpgradePass::applies()) return false;
  // All three checks run without stopping at the first failure, because run() reads failed_ to
  // decide what to repair. The tables stay loaded until cleanup().
  failed_[0] = names_.failed();
  failed_[1] = texts_.failed();
  failed_[2] = types_.failed();
  return failed_[0] || failed_[1] || failed_[2];
}

ErrorCode UpgradePass15::run() {
  open_progress(kTextFunctionTables, kWaitSeconds);
  for (int32_t second = 0; second < kWaitSeconds; ++second) {
    // Cancel during the five-second wait leaves every slot as it was, since repairs start only
    // after the wait is over.
    if (!wait_second()) return ERR_USER_CANCELLED;
    progress_advance(1);
  }
  TableCheck* checks[] = {&names_, &texts_, &types_};
  for (int k = 0; k < 3; ++k) {
    if (failed_[k]) checks[k]->repair();
  }
  progress_advance(1);
  return 0;
}

void UpgradePass15::cleanup() {
  progress_close();
  // The blocks loaded by applies() are released here, after any repair and also when the wait was
  // cancelled.
  names_.release();
  texts_.release();
  types_.release();
}

// Of the keeper's callbacks only the first is supplied, so the upgrade takes part in that one step
// and does nothing in the others.
void convert_add_world_keeper() { worldkeep_add(WorldKeeper{WORLDKEEP_UPGRADE, convert_upgrade_file, nullptr, nullptr, nullptr}); }
