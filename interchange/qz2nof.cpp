/*
 * Keeps one old icon tree in memory and answers lookups by node number from a node table and a
 * packed property heap taken over from the record store. Opening checks both sizes and rewrites an
 * older heap once; the property getters then go through qz2nof_find, which measures an entry
 * before giving a position in it. A write that does not fit in place repacks the entry and appends
 * it, compacting the heap near its limit. All calls share g_qz2nof, and heap pointers must be
 * fetched again after a write, which may move the block.
 */
#include "interchange/qz2nof.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/fgroup.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "core/strpool.h"
#include "platform/pmem.h"

namespace {

// Sizes of properties 0 ... 4 in the packed entry.
constexpr uint32_t kQz2nofSizes[5] = {8, 2, 2, 4, 4};
constexpr uint32_t kQz2nofBoundary = 0x10000;

// An empty state has slot 0 and null handles. The slot is set before anything is taken over, so
// qz2nof_close can also release a half-opened tree.
struct Qz2nofState {
  int32_t slot = 0;
  MemHandle nodes = 0;
  int32_t count = 0;
  MemHandle heap = 0;
  uint32_t heap_size = 0;  // bytes in use; the block may be larger
  // Bytes inside heap_size that were given up by shrunk or replaced entries or left as boundary
  // gaps. The count does not decide when to compact.
  uint32_t unused = 0;
  StringPool pool;
  // Stays set until the tree is closed, which resets the whole state, so a caller has to ask
  // before closing.
  bool damaged = false;
};

Qz2nofState g_qz2nof;

uint8_t* qz2nof_node_bytes(int32_t node) {
  return static_cast<uint8_t*>(pmem_address(g_qz2nof.nodes)) + static_cast<size_t>(node) * 8;
}

// Node 0 and numbers past the table read as zero words: not in use, no links, type 0. The link
// walks can therefore pass a bad number without a check of their own.
uint16_t qz2nof_word(int32_t node, int32_t word) {
  if (node <= 0 || node >= g_qz2nof.count) return 0;
  return rmfmt_get16(qz2nof_node_bytes(node) + word * 2);
}

// The heap block is not locked and may move when resized, so the address is asked for at each use
// and not kept across a resize or compaction.
uint8_t* qz2nof_heap() { return static_cast<uint8_t*>(pmem_address(g_qz2nof.heap)); }

// Splits a 20-bit offset over two words and keeps the low 12 bits of word 2, where the type lies.
// Offset 0x2ABCD puts 0x2000 into word 2 and 0xABCD into word 3; qz2nof_offset joins them again.
void qz2nof_set_offset(int32_t node, uint32_t offset) {
  uint8_t* p = qz2nof_node_bytes(node);
  const uint16_t w2 = static_cast<uint16_t>((rmfmt_get16(p + 4) & 0x0FFF) | ((offset >> 4) & 0xF000));
  rmfmt_put16(p + 4, w2);
  rmfmt_put16(p + 6, static_cast<uint16_t>(offset & 0xFFFF));
}

// A link word's 14 bits, 0 (and the file marked damaged) when it names no
// node of the table.
int32_t qz2nof_checked_link(uint16_t word) {
  const int32_t link = word & 0x3FFF;
  if (link >= g_qz2nof.count) {
    g_qz2nof.damaged = true;
    return 0;
  }
  return link;
}

// The length of the text at pos: bytes before its NUL, at most 410 and not
// past the heap's end; *terminated when the NUL is inside.
uint32_t qz2nof_text_length(uint32_t pos, bool* terminated) {
  // Clamping pos first keeps the unsigned subtraction from wrapping when pos lies past the heap;
  // the room is then 0 and nothing is read.
  const uint32_t cap = std::min<uint32_t>(QZ2NOF_TEXT_MAX, g_qz2nof.heap_size - std::min(pos, g_qz2nof.heap_size));
  const uint8_t* h = qz2nof_heap();
  uint32_t n = 0;
  while (n < cap && h[pos + n] != 0) ++n;
  *terminated = n < cap || (n == cap && pos + n < g_qz2nof.heap_size && h[pos + n] == 0);
  return n;
}

// The entry's length at the offset, 0 when there is none or it does not
// fit the heap.
uint32_t qz2nof_entry_length(uint32_t offset) {
  if (offset == 0 || offset >= g_qz2nof.heap_size) return 0;
  const uint8_t flags = qz2nof_heap()[offset];
  uint32_t length = 1;
  // Flags 0x03 give 1 + 8 + 2 = 11 bytes. This fixed part has to fit the heap before the text
  // behind it is measured.
  for (int32_t p = 0; p < 5; ++p) {
    if (flags & (1u << p)) length += kQz2nofSizes[p];
  }
  if (offset + length > g_qz2nof.heap_size) return 0;
  if (flags & 0x80) {
    bool terminated = false;
    length += qz2nof_text_length(offset + length, &terminated) + (terminated ? 1 : 0);
  }
  return length;
}

// Where property p of the node lies (position and length); false when
// absent.
bool qz2nof_find(int32_t node, int32_t p, uint32_t* pos, uint32_t* length) {
  const uint32_t offset = qz2nof_offset(node);
  if (qz2nof_entry_length(offset) == 0) return false;
  const uint8_t flags = qz2nof_heap()[offset];
  const uint8_t bit = p == QZ2NOF_PROP_TEXT ? 0x80 : static_cast<uint8_t>(1u << p);
  if (p < 0 || (p > 4 && p != QZ2NOF_PROP_TEXT) || !(flags & bit)) return false;
  uint32_t at = offset + 1;
  // The values lie packed without an index, so the position is the sum of the sizes before it.
  // Text follows all five: with flags 0x82 it starts at offset + 3.
  for (int32_t q = 0; q < std::min(p, 5); ++q) {
    if (flags & (1u << q)) at += kQz2nofSizes[q];
  }
  *pos = at;
  if (p == QZ2NOF_PROP_TEXT) {
    bool terminated = false;
    *length = qz2nof_text_length(at, &terminated);
  } else {
    *length = kQz2nofSizes[p];
  }
  return true;
}

// An entry unpacked: the properties present and their bytes (text without
// its NUL).
struct Qz2nofEntry {
  bool present[8] = {};
  std::vector<uint8_t> value[8];
};

Qz2nofEntry qz2nof_unpack(int32_t node) {
  Qz2nofEntry entry;
  for (int32_t p : {0, 1, 2, 3, 4, 7}) {
    uint32_t pos = 0, length = 0;
    if (!qz2nof_find(node, p, &pos, &length)) continue;
    entry.present[p] = true;
    entry.value[p].assign(qz2nof_heap() + pos, qz2nof_heap() + pos + length);
  }
  return entry;
}

// Writes the values in ascending property order, which qz2nof_find counts on. An entry without
// properties still packs to one zero flags byte.
std::vector<uint8_t> qz2nof_pack(const Qz2nofEntry& entry) {
  std::vector<uint8_t> out(1, 0);
  for (int32_t p : {0, 1, 2, 3, 4, 7}) {
    if (!entry.present[p]) continue;
    out[0] = static_cast<uint8_t>(out[0] | (p == 7 ? 0x80 : (1u << p)));
    out.insert(out.end(), entry.value[p].begin(), entry.value[p].end());
    if (p == 7) out.push_back(0);
  }
  return out;
}

// The first position at or after start where length bytes do not cross a
// 64 KB boundary.
uint32_t qz2nof_fit(uint32_t start, uint32_t length) {
  // With start 0xFFF0 and length 0x20 the last byte would be 0x1000F, so the entry moves up to
  // 0x10000. With length 0x10 it ends at 0xFFFF and stays.
  if (length > 0 && (start / kQz2nofBoundary) != ((start + length - 1) / kQz2nofBoundary)) {
    return (start + length - 1) / kQz2nofBoundary * kQz2nofBoundary;
  }
  return start;
}

// Makes the heap block at least size bytes; false (block unchanged) when
// it cannot grow.
bool qz2nof_reserve(uint32_t size) {
  if (pmem_size(g_qz2nof.heap) >= size) return true;
  const size_t wanted = std::min<size_t>(QZ2NOF_HEAP_LIMIT, std::max<size_t>(size, pmem_size(g_qz2nof.heap) * 2));
  return pmem_resize(g_qz2nof.heap, std::max<size_t>(wanted, size), 0);
}

// Every live node's entry end to end after the version byte. 0 or 8 (the
// heap unchanged).
ErrorCode qz2nof_compact() {
  // The present size is a first guess. Nodes that share an offset each get their own copy, and
  // gaps can fall elsewhere, so the loop may have to grow the block.
  const uint32_t capacity = std::max<uint32_t>(g_qz2nof.heap_size, 1);
  MemHandle block = pmem_alloc(capacity, 0);
  if (!block) return ERR_OUT_OF_MEMORY;
  std::vector<uint32_t> offsets(static_cast<size_t>(g_qz2nof.count), 0);
  uint32_t at = 1;
  for (int32_t node = 1; node < g_qz2nof.count; ++node) {
    const uint32_t offset = qz2nof_offset(node);
    const uint32_t length = qz2nof_in_use(node) ? qz2nof_entry_length(offset) : 0;
    if (length == 0) continue;
    const uint32_t start = qz2nof_fit(at, length);
    if (start + length > pmem_size(block) &&
        (start + length >= QZ2NOF_HEAP_LIMIT || !pmem_resize(block, start + length, 0))) {
      pmem_free(block);
      return ERR_OUT_OF_MEMORY;
    }
    uint8_t* out = static_cast<uint8_t*>(pmem_address(block));
    std::memset(out + at, 0, start - at);
    std::memcpy(out + start, qz2nof_heap() + offset, length);
    offsets[static_cast<size_t>(node)] = start;
    at = start + length;
  }
  static_cast<uint8_t*>(pmem_address(block))[0] = qz2nof_heap()[0];
  // Nothing in the state changes before this point, so the failures above leave the old block and
  // its offsets usable.
  pmem_free(g_qz2nof.heap);
  g_qz2nof.heap = block;
  g_qz2nof.heap_size = at;
  g_qz2nof.unused = 0;
  for (int32_t node = 1; node < g_qz2nof.count; ++node) qz2nof_set_offset(node, offsets[static_cast<size_t>(node)]);
  return 0;
}

// Stores the packed entry for the node by the placement rules.
ErrorCode qz2nof_store(int32_t node, const std::vector<uint8_t>& bytes) {
  const uint32_t offset = qz2nof_offset(node);
  const uint32_t old_length = qz2nof_entry_length(offset);
  const auto length = static_cast<uint32_t>(bytes.size());
  // An entry no longer than the old one overwrites it where it lies, and the offset stays. Going
  // from 20 to 14 bytes adds 6 to the unused count.
  if (old_length && length <= old_length) {
    std::memcpy(qz2nof_heap() + offset, bytes.data(), length);
    g_qz2nof.unused += old_length - length;
    return 0;
  }
  uint32_t start = qz2nof_fit(g_qz2nof.heap_size, length);
  // Offsets have 20 bits, so the heap must end below 1 MB. After the one compaction the start is
  // worked out again from the new end.
  if (start + length >= QZ2NOF_HEAP_LIMIT) {
    if (ErrorCode error = qz2nof_compact()) return error;
    start = qz2nof_fit(g_qz2nof.heap_size, length);
    if (start + length >= QZ2NOF_HEAP_LIMIT) return ERR_OUT_OF_MEMORY;
  }
  if (!qz2nof_reserve(start + length)) return ERR_OUT_OF_MEMORY;
  // The entry may have moved with a compaction.
  const uint32_t dropped = qz2nof_entry_length(qz2nof_offset(node));
  uint8_t* h = qz2nof_heap();
  std::memset(h + g_qz2nof.heap_size, 0, start - g_qz2nof.heap_size);
  std::memcpy(h + start, bytes.data(), length);
  // A replaced entry of 20 bytes and a gap of 8 add 28. The gap is measured from the old end, so
  // heap_size may advance only afterwards.
  g_qz2nof.unused += dropped + (start - g_qz2nof.heap_size);
  g_qz2nof.heap_size = start + length;
  qz2nof_set_offset(node, start);
  return 0;
}

bool qz2nof_is_dash_pair(const std::vector<uint8_t>& text, size_t i) {
  return i + 1 < text.size() && text[i] == '-' && text[i + 1] == '-';
}

// An old response text in the current escapes: "\x" stays, "--" becomes
// "\-\-", the first ";" becomes "--".
std::vector<uint8_t> qz2nof_upgrade_text(const std::vector<uint8_t>& text) {
  // "a;b--c" becomes "a--b\-\-c". Of "---" the first two dashes are escaped and the third stays; a
  // lone backslash at the end is copied as it is. The change must not run twice, as a "--" made
  // from a semicolon would then be escaped.
  std::vector<uint8_t> out;
  bool semicolon_seen = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      out.push_back(c);
      out.push_back(text[++i]);
    } else if (qz2nof_is_dash_pair(text, i)) {
      for (uint8_t b : {'\\', '-', '\\', '-'}) out.push_back(b);
      ++i;
    } else if (c == ';' && !semicolon_seen) {
      semicolon_seen = true;
      out.push_back('-');
      out.push_back('-');
    } else {
      out.push_back(c);
    }
  }
  if (out.size() > QZ2NOF_TEXT_MAX) out.resize(QZ2NOF_TEXT_MAX);
  return out;
}

