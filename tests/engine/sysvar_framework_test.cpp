// The system variables of frameworks, navigation and the page search in a
// running piece: a framework of three pages (the first waits and then a
// Navigate icon goes to the next), a second framework whose entry and exit
// panes wait, and a page whose calculation searches the pages. Every
// variable is read at chosen moments as an expression reads it, with and
// without "@"; conditions that read them are evaluated again when the
// state behind them changes; FindText in context finds every place of the
// word and GetTextContaining gives the text around each; the page history
// and the page holding an icon answer the same calculation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/extrig.h"
#include "engine/exhylk.h"
#include "engine/exkernel.h"
#include "engine/exvar.h"
#include "model/hyperlk.h"
#include "model/hypertxt.h"
#include "script/sysvar.h"
#include "tests/engine/harness.h"

namespace {

// The time limit of a Wait icon (seconds, an expression).
constexpr uint16_t kSysvarFrameWaitTime = 1007;
// The page with the searched text: "fox" at characters 8 and 46.
constexpr const char* kSysvarFrameFoxText = "the red fox ran past the barn and met another fox at the gate";
// The probe's conditions start at this property.
constexpr int16_t kSysvarFrameFirstCondition = 1100;

// What the conditions' action was given: (property, value as text).
std::vector<std::pair<int16_t, std::string>> g_sysvar_frame_fired;

std::string sysvar_frame_text(const ScriptValue& value) {
  if (value.type == EVAL_TYPE_INTEGER) return std::to_string(value.u.integer);
  if (value.type != EVAL_TYPE_STRING) return "?";
  const std::string text = exvar_lock_value_text(&value);
  exvar_unlock_value_text(&value);
  return text;
}

void sysvar_frame_action(NodeId, int16_t property, const ScriptValue* value) {
  g_sysvar_frame_fired.emplace_back(property, sysvar_frame_text(*value));
}

class SysvarFrameworkTest : public harness::EngineHarness {
 protected:
  // The pages are empty displays: a learner's run passes them, where an
  // author's would stop in the display editor at each.
  void SetUp() override {
    EngineHarness::SetUp();
    run_.learner = true;
  }
  void TearDown() override {
    extrig_set_action(2, nullptr);
    g_sysvar_frame_fired.clear();
    EngineHarness::TearDown();
  }

  NodeId add(NodeId parent, int32_t type, const char* title, int32_t list = 2) {
    const NodeId icon = piecebld_add(parent, type, title, 0, list);
    EXPECT_NE(icon, 0u) << title << ": " << piecebld_last_error();
    return icon;
  }
  void wait_for(NodeId wait, const char* seconds) {
    ASSERT_TRUE(piecebld_set_expression(wait, kSysvarFrameWaitTime, seconds, 0)) << piecebld_last_error();
  }

  // root: Frame (pages: Page 1 a map that waits 1 s and then goes to the
  // next page, Page 2 the fox text, Page 3 a map that searches and then
  // waits for a click), Other (entry pane: a calculation that assigns, a
  // wait of 2 s; page Elsewhere; exit pane: a wait of 2 s), End (a wait
  // for a click), Probe (a calculation never reached: it holds the
  // conditions).
  void build() {
    found_ = piecebld_define_variable(1, "Found");
    around_ = piecebld_define_variable(1, "Around");
    second_ = piecebld_define_variable(1, "Second");
    history_ = piecebld_define_variable(1, "History");
    holder_ = piecebld_define_variable(1, "Holder");
    ASSERT_TRUE(found_ && around_ && second_ && history_ && holder_) << piecebld_last_error();

    const NodeId frame = add(root_, NODE_FRAMEWORK, "Frame");
    const NodeId one = add(frame, NODE_MAP, "Page 1");
    wait_for(add(one, NODE_WAIT, "Hold"), "1");
    const NodeId go_on = add(one, NODE_NAVIGATE, "Go on");
    // The builder sets no Navigate link: the kind goes in as the icon's
    // option, as the Navigate dialog stores it.
    ASSERT_TRUE(piecebld_set_option(go_on, NODE_ATTR_NAVIGATE_KIND, HYPERLK_NEXT));
    const NodeId two = add(frame, NODE_DISPLAY, "Page 2");
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, two));
    ASSERT_TRUE(piecebld_text(&g, Rect{10, 10, 620, 200}, kSysvarFrameFoxText));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    const NodeId three = add(frame, NODE_MAP, "Page 3");
    ASSERT_TRUE(piecebld_set_calc(add(three, NODE_CALC, "Search"),
                                  "Found := FindText(\"fox\", 0, 0, 0, 1, 1)\r"
                                  "Around := GetTextContaining(1, 2, 40)\r"
                                  "Second := PageFoundID(2)\r"
                                  "History := PageHistoryTitle(1, 3)\r"
                                  "Holder := PageContaining(IconID)"))
        << piecebld_last_error();
    ASSERT_TRUE(piecebld_set_option(add(three, NODE_WAIT, "Stay"), NODE_ATTR_WAIT_FOR_CLICK, 1));

