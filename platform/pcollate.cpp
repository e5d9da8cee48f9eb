// The fixed Windows-1252 collation; see pcollate.h.
//
// Each byte maps to one or two collation elements (primary, secondary,
// tertiary weight), from a table built once. Comparing walks both texts'
// element sequences level by level, so nothing is allocated and a text of
// any length is compared in linear time.
#include "platform/pcollate.h"

#include <array>
#include <cstdint>

namespace {

struct Element {
  uint16_t primary;  // 0 ends a text
  uint8_t secondary;
  uint8_t tertiary;
};

struct Mapping {
  Element first;
  Element second;  // primary 0 when the byte has one element
};

// Primary weight groups.
constexpr uint16_t kControl = 0x100;
constexpr uint16_t kSymbol = 0x200;
constexpr uint16_t kDigit = 0x400;
constexpr uint16_t kLetter = 0x500;

// Secondary weights (accents).
enum : uint8_t {
  kPlain = 0,
  kAcute,
  kGrave,
  kCircumflex,
  kDiaeresis,
  kTilde,
  kRing,
  kCedilla,
  kStroke,
  kCaron,
  kOther,     // ligature, eth, hook
  kOrdinal,   // ordinal indicator, superscript
};

constexpr uint16_t letter(char base) { return static_cast<uint16_t>(kLetter + (base - 'a') * 4); }

Mapping one(uint16_t primary, uint8_t secondary, uint8_t tertiary) {
  return Mapping{Element{primary, secondary, tertiary}, Element{0, 0, 0}};
}

Mapping two(char a, char b, uint8_t tertiary) {
  return Mapping{Element{letter(a), kOther, tertiary}, Element{letter(b), kPlain, tertiary}};
}

// Accented Latin-1 letters 0xC0 to 0xFF (upper half repeats lower case):
// base letter and accent; 0 marks a byte handled elsewhere.
struct Accented {
  char base;
  uint8_t accent;
};
constexpr Accented kLatin1[32] = {
    {'a', kGrave},  {'a', kAcute},  {'a', kCircumflex}, {'a', kTilde},     {'a', kDiaeresis}, {'a', kRing},
    {0, 0},         {'c', kCedilla}, {'e', kGrave},     {'e', kAcute},     {'e', kCircumflex}, {'e', kDiaeresis},
    {'i', kGrave},  {'i', kAcute},  {'i', kCircumflex}, {'i', kDiaeresis}, {'d', kOther},     {'n', kTilde},
    {'o', kGrave},  {'o', kAcute},  {'o', kCircumflex}, {'o', kTilde},     {'o', kDiaeresis}, {0, 0},
    {'o', kStroke}, {'u', kGrave},  {'u', kAcute},      {'u', kCircumflex}, {'u', kDiaeresis}, {'y', kAcute},
    {0, 0},         {0, 0},
};

std::array<Mapping, 256> build_table() {
  std::array<Mapping, 256> t{};
  for (int c = 1; c < 256; ++c) t[c] = one(static_cast<uint16_t>(kSymbol + c), kPlain, 0);
  for (int c = 1; c < 32; ++c) t[c] = one(static_cast<uint16_t>(kControl + c), kPlain, 0);
  for (int c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) t[c] = one(static_cast<uint16_t>(kControl + c), kPlain, 0);
  for (int c = '0'; c <= '9'; ++c) t[c] = one(static_cast<uint16_t>(kDigit + (c - '0')), kPlain, 0);
  t[0xB9] = one(kDigit + 1, kOrdinal, 0);
  t[0xB2] = one(kDigit + 2, kOrdinal, 0);
  t[0xB3] = one(kDigit + 3, kOrdinal, 0);
  for (int c = 'a'; c <= 'z'; ++c) {
    t[c] = one(letter(static_cast<char>(c)), kPlain, 0);
    t[c - 0x20] = one(letter(static_cast<char>(c)), kPlain, 1);
  }
  for (int i = 0; i < 32; ++i) {
    if (!kLatin1[i].base) continue;
    t[0xE0 + i] = one(letter(kLatin1[i].base), kLatin1[i].accent, 0);
    t[0xC0 + i] = one(letter(kLatin1[i].base), kLatin1[i].accent, 1);
  }
  t[0xFF] = one(letter('y'), kDiaeresis, 0);
  t[0x9F] = one(letter('y'), kDiaeresis, 1);
  t[0x9A] = one(letter('s'), kCaron, 0);
  t[0x8A] = one(letter('s'), kCaron, 1);
  t[0x9E] = one(letter('z'), kCaron, 0);
  t[0x8E] = one(letter('z'), kCaron, 1);
  t[0x83] = one(letter('f'), kOther, 0);
  t[0xAA] = one(letter('a'), kOrdinal, 0);
  t[0xBA] = one(letter('o'), kOrdinal, 0);
  t[0xFE] = one(static_cast<uint16_t>(letter('z') + 4), kPlain, 0);  // thorn after z
  t[0xDE] = one(static_cast<uint16_t>(letter('z') + 4), kPlain, 1);
  t[0xE6] = two('a', 'e', 0);
  t[0xC6] = two('a', 'e', 1);
  t[0x9C] = two('o', 'e', 0);
  t[0x8C] = two('o', 'e', 1);
  t[0xDF] = two('s', 's', 0);
  return t;
}

const std::array<Mapping, 256>& pcollate_table() {
  static const std::array<Mapping, 256> t = build_table();
  return t;
}

// Walks the elements of a text.
class Elements {
 public:
  explicit Elements(const char* text) : p_(reinterpret_cast<const unsigned char*>(text ? text : "")) {}
  // The next element; primary 0 at the end.
  Element next() {
    if (pending_) {
      pending_ = false;
      return second_;
    }
    unsigned char c = *p_;
    if (c == 0) return Element{0, 0, 0};
    ++p_;
    const Mapping& m = pcollate_table()[c];
    if (m.second.primary) {
      pending_ = true;
      second_ = m.second;
    }
    return m.first;
  }

 private:
  const unsigned char* p_;
  bool pending_ = false;
  Element second_{};
};

int weight(const Element& e, int level) {
  switch (level) {
    case 0: return e.primary;
    case 1: return e.secondary;
    default: return e.tertiary;
  }
}

}  // namespace

int pcollate_compare(const char* a, const char* b) {
  for (int level = 0; level < 3; ++level) {
    Elements x(a), y(b);
    for (;;) {
      Element ex = x.next();
      Element ey = y.next();
      if (ex.primary == 0 || ey.primary == 0) {
        if (ex.primary != ey.primary) return ex.primary == 0 ? -1 : 1;
        break;
      }
      int wx = weight(ex, level), wy = weight(ey, level);
      if (wx != wy) return wx < wy ? -1 : 1;
    }
  }
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  while (*x && *x == *y) ++x, ++y;
  return *x == *y ? 0 : (*x < *y ? -1 : 1);
}
