// Keyword lists and the Keywords dialog.
#include "dialogs/dlgkeyw.h"

#include <cstring>

#include "platform/pcp1252.h"
#include "model/hypertxt.h"
#include "platform/pmem.h"

std::vector<std::string> dlgkeyw_parse_list(const char* data, int32_t length) {
  std::vector<std::string> out;
  if (!data || length <= 0) return out;
  // Only what ends at a zero within the length counts.
  int32_t end = length;
  while (end > 0 && data[end - 1] != '\0') --end;
  int32_t at = 0;
  while (at < end) {
    const auto n = static_cast<int32_t>(std::strlen(data + at));
    if (n > 0) out.emplace_back(data + at, static_cast<size_t>(n));
    at += n + 1;
  }
  return out;
}

int32_t dlgkeyw_index_of(const std::vector<std::string>& words, const std::string& word) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (pcp1252_equal_nocase(words[i], word)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t dlgkeyw_find_keyword(const char* data, int32_t length, const char* keyword) {
  if (!keyword || !*keyword) return -1;
  return dlgkeyw_index_of(dlgkeyw_parse_list(data, length), keyword) + 1;
}

int32_t dlgkeyw_copy_keyword(const char* data, int32_t length, int32_t n, char* out, int32_t size) {
  if (!data || n < 1 || size <= 0) return -1;
  int32_t end = length;
  while (end > 0 && data[end - 1] != '\0') --end;
  int32_t at = 0;
  for (int32_t k = 1; at < end; ++k) {
    const auto len = static_cast<int32_t>(std::strlen(data + at));
    if (len == 0) return -1;  // the closing empty string
    if (k == n) {
      if (len >= size) return -1;
      std::memcpy(out, data + at, static_cast<size_t>(len) + 1);
      return at;
    }
    at += len + 1;
  }
  return -1;
}

std::vector<std::string> dlgkeyw_read_icon(NodeId icon) {
  int32_t length = 0;
  const MemHandle item = hypertxt_read_index_item(icon, &length, DLGKEYW_INDEX_ITEM);
  if (!item) return {};
  std::vector<std::string> out;
  {
    PmemLock lock(item);
    const auto size = static_cast<int32_t>(pmem_size(item));
    if (lock) out = dlgkeyw_parse_list(reinterpret_cast<const char*>(lock.data()), length < size ? length : size);
  }
  pmem_free(item);
  return out;
}

bool dlgkeyw_store_icon(NodeId icon, const std::vector<std::string>& words) {
  if (words.empty()) return hypertxt_clear_index_item(icon, DLGKEYW_INDEX_ITEM);
  std::string bytes;
  for (const std::string& w : words) bytes.append(w).push_back('\0');
  bytes.push_back('\0');
  return hypertxt_write_index_item(icon, bytes.data(), static_cast<int32_t>(bytes.size()), DLGKEYW_INDEX_ITEM);
}

std::string dlgkeyw_first_word(const char* typed) {
  if (!typed) return {};
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const char* p = typed;
  while (*p && white(*p)) ++p;
  const char* e = p;
  while (*e && !white(*e) && e - typed < DLGKEYW_FIELD_BYTES - 1) ++e;
  return std::string(p, static_cast<size_t>(e - p));
}

bool dlgkeyw_add_unique(std::vector<std::string>* words, const std::string& word) {
  if (word.empty() || dlgkeyw_index_of(*words, word) >= 0) return false;
  words->push_back(word);
  return true;
}
