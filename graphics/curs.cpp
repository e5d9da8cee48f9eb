// Cursors: state, the per-file handle lists and the two tables of custom
// cursors.
#include "graphics/curs.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/record.h"
#include "core/resed.h"
#include "core/rgroup.h"
#include "core/worldkeep.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pcursor.h"
#include "platform/pdc.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "script/ev_sfunc.h"
#include "script/sfarg.h"

namespace {

// The search for a record to hold a new table starts at this number, so lower-numbered records are
// not offered.
constexpr uint16_t kCursFirstFreeRecord = 2;
// Bytes in one 32 by 32 plane at one bit per pixel: 128, four to a row.
constexpr int32_t kPlane = 32 * 32 / 8;
// The same for a 16 by 16 plane: 32 bytes, two to a row.
constexpr int32_t kForeignPlane = 32;
constexpr int32_t kResponseCursorOffset = NODE_FIXED_SIZE + 9;  // two bytes in the response area
// Upper bound, 1 MiB, tested before curs_import_cur_file allocates a buffer of the file's own
// size.
constexpr int32_t kMaxCurFile = 1 << 20;

// Alert 93 sub-messages.
constexpr int32_t kCursNoMemoryAdd = 2;
constexpr int32_t kNoMemoryCopy = 3;
constexpr int32_t kNoMemoryCreate = 4;
constexpr int32_t kForeignFailed = 5;
constexpr int32_t kInternal = 6;

// All the module's state. `current` is the cursor last asked for, `piece` the one
// curs_restore_piece_cursor goes back to, and they differ while something else has set a cursor. A
// negative `visibility` means hidden, and its depth is the number of show steps needed to undo it.
struct CursorState {
  bool ready = false;
  CursorRef current{0, 0};
  CursorRef piece{0, 0};
  int16_t visibility = 0;
  // Handles indexed by standard cursor number, filled by curs_init; an entry of 0 is skipped when
  // it is to be shown.
  int32_t standard[CURS_STANDARD_COUNT] = {};
  // Loaded files only: resource id -> cursor handle.
  std::map<int32_t, std::map<uint16_t, int32_t>> files;
};

CursorState g_curs_state;

// Doubles as the answer for "not found" and for failure, so callers that look for a custom cursor
// test the kind of the result.
const CursorRef kArrow{CURS_STANDARD, CURS_ARROW};

// Reads low byte first and keeps the sign: FF FF gives -1, not 65535. The range checks on hot
// spots and counts rely on this to refuse large values as negative ones.
int16_t curs_get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
// Stores the low 16 bits, low byte first, and drops the rest.
void curs_put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// High byte first, the order of the hot spot at the end of the 16 by 16 form; the header of that
// same form is low byte first.
int16_t get16_big(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not run
// into a sign bit.
uint32_t curs_get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void alert(int32_t sub) { message_alert(ALERT_NO_CURSORS, sub); }

// A custom reference carries its file in the upper 16 bits and the item id in the lower:
// 0x00030005 is item 5 of file 3. The unsigned cast makes the shift bring in zeros.
int32_t file_of(const CursorRef& ref) { return static_cast<int32_t>(static_cast<uint32_t>(ref.id) >> 16); }
uint16_t id_of(const CursorRef& ref) { return static_cast<uint16_t>(ref.id & 0xFFFF); }
CursorRef custom_ref(int32_t file, uint16_t id) { return {CURS_CUSTOM, static_cast<int32_t>(file << 16 | id)}; }

// Answers 0 both for a file that is not open and for one whose header slot names no table, so
// callers need no test of their own before asking.
RecordKey table_key(int32_t file, int32_t slot) {
  if (!ndworld_is_open(file)) return 0;
  uint16_t number = ndworld_get_slot(file, slot);
  return number ? rmfmt_key(file, number) : 0;
}

// Answers the existing table, or else a key with a free record number. The header slot is not
// written here: the caller must call curs_sync_slot after its first item is stored, or the new
// table cannot be found again.
RecordKey table_key_create(int32_t file, int32_t slot) {
  RecordKey key = table_key(file, slot);
  if (key || !ndworld_is_open(file)) return key;
  uint16_t number = record_find_free_number(rmfmt_key(file, kCursFirstFreeRecord));
  return number ? rmfmt_key(file, number) : 0;
}

// Keeps the header slot in step with the table's record: the number once
// the record holds an item, 0 once it has lost its last one (a field group
// without fields is deleted, and its number may go to another table).
void curs_sync_slot(int32_t file, int32_t slot, RecordKey key) {
  if (!key) return;
  // No field at position 1 means the table is empty. The slot is cleared only if it still names
  // this very record, and filled only if it is 0, so the number of another table is not
  // overwritten.
  bool empty = fg_tag_at(key, 1) == 0;
  if (empty && ndworld_get_slot(file, slot) == rmfmt_key_number(key)) ndworld_set_slot(file, slot, 0);
  if (!empty && ndworld_get_slot(file, slot) == 0) ndworld_set_slot(file, slot, rmfmt_key_number(key));
}

// Removes an item whatever its count.
void remove_item(int32_t file, int32_t slot, RecordKey key, uint16_t id) {
  if (!key || !id) return;
  // Taking off the whole count, such as -3 for a count of 3, brings the item to 0 whatever still
  // refers to it. A count of 0 means there is no such item and the table is left alone, though the
  // slot is still brought into step.
  uint16_t count = rgroup_get_ref_count(key, id);
  if (count) rgroup_add_ref(key, id, -static_cast<int32_t>(count));
  curs_sync_slot(file, slot, key);
}

// A copy of an item's data; empty when missing.
std::vector<uint8_t> read_item(RecordKey key, uint16_t id) {
  std::vector<uint8_t> out;
  if (!key || !id) return out;
  uint32_t length = 0;
  uint8_t* data = rgroup_lock(key, id, &length);
  if (!data) return out;
  // The bytes are copied out before the unlock, so the caller may change the table while it holds
  // them.
  out.assign(data, data + length);
  fg_unlock_block(key, 0, data);
  return out;
}

// Copies `length` bytes out of a block. A missing block, a length of 0 or less and a length beyond
// the block's size all give an empty vector, which curs_check_record then refuses, so callers need
// not tell these cases apart.
std::vector<uint8_t> curs_block_bytes(MemHandle block, int32_t length) {
  std::vector<uint8_t> out;
  if (!block || length <= 0 || static_cast<size_t>(length) > pmem_size(block)) return out;
  PmemLock lock(block);
  if (lock) out.assign(lock.data(), lock.data() + length);
  return out;
}

// The other platform's form of a checked record, or empty.
std::vector<uint8_t> foreign_form(const uint8_t* record, int32_t length) {
  // Only the 32 by 32 form can be converted; a record already in the 16 by 16 form gives an empty
  // result too.
  if (curs_check_record(record, length) != 1) return {};
  std::vector<uint8_t> out(CURS_FOREIGN_SIZE, 0);
  // The header keeps the hot spot as it was, even beyond 16; the limited copy goes into the four
  // bytes after the planes.
  curs_put16(&out[0], curs_get16(record));
  curs_put16(&out[2], curs_get16(record + 2));
  curs_put16(&out[4], 16);
  curs_put16(&out[6], 16);
  curs_put16(&out[8], 1);
  const uint8_t* and_plane = record + CURS_HEADER_SIZE;
  const uint8_t* xor_plane = and_plane + kPlane;
  uint8_t* image = &out[CURS_HEADER_SIZE];
  uint8_t* mask = image + kForeignPlane;
  // Keeps the top left quarter: of each 4-byte source row the first two bytes are the left 16
  // pixels, and rows 16 to 31 are dropped. No scaling takes place.
  for (int32_t row = 0; row < 16; ++row) {
    for (int32_t b = 0; b < 2; ++b) {
      uint8_t a = and_plane[row * 4 + b];
      uint8_t x = xor_plane[row * 4 + b];
      // The mask is the AND plane inverted, so 1 marks a pixel that covers the screen.
      mask[row * 2 + b] = static_cast<uint8_t>(~a);
      // Per pixel, AND 0 with XOR 0 (black) gives image 1, AND 0 with XOR 1 (white) gives 0, AND 1
      // with XOR 0 (transparent) gives 0, and AND 1 with XOR 1 (inverting) gives image 1 with mask
      // 0.
      image[row * 2 + b] = static_cast<uint8_t>(a ^ static_cast<uint8_t>(~x));
    }
  }
  // A hot spot in the dropped part is pulled to the edge: 20 becomes 16, the largest value
  // curs_check_record accepts here. It is written y before x, high byte first.
  int32_t hot_x = std::min<int32_t>(curs_get16(record), 16);
  int32_t hot_y = std::min<int32_t>(curs_get16(record + 2), 16);
  uint8_t* hot = mask + kForeignPlane;
  hot[0] = static_cast<uint8_t>(hot_y >> 8);
  hot[1] = static_cast<uint8_t>(hot_y);
  hot[2] = static_cast<uint8_t>(hot_x >> 8);
  hot[3] = static_cast<uint8_t>(hot_x);
  return out;
}

// The new block belongs to the caller. If it cannot be locked it is freed here, so a result of 0
// leaves nothing behind.
MemHandle to_block(const std::vector<uint8_t>& bytes) {
  MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  if (!lock) {
    pmem_free(block);
    return 0;
  }
  std::memcpy(lock.data(), bytes.data(), bytes.size());
  return block;
}

// The exact length that curs_check_record demands for a result of 1 is what allows both planes to
// be handed on without further tests; the AND plane comes first.
int32_t make_handle(const uint8_t* record, int32_t length) {
  if (curs_check_record(record, length) != 1) return 0;
  const uint8_t* planes = record + CURS_HEADER_SIZE;
  return pcursor_create(curs_get16(record), curs_get16(record + 2), 32, 32, planes, planes + kPlane);
}

// A handle of 0 hides the cursor; the hide steps use it that way.
void show_handle(int32_t handle) { pwin_set_cursor(handle); }

// Resource number id, from the program first and the system after.
int32_t load_resource(int32_t id) {
  int32_t handle = pcursor_load_program(id);
  return handle ? handle : pcursor_load_system(id);
}

// Adds a cursor to both tables of a file under one id, or to neither.
// Answers the id, 0 when this platform's table (*second 0) or the other
// one (*second 1) would not take it.
uint16_t add_to_both(int32_t file, const std::vector<uint8_t>& data, const std::vector<uint8_t>& foreign,
                     uint16_t count, int32_t* second) {
  *second = 0;
  // This platform's table is filled first and its slot set at once, then the other table. `second`
  // turns 1 between the two, which lets the caller choose the alert that fits the table that
  // failed.
  RecordKey key = cursor_table_key_create(file);
  uint16_t id = key ? rgroup_add(key, data.data(), static_cast<uint32_t>(data.size()), count) : 0;
  if (!id) return 0;
  curs_sync_slot(file, CURS_TABLE_SLOT, key);
  *second = 1;
  RecordKey foreign_key = cursor_foreign_table_key_create(file);
  uint16_t foreign_id =
      foreign_key ? rgroup_add(foreign_key, foreign.data(), static_cast<uint32_t>(foreign.size()), count) : 0;
  if (foreign_id) curs_sync_slot(file, CURS_FOREIGN_TABLE_SLOT, foreign_key);
  // One reference addresses both tables by the same id, so ids such as 7 and 9 are no use even
  // though both adds succeeded. Both items are then taken out again and their slots brought back
  // into step.
  if (foreign_id != id) {
    remove_item(file, CURS_FOREIGN_TABLE_SLOT, foreign_key, foreign_id);
    remove_item(file, CURS_TABLE_SLOT, key, id);
    return 0;
  }
  return id;
}

// After a change to a file's table: its cursors made again (made for the
// first time in a file that had none loaded, such as a new one).
void refresh_file(int32_t file) {
  // Freeing comes first because curs_load_file_cursors skips ids already in the list: without it a
  // replaced cursor would keep showing its old handle.
  curs_free_file_cursors(file);
  curs_load_file_cursors(file);
}

}  // namespace

// ---- References and numbers ----

CursorRef curs_make_ref(int32_t file, int32_t stored) {
  // A stored number above CURS_CUSTOM_BASE is custom, its distance from the base being the item id
  // in `file`: base + 5 is item 5. The base itself, negative numbers and others outside the
  // standard range become the arrow.
  if (stored > CURS_CUSTOM_BASE) return custom_ref(file, static_cast<uint16_t>(stored - CURS_CUSTOM_BASE));
  if (stored < 0 || stored >= CURS_STANDARD_COUNT) return kArrow;
  return {CURS_STANDARD, stored};
}

// The reverse of curs_make_ref, except that the file is lost: 0x00030005 becomes base + 5. Whoever
// unpacks the number must supply the file again.
int32_t curs_pack_number(int32_t kind, int32_t id) {
  if (kind == CURS_CUSTOM) return (id & 0xFFFF) + CURS_CUSTOM_BASE;
  return id;
}

bool curs_ref_equal(const CursorRef& a, const CursorRef& b) { return a.kind == b.kind && a.id == b.id; }

namespace {

// The type is tested before it indexes the size table. At least 11 bytes are needed because the
// cursor number occupies bytes 9 and 10 of the response area.
bool has_cursor_field(NodeId icon) {
  if (!node_is_valid(icon)) return false;
  int32_t type = node_get_response_type(icon);
  return (type == 3 || type == 7 || type == 11) && NODE_RESPONSE_AREA_SIZE[type] >= 11;
}

void store_icon_number(NodeId icon, int32_t stored) {
  const uint8_t* record = node_get_record(icon);
  int32_t size = node_get_record_size(icon, record);
  // Both bytes of the number must lie inside the record, and the record must fit the buffer on the
  // stack; otherwise nothing is written.
  if (size <= kResponseCursorOffset + 1 || size > NODE_MAX_RECORD) return;
  uint8_t image[NODE_MAX_RECORD];
  // The change is made in a copy and handed to node_write_record, so the stored record is not
  // altered behind the node layer's back.
  std::memcpy(image, record, static_cast<size_t>(size));
  curs_put16(image + kResponseCursorOffset, stored);
  node_write_record(icon, image);
}

}  // namespace

CursorRef curs_get_icon_cursor(NodeId icon) {
  if (!has_cursor_field(icon)) return kArrow;
  const uint8_t* record = node_get_record(icon);
  // The number is relative to the icon's own world, so the same number in icons of two files may
  // mean two different cursors.
  return curs_make_ref(ndworld_node_world(icon), curs_get16(record + kResponseCursorOffset));
}

// Moves one reference from the old cursor to the new one and stores the number. A custom `ref`
// must belong to the icon's own file: the file part is not stored, and curs_get_icon_cursor puts
// the icon's world in its place. curs_copy_icon_cursor serves the case of two files.
void curs_set_icon_cursor(NodeId icon, const CursorRef& ref) {
  if (!has_cursor_field(icon)) return;
  CursorRef old = curs_get_icon_cursor(icon);
  if (old.kind == CURS_CUSTOM) curs_release_ref(old);
  if (ref.kind == CURS_CUSTOM) curs_add_ref(ref);
  store_icon_number(icon, curs_pack_number(ref.kind, ref.id));
}

void curs_release_icon_cursor(NodeId icon) {
  if (!has_cursor_field(icon)) return;
  CursorRef old = curs_get_icon_cursor(icon);
  if (old.kind == CURS_CUSTOM) curs_release_ref(old);
  // The old reference must be read and released before this, since the number is the icon's sole
  // link to it. Number 0 reads back as standard cursor 0, which has no count to keep.
  store_icon_number(icon, 0);
}

int32_t curs_copy_icon_cursor(NodeId from, NodeId to) {
  if (!node_is_valid(to) || !has_cursor_field(from)) return 0;
  CursorRef ref = curs_get_icon_cursor(from);
  // An arrow needs no table entry, so the target icon's record is left untouched and the copy
  // counts as done.
  if (curs_ref_equal(ref, kArrow)) return 1;
  // The answer is already a number relative to the target's world. A copy that failed answers 0,
  // which is stored as standard cursor 0.
  int32_t stored = curs_copy_to_file(ref, ndworld_node_world(from), ndworld_node_world(to));
  if (has_cursor_field(to)) store_icon_number(to, stored);
  return 1;
}

// Applies the same change to both tables, each limited by its own count. With -1, a count of 2
// goes to 1, while a count of 1 gives max(-1, 0) = 0 and stays. Standard cursors are not counted.
void curs_adjust_ref(const CursorRef& ref, int32_t delta) {
  if (ref.kind != CURS_CUSTOM || delta == 0) return;
  int32_t file = file_of(ref);
  uint16_t id = id_of(ref);
  for (RecordKey key : {cursor_table_key(file), cursor_foreign_table_key(file)}) {
    if (!key) continue;
    int32_t count = rgroup_get_ref_count(key, id);
    // The item is missing from this table; the other table is still tried.
    if (count == 0) continue;
    // Only curs_delete_cursor removes a cursor: a release stops at 1.
    int32_t change = std::max(delta, 1 - count);
    if (change) rgroup_add_ref(key, id, change);
  }
}

void curs_add_ref(const CursorRef& ref) { curs_adjust_ref(ref, 1); }
void curs_release_ref(const CursorRef& ref) { curs_adjust_ref(ref, -1); }

// ---- Start-up and shutdown ----

ErrorCode curs_init() {
  // Starts from an empty state without destroying handles, so cursors of files loaded earlier must
  // have been freed first, as curs_shutdown does.
  g_curs_state = CursorState{};
  // The row number is the standard cursor number, so the order must not change. The first column
  // chooses the source, 1 for the program's resources and 0 for the system's; the second is the
  // number to load there.
  const int32_t sources[CURS_STANDARD_COUNT][2] = {
      {0, PWIN_CURSOR_ARROW}, {0, PWIN_CURSOR_IBEAM}, {1, 123}, {1, 122}, {1, 120}, {0, PWIN_CURSOR_WAIT}, {1, 121},
  };
  for (int32_t n = 0; n < CURS_STANDARD_COUNT; ++n) {
    g_curs_state.standard[n] = sources[n][0] ? pcursor_load_program(sources[n][1]) : pcursor_load_system(sources[n][1]);
  }
  g_curs_state.ready = true;
  return 0;
}

void curs_shutdown() {
  std::vector<int32_t> files;
  // The file numbers are collected first because curs_free_file_cursors erases entries from the
  // map this loop walks.
  for (const auto& entry : g_curs_state.files) files.push_back(entry.first);
  for (int32_t file : files) curs_free_file_cursors(file);
  g_curs_state = CursorState{};
}

// ---- Showing ----

int32_t curs_set_standard(int32_t n) {
  int32_t previous = curs_pack_number(g_curs_state.current.kind, g_curs_state.current.id);
  if (n >= 0 && n < CURS_STANDARD_COUNT) {
    if (g_curs_state.standard[n]) show_handle(g_curs_state.standard[n]);
  } else {
    int32_t handle = load_resource(n);
    if (handle) show_handle(handle);
  }
  g_curs_state.current = {CURS_STANDARD, n};
  return previous;
}

CursorRef curs_set_custom(const CursorRef& ref) {
  CursorRef previous = g_curs_state.current;
  int32_t handle = curs_get_handle(ref.kind, ref.id);
  // When the file has no loaded handle for the item, a resource numbered base + id is tried
  // instead, the same number an icon would store for it.
  if (!handle) handle = load_resource(id_of(ref) + CURS_CUSTOM_BASE);
  if (handle) show_handle(handle);
  g_curs_state.current = ref;
  return previous;
}

CursorRef curs_get_current() { return g_curs_state.current; }

// Records the piece's cursor and answers the one before, without showing anything;
// curs_restore_piece_cursor does the showing.
CursorRef curs_set_piece_cursor(const CursorRef& ref) { return std::exchange(g_curs_state.piece, ref); }

CursorRef curs_get_piece_cursor() { return g_curs_state.piece; }

void curs_restore_piece_cursor() {
  // While hidden, the cursor stays off and `current` is left as it is. The piece's cursor is kept
  // and appears when the counter returns to 0.
  if (g_curs_state.visibility < 0) {
    show_handle(0);
    return;
  }
  if (g_curs_state.piece.kind == CURS_CUSTOM) {
    curs_set_custom(g_curs_state.piece);
  } else {
    curs_set_standard(g_curs_state.piece.id);
  }
}

// Each call goes one deeper, so two hide steps need two show steps.
void curs_hide_step() {
  --g_curs_state.visibility;
  if (g_curs_state.visibility < 0) show_handle(0);
}

void curs_show_step() {
  // The counter does not rise above 0 here, so surplus show steps are not saved up against a later
  // hide. A step from -2 to -1 shows nothing; the one from -1 to 0 brings back the piece's cursor.
  if (g_curs_state.visibility >= 0) return;
  if (++g_curs_state.visibility == 0) curs_restore_piece_cursor();
}

// Changes the counter alone; a cursor that is off stays off until something shows one.
void curs_reset_visibility() { g_curs_state.visibility = 0; }

// Brings the counter to exactly -1 from any depth, so that a single show step undoes it. From 0
// this is one hide step; from -3 it is two show steps, neither of which reaches 0, so the cursor
// does not flash up.
void curs_hide() {
  while (g_curs_state.visibility > -1) curs_hide_step();
  while (g_curs_state.visibility < -1) curs_show_step();
}

// Undoes any number of hides at once: from -3 it takes three steps, and the last one restores the
// piece's cursor.
void curs_show() {
  while (g_curs_state.visibility < 0) curs_show_step();
  g_curs_state.visibility = 0;
}

int32_t curs_visibility() { return g_curs_state.visibility; }

// Works past the module's state: neither `current` nor the visibility counter changes, so the next
// restore replaces this cursor. Without a resource the cursor stays, and its handle is the answer.
int32_t cursor_set_resource(int32_t id) {
  int32_t handle = load_resource(id);
  return handle ? pwin_set_cursor(handle) : pwin_get_cursor();
}

void curs_set_cursor_function(int32_t stored) {
  // Script numbers refer to world 1, the current piece. The piece's cursor is replaced in any
  // case; the comparison with the one before decides whether it is also shown now or at the next
  // restore.
  CursorRef previous = curs_set_piece_cursor(curs_make_ref(1, stored));
  // A cursor set by a response or a busy state stays until it is done.
  if (curs_ref_equal(g_curs_state.current, previous)) curs_restore_piece_cursor();
}

void curs_show_cursor_function(int32_t display) {
  if (display) {
    curs_show();
  } else {
    curs_hide();
  }
}

namespace {

int32_t curs_set_cursor_handler(int32_t count, ScriptValue* first) {
  curs_set_cursor_function(sfarg_integer(count, first, 0));
  return 0;
}

int32_t curs_show_cursor_handler(int32_t count, ScriptValue* first) {
  curs_show_cursor_function(sfarg_integer(count, first, 0));
  return 0;
}

}  // namespace

void curs_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31016, "L", curs_set_cursor_handler),  // SetCursor
      sfunc_integer_row(31070, "L", curs_show_cursor_handler),  // ShowCursor
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}

