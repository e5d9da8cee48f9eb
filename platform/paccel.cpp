// Accelerator tables loaded from the compiled-in resources. A loaded table
// is the resource's own entries (they live as long as the program); ids
// count up and are never reused, so a freed id names no table.
#include "platform/paccel.h"

#include <array>
#include <map>
#include <vector>

#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

// A loaded table: the resource, and for each virtual key the indexes of
// its entries in resource order (every key-down of the program is looked
// up, so the entries are not scanned whole each time).
struct PaccelTable {
  const ResAccel* resource;
  std::array<std::vector<uint16_t>, 256> by_key;
};

std::map<AccelId, PaccelTable> g_paccel_tables;
AccelId g_paccel_next_id = 1;

// The first command the table has for the key with the modifiers down now;
// character entries match no key.
const PAccelEntry* paccel_match(const PaccelTable& table, uint32_t vk) {
  if (vk >= table.by_key.size() || table.by_key[vk].empty()) return nullptr;
  uint8_t down = 0;
  if (pinput_key_down(VK_SHIFT)) down |= PACCEL_SHIFT;
  if (pinput_key_down(VK_CONTROL)) down |= PACCEL_CONTROL;
  if (pinput_key_down(VK_MENU)) down |= PACCEL_ALT;
  constexpr uint8_t kModifiers = PACCEL_SHIFT | PACCEL_CONTROL | PACCEL_ALT;
  const PAccelEntry* entries = table.resource->entries.begin();
  for (uint16_t index : table.by_key[vk]) {
    if ((entries[index].flags & kModifiers) == down) return &entries[index];
  }
  return nullptr;
}

}  // namespace

AccelId paccel_load(uint16_t resource_id) {
  for (size_t i = 0; i < g_res_accel_count; ++i) {
    if (g_res_accels[i].id != resource_id) continue;
    AccelId id = g_paccel_next_id++;
    PaccelTable& table = g_paccel_tables[id];
    table.resource = &g_res_accels[i];
    uint16_t index = 0;
    for (const PAccelEntry& entry : g_res_accels[i].entries) {
      if ((entry.flags & PACCEL_VIRTKEY) && entry.key < table.by_key.size()) table.by_key[entry.key].push_back(index);
      ++index;
    }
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
  if (count) *count = static_cast<int32_t>(it->second.resource->entries.size());
  return it->second.resource->entries.begin();
}

bool paccel_translate(WindowId window, AccelId table, const PMessage& message) {
  if (message.message != MSG_KEYDOWN && message.message != MSG_SYSKEYDOWN) return false;
  auto it = g_paccel_tables.find(table);
  if (it == g_paccel_tables.end() || !pwin_is_window(window)) return false;
  const PAccelEntry* entry = paccel_match(it->second, message.wparam);
  if (!entry) return false;
  if (entry->command >= PWIN_SC_SIZE) {
    pwin_send(window, MSG_SYSCOMMAND, entry->command, 0);
  } else {
    pwin_send(window, MSG_COMMAND, entry->command | 1u << 16, 0);
  }
  return true;
}
