// Saving and restoring the whole presentation with the user records; see
// exwind.h.
//
// A restore trusts nothing it reads. Every record is checked before the
// presentation changes: the display list's member chain, the index entries
// against the data record, the palette's header and counts. Stored
// procedure ids are never called: objects get their procedures back from
// the kind index of their engine tail, or become plain and erased. Handles
// kept in stored bytes (the update lists of every member, the nested list
// of a group kind) are cleared or rebuilt from the saved data. Rectangles
// out of the stored range come back empty (each kind checks those of its
// own data). Damage answers 5000, and the engine then starts the run
// afresh.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/rmfmt.h"
#include "engine/exmod.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exwind.h"
#include "graphics/color.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/rect.h"
#include "platform/pmem.h"

namespace {

// Damaged saved data: the engine starts the run afresh on this answer.
constexpr int32_t kExwsaveDamaged = EX_ERR_NO_MODULE;
constexpr int32_t kExwsaveNoMemory = 8;
// Saved object data is collected in blocks that grow by this much.
constexpr uint32_t kExwsaveGrowth = 1024;
constexpr uint16_t kExwsavePaletteVersion = 0x300;
constexpr uint32_t kExwsaveMostPaletteEntries = 256;
constexpr uint32_t kExwsaveLargestMember = 0x7FFE;
// The modules' own records are numbered from 2.
constexpr int16_t kExwsaveFirstRecord = EXREC_MODULE_RECORD + 1;

struct ExwsaveIndexEntry {
  int32_t object_id;
  int32_t key;
  int32_t offset;
  int32_t length;
};
static_assert(sizeof(ExwsaveIndexEntry) == 16, "an index entry is 16 bytes");

// A movable block that grows in steps of 1024 bytes.
struct ExwsaveBuffer {
  MemHandle handle = 0;
  uint32_t used = 0;

  ExwsaveBuffer() = default;
  ExwsaveBuffer(const ExwsaveBuffer&) = delete;
  ExwsaveBuffer& operator=(const ExwsaveBuffer&) = delete;
  ~ExwsaveBuffer() {
    if (handle) pmem_free(handle);
  }