bool qz2nof_upgrades_text(uint32_t type) {
  return type == 2 || type == 5 || type == 6 || type == 7 || type == 8 || type == 10;
}

ErrorCode qz2nof_upgrade_heap() {
  const uint8_t version = qz2nof_heap()[0];
  for (int32_t node = 1; node < g_qz2nof.count; ++node) {
    const uint32_t offset = qz2nof_offset(node);
    if (!qz2nof_in_use(node) || offset == 0 || offset >= g_qz2nof.heap_size) continue;
    if (version == 0) {
      // Old flags 0x07 become 0x83: rect and response stay, and the text flag moves from bit 2 to
      // bit 7. This has to precede the lookups below, which expect the new flags.
      uint8_t& flags = qz2nof_heap()[offset];
      flags = static_cast<uint8_t>((flags & 0x03) | ((flags & 0x04) ? 0x80 : 0));
    }
    if (qz2nof_type(qz2nof_parent(node)) != 4 || !qz2nof_upgrades_text(qz2nof_get_response(node) >> 12)) continue;
    uint32_t pos = 0, length = 0;
    if (!qz2nof_find(node, QZ2NOF_PROP_TEXT, &pos, &length)) continue;
    const std::vector<uint8_t> text(qz2nof_heap() + pos, qz2nof_heap() + pos + length);
    const std::vector<uint8_t> upgraded = qz2nof_upgrade_text(text);
    if (upgraded == text) continue;
    if (ErrorCode error = qz2nof_set_property(node, QZ2NOF_PROP_TEXT, upgraded.data(),
                                              static_cast<uint32_t>(upgraded.size()))) {
      return error;
    }
  }
  // The heap counts as current only when the loop is through. After a failure above, qz2nof_open
  // drops the block, so a half-rewritten heap is not used.
  qz2nof_heap()[0] = 2;
  return 0;
}

}  // namespace

