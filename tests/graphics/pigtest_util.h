// Shared helpers of the display-list tests: lists as byte strings, a write
// stream with its two states, pictures made in code, and the opcodes of a
// list read by the test's own reading of the size rule.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/dib.h"
#include "graphics/pigapi.h"
#include "graphics/pigfmt.h"
#include "graphics/pigstrm.h"
#include "platform/pdibtest_util.h"
#include "platform/pmem.h"

namespace pigtest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(MemHandle h) {
  PmemLock lock(h);
  return lock ? Bytes(lock.data(), lock.data() + pmem_size(h)) : Bytes{};
}

// The list with an i32 set, checked against its size.
inline Bytes with32(Bytes b, size_t at, int32_t value) {
  for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  return b;
}

inline MemHandle handle_of(const Bytes& bytes) {
  MemHandle h = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE);
  if (!bytes.empty()) std::memcpy(pmem_address(h), bytes.data(), bytes.size());
  return h;
}

// A list handle freed at the end of the scope.
class List {
 public:
  explicit List(MemHandle h) : h_(h) {}
  explicit List(const Bytes& bytes) : h_(handle_of(bytes)) {}
  ~List() {
    if (h_) pmem_free(h_);
  }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  operator MemHandle() const { return h_; }
  Bytes bytes() const { return bytes_of(h_); }

 private:
  MemHandle h_;
};

// A write stream with its states at the defaults.
struct Writer {
  PigDrawState current{};
  PigDrawState pending{};
  PigStream stream{};
  int32_t created = 0;

  explicit Writer(int32_t file = 0) {
    pigstrm_init_state(&current);
    pigstrm_init_state(&pending);
    stream.current = &current;
    stream.pending = &pending;
    created = pigstrm_create(file, &stream, 512, 512);
  }
  PigStream* operator->() { return &stream; }
  operator PigStream*() { return &stream; }
  // Closes the stream; the list's bytes (empty when no list was made).
  Bytes close() {
    MemHandle list = pigstrm_close(&stream, nullptr);
    Bytes bytes = list ? bytes_of(list) : Bytes{};
    if (list) pmem_free(list);
    return bytes;
  }
};

// The opcodes after the header, each element's length read as the format
// says.
inline std::vector<int> opcodes(const Bytes& list) {
  std::vector<int> out;
  size_t at = PIG_HEADER_SIZE;
  while (at + 2 <= list.size()) {
    uint16_t op = static_cast<uint16_t>(pigfmt_get16(list.data() + at));
    int32_t entry = pigfmt_size_entry(op);
    int64_t length = op > PIG_MAX_OPCODE || entry <= 0 ? pigfmt_get32(list.data() + at + 2) : entry;
    out.push_back(op);
    if (length <= 0) break;
    at += static_cast<size_t>(length);
  }
  return out;
}

// The offset of the n-th element with the opcode (0 first), or 0.
inline size_t find(const Bytes& list, int opcode, int n = 0) {
  size_t at = PIG_HEADER_SIZE;
  while (at + 2 <= list.size()) {
    uint16_t op = static_cast<uint16_t>(pigfmt_get16(list.data() + at));
    if (op == opcode && n-- == 0) return at;
    int32_t entry = pigfmt_size_entry(op);
    int64_t length = op > PIG_MAX_OPCODE || entry <= 0 ? pigfmt_get32(list.data() + at + 2) : entry;
    if (length <= 0) break;
    at += static_cast<size_t>(length);
  }
  return 0;
}

// A bottom-up picture of the size and depth; pixel bytes from the seed, a
// grey colour table of `colors` entries (entry 0 white).
inline PackedDib picture(int32_t width, int32_t height, uint16_t bits, int32_t colors, uint32_t used,
                         uint8_t seed = 1) {
  PDibHeader h = pdibtest::header(width, height, bits, 0, used);
  size_t bytes = static_cast<size_t>(pdib_row_stride(width, bits)) * static_cast<size_t>(height);
  Bytes out(40 + 4 * static_cast<size_t>(colors) + bytes);
  pdib_write_header(h, out);
  for (int32_t i = 0; i < colors; ++i) {
    uint8_t v = static_cast<uint8_t>(255 - i);
    out[40 + 4 * i] = out[41 + 4 * i] = out[42 + 4 * i] = v;
  }
  for (size_t i = 0; i < bytes; ++i) out[40 + 4 * static_cast<size_t>(colors) + i] = static_cast<uint8_t>((i * 7 + seed) % 5);
  return handle_of(out);
}

