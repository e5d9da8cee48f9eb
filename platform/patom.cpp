// Global atoms; see patom.h.
#include "platform/patom.h"

#include <map>

#include "platform/pcp1252.h"

namespace {

constexpr AtomId kPatomFirst = 0xC000;
constexpr size_t kPatomLongestName = 255;

struct PatomEntry {
  std::string name;
  int32_t count;
};
// Keyed by number, so a lookup by name has to scan; an entry exists only while its count is at
// least 1.
std::map<AtomId, PatomEntry> g_patoms;

}  // namespace

AtomId patom_add(const char* name) {
  if (!name || !*name) return 0;
  const std::string text = name;
  if (text.size() > kPatomLongestName) return 0;
  for (auto& [atom, entry] : g_patoms) {
    if (pcp1252_equal_nocase(entry.name, text)) {
      // The first spelling stays: adding "Abc" and then "ABC" gives one atom, count 2, still named
      // "Abc".
      ++entry.count;
      return atom;
    }
  }
  // The counter is wider than AtomId, which would wrap from 0xFFFF to 0 and never end the loop.
  // The lowest free number wins, so a deleted atom's number is soon reused.
  for (uint32_t atom = kPatomFirst; atom <= 0xFFFF; ++atom) {
    if (!g_patoms.count(static_cast<AtomId>(atom))) {
      g_patoms[static_cast<AtomId>(atom)] = {text, 1};
      return static_cast<AtomId>(atom);
    }
  }
  return 0;
}

std::string patom_get_name(AtomId atom) {
  auto it = g_patoms.find(atom);
  return it == g_patoms.end() ? std::string() : it->second.name;
}

void patom_delete(AtomId atom) {
  auto it = g_patoms.find(atom);
  if (it != g_patoms.end() && --it->second.count <= 0) g_patoms.erase(it);
}
