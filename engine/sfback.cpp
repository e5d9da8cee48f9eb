// The BackDoor function; see sfback.h.
#include "engine/sfback.h"

#include <iterator>
#include <string>

#include "core/curpiece.h"
#include "core/mem32.h"
#include "core/rmlru.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "graphics/cache.h"
#include "graphics/dispupd.h"
#include "graphics/screen.h"
#include "graphics/txtfname.h"
#include "graphics/txtfont.h"
#include "media/exsound.h"
#include "platform/pres.h"
#include "script/ev_sfunc.h"
#include "script/hooks.h"
#include "script/varstore.h"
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
  if (count < 1 || !argument || argument->type != EVAL_TYPE_INTEGER) return false;
  *out = argument->u.integer;
  return true;
}
// The argument converted to an integer (0 when absent).
int32_t sfback_converted(int32_t count, ScriptValue* argument) {
  if (count < 1 || !argument) return 0;
  // The conversion works on a copy, so the caller's argument keeps its type and value; the copy
  // must be freed afterwards.
  ScriptValue copy;
  eval_copy_value(&copy, argument);
  eval_coerce(&copy, EVAL_TYPE_INTEGER);
  // A value that did not become an integer counts as 0.
  const int32_t value = copy.type == EVAL_TYPE_INTEGER ? copy.u.integer : 0;
  eval_free_value(&copy);
  return value;
}

ScriptValue* sfback_set_buffering(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t mode = 0;
  if (!sfback_integer_argument(count, argument, &mode)) return sfback_integer(result, 0);
  // Modes 1 and 2 pass through and any other integer becomes 3, so 0 and 7 both set mode 3. An
  // argument that is missing or not an integer answers 0 and leaves the buffering as it is.
  return sfback_integer(result, screen_set_buffering(mode == 1 || mode == 2 ? mode : 3));
}
ScriptValue* sfback_get_buffering(ScriptValue* result, int32_t, ScriptValue*) {
  return sfback_integer(result, screen_get_buffering());
}
ScriptValue* sfback_display_flag(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t icon = 0;
  // The order matters: the attribute is read only after the number is known to be an integer, not
  // zero and a valid node.
  const bool set = sfback_integer_argument(count, argument, &icon) && icon &&
                   node_is_valid(static_cast<NodeId>(icon)) &&
                   node_get_attr(static_cast<NodeId>(icon), NODE_ATTR_COVER) != 0;
  return sfback_integer(result, set ? 1 : 0);
}
ScriptValue* sfback_flash_updates(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t on = 0;
  if (sfback_integer_argument(count, argument, &on)) dispobj_set_flash_updates(on);
  return sfback_empty(result);
}
ScriptValue* sfback_lru_limit(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t limit = 0;
  if (sfback_integer_argument(count, argument, &limit)) rmlru_set_limit(limit);
  return sfback_empty(result);
}
ScriptValue* sfback_bitmap_cache(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t entries = 0;
  // The answer -1 tells a missing or non-integer argument apart from a cache_init that failed (0)
  // or succeeded (1).
  if (!sfback_integer_argument(count, argument, &entries)) return sfback_integer(result, -1);
  return sfback_integer(result, cache_init(entries) ? 1 : 0);
}
ScriptValue* sfback_memory_budget(ScriptValue* result, int32_t count, ScriptValue* argument) {
  if (count < 1) return sfback_integer(result, 0);
  // The argument is a change, not a new total, and may be negative. The sum is made in 64 bits and
  // stops at zero: a budget of 1000 with -1500 gives -500, which is set as 0.
  const int64_t budget = static_cast<int64_t>(mem32_get_budget()) + sfback_converted(count, argument);
  mem32_set_budget(static_cast<uint64_t>(budget < 0 ? 0 : budget));
  const uint64_t now = mem32_get_budget();
  // The budget is read back after setting, and one too large for a script integer is answered as
  // 2147483647.
  return sfback_integer(result, now > INT32_MAX ? INT32_MAX : static_cast<int32_t>(now));
}
// Answers of the font question.
constexpr int32_t SFBACK_FONT_ANSWER_NONE = 0;
constexpr int32_t SFBACK_FONT_ANSWER_TEXT = 1;
constexpr int32_t SFBACK_FONT_ANSWER_NUMBER = 2;

