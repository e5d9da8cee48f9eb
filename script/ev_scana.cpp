// Token streams back to text; see ev_scana.h.
#include "script/ev_scana.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/ndworld.h"
#include "platform/pintl.h"
#include "script/ev_extrn.h"
#include "script/ev_sfunc.h"
#include "script/ucode.h"

namespace {

// What each code without a payload prints; null for codes never stored
// (and for those printed another way).
constexpr const char* kPrinted[TOKEN_CODE_COUNT] = {
    "",     "(",    ")",      "*",     "/",    "+",    "-",    "=",    ">",    "<",     // 0-9
    "<=",   ">=",   "<>",     "&",     "|",    "~",    ":=",   nullptr, nullptr, nullptr,  // 10-19
    "FALSE", "TRUE", nullptr, "\r\n",  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 20-29
    nullptr, nullptr, nullptr, nullptr, nullptr, "^",  "Test", "**",   nullptr, nullptr,  // 30-39
    "ON",   "OFF",  "if",     "then",  "else", "end",  "repeat", "while", "exit", "next",  // 40-49
    "with", "to",   "down",                                                                // 50-52
};

constexpr char kDeletedFunction[] = "DeletedFunction";
// Room for a printed name or reference (a title may have 409 characters,
// doubled by escapes).
constexpr int32_t kReferenceSize = 1024;

constexpr bool has_text_payload(TokenCode code) {
  return code == TOKEN_INTEGER || code == TOKEN_STRING || code == TOKEN_REAL || code == TOKEN_FILLER;
}

int16_t ev_scana_get_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// The bytes of the compiled block's token copy; false when it has none.
bool token_copy(const uint8_t* data, size_t size, const uint8_t** stream, int32_t* length) {
  if (size < 6) return false;
  size_t total = std::min<size_t>(static_cast<uint16_t>(data[0] | data[1] << 8), size);
  size_t offset = static_cast<uint16_t>(data[4] | data[5] << 8);
  if (offset == 0 || offset >= total) return false;
  *stream = data + offset;
  *length = static_cast<int32_t>(total - offset);
  return true;
}

}  // namespace

bool ev_scana_read_token(const uint8_t* stream, int32_t length, int32_t offset, StreamToken* out) {
  if (!stream || offset < 0 || offset >= length) return false;
  TokenCode code = stream[offset];
  out->code = code;
  out->offset = offset;
  out->payload = stream + offset + 1;
  out->payload_length = 0;
  out->size = 1;
  if (has_text_payload(code)) {
    const void* end = std::memchr(stream + offset + 1, code, static_cast<size_t>(length - offset - 1));
    if (!end) return false;
    out->payload_length = static_cast<int32_t>(static_cast<const uint8_t*>(end) - (stream + offset + 1));
    out->size = out->payload_length + 2;
    return true;
  }
  if (code == TOKEN_VARIABLE || code == TOKEN_FUNCTION) {
    int32_t fixed = code == TOKEN_VARIABLE ? 4 : 2;
    if (length - offset < fixed + 2 || stream[offset + 1 + fixed] != code) return false;
    out->payload_length = fixed;
    out->size = fixed + 2;
    return true;
  }
  return code == TOKEN_LIST_SEPARATOR || (code < TOKEN_CODE_COUNT && kPrinted[code] != nullptr);
}

namespace {

// What a token starting with a code takes, for the check: one table
// look-up per token. A fixed-size token gives its size (1 for a code
// alone, the payload and 2 for a fixed payload closed by the code again);
// a payload closed by the code wherever it comes, and the end, are marked.
constexpr uint8_t kEvScanaBadToken = 0;
constexpr uint8_t kTextToken = 0xFE;
constexpr uint8_t kEndToken = 0xFF;

constexpr std::array<uint8_t, 256> token_steps() {
  std::array<uint8_t, 256> steps{};
  for (int code = 0; code < 256; ++code) {
    const TokenCode c = static_cast<TokenCode>(code);
    if (c == TOKEN_END) steps[c] = kEndToken;
    else if (has_text_payload(c)) steps[c] = kTextToken;
    else if (c == TOKEN_VARIABLE) steps[c] = 4 + 2;
    else if (c == TOKEN_FUNCTION) steps[c] = 2 + 2;
    else if (c == TOKEN_LIST_SEPARATOR || (c < TOKEN_CODE_COUNT && kPrinted[c] != nullptr)) steps[c] = 1;
  }
  return steps;
}

constexpr std::array<uint8_t, 256> kTokenStep = token_steps();

}  // namespace

bool ev_scana_check_stream(const uint8_t* stream, int32_t length) {
  if (!stream || length <= 0) return false;
  // The rules of ev_scana_read_token, token after token without its record.
  const uint8_t* at = stream;
  const uint8_t* const end = stream + length;
  while (at < end) {
    const TokenCode code = *at;
    const uint8_t step = kTokenStep[code];
    if (step == kTextToken) {
      // The terminator. Most payloads are a blank or a digit between two
      // tokens, then a few characters: those are looked at in place
      // before the rest is searched.
      if (end - at > 2 && at[1] != code && at[2] == code) {
        at += 3;
        continue;
      }
      const uint8_t* term = at + 1;
      const uint8_t* near = end - term > 8 ? term + 8 : end;
      while (term != near && *term != code) ++term;
      if (term == near) {
        if (near == end) return false;
        term = static_cast<const uint8_t*>(std::memchr(term, code, static_cast<size_t>(end - term)));
        if (!term) return false;
      }
      at = term + 1;
    } else if (step == 1) {
      ++at;
    } else if (step != kEndToken) {
      if (step == kEvScanaBadToken || end - at < step || at[step - 1] != code) return false;
      at += step;
    } else {
      return at + 1 == end;
    }
  }
  return false;
}