// ---- Custom cursors of a file ----

RecordKey cursor_table_key(int32_t file) { return table_key(file, CURS_TABLE_SLOT); }
RecordKey cursor_table_key_create(int32_t file) { return table_key_create(file, CURS_TABLE_SLOT); }
RecordKey cursor_foreign_table_key(int32_t file) { return table_key(file, CURS_FOREIGN_TABLE_SLOT); }
RecordKey cursor_foreign_table_key_create(int32_t file) { return table_key_create(file, CURS_FOREIGN_TABLE_SLOT); }

void curs_load_file_cursors(int32_t file) {
  if (!ndworld_is_open(file)) return;
  // The entry is made even if the file has no table, which marks the file as loaded;
  // curs_reload_file_cursors goes by that mark.
  auto& list = g_curs_state.files[file];
  RecordKey key = cursor_table_key(file);
  if (!key) return;
  // Carries the list through the callback's context pointer, as the lambda itself captures
  // nothing.
  struct Load {
    std::map<uint16_t, int32_t>* list;
  } load{&list};
  rgroup_enum(
      key,
      [](uint16_t id, const uint8_t* data, uint32_t length, void* context) -> int32_t {
        auto* l = static_cast<Load*>(context)->list;
        // Items longer than a full record are passed over before their length is narrowed, and ids
        // already listed keep their handle. Data that make_handle refuses gets no entry, so
        // curs_get_handle answers 0 for it.
        if (length > static_cast<uint32_t>(CURS_RECORD_SIZE) || l->count(id)) return 1;
        int32_t handle = make_handle(data, static_cast<int32_t>(length));
        if (handle) (*l)[id] = handle;
        return 1;
      },
      &load);
}

