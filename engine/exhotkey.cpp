// Hot keys; see exhotkey.h.
#include "engine/exhotkey.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/errcode.h"
#include "core/ndgroup.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/clk.h"
#include "engine/exbutton.h"
#include "engine/exjudge.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/extrace.h"
#include "engine/key.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pmem.h"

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
// A response's own push button is its display object of role 1.
constexpr int32_t kExhotkeyButtonRole = 1;
// Titles hold at most 410 characters.
constexpr int32_t kExhotkeyTitleSize = 512;

// The two lists while a run has them, and their records in the user
// records.
struct ExhotkeyList {
  MemHandle set = 0;
  int32_t record = 0;
};
ExhotkeyList g_exhotkey_interaction;
ExhotkeyList g_exhotkey_perpetual;

// A match shows its highlight this long.
constexpr uint32_t kExhotkeyFlashMs = 150;

void exhotkey_forget(ExhotkeyList* list) {
  if (list->set) set_free(list->set);
  *list = ExhotkeyList{};
}

void exhotkey_forget_both() {
  exhotkey_forget(&g_exhotkey_interaction);
  exhotkey_forget(&g_exhotkey_perpetual);
}

ErrorCode exhotkey_write(const ExhotkeyList& list) {
  const uint32_t size = set_byte_size_long(list.set);
  PmemLock lock(list.set);
  if (!lock) return ERR_OUT_OF_MEMORY;
  return exrec_write(list.record, lock.data(), static_cast<int32_t>(size));
}

ErrorCode exhotkey_make(ExhotkeyList* list) {
  list->set = set_new();
  list->record = list->set ? exrec_new_record_id() : 0;
  if (!list->record) return ERR_OUT_OF_MEMORY;
  return exhotkey_write(*list) == ERR_NONE ? ERR_NONE : ERR_OUT_OF_MEMORY;
}

void exhotkey_put_state(uint8_t* state) {
  rmfmt_put32(state, g_exhotkey_interaction.set);
  rmfmt_put32(state + 4, g_exhotkey_perpetual.set);
  rmfmt_put16(state + 8, static_cast<uint16_t>(g_exhotkey_interaction.record));
  rmfmt_put16(state + 10, static_cast<uint16_t>(g_exhotkey_perpetual.record));
}

int32_t exhotkey_init(EngineMessage* message) {
  exhotkey_forget_both();
  if (exhotkey_make(&g_exhotkey_interaction) != ERR_NONE || exhotkey_make(&g_exhotkey_perpetual) != ERR_NONE) {
    exhotkey_forget_both();
    return ERR_OUT_OF_MEMORY;
  }
  message->state_length = EXHOTKEY_STATE_LENGTH;
  if (message->state) exhotkey_put_state(message->state);
  return ERR_NONE;
}

// Reads a list back from its record: 8 when it cannot be read, 5000 when
// its bytes are not whole entries or hold fewer keys than its count says.
ErrorCode exhotkey_load(int32_t record, ExhotkeyList* list) {
  MemHandle stored = record >= 2 ? exrec_load(record) : 0;
  if (!stored) return ERR_OUT_OF_MEMORY;
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
  const auto size = static_cast<uint32_t>(pmem_size(stored));
  ErrorCode error = ERR_NONE;
  if (size < 4 || (size - 4) % 4 != 0 || rmfmt_get16(bytes) > (size - 4) / 4) error = ERR_FILE_DAMAGED;
  MemHandle set = error == ERR_NONE ? set_new() : 0;
  if (error == ERR_NONE && !set) error = ERR_OUT_OF_MEMORY;
  for (uint32_t n = 1; error == ERR_NONE && n <= rmfmt_get16(bytes); ++n) {
    if (!set_put_long(set, n, static_cast<int32_t>(rmfmt_get32(bytes + 4 * n)))) error = ERR_OUT_OF_MEMORY;
  }
  exrec_release(record);
  if (error != ERR_NONE) {
    if (set) set_free(set);
    return error;
  }
  *list = ExhotkeyList{set, record};
  return ERR_NONE;
}

