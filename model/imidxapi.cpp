// Word-set engine: Pearson-hashed word keys, the bitmap builder and the
// two stored forms with their lookups.
#include "model/imidxapi.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Hashes words to 32-bit keys, reduces each key modulo IMIDX_MODULUS and stores the distinct
// residues as a set that can be queried without unpacking. A builder collects residues in a
// bitmap; finishing it consumes the builder and writes either that bitmap or a smaller bucketed
// coding. Writer, checker and lookup all derive the coded layout from the key count through
// imidx_params, so its arithmetic is part of the stored format. So is this table: changing an
// entry makes words in stored sets unfindable.
constexpr uint8_t kPermutation[256] = {
    53,  189, 142, 47,  149, 235, 126, 245, 174, 110, 37,  201, 109, 31,  78,  135, 51,  75,  98,  1,   186, 231,
    15,  160, 251, 18,  240, 210, 91,  250, 24,  73,  45,  125, 182, 154, 83,  11,  212, 29,  214, 95,  216, 124,
    64,  139, 136, 207, 34,  108, 85,  187, 61,  242, 225, 132, 163, 23,  74,  167, 196, 177, 157, 224, 62,  90,
    176, 236, 194, 26,  156, 145, 158, 113, 147, 2,   141, 244, 159, 161, 243, 87,  138, 81,  184, 140, 252, 228,
    60,  123, 185, 56,  188, 66,  222, 129, 144, 120, 198, 25,  217, 104, 69,  44,  200, 130, 94,  206, 170, 230,
    9,   227, 239, 169, 211, 164, 168, 173, 162, 70,  14,  105, 119, 146, 63,  46,  183, 150, 50,  97,  233, 134,
    40,  54,  107, 30,  180, 59,  106, 143, 49,  39,  67,  131, 203, 229, 191, 153, 79,  86,  8,   215, 117, 192,
    41,  55,  89,  101, 10,  248, 121, 77,  103, 5,   71,  221, 181, 165, 190, 76,  22,  4,   0,   226, 193, 88,
    84,  72,  58,  223, 17,  36,  35,  92,  213, 6,   205, 148, 199, 202, 16,  237, 82,  12,  52,  115, 171, 209,
    80,  33,  241, 238, 116, 100, 57,  68,  43,  155, 249, 65,  255, 178, 114, 38,  3,   7,   28,  19,  179, 197,
    208, 93,  253, 20,  172, 152, 111, 204, 99,  220, 32,  195, 48,  128, 218, 166, 137, 127, 96,  133, 13,  234,
    42,  175, 102, 27,  247, 21,  232, 254, 112, 151, 118, 219, 246, 122};

// Bits are numbered from the high end of each byte: bit 10 is mask 0x20 of byte 1. set_bit must
// use the same order.
bool bit_at(const uint8_t* area, uint32_t bit) { return (area[bit >> 3] >> (7 - (bit & 7))) & 1; }

void set_bit(uint8_t* area, uint32_t bit) { area[bit >> 3] = static_cast<uint8_t>(area[bit >> 3] | (0x80 >> (bit & 7))); }

// The count is 23 bits, high byte first, unlike the low-byte-first length before it. The top bit
// of byte 2 is the form flag and is masked off: 81 02 03 gives 0x010203.
uint32_t header_count(const uint8_t* set) {
  return (static_cast<uint32_t>(set[2] & 0x7F) << 16) | (static_cast<uint32_t>(set[3]) << 8) | set[4];
}

// Bit reader over a coded area that never reads past `limit` bits.
struct BitReader {
  const uint8_t* area;
  uint32_t limit;
  uint32_t at;
  bool failed = false;
  bool read() {
    // Reading past the limit yields 0 and leaves failed set, so loops that run while bits are 1
    // still end; callers must test failed afterwards.
    if (at >= limit) {
      failed = true;
      return false;
    }
    return bit_at(area, at++);
  }
};

}  // namespace

// For n keys, the range is cut into about M/n buckets. With M = 1000 and n = 10, the width is
// ceil(69.3) = 70 and there are 100 buckets. Zero keys give all-zero parameters, so callers must
// not divide by bucket_width then.
WordSetParams imidx_params(uint32_t n) {
  WordSetParams p{};
  if (n == 0) return p;
  p.bucket_width = static_cast<uint32_t>(std::ceil(std::log(2.0) * IMIDX_MODULUS / n));
  p.buckets = (IMIDX_MODULUS + n - 1) / n;
  // One flag per bucket, one count bit per key and one remainder per key, summed in 64 bits so a
  // large n cannot wrap to a small size.
  uint64_t t = static_cast<uint64_t>(n) * (IMIDX_REMAINDER_BITS + 1) + p.buckets;
  p.coded_bits = t > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(t);
  p.coded_bytes = p.coded_bits / 8 + 3 + (p.coded_bits % 8 != 0 ? 1 : 0);
  // The coded form stores only keys below Q × M; when that misses part of
  // the key range the bitmap form keeps every key.
  uint64_t covered = static_cast<uint64_t>(p.buckets) * p.bucket_width;
  p.bitmap_form = p.coded_bits >= IMIDX_MODULUS || covered < IMIDX_MODULUS;
  return p;
}

