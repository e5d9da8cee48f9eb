// Short byte fills and copies for the pixel loops (run-length decoding,
// pattern rows): they write exactly the bytes asked for, never one past,
// with a word store or two instead of a library call for the short lengths
// that dominate those loops. Words go through memcpy, so no pointer is ever
// read or written at a misaligned type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A byte repeated over every byte of a word.
constexpr uint64_t PFILL_BYTES64 = 0x0101010101010101ull;

inline void pfill_store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The first and the last sizeof(T) bytes of n (sizeof(T) <= n <= 2 x
// sizeof(T)): two stores that overlap when n is short of twice the word.
template <typename T>
inline void pfill_ends(uint8_t* p, T w, size_t n) {
  std::memcpy(p, &w, sizeof w);
  std::memcpy(p + n - sizeof w, &w, sizeof w);
}
// The same for a copy; both words are read before either is written.
template <typename T>
inline void pfill_copy_ends(uint8_t* p, const uint8_t* src, size_t n) {
  T a, b;
  std::memcpy(&a, src, sizeof a);
  std::memcpy(&b, src + n - sizeof b, sizeof b);
  std::memcpy(p, &a, sizeof a);
  std::memcpy(p + n - sizeof b, &b, sizeof b);
}

// n bytes of v at p. Lengths up to 32 take overlapping stores of the widest
// word that fits, so that no byte past p + n is touched.
inline void pfill_bytes(uint8_t* p, uint8_t v, size_t n) {
  if (n >= 8) {
    uint64_t w = PFILL_BYTES64 * v;
    if (n > 32) {
      size_t k = 0;
      for (; k + 16 < n; k += 16) {
        pfill_store64(p + k, w);
        pfill_store64(p + k + 8, w);
      }
      if (k + 8 < n) pfill_store64(p + k, w);
      pfill_store64(p + n - 8, w);
      return;
    }
    if (n > 16) {
      pfill_ends<uint64_t>(p, w, 16);
      pfill_ends<uint64_t>(p + n - 16, w, 16);
      return;
    }
    pfill_ends<uint64_t>(p, w, n);
    return;
  }
  if (n >= 4) {
    pfill_ends<uint32_t>(p, 0x01010101u * v, n);
  } else if (n >= 2) {
    pfill_ends<uint16_t>(p, static_cast<uint16_t>(0x0101u * v), n);
  } else if (n) {
    *p = v;
  }
}

// n bytes from src to p (not overlapping). Up to 16 bytes by word loads and
// stores that overlap inside the range; longer ones by memcpy.
inline void pfill_copy(uint8_t* p, const uint8_t* src, size_t n) {
  if (n > 16) {
    std::memcpy(p, src, n);
  } else if (n >= 8) {
    pfill_copy_ends<uint64_t>(p, src, n);
  } else if (n >= 4) {
    pfill_copy_ends<uint32_t>(p, src, n);
  } else if (n >= 2) {
    pfill_copy_ends<uint16_t>(p, src, n);
  } else if (n) {
    *p = *src;
  }
}

// n bytes of v at p where the first `room` bytes from p (room >= n) may all
// be written: the caller writes the bytes past n over again before anyone
// reads them. A short run then takes one or two whole words instead of the
// exact lengths' stores.
inline void pfill_bytes_over(uint8_t* p, uint8_t v, size_t n, size_t room) {
  const uint64_t w = PFILL_BYTES64 * v;
  if (n <= 8 && room >= 8) {
    pfill_store64(p, w);
  } else if (n <= 16 && room >= 16) {
    pfill_store64(p, w);
    pfill_store64(p + 8, w);
  } else {
    pfill_bytes(p, v, n);
  }
}

// n bytes from src to p (not overlapping) where `room` bytes from p may be
// written (as for pfill_bytes_over) and `readable` bytes from src may be
// read: a block of up to 16 bytes is copied as two whole words.
inline void pfill_copy_over(uint8_t* p, const uint8_t* src, size_t n, size_t room, size_t readable) {
  if (n <= 16 && room >= 16 && readable >= 16) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + 8, 8);
    pfill_store64(p, a);
    pfill_store64(p + 8, b);
  } else {
    pfill_copy(p, src, n);
  }
}