  bool append(const void* bytes, uint32_t count) {
    const uint64_t need = static_cast<uint64_t>(used) + count;
    if (need > static_cast<uint64_t>(INT32_MAX)) return false;
    if (need > pmem_size(handle)) {
      const uint64_t size = (need + kExwsaveGrowth - 1) / kExwsaveGrowth * kExwsaveGrowth;
      if (!handle) {
        handle = pmem_alloc(static_cast<size_t>(size), PMEM_MOVABLE);
        if (!handle) return false;
      } else if (!pmem_resize(handle, static_cast<size_t>(size), PMEM_MOVABLE)) {
        return false;
      }
    }
    if (count > 0) std::memcpy(static_cast<uint8_t*>(pmem_address(handle)) + used, bytes, count);
    used = static_cast<uint32_t>(need);
    return true;
  }
  // Never null, so that an empty buffer writes an empty record rather than
  // deleting it.
  const void* data() const {
    static const uint8_t kNothing = 0;
    return handle ? pmem_address(handle) : &kNothing;
  }
};

// --- Saving.

struct ExwsaveSaving {
  int32_t object_id = 0;
  ExwsaveBuffer index;
  ExwsaveBuffer data;
  int32_t error = 0;
};

// Message 105's callback: one piece of the current object's data.
MemHandle exwsave_save_piece(MemHandle block, int32_t key, void* user) {
  auto* saving = static_cast<ExwsaveSaving*>(user);
  if (!block || saving->error) return 0;
  const size_t length = pmem_size(block);
  if (length > static_cast<size_t>(INT32_MAX) - saving->data.used) {
    saving->error = kExwsaveNoMemory;
    return 0;
  }
  const ExwsaveIndexEntry entry{saving->object_id, key, static_cast<int32_t>(saving->data.used),
                                static_cast<int32_t>(length)};
  const void* bytes = length > 0 ? pmem_lock(block) : nullptr;
  const bool kept = (length == 0 || bytes) && saving->index.append(&entry, sizeof entry) &&
                    saving->data.append(bytes, static_cast<uint32_t>(length));
  if (bytes) pmem_unlock(block);
  if (!kept) saving->error = kExwsaveNoMemory;
  return 0;
}

// Every object's saved data, bottom first; 0 or the failure's code.
int32_t exwsave_collect(ExwsaveSaving* saving) {
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return 0;
  for (uint8_t* m = dmlist_first(list); m && !saving->error; m = dmlist_next(m)) {
    saving->object_id = dispobj_of(m)->id;
    DisplayMessageBlock block{};
    block.save_callback = exwsave_save_piece;
    block.pointer = saving;
    dispobj_send_in_walk(list, &m, DM_SAVE, &block);
    if (!saving->error && block.code != 0) saving->error = block.code;
    if (!m) break;
  }
  dmlist_unlock(list);
  return saving->error;
}

int32_t exwsave_write_palette(int16_t record) {
  int32_t size = 0;
  MemHandle block = color_save_palette(&size);
  if (!block) return kExwsaveNoMemory;
  const int32_t error = exrec_write(record, pmem_lock(block), size);
  pmem_unlock(block);
  pmem_free(block);
  return error;
}

// A copy of the list's used bytes with every engine object in its stored
// form; the live list is left as it is.
int32_t exwsave_write_display_list(int16_t record) {
  DisplayList* list = dispobj_presentation_list();
  const uint8_t* live = dmlist_lock(list);
  const uint32_t used = live ? list->used : DMLIST_EMPTY_USED;
  MemHandle copy = pmem_alloc(used, PMEM_MOVABLE | PMEM_ZEROINIT);
  uint8_t* bytes = copy ? static_cast<uint8_t*>(pmem_lock(copy)) : nullptr;
  if (bytes && live) std::memcpy(bytes, live, used);
  if (live) dmlist_unlock(list);
  if (!bytes) {
    if (copy) pmem_free(copy);
    return kExwsaveNoMemory;
  }
  for (uint32_t pos = 2; pos + 2 < used; pos += rmfmt_get16(bytes + pos) + 2u) {
    exobj_to_stored(dispobj_of(bytes + pos));
  }
  const int32_t error = exrec_write(record, bytes, static_cast<int32_t>(used));
  pmem_unlock(copy);
  pmem_free(copy);
  return error;
}

// --- Checking what a restore reads.

// The used length of a stored display list, 0 when its bytes do not hold
// one: the leading word 0, then members of even sizes from the header up,
// each followed by a copy of its size, then the end mark 0, all within
// the record.
uint32_t exwsave_list_used(const uint8_t* data, size_t size) {
  if (size < DMLIST_EMPTY_USED || rmfmt_get16(data) != 0) return 0;
  uint64_t pos = 2;
  while (pos + 2 <= size) {
    const uint32_t member = rmfmt_get16(data + pos);
    if (member == 0) return pos + 2 <= static_cast<uint64_t>(INT32_MAX) ? static_cast<uint32_t>(pos + 2) : 0;
    if ((member & 1) || member < sizeof(DisplayObject) || member > kExwsaveLargestMember) return 0;
    if (pos + member + 2 > size || rmfmt_get16(data + pos + member) != member) return 0;
    pos += member + 2;
  }
  return 0;
}

// The palette header: 0, the static mode (0 or 1), the version 0x300 and at
// most 256 entries of 4 bytes, within the record.
bool exwsave_palette_is_sound(const uint8_t* data, size_t size) {
  if (size < static_cast<size_t>(COLOR_SAVED_HEADER)) return false;
  const int32_t mode = static_cast<int32_t>(rmfmt_get32(data + 2));
  const uint32_t count = rmfmt_get16(data + 8);
  return rmfmt_get16(data) == 0 && (mode == 0 || mode == 1) && rmfmt_get16(data + 6) == kExwsavePaletteVersion &&
         count <= kExwsaveMostPaletteEntries && COLOR_SAVED_HEADER + 4ull * count <= size;
}

// Every index entry names bytes of the data record.
bool exwsave_index_is_sound(const uint8_t* index, size_t entries, size_t data_size) {
  for (size_t n = 0; n < entries; ++n) {
    const uint8_t* e = index + n * sizeof(ExwsaveIndexEntry);
    const int64_t offset = static_cast<int32_t>(rmfmt_get32(e + offsetof(ExwsaveIndexEntry, offset)));
    const int64_t length = static_cast<int32_t>(rmfmt_get32(e + offsetof(ExwsaveIndexEntry, length)));
    if (offset < 0 || length < 0 || offset + length > static_cast<int64_t>(data_size)) return false;
  }
  return true;
}

// Four record numbers of the modules' own, each a different one (discarding
// deletes them).
bool exwsave_records_are_sound(const ExwindState& state) {
  const int16_t records[] = {state.display_record, state.index_record, state.data_record, state.palette_record};
  for (size_t i = 0; i < 4; ++i) {
    if (records[i] < kExwsaveFirstRecord) return false;
    for (size_t j = 0; j < i; ++j) {
      if (records[i] == records[j]) return false;
    }
  }
  return true;
}

// A record loaded from the user records, released when done.
struct ExwsaveRecord {
  int32_t number;
  MemHandle handle;
  explicit ExwsaveRecord(int32_t n) : number(n), handle(exrec_load(n)) {}
  ExwsaveRecord(const ExwsaveRecord&) = delete;
  ExwsaveRecord& operator=(const ExwsaveRecord&) = delete;
  ~ExwsaveRecord() {
    if (handle) exrec_release(number);
  }
  const uint8_t* data() const { return static_cast<const uint8_t*>(pmem_address(handle)); }
  size_t size() const { return pmem_size(handle); }
};

// --- Restoring.

struct ExwsaveLoading {
  int32_t object_id = 0;
  const uint8_t* index = nullptr;
  size_t entries = 0;
  const uint8_t* data = nullptr;
  int32_t error = 0;
};

// Message 106's callback: a new block with the current object's piece of
// that key, none when there is none or it is empty.
MemHandle exwsave_load_piece(MemHandle, int32_t key, void* user) {
  auto* loading = static_cast<ExwsaveLoading*>(user);
  for (size_t n = 0; n < loading->entries; ++n) {
    ExwsaveIndexEntry entry;
    std::memcpy(&entry, loading->index + n * sizeof entry, sizeof entry);
    if (entry.object_id != loading->object_id || entry.key != key) continue;
    if (entry.length == 0) return 0;
    MemHandle piece = pmem_alloc(static_cast<size_t>(entry.length), PMEM_MOVABLE);
    if (!piece) {
      loading->error = kExwsaveNoMemory;
      return 0;
    }
    std::memcpy(pmem_lock(piece), loading->data + entry.offset, static_cast<size_t>(entry.length));
    pmem_unlock(piece);
    return piece;
  }
  return 0;
}

// Calls f on every member of the locked presentation list, bottom first.
template <typename F>
void exwsave_each_member(F f) {
  DisplayList* list = dispobj_presentation_list();
  if (!dmlist_lock(list)) return;
  // f may send messages that reach external code, which may add members
  // and move the list: each member is found again after it.
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    const int32_t id = dispobj_of(m)->id;
    const uint32_t changes = dmlist_change_count();
    f(dispobj_of(m));
    m = dmlist_member_again(list, m, id, changes);
    if (!m) break;
  }
  dmlist_unlock(list);
}

