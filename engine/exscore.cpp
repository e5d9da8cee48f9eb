// Scoring counters; see exscore.h.
#include "engine/exscore.h"

namespace {

constexpr int kCounters = EXSCORE_LAST_COUNTER - EXSCORE_FIRST + 1;
constexpr int16_t kTotalCorrect = 8221;
constexpr int16_t kTotalWrong = 8222;
constexpr int16_t kPercentCorrect = 8225;

uint16_t g_counters[kCounters] = {};

int32_t counter(int16_t variable) { return g_counters[variable - EXSCORE_FIRST]; }

}  // namespace

int32_t exscore_get(int16_t variable, ScriptValue* value) {
  if (variable < EXSCORE_FIRST || variable > EXSCORE_LAST) return 0;
  int32_t n;
  if (variable <= EXSCORE_LAST_COUNTER) {
    n = counter(variable);
  } else {
    int32_t correct = counter(kTotalCorrect);
    int32_t wrong = counter(kTotalWrong);
    int32_t sum = correct + wrong;
    n = sum == 0 ? 0 : (variable == kPercentCorrect ? correct : wrong) * 100 / sum;
  }
  eval_make_integer(n, value);
  return 1;
}

int32_t exscore_set(int16_t variable, const ScriptValue* value) {
  if (variable < EXSCORE_FIRST || variable > EXSCORE_LAST_COUNTER) return 0;
  ScriptValue n;
  eval_copy_value(&n, value);
  eval_coerce(&n, EVAL_TYPE_INTEGER);
  int32_t v = n.u.integer < 0 ? 0 : n.u.integer;
  g_counters[variable - EXSCORE_FIRST] = static_cast<uint16_t>(v);
  return 1;
}
