// Open-addressed table of title keys to node indices.
#include "model/titletab.h"

#include <algorithm>

namespace {

// Must stay a power of two: mask_of uses the slot count less one as a bit mask, and grow only
// doubles it.
constexpr size_t kFirstSlots = 64;

size_t mask_of(const TitleTable* t) { return t->slots.size() - 1; }

// The slot holding the key, or the empty slot where it would go.
size_t probe(const TitleTable* t, const std::string& key, uint32_t hash) {
  // Ends only at a match or an empty slot, so it needs slots to exist and one of them to be free.
  // titletab_add ensures both by growing first, and the other callers return early on an empty
  // slot array.
  for (size_t i = hash & mask_of(t);; i = (i + 1) & mask_of(t)) {
    const TitleTable::Slot& s = t->slots[i];
    if (s.entry == 0) return i;
    if (s.hash == hash && t->entries[s.entry - 1].key == key) return i;
  }
}

void grow(TitleTable* t) {
  std::vector<TitleTable::Slot> old;
  old.swap(t->slots);
  t->slots.assign(std::max(kFirstSlots, old.size() * 2), TitleTable::Slot{0, 0});
  for (const TitleTable::Slot& s : old) {
    if (s.entry == 0) continue;
    // The keys are already distinct, so the stored hash is enough to place each one, without
    // comparing text.
    size_t i = s.hash & mask_of(t);
    while (t->slots[i].entry != 0) i = (i + 1) & mask_of(t);
    t->slots[i] = s;
  }
}

// Empties slot i, moving back the slots after it that probed past it.
void erase_slot(TitleTable* t, size_t i) {
  const size_t mask = mask_of(t);
  for (size_t j = (i + 1) & mask; t->slots[j].entry != 0; j = (j + 1) & mask) {
    // With 64 slots, i = 62 and j = 1, homes 63, 0 and 1 stay. Home 62 moves back, since a probe
    // from 62 would stop at the emptied slot and miss it.
    const size_t home = t->slots[j].hash & mask;
    // Slot j may move to i when its home is not in the run (i, j].
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (stays) continue;
    t->slots[i] = t->slots[j];
    // The hole is now at j, so later slots are judged against it.
    i = j;
  }
  t->slots[i] = TitleTable::Slot{0, 0};
}

std::span<const uint16_t> nodes_of(const TitleTable::Entry& e) {
  return {e.many.empty() ? e.few : e.many.data(), e.count};
}

void insert_node(TitleTable::Entry* e, uint16_t node) {
  std::span<const uint16_t> nodes = nodes_of(*e);
  const size_t at = static_cast<size_t>(std::lower_bound(nodes.begin(), nodes.end(), node) - nodes.begin());
  if (at < nodes.size() && nodes[at] == node) return;
  if (e->many.empty() && e->count < TitleTable::kFew) {
    std::copy_backward(e->few + at, e->few + e->count, e->few + e->count + 1);
    e->few[at] = node;
  } else {
    // The fifth node moves the whole list to the vector, which then holds it until the entry is
    // emptied, even if the count drops to four or fewer.
    if (e->many.empty()) e->many.assign(e->few, e->few + e->count);
    e->many.insert(e->many.begin() + static_cast<std::ptrdiff_t>(at), node);
  }
  ++e->count;
}

void erase_node(TitleTable::Entry* e, uint16_t node) {
  std::span<const uint16_t> nodes = nodes_of(*e);
  const size_t at = static_cast<size_t>(std::lower_bound(nodes.begin(), nodes.end(), node) - nodes.begin());
  if (at == nodes.size() || nodes[at] != node) return;
  if (e->many.empty()) {
    std::copy(e->few + at + 1, e->few + e->count, e->few + at);
  } else {
    e->many.erase(e->many.begin() + static_cast<std::ptrdiff_t>(at));
  }
  --e->count;
}

}  // namespace

uint32_t titletab_hash(const std::string& key) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return h;
}

std::span<const uint16_t> titletab_find(const TitleTable* table, const std::string& key) {
  if (table->slots.empty()) return {};
  const TitleTable::Slot& s = table->slots[probe(table, key, titletab_hash(key))];
  return s.entry ? nodes_of(table->entries[s.entry - 1]) : std::span<const uint16_t>{};
}

void titletab_add(TitleTable* table, const std::string& key, uint16_t node) {
  // Grows before probing, because growing moves the slots. The first add makes 64 slots, and an
  // add with 32 used makes 128, even if its key is already present.
  if (2 * (table->used + 1) > table->slots.size()) grow(table);
  const uint32_t hash = titletab_hash(key);
  TitleTable::Slot& s = table->slots[probe(table, key, hash)];
  if (s.entry == 0) {
    if (table->free_entries.empty()) {
      table->entries.push_back({});
      s.entry = static_cast<uint32_t>(table->entries.size());
    } else {
      // A freed entry has count 0, an empty key and an empty vector, so it can be refilled as it
      // is.
      s.entry = table->free_entries.back();
      table->free_entries.pop_back();
    }
    s.hash = hash;
    table->entries[s.entry - 1].key = key;
    ++table->used;
  }
  insert_node(&table->entries[s.entry - 1], node);
}

void titletab_remove(TitleTable* table, const std::string& key, uint16_t node) {
  if (table->slots.empty()) return;
  const size_t i = probe(table, key, titletab_hash(key));
  const uint32_t entry = table->slots[i].entry;
  if (entry == 0) return;
  erase_node(&table->entries[entry - 1], node);
  // Other nodes still hold the key, or the node was not in the list.
  if (table->entries[entry - 1].count != 0) return;
  table->entries[entry - 1].key.clear();
  table->free_entries.push_back(entry);
  // Overwrites slot i, so the entry number was read beforehand.
  erase_slot(table, i);
  --table->used;
}
