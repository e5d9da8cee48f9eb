// Profile files read and written whole: a file is a list of lines, each a
// section header, a key line or anything else (kept verbatim). Lines end
// with CR LF when written; LF alone is read too.
#include "platform/pprofile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pcp1252.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"

namespace {

// Each file line becomes a Line, and lookups walk the list in order with an "inside" flag that
// every section header sets anew. A write loads the file, changes the list and writes all of it
// back, which is how comments and unknown lines survive. Nothing is kept between calls, so each
// call sees the file as it is then. The WIN.INI functions only supply the path.
enum class Kind { kOther, kSection, kKey };

// Only text reaches the file; the other fields are derived from it. A changed line is therefore
// built again through parse_line, not by setting value alone.
struct Line {
  std::string text;
  Kind kind = Kind::kOther;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed and unquoted
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Takes any text without failing: blank lines and comments keep kind kOther, with no name, so no
// lookup can match them.
Line parse_line(std::string text) {
  Line line;
  line.text = std::move(text);
  std::string t = trim(line.text);
  if (t.empty() || t[0] == ';') return line;
  if (t[0] == '[') {
    size_t close = t.find(']');
    line.kind = Kind::kSection;
    // Text after the bracket is ignored, and a missing bracket takes the rest of the line: "[ A ]
    // x" and "[A" both name section A.
    line.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return line;
  }
  line.kind = Kind::kKey;
  size_t eq = t.find('=');
  // Without "=" the position is npos and the whole line becomes the key name, with an empty value.
  line.name = trim(t.substr(0, eq));
  if (eq != std::string::npos) {
    line.value = trim(t.substr(eq + 1));
    size_t n = line.value.size();
    // The length test keeps a lone quote from being matched with itself. Only one pair is removed:
    // ""a"" becomes "a" with its quotes.
    if (n >= 2 && (line.value[0] == '"' || line.value[0] == '\'') && line.value[n - 1] == line.value[0]) {
      line.value = line.value.substr(1, n - 2);
    }
  }
  return line;
}

// Reads the file's lines; false when it cannot be read (missing included).
bool read_lines(const char* path, std::vector<Line>* lines) {
  lines->clear();
  std::string host;
  if (!path || ppath_to_host(path, &host) != 0) return false;
  FILE* f = std::fopen(host.c_str(), "rb");
  if (!f) return false;
  std::string data;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  std::fclose(f);
  size_t start = 0;
  // A final line without a line feed is still taken, while a file that ends in one gives no extra
  // empty line. Reading and writing back therefore does not grow the file by a line each time.
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string text = data.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines->push_back(parse_line(std::move(text)));
    start = end + 1;
  }
  return true;
}

bool write_lines(const char* path, const std::vector<Line>& lines) {
  std::string host;
  if (ppath_to_host(path, &host) != 0) return false;
  std::string data;
  for (const Line& line : lines) {
    data += line.text;
    data += "\r\n";
  }
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Buffered bytes may fail to reach the disk only at the close, so its result counts too. It
  // stands first in the test so that the file is closed even after a failed write.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool pprofile_same_name(const std::string& a, const char* b) { return pcp1252_compare_nocase(a.c_str(), b) == 0; }

// Copies text into buffer, cut to size - 1; returns the characters copied.
int32_t copy_out(const std::string& text, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

// Names each with its zero, then one more zero; a list too long for the
// buffer is cut at a name boundary or inside a name and still ends with two
// zeros, and size - 2 is returned.
int32_t copy_list(const std::vector<std::string>& names, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  // The names "a" and "bc" make 5 characters with their zeros and need a size of 6. With size 5,
  // the cut below keeps "a", its zero and "b", adds two zeros and returns 3.
  if (list.size() + 1 <= static_cast<size_t>(size)) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = 0;
    return static_cast<int32_t>(list.size());
  }
  std::memcpy(buffer, list.data(), static_cast<size_t>(size - 2));
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

// The host folder is turned into Windows form because read_lines converts every path back to host
// form.
std::string win_ini_path() { return ppath_from_host(pfolders_windows_dir()) + "\\WIN.INI"; }

}  // namespace

int32_t pprofile_get_string(const char* path, const char* section, const char* key, const char* def,
                            char* buffer, int32_t size) {
  std::vector<Line> lines;
  bool have_file = read_lines(path, &lines);
  // A null section decides first, whatever key is. The flag then stays false, so section names and
  // key names never mix in one list.
  if (!section || !key) {
    std::vector<std::string> names;
    bool inside = false;
    for (const Line& line : lines) {
      if (line.kind == Kind::kSection) {
        inside = section && pprofile_same_name(line.name, section);
        if (!section) names.push_back(line.name);
      } else if (line.kind == Kind::kKey && inside) {
        names.push_back(line.name);
      }
    }
    return copy_list(have_file ? names : std::vector<std::string>(), buffer, size);
  }
  bool inside = false;
  for (const Line& line : lines) {
    if (line.kind == Kind::kSection) {
      // A later section of the same name turns the flag on again, so a key missing from the first
      // one can still be found there; the first match in file order is returned.
      inside = pprofile_same_name(line.name, section);
    } else if (line.kind == Kind::kKey && inside && pprofile_same_name(line.name, key)) {
      return copy_out(line.value, buffer, size);
    }
  }
  // Only trailing blanks go; leading blanks of the default reach the caller.
  std::string fallback = def ? def : "";
  while (!fallback.empty() && is_blank(fallback.back())) fallback.pop_back();
  return copy_out(fallback, buffer, size);
}

int32_t pprofile_get_int(const char* path, const char* section, const char* key, int32_t def) {
  char text[64];
  // A length of 0 covers both a missing key and an empty value. A text without digits is not empty
  // and reads as 0, not as the default.
  if (!section || !key || pprofile_get_string(path, section, key, "", text, sizeof text) == 0) return def;
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967295" comes back as
  // -1. Reading stops at the first other character, so "-12px" gives -12.
  uint32_t value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

bool pprofile_can_store(const char* section, const char* key, const char* value) {
  const auto has_line_break = [](const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; };
  if (has_line_break(section) || has_line_break(key) || has_line_break(value)) return false;
  if (!key) return true;
  const char* start = key;
  while (is_blank(*start)) ++start;
  // Written out, a key "[x" would read back as a section header, and key "a=b" with value "c" as
  // key a with value "b=c".
  return *start != '[' && !std::strchr(key, '=');
}

int pprofile_write_string(const char* path, const char* section, const char* key, const char* value) {
  // Refusal comes before the file is opened, so a rejected write leaves it untouched.
  if (!path || !section || !pprofile_can_store(section, key, value)) return 0;
  std::vector<Line> lines;
  bool have_file = read_lines(path, &lines);
  if (!have_file && (!key || !value)) return 1;  // nothing to delete
  if (!key) {
    std::vector<Line> kept;
    bool inside = false;
    for (Line& line : lines) {
      if (line.kind == Kind::kSection) inside = pprofile_same_name(line.name, section);
      // The header sets the flag before this test, so it is dropped with its section, and so are
      // the comments and blank lines up to the next header. Every section of that name goes, not
      // just the first.
      if (!inside) kept.push_back(std::move(line));
    }
    return write_lines(path, kept) ? 1 : 0;
  }
  // Where the section's key lines are: the key itself, the last key line of
  // the first matching section, and that section's header.
  long header = -1, last_key = -1, found = -1;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind == Kind::kSection) {
      inside = pprofile_same_name(line.name, section);
      if (inside && header < 0) header = static_cast<long>(i);
    } else if (line.kind == Kind::kKey && inside) {
      if (found < 0 && pprofile_same_name(line.name, key)) found = static_cast<long>(i);
      if (static_cast<long>(i) > last_key && header >= 0) last_key = static_cast<long>(i);
    }
  }
  if (!value) {
    // Deleting a key that is not there is a success, and the file is not rewritten.
    if (found < 0) return 1;
    lines.erase(lines.begin() + found);
    return write_lines(path, lines) ? 1 : 0;
  }
  if (found >= 0) {
    // The key keeps the spelling found in the file, while indentation and blanks around "=" are
    // lost: "  Size = 3" set to 4 becomes "Size=4".
    lines[found] = parse_line(lines[found].name + "=" + value);
  } else if (header >= 0) {
    long at = (last_key > header ? last_key : header) + 1;
    lines.insert(lines.begin() + at, parse_line(std::string(key) + "=" + value));
  } else {
    // A new section goes at the end of the file, where its key cannot fall under another header.
    // This also serves a missing file, whose list is empty.
    lines.push_back(parse_line(std::string("[") + section + "]"));
    lines.push_back(parse_line(std::string(key) + "=" + value));
  }
  return write_lines(path, lines) ? 1 : 0;
}

int32_t pprofile_get_win_string(const char* section, const char* key, const char* def, char* buffer,
                                int32_t size) {
  return pprofile_get_string(win_ini_path().c_str(), section, key, def, buffer, size);
}

int32_t pprofile_get_win_int(const char* section, const char* key, int32_t def) {
  return pprofile_get_int(win_ini_path().c_str(), section, key, def);
}
