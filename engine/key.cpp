// Key codes: key events of key messages, the other platform's stored codes
// by table, and key names.
#include "engine/key.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/pcp1252.h"
#include "platform/pinput.h"
#include "platform/pres.h"

namespace {

// Converts between the forms a key takes: virtual keys from key messages, codes stored by another
// platform, key names, and the single integer code the program works with. A key-down message goes
// through key_translate_key_message, which reads the modifiers held now and lets
// key_map_virtual_key build the code. Parsing and printing names share one table, searched by name
// in one direction and by code in the other, and the first match wins. Nothing is kept between
// calls, but results depend on the keyboard state and the string table.
struct KeyRow {
  int32_t from;
  int32_t to;
};

// In order; some codes appear twice and only their first row is ever used.
constexpr KeyRow kOtherPlatform[] = {
    {0x10033, 8},       {0x10030, 9},       {0x10024, 13},      {0x10047, 12},      {0x7F, 0x7F},
    {0x10038, 0x10010}, {0x1003B, 0x10011}, {0x10047, 0x10090}, {0x10039, 0x10014}, {0x10037, 0x1005F},
    {0x1003A, 0x10012}, {0x1007B, 0x10025}, {0x1007C, 0x10027}, {0x1007E, 0x10026}, {0x1007D, 0x10028},
    {0x10073, 0x10024}, {0x10077, 0x10023}, {0x10074, 0x10021}, {0x10079, 0x10022}, {0x10072, 0x1002D},
    {0x10075, 0x1002E}, {0x30071, 0x10013}, {0x10035, 0x1001B}, {0x30069, 0x1002A}, {0x1007A, 0x10070},
    {0x10078, 0x10071}, {0x10063, 0x10072}, {0x10076, 0x10073}, {0x10060, 0x10074}, {0x10061, 0x10075},
    {0x10062, 0x10076}, {0x10064, 0x10077}, {0x10065, 0x10078}, {0x1006D, 0x10079}, {0x10067, 0x1007A},
    {0x1006F, 0x1007B}, {0x10069, 0x1007C}, {0x1006B, 0x1007D}, {0x10071, 0x1007E}, {0x1004C, 13},
    {0x10072, 0x101},   {0x10035, 0x1001B},
};

// Key names are these string-table entries.
constexpr uint16_t kKeyNameStrings = 1408;
constexpr int32_t kFunctionKeyName = 3;  // "F", before the number
// The function keys lie in a row, 0x10070 to 0x1007F, so their number is computed and they need no
// rows in kNamedKeys.
constexpr int32_t kFirstFunctionKey = 0x10070;
constexpr int32_t kFunctionKeyCount = 16;

// In kNamedKeys the code is a whole key code and may include Shift, as 0x30013 does; in kModifiers
// it is a bit to add. Row order matters: names 7 and 25 both parse to 13, but printing 13 takes
// name 7, the earlier row.
struct NamedKey {
  int32_t name;  // index of the name
  int32_t code;
};

// The keys found by their whole name, in their search order.
constexpr NamedKey kNamedKeys[] = {
    {4, 8},        {5, 9},        {6, 12},       {10, 0x1001B}, {11, 0x10021}, {12, 0x10022}, {13, 0x10023},
    {14, 0x10024}, {15, 0x10025}, {16, 0x10027}, {17, 0x10026}, {18, 0x10028}, {20, 0x1002D}, {21, 0x1002E},
    {22, 0x101},   {7, 13},       {25, 13},      {8, 0x30013},  {23, 0x10013}, {19, 0x3002A}, {9, 0x1002A},
};

// The modifier prefixes, in the order they are tried.
constexpr NamedKey kModifiers[] = {
    {26, KEY_CTRL}, {2, KEY_ALT}, {0, KEY_SHIFT}, {24, KEY_CTRL}, {1, KEY_ALT}, {27, KEY_CTRL},
};

// A string that is not found gives an empty name, so callers must not let an empty name count as a
// match.
std::string key_name(int32_t index) {
  const char* name = pres_find_string(static_cast<uint16_t>(kKeyNameStrings + index));
  return name ? name : "";
}

// Parsing compares upper case with upper case. The cast to unsigned char keeps bytes above 127
// from becoming negative.
std::string upper_name(int32_t index) {
  std::string text = key_name(index);
  for (char& c : text) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  return text;
}

bool is_lower_letter(unsigned char c) { return pcp1252_upper(c) != c; }

}  // namespace

