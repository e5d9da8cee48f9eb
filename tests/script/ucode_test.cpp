// User-code functions: the tables of a file (define, delete with reuse,
// lookups, copies), the declarations read from a library of the tests' own
// without loading it, the ".U32" twin of a ".UCD" file, calls through the
// declared argument and result kinds, the checks on returned texts, and
// alert 115 with its suppression.
#include "script/ucode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/rmtest_util.h"
#include "core/str.h"
#include "engine/exvar.h"
#include "model/node.h"
#include "platform/pdll.h"
#include "platform/pmodal.h"

namespace {

namespace stdfs = std::filesystem;

// The copy is made between lock and unlock, so the string does not depend on the value afterwards.
// Freeing the value is left to the caller.
std::string ucode_text_of(const ScriptValue& value) {
  std::string text = exvar_lock_value_text(&value);
  exvar_unlock_value_text(&value);
  return text;
}

// Gives the text shown by the most recent modal question. The two placeholder texts let a failed
// comparison tell whether no question was asked at all or the question had no text control.
std::string alert_text() {
  const PModalQuestion* q = pmodal_last_question();
  if (!q) return "<none>";
  for (const PModalControl& c : q->controls) {
    if (c.id == MESSAGE_TEXT_CONTROL) return c.text;
  }
  return "<no text>";
}

// Opens two piece files, numbered 1 and 2, so that tests can check that functions belong to one
// file and can be copied to another. The helpers place copies of the test library in the test's
// own folder and declare functions that point to them.
class UcodeTest : public rmtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The table of files has to exist before a file can be opened in it; TearDown closes the files
    // first and frees the table after them.
    ASSERT_EQ(ndworld_alloc_table(), 1);
    rmtest::Spec piece(path("piece.kv3"));
    ASSERT_EQ(ndworld_open_file(1, piece, version_stamp_handler, VERSION_KIND_PIECE), 0);
    rmtest::Spec other(path("other.kv3"));
    ASSERT_EQ(ndworld_open_file(2, other, version_stamp_handler, VERSION_KIND_PIECE), 0);
    // Suppression is a global switch. Left on by an earlier test, it would silence the alerts that
    // the tests here wait for.
    ucode_reset_error_suppression();
    // The count of loaded modules before the test body runs, which TearDown compares with the
    // count at the end.
    live_ = pdll_live_modules();
  }
  void TearDown() override {
    // Libraries stay loaded between calls, so they have to be unloaded before the count is
    // compared, or each one in use would look like a leak.
    ucode_unload_all();
    EXPECT_EQ(pdll_live_modules(), live_) << "every library loaded was freed";
    ndworld_close_file(1);
    ndworld_close_file(2);
    ndworld_free_table();
    StoreTest::TearDown();
  }

  // A copy of the tests' library under that name in the test's folder; its
  // Windows-form path.
  std::string library(const std::string& name) {
    // Overwriting lets a test ask for the same name again without an error from the copy.
    stdfs::copy_file(KORVANA_TEST_UCD, path(name), stdfs::copy_options::overwrite_existing);
    return windows(name);
  }
  std::string windows(const std::string& name) const { return ppath_from_host(path(name).string()); }

  // Both the spec and the list are freed here after use, so neither call takes them over and the
  // function keeps its location independently of them.
  void set_library(int32_t world, FunctionId id, const std::string& windows_path) {
    FileSpecList* list = fspglue_new_spec_list();
    SpecRoot* spec = nullptr;
    ASSERT_EQ(fspglue_new_spec_from_path(windows_path.c_str(), &spec), 0);
    ASSERT_EQ(fspglue_spec_list_set_primary(list, spec), 0);
    EXPECT_EQ(ucode_set_function_dll(world, id, list), 0);
    fspglue_free_spec(spec);
    fspglue_free_spec_list(list);
  }

  // Declares a function of the library in the piece.
  FunctionId declare(const char* name, const std::string& windows_path, int32_t world = 1) {
    // The id 0 means that the definition was refused. EXPECT is used because ASSERT cannot return
    // from a function that gives back a value.
    FunctionId id = ucode_define_function(0, world, name);
    EXPECT_NE(id, 0) << name;
    set_library(world, id, windows_path);
    return id;
  }

  std::string types(FunctionId id, int32_t world = 1) {
    char out[UCODE_TYPES_SIZE];
    ErrorCode error = ucode_get_types(world, id, out, UCODE_TYPES_SIZE);
    return error ? "<error " + std::to_string(error) + ">" : std::string(out);
  }

  // The buffer is not cleared beforehand, so this relies on ucode_get_function_name writing a
  // string even for a deleted id.
  std::string name_of(int32_t world, FunctionId id) {
    char name[UCODE_NAME_SIZE];
    ucode_get_function_name(world, id, name, sizeof name);
    return name;
  }

  size_t live_ = 0;
};

