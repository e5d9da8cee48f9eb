// Button styles: the built-in table, the two tables of custom styles of a
// file, use counts, copying between files, enumeration and the same-as
// rules of the states.
#include "graphics/button.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/chunk.h"
#include "core/fgroup.h"
#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "core/str.h"
#include "core/swap.h"
#include "core/utils.h"
#include "core/worldkeep.h"
#include "graphics/btnstrip.h"
#include "graphics/hooks.h"
#include "graphics/pigutl.h"
#include "graphics/rect.h"
#include "graphics/txtstyle.h"
#include "model/node.h"
#include "resources/alertids.h"

namespace {

constexpr int32_t kButtonPushButton = 7;
constexpr int32_t kOwnButton = 1;           // engine role of a response's own button
constexpr size_t kNoticeChangeOffset = 10;  // i16 outline change in the default-style notice
// The engine's notice kind for a changed default button style (EX_NOTICE_BUTTON_STYLE).
constexpr uint32_t kNoticeButtonStyle = 6;
// Searches for a free record number for the tables and the sounds start here, so they do not hand
// out record 1.
constexpr uint16_t kButtonFirstFreeRecord = 2;
// File number of the piece. The built-in styles take their label style from this file, and an id
// whose file part is 0 is read as belonging to it when a style is imported.
constexpr int32_t kCurrentPiece = 1;
constexpr int32_t kNameString = 7540;      // names of built-ins 0 ... 8
constexpr int32_t kSameAsString = 7504;    // "Same as Up" ... in state order of the texts
constexpr int32_t kOwnGraphicString = 7512;
constexpr int32_t kStandardGraphicString = 7513;
constexpr int32_t kShowLabelString = 7514;
constexpr int32_t kButtonNoMemoryAdd = 1;        // alert sub-message

// One set for all files. button_lock_style and button_lock_info hand out pointers into these
// arrays for built-in ids, and unlocking does nothing for them, so a caller that writes through
// such a pointer changes the built-in until the tables are filled again.
ButtonStyle g_styles[BUTTON_BUILTIN_COUNT];
ButtonInfo g_infos[BUTTON_BUILTIN_COUNT];
bool g_ready = false;

// An aspect that is neither label nor sound counts as graphic.
uint8_t same_bit(int32_t aspect) {
  return aspect == BUTTON_ASPECT_LABEL ? BUTTON_LABEL_SAME
         : aspect == BUTTON_ASPECT_SOUND ? BUTTON_SOUND_SAME
                                         : BUTTON_GRAPHIC_SAME;
}
// Works only while the own flag of an aspect lies one bit above its same-as flag: a same-as bit of
// 0x04 gives 0x08. New flag values must keep this pairing.
uint8_t own_bit(int32_t aspect) { return static_cast<uint8_t>(same_bit(aspect) << 1); }
bool valid_state(int32_t state) { return state >= 0 && state < BUTTON_STATE_COUNT; }

void alert_no_memory() { message_alert(ALERT_BUTTON, kButtonNoMemoryAdd); }

// ---- Built-ins ----

void set_default_same_as(ButtonStyle* s) {
  // State 0 is left out because it has no other state to take anything from; button_resolve_state
  // ends there.
  for (int32_t i = 1; i < BUTTON_STATE_COUNT; ++i) {
    s->states[i].flags = BUTTON_GRAPHIC_SAME | BUTTON_SOUND_SAME | BUTTON_LABEL_SAME;
  }
}

void own_frames(ButtonStyle* s, std::initializer_list<std::pair<int32_t, int32_t>> frames) {
  for (auto [state, frame] : frames) {
    // A state given a frame stops inheriting the graphic. Its label and sound bits stay as they
    // were.
    s->states[state].flags = static_cast<uint8_t>((s->states[state].flags & ~BUTTON_GRAPHIC_SAME) | BUTTON_GRAPHIC_OWN);
    s->states[state].frame = static_cast<uint8_t>(frame);
  }
}

// The graphic word holds a symbol number here, not a record number. As BUTTON_GRAPHIC is not set,
// the code that deletes and copies graphic records leaves the word alone.
void symbol_style(int32_t n, uint16_t symbol, int16_t width, int16_t height) {
  ButtonStyle& s = g_styles[n];
  s = ButtonStyle{};
  set_default_same_as(&s);
  s.flags = BUTTON_SYMBOL;
  s.graphic = symbol;
  s.width = width;
  s.height = height;
}

// Styles 0 ... 8: the labelled standard controls, with the label style
// given and their names from the string table.
void fill_standard(uint16_t label_style) {
  struct Entry {
    uint8_t flags;
    uint16_t graphic;
    int16_t size;  // 0: computed
    int32_t kind;  // 0 push button, 1 symbol toggle, 2 drawn toggle
  };
  constexpr uint8_t kPush = BUTTON_STANDARD | BUTTON_LABEL_SHIFT;
  constexpr uint8_t kSymbolToggle = BUTTON_SYMBOL | BUTTON_AUTO_CHECK | BUTTON_LABEL_BESIDE | BUTTON_MASKED;
  constexpr uint8_t kDrawnToggle = BUTTON_STANDARD | BUTTON_AUTO_CHECK | BUTTON_LABEL_BESIDE | BUTTON_MASKED;
  // The row index is the style number and also the index of the name in the string table, so the
  // order of the rows must not change.
  const Entry entries[9] = {
      {kPush, BUTTON_KIND_WINDOWS, 0, 0},          {BUTTON_STANDARD, BUTTON_KIND_MAC, 0, 0},
      {kSymbolToggle, 227, 13, 1},                 {kSymbolToggle, 226, 12, 1},
      {kSymbolToggle, 229, 13, 1},                 {kSymbolToggle, 228, 12, 1},
      {kPush, BUTTON_KIND_WIN95, 0, 0},            {kDrawnToggle, BUTTON_KIND_WIN95_CHECK, 13, 2},
      {kDrawnToggle, BUTTON_KIND_WIN95_RADIO, 12, 2},
  };
  for (int32_t n = 0; n < 9; ++n) {
    const Entry& e = entries[n];
    ButtonStyle& s = g_styles[n];
    // Style and info are both written anew, so the function can run again with another label
    // style, as button_after_open does for the piece.
    s = ButtonStyle{};
    set_default_same_as(&s);
    s.flags = e.flags;
    s.graphic = e.graphic;
    s.width = e.size;
    s.height = e.size;
    if (e.kind == 0) {
      // The two states not listed keep the same-as bit from set_default_same_as and take the frame
      // of the state that button_resolve_state finds for them.
      own_frames(&s, {{BUTTON_UP, 0}, {BUTTON_DOWN, 1}, {BUTTON_DISABLED, 2}, {BUTTON_UP_CHECKED, 3},
                      {BUTTON_DOWN_CHECKED, 4}, {BUTTON_DISABLED_CHECKED, 5}});
    } else if (e.kind == 1) {
      own_frames(&s, {{BUTTON_UP, 0}, {BUTTON_DOWN, 1}, {BUTTON_DISABLED, 2}, {BUTTON_UP_CHECKED, 3},
                      {BUTTON_DOWN_CHECKED, 4}, {BUTTON_DISABLED_CHECKED, 5}});
    } else {
      // These have a frame for each state, with the frame number equal to the state number, so no
      // state inherits its graphic.
      for (int32_t state = 0; state < BUTTON_STATE_COUNT; ++state) own_frames(&s, {{state, state}});
    }
    // Up alone carries a label of its own. The other states have the label same-as bit, so they
    // all resolve to this one and a change here reaches them.
    ButtonState& up = s.states[BUTTON_UP];
    up.flags |= BUTTON_LABEL_OWN;
    up.label_style = label_style;
    up.align = e.kind == 0 ? BUTTON_ALIGN_CENTRE : BUTTON_ALIGN_LEFT;
    ButtonInfo& info = g_infos[n];
    info = ButtonInfo{};
    str_load_string(info.name, BUTTON_NAME_SIZE, kNameString, n);
  }
}

void fill_builtins() {
  // Style numbers that no block below fills, namely 9, 10 and 13, keep this zero record.
  for (int32_t n = 0; n < BUTTON_BUILTIN_COUNT; ++n) {
    g_styles[n] = ButtonStyle{};
    g_infos[n] = ButtonInfo{};
  }
  fill_standard(1);
  for (int32_t n : {11, 12}) {
    symbol_style(n, static_cast<uint16_t>(208 + n - 11), 65, 26);
    own_frames(&g_styles[n], {{BUTTON_UP, 0}, {BUTTON_DOWN, 1}, {BUTTON_UP_CHECKED, 2}, {BUTTON_DISABLED, 3}});
  }
  for (int32_t n = 14; n <= 22; ++n) {
    // Styles 14 to 22 take symbols 211 to 219. They have frames for Up and Down only, so the other
    // states inherit one of these two.
    symbol_style(n, static_cast<uint16_t>(211 + n - 14), 27, 26);
    own_frames(&g_styles[n], {{BUTTON_UP, 0}, {BUTTON_DOWN, 1}});
  }
  for (int32_t n = 23; n <= 38; ++n) {
    const bool wide = n >= 29 && n <= 36;
    // Styles 23 to 28 take symbols 220 to 225, styles 29 to 36 take 230 to 237, and 37 and 38 take
    // 238 and 239. The numbers left out, 226 to 229, are those of styles 2 to 5.
    const uint16_t symbol = static_cast<uint16_t>(n <= 28 ? 220 + n - 23 : wide ? 230 + n - 29 : 238 + n - 37);
    symbol_style(n, symbol, static_cast<int16_t>(wide ? 43 : 23), static_cast<int16_t>(wide ? 26 : 22));
    own_frames(&g_styles[n], {{BUTTON_UP, 0}, {BUTTON_DOWN, 1}, {BUTTON_UP_CHECKED, 2}, {BUTTON_DISABLED, 3}});
  }
  for (int32_t n = 9; n < BUTTON_BUILTIN_COUNT; ++n) g_infos[n].flags = BUTTON_INFO_HIDDEN;
  g_ready = true;
}

void ensure_builtins() {
  if (!g_ready) fill_builtins();
}

// ---- Tables ----

// Button data older than version 2 is neither read nor written here: its
// fields have another layout, and only the upgrade may take it on.
bool data_readable(int32_t file) { return button_data_version(file) >= 2; }

// The table keys come from here. A file that is not open, data below version 2 and an empty header
// slot all give 0, which readers take as a table without styles.
RecordKey slot_key(int32_t file, int32_t slot) {
  if (!ndworld_is_open(file) || !data_readable(file)) return 0;
  const uint16_t number = ndworld_get_slot(file, slot);
  return number ? rmfmt_key(file, number) : 0;
}

// The key the table will have: its own, or a free number from 2 not yet
// entered in the header (a field group comes into being with its first
// field). 0 when the file is not open or has no free number.
RecordKey slot_key_create(int32_t file, int32_t slot) {
  if (RecordKey key = slot_key(file, slot)) return key;
  if (!ndworld_is_open(file) || !data_readable(file)) return 0;
  const int32_t other = slot == BUTTON_TABLE_SLOT ? BUTTON_INFO_SLOT : BUTTON_TABLE_SLOT;
  RecordKey probe = rmfmt_key(file, kButtonFirstFreeRecord);
  for (int32_t tries = 0; tries < 4; ++tries) {
    const uint16_t number = record_find_free_number(probe);
    if (!number) return 0;
    // A number held by the other table's slot is passed over, so that the two tables cannot share
    // a record. If the other slot holds 5 and the search answers 5, the next search starts at 6;
    // after four such tries the function gives up.
    if (number != ndworld_get_slot(file, other)) return rmfmt_key(file, number);
    probe = rmfmt_key(file, static_cast<uint16_t>(number + 1));
  }
  return 0;
}

// Keeps a header slot in step with its record: entered once the record has
// a field, cleared once it has none (a field group that loses its last
// field is deleted).
void button_sync_slot(int32_t file, int32_t slot, RecordKey key) {
  if (!key || !ndworld_is_open(file)) return;
  const uint16_t number = rmfmt_key_number(key);
  // No tag at position 1 means that the group has no field left. The slot is cleared only when it
  // holds this record's number, so a slot that names another record keeps its value.
  const bool empty = fg_tag_at(key, 1) == 0;
  if (empty && ndworld_get_slot(file, slot) == number) ndworld_set_slot(file, slot, 0);
  if (!empty && ndworld_get_slot(file, slot) != number) ndworld_set_slot(file, slot, number);
}

void sync_slots(int32_t file, RecordKey table, RecordKey info) {
  button_sync_slot(file, BUTTON_TABLE_SLOT, table);
  button_sync_slot(file, BUTTON_INFO_SLOT, info);
}

uint16_t number_of(ButtonStyleId id) { return static_cast<uint16_t>(button_id_number(id)); }

// The contents of field 1, stored low byte first. button_add_style counts on from last and
// deleting a style does not lower it, so a freed number is not given out again.
struct Header {
  uint16_t version;
  uint16_t last;
};

// Field 1 when it is the 4-byte form.
bool read_header(RecordKey key, Header* out) {
  // A missing field and one of another length look the same to the caller, and out is not written
  // in either case.
  if (!key || fg_get_size(key, BUTTON_HEADER_FIELD) != 4) return false;
  uint8_t bytes[4] = {};
  fg_get_block(key, BUTTON_HEADER_FIELD, bytes, 4);
  out->version = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  out->last = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  return true;
}

ErrorCode write_header(RecordKey key, const Header& h) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(h.version), static_cast<uint8_t>(h.version >> 8),
                            static_cast<uint8_t>(h.last), static_cast<uint8_t>(h.last >> 8)};
  return fg_put_block(key, BUTTON_HEADER_FIELD, bytes, 4);
}