// Because the first row wins, 0x10047 gives 12 and not 0x10090, and 0x10072 gives 0x1002D and not
// 0x101. Sorting the table could change these results.
int32_t key_translate_other_platform(int32_t code) {
  for (const KeyRow& row : kOtherPlatform) {
    if (row.from == code) return row.to;
  }
  return code;
}

int32_t key_parse_name(const char* text) {
  if (!text || !*text) return 0;
  // Kept before the copy is made upper case, since a one-character key keeps its written case.
  // When one character remains after the modifiers, it is this one.
  auto written = static_cast<unsigned char>(text[std::strlen(text) - 1]);
  std::string name = text;
  for (char& c : name) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
  int32_t bits = 0;
  size_t at = 0;
  for (bool again = true; again && at < name.size();) {
    again = false;
    for (const NamedKey& m : kModifiers) {
      std::string prefix = upper_name(m.name);
      // An empty prefix would match without moving forward, and the outer loop would never end.
      if (!prefix.empty() && name.compare(at, prefix.size(), prefix) == 0) {
        bits |= m.code;
        at += prefix.size();
        again = true;
        // After a match the search starts again at the first row, so modifiers may be written in
        // any order.
        break;
      }
    }
  }
  std::string rest = name.substr(at);
  if (rest.empty()) return 0;
  // A single character is never looked up as a name, so "F" alone is the letter.
  if (rest.size() > 1) {
    std::string f = upper_name(kFunctionKeyName);
    // At most two characters may follow the "F", which keeps n below 100. "F5" gives 0x10070 + 5 -
    // 1 = 0x10074; "F17" is out of range and goes on to the named keys.
    if (!f.empty() && rest.compare(0, f.size(), f) == 0 && rest.size() - f.size() <= 2) {
      int32_t n = 0;
      bool digits = rest.size() > f.size();
      for (size_t i = f.size(); i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') digits = false;
        else n = n * 10 + (rest[i] - '0');
      }
      if (digits && n >= 1 && n <= kFunctionKeyCount) return (kFirstFunctionKey + n - 1) | bits;
    }
    for (const NamedKey& k : kNamedKeys) {
      if (rest == upper_name(k.name)) return k.code | bits;
    }
    return 0;
  }
  unsigned char c = written;
  // With Ctrl, a written "a" (0x61) becomes 0x41 and the result is 0x40041. With Shift alone the
  // case stays as written.
  if ((bits & (KEY_CTRL | KEY_ALT)) && is_lower_letter(c)) c = pcp1252_upper(c);
  return c | bits;
}

namespace {

// The keypad's keys give these characters (virtual keys 96 to 111; 108, the
// separator, gives none).
constexpr char kKeyKeypad[] = "0123456789*+\0-./";
// The keypad table is indexed by the distance from this key: 0x6B is at index 11, the plus sign.
constexpr int32_t kKeyKeypadFirst = 0x60;
constexpr int32_t kKeyKeypadLast = 0x6F;
constexpr int32_t kKeyNumLock = 0x90;
constexpr int32_t kKeyRepeatBit = 1 << 30;

}  // namespace

int32_t key_get_modifiers() {
  int32_t bits = 0;
  if (pinput_key_down(VK_SHIFT)) bits |= KEY_SHIFT;
  if (pinput_key_down(VK_CONTROL)) bits |= KEY_CTRL;
  if (pinput_key_down(VK_MENU)) bits |= KEY_ALT;
  if (pinput_key_toggled(VK_CAPITAL)) bits |= KEY_CAPS_LOCK;
  return bits;
}

int32_t key_is_key_down(int32_t code) {
  // The match is exact. With a modifier bit added, as in 0x30014, the line below asks instead
  // whether the key is held down.
  if (code == KEY_SPECIAL + VK_CAPITAL) return pinput_key_toggled(VK_CAPITAL) ? 1 : 0;
  // The mask drops the modifier bits too, and a character code is taken as the virtual key of the
  // same number.
  return pinput_key_down((code & ~KEY_SPECIAL) & 0xFFFF) ? 1 : 0;
}

