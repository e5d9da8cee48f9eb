// Movie icons in a running piece: Wait Until Done holds the kernel until the
// tick that ends the movie, Concurrent goes on, Perpetual settings follow
// their variables, the media operations, and the failure codes with their
// alerts. Frames advance on the frozen test clock.
#include "media/exmovie.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <string>

#include "core/message.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "media/fm2.h"
#include "platform/pmodal.h"
#include "tests/engine/harness.h"
#include "tests/media/media_fixture.h"

namespace {

// Each test adds icons to the root's flowline, calls run() and then moves the frozen clock by
// hand. Scripted alert answers are cleared on both sides of a test, so none left over can answer
// another test's alert.
class ExmovieTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    pmodal_script_clear();
  }
  void TearDown() override {
    pmodal_script_clear();
    EngineHarness::TearDown();
  }
  // A Movie icon with stored movie data of that kind and frame count.
  NodeId movie(const char* title, int32_t frames, int32_t concurrency, const char* rate,
               uint16_t property = NODE_PROP_MOVIE, bool damaged = false) {
    const NodeId icon = piecebld_add(root_, NODE_MOVIE, title);
    EXPECT_NE(icon, 0u);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_TIMING, concurrency));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_PLAY, MOVIEOBJ_TIMES));
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_MOVIE_MODE, EXMOVIE_OPAQUE));
    // A null rate leaves the property off the icon instead of storing an empty expression.
    if (rate) expression(icon, NODE_PROP_MOVIE_RATE, rate);
    // Three kinds of icon come out of this: real frames for an intact internal movie, a bare
    // header for a damaged, external or frameless one, and no data at all when property is 0.
    if (property == NODE_PROP_MOVIE && frames > 0 && !damaged) {
      store_frames(icon, frames);
    } else if (property) {
      // Stored data only: a header without frames or chunks.
      uint8_t header[46] = {};
      // The internal header is 46 bytes and the external one 12, with the same two values at
      // different offsets. The buffer has the larger size and the external form uses its
      // beginning.
      const bool internal = property == NODE_PROP_MOVIE;
      rmfmt_put16(header, internal ? MOVIEOBJ_DATA_INTERNAL : MOVIEOBJ_DATA_EXTERNAL);
      rmfmt_put32(header + 2, static_cast<uint32_t>(frames));
      rmfmt_put16(header + (internal ? 16 : 8), 40);
      rmfmt_put16(header + (internal ? 18 : 10), 30);
      EXPECT_EQ(ndgroup_set_prop(icon, property, header, internal ? 46 : 12), 0);
    }
    return icon;
  }
  static void store_frames(NodeId icon, int32_t frames) { mediatest::store_frames(icon, frames); }
  // The seconds are the source text of an expression, so fractions such as "0.3" work. Tests end
  // their flow with a long wait to give the kernel a known place to stand.
  NodeId wait_icon(const char* title, const char* seconds) {
    const NodeId icon = piecebld_add(root_, NODE_WAIT, title);
    EXPECT_TRUE(piecebld_set_expression(icon, 1007, seconds, 0)) << piecebld_last_error();
    return icon;
  }
  NodeId calc(const char* title, const char* source) {
    const NodeId icon = piecebld_add(root_, NODE_CALC, title);
    EXPECT_TRUE(piecebld_set_calc(icon, source)) << piecebld_last_error();
    return icon;
  }
  // ASSERT leaves just this helper, not the test that called it. The helpers that return an icon
  // use EXPECT because ASSERT needs a void function.
  void expression(NodeId icon, uint16_t tag, const char* source) {
    ASSERT_TRUE(piecebld_set_expression(icon, tag, source, 0)) << source << ": " << piecebld_last_error();
  }
  // Icons have to be added before this call. It comes back with the clock unmoved and the kernel
  // held at the first icon that waits.
  void run() {
    play();
    start();
    run_until_idle();
  }
  // Gives the text control of the last question asked, or an empty string when there was no
  // question or it had no such control.
  static std::string alert_text() {
    const PModalQuestion* asked = pmodal_last_question();
    if (!asked) return {};
    for (const PModalControl& c : asked->controls) {
      if (c.id == MESSAGE_TEXT_CONTROL) return c.text;
    }
    return {};
  }
};

