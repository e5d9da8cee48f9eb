// Scoring counters; see exscore.h.
#include "engine/exscore.h"

#include "script/sysvar.h"
#include "core/errcode.h"
#include "core/rmfmt.h"
#include "engine/exanswer.h"
#include "engine/exbrdata.h"
#include "model/node.h"

namespace {

constexpr int kCounters = EXSCORE_LAST_COUNTER - EXSCORE_FIRST + 1;
// Ties the saved block to the counters, two bytes each: a seventh counter would stop the build
// here until the state length grows with it.
static_assert(kCounters * 2 == EXSCORE_STATE_LENGTH);

// A response's judgement status: 0 not judged, 1 correct, 2 wrong.
constexpr int32_t kCorrect = 1;
constexpr int32_t kWrong = 2;

uint16_t g_counters[kCounters] = {};

int32_t counter(int16_t variable) { return g_counters[variable - EXSCORE_FIRST]; }
// The index is not checked, so the variable must be one of the six counters; a percentage's id
// would land past the array.
void add_one(int16_t variable) { ++g_counters[variable - EXSCORE_FIRST]; }

bool has_judged_responses(NodeId interaction) {
  if (!interaction) return false;
  // Bounded by the world's size, so that a damaged sibling chain ends.
  const int32_t limit = ndworld_capacity(ndworld_node_world(interaction));
  NodeId child = node_get_first_child(interaction);
  for (int32_t n = 0; child && n < limit; ++n, child = node_get_next(child)) {
    if (node_get_attr(child, NODE_ATTR_JUDGEMENT) != 0) return true;
  }
  return false;
}

}  // namespace

int32_t exscore_module_message(EngineMessage* message) {
  switch (message->type) {
    case EX_MSG_INIT:
      // Init zeroes the counters, sets the block length itself and then falls into the save case,
      // so the new block is written out as zeros.
      for (uint16_t& c : g_counters) c = 0;
      message->state_length = EXSCORE_STATE_LENGTH;
      [[fallthrough]];
    case EX_MSG_SAVE:
      if (message->state_length != EXSCORE_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
      for (int n = 0; n < kCounters; ++n) rmfmt_put16(message->state + 2 * n, g_counters[n]);
      return ERR_NONE;
    case EX_MSG_RESTORE:
      // The block is checked before any counter is touched, so a refused restore leaves the old
      // scores in place.
      if (message->state_length != EXSCORE_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
      for (int n = 0; n < kCounters; ++n) g_counters[n] = rmfmt_get16(message->state + 2 * n);
      return ERR_NONE;
    default: return ERR_NONE;
  }
}

void exscore_count_interaction(NodeId interaction) {
  if (has_judged_responses(interaction)) add_one(EXSCORE_JUDGED_INTERACTIONS);
}

void exscore_count_match(NodeId interaction, NodeId response) {
  // The test is on the interaction, not the response: an unjudged response beside judged ones
  // still adds to JudgedResponses, but to neither the correct nor the wrong totals.
  if (!has_judged_responses(interaction)) return;
  add_one(EXSCORE_JUDGED_RESPONSES);
  const int32_t status = node_get_attr(response, NODE_ATTR_JUDGEMENT);
  // Compared with 1, so the interaction's count must already include the current try when this is
  // called.
  const bool first_try = exbrdata_get_count(interaction) == 1;
  if (status == kCorrect) {
    add_one(EXSCORE_TOTAL_CORRECT);
    if (first_try) add_one(EXSCORE_FIRST_TRY_CORRECT);
  } else if (status == kWrong) {
    add_one(EXSCORE_TOTAL_WRONG);
    if (first_try) add_one(EXSCORE_FIRST_TRY_WRONG);
  }
}

int32_t exscore_get(int16_t variable, ScriptValue* value) {
  if (variable < EXSCORE_FIRST || variable > EXSCORE_LAST) return 0;
  int32_t n;
  if (variable <= EXSCORE_LAST_COUNTER) {
    n = counter(variable);
  } else {
    int32_t correct = counter(EXSCORE_TOTAL_CORRECT);
    int32_t wrong = counter(EXSCORE_TOTAL_WRONG);
    int32_t sum = correct + wrong;
    // The base is correct plus wrong, not JudgedResponses. Division truncates, so 1 correct and 2
    // wrong give 33 and 66, which do not add up to 100.
    n = sum == 0 ? 0 : (variable == EXSCORE_PERCENT_CORRECT ? correct : wrong) * 100 / sum;
  }
  eval_make_integer(n, value);
  return 1;
}

int32_t exscore_set(int16_t variable, const ScriptValue* value) {
  // The bound is the last counter, so assignments to the two computed percentages are refused.
  if (variable < EXSCORE_FIRST || variable > EXSCORE_LAST_COUNTER) return 0;
  ScriptValue n;
  // The conversion works on a copy because the caller's value is const.
  eval_copy_value(&n, value);
  eval_coerce(&n, EVAL_TYPE_INTEGER);
  int32_t v = n.u.integer < 0 ? 0 : n.u.integer;
  // The cast keeps the low 16 bits: 70000 is stored as 4464.
  g_counters[variable - EXSCORE_FIRST] = static_cast<uint16_t>(v);
  return 1;
}

namespace {
// The node is ignored by both adapters, since the scores are shared by the whole module.
int32_t exscore_provide(VarId id, NodeId, ScriptValue* value) { return exscore_get(static_cast<int16_t>(id), value); }
int32_t exscore_take(VarId id, NodeId, const ScriptValue* value) { return exscore_set(static_cast<int16_t>(id), value); }
}  // namespace

void exscore_register_variables() {
  sysvar_register_own_provider(SysvarProvider{exscore_provide, exscore_take, 0});
}
