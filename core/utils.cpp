/*
 * Answers questions about the Windows version and the state of keyboard and mouse, fills
 * mouse-event records, and offers a few byte and arithmetic helpers. Every version question goes
 * through utils_get_os_version, which keeps one record for the whole program, filled by describe
 * from what the platform reports. The input tests differ in what they leave behind: the break and
 * Escape tests take messages off the queue, while the drag test only looks at them.
 */
#include "core/utils.h"

#include <cstring>

#include "core/aprintf.h"
#include "core/hooks.h"
#include "core/mem32.h"
#include "core/str.h"
#include "platform/posver.h"
#include "platform/psound.h"
#include "resources/strids.h"

namespace {

// String-table numbers.
constexpr uint16_t kStrOsDescription = 7816;  // + 1 Windows 95, + 2 NT, + 3 Win32s

constexpr int kDescWin95 = 1;
constexpr int kDescNt = 2;
constexpr int kDescWin32s = 3;

// The record callers are given a pointer to, with the raw reading it was built from. A rebuild
// overwrites it in place, so pointers handed out earlier then show the new version.
OsVersionInfo g_os;
PosVersion g_os_source;
bool g_os_ready = false;

// The basic word is compared too, because it is the only source of the numbers when the extended
// query failed.
bool same_version(const PosVersion& a, const PosVersion& b) {
  return a.extended_ok == b.extended_ok && a.platform == b.platform && a.major == b.major &&
         a.minor == b.minor && a.basic_word == b.basic_word;
}

void describe(const PosVersion& v, OsVersionInfo* info) {
  *info = OsVersionInfo{};
  int kind;
  if (v.extended_ok) {
    info->major = static_cast<int32_t>(v.major);
    info->minor = static_cast<int32_t>(v.minor);
    // Any platform value other than these two counts as Win32s.
    kind = v.platform == POSVER_NT ? kDescNt : v.platform == POSVER_WINDOWS ? kDescWin95 : kDescWin32s;
  } else {
    // Basic version word: bit 31 clear means Windows NT.
    info->major = static_cast<int32_t>(v.basic_word & 0xFF);
    // The low byte is the major version and the next byte the minor. The word 0x80005F03 gives 3
    // and 95 and, with bit 31 set and a minor above 11, counts as Windows 95; 0x80000A03 gives 3
    // and 10 and counts as Win32s.
    info->minor = static_cast<int32_t>((v.basic_word >> 8) & 0xFF);
    if (!(v.basic_word & 0x80000000u)) kind = kDescNt;
    else if (info->major > 3 || info->minor > 11) kind = kDescWin95;
    else kind = kDescWin32s;
  }
  info->is_win95 = kind == kDescWin95;
  info->is_nt = kind == kDescNt;
  info->is_win32s = kind == kDescWin32s;
  char format[64];
  str_load_string(format, sizeof format, kStrOsDescription, static_cast<uint16_t>(kind));
  // Minor versions are kept as hundredths: 3.10 reads 3.1, 4.0 stays 4.0.
  int32_t shown_minor = info->minor % 10 == 0 ? info->minor / 10 : info->minor;
  info->description_length =
      aprintf_format(info->description, sizeof info->description, format, info->major, shown_minor);
}

}  // namespace

const OsVersionInfo* utils_get_os_version() {
  // Built once; built again only when the platform reports another version
  // (which only a test can make it do).
  PosVersion v = posver_query();
  if (!g_os_ready || !same_version(v, g_os_source)) {
    describe(v, &g_os);
    g_os_source = v;
    g_os_ready = true;
  }
  return &g_os;
}

int utils_is_win95() { return utils_get_os_version()->is_win95; }

int utils_is_nt() { return utils_get_os_version()->is_nt; }

// True for Windows 95 and for NT from major version 4, so NT 3.51 answers 0.
int utils_is_new_shell() {
  const OsVersionInfo* os = utils_get_os_version();
  return os->is_win95 || (os->is_nt && os->major >= 4) ? 1 : 0;
}

int utils_use_explorer_dialogs() { return utils_is_new_shell(); }

int utils_use_3d_look() { return utils_is_new_shell() || core_hooks.qzpctl3d_is_active() ? 1 : 0; }

// Both keys must be down at the moment of the call. Only keyboard and mouse messages are
// discarded; others, such as paint and timer messages, stay queued.
int utils_user_break() {
  if (!pinput_key_down(VK_CANCEL) || !pinput_key_down(VK_CONTROL)) return 0;
  // The keystrokes and clicks of the break must not reach the windows.
  while (pmsg_peek(nullptr, 0, MSG_KEYFIRST, MSG_KEYLAST, true)) {}
  while (pmsg_peek(nullptr, 0, MSG_MOUSEFIRST, MSG_MOUSELAST, true)) {}
  while (pmsg_peek(nullptr, 0, MSG_NCMOUSEFIRST, MSG_NCMOUSELAST, true)) {}
  return 1;
}

int utils_peek_escape(WindowId window) {
  PMessage m;
  // Every key message taken here is gone, whether or not it was Escape. The loop stops at the
  // first Escape, pressed or released, and leaves later keys in the queue.
  while (pmsg_peek(&m, window, MSG_KEYDOWN, MSG_KEYUP, true)) {
    if (m.wparam == static_cast<uint32_t>(VK_ESCAPE)) return 1;
  }
  return 0;
}

