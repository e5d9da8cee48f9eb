// Button styles: the 39 built-in styles kept in program memory and the
// custom styles of each course file, kept in two field-group records of the
// file: the button table (header slot 31) and the button info table (slot
// 33).
//
// A ButtonStyleId is file << 16 | number. Numbers 0 ... 38 are built in
// whatever the file part says; 39 and up are custom styles of the file.
// The id with both parts 0 is built-in style 0 and is also the answer of a
// failed lookup or import.
//
// Button table: field 1 is 4 bytes, u16 button-data version (6 current) and
// u16 the number last given to a custom style; field n (n >= 39) is the
// 154-byte ButtonStyle of custom style n. Info table: field n is the
// 168-byte ButtonInfo of style n. A field of any other length counts as
// absent. Both are little-endian and laid out exactly as the records below.
//
// Invariants: stored fields are untrusted (lengths are checked before a
// record is used, names are bounded to their 80 bytes, label style indexes
// are checked against the file's style table before use).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "platform/pmem.h"

using ButtonStyleId = uint32_t;

constexpr int32_t BUTTON_BUILTIN_COUNT = 39;
constexpr int32_t BUTTON_STATE_COUNT = 8;
constexpr int32_t BUTTON_STYLE_SIZE = 154;
constexpr int32_t BUTTON_INFO_SIZE = 168;
constexpr int32_t BUTTON_NAME_SIZE = 80;
constexpr int32_t BUTTON_DATA_VERSION = 6;
constexpr int32_t BUTTON_TABLE_SLOT = 31;
constexpr int32_t BUTTON_INFO_SLOT = 33;
constexpr uint16_t BUTTON_HEADER_FIELD = 1;

// Style flags (ButtonStyle::flags).
constexpr uint8_t BUTTON_GRAPHIC = 0x01;      // drawn from the style's own image strip
constexpr uint8_t BUTTON_STANDARD = 0x02;     // a standard control drawn by the program
constexpr uint8_t BUTTON_SYMBOL = 0x04;       // a built-in symbol
constexpr uint8_t BUTTON_LABEL_SHIFT = 0x08;  // label moves 1 pixel right and down while pressed
constexpr uint8_t BUTTON_AUTO_CHECK = 0x10;   // a click toggles the checked state
constexpr uint8_t BUTTON_LABEL_BESIDE = 0x20; // check-box layout
constexpr uint8_t BUTTON_MASKED = 0x40;       // symbol drawn with SRCAND; strip has a mask
constexpr uint8_t BUTTON_IRREGULAR = 0x80;

// Standard kinds (graphic word of a style with BUTTON_STANDARD).
constexpr uint16_t BUTTON_KIND_WINDOWS = 1;
constexpr uint16_t BUTTON_KIND_MAC = 2;
constexpr uint16_t BUTTON_KIND_WIN95 = 3;
constexpr uint16_t BUTTON_KIND_WIN95_CHECK = 4;
constexpr uint16_t BUTTON_KIND_WIN95_RADIO = 5;

// States.
constexpr int32_t BUTTON_UP = 0;
constexpr int32_t BUTTON_OVER = 1;
constexpr int32_t BUTTON_DOWN = 2;
constexpr int32_t BUTTON_DISABLED = 3;
constexpr int32_t BUTTON_UP_CHECKED = 4;
constexpr int32_t BUTTON_OVER_CHECKED = 5;
constexpr int32_t BUTTON_DOWN_CHECKED = 6;
constexpr int32_t BUTTON_DISABLED_CHECKED = 7;

// State flags (ButtonState::flags).
constexpr uint8_t BUTTON_GRAPHIC_SAME = 0x01;
constexpr uint8_t BUTTON_GRAPHIC_OWN = 0x02;
constexpr uint8_t BUTTON_SOUND_SAME = 0x04;
constexpr uint8_t BUTTON_SOUND_OWN = 0x08;
constexpr uint8_t BUTTON_LABEL_SAME = 0x10;
constexpr uint8_t BUTTON_LABEL_OWN = 0x20;