// The font question about a font of the font tables, by its mapped name
// and point size: _TEXT with *text, _NUMBER with *number, or _NONE (no
// match, or a query without answer).
int32_t sfback_font_answer(const char* name, int32_t points, int32_t query, std::string* text, int32_t* number) {
  const int32_t face = txtfname_find_name(TXTFNAME_MAPPED, name);
  const int32_t font = face > 0 ? txtfont_find(face, points) : 0;
  FontSpec* spec = font > 0 ? txtfont_lock_spec(font) : nullptr;
  if (!spec) return SFBACK_FONT_ANSWER_NONE;
  int32_t answer = SFBACK_FONT_ANSWER_TEXT;
  switch (query) {
    case 0: {
      const char* kind = pres_find_string(spec->outline ? SFBACK_OUTLINE_STRING : SFBACK_BITMAP_STRING);
      *text = kind ? kind : "";
      break;
    }
    case 1: *text = spec->measured ? "win" : "mac"; break;
    case 2:
      *number = spec->height;
      answer = SFBACK_FONT_ANSWER_NUMBER;
      break;
    case 100:
    case 101:
      // Queries 100 and 101 change the font instead of describing it: 101 passes true for the
      // other metrics and 100 passes false.
      font_use_other_metrics(spec, query == 101);
      text->clear();
      break;
    default: answer = SFBACK_FONT_ANSWER_NONE; break;
  }
  txtfont_unlock();
  return answer;
}

// Takes the font name, the point size and an optional query number, which is 0 when left out.
// Fewer than two arguments give an empty result.
ScriptValue* sfback_font_query(ScriptValue* result, int32_t count, ScriptValue* argument) {
  if (count < 2 || !argument) return sfback_empty(result);
  ScriptValue name;
  eval_copy_value(&name, &argument[0]);
  eval_coerce(&name, EVAL_TYPE_STRING);
  const char* text = varstore().lock_value_text(&name);
  // The text is copied while the value is locked, because the pointer may not be used after the
  // unlock and free below.
  const std::string face = text ? text : "";
  varstore().unlock_value_text(&name);
  eval_free_value(&name);
  const int32_t points = sfback_converted(1, &argument[1]);
  const int32_t query = count > 2 ? sfback_converted(1, &argument[2]) : 0;
  std::string answer;
  int32_t number = 0;
  switch (sfback_font_answer(face.c_str(), points, query, &answer, &number)) {
    case SFBACK_FONT_ANSWER_NUMBER: return sfback_integer(result, number);
    case SFBACK_FONT_ANSWER_TEXT:
      // When the string value cannot be made, the result is cleared so that the script still gets
      // a defined value.
      if (!eval_make_string(result, answer.c_str())) return sfback_empty(result);
      return result;
    default: return sfback_empty(result);
  }
}
ScriptValue* sfback_nothing(ScriptValue* result, int32_t, ScriptValue*) { return sfback_empty(result); }
ScriptValue* sfback_stop_sound(ScriptValue* result, int32_t, ScriptValue*) {
  exsound_stop_sound(1);
  return sfback_empty(result);
}
ScriptValue* sfback_variable_hash(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t on = 0;
  // Exactly one argument is accepted; with a second one nothing is built or dropped.
  if (count != 1 || !sfback_integer_argument(count, argument, &on)) return sfback_empty(result);
  const uint32_t file = curpiece_record()->file_number;
  if (!on) {
    if (file) var_drop_hash(file);
    return sfback_empty(result);
  }
  // var_build_hash_checked reports success as 0, so the answer turns it round: 1 when the hash was
  // built, 0 when it failed or the piece has no file number.
  return sfback_integer(result, file && var_build_hash_checked(file) == 0 ? 1 : 0);
}
ScriptValue* sfback_back_pointers(ScriptValue* result, int32_t count, ScriptValue* argument) {
  int32_t world = 0;
  // A world outside 1 to 26 is refused before the rebuild, so 0 and 27 both answer 0.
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
  // The value read into code counts only once the type test here has passed. The range test keeps
  // the table index within 0 to 13.
  if (count < 1 || !first || first[0].type != EVAL_TYPE_INTEGER || code < 1 || code > 14) {
    return sfback_integer(result, 0);
  }
  // The code itself is taken off the arguments: code 7 with one amount arrives as count 2 and
  // calls entry 6 with count 1 and a pointer to the amount. With the code alone, the operation
  // gets count 0 and null, which those that read an argument must check.
  return kSfbackOperations[code - 1](result, count - 1, count > 1 ? &first[1] : nullptr);
}

void sfback_register_functions() {
  // The rows are static, so a pointer to them stays valid after this function returns.
  static constexpr SysFuncRow kRows[] = {
      sfunc_any_row(31126, "La.", sfback_backdoor),  // BackDoor
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
