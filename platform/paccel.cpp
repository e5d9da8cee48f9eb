// Accelerator tables loaded from the compiled-in resources. A loaded table
// is the resource's own entries (they live as long as the program); ids
// count up and are never reused, so a freed id names no table.
#include "platform/paccel.h"

#include <map>

#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

std::map<AccelId, const ResAccel*> g_paccel_tables;
AccelId g_paccel_next_id = 1;

// The first command the table has for the key with the modifiers down now;
// character entries match no key.
const PAccelEntry* paccel_match(const ResAccel& table, uint32_t vk) {
  uint8_t down = 0;
  if (pinput_key_down(VK_SHIFT)) down |= PACCEL_SHIFT;
  if (pinput_key_down(VK_CONTROL)) down |= PACCEL_CONTROL;
  if (pinput_key_down(VK_MENU)) down |= PACCEL_ALT;
  constexpr uint8_t kModifiers = PACCEL_SHIFT | PACCEL_CONTROL | PACCEL_ALT;
  for (const PAccelEntry& entry : table.entries) {
    if (!(entry.flags & PACCEL_VIRTKEY) || entry.key != vk) continue;
    if ((entry.flags & kModifiers) == down) return &entry;
  }
  return nullptr;
}

}  // namespace

AccelId paccel_load(uint16_t resource_id) {
  for (size_t i = 0; i < g_res_accel_count; ++i) {
    if (g_res_accels[i].id != resource_id) continue;
    AccelId id = g_paccel_next_id++;
    g_paccel_tables.emplace(id, &g_res_accels[i]);
    return id;
  }
  return 0;
}

void paccel_free(AccelId table) { g_paccel_tables.erase(table); }

const PAccelEntry* paccel_entries(AccelId table, int32_t* count) {
  auto it = g_paccel_tables.find(table);
  if (it == g_paccel_tables.end()) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = static_cast<int32_t>(it->second->entries.size());
  return it->second->entries.begin();
}

bool paccel_translate(WindowId window, AccelId table, const PMessage& message) {
  if (message.message != MSG_KEYDOWN && message.message != MSG_SYSKEYDOWN) return false;
  auto it = g_paccel_tables.find(table);
  if (it == g_paccel_tables.end() || !pwin_is_window(window)) return false;
  const PAccelEntry* entry = paccel_match(*it->second, message.wparam);
  if (!entry) return false;
  if (entry->command >= PWIN_SC_SIZE) {
    pwin_send(window, MSG_SYSCOMMAND, entry->command, 0);
  } else {
    pwin_send(window, MSG_COMMAND, entry->command | 1u << 16, 0);
  }
  return true;
}
