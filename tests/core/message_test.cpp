// Alerts: text expansion with sub-messages, the button layout, the alert
// dialog as shown, and the fallback to alert 207.
#include "core/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/syserror.h"
#include "platform/pinput.h"
#include "platform/pmodal.h"
#include "platform/psound.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"
#include "resources/alertids.h"

namespace {

// Builds a template as message_build_text reads it: the icon word with its low byte first, then
// zero-terminated strings. The first three are the button labels, the fourth is the message, and
// the sub-messages follow, numbered from 1. With terminate_last false the last string ends with
// the image itself.
std::vector<uint8_t> alert_image(uint16_t icon, std::vector<std::string> strings, bool terminate_last = true) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(icon & 0xFF), static_cast<uint8_t>(icon >> 8)};
  for (size_t i = 0; i < strings.size(); ++i) {
    out.insert(out.end(), strings[i].begin(), strings[i].end());
    if (terminate_last || i + 1 < strings.size()) out.push_back(0);
  }
  return out;
}

// The buffer is filled with '#' so that bytes left unwritten do not pass for a closing zero. The
// returned count has to match the length of the text.
std::string build(const std::vector<uint8_t>& image, const std::vector<FmtArg>& args, int size = 400) {
  std::vector<char> buffer(static_cast<size_t>(size), '#');
  int n = message_build_text(image.data(), image.size(), args.data(), static_cast<int>(args.size()), buffer.data(),
                             size);
  std::string text(buffer.data());
  EXPECT_EQ(n, static_cast<int>(text.size()));
  return text;
}

TEST(MessageTextTest, SubMessagesAreInsertedThenTheRestIsFormatted) {
  const std::vector<uint8_t> image =
      alert_image(2, {"OK", "", "", "Start %m; then %d and %m.", "one(%s)", "two[%m]", "three", "100%%"});
  // Arguments are used in two passes. The first takes a number for each %m, including those inside
  // an inserted sub-message; the second formats the finished text with what is left. For {1, 3,
  // "x", 7} the first pass takes 1 and 3 and gives "Start one(%s); then %d and three.", and the
  // second fills in "x" and 7. A number that fits no sub-message is used up all the same, so the
  // later arguments keep their places.
  struct Case {
    const char* name;
    std::vector<FmtArg> args;
    const char* expected;
  };
  const Case cases[] = {
      {"plain sub-messages", {1, 3, "x", 7}, "Start one(x); then 7 and three."},
      {"a nested %m takes the next argument", {2, 3, 1, 5, "z"}, "Start two[three]; then 5 and one(z)."},
      {"an escaped percent survives", {4, 3, 9}, "Start 100%; then 9 and three."},
      {"numbers naming no sub-message insert nothing", {5, 0, 8}, "Start ; then 8 and ."},
      {"negative numbers too", {-1, 99, 8}, "Start ; then 8 and ."},
      {"a text where a number belongs inserts nothing", {"1", 1, 6, "y"}, "Start ; then 6 and one(y)."},
      {"missing arguments insert nothing", {}, "Start ; then  and ."},
  };
  // The image holds four sub-messages, so 5, 0, -1 and 99 all name none.
  for (const Case& c : cases) EXPECT_EQ(build(image, c.args), c.expected) << c.name;
}