// Aspects of a state.
constexpr int32_t BUTTON_ASPECT_GRAPHIC = 0;
constexpr int32_t BUTTON_ASPECT_LABEL = 1;
constexpr int32_t BUTTON_ASPECT_SOUND = 2;

// Label alignment.
constexpr uint8_t BUTTON_ALIGN_CENTRE = 0;
constexpr uint8_t BUTTON_ALIGN_LEFT = 1;
constexpr uint8_t BUTTON_ALIGN_RIGHT = 2;

// Info flags.
constexpr uint8_t BUTTON_INFO_HIDDEN = 0x01;

#pragma pack(push, 1)
struct ButtonState {
  uint8_t flags;
  uint8_t frame;
  uint8_t align;
  uint8_t reserved;
  int16_t label_rect[4];  // left, top, right, bottom from the button's origin; empty: centre on the graphic
  int16_t offset[2];      // x, y of the state's graphic from the button's origin
  uint16_t label_style;   // index in the file's text-style table; 1 the default style
};

struct ButtonStyle {
  uint8_t flags;
  uint8_t depth;     // bits per pixel of the image strip, 0 when none
  int16_t width;     // frame size
  int16_t height;
  uint16_t graphic;  // record (BUTTON_GRAPHIC), standard kind (BUTTON_STANDARD) or symbol (BUTTON_SYMBOL)
  uint16_t sound;    // field-group record, field s + 1 the chunk list of state s
  ButtonState states[BUTTON_STATE_COUNT];
};

struct ButtonInfoState {
  int16_t reserved;
  int16_t width;   // of the state's image as imported
  int16_t height;
  uint32_t sound_signature;
};

struct ButtonInfo {
  uint8_t flags;
  uint8_t reserved;
  int16_t use_count;
  char name[BUTTON_NAME_SIZE];
  uint32_t graphic_signature;
  ButtonInfoState states[BUTTON_STATE_COUNT];
};
#pragma pack(pop)
static_assert(sizeof(ButtonState) == 18 && offsetof(ButtonState, offset) == 12);
static_assert(sizeof(ButtonStyle) == BUTTON_STYLE_SIZE && offsetof(ButtonStyle, states) == 10);
static_assert(sizeof(ButtonInfoState) == 10);
static_assert(sizeof(ButtonInfo) == BUTTON_INFO_SIZE && offsetof(ButtonInfo, graphic_signature) == 84 &&
              offsetof(ButtonInfo, states) == 88);

// Ids.
constexpr ButtonStyleId button_make_id(int32_t file, int32_t number) {
  return static_cast<uint32_t>(file) << 16 | (static_cast<uint32_t>(number) & 0xFFFFu);
}
constexpr int32_t button_id_file(ButtonStyleId id) { return static_cast<int32_t>(id >> 16); }
constexpr int32_t button_id_number(ButtonStyleId id) { return static_cast<int32_t>(id & 0xFFFFu); }
// Only the numbers of the built-in table: a number from a damaged file
// (0x8000 and up among them) is a custom number that no table may hold.
constexpr bool button_is_builtin(ButtonStyleId id) {
  return button_id_number(id) < BUTTON_BUILTIN_COUNT;
}

// Start-up and shutdown of the built-in table; opening a file.
ErrorCode button_init();
void button_shutdown();
// After a file is opened or created: the upgrades (unless skipped), then for
// the current piece the built-ins 0 ... 8 rebuilt and label styles marked.
void button_after_open(int32_t file, bool skip_upgrades);
// Adds the buttons' world keeper (core/worldkeep, slot BUTTONS):
// button_after_open for an opened world, without upgrades for a new one.
void button_add_world_keeper();

// Table records (0 when missing); the creating form takes a new record
// number from 2 upward and enters it in the header.
RecordKey button_table_key(int32_t file);
RecordKey button_info_key(int32_t file);