int32_t qz2nof_open(int32_t slot) {
  qz2nof_close(g_qz2nof.slot);
  if (!rmhnd_slot(slot)) return 0;
  g_qz2nof.slot = slot;
  const int32_t node_size = record_get_size(rmfmt_key(slot, QZ2NOF_NODE_RECORD));
  const int32_t heap_size = record_get_size(rmfmt_key(slot, QZ2NOF_HEAP_RECORD));
  g_qz2nof.count = node_size / 8;
  // Node 1 must exist, and 14-bit links reach no further than 0x4000 nodes. A record of 20 bytes
  // gives two nodes, its last 4 bytes ignored.
  if (g_qz2nof.count < 2 || g_qz2nof.count > QZ2NOF_MAX_NODES || heap_size < 1 ||
      static_cast<uint32_t>(heap_size) >= QZ2NOF_HEAP_LIMIT) {
    qz2nof_close(slot);
    return 0;
  }
  g_qz2nof.nodes = record_detach(rmfmt_key(slot, QZ2NOF_NODE_RECORD));
  g_qz2nof.heap = record_detach(rmfmt_key(slot, QZ2NOF_HEAP_RECORD));
  if (!g_qz2nof.nodes || !g_qz2nof.heap || pmem_size(g_qz2nof.nodes) < static_cast<size_t>(g_qz2nof.count) * 8 ||
      pmem_size(g_qz2nof.heap) < static_cast<size_t>(heap_size)) {
    qz2nof_close(slot);
    return 0;
  }
  g_qz2nof.heap_size = static_cast<uint32_t>(heap_size);
  pmem_lock(g_qz2nof.nodes);
  if (record_get_size(rmfmt_key(slot, QZ2NOF_POOL_RECORD)) > 0) {
    MemHandle pool = record_detach(rmfmt_key(slot, QZ2NOF_POOL_RECORD));
    if (!pool) {
      qz2nof_close(slot);
      return 0;
    }
    strpool_attach(&g_qz2nof.pool, pool);
  }
  if (qz2nof_heap()[0] < 2 && qz2nof_upgrade_heap() != 0) {
    qz2nof_close(slot);
    return 0;
  }
  return 1;
}