int32_t key_map_virtual_key(int32_t vk, int32_t modifiers) {
  // Must come before the next test, whose range 0 to 47 includes these keys and would turn
  // Backspace, 8, into 0x10008.
  if ((vk >= VK_BACK && vk <= VK_RETURN) || vk == VK_SPACE) return vk | modifiers;
  if ((vk >= 0 && vk < '0') || (vk >= VK_F1 && vk <= VK_F1 + 15) || vk == kKeyNumLock) {
    return (KEY_SPECIAL + vk) | modifiers;
  }
  if (vk >= kKeyKeypadFirst && vk <= kKeyKeypadLast) {
    const char c = kKeyKeypad[vk - kKeyKeypadFirst];
    // Key 0x6C has a zero in the table and gives 0 even with modifiers held, not a code made of
    // modifier bits alone.
    return c ? c | modifiers : 0;
  }
  // Only Shift is passed on here; Ctrl, Alt and Caps Lock are applied below, and change only the
  // letters A to Z.
  int32_t c = pinput_key_character(vk, (modifiers & KEY_SHIFT) != 0);
  if (c == 0) return 0;
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Ctrl or Alt goes before Caps Lock, so the letter is upper case whatever state Caps Lock is in,
  // though its bit stays in the code.
  if (letter && (modifiers & (KEY_CTRL | KEY_ALT))) {
    if (c >= 'a') c -= 'a' - 'A';
  } else if (letter && (modifiers & KEY_CAPS_LOCK)) {
    // The two cases differ by 32, so this swaps them: 0x61 becomes 0x41, and with Shift held too,
    // 0x41 becomes 0x61.
    c ^= 'a' - 'A';
  }
  return c | modifiers;
}

// An answer of 1 says that the message is a key message, not that the key gave something: the
// event's code can still be 0.
int32_t key_translate_key_message(uint32_t message, uint32_t wparam, int32_t lparam, KeyEvent* event) {
  *event = KeyEvent{};
  const int32_t vk = static_cast<int32_t>(wparam & 0xFF);
  switch (message) {
    case MSG_KEYDOWN:
      event->kind = KEY_EVENT_DOWN;
      event->code = key_map_virtual_key(vk, key_get_modifiers());
      event->repeat = (lparam & kKeyRepeatBit) ? 1 : 0;
      return 1;
    case MSG_KEYUP:
      event->kind = KEY_EVENT_UP;
      // Without modifiers, the release of a letter can carry another code than its press: 0x20041
      // down with Shift, then 0x61 up, where the key gives "A" and "a".
      event->code = key_map_virtual_key(vk, 0);
      return 1;
    case MSG_CHAR:
      event->kind = KEY_EVENT_CHAR;
      event->code = static_cast<int32_t>(wparam & 0xFF);
      event->character = event->code;
      return 1;
    default:
      return 0;
  }
}

