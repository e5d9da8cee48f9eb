#include "dialogs/dlgcalc.h"

#include <cstring>
#include <map>
#include <string>

namespace {

struct CalcWindow {
  std::string text;
  int32_t selection_start = 0;
  int32_t selection_end = 0;
};

std::map<NodeId, CalcWindow> g_windows;
NodeId g_last_opened = 0;

}  // namespace

MemHandle dlgcalc_get_window_text(NodeId icon) {
  auto it = g_windows.find(icon);
  if (it == g_windows.end() || it->second.text.empty()) return 0;
  const std::string& text = it->second.text;
  MemHandle block = pmem_alloc(text.size() + 1, PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  std::memcpy(lock.data(), text.c_str(), text.size() + 1);
  return block;
}

bool dlgcalc_open_window(NodeId icon, const char* stored_text) {
  if (!icon) return false;
  auto it = g_windows.find(icon);
  if (it == g_windows.end()) g_windows[icon].text = stored_text ? stored_text : "";
  g_last_opened = icon;
  return true;
}

bool dlgcalc_select_range(NodeId icon, int32_t start, int32_t end) {
  auto it = g_windows.find(icon);
  if (it == g_windows.end()) return false;
  it->second.selection_start = start;
  it->second.selection_end = end;
  return true;
}

bool dlgcalc_get_selection(NodeId icon, int32_t* start, int32_t* end) {
  auto it = g_windows.find(icon);
  if (it == g_windows.end()) return false;
  *start = it->second.selection_start;
  *end = it->second.selection_end;
  return true;
}

void dlgcalc_set_window_text(NodeId icon, const char* text) {
  if (!text) {
    g_windows.erase(icon);
    return;
  }
  g_windows[icon] = CalcWindow{text, 0, 0};
}

NodeId dlgcalc_last_opened_icon() { return g_last_opened; }

void dlgcalc_reset() {
  g_windows.clear();
  g_last_opened = 0;
}
