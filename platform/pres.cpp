// Lookup of the compiled-in resources: the string table, the byte images of
// stored-format resources, and dialog templates.
#include "platform/pres.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Answers lookups by number over the compiled-in tables. Strings and byte images go through maps
// built on first use and left unchanged afterwards, so the pointers handed out stay valid while
// the program runs; dialogs, menus and pictures are found by a linear scan that returns the table
// entry itself. Alert templates are first flattened into bytes, while binary resources are copied
// as they stand. Only the extra dialog list can be replaced at run time.
void append_string(std::vector<uint8_t>* image, const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) image->push_back(static_cast<uint8_t>(*p));
  image->push_back(0);
}

std::vector<uint8_t> alert_image(const ResAlert& alert) {
  std::vector<uint8_t> image;
  // Low byte first whatever the host's byte order: an icon of 0x0102 gives 02 01.
  image.push_back(static_cast<uint8_t>(alert.icon & 0xFF));
  image.push_back(static_cast<uint8_t>(alert.icon >> 8));
  // A null label still adds its lone zero byte, so the message text is always the fourth string.
  for (const char* label : alert.labels) append_string(&image, label);
  append_string(&image, alert.text);
  for (const char* sub : alert.sub_messages) append_string(&image, sub);
  return image;
}

using ResourceKey = std::pair<uint16_t, uint16_t>;  // type, id

const std::map<ResourceKey, std::vector<uint8_t>>& images() {
  static const std::map<ResourceKey, std::vector<uint8_t>> table = [] {
    std::map<ResourceKey, std::vector<uint8_t>> map;
    for (size_t i = 0; i < g_res_alert_count; ++i) {
      map.emplace(ResourceKey{RES_TYPE_ALERT, g_res_alerts[i].id}, alert_image(g_res_alerts[i]));
    }
    for (size_t i = 0; i < g_res_binary_count; ++i) {
      const ResBinary& binary = g_res_binaries[i];
      // emplace keeps the entry already there, so a binary with the type and id of an alert is
      // ignored.
      map.emplace(ResourceKey{binary.type, binary.id}, std::vector<uint8_t>(binary.bytes));
    }
    return map;
  }();
  return table;
}

}  // namespace

const char* pres_find_string(uint16_t id) {
  static const std::unordered_map<uint16_t, const char*> table = [] {
    std::unordered_map<uint16_t, const char*> map;
    // If an id were repeated, the first text would win.
    for (size_t i = 0; i < g_res_string_count; ++i) map.emplace(g_res_strings[i].id, g_res_strings[i].text);
    return map;
  }();
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

const uint8_t* pres_find_resource(uint16_t type, uint16_t id, size_t* size) {
  auto it = images().find({type, id});
  if (it == images().end()) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = it->second.size();
  return it->second.data();
}

namespace {
const ResDialog* g_pres_extra_dialogs = nullptr;
size_t g_pres_extra_dialog_count = 0;
}  // namespace

void pres_set_extra_dialogs(const ResDialog* dialogs, size_t count) {
  g_pres_extra_dialogs = dialogs;
  // A null list forces the count to 0, which keeps pres_find_dialog from reading through it.
  g_pres_extra_dialog_count = dialogs ? count : 0;
}

const ResDialog* pres_find_dialog(uint16_t id) {
  for (size_t i = 0; i < g_pres_extra_dialog_count; ++i) {
    if (g_pres_extra_dialogs[i].id == id) return &g_pres_extra_dialogs[i];
  }
  for (size_t i = 0; i < g_res_dialog_count; ++i) {
    if (g_res_dialogs[i].id == id) return &g_res_dialogs[i];
  }
  return nullptr;
}

const ResMenu* pres_find_menu(uint16_t id) {
  for (size_t i = 0; i < g_res_menu_count; ++i) {
    if (g_res_menus[i].id == id) return &g_res_menus[i];
  }
  return nullptr;
}

const ResPicture* pres_find_picture(uint16_t type, uint16_t id) {
  for (size_t i = 0; i < g_res_picture_count; ++i) {
    if (g_res_pictures[i].type == type && g_res_pictures[i].id == id) return &g_res_pictures[i];
  }
  return nullptr;
}

uint32_t pres_picture_color(char c) {
  // Red sits in the low byte, so 'y' (red and green) is 0x00FFFF and 'c' (green and blue) is
  // 0xFFFF00.
  switch (c) {
    case '#': return 0x000000;
    case 'r': return 0x0000FF;
    case 'g': return 0x00FF00;
    case 'b': return 0xFF0000;
    case 'y': return 0x00FFFF;
    case 'c': return 0xFFFF00;
    case 'm': return 0xFF00FF;
    case 's': return 0xC0C0C0;
    case 'd': return 0x808080;
    default: return 0xFFFFFF;
  }
}
