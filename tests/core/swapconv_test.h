// Building a stored structure twice, as the other platform writes it
// (big-endian, bit fields from the top bit) and as this platform reads it,
// so that a conversion can be checked against the second form.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace swaptest {

using Bytes = std::vector<uint8_t>;

struct Twin {
  Bytes be;  // the other platform's bytes
  Bytes le;  // this platform's bytes

  size_t size() const { return le.size(); }
  void byte(uint8_t b) {
    be.push_back(b);
    le.push_back(b);
  }
  void u16(uint32_t v) {
    be.insert(be.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    le.insert(le.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
  void u32(uint32_t v) {
    for (int i = 3; i >= 0; --i) be.push_back(static_cast<uint8_t>(v >> (8 * i)));
    for (int i = 0; i < 4; ++i) le.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void real(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 7; i >= 0; --i) be.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    for (int i = 0; i < 8; ++i) le.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  // A 32-bit word of bit fields (width, value) in declaration order: the
  // other platform packs them from the top bit, this one from bit 0.
  void bits(const std::vector<std::pair<int, uint32_t>>& fields) {
    uint32_t top = 0, bottom = 0;
    int used = 0;
    for (auto [width, value] : fields) {
      uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
      top |= (value & mask) << (32 - used - width);
      bottom |= (value & mask) << used;
      used += width;
    }
    for (int i = 3; i >= 0; --i) be.push_back(static_cast<uint8_t>(top >> (8 * i)));
    for (int i = 0; i < 4; ++i) le.push_back(static_cast<uint8_t>(bottom >> (8 * i)));
  }
  void pad_to(size_t n) {
    while (size() < n) byte(0);
  }
  void pad_even() { pad_to((size() + 1) & ~size_t{1}); }
  void append(const Twin& other) {
    be.insert(be.end(), other.be.begin(), other.be.end());
    le.insert(le.end(), other.le.begin(), other.le.end());
  }
};

// Word 0 and the links of a node record.
inline void node_head(Twin* t, uint32_t title, int calc, int erase, int response, int type, uint16_t parent, uint16_t next,
               uint16_t child) {
  t->bits({{20, title & 0xFFFFF}, {1, static_cast<uint32_t>(calc)}, {1, static_cast<uint32_t>(erase)},
           {2, title >> 20}, {4, static_cast<uint32_t>(response)}, {4, static_cast<uint32_t>(type)}});
  t->u16(parent);
  t->u16(next);
  t->u16(child);
}

// A node chunk of 256 slots from records by slot.
inline Twin node_chunk(const std::vector<std::pair<int, Twin>>& records) {
  Twin table, body;
  size_t at = 514;
  size_t next = 0;
  for (int slot = 0; slot <= 256; ++slot) {
    while (next < records.size() && records[next].first < slot) {
      body.append(records[next].second);
      body.pad_even();
      at = 514 + body.size();
      ++next;
    }
    table.u16(static_cast<uint32_t>(at));
  }
  table.append(body);
  return table;
}

// Two stored motion-path points. The other platform keeps (y, x) as one
// 32-bit word, so the word reversed reads as (x, y) here.
inline Twin motion_path() {
  Twin p;
  for (uint32_t i = 0; i < 2; ++i) {
    p.u32((20 + i) << 16 | (10 + i));  // y, x
    p.u16(i);                          // kind
    p.u16(1);                          // straight
    p.u32(0x00012345 + i);             // tangent
    p.u32(0x00023456);                 // chord
    p.u32(300u << 16 | 200u);          // centre y, x
    p.u16(50);                         // radius
    p.u32(0xFFFF0001);                 // start angle
    p.u32(0x00030000);                 // sweep
    p.u16(77 + i);                     // segment length
  }
  return p;
}

// A property list from (tag, value) entries.
inline Twin plist(const std::vector<std::pair<uint16_t, Twin>>& entries) {
  Twin list;
  for (const auto& [tag, value] : entries) {
    list.u16(tag);
    list.u16(static_cast<uint32_t>(value.size()));
    list.append(value);
    list.pad_even();
  }
  list.u16(0);
  return list;
}

// A property chunk whose slot 0 holds the list (the other slots empty).
inline Twin prop_chunk(const Twin& list) {
  Twin chunk;
  chunk.u32(1028);
  for (int s = 1; s <= 256; ++s) chunk.u32(static_cast<uint32_t>(1028 + list.size()));
  chunk.append(list);
  return chunk;
}

inline Twin values(std::initializer_list<uint32_t> u16s, std::initializer_list<uint32_t> u32s = {}) {
  Twin t;
  for (uint32_t v : u16s) t.u16(v);
  for (uint32_t v : u32s) t.u32(v);
  return t;
}

// A custom button style: the header, then eight states whose rectangle
// and offset are stored as 32-bit words of two i16 in the other order.
inline Twin button_style(uint16_t graphic = 0, uint16_t sound = 0, uint8_t flags = 0) {
  Twin s;
  s.byte(flags);
  s.byte(8);
  s.u16(60);  // width
  s.u16(20);  // height
  s.u16(graphic);
  s.u16(sound);
  for (uint32_t i = 0; i < 8; ++i) {
    for (uint32_t b : {2u, i, 1u, 0u}) s.byte(static_cast<uint8_t>(b));
    s.u32(3u << 16 | 4u);     // top, left -> left 4, top 3
    s.u32(13u << 16 | 54u);   // bottom, right
    s.u32((i + 1) << 16 | 2); // y, x
    s.u16(1);                 // label style
  }
  return s;
}

inline Twin button_info() {
  Twin s;
  s.byte(1);
  s.byte(0);
  s.u16(3);
  for (char c : std::string("Round")) s.byte(static_cast<uint8_t>(c));
  s.pad_to(84);
  s.u32(0x01020304);
  for (uint32_t i = 0; i < 8; ++i) {
    s.byte(0);
    s.byte(0);
    s.u16(60);
    s.u16(20);
    s.u32(0xA0B0C0D0 + i);
  }
  return s;
}

// A property chunk of 256 slots from lists by slot.
inline Twin prop_chunk_of(const std::vector<std::pair<int, Twin>>& lists) {
  Twin table, body;
  size_t next = 0;
  for (int slot = 0; slot <= 256; ++slot) {
    while (next < lists.size() && lists[next].first < slot) body.append(lists[next++].second);
    table.u32(static_cast<uint32_t>(1028 + body.size()));
  }
  table.append(body);
  return table;
}

}  // namespace swaptest