// The cases sit on the edges of the two ranges: ids 1 to 0x2FFF are class 1, ids 31000 to 31195
// are class 2, and everything tested outside them is 0.
TEST(UcodeClassTest, IdsOfUserAndSystemFunctions) {
  const struct {
    int32_t id, cls;
  } cases[] = {{0, 0}, {1, 1}, {0x2FFF, 1}, {0x3000, 0}, {30999, 0}, {31000, 2}, {31195, 2}, {31196, 0},
               {31245, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(ucode_get_function_class(c.id), c.cls) << c.id;
}

TEST(UcodeResourceTest, ResourceNamesMapToSymbols) {
  const struct {
    const char* resource;
    const char* symbol;
  } cases[] = {{"1", "DLL_HEADER_1"},           {"Sum", "DLL_HEADER_SUM"},
               {"SUMDECL", "DLL_HEADER_SUMDECL"}, {"Add Two", "DLL_HEADER_ADD_20TWO"},
               {"my_fn", "DLL_HEADER_MY__FN"},    {"a-b.c", "DLL_HEADER_A_2DB_2EC"},
               {"\xe9t\xe9", "DLL_HEADER__C9T_C9"}, {"", "DLL_HEADER_"}};
  // The name is put in upper case and its letters and digits are kept. An underscore is doubled,
  // and other characters become an underscore with two hex digits, so a space gives _20. Raising
  // the case comes first: the byte E9 turns into C9 and is then written as _C9.
  for (const auto& c : cases) EXPECT_EQ(ucode_resource_symbol(c.resource), c.symbol) << c.resource;
}

TEST_F(UcodeTest, DefiningDeletingAndFindingFunctions) {
  EXPECT_EQ(ucode_define_function(0, 1, "Sum"), 1);
  EXPECT_EQ(ucode_define_function(0, 1, "Twice"), 2);
  EXPECT_EQ(ucode_define_function(0, 1, "Third"), 3);
  EXPECT_EQ(ucode_find_function(1, "sum"), 1);
  EXPECT_EQ(ucode_find_function(1, "TWICE"), 2);
  EXPECT_EQ(ucode_find_function(2, "Sum"), 0) << "functions belong to their file";
  FunctionId id = -1;
  // 21 is the answer of the checked calls for a function that does not exist, while the plain
  // lookup gives 0.
  EXPECT_EQ(ucode_find_function_checked(1, "nothing", &id), 21);
  EXPECT_EQ(ucode_find_function_checked(1, "third", &id), 0);
  EXPECT_EQ(id, 3);

  EXPECT_EQ(ucode_delete_function(1, 2), 0);
  EXPECT_EQ(ucode_find_function(1, "Twice"), 0);
  EXPECT_EQ(ucode_find_function(1, "%"), 0) << "a deleted entry never matches";
  // The plain call gives an empty name for a deleted id, where the checked call below reports 21.
  EXPECT_EQ(name_of(1, 2), "");
  char name[UCODE_NAME_SIZE];
  EXPECT_EQ(ucode_get_name_checked(1, 2, name, sizeof name), 21);
  EXPECT_EQ(ucode_count_functions(1), 2);
  // Deleting 2 leaves a hole: two functions are counted but the highest id is still 3, because the
  // others keep their ids. A loop over the functions has to run to the highest id, not to the
  // count.
  EXPECT_EQ(ucode_highest_id(1), 3);
  EXPECT_EQ(ucode_define_function(0, 1, "Again"), 2) << "a deleted id is reused";
  EXPECT_EQ(ucode_delete_function(1, 2), 0);
  EXPECT_NE(ucode_delete_function(1, 2), 0) << "nothing left to delete";

  EXPECT_EQ(ucode_set_function_name(1, 3, "Renamed"), 0);
  EXPECT_EQ(ucode_find_function(1, "renamed"), 3);
  // These definitions are refused with 0: a name of 41 characters, an empty one, a lone percent
  // sign, and any name in file 9, which is not open.
  EXPECT_EQ(ucode_define_function(0, 1, std::string(41, 'n').c_str()), 0);
  EXPECT_EQ(ucode_define_function(0, 1, ""), 0);
  EXPECT_EQ(ucode_define_function(0, 1, "%"), 0);
  EXPECT_EQ(ucode_define_function(0, 9, "closed"), 0);

  std::vector<std::pair<FunctionId, std::string>> seen;
  // The callback is a plain function pointer, so the lambda can capture nothing and receives the
  // vector through the data pointer. It returns 1 to be given the next function. The deleted id 2
  // is passed over.
  ucode_for_each_function(
      1,
      [](FunctionId f, const char* n, void* data) {
        static_cast<std::vector<std::pair<FunctionId, std::string>>*>(data)->emplace_back(f, n);
        return 1;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::pair<FunctionId, std::string>>{{1, "Sum"}, {3, "Renamed"}}));
}

TEST_F(UcodeTest, IdsStayBelow0x3000) {
  // Naming an id that was not defined before creates the function there, which puts the highest id
  // at the limit in one step.
  ASSERT_EQ(ucode_set_function_name(1, 0x2FFF, "Last"), 0);
  EXPECT_EQ(ucode_highest_id(1), 0x2FFF);
  // The ids below 0x2FFF were never defined and are not offered. Only a deleted entry can be
  // reused, so definition fails here and works again once the last function is deleted.
  EXPECT_EQ(ucode_define_function(0, 1, "One more"), 0);
  EXPECT_NE(ucode_set_function_name(1, 0x3000, "Beyond"), 0);
  EXPECT_EQ(ucode_delete_function(1, 0x2FFF), 0);
  EXPECT_EQ(ucode_define_function(0, 1, "Reused"), 0x2FFF);
}

TEST_F(UcodeTest, TheIndexAndDeclarationsAreReadFromTheFile) {
  std::string lib = library("calc.u32");
  rmtest::Spec spec(path("calc.u32"));
  std::vector<std::pair<std::string, std::string>> index;
  ASSERT_EQ(ucode_read_index(spec, &index), 0);
  // Each pair is a script name and the name of the resource holding its declaration. The two can
  // differ, as in "Sum" and "SUMDECL", so a script name cannot stand in for the resource name.
  EXPECT_EQ(index, (std::vector<std::pair<std::string, std::string>>{{"Sum", "SUMDECL"},
                                                                      {"Twice", "Twice"},
                                                                      {"Upper", "upper decl"},
                                                                      {"Long Text", "LONGTEXT"},
                                                                      {"Open Text", "OPENTEXT"},
                                                                      {"No Text", "NOTEXT"},
                                                                      {"No Entry", "NOENTRY"},
                                                                      {"Bytes", "my_bytes"},
                                                                      {"Count", "COUNTER"},
                                                                      {"Broken", "BROKEN"},
                                                                      {"Loaded", "Loaded"}}))
      << "the empty line ends the index";
  UcodeDeclaration d;
  ASSERT_EQ(ucode_read_declaration(spec, "SumDecl", &d), 0) << "resource names ignore case";
  EXPECT_EQ(d.routine, "kv_sum");
  EXPECT_EQ(d.return_letter, 'I');
  EXPECT_EQ(d.arguments, "LL");
  EXPECT_EQ(d.description, "Sum(a, b) adds two integers.");
  // 42 is the error for a declaration that cannot be used; types() shows it as "<error 42>" in the
  // next test.
  EXPECT_EQ(ucode_read_declaration(spec, "BROKEN", &d), 42);
  EXPECT_NE(ucode_read_declaration(spec, "NOSUCH", &d), 0);
  // A function's code is not a declaration: only data objects are read.
  EXPECT_NE(ucode_read_declaration(spec, "kv_sum", &d), 0);
  EXPECT_FALSE(pdll_is_loaded(lib.c_str())) << "reading declarations loads nothing";

  // A file that is no library.
  rmtest::write_file(path("text.u32"), rmtest::Bytes(300, 'z'));
  rmtest::Spec text(path("text.u32"));
  EXPECT_NE(ucode_read_index(text, &index), 0);
  // The index still held the eleven pairs read above. A failed read has to empty it, so that old
  // entries are not taken for those of the new file.
  EXPECT_TRUE(index.empty());
}

TEST_F(UcodeTest, TypesAndDescriptionsComeFromTheDeclarationWithoutLoading) {
  std::string lib = library("calc.u32");
  FunctionId sum = declare("Sum", lib);
  FunctionId twice = declare("Twice", lib);
  FunctionId count = declare("count", lib);
  FunctionId bytes = declare("Bytes", lib);
  FunctionId broken = declare("Broken", lib);
  FunctionId absent = declare("Absent", lib);  // not in the index
  FunctionId unplaced = ucode_define_function(0, 1, "Unplaced");
  // The first letter is the result and is not counted. "UBCWUP" returns U and takes the five
  // arguments B, C, W, U and P. Kind 1 stands for the integer letters shown, kind 2 for F, and -1
  // marks the position after the last argument.
  const struct {
    FunctionId id;
    const char* types;
    int32_t count;
    std::vector<int32_t> kinds;
  } cases[] = {
      {sum, "ILL", 2, {1, 1, -1}},
      {twice, "DAF", 1, {2, -1}},  // a leading A is no argument
      {count, "LV", 0, {-1}},      // V: none
      {bytes, "UBCWUP", 5, {1, 1, 1, 1, 1, -1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(types(c.id), c.types) << c.id;
    int32_t n = -1;
    EXPECT_EQ(ucode_required_count(1, c.id, &n), 0) << c.id;
    EXPECT_EQ(n, c.count) << c.id;
    for (size_t i = 0; i < c.kinds.size(); ++i)
      EXPECT_EQ(ucode_argument_kind(1, c.id, static_cast<int32_t>(i)), c.kinds[i]) << c.id << " " << i;
  }
  // Three ways to have no usable declaration: one that cannot be read, a name that is not in the
  // library's index, and a function with no library set. All three have to give the same error.
  for (FunctionId id : {broken, absent, unplaced}) {
    EXPECT_EQ(types(id), "<error 42>") << id;
    // Starting from -1 shows that the count is really written as 0 on failure and not just left
    // alone.
    int32_t n = -1;
    EXPECT_EQ(ucode_required_count(1, id, &n), 42) << id;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ucode_argument_kind(1, id, 0), -1);
  }
  char resource[UCODE_NAME_SIZE];
  EXPECT_EQ(ucode_get_function_dll_name(1, sum, resource, sizeof resource), 0) << "none stored";
  // Nothing is stored for this function, so the name has to be found through the index of the
  // library, unlike in the call above, which reports only what is stored.
  ucode_get_resource_name(1, sum, resource, sizeof resource);
  EXPECT_STREQ(resource, "SUMDECL") << "looked up through the index";
  ucode_get_resource_name(1, count, resource, sizeof resource);
  EXPECT_STREQ(resource, "COUNTER") << "script names match the index ignoring case";

  MemHandle description = ucode_get_description(1, sum);
  ASSERT_NE(description, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(description)), "Sum(a, b) adds two integers.");
  pmem_free(description);
  EXPECT_EQ(ucode_get_description(1, bytes), 0u) << "an empty description is none";

  // What is stored wins over the library.
  EXPECT_EQ(ucode_set_function_types(1, sum, 'D', "DD"), 0);
  EXPECT_EQ(types(sum), "DDD");
  // "Absent" is not in the index, so its declaration could not be found by name. A stored resource
  // name leads straight to the declaration of Twice and its types "DAF".
  EXPECT_EQ(ucode_set_function_dll_name(1, absent, "TWICE"), 0);
  EXPECT_EQ(types(absent), "DAF");
  MemHandle text = str_to_hand("Mine.");
  EXPECT_EQ(ucode_set_function_description(1, sum, text), 0);
  // The block is freed before the description is read back, so the function must have kept a copy
  // of it.
  pmem_free(text);
  description = ucode_get_description(1, sum);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(description)), "Mine.");
  pmem_free(description);

  EXPECT_FALSE(pdll_is_loaded(lib.c_str()));
  EXPECT_EQ(pdll_live_modules(), live_) << "compiling never loads a library";
}

