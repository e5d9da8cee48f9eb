// Packed styled-text blocks built field by field for the tests, in either
// byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/edpack.h"

namespace edpacktest {

using Bytes = std::vector<uint8_t>;

// The table entries are written field by field in the order declared here, so a Span or a Line
// takes 8 bytes and a Run 10.
struct Span {
  int16_t first, offset, style, flags;
};
struct Line {
  int16_t first, top, x, baseline;
};
struct Run {
  int16_t first, end;
  int32_t value;
  uint8_t kind;
};

// A version-9 block; fields written big-endian when big is set.
struct Block {
  bool big = false;
  Rect display{10, 20, 110, 60};
  Rect layout{10, 20, 110, 32000};
  int16_t line_spacing = 0x7000;
  int16_t draw_mode = 4;
  uint32_t background = 0xFFFFFF;
  int16_t frame_kind = 1;
  int16_t bottom_space = 0, has_scroll_bar = 0, scroll_position = 0, scrolling = 0;
  std::vector<Span> spans{{0, 0, 2, 0}};
  std::vector<Line> lines;
  std::vector<Run> runs;
  // Copied into the block as it stands, so a test that sets big must supply these bytes in that
  // order itself.
  Bytes styles;
  std::string text = "Hello";

  // Writes the low width bytes of v at offset at. A vector that is too short grows with zeros
  // first, so writing at b.size() appends. The value 0x1234 in two bytes becomes 12 34 when big is
  // set and 34 12 when it is not.
  static void put(Bytes& b, size_t at, uint32_t v, int width, bool big) {
    if (b.size() < at + width) b.resize(at + width, 0);
    for (int i = 0; i < width; ++i) b[at + (big ? width - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  void p16(Bytes& b, size_t at, int32_t v) const { put(b, at, static_cast<uint32_t>(v), 2, big); }
  void p32(Bytes& b, size_t at, int64_t v) const { put(b, at, static_cast<uint32_t>(v), 4, big); }

  // Reserves the header, then appends spans, lines, runs, styles and text, filling in each length
  // once its section is complete. The header holds lengths but no offsets, so a section is found
  // by adding up those before it and their order must stay.
  Bytes bytes() const {
    Bytes b(EDPACK_HEADER_SIZE, 0);
    p32(b, 0, EDPACK_VERSION);
    // The other platform stores top, left, bottom, right.
    for (auto [at, r] : {std::pair{4, display}, std::pair{12, layout}}) {
      // With big set the default display rectangle is stored as 20, 10, 60, 110 instead of 10, 20,
      // 110, 60.
      p16(b, at, big ? r.top : r.left), p16(b, at + 2, big ? r.left : r.top);
      p16(b, at + 4, big ? r.bottom : r.right), p16(b, at + 6, big ? r.right : r.bottom);
    }
    p16(b, 22, line_spacing), p16(b, 24, draw_mode), p32(b, 42, background), p16(b, 48, frame_kind);
    p16(b, 50, bottom_space), p16(b, 52, has_scroll_bar), p16(b, 54, scroll_position), p16(b, 56, scrolling);
    p16(b, b.size(), 8);
    for (const Span& s : spans) {
      // Taken once per entry, because b.size() moves with the first field written.
      const size_t at = b.size();
      p16(b, at, s.first), p16(b, at + 2, s.offset), p16(b, at + 4, s.style), p16(b, at + 6, s.flags);
    }
    // The length includes the 16-bit 8 in front of the entries, so the single default span gives 2
    // + 8 = 10.
    p32(b, 26, 2 + 8 * static_cast<int64_t>(spans.size()));
    for (const Line& l : lines) {
      const size_t at = b.size();
      p16(b, at, l.first), p16(b, at + 2, l.top), p16(b, at + 4, l.x), p16(b, at + 6, l.baseline);
    }
    p32(b, 60, 8 * static_cast<int64_t>(lines.size()));
    for (const Run& r : runs) {
      const size_t at = b.size();
      p16(b, at, r.first), p16(b, at + 2, r.end);
      // A value of kind 3 stays little-endian even in a big-endian block: 1 is 01 00 00 00 in
      // both.
      if (r.kind == 3) put(b, at + 4, static_cast<uint32_t>(r.value), 4, false);
      else p32(b, at + 4, r.value);
      b.resize(at + 10, 0);
      b[at + 8] = r.kind;
    }
    p32(b, 64, 10 * static_cast<int64_t>(runs.size()));
    b.insert(b.end(), styles.begin(), styles.end());
    p32(b, 68, static_cast<int64_t>(styles.size()));
    b.insert(b.end(), text.begin(), text.end());
    // Counts the text alone; the byte that may follow to make the block's size even is left out.
    p32(b, 38, static_cast<int64_t>(text.size()));
    if (b.size() % 2) b.push_back(0);
    return b;
  }
};

// A block of version 0 to 6 (little-endian).
struct OldBlock {
  // Indexes kHeaderEnd, so it must be from 0 to 6.
  int32_t version = 6;
  Rect display{10, 20, 110, 60};
  Rect layout{10, 20, 110, 32000};
  int16_t alignment = 0;
  int16_t line_spacing = 0x7000;
  int16_t draw_mode = 1;
  uint32_t background = 0xFF00FF;
  int16_t first_indent = 0;
  int16_t frame_kind = 1;
  int16_t bottom_space = 0, scroll_flag = 0, scroll_position = 0;
  struct Style {
    uint16_t first;
    uint32_t number_format = 0;
    uint32_t colour = 0;
    std::string face;
    int16_t height = 0;
    int16_t bits = 0;
  };
  std::vector<Style> styles;
  std::vector<int16_t> tabs;
  struct Place {
    uint16_t position;
    int16_t length;
    int16_t slot;
    Style style;
    int16_t own_style;
  };
  std::vector<Place> places;
  std::string text = "Hello";

  static void p16(Bytes& b, size_t at, int32_t v) { Block::put(b, at, static_cast<uint32_t>(v), 2, false); }
  static void p32(Bytes& b, size_t at, int64_t v) { Block::put(b, at, static_cast<uint32_t>(v), 4, false); }
  // Header size by version. Version 0 ends after the text length at 38, hence 42; version 1 adds
  // four bytes of background for 46, and so on. The two bytes version 6 adds are left zero.
  static constexpr int32_t kHeaderEnd[] = {42, 46, 48, 50, 56, 58, 60};

  // Fills a 58-byte record at any offset. The resize never shrinks b, so the same code appends a
  // style and fills one inside a place already allocated.
  static void style_record(Bytes& b, size_t at, const Style& s) {
    b.resize(std::max(b.size(), at + 58), 0);
    p16(b, at, s.first), p32(b, at + 4, s.number_format), p32(b, at + 8, s.colour);
    p16(b, at + 12, s.height), p16(b, at + 14, s.bits);
    // At most 37 characters are copied, which leaves the record's last byte, 57, as a terminating
    // zero.
    for (size_t i = 0; i < s.face.size() && i < 37; ++i) b[at + 20 + i] = static_cast<uint8_t>(s.face[i]);
  }

  Bytes bytes() const {
    Bytes b(static_cast<size_t>(kHeaderEnd[version]), 0);
    p32(b, 0, version);
    for (auto [at, r] : {std::pair{4, display}, std::pair{12, layout}}) {
      p16(b, at, r.left), p16(b, at + 2, r.top), p16(b, at + 4, r.right), p16(b, at + 6, r.bottom);
    }
    p16(b, 20, alignment), p16(b, 22, line_spacing), p16(b, 24, draw_mode);
    // Each field is written only if the version's header reaches it. Otherwise put would lengthen
    // the header and push every section after it out of place.
    if (version >= 1) p32(b, 42, background);
    if (version >= 2) p16(b, 46, first_indent);
    if (version >= 3) p16(b, 48, frame_kind);
    if (version >= 4) p16(b, 50, bottom_space), p16(b, 52, scroll_flag), p16(b, 54, scroll_position);
    if (version >= 5) p16(b, 56, scroll_flag);
    for (const Style& s : styles) style_record(b, b.size(), s);
    p32(b, 26, 58 * static_cast<int64_t>(styles.size()));
    for (int16_t t : tabs) p16(b, b.size(), t);
    p32(b, 30, 2 * static_cast<int64_t>(tabs.size()));
    for (const Place& p : places) {
      const size_t at = b.size();
      // A place is 12 bytes of its own, a 58-byte style and a final 16-bit field, 72 in all; bytes
      // 6 to 11 stay zero.
      b.resize(at + 72, 0);
      p16(b, at, p.position), p16(b, at + 2, p.length), p16(b, at + 4, p.slot);
      style_record(b, at + 12, p.style);
      p16(b, at + 70, p.own_style);
    }
    p32(b, 34, 72 * static_cast<int64_t>(places.size()));
    b.insert(b.end(), text.begin(), text.end());
    p32(b, 38, static_cast<int64_t>(text.size()));
    return b;
  }
};

}  // namespace edpacktest
