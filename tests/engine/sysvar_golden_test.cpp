// System variables shown on the screen: eight small pieces, each run
// headless, each with a display whose text embeds system variables and
// functions in braces (updating its values where they change after it is
// shown). At the chosen moment the text the display shows is compared with
// the expected sentence, the same values are read through the engine's own
// evaluation of expressions, and the part of the window with the text and
// the objects is compared with a golden image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/ndchunk.h"
#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "engine/exanim.h"
#include "engine/exanswer.h"
#include "engine/exdecis.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "graphics/dmlist.h"
#include "graphics/textobj.h"
#include "media/exsound.h"
#include "model/hyperlk.h"
#include "model/hypertxt.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pmsg.h"
#include "platform/pwaveout.h"
#include "tests/engine/harness.h"
#include "tests/engine/sysvar_probe_util.h"
#include "tests/graphics/golden_util.h"
#include "tests/media/media_fixture.h"
#include "text/edfield.h"

namespace {

class SysvarGoldenTest;

// A value read through an expression compiled into the probe icon, and
// the text it answers ("[Title]" in it: that icon's id).
struct SysvarGoldenRead {
  const char* source;
  const char* expected;
};

// One piece: how it is built and driven to its moment, the text its
// display "Readout" shows then ("[Title]": that icon's id, grouped in
// threes as the display's number format shows it), the values read
// beside it, and the part of the window the golden image holds.
struct SysvarGoldenCase {
  const char* name;  // the image is sysvar_<name>.png
  void (SysvarGoldenTest::*build)();
  void (SysvarGoldenTest::*drive)();
  const char* shown;
  std::vector<SysvarGoldenRead> reads;
  Rect crop;
};

void PrintTo(const SysvarGoldenCase& piece, std::ostream* out) { *out << piece.name; }

// The words of the page the search finds: "fox" twice.
constexpr const char* kSysvarGoldenFoxText = "the red fox ran past the barn and met another fox at the gate";

class SysvarGoldenTest : public harness::EngineHarness, public ::testing::WithParamInterface<SysvarGoldenCase> {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    pwaveout_set_backend(nullptr);
    pwaveout_reset_recording();
  }
  void TearDown() override {
    exsound_shutdown();
    EngineHarness::TearDown();
    pwaveout_reset_recording();
  }