namespace {

// The key part of a code: the character or KEY_SPECIAL + the virtual key.
constexpr int32_t kKeyPartMask = 0x1FFFF;
constexpr int32_t kKeyModifierBits = KEY_SHIFT | KEY_CTRL | KEY_ALT | KEY_CAPS_LOCK;
// The modifier keys' codes (Shift, Ctrl, Alt, Caps Lock, NumLock).
constexpr int32_t kKeyModifierKeys[] = {0x10010, 0x10011, 0x10012, 0x10014, 0x10090};
// The names of the modifiers as printed.
constexpr int32_t kKeyShiftName = 0;
// The printed names 0, 2 and 26 are also rows of kModifiers, so key_parse_name accepts them. It
// skips no plus sign, so names made with KEY_NAME_PLUS and a modifier do not parse back.
constexpr int32_t kKeyAltName = 2;
constexpr int32_t kKeyCtrlName = 26;

// The range matters because the cast keeps only the low byte: 0x141 would otherwise pass as the
// letter 0x41.
bool key_is_letter(int32_t c) {
  const auto ch = static_cast<unsigned char>(c);
  return c > 0 && c < 256 && (pcp1252_upper(ch) != ch || pcp1252_lower(ch) != ch);
}

// The name of the key part, Shift taken in when the name holds it.
std::string key_part_name(int32_t options, int32_t code, bool* shift_named) {
  *shift_named = false;
  const int32_t part = code & kKeyPartMask;
  // Shift + Break is Pause and Shift + SysReq is Print: a shifted key
  // looks for its own entry first. An unshifted one never takes a shifted
  // entry, so Break stays Break.
  if (code & KEY_SHIFT) {
    for (const NamedKey& k : kNamedKeys) {
      // For 0x30013 the part is 0x10013; with Shift put back it meets the row 0x30013, and the
      // caller then leaves out the word for Shift.
      if (k.code == (part | KEY_SHIFT)) {
        *shift_named = true;
        return key_name(k.name);
      }
    }
  }
  for (const NamedKey& k : kNamedKeys) {
    if (k.code == part) return key_name(k.name);
  }
  if (part >= kFirstFunctionKey && part < kFirstFunctionKey + kFunctionKeyCount) {
    return key_name(kFunctionKeyName) + std::to_string(part - kFirstFunctionKey + 1);
  }
  // Shift is not marked as named here, so it is still printed before such a character, unlike
  // before the printable ones below.
  if ((options & KEY_NAME_HIGH_CHARS) && part > 127 && part < 256) return std::string(1, static_cast<char>(part));
  if (key_is_printable(part)) {
    *shift_named = true;
    const auto c = static_cast<unsigned char>(part);
    return std::string(1, static_cast<char>((options & KEY_NAME_PLUS) ? pcp1252_upper(c) : c));
  }
  return std::string();
}

}  // namespace

int32_t key_format_name(int32_t options, int32_t code, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  bool shift_named = false;
  // The key's name comes first because it decides whether Shift is printed: 0x60041 with
  // KEY_NAME_PLUS gives "Ctrl+A". A code without a name gives nothing, even when it has modifiers.
  const std::string name = key_part_name(options, code, &shift_named);
  if (name.empty()) return 0;
  std::string text;
  const auto modifier = [&](int32_t bit, int32_t index) {
    if (!(code & bit)) return;
    text += key_name(index);
    if (options & KEY_NAME_PLUS) text += '+';
  };
  modifier(KEY_CTRL, kKeyCtrlName);
  modifier(KEY_ALT, kKeyAltName);
  if (!shift_named) modifier(KEY_SHIFT, kKeyShiftName);
  text += name;
  if (!buffer || size <= 0) return 0;
  // One byte is kept for the ending zero: with size 4 at most three characters are copied, and the
  // answer counts those copied, not the full name.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t key_char_part(int32_t code) { return (code & KEY_SPECIAL) ? 0 : code & 0xFFFF; }

int32_t key_is_printable(int32_t code) {
  const int32_t c = key_char_part(code);
  return c > ' ' && c < 127 ? 1 : 0;
}

int32_t key_is_modifier(int32_t code) {
  // The mask keeps KEY_SPECIAL, so character 0x10 is not taken for the Shift key, 0x10010.
  const int32_t part = code & kKeyPartMask;
  for (int32_t key : kKeyModifierKeys) {
    if (key == part) return 1;
  }
  return 0;
}

int32_t key_same_key(int32_t a, int32_t b) {
  if (a == b) return 1;
  // The upper bits hold KEY_SPECIAL and the modifiers, which must agree: 0x40061 and 0x40041 are
  // the same key, 0x20041 and 0x61 are not.
  if ((a & ~0xFFFF) != (b & ~0xFFFF)) return 0;
  const int32_t ca = key_char_part(a), cb = key_char_part(b);
  if (!key_is_letter(ca) || !key_is_letter(cb)) return 0;
  return pcp1252_upper(static_cast<unsigned char>(ca)) == pcp1252_upper(static_cast<unsigned char>(cb)) ? 1 : 0;
}

int32_t key_gives_key_event(int32_t value) {
  // The value is a bare virtual key: a code with KEY_SPECIAL, such as 0x10025, lies outside these
  // ranges and gives 0.
  return (value >= 0 && value <= 47) || (value >= 96 && value <= 107) || (value >= 109 && value <= 127) ||
                 value == kKeyNumLock
             ? 1
             : 0;
}