void curs_free_file_cursors(int32_t file) {
  auto found = g_curs_state.files.find(file);
  if (found == g_curs_state.files.end()) return;
  // The handles belong to this list and are destroyed here; those already handed out by
  // curs_get_handle for this file must not be used afterwards.
  for (const auto& entry : found->second) pcursor_destroy(entry.second);
  g_curs_state.files.erase(found);
  // `current` might name a cursor just destroyed, so it falls back to the arrow, whichever file
  // was freed. Only the note changes; nothing is shown.
  if (ndworld_is_open(1)) g_curs_state.current = kArrow;
}

void curs_reload_file_cursors(int32_t file) {
  // Unlike refresh_file, this leaves a file alone that has no loaded list.
  if (!g_curs_state.files.count(file)) return;
  curs_free_file_cursors(file);
  curs_load_file_cursors(file);
}

int32_t curs_get_handle(int32_t kind, int32_t id) {
  if (kind == CURS_STANDARD) return id >= 0 && id < CURS_STANDARD_COUNT ? g_curs_state.standard[id] : 0;
  // Looks up with find and not with [], which would add an empty list and make the file count as
  // loaded.
  auto file = g_curs_state.files.find(static_cast<int32_t>(static_cast<uint32_t>(id) >> 16));
  if (file == g_curs_state.files.end()) return 0;
  auto handle = file->second.find(static_cast<uint16_t>(id & 0xFFFF));
  return handle == file->second.end() ? 0 : handle->second;
}

