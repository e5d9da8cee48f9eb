// The version of Windows the program reports running on. Linux has none, so
// the layer answers Windows NT 4.0 unless a test sets another.
#pragma once

#include <cstdint>

// Platform ids of the extended version query.
constexpr uint32_t POSVER_WIN32S = 0;
constexpr uint32_t POSVER_WINDOWS = 1;  // Windows 95
constexpr uint32_t POSVER_NT = 2;

struct PosVersion {
  bool extended_ok;     // the extended query answered
  uint32_t platform;    // POSVER_*
  uint32_t major;
  uint32_t minor;
  // The basic version word: major in bits 0-7, minor in bits 8-15, bit 31
  // set on everything but Windows NT.
  uint32_t basic_word;
};

PosVersion posver_query();
void posver_set(const PosVersion* version);  // nullptr: back to NT 4.0