int utils_message_pending() { return pmsg_pending() ? 1 : 0; }

int utils_mouse_still_down() {
  if (!pinput_key_down(VK_LBUTTON)) return 0;
  // A new left-button press, in the client area or outside it, ends the drag.
  constexpr uint32_t kPresses[] = {MSG_LBUTTONDOWN, MSG_LBUTTONDBLCLK, MSG_NCLBUTTONDOWN,
                                   MSG_NCLBUTTONDBLCLK};
  for (uint32_t press : kPresses) {
    // The press is left in the queue, so the window it belongs to still receives it.
    if (pmsg_peek(nullptr, 0, press, press, false)) return 0;
  }
  return 1;
}

void utils_get_cursor_pos(WindowId /*window*/, PPoint* out) {
  // Every window's client area starts at the screen origin until the window
  // system places windows.
  *out = pinput_cursor_pos();
}

void utils_make_mouse_event(WindowId window, uint32_t message, uint32_t key_state, uint32_t position,
                            MouseEventRecord* out) {
  out->window = window;
  // The casts keep the sign, since a captured mouse can be left of or above the window: position
  // 0xFFFF0005 gives x 5 and y -1.
  out->x = static_cast<int16_t>(position & 0xFFFF);
  out->y = static_cast<int16_t>(position >> 16);
  out->double_click = message == MSG_LBUTTONDBLCLK || message == MSG_RBUTTONDBLCLK;
  out->shift = (key_state & MK_SHIFT) != 0;
  out->ctrl = (key_state & MK_CONTROL) != 0;
  // Mouse messages carry no flag for Alt, so its state is read from the keyboard.
  out->alt = pinput_key_down(VK_MENU) ? 1 : 0;
  // The message range also covers the button's release, when its flag in key_state is already
  // clear.
  out->right_button =
      (message >= MSG_RBUTTONDOWN && message <= MSG_RBUTTONDBLCLK) || (key_state & MK_RBUTTON) != 0;
}

void utils_message_beep(int32_t type) {
  core_hooks.exsound_stop_sound(1);
  psound_beep(type);
}

void utils_beep() { utils_message_beep(-1); }

// Returns the position just after the new bytes, or -1. With 10 bytes used, replacing 3 bytes at 4
// by 5 moves the 3-byte tail from 7 to 9, makes the block 12 bytes and returns 9. new_bytes must
// lie outside the block, which may move or shift before they are copied.
int32_t utils_replace_bytes(MemHandle block, int32_t used_size, int32_t position, int32_t old_length,
                            const void* new_bytes, int32_t new_length) {
  if (!pmem_is_valid(block) || position < 0 || old_length < 0 || new_length < 0) return -1;
  int32_t block_size = mem32_size(block);
  // A used size that does not fit the block stands for the whole block.
  if (used_size < 0 || used_size > block_size) used_size = block_size;
  if (position > used_size) return -1;
  if (old_length > used_size - position) old_length = used_size - position;
  // Summed in 64 bits, so that large lengths cannot wrap past the limit test.
  int64_t new_used = static_cast<int64_t>(used_size) - old_length + new_length;
  if (new_used > MEM32_MAX_SHORT_BLOCK) return -1;
  int32_t tail = used_size - position - old_length;
  // Growth comes before the move, so that the tail has room, and the address is fetched only
  // afterwards because a resize can move the block.
  if (new_length > old_length && !mem32_resize(block, static_cast<int32_t>(new_used), 0)) return -1;
  auto* data = static_cast<unsigned char*>(pmem_address(block));
  std::memmove(data + position + new_length, data + position + old_length, static_cast<size_t>(tail));
  if (new_bytes) std::memcpy(data + position, new_bytes, static_cast<size_t>(new_length));
  else std::memset(data + position, 0, static_cast<size_t>(new_length));
  // Shrinking waits until the tail has moved down; done earlier, it would cut the tail off.
  if (new_length < old_length && !mem32_resize(block, static_cast<int32_t>(new_used), 0)) return -1;
  return position + new_length;
}

// The count is taken modulo 65536, and folding stops once four or fewer bytes remain, which are
// not read. Twelve bytes starting with the words 1 and 2 go from 12 to 13, then to 15.
uint32_t utils_sum_words(const void* address, uint32_t byte_count) {
  auto n = static_cast<uint16_t>(byte_count);
  uint32_t value = n;
  const auto* p = static_cast<const unsigned char*>(address);
  while (n > 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    p += 4;
    value += word;
    value |= n;
    n = static_cast<uint16_t>(n - 4);
  }
  return value;
}

// Works in 64 bits because even screen-sized values outgrow 32: a distance of 50000 gives
// 2500000000.
int64_t utils_distance_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
  return dx * dx + dy * dy;
}

void utils_get_version_line(char* buffer, int32_t size) {
  if (size < 1) return;
  // Emptied first, so a string that fails to load leaves a valid empty line.
  buffer[0] = 0;
  char format[32], version[64], word_size[32];
  if (!str_load_string(format, sizeof format, STR_VERSION_LINE, 0) ||
      !str_load_string(version, sizeof version, STR_VERSION_TEXT, 0) ||
      !str_load_string(word_size, sizeof word_size, STR_WORD_SIZE, 0)) {
    return;
  }
  aprintf_format(buffer, size, format, version, word_size);
}