bool read_style(RecordKey key, uint16_t number, ButtonStyle* out) {
  // The length is tested before the read because out has room for exactly one record. Built-in
  // numbers are refused, since those styles live in g_styles.
  if (!key || number < BUTTON_BUILTIN_COUNT || fg_get_size(key, number) != BUTTON_STYLE_SIZE) return false;
  return fg_get_block(key, number, out, BUTTON_STYLE_SIZE) == BUTTON_STYLE_SIZE;
}

bool read_info(RecordKey key, uint16_t number, ButtonInfo* out) {
  if (!key || fg_get_size(key, number) != BUTTON_INFO_SIZE) return false;
  if (fg_get_block(key, number, out, BUTTON_INFO_SIZE) != BUTTON_INFO_SIZE) return false;
  // The stored name may fill the whole array, so the terminator is forced; later string calls then
  // stop inside it.
  out->name[BUTTON_NAME_SIZE - 1] = '\0';
  return true;
}

// The caller owns the handle and must free it or pass it on. An answer of 0 means that memory ran
// out.
MemHandle block_copy(const void* data, size_t size) {
  MemHandle h = pmem_alloc(size, PMEM_MOVABLE);
  if (!h) return 0;
  std::memcpy(pmem_lock(h), data, size);
  pmem_unlock(h);
  return h;
}

// ---- Sounds and graphics of a style ----

// The chunk list of a state's sound, its owner set to the file; null when
// missing.
MemHandle load_sound(int32_t file, uint16_t record, int32_t state) {
  if (!record) return 0;
  RecordKey key = rmfmt_key(file, record);
  const uint32_t size = fg_get_size(key, static_cast<uint16_t>(state + 1));
  // Accepted lengths are 4 plus a multiple of 4: 4, 8 and 12 pass, while 6 counts as a missing
  // sound.
  if (size < 4 || (size - 4) % 4 != 0) return 0;
  // Field tags start at 1, as tag 0 means no field: state 0 lies in field 1 and state 7 in field
  // 8. The caller frees the list with chunk_free_list.
  MemHandle list = fg_get_hand_g(key, static_cast<uint16_t>(state + 1));
  // The file number goes into the upper 16 bits, so file 1 gives 0x10000.
  if (list) chunk_set_owner(list, file << 16);
  return list;
}

uint32_t graphic_signature(int32_t file, uint16_t record) {
  if (!record) return 0;
  MemHandle list = record_load(rmfmt_key(file, record));
  // 0 stands for no signature. button_styles_equal treats it as unequal to everything, so a
  // graphic that cannot be loaded does not match by chance.
  if (!list) return 0;
  const uint32_t sum = static_cast<uint32_t>(pigutl_bitmap_checksum(list, file));
  record_release(rmfmt_key(file, record), 0);
  return sum;
}

// Deletes the graphic record and the bitmap records it names.
void delete_graphic_record(int32_t file, ButtonStyle* style) {
  RecordKey key = rmfmt_key(file, style->graphic);
  // The bitmaps must go first, while the list that names them can still be loaded. If it cannot be
  // loaded, the record alone is deleted.
  if (MemHandle list = record_load(key)) {
    pigutl_delete_records(list, file);
    record_release(key, 0);
  }
  record_delete(key);
  style->graphic = 0;
}

