// The system-function table: lookups by name in any case, unknown and
// too-long names, categories that cannot be used, what the parser asks of
// signatures, and calls (argument conversion by signature, the three
// handler forms, the calling icon), plus the reading of real literals.
#include "script/ev_sfunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/str.h"
#include "engine/exvar.h"
#include "platform/pmem.h"
#include "script/evstub.h"

namespace {

// The text is copied into a std::string while the value is locked, so the result stays usable
// after the unlock and after the caller frees the value. Each lock here is paired with one unlock.
std::string ev_sfunc_text_of(const ScriptValue& value) {
  std::string text = exvar_lock_value_text(&value);
  exvar_unlock_value_text(&value);
  return text;
}

std::string ev_sfunc_name_of(FunctionId id) {
  // The buffer starts as "x" so that an empty result can only come from the call writing it. The
  // error code is dropped, so an unnamed entry and an id outside the table both come back as an
  // empty string.
  char name[SFUNC_NAME_SIZE] = "x";
  ev_sfunc_get_name(name, sizeof name, id);
  return name;
}

TEST(EvSfuncLookupTest, NamesAreFoundInAnyLetterCase) {
  const struct {
    const char* name;
    FunctionId id;
  } cases[] = {{"abs", 31000},          {"ABS", 31000},         {"Abs", 31000},        {"getline", 31073},
               {"GETLINE", 31073},      {"SubStr", 31012},      {"nbf__", 31015},      {"IconTitleShort", 31158},
               {"oldstylescrollbars", 31194}, {"NetPreload", 31195}, {"Test", 31044}};
  for (const auto& c : cases) {
    EXPECT_EQ(ev_sfunc_lookup_name(c.name), c.id) << c.name;
    // Starting at -1, which is no function id, shows whether the call really wrote its result.
    FunctionId id = -1;
    EXPECT_EQ(ev_sfunc_find(c.name, &id), 0) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
}

// A failed find sets the id to 0 as well as returning an error. Names of up to 40 characters are
// searched for and give 21 when unknown, while 41 give 27 before their content matters: "ABS" plus
// 38 blanks is 41 long, so it counts as too long and not as a padded ABS.
TEST(EvSfuncLookupTest, UnknownTooLongAndUnavailableNames) {
  const struct {
    std::string name;
    ErrorCode error;
  } cases[] = {
      {"Nothing", 21},
      {"", 21},
      {"AB S", 21},
      {std::string(40, 'x'), 21},
      {std::string(41, 'x'), 27},
      {"ABS" + std::string(38, ' '), 27},
      // Category 97: known to the table, but not on this platform.
      {"SetMoov", 21},
      {"refreshscreen", 21},
      {"CheckVolume", 21},
      {"OpenDigitalMovie", 21},
  };
  for (const auto& c : cases) {
    FunctionId id = -1;
    EXPECT_EQ(ev_sfunc_find(c.name.c_str(), &id), c.error) << '"' << c.name << '"';
    EXPECT_EQ(id, 0) << c.name;
  }
  // Only the find refuses category 97. The plain lookup goes by name alone, so a caller that must
  // not get an unusable function has to use the find.
  EXPECT_EQ(ev_sfunc_lookup_name("SetMoov"), 31125) << "the plain lookup still knows the name";
  FunctionId id = -1;
  // A null name is answered like an unknown one.
  EXPECT_EQ(ev_sfunc_find(nullptr, &id), 21);
}

TEST(EvSfuncLookupTest, EveryNamedEntryIsFoundAndTheUnnamedNever) {
  int named = 0;
  for (FunctionId id = SFUNC_FIRST; id <= SFUNC_LAST; ++id) {
    std::string name = ev_sfunc_name_of(id);
    if (name.empty()) {
      // An empty name is accepted only for these five ids. Together with the count below, this
      // pins the table down: ids 31000 to 31195 make 196 entries, and 196 less 5 unnamed leaves
      // 191.
      EXPECT_TRUE(id >= 31045 && id <= 31049) << id;
      continue;
    }
    ++named;
    EXPECT_LE(name.size(), 40u);
    std::string lower = name, upper = name;
    // The cast to unsigned char is needed because tolower and toupper are undefined for negative
    // char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ev_sfunc_lookup_name(lower.c_str()), id) << name;
    EXPECT_EQ(ev_sfunc_lookup_name(upper.c_str()), id) << name;
  }
  EXPECT_EQ(named, 191);
  char name[SFUNC_NAME_SIZE] = "x";
  // An unnamed entry inside the table is a success with an empty name, whereas an id outside it
  // gives 21, also with an empty name. Only the error code tells the two apart.
  EXPECT_EQ(ev_sfunc_get_name(name, sizeof name, 31046), 0);
  EXPECT_STREQ(name, "");
  for (FunctionId id : {FunctionId{30999}, FunctionId{31196}, FunctionId{31245}, FunctionId{0}}) {
    EXPECT_EQ(ev_sfunc_get_name(name, sizeof name, id), 21) << id;
    EXPECT_STREQ(name, "") << id;
  }
}

TEST(EvSfuncLookupTest, TheNameHashIsRebuiltAfterItsMemoryWasDiscarded) {
  // This first lookup makes sure the hash exists before memory is discarded. The lookups at the
  // end then have to work without it.
  ASSERT_EQ(ev_sfunc_lookup_name("ReplaceLine"), 31077);
  int discarded = 0;
  for (MemHandle h = 1; h < 200000; ++h) {
    // Handles are tried by number, so validity is checked first. Every discardable block in the
    // range is thrown out, not just the name hash, so anything else kept in such memory must also
    // be able to rebuild itself.
    if (pmem_is_valid(h) && pmem_is_discardable(h) && pmem_discard(h)) ++discarded;
  }
  EXPECT_GE(discarded, 1);
  EXPECT_EQ(ev_sfunc_lookup_name("replaceline"), 31077);
  EXPECT_EQ(ev_sfunc_lookup_name("ABS"), 31000);
  EXPECT_EQ(ev_sfunc_lookup_name("NetPreload"), 31195);
}

TEST(EvSfuncTableTest, EntriesCarryTheirCategoryResultUsageAndSignature) {
  const struct {
    FunctionId id;
    uint8_t category, result, usage;
    const char* signature;
  } cases[] = {
      {31000, SFUNC_CATEGORY_MATH, 3, 2, "N"},          {31012, SFUNC_CATEGORY_CHARACTER, 0, 2, "SLL"},
      {31015, SFUNC_CATEGORY_HIDDEN, 1, 2, "a."},       {31043, SFUNC_CATEGORY_GENERAL, 1, 1, "l"},
      {31054, SFUNC_CATEGORY_CHARACTER, 6, 2, "Sss"},   {31069, SFUNC_CATEGORY_GENERAL, 1, 1, "vvvvvvvvvv"},
      {31090, SFUNC_CATEGORY_JUMP, 1, 1, "L"},          {31125, SFUNC_CATEGORY_UNAVAILABLE, 1, 2, "a."},
      {31126, SFUNC_CATEGORY_HIDDEN, 6, 2, "La."},      {31146, SFUNC_CATEGORY_FRAMEWORK, 1, 2, "Sllllll"},
      {31159, SFUNC_CATEGORY_OLE, 1, 1, "Ls"},          {31183, SFUNC_CATEGORY_NETWORK, 0, 1, "S"},
      {31189, SFUNC_CATEGORY_HIDDEN, 6, 1, "a."},       {31195, SFUNC_CATEGORY_HIDDEN, 1, 2, "Ll"},
      {31071, SFUNC_CATEGORY_PLATFORM, 0, 2, ""},       {31138, SFUNC_CATEGORY_VIDEO, 1, 2, "LLL"},
  };
  for (const auto& c : cases) {
    const SysFuncRecord* r = ev_sfunc_get_record(c.id);
    // This has to be an ASSERT, because the lines below read through the pointer.
    ASSERT_NE(r, nullptr) << c.id;
    EXPECT_EQ(r->category, c.category) << c.id;
    EXPECT_EQ(r->result_type, c.result) << c.id;
    EXPECT_EQ(r->usage, c.usage) << c.id;
    EXPECT_STREQ(r->signature, c.signature) << c.id;
  }
  EXPECT_EQ(ev_sfunc_get_record(30999), nullptr);
  EXPECT_EQ(ev_sfunc_get_record(31196), nullptr);
  // Asking for the table to be built must still report success after records have been read from
  // it.
  EXPECT_TRUE(ev_sfunc_build_table());
}

// Capital letters are required arguments and small ones optional, so "SLls" requires 2. The kinds
// follow the letter in either case: S is 0, L 1, R 2, N 3, V 4 and A 6. Past the last letter the
// answer is -1, unless the signature ends in a point, which repeats the letter before it: "La."
// gives 1, then 6 for each further index tested.
TEST(EvSfuncTableTest, WhatTheParserAsksOfSignatures) {
  const struct {
    FunctionId id;  // signature in the comment
    int32_t required;
    std::vector<int32_t> kinds;  // for argument indices 0, 1, ...
  } cases[] = {
      {31012, 3, {0, 1, 1, -1}},                      // SLL
      {31013, 1, {2, 1, -1}},                         // Rl
      {31073, 2, {0, 1, 1, 0, -1}},                   // SLls
      {31126, 1, {1, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}},  // La.
      {31015, 0, {6, 6, 6}},                          // a.
      {31069, 0, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, -1}}, // vvvvvvvvvv
      {31051, 0, {-1}},                               // (none)
      {31042, 3, {2, 2, 2, -1}},                      // RRR
      {31000, 1, {3, -1}},                            // N
      {31059, 2, {1, 6, -1}},                         // LA
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ev_sfunc_required_count(c.id), c.required) << c.id;
    for (size_t i = 0; i < c.kinds.size(); ++i)
      EXPECT_EQ(ev_sfunc_argument_kind(c.id, static_cast<int32_t>(i)), c.kinds[i]) << c.id << " argument " << i;
  }
  // A negative index and an id outside the table are answered with neutral values, so the parser
  // can ask without checking the range first.
  EXPECT_EQ(ev_sfunc_argument_kind(31000, -1), -1);
  EXPECT_EQ(ev_sfunc_required_count(31245), 0);
  EXPECT_EQ(ev_sfunc_argument_kind(31245, 0), -1);
  EXPECT_EQ(ev_sfunc_usage(31043), SFUNC_USAGE_CALC_ONLY);
  EXPECT_EQ(ev_sfunc_usage(31000), SFUNC_USAGE_ANYWHERE);
  EXPECT_EQ(ev_sfunc_usage(31245), 0);
}