void exwsave_clear_update_lists(DisplayObject* object) {
  object->redraw_list = 0;
  object->erase_list = 0;
  object->reserved_list = 0;
}

// Stored bounds out of the stored range become empty.
void exwsave_check_bounds(DisplayObject* object) {
  object->bounds = rect_restored(object->bounds);
  object->extended_bounds = rect_restored(object->extended_bounds);
}

// Takes the checked list bytes as the presentation list: every member's
// stored handles cleared and procedures re-attached, and the id counter
// past every id in use or stored. 8 when memory runs out.
int32_t exwsave_install_list(const uint8_t* bytes, uint32_t used, int32_t stored_counter) {
  MemHandle block = pmem_alloc(used, PMEM_MOVABLE);
  if (!block) return kExwsaveNoMemory;
  std::memcpy(pmem_address(block), bytes, used);
  exwind_free_list();
  DisplayList* list = dispobj_presentation_list();
  DisplayList restored{};
  restored.block = block;
  restored.used = used;
  *list = restored;
  int64_t next = std::max<int64_t>(stored_counter, dmlist_next_id());
  exwsave_each_member([&next](DisplayObject* object) {
    exwsave_clear_update_lists(object);
    exwsave_check_bounds(object);
    exobj_from_stored(object);
    next = std::max<int64_t>(next, static_cast<int64_t>(object->id) + 1);
  });
  dmlist_set_next_id(static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX)));
  return 0;
}

