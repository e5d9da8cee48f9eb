// The stemmer's two tables: base forms, and irregular forms each pointing at
// its base by row. The irregular table is sorted ascending by form in byte
// order; a form stored under two bases comes first under the lower base row,
// which is the answer a lookup gives.
#pragma once

#include <cstdint>

constexpr int SIGMORPH_FORM_BYTES = 16;  // form or base, NUL-terminated and zero-padded
constexpr int SIGMORPH_BASE_ROWS = 213;
constexpr int SIGMORPH_IRREGULAR_ROWS = 301;

struct SigmorphBase {
  char form[SIGMORPH_FORM_BYTES];
};
static_assert(sizeof(SigmorphBase) == 16);

struct SigmorphIrregular {
  int16_t base_row;
  char form[SIGMORPH_FORM_BYTES];
};
static_assert(sizeof(SigmorphIrregular) == 18);

extern const SigmorphBase kSigmorphBases[SIGMORPH_BASE_ROWS];
extern const SigmorphIrregular kSigmorphIrregulars[SIGMORPH_IRREGULAR_ROWS];