TEST(EvSfuncTableTest, TriggerFunctions) {
  int count = 0;
  // The results are summed, so the function has to return exactly 0 or 1. A total of 9 together
  // with the nine ids below proves that no other entry is a trigger function.
  for (FunctionId id = SFUNC_FIRST; id <= SFUNC_LAST; ++id) count += ev_sfunc_is_trigger_function(id);
  EXPECT_EQ(count, 9);
  for (FunctionId id : {31115, 31133, 31140, 31141, 31143, 31144, 31164, 31166, 31167})
    EXPECT_TRUE(ev_sfunc_is_trigger_function(static_cast<FunctionId>(id))) << id;
  EXPECT_FALSE(ev_sfunc_is_trigger_function(31050));
}

// A handler put in for a test; given back when the test ends.
class HandlerSwap {
 public:
  // Replacing a handler returns the one it displaced, which is kept for the destructor. Swaps in
  // one scope are undone in reverse order, and also when a failed ASSERT leaves the test early.
  HandlerSwap(FunctionId id, SysFuncHandler handler) : id_(id), old_(ev_sfunc_replace_handler(id, handler)) {}
  ~HandlerSwap() { ev_sfunc_replace_handler(id_, old_); }

 private:
  FunctionId id_;
  SysFuncHandler old_;
};

