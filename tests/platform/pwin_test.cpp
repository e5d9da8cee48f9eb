// The in-process windows: the modal dialog loop, sibling order and window
// properties.
#include "platform/pwin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pmodal.h"

namespace {

constexpr uint16_t kAlertTemplate = 229;  // a template every build has

struct Seen {
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};
std::vector<Seen> g_seen;
WindowId g_dialog = 0;
// Commands that end the dialog; any other is handled and the dialog stays.
int32_t g_ending_command = 1;

int32_t recording_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  g_seen.push_back({message, wparam, lparam});
  g_dialog = window;
  if (message == MSG_COMMAND && static_cast<int32_t>(wparam & 0xFFFF) == g_ending_command) {
    pwin_end_dialog(window, 40 + g_ending_command);
  }
  return 1;
}

std::vector<uint32_t> messages() {
  std::vector<uint32_t> out;
  for (const Seen& s : g_seen) out.push_back(s.message);
  return out;
}

std::vector<std::string> g_reasons;
void record_unexpected(const PModalQuestion&, const char* reason) { g_reasons.push_back(reason); }

class PwinDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_reasons.clear();
    g_ending_command = 1;
    previous_ = pmodal_set_unexpected_hook(record_unexpected);
  }
  void TearDown() override { pmodal_set_unexpected_hook(previous_); }

 private:
  PModalUnexpectedHook previous_ = nullptr;
};

TEST_F(PwinDialogTest, CommandsGoToTheProcedureUntilItEndsTheDialog) {
  g_ending_command = 3;
  pmodal_script_answer(kAlertTemplate, 2);
  pmodal_script_answer(kAlertTemplate, PMODAL_ESCAPE);
  pmodal_script_answer(kAlertTemplate, 3);
  EXPECT_EQ(pwin_run_modal_dialog(kAlertTemplate, 0, recording_proc, 77), 43);

  EXPECT_EQ(messages(), (std::vector<uint32_t>{MSG_INITDIALOG, MSG_COMMAND, MSG_COMMAND, MSG_COMMAND, MSG_DESTROY}));
  EXPECT_EQ(g_seen[0].lparam, 77);
  EXPECT_EQ(g_seen[1].wparam, 2u);  // a click on button 2
  EXPECT_EQ(g_seen[2].wparam, 2u);  // Escape is command 2 as well
  EXPECT_EQ(g_seen[3].wparam, 3u);
  EXPECT_TRUE(g_reasons.empty());
  EXPECT_FALSE(pwin_is_window(g_dialog)) << "the dialog is gone after its run";
}

TEST_F(PwinDialogTest, AnswersThatCannotBeGivenFailTheDialog) {
  struct Case {
    const char* name;
    void (*script)();
    size_t unexpected;
  };
  const Case cases[] = {
      {"a click on a control that is not there", [] { pmodal_script_answer(0, 55); }, 1},
      {"the question could not be asked", [] { pmodal_script_answer(0, PMODAL_FAILED); }, 0},
      // Unscripted: the default (button 1) is given, which this procedure
      // does not end on; the loop gives up instead of asking forever.
      {"a default that does not end it", [] { g_ending_command = 9; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reasons.clear();
    g_seen.clear();
    g_ending_command = 1;
    c.script();
    EXPECT_EQ(pwin_run_modal_dialog(kAlertTemplate, 0, recording_proc, 0), -1);
    EXPECT_EQ(g_reasons.size(), c.unexpected);
    EXPECT_EQ(messages().back(), MSG_DESTROY);
    EXPECT_FALSE(pwin_is_window(g_dialog));
  }
}

TEST_F(PwinDialogTest, AMissingTemplateFailsWithoutAQuestion) {
  size_t asked = pmodal_question_count();
  EXPECT_EQ(pwin_run_modal_dialog(9999, 0, recording_proc, 0), -1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(pmodal_question_count(), asked);
}

TEST_F(PwinDialogTest, TheQuestionDescribesTheDialog) {
  pmodal_script_answer(kAlertTemplate, 1);
  pwin_run_modal_dialog(kAlertTemplate, 0, recording_proc, 0);
  const PModalQuestion* q = pmodal_last_question();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->kind, PModalKind::kDialog);
  EXPECT_EQ(q->template_id, kAlertTemplate);
  EXPECT_EQ(q->default_answer, 1);
  std::vector<int32_t> ids;
  for (const PModalControl& c : q->controls) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{101, 100, 1, 2, 3}));
  // Template units become pixels through the dialog font's base units (6 x 13):
  // button 1 at (29, 50) units, 42 x 14.
  EXPECT_EQ(q->controls[2].rect.left, 44);
  EXPECT_EQ(q->controls[2].rect.right - q->controls[2].rect.left, 63);
  EXPECT_EQ(q->controls[2].rect.top, 81);
}

TEST(PwinTest, SiblingsKeepTheOrderTheyAreGiven) {
  WindowId parent = pwin_create({"#dialog", "", {0, 0, 100, 100}, 0, 0, 0, true});
  WindowId a = pwin_create({"button", "a", {}, parent, 1, 0, true});
  WindowId b = pwin_create({"button", "b", {}, parent, 2, 0, true});
  WindowId c = pwin_create({"button", "c", {}, parent, 3, 0, true});
  pwin_place_after(c, 0);
  EXPECT_EQ(pwin_children(parent), (std::vector<WindowId>{c, a, b}));
  pwin_place_after(c, b);
  EXPECT_EQ(pwin_children(parent), (std::vector<WindowId>{a, b, c}));
  pwin_place_after(a, b);
  EXPECT_EQ(pwin_children(parent), (std::vector<WindowId>{b, a, c}));
  pwin_destroy(parent);
  EXPECT_FALSE(pwin_is_window(a)) << "children go with their parent";
  EXPECT_EQ(pwin_get_item(parent, 1), 0u);
}

TEST(PwinTest, PropertiesAreNamedWithoutRegardToCase) {
  WindowId w = pwin_create({"test", "", {}, 0, 0, 0, false});
  int32_t value = 0;
  EXPECT_FALSE(pwin_get_prop(w, "Windoid", &value));
  pwin_set_prop(w, "Windoid", 1);
  pwin_set_prop(w, "WINDOID", 2);
  EXPECT_TRUE(pwin_get_prop(w, "windoid", &value));
  EXPECT_EQ(value, 2);
  pwin_remove_prop(w, "Windoid");
  EXPECT_FALSE(pwin_get_prop(w, "Windoid", &value));
  pwin_destroy(w);
  EXPECT_FALSE(pwin_get_prop(w, "Windoid", &value));
}

}  // namespace