// Writes a list in either byte order: big-endian with rectangles as top,
// left, bottom, right and points as y, x (the other platform), or
// little-endian in this platform's order.
struct Builder {
  explicit Builder(bool big_endian) : big(big_endian) {
    begin(0);
    text("PIG");
    text("MAC");
    text("001");
    u32(0);  // count, set by finish
    u32(0);  // size, set by finish
    raw({0xDE, 0xAD, 0xBE, 0xEF});  // the reserved word: never swapped
    rect(1, 2, 300, 400);
    rect(1, 2, 300, 400);
  }
  void raw(const Bytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }
  void text(const char* t) { raw({static_cast<uint8_t>(t[0]), static_cast<uint8_t>(t[1]), static_cast<uint8_t>(t[2]), 0}); }
  void u16(int32_t v) {
    uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
    raw(big ? Bytes{hi, lo} : Bytes{lo, hi});
  }
  void u32(int32_t v) {
    Bytes x(4);
    for (int i = 0; i < 4; ++i) x[static_cast<size_t>(big ? 3 - i : i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    raw(x);
  }
  void put32_at(size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(big ? 3 - i : i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  }
  void rect(int32_t l, int32_t t, int32_t r, int32_t bo) {
    if (big) {
      u16(t), u16(l), u16(bo), u16(r);
    } else {
      u16(l), u16(t), u16(r), u16(bo);
    }
  }
  void point(int32_t x, int32_t y) { big ? (u16(y), u16(x)) : (u16(x), u16(y)); }
  void begin(int32_t op) {
    start = b.size();
    u16(op);
    ++count;
  }
  void begin_variable(int32_t op) {
    begin(op);
    u32(0);
  }
  void end_variable() { put32_at(start + 2, static_cast<int32_t>(b.size() - start)); }
  // A 40-byte picture header.
  void picture_header(int32_t width, int32_t height, int32_t bits, int32_t used) {
    u32(40), u32(width), u32(height), u16(1), u16(bits), u32(0), u32(0), u32(2835), u32(2835), u32(used), u32(used);
  }
  Bytes finish() {
    put32_at(14, count);
    put32_at(18, static_cast<int32_t>(b.size()));
    return b;
  }

  bool big;
  Bytes b;
  size_t start = 0;
  int32_t count = 0;
};

// A list holding every element the conversion changes, with the stored
// bitmap's record number.
inline Bytes every_element(bool big, uint16_t record) {
  Builder l(big);
  l.begin(35), l.u16(3), l.u16(4);
  l.begin_variable(7), l.u16(0x1234), l.raw({1, 2, 3}), l.end_variable();
  l.begin_variable(86), l.u32(2), l.raw({1, 2, 3, 0, 4, 5, 6, 0}), l.end_variable();
  l.begin_variable(84), l.u32(2), l.u32(77), l.raw({9, 8}), l.end_variable();
  l.begin(113), l.rect(10, 20, 30, 40);
  l.begin(117), l.point(7, 5), l.point(-2, 300);
  l.begin(125), l.rect(-10, -20, 30, 40);
  l.begin(129), l.rect(0, 0, 50, 60), l.u16(5), l.u16(6);
  l.begin(133), l.rect(0, 0, 50, 60), l.point(1, 2), l.point(3, 4);
  l.begin(137), l.rect(0, 0, 50, 60), l.point(5, 6), l.point(7, 8);
  l.begin_variable(141), l.rect(0, 0, 9, 9), l.u16(2), l.point(1, 2), l.point(3, 4), l.end_variable();
  l.begin_variable(141), l.rect(0, 0, 9, 9), l.u16(0), l.end_variable();
  // Inline bitmap: a 1-bit mask (header, 2 colours, 4 bytes of bits), then
  // the image's header and its 8 bytes.
  l.begin_variable(101), l.u32(52), l.rect(0, 0, 4, 2), l.rect(5, 6, 9, 8), l.u16(1), l.u16(1), l.u32(24), l.u32(72);
  l.raw(Bytes(20, 0));
  l.picture_header(4, 2, 1, 2), l.raw({0, 0, 0, 0, 255, 255, 255, 0}), l.raw({0x80, 0, 0, 0});
  l.picture_header(4, 2, 8, 2), l.raw({0, 1, 1, 0, 1, 0, 0, 1});
  l.end_variable();
  // Stored bitmap with an inline hit mask.
  l.begin_variable(96), l.u32(0), l.u32(record), l.rect(0, 0, 4, 2), l.rect(10, 10, 14, 12), l.rect(0, 0, 4, 2);
  l.u16(1), l.u16(1), l.u32(-1), l.u32(0), l.u32(20), l.raw(Bytes(20, 0));
  l.picture_header(2, 1, 1, 2), l.raw({0, 0, 0, 0, 255, 255, 255, 0}), l.raw({0xC0, 0, 0, 0});
  l.end_variable();
  l.begin(200), l.u32(8), l.raw({1, 2});  // above the largest opcode: stepped over
  return l.finish();
}

// The stored bitmap's record: the image's header and bits.
inline Bytes bitmap_record(bool big) {
  Builder r(big);
  r.b.clear();
  r.picture_header(4, 2, 8, 2);
  r.raw({0, 1, 1, 0, 1, 0, 0, 1});
  return r.b;
}

}  // namespace pigtest