// Message 106 to every object; 0, 8 when memory ran out, 5000 when an
// object found its data damaged or missing.
int32_t exwsave_load_objects(const ExwsaveRecord& index, const ExwsaveRecord& data) {
  ExwsaveLoading loading;
  loading.index = index.data();
  loading.entries = index.size() / sizeof(ExwsaveIndexEntry);
  loading.data = data.data();
  int32_t failed = 0;
  exwsave_each_member([&loading, &failed](DisplayObject* object) {
    loading.object_id = object->id;
    DisplayMessageBlock block{};
    block.save_callback = exwsave_load_piece;
    block.pointer = &loading;
    dispobj_send(object, DM_LOAD, &block);
    if (block.code != 0) failed = kExwsaveDamaged;
  });
  exwsave_each_member(exwsave_clear_update_lists);
  return loading.error ? loading.error : failed;
}

}  // namespace

int32_t exwind_save_presentation(EngineMessage* message) {
  exwind_update_screen();
  ExwindState* state = exwind_state();
  NodeId focus_icon = 0;
  int16_t focus_role = 0;
  exwind_get_focus(&focus_icon, &focus_role);
  state->focus_icon = focus_icon;
  state->focus_role = focus_role;
  state->focus_shown = exwind_focus_shown() ? 1 : 0;
  state->id_counter = dmlist_next_id();
  message->state_length = EXWIND_STATE_LENGTH;
  std::memcpy(message->state, state, sizeof(ExwindState));

  if (int32_t error = exwsave_write_palette(state->palette_record)) return error;
  ExwsaveSaving saving;
  if (int32_t error = exwsave_collect(&saving)) return error;
  if (int32_t error = exrec_write(state->index_record, saving.index.data(), static_cast<int32_t>(saving.index.used))) {
    return error;
  }
  if (int32_t error = exrec_write(state->data_record, saving.data.data(), static_cast<int32_t>(saving.data.used))) {
    return error;
  }
  return exwsave_write_display_list(state->display_record);
}

int32_t exwind_restore_presentation(EngineMessage* message) {
  if (message->state_length != EXWIND_STATE_LENGTH) return EX_ERR_WRONG_LENGTH;
  ExwindState state;
  std::memcpy(&state, message->state, sizeof state);
  if (!exwsave_records_are_sound(state)) return kExwsaveDamaged;

  // Everything is read and checked before the presentation changes.
  const ExwsaveRecord palette(state.palette_record);
  if (!palette.handle) return kExwsaveNoMemory;
  if (!exwsave_palette_is_sound(palette.data(), palette.size())) return kExwsaveDamaged;
  const ExwsaveRecord display(state.display_record);
  static const uint8_t kEmptyList[DMLIST_EMPTY_USED] = {};
  const uint8_t* list_bytes = display.handle ? display.data() : kEmptyList;
  const uint32_t used = display.handle ? exwsave_list_used(display.data(), display.size()) : DMLIST_EMPTY_USED;
  if (used == 0) return kExwsaveDamaged;
  const ExwsaveRecord index(state.index_record);
  const ExwsaveRecord data(state.data_record);
  if (!index.handle || !data.handle) return EX_ERR_NO_RECORDS;
  if (!exwsave_index_is_sound(index.data(), index.size() / sizeof(ExwsaveIndexEntry), data.size())) {
    return kExwsaveDamaged;
  }

  const ErrorCode installed = color_restore_palette(palette.handle);
  if (installed != 0) return installed == ERR_FILE_DAMAGED ? kExwsaveDamaged : installed;
  state.focus_shown = 0;
  *exwind_state() = state;
  exwind_clear_transition();
  exwind_restore_focus(state.focus_icon, state.focus_role);
  if (int32_t error = exwsave_install_list(list_bytes, used, state.id_counter)) return error;
  if (int32_t error = exwsave_load_objects(index, data)) {
    // Nothing half restored stays on show.
    exwind_free_list();
    return error;
  }
  // The window shows the run before this one: the restored presentation is
  // drawn anew at the next screen update.
  exwind_invalidate_all();
  return 0;
}