void qz2nof_close(int32_t slot) {
  // A slot other than the open one is left alone, so a stray close cannot release someone else's
  // tree.
  if (slot != g_qz2nof.slot) return;
  if (g_qz2nof.nodes) pmem_free(g_qz2nof.nodes);
  if (g_qz2nof.heap) pmem_free(g_qz2nof.heap);
  if (g_qz2nof.pool.block) strpool_free(&g_qz2nof.pool);
  g_qz2nof = Qz2nofState{};
}

void qz2nof_close_file(int32_t slot) {
  qz2nof_close(slot);
  if (rmhnd_slot(slot)) rmhnd_close_file(slot);
}

int32_t qz2nof_slot() { return g_qz2nof.slot; }
int32_t qz2nof_node_count() { return g_qz2nof.count; }
int32_t qz2nof_damaged() { return g_qz2nof.damaged ? 1 : 0; }

int32_t qz2nof_in_use(int32_t node) { return (qz2nof_word(node, 0) & 0x4000) ? 1 : 0; }

int32_t qz2nof_live_count() {
  int32_t live = 0;
  for (int32_t node = 1; node < g_qz2nof.count; ++node) live += qz2nof_in_use(node);
  return live;
}

int32_t qz2nof_first_child(int32_t node) { return qz2nof_checked_link(qz2nof_word(node, 1)); }

