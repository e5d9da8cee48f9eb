// After the program's start-up every row of the system-function table holds
// a handler: the language's own families are compiled into the table and
// every family above the language has registered its rows, so no row still
// answers the placeholder's empty value. The rows that cannot exist on this
// platform hold the do-nothing handler their rows name, not the placeholder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ev_sfunc.h"

namespace {

// The names of the rows still holding the placeholder.
std::vector<std::string> hookfill_placeholder_rows() {
  std::vector<std::string> names;
  for (int32_t n = SFUNC_FIRST; n <= SFUNC_LAST; ++n) {
    const auto id = static_cast<FunctionId>(n);
    if (!ev_sfunc_is_placeholder(id)) continue;
    char name[SFUNC_NAME_SIZE] = "";
    ev_sfunc_get_name(name, sizeof name, id);
    names.push_back(std::to_string(id) + " " + name);
  }
  return names;
}

TEST(HookfillFunctions, NoRowKeepsThePlaceholderAfterStartUp) {
  // Every row can exist here: the network, OLE, video-device and unsupported
  // rows answer their rows' own defaults (0 or the empty text) through a
  // registered or compiled-in handler, as their rows say.
  const std::vector<std::string> expected;
  EXPECT_EQ(hookfill_placeholder_rows(), expected);
}

TEST(HookfillFunctions, TheCursorRowsAreRegistered) {
  for (const FunctionId id : {FunctionId{31016}, FunctionId{31070}}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(ev_sfunc_is_placeholder(id));
  }
}

TEST(HookfillFunctions, IdsOutsideTheTableAndCompiledRowsAreNoPlaceholders) {
  EXPECT_FALSE(ev_sfunc_is_placeholder(static_cast<FunctionId>(SFUNC_FIRST - 1)));
  EXPECT_FALSE(ev_sfunc_is_placeholder(static_cast<FunctionId>(SFUNC_LAST + 1)));
  EXPECT_FALSE(ev_sfunc_is_placeholder(31000)) << "ABS is compiled in";
}

}  // namespace
