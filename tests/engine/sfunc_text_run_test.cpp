// The math, character, line and date functions called in a running piece
// the way an author calls them: each group's calls are assignments of a
// Calc icon (their values read from the variables once the run waits
// after it) or embedded values of a display's text (read from the text
// the display shows). Arguments held in variables of other types are
// converted for the call and stay as they were in their variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/intl.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "graphics/dmlist.h"
#include "graphics/textobj.h"
#include "platform/pfolders.h"
#include "platform/pintl.h"
#include "script/var.h"
#include "tests/engine/harness.h"
#include "text/edfield.h"

namespace sfunctexttest {
namespace {

// Where a call is made: a Calc icon's assignment, or a display's embedded
// value.
enum class SfuncTextMoment { kCalc, kShown };

// One call and what it gives. For a Calc call the value is a short text
// ("i:3", "r:2.5", "s:abc"); alternatives are separated by "|", and
// "i:1..6" or "r:0..1" accept any value of that type in the range. For a
// shown call it is the text shown in the value's place.
struct SfuncTextCall {
  const char* call;
  SfuncTextMoment moment;
  const char* expected;
};

constexpr SfuncTextCall calc_call(const char* call, const char* expected) {
  return {call, SfuncTextMoment::kCalc, expected};
}
constexpr SfuncTextCall shown_call(const char* call, const char* expected) {
  return {call, SfuncTextMoment::kShown, expected};
}

// Variables the calls take their arguments from, set by the Calc icon's
// first lines.
constexpr const char* kSfuncTextArguments =
    "n := \"2\"\r"
    "x := 4.9\r"
    "t := \"one\\rtwo\\rthree\"\r"
    "w := \"  big  bad wolf \"\r"
    "d := \"45487\"";

std::string sfunc_text_show(const ScriptValue& v) {
  switch (v.type) {
    case EVAL_TYPE_INTEGER: return "i:" + std::to_string(v.u.integer);
    case EVAL_TYPE_REAL: {
      if (std::isnan(v.u.real)) return "r:nan";
      char text[64];
      std::snprintf(text, sizeof text, "r:%.15g", v.u.real);
      return text;
    }
    case EVAL_TYPE_STRING: {
      std::string text = exvar_lock_value_text(&v);
      exvar_unlock_value_text(&v);
      return "s:" + text;
    }
    default: return "type " + std::to_string(v.type);
  }
}

// Whether a value shown as sfunc_text_show shows it is one the row allows.
bool sfunc_text_matches(const std::string& value, const std::string& expected) {
  size_t from = 0;
  for (;;) {
    const size_t bar = expected.find('|', from);
    const std::string one = expected.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    const size_t range = one.find("..");
    if (range == std::string::npos) {
      if (value == one) return true;
    } else if (value.compare(0, 2, one, 0, 2) == 0) {
      const double low = std::atof(one.substr(2, range - 2).c_str());
      const double high = std::atof(one.substr(range + 2).c_str());
      const double got = std::atof(value.c_str() + 2);
      if (got >= low && got <= high) return true;
    }
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

class SfuncTextRunTest : public harness::EngineHarness {
 protected:
  // Builds the piece of a group: the Calc icon "Go" assigning each Calc
  // call to a variable of its own, then the display "Readout" showing the
  // shown calls one after another, separated by " | ", then a Wait "W";
  // runs it until it waits and checks every call.
  void run_group(const std::vector<SfuncTextCall>& calls) {
    for (const char* name : {"n", "x", "t", "w", "d"}) ASSERT_NE(piecebld_define_variable(1, name), 0) << name;
    std::string shown;
    std::string source = kSfuncTextArguments;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].moment == SfuncTextMoment::kShown) {
        shown += (shown.empty() ? "{" : " | {") + std::string(calls[i].call) + "}";
      } else {
        const std::string name = "v" + std::to_string(i);
        ASSERT_NE(piecebld_define_variable(1, name.c_str()), 0) << name;
        source += "\r" + name + " := " + calls[i].call;
      }
    }
    const NodeId go = piecebld_add(root_, NODE_CALC, "Go");
    ASSERT_NE(go, 0u);
    ASSERT_TRUE(piecebld_set_calc(go, source.c_str())) << source << ": " << piecebld_last_error();
    if (!shown.empty()) {
      const NodeId readout = piecebld_add(root_, NODE_DISPLAY, "Readout");
      ASSERT_NE(readout, 0u);
      PiecebldGraphics g{};
      ASSERT_TRUE(piecebld_graphics_begin(&g, readout));
      ASSERT_TRUE(piecebld_embedded_text(&g, Rect{10, 10, 630, 60}, shown.c_str())) << shown << ": "
                                                                                      << piecebld_last_error();
      ASSERT_TRUE(piecebld_graphics_end(&g));
    }
    const NodeId wait = piecebld_add(root_, NODE_WAIT, "W");
    ASSERT_TRUE(wait != 0 && piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1));
    play();
    start();
    run_until_idle();

