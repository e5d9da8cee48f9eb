// System variables: the table and its names, lookups through the hash (also
// after its memory was discarded), fixed values, time and date, values the
// engine keeps, scores, the icon a variable is asked of, and resets.
#include "script/sysvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <utility>
#include <string>

#include "core/ini.h"
#include "core/oserr.h"
#include "engine/exkernel.h"
#include "engine/exvar.h"
#include "platform/pgdi.h"
#include "platform/ptime.h"
#include "platform/pwin.h"
#include "shell/hookfill.h"

namespace {

// The text is copied while the value is locked, so the returned string stays valid after the
// unlock. The value itself still belongs to the caller, who has to free it.
std::string sysvar_text_of(const ScriptValue& value) {
  std::string text = exvar_lock_value_text(&value);
  exvar_unlock_value_text(&value);
  return text;
}

// Reads a variable asked of the icon (0 when none), with no "@" icon.
ScriptValue read(VarId id, NodeId icon = 0, NodeId at = 0) {
  ScriptValue v;
  // sysvar_get_value takes the icon before the id; this helper turns the two round so that the
  // icon can be left out.
  sysvar_get_value(icon, id, at, &v);
  return v;
}

// The text is copied before the value is freed, so callers have nothing to clean up. The unary
// plus hands the macro a copy of the type field, so its reference parameter does not bind to the
// field itself.
std::string read_text(VarId id) {
  ScriptValue v = read(id);
  EXPECT_EQ(+v.type, EVAL_TYPE_STRING) << id;
  std::string text = sysvar_text_of(v);
  eval_free_value(&v);
  return text;
}

// A wrong type is reported but does not stop the test, and the integer member is read regardless.
// Nothing is freed, because an integer lives in the value itself.
int32_t read_integer(VarId id, NodeId icon = 0, NodeId at = 0) {
  ScriptValue v = read(id, icon, at);
  EXPECT_EQ(+v.type, EVAL_TYPE_INTEGER) << id;
  return v.u.integer;
}

// Takes over the value and frees it once it is assigned, so the caller must not use it again.
// Reading a text back after this call therefore also shows that the variable keeps a copy of its
// own.
void assign(VarId id, ScriptValue value) {
  sysvar_set_value(0, id, 0, &value);
  eval_free_value(&value);
}

void assign_integer(VarId id, int32_t n) {
  ScriptValue v;
  eval_make_integer(n, &v);
  assign(id, v);
}

void assign_text(VarId id, const char* text) {
  ScriptValue v;
  eval_make_string(&v, text);
  assign(id, v);
}

class SysvarTest : public testing::Test {
 protected:
  // A settings file of its own run: an earlier test's closed settings
  // would turn the writes here into nothing.
  void SetUp() override {
    ini_close();
    ini_open();
  }
  // Kept values, counts, the substitute icon and the current interaction are global and outlive
  // the fixture, so each is put back by hand for the next test.
  void TearDown() override {
    ini_close();
    // The store is emptied directly, since sysvar_reset_value leaves some variables as they are,
    // such as 8232 and 8348.
    for (VarId id = SYSVAR_FIRST; id <= SYSVAR_LAST; ++id) exvar_delete_temporary(id);
    for (VarId id = 8219; id <= 8224; ++id) sysvar_reset_value(id);
    sysvar_set_context_icon(0);
    exkernel_set_current_branching(0, 4);
  }
};

// Lookup has to match the whole name: "Pie" begins with "Pi" and "NumEntry4" begins with
// "NumEntry", yet both give 0, as the empty name does.
TEST_F(SysvarTest, NamesAreFoundIgnoringCase) {
  const struct {
    const char* name;
    VarId id;
  } cases[] = {{"Pi", 8261},       {"PI", 8261},         {"pi", 8261},        {"e", 8262},
               {"NumEntry", 8193}, {"searchpath", 8353}, {"NetLocation", 8390}, {"CommandDown", 8274},
               {"ControlDown", 8314}, {"", 0},           {"Pie", 0},          {"NumEntry4", 0}};
  for (const auto& c : cases) EXPECT_EQ(sysvar_lookup_name(c.name), c.id) << c.name;
  // Every named entry is found by its own name.
  int named = 0;
  for (VarId id = SYSVAR_FIRST; id <= SYSVAR_LAST; ++id) {
    char name[SYSVAR_NAME_SIZE];
    // A length of 0 marks an id without a name. It is skipped, because looking up an empty name
    // gives 0 and not the id.
    if (sysvar_get_name(id, name, sizeof name) == 0) continue;
    ++named;
    EXPECT_EQ(sysvar_lookup_name(name), id) << name;
  }
  EXPECT_EQ(named, 195);  // 199 ids; 8263, 8265, 8374 and 8391 have no name
  char name[SYSVAR_NAME_SIZE];
  EXPECT_EQ(sysvar_get_name(8374, name, sizeof name), 0);
  // 8392 lies one past the last id, so this checks the upper bound of the table, while 8374 is
  // inside it and merely has no name.
  EXPECT_EQ(sysvar_get_name(8392, name, sizeof name), 0);
}

TEST_F(SysvarTest, TheNameHashIsRebuiltAfterItsMemoryWasDiscarded) {
  // The first lookup makes sure that the hash exists, so that there is something to discard below.
  ASSERT_EQ(sysvar_lookup_name("TimeOutLimit"), 8329);
  // Memory pressure discards every discardable block there is.
  int discarded = 0;
  for (MemHandle h = 1; h < 200000; ++h) {
    // Handles are simply tried by number. The validity check comes first, so the other two calls
    // see only handles that exist.
    if (pmem_is_valid(h) && pmem_is_discardable(h) && pmem_discard(h)) ++discarded;
  }
  // If no block had been discarded, the lookups that follow would pass without any rebuilding and
  // show nothing.
  EXPECT_GE(discarded, 1);
  EXPECT_EQ(sysvar_lookup_name("timeoutlimit"), 8329);
  EXPECT_EQ(sysvar_lookup_name("Tries"), 8204);
}

TEST_F(SysvarTest, TheTableGivesTypesCategoriesIconsAndTriggers) {
  SysVarRecord r;
  ASSERT_TRUE(sysvar_get_record(8261, &r));
  EXPECT_EQ(+r.type, EVAL_TYPE_REAL);
  EXPECT_EQ(r.category, SYSVAR_CATEGORY_GENERAL);
  EXPECT_EQ(r.flags, 0);
  ASSERT_TRUE(sysvar_get_record(8193, &r));
  // The flags word holds the kind of icon in its masked bits and SYSVAR_SETTABLE beside them, so
  // the kind has to be masked out before it is compared. Entry 8216 below shows both parts
  // combined.
  EXPECT_EQ(r.flags & SYSVAR_ICON_KIND_MASK, SYSVAR_ICON_INTERACTION);
  EXPECT_EQ(r.trigger_kind, 13);
  EXPECT_EQ(r.trigger_param, -1);
  ASSERT_TRUE(sysvar_get_record(8273, &r));
  EXPECT_EQ(+r.type, SYSVAR_TYPE_LOGICAL);
  EXPECT_EQ(r.trigger_kind, 8);
  EXPECT_EQ(r.trigger_param, 0x10000 + 0x10);
  ASSERT_TRUE(sysvar_get_record(8216, &r));
  EXPECT_EQ(r.flags, SYSVAR_ICON_RESPONSE | SYSVAR_SETTABLE);
  ASSERT_TRUE(sysvar_get_record(8306, &r));
  EXPECT_EQ(r.category, SYSVAR_CATEGORY_HIDDEN);
  EXPECT_FALSE(sysvar_get_record(8192, &r));
  // r still held the record of 8306 from the call before. A failed lookup has to clear the type,
  // or a caller would go on with the data of another variable.
  EXPECT_EQ(+r.type, 0);
  EXPECT_FALSE(sysvar_get_record(8392, &r));

  EXPECT_TRUE(sysvar_is_settable(8201));   // EntryText
  EXPECT_FALSE(sysvar_is_settable(8231));  // FileName
  // 8391 has no name but can still be set, so being settable does not depend on having a name.
  EXPECT_TRUE(sysvar_is_settable(8391));
  for (VarId id = SYSVAR_FIRST; id <= SYSVAR_LAST; ++id) EXPECT_FALSE(sysvar_is_reserved(id)) << id;

  MemHandle description = sysvar_get_description(8261);
  ASSERT_NE(description, 0u);
  // The block has the same fixed size however short the text is, and the caller has to free it.
  EXPECT_EQ(pmem_size(description), static_cast<size_t>(SYSVAR_DESCRIPTION_SIZE));
  EXPECT_STREQ(static_cast<const char*>(pmem_address(description)), "The constant pi, 3.1415926536.");
  pmem_free(description);
  EXPECT_EQ(sysvar_get_description(8000), 0u);
}

// The two reals are compared exactly, not within a tolerance. Pi is the constant cut to ten
// decimals, as its description says, so a more precise value would fail here.
TEST_F(SysvarTest, FixedValues) {
  ScriptValue pi = read(8261);
  ASSERT_EQ(+pi.type, EVAL_TYPE_REAL);
  EXPECT_EQ(+pi.u.real, 3.1415926536);
  EXPECT_EQ(read(8262).u.real, 2.718281828459045);
  EXPECT_EQ(read_integer(8269), 3);  // Machine
  EXPECT_EQ(read_integer(8271), 3);  // OSNumber
  EXPECT_EQ(read_integer(8385), 2);  // AppType
  EXPECT_EQ(read_text(8386), "32-bit");  // AppTypeName
  EXPECT_EQ(read_integer(8389), 0);  // NetConnected
  EXPECT_EQ(read_text(8270), "IBM-PC or compatible");
  EXPECT_EQ(read_text(8272), "Microsoft Windows");
  EXPECT_EQ(read_text(8309), "Korvana");
  EXPECT_EQ(read_text(8264), "3.5");
  EXPECT_EQ(read_text(8324), "\t");
  EXPECT_EQ(read_text(8325), "\r");
  EXPECT_EQ(read_text(8384), "Windows NT (4.0)");
  EXPECT_EQ(read_integer(8235), 0);  // WindowWidth: no presentation window yet
  EXPECT_EQ(read_integer(8326), 0);  // WindowHandle
  // Outside the table: the integer 0.
  ScriptValue outside = read(8400);
  EXPECT_EQ(+outside.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+outside.u.integer, 0);
}

TEST_F(SysvarTest, ScreenMetricsComeFromThePlatform) {
  PPoint size{800, 600};
  pwin_set_screen_size(&size);
  pgdi_set_screen_depth(8);
  EXPECT_EQ(read_integer(8382), 800);
  EXPECT_EQ(read_integer(8383), 600);
  EXPECT_EQ(read_integer(8322), 8);
  // Both settings are global and would reach later tests. Null brings back the default size, 1024
  // wide; the depth has no such form and is set to 32 outright.
  pwin_set_screen_size(nullptr);
  pgdi_set_screen_depth(32);
  EXPECT_EQ(read_integer(8382), 1024);
  EXPECT_EQ(read_integer(8322), 32);
}

TEST_F(SysvarTest, TimeAndDateFromTheLocalClock) {
  int64_t sunday = 1704632709;  // 2024-01-07 13:05:09 UTC, a Sunday
  int32_t utc = 0;
  ptime_set_now(&sunday);
  // With an offset of 0 the local time equals UTC, so the expected hour does not depend on the
  // zone of the machine running the test.
  ptime_set_zone_west(&utc);
  EXPECT_EQ(read_integer(8292), 13);  // Hour
  EXPECT_EQ(read_integer(8293), 5);   // Minute
  EXPECT_EQ(read_integer(8294), 9);   // Sec
  EXPECT_EQ(read_integer(8253), 7);   // Day
  EXPECT_EQ(read_integer(8255), 1);   // Month
  EXPECT_EQ(read_integer(8256), 2024);
  EXPECT_EQ(read_text(8252), "Sunday");
  EXPECT_EQ(read_text(8254), "January");
  // The short date puts the month first, has no leading zeros and keeps two digits of the year.
  EXPECT_EQ(read_text(8250), "1/7/24");
  EXPECT_EQ(read_text(8257), "Sunday, January 7, 2024");
  // The texts of the two times are not compared with fixed strings, only checked for being present
  // and different from each other.
  EXPECT_FALSE(read_text(8251).empty());
  EXPECT_NE(read_text(8266), read_text(8251)) << "FullTime has the seconds";
  ptime_set_now(nullptr);
  ptime_set_zone_west(nullptr);
}

TEST_F(SysvarTest, AssignedValuesAreKeptConvertedToTheVariablesType) {
  // Conversion takes the number at the start of the text and drops the rest, so "7 digits" is kept
  // as 7.
  assign_text(8196, "7 digits");  // Precision is an integer
  ScriptValue v = read(8196);
  EXPECT_EQ(+v.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+v.u.integer, 7);
  assign_integer(8289, 42);  // EvalMessage is a string
  EXPECT_EQ(read_text(8289), "42");
  assign_text(8378, "a search string of some length");
  EXPECT_EQ(read_text(8378), "a search string of some length");
  // A reset forgets the kept value.
  sysvar_reset_value(8378);
  EXPECT_EQ(read_text(8378), "");
  // Unassigned engine state reads as the empty value of its type.
  EXPECT_EQ(read_integer(8306), 0);  // DirectorySize
  EXPECT_EQ(read_text(8231), "[Untitled]");  // FileName: no piece was ever saved
  EXPECT_EQ(read(8243).type, EVAL_TYPE_REAL);
}

// With a comma the first name is the word after it, so "smith, john" gives "John"; without one it
// is the first word, after any leading blanks. The first letter is raised. Nothing after the
// comma, as in "lee,", gives an empty name.
TEST_F(SysvarTest, UserNameGivesFirstName) {
  const struct {
    const char* user;
    const char* first;
  } cases[] = {{"smith, john", "John"}, {"ann lee", "Ann"}, {"  \tzoe", "Zoe"}, {"", ""}, {"lee,", ""}};
  for (const auto& c : cases) {
    assign_text(8232, c.user);
    EXPECT_EQ(read_text(8232), c.user);
    EXPECT_EQ(read_text(8233), c.first) << c.user;
  }
  // UserName survives a reset.
  sysvar_reset_value(8232);
  EXPECT_EQ(read_text(8232), "lee,");
}

TEST_F(SysvarTest, ScoresComeFromTheScoringModule) {
  assign_integer(8221, 3);  // TotalCorrect
  assign_integer(8222, 1);  // TotalWrong
  // Three right and one wrong make four answers: 3 of 4 is 75 percent and 1 of 4 is 25.
  EXPECT_EQ(read_integer(8225), 75);
  EXPECT_EQ(read_integer(8226), 25);
  assign_integer(8223, -5);
  // A negative count is raised to 0 and not wrapped round.
  EXPECT_EQ(read_integer(8223), 0);
  assign_integer(8224, 70000);
  // The count keeps 16 bits, so 70000 comes back as 70000 - 65536 = 4464.
  EXPECT_EQ(read_integer(8224), 70000 & 0xFFFF);
  sysvar_reset_value(8221);
  sysvar_reset_value(8222);
  // With both counts back at 0 there is nothing to divide by, and the percentage has to read 0.
  EXPECT_EQ(read_integer(8225), 0);
  EXPECT_EQ(read_integer(8221), 0);
}

TEST_F(SysvarTest, IoMessageIsTheTextOfIoStatus) {
  EXPECT_EQ(read_text(8317), "");
  ScriptValue status;
  eval_make_integer(2, &status);
  // The status goes straight into the store of kept values. The message is never assigned; it is
  // worked out from the status when it is read.
  exvar_set_temporary(8316, &status);
  EXPECT_EQ(read_integer(8316), 2);
  EXPECT_EQ(read_text(8317), oserr_get_text(2));
}

TEST_F(SysvarTest, SearchPathPrefersTheAssignedOne) {
  ASSERT_NE(ini_put_string("Directory", "SearchPath", "C:\\media;D:\\more"), 0);
  EXPECT_EQ(read_text(8353), "C:\\media;D:\\more");
  assign_text(8353, "E:\\mine");
  EXPECT_EQ(read_text(8353), "E:\\mine");
  // The reset brings the path from the settings back into view, so the assignment had covered it
  // without overwriting it.
  sysvar_reset_value(8353);
  EXPECT_EQ(read_text(8353), "C:\\media;D:\\more");
  ini_put_string("Directory", "SearchPath", nullptr);
}

TEST_F(SysvarTest, TheIconAVariableIsAskedOf) {
  // An icon's id has its file in the high word and its index in the low word, so 0x10009 is index
  // 9 of file 1. The root is index 1, which is why RootIcon turns 0x30009 into 0x30001.
  const NodeId icon = 0x10009, other = 0x1000C;
  EXPECT_EQ(read_integer(8380, icon), static_cast<int32_t>(icon));         // IconID: the expression's icon
  EXPECT_EQ(read_integer(8380, icon, other), static_cast<int32_t>(other));  // or the "@" icon
  EXPECT_EQ(read_integer(8380, icon, 0x10000), static_cast<int32_t>(icon)) << "index 0 names no icon";
  EXPECT_EQ(read_integer(8374, icon, other), static_cast<int32_t>(other));
  sysvar_set_context_icon(0x10010);
  EXPECT_EQ(read_integer(8380, icon), 0x10010) << "the substitute icon replaces the expression's";
  sysvar_set_context_icon(0);
  EXPECT_EQ(read_integer(8363, icon), 0x10001);  // RootIcon of the icon's file
  EXPECT_EQ(read_integer(8363, 0x30009), 0x30001);
  // An interaction variable is asked of the current interaction; without
  // one it reads empty and takes no value.
  exkernel_set_current_branching(0x10020, 4);
  assign_text(8328, "Ball");  // ObjectMatched, kept in the store
  EXPECT_EQ(read_text(8328), "Ball");
  exkernel_set_current_branching(0, 4);
  EXPECT_EQ(read_text(8328), "");
  // With no current interaction this assignment is dropped. The last check proves it: once the
  // interaction is back, "Ball" is still there, so the empty reading in between had hidden the
  // value and not removed it.
  assign_text(8328, "Other");
  exkernel_set_current_branching(0x10020, 4);
  EXPECT_EQ(read_text(8328), "Ball");
}

TEST_F(SysvarTest, SomeVariablesAreNeverReset) {
  assign_integer(8348, 12);  // IconLog
  assign_integer(8288, 3);   // EvalStatus
  sysvar_reset_value(8348);
  sysvar_reset_value(8288);
  EXPECT_EQ(read_integer(8348), 12);
  EXPECT_EQ(read_integer(8288), 0);
  ScriptValue initial;
  sysvar_get_initial_value(8295, &initial);
  EXPECT_EQ(+initial.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+initial.u.integer, 0);
}

}  // namespace

