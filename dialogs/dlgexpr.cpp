// Compiling expression and calculation fields for dialogs.
#include "dialogs/dlgexpr.h"

#include <cstring>
#include <string>

#include "core/message.h"
#include "dialogs/dlgfunc.h"
#include "dialogs/dlgvars.h"
#include "resources/alertids.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "script/var.h"

namespace {

constexpr ErrorCode kDlgexprUnknownVariable = 22;
constexpr ErrorCode kDlgexprUnknownFunction = 21;

// Error 22: the unknown name becomes a new variable of the icon's file and
// New Variable runs with it preset. True when the compile should run again.
bool dlgexpr_offer_variable(NodeId icon, const char* source, int32_t position) {
  const auto length = static_cast<int32_t>(std::strlen(source));
  if (position < 0 || position >= length) return false;
  const int32_t name_length = ev_scan_identifier_length(source + position);
  if (name_length <= 0) return false;
  const std::string name(source + position, static_cast<size_t>(name_length));
  const int32_t world = ndworld_node_world(icon);
  int32_t error = 0;
  const VarId id = var_define_variable(0, &error, static_cast<uint32_t>(world), name.c_str());
  if (!id) return false;
  return dlgvars_new_variable(world, id) != DLG_ID_CANCEL;
}

// Error 21: Load Function runs for the unknown name in the icon's file.
// True when the function is now declared and the compile should run again.
bool dlgexpr_offer_function(NodeId icon, const char* source, int32_t position) {
  const auto length = static_cast<int32_t>(std::strlen(source));
  if (position < 0 || position >= length) return false;
  const int32_t name_length = ev_scan_identifier_length(source + position);
  if (name_length <= 0) return false;
  const std::string name(source + position, static_cast<size_t>(name_length));
  return dlgfunc_load_function(ndworld_node_world(icon), name.c_str());
}

}  // namespace

ErrorCode dlg_compile_expression(NodeId icon, const char* text, MemHandle* block, int32_t* size,
                                 int32_t statement_mode, int32_t* error_position, int32_t* error_length,
                                 DlgCompileErrorFn on_error, void* data) {
  int32_t position = 0, length = 0, block_size = 0;
  MemHandle compiled = 0;
  const char* source = text ? text : "";
  ErrorCode error = 0;
  while (true) {
    compiled = 0;
    error = ev_scan_compile(icon, source, &compiled, &block_size, statement_mode, 0, 0, &position, &length);
    if (!error) break;
    if (compiled) pmem_free(compiled);
    compiled = 0;
    if (on_error) on_error(position, length, data);
    if (error == kDlgexprUnknownVariable) {
      if (dlgexpr_offer_variable(icon, source, position)) continue;
      break;
    }
    // An unknown function that Load Function does not declare ends the
    // compile with its error and no report: the author has just been
    // through Load Function for it.
    if (error == kDlgexprUnknownFunction) {
      if (dlgexpr_offer_function(icon, source, position)) continue;
      break;
    }
    MemHandle message = ev_extrn_error_text(error, source, position, length);
    {
      PmemLock lock(message);
      message_alert(ALERT_CORRECT_EXPRESSION, lock ? reinterpret_cast<const char*>(lock.data()) : "");
    }
    if (message) pmem_free(message);
    break;
  }
  if (block) *block = compiled;
  else if (compiled) pmem_free(compiled);
  if (size) *size = error ? 0 : block_size;
  if (error_position) *error_position = error ? position : 0;
  if (error_length) *error_length = error ? length : 0;
  if (!error) return 0;
  if (on_error) on_error(position, length, data);
  return error;
}