 public:
  NodeId add(NodeId parent, int32_t type, const char* title, int32_t list = 2) {
    const NodeId icon = piecebld_add(parent, type, title, 0, list);
    EXPECT_NE(icon, 0u) << title << ": " << piecebld_last_error();
    return icon;
  }
  NodeId calc(NodeId parent, const char* title, const char* source) {
    const NodeId icon = add(parent, NODE_CALC, title);
    EXPECT_TRUE(piecebld_set_calc(icon, source)) << source << ": " << piecebld_last_error();
    return icon;
  }
  NodeId wait_for_key(NodeId parent, const char* title) {
    const NodeId icon = add(parent, NODE_WAIT, title);
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_WAIT_FOR_KEY, 1));
    return icon;
  }
  NodeId shape(NodeId parent, const char* title, const Rect& rect) {
    const NodeId icon = add(parent, NODE_DISPLAY, title);
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_rect(&g, rect));
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  // The display "Readout": the text with its embedded values, updating
  // them when they change after it is shown where asked.
  NodeId readout(NodeId parent, const Rect& rect, const char* text, bool updating) {
    const NodeId icon = add(parent, NODE_DISPLAY, "Readout");
    EXPECT_TRUE(piecebld_set_option(icon, NODE_ATTR_UPDATE_VALUES, updating ? 1 : 0));
    PiecebldGraphics g{};
    EXPECT_TRUE(piecebld_graphics_begin(&g, icon));
    EXPECT_TRUE(piecebld_embedded_text(&g, rect, text)) << text << ": " << piecebld_last_error();
    EXPECT_TRUE(piecebld_graphics_end(&g));
    return icon;
  }
  static NodeId find(const char* title) { return piecebld_find(1, title); }
  void settle(uint32_t ms) {
    advance(ms);
    run_until_idle();
  }
  // The learner's typing, Return at the end.
  void type_line(const char* text) {
    for (const char* c = text; *c; ++c) headless_key(&run_, MSG_CHAR, static_cast<unsigned char>(*c));
    headless_key(&run_, MSG_KEYDOWN, 0x0D);
    headless_key(&run_, MSG_CHAR, 0x0D);
    run_until_idle();
  }

  // 1. A ball goes from (20, 120) to the point (420, 120) in two seconds,
  // concurrently; the run waits; halfway the ball's centre is at (240, 140).
  void build_motion() {
    const NodeId ball = shape(root_, "Ball", Rect{20, 120, 60, 160});
    readout(root_, Rect{10, 10, 470, 40},
            "X {DisplayX@\"Ball\"} Y {DisplayY@\"Ball\"} left {DisplayLeft@\"Ball\"} moving {Moving@\"Ball\"}",
            true);
    const NodeId move = add(root_, NODE_MOTION, "Move");
    ASSERT_TRUE(piecebld_set_motion_object(move, ball, 0, 420, 120)) << piecebld_last_error();
    ASSERT_TRUE(piecebld_set_option(move, NODE_ATTR_MOTION_KIND, EXANIM_TO_POINT));
    ASSERT_TRUE(piecebld_set_option(move, NODE_ATTR_MOTION_CONCURRENCY, EXANIM_CONCURRENT));
    ASSERT_TRUE(piecebld_set_expression(move, NODE_PROP_MOTION_RATE, "2", 0)) << piecebld_last_error();
    wait_for_key(root_, "Hold");
  }
  void drive_motion() {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Hold"));
    settle(1000);
  }

  // 2. A framework of three pages; page one goes on with a Navigate icon
  // (Next); page two shows where it is and waits.
  void build_framework() {
    const NodeId frame = add(root_, NODE_FRAMEWORK, "Frame");
    const NodeId one = add(frame, NODE_MAP, "Page 1");
    ASSERT_TRUE(piecebld_set_link(add(one, NODE_NAVIGATE, "Go on"), HYPERLK_NEXT, 0)) << piecebld_last_error();
    const NodeId two = add(frame, NODE_MAP, "Page 2");
    readout(two, Rect{10, 10, 470, 40}, "page {CurrentPageNum} of {PageCount}, id {CurrentPageID}", false);
    wait_for_key(two, "Stay");
    shape(frame, "Page 3", Rect{100, 100, 200, 200});
  }
  void drive_framework() {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Stay"));
  }

  // 3. A question with judged text entries ("red" correct, "*" wrong) and
  // a click area (not judged) that leaves it; a wrong entry, a right one,
  // a click, and the results are shown.
  void build_judging() {
    const NodeId question = add(root_, NODE_INTERACTION, "Question");
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, question));
    ASSERT_TRUE(piecebld_rect(&g, Rect{20, 100, 120, 140}));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    const struct {
      const char* title;
      int32_t type;
      int32_t judgement;
      int32_t branch;
    } responses[] = {{"red", EXANSWER_TEXT_ENTRY, 1, EXANSWER_TRY_AGAIN},
                     {"*", EXANSWER_TEXT_ENTRY, 2, EXANSWER_TRY_AGAIN},
                     {"Spot", EXANSWER_CLICK_AREA, 0, EXANSWER_EXIT}};
    for (const auto& r : responses) {
      const NodeId response = piecebld_attach(question, NODE_MAP, r.title, r.type);
      ASSERT_NE(response, 0u) << r.title << ": " << piecebld_last_error();
      ASSERT_TRUE(piecebld_set_option(response, NODE_ATTR_JUDGEMENT, r.judgement));
      ASSERT_TRUE(piecebld_set_option(response, NODE_ATTR_BRANCHING, r.branch));
    }
    ASSERT_TRUE(piecebld_set_response_area(find("Spot"), Rect{20, 100, 120, 140})) << piecebld_last_error();
    readout(root_, Rect{10, 10, 470, 60},
            "choices {ChoiceCount} correct {CorrectChoice} type {ResponseType} right {CorrectChoicesMatched} "
            "wrong {WrongChoicesMatched}\rSpot {ResponseLeft@\"Spot\"}, {ResponseTop@\"Spot\"}, "
            "{ResponseWidth@\"Spot\"} x {ResponseHeight@\"Spot\"}",
            false);
    wait_for_key(root_, "Hold");
  }
  void drive_judging() {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Question"));
    type_line("blue");
    type_line("red");
    click(70, 120);
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Hold"));
  }

  // 4. A sequential decision that repeats until it took all three paths.
  void build_decision() {
    ASSERT_NE(piecebld_define_variable(1, "passes"), 0);
    const NodeId choose = add(root_, NODE_DECISION, "Choose");
    ASSERT_TRUE(piecebld_set_option(choose, NODE_ATTR_DECISION_BRANCH, EXDECIS_SEQUENTIAL));
    ASSERT_TRUE(piecebld_set_option(choose, NODE_ATTR_DECISION_REPEAT, EXDECIS_UNTIL_ALL_USED));
    for (const char* title : {"P1", "P2", "P3"}) {
      const NodeId path = piecebld_attach(choose, NODE_CALC, title, 0);
      ASSERT_NE(path, 0u) << title;
      ASSERT_TRUE(piecebld_set_calc(path, "passes := passes + 1")) << piecebld_last_error();
    }
    readout(root_, Rect{10, 10, 470, 40},
            "times {TimesSelected@\"P1\"} ever {SelectedEver@\"P2\"} all {AllSelected@\"Choose\"} "
            "passes {passes}",
            false);
    wait_for_key(root_, "Hold");
  }
  void drive_decision() {
    run_until_idle();
    // A repeating decision lets the screen catch up between its passes.
    for (int32_t n = 0; n < 4 && exkernel_current_icon() != find("Hold"); ++n) settle(100);
    ASSERT_EQ(exkernel_current_icon(), find("Hold"));
  }

  // 5. The display's own title and the title of the icon the run is at.
  void build_titles() {
    readout(root_, Rect{10, 10, 470, 40}, "{IconTitle} / {ExecutingIconTitle}", true);
    wait_for_key(root_, "Hold");
  }
  void drive_titles() {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Hold"));
    settle(600);  // ExecutingIconTitle is polled every 500 ms
  }

  // 6. The icon log kept for ten icons; the last four of them.
  void build_icon_log() {
    calc(root_, "Setup", "IconLog := 10");
    shape(root_, "Box", Rect{20, 110, 60, 150});
    readout(root_, Rect{10, 10, 470, 100}, "ids {IconLogID(2)} {IconLogID(1)} {IconLogID(0)}\r{IconLogTitle(3, 0)}",
            true);
    wait_for_key(root_, "End");
  }
  void drive_icon_log() {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("End"));
  }

  // 7. A framework whose first page searches the pages for "fox" in
  // context and shows the count and the text around each place.
  void build_find() {
    ASSERT_NE(piecebld_define_variable(1, "Found"), 0);
    ASSERT_NE(piecebld_define_variable(1, "Around"), 0);
    const NodeId book = add(root_, NODE_FRAMEWORK, "Book");
    const NodeId search = add(book, NODE_MAP, "Search");
    calc(search, "Look", "Found := FindText(\"fox\", 0, 0, 0, 1, 1)\rAround := GetTextContaining(1, 2, 40)");
    readout(search, Rect{10, 10, 470, 80}, "found {Found}\r{Around}", false);
    wait_for_key(search, "Stay");
    const NodeId page = add(book, NODE_DISPLAY, "Fox page");
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, page));
    ASSERT_TRUE(piecebld_text(&g, Rect{10, 10, 620, 200}, kSysvarGoldenFoxText));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    hypertxt_reindex_subtree(root_);  // the word index, as editing the texts keeps it
  }
  void drive_find() {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Stay"));
  }

  // 8. MediaPlay on a Display icon holding movie frames does nothing;
  // MediaPause(sound, 1) stops the playing sound.
  void build_media() {
    ASSERT_NE(piecebld_define_variable(1, "Before"), 0);
    ASSERT_NE(piecebld_define_variable(1, "Played"), 0);
    const NodeId picture = shape(root_, "Picture", Rect{20, 100, 60, 140});
    mediatest::store_frames(picture, 5);
    const NodeId song = add(root_, NODE_SOUND, "Song");
    ASSERT_TRUE(piecebld_set_option(song, NODE_ATTR_SOUND_TIMING, EXSOUND_CONCURRENT));
    ASSERT_EQ(ndchunk_attach_list(song, mediatest::sound_list(mediatest::sound_data(mediatest::kSoundRate, 5)), 0),
              0);
    calc(root_, "Media",
         "Before := SoundPlaying\rPlayed := MediaPlay(IconID@\"Picture\")\rMediaPause(IconID@\"Song\", 1)");
    readout(root_, Rect{10, 10, 470, 60},
            "picture playing {MediaPlaying@\"Picture\"} (MediaPlay gave {Played})\r"
            "sound before {Before} after {SoundPlaying}",
            false);
    wait_for_key(root_, "Hold");
  }
  void drive_media() {
    run_until_idle();
    ASSERT_EQ(exkernel_current_icon(), find("Hold"));
  }

 protected:
  // The text with every "[Title]" made that icon's id, with its digits in
  // groups of three as a display's number format shows them when grouped.
  static std::string expand(const std::string& text, bool grouped = false) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
      const size_t open = text.find('[', at);
      const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
      if (close == std::string::npos) {
        out += text.substr(at);
        break;
      }
      const std::string title = text.substr(open + 1, close - open - 1);
      const NodeId icon = find(title.c_str());
      EXPECT_NE(icon, 0u) << "no icon " << title;
      std::string digits = std::to_string(static_cast<int32_t>(icon));
      for (size_t n = digits.size(); grouped && n > 3; n -= 3) digits.insert(n - 3, ",");
      out += text.substr(at, open - at) + digits;
      at = close + 1;
    }
    return out;
  }
  static std::string text_of(const sysvarprobe::Answer& a) {
    if (a.is_text) return a.text;
    if (a.number == std::floor(a.number)) return std::to_string(static_cast<int64_t>(a.number));
    return std::to_string(a.number);
  }
  // The characters the display's text shows now.
  static std::string shown_text(NodeId icon) {
    std::string out;
    DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY);
    if (!object) return "(not shown)";
    ExdispObjectData* data = exdisp_object_data(object);
    if (data && dmlist_lock(&data->members)) {
      if (uint8_t* m = dmlist_first(&data->members)) {
        MemHandle editor = textobj_data(dispobj_of(m))->editor;
        char buffer[512] = "";
        edutil_get_text_range(editor, 0, edutil_get_text_length(editor), buffer, sizeof buffer);
        out = buffer;
      }
      dmlist_unlock(&data->members);
    }
    dmlist_unlock(dispobj_presentation_list());
    return out;
  }
  // The part of the window in the rectangle, as a bitmap of its own.
  GdiId capture(const Rect& r) {
    exwind_update_screen();
    GdiId window = headless_capture(&run_);
    if (!window) return 0;
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    GdiId crop = pbmp_create(width, height, 32);
    GdiId from = pdc_create_memory(0), to = pdc_create_memory(0);
    pdc_select_bitmap(from, window);
    pdc_select_bitmap(to, crop);
    pblt_bitblt(to, 0, 0, width, height, from, r.left, r.top, PBLT_SRCCOPY);
    pdc_delete(from);
    pdc_delete(to);
    pgdi_delete_object(window);
    return crop;
  }

  sysvarprobe::Probe probe_;
};