CursorRef curs_add_cursor(int32_t file, MemHandle record, int32_t length) {
  // Works on a copy, so the caller still owns `record` afterwards.
  std::vector<uint8_t> data = curs_block_bytes(record, length);
  // The other form first: a record it cannot be made from is refused before
  // either table changes.
  std::vector<uint8_t> foreign = foreign_form(data.data(), static_cast<int32_t>(data.size()));
  if (foreign.empty()) {
    alert(kForeignFailed);
    return kArrow;
  }
  int32_t second = 0;
  // The count of 1 is the file's own hold on the cursor; each icon that uses it adds one through
  // curs_set_icon_cursor.
  uint16_t id = add_to_both(file, data, foreign, 1, &second);
  if (!id) {
    alert(second ? kForeignFailed : kCursNoMemoryAdd);
    return kArrow;
  }
  refresh_file(file);
  return custom_ref(file, id);
}

void curs_replace_cursor(int32_t file, int32_t id, MemHandle record, int32_t length) {
  std::vector<uint8_t> data = curs_block_bytes(record, length);
  std::vector<uint8_t> foreign = foreign_form(data.data(), static_cast<int32_t>(data.size()));
  RecordKey key = cursor_table_key(file);
  RecordKey foreign_key = cursor_foreign_table_key(file);
  uint16_t rid = static_cast<uint16_t>(id & 0xFFFF);
  // Both items are rewritten in place, so the id stays; items of another
  // size (a damaged table) are left alone.
  if (foreign.empty() || !key || !foreign_key || rgroup_get_size(key, rid) != data.size() ||
      rgroup_get_size(foreign_key, rid) != foreign.size()) {
    alert(kForeignFailed);
    return;
  }
  // Kept so that the first table can be put back if the second refuses its data; otherwise one id
  // would stand for two different pictures.
  std::vector<uint8_t> old = read_item(key, rid);
  if (!rgroup_replace_data(key, rid, data.data(), static_cast<uint32_t>(data.size()))) {
    alert(kForeignFailed);
    return;
  }
  if (!rgroup_replace_data(foreign_key, rid, foreign.data(), static_cast<uint32_t>(foreign.size()))) {
    rgroup_replace_data(key, rid, old.data(), static_cast<uint32_t>(old.size()));
    alert(kForeignFailed);
    return;
  }
  refresh_file(file);
}