// Runs the hash four times with seeds differing by i, one key byte per pass, lowest first. "a"
// (0x61) gives bytes 54 57 56 51, so 0x51565754. Case is not folded, so stored and queried words
// must be normalised alike.
uint32_t imidx_word_key(const char* word) {
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  uint32_t key = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t h = ((i + w[0]) ^ 0x35u) & 0xFFu;
    // An empty word has no second byte to start from; its key is just the four seeds, 0x36373435.
    if (w[0] != 0) {
      for (const unsigned char* c = w + 1; *c != 0; ++c) h = kPermutation[h] ^ *c;
    }
    key |= h << (8 * i);
  }
  return key;
}

WordSetBuilder* imidx_new_set(ImidxAllocate allocate, ImidxFree release) {
  void* block = allocate(sizeof(WordSetBuilder));
  if (block == nullptr) return nullptr;
  return new (block) WordSetBuilder{allocate, release, nullptr, 0, 0};
}

// Keys with equal residues merge and count once, so count always equals the bits set in the
// bitmap. When the bitmap cannot be allocated the builder is unchanged and still owned by the
// caller.
int imidx_add_key(WordSetBuilder* b, uint32_t key) {
  if (b->bitmap == nullptr) {
    b->bitmap = static_cast<uint8_t*>(b->allocate(IMIDX_BITMAP_BYTES));
    if (b->bitmap == nullptr) return IMIDX_NO_MEMORY;
    std::memset(b->bitmap, 0, IMIDX_BITMAP_BYTES);
  }
  uint32_t k = key % IMIDX_MODULUS;
  if (bit_at(b->bitmap, k)) return IMIDX_OK;
  set_bit(b->bitmap, k);
  if (b->count == 0 || k < b->smallest) b->smallest = k;
  ++b->count;
  return IMIDX_OK;
}

int imidx_add_word(WordSetBuilder* b, const char* word) { return imidx_add_key(b, imidx_word_key(word)); }

// Frees the builder on every path, including failure, so its fields are copied out first and the
// pointer is dead afterwards. The caller owns the resulting block, which comes from the builder's
// allocator.
int imidx_finish_set(WordSetBuilder* b, uint8_t** out_set, uint16_t* out_length) {
  ImidxAllocate allocate = b->allocate;
  ImidxFree release = b->release;
  uint8_t* bitmap = b->bitmap;
  uint32_t n = b->count;
  release(b);
  *out_set = nullptr;
  *out_length = 0;
  WordSetParams p = imidx_params(n);
  // An empty set is a block of three zero bytes, the least imidx_check_set accepts, though its
  // reported length is 0.
  size_t length = n == 0 ? 3 : p.bitmap_form ? IMIDX_BITMAP_SET_BYTES : p.coded_bytes + 3;
  auto* set = static_cast<uint8_t*>(allocate(length));
  if (set == nullptr) {
    if (bitmap != nullptr) release(bitmap);
    return IMIDX_NO_MEMORY;
  }
  std::memset(set, 0, length);
  if (n != 0) {
    set[0] = static_cast<uint8_t>(length & 0xFF);
    set[1] = static_cast<uint8_t>(length >> 8);
    set[2] = static_cast<uint8_t>(((n >> 16) & 0x7F) | (p.bitmap_form ? 0x80 : 0));
    set[3] = static_cast<uint8_t>(n >> 8);
    set[4] = static_cast<uint8_t>(n);
    uint8_t* area = set + IMIDX_HEADER_BYTES;
    if (p.bitmap_form) {
      std::memcpy(area, bitmap, IMIDX_BITMAP_BYTES);
    } else {
      // The area holds bucket flags, then n count bits, then the remainders. The count bits come
      // to exactly n because a bucket with c keys uses c of them.
      uint32_t counts_at = p.buckets;
      uint32_t remainders_at = p.buckets + n;
      // Buckets past the key range stay empty (j × M can pass 32 bits).
      for (uint32_t j = 0; j < p.buckets && static_cast<uint64_t>(j) * p.bucket_width < IMIDX_MODULUS; ++j) {
        uint32_t first = j * p.bucket_width;
        // The last bucket is clipped to the key range so the scan stays inside the bitmap.
        uint32_t last = first + p.bucket_width < IMIDX_MODULUS ? first + p.bucket_width : IMIDX_MODULUS;
        uint32_t count = 0;
        // Ascending order matters: the lookup stops at the first remainder not below its target.
        for (uint32_t k = first; k < last; ++k) {
          if (!bit_at(bitmap, k)) continue;
          uint32_t r = k - first;
          // The lowest bit goes first, then all 32 bits from the top: r = 5 is written as 1, 29
          // zeros, 101. The reader consumes the same 33 bits.
          if (r & 1) set_bit(area, remainders_at);
          for (int bit = 31; bit >= 0; --bit) {
            if ((r >> bit) & 1) set_bit(area, remainders_at + 32 - static_cast<uint32_t>(bit));
          }
          remainders_at += IMIDX_REMAINDER_BITS;
          ++count;
        }
        if (count == 0) continue;
        set_bit(area, j);
        // The count is unary: three keys give 110, one key gives a lone 0. Empty buckets write
        // nothing here, only their clear flag.
        for (uint32_t c = 1; c < count; ++c) set_bit(area, counts_at++);
        ++counts_at;  // the closing zero-bit
      }
    }
  }
  if (bitmap != nullptr) release(bitmap);
  *out_set = set;
  *out_length = static_cast<uint16_t>(n == 0 ? 0 : length);
  return IMIDX_OK;
}

