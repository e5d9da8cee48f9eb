// Reading system variables in a running piece the way the piece reads
// them: each expression of a test's table is compiled into a property of
// its own on a probe icon while the piece is built, and evaluated with the
// engine's property evaluation at the moment the table names. A probe
// property can also be registered as a trigger whose action records every
// value it was evaluated to, which shows that a change of the state behind
// a variable makes its readers evaluate again.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/exeval.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "piece/piecebld.h"
#include "script/eval.h"

namespace sysvarprobe {

// The first property the probe uses; one more per expression.
constexpr uint16_t kFirstTag = 1100;
// The trigger action the probe's recorder takes over (responses' own; the
// interaction module installs it again at every run's start).
constexpr int32_t kRecorderAction = 2;

// What an expression answered: a number (integers and logicals too) or a text.
struct Answer {
  bool is_text = false;
  double number = 0.0;
  std::string text;
};

inline Answer answer_of(const ScriptValue& value) {
  Answer a;
  if (value.type == EVAL_TYPE_STRING) {
    a.is_text = true;
    a.text = exvar_lock_value_text(&value);
    exvar_unlock_value_text(&value);
  } else if (value.type == EVAL_TYPE_REAL) {
    a.number = value.u.real;
  } else {
    a.number = value.u.integer;
  }
  return a;
}

inline std::string describe(const Answer& a) { return a.is_text ? "\"" + a.text + "\"" : std::to_string(a.number); }

// Values recorded by the trigger action, by property.
inline std::map<int16_t, std::vector<Answer>>& recorded() {
  static std::map<int16_t, std::vector<Answer>> values;
  return values;
}

inline void record(NodeId, int16_t property, const ScriptValue* value) { recorded()[property].push_back(answer_of(*value)); }

class Probe {
 public:
  // Compiles the expression into the probe icon's next property (once per
  // source) and answers the property.
  uint16_t add(NodeId icon, const std::string& source) {
    icon_ = icon;
    auto found = tags_.find(source);
    if (found != tags_.end()) return found->second;
    const auto tag = static_cast<uint16_t>(kFirstTag + tags_.size());
    EXPECT_TRUE(piecebld_set_expression(icon, tag, source.c_str(), 0)) << source << ": " << piecebld_last_error();
    tags_[source] = tag;
    return tag;
  }
  // The expression's value now, in the run.
  Answer read(const std::string& source) const {
    auto found = tags_.find(source);
    if (found == tags_.end()) {
      ADD_FAILURE() << source << " was not compiled into the probe";
      return Answer{};
    }
    ScriptValue value{};
    const ErrorCode error = exeval_evaluate(icon_, found->second, &value);
    EXPECT_EQ(error, 0) << source;
    Answer a = answer_of(value);
    eval_free_value(&value);
    return a;
  }
  // Registers the expression's property as a trigger whose action records
  // its values (after the run started: the run's start installs the
  // interaction module's routine again).
  void watch(const std::string& source) {
    extrig_set_action(kRecorderAction, record);
    ASSERT_EQ(extrig_register(kRecorderAction, icon_, static_cast<int16_t>(tags_.at(source)), 0), 1) << source;
  }
  std::vector<Answer> values_of(const std::string& source) const {
    return recorded()[static_cast<int16_t>(tags_.at(source))];
  }
  static void forget() {
    extrig_set_action(kRecorderAction, nullptr);
    recorded().clear();
  }

 private:
  NodeId icon_ = 0;
  std::map<std::string, uint16_t> tags_;
};

// A row of a test's table: the expression read, the moment, the value: a
// number, a text, or the id of the icon with a title (0 for none).
enum class Expect { kNumber, kText, kIcon };
struct Row {
  const char* source;
  const char* moment;
  Expect expect;
  double number;
  const char* text;  // the text, or the icon's title
};
constexpr Row number_row(const char* source, const char* moment, double number) {
  return Row{source, moment, Expect::kNumber, number, ""};
}
constexpr Row text_row(const char* source, const char* moment, const char* text) {
  return Row{source, moment, Expect::kText, 0.0, text};
}
constexpr Row icon_row(const char* source, const char* moment, const char* title) {
  return Row{source, moment, Expect::kIcon, 0.0, title};
}

// Checks every row of the moment against what the probe reads now.
inline void check_moment(const Probe& probe, const std::vector<Row>& rows, const std::string& moment) {
  int32_t checked = 0;
  for (const Row& row : rows) {
    if (moment != row.moment) continue;
    ++checked;
    SCOPED_TRACE(std::string(row.source) + " at " + moment);
    const Answer a = probe.read(row.source);
    ASSERT_EQ(a.is_text, row.expect == Expect::kText) << describe(a);
    if (row.expect == Expect::kText) {
      EXPECT_EQ(a.text, row.text);
    } else if (row.expect == Expect::kIcon) {
      const NodeId icon = *row.text ? piecebld_find(1, row.text) : 0;
      EXPECT_TRUE(icon || !*row.text) << "no icon " << row.text;
      EXPECT_EQ(a.number, static_cast<double>(icon)) << "the id of " << row.text;
    } else {
      EXPECT_NEAR(a.number, row.number, 1e-9);
    }
  }
  EXPECT_GT(checked, 0) << "no row for the moment " << moment;
}

}  // namespace sysvarprobe
