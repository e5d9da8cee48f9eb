// The program's formatted output: printf-like, with positional arguments
// (so translated message texts can reorder them) and two conversions of its
// own, k (kilobytes) and p (two words joined by a colon).
//
// Invariants: the output never goes beyond the buffer's size, is always
// terminated when the size is at least 1, and the result is the number of
// characters written before the terminator. Every argument is one 32-bit
// word or one string, carried as a typed FmtArg so that a conversion never
// reads a word that was not passed: a missing argument prints nothing, and a
// string conversion given a null pointer or a number prints "(null)".
//
// Conversions: %% c C d D u U x X s S P k K p, each as
//   '%' ['#'] ['0'] [n] ( conv | '$' ['0'] [width] conv ),
// with one 'l' or 'L' before the letter skipped. n$ selects argument n
// (1-based; 0 and 1 both mean the first) and later conversions continue from
// there. A format that begins with "%$" is positional: the "%$" is not
// printed and every conversion without its own n$ takes the second argument.
// Width applies to d u x only (the sign and "0x" are not counted in it).
// An unknown conversion prints its '%' and what follows as plain text.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

// One argument of the formatter: a 32-bit word or a string.
struct FmtArg {
  enum class Kind : uint8_t { kWord, kText };

  Kind kind;
  uint32_t word;     // kWord: the value's low 32 bits; kText: 0
  const char* text;  // kText: the string (may be null); kWord: null

  // Integers of any width keep their low 32 bits, as a 32-bit slot would.
  template <std::integral T>
  constexpr FmtArg(T value)
      : kind(Kind::kWord), word(static_cast<uint32_t>(value)), text(nullptr) {}
  constexpr FmtArg(const char* value)
      : kind(Kind::kText), word(0), text(value) {}
  constexpr FmtArg(char* value)
      : kind(Kind::kText), word(0), text(value) {}
  constexpr FmtArg(std::nullptr_t)
      : kind(Kind::kText), word(0), text(nullptr) {}
};

// Formats into buffer (at most size - 1 characters and a zero) from the
// count arguments of args; returns the number of characters written.
// Nothing is written for a size below 1. A string given to a numeric
// conversion reads as 0.
int aprintf_vformat(char* buffer, int size, const char* format, const FmtArg* args, int count);

template <typename... Args>
int aprintf_format(char* buffer, int size, const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return aprintf_vformat(buffer, size, format, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return aprintf_vformat(buffer, size, format, list, static_cast<int>(sizeof...(Args)));
  }
}
