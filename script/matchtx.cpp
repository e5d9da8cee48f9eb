// Text matching of typed entries, and its word and wildcard primitives;
// see matchtx.h.
#include "script/matchtx.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/set.h"
#include "platform/pcp1252.h"

namespace {

bool matchtx_at_end(const char* p, const char* end) { return p >= end || *p == 0; }

bool matchtx_same_char(char a, char b, bool ignore_case) {
  auto x = static_cast<unsigned char>(a);
  auto y = static_cast<unsigned char>(b);
  return x == y || (ignore_case && pcp1252_lower(x) == pcp1252_lower(y));
}

bool matchtx_only_stars(const char* pattern) {
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// The match; *exhausted is set when a star of the pattern tried every
// position to the end of the word without success. Then no later start of
// an enclosing star can succeed either (the rest after it would begin no
// earlier), so that star stops too: a failing pattern with many stars costs
// a few passes over the word, not one pass per combination of positions.
const char* matchtx_match(const char* text, const char* end, const char* pattern, bool ignore_case, bool ignore_punctuation,
                  bool longest, bool* exhausted) {
  for (;;) {
    if (*pattern == 0) return text;  // the whole pattern, perhaps not the whole word
    if (matchtx_at_end(text, end)) return matchtx_only_stars(pattern) ? text : nullptr;
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == 0) {
        while (!matchtx_at_end(text, end)) ++text;
        return text;
      }
      // The character the run must be followed by, when it is a plain one.
      const char* next = pattern;
      bool plain = *next != '?';
      if (*next == '\\') {
        ++next;
        if (*next == 0) return nullptr;
      }
      const char* best = nullptr;
      for (const char* from = text;; ++from) {
        if (!plain || (!matchtx_at_end(from, end) && matchtx_same_char(*from, *next, ignore_case))) {
          bool deeper = false;
          const char* reached = matchtx_match(from, end, pattern, ignore_case, ignore_punctuation, longest, &deeper);
          if (reached) {
            if (!longest || matchtx_at_end(reached, end)) return reached;
            if (!best || reached > best) best = reached;
          } else if (deeper) {
            *exhausted = true;
            return best;
          }
        }
        if (matchtx_at_end(from, end)) break;
      }
      *exhausted = true;
      return best;
    }
    if (*pattern == '?') {
      ++pattern;
      ++text;
      continue;
    }
    if (*pattern == '\\') {
      ++pattern;
      if (*pattern == 0) return nullptr;
    }
    while (!matchtx_same_char(*text, *pattern, ignore_case)) {
      if (!ignore_punctuation || !matchtx_is_punctuation(text)) return nullptr;
      ++text;
      if (matchtx_at_end(text, end)) return nullptr;
    }
    ++pattern;
    ++text;
  }
}

}  // namespace