    std::string expected_shown;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].moment == SfuncTextMoment::kShown) {
        expected_shown += (expected_shown.empty() ? "" : " | ") + std::string(calls[i].expected);
        continue;
      }
      const std::string value = variable("v" + std::to_string(i));
      EXPECT_TRUE(sfunc_text_matches(value, calls[i].expected))
          << calls[i].call << " gave " << value << ", expected " << calls[i].expected;
    }
    if (!shown.empty()) {
      EXPECT_EQ(shown_text(), expected_shown) << shown;
    }
  }

  // A variable's run-time value, shown as sfunc_text_show shows it.
  static std::string variable(const std::string& name) {
    const VarId id = var_find_user_variable(1, name.c_str());
    if (!id) return "no variable " + name;
    ScriptValue v{};
    exvar_get_variable_value(piecebld_find(1, "W"), id, 0, &v);
    std::string text = sfunc_text_show(v);
    eval_free_value(&v);
    return text;
  }

  // The characters the display "Readout" shows now.
  static std::string shown_text() {
    std::string out = "(not shown)";
    DisplayObject* object = exobj_find_object(piecebld_find(1, "Readout"), EXOBJ_ROLE_DISPLAY);
    if (!object) return out;
    ExdispObjectData* data = exdisp_object_data(object);
    if (data && dmlist_lock(&data->members)) {
      if (uint8_t* m = dmlist_first(&data->members)) {
        MemHandle editor = textobj_data(dispobj_of(m))->editor;
        char buffer[1024] = "";
        edutil_get_text_range(editor, 0, edutil_get_text_length(editor), buffer, sizeof buffer);
        out = buffer;
      }
      dmlist_unlock(&data->members);
    }
    dmlist_unlock(dispobj_presentation_list());
    return out;
  }
};

TEST_F(SfuncTextRunTest, MathFunctions) {
  run_group({
      calc_call("ABS(-3)", "i:3"),
      calc_call("ABS(-2.5)", "r:2.5"),
      calc_call("abs(-3) + Abs(-4)", "i:7"),
      calc_call("INT(-2.7)", "i:-2"),
      calc_call("INT(x)", "i:4"),
      calc_call("Sign(-0.5)", "i:-1"),
      calc_call("Sign(0)", "i:0"),
      calc_call("Round(2.5)", "r:3"),
      calc_call("Round(-2.5)", "r:-3"),
      calc_call("Round(3.14159, 2)", "r:3.14"),
      calc_call("Round(2.567)", "r:3"),
      calc_call("MOD(7, -3)", "i:1"),
      calc_call("MOD(-7, 3)", "i:-1"),
      calc_call("MOD(7, 0)", "i:0"),
      calc_call("MOD(7.5, 2)", "r:1.5"),
      calc_call("MOD(x, n)", "r:0.9"),
      calc_call("SQRT(-9)", "r:3"),
      calc_call("SIN(0) + COS(0)", "r:1"),
      calc_call("TAN(0)", "r:0"),
      calc_call("ATAN(1) * 4", "r:3.14159265358979"),
      calc_call("ASIN(1) * 2", "r:3.14159265358979"),
      calc_call("ACOS(-1)", "r:3.14159265358979"),
      calc_call("ASIN(2)", "r:nan"),
      calc_call("EXP(0)", "r:1"),
      calc_call("LN(EXP(2))", "r:2"),
      calc_call("EXP10(2)", "r:100"),
      calc_call("LOG10(1000)", "r:3"),
      calc_call("Random(1, 6, 1)", "i:1..6"),
      calc_call("Random(6, 1, 1)", "i:1..6"),
      calc_call("Random(0, 1, 0)", "r:0..1"),
      calc_call("Random(0, 1, 0.25)", "i:0|r:0.25|r:0.5|r:0.75|i:1"),
      calc_call("n", "s:2"),
      calc_call("x", "r:4.9"),
      shown_call("ABS(-3)", "3"),
      shown_call("MOD(7, -3)", "1"),
      shown_call("INT(-2.7)", "-2"),
  });
}

