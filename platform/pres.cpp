#include "platform/pres.h"

#include <unordered_map>

const char* pres_find_string(uint16_t id) {
  static const std::unordered_map<uint16_t, const char*> table = [] {
    std::unordered_map<uint16_t, const char*> map;
    for (size_t i = 0; i < g_res_string_count; ++i) map.emplace(g_res_strings[i].id, g_res_strings[i].text);
    return map;
  }();
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}
