// The system variables of clicks, keys and buttons in a running piece: a
// display of two lines of text, a movable picture, and a question with a
// target area for the picture and a check-box push button wait while the
// learner clicks a word, lets the frozen clock run, clicks the background,
// double-clicks, drags the picture onto its target, presses keys and
// clicks the button after the piece checked it. Every variable of the
// group is read the way the engine reads it at each moment, as a table of
// (variable, moment, expected); then the expressions that read them are
// shown to be evaluated again where the state behind them changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exbutton.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "graphics/button.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/pigapi.h"
#include "graphics/textobj.h"
#include "graphics/txtstyle.h"
#include "platform/pclock.h"
#include "platform/pmsg.h"
#include "platform/ptext.h"
#include "script/embed.h"
#include "script/eval.h"
#include "script/sysvar.h"
#include "tests/engine/interaction_util.h"
#include "tests/engine/sysvar_probe_util.h"
#include "tests/engine/sysvar_table_util.h"
#include "text/ed.h"
#include "text/edpack.h"
#include "text/edstyle.h"

namespace sysvarclicks {
namespace {

// The text "first line\rsecond words here" in the test face at 12 points
// (characters 8 pixels wide, lines 22 high) laid out in this rectangle; the
// display rectangle is a text margin wider and the default left indent (5)
// brings the characters back to the layout's left.
constexpr Rect kClicksTextRect{40, 40, 360, 100};
constexpr int32_t kClicksTextLeft = kClicksTextRect.left - TEXTOBJ_TEXT_MARGIN + 5;
constexpr int32_t kClicksCharWidth = 8;
constexpr int32_t kClicksLineHeight = 22;
// Where "words" is (the ninth character of the second line).
constexpr int32_t kClicksWordX = kClicksTextLeft + 8 * kClicksCharWidth + kClicksCharWidth / 2;
constexpr int32_t kClicksWordY = kClicksTextRect.top + kClicksLineHeight + kClicksLineHeight / 2;
// The movable picture, its target, the button and a spot where nothing is.
constexpr Rect kClicksPiece{100, 200, 150, 250};
constexpr Rect kClicksTarget{380, 200, 480, 300};
constexpr Rect kClicksButton{380, 120, 500, 144};
constexpr int32_t kClicksEmptyX = 250, kClicksEmptyY = 320;
// The variable that has no name.
constexpr VarId kClicksUnnamed = 8391;

// The moments of the run, in order.
const char* const kClicksMoments[] = {
    "waiting",            // the question waits, nothing done yet
    "word clicked",       // a click on "words" in the second line
    "later",              // the clock moved on 2.5 s
    "background clicked", // a click where nothing is
    "double clicked",     // a double click there
    "dragged",            // the picture dragged onto its target
    "initialized",        // Initialize() without arguments
    "F5 pressed",         // the key F5
    "g pressed",          // the key G, no Shift
    "checked",            // the piece assigns Checked@"Agree" := 1
    "button clicked",     // the learner clicks the button: unchecked again
    "stored",             // values assigned to the store-kept hidden ones
    "restarted",          // the piece restarted: a fresh run, no click yet
};

// A row: the variable (by name, or by id when it has none), the "@" icon's
// title (null: none), the moment, and the value read then as text
// (sysvartable::as_text).
struct ClickRow {
  const char* name;
  const char* at;
  const char* moment;
  std::string expected;
  VarId id = 0;
};

// A row of the trigger test: after the moment, the expression's recorder
// got a new value, and the last one is this.
struct ClickFiring {
  const char* source;
  const char* moment;
  const char* expected;  // as sysvarprobe::describe gives it
};

class SysvarClicksTest : public interactiontest::InteractionHarness {
 protected:
  void TearDown() override {
    sysvarprobe::Probe::forget();
    embed_pool_free_all();
    InteractionHarness::TearDown();
  }