// Deletes a state's own sound: its chunks and its field; the sound record
// number is cleared once the record is gone.
void take_sound(int32_t file, ButtonStyle* style, int32_t state) {
  ButtonState& st = style->states[state];
  // The own bit goes first and even when the style has no sound record, so no state is left
  // claiming a sound that is not there.
  st.flags = static_cast<uint8_t>(st.flags & ~BUTTON_SOUND_OWN);
  if (!style->sound) return;
  RecordKey key = rmfmt_key(file, style->sound);
  if (MemHandle list = load_sound(file, style->sound, state)) {
    chunk_delete_all(list);
    chunk_free_list(list);
  }
  fg_delete_field(key, static_cast<uint16_t>(state + 1));
  // Deleting the last field removes the whole record. Keeping its number would leave the style
  // pointing at a record that a later search may give to something else.
  if (record_get_size(key) <= 0) style->sound = 0;
}

// Every state's own graphic taken away and states 1 ... 7 same-as; then
// every own sound.
void delete_graphic(int32_t file, ButtonStyle* style) {
  if (!(style->flags & BUTTON_GRAPHIC) || !style->graphic) return;
  for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
    // When this takes away the last own bit, button_set_state deletes the record and sets
    // style->graphic to 0.
    button_set_state(style, file, s, BUTTON_ASPECT_GRAPHIC, false);
    if (s > 0) style->states[s].flags |= BUTTON_GRAPHIC_SAME;
  }
  // Still needed for a style that has a record although none of its states had an own graphic to
  // take away.
  if (style->graphic) delete_graphic_record(file, style);
}

void delete_sounds(int32_t file, ButtonStyle* style) {
  for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
    if (style->states[s].flags & BUTTON_SOUND_OWN) take_sound(file, style, s);
  }
}

// Deletes what a copy stored in the target; what the target held before is
// never touched.
void release_copied(int32_t to, uint16_t graphic, uint16_t sound, const std::vector<MemHandle>& lists) {
  // chunk_delete_all removes the stored sound data and chunk_free_list the list in memory. An undo
  // needs both, in this order, because the list names the chunks.
  for (MemHandle list : lists) {
    chunk_delete_all(list);
    chunk_free_list(list);
  }
  if (sound) record_delete(rmfmt_key(to, sound));
  if (graphic) {
    RecordKey key = rmfmt_key(to, graphic);
    if (MemHandle list = record_load(key)) {
      pigutl_delete_records(list, to);
      record_release(key, 0);
    }
    record_delete(key);
  }
}

bool valid_label_style(int32_t file, int32_t index) { return txtstyle_is_valid_style(index, file); }

// ---- Enumeration helpers ----

// The numbers of the custom style fields of the table, in field order.
std::vector<uint16_t> table_numbers(RecordKey key) {
  // The result is a copy of the numbers, so callers can write or delete fields while they go
  // through it. The lengths of the fields are not tested here; read_style and the lock functions
  // do that.
  std::vector<uint16_t> out;
  if (!key) return out;
  for (int32_t n = 1;; ++n) {
    const uint16_t tag = fg_tag_at(key, n);
    if (!tag) break;
    if (tag != BUTTON_HEADER_FIELD) out.push_back(tag);
  }
  return out;
}

}  // namespace

uint32_t button_sound_signature(int32_t file, uint16_t record, int32_t state) {
  MemHandle list = load_sound(file, record, state);
  if (!list) return 0;
  const uint32_t sum = chunk_checksum(list);
  chunk_free_list(list);
  return sum;
}

// ---- Start-up ----

ErrorCode button_init() {
  fill_builtins();
  return 0;
}

void button_shutdown() {
  // The next call that goes through ensure_builtins fills the tables again.
  g_ready = false;
}

void button_after_open(int32_t file, bool skip_upgrades) {
  ensure_builtins();
  // The upgrades come first because they may renumber and rewrite the table, which
  // button_mark_label_styles reads at the end.
  if (!skip_upgrades) button_run_upgrades(file);
  if (file != kCurrentPiece) return;
  const int32_t label = txtstyle_get_button_style(file);
  // Resets styles 0 to 8 with the piece's own button label style. An index that is not valid in
  // the piece falls back to 1.
  fill_standard(static_cast<uint16_t>(valid_label_style(file, label) ? label : 1));
  g_infos[9].flags = BUTTON_INFO_HIDDEN;
  g_infos[10].flags = BUTTON_INFO_HIDDEN;
  button_mark_label_styles(file);
}

RecordKey button_table_key(int32_t file) { return slot_key(file, BUTTON_TABLE_SLOT); }
RecordKey button_info_key(int32_t file) { return slot_key(file, BUTTON_INFO_SLOT); }

// ---- Lookup ----

namespace {
// The style's field in the table, locked in place; null when missing or of
// another length than size.
void* lock_field(RecordKey key, ButtonStyleId id, uint16_t size) {
  if (!key) return nullptr;
  uint16_t length = 0;
  uint8_t* data = fg_lock_block(key, number_of(id), &length);
  // A field of the wrong length is unlocked again and counts as missing, because callers read a
  // full record through the pointer.
  if (data && length != size) {
    fg_unlock_block(key, 0, data);
    return nullptr;
  }
  return data;
}
}  // namespace

bool button_exists(ButtonStyleId id) {
  if (button_is_builtin(id)) return true;
  RecordKey key = button_table_key(button_id_file(id));
  // The same length test as in lock_field, so a style reported here as existing can also be
  // locked.
  return key && fg_get_size(key, number_of(id)) == BUTTON_STYLE_SIZE;
}

ButtonStyle* button_lock_style(ButtonStyleId id) {
  ensure_builtins();
  // A built-in needs no table, and the file part of its id plays no role in the lookup.
  if (button_is_builtin(id)) return &g_styles[button_id_number(id)];
  return static_cast<ButtonStyle*>(lock_field(button_table_key(button_id_file(id)), id, BUTTON_STYLE_SIZE));
}

void button_unlock_style(ButtonStyleId id, ButtonStyle* style, int32_t changed) {
  if (!style || button_is_builtin(id)) return;
  const int32_t file = button_id_file(id);
  RecordKey key = button_table_key(file);
  if (!key) return;
  fg_unlock_block(key, changed, style);
  sync_slots(file, key, button_info_key(file));
}

ButtonInfo* button_lock_info(ButtonStyleId id) {
  ensure_builtins();
  if (button_is_builtin(id)) return &g_infos[button_id_number(id)];
  auto* info = static_cast<ButtonInfo*>(lock_field(button_info_key(button_id_file(id)), id, BUTTON_INFO_SIZE));
  if (info) info->name[BUTTON_NAME_SIZE - 1] = '\0';
  return info;
}

void button_unlock_info(ButtonStyleId id, ButtonInfo* info, int32_t changed) {
  if (!info || button_is_builtin(id)) return;
  const int32_t file = button_id_file(id);
  RecordKey key = button_info_key(file);
  if (!key) return;
  fg_unlock_block(key, changed, info);
  sync_slots(file, button_table_key(file), key);
}

// The copy belongs to the caller and does not follow later changes of the style. It works for
// built-ins too; a missing style and a lack of memory both give 0.
MemHandle button_get_style_copy(ButtonStyleId id) {
  ButtonStyle* style = button_lock_style(id);
  if (!style) return 0;
  MemHandle copy = block_copy(style, BUTTON_STYLE_SIZE);
  button_unlock_style(id, style, 0);
  return copy;
}

MemHandle button_get_info_copy(ButtonStyleId id) {
  ButtonInfo* info = button_lock_info(id);
  if (!info) return 0;
  MemHandle copy = block_copy(info, BUTTON_INFO_SIZE);
  button_unlock_info(id, info, 0);
  return copy;
}

const char* button_get_name(const ButtonInfo* info) { return info ? info->name : nullptr; }

void button_set_name(ButtonInfo* info, char* text) {
  if (!info || !text) return;
  // This may shorten the caller's own buffer. The rest of the field is zeroed below, so at least
  // one terminator remains and nothing of a longer former name stays in the record.
  str_truncate_ellipsis(text, BUTTON_NAME_SIZE - 1);
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(BUTTON_NAME_SIZE - 1));
  std::memcpy(info->name, text, n);
  std::memset(info->name + n, 0, BUTTON_NAME_SIZE - n);
}

