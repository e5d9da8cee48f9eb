// Word and wildcard primitives of text matching; see matchtx.h.
#include "engine/matchtx.h"

#include <cctype>
#include <cstring>

#include "platform/pcp1252.h"

namespace {

bool at_end(const char* p, const char* end) { return p >= end || *p == 0; }

bool same_char(char a, char b, bool ignore_case) {
  auto x = static_cast<unsigned char>(a);
  auto y = static_cast<unsigned char>(b);
  return x == y || (ignore_case && pcp1252_lower(x) == pcp1252_lower(y));
}

bool only_stars(const char* pattern) {
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// The match; *exhausted is set when a star of the pattern tried every
// position to the end of the word without success. Then no later start of
// an enclosing star can succeed either (the rest after it would begin no
// earlier), so that star stops too: a failing pattern with many stars costs
// a few passes over the word, not one pass per combination of positions.
const char* match(const char* text, const char* end, const char* pattern, bool ignore_case, bool ignore_punctuation,
                  bool longest, bool* exhausted) {
  for (;;) {
    if (*pattern == 0) return text;  // the whole pattern, perhaps not the whole word
    if (at_end(text, end)) return only_stars(pattern) ? text : nullptr;
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == 0) {
        while (!at_end(text, end)) ++text;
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
        if (!plain || (!at_end(from, end) && same_char(*from, *next, ignore_case))) {
          bool deeper = false;
          const char* reached = match(from, end, pattern, ignore_case, ignore_punctuation, longest, &deeper);
          if (reached) {
            if (!longest || at_end(reached, end)) return reached;
            if (!best || reached > best) best = reached;
          } else if (deeper) {
            *exhausted = true;
            return best;
          }
        }
        if (at_end(from, end)) break;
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
    while (!same_char(*text, *pattern, ignore_case)) {
      if (!ignore_punctuation || !matchtx_is_punctuation(text)) return nullptr;
      ++text;
      if (at_end(text, end)) return nullptr;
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

const char* matchtx_next_word(const char* position, const char* end, int32_t* length) {
  *length = 0;
  while (!at_end(position, end) && matchtx_is_white_space(position)) ++position;
  if (at_end(position, end)) return nullptr;
  const char* p = position;
  while (!at_end(p, end) && !matchtx_is_white_space(p)) ++p;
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
  return match(text, end, pattern, ignore_case, ignore_punctuation, longest, &exhausted);
}