TEST_F(ExmovieTest, WaitUntilDoneHoldsTheKernelUntilTheDoneTick) {
  const NodeId icon = movie("Ten frames", 10, EXMOVIE_WAIT_UNTIL_DONE, "10");
  const NodeId after = wait_icon("After", "100");
  run();
  EXPECT_EQ(exkernel_current_icon(), icon);
  EXPECT_EQ(exkernel_state(), EXKERNEL_WAITING);
  EXPECT_EQ(exmovie_is_playing(icon), 1);
  EXPECT_EQ(exmovie_get_position(icon), 1);
  // At 10 frames a second, 450 ms complete four frame times, so the movie has gone from frame 1 to
  // frame 5.
  advance(450);
  run_until_idle();
  EXPECT_EQ(exmovie_get_position(icon), 5);
  EXPECT_EQ(exkernel_current_icon(), icon) << "still playing";
  // The total is now 1050 ms. Frame 10 appears at 900 ms but the movie ends when that frame's time
  // is over, at 1000 ms, and the position then stays on the last frame.
  advance(600);
  run_until_idle();
  EXPECT_EQ(exkernel_current_icon(), after);
  EXPECT_EQ(exmovie_is_playing(icon), 0);
  EXPECT_EQ(exmovie_get_position(icon), 10);
}

TEST_F(ExmovieTest, ConcurrentGoesOnAndAnswersTheMediaOperations) {
  const NodeId icon = movie("Concurrent", 20, EXMOVIE_CONCURRENT, "10");
  const NodeId after = wait_icon("After", "100");
  run();
  EXPECT_EQ(exkernel_current_icon(), after);
  EXPECT_EQ(exmovie_is_playing(0), 1) << "some movie plays";
  EXPECT_EQ(exmovie_get_length(icon), 20);
  // For an icon without a movie the length is 0 but the position is 1, so the position cannot tell
  // whether a movie exists.
  EXPECT_EQ(exmovie_get_length(after), 0);
  EXPECT_EQ(exmovie_get_position(after), 1) << "no object";

  struct Seek {
    int32_t frame, answer;
  };
  // Frames count from 1 to the length, both included: 0, 21 and -3 are refused and 20 and 1
  // accepted. The clock stands still here, so a refused seek must leave the position exactly as it
  // was.
  for (const Seek& s : {Seek{0, 0}, Seek{21, 0}, Seek{-3, 0}, Seek{12, 1}, Seek{20, 1}, Seek{1, 1}}) {
    SCOPED_TRACE(s.frame);
    const int32_t before = exmovie_get_position(icon);
    EXPECT_EQ(exmovie_seek(icon, s.frame), s.answer);
    EXPECT_EQ(exmovie_get_position(icon), s.answer ? s.frame : before);
  }
  EXPECT_EQ(exmovie_seek(after, 1), 0) << "not shown";

  // Paused, the movie holds its frame; resumed, it goes on from there.
  ASSERT_EQ(exmovie_seek(icon, 5), 1);
  EXPECT_EQ(exmovie_pause(icon, 1), 1);
  // Unpaused, 500 ms would bring the movie to frame 10.
  advance(500);
  run_until_idle();
  EXPECT_EQ(exmovie_get_position(icon), 5);
  EXPECT_EQ(exmovie_pause(icon, 0), 1);
  // Three frame times after resuming give 5 + 3 = 8, so the 500 ms spent paused are not made up.
  advance(300);
  run_until_idle();
  EXPECT_EQ(exmovie_get_position(icon), 8);
  EXPECT_EQ(exmovie_pause(after, 1), 0);

  struct Variable {
    int16_t id;
    NodeId icon;
    int32_t value;
  };
  // The values are those of the same frozen moment, hence position 8. Icon 0 again asks about any
  // movie.
  for (const Variable& v : {Variable{EXMOVIE_VAR_POSITION, icon, 8}, Variable{EXMOVIE_VAR_LENGTH, icon, 20},
                            Variable{EXMOVIE_VAR_PLAYING, icon, 1}, Variable{EXMOVIE_VAR_MOVIE_PLAYING, 0, 1},
                            Variable{EXMOVIE_VAR_PLAYING, after, 0}}) {
    SCOPED_TRACE(v.id);
    ScriptValue value{};
    ASSERT_EQ(exmovie_get_variable(v.id, v.icon, &value), 1);
    EXPECT_EQ(static_cast<int32_t>(eval_real_of(&value)), v.value);
  }
  ScriptValue untouched{};
  // An id that is not one of the movie variables is answered with 0.
  EXPECT_EQ(exmovie_get_variable(8280, icon, &untouched), 0);

  // Play starts again at the first frame.
  EXPECT_EQ(exmovie_play(icon), 1);
  EXPECT_EQ(exmovie_get_position(icon), 1);
}