    const NodeId other = add(root_, NODE_FRAMEWORK, "Other");
    ASSERT_TRUE(piecebld_set_calc(add(other, NODE_CALC, "Mark", 3),
                                  "HotTextClicked := \"chapter two\"\rLastSearchString := \"owl\""))
        << piecebld_last_error();
    wait_for(add(other, NODE_WAIT, "Gate", 3), "2");
    add(other, NODE_DISPLAY, "Elsewhere");
    wait_for(add(other, NODE_WAIT, "Farewell", 4), "2");
    ASSERT_TRUE(piecebld_set_option(add(root_, NODE_WAIT, "End"), NODE_ATTR_WAIT_FOR_CLICK, 1));

    const NodeId probe = add(root_, NODE_CALC, "Probe");
    for (size_t n = 0; n < std::size(kWatched); ++n) {
      ASSERT_TRUE(piecebld_set_expression(probe, static_cast<uint16_t>(kSysvarFrameFirstCondition + n), kWatched[n], 0))
          << kWatched[n] << ": " << piecebld_last_error();
    }
    hypertxt_reindex_subtree(root_);  // the word index, as editing the texts keeps it
  }
  NodeId find(const std::string& title) { return piecebld_find(1, title.c_str()); }

  // Follows a link as hot text or a Navigate icon of the icon would.
  void navigate(int16_t kind, const char* owner, const char* target = nullptr) {
    NavigationLink link{};
    link.kind = kind;
    link.owner = link.property_owner = find(owner);
    link.target = target ? find(target) : 0;
    ASSERT_EQ(exhylk_navigate(&link), 1);
    run_until_idle();
  }

  // A variable as an expression of the Probe reads it: a system variable
  // by name (with the "@" icon's title, or none), or a user variable of
  // this test; an icon's id reads as "#title".
  std::string value_of(const std::string& name, const std::string& at) {
    VarId id = sysvar_lookup_name(name.c_str());
    if (name == "Found") id = found_;
    if (name == "Around") id = around_;
    if (name == "Second") id = second_;
    if (name == "History") id = history_;
    if (name == "Holder") id = holder_;
    EXPECT_NE(id, 0) << name;
    ScriptValue value{};
    exvar_get_variable_value(find("Probe"), id, at.empty() ? 0 : find(at), &value);
    return sysvar_frame_text(value);
  }
  std::string expected(const std::string& text) {
    return text.size() > 1 && text[0] == '#' ? std::to_string(static_cast<int32_t>(find(text.substr(1)))) : text;
  }

  // The conditions of the Probe: properties 1100 up.
  static constexpr const char* kWatched[] = {"PageCount",        "CurrentPageID", "CurrentPageNum",
                                             "Navigating",       "NavTo",         "NavFrom",
                                             "LastSearchString", "HotTextClicked"};
  VarId found_ = 0, around_ = 0, second_ = 0, history_ = 0, holder_ = 0;
};

struct SysvarFrameMoment {
  const char* name;
  std::function<void()> reach;
};

struct SysvarFrameRow {
  const char* variable;
  const char* at;  // the "@" icon's title, or ""
  const char* moment;
  const char* expected;  // "#title": that icon's id
};

