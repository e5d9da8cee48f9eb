// Modal answers: scripted answers by id and by label, unexpected questions,
// and the system message box.
#include "platform/pmodal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The hook receives only the question and a reason, so what it records is kept here, where the
// tests can read it. One entry is added per report, which lets a test count reports by the
// vector's size.
std::vector<std::string> g_pmodal_reasons;

void pmodal_record_unexpected(const PModalQuestion&, const char* reason) { g_pmodal_reasons.push_back(reason); }

// Swaps the harness's failing hook for a recording one for one test.
class PmodalTest : public testing::Test {
 protected:
  void SetUp() override {
    g_pmodal_reasons.clear();
    // The setter returns the hook it replaces, which TearDown needs to put back.
    previous_ = pmodal_set_unexpected_hook(pmodal_record_unexpected);
  }
  // The hook and the script live outside the fixture, so both are undone here. Otherwise an answer
  // or value left by one test could be taken by the next.
  void TearDown() override {
    pmodal_set_unexpected_hook(previous_);
    pmodal_script_clear();
  }

  // The four controls cover the cases a label can meet: usable buttons (1 and 2), a button that is
  // not visible (3) and a control that is no button (100). The default is 1, a real button, so a
  // result of 1 alone does not tell a default from a scripted choice; the tests look at the
  // scripted flag or the reasons for that.
  static PModalQuestion dialog(int32_t template_id) {
    PModalQuestion q{};
    q.kind = PModalKind::kDialog;
    q.template_id = template_id;
    q.controls = {{1, "button", "&Open Read-Only", {}, true, 0},
                  {2, "button", "Cancel", {}, true, 0},
                  {3, "button", "Hidden", {}, false, 0},
                  {100, "static", "Note", {}, true, 0}};
    q.default_answer = 1;
    return q;
  }

 private:
  PModalUnexpectedHook previous_ = nullptr;
};

TEST_F(PmodalTest, ScriptedAnswersAreTakenInOrder) {
  // Template 0 matches any dialog, so this answer serves the first question from dialog 229.
  pmodal_script_answer(0, 2);
  pmodal_script_label(229, "open read-only");  // '&' marks and case do not matter
  pmodal_script_answer(229, PMODAL_ESCAPE);
  bool scripted = false;
  EXPECT_EQ(pmodal_ask(dialog(229), &scripted), 2);
  EXPECT_TRUE(scripted);
  EXPECT_EQ(pmodal_ask(dialog(229), &scripted), 1);
  EXPECT_EQ(pmodal_ask(dialog(229), &scripted), PMODAL_ESCAPE);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_TRUE(g_pmodal_reasons.empty());
}