uint16_t imidx_set_size(const uint8_t* set) { return static_cast<uint16_t>(set[0] | (set[1] << 8)); }

// Checks the header and length against each other, not the coded bits themselves; inconsistent
// counts are left to the lookup's own limits.
bool imidx_check_set(const uint8_t* set, size_t available) {
  if (set == nullptr || available < 3) return false;
  uint16_t length = imidx_set_size(set);
  if (length == 0) return true;
  if (length > available || length < IMIDX_HEADER_BYTES) return false;
  uint32_t n = header_count(set);
  // An empty set must have length 0. Refusing a zero count here also keeps the lookup from
  // dividing by a zero bucket width.
  if (n == 0) return false;
  if (set[2] & 0x80) return length == IMIDX_BITMAP_SET_BYTES;
  // Coded sets of any count are read (earlier writers coded large sets too).
  WordSetParams p = imidx_params(n);
  return p.coded_bits < IMIDX_MODULUS && length == p.coded_bytes + 3;
}

// Expects a set that passed imidx_check_set. With width 10, k = 37 falls in bucket 3 with target
// 7. If flags are 1011 and count bits 1000, buckets 0 and 2 hold 2 + 1 keys, so three remainders
// are skipped and one is compared.
int imidx_contains_key(const uint8_t* set, uint32_t key) {
  uint32_t k = key % IMIDX_MODULUS;
  if (imidx_set_size(set) == 0) return IMIDX_ABSENT;
  const uint8_t* area = set + IMIDX_HEADER_BYTES;
  if (set[2] & 0x80) return bit_at(area, k) ? IMIDX_PRESENT : IMIDX_ABSENT;
  uint32_t n = header_count(set);
  WordSetParams p = imidx_params(n);
  uint32_t j = k / p.bucket_width;
  if (j >= p.buckets || !bit_at(area, j)) return IMIDX_ABSENT;
  uint32_t earlier_buckets = 0;
  for (uint32_t b = 0; b < j; ++b) earlier_buckets += bit_at(area, b);
  BitReader counts{area, p.buckets + n, p.buckets};
  uint32_t earlier_keys = 0;
  for (uint32_t s = 0; s < earlier_buckets; ++s) {
    while (counts.read()) ++earlier_keys;
    // The closing zero stands for a key too, so a run of c bits adds c keys.
    ++earlier_keys;
    if (counts.failed) return IMIDX_ABSENT;
  }
  uint32_t count = 1;
  while (counts.read()) ++count;
  // More keys than the header declares means damaged count bits, and the set answers absent.
  if (counts.failed || earlier_keys + count > n) return IMIDX_ABSENT;
  uint32_t target = k - j * p.bucket_width;
  BitReader remainders{area, p.coded_bits, p.buckets + n + IMIDX_REMAINDER_BITS * earlier_keys};
  for (uint32_t c = 0; c < count; ++c) {
    remainders.read();  // the lowest bit, repeated ahead of the full value
    uint32_t r = 0;
    for (int bit = 0; bit < 32; ++bit) r = (r << 1) | (remainders.read() ? 1u : 0u);
    if (remainders.failed) return IMIDX_ABSENT;
    // Remainders ascend within a bucket, so a larger one proves the target is missing.
    if (r >= target) return r == target ? IMIDX_PRESENT : IMIDX_ABSENT;
  }
  return IMIDX_ABSENT;
}

// Present means only that some stored word shares the residue; different words can collide, while
// absent is definite for an intact set.
int imidx_contains_word(const uint8_t* set, const char* word) { return imidx_contains_key(set, imidx_word_key(word)); }