TEST_F(ExmovieTest, PerpetualFollowsItsStartEndAndRateVariables) {
  piecebld_define_variable(1, "First");
  piecebld_define_variable(1, "Last");
  piecebld_define_variable(1, "Rate");
  // These three run before the Movie icon, so the movie starts with a range of 3 to 8 at 10 frames
  // a second. That is six frames or 600 ms, and it is over before the one-second wait ends.
  calc("Set first", "First := 3");
  calc("Set last", "Last := 8");
  calc("Set rate", "Rate := 10");
  const NodeId icon = movie("Perpetual", 20, EXMOVIE_PERPETUAL, "Rate");
  expression(icon, NODE_PROP_MOVIE_START, "First");
  expression(icon, NODE_PROP_MOVIE_END, "Last");
  wait_icon("Wait", "1");
  // These change the variables after the first play has finished and with no new visit to the
  // Movie icon, so it is the perpetual movie itself that has to notice them.
  calc("New first", "First := 10");
  calc("New last", "Last := 15");
  calc("New rate", "Rate := 20");
  wait_icon("After", "100");
  run();
  EXPECT_EQ(exmovie_get_position(icon), 3);
  // The 1100 ms take the flow past the wait, and the three calculations run. The movie then stands
  // at the first frame of the range 10 to 15.
  advance(1100);
  run_until_idle();
  EXPECT_EQ(exmovie_get_position(icon), 10) << "the new range starts at its first frame";
  EXPECT_EQ(exmovie_is_playing(icon), 1) << "the finished play began again";
  // At 20 frames a second 150 ms are three frames, from 10 to 13, halfway through the new range.
  advance(150);
  run_until_idle();
  EXPECT_EQ(exmovie_get_position(icon), 13) << "six frames in 300 ms at the new rate";
}

TEST_F(ExmovieTest, FailuresGiveTheirCodes) {
  struct Case {
    const char* name;
    int32_t frames;
    uint16_t property;
    bool damaged;
    int32_t code;
  };
  // The damaged case has a header that promises 10 frames with no chunks behind it. The single
  // frame is no failure: with nothing to advance to, the movie is done as soon as it is shown.
  const Case cases[] = {
      {"no data", 10, 0, false, EXMOVIE_NO_DATA},
      {"no frames", 0, NODE_PROP_MOVIE, false, EXMOVIE_NO_DATA},
      {"negative frames", -4, NODE_PROP_MOVIE, false, EXMOVIE_NO_DATA},
      {"external without file", 10, NODE_PROP_EXTERNAL_MOVIE, false, EXMOVIE_NO_DATA},
      {"chunks missing", 10, NODE_PROP_MOVIE, true, EXMOVIE_NO_MEMORY},
      {"one frame", 1, NODE_PROP_MOVIE, false, EXMOVIE_DONE},
  };
  // The icons keep the order of the cases, which the loop below relies on to pair each with its
  // code.
  std::vector<NodeId> icons;
  for (const Case& c : cases)
    icons.push_back(movie(c.name, c.frames, EXMOVIE_CONCURRENT, "10", c.property, c.damaged));
  wait_icon("After", "100");
  // One answer is enough, since of all these icons just the one with missing chunks raises an
  // alert.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);  // Continue
  run();
  ASSERT_EQ(pmodal_question_count(), 1u) << "alert 45 once; an external movie that names no file is no movie";
  EXPECT_NE(alert_text().find("Unable to display \"chunks missing\""), std::string::npos) << alert_text();
  for (size_t i = 0; i < icons.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Shows each icon again, outside the flow, to read the code that the running piece does not
    // hand out.
    EXPECT_EQ(exmovie_show_movie(icons[i]), cases[i].code);
  }
  EXPECT_EQ(pmodal_question_count(), 1u) << "alert 45 comes once";
}

