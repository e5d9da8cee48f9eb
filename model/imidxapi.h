// Word sets: compact sets of 32-bit word keys, stored as byte strings in the
// word-index items of icons. A builder collects keys in a bitmap; finishing
// writes the stored form:
//
//   0  u16  total length of the item (0: empty set, 3 bytes in all)
//   2  u8   bit 7: bitmap form; bits 0-6: bits 16-22 of the key count n
//   3  u8   bits 8-15 of n
//   4  u8   bits 0-7 of n
//   5  ...  bit area, bit 0 the most significant bit of byte 5
//
// Bitmap form: the 62503-byte bitmap of key mod 500009 and a spare byte.
// Coded form: Q bucket-occupancy bits, the key count of each occupied
// bucket in unary ((count - 1) ones, a zero), then each key's remainder
// within its bucket in 33 bits (lowest bit, then bits 31..0). The coded
// form covers keys below Q × M only, so it is written only while that
// covers every key (fewer than 590 keys); larger sets take the bitmap form.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t IMIDX_MODULUS = 500009;                          // keys enter a set mod this prime
constexpr uint32_t IMIDX_BITMAP_BYTES = 62503;  // stored size: one byte more than the 500009 bits need
constexpr uint32_t IMIDX_HEADER_BYTES = 5;                          // length word and three bytes of n
constexpr uint32_t IMIDX_BITMAP_SET_BYTES = IMIDX_HEADER_BYTES + IMIDX_BITMAP_BYTES + 1;  // 62509
constexpr uint32_t IMIDX_REMAINDER_BITS = 33;

// Result codes.
constexpr int IMIDX_OK = 0;
constexpr int IMIDX_PRESENT = 1;
constexpr int IMIDX_ABSENT = 2;
constexpr int IMIDX_NO_MEMORY = 3;

using ImidxAllocate = void* (*)(size_t bytes);
using ImidxFree = void (*)(void* block);

struct WordSetBuilder {
  ImidxAllocate allocate;
  ImidxFree release;
  uint8_t* bitmap;  // allocated with the first key, zero-filled
  uint32_t count;   // distinct keys (mod the modulus)
  uint32_t smallest;
};

struct WordSetParams {
  uint32_t bucket_width;  // M
  uint32_t buckets;       // Q
  uint32_t coded_bits;    // T
  uint32_t coded_bytes;   // S: header bytes after the length word and the coded area
  bool bitmap_form;
};

WordSetParams imidx_params(uint32_t n);

WordSetBuilder* imidx_new_set(ImidxAllocate allocate, ImidxFree release);
int imidx_add_word(WordSetBuilder* builder, const char* word);
int imidx_add_key(WordSetBuilder* builder, uint32_t key);
// Writes the stored form (a block from the builder's allocate callback) and
// its length word, and destroys the builder.
int imidx_finish_set(WordSetBuilder* builder, uint8_t** out_set, uint16_t* out_length);
uint16_t imidx_set_size(const uint8_t* set);
uint32_t imidx_word_key(const char* word);
int imidx_contains_word(const uint8_t* set, const char* word);
int imidx_contains_key(const uint8_t* set, uint32_t key);
// True when a set read from a record of `available` bytes is whole and of a
// length its header allows; only such sets may be given to the lookups.
bool imidx_check_set(const uint8_t* set, size_t available);
