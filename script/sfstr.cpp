// The character family of system functions; see sfstr.h.
//
// Work is done on std::string copies; a result becomes a movable block only
// at the end (sfarg_new_text), so a failed allocation anywhere gives the
// empty text and never a half-made one.
#include "script/sfstr.h"

#include <cstring>
#include <string>

#include "core/str.h"
#include "platform/pcp1252.h"
#include "platform/pintl.h"
#include "script/hooks.h"
#include "script/matchtx.h"
#include "script/sfarg.h"

namespace {

constexpr int32_t kRepeatMax = 32767;
constexpr int32_t kKeyNameMax = 99;  // characters of a key name Char reads
constexpr int32_t kControlDelete = 127;

// Keeps the low 16 bits: 65535 stays, 65536 becomes 0 and 65537 becomes 1.
int32_t width16(int64_t n) { return static_cast<int32_t>(n & 0xFFFF); }

// The added 1 is the closing zero, so the longest text accepted has 65503 characters.
bool fits_growth(size_t length) { return static_cast<int64_t>(length) + 1 <= SFSTR_GROWTH_LIMIT; }

// Matches the pattern at one position only and returns the end of the matched part, or null; the
// match need not reach the end of the text. Find, RFind and Replace move the position themselves.
const char* match_at(const std::string& text, size_t at, const std::string& pattern) {
  return matchtx_match_wildcard(text.c_str() + at, text.c_str() + text.size(), pattern.c_str(), false,
                                             false, false);
}

bool sfstr_is_digit(char c) { return c >= '0' && c <= '9'; }

// The zero must be excluded first, because strchr finds the terminator of the list and would
// report it as a decimal character.
bool is_decimal(char c) { return c != 0 && std::strchr(pintl_decimal_chars(), c) != nullptr; }

// The length of the number that starts at text[at], 0 when none does: an
// optional sign, then digits with at most one decimal character and more
// digits, or a decimal character and at least one digit.
size_t number_length(const std::string& text, size_t at) {
  // With a point as decimal character, "+.5" has length 3, "12." has length 3 and a lone "-" has
  // 0. "1.2.3" yields "1.2" here, and the next call finds ".3".
  size_t p = at;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  size_t digits_from = p;
  while (p < text.size() && sfstr_is_digit(text[p])) ++p;
  bool whole = p > digits_from;
  if (p < text.size() && is_decimal(text[p])) {
    size_t fraction_from = p + 1;
    size_t q = fraction_from;
    while (q < text.size() && sfstr_is_digit(text[q])) ++q;
    // A decimal character counts only with a digit on at least one side; otherwise the result
    // falls back to the whole digits, if there are any.
    if (whole || q > fraction_from) return q - at;
  }
  return whole ? p - at : 0;
}

// Calls visit(start, length) for each number of the text in order until it
// answers false.
template <typename Visit>
void for_each_number(const std::string& text, Visit visit) {
  // A found number is stepped over whole, so its tail is not counted again; elsewhere the scan
  // moves one character at a time.
  for (size_t at = 0; at < text.size();) {
    size_t length = number_length(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    if (!visit(at, length)) return;
    at += length;
  }
}

// Replaces every match (word_only: every word the pattern matches whole);
// false when the text would pass the growth limit.
bool replace_matches(std::string& text, const std::string& pattern, const std::string& replacement,
                     bool word_only) {
  // An empty pattern leaves the text as it is and counts as success.
  if (pattern.empty()) return true;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 0;
    if (word_only) {
      int32_t word_length = 0;
      // The end is taken anew on each pass, since the replacement below can change the length and
      // move the buffer.
      const char* end = text.c_str() + text.size();
      const char* word = matchtx_next_word(text.c_str() + at, end, &word_length);
      if (!word) break;
      at = static_cast<size_t>(word - text.c_str());
      const char* reached =
          matchtx_match_wildcard(word, word + word_length, pattern.c_str(), false, false, false);
      // The match must end exactly where the word ends, so the pattern "cat" leaves "cats" alone.
      if (reached != word + word_length) {
        at += static_cast<size_t>(word_length);
        continue;
      }
      length = static_cast<size_t>(word_length);
    } else {
      const char* reached = match_at(text, at, pattern);
      if (!reached) {
        ++at;
        continue;
      }
      length = static_cast<size_t>(reached - (text.c_str() + at));
    }
    // The size is checked before the edit. On false, earlier replacements are already in the text,
    // so the callers drop it and answer the empty text.
    if (!fits_growth(text.size() - length + replacement.size())) return false;
    text.replace(at, length, replacement);
    // Continues after the inserted text, so replacing "a" by "aa" does not match its own output
    // and run on.
    at += replacement.size();
    if (length == 0) ++at;  // an empty match must not be met again
  }
  return true;
}

std::string mapped(std::string text, unsigned char (*map)(unsigned char)) {
  // The character goes through unsigned char so that codes above 127 reach the map as 128 to 255
  // and not as negative values.
  for (char& c : text) c = static_cast<char>(map(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Positions start at 1 and both ends are included: "hello" with 2 and 4 gives "ell". A start below
// 1 becomes 1, an end past the text is cut to its size, and an empty range gives handle 0, the
// empty text.
MemHandle sfstr_sub_str(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  int64_t from = sfarg_integer(count, first, 1);
  int64_t last = sfarg_integer(count, first, 2);
  if (from < 1) from = 1;
  auto size = static_cast<int64_t>(text.size());
  if (last < from || from > size) return 0;
  if (last > size) last = size;
  // The length is reduced to 16 bits, so a range of exactly 65536 characters copies nothing.
  return sfarg_new_text(text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(width16(last - from + 1))));
}

MemHandle sfstr_upper_case(int32_t count, ScriptValue* first) {
  return sfarg_new_text(mapped(sfarg_text(count, first, 0), pcp1252_upper));
}

MemHandle sfstr_lower_case(int32_t count, ScriptValue* first) {
  return sfarg_new_text(mapped(sfarg_text(count, first, 0), pcp1252_lower));
}

int32_t sfstr_char_count(int32_t count, ScriptValue* first) {
  return width16(static_cast<int64_t>(sfarg_text(count, first, 0).size()));
}

MemHandle sfstr_strip(int32_t count, ScriptValue* first) {
  std::string set = sfarg_text(count, first, 0);
  std::string text = sfarg_text(count, first, 1);
  std::string out;
  for (char c : text) {
    // The set is a list of single characters compared exactly, with no wildcards and no case
    // folding.
    if (set.find(c) == std::string::npos) out += c;
  }
  return sfarg_new_text(out);
}

MemHandle sfstr_reduce(int32_t count, ScriptValue* first) {
  std::string set = sfarg_text(count, first, 0);
  std::string text = sfarg_text(count, first, 1);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Characters outside the set keep their runs: with the set "b", "aabbcc" becomes "aabcc". Only
    // equal neighbours collapse, so with "ab" the text "aabbab" becomes "abab".
    if (set.find(text[i]) == std::string::npos) continue;
    while (i + 1 < text.size() && text[i + 1] == text[i]) ++i;
  }
  return sfarg_new_text(out);
}

MemHandle sfstr_repeat_string(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  int32_t n = sfarg_integer(count, first, 1);
  if (n < 1 || text.empty()) return 0;
  if (n > kRepeatMax) n = kRepeatMax;
  // Multiplied in 64 bits: 100000 characters repeated 32767 times make 3276700000, which passes
  // the limit and gives the empty text instead of a wrapped size.
  int64_t total = static_cast<int64_t>(text.size()) * n;
  if (total + 1 > SFSTR_TEXT_LIMIT) return 0;
  // Written straight into the block: the result may be far larger than any
  // copy worth making.
  MemHandle block = pmem_alloc(static_cast<size_t>(total) + 1, PMEM_MOVABLE);
  auto* data = block ? static_cast<char*>(pmem_address(block)) : nullptr;
  if (!data) {
    // A block that was allocated but has no usable address is still owned here and must be
    // released.
    if (block) pmem_free(block);
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) std::memcpy(data + static_cast<size_t>(i) * text.size(), text.data(), text.size());
  data[total] = 0;
  return block;
}

int32_t sfstr_find(int32_t count, ScriptValue* first) {
  std::string pattern = sfarg_text(count, first, 0);
  std::string text = sfarg_text(count, first, 1);
  // Tries each start from the left and answers the first one, counted from 1. An empty text has no
  // start to try, so it gives 0 whatever the pattern.
  for (size_t at = 0; at < text.size(); ++at) {
    if (match_at(text, at, pattern)) return width16(static_cast<int64_t>(at) + 1);
  }
  return 0;
}

int32_t sfstr_rfind(int32_t count, ScriptValue* first) {
  std::string pattern = sfarg_text(count, first, 0);
  std::string text = sfarg_text(count, first, 1);
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping. The
  // pattern "ab" in "abab" is found at index 2 and reported as 3.
  for (size_t at = text.size(); at-- > 0;) {
    if (match_at(text, at, pattern)) return width16(static_cast<int64_t>(at) + 1);
  }
  return 0;
}

MemHandle sfstr_replace(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 2);
  // The arguments arrive as pattern, replacement, text. Passing the growth limit gives the empty
  // text, where ReplaceString gives back its original.
  if (!replace_matches(text, sfarg_text(count, first, 0), sfarg_text(count, first, 1), false)) return 0;
  return sfarg_new_text(text);
}

MemHandle sfstr_replace_word(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 2);
  if (!replace_matches(text, sfarg_text(count, first, 0), sfarg_text(count, first, 1), true)) return 0;
  return sfarg_new_text(text);
}