MemHandle button_new_style_block(int32_t) {
  MemHandle h = pmem_alloc(BUTTON_STYLE_SIZE, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!h) return 0;
  auto* style = static_cast<ButtonStyle*>(pmem_lock(h));
  std::memset(style, 0, BUTTON_STYLE_SIZE);
  // A new style is of the kind with its own graphics, but its graphic word stays 0, so there is no
  // strip to draw or delete yet.
  style->flags = BUTTON_GRAPHIC;
  set_default_same_as(style);
  pmem_unlock(h);
  return h;
}

MemHandle button_new_info_block() {
  MemHandle h = pmem_alloc(BUTTON_INFO_SIZE, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (h) {
    std::memset(pmem_lock(h), 0, BUTTON_INFO_SIZE);
    pmem_unlock(h);
  }
  return h;
}

// ---- Use counts and icons ----

namespace {
void adjust_ref(ButtonStyleId id, int32_t delta) {
  if (button_is_builtin(id)) return;
  ButtonInfo* info = button_lock_info(id);
  if (!info) return;
  // The sum is formed in 32 bits and clamped, so a count of 32767 stays there on one more use
  // instead of wrapping to -32768.
  info->use_count = static_cast<int16_t>(std::clamp(info->use_count + delta, -32768, 32767));
  button_unlock_info(id, info, 1);
}

uint16_t standard_kind(ButtonStyleId id) {
  ButtonStyle* style = button_lock_style(id);
  if (!style) return 0;
  // The graphic word is a kind number only under BUTTON_STANDARD. Without the flag it can be a
  // record or symbol number that happens to have the same value.
  const uint16_t kind = (style->flags & BUTTON_STANDARD) ? style->graphic : 0;
  button_unlock_style(id, style, 0);
  return kind;
}

// The Macintosh push button is drawn with a wider outline: 1 when a button
// loses that outline, 2 when it gains it, else 0.
int16_t outline_change(ButtonStyleId from, ButtonStyleId to) {
  const bool was_mac = standard_kind(from) == BUTTON_KIND_MAC;
  const bool is_mac = standard_kind(to) == BUTTON_KIND_MAC;
  return static_cast<int16_t>(was_mac && !is_mac ? 1 : !was_mac && is_mac ? 2 : 0);
}

bool is_push_button(uint32_t icon) { return node_is_valid(icon) && node_get_response_type(icon) == kButtonPushButton; }

// A node stores the bare style number, not the file, so the style is looked up in the node's own
// file. The cast undoes the signed storage of numbers above 32767.
ButtonStyleId stored_style(uint32_t icon) {
  return button_make_id(ndworld_node_world(icon), static_cast<uint16_t>(node_get_attr(icon, NODE_ATTR_BUTTON_STYLE)));
}
}  // namespace

void button_add_ref(ButtonStyleId id) { adjust_ref(id, 1); }
void button_release_ref(ButtonStyleId id) { adjust_ref(id, -1); }

void button_set_icon_style(uint32_t icon, ButtonStyleId id) {
  if (!node_is_valid(icon)) return;
  const int32_t file = ndworld_node_world(icon);
  if (ndworld_node_index(icon) == NODE_ROOT) {
    // Must be worked out before the property is set, because button_get_default_style reads that
    // same property.
    const int16_t change = outline_change(button_get_default_style(file), id);
    const uint32_t value = id;
    ndgroup_set_prop(icon, NODE_PROP_BUTTON_STYLE, &value, 4);
    // The notice names the root by its index and carries the change.
    uint8_t notice[16] = {};
    const uint32_t root = NODE_ROOT;
    // Bytes 0 to 3 take the root index and bytes 10 and 11 the outline change; the rest of the 16
    // bytes stays 0.
    std::memcpy(notice, &root, 4);
    std::memcpy(notice + kNoticeChangeOffset, &change, 2);
    graphics_hooks.ex_notify_icon_change(kNoticeButtonStyle, notice);
    return;
  }
  if (node_get_response_type(icon) != kButtonPushButton) return;
  ButtonStyleId old = stored_style(icon);
  // A reference to a missing style counts as built-in style 0, for which the release below does
  // nothing.
  if (!button_exists(old)) old = button_make_id(file, 0);
  const int16_t change = outline_change(old, id);
  button_release_ref(old);
  button_add_ref(id);
  // Only the number is kept, so id must belong to the node's own file. A style of another file has
  // to go through button_import_style first.
  node_set_attr(icon, NODE_ATTR_BUTTON_STYLE, static_cast<int16_t>(button_id_number(id)));
  // Losing the Macintosh outline passes 4 and gaining it passes -4. A change between two styles
  // that both have it, or both lack it, passes 0.
  const int32_t by = change == 1 ? 4 : change == 2 ? -4 : 0;
  graphics_hooks.exbutton_inset_button(icon, kOwnButton, by);
}

void button_release_icon(uint32_t icon) {
  if (!is_push_button(icon)) return;
  // The count must be lowered before the attribute is cleared, as stored_style reads the
  // attribute.
  button_release_ref(stored_style(icon));
  node_set_attr(icon, NODE_ATTR_BUTTON_STYLE, 0);
}

ButtonStyleId button_get_default_style(int32_t file) {
  const NodeId root = ndworld_node(file, NODE_ROOT);
  uint32_t value = 0;
  MemHandle prop = ndgroup_get_prop_hand(root, NODE_PROP_BUTTON_STYLE);
  bool ok = false;
  if (prop) {
    // The property counts only when it is 4 bytes long and its style still exists. Its file part
    // is ignored in favour of the file asked for.
    if (pmem_size(prop) == 4) {
      std::memcpy(&value, pmem_lock(prop), 4);
      pmem_unlock(prop);
      ok = button_exists(button_make_id(file, button_id_number(value)));
    }
    pmem_free(prop);
  }
  if (ok) return button_make_id(file, button_id_number(value));
  const ButtonStyleId fallback = button_make_id(file, utils_use_explorer_dialogs() ? 6 : 0);
  const uint32_t stored = fallback;
  // The fallback is stored, so this getter can write to the file; the next call then finds a valid
  // property even if the dialog setting has changed.
  ndgroup_set_prop(root, NODE_PROP_BUTTON_STYLE, &stored, 4);
  return fallback;
}

ButtonStyleId button_get_icon_style(uint32_t icon) { return node_is_valid(icon) ? stored_style(icon) : 0; }

int32_t button_copy_icon_button(uint32_t from, uint32_t to) {
  if (!node_is_valid(to) || !is_push_button(from)) return 0;
  const ButtonStyleId style = stored_style(from);
  // Built-in numbers mean the same in each file and have no use count, so the number is copied as
  // it is.
  if (button_is_builtin(style)) {
    node_set_attr(to, NODE_ATTR_BUTTON_STYLE, static_cast<int16_t>(button_id_number(style)));
    return 1;
  }
  // A missing source style is not a failure: the target gets style 0 and the answer is 1. A failed
  // import below also gives style 0 but answers 0.
  if (!button_exists(style)) {
    node_set_attr(to, NODE_ATTR_BUTTON_STYLE, 0);
    return 1;
  }
  const ButtonStyleId imported = button_import_style(ndworld_node_world(to), style);
  if (button_id_number(imported) == 0) {
    node_set_attr(to, NODE_ATTR_BUTTON_STYLE, 0);
    return 0;
  }
  button_add_ref(imported);
  node_set_attr(to, NODE_ATTR_BUTTON_STYLE, static_cast<int16_t>(button_id_number(imported)));
  return 1;
}

// ---- Creation, deletion, copying ----

ButtonStyleId button_add_style(int32_t file, const ButtonStyle* style, const ButtonInfo* info) {
  // An answer of 0 means that no style was stored. The graphics and sounds that the record names
  // are then still the caller's to delete, as button_import_style does.
  if (!style || !ndworld_is_open(file)) return 0;
  RecordKey table = slot_key_create(file, BUTTON_TABLE_SLOT);
  if (!table) {
    alert_no_memory();
    return 0;
  }
  Header header{};
  uint16_t number = BUTTON_BUILTIN_COUNT;
  if (read_header(table, &header)) {
    // Counting goes on from the last number given out: with a last number of 500 it tries 501,
    // then 502 if 501 already has a field. 0xFFFF ends the search, as numbers are 16-bit.
    number = header.last < BUTTON_BUILTIN_COUNT ? BUTTON_BUILTIN_COUNT : header.last;
    do {
      if (number == 0xFFFF) {
        alert_no_memory();
        return 0;
      }
      ++number;
    } while (fg_get_size(table, number) != 0);
  } else {
    // A new table gets its header before its first style, and that style takes
    // BUTTON_BUILTIN_COUNT itself.
    header = {static_cast<uint16_t>(BUTTON_DATA_VERSION), number};
    if (write_header(table, header) != 0) {
      alert_no_memory();
      sync_slots(file, table, button_info_key(file));
      return 0;
    }
  }
  // The slot is entered as soon as the record has a field, since button_table_key finds the table
  // through it.
  button_sync_slot(file, BUTTON_TABLE_SLOT, table);
  if (fg_put_block(table, number, style, BUTTON_STYLE_SIZE) != 0) {
    alert_no_memory();
    sync_slots(file, table, button_info_key(file));
    return 0;
  }
  const ButtonStyleId id = button_make_id(file, number);
  RecordKey info_key = slot_key_create(file, BUTTON_INFO_SLOT);
  ButtonInfo stored{};
  if (info) stored = *info;
  // A new style has no users yet, so a count that came along with an info from another file must
  // not be kept.
  stored.use_count = 0;
  stored.name[BUTTON_NAME_SIZE - 1] = '\0';
  if (!info_key || fg_put_block(info_key, number, &stored, BUTTON_INFO_SIZE) != 0) {
    alert_no_memory();
    // An older info field under the number must not pass for this style's.
    // The id stays: the style is stored, and the repair of the next opening
    // gives it an info record.
    if (info_key) fg_delete_field(info_key, number);
  }
  button_sync_slot(file, BUTTON_INFO_SLOT, info_key);
  // Stored once the style is in place. If this write fails, the number is still not given out
  // twice, because the search above skips numbers that have a field.
  header.last = number;
  if (write_header(table, header) != 0) alert_no_memory();
  return id;
}

void button_delete_style(ButtonStyleId id) {
  if (button_is_builtin(id) || !button_exists(id)) return;
  const int32_t file = button_id_file(id);
  ButtonStyle style{};
  RecordKey table = button_table_key(file);
  // Works on a local copy because the deleting functions change the record they are given, while
  // the stored field goes as a whole below. Buttons that use the number are not touched here;
  // button_remove_deleted_refs is there for that.
  if (read_style(table, number_of(id), &style)) {
    delete_graphic(file, &style);
    delete_sounds(file, &style);
  }
  fg_delete_field(table, number_of(id));
  RecordKey info = button_info_key(file);
  if (info) fg_delete_field(info, number_of(id));
  sync_slots(file, table, info);
}

void button_write_style(int32_t, ButtonStyleId id, const ButtonStyle* style, const ButtonInfo* info) {
  const int32_t file = button_id_file(id);
  if (!style || !info || !ndworld_is_open(file) || button_is_builtin(id)) return;
  RecordKey table = button_table_key(file);
  RecordKey info_key = button_info_key(file);
  // Overwrites fields that are present with the right length and creates none, so writing to a
  // deleted style does nothing.
  if (table && fg_get_size(table, number_of(id)) == BUTTON_STYLE_SIZE) {
    fg_put_block(table, number_of(id), style, BUTTON_STYLE_SIZE);
  }
  if (info_key && fg_get_size(info_key, number_of(id)) == BUTTON_INFO_SIZE) {
    ButtonInfo stored = *info;
    stored.name[BUTTON_NAME_SIZE - 1] = '\0';
    fg_put_block(info_key, number_of(id), &stored, BUTTON_INFO_SIZE);
  }
}

ErrorCode button_copy_resources(ButtonStyle* style, int32_t from, int32_t to, bool with_labels) {
  if (!style) return 0;
  // These keep track of what has been stored in the target, for the undo in fail. The new numbers
  // go into style only at the end, because the sound loop still reads the source through
  // style->sound.
  uint16_t new_graphic = 0;
  uint16_t new_sound = 0;
  std::vector<MemHandle> copied;
  auto fail = [&]() -> ErrorCode {
    // Read before the clean-up, whose own record calls could replace it. Without a recorded error
    // the answer is 8.
    ErrorCode error = record_last_error();
    release_copied(to, new_graphic, new_sound, copied);
    return error ? error : 8;
  };
  // Under BUTTON_STANDARD the word is a kind number, so there is no record to copy; symbol styles
  // do not have BUTTON_GRAPHIC.
  if ((style->flags & BUTTON_GRAPHIC) && !(style->flags & BUTTON_STANDARD) && style->graphic) {
    RecordKey source = rmfmt_key(from, style->graphic);
    if (record_get_size(source) > 0) {
      RecordKey copy = pigutl_copy_to_file(source, to);
      if (!copy) return fail();
      new_graphic = rmfmt_key_number(copy);
    } else {
      // A missing source record does not stop the copy; the style goes on without a strip.
      style->graphic = 0;
    }
  }
  if (style->sound) {
    RecordKey source = rmfmt_key(from, style->sound);
    MemHandle record = record_load(source);
    const int32_t size = record ? record_get_size(source) : 0;
    // The sound record is first copied whole. Its lists still name chunks of the source, so the
    // loop below replaces the list of each state with an own sound by one whose chunks are in the
    // target.
    MemHandle data = record && size > 0 ? block_copy(pmem_lock(record), static_cast<size_t>(size)) : 0;
    if (record) {
      pmem_unlock(record);
      record_release(source, 0);
    }
    if (!data) return fail();
    const uint16_t number = record_find_free_number(rmfmt_key(to, kButtonFirstFreeRecord));
    if (!number || record_write(rmfmt_key(to, number), data, size) != 0) {
      pmem_free(data);
      return fail();
    }
    record_release(rmfmt_key(to, number), 0);
    // Set only after the record has been written, so that fail does not delete a record this copy
    // did not make.
    new_sound = number;
    for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
      if (!(style->states[s].flags & BUTTON_SOUND_OWN)) continue;
      MemHandle list = load_sound(from, style->sound, s);
      if (!list) continue;
      MemHandle out = 0;
      const ErrorCode error = chunk_copy_list(list, to, &out);
      chunk_free_list(list);
      if (error || !out) return fail();
      // Listed before it is stored, so that fail deletes these chunks too if the field cannot be
      // written.
      copied.push_back(out);
      PmemLock lock(out);
      if (fg_put_block(rmfmt_key(to, new_sound), static_cast<uint16_t>(s + 1), lock.data(),
                       static_cast<uint32_t>(chunk_list_size(out))) != 0) {
        return fail();
      }
    }
  }
  if (with_labels) {
    for (ButtonState& st : style->states) {
      if (!(st.flags & BUTTON_LABEL_OWN)) continue;
      // Text style 1 takes the place of a label style that is not valid in the source, and below
      // also of one that cannot be imported.
      if (!valid_label_style(from, st.label_style)) {
        st.label_style = 1;
        continue;
      }
      bool created = false;
      const int32_t index = txtstyle_import_style(st.label_style, from, to, 2, &created);
      st.label_style = static_cast<uint16_t>(index > 0 ? index : 1);
    }
  }
  if (new_graphic) style->graphic = new_graphic;
  if (style->sound) style->sound = new_sound;
  // Frees the lists in memory only; the chunks they name now belong to the target file.
  for (MemHandle list : copied) chunk_free_list(list);
  return 0;
}

