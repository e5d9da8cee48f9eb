// The run-time variable store's service and its defaults; see varstore.h.
#include "script/varstore.h"

namespace {

// Keeps the one table of store operations that varstore() hands out, and the answers it gives
// while no engine has installed its own. The default readers write their out value before
// reporting false or 160, so a caller finds a cleared value or the integer 0 there even when it
// ignores the result. The default writers keep nothing. varstore_install swaps the table as a
// whole, so defaults and engine operations are not mixed by it.
const char* varstore_lock_value_text(const ScriptValue*) { return ""; }
void varstore_unlock_value_text(const ScriptValue*) {}
bool varstore_get_temporary(int16_t, ScriptValue* out) {
  eval_clear_value(out);
  return false;
}
int32_t varstore_set_temporary(int16_t, const ScriptValue*) { return 0; }
void varstore_delete_temporary(int16_t) {}
ErrorCode varstore_get_variable_value(NodeId, VarId, NodeId, ScriptValue* out) {
  eval_make_integer(0, out);
  return 160;
}
int32_t varstore_set_variable_value(NodeId, int16_t, NodeId, ScriptValue*) { return 160; }
ExvarBinding varstore_user_binding(NodeId) { return ExvarBinding{-1, 0}; }
ExvarUserValue* varstore_user_slot(int32_t, VarId) { return nullptr; }
ErrorCode varstore_read_user_slot(const ExvarUserValue*, int32_t, VarId, ScriptValue* out) {
  eval_make_integer(0, out);
  return 160;
}
int32_t varstore_assign_user_slot(ExvarUserValue*, const ScriptValue*) { return 160; }
int32_t varstore_give_user_slot(ExvarUserValue*, ScriptValue*) { return 160; }
int16_t varstore_find_temporary(const char*) { return 0; }
void varstore_get_icon_text(NodeId, std::string* text) { text->clear(); }
void varstore_set_icon_text(NodeId, const char*) {}

// The entries are matched by position with the fields of VarStoreService, so both must keep the
// same order. varstore_read_user_slot stands twice because it also answers for peek_user_slot.
constexpr VarStoreService kVarstoreDefaults = {
    varstore_lock_value_text,  varstore_unlock_value_text, varstore_get_temporary,    varstore_set_temporary,
    varstore_delete_temporary, varstore_get_variable_value, varstore_set_variable_value, varstore_user_binding,
    varstore_user_slot,        varstore_read_user_slot,    varstore_read_user_slot,   varstore_assign_user_slot,
    varstore_give_user_slot,   varstore_find_temporary,    varstore_get_icon_text,    varstore_set_icon_text,
};

}  // namespace

namespace varstore_detail {
// Initialized from a constant, so calls made during static initialization already find the
// defaults.
VarStoreService installed = kVarstoreDefaults;
}

void varstore_install(const VarStoreService* service) { varstore_detail::installed = service ? *service : kVarstoreDefaults; }
