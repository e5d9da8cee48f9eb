// Name rules and value text of the variables dialogs.
#include "dialogs/dlgvars.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/message.h"
#include "core/str.h"
#include "platform/pres.h"
#include "script/ev_scan.h"
#include "script/var.h"

namespace {

constexpr uint16_t kDlgvarsTrueWords = 53;   // "TRUE,T,YES,ON"
constexpr uint16_t kDlgvarsFalseWords = 54;  // "FALSE,F,NO,OFF"
constexpr int16_t kDlgvarsNumber = 3;

bool dlgvars_is_blank(char c) { return c == ' ' || c == '\t'; }

void dlgvars_trim(char* text) {
  size_t start = 0, end = std::strlen(text);
  while (start < end && dlgvars_is_blank(text[start])) ++start;
  while (end > start && dlgvars_is_blank(text[end - 1])) --end;
  std::memmove(text, text + start, end - start);
  text[end - start] = 0;
}

// Whether the word (ignoring case) is one of the comma-separated list.
bool dlgvars_in_word_list(uint16_t list_id, const std::string& word) {
  const char* list = pres_find_string(list_id);
  if (!list || word.empty()) return false;
  const char* start = list;
  while (true) {
    const char* end = std::strchr(start, ',');
    const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    bool same = length == word.size();
    for (size_t i = 0; same && i < length; ++i) {
      same = std::toupper(static_cast<unsigned char>(start[i])) == std::toupper(static_cast<unsigned char>(word[i]));
    }
    if (same) return true;
    if (!end) return false;
    start = end + 1;
  }
}

// A number with nothing but white space around it.
bool dlgvars_is_number(const std::string& text) {
  const char* begin = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  if (!*begin) return false;
  char* end = nullptr;
  std::strtod(begin, &end);
  if (end == begin) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  return *end == 0;
}

std::string dlgvars_strip_blanks(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

}  // namespace

int32_t dlgvars_check_name(uint32_t file, char* text, bool unique, bool show) {
  if (!text) return -1;
  dlgvars_trim(text);
  const auto length = static_cast<int32_t>(std::strlen(text));
  if (length == 0) return -1;
  int32_t refusal = 0;
  if (length > DLGVARS_NAME_MAX) refusal = DLGVARS_NAME_TOO_LONG;
  else if (ev_scan_identifier_length(text) != length) refusal = DLGVARS_NAME_NOT_IDENTIFIER;
  else if (ev_scan_is_keyword(text)) refusal = DLGVARS_NAME_KEYWORD;
  else if (unique && var_find_variable(file, text) != 0) refusal = DLGVARS_NAME_EXISTS;
  if (refusal && show) {
    if (refusal == DLGVARS_NAME_TOO_LONG) message_alert(DLGVARS_NAME_ALERT, refusal, DLGVARS_NAME_MAX);
    else message_alert(DLGVARS_NAME_ALERT, refusal);
  }
  return refusal;
}

bool dlgvars_check_new_name(int32_t world, char* text) {
  return dlgvars_check_name(static_cast<uint32_t>(world), text, false, false) == 0;
}

std::string dlgvars_value_text(const ScriptValue* value, bool* truncated) {
  if (truncated) *truncated = false;
  if (!value) return {};
  if (value->type != EVAL_TYPE_STRING || EvalText(value).length() == 0) {
    ScriptValue copy{};
    eval_copy_value(&copy, value);
    eval_coerce(&copy, EVAL_TYPE_STRING);
    std::string text;
    {
      const EvalText chars(&copy);
      text.assign(chars.text() ? chars.text() : "", chars.length());
    }
    eval_free_value(&copy);
    return text;
  }
  const EvalText chars(value);
  std::string shown = "\"";
  for (size_t i = 0; i < chars.length(); ++i) {
    const char c = chars.text()[i];
    if (c == '\r') shown += "\\r";
    else if (c == '\t') shown += "\\t";
    else if (c == '"') shown += "\\\"";
    else shown += c;
  }
  shown += '"';
  if (shown.size() > DLGVARS_SHOWN_MAX) {
    shown.resize(DLGVARS_SHOWN_MAX);
    shown += '"';
    if (truncated) *truncated = true;
  }
  return shown;
}

bool dlgvars_text_value(const char* text, ScriptValue* out) {
  eval_clear_value(out);
  const std::string typed = text ? text : "";
  std::vector<char> copy(typed.begin(), typed.end());
  copy.push_back(0);
  str_strip_thousands(copy.data());
  const std::string stripped(copy.data());
  const std::string word = dlgvars_strip_blanks(stripped);
  if (dlgvars_is_number(stripped) || dlgvars_in_word_list(kDlgvarsTrueWords, word) ||
      dlgvars_in_word_list(kDlgvarsFalseWords, word)) {
    eval_make_string(out, stripped.c_str());
    eval_coerce(out, kDlgvarsNumber);
    return true;
  }
  std::string plain;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == '\\' && i + 1 < typed.size()) {
      const char next = typed[i + 1];
      if (next == 'r' || next == 'n') {
        plain += '\r';
        ++i;
        continue;
      }
      if (next == 't') {
        plain += '\t';
        ++i;
        continue;
      }
      if (next == '"') {
        plain += '"';
        ++i;
        continue;
      }
    }
    plain += typed[i];
  }
  if (plain.size() >= 2 && plain.front() == '"' && plain.back() == '"') plain = plain.substr(1, plain.size() - 2);
  eval_make_string(out, plain.c_str());
  return false;
}