int32_t sfstr_word_count(int32_t count, ScriptValue* first) {
  return matchtx_count_words(sfarg_text(count, first, 0).c_str());
}

MemHandle sfstr_get_word(int32_t count, ScriptValue* first) {
  int32_t n = sfarg_integer(count, first, 0);
  std::string text = sfarg_text(count, first, 1);
  if (n < 1) return 0;
  const char* end = text.c_str() + text.size();
  int32_t length = 0;
  const char* word = matchtx_next_word(text.c_str(), end, &length);
  // Each search resumes just behind the previous word; running out of words sets word to null,
  // which ends the loop early.
  for (int32_t i = 1; word && i < n; ++i) word = matchtx_next_word(word + length, end, &length);
  if (!word) return 0;
  // word points into the local text, so its characters are copied before that text goes away.
  return sfarg_new_text(std::string(word, static_cast<size_t>(width16(length))));
}

int32_t sfstr_num_count(int32_t count, ScriptValue* first) {
  int32_t numbers = 0;
  // The visitor always answers true, so the scan runs to the end of the text.
  for_each_number(sfarg_text(count, first, 0), [&](size_t, size_t) {
    ++numbers;
    return true;
  });
  return numbers;
}

ScriptValue* sfstr_get_number(ScriptValue* result, int32_t count, ScriptValue* first) {
  int32_t n = sfarg_integer(count, first, 0);
  std::string text = sfarg_text(count, first, 1);
  std::string number;
  int32_t seen = 0;
  if (n >= 1) {
    for_each_number(text, [&](size_t at, size_t length) {
      // For n = 2 in "a 1 b -2" the first number only raises seen to 1; the second is stored as
      // "-2" and false stops the scan.
      if (++seen < n) return true;
      number = text.substr(at, length);
      return false;
    });
  }
  // The digits are made a string value first and eval_coerce turns them into a number; when n is
  // below 1 or too large, it is given the empty string.
  eval_make_string(result, number.c_str());
  eval_coerce(result, EVAL_TARGET_NUMBER);
  return result;
}