void ev_scana_token_to_text(NodeId icon, const StreamToken& token, std::string* out) {
  const char* payload = reinterpret_cast<const char*>(token.payload);
  size_t length = static_cast<size_t>(token.payload_length);
  switch (token.code) {
    case TOKEN_INTEGER:
    case TOKEN_REAL: {
      char decimal = pintl_decimal_char();
      for (size_t i = 0; i < length; ++i) out->push_back(payload[i] == '.' ? decimal : payload[i]);
      break;
    }
    case TOKEN_STRING:
      out->push_back('"');
      for (size_t i = 0; i < length; ++i) {
        char c = payload[i];
        if (c == '\t') {
          *out += "\\t";
        } else if (c == '\n') {
          *out += "\\n";
        } else if (c == '\r') {
          *out += "\\r";
        } else {
          if (c == '"' || c == '\\') out->push_back('\\');
          out->push_back(c);
        }
      }
      out->push_back('"');
      break;
    case TOKEN_VARIABLE: {
      VariableRef ref{ev_scana_get_i16(token.payload), ev_scana_get_i16(token.payload + 2)};
      char text[kReferenceSize];
      ev_extrn_variable_text(icon, ref, text, kReferenceSize);
      *out += text;
      break;
    }
    case TOKEN_FUNCTION: {
      FunctionId id = ev_scana_get_i16(token.payload);
      char name[SFUNC_NAME_SIZE] = "";
      if (ucode_get_function_class(id) == 2)
        ev_sfunc_get_name(name, SFUNC_NAME_SIZE, id);
      else if (ucode_get_function_class(id) == 1)
        ucode_get_function_name(ndworld_node_world(icon), id, name, SFUNC_NAME_SIZE);
      *out += *name ? name : kDeletedFunction;
      break;
    }
    case TOKEN_FILLER:
      if (length > 0 && payload[0] == ';') {
        *out += "--";
        out->append(payload + 1, length - 1);
      } else if (length == 1 && static_cast<unsigned char>(payload[0]) == SCAN_CONTINUATION) {
        out->push_back(static_cast<char>(SCAN_CONTINUATION));
        *out += "\r\n";
      } else {
        out->append(payload, length);
      }
      break;
    case TOKEN_LIST_SEPARATOR: out->push_back(pintl_list_char()); break;
    default:
      if (token.code < TOKEN_CODE_COUNT && kPrinted[token.code]) *out += kPrinted[token.code];
      break;
  }
}

MemHandle ev_scana_block_to_text(NodeId icon, MemHandle block) {
  if (!block || pmem_size(block) == 0) return 0;
  std::string text;
  {
    PmemLock lock(block);
    const uint8_t* stream = nullptr;
    int32_t length = 0;
    if (!lock.data() || !token_copy(lock.data(), pmem_size(block), &stream, &length)) return 0;
    StreamToken token;
    for (int32_t offset = 0; ev_scana_read_token(stream, length, offset, &token) && token.code != TOKEN_END;
         offset += token.size)
      ev_scana_token_to_text(icon, token, &text);
  }
  MemHandle out = pmem_alloc(text.size() + 1, PMEM_MOVABLE);
  if (!out) return 0;
  std::memcpy(pmem_address(out), text.c_str(), text.size() + 1);
  return out;
}

void ev_scana_error_position(NodeId icon, const char* source, const uint8_t* stream, int32_t stream_length,
                             int32_t* position, int32_t* length) {
  int32_t stop = *position;
  int32_t text_length = source ? static_cast<int32_t>(std::strlen(source)) : 0;
  int32_t at = 0;
  int32_t printed = 0;
  StreamToken token;
  for (int32_t offset = 0; offset <= stop; offset += token.size) {
    if (!ev_scana_read_token(stream, stream_length, offset, &token) || token.code == TOKEN_END) {
      // The parser stopped at the end: the whole text is at fault.
      *position = 0;
      *length = text_length;
      return;
    }
    at = std::min(at + printed, text_length);
    std::string text;
    ev_scana_token_to_text(icon, token, &text);
    printed = static_cast<int32_t>(text.size());
    if (token.code == TOKEN_LINE_BREAK) {
      // Blanks before a line break are not in the stream.
      while (at < text_length && source[at] != '\r') ++at;
    } else if (token.code == TOKEN_ASSIGN) {
      if (at < text_length && source[at] != ':') --printed;  // the author typed "="
    } else if (token.code == TOKEN_STRING) {
      // A backslash prints doubled; the source may have written it alone.
      int32_t s = at + 1;
      for (int32_t i = 0; i < token.payload_length && s < text_length; ++i) {
        char c = static_cast<char>(token.payload[i]);
        if (c == '\\') {
          if (source[s] == '\\' && s + 1 < text_length && source[s + 1] == '\\') {
            s += 2;
          } else {
            --printed;
            s += 1;
          }
        } else if (c == '"' || ((c == '\t' || c == '\n' || c == '\r') && source[s] == '\\')) {
          s += 2;
        } else {
          s += 1;
        }
      }
    }
  }
  // A token may print longer than it was typed (a title without quotes):
  // the selection never runs past the text.
  *position = at;
  *length = std::max(0, std::min(printed, text_length - at));
}
