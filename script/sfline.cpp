// The line functions; see sfline.h.
#include "script/sfline.h"

#include <string>
#include <utility>

#include "script/sfarg.h"
#include "script/sfstr.h"

namespace {

constexpr char kSflineReturn = '\r';

struct Walk {
  size_t position;
  int32_t missing;  // lines that did not exist up to the one asked for
};

char delimiter_arg(int32_t count, const ScriptValue* first, int32_t index) {
  std::string text = sfarg_text(count, first, index);
  return text.empty() ? kSflineReturn : text[0];
}

int32_t line_arg(int32_t count, const ScriptValue* first, int32_t index) {
  return static_cast<int16_t>(sfarg_integer(count, first, index) & 0xFFFF);
}

// To the start of line k, counting the line that starts at from as line 1.
// A line exists only when its start lies inside the text; when the text
// ends first, the walk stops at its end with the number of lines missing.
Walk sfline_advance(const std::string& text, size_t from, int32_t k, char delimiter) {
  if (k < 1) return {from, 0};
  size_t at = from;
  for (int32_t line = 1;; ++line) {
    if (at >= text.size()) return {text.size(), k - line + 1};
    if (line == k) return {at, 0};
    size_t end = text.find(delimiter, at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
}

// The lines n to m of GetLine and DeleteLine; false when there are none
// (both 0).
bool line_range(int32_t count, const ScriptValue* first, int32_t* n, int32_t* m) {
  *n = line_arg(count, first, 1);
  *m = count >= 3 ? line_arg(count, first, 2) : *n;
  if (*m < *n) std::swap(*n, *m);
  if (*n == 0 && *m == 0) return false;
  if (*n == 0) *n = 1;
  return true;
}

bool insert(std::string& text, size_t at, const std::string& piece) {
  if (static_cast<int64_t>(text.size() + piece.size()) + 1 > SFSTR_GROWTH_LIMIT) return false;
  text.insert(at, piece);
  return true;
}

// newLine as line n + 1, preceded by empty lines where the text is
// shorter and followed by a delimiter; stops at a refused insertion.
void insert_line(std::string& text, int32_t n, const std::string& line, char delimiter) {
  Walk walk = sfline_advance(text, 0, n + 1, delimiter);
  size_t at = walk.position;
  if (walk.missing > 0) {
    bool ends_with_delimiter = text.empty() || text.back() == delimiter;
    size_t count = static_cast<size_t>(walk.missing - (ends_with_delimiter ? 1 : 0));
    if (!insert(text, at, std::string(count, delimiter))) return;
    at += count;
  }
  if (!insert(text, at, line)) return;
  insert(text, at + line.size(), std::string(1, delimiter));
}

// Removes lines n to m with the delimiter that ends line m; nothing when
// line n does not exist.
void delete_lines(std::string& text, int32_t n, int32_t m, char delimiter) {
  Walk start = sfline_advance(text, 0, n, delimiter);
  if (start.missing > 0) return;
  Walk end = sfline_advance(text, start.position, m - n + 2, delimiter);
  text.erase(start.position, end.position - start.position);
}

}  // namespace

MemHandle sfline_get_line(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  char delimiter = delimiter_arg(count, first, 3);
  int32_t n = 0, m = 0;
  if (!line_range(count, first, &n, &m)) return 0;
  Walk start = sfline_advance(text, 0, n, delimiter);
  if (start.missing > 0) return 0;
  size_t end = sfline_advance(text, start.position, m - n + 2, delimiter).position;
  if (end > start.position && text[end - 1] == delimiter) --end;
  return sfarg_new_text(text.substr(start.position, end - start.position));
}

MemHandle sfline_delete_line(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  int32_t n = 0, m = 0;
  if (!line_range(count, first, &n, &m)) return 0;
  delete_lines(text, n, m, delimiter_arg(count, first, 3));
  return sfarg_new_text(text);
}

MemHandle sfline_insert_line(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  insert_line(text, line_arg(count, first, 1), sfarg_text(count, first, 2), delimiter_arg(count, first, 3));
  return sfarg_new_text(text);
}

MemHandle sfline_replace_line(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  char delimiter = delimiter_arg(count, first, 3);
  int32_t n = line_arg(count, first, 1);
  if (n < 1) n = 1;
  delete_lines(text, n, n, delimiter);
  insert_line(text, n - 1, sfarg_text(count, first, 2), delimiter);
  return sfarg_new_text(text);
}

int32_t sfline_line_count(int32_t count, ScriptValue* first) {
  std::string text = sfarg_text(count, first, 0);
  char delimiter = delimiter_arg(count, first, 1);
  if (text.empty()) return 0;
  int64_t lines = 1;
  for (char c : text) lines += c == delimiter ? 1 : 0;
  // Delimiters at the end end empty lines, which are not counted; the
  // first character is looked at only in a text of one character.
  for (size_t i = text.size() - 1; text[i] == delimiter; --i) {
    if (i == 0 && text.size() != 1) break;
    --lines;
    if (i == 0) break;
  }
  return static_cast<int16_t>(lines & 0xFFFF);
}