void curs_delete_cursor(const CursorRef& ref) {
  if (ref.kind != CURS_CUSTOM) return;
  int32_t file = file_of(ref);
  uint16_t id = id_of(ref);
  RecordKey key = cursor_table_key(file);
  // A count above 1 means something besides the file's own hold still uses the cursor, so nothing
  // is deleted. Releases stop at 1, which is what makes a cursor out of use deletable here.
  if (!key || rgroup_get_ref_count(key, id) > 1) return;
  remove_item(file, CURS_TABLE_SLOT, key, id);
  remove_item(file, CURS_FOREIGN_TABLE_SLOT, cursor_foreign_table_key(file), id);
  curs_reload_file_cursors(file);
}

// Compares whole records byte for byte, hot spot included: the same picture with another hot spot
// is not found.
CursorRef curs_find_identical(int32_t file, const void* data, int32_t length) {
  RecordKey key = cursor_table_key(file);
  uint16_t id = key && length > 0 ? rgroup_find(key, data, static_cast<uint32_t>(length)) : 0;
  return id ? custom_ref(file, id) : kArrow;
}

// An item found in the block is answered as a cursor of file 1, the current piece.
CursorRef curs_find_custom_block(MemHandle block, const void* data, int32_t length) {
  uint16_t id = block && length > 0 ? resed_find(block, data, static_cast<uint32_t>(length)) : 0;
  return id ? custom_ref(1, id) : kArrow;
}