TEST_F(PmodalTest, UnexpectedQuestionsGetTheDefaultAndAreReported) {
  struct Case {
    const char* name;
    void (*script)();
  };
  const Case cases[] = {
      {"nothing scripted", [] {}},
      {"answer meant for another dialog", [] { pmodal_script_answer(100, 1); }},
      {"label of a hidden button", [] { pmodal_script_label(0, "Hidden"); }},
      {"label of a static text", [] { pmodal_script_label(0, "Note"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_pmodal_reasons.clear();
    // An answer that no question took must not reach the next case.
    pmodal_script_clear();
    c.script();
    // The count is compared with its value before the question, since earlier questions may have
    // been counted already.
    size_t asked = pmodal_question_count();
    // Starts as true so that the check below fails unless pmodal_ask itself writes false.
    bool scripted = true;
    EXPECT_EQ(pmodal_ask(dialog(229), &scripted), 1);
    EXPECT_FALSE(scripted);
    EXPECT_EQ(g_pmodal_reasons.size(), 1u);
    EXPECT_EQ(pmodal_question_count(), asked + 1);
    ASSERT_NE(pmodal_last_question(), nullptr);
    EXPECT_EQ(pmodal_last_question()->template_id, 229);
  }
}

TEST_F(PmodalTest, MessageBoxAnswersAreItsButtons) {
  struct Case {
    uint32_t style;
    int32_t scripted;
    int32_t expected;
    bool unexpected;
  };
  const Case cases[] = {
      {PMB_OK | PMB_ICONSTOP, PMB_IDOK, PMB_IDOK, false},
      {PMB_OK, PMODAL_ESCAPE, PMB_IDOK, false},  // Escape on a lone OK
      {PMB_OKCANCEL, PMODAL_ESCAPE, PMB_IDCANCEL, false},
      {PMB_YESNO, PMB_IDNO, PMB_IDNO, false},
      {PMB_YESNO, PMODAL_ESCAPE, PMB_IDYES, true},  // no Cancel: the default
      {PMB_OK, PMB_IDCANCEL, PMB_IDOK, true},       // no such button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " answer " << c.scripted);
    g_pmodal_reasons.clear();
    // The script is not cleared between cases. If the Escape refused by the PMB_YESNO box stayed
    // queued, the lone OK box after it would take it and report nothing, so the last case also
    // depends on a refused answer being used up.
    pmodal_script_answer(0, c.scripted);
    EXPECT_EQ(pmodal_message_box(0, "text", "caption", c.style), c.expected);
    EXPECT_EQ(g_pmodal_reasons.size(), c.unexpected ? 1u : 0u);
    const PModalQuestion* q = pmodal_last_question();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->kind, PModalKind::kMessageBox);
    EXPECT_EQ(q->text, "text");
    EXPECT_EQ(q->caption, "caption");
    EXPECT_EQ(q->style, c.style);
  }
}

}  // namespace

namespace {

// Values are matched on dialog and control together, and kept in order within each such pair.
// Taking from 162/3 twice gives "first" and then "second", passing over the values for 165/3 and
// 162/4 that were scripted between them.
TEST_F(PmodalTest, ScriptedValuesGoToTheirControlInOrder) {
  pmodal_script_value(162, 3, "first");
  pmodal_script_value(165, 3, "other dialog");
  pmodal_script_value(162, 4, "other control");
  pmodal_script_value(162, 3, "second");
  std::string value = "untouched";
  // A miss returns false and leaves the caller's string as it was.
  EXPECT_FALSE(pmodal_take_value(164, 3, &value));
  EXPECT_EQ(value, "untouched");
  ASSERT_TRUE(pmodal_take_value(162, 3, &value));
  EXPECT_EQ(value, "first");
  ASSERT_TRUE(pmodal_take_value(162, 3, &value));
  EXPECT_EQ(value, "second");
  EXPECT_FALSE(pmodal_take_value(162, 3, &value));
  ASSERT_TRUE(pmodal_take_value(162, 4, &value));
  EXPECT_EQ(value, "other control");
  // Clearing the script drops the values left.
  pmodal_script_clear();
  EXPECT_FALSE(pmodal_take_value(165, 3, &value));
}

// Entering a value and taking it are separate steps: marking by serial stops a value from being
// offered again, but it stays in the script until it is taken or its dialog's entered values are
// dropped.
TEST_F(PmodalTest, ValuesAreEnteredOnceAndStayTakeableUntilTheirDialogEnds) {
  pmodal_script_value(162, 3, "first");
  pmodal_script_value(162, 3, "second");
  pmodal_script_value(162, 4, "other control");
  pmodal_script_value(165, 3, "other dialog");
  std::vector<PModalValue> to_enter = pmodal_values_to_enter(162);
  ASSERT_EQ(to_enter.size(), 2u) << "the first value of each control";
  EXPECT_EQ(to_enter[0].value, "first");
  EXPECT_EQ(to_enter[1].value, "other control");
  pmodal_mark_value_entered(to_enter[0].serial);
  // "first" is marked but still heads the queue of control 3, so "second" has to wait and only the
  // value of control 4 is left to enter.
  EXPECT_EQ(pmodal_values_to_enter(162).size(), 1u) << "an entered value is not entered again, nor the next before it goes";
  // Removes "first" alone: "other control" was not marked yet, so it stays and is offered again
  // beside "second".
  pmodal_drop_entered_values(162);
  to_enter = pmodal_values_to_enter(162);
  ASSERT_EQ(to_enter.size(), 2u);
  EXPECT_EQ(to_enter[0].value, "second") << "the dialog ended: the next one's turn";
  std::string value;
  pmodal_mark_value_entered(to_enter[1].serial);
  ASSERT_TRUE(pmodal_take_value(162, 4, &value)) << "an entered value stays takeable";
  EXPECT_EQ(value, "other control");
  // Neither the marks nor the drop for dialog 162 touched the value of dialog 165.
  ASSERT_TRUE(pmodal_take_value(165, 3, &value));
  EXPECT_EQ(value, "other dialog");
}

}  // namespace