TEST_P(SysvarGoldenTest, TheDisplayShowsTheValuesOfTheRunningPiece) {
  const SysvarGoldenCase& c = GetParam();
  (this->*c.build)();
  ASSERT_FALSE(HasFatalFailure());
  // Never reached: it holds the expressions read beside the display.
  const NodeId probe = add(root_, NODE_CALC, "Probe");
  for (const SysvarGoldenRead& r : c.reads) probe_.add(probe, r.source);
  play();
  ASSERT_EQ(exsound_init(), 1);
  start();
  (this->*c.drive)();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_EQ(shown_text(find("Readout")), expand(c.shown, true));
  for (const SysvarGoldenRead& r : c.reads) {
    EXPECT_EQ(text_of(probe_.read(r.source)), expand(r.expected)) << r.source;
  }
  GdiId drawn = capture(c.crop);
  ASSERT_NE(drawn, 0u);
  const std::string name = std::string("sysvar_") + c.name;
  const std::string skip = goldentest::check(drawn, name + ".png", "sysvar_golden_faces.txt", {"System"});
  pgdi_delete_object(drawn);
  if (!skip.empty()) GTEST_SKIP() << skip;
}

const SysvarGoldenCase kSysvarGoldenCases[] = {
    {"motion",
     &SysvarGoldenTest::build_motion,
     &SysvarGoldenTest::drive_motion,
     "X 240 Y 140 left 220 moving 1",
     {{"DisplayX@\"Ball\"", "240"},
      {"DisplayY@\"Ball\"", "140"},
      {"DisplayLeft@\"Ball\"", "220"},
      {"Moving@\"Ball\"", "1"}},
     Rect{0, 0, 480, 180}},
    {"framework",
     &SysvarGoldenTest::build_framework,
     &SysvarGoldenTest::drive_framework,
     "page 2 of 3, id [Page 2]",
     {{"CurrentPageNum@\"Frame\"", "2"}, {"PageCount@\"Frame\"", "3"}, {"CurrentPageID@\"Frame\"", "[Page 2]"}},
     Rect{0, 0, 480, 50}},
    {"judging",
     &SysvarGoldenTest::build_judging,
     &SysvarGoldenTest::drive_judging,
     "choices 3 correct 1 type 2 right 1 wrong 1\rSpot 20, 100, 100 x 40",
     {{"ChoiceCount@\"Question\"", "3"},
      {"CorrectChoice@\"Question\"", "1"},
      {"ResponseType@\"Question\"", "2"},
      {"CorrectChoicesMatched@\"Question\"", "1"},
      {"WrongChoicesMatched@\"Question\"", "1"},
      {"ResponseLeft@\"Spot\"", "20"},
      {"ResponseTop@\"Spot\"", "100"},
      {"ResponseWidth@\"Spot\"", "100"},
      {"ResponseHeight@\"Spot\"", "40"}},
     Rect{0, 0, 480, 180}},
    {"decision",
     &SysvarGoldenTest::build_decision,
     &SysvarGoldenTest::drive_decision,
     "times 1 ever 1 all 1 passes 3",
     {{"TimesSelected@\"P1\"", "1"}, {"SelectedEver@\"P2\"", "1"}, {"AllSelected@\"Choose\"", "1"}},
     Rect{0, 0, 480, 50}},
    {"titles",
     &SysvarGoldenTest::build_titles,
     &SysvarGoldenTest::drive_titles,
     "Readout / Hold",
     {{"IconTitle@\"Readout\"", "Readout"}, {"ExecutingIconTitle", "Hold"}},
     Rect{0, 0, 480, 50}},
    {"icon_log",
     &SysvarGoldenTest::build_icon_log,
     &SysvarGoldenTest::drive_icon_log,
     "ids [Box] [Readout] [End]\rSetup\rBox\rReadout\rEnd",
     {{"IconLog", "10"},
      {"IconLogID(0)", "[End]"},
      {"IconLogID(1)", "[Readout]"},
      {"IconLogID(2)", "[Box]"},
      {"IconLogTitle(3, 0)", "Setup\rBox\rReadout\rEnd"}},
     Rect{0, 0, 480, 160}},
    {"find",
     &SysvarGoldenTest::build_find,
     &SysvarGoldenTest::drive_find,
     "found 2\rred fox ran past\rfox at the",
     {{"Found", "2"}, {"Around", "red fox ran past\rfox at the"}, {"MatchCount", "2"}},
     Rect{0, 0, 480, 90}},
    {"media",
     &SysvarGoldenTest::build_media,
     &SysvarGoldenTest::drive_media,
     "picture playing 0 (MediaPlay gave 0)\rsound before 1 after 0",
     {{"MediaPlaying@\"Picture\"", "0"}, {"Before", "1"}, {"SoundPlaying", "0"}, {"Played", "0"}},
     Rect{0, 0, 480, 150}},
};

INSTANTIATE_TEST_SUITE_P(Pieces, SysvarGoldenTest, ::testing::ValuesIn(kSysvarGoldenCases),
                         [](const ::testing::TestParamInfo<SysvarGoldenCase>& piece) {
                           return std::string(piece.param.name);
                         });

}  // namespace