// Answers the number to store in the target file and takes one reference for the caller there.
// Standard cursors pass through unchanged, within one file only the count goes up, and between
// files an identical record is reused before a new one is added. 0 is the answer on failure.
int32_t curs_copy_to_file(const CursorRef& ref, int32_t from_file, int32_t to_file) {
  if (ref.kind != CURS_CUSTOM) return curs_pack_number(ref.kind, ref.id);
  uint16_t source_id = id_of(ref);
  if (from_file == to_file) {
    curs_add_ref(ref);
    return curs_pack_number(ref.kind, ref.id);
  }
  std::vector<uint8_t> data = read_item(cursor_table_key(from_file), source_id);
  std::vector<uint8_t> foreign = read_item(cursor_foreign_table_key(from_file), source_id);
  // Both stored forms must pass, the first as 32 by 32 and the second as 16 by 16. Missing items
  // arrive here as empty data and are refused as well.
  if (curs_check_record(data.data(), static_cast<int32_t>(data.size())) != 1 ||
      curs_check_record(foreign.data(), static_cast<int32_t>(foreign.size())) != 2) {
    alert(kInternal);
    return 0;
  }
  CursorRef existing = curs_find_identical(to_file, data.data(), static_cast<int32_t>(data.size()));
  if (existing.kind == CURS_CUSTOM) {
    curs_add_ref(existing);
    return curs_pack_number(existing.kind, existing.id);
  }
  int32_t second = 0;
  uint16_t id = add_to_both(to_file, data, foreign, 2, &second);
  if (!id) {
    alert(kNoMemoryCopy);
    return 0;
  }
  refresh_file(to_file);
  // The count of 2 is the file's own hold plus the reference this copy
  // hands out.
  return id + CURS_CUSTOM_BASE;
}

// Copies an item between two blocks that belong to no open file, so the answer is a reference with
// file 0. `out` holds the arrow until the copy has succeeded.
ErrorCode curs_copy_from_block(MemHandle source, uint16_t id, MemHandle target, CursorRef* out) {
  if (out) *out = kArrow;
  uint32_t length = 0;
  uint8_t* data = source ? resed_lock(source, id, &length) : nullptr;
  if (!data) return ERR_MISSING_RECORD;
  // Copied so that the source can be unlocked before the target is searched or enlarged.
  std::vector<uint8_t> bytes(data, data + length);
  pmem_unlock(source);
  uint16_t found = resed_find(target, bytes.data(), length);
  if (!found) found = resed_add(target, bytes.data(), length, 2);
  if (!found) return ERR_OUT_OF_MEMORY;
  if (out) *out = custom_ref(0, found);
  return 0;
}

// Calls back for each standard cursor, or for each loaded cursor of `file`, until the callback
// answers 0; that cursor is then the result. The arrow is answered when the walk runs to its end.
CursorRef curs_enum(CursEnumCallback callback, void* data, int32_t custom, int32_t file) {
  if (!custom) {
    for (int32_t n = 0; n < CURS_STANDARD_COUNT; ++n) {
      CursorRef ref{CURS_STANDARD, n};
      if (!callback(ref, g_curs_state.standard[n], data)) return ref;
    }
    return kArrow;
  }
  auto found = g_curs_state.files.find(file);
  if (found == g_curs_state.files.end()) return kArrow;
  // The walk goes over a copy, so a callback that adds or deletes cursors does not upset the
  // iteration.
  std::vector<std::pair<uint16_t, int32_t>> items(found->second.begin(), found->second.end());
  for (const auto& item : items) {
    CursorRef ref = custom_ref(file, item.first);
    if (!callback(ref, item.second, data)) return ref;
  }
  return kArrow;
}

