// The BackDoor function; see sfback.h.
#include "script/sfback.h"

#include <string>

#include "core/mem32.h"
#include "core/rmlru.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "script/hooks.h"
#include "script/var.h"

namespace {

// A sub-operation: (result, number of further arguments, the first of them
// or null) -> result.
using SfbackOperation = ScriptValue* (*)(ScriptValue* result, int32_t count, ScriptValue* argument);

// Worlds whose back-pointer lists code 14 rebuilds.
constexpr int32_t kSfbackFirstWorld = 1;
constexpr int32_t kSfbackLastWorld = 26;

ScriptValue* sfback_integer(ScriptValue* result, int32_t value) {
  eval_make_integer(value, result);
  return result;
}
ScriptValue* sfback_empty(ScriptValue* result) {
  eval_clear_value(result);
  return result;
}
// The argument when it is there and is an integer value.
bool sfback_integer_argument(int32_t count, const ScriptValue* argument, int32_t* out) {
  // The type must match exactly: a real 2.0 is refused, not converted. On refusal *out is left
  // alone, so callers keep the value they started with.
  if (count < 1 || !argument || argument->type != EVAL_TYPE_INTEGER) return false;
  *out = argument->u.integer;
  return true;
}
// The argument converted to an integer (0 when absent).
int32_t sfback_converted(int32_t count, ScriptValue* argument) {
  // Unlike sfback_integer_argument, this accepts other types and converts them. The conversion
  // runs on a copy, so the caller's argument keeps its type, and the copy is freed before
  // returning. A value that does not become an integer counts as 0.
  if (count < 1 || !argument) return 0;
  ScriptValue copy;
  eval_copy_value(&copy, argument);
  eval_coerce(&copy, EVAL_TYPE_INTEGER);
  const int32_t value = copy.type == EVAL_TYPE_INTEGER ? copy.u.integer : 0;
  eval_free_value(&copy);
  return value;
}

ScriptValue* sfback_set_buffering(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t mode = 0;
  if (!sfback_integer_argument(count, argument, &mode)) return sfback_integer(result, 0);
  // Modes 1 and 2 pass through; any other integer, such as 0 or 7, becomes 3.
  return sfback_integer(result, script_hooks.screen_set_buffering(mode == 1 || mode == 2 ? mode : 3));
}
ScriptValue* sfback_get_buffering(ScriptValue* result, int32_t, ScriptValue*) {
  return sfback_integer(result, script_hooks.screen_get_buffering());
}
ScriptValue* sfback_display_flag(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t icon = 0;
  // The tests run in this order so that the attribute is read only for a nonzero, valid icon. A
  // missing or non-integer argument answers 0, the same as an icon without the attribute.
  const bool set = sfback_integer_argument(count, argument, &icon) && icon &&
                   node_is_valid(static_cast<NodeId>(icon)) &&
                   node_get_attr(static_cast<NodeId>(icon), NODE_ATTR_COVER) != 0;
  return sfback_integer(result, set ? 1 : 0);
}
ScriptValue* sfback_flash_updates(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t on = 0;
  // Without an integer argument the setting stays as it was; the result is empty either way.
  if (sfback_integer_argument(count, argument, &on)) script_hooks.dispobj_set_flash_updates(on);
  return sfback_empty(result);
}
ScriptValue* sfback_lru_limit(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t limit = 0;
  if (sfback_integer_argument(count, argument, &limit)) rmlru_set_limit(limit);
  return sfback_empty(result);
}
ScriptValue* sfback_bitmap_cache(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t entries = 0;
  // -1 tells a missing or non-integer argument apart from 0, which means that cache_init failed.
  if (!sfback_integer_argument(count, argument, &entries)) return sfback_integer(result, -1);
  return sfback_integer(result, script_hooks.cache_init(entries) ? 1 : 0);
}
ScriptValue* sfback_memory_budget(ScriptValue* result, int32_t count, ScriptValue* argument) {
  if (count < 1) return sfback_integer(result, 0);
  // The argument is a change to the budget, not a new budget, so 0 asks for the current one. The
  // sum is made in 64 bits and stops at zero: a budget of 1000 with an argument of -1500 gives
  // -500, which is set as 0.
  const int64_t budget = static_cast<int64_t>(mem32_get_budget()) + sfback_converted(count, argument);
  mem32_set_budget(static_cast<uint64_t>(budget < 0 ? 0 : budget));
  // Read back rather than reusing the sum, so the answer is the budget now in force, capped to fit
  // a 32-bit integer.
  const uint64_t now = mem32_get_budget();
  return sfback_integer(result, now > INT32_MAX ? INT32_MAX : static_cast<int32_t>(now));
}
ScriptValue* sfback_font_query(ScriptValue* result, int32_t count, ScriptValue* argument) {
  // The face name and the point size are required; the query number may be left out and is then 0.
  if (count < 2 || !argument) return sfback_empty(result);
  ScriptValue name;
  eval_copy_value(&name, &argument[0]);
  eval_coerce(&name, EVAL_TYPE_STRING);
  const char* text = script_hooks.exvar_lock_value_text(&name);
  // The face is copied out before the unlock and free below, which end the use of the pointer.
  const std::string face = text ? text : "";
  script_hooks.exvar_unlock_value_text(&name);
  eval_free_value(&name);
  // A count of 1 is passed because each conversion looks at a single argument.
  const int32_t points = sfback_converted(1, &argument[1]);
  const int32_t query = count > 2 ? sfback_converted(1, &argument[2]) : 0;
  std::string answer;
  int32_t number = 0;
  switch (script_hooks.font_backdoor_query(face.c_str(), points, query, &answer, &number)) {
    case SCRIPT_FONT_ANSWER_NUMBER: return sfback_integer(result, number);
    case SCRIPT_FONT_ANSWER_TEXT:
      // If the string cannot be made, the result is set to the empty value rather than left half
      // built.
      if (!eval_make_string(result, answer.c_str())) return sfback_empty(result);
      return result;
    default: return sfback_empty(result);
  }
}
// Fills the table slots of codes 9, 12 and 13, so that the codes after them keep their positions.
ScriptValue* sfback_nothing(ScriptValue* result, int32_t, ScriptValue*) { return sfback_empty(result); }
ScriptValue* sfback_stop_sound(ScriptValue* result, int32_t, ScriptValue*) {
  script_hooks.exsound_stop_sound(1);
  return sfback_empty(result);
}
ScriptValue* sfback_variable_hash(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t on = 0;
  // Exactly one integer is accepted. Zero drops the current file's hash and gives the empty value;
  // nonzero builds it and gives 1 or 0.
  if (count != 1 || !sfback_integer_argument(count, argument, &on)) return sfback_empty(result);
  const uint32_t file = script_hooks.open_current_piece_file_number();
  if (!on) {
    if (file) var_drop_hash(file);
    return sfback_empty(result);
  }
  // The answer is 1 only when there is a current file and the build returns 0, its success code;
  // file number 0 never reaches the build.
  return sfback_integer(result, file && var_build_hash_checked(file) == 0 ? 1 : 0);
}
ScriptValue* sfback_back_pointers(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t world = 0;
  // The range is tested before the rebuild, so worlds 0 and 27 answer 0 without touching any list.
  if (count != 1 || !sfback_integer_argument(count, argument, &world) || world < kSfbackFirstWorld ||
      world > kSfbackLastWorld)
    return sfback_integer(result, 0);
  return sfback_integer(result, bkptr_rebuild_world(world) ? 1 : 0);
}

// Codes 1 to 14.
constexpr SfbackOperation kSfbackOperations[14] = {
    sfback_set_buffering, sfback_get_buffering, sfback_display_flag, sfback_flash_updates, sfback_lru_limit,
    sfback_bitmap_cache,  sfback_memory_budget, sfback_font_query,   sfback_nothing,       sfback_stop_sound,
    sfback_variable_hash, sfback_nothing,       sfback_nothing,      sfback_back_pointers,
};

}  // namespace

ScriptValue* sfback_backdoor(ScriptValue* result, int32_t count, ScriptValue* first) {
  const int32_t code = count > 0 && first ? first[0].u.integer : 0;
  if (count < 1 || !first || first[0].type != EVAL_TYPE_INTEGER || code < 1 || code > 14) {
    return sfback_integer(result, 0);
  }
  // The code is dropped before the call, so an operation sees its own arguments from index 0: a
  // call with (3, icon) runs sfback_display_flag with a count of 1 and the icon first. With no
  // further arguments the pointer is null, which the operations test for. The table starts at code
  // 1, hence the minus one.
  return kSfbackOperations[code - 1](result, count - 1, count > 1 ? &first[1] : nullptr);
}