// The media functions called by the running piece act on a Movie icon's
// movie and give nothing to other icons: a Display icon holding movie data
// gets no movie object, and every call answers 0.
TEST_F(ExmovieTest, TheMediaFunctionsActOnMovieIconsOnly) {
  const VarId answers_id = piecebld_define_variable(1, "Answers");
  const NodeId icon = movie("Clip", 20, EXMOVIE_CONCURRENT, "10");
  // The Calculation icons are created empty to fix their order in the flow. Their sources follow
  // once every icon exists, since they refer to others by title through IconID@.
  const NodeId other_calls = piecebld_add(root_, NODE_CALC, "Other icons");
  const NodeId others = wait_icon("Others", "1");
  const NodeId pause = piecebld_add(root_, NODE_CALC, "Pause");
  const NodeId paused = wait_icon("Paused", "1");
  const NodeId resume = piecebld_add(root_, NODE_CALC, "Resume");
  const NodeId resumed = wait_icon("Resumed", "0.3");
  const NodeId replay = piecebld_add(root_, NODE_CALC, "Play");
  const NodeId replayed = wait_icon("Replayed", "100");
  // Past the last wait: the flow never shows it.
  const NodeId picture = piecebld_add(root_, NODE_DISPLAY, "Picture");
  ASSERT_NE(picture, 0u);
  // Gives the Display icon real frames, so a refusal must come from the kind of icon and not from
  // a lack of data.
  store_frames(picture, 5);
  const std::pair<NodeId, const char*> sources[] = {
      {other_calls,
       "Answers := MediaPlay(IconID@\"Picture\") + MediaPause(IconID@\"Picture\", 1) + "
       "MediaSeek(IconID@\"Picture\", 2) + MediaPlay(3) + MediaPause(0, 1)"},
      {pause, "Answers := Answers + MediaSeek(IconID@\"Clip\", 5) + MediaPause(IconID@\"Clip\", 1)"},
      {resume, "Answers := Answers + MediaPause(IconID@\"Clip\", 0)"},
      {replay, "Answers := Answers + MediaPlay(IconID@\"Clip\")"},
  };
  for (const auto& [at, source] : sources) {
    ASSERT_TRUE(piecebld_set_calc(at, source)) << source << ": " << piecebld_last_error();
  }
  run();
  struct Moment {
    NodeId waiting_at;
    int32_t position;
  };
  // Frames run at 10 a second; each moment is read before the clock moves
  // on by the wait's time.
  const Moment moments[] = {{others, 1}, {paused, 5}, {resumed, 5}, {replayed, 1}};
  const uint32_t waits[] = {1000, 1000, 300, 0};
  for (size_t i = 0; i < std::size(moments); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(exkernel_current_icon(), moments[i].waiting_at);
    EXPECT_EQ(exmovie_get_position(icon), moments[i].position);
    EXPECT_EQ(exobj_has_object(picture, EXOBJ_ROLE_DISPLAY), 0) << "no movie object for a Display icon";
    // Answers adds up the results of the calls made so far.
    ScriptValue answers{};
    exvar_get_variable_value(root_, answers_id, 0, &answers);
    EXPECT_EQ(eval_real_of(&answers), 0) << "every media function answers 0";
    eval_free_value(&answers);
    // The extra 50 ms take the clock clearly past the end of the wait. The last moment has nothing
    // after it, so its 0 leaves the clock alone.
    if (waits[i]) {
      advance(waits[i] + 50);
      run_until_idle();
    }
  }
}

}  // namespace