TEST_F(SysvarFrameworkTest, EveryVariableAnswersTheRunsStateAtEachMoment) {
  build();
  play();
  start();
  const SysvarFrameMoment moments[] = {
      {"on page 1", [this] { run_until_idle(); }},
      {"on page 2",  // the wait ended and the Navigate icon went to the next page
       [this] {
         advance(1100);
         run_until_idle();
       }},
      {"on page 3", [this] { navigate(HYPERLK_LAST, "Page 2"); }},
      {"entering Other", [this] { navigate(HYPERLK_PAGE, "Search", "Elsewhere"); }},
      {"on Elsewhere",
       [this] {
         advance(2100);
         run_until_idle();
       }},
      {"leaving Other", [this] { navigate(HYPERLK_EXIT, "Elsewhere"); }},
      {"after Other",
       [this] {
         advance(2100);
         run_until_idle();
       }},
      {"on page 3 again",  // the search runs a second time
       [this] {
         ASSERT_EQ(exkernel_current_icon(), find("End"));
         navigate(HYPERLK_PAGE, "End", "Page 3");
       }},
  };
  const SysvarFrameRow rows[] = {
      {"PageCount", "", "on page 1", "3"},
      {"CurrentPageID", "", "on page 1", "#Page 1"},
      {"CurrentPageNum", "", "on page 1", "1"},
      {"PageCount", "Other", "on page 1", "1"},
      {"CurrentPageID", "Other", "on page 1", "0"},
      {"CurrentPageNum", "Other", "on page 1", "0"},
      {"CurrentPageNum", "Page 2", "on page 1", "0"},  // not a framework
      {"MatchCount", "", "on page 1", "0"},
      {"SearchPercentComplete", "", "on page 1", "0"},
      {"LastSearchString", "", "on page 1", ""},
      {"Navigating", "", "on page 1", "0"},
      {"NavTo", "", "on page 1", "0"},
      {"NavFrom", "", "on page 1", "0"},
      {"HotTextClicked", "", "on page 1", ""},

      {"PageCount", "", "on page 2", "3"},
      {"CurrentPageID", "", "on page 2", "#Page 2"},
      {"CurrentPageNum", "", "on page 2", "2"},
      {"CurrentPageID", "Frame", "on page 2", "#Page 2"},

      {"CurrentPageID", "", "on page 3", "#Page 3"},
      {"CurrentPageNum", "", "on page 3", "3"},
      {"Found", "", "on page 3", "2"},  // both places of the word on Page 2
      {"MatchCount", "", "on page 3", "2"},
      {"MatchCount", "Page 1", "on page 3", "2"},
      {"SearchPercentComplete", "", "on page 3", "100"},
      {"LastSearchString", "", "on page 3", "fox"},
      {"Second", "", "on page 3", "#Page 2"},
      // 20 characters each: at most 19, the word with up to 7 before it,
      // cut to whole words.
      {"Around", "", "on page 3", "red fox ran past\rfox at the"},
      {"History", "", "on page 3", "Page 3\rPage 2\rPage 1\r"},
      {"Holder", "", "on page 3", "#Page 3"},

      // Other's entry pane runs before its page: Frame was left and is
      // still the framework entered last, with the page it left.
      {"Navigating", "", "entering Other", "1"},
      {"NavTo", "", "entering Other", "#Elsewhere"},
      {"NavFrom", "", "entering Other", "0"},
      {"PageCount", "", "entering Other", "3"},
      {"CurrentPageID", "", "entering Other", "#Page 3"},
      {"CurrentPageNum", "", "entering Other", "3"},
      {"HotTextClicked", "", "entering Other", "chapter two"},
      {"LastSearchString", "", "entering Other", "owl"},
      {"MatchCount", "", "entering Other", "2"},

      {"Navigating", "", "on Elsewhere", "0"},
      {"NavTo", "", "on Elsewhere", "0"},
      {"NavFrom", "", "on Elsewhere", "0"},
      {"PageCount", "", "on Elsewhere", "1"},
      {"CurrentPageID", "", "on Elsewhere", "#Elsewhere"},
      {"CurrentPageNum", "", "on Elsewhere", "1"},
      {"PageCount", "Frame", "on Elsewhere", "3"},
      {"CurrentPageID", "Frame", "on Elsewhere", "#Page 3"},
      {"CurrentPageNum", "Frame", "on Elsewhere", "3"},

      // Other's exit pane runs with the page it leaves.
      {"Navigating", "", "leaving Other", "0"},
      {"NavTo", "", "leaving Other", "0"},
      {"NavFrom", "", "leaving Other", "#Elsewhere"},
      {"CurrentPageID", "", "leaving Other", "#Elsewhere"},
      {"CurrentPageNum", "", "leaving Other", "1"},

      {"NavFrom", "", "after Other", "0"},
      {"CurrentPageID", "", "after Other", "#Elsewhere"},
      {"CurrentPageNum", "", "after Other", "1"},
      {"PageCount", "", "after Other", "1"},

      {"PageCount", "", "on page 3 again", "3"},
      {"CurrentPageID", "", "on page 3 again", "#Page 3"},
      {"CurrentPageNum", "", "on page 3 again", "3"},
      {"Found", "", "on page 3 again", "2"},
      {"MatchCount", "", "on page 3 again", "2"},
      {"LastSearchString", "", "on page 3 again", "fox"},
      {"Second", "", "on page 3 again", "#Page 2"},
      {"Around", "", "on page 3 again", "red fox ran past\rfox at the"},
      {"History", "", "on page 3 again", "Page 3\rElsewhere\rPage 3\r"},
  };
  for (const SysvarFrameMoment& moment : moments) {
    moment.reach();
    for (const SysvarFrameRow& row : rows) {
      if (std::string(row.moment) != moment.name) continue;
      EXPECT_EQ(value_of(row.variable, row.at), expected(row.expected))
          << row.variable << (*row.at ? "@" : "") << row.at << " " << moment.name;
    }
  }
  EXPECT_EQ(exkernel_current_icon(), find("Stay"));
}

