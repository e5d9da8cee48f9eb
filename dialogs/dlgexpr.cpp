// Compiling expression and calculation fields for dialogs.
#include "dialogs/dlgexpr.h"

#include "core/message.h"
#include "resources/alertids.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"

namespace {
// "%ls Please correct your expression."
}  // namespace

ErrorCode dlg_compile_expression(NodeId icon, const char* text, MemHandle* block, int32_t* size,
                                 int32_t statement_mode, int32_t* error_position, int32_t* error_length,
                                 DlgCompileErrorFn on_error, void* data) {
  int32_t position = 0, length = 0, block_size = 0;
  MemHandle compiled = 0;
  const char* source = text ? text : "";
  const ErrorCode error =
      ev_scan_compile(icon, source, &compiled, &block_size, statement_mode, 0, 0, &position, &length);
  if (block) *block = compiled;
  else if (compiled) pmem_free(compiled);
  if (size) *size = error ? 0 : block_size;
  if (error_position) *error_position = error ? position : 0;
  if (error_length) *error_length = error ? length : 0;
  if (!error) return 0;
  // Unknown variables and functions are reported like every other error
  // until the dialogs that define a variable or load a function exist.
  if (on_error) on_error(position, length, data);
  MemHandle message = ev_extrn_error_text(error, source, position, length);
  {
    PmemLock lock(message);
    message_alert(ALERT_CORRECT_EXPRESSION, lock ? reinterpret_cast<const char*>(lock.data()) : "");
  }
  if (message) pmem_free(message);
  if (on_error) on_error(position, length, data);
  return error;
}