TEST_F(SfuncTextRunTest, CharacterFunctions) {
  run_group({
      calc_call("SubStr(\"abcdef\", 2, 4)", "s:bcd"),
      calc_call("SubStr(\"abcdef\", 0, 2)", "s:ab"),
      calc_call("SubStr(\"abcdef\", 7, 9)", "s:"),
      calc_call("SubStr(\"abcdef\", n, x)", "s:bcd"),
      calc_call("SubStr(\"abcdef\", \"abc\", 2)", "s:ab"),
      calc_call("UpperCase(\"abc \351\")", "s:ABC \311"),
      calc_call("LowerCase(\"ABC \311\")", "s:abc \351"),
      calc_call("CharCount(t)", "i:13"),
      calc_call("CharCount(\"\")", "i:0"),
      calc_call("Strip(\"aeiou\", \"Education\")", "s:Edctn"),
      calc_call("Reduce(\" \", w)", "s: big bad wolf "),
      calc_call("RepeatString(\"ab\", 3)", "s:ababab"),
      calc_call("RepeatString(\"ab\", 0)", "s:"),
      calc_call("Find(\"b?d\", \"abcdbxd\")", "i:2"),
      calc_call("RFind(\"b?d\", \"abcdbxd\")", "i:5"),
      calc_call("Find(\"B\", \"abc\")", "i:0"),
      calc_call("Replace(\"cat\", \"dog\", \"concatenate\")", "s:condogenate"),
      calc_call("Replace(\"a\", \"aa\", \"banana\")", "s:baanaanaa"),
      calc_call("ReplaceWord(\"cat\", \"dog\", \"cat catalog cat\")", "s:dog catalog dog"),
      calc_call("WordCount(w)", "i:3"),
      calc_call("GetWord(2, w)", "s:bad"),
      calc_call("GetWord(4, w)", "s:"),
      calc_call("NumCount(\"3-4\")", "i:2"),
      calc_call("GetNumber(2, \"3-4\")", "i:-4"),
      calc_call("GetNumber(1, \"x.5y\")", "r:0.5"),
      calc_call("GetNumber(3, \"1 2\")", "i:0"),
      calc_call("Char(\"65\")", "s:A"),
      calc_call("Char(321)", "s:A"),
      calc_call("Char(\"Tab\")", "s:\t"),
      calc_call("Char(\"Enter\")", "s:\r"),
      calc_call("Char(\"Esc\")", "s:"),
      calc_call("Code(\"\")", "i:0"),
      calc_call("Code(\"\310\")", "i:200"),
      calc_call("Capitalize(\"hello big world\")", "s:Hello Big World"),
      calc_call("Capitalize(\"hello big world\", 1)", "s:Hello big world"),
      calc_call("ReplaceString(\"abcdef\", 2, 3, \"X\")", "s:aXef"),
      calc_call("ReplaceString(\"abc\", 0, 1, \"X\")", "s:abcX"),
      calc_call("ReplaceString(\"abc\", 2, 10, \"X\")", "s:aX"),
      calc_call("n", "s:2"),
      calc_call("x", "r:4.9"),
      calc_call("w", "s:  big  bad wolf "),
      shown_call("UpperCase(\"abc\")", "ABC"),
      shown_call("SubStr(\"abcdef\", 2, 4)", "bcd"),
      shown_call("Find(\"d\", \"abcdef\")", "4"),
      shown_call("Char(\"65\")", "A"),
  });
}

