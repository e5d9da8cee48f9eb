// Writer of synthesised version-2 files for the converter's tests: a node
// table, a packed property heap, a string pool and field-group records,
// laid out as the reader's header describes, in a record store stamped with
// generation 3 (or another generation for files of other versions).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../core/rmtest_util.h"
#include "core/fgroup.h"
#include "core/strpool.h"

namespace qz2fix {

using rmtest::Bytes;

inline int32_t g_generation = 3;

// Writes (or reports) the stamp of the generation g_generation at 0.
inline ErrorCode stamp(int32_t mode, OpenFileRef file, int32_t* base, uint32_t kind, int32_t* generation) {
  *base = RMFMT_STAMP_AREA;
  *generation = g_generation;
  if ((file.handle == 0 && file.kind == 0) || mode == VERSION_MODE_CHECK) return 0;
  uint32_t version = 0;
  return version_check_stamp(mode, file, 0, &kind, &version, g_generation, generation);
}

// The properties of one node's heap entry.
struct Props {
  std::optional<std::array<int16_t, 4>> rect;
  std::optional<uint16_t> response;
  std::optional<uint16_t> link;
  std::optional<std::string> link_name;
  std::optional<uint32_t> stamp;
  std::optional<std::string> text;
};

class File {
 public:
  explicit File(uint8_t heap_version = 2) : heap_(1, heap_version) {
    nodes_.push_back({0, 0, 0, 0});
    nodes_.push_back({0x4000, 0, 6, 0});  // node 1: the root Map
    // Nodes 2 ... 6 are reserved: icons start at 7.
    for (int i = 2; i <= 6; ++i) nodes_.push_back({0, 0, 0, 0});
  }

  // A node of the type under the parent (last of its children); its index.
  int32_t add(int32_t parent, int32_t type, const Props& props = {}, uint16_t word2_flags = 0) {
    const auto n = static_cast<int32_t>(nodes_.size());
    nodes_.push_back({static_cast<uint16_t>(0x4000 | parent), 0, static_cast<uint16_t>(type | word2_flags), 0});
    if (nodes_[parent][1] == 0) {
      nodes_[parent][1] = static_cast<uint16_t>(n);
    } else {
      int32_t last = nodes_[parent][1];
      while (nodes_[last][0] & 0x8000) last = nodes_[last][0] & 0x3FFF;
      nodes_[last][0] = static_cast<uint16_t>(0xC000 | n);
    }
    set_props(n, props);
    return n;
  }

  // Appends the node's entry and points the node at it.
  void set_props(int32_t n, const Props& p) {
    if (!p.rect && !p.response && !p.link && !p.link_name && !p.stamp && !p.text) return;
    const bool v0 = heap_[0] == 0;
    uint8_t flags = 0;
    Bytes body;
    auto put16 = [&](uint16_t v) { body.push_back(static_cast<uint8_t>(v)), body.push_back(static_cast<uint8_t>(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(static_cast<uint16_t>(v)), put16(static_cast<uint16_t>(v >> 16)); };
    if (p.rect) {
      flags |= 0x01;
      for (int16_t v : *p.rect) put16(static_cast<uint16_t>(v));
    }
    if (p.response) flags |= 0x02, put16(*p.response);
    if (!v0 && p.link) flags |= 0x04, put16(*p.link);
    if (!v0 && p.link_name) flags |= 0x08, put32(pool_offset(*p.link_name));
    if (!v0 && p.stamp) flags |= 0x10, put32(*p.stamp);
    if (p.text) {
      flags |= v0 ? 0x04 : 0x80;
      body.insert(body.end(), p.text->begin(), p.text->end());
      body.push_back(0);
    }
    // An entry never crosses a 64 KB boundary.
    auto offset = static_cast<uint32_t>(heap_.size());
    const auto length = static_cast<uint32_t>(body.size() + 1);
    if ((offset >> 16) != ((offset + length - 1) >> 16)) offset = (offset + length - 1) & ~0xFFFFu;
    heap_.resize(offset, 0);
    heap_.push_back(flags);
    heap_.insert(heap_.end(), body.begin(), body.end());
    nodes_[n][2] = static_cast<uint16_t>((nodes_[n][2] & 0x0FFF) | ((offset >> 4) & 0xF000));
    nodes_[n][3] = static_cast<uint16_t>(offset);
  }

  // A field of the field-group record with the number (a node's index for
  // its bit fields, or a global table).
  void field(uint16_t record, uint16_t tag, const Bytes& value) { fields_[record][tag] = value; }
  void record(uint16_t number, const Bytes& data) { records_[number] = data; }
  void pad_heap(size_t size) { heap_.resize(size, 0); }

  std::array<uint16_t, 4>& node(int32_t n) { return nodes_[static_cast<size_t>(n)]; }
  Bytes& heap() { return heap_; }
  Bytes node_bytes() const {
    Bytes out;
    for (const auto& w : nodes_) {
      for (uint16_t v : w) out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
  }

  // Writes the store at the path through the slot (closed after).
  ErrorCode write(SpecRoot* spec, int32_t slot, uint32_t kind = version_kind("WPCR")) const {
    if (ErrorCode error = rmhnd_open_file(spec, slot, RMHND_OPEN_WRITABLE, stamp, kind, 1)) return error;
    auto put = [&](uint16_t number, const Bytes& data) {
      return rmtest::put(rmfmt_key(slot, number), std::string(data.begin(), data.end()));
    };
    ErrorCode error = put(0xFFFF, node_bytes());
    if (!error) error = put(0xFFFE, heap_);
    if (!error && !pool_.empty()) error = put(0xFDA5, pool_);
    for (const auto& [number, data] : records_) {
      if (!error) error = put(number, data);
    }
    for (const auto& [number, tags] : fields_) {
      for (const auto& [tag, value] : tags) {
        if (!error) error = fg_put_block(rmfmt_key(slot, number), tag, value.data(), static_cast<uint32_t>(value.size()));
      }
    }
    if (!error) error = rmhnd_flush(slot, 0);
    const ErrorCode closed = rmhnd_close_file(slot);
    return error ? error : closed;
  }

 private:
  uint32_t pool_offset(const std::string& text) {
    if (pool_.empty()) pool_.assign(8, 0);
    const auto offset = static_cast<uint32_t>(pool_.size());
    pool_.insert(pool_.end(), text.begin(), text.end());
    pool_.push_back(0);
    const auto used = static_cast<uint32_t>(pool_.size());
    for (int i = 0; i < 4; ++i) pool_[4 + i] = static_cast<uint8_t>(used >> (8 * i));
    return offset;
  }

  std::vector<std::array<uint16_t, 4>> nodes_;
  Bytes heap_;
  Bytes pool_;
  std::map<uint16_t, Bytes> records_;
  std::map<uint16_t, std::map<uint16_t, Bytes>> fields_;
};

}  // namespace qz2fix