MemHandle sfstr_char(int32_t count, ScriptValue* first) {
  std::string key = sfarg_text(count, first, 0);
  if (key.empty()) return 0;
  auto c0 = static_cast<unsigned char>(key[0]);
  int32_t code;
  if (c0 < 128 && sfstr_is_digit(key[0])) {
    // A leading digit means a character code, not the digit itself: "65" gives "A". Only the low 8
    // bits are kept, so "256" becomes 0 and gives the empty text.
    code = str_to_int(key.c_str()) & 0xFF;
  } else if (c0 < 32 || c0 == kControlDelete) {
    // Control characters stand for themselves and are not looked up as key names.
    code = c0;
  } else {
    int32_t parsed = script_hooks.key_parse_name(key.substr(0, kKeyNameMax).c_str());
    // A key flagged as special has no character, so it becomes 0 and ends as the empty text.
    code = (parsed & KEY_SPECIAL) ? 0 : parsed & 0xFF;
  }
  if (code == 0) return 0;
  return sfarg_new_text(std::string(1, static_cast<char>(code)));
}

int32_t sfstr_code(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  // Read as unsigned, so characters above 127 give 128 to 255 and not a negative code.
  return text.empty() ? 0 : static_cast<unsigned char>(text[0]);
}

MemHandle sfstr_capitalize(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  // Only a second argument of exactly 1 limits the change to the first word; other values, or
  // none, capitalize every word.
  bool first_only = count >= 2 && sfarg_integer(count, first, 1) == 1;
  const char* end = text.c_str() + text.size();
  int32_t length = 0;
  for (const char* word = matchtx_next_word(text.c_str(), end, &length); word;
       word = matchtx_next_word(word + length, end, &length)) {
    // The word's offset leads back to the writable character. One byte replaces another, so the
    // length stays the same and the word pointers remain usable.
    char& c = text[static_cast<size_t>(word - text.c_str())];
    c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
    if (first_only) break;
  }
  return sfarg_new_text(text);
}

MemHandle sfstr_replace_string(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  int64_t start = sfarg_integer(count, first, 1);
  int64_t length = sfarg_integer(count, first, 2);
  std::string replacement = sfarg_text(count, first, 3);
  auto size = static_cast<int64_t>(text.size());
  // A start outside the text leaves both ends at its size, so nothing is removed and the
  // replacement is appended.
  int64_t from = size;
  int64_t to = size;
  if (start >= 1 && start <= size) {
    // For "abcdef" with start 3, length 2 and "X", from is 2 and to is 4, which gives "abXef".
    from = start - 1;
    to = from + (length < 0 ? 0 : length);  // a negative length removes nothing
    if (to > size) to = size;
  }
  // Past the growth limit the text is returned unchanged, not emptied.
  if (!fits_growth(static_cast<size_t>(size - (to - from)) + replacement.size())) return sfarg_new_text(text);
  text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), replacement);
  return sfarg_new_text(text);
}