// Reads the stored table, not the loaded list, so it includes records no handle could be made
// from.
void curs_enum_records(int32_t file, CursRecordCallback callback, void* data) {
  RecordKey key = cursor_table_key(file);
  if (!key) return;
  struct Walk {
    CursRecordCallback callback;
    void* data;
  } walk{callback, data};
  rgroup_enum_counts(
      key,
      [](uint16_t id, const uint8_t* bytes, uint32_t length, uint16_t count, void* context) -> int32_t {
        auto* w = static_cast<Walk*>(context);
        // Items too short for the five header words are passed over, since the fields below read
        // them unchecked. The plane pointer handed out points into the item itself and is not a
        // copy.
        if (length < static_cast<uint32_t>(CURS_HEADER_SIZE)) return 1;
        CursRecordInfo info{id,
                            curs_get16(bytes),
                            curs_get16(bytes + 2),
                            curs_get16(bytes + 4),
                            curs_get16(bytes + 6),
                            curs_get16(bytes + 8),
                            bytes + CURS_HEADER_SIZE,
                            static_cast<int32_t>(length) - CURS_HEADER_SIZE,
                            count};
        return w->callback(info, w->data);
      },
      &walk);
}

// ---- Import and preview ----

int32_t curs_check_record(const uint8_t* record, int32_t length) {
  if (!record || length < CURS_HEADER_SIZE) return 0;
  int32_t hot_x = curs_get16(record);
  int32_t hot_y = curs_get16(record + 2);
  int32_t width = curs_get16(record + 4);
  int32_t height = curs_get16(record + 6);
  int32_t bits = curs_get16(record + 8);
  if (bits != 1 || hot_x < 0 || hot_y < 0 || hot_x >= 32 || hot_y >= 32) return 0;
  if (width == 32 && height == 32 && length == CURS_RECORD_SIZE) return 1;
  if (width == 16 && height == 16 && length == CURS_FOREIGN_SIZE) {
    const uint8_t* hot = record + CURS_HEADER_SIZE + 2 * kForeignPlane;
    int32_t y = get16_big(hot);
    int32_t x = get16_big(hot + 2);
    // The second hot spot may be 16, one past the last pixel, because foreign_form limits it to
    // that value.
    return x >= 0 && y >= 0 && x <= 16 && y <= 16 ? 2 : 0;
  }
  return 0;
}

MemHandle curs_make_foreign_form(MemHandle record) {
  // The whole block counts as the record, so a block larger than one record is refused by the
  // length test.
  std::vector<uint8_t> data = curs_block_bytes(record, static_cast<int32_t>(record ? pmem_size(record) : 0));
  std::vector<uint8_t> foreign = foreign_form(data.data(), static_cast<int32_t>(data.size()));
  return foreign.empty() ? 0 : to_block(foreign);
}

// Builds a block from the header fields and planes as given. The values are not judged here;
// curs_check_record does that when the record is used. A length of 0 gives a header alone, and
// wrong arguments answer 0 without the alert that a lack of memory raises.
MemHandle curs_new_record(int32_t hot_x, int32_t hot_y, int32_t width, int32_t height, int32_t bits,
                          const uint8_t* planes, int32_t length) {
  if (length < 0 || (length > 0 && !planes) || length > 0xFFFF) return 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(CURS_HEADER_SIZE + length));
  curs_put16(&bytes[0], hot_x);
  curs_put16(&bytes[2], hot_y);
  curs_put16(&bytes[4], width);
  curs_put16(&bytes[6], height);
  curs_put16(&bytes[8], bits);
  if (length) std::memcpy(&bytes[CURS_HEADER_SIZE], planes, static_cast<size_t>(length));
  MemHandle block = to_block(bytes);
  if (!block) alert(kNoMemoryCreate);
  return block;
}

MemHandle curs_import_cur_bytes(const uint8_t* bytes, int32_t size) {
  constexpr int32_t kHeader = 6;
  constexpr int32_t kEntry = 16;
  constexpr int32_t kPlanes = 256;
  if (!bytes || size < kHeader + kEntry) return 0;
  // The count is read as signed, so 0x8000 and above are refused by the same test as 0.
  if (curs_get16(bytes) != 0 || curs_get16(bytes + 2) != 2 || curs_get16(bytes + 4) < 1) return 0;
  // Every entry the header counts must be in the file.
  if (kHeader + curs_get16(bytes + 4) * kEntry > size) return 0;
  // Only the first picture of the file is used.
  const uint8_t* entry = bytes + kHeader;
  int32_t hot_x = curs_get16(entry + 4);
  int32_t hot_y = curs_get16(entry + 6);
  uint32_t image_size = curs_get32(entry + 8);
  uint32_t offset = curs_get32(entry + 12);
  // The image must lie inside the file and hold its bitmap header, a
  // two-colour table and both planes.
  if (offset > static_cast<uint32_t>(size) || image_size > static_cast<uint32_t>(size) - offset) return 0;
  const uint8_t* image = bytes + offset;
  // Tested before the fields below are read, the last of which ends at byte 16.
  if (image_size < 40) return 0;
  uint32_t header_size = curs_get32(image);
  int32_t width = static_cast<int32_t>(curs_get32(image + 4));
  int32_t height = static_cast<int32_t>(curs_get32(image + 8));
  int32_t depth = curs_get16(image + 14);
  // The height is 64 for a 32-pixel cursor because both planes are stacked in one bitmap.
  if (header_size < 40 || width != 32 || height != 64 || depth != 1) return 0;
  // The order matters: the sizes are unsigned, and subtracting a header larger than the image
  // would wrap to a huge number. With a header of 40, at least 40 + 8 + 256 = 304 bytes are
  // needed.
  if (header_size > image_size || image_size - header_size < 8 + kPlanes) return 0;
  if (hot_x < 0 || hot_y < 0 || hot_x >= 32 || hot_y >= 32) return 0;
  // The eight bytes stepped over are the two-colour table; its colours are not looked at.
  const uint8_t* planes = image + header_size + 8;
  // XOR then AND, bottom row first: the words taken from the last put the
  // AND plane first and both planes top-down.
  uint8_t out[kPlanes];
  // One 4-byte word is one row of 32 pixels. Word 0 of the result is word 63 of the file, the top
  // AND row, and result word 32 is file word 31, the top XOR row.
  for (int32_t w = 0; w < 64; ++w) std::memcpy(out + w * 4, planes + (63 - w) * 4, 4);
  return curs_new_record(hot_x, hot_y, 32, 32, 1, out, kPlanes);
}