// Compares contents across files. Record numbers differ from file to file, so graphics and sounds
// are judged by the signatures kept in the infos. Names, info flags and use counts play no part.
bool button_styles_equal(int32_t file_a, const ButtonStyle* a, const ButtonInfo* info_a, int32_t file_b,
                         const ButtonStyle* b, const ButtonInfo* info_b) {
  if (!a || !b) return false;
  if (a->flags != b->flags || a->width != b->width || a->height != b->height) return false;
  if (a->flags & BUTTON_GRAPHIC) {
    if (a->graphic) {
      // A signature of 0 means unknown and does not match even another 0. An import then makes one
      // copy too many rather than taking a different graphic for this one.
      if (!info_a || !info_b || info_a->graphic_signature == 0 ||
          info_a->graphic_signature != info_b->graphic_signature) {
        return false;
      }
    }
  } else if (a->graphic != b->graphic) {
    // Without BUTTON_GRAPHIC the word is a symbol or a standard kind, which does not depend on the
    // file and can be compared directly.
    return false;
  }
  for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
    const ButtonState& x = a->states[s];
    const ButtonState& y = b->states[s];
    if (x.flags != y.flags || x.frame != y.frame || x.offset[0] != y.offset[0] || x.offset[1] != y.offset[1]) {
      return false;
    }
    if (x.flags & BUTTON_LABEL_OWN) {
      if (x.align != y.align || std::memcmp(x.label_rect, y.label_rect, sizeof x.label_rect) != 0) return false;
      // A text style that is not valid is matched only by the same number in the same file. Two
      // valid ones are compared by their attributes, with the link bit left out when the files
      // differ.
      if (!valid_label_style(file_a, x.label_style) || !valid_label_style(file_b, y.label_style)) {
        if (x.label_style != y.label_style || file_a != file_b) return false;
      } else if ((txtstyle_compare_styles(x.label_style, file_a, y.label_style, file_b) &
                  (file_a == file_b ? ~0u : ~TXTSTYLE_LINK)) != 0) {
        return false;
      }
    }
    if (x.flags & BUTTON_SOUND_OWN) {
      if (!info_a || !info_b || info_a->states[s].sound_signature == 0 ||
          info_a->states[s].sound_signature != info_b->states[s].sound_signature) {
        return false;
      }
    }
  }
  return true;
}

