/*
 * Holds one process-wide message queue and, beside it, the down and toggle state of 256 keys and
 * the cursor position. Messages enter at either end, and pmsg_peek searches from the front, so
 * those that pass the same filter come out in queue order. The queue and the key tables are not
 * tied together: posting a key message leaves the key state as it was.
 */
#include "platform/pmsg.h"

#include <algorithm>
#include <bitset>
#include <deque>

namespace {

std::deque<PMessage> g_queue;
std::bitset<256> g_keys;
std::bitset<256> g_toggled;  // the lock state each fresh press flips
PPoint g_pmsg_cursor{0, 0};

bool matches(const PMessage& m, WindowId window, uint32_t first, uint32_t last) {
  if (window && m.window != window) return false;
  // Only both bounds at 0 lift the number test; 0 to 5 is an ordinary range.
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

}  // namespace

// The step through uint16_t keeps a negative x from spreading its sign bits into y: (-1, 2) packs
// to 0x0002FFFF.
int32_t pmsg_pack_point(int32_t x, int32_t y) {
  auto to16 = [](int32_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(std::clamp(v, -32768, 32767))); };
  return static_cast<int32_t>(to16(x) | (to16(y) << 16));
}

int32_t pmsg_point_x(int32_t lparam) { return static_cast<int16_t>(static_cast<uint32_t>(lparam) & 0xFFFF); }

int32_t pmsg_point_y(int32_t lparam) { return static_cast<int16_t>(static_cast<uint32_t>(lparam) >> 16); }

void pmsg_post(const PMessage& message) { g_queue.push_back(message); }

void pmsg_post_front(const PMessage& message) { g_queue.push_front(message); }

bool pmsg_peek(PMessage* out, WindowId window, uint32_t first, uint32_t last, bool remove) {
  for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
    if (!matches(*it, window, first, last)) continue;
    // Copied before the removal below, which ends the life of the queued message.
    if (out) *out = *it;
    if (remove) {
      // The loop takes the oldest message nearly always.
      if (it == g_queue.begin()) {
        g_queue.pop_front();
      } else {
        g_queue.erase(it);
      }
    }
    return true;
  }
  return false;
}

bool pmsg_pending() { return !g_queue.empty(); }

void pmsg_clear() { g_queue.clear(); }

void pmsg_drop_window(WindowId window) {
  std::erase_if(g_queue, [window](const PMessage& m) { return m.window == window; });
}

bool pinput_key_down(int vk) { return vk >= 0 && vk < 256 && g_keys[static_cast<size_t>(vk)]; }

void pinput_set_key_down(int vk, bool down) {
  if (vk >= 0 && vk < 256) g_keys[static_cast<size_t>(vk)] = down;
}

bool pinput_key_toggled(int vk) { return vk >= 0 && vk < 256 && g_toggled[static_cast<size_t>(vk)]; }

void pinput_set_key_toggled(int vk, bool on) {
  if (vk >= 0 && vk < 256) g_toggled[static_cast<size_t>(vk)] = on;
}

void pinput_release_all() {
  g_keys.reset();
  g_toggled.reset();
}

PPoint pinput_cursor_pos() { return g_pmsg_cursor; }

void pinput_set_cursor_pos(PPoint position) { g_pmsg_cursor = position; }