int32_t qz2nof_next_sibling(int32_t node) {
  // Without bit 15 the link leads to the parent, so this node is the last child.
  const uint16_t w0 = qz2nof_word(node, 0);
  return (w0 & 0x8000) ? qz2nof_checked_link(w0) : 0;
}

int32_t qz2nof_parent(int32_t node) {
  if (node <= 1 || node >= g_qz2nof.count) return 0;
  int32_t at = node;
  // Follows the sibling links to the last child, whose link is the parent. If 5 links to sibling 7
  // and 7 to parent 3, the parent of 5 is 3. A chain longer than the table has nodes must be a
  // loop.
  for (int32_t steps = 0; steps < g_qz2nof.count; ++steps) {
    const uint16_t w0 = qz2nof_word(at, 0);
    const int32_t link = qz2nof_checked_link(w0);
    if (!(w0 & 0x8000)) return link;
    if (link == 0) {
      g_qz2nof.damaged = true;
      return 0;
    }
    at = link;
  }
  g_qz2nof.damaged = true;
  return 0;
}

int32_t qz2nof_type(int32_t node) { return qz2nof_word(node, 2) & 0x000F; }

int32_t qz2nof_is_live(uint32_t node_id) {
  // Id 0x00190005 is node 5 of slot 25. Slot 0 is refused separately, because the empty state has
  // slot 0 as well.
  if (static_cast<int32_t>(node_id >> 16) != g_qz2nof.slot || g_qz2nof.slot == 0) return 0;
  const auto node = static_cast<int32_t>(node_id & 0xFFFF);
  return node >= 1 && node < g_qz2nof.count && qz2nof_in_use(node);
}