// What the last integer handler call saw.
struct EvSfuncSeen {
  // Types as the handler received them, after conversion by the signature, in argument order.
  std::vector<int16_t> types;
  std::vector<std::string> texts;  // strings' texts, numbers as text
  NodeId icon = 0;
};
// Handlers get only a count and a pointer to the arguments, with no room for a context, so what
// they see has to leave through this global. It holds the latest recorded call only.
EvSfuncSeen g_seen;

void note_arguments(int32_t count, ScriptValue* first) {
  // Clearing first keeps the arguments of an earlier call from being taken for those of this one.
  g_seen = EvSfuncSeen{};
  // The icon must be read here, inside the handler, because it is reset once the call returns.
  g_seen.icon = ev_sfunc_get_calling_icon();
  for (int32_t i = 0; i < count; ++i) {
    g_seen.types.push_back(first[i].type);
    if (first[i].type == EVAL_TYPE_STRING)
      g_seen.texts.push_back(ev_sfunc_text_of(first[i]));
    else if (first[i].type == EVAL_TYPE_INTEGER)
      g_seen.texts.push_back(std::to_string(first[i].u.integer));
    else
      g_seen.texts.push_back(std::to_string(first[i].u.real));
  }
}
int32_t seeing_integer(int32_t count, ScriptValue* first) {
  note_arguments(count, first);
  // An arbitrary non-zero answer, so that tests can tell this handler's result from an untouched
  // or empty value.
  return 77;
}
double seeing_real(int32_t count, ScriptValue* first) {
  note_arguments(count, first);
  return 0.0;
}
MemHandle seeing_text(int32_t count, ScriptValue* first) {
  note_arguments(count, first);
  return 0;
}