namespace {

// A provider that answers Precision (8196) with 77 and takes assignments
// to it; and the counts of what it saw.
int g_sysvar_fake_sets = 0;
// A provider returns 1 to claim the variable and 0 to leave it to others, in which case it does
// not touch the value.
int32_t sysvar_fake_get(VarId id, NodeId, ScriptValue* value) {
  if (id != 8196) return 0;
  eval_make_integer(77, value);
  return 1;
}
int32_t sysvar_fake_set(VarId id, NodeId, const ScriptValue*) {
  if (id != 8196) return 0;
  ++g_sysvar_fake_sets;
  return 1;
}
// Providers that answer nothing, each a function of its own.
template <int N>
int32_t sysvar_answers_none(VarId id, NodeId, ScriptValue*) {
  // Comparing with a number that depends on N gives each instance a different body, so a linker
  // that merges identical functions cannot give two of them one address. Equal addresses would
  // count as one provider, and the table would never fill.
  return id == static_cast<VarId>(20000 + N) ? 1 : 0;
}
// Builds the array of function pointers from the sequence, so element i is sysvar_answers_none<i>.
template <int... N>
std::array<int32_t (*)(VarId, NodeId, ScriptValue*), sizeof...(N)> sysvar_distinct_gets(std::integer_sequence<int, N...>) {
  return {sysvar_answers_none<N>...};
}

class SysvarProviderTest : public testing::Test {
 protected:
  // Providers are global. The fakes have to go before hookfill_script fills the script hooks
  // again, or Precision would still be answered with 77 in later tests.
  void TearDown() override {
    sysvar_clear_providers();
    hookfill_script();
  }
};

TEST_F(SysvarProviderTest, RegistrationsAreCheckedAndAskedInOrder) {
  // Starting from an empty table means that no other provider can answer 8196 before the fake.
  sysvar_clear_providers();
  const struct {
    const char* what;
    SysvarProvider provider;
    ErrorCode answer;
  } cases[] = {
      {"no get", SysvarProvider{nullptr, sysvar_fake_set, 0}, SYSVAR_REFUSED_NO_GET},
      {"a provider", SysvarProvider{sysvar_fake_get, sysvar_fake_set, 0}, 0},
      {"the same again", SysvarProvider{sysvar_fake_get, sysvar_fake_set, 0}, 0},
  };
  // Registering the same pair twice is answered with 0, as a success, but must not add a second
  // entry. The count of assignments below tells the two apart.
  for (const auto& c : cases) EXPECT_EQ(sysvar_register_provider(c.provider), c.answer) << c.what;
  ScriptValue v;
  sysvar_get_value(0, 8196, 0, &v);
  EXPECT_EQ(v.u.integer, 77);
  eval_make_integer(5, &v);
  sysvar_set_value(0, 8196, 0, &v);
  // The counter starts at 0 and only this test adds to it; a second entry for the same provider
  // could have raised it to 2.
  EXPECT_EQ(g_sysvar_fake_sets, 1) << "registered once, asked once";
  // The table holds SYSVAR_PROVIDER_LIMIT providers: fill it with others.
  sysvar_clear_providers();
  const auto gets = sysvar_distinct_gets(std::make_integer_sequence<int, SYSVAR_PROVIDER_LIMIT>{});
  for (int32_t i = 0; i < SYSVAR_PROVIDER_LIMIT; ++i)
    ASSERT_EQ(sysvar_register_provider(SysvarProvider{gets[i], nullptr, 0}), 0) << i;
  // The limit itself is still accepted; the first provider beyond it is refused.
  EXPECT_EQ(sysvar_register_provider(SysvarProvider{sysvar_fake_get, nullptr, 0}), SYSVAR_REFUSED_FULL);
}

}  // namespace
