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
#include "platform/pmem.h"

namespace pigtest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(MemHandle h) {
  PmemLock lock(h);
  return lock ? Bytes(lock.data(), lock.data() + pmem_size(h)) : Bytes{};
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
  PDibHeader h{};
  h.size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bit_count = bits;
  h.clr_used = used;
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

}  // namespace pigtest