int32_t exhotkey_restore(EngineMessage* message) {
  if (message->state_length != EXHOTKEY_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  exhotkey_forget_both();
  ErrorCode error = exhotkey_load(rmfmt_get16(message->state + 8), &g_exhotkey_interaction);
  if (error == ERR_NONE) error = exhotkey_load(rmfmt_get16(message->state + 10), &g_exhotkey_perpetual);
  if (error != ERR_NONE) exhotkey_forget_both();
  return error;
}

int32_t exhotkey_save(EngineMessage* message) {
  if (message->state_length != EXHOTKEY_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  if (!g_exhotkey_interaction.set || !g_exhotkey_perpetual.set) return ERR_NONE;
  exhotkey_put_state(message->state);
  const ErrorCode error = exhotkey_write(g_exhotkey_interaction);
  return error != ERR_NONE ? error : exhotkey_write(g_exhotkey_perpetual);
}

int32_t exhotkey_discard() {
  ErrorCode error = ERR_NONE;
  for (const ExhotkeyList* list : {&g_exhotkey_interaction, &g_exhotkey_perpetual}) {
    if (list->record >= 2 && error == ERR_NONE) error = exrec_write(list->record, nullptr, 0);
  }
  exhotkey_forget_both();
  return error;
}

int32_t exhotkey_list_has_key(int32_t code, const ExhotkeyList& list) {
  return list.set && (set_contains_long(list.set, code) || set_contains_long(list.set, EXHOTKEY_ANY_KEY)) ? 1 : 0;
}

// The highlight of a click area or click object matched by its key: its
// area shown inverted for a moment. No area object is drawn yet, so the
// moment only passes (and the trace says "flash area icon I").
void exhotkey_flash_area(NodeId response) {
  extrace_event("flash area icon %08X", response);
  clk_sleep(kExhotkeyFlashMs);
}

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

// The keys of a key text, added to the list (menu keys as Ctrl keys).
void exhotkey_parse_text(std::string text, bool menu, std::vector<int32_t>* keys) {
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

void exhotkey_add_response(NodeId response) {
  std::vector<int32_t> keys;
  exhotkey_keys_of(response, &keys);
  const MemHandle set =
      node_get_attr(response, NODE_ATTR_PERPETUAL) ? g_exhotkey_perpetual.set : g_exhotkey_interaction.set;
  if (!set) return;
  for (int32_t key : keys) set_add_long(set, key);
}

}  // namespace

int32_t exhotkey_module_message(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT: return exhotkey_init(message);
    case EX_MSG_RESTORE: return exhotkey_restore(message);
    case EX_MSG_SAVE: return exhotkey_save(message);
    case EX_MSG_FREE: exhotkey_forget_both(); return ERR_NONE;
    case EX_MSG_DISCARD: return exhotkey_discard();
    default: return ERR_NONE;
  }
}

void exhotkey_keys_of(NodeId response, std::vector<int32_t>* keys) {
  keys->clear();
  const int32_t type = node_get_response_type(response);
  if (type != kExhotkeyClickArea && type != kExhotkeyMenu && type != kExhotkeyKeypress &&
      type != kExhotkeyPushButton && type != kExhotkeyClickObject) {
    return;
  }
  exhotkey_parse_text(exhotkey_text_of(response, type), type == kExhotkeyMenu, keys);
}

void exhotkey_parse_keys(const std::string& text, std::vector<int32_t>* keys) {
  keys->clear();
  exhotkey_parse_text(text, false, keys);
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
  if (g_exhotkey_interaction.set) set_clear(g_exhotkey_interaction.set);
  for (NodeId response = node_get_first_child(interaction); response; response = node_get_next(response)) {
    exhotkey_add_response(response);
  }
}

void exhotkey_clear() {
  if (g_exhotkey_interaction.set) set_clear(g_exhotkey_interaction.set);
}

int32_t exhotkey_lists_have_key(int32_t code) {
  return exhotkey_list_has_key(code, g_exhotkey_perpetual) || exhotkey_list_has_key(code, g_exhotkey_interaction) ? 1
                                                                                                                : 0;
}

int32_t exhotkey_judge_key(int32_t code) {
  if (!exhotkey_lists_have_key(code)) return 0;
  ResponseEvent event;
  event.kind = EXJUDGE_EVENT_KEY;
  event.key = code;
  ExjudgeResult result;
  if (!exjudge_judge_event(event, &result)) return 0;
  if (result.highlight) exhotkey_flash_area(result.highlight);
  if (node_get_response_type(result.response) == kExhotkeyPushButton) {
    // The flash ends in the button's press, which takes the match: taking
    // it here too would count the try, the score and TimesMatched twice.
    exbutton_flash(result.response, kExhotkeyButtonRole);
    return 1;
  }
  exques_take_match(result.response, 1);
  return 1;
}