bool matchtx_is_white_space(const char* position) {
  char c = *position;
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool matchtx_is_punctuation(const char* position) {
  auto c = static_cast<unsigned char>(*position);
  return c < 128 && std::ispunct(c);
}

bool matchtx_is_boundary(const char* position) {
  return !position || *position == '\0' || matchtx_is_white_space(position) || matchtx_is_punctuation(position);
}

bool matchtx_is_word_end(const char* start, const char* end, const char* position) {
  if (position == start) return false;
  if (position && end && position >= end) return true;
  return matchtx_is_boundary(position);
}

const char* matchtx_next_word(const char* position, const char* end, int32_t* length) {
  *length = 0;
  while (!matchtx_at_end(position, end) && matchtx_is_white_space(position)) ++position;
  if (matchtx_at_end(position, end)) return nullptr;
  const char* p = position;
  while (!matchtx_at_end(p, end) && !matchtx_is_white_space(p)) ++p;
  *length = static_cast<int32_t>(p - position);
  return position;
}

int32_t matchtx_count_words(const char* text) {
  int32_t count = 0;
  int32_t length = 0;
  const char* end = text + std::strlen(text);
  for (const char* p = matchtx_next_word(text, end, &length); p; p = matchtx_next_word(p + length, end, &length)) {
    ++count;
  }
  return count;
}

const char* matchtx_match_wildcard(const char* text, const char* end, const char* pattern, bool ignore_case,
                                   bool ignore_punctuation, bool longest) {
  bool exhausted = false;
  return matchtx_match(text, end, pattern, ignore_case, ignore_punctuation, longest, &exhausted);
}

const char* matchtx_find_unescaped(const char* text, char character) {
  for (const char* p = text; *p; ++p) {
    if (*p == character) return p;
    if (*p == '\\' && *++p == 0) break;
  }
  return nullptr;
}

void matchtx_remove_char(char* text, char character) {
  char* out = text;
  for (const char* p = text; *p; ++p) {
    if (*p != character) *out++ = *p;
  }
  *out = 0;
}

void matchtx_strip_comment(char* text) {
  char* out = text;
  for (const char* p = text; *p; ++p) {
    if (*p == '\\') {
      if (*++p == 0) break;
    } else if (p[0] == '-' && p[1] == '-') {
      break;
    }
    *out++ = *p;
  }
  *out = 0;
}

namespace {

// The word set's key has 6 bits for the alternative and 10 for the word.
constexpr int32_t kMatchtxKeyedAlternatives = 63;
constexpr int32_t kMatchtxKeyedWords = 1023;

uint16_t matchtx_key(int32_t alternative, int32_t position) {
  return static_cast<uint16_t>((alternative << 10) | position);
}

bool matchtx_all_punctuation(const char* from, const char* end) {
  for (; from < end; ++from) {
    if (!matchtx_is_punctuation(from)) return false;
  }
  return true;
}

// The whole word [word, end) against one pattern word; with ignored
// punctuation the match may stop early before nothing but punctuation.
bool matchtx_word_matches(const char* word, const char* end, const std::string& pattern, uint8_t options) {
  const bool ignore_punctuation = (options & kMatchtxIgnorePunctuation) != 0;
  const char* reached = matchtx_match_wildcard(word, end, pattern.c_str(),
                                               (options & kMatchtxIgnoreCapitalization) != 0, ignore_punctuation, true);
  if (!reached) return false;
  return reached == end || (ignore_punctuation && matchtx_all_punctuation(reached, end));
}

// The entry's words against the words of one alternative, keyed in set
// under the given alternative number: the number of words matched now, or
// -1 when a surplus word fails the alternative (or the set cannot grow).
int32_t matchtx_match_words(const std::string& entry, const std::vector<std::string>& words, MemHandle set,
                            int32_t alternative, uint8_t options) {
  const char* end = entry.c_str() + entry.size();
  const auto keyed = static_cast<int32_t>(std::min<size_t>(words.size(), kMatchtxKeyedWords));
  int32_t last = 0;
  int32_t matched = 0;
  int32_t length = 0;
  for (const char* word = matchtx_next_word(entry.c_str(), end, &length); word;
       word = matchtx_next_word(word + length, end, &length)) {
    const char* word_end = word + length;
    int32_t found = 0;
    for (int32_t p = 1; p <= keyed && !found; ++p) {
      if (!set_contains(set, matchtx_key(alternative, p)) &&
          matchtx_word_matches(word, word_end, words[static_cast<size_t>(p - 1)], options)) {
        found = p;
      }
    }
    if (found && (found > last || (options & kMatchtxIgnoreWordOrder))) {
      if (!set_add(set, matchtx_key(alternative, found))) return -1;
      ++matched;
      last = found;
    } else if (!(options & kMatchtxIgnoreSurplusWords) &&
               !((options & kMatchtxIgnorePunctuation) && matchtx_all_punctuation(word, word_end))) {
      return -1;
    }
  }
  return matched;
}

int32_t matchtx_keys_of(MemHandle set, int32_t alternative) {
  int32_t n = 0;
  const uint32_t count = set_count(set);
  for (uint32_t i = 1; i <= count; ++i) {
    if (set_get(set, i) >> 10 == alternative) ++n;
  }
  return n;
}

// The sets one call matches with: the word set, and the set of its own that
// an alternative past the keyed ones is given (made when first needed).
struct MatchtxSets {
  MemHandle words = 0;
  MemHandle spare = 0;
};

// Whether the alternative [start, stop) of the cleaned title matches.
bool matchtx_alternative_matches(const MatchtxResponse& response, const std::string& entry, int32_t tries,
                                 const char* start, const char* stop, int32_t alternative, MatchtxSets* sets) {
  const char* p = start;
  while (p < stop && *p == ' ') ++p;
  if (p < stop && *p == '#') {
    ++p;
    if (p < stop && *p >= '0' && *p <= '9') {
      if (*p - '0' != tries) return false;
      while (p < stop && *p >= '0' && *p <= '9') ++p;
    }
  }
  const bool negative = p < stop && *p == '~';
  if (negative) ++p;

  std::vector<std::string> words;
  int32_t length = 0;
  for (const char* w = matchtx_next_word(p, stop, &length); w; w = matchtx_next_word(w + length, stop, &length)) {
    words.emplace_back(w, static_cast<size_t>(length));
  }

  MemHandle set = sets->words;
  if (alternative > kMatchtxKeyedAlternatives) {
    if (!sets->spare) sets->spare = set_new();
    if (!sets->spare) return false;
    set_clear(sets->spare);
    set = sets->spare;
    alternative = 1;
  }
  int32_t n = matchtx_match_words(entry, words, set, alternative, response.options);
  if (n < 0) return false;
  if (response.options & kMatchtxIncremental) n = matchtx_keys_of(set, alternative);
  const auto target = response.minimum > 0 ? response.minimum : static_cast<int32_t>(words.size());
  return negative ? n < target : n >= target;
}

}  // namespace

int matchtx_match_response(const MatchtxResponse& response, const char* text, int32_t tries, MemHandle word_set) {
  std::string title = response.title ? response.title : "";
  matchtx_strip_comment(title.data());
  title.resize(std::strlen(title.c_str()));
  std::string entry = text ? text : "";
  if (response.options & kMatchtxIgnoreAllSpaces) {
    matchtx_remove_char(entry.data(), ' ');
    entry.resize(std::strlen(entry.c_str()));
  }

  MatchtxSets sets;
  MemHandle own = 0;
  sets.words = word_set;
  if (!sets.words) {
    own = set_new();
    if (!own) return 0;
    sets.words = own;
  }
  int result = 0;
  const char* start = title.c_str();
  for (int32_t alternative = 1;; ++alternative) {
    const char* bar = matchtx_find_unescaped(start, '|');
    const char* stop = bar ? bar : start + std::strlen(start);
    if (matchtx_alternative_matches(response, entry, tries, start, stop, alternative, &sets)) {
      result = 1;
      break;
    }
    if (!bar) break;
    start = bar + 1;
  }
  set_free(own);
  set_free(sets.spare);
  return result;
}
