// The kernel's system variables; see exkernelvar.h.
#include "engine/exkernelvar.h"

#include <string>

#include "engine/exkernel.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pmem.h"
#include "script/sysvar.h"

namespace {

// The longest text a string system variable gives, without its zero.
constexpr size_t kExkernelvarTextLimit = 1023;

// The icon is 0 or no longer valid in some reads; the zero-filled buffer then gives an empty title
// instead of an error.
std::string exkernelvar_title(NodeId icon) {
  char title[TITLE_MAX_LENGTH + 1] = {};
  if (icon && node_is_valid(icon)) title_get_title(icon, title, sizeof title);
  return title;
}

// Copies the kernel's text block into a string. The block belongs to this function once returned,
// so it is freed here.
std::string exkernelvar_call_stack() {
  const MemHandle block = exkernel_call_stack_text();
  if (!block) return std::string();  // out of memory: the value is cleared
  std::string text;
  {
    // The inner scope releases the lock before pmem_free gets the block.
    PmemLock lock(block);
    text = reinterpret_cast<const char*>(lock.data());
  }
  pmem_free(block);
  // Lines run from the top call down, so the cut loses the oldest calls first. It can fall inside
  // a line, which then lacks its carriage return.
  if (text.size() > kExkernelvarTextLimit) text.resize(kExkernelvarTextLimit);
  return text;
}

// The icon the kernel presents: its shown icon, else its current one.
NodeId exkernelvar_presented() {
  const NodeId shown = exkernel_shown_icon();
  return shown ? shown : exkernel_current_icon();
}

int32_t exkernelvar_provide(VarId id, NodeId icon, ScriptValue* value) {
  return exkernelvar_get_variable(static_cast<int16_t>(id), icon, value);
}

int32_t exkernelvar_take(VarId id, NodeId icon, const ScriptValue* value) {
  return exkernelvar_set_variable(static_cast<int16_t>(id), icon, value);
}

}  // namespace

int32_t exkernelvar_get_variable(int16_t variable, NodeId icon, ScriptValue* value) {
  switch (variable) {
    case EXKERNELVAR_ICON_TITLE:
    case EXKERNELVAR_EXECUTING_ICON_TITLE: eval_make_string(value, exkernelvar_title(icon).c_str()); return 1;
    case EXKERNELVAR_WITHIN:
      // Icon 0 answers 0 without asking the node tree. The icon itself counts as within, as does
      // anything below it.
      eval_make_integer(icon && node_is_within(exkernelvar_presented(), icon) ? 1 : 0, value);
      return 1;
    case EXKERNELVAR_CALL_STACK_TEXT: eval_make_string(value, exkernelvar_call_stack().c_str()); return 1;
    case EXKERNELVAR_CALLED_FROM:
      eval_make_integer(icon ? static_cast<int32_t>(exkernel_called_from(icon)) : 0, value);
      return 1;
    case EXKERNELVAR_ICON_LOG: eval_make_integer(exkernel_icon_log_size(), value); return 1;
    default: return 0;
  }
}

int32_t exkernelvar_set_variable(int16_t variable, NodeId, const ScriptValue* value) {
  // Answering 0 leaves every variable but IconLog untaken by this module. A value that is not an
  // integer sets the log size to 0.
  if (variable != EXKERNELVAR_ICON_LOG) return 0;
  // The language has made the value an integer already.
  exkernel_set_icon_log_size(value->type == EVAL_TYPE_INTEGER ? value->u.integer : 0);
  return 1;
}

void exkernelvar_register_variables() {
  sysvar_register_own_provider(SysvarProvider{exkernelvar_provide, exkernelvar_take, 0});
}
