#include "platform/pmsg.h"

#include <bitset>
#include <deque>

namespace {

std::deque<PMessage> g_queue;
std::bitset<256> g_keys;
PPoint g_cursor{0, 0};

bool matches(const PMessage& m, WindowId window, uint32_t first, uint32_t last) {
  if (window && m.window != window) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

}  // namespace

void pmsg_post(const PMessage& message) { g_queue.push_back(message); }

bool pmsg_peek(PMessage* out, WindowId window, uint32_t first, uint32_t last, bool remove) {
  for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
    if (!matches(*it, window, first, last)) continue;
    if (out) *out = *it;
    if (remove) g_queue.erase(it);
    return true;
  }
  return false;
}

bool pmsg_pending() { return !g_queue.empty(); }

void pmsg_clear() { g_queue.clear(); }

bool pinput_key_down(int vk) { return vk >= 0 && vk < 256 && g_keys[static_cast<size_t>(vk)]; }

void pinput_set_key_down(int vk, bool down) {
  if (vk >= 0 && vk < 256) g_keys[static_cast<size_t>(vk)] = down;
}

void pinput_release_all() { g_keys.reset(); }

PPoint pinput_cursor_pos() { return g_cursor; }

void pinput_set_cursor_pos(PPoint position) { g_cursor = position; }