// Builds an argument list by chained calls and owns the values in it. It has to outlive the call
// that uses them. Take values.data() only after the last argument is added, since adding one may
// move the vector's storage.
struct Args {
  std::vector<ScriptValue> values;
  Args& text(const char* s) {
    ScriptValue v;
    eval_make_string(&v, s);
    values.push_back(v);
    return *this;
  }
  Args& integer(int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    values.push_back(v);
    return *this;
  }
  Args& real(double x) {
    ScriptValue v;
    eval_make_real(x, &v);
    values.push_back(v);
    return *this;
  }
  ~Args() {
    for (ScriptValue& v : values) eval_free_value(&v);
  }
};

TEST(EvSfuncCallTest, ArgumentsAreConvertedByTheSignature) {
  // SubStr "SLL", GetLine "SLls", Round "Rl", BackDoor "La.", NBF__ "a.",
  // Beep "", Initialize "vvvvvvvvvv" (variable references are left alone).
  HandlerSwap substr(31012, {.text = seeing_text});
  // The member named in the braces has to match the result form of the entry: text for SubStr and
  // GetLine, real for Round, integer for NBF__ and Beep.
  HandlerSwap getline(31073, {.text = seeing_text});
  HandlerSwap round(31013, {.real = seeing_real});
  HandlerSwap backdoor(31015, {.integer = seeing_integer});
  HandlerSwap beep(31051, {.integer = seeing_integer});
  struct Case {
    const char* name;
    FunctionId id;
    Args args;
    std::vector<int16_t> types;
    std::vector<std::string> texts;
  };
  // The call is more lenient than the parser's view of a signature. For "Rl" the parser gets -1
  // for a third argument, yet the call converts it by the last letter, so the text "7" arrives as
  // the integer 7. Text that is no number becomes 0, as "abc" does for SubStr.
  Case cases[] = {
      {"number first argument of GetLine becomes text", 31073, Args().integer(12).integer(1),
       {EVAL_TYPE_STRING, EVAL_TYPE_INTEGER}, {"12", "1"}},
      {"a text as second argument of SubStr becomes an integer", 31012, Args().text("hello").text("abc").text("3"),
       {EVAL_TYPE_STRING, EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER}, {"hello", "0", "3"}},
      {"the last letter applies to further arguments", 31013, Args().text("2.5").text("2").text("7"),
       {EVAL_TYPE_REAL, EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER}, {std::to_string(2.5), "2", "7"}},
      {"A converts nothing, however many", 31015, Args().text("5").integer(3).real(1.5),
       {EVAL_TYPE_STRING, EVAL_TYPE_INTEGER, EVAL_TYPE_REAL}, {"5", "3", std::to_string(1.5)}},
      {"an empty signature converts nothing", 31051, Args().text("9").integer(4),
       {EVAL_TYPE_STRING, EVAL_TYPE_INTEGER}, {"9", "4"}},
  };
  for (Case& c : cases) {
    ScriptValue out;
    ev_sfunc_call(0x10009, c.id, static_cast<int32_t>(c.args.values.size()), c.args.values.data(), &out);
    EXPECT_EQ(g_seen.types, c.types) << c.name;
    EXPECT_EQ(g_seen.texts, c.texts) << c.name;
    // A text result may own a memory block, so the value is freed in each round before the next
    // one is made.
    eval_free_value(&out);
  }
  // BackDoor's first argument is converted, the rest follow "a." unconverted.
  HandlerSwap back(31126, {.value = [](ScriptValue* result, int32_t count, ScriptValue* first) {
                     note_arguments(count, first);
                     eval_make_integer(5, result);
                     return result;
                   }});
  Args args;
  args.text("14").text("x").real(2.0);
  ScriptValue out;
  ev_sfunc_call(0, 31126, 3, args.values.data(), &out);
  EXPECT_EQ(g_seen.types, (std::vector<int16_t>{EVAL_TYPE_INTEGER, EVAL_TYPE_STRING, EVAL_TYPE_REAL}));
  EXPECT_EQ(out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(out.u.integer, 5);
}

TEST(EvSfuncCallTest, ResultsByHandlerForm) {
  // It is static so that the handler below can read it without a capture, since a lambda with
  // captures does not convert to a plain function pointer.
  static std::string g_text;
  HandlerSwap upper(31019, {.text = [](int32_t, ScriptValue*) { return str_to_hand(g_text.c_str()); }});
  HandlerSwap sqrt(31011, {.real = [](int32_t, ScriptValue*) { return 1.5; }});
  HandlerSwap count(31021, {.integer = [](int32_t, ScriptValue*) { return -4; }});
  // Counted after the handlers are in place and before the first call, so the comparison covers
  // only the blocks that the calls below make.
  size_t blocks = pmem_live_blocks();
  ScriptValue out;
  for (const std::string& text : {std::string("short"), std::string(""), std::string(300, 'y')}) {
    g_text = text;
    ev_sfunc_call(0, 31019, 0, nullptr, &out);
    EXPECT_EQ(out.type, EVAL_TYPE_STRING);
    EXPECT_EQ(ev_sfunc_text_of(out), text);
    // Up to 8 bytes with the closing zero fit inside the value: "short" needs 6 and stays inline,
    // while 300 letters need 301 and keep a block. Seven characters is therefore the longest
    // inline text.
    EXPECT_EQ(out.u.string.kind, text.size() + 1 > 8 ? EVAL_KIND_BLOCK : EVAL_KIND_INLINE) << text.size();
    eval_free_value(&out);
  }
  EXPECT_EQ(pmem_live_blocks(), blocks) << "short texts give their block back";
  ev_sfunc_call(0, 31011, 0, nullptr, &out);
  EXPECT_EQ(out.type, EVAL_TYPE_REAL);
  EXPECT_EQ(out.u.real, 1.5);
  ev_sfunc_call(0, 31021, 0, nullptr, &out);
  EXPECT_EQ(out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(out.u.integer, -4);
}

TEST(EvSfuncCallTest, HandlersNotYetBuiltAnswerTheirEmptyValue) {
  const struct {
    FunctionId id;
    int16_t type;
  } cases[] = {{31063, EVAL_TYPE_INTEGER}, {31139, EVAL_TYPE_STRING}, {31015, EVAL_TYPE_INTEGER}};
  for (const auto& c : cases) {
    Args args;
    // The argument is not 0, so a handler that merely passed it through would be noticed.
    args.integer(-3);
    ScriptValue out;
    ev_sfunc_call(0, c.id, 1, args.values.data(), &out);
    EXPECT_EQ(out.type, c.type) << c.id;
    if (out.type == EVAL_TYPE_STRING) {
      EXPECT_EQ(ev_sfunc_text_of(out), "") << c.id;
    } else if (out.type == EVAL_TYPE_INTEGER) {
      EXPECT_EQ(out.u.integer, 0) << c.id;
    } else {
      EXPECT_EQ(out.u.real, 0.0) << c.id;
    }
  }
}

TEST(EvSfuncCallTest, TheCallingIconIsKnownOnlyDuringTheCall) {
  HandlerSwap swap(31051, {.integer = seeing_integer});
  EXPECT_EQ(ev_sfunc_get_calling_icon(), 0u);
  ScriptValue out;
  ev_sfunc_call(0x10042, 31051, 0, nullptr, &out);
  EXPECT_EQ(g_seen.icon, 0x10042u);
  EXPECT_EQ(ev_sfunc_get_calling_icon(), 0u);

  // A handler that calls another function gets its own icon back afterwards.
  static NodeId g_after = 0;
  HandlerSwap outer(31112, {.integer = [](int32_t, ScriptValue*) {
                      ScriptValue inner;
                      ev_sfunc_call(0x10007, 31051, 0, nullptr, &inner);
                      g_after = ev_sfunc_get_calling_icon();
                      return 0;
                    }});
  // The outer call sets 0x10005 and the inner one 0x10007. After the inner call the outer icon
  // must be back, so each call has to restore the previous icon instead of clearing it. Clearing
  // would leave 0 in g_after.
  ev_sfunc_call(0x10005, 31112, 0, nullptr, &out);
  EXPECT_EQ(g_seen.icon, 0x10007u);
  EXPECT_EQ(g_after, 0x10005u);
  EXPECT_EQ(ev_sfunc_get_calling_icon(), 0u);
}

// The return value is 0 whether or not a function ran, so it cannot tell the two cases apart. The
// 123 put in beforehand does: it survives for ids 5 and 31245 and is replaced by 77 for a real
// entry.
TEST(EvSfuncCallTest, CheckedCallsOnlyReachTheTable) {
  HandlerSwap swap(31051, {.integer = seeing_integer});
  ScriptValue out;
  eval_make_integer(123, &out);
  EXPECT_EQ(ev_sfunc_call_checked(0, 5, 0, nullptr, &out), 0);
  EXPECT_EQ(ev_sfunc_call_checked(0, 31245, 0, nullptr, &out), 0);
  EXPECT_EQ(out.u.integer, 123) << "ids outside the table leave the value alone";
  EXPECT_EQ(ev_sfunc_call_checked(0, 31051, 0, nullptr, &out), 0);
  EXPECT_EQ(out.u.integer, 77);
}

// Reading stops at the first character that does not fit, so "3,5" gives 3 and "abc" gives 0. Only
// 99 characters count: a 1 with 120 zeros is cut to a 1 with 98 zeros, which is 1e98, and the 1
// behind 400 zeros is not reached.
TEST(EvstubTest, RealLiteralsAreReadWithAPoint) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"3.5", 3.5},         {"  -2.25", -2.25},      {"+7", 7.0},          {"1234567890", 1234567890.0},
      {".5", 0.5},          {"3,5", 3.0},            {"abc", 0.0},         {"", 0.0},
      {"2.5e2", 250.0},     {"4.", 4.0},             {"1" + std::string(120, '0'), 1e98},
      {"0." + std::string(400, '0') + "1", 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(evstub_text_to_real(c.text.c_str()), c.value) << c.text;
  // A short literal can still overflow through its exponent and becomes infinite. The 321 nines
  // below would overflow too if read whole, but 99 of them come to about 1e99, which a double
  // holds.
  EXPECT_TRUE(std::isinf(evstub_text_to_real("1e999")));
  EXPECT_TRUE(std::isinf(evstub_text_to_real(("9" + std::string(320, '9')).c_str())) == false)
      << "only 99 characters are read";
  EXPECT_EQ(evstub_text_to_real(nullptr), 0.0);
  EXPECT_EQ(evstub_unsupported(0, nullptr), 0);
}

}  // namespace

