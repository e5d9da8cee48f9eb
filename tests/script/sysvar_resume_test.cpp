// Resume's initial value comes from the current piece's root icon.
#include <gtest/gtest.h>

#include "../core/ndtest_util.h"
#include "model/node.h"
#include "script/eval.h"
#include "script/sysvar.h"

namespace {

class SysvarResumeTest : public ndtest::WorldTest {};

int32_t initial_of(VarId id) {
  ScriptValue value;
  sysvar_get_initial_value(id, &value);
  return value.u.integer;
}

TEST_F(SysvarResumeTest, ResumeStartsFromThePiecesReturnSetting) {
  constexpr VarId kResume = 8295;
  EXPECT_EQ(initial_of(kResume), 0);  // no piece open
  ASSERT_EQ(create(1, "resume.kvp"), 0);
  NodeId root = ndworld_node(1, NODE_ROOT);
  node_set_attr(root, NODE_ATTR_RESUME, 1);
  EXPECT_EQ(initial_of(kResume), 1);
  EXPECT_EQ(initial_of(8201), 0);  // every other variable starts at 0
  node_set_attr(root, NODE_ATTR_RESUME, 0);
  EXPECT_EQ(initial_of(kResume), 0);
}

}  // namespace