TEST_F(UcodeTest, AUcdFileThatIsMissingIsTakenFromItsU32Twin) {
  library("calc.u32");
  // Only calc.u32 exists in the folder; the function is declared with a .ucd path, so reading its
  // types and loading it both have to turn to the twin.
  FunctionId sum = declare("Sum", windows("calc.ucd"));
  EXPECT_EQ(types(sum), "ILL");
  EXPECT_NE(ucode_load_function_library(1, sum, 1), 0u);
  ScriptValue args[2];
  eval_make_integer(40, &args[0]);
  eval_make_integer(2, &args[1]);
  ScriptValue out;
  ucode_call_function(ndworld_node(1, 1), sum, 2, args, &out);
  EXPECT_EQ(out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(out.u.integer, 42);
}

// Adds to the base fixture a library copy and an icon to call from. The title of the icon, "Calc
// one", appears in the texts of some alerts.
class UcodeCallTest : public UcodeTest {
 protected:
  void SetUp() override {
    // The base has to run first: the icon is created in file 1, which it opens.
    UcodeTest::SetUp();
    lib_ = library("calc.u32");
    icon_ = node_create(1, 8, "Calc one", 0);
    ASSERT_NE(icon_, 0u);
  }

  // Calls the function with the arguments and gives the result.
  ScriptValue call(const char* name, std::vector<ScriptValue> args) {
    FunctionId id = ucode_find_function(1, name);
    if (!id) id = declare(name, lib_);
    ScriptValue out;
    ucode_call_function(icon_, id, static_cast<int32_t>(args.size()), args.data(), &out);
    for (ScriptValue& v : args) eval_free_value(&v);
    return out;
  }
  static ScriptValue integer(int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    return v;
  }
  static ScriptValue text(const char* s) {
    ScriptValue v;
    eval_make_string(&v, s);
    return v;
  }

  std::string lib_;
  NodeId icon_ = 0;
};

TEST_F(UcodeCallTest, ArgumentsAndResultsTakeTheDeclaredKinds) {
  ScriptValue out = call("Sum", {text("2"), integer(3)});
  EXPECT_EQ(out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(out.u.integer, 5) << "a text argument is converted to an integer";

  ScriptValue half;
  eval_make_real(1.25, &half);
  out = call("Twice", {half});
  EXPECT_EQ(out.type, EVAL_TYPE_REAL);
  EXPECT_EQ(out.u.real, 2.5);

  // Upper is called without the helper, which would free the argument. The test needs it
  // afterwards to check that the routine did not change the caller's text.
  std::vector<ScriptValue> args = {text("mixed Case text")};
  FunctionId upper = declare("Upper", lib_);
  ucode_call_function(icon_, upper, 1, args.data(), &out);
  EXPECT_EQ(out.type, EVAL_TYPE_STRING);
  EXPECT_EQ(ucode_text_of(out), "MIXED CASE TEXT");
  EXPECT_EQ(ucode_text_of(args[0]), "mixed Case text") << "the routine wrote into its own copy";
  eval_free_value(&out);
  eval_free_value(&args[0]);

  // B 300 -> 44, C -1 stays negative, W 70000 -> 4464, U 5, P -2.
  out = call("Bytes", {integer(300), integer(-1), integer(70000), integer(5), integer(-2)});
  // The shares add up to 44 + 1000 + 8928 + 15 + 7 = 9994. 300 loses 256 and 70000 loses 65536 by
  // being cut to one and two bytes, so an argument passed at the wrong width changes the sum.
  EXPECT_EQ(out.u.integer, 44 + 1000 + 4464 * 2 + 15 + 7);

  // A routine named by its resource name, called with no arguments; the
  // library stays loaded between calls.
  EXPECT_EQ(call("Count", {}).u.integer, 1);
  EXPECT_EQ(call("Count", {}).u.integer, 2);
  EXPECT_TRUE(pdll_is_loaded(lib_.c_str()));
  EXPECT_EQ(call("Loaded", {}).u.integer, 1) << "the library's initialisation ran once it was loaded";
  ucode_unload_all();
  EXPECT_FALSE(pdll_is_loaded(lib_.c_str()));
  EXPECT_EQ(call("Count", {}).u.integer, 1) << "loaded afresh";
}

TEST_F(UcodeCallTest, ReturnedTextsAreNeverReadPastTheirEnd) {
  // The answer has to be queued before the call, because the alert comes up and is answered while
  // the call is still running.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  ScriptValue out = call("Long Text", {});
  EXPECT_EQ(alert_text(), "String returned from user code function Long Text is too long. It will be truncated to "
                          "30000 bytes.");
  EXPECT_EQ(ucode_text_of(out), std::string(30000, 'x'));
  eval_free_value(&out);

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  out = call("Open Text", {});
  EXPECT_EQ(alert_text(), "String returned from user code function Open Text is not zero-terminated. It will be "
                          "truncated.");
  EXPECT_EQ(ucode_text_of(out), "abcd");

  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  out = call("No Text", {});
  EXPECT_EQ(alert_text(), "Invalid or discarded handle returned from user code function No Text. Result ignored.");
  // An ignored result is still a string value, only an empty one, so a caller can treat it like
  // any other text.
  EXPECT_EQ(out.type, EVAL_TYPE_STRING);
  EXPECT_EQ(ucode_text_of(out), "");
  // No answer is left over, so each of the three calls did show its alert and use up the answer
  // queued for it.
  EXPECT_EQ(pmodal_script_pending(), 0u);
}

TEST_F(UcodeCallTest, FailuresShowAlert115AndGiveTheEmptyValue) {
  // The table below is not const: the argument arrays are passed on as writable pointers, and
  // their values are freed after each case.
  struct Case {
    const char* name;
    std::string location;  // "" keeps none
    std::vector<ScriptValue> args;
    std::string alert;
  };
  rmtest::write_file(path("text.u32"), rmtest::Bytes(300, 'z'));
  Case cases[] = {
      {"Sum", windows("gone.u32"), {integer(1), integer(2)},
       "Unable to locate a component needed by this file (gone.u32). The file may not run correctly."},
      {"Sum", "", {integer(1), integer(2)},
       "Unable to execute a user code function in icon \"Calc one\". It may have been deleted. Try reloading the "
       "function."},
      {"Sum", lib_, {integer(1)},
       "Unable to execute a user code function in icon \"Calc one\". The number of parameters in the function "
       "definition differ from the number passed to the function. Open the icon and correct the function call."},
      {"No Entry", lib_, {}, "Unable to execute a user code function. There is no entry point named \"kv_not_there\" in the DLL."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.alert);
    // The function is defined here and not through the helper, because the helper always sets the
    // library, while the second case needs a function without one.
    FunctionId id = ucode_define_function(0, 1, c.name);
    if (!c.location.empty()) set_library(1, id, c.location);
    // With no library there is no declaration to read. Storing the types makes them known, so the
    // call gets as far as the missing library and fails there.
    if (c.location.empty()) ucode_set_function_types(1, id, 'I', "LL");
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    ScriptValue out;
    ucode_call_function(icon_, id, static_cast<int32_t>(c.args.size()), c.args.data(), &out);
    EXPECT_EQ(alert_text(), c.alert);
    // The result is an empty string even for Sum, which is declared to return an integer. A failed
    // call does not give a zero of the declared type.
    EXPECT_EQ(out.type, EVAL_TYPE_STRING);
    EXPECT_EQ(ucode_text_of(out), "");
    for (ScriptValue& v : c.args) eval_free_value(&v);
    // Deleting the entry lets the next case with the same name begin with a new function that has
    // no library or types left from this one.
    ucode_delete_function(1, id);
  }
  // A file that is not a library of this system.
  FunctionId id = declare("Sum", windows("text.u32"));
  // The types are stored because text.u32 holds no declaration that could be read.
  ucode_set_function_types(1, id, 'I', "V");
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  EXPECT_EQ(ucode_load_function_library(1, id, 1), 0u);
  // The number of bits follows the build that runs the test: a pointer of 8 bytes gives 64.
  EXPECT_EQ(alert_text(), "This file is not loadable as a native " + std::to_string(8 * sizeof(void*)) +
                              " bit dll on this platform (text.u32).");
  EXPECT_EQ(ucode_load_function_library(1, id, 0), 0u) << "quietly without report";
  EXPECT_EQ(pmodal_script_pending(), 0u);
}

TEST_F(UcodeCallTest, TheSecondButtonSuppressesFurtherAlertsUntilReset) {
  FunctionId id = declare("Sum", windows("gone.u32"));
  ucode_set_function_types(1, id, 'I', "V");
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Don't Show Further Errors");
  EXPECT_EQ(ucode_load_function_library(1, id, 1), 0u);
  size_t asked = pmodal_question_count();
  // No answer is queued for this second failure. It still returns 0, but the count of questions
  // below shows that the user was not asked again.
  EXPECT_EQ(ucode_load_function_library(1, id, 1), 0u);
  // The call returns 1 while alerts are suppressed, just as it does after the reset when the alert
  // appears, so the result does not tell whether anything was shown.
  EXPECT_EQ(ucode_alert(UCODE_MSG_ERROR, 5), 1);
  EXPECT_EQ(pmodal_question_count(), asked) << "no alert while suppressed";
  ucode_reset_error_suppression();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  EXPECT_EQ(ucode_alert(UCODE_MSG_ERROR, 5), 1);
  // The reset brings alerts back, and exactly one more question is asked.
  EXPECT_EQ(pmodal_question_count(), asked + 1);
  EXPECT_EQ(alert_text(), "Unable to execute a user code function. [Error code 5.]");
}

// A block without an end is cut by writing a zero into it: 10 open bytes leave 9 characters. At
// 30001 bytes the zero goes to position 30000 and 30000 characters remain, and that size already
// counts as too long, not just as unterminated.
TEST_F(UcodeTest, CheckingReturnedTextBlocks) {
  const struct {
    std::string name;
    size_t size;
    bool terminated;
    std::string alert;  // "" none
    size_t length;
  } cases[] = {
      {"terminated", 100, true, "", 99},
      {"short and open", 10, false, "String returned from user code function f is not zero-terminated. It will be truncated.", 9},
      {"long and open", 40000, false,
       "String returned from user code function f is too long. It will be truncated to 30000 bytes.", 30000},
      {"exactly 30001", 30001, false,
       "String returned from user code function f is too long. It will be truncated to 30000 bytes.", 30000},
  };
  for (const auto& c : cases) {
    MemHandle block = pmem_alloc(c.size, PMEM_MOVABLE);
    std::memset(pmem_address(block), 'q', c.size);
    if (c.terminated) static_cast<char*>(pmem_address(block))[c.size - 1] = 0;
    // The block starts as discardable so that the check below can show the mark being removed. A
    // text about to be used must not vanish when memory is short.
    pmem_set_discardable(block, true);
    size_t asked = pmodal_question_count();
    if (!c.alert.empty()) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    // The same handle comes back, so the text is cut in place and the caller goes on owning a
    // single block.
    EXPECT_EQ(ucode_check_returned_text(block, "f"), block) << c.name;
    EXPECT_EQ(pmodal_question_count(), asked + (c.alert.empty() ? 0 : 1)) << c.name;
    if (!c.alert.empty()) {
      EXPECT_EQ(alert_text(), c.alert) << c.name;
    }
    EXPECT_FALSE(pmem_is_discardable(block)) << c.name;
    // strlen stops only at a zero, so for the open blocks this depends on the end having been
    // written by the call.
    EXPECT_EQ(std::strlen(static_cast<const char*>(pmem_address(block))), c.length) << c.name;
    pmem_free(block);
  }
  MemHandle discarded = pmem_alloc(50, PMEM_MOVABLE);
  pmem_set_discardable(discarded, true);
  ASSERT_TRUE(pmem_discard(discarded));
  // A discarded block still counts as live, because its handle exists. The count is taken now so
  // that the last check can see the handle go.
  size_t blocks = pmem_live_blocks();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
  // The caller gets 0 and must not free the handle it passed in, because the call has already done
  // so.
  EXPECT_EQ(ucode_check_returned_text(discarded, "g"), 0u);
  EXPECT_EQ(alert_text(), "Invalid or discarded handle returned from user code function g. Result ignored.");
  EXPECT_EQ(pmem_live_blocks(), blocks - 1) << "the discarded block is freed";
}

TEST_F(UcodeTest, CopyingComparingAndFindingByLibrary) {
  std::string lib = library("calc.u32");
  FunctionId sum = declare("Sum", lib);
  ucode_set_function_types(1, sum, 'I', "LL");
  MemHandle text = str_to_hand("Adds.");
  ucode_set_function_description(1, sum, text);
  pmem_free(text);

  FunctionId copy = 0;
  ASSERT_EQ(ucode_copy_function(1, sum, 2, &copy, 0), 0);
  // File 2 had no functions, so the copy gets the first id there; ids are not carried over from
  // the source.
  EXPECT_EQ(copy, 1);
  EXPECT_EQ(name_of(2, copy), "Sum");
  EXPECT_EQ(types(copy, 2), "ILL");
  MemHandle description = ucode_get_description(2, copy);
  ASSERT_NE(description, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(description)), "Adds.");
  pmem_free(description);
  EXPECT_FALSE(ucode_functions_differ(1, sum, 2, copy));

  // The destination's function of that name is taken as it is...
  ucode_set_function_types(2, copy, 'D', "");
  EXPECT_TRUE(ucode_functions_differ(1, sum, 2, copy));
  FunctionId again = 0;
  ASSERT_EQ(ucode_copy_function(1, sum, 2, &again, 0), 0);
  EXPECT_EQ(again, copy);
  EXPECT_EQ(types(copy, 2), "D");
  // ...unless reuse is asked.
  ASSERT_EQ(ucode_copy_function(1, sum, 2, &again, 1), 0);
  EXPECT_EQ(types(copy, 2), "ILL");
  EXPECT_FALSE(ucode_functions_differ(1, sum, 2, copy));

  ucode_set_function_dll_name(2, copy, "SUMDECL");
  EXPECT_TRUE(ucode_functions_differ(1, sum, 2, copy)) << "resource names differ";
  // Null takes the stored resource name away again, so that the comparisons below depend on the
  // library paths alone.
  ucode_set_function_dll_name(2, copy, nullptr);
  // other.u32 has the same contents as calc.u32, yet the functions differ: the paths are compared,
  // not the files behind them.
  library("other.u32");
  set_library(2, copy, windows("other.u32"));
  EXPECT_TRUE(ucode_functions_differ(1, sum, 2, copy)) << "library files differ";
  set_library(2, copy, windows("CALC.U32"));
  EXPECT_FALSE(ucode_functions_differ(1, sum, 2, copy)) << "paths compare ignoring case";
  // Names are compared without regard to case, so "SUM" still equals "Sum", while "Sum2" does not.
  ucode_set_function_name(2, copy, "SUM");
  EXPECT_FALSE(ucode_functions_differ(1, sum, 2, copy));
  ucode_set_function_name(2, copy, "Sum2");
  EXPECT_TRUE(ucode_functions_differ(1, sum, 2, copy));

  FunctionId twice = declare("Twice", lib);
  rmtest::Spec calc(path("calc.u32"));
  rmtest::Spec other(path("other.u32"));
  // No resource name is stored for this function, so the match has to come from the index of the
  // library, where "Sum" leads to "SUMDECL". The case of the name asked for does not matter.
  EXPECT_EQ(ucode_find_by_library(1, "sumdecl", calc), sum);
  EXPECT_EQ(ucode_find_by_library(1, "Twice", calc), twice);
  // The resource exists in other.u32 as well, but no function of file 1 is located there, and the
  // library has to match too.
  EXPECT_EQ(ucode_find_by_library(1, "SUMDECL", other), 0);
  EXPECT_EQ(ucode_find_by_library(1, "NOSUCH", calc), 0);
}

TEST_F(UcodeTest, DeletingBlanksEverythingAndFreesTheLibrary) {
  std::string lib = library("calc.u32");
  FunctionId sum = declare("Sum", lib);
  ucode_set_function_dll_name(1, sum, "SUMDECL");
  ucode_set_function_types(1, sum, 'I', "LL");
  // The library is loaded first, so that the check after the deletion shows it being freed and not
  // merely never loaded.
  ASSERT_NE(ucode_load_function_library(1, sum, 1), 0u);
  EXPECT_TRUE(pdll_is_loaded(lib.c_str()));
  EXPECT_EQ(ucode_delete_function(1, sum), 0);
  EXPECT_FALSE(pdll_is_loaded(lib.c_str()));
  for (int32_t slot : {UCODE_SLOT_RESOURCES, UCODE_SLOT_TYPES, UCODE_SLOT_DESCRIPTIONS, UCODE_SLOT_LIBRARIES}) {
    uint16_t number = ndworld_get_slot(1, slot);
    // A slot number of 0 means that the file has no such table. Otherwise the table stays, and the
    // item of the deleted function in it has to be empty.
    EXPECT_TRUE(number == 0 || fg_get_size(rmfmt_key(1, number), static_cast<uint16_t>(sum)) == 0) << slot;
  }
  FileSpecList* list = ucode_get_function_dll(1, sum);
  // A deleted function still gives a list, which the caller has to free, but its location is
  // empty. Code using the list has to check the resolved spec for null and not only the list.
  ASSERT_NE(list, nullptr);
  SpecRoot* spec = ucode_resolve_dll_spec(1, sum, list);
  EXPECT_EQ(spec, nullptr) << "an empty location names no file";
  fspglue_free_spec_list(list);
}

}  // namespace
