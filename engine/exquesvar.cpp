// The judging variables computed when asked; see exquesvar.h.
//
// The entry-text variables count and convert as the character functions
// of the same names do (NumCount, WordCount, CharCount, GetNumber), so a
// piece reads the same figures either way.
#include "engine/exquesvar.h"

#include <string>

#include "engine/exanswer.h"
#include "engine/exdata.h"
#include "engine/exvar.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "script/eval.h"
#include "script/sfstr.h"

namespace {

constexpr int16_t kExquesvarNumEntry = 8193;
constexpr int16_t kExquesvarNumEntry2 = 8199;
constexpr int16_t kExquesvarNumEntry3 = 8200;
constexpr int16_t kExquesvarNumCount = 8202;
constexpr int16_t kExquesvarChoiceCount = 8206;
constexpr int16_t kExquesvarCorrectChoice = 8210;
constexpr int16_t kExquesvarChoicesMatched = 8211;
constexpr int16_t kExquesvarWordCount = 8212;
constexpr int16_t kExquesvarCharCount = 8213;
constexpr int16_t kExquesvarMatchedEver = 8215;
constexpr int16_t kExquesvarResponseType = 8287;
constexpr int16_t kExquesvarResponseTop = 8330;
constexpr int16_t kExquesvarResponseLeft = 8331;
constexpr int16_t kExquesvarResponseHeight = 8332;
constexpr int16_t kExquesvarResponseWidth = 8333;
constexpr int16_t kExquesvarCorrectMatched = 8336;
constexpr int16_t kExquesvarWrongMatched = 8337;
constexpr int16_t kExquesvarAllCorrectMatched = 8338;

// A response's judgement status.
constexpr int32_t kExquesvarCorrect = 1;
constexpr int32_t kExquesvarWrong = 2;
// Sibling walks end after this many steps: no world holds more icons.
constexpr int32_t kExquesvarMaxSteps = 0xFFFF;

// The figures of an interaction's responses, in child order.
struct ExquesvarResponses {
  int32_t count = 0;
  int32_t first_correct = 0;  // place, 0: none
  int32_t correct = 0;
  int32_t matched = 0;
  int32_t correct_matched = 0;
  int32_t wrong_matched = 0;
};

ExquesvarResponses exquesvar_responses(NodeId interaction) {
  ExquesvarResponses r;
  int32_t steps = 0;
  for (NodeId child = node_get_first_child(interaction); child && steps <= kExquesvarMaxSteps;
       child = node_get_next(child), ++steps) {
    ++r.count;
    const int32_t status = static_cast<int32_t>(node_get_attr(child, NODE_ATTR_JUDGEMENT));
    // The visit counter of a response counts its matches since the
    // interaction was entered.
    const bool matched = (exdata_get_word(child) & EXDATA_VISITS_MASK) != 0;
    if (status == kExquesvarCorrect) {
      ++r.correct;
      if (!r.first_correct) r.first_correct = r.count;
    }
    if (!matched) continue;
    ++r.matched;
    if (status == kExquesvarCorrect) ++r.correct_matched;
    if (status == kExquesvarWrong) ++r.wrong_matched;
  }
  return r;
}

// The n-th number of the entry text as GetNumber gives it.
void exquesvar_number(NodeId interaction, int32_t n, ScriptValue* value) {
  ScriptValue arguments[2];
  eval_make_integer(n, &arguments[0]);
  eval_make_string(&arguments[1], exvar_copy_icon_text(interaction).c_str());
  sfstr_get_number(value, 2, arguments);
  eval_free_value(&arguments[1]);
}

// A count that a character function gives for the entry text.
int32_t exquesvar_count(NodeId interaction, int32_t (*function)(int32_t, ScriptValue*)) {
  ScriptValue text;
  eval_make_string(&text, exvar_copy_icon_text(interaction).c_str());
  const int32_t n = function(1, &text);
  eval_free_value(&text);
  return n;
}

int32_t exquesvar_area(int16_t variable, NodeId icon) {
  Rect area{};
  if (!exanswer_get_response_rect(icon, &area)) return 0;
  switch (variable) {
    case kExquesvarResponseTop: return area.top;
    case kExquesvarResponseLeft: return area.left;
    case kExquesvarResponseHeight: return area.bottom - area.top;
    default: return area.right - area.left;
  }
}

}  // namespace

int32_t exquesvar_get(int16_t variable, NodeId icon, ScriptValue* value) {
  int32_t n = 0;
  switch (variable) {
    case kExquesvarNumEntry: exquesvar_number(icon, 1, value); return 1;
    case kExquesvarNumEntry2: exquesvar_number(icon, 2, value); return 1;
    case kExquesvarNumEntry3: exquesvar_number(icon, 3, value); return 1;
    case kExquesvarNumCount: n = exquesvar_count(icon, sfstr_num_count); break;
    case kExquesvarWordCount: n = exquesvar_count(icon, sfstr_word_count); break;
    case kExquesvarCharCount: n = exquesvar_count(icon, sfstr_char_count); break;
    case kExquesvarChoiceCount: n = exquesvar_responses(icon).count; break;
    case kExquesvarCorrectChoice: n = exquesvar_responses(icon).first_correct; break;
    case kExquesvarChoicesMatched: n = exquesvar_responses(icon).matched; break;
    case kExquesvarCorrectMatched: n = exquesvar_responses(icon).correct_matched; break;
    case kExquesvarWrongMatched: n = exquesvar_responses(icon).wrong_matched; break;
    case kExquesvarAllCorrectMatched: {
      const ExquesvarResponses r = exquesvar_responses(icon);
      n = r.correct > 0 && r.correct_matched == r.correct ? 1 : 0;
      break;
    }
    case kExquesvarResponseType: n = node_is_response(icon) ? node_get_response_type(icon) - 1 : 0; break;
    case kExquesvarMatchedEver: n = (exdata_get_word(icon) & EXDATA_FINISHED) != 0 ? 1 : 0; break;
    case kExquesvarResponseTop:
    case kExquesvarResponseLeft:
    case kExquesvarResponseHeight:
    case kExquesvarResponseWidth: n = exquesvar_area(variable, icon); break;
    default: return 0;
  }
  eval_make_integer(n, value);
  return 1;
}