TEST(MessageTextTest, TemplatesAreReadWithinTheirBytes) {
  // The message lacks its zero at the end of the image.
  EXPECT_EQ(build(alert_image(0, {"OK", "", "", "cut %d"}, false), {5}), "cut 5");
  // No message at all.
  EXPECT_EQ(build(alert_image(0, {"OK"}), {}), "");
  // Too short for the icon word.
  const uint8_t one_byte[] = {2};
  // The buffer starts with text in it to show that it is emptied even when the image is too short
  // to read.
  char buffer[8] = "x";
  EXPECT_EQ(message_build_text(one_byte, 1, nullptr, 0, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(MessageTextTest, TheTextIsBounded) {
  std::string long_text(250, 'a');
  const std::vector<uint8_t> image = alert_image(0, {"OK", "", "", "%m%m%d", long_text, long_text});
  // The two inserts alone would make 500 characters, so the cut falls in the second one and the %d
  // after them is lost.
  std::string text = build(image, {1, 2, 12345});
  EXPECT_EQ(text.size(), 298u) << "the expansion stops at 298 characters";
  EXPECT_EQ(text, std::string(298, 'a'));
  // A buffer smaller than the limit sets the bound itself: 50 bytes hold 49 characters and the
  // zero.
  EXPECT_EQ(build(image, {1, 2, 1}, 50).size(), 49u);
}

// Slots of the alert dialog in pixels: 42 units wide at 29, 86 and 143 units
// with base unit 6; the client is 214 units (321 pixels) wide.
AlertButtonLayout layout_of(int32_t width, std::vector<int32_t> text_widths, std::vector<int32_t> places) {
  // The struct starts zeroed, so the fields that message_layout_buttons fills in hold nothing from
  // an earlier case. A text width of 0 stands for a hidden button.
  AlertButtonLayout layout{};
  layout.client_width = width;
  layout.base_unit = 6;
  const int32_t lefts[3] = {44, 129, 215};
  for (int i = 0; i < 3; ++i) {
    layout.slots[i] = {lefts[i], 81, lefts[i] + 63, 104};
    layout.shown[i] = text_widths[static_cast<size_t>(i)] > 0;
    layout.text_width[i] = text_widths[static_cast<size_t>(i)];
    layout.place[i] = places[static_cast<size_t>(i)];
  }
  message_layout_buttons(&layout);
  return layout;
}

TEST(MessageLayoutTest, ButtonsTakeTheSlotsOfTheirPlaces) {
  struct Case {
    const char* name;
    int32_t width;
    std::vector<int32_t> text_widths;  // 0: hidden
    std::vector<int32_t> places;
    std::vector<int32_t> lefts;  // of buttons 1 to 3 (shown ones)
    std::vector<int32_t> order;
  };
  // With two buttons each is centred on its third of the width: 321 / 3 = 107, less half of 63
  // gives 76, and 214 - 31 = 183. At a width of 150 that would give 19 and 69, which overlap, so
  // they stand 9 pixels apart instead: 8 + 63 + 9 = 80. The places say where a button stands, and
  // order lists the buttons from left to right.
  const Case cases[] = {
      {"three buttons keep the template's slots", 321, {30, 30, 30}, {0, 1, 2}, {44, 129, 215}, {0, 1, 2}},
      {"one button is centred", 321, {30, 0, 0}, {0, 1, 2}, {129, 0, 0}, {0, 1, 2}},
      {"two buttons stand at a third and two thirds", 321, {30, 30, 0}, {0, 1, 2}, {76, 183, 0}, {0, 1, 2}},
      {"two buttons too close stand side by side", 150, {30, 30, 0}, {0, 1, 2}, {8, 80, 0}, {0, 1, 2}},
      {"digits swap the places", 321, {33, 44, 0}, {1, 0, 2}, {183, 76, 0}, {1, 0, 2}},
      {"three places reversed", 321, {30, 30, 30}, {2, 1, 0}, {215, 129, 44}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlertButtonLayout layout = layout_of(c.width, c.text_widths, c.places);
    for (size_t i = 0; i < 3; ++i) {
      // The rectangle of a hidden button is not checked; the zeros in the table only fill its
      // place.
      if (!layout.shown[i]) continue;
      EXPECT_EQ(layout.rects[i].left, c.lefts[i]) << "button " << i + 1;
      // A text 44 wide still leaves the button at its template width of 63.
      EXPECT_EQ(layout.rects[i].right - layout.rects[i].left, 63) << "button " << i + 1;
      EXPECT_EQ(layout.rects[i].top, 81);
    }
    EXPECT_EQ(std::vector<int32_t>(layout.order, layout.order + 3), c.order);
    EXPECT_EQ(layout.widen, 0);
  }
}

TEST(MessageLayoutTest, WideLabelsAreLaidOutAgainFromTheLeft) {
  struct Case {
    const char* name;
    std::vector<int32_t> text_widths;
    std::vector<int32_t> places;
    std::vector<int32_t> lefts;
    std::vector<int32_t> widths;
    int32_t widen;
  };
  // Each button starts where the one before it ends, plus 9: in the first case 55 + 54 + 9 = 118
  // and 118 + 78 + 9 = 205. In the second, button 2 has the first place, so it starts at 80 and
  // button 1 follows at 80 + 54 + 9 = 143. When the remainder is negative the row starts at 0 and
  // the shortfall is returned in widen.
  const Case cases[] = {
      // Remainder 321 - 4 x 9 - 3 x 18 - 120 = 111: the first starts at 55;
      // widths max(54, text + 18); gaps of 9.
      {"one label too wide", {30, 60, 30}, {0, 1, 2}, {55, 118, 205}, {54, 78, 54}, 0},
      // Two buttons: 3 spacings; remainder 321 - 27 - 54 - 80 = 160.
      {"in place order", {60, 20, 0}, {1, 0, 2}, {143, 80, 0}, {78, 54, 0}, 0},
      // Remainder 321 - 36 - 54 - 300 = -69: the dialog grows by 69.
      {"too wide for the dialog", {100, 100, 100}, {0, 1, 2}, {0, 127, 254}, {118, 118, 118}, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlertButtonLayout layout = layout_of(321, c.text_widths, c.places);
    for (size_t i = 0; i < 3; ++i) {
      if (!layout.shown[i]) continue;
      EXPECT_EQ(layout.rects[i].left, c.lefts[i]) << "button " << i + 1;
      EXPECT_EQ(layout.rects[i].right - layout.rects[i].left, c.widths[i]) << "button " << i + 1;
    }
    EXPECT_EQ(layout.widen, c.widen);
  }
}

// The pointer leads into the question's own list, so it is good only as long as that question is.
// It is null when no control has the id.
const PModalControl* control(const PModalQuestion& q, int32_t id) {
  for (const PModalControl& c : q.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Relies on the controls being listed in tab order, so the result shows the order as well as which
// buttons are visible.
std::vector<int32_t> shown_buttons_in_tab_order(const PModalQuestion& q) {
  std::vector<int32_t> ids;
  for (const PModalControl& c : q.controls) {
    if (c.class_name == "button" && c.visible) ids.push_back(c.id);
  }
  return ids;
}

TEST(MessageAlertTest, Alert15ShowsSubMessage1WithBothTexts) {
  // The answer has to be queued before the call, because message_alert does not return until the
  // dialog is answered.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  // The 1 is taken by the %m of the template and picks the sub-message; the two texts then fill
  // that sub-message. The result is the number of the button pressed.
  EXPECT_EQ(message_alert(ALERT_FILE_CANNOT_BE_OPENED, 1, "C:\\work\\intro.kv3", "disk is full"), 1);

  const PModalQuestion* q = pmodal_last_question();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->template_id, MESSAGE_ALERT_DIALOG);
  EXPECT_EQ(control(*q, MESSAGE_TEXT_CONTROL)->text,
            "The file \"C:\\work\\intro.kv3\" cannot be opened because the following error has occurred: disk "
            "is full.");
  EXPECT_EQ(control(*q, MESSAGE_ICON_CONTROL)->icon, PWIN_ICON_HAND);
  EXPECT_EQ(psound_last_beep_type(), 0x10) << "the stop sound";
  EXPECT_EQ(shown_buttons_in_tab_order(*q), std::vector<int32_t>{1});
  EXPECT_EQ(control(*q, 1)->text, "Cancel");
  // Centred on the 1024 x 768 screen: 327 x 142 pixels with the frame.
  EXPECT_EQ(q->rect.left, (1024 - 327) / 2);
  EXPECT_EQ(q->rect.top, (768 - 142) / 2);
}

TEST(MessageAlertTest, ASubMessageNumberBeyondTheTemplateInsertsNothing) {
  for (int32_t k : {7, 0, -1}) {
    SCOPED_TRACE(k);
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
    EXPECT_EQ(message_alert(ALERT_FILE_CANNOT_BE_OPENED, k, "a", "b"), 1);
    // The alert is still shown and answered; only its text is empty, and the two strings go
    // unused.
    EXPECT_EQ(control(*pmodal_last_question(), MESSAGE_TEXT_CONTROL)->text, "");
  }
}

TEST(MessageAlertTest, Alert49PutsItsButtonsWhereTheDigitsSay) {
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  // The result follows the number of the button in the template, not its position: Cancel stands
  // second but answers 1.
  EXPECT_EQ(message_alert(ALERT_NO_SPACE_TO_SAVE, "copy.kv3", "A:"), 1) << "Cancel is button 1";
  const PModalQuestion* q = pmodal_last_question();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(control(*q, 1)->text, "Cancel");
  EXPECT_EQ(control(*q, 2)->text, "Continue") << "the place digit is not shown";
  EXPECT_FALSE(control(*q, 3)->visible);
  EXPECT_EQ(control(*q, MESSAGE_ICON_CONTROL)->icon, PWIN_ICON_EXCLAMATION);
  EXPECT_LT(control(*q, 2)->rect.left, control(*q, 1)->rect.left) << "Continue stands first";
  // The tab order follows the places too, so the keyboard moves through the buttons as they are
  // seen.
  EXPECT_EQ(shown_buttons_in_tab_order(*q), (std::vector<int32_t>{2, 1}));
  // These are the two-button positions worked out in the layout test, with button 2 in the first
  // place.
  EXPECT_EQ(control(*q, 2)->rect.left, 76);
  EXPECT_EQ(control(*q, 1)->rect.left, 183);

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  EXPECT_EQ(message_alert(ALERT_NO_SPACE_TO_SAVE, "copy.kv3", "A:"), 2);
}

TEST(MessageAlertTest, EscapeAnswersTheCancelButton) {
  // Escape never presses a button that is not the cancel: in the save
  // question, button 2 is No, which would lose the author's work.
  struct Case {
    const char* name;
    int32_t number;
    int32_t answer;
  };
  const Case cases[] = {
      {"a lone Cancel as button 1", 15, 1},
      {"Cancel as button 1 with Continue placed first", 49, 1},
      {"Yes, No and Cancel", 39, 3},
      {"OK and Cancel", 14, 2},
      {"a lone OK", 78, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t asked = pmodal_question_count();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, PMODAL_ESCAPE);
    // The same three arguments are passed for each alert; a template that needs fewer leaves the
    // rest unused.
    EXPECT_EQ(message_alert(c.number, 1, "a", "b"), c.answer);
    EXPECT_EQ(pmodal_question_count(), asked + 1) << "answered by Escape at once";
  }
}

TEST(MessageAlertTest, EscapeDoesNothingWithoutACancelButton) {
  // Two buttons, neither of them Cancel (the save question at closing: Yes
  // and No): Escape leaves the alert waiting.
  constexpr int32_t kTwoButtonsNoCancel = 85;
  const size_t asked = pmodal_question_count();
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, PMODAL_ESCAPE);
  // Escape is used up without closing the dialog, so a second answer is needed to end it. Both are
  // counted, hence asked + 2.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  EXPECT_EQ(message_alert(kTwoButtonsNoCancel, "a", "b"), 1);
  EXPECT_EQ(pmodal_question_count(), asked + 2);
}

// A desktop back end: each wait gives the next key a person presses, and
// tells how many were pressed.
std::vector<int> g_message_person_keys;
size_t g_message_pressed = 0;
bool message_test_poll() { return false; }
void message_test_present(const PRect&) {}
void message_test_cursor(int32_t, bool) {}
// Presses and releases one key per wait, so no key is still held down when the next one comes. An
// empty queue returns false, which ends the input instead of waiting for more.
bool message_test_wait(uint32_t) {
  if (g_message_person_keys.empty()) return false;
  pinput_key(g_message_person_keys.front(), true);
  pinput_key(g_message_person_keys.front(), false);
  g_message_person_keys.erase(g_message_person_keys.begin());
  ++g_message_pressed;
  return true;
}
// The back end is registered by address, so it is a constant that lasts for the whole run and not
// a local of the test.
constexpr PWinBackend kMessageTestDesktop = {"desktop", message_test_poll, message_test_present,
                                             message_test_cursor, message_test_wait};

TEST(MessageAlertTest, EscapePressedByAPersonAnswersTheCancelOrTheOnlyButton) {
  struct Case {
    const char* name;
    int32_t number;
    std::vector<int> keys;
    int32_t answer;
  };
  // The last case needs both keys: Escape finds no Cancel and is ignored, and Enter then presses
  // button 1.
  const Case cases[] = {
      {"a lone Cancel", ALERT_FILE_CANNOT_BE_OPENED, {VK_ESCAPE}, 1},
      {"OK and Cancel", ALERT_READ_ONLY_WARNING, {VK_ESCAPE}, 2},
      {"a lone OK", ALERT_CANNOT_RELINK, {VK_ESCAPE}, 1},
      {"Yes and No wait for Enter", ALERT_SAVE_CHANGES_NO_CANCEL, {VK_ESCAPE, VK_RETURN}, 1},
  };
  WindowId owner = pwin_create({"plain", "Main", {0, 0, 300, 200}, 0, 0, 0, true});
  pwinback_set(&kMessageTestDesktop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears keys still held from earlier input, so that a case starts with the keyboard at rest.
    pinput_release_all();
    g_message_person_keys = c.keys;
    g_message_pressed = 0;
    const size_t asked = pmodal_question_count();
    EXPECT_EQ(message_alert(c.number, 1, "a", "b"), c.answer);
    EXPECT_EQ(g_message_pressed, c.keys.size()) << "every key was needed, and no more";
    // Answers typed through the back end do not add to the question count, so an unchanged count
    // shows that no scripted answer was used.
    EXPECT_EQ(pmodal_question_count(), asked) << "the person answered";
    // The next alert is answered the same way: nothing was left behind.
    g_message_person_keys = c.keys;
    EXPECT_EQ(message_alert(c.number, 1, "a", "b"), c.answer);
  }
  g_message_person_keys.clear();
  // The back end is global; left in place it would make later tests wait for typed keys instead of
  // their scripted answers.
  pwinback_set(nullptr);
  pwin_destroy(owner);
}

TEST(MessageAlertTest, AnUnansweredAlertTellsItsWholeText) {
  // Nobody is there to answer (a headless run): the caption, the message
  // with its inserts and the buttons go to standard error.
  const PModalUnexpectedHook before = pmodal_set_unexpected_hook(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(message_alert(ALERT_FILE_CANNOT_BE_OPENED, 1, "lost.kv3", "The system cannot find the file specified"), 1);
  const std::string told = testing::internal::GetCapturedStderr();
  pmodal_set_unexpected_hook(before);
  EXPECT_NE(told.find("answered \"Cancel\""), std::string::npos) << told;
  EXPECT_NE(told.find("  The file \"lost.kv3\" cannot be opened because the following error has occurred: "
                      "The system cannot find the file specified.\n"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("  [Cancel]\n"), std::string::npos) << told;
}

TEST(MessageAlertTest, WindoidsAreHiddenWhileAnAlertShows) {
  WindowId windoid = pwin_create({"windoid", "Tools", {0, 0, 50, 50}, 0, 0, 0, true});
  WindowId plain = pwin_create({"plain", "Map", {0, 0, 50, 50}, 0, 0, 0, true});
  // The property marks the window as a windoid; the plain window lacks it and stays visible.
  pwin_set_prop(windoid, "Windoid", 1);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  message_alert(ALERT_FILE_CANNOT_BE_OPENED, 1, "a", "b");
  // This is read after the alert has returned: message_alert hides the windoid and does not itself
  // show it again.
  EXPECT_FALSE(pwin_is_visible(windoid));
  EXPECT_TRUE(pwin_is_visible(plain));
  int32_t hidden = 0;
  EXPECT_FALSE(pwin_get_prop(windoid, "Hidden", &hidden)) << "not marked as hidden on purpose";
  pwin_destroy(windoid);
  pwin_destroy(plain);
}

TEST(MessageAlertTest, AMissingTemplateGivesAlert207) {
  size_t asked = pmodal_question_count();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  // The 1 is the answer to alert 207, whose first button is Continue. The number 9999 appears in
  // its text, so the missing template can be identified.
  EXPECT_EQ(message_alert(9999, 1, 2), 1);
  EXPECT_EQ(pmodal_question_count(), asked + 1) << "only alert 207 was shown";
  const PModalQuestion* q = pmodal_last_question();
  EXPECT_EQ(control(*q, MESSAGE_TEXT_CONTROL)->text,
            "A serious error has occurred: Could not load message resource #9999.");
  // The label keeps its '&', the mark for the access key, while a scripted label is given without
  // it.
  EXPECT_EQ(control(*q, 2)->text, "&Quit");
}

TEST(MessageAlertTest, QuitOrAFailingAlert207EndsInTheInternalErrorBox) {
  struct Case {
    const char* name;
    int32_t number;
    void (*script)();
  };
  const Case cases[] = {
      {"Quit in alert 207", 9999, [] { pmodal_script_label(MESSAGE_ALERT_DIALOG, "Quit"); }},
      {"the dialog fails twice", 15,
       [] {
         // Two failures are queued because the first one only leads from alert 15 to alert 207;
         // the second makes alert 207 fail as well.
         pmodal_script_answer(MESSAGE_ALERT_DIALOG, PMODAL_FAILED);
         pmodal_script_answer(MESSAGE_ALERT_DIALOG, PMODAL_FAILED);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    // Answers are queued in the order they are needed, so the one for the box comes after those
    // for the alerts. The box has no dialog template and is scripted under 0.
    pmodal_script_answer(0, PMB_IDOK);  // the internal-error box
    std::string text;
    // In the test the internal error ends in an exception, so a normal return from message_alert
    // is a failure in itself.
    try {
      message_alert(c.number, 1, "a", "b");
      ADD_FAILURE() << "the alert returned";
    } catch (const SyserrorUnwind& unwind) {
      text = unwind.text;
    }
    EXPECT_EQ(text, "message, 272");
    const PModalQuestion* q = pmodal_last_question();
    EXPECT_EQ(q->kind, PModalKind::kMessageBox);
    EXPECT_EQ(q->caption, "Internal Error");
    // Nothing left in the queue shows that each scripted step took place, including both failures.
    EXPECT_EQ(pmodal_script_pending(), 0u);
  }
}

}  // namespace