uint32_t qz2nof_offset(int32_t node) {
  if (node <= 0 || node >= g_qz2nof.count) return 0;
  return (static_cast<uint32_t>(qz2nof_word(node, 2) & 0xF000) << 4) | qz2nof_word(node, 3);
}

int32_t qz2nof_get_rect(int32_t node, int32_t rect[4]) {
  uint32_t pos = 0, length = 0;
  std::fill(rect, rect + 4, 0);
  if (!qz2nof_find(node, QZ2NOF_PROP_RECT, &pos, &length)) return 0;
  for (int32_t i = 0; i < 4; ++i) {
    // Clamping comes before the ordering below, so the raised sides stay in range: left 300 and
    // right 100 give right 300, an empty width and not a negative one.
    const auto value = static_cast<int16_t>(rmfmt_get16(qz2nof_heap() + pos + 2 * i));
    rect[i] = std::clamp<int32_t>(value, -1000, 2000);
  }
  rect[2] = std::max(rect[2], rect[0]);
  rect[3] = std::max(rect[3], rect[1]);
  return 1;
}

uint32_t qz2nof_get_field(int32_t node, uint32_t selector) {
  uint8_t bytes[QZ2NOF_FIELD_MAX] = {};
  uint32_t available = 0;
  const uint32_t source = selector >> 24;
  if (source == 0) {
    if (node > 0 && node < g_qz2nof.count) {
      std::memcpy(bytes, qz2nof_node_bytes(node), 8);
      available = 8;
    }
  } else if (source == 1) {
    const uint32_t value = qz2nof_get_response(node);
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
    available = 2;
  } else if (source == 2) {
    if (node > 0 && node < g_qz2nof.count) {
      // The whole field is read (a shorter buffer reads nothing), then at
      // most its first 10 bytes are used.
      const auto tag = static_cast<uint16_t>((selector >> 16) & 0xFF);
      const RecordKey key = rmfmt_key(g_qz2nof.slot, static_cast<uint32_t>(node));
      std::vector<uint8_t> field(fg_get_size(key, tag));
      const uint32_t length = field.empty() ? 0 : fg_get_block(key, tag, field.data(), static_cast<uint32_t>(field.size()));
      available = std::min<uint32_t>(length, QZ2NOF_FIELD_MAX);
      if (available) std::memcpy(bytes, field.data(), available);
    }
  } else {
    return 0;
  }
  // Selector 0x01000003 takes the first 4 bits of property 1: a response of 0x7234 lies as 0x72,
  // 0x34 and gives 7.
  const uint32_t first = (selector >> 8) & 0xFF;
  const uint32_t width = (selector & 0xFF) + 1;
  uint32_t value = 0;
  for (uint32_t bit = first; bit < first + std::min<uint32_t>(width, 32); ++bit) {
    const uint32_t byte = bit / 8;
    const uint32_t b = byte < available ? (bytes[byte] >> (7 - bit % 8)) & 1u : 0u;
    value = (value << 1) | b;
  }
  return value;
}