namespace {

// The answer 4242 identifies this handler when a call reaches it after registration.
int32_t ev_sfunc_registered_integer(int32_t, ScriptValue*) { return 4242; }
MemHandle ev_sfunc_registered_text(int32_t, ScriptValue*) { return 0; }

// The handler that entry id holds now, as its integer member.
SysFuncIntegerHandler ev_sfunc_integer_handler_of(FunctionId id) { return ev_sfunc_get_record(id)->handler.integer; }

TEST(EvSfuncRegisterTest, RowsThatDisagreeWithTheTableAreRefusedWhole) {
  // Entry 31041 (ZoomRect) is an integer function of signature "LL".
  const SysFuncIntegerHandler before = ev_sfunc_integer_handler_of(31041);
  const SysFuncRow good = sfunc_integer_row(31041, "LL", ev_sfunc_registered_integer);
  // Each bad row goes wrong in one respect, so the error code shows which check caught it.
  // Signatures are compared with letter case, because "Ll" would make the second argument
  // optional. A null signature is refused, not read.
  const struct {
    const char* what;
    SysFuncRow bad;
    ErrorCode refused;
  } cases[] = {
      {"an id below the table", sfunc_integer_row(30999, "LL", ev_sfunc_registered_integer), SFUNC_REFUSED_ID},
      {"an id above the table", sfunc_integer_row(31196, "", ev_sfunc_registered_integer), SFUNC_REFUSED_ID},
      {"another result form", sfunc_text_row(31041, "LL", ev_sfunc_registered_text), SFUNC_REFUSED_FORM},
      {"a shorter signature", sfunc_integer_row(31041, "L", ev_sfunc_registered_integer), SFUNC_REFUSED_SIGNATURE},
      {"a signature in other case", sfunc_integer_row(31041, "Ll", ev_sfunc_registered_integer),
       SFUNC_REFUSED_SIGNATURE},
      {"no signature", sfunc_integer_row(31041, nullptr, ev_sfunc_registered_integer), SFUNC_REFUSED_SIGNATURE},
      {"no handler", sfunc_integer_row(31041, "LL", nullptr), SFUNC_REFUSED_HANDLER},
  };
  for (const auto& c : cases) {
    // The good row comes first on purpose. If rows were stored while being checked, it would
    // already be in the table when the bad one is found, so the whole family has to be checked
    // before the first handler is replaced.
    const SysFuncRow rows[] = {good, c.bad};
    EXPECT_EQ(ev_sfunc_register_family(rows, 2), c.refused) << c.what;
    EXPECT_EQ(ev_sfunc_integer_handler_of(31041), before) << c.what << ": the good row before it was not taken";
  }
}

TEST(EvSfuncRegisterTest, AgreeingRowsAnswerTheirCalls) {
  // Swapping in the handler the entry already has changes nothing now, but it saves that handler,
  // so the registration below is undone when the test ends.
  HandlerSwap kept(31041, ev_sfunc_get_record(31041)->handler);
  const SysFuncRow rows[] = {sfunc_integer_row(31041, "LL", ev_sfunc_registered_integer)};
  ASSERT_EQ(ev_sfunc_register_family(rows, 1), 0);
  // The entry already holds the registered handler at this point, and that must not count as a
  // conflict.
  ASSERT_EQ(ev_sfunc_register_family(rows, 1), 0) << "registering again changes nothing";
  ScriptValue args[2];
  eval_make_integer(1, &args[0]);
  eval_make_integer(2, &args[1]);
  ScriptValue out;
  ev_sfunc_call(0, 31041, 2, args, &out);
  EXPECT_EQ(out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(out.u.integer, 4242);
}

}  // namespace
