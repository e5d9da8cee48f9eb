// English stemmer. The work happens on a lower-cased copy held in a string;
// `n` is the length of the stem being shaped, which can be shorter than the
// copy when an "-ing" word without a vowel is kept whole.
#include "model/sigmorph.h"

#include <cstring>
#include <string>

#include "model/sigmorph_tables.h"
#include "platform/pcp1252.h"

namespace {

// The tables are compiled in, so they are present from the start; freeing
// them at shutdown leaves only the suffix rules.
bool g_tables_loaded = true;

bool is_in(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

constexpr const char* kStrictVowels = "aeiou";
constexpr const char* kVowelsWithY = "aeiouy";
constexpr const char* kEndsCvcNegatively = "aeiouwxy";
constexpr const char* kStayDoubled = "fsz";
constexpr const char* kYingToIe = "dhltv";

// Vowel-to-consonant transitions, counted up to 2.
int measure(const std::string& w, size_t n) {
  if (n == 0) return 0;
  int m = 0;
  bool vowel = is_in(kStrictVowels, w[0]);
  for (size_t i = 1; i < n && m < 2; ++i) {
    if (!vowel) {
      vowel = is_in(kVowelsWithY, w[i]);
    } else if (!is_in(kStrictVowels, w[i])) {
      ++m;
      vowel = false;
    }
  }
  return m;
}

bool ends_cvc(const std::string& w, size_t p) {
  return p > 2 && !is_in(kStrictVowels, w[p - 3]) && is_in(kStrictVowels, w[p - 2]) &&
         !is_in(kEndsCvcNegatively, w[p - 1]);
}

bool has_vowel(const std::string& w, size_t n) {
  if (n == 0) return false;
  if (is_in(kStrictVowels, w[0])) return true;
  for (size_t i = 1; i < n; ++i) {
    if (is_in(kVowelsWithY, w[i])) return true;
  }
  return false;
}

bool ends_with(const std::string& w, size_t n, const char* suffix) {
  size_t k = std::strlen(suffix);
  return n >= k && w.compare(n - k, k, suffix) == 0;
}

// A doubled final consonant: true when the stem ends in one (the rule that
// called this then ends); the second letter goes unless it is f, s or z or
// the stem is short.
bool undouble(std::string& w, size_t& n) {
  if (n <= 2) return false;
  char c = w[n - 1];
  if (c != w[n - 2] || is_in(kVowelsWithY, c)) return false;
  if (n > 3 && !is_in(kStayDoubled, c)) w.resize(--n);
  return true;
}

void append_e(std::string& w, size_t& n) {
  w.resize(n);
  w.push_back('e');
  ++n;
}

void s_rule(std::string& w, size_t& n) {
  if (!ends_with(w, n, "es")) {
    w.resize(--n);
  } else if (ends_with(w, n, "ies")) {
    n -= 2;
    w.resize(n);
    w[n - 1] = 'y';
  } else if (ends_with(w, n, "ches") || ends_with(w, n, "shes") || ends_with(w, n, "sses") ||
             ends_with(w, n, "zzes")) {
    n -= 2;
    w.resize(n);
  } else {
    w.resize(--n);
  }
}

void ed_rule(std::string& w, size_t& n) {
  if (ends_with(w, n, "eed")) return;
  n -= 2;
  w.resize(n);
  if (undouble(w, n)) return;
  if (n == 0) return;
  if (w[n - 1] == 'i') {
    if (n > 1) w[n - 1] = 'y';
    return;
  }
  if (w[n - 1] == 'v') w[n - 1] = 'f';
  if (ends_cvc(w, n)) append_e(w, n);
}

void ing_rule(std::string& w, size_t& n) {
  size_t word_length = n;
  n -= 3;
  if (!has_vowel(w, n)) return;  // "thing", "string": the word stays whole
  w.resize(n);
  if (undouble(w, n)) return;
  char last = w[n - 1];
  if (last == 'v') w[n - 1] = 'f';
  if (last != 'y') {
    if (ends_cvc(w, n)) append_e(w, n);
  } else if (word_length == 5 && is_in(kYingToIe, w[0])) {
    w[n - 1] = 'i';
    append_e(w, n);
  }
}

void copy_out(char* out, size_t out_size, const char* text, size_t length) {
  if (out_size == 0) return;
  if (length > out_size - 1) length = out_size - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

bool sigmorph_load_tables() {
  g_tables_loaded = true;
  return true;
}

void sigmorph_free_tables() { g_tables_loaded = false; }

const char* sigmorph_lookup_irregular(const char* word) {
  if (!g_tables_loaded || word == nullptr) return nullptr;
  // Lower bound over the real rows, so that of two equal forms the first
  // (lower base row) is found.
  int low = 0;
  int high = SIGMORPH_IRREGULAR_ROWS;
  while (low < high) {
    int mid = low + (high - low) / 2;
    if (std::strncmp(kSigmorphIrregulars[mid].form, word, SIGMORPH_FORM_BYTES) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == SIGMORPH_IRREGULAR_ROWS) return nullptr;
  const SigmorphIrregular& row = kSigmorphIrregulars[low];
  if (std::strlen(word) >= SIGMORPH_FORM_BYTES || std::strcmp(row.form, word) != 0) return nullptr;
  if (row.base_row < 0 || row.base_row >= SIGMORPH_BASE_ROWS) return nullptr;
  return kSigmorphBases[row.base_row].form;
}

int sigmorph_stem(char* out, size_t out_size, const char* word) {
  std::string w;
  for (const char* p = word; *p != '\0'; ++p) w.push_back(static_cast<char>(pcp1252_lower(static_cast<unsigned char>(*p))));
  size_t n = w.size();
  if (n <= 2) {
    copy_out(out, out_size, w.data(), w.size());
    return 0;
  }
  if (ends_with(w, n, "'s")) {
    n -= 2;
    w.resize(n);
  }
  if (n <= 3) {
    copy_out(out, out_size, w.data(), w.size());
    return 0;
  }
  if (ends_with(w, n, "ed")) {
    ed_rule(w, n);
  } else if (ends_with(w, n, "ing") && n >= 5) {
    ing_rule(w, n);
  } else if (ends_with(w, n, "s") && !ends_with(w, n, "ss")) {
    s_rule(w, n);
  } else if (const char* base = sigmorph_lookup_irregular(w.c_str())) {
    copy_out(out, out_size, base, std::strlen(base));
    return 0;
  }
  if (n > 2) {
    if (ends_with(w, n, "ll")) {
      w.resize(n - 1);  // a whole vowel-less "-ing" word is cut here too
    } else if (w[n - 1] == 'e') {
      int m = measure(w, n);
      if (m >= 2 || (m == 1 && !ends_cvc(w, n - 1))) w.resize(n - 1);
      if (w[n - 2] == 'v') w[n - 2] = 'f';
    }
  }
  copy_out(out, out_size, w.data(), w.size());
  return 0;
}