ButtonStyleId button_import_style(int32_t target, ButtonStyleId id) {
  const int32_t source = button_id_file(id) ? button_id_file(id) : kCurrentPiece;
  if (button_is_builtin(id)) return id;
  if (source == target) return button_make_id(target, button_id_number(id));
  ButtonStyle style{};
  ButtonInfo info{};
  if (!read_style(button_table_key(source), number_of(id), &style)) return 0;
  const bool have_info = read_info(button_info_key(source), number_of(id), &info);
  RecordKey table = button_table_key(target);
  RecordKey target_info = button_info_key(target);
  // An equal style already in the target is used again, so repeated imports do not multiply it. No
  // use is counted here; the caller does that, as button_copy_icon_button shows.
  for (uint16_t number : table_numbers(table)) {
    ButtonStyle other{};
    ButtonInfo other_info{};
    if (!read_style(table, number, &other)) continue;
    const bool other_has_info = read_info(target_info, number, &other_info);
    if (button_styles_equal(source, &style, have_info ? &info : nullptr, target, &other,
                            other_has_info ? &other_info : nullptr)) {
      return button_make_id(target, number);
    }
  }
  if (button_copy_resources(&style, source, target, true) != 0) return 0;
  const ButtonStyleId added = button_add_style(target, &style, have_info ? &info : nullptr);
  if (button_id_number(added) == 0) {
    // The copied graphics and sounds have no stored style now and must go. The record already
    // names the target's numbers, so deleting through it leaves the source alone.
    ButtonStyle undo = style;
    delete_graphic(target, &undo);
    delete_sounds(target, &undo);
    return 0;
  }
  return added;
}

// ---- Enumeration ----

namespace {
constexpr int32_t kBuiltinOrder[] = {1, 0, 6, 3, 2, 7, 5, 4, 8};
}

ButtonStyleId button_enum_styles(int32_t file, ButtonEnumCallback callback, void* user, bool builtins) {
  if (!callback) return 0;
  ensure_builtins();
  if (builtins) {
    std::vector<int32_t> order(std::begin(kBuiltinOrder), std::end(kBuiltinOrder));
    for (int32_t n = 9; n <= 37; ++n) order.push_back(n);
    for (int32_t n : order) {
      const ButtonStyleId id = button_make_id(file, n);
      // An answer of 0 from the callback stops the walk, and the id it stopped at is returned;
      // reaching the end returns 0.
      if (!callback(id, g_infos[n].flags, &g_styles[n], &g_infos[n], g_infos[n].use_count, user)) return id;
    }
    return 0;
  }
  RecordKey table = button_table_key(file);
  RecordKey info_key = button_info_key(file);
  for (uint16_t number : table_numbers(table)) {
    const ButtonStyleId id = button_make_id(file, number);
    ButtonStyle* style = button_lock_style(id);
    if (!style) continue;
    ButtonInfo* info = info_key ? button_lock_info(id) : nullptr;
    // Snapshots from before the callback. Comparing the bytes afterwards tells whether it edited
    // the records through its pointers, so untouched ones are unlocked as unchanged.
    const ButtonStyle before = *style;
    const ButtonInfo info_before = info ? *info : ButtonInfo{};
    // info is null for a style whose info is missing, so a callback for custom styles must test it
    // before use.
    const int32_t go = callback(id, info ? info->flags : 0, style, info, info ? info->use_count : 0, user);
    const bool style_changed = std::memcmp(&before, style, BUTTON_STYLE_SIZE) != 0;
    const bool info_changed = info && std::memcmp(&info_before, info, BUTTON_INFO_SIZE) != 0;
    if (info) button_unlock_info(id, info, info_changed);
    button_unlock_style(id, style, style_changed);
    if (!go) return id;
  }
  return 0;
}

bool button_find_label_style_user(int32_t file, int32_t style_index, int32_t nth, char* name, int32_t size) {
  RecordKey table = button_table_key(file);
  int32_t seen = 0;
  for (uint16_t number : table_numbers(table)) {
    ButtonStyle style{};
    if (!read_style(table, number, &style)) continue;
    for (const ButtonState& st : style.states) {
      if (!(st.flags & BUTTON_LABEL_OWN) || st.label_style != style_index) continue;
      // nth counts states, not styles, and starts at 1. If the first style uses the index in Up
      // and Down, nth 1 and 2 both give that style and nth 3 goes on to the next user.
      if (++seen < nth) continue;
      ButtonInfo info{};
      const bool have = read_info(button_info_key(file), number, &info);
      if (name && size > 0) {
        // size includes the terminator, so a buffer of 16 takes at most 15 characters. Without an
        // info the name is empty.
        const size_t n = have ? std::min(std::strlen(info.name), static_cast<size_t>(size - 1)) : 0;
        std::memcpy(name, info.name, n);
        name[n] = '\0';
      }
      return true;
    }
  }
  return false;
}

void button_mark_label_styles(int32_t file) {
  ensure_builtins();
  // The marks are first taken from each text style, so that one which no button label uses any
  // more loses its mark.
  for (int32_t index = txtstyle_next_style(0, file); index > 0; index = txtstyle_next_style(index, file)) {
    txtstyle_mark_button(index, file, false);
  }
  // The file's default button-label style stays a base style: the mark
  // would make the next load take it for a character style.
  const int32_t base = txtstyle_get_button_style(file);
  auto mark = [file, base](const ButtonStyle& style) {
    for (const ButtonState& st : style.states) {
      if ((st.flags & BUTTON_LABEL_OWN) && st.label_style > 1 && st.label_style != base &&
          valid_label_style(file, st.label_style)) {
        txtstyle_mark_button(st.label_style, file, true);
      }
    }
  };
  // The labels of built-ins refer to text styles of the piece, so they are marked in that file
  // alone.
  if (file == kCurrentPiece) {
    for (const ButtonStyle& style : g_styles) mark(style);
  }
  RecordKey table = button_table_key(file);
  for (uint16_t number : table_numbers(table)) {
    ButtonStyle style{};
    if (read_style(table, number, &style)) mark(style);
  }
}

// ---- State settings ----

bool button_state_inherits(const ButtonStyle* style, int32_t state, int32_t aspect) {
  return style && valid_state(state) && (style->states[state].flags & same_bit(aspect));
}

bool button_state_has(const ButtonStyle* style, int32_t state, int32_t aspect) {
  return style && valid_state(state) && (style->states[state].flags & own_bit(aspect));
}

int32_t button_resolve_state(const ButtonStyle* style, int32_t state, int32_t aspect) {
  if (!style || !valid_state(state)) return 0;
  // Only the same-as bit decides. The result says where to look, not that something is there: a
  // state with neither bit resolves to itself and has nothing to show.
  if (!button_state_inherits(style, state, aspect)) return state;
  // States up to BUTTON_UP_CHECKED inherit from state 0 directly. A later one tries its unchecked
  // partner, then BUTTON_UP_CHECKED, then 0: state 7 tries 3 first.
  if (state <= BUTTON_UP_CHECKED) return 0;
  if (!button_state_inherits(style, state - 4, aspect)) return state - 4;
  if (!button_state_inherits(style, BUTTON_UP_CHECKED, aspect)) return BUTTON_UP_CHECKED;
  return 0;
}

