// Hot keys; see exhotkey.h.
#include "engine/exhotkey.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/ndgroup.h"
#include "engine/key.h"
#include "model/node.h"
#include "platform/pcp1252.h"

namespace {

// Response types with key lists.
constexpr int32_t kExhotkeyClickArea = 3;
constexpr int32_t kExhotkeyMenu = 5;
constexpr int32_t kExhotkeyKeypress = 6;
constexpr int32_t kExhotkeyPushButton = 7;
constexpr int32_t kExhotkeyClickObject = 11;
// The optional keys of a response other than a keypress.
constexpr uint16_t kExhotkeyOptionalKeys = 10;
// A response stays armed (response byte 0 bit 1).
constexpr AttrId kExhotkeyPerpetual = 0x1000102;
// Titles hold at most 410 characters.
constexpr int32_t kExhotkeyTitleSize = 512;

std::vector<int32_t> g_exhotkey_perpetual;
std::vector<int32_t> g_exhotkey_interaction;

// The text the response's keys are written in.
std::string exhotkey_text_of(NodeId response, int32_t type) {
  if (type == kExhotkeyKeypress && !node_is_decision_path(response)) {
    char title[kExhotkeyTitleSize] = {};
    node_get_title(response, title, sizeof title);
    return title;
  }
  uint16_t length = 0;
  const uint8_t* stored = ndgroup_find_prop(response, kExhotkeyOptionalKeys, &length);
  if (!stored) return std::string();
  // Stored with its zero; a value without one ends at its length.
  const void* zero = std::memchr(stored, 0, length);
  const size_t size = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - stored) : length;
  return std::string(reinterpret_cast<const char*>(stored), size);
}

// The text before the comment marker "--" that no backslash escapes.
size_t exhotkey_comment_start(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      return i;
    }
  }
  return text.size();
}

// A menu key equivalent is a Ctrl key: a character key without Alt gets
// Ctrl, and a letter is upper case.
int32_t exhotkey_menu_key(int32_t key) {
  if (key & (KEY_ALT | KEY_SPECIAL)) return key;
  const auto c = static_cast<unsigned char>(key & 0xFF);
  return (key & ~0xFF) | pcp1252_upper(c) | KEY_CTRL;
}

void exhotkey_add(std::vector<int32_t>* keys, int32_t key, bool menu) {
  if (key == 0) return;
  keys->push_back(menu ? exhotkey_menu_key(key) : key);
}

void exhotkey_add_response(NodeId response) {
  std::vector<int32_t> keys;
  exhotkey_keys_of(response, &keys);
  std::vector<int32_t>& list = node_get_attr(response, kExhotkeyPerpetual) ? g_exhotkey_perpetual : g_exhotkey_interaction;
  list.insert(list.end(), keys.begin(), keys.end());
}

}  // namespace

int32_t exhotkey_module_message(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT:
      message->state_length = 0;
      [[fallthrough]];
    case EX_MSG_FREE:
    case EX_MSG_DISCARD:
      g_exhotkey_perpetual.clear();
      g_exhotkey_interaction.clear();
      return 0;
    default: return 0;
  }
}

void exhotkey_keys_of(NodeId response, std::vector<int32_t>* keys) {
  keys->clear();
  const int32_t type = node_get_response_type(response);
  if (type != kExhotkeyClickArea && type != kExhotkeyMenu && type != kExhotkeyKeypress &&
      type != kExhotkeyPushButton && type != kExhotkeyClickObject) {
    return;
  }
  const bool menu = type == kExhotkeyMenu;
  std::string text = exhotkey_text_of(response, type);
  text.resize(exhotkey_comment_start(text));
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\\') {
      if (at + 1 == text.size()) {
        exhotkey_add(keys, '\\', menu);
        break;
      }
      exhotkey_add(keys, static_cast<unsigned char>(text[at + 1]), menu);
      at += 2;
      if (at < text.size() && text[at] == '|') ++at;
      continue;
    }
    const size_t end = std::min(text.find('|', at), text.size());
    const std::string item = text.substr(at, end - at);
    exhotkey_add(keys, item == "?" ? EXHOTKEY_ANY_KEY : key_parse_name(item.c_str()), menu);
    at = end + 1;
  }
}

int32_t exhotkey_has_key(int32_t code, const std::vector<int32_t>& keys) {
  for (int32_t key : keys) {
    if (key == code || key == EXHOTKEY_ANY_KEY) return 1;
  }
  return 0;
}

int32_t exhotkey_response_has_key(int32_t code, NodeId response) {
  std::vector<int32_t> keys;
  exhotkey_keys_of(response, &keys);
  return exhotkey_has_key(code, keys);
}

void exhotkey_build(NodeId interaction) {
  g_exhotkey_interaction.clear();
  for (NodeId response = node_get_first_child(interaction); response; response = node_get_next(response)) {
    exhotkey_add_response(response);
  }
}

void exhotkey_clear() { g_exhotkey_interaction.clear(); }

int32_t exhotkey_lists_have_key(int32_t code) {
  return exhotkey_has_key(code, g_exhotkey_perpetual) || exhotkey_has_key(code, g_exhotkey_interaction) ? 1 : 0;
}
