// The engine's families of system functions are in the function table
// after start-up: each entry holds its family's handler, and registering a
// family again changes nothing.
#include <gtest/gtest.h>

#include "engine/sfback.h"
#include "engine/sfgen.h"
#include "engine/sfjump.h"
#include "engine/sfole.h"
#include "engine/sfpre.h"
#include "engine/sfsync.h"
#include "script/ev_sfunc.h"

namespace {

// Whether two handlers are the same in the form of the entry's result type.
bool sffamilies_same(FunctionId id, SysFuncHandler a, SysFuncHandler b) {
  switch (ev_sfunc_get_record(id)->result_type) {
    case EVAL_TYPE_STRING: return a.text == b.text;
    case EVAL_TYPE_INTEGER: return a.integer == b.integer;
    case EVAL_TYPE_REAL: return a.real == b.real;
    default: return a.value == b.value;
  }
}

TEST(SffamiliesTest, EveryFamilyAnswersItsEntries) {
  const struct {
    FunctionId id;
    SysFuncHandler handler;
  } cases[] = {
      {31090, {.integer = sfgen_go_to}},
      {31071, {.text = sfgen_application}},
      {31184, {.value = sfgen_zero}},
      {31193, {.value = sfgen_zero}},
      {31052, {.integer = sfjump_jump_file}},
      {31107, {.text = sfjump_resume_file_name}},
      {31178, {.integer = sfjump_trace}},
      {31105, {.integer = sfsync_time_out_go_to}},
      {31121, {.integer = sfsync_sync_wait}},
      {31074, {.integer = sfpre_preload}},
      {31195, {.integer = sfpre_preload}},
      {31180, {.integer = sfpre_unload}},
      {31126, {.value = sfback_backdoor}},
      {31159, {.integer = sfole_do_verb}},
      {31167, {.text = sfole_get_object_verbs}},
  };
  // Registering again is harmless.
  sfgen_register_functions();
  sfjump_register_functions();
  sfsync_register_functions();
  sfpre_register_functions();
  sfback_register_functions();
  sfole_register_functions();
  for (const auto& c : cases) {
    const SysFuncRecord* record = ev_sfunc_get_record(c.id);
    ASSERT_NE(record, nullptr) << c.id;
    EXPECT_TRUE(sffamilies_same(c.id, record->handler, c.handler)) << c.id;
  }
}

}  // namespace