// Lookup.
bool button_exists(ButtonStyleId id);
ButtonStyle* button_lock_style(ButtonStyleId id);
void button_unlock_style(ButtonStyleId id, ButtonStyle* style, int32_t changed);
ButtonInfo* button_lock_info(ButtonStyleId id);
void button_unlock_info(ButtonStyleId id, ButtonInfo* info, int32_t changed);
MemHandle button_get_style_copy(ButtonStyleId id);
MemHandle button_get_info_copy(ButtonStyleId id);
const char* button_get_name(const ButtonInfo* info);
void button_set_name(ButtonInfo* info, char* text);
MemHandle button_new_style_block(int32_t file);
MemHandle button_new_info_block();

// Use counts and icons.
void button_add_ref(ButtonStyleId id);
void button_release_ref(ButtonStyleId id);
void button_set_icon_style(uint32_t icon, ButtonStyleId id);
void button_release_icon(uint32_t icon);
ButtonStyleId button_get_default_style(int32_t file);
ButtonStyleId button_get_icon_style(uint32_t icon);
// 0 unless both are valid nodes and from is a push-button response; else
// to gets the style (imported into to's file when custom) and the result is
// 1 (0 when that import failed).
int32_t button_copy_icon_button(uint32_t from, uint32_t to);

// Creation, deletion, copying.
ButtonStyleId button_add_style(int32_t file, const ButtonStyle* style, const ButtonInfo* info);
void button_delete_style(ButtonStyleId id);
void button_write_style(int32_t any, ButtonStyleId id, const ButtonStyle* style, const ButtonInfo* info);
ButtonStyleId button_import_style(int32_t target, ButtonStyleId id);
ErrorCode button_copy_resources(ButtonStyle* style, int32_t from, int32_t to, bool with_labels);
bool button_styles_equal(int32_t file_a, const ButtonStyle* a, const ButtonInfo* info_a, int32_t file_b,
                         const ButtonStyle* b, const ButtonInfo* info_b);

// Enumeration: the callback returns 0 to stop.
using ButtonEnumCallback = int32_t (*)(ButtonStyleId id, int32_t info_flags, ButtonStyle* style, ButtonInfo* info,
                                       int32_t use_count, void* user);
ButtonStyleId button_enum_styles(int32_t file, ButtonEnumCallback callback, void* user, bool builtins);
bool button_find_label_style_user(int32_t file, int32_t style_index, int32_t nth, char* name, int32_t size);
void button_mark_label_styles(int32_t file);

// State settings on a locked style.
bool button_state_inherits(const ButtonStyle* style, int32_t state, int32_t aspect);
bool button_state_has(const ButtonStyle* style, int32_t state, int32_t aspect);
int32_t button_resolve_state(const ButtonStyle* style, int32_t state, int32_t aspect);
void button_same_as_text(const ButtonStyle* style, int32_t state, int32_t aspect, char* buffer, int32_t size,
                         bool* inherits, bool* has_own);
void button_own_text(int32_t aspect, char* buffer, int32_t size);
void button_set_same_as(ButtonStyle* style, int32_t state, int32_t aspect, bool on);
// Gives a state its own graphic, label or sound, or takes it away (the last
// own graphic taken away deletes the graphic record; a sound taken away
// deletes its chunks and field).
void button_set_state(ButtonStyle* style, int32_t file, int32_t state, int32_t aspect, bool on);
// Stores the chunk list as the state's own sound (the previous one's
// chunks deleted) and its signature in info; alert 117 on failure.
ErrorCode button_set_state_sound(ButtonStyle* style, ButtonInfo* info, int32_t file, int32_t state, MemHandle list);
// The chunk list of the resolved sound state, owned by the caller; null
// when there is none.
MemHandle button_load_state_sound(const ButtonStyle* style, int32_t file, int32_t state);
void button_copy_state(ButtonStyle* style, int32_t state, int32_t aspect);
void button_set_label_rect(ButtonStyle* style, int32_t state, int32_t left, int32_t top, int32_t right,
                           int32_t bottom);