MemHandle curs_import_cur_file(OpenFileRef file) {
  int32_t size = fs_get_open_size(file);
  if (size <= 0 || size > kMaxCurFile) return 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A short read is refused, so the parser does not take the zeros left in the buffer for file
  // content.
  if (fs_read_at(file, bytes.data(), size, 0, 0) != size) return 0;
  return curs_import_cur_bytes(bytes.data(), size);
}

void curs_draw_preview(GdiId dc, int32_t kind, int32_t id, const Rect& rect) {
  // An id of 0 in the low word draws the "none" bitmap for either kind, so standard cursor 0 is
  // also drawn that way.
  if ((id & 0xFFFF) == 0) {
    int32_t width = 0;
    int32_t height = 0;
    sym_get_bitmap_size(dc, CURS_NONE_BITMAP, &width, &height);
    sym_draw_bitmap(dc, CURS_NONE_BITMAP, rect.left + (rect.right - rect.left - width) / 2,
                    rect.top + (rect.bottom - rect.top - height) / 2, 0);
    return;
  }
  const PCursorImage* image = pcursor_image(curs_get_handle(kind, id));
  // The seven standard cursors are the system's; the program's own cursors
  // of those numbers (the palette's drag cursors) are other pictures.
  if (!image && kind == CURS_STANDARD) {
    image = pcursor_image(id >= 0 && id < CURS_STANDARD_COUNT ? pcursor_load_system(id) : load_resource(id));
  }
  if (!image) return;
  auto bit = [&](const std::vector<uint8_t>& plane, int32_t x, int32_t y) {
    // Rows are packed without padding, and the highest bit is the leftmost pixel. For width 32,
    // pixel (9, 2) is in byte 2 * 32 / 8 + 1 = 9, shifted right by 7 - 1 = 6.
    return (plane[static_cast<size_t>(y * image->width / 8 + x / 8)] >> (7 - x % 8)) & 1;
  };
  // The box of the pixels that show, clipped to the rect and centred in it.
  int32_t left = image->width, top = image->height, right = 0, bottom = 0;
  for (int32_t y = 0; y < image->height; ++y) {
    for (int32_t x = 0; x < image->width; ++x) {
      // A pixel leaves the screen as it was only with AND 1 and XOR 0; all others count for the
      // box. `right` and `bottom` are one past the last such pixel.
      if (bit(image->and_plane, x, y) == 0 || bit(image->xor_plane, x, y) == 1) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
    }
  }
  // No pixel shows: `left` still holds the width and `right` is still 0.
  if (right <= left) return;
  // A box too large for the rect loses its right and bottom parts, as drawing starts at its top
  // left. A box 12 wide in a rect 40 wide starts (40 - 12) / 2 = 14 in.
  int32_t width = std::min(right - left, rect.right - rect.left);
  int32_t height = std::min(bottom - top, rect.bottom - rect.top);
  if (width <= 0 || height <= 0) return;
  int32_t at_x = rect.left + (rect.right - rect.left - width) / 2;
  int32_t at_y = rect.top + (rect.bottom - rect.top - height) / 2;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The screen pixel is read first because AND 1 with XOR 1 inverts what is there. AND 0 with
      // XOR 1 goes to black and then to white.
      ColorRef pixel = pblt_get_pixel(dc, at_x + x, at_y + y);
      if (bit(image->and_plane, left + x, top + y) == 0) pixel = 0x000000;  // AND with black
      if (bit(image->xor_plane, left + x, top + y) == 1) pixel = ~pixel & 0xFFFFFF;  // XOR with white
      pblt_set_pixel(dc, at_x + x, at_y + y, pixel);
    }
  }
}

// The record block belongs to the caller. An open failure still passes through the freeing of the
// spec, and the file is closed only if it was opened.
MemHandle curs_read_cursor_file(const char* path) {
  if (!path || !path[0]) return 0;
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(path, &spec) != 0 || !spec) return 0;
  OpenFileRef file = fs_open_file(spec, 0);
  MemHandle record = file.handle ? curs_import_cur_file(file) : 0;
  if (file.handle) fs_close_file(file);
  fspglue_free_spec(spec);
  return record;
}

void curs_draw_cursor(GdiId dc, const CursorRef& ref, const Rect& rect) { curs_draw_preview(dc, ref.kind, ref.id, rect); }

void curs_release_use(const CursorRef& ref) { curs_release_ref(ref); }

// This is the table of 16 by 16 forms, not the one the handles are made from.
RecordKey curs_data_key(int32_t file) { return cursor_foreign_table_key(file); }

// Ties the cursor lists to the opening and closing of files. Loading reports success even if some
// cursors could not be made; those simply have no handle.
void curs_add_world_keeper() {
  worldkeep_add(WorldKeeper{WORLDKEEP_CURSORS,
                            [](int32_t file) {
                              curs_load_file_cursors(file);
                              return ErrorCode{0};
                            },
                            nullptr, nullptr, curs_free_file_cursors});
}