TEST_F(SysvarFrameworkTest, ConditionsThatReadTheVariablesAreEvaluatedAgainWhenTheyChange) {
  build();
  play();
  start();
  const NodeId probe = find("Probe");
  extrig_set_action(2, sysvar_frame_action);
  for (size_t n = 0; n < std::size(kWatched); ++n) {
    ASSERT_EQ(extrig_register(2, probe, static_cast<int16_t>(kSysvarFrameFirstCondition + n), 0), 1) << kWatched[n];
  }
  const auto fired = [] {
    std::vector<std::string> out;
    for (const auto& [property, value] : g_sysvar_frame_fired) {
      out.push_back(std::string(kWatched[property - kSysvarFrameFirstCondition]) + " " + value);
    }
    g_sysvar_frame_fired.clear();
    return out;
  };
  const auto id = [this](const char* title) { return std::to_string(static_cast<int32_t>(find(title))); };

  run_until_idle();
  // The framework became the current one (no page yet), then entered its
  // first page; each condition is evaluated the first time it is fired.
  EXPECT_EQ(fired(), (std::vector<std::string>{"PageCount 3", "CurrentPageID 0", "CurrentPageNum 0",
                                               "CurrentPageID " + id("Page 1"), "CurrentPageNum 1"}));
  advance(1100);
  run_until_idle();
  EXPECT_EQ(fired(), (std::vector<std::string>{"CurrentPageID " + id("Page 2"), "CurrentPageNum 2"}))
      << "the next page; the count did not change";
  navigate(HYPERLK_LAST, "Page 2");
  EXPECT_EQ(fired(), (std::vector<std::string>{"CurrentPageID " + id("Page 3"), "CurrentPageNum 3",
                                               "LastSearchString fox"}));
  navigate(HYPERLK_PAGE, "Search", "Elsewhere");
  EXPECT_EQ(fired(), (std::vector<std::string>{"Navigating 1", "NavTo " + id("Elsewhere"), "NavFrom 0",
                                               "LastSearchString owl", "HotTextClicked chapter two"}));
  advance(2100);
  run_until_idle();
  EXPECT_EQ(fired(), (std::vector<std::string>{"PageCount 1", "CurrentPageID 0", "CurrentPageNum 0",
                                               "CurrentPageID " + id("Elsewhere"), "CurrentPageNum 1", "Navigating 0",
                                               "NavTo 0"}))
      << "Other became current and entered its page; the entry pane's context ended";
  navigate(HYPERLK_EXIT, "Elsewhere");
  EXPECT_EQ(fired(), (std::vector<std::string>{"NavFrom " + id("Elsewhere")}));
}

}  // namespace
