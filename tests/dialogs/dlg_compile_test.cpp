// Compiling an expression for a dialog: the error's range reaches the
// caller before and after the report, and the report is alert 1 with the
// compiler's text for the error; an unknown function that Load Function
// does not declare ends the compile without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/alert_util.h"
#include "core/message.h"
#include "dialogs/dlgexpr.h"
#include "script/calctest_util.h"
#include "script/ev_extrn.h"
#include "script/ev_scan.h"
#include "script/var.h"

namespace {

struct Range {
  int32_t position;
  int32_t length;
  size_t alerts_before;  // questions asked when the callback ran
};

void remember(int32_t position, int32_t length, void* data) {
  static_cast<std::vector<Range>*>(data)->push_back(Range{position, length, pmodal_question_count()});
}

std::string error_text(ErrorCode code, const char* source, int32_t position, int32_t length) {
  MemHandle text = ev_extrn_error_text(code, source, position, length);
  std::string result;
  {
    PmemLock lock(text);
    if (lock) result = reinterpret_cast<const char*>(lock.data());
  }
  pmem_free(text);
  return result;
}

class DlgCompileTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    define({"Total"});
    pmodal_script_clear();
  }
  void TearDown() override {
    EXPECT_EQ(pmodal_script_pending(), 0u) << "every scripted answer was asked for";
    pmodal_script_clear();
    CalcWorldTest::TearDown();
  }
};

TEST_F(DlgCompileTest, AGoodExpressionCompilesWithoutAQuestion) {
  const size_t asked = pmodal_question_count();
  std::vector<Range> ranges;
  MemHandle block = 0;
  int32_t size = -1, position = -1, length = -1;
  EXPECT_EQ(dlg_compile_expression(icon_, "Total + 1", &block, &size, 0, &position, &length, remember, &ranges), 0);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(size, ev_scan_block_size(block));
  EXPECT_EQ(position, 0);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(ranges.empty());
  EXPECT_EQ(pmodal_question_count(), asked);
  pmem_free(block);
}

// The standard open dialog's template.
constexpr int32_t kDlgCompileFileDialog = 2000;

TEST_F(DlgCompileTest, AnErrorIsSelectedReportedByAlertOneAndAnswered) {
  struct Case {
    const char* source;
    int32_t statements;
    bool reported;  // by alert 1
  } cases[] = {
      {"Total + ", 0, true},            // the expression ends too early
      {"NoSuchFunction(1)", 0, false},  // an unknown function nothing declares
      {"\"open", 0, true},              // a string without its end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MemHandle probe = 0;
    int32_t probe_size = 0, expected_position = 0, expected_length = 0;
    const ErrorCode expected = ev_scan_compile(icon_, c.source, &probe, &probe_size, c.statements, 0, 0,
                                               &expected_position, &expected_length);
    if (probe) pmem_free(probe);
    ASSERT_NE(expected, 0);

    // An unknown function runs Load Function first: its file dialog is
    // cancelled.
    const size_t loads = expected == 21 ? 1 : 0;
    if (loads) pmodal_script_answer(kDlgCompileFileDialog, DLG_ID_CANCEL);
    if (c.reported) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    const size_t report = c.reported ? 1 : 0;
    const size_t asked = pmodal_question_count() + loads;
    std::vector<Range> ranges;
    MemHandle block = 0;
    int32_t size = -1, position = -1, length = -1;
    EXPECT_EQ(dlg_compile_expression(icon_, c.source, &block, &size, c.statements, &position, &length, remember,
                                     &ranges),
              expected);
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(position, expected_position);
    EXPECT_EQ(length, expected_length);
    ASSERT_EQ(ranges.size(), 2u) << "once before the report and once after";
    EXPECT_EQ(ranges[0].alerts_before, asked - loads);
    EXPECT_EQ(ranges[1].alerts_before, asked + report);
    for (const Range& r : ranges) {
      EXPECT_EQ(r.position, expected_position);
      EXPECT_EQ(r.length, expected_length);
    }
    EXPECT_EQ(pmodal_question_count(), asked + report);
    if (!c.reported) continue;
    EXPECT_EQ(alerttest::last_alert_text(),
              error_text(expected, c.source, expected_position, expected_length) + " Please correct your expression.");
  }
}

TEST_F(DlgCompileTest, TheCallbackAndTheOutputsMayBeLeftOut) {
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  EXPECT_NE(dlg_compile_expression(icon_, "(", nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace

// An unknown variable is defined and New Variable runs with it preset:
// Cancel deletes it and answers the error without alert 1; OK keeps it
// and the text compiles.
TEST_F(DlgCompileTest, AnUnknownVariableRunsNewVariableWithItsNamePreset) {
  struct Case {
    const char* answer;
    ErrorCode result;
    bool defined;
  } cases[] = {
      {"Cancel", 22, false},
      {"OK", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    pmodal_script_label(142, c.answer);
    const size_t asked = pmodal_question_count();
    std::vector<Range> ranges;
    MemHandle block = 0;
    int32_t size = -1;
    EXPECT_EQ(dlg_compile_expression(icon_, "Total + Nobody", &block, &size, 0, nullptr, nullptr, remember, &ranges),
              c.result);
    EXPECT_EQ(pmodal_question_count(), asked + 1) << "New Variable only";
    EXPECT_EQ(block != 0, c.result == 0);
    if (block) pmem_free(block);
    EXPECT_EQ(var_find_user_variable(1, "Nobody") != 0, c.defined);
    EXPECT_EQ(ranges.size(), c.result ? 2u : 1u);
  }
}