void button_same_as_text(const ButtonStyle* style, int32_t state, int32_t aspect, char* buffer, int32_t size,
                         bool* inherits, bool* has_own) {
  // Texts 7504 ... 7511 name the states in the order Up, Down, Over, ...
  static constexpr int32_t kTextOf[BUTTON_STATE_COUNT] = {0, 2, 1, 3, 4, 6, 5, 7};
  if (buffer && size > 0) buffer[0] = '\0';
  bool in = false;
  bool own = false;
  if (style && valid_state(state)) {
    // Such a style has no strip of its own, so the text names the standard graphic and both
    // answers stay false.
    if (aspect == BUTTON_ASPECT_GRAPHIC && !(style->flags & BUTTON_GRAPHIC)) {
      if (buffer) str_load_string(buffer, size, kStandardGraphicString, 0);
    } else if (state == 0) {
      own = button_state_has(style, 0, aspect);
    } else {
      in = button_state_inherits(style, state, aspect);
      const int32_t source = button_resolve_state(style, state, aspect);
      // The table is needed because the texts have another order than the states: state 1 uses
      // text 2 and state 2 uses text 1. A state that does not inherit resolves to itself and is
      // named itself.
      if (buffer) str_load_string(buffer, size, kSameAsString, kTextOf[source]);
      // Tells whether the state finally used has something of its own, so an inheriting state
      // answers for its source.
      own = button_state_has(style, in ? source : state, aspect);
    }
  }
  if (inherits) *inherits = in;
  if (has_own) *has_own = own;
}

void button_own_text(int32_t aspect, char* buffer, int32_t size) {
  if (!buffer) return;
  str_load_string(buffer, size, aspect == BUTTON_ASPECT_LABEL ? kShowLabelString : kOwnGraphicString, 0);
}

void button_set_same_as(ButtonStyle* style, int32_t state, int32_t aspect, bool on) {
  if (!style || !valid_state(state)) return;
  uint8_t& flags = style->states[state].flags;
  // The own bit is left alone, so a state can keep a graphic or sound of its own while it
  // inherits, and get it back when this is switched off.
  flags = static_cast<uint8_t>(on ? flags | same_bit(aspect) : flags & ~same_bit(aspect));
}

// Gives the state its own copy of the values it inherits. The flags do not change, so it goes on
// inheriting until its same-as bit is cleared. Sounds are left out because they lie in a field of
// the sound record, not in the state.
void button_copy_state(ButtonStyle* style, int32_t state, int32_t aspect) {
  if (!style || !valid_state(state) || aspect == BUTTON_ASPECT_SOUND) return;
  const int32_t source = button_resolve_state(style, state, aspect);
  if (source == state) return;
  const ButtonState& from = style->states[source];
  ButtonState& to = style->states[state];
  if (aspect == BUTTON_ASPECT_GRAPHIC) {
    to.frame = from.frame;
    to.offset[0] = from.offset[0];
    to.offset[1] = from.offset[1];
  } else {
    std::memcpy(to.label_rect, from.label_rect, sizeof to.label_rect);
    to.align = from.align;
    to.label_style = from.label_style;
  }
}