uint32_t qz2nof_get_response(int32_t node) {
  uint32_t pos = 0, length = 0;
  if (!qz2nof_find(node, QZ2NOF_PROP_RESPONSE, &pos, &length)) return 0;
  return rmfmt_get16(qz2nof_heap() + pos);
}

int32_t qz2nof_get_link_number(int32_t node) {
  uint32_t pos = 0, length = 0;
  // Nodes 1 to 6 read as unlinked whatever their entry holds; the link name follows the same rule.
  if (node <= 6 || !qz2nof_find(node, QZ2NOF_PROP_LINK, &pos, &length)) return 0;
  return rmfmt_get16(qz2nof_heap() + pos);
}

int32_t qz2nof_get_link_name(int32_t node, char* buffer, uint32_t size) {
  uint32_t pos = 0, length = 0;
  if (size == 0) return 0;
  buffer[0] = 0;
  if (node <= 6 || !g_qz2nof.pool.block || !qz2nof_find(node, QZ2NOF_PROP_LINK_NAME, &pos, &length)) return 0;
  return static_cast<int32_t>(strpool_get(&g_qz2nof.pool, rmfmt_get32(qz2nof_heap() + pos), buffer, size));
}

uint32_t qz2nof_get_stamp(int32_t node) {
  uint32_t pos = 0, length = 0;
  if (!qz2nof_find(node, QZ2NOF_PROP_STAMP, &pos, &length)) return 0;
  return rmfmt_get32(qz2nof_heap() + pos);
}

int32_t qz2nof_get_text(int32_t node, char* buffer, uint32_t size) {
  uint32_t pos = 0, length = 0;
  if (size == 0) return 0;
  buffer[0] = 0;
  if (!qz2nof_find(node, QZ2NOF_PROP_TEXT, &pos, &length)) return 0;
  const uint32_t n = std::min(length, size - 1);
  std::memcpy(buffer, qz2nof_heap() + pos, n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

ErrorCode qz2nof_set_property(int32_t node, int32_t property, const void* value, uint32_t length) {
  if (!g_qz2nof.heap || node <= 0 || node >= g_qz2nof.count || property < 0 ||
      (property > 4 && property != QZ2NOF_PROP_TEXT)) {
    return ERR_FILE_DAMAGED;
  }
  // The caller's length counts for text alone. A fixed-size property is copied at its own size, so
  // value must point to that many bytes.
  if (property == QZ2NOF_PROP_TEXT) {
    length = std::min(length, QZ2NOF_TEXT_MAX);
  } else if (value) {
    length = kQz2nofSizes[property];
  }
  uint32_t pos = 0, old_length = 0;
  // A value of the same length is overwritten without repacking. Text also needs room for its NUL,
  // since a damaged one may have run to the heap's end.
  if (value && qz2nof_find(node, property, &pos, &old_length) && old_length == length &&
      (property != QZ2NOF_PROP_TEXT || pos + length < g_qz2nof.heap_size)) {
    std::memcpy(qz2nof_heap() + pos, value, length);
    if (property == QZ2NOF_PROP_TEXT) qz2nof_heap()[pos + length] = 0;
    return 0;
  }
  // A change of length shifts the values behind it, so the entry is rebuilt as a whole.
  Qz2nofEntry entry = qz2nof_unpack(node);
  entry.present[property] = value != nullptr;
  entry.value[property].clear();
  if (value) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    entry.value[property].assign(bytes, bytes + length);
  }
  return qz2nof_store(node, qz2nof_pack(entry));
}

uint32_t qz2nof_heap_size() { return g_qz2nof.heap_size; }
uint32_t qz2nof_heap_unused() { return g_qz2nof.unused; }