void button_set_graphic_offset(ButtonStyle* style, int32_t state, int32_t x, int32_t y);
void button_set_label_align(ButtonStyle* style, int32_t state, int32_t align);
void button_set_label_style(ButtonStyle* style, int32_t state, int32_t style_index);

// Small queries.
bool button_is_mac_button(const ButtonStyle* style);
bool button_is_toggle_kind(const ButtonStyle* style);
bool button_has_graphics(const ButtonStyle* style);
bool button_is_auto_check(const ButtonStyle* style);
void button_set_auto_check(uint8_t* flags, bool on);
bool button_has_graphic_record(const ButtonStyle* style);
bool button_has_sounds(const ButtonStyle* style);
int32_t button_count_states(const ButtonStyle* style, uint8_t bits);
bool button_frame_shared(const ButtonStyle* style, int32_t state);
// Values of the resolved state.
int32_t button_state_label_style(const ButtonStyle* style, int32_t state);
void button_state_label_rect(const ButtonStyle* style, int32_t state, int32_t rect[4]);
void button_state_graphic_offset(const ButtonStyle* style, int32_t state, int32_t* x, int32_t* y);
int32_t button_state_label_align(const ButtonStyle* style, int32_t state);
struct ButtonFontSpec {
  char face[32];
  int32_t size;       // points
  int32_t char_bits;  // bold, italic, ... of the text style
};
uint32_t button_state_label_color(const ButtonStyle* style, int32_t file, int32_t state);
void button_state_label_font(const ButtonStyle* style, int32_t file, int32_t state, ButtonFontSpec* out);
// The state's label gets a text style like its current one with one
// attribute changed (face name, size in points, the character bits chosen
// by the low seven bits of selector, colour): an identical existing style
// when there is one, else a new style.
void button_set_label_font(ButtonStyle* style, int32_t file, int32_t state, const char* face);
void button_set_label_size(ButtonStyle* style, int32_t file, int32_t state, int32_t points);
void button_set_label_char_style(ButtonStyle* style, int32_t file, int32_t state, uint32_t selector,
                                 uint32_t values);
void button_set_label_color(ButtonStyle* style, int32_t file, int32_t state, uint32_t color);

// Byte-order conversion of fields written on the other platform, in place.
// Button table: field 1 (two u16; the version must then be 6) or a
// 154-byte style record (the label rectangle and the graphic offset also
// change order: top-left-bottom-right to left-top-right-bottom, y-x to
// x-y); any other field gives alert 117 and 5000. The style's sound and
// graphic records are not converted here. Info table: 168-byte records
// (field 1 is skipped; other lengths are left alone as absent).
ErrorCode button_swap_table_field(uint16_t tag, uint8_t* data, uint32_t length);
ErrorCode button_swap_info_field(uint16_t tag, uint8_t* data, uint32_t length);
// Adds the converters of the button table's and the button information's
// fields (field-group kinds 16 and 17) to the byte-order conversion
// (core/swap).
void button_add_swap_converters();

// Upgrades of older button data (version below 6), then the info repair.
ErrorCode button_run_upgrades(int32_t file);
ErrorCode button_repair_info(int32_t file);
// Walks the file's icons: a push-button response whose custom style number
// is one of numbers and no longer exists gets style 0.
void button_remove_deleted_refs(int32_t file, const uint16_t* numbers, int32_t count, bool progress);
// The signature of a state's sound (field state + 1 of the sound record).
uint32_t button_sound_signature(int32_t file, uint16_t record, int32_t state);
// The button-data version of a file: 1 for a 2-byte field 1, the stored
// version for 4 bytes, 6 when missing.
int32_t button_data_version(int32_t file);