namespace {
int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

void button_set_label_rect(ButtonStyle* style, int32_t state, int32_t left, int32_t top, int32_t right,
                           int32_t bottom) {
  if (!style || !valid_state(state)) return;
  // Label rectangles are stored relative to the offset of the graphic the state shows, which may
  // be an inherited one: with an offset of 10, a left edge of 30 is stored as 20. The subtraction
  // is done in 64 bits so that extreme values reach the clamp without overflowing.
  const ButtonState& g = style->states[button_resolve_state(style, state, BUTTON_ASPECT_GRAPHIC)];
  ButtonState& st = style->states[state];
  st.label_rect[0] = clamp16(int64_t{left} - g.offset[0]);
  st.label_rect[1] = clamp16(int64_t{top} - g.offset[1]);
  st.label_rect[2] = clamp16(int64_t{right} - g.offset[0]);
  st.label_rect[3] = clamp16(int64_t{bottom} - g.offset[1]);
  button_compute_irregular(style);
}

void button_set_graphic_offset(ButtonStyle* style, int32_t state, int32_t x, int32_t y) {
  if (!style || !valid_state(state)) return;
  style->states[state].offset[0] = clamp16(x);
  style->states[state].offset[1] = clamp16(y);
  // BUTTON_IRREGULAR depends on the offsets and on the label rectangles, so a change of either
  // must work it out again.
  button_compute_irregular(style);
}

void button_set_label_align(ButtonStyle* style, int32_t state, int32_t align) {
  // A value outside the range is ignored, not clamped, and the state keeps its alignment.
  if (style && valid_state(state) && align >= 0 && align <= BUTTON_ALIGN_RIGHT) {
    style->states[state].align = static_cast<uint8_t>(align);
  }
}

void button_set_label_style(ButtonStyle* style, int32_t state, int32_t style_index) {
  // 0 is accepted and stands for no style yet; button_set_state turns it into 1 when the label is
  // switched on.
  if (style && valid_state(state) && style_index >= 0 && style_index <= 0xFFFF) {
    style->states[state].label_style = static_cast<uint16_t>(style_index);
  }
}

void button_set_state(ButtonStyle* style, int32_t file, int32_t state, int32_t aspect, bool on) {
  if (!style || !valid_state(state)) return;
  ButtonState& st = style->states[state];
  const uint8_t own = own_bit(aspect);
  if (on) {
    // A state that already has the own bit is left as it is, its same-as bit included.
    if (st.flags & own) return;
    st.flags = static_cast<uint8_t>((st.flags & ~same_bit(aspect)) | own);
    if (aspect == BUTTON_ASPECT_LABEL && st.label_style == 0) st.label_style = 1;
    return;
  }
  if (!(st.flags & own)) return;
  if (aspect == BUTTON_ASPECT_SOUND) {
    take_sound(file, style, state);
    return;
  }
  st.flags = static_cast<uint8_t>(st.flags & ~own);
  // The count must come after the bit has been cleared. At 0 no state has a frame of the strip any
  // more, so the record goes with the last one.
  if (aspect == BUTTON_ASPECT_GRAPHIC && (style->flags & BUTTON_GRAPHIC) && style->graphic &&
      button_count_states(style, BUTTON_GRAPHIC_OWN) == 0) {
    delete_graphic_record(file, style);
  }
}

ErrorCode button_set_state_sound(ButtonStyle* style, ButtonInfo* info, int32_t file, int32_t state, MemHandle list) {
  if (!style || !valid_state(state) || !list || !ndworld_is_open(file)) return ERR_INVALID_ARGUMENT;
  // The chunks of the sound being replaced are deleted here; its field is overwritten by the put
  // below.
  if (style->states[state].flags & BUTTON_SOUND_OWN) {
    if (MemHandle old = load_sound(file, style->sound, state)) {
      chunk_delete_all(old);
      chunk_free_list(old);
    }
  }
  const bool fresh = style->sound == 0;
  // The first own sound of a style needs a record number. It is taken back below if the put fails,
  // so the style does not name a record that was not made.
  if (fresh) style->sound = record_find_free_number(rmfmt_key(file, kButtonFirstFreeRecord));
  ErrorCode error = style->sound ? 0 : ERR_OUT_OF_MEMORY;
  if (!error) {
    PmemLock lock(list);
    error = fg_put_block(rmfmt_key(file, style->sound), static_cast<uint16_t>(state + 1), lock.data(),
                         static_cast<uint32_t>(chunk_list_size(list)));
  }
  if (error) {
    alert_no_memory();
    if (fresh) style->sound = 0;
    return error;
  }
  ButtonState& st = style->states[state];
  st.flags = static_cast<uint8_t>((st.flags & ~BUTTON_SOUND_SAME) | BUTTON_SOUND_OWN);
  // Must follow the stored sound, since button_styles_equal compares this value and not the sound
  // itself. The list stays the caller's to free.
  if (info) info->states[state].sound_signature = chunk_checksum(list);
  return 0;
}

MemHandle button_load_state_sound(const ButtonStyle* style, int32_t file, int32_t state) {
  if (!style || !valid_state(state)) return 0;
  // Inheritance is followed, so a same-as state gives the sound of its source. The caller frees
  // the list.
  return load_sound(file, style->sound, button_resolve_state(style, state, BUTTON_ASPECT_SOUND));
}

uint32_t button_state_label_color(const ButtonStyle* style, int32_t file, int32_t state) {
  const int32_t index = button_state_label_style(style, state);
  return valid_label_style(file, index) ? txtstyle_get_color(index, file) : 0;
}

void button_state_label_font(const ButtonStyle* style, int32_t file, int32_t state, ButtonFontSpec* out) {
  if (!out) return;
  *out = ButtonFontSpec{};
  const int32_t index = button_state_label_style(style, state);
  // Without a valid text style the caller gets the default values set above.
  if (!valid_label_style(file, index)) return;
  txtstyle_get_font_name(index, file, out->face, sizeof out->face);
  out->size = txtstyle_get_size(index, file);
  out->char_bits = txtstyle_get_char_style(index, file);
}

namespace {

// A label attribute is never changed in place: the text style may be shared
// with other labels and texts. The state gets a style that differs from its
// current one in that attribute only, an existing identical style when
// there is one (the new one is then dropped again).
template <typename Change>
void change_label_attribute(ButtonStyle* style, int32_t file, int32_t state, Change change) {
  if (!style || !valid_state(state) || !txtstyle_is_valid_table(file)) return;
  // This may be the style of a state that is inherited from. The result goes into the given state
  // alone, so the source keeps its style.
  const int32_t current = button_state_label_style(style, state);
  const bool based = valid_label_style(file, current);
  const int32_t fresh = txtstyle_add_style(based ? txtstyle_get_kind(current, file) : TXTSTYLE_KIND_CHARS, file);
  if (!fresh) return;
  // The copy comes before the change, because merging afterwards could overwrite the new
  // attribute.
  if (based) txtstyle_merge_style(current, fresh, file);
  change(fresh);
  // A label changed from black to red and back to black ends on the first black style, if that
  // still exists, and the newly made one is deleted.
  if (const int32_t equal = txtstyle_find_equal(fresh, file)) {
    txtstyle_delete_style(fresh, file);
    button_set_label_style(style, state, equal);
  } else {
    button_set_label_style(style, state, fresh);
  }
}

}  // namespace

void button_set_label_font(ButtonStyle* style, int32_t file, int32_t state, const char* face) {
  if (!face) return;
  change_label_attribute(style, file, state, [&](int32_t s) { txtstyle_set_font_name(s, file, face); });
}

void button_set_label_size(ButtonStyle* style, int32_t file, int32_t state, int32_t points) {
  change_label_attribute(style, file, state, [&](int32_t s) { txtstyle_set_size(s, file, points); });
}

void button_set_label_char_style(ButtonStyle* style, int32_t file, int32_t state, uint32_t selector,
                                 uint32_t values) {
  change_label_attribute(style, file, state,
                         [&](int32_t s) { txtstyle_set_char_style(s, file, selector, values); });
}

void button_set_label_color(ButtonStyle* style, int32_t file, int32_t state, uint32_t color) {
  change_label_attribute(style, file, state, [&](int32_t s) { txtstyle_set_color(s, file, color); });
}

// ---- Small queries ----

bool button_is_mac_button(const ButtonStyle* s) {
  // The flag is tested first because the same number in the graphic word can be a record or a
  // symbol in other styles.
  return s && (s->flags & BUTTON_STANDARD) && s->graphic == BUTTON_KIND_MAC;
}
bool button_is_toggle_kind(const ButtonStyle* s) {
  return s && (s->flags & BUTTON_STANDARD) &&
         (s->graphic == BUTTON_KIND_WIN95_CHECK || s->graphic == BUTTON_KIND_WIN95_RADIO);
}
bool button_has_graphics(const ButtonStyle* s) { return s && (s->flags & BUTTON_GRAPHIC); }
bool button_is_auto_check(const ButtonStyle* s) { return s && (s->flags & BUTTON_AUTO_CHECK); }
void button_set_auto_check(uint8_t* flags, bool on) {
  if (flags) *flags = static_cast<uint8_t>(on ? *flags | BUTTON_AUTO_CHECK : *flags & ~BUTTON_AUTO_CHECK);
}
// Tests the word alone, so it is also true for symbol styles and standard kinds. Code that needs a
// real record must check BUTTON_GRAPHIC as well.
bool button_has_graphic_record(const ButtonStyle* s) { return s && s->graphic != 0; }
bool button_has_sounds(const ButtonStyle* s) { return s && s->sound != 0; }

int32_t button_count_states(const ButtonStyle* s, uint8_t bits) {
  if (!s) return 0;
  int32_t n = 0;
  // When several bits are given, a state counts once if it has at least one of them.
  for (const ButtonState& st : s->states) n += (st.flags & bits) ? 1 : 0;
  return n;
}

bool button_frame_shared(const ButtonStyle* s, int32_t state) {
  if (!s || !valid_state(state)) return false;
  for (int32_t i = 0; i < BUTTON_STATE_COUNT; ++i) {
    // Other states count only when they own a graphic, since the frame number of an inheriting
    // state is not used. If Up and Down both own frame 2, the frame is shared for either of them.
    if (i != state && (s->states[i].flags & BUTTON_GRAPHIC_OWN) && s->states[i].frame == s->states[state].frame) {
      return true;
    }
  }
  return false;
}

int32_t button_state_label_style(const ButtonStyle* s, int32_t state) {
  return s ? s->states[button_resolve_state(s, state, BUTTON_ASPECT_LABEL)].label_style : 0;
}

void button_state_label_rect(const ButtonStyle* s, int32_t state, int32_t rect[4]) {
  if (!rect) return;
  // The values are relative to the graphic's offset, as button_set_label_rect stores them, and
  // follow inheritance. Without a style they are 0.
  for (int32_t i = 0; i < 4; ++i) rect[i] = s ? s->states[button_resolve_state(s, state, BUTTON_ASPECT_LABEL)].label_rect[i] : 0;
}

void button_state_graphic_offset(const ButtonStyle* s, int32_t state, int32_t* x, int32_t* y) {
  const ButtonState* st = s ? &s->states[button_resolve_state(s, state, BUTTON_ASPECT_GRAPHIC)] : nullptr;
  if (x) *x = st ? st->offset[0] : 0;
  if (y) *y = st ? st->offset[1] : 0;
}

int32_t button_state_label_align(const ButtonStyle* s, int32_t state) {
  return s ? s->states[button_resolve_state(s, state, BUTTON_ASPECT_LABEL)].align : 0;
}

// ---- Info repair ----

ErrorCode button_repair_info(int32_t file) {
  RecordKey table = button_table_key(file);
  if (!table) return 0;
  bool alerted = false;
  for (uint16_t number : table_numbers(table)) {
    ButtonStyle style{};
    if (!read_style(table, number, &style)) continue;
    // Fetched again for each style, because an earlier round may have created the info table.
    RecordKey info_key = button_info_key(file);
    if (info_key && fg_get_size(info_key, number) == BUTTON_INFO_SIZE) continue;
    // One alert serves the whole file, however many infos are rebuilt.
    if (!alerted) {
      message_alert(ALERT_BUTTON_DATA_LOST, 4);
      alerted = true;
    }
    // Sizes and signatures are worked out again from the style and its records. The name, the
    // flags and the use count cannot be derived from them and stay empty or 0.
    ButtonInfo info{};
    for (int32_t s = 0; s < BUTTON_STATE_COUNT; ++s) {
      info.states[s].width = style.width;
      info.states[s].height = style.height;
      if (style.states[s].flags & BUTTON_SOUND_OWN) {
        info.states[s].sound_signature = button_sound_signature(file, style.sound, s);
      }
    }
    if ((style.flags & BUTTON_GRAPHIC) && style.graphic) info.graphic_signature = graphic_signature(file, style.graphic);
    info_key = slot_key_create(file, BUTTON_INFO_SLOT);
    if (!info_key || fg_put_block(info_key, number, &info, BUTTON_INFO_SIZE) != 0) {
      button_sync_slot(file, BUTTON_INFO_SLOT, info_key);
      // Stops at the first failure. Infos rebuilt so far stay in the table, so a later call goes
      // on with the rest.
      return record_last_error() ? record_last_error() : 8;
    }
    button_sync_slot(file, BUTTON_INFO_SLOT, info_key);
  }
  return 0;
}

void button_add_world_keeper() {
  // Both callbacks answer 0 in any case, so the result of an upgrade is not passed on through the
  // keeper.
  worldkeep_add(WorldKeeper{WORLDKEEP_BUTTONS,
                            [](int32_t file) {
                              button_after_open(file, false);
                              return ErrorCode{0};
                            },
                            [](int32_t file) {
                              button_after_open(file, true);  // a new file has no older button data
                              return ErrorCode{0};
                            },
                            nullptr, nullptr});
}

void button_add_swap_converters() {
  // The fields of the two tables have different layouts, so they are registered under separate
  // numbers, 16 for the styles and 17 for the infos.
  swap_add_converter(SWAP_FAMILY_FIELD_GROUP, 16, 16,
                     [](const SwapTarget& t) { return button_swap_table_field(t.tag, t.data, t.length); });
  swap_add_converter(SWAP_FAMILY_FIELD_GROUP, 17, 17,
                     [](const SwapTarget& t) { return button_swap_info_field(t.tag, t.data, t.length); });
}