TEST_F(SfuncTextRunTest, LineFunctions) {
  run_group({
      calc_call("GetLine(t, 2)", "s:two"),
      calc_call("GetLine(t, 3, 1)", "s:one\rtwo\rthree"),
      calc_call("GetLine(t, 4)", "s:"),
      calc_call("GetLine(t, 0, 2)", "s:one\rtwo"),
      calc_call("GetLine(t, n)", "s:two"),
      calc_call("GetLine(\"x,y,z\", 2, 2, \",\")", "s:y"),
      calc_call("GetLine(123, 1)", "s:123"),
      calc_call("DeleteLine(t, 2)", "s:one\rthree"),
      calc_call("DeleteLine(t, 3)", "s:one\rtwo\r"),
      calc_call("DeleteLine(t, 0)", "s:"),
      calc_call("InsertLine(t, 0, \"x\")", "s:x\rone\rtwo\rthree"),
      calc_call("InsertLine(t, 3, \"x\")", "s:one\rtwo\rthree\rx\r"),
      calc_call("InsertLine(\"\", 2, \"x\")", "s:\r\rx\r"),
      calc_call("ReplaceLine(t, 5, \"x\")", "s:one\rtwo\rthree\r\rx\r"),
      calc_call("ReplaceLine(t, 0, \"x\")", "s:x\rtwo\rthree"),
      calc_call("LineCount(t)", "i:3"),
      calc_call("LineCount(\"a\\rb\\r\\r\")", "i:2"),
      calc_call("LineCount(\"a,b,\", \",\")", "i:2"),
      calc_call("t", "s:one\rtwo\rthree"),
      shown_call("GetLine(t, 3)", "three"),
      shown_call("LineCount(t)", "3"),
  });
}

TEST_F(SfuncTextRunTest, DateFunctions) {
  run_group({
      calc_call("Date(45487)", "s:7/15/24"),
      calc_call("Date(d)", "s:7/15/24"),
      calc_call("Date(-1)", "s:2/5/36"),
      calc_call("FullDate(45487)", "s:Monday, July 15, 2024"),
      calc_call("Day(45487)", "i:15"),
      calc_call("Month(45487)", "i:7"),
      calc_call("Year(45487)", "i:2024"),
      calc_call("Year(60000)", "i:2036"),
      calc_call("DayName(45487)", "s:Monday"),
      calc_call("MonthName(45487)", "s:July"),
      calc_call("DateToNum(15, 7, 2024)", "i:45487"),
      calc_call("DateToNum(1, 1, 96)", "i:35064"),
      calc_call("DateToNum(0, 13, 1999)", "i:36494"),
      calc_call("DateToNum(31, 2, 1999)", "i:36221"),
      calc_call("DateToNum(1, 1, 2037)", "i:49709"),
      calc_call("Day(DateToNum(29, 2, 2024))", "i:29"),
      calc_call("d", "s:45487"),
      shown_call("Date(45487)", "7/15/24"),
      shown_call("DayName(DateToNum(1, 1, 2000))", "Saturday"),
  });
}

// The international settings of WIN.INI as the program reads them when it
// starts: a comma for the decimal separator, a point between thousands, a
// semicolon between the arguments of embedded values and day-first date
// pictures.
class SfuncTextLocaleRunTest : public SfuncTextRunTest {
 protected:
  void SetUp() override {
    SfuncTextRunTest::SetUp();
    win_ini_ = std::filesystem::path(pfolders_windows_dir()) / "WIN.INI";
    std::ofstream(win_ini_) << "[intl]\nsDecimal=,\nsThousand=.\nsList=;\nsShortDate=dd.MM.yyyy\nsLongDate=d. MMMM yyyy\n";
    intl_load();
  }
  void TearDown() override {
    SfuncTextRunTest::TearDown();
    std::filesystem::remove(win_ini_);
    pintl_reset();
  }
  std::filesystem::path win_ini_;
};

TEST_F(SfuncTextLocaleRunTest, DatesAndNumbersInTextFollowTheSettings) {
  run_group({
      calc_call("Date(45487)", "s:15.07.2024"),
      calc_call("FullDate(45487)", "s:15. July 2024"),
      calc_call("NumCount(\"1,5 and 2.5\")", "i:2"),
      calc_call("GetNumber(1, \"x1,5y\")", "r:1.5"),
      calc_call("GetNumber(2, \"1,5 and 2.5\")", "r:2.5"),
      calc_call("NumCount(\"1.234,5\")", "i:2"),
      shown_call("Date(45487)", "15.07.2024"),
      shown_call("GetNumber(1; \"x1,5y\")", "1,5"),
  });
}

}  // namespace
}  // namespace sfunctexttest