  // A Display icon with the text in the test face.
  void text_display(const char* title, const std::string& text) {
    const NodeId icon = piecebld_add(root_, NODE_DISPLAY, title);
    ASSERT_NE(icon, 0u);
    const int32_t style = txtstyle_add_style(TXTSTYLE_KIND_CHARS, 1);
    txtstyle_set_font_name(style, 1, PTEXT_TEST_FACE);
    txtstyle_set_size(style, 1, 12);
    const Rect r = kClicksTextRect;
    MemHandle e = ed_create({r.left, r.top, r.right, 32000}, r, 1, 0);
    ASSERT_NE(e, 0u);
    ed_insert_text(e, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    ed_set_draw_mode(e, ED_DRAW_TRANSPARENT);
    ed_append_run(e, EditRun{0, static_cast<int16_t>(text.size()), style, ED_RUN_STYLE, 0});
    edstyle_invalidate_line_index(e);
    int32_t size = 0;
    MemHandle block = edpack_pack(e, 0, ED_MAX_LENGTH, 0, &size);
    ed_destroy(e);
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_EQ(pigapi_write_text(&g.stream, r, block, size), PIG_OK);
    pmem_free(block);
    ASSERT_TRUE(piecebld_graphics_end(&g));
  }

  // Words, the movable Piece, then Question (Target for the piece, the
  // check box Agree; both try again, the buttons stay), then the probe's
  // icon, never reached.
  void build(const std::vector<std::string>& probed) {
    text_display("Words", "first line\rsecond words here");
    const NodeId piece = picture("Piece", kClicksPiece);
    ASSERT_TRUE(piecebld_set_option(piece, NODE_ATTR_MOVABLE, 1));
    const NodeId question = ask(root_, "Question");
    ASSERT_TRUE(piecebld_set_option(question, NODE_ATTR_ERASE_INTERACTION, 3));
    const NodeId target = respond(question, "Target", EXANSWER_TARGET_AREA);
    area(target, kClicksTarget);
    objects(target, EXANSWER_MOVABLE_OBJECTS, {{piece, EXOBJ_ROLE_DISPLAY}});
    const int32_t style = interactiontest::auto_check_style();
    ASSERT_GE(style, 0) << "a built-in check-box style";
    const NodeId agree = respond(question, "Agree", EXANSWER_PUSH_BUTTON);
    area(agree, kClicksButton);
    ASSERT_TRUE(piecebld_set_option(agree, NODE_ATTR_BUTTON_STYLE, style));
    const NodeId probe_icon = piecebld_add(root_, NODE_CALC, "Probe");
    ASSERT_NE(probe_icon, 0u);
    for (const std::string& source : probed) probe_.add(probe_icon, source);
    play_and_wait_at("Question");
  }

  void mouse(uint32_t message, int32_t x, int32_t y) { headless_mouse(&run_, message, x, y); }

  void reach(const std::string& moment) {
    if (moment == "word clicked") {
      EngineHarness::click(kClicksWordX, kClicksWordY);
    } else if (moment == "later") {
      advance(2500);
    } else if (moment == "background clicked") {
      EngineHarness::click(kClicksEmptyX, kClicksEmptyY);
    } else if (moment == "double clicked") {
      EngineHarness::click(kClicksEmptyX, kClicksEmptyY);
      mouse(MSG_LBUTTONDBLCLK, kClicksEmptyX, kClicksEmptyY);
      mouse(MSG_LBUTTONUP, kClicksEmptyX, kClicksEmptyY);
    } else if (moment == "dragged") {
      mouse(MSG_LBUTTONDOWN, 125, 225);
      mouse(MSG_MOUSEMOVE, 250, 240);
      mouse(MSG_MOUSEMOVE, 430, 250);
      mouse(MSG_LBUTTONUP, 430, 250);
    } else if (moment == "initialized") {
      ASSERT_EQ(exvar_reset_all(), 0);
    } else if (moment == "F5 pressed") {
      headless_key(&run_, MSG_KEYDOWN, VK_F1 + 4);
    } else if (moment == "g pressed") {
      headless_key(&run_, MSG_KEYDOWN, 'G');
    } else if (moment == "checked") {
      assign("Checked", "Agree", 1);
    } else if (moment == "button clicked") {
      EngineHarness::click((kClicksButton.left + kClicksButton.right) / 2, (kClicksButton.top + kClicksButton.bottom) / 2);
    } else if (moment == "stored") {
      for (VarId id = 8339; id <= 8343; ++id) assign_text(id, ("kept " + std::to_string(id)).c_str());
      assign_text(kClicksUnnamed, "unnamed");
    } else if (moment == "restarted") {
      ex_restart(0);
    }
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Question")) << "after " << moment;
  }

  void assign(const char* name, const char* at, int32_t n) {
    ScriptValue value;
    eval_make_integer(n, &value);
    exvar_set_variable_value(root_, sysvar_lookup_name(name), at ? find(at) : 0, &value);
    eval_free_value(&value);
    run_until_idle();
  }
  void assign_text(VarId id, const char* text) {
    ScriptValue value;
    eval_make_string(&value, text);
    exvar_set_variable_value(root_, id, 0, &value);
    eval_free_value(&value);
  }

  std::string read(const ClickRow& row) {
    const VarId id = row.id ? row.id : sysvar_lookup_name(row.name);
    EXPECT_NE(id, 0) << row.name;
    ScriptValue value;
    eval_clear_value(&value);
    exvar_get_variable_value(root_, id, row.at ? find(row.at) : 0, &value);
    std::string text = sysvartable::as_text(value);
    eval_free_value(&value);
    return text;
  }

  sysvarprobe::Probe probe_;
};

TEST_F(SysvarClicksTest, EveryVariableOfTheGroupAnswersItsValueAtEachMoment) {
  const std::string word_x = std::to_string(kClicksWordX), word_y = std::to_string(kClicksWordY);
  const std::vector<ClickRow> rows = {
      {"ClickX", nullptr, "waiting", "0"},
      {"ClickY", nullptr, "waiting", "0"},
      {"DoubleClick", nullptr, "waiting", "0"},
      {"ObjectClicked", nullptr, "waiting", ""},
      {"LastObjectClicked", nullptr, "waiting", ""},
      {"ObjectMoved", nullptr, "waiting", ""},
      {"ObjectMatched", nullptr, "waiting", ""},
      {"WordClicked", nullptr, "waiting", ""},
      {"LineClicked", nullptr, "waiting", "0"},
      {"LastWordClicked", nullptr, "waiting", ""},
      {"LastLineClicked", nullptr, "waiting", "0"},
      {"Checked", "Agree", "waiting", "0"},
      {"VideoUsesPrinterPort", nullptr, "waiting", ""},
      {"MotionTrails", nullptr, "waiting", ""},
      {"CaseSensitive", nullptr, "waiting", ""},
      {"PathsReplaced", nullptr, "waiting", ""},
      {"TotalPathsSelected", nullptr, "waiting", ""},
      {"(unnamed)", nullptr, "waiting", "", kClicksUnnamed},
      // A word of the display's second line.
      {"ClickX", nullptr, "word clicked", word_x},
      {"ClickY", nullptr, "word clicked", word_y},
      {"DoubleClick", nullptr, "word clicked", "0"},
      {"ClickSeconds", nullptr, "word clicked", "0.000000"},
      {"ObjectClicked", nullptr, "word clicked", "Words"},
      {"LastObjectClicked", nullptr, "word clicked", "Words"},
      {"WordClicked", nullptr, "word clicked", "words"},
      {"LineClicked", nullptr, "word clicked", "2"},
      {"LastWordClicked", nullptr, "word clicked", "words"},
      {"LastLineClicked", nullptr, "word clicked", "2"},
      // The clock ran on.
      {"ClickSeconds", nullptr, "later", "2.500000"},
      {"ClickX", nullptr, "later", word_x},
      // Nothing under the click: the object, word and line are empty, the
      // last ones stay.
      {"ClickX", nullptr, "background clicked", std::to_string(kClicksEmptyX)},
      {"ClickY", nullptr, "background clicked", std::to_string(kClicksEmptyY)},
      {"ClickSeconds", nullptr, "background clicked", "0.000000"},
      {"ObjectClicked", nullptr, "background clicked", ""},
      {"LastObjectClicked", nullptr, "background clicked", "Words"},
      {"WordClicked", nullptr, "background clicked", ""},
      {"LineClicked", nullptr, "background clicked", "0"},
      {"LastWordClicked", nullptr, "background clicked", "words"},
      {"LastLineClicked", nullptr, "background clicked", "2"},
      {"DoubleClick", nullptr, "double clicked", "1"},
      {"ClickX", nullptr, "double clicked", std::to_string(kClicksEmptyX)},
      // The picture dropped on its target.
      {"ObjectClicked", nullptr, "dragged", "Piece"},
      {"LastObjectClicked", nullptr, "dragged", "Piece"},
      {"ObjectMoved", nullptr, "dragged", "Piece"},
      {"ObjectMatched", nullptr, "dragged", "Piece"},
      {"ObjectMatched", "Question", "dragged", "Piece"},
      {"ClickX", nullptr, "dragged", "125"},
      {"ClickY", nullptr, "dragged", "225"},
      {"DoubleClick", nullptr, "dragged", "0"},
      // Initialize empties what the variable store keeps; the click record
      // is the engine's and stays.
      {"ObjectMoved", nullptr, "initialized", ""},
      {"ObjectClicked", nullptr, "initialized", ""},
      {"WordClicked", nullptr, "initialized", ""},
      {"LineClicked", nullptr, "initialized", "0"},
      {"ClickX", nullptr, "initialized", "125"},
      {"ClickY", nullptr, "initialized", "225"},
      // Keys.
      {"Key", nullptr, "F5 pressed", "F5"},
      {"KeyNum", nullptr, "F5 pressed", "116"},
      {"Key", nullptr, "g pressed", "g"},
      {"KeyNum", nullptr, "g pressed", "103"},
      // The check box, checked by the piece, then clicked by the learner.
      {"Checked", "Agree", "checked", "1"},
      {"Checked", "Agree", "button clicked", "0"},
      {"ObjectClicked", nullptr, "button clicked", "Agree"},
      {"LastObjectClicked", nullptr, "button clicked", "Agree"},
      // The hidden ones the store keeps give back what was put there.
      {"VideoUsesPrinterPort", nullptr, "stored", "kept 8339"},
      {"MotionTrails", nullptr, "stored", "kept 8340"},
      {"CaseSensitive", nullptr, "stored", "kept 8341"},
      {"PathsReplaced", nullptr, "stored", "kept 8342"},
      {"TotalPathsSelected", nullptr, "stored", "kept 8343"},
      {"(unnamed)", nullptr, "stored", "unnamed", kClicksUnnamed},
      // A new run starts with no click and an empty store.
      {"ClickX", nullptr, "restarted", "0"},
      {"ClickY", nullptr, "restarted", "0"},
      {"DoubleClick", nullptr, "restarted", "0"},
      {"LastObjectClicked", nullptr, "restarted", ""},
      {"Checked", "Agree", "restarted", "0"},
      {"(unnamed)", nullptr, "restarted", "", kClicksUnnamed},
  };
  build({});
  EXPECT_TRUE(sysvar_is_settable(kClicksUnnamed));
  for (const char* moment : kClicksMoments) {
    SCOPED_TRACE(moment);
    reach(moment);
    int32_t checked = 0;
    for (const ClickRow& row : rows) {
      if (std::string(row.moment) != moment) continue;
      EXPECT_EQ(read(row), row.expected) << row.name << (row.at ? std::string("@") + row.at : "") << " at " << moment;
      ++checked;
    }
    EXPECT_GT(checked, 0) << moment;
    if (std::string(moment) == "checked") {
      EXPECT_NE(exdata_get_word(find("Agree")) & EXDATA_CHECKED, 0u) << "the button's run state";
      DisplayObject* object = exobj_find_object(find("Agree"), EXOBJ_ROLE_RESPONSE);
      ASSERT_NE(object, nullptr) << "the button is shown";
      const ExbuttonData* data = exbutton_data(object);
      ASSERT_NE(data, nullptr);
      EXPECT_NE(data->flags & EXBUTTON_CHECKED, 0) << "and it is drawn checked";
      EXPECT_EQ(data->state & 4, 4);
      dmlist_unlock(dispobj_presentation_list());
    }
  }
}

TEST_F(SysvarClicksTest, ExpressionsReadingTheGroupAreEvaluatedAgainWhenItsStateChanges) {
  const std::string word_x = std::to_string(static_cast<double>(kClicksWordX));
  const std::vector<ClickFiring> firings = {
      // Event 6, a mouse button, at each press and release.
      {"ClickX", "word clicked", word_x.c_str()},
      {"ClickY", "background clicked", "320.000000"},
      {"DoubleClick", "double clicked", "1.000000"},
      {"DoubleClick", "dragged", "0.000000"},
      // Event 3 every 500 ms.
      {"ClickSeconds > 1", "later", "1.000000"},
      // Event 9, a key pressed.
      {"Key", "F5 pressed", "\"F5\""},
      {"KeyNum", "g pressed", "103.000000"},
      {"Key", "g pressed", "\"g\""},
      // Event 1 with the variable's own id.
      {"ObjectClicked", "word clicked", "\"Words\""},
      {"ObjectClicked", "background clicked", "\"\""},
      {"ObjectClicked", "dragged", "\"Piece\""},
      {"LastObjectClicked", "word clicked", "\"Words\""},
      {"LastObjectClicked", "dragged", "\"Piece\""},
      {"WordClicked", "word clicked", "\"words\""},
      {"WordClicked", "background clicked", "\"\""},
      {"LineClicked", "word clicked", "2.000000"},
      {"LineClicked", "background clicked", "0.000000"},
      {"LastWordClicked", "word clicked", "\"words\""},
      {"LastLineClicked", "word clicked", "2.000000"},
      {"ObjectMoved", "dragged", "\"Piece\""},
      {"ObjectMatched", "dragged", "\"Piece\""},
      {"Checked@\"Agree\"", "checked", "1.000000"},
      {"Checked@\"Agree\"", "button clicked", "0.000000"},
  };
  std::vector<std::string> sources;
  for (const ClickFiring& f : firings) {
    if (std::find(sources.begin(), sources.end(), f.source) == sources.end()) sources.push_back(f.source);
  }
  build(sources);
  for (const std::string& source : sources) probe_.watch(source);
  std::map<std::string, size_t> seen;
  for (const char* moment : kClicksMoments) {
    SCOPED_TRACE(moment);
    for (const std::string& source : sources) seen[source] = probe_.values_of(source).size();
    reach(moment);
    for (const ClickFiring& f : firings) {
      if (std::string(f.moment) != moment) continue;
      const std::vector<sysvarprobe::Answer> values = probe_.values_of(f.source);
      if (values.size() <= seen[f.source]) {
        ADD_FAILURE() << f.source << " was not evaluated again when " << moment;
        continue;
      }
      EXPECT_EQ(sysvarprobe::describe(values.back()), f.expected) << f.source << " when " << moment;
    }
  }
}

TEST_F(SysvarClicksTest, CheckedAssignedToAPausedIconDrawsItsContinueButtonChecked) {
  const NodeId pause = piecebld_add(root_, NODE_WAIT, "Pause");
  ASSERT_NE(pause, 0u);
  ASSERT_TRUE(piecebld_set_option(pause, NODE_ATTR_WAIT_SHOW_BUTTON, 1));
  play_and_wait_at("Pause");
  auto drawn_checked = [this] {
    DisplayObject* object = exobj_find_object(find("Pause"), EXOBJ_ROLE_CONTINUE);
    EXPECT_NE(object, nullptr) << "the continue button is shown";
    if (!object) return false;
    const ExbuttonData* data = exbutton_data(object);
    const bool checked = data && (data->flags & EXBUTTON_CHECKED) && (data->state & 4);
    dmlist_unlock(dispobj_presentation_list());
    return checked;
  };
  EXPECT_FALSE(drawn_checked());
  for (int32_t checked : {1, 0}) {
    assign("Checked", "Pause", checked);
    EXPECT_EQ(read(ClickRow{"Checked", "Pause", "", ""}), std::to_string(checked));
    EXPECT_EQ(drawn_checked(), checked == 1);
  }
}

}  // namespace
}  // namespace sysvarclicks
