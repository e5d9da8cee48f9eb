// The query message's answers.
//
// The variable's file is the one whose variables the Variables dialog
// shows; nothing chooses a library there yet, so it is the current piece.
#include "shell/qap.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/str.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "script/eval.h"
#include "script/var.h"
#include "shell/open.h"

namespace {

// The most characters of a string value that are quoted.
constexpr size_t kQapQuotedLimit = 512;

// The variables' file: the current piece, 0 when none is open.
int32_t qap_variables_file() { return open_is_piece_open() ? open_current_piece()->file_number : 0; }

// The name in the block, when it ends inside it.
bool qap_read_name(MemHandle block, std::string* name) {
  PmemLock lock(block);
  const size_t size = pmem_size(block);
  if (!lock || size <= QAP_NAME_OFFSET) return false;
  const auto* start = reinterpret_cast<const char*>(lock.data() + QAP_NAME_OFFSET);
  const void* end = std::memchr(start, 0, size - QAP_NAME_OFFSET);
  if (!end) return false;
  name->assign(start, static_cast<const char*>(end));
  return true;
}

// The value as the answer shows it: a string with a stored length (its
// zero counted) of at least 1 in double quotes, its quotes and backslashes
// escaped, cut before an escape pair so that the whole fits the answer
// field; anything else converted to text as it is. False when no text could
// be made.
bool qap_value_text(ScriptValue* value, std::string* text) {
  if (value->type == EVAL_TYPE_STRING && value->u.string.length >= 1) {
    EvalText source(value);
    char quoted[kQapQuotedLimit + 1] = {};
    std::memcpy(quoted, source.text(), std::min(source.length(), kQapQuotedLimit));
    str_quote(quoted, static_cast<int>(QAP_ANSWER_SIZE));
    *text = quoted;
    return true;
  }
  if (eval_coerce(value, EVAL_TYPE_STRING) != 0) return false;
  EvalText converted(value);
  text->assign(converted.text(), std::min<size_t>(converted.length(), QAP_ANSWER_SIZE - 1));
  return true;
}

int32_t qap_variable_value(uint32_t code, MemHandle block) {
  const int32_t file = qap_variables_file();
  std::string name;
  if (!block || file == 0 || !qap_read_name(block, &name)) return 0;
  const VarId id = var_find_variable(static_cast<uint32_t>(file), name.c_str());
  if (id == 0) return 0;
  ScriptValue value{};
  if (code == QAP_INITIAL_VALUE) {
    var_get_initial_value(static_cast<uint32_t>(file), id, &value);
  } else {
    exvar_get_variable_value(ndworld_node(file, NODE_ROOT), id, 0, &value);
  }
  std::string text;
  const bool made = qap_value_text(&value, &text);
  eval_free_value(&value);
  if (made) {
    PmemLock lock(block);
    if (lock) std::memcpy(lock.data() + QAP_ANSWER_OFFSET, text.c_str(), text.size() + 1);
  }
  return 1;
}

int32_t qap_snapshot(MemHandle block) {
  if (!block) return 0;
  const int32_t count = exobj_count();
  std::vector<int32_t> words(static_cast<size_t>(count) * 3 + 3);
  exobj_snapshot(words.data());
  PmemLock lock(block);
  if (!lock) return 0;
  const size_t room = pmem_size(block) / QAP_SNAPSHOT_ENTRY_SIZE;
  const size_t entries = std::min(room, static_cast<size_t>(count));
  std::memcpy(lock.data(), words.data(), entries * QAP_SNAPSHOT_ENTRY_SIZE);
  return 1;
}

}  // namespace

int32_t qap_query(uint32_t code, MemHandle block) {
  switch (code) {
    case QAP_INITIAL_VALUE:
    case QAP_CURRENT_VALUE:
    case QAP_CURRENT_VALUE_TOO: return qap_variable_value(code, block);
    case QAP_OBJECT_COUNT:
      return static_cast<int32_t>(static_cast<uint32_t>(exobj_tail_size()) << 16 |
                                  (static_cast<uint32_t>(exobj_count()) & 0xFFFF));
    case QAP_OBJECT_SNAPSHOT: return qap_snapshot(block);
    default: return 0;
  }
}
