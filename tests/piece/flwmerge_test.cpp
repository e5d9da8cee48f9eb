// Library content merged into a packaged piece: variables mapped by name or
// created with their names and initial values, functions added with their
// four table entries, cursors copied and styles imported with them, the
// Navigate icons of styles followed, and failures that leave the maps
// describing only what was merged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../text/edpack_util.h"
#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/mem32.h"
#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/ndtest_util.h"
#include "core/record.h"
#include "core/resed.h"
#include "graphics/curs.h"
#include "graphics/txtstyle.h"
#include "model/node.h"
#include "model/ref.h"
#include "piece/flwopt.h"
#include "platform/pmodal.h"
#include "script/ev_scan.h"
#include "script/eval.h"
#include "script/ucode.h"
#include "script/var.h"
#include "shell/open.h"

namespace {

// World numbers of the four files each test opens. The piece supplies the names and ids that
// already exist, the two libraries supply the content to merge, and the target is the packaged
// file that receives tables, cursors and styles. The same four numbers are closed again in
// TearDown, so a fifth world has to be added in both places.
constexpr int32_t kFlwmergePiece = 1;
constexpr int32_t kFlwmergeLibrary = 2;
constexpr int32_t kFlwmergeTarget = 3;
constexpr int32_t kOtherLibrary = 4;
// Slot of the record holding initial values as a dense array: the value of id n sits at (n - 1) *
// EVAL_VALUE_SIZE, so the record is as long as the highest id demands.
constexpr int32_t kSlotInitialValues = 30;

// Fixture that gives each test four fresh files and empty maps. Its helpers build icons that refer
// to variables, functions or styles, and read the target's tables back as plain bytes, so that the
// checks do not depend on the merge code.
class FlwmergeTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Closing before opening drops settings that an earlier test may have left loaded.
    ini_close();
    ini_open();
    ASSERT_EQ(curs_init(), 0);
    pmodal_script_clear();
    ASSERT_EQ(create(kFlwmergePiece, "piece.kvp"), 0);
    ASSERT_EQ(create(kFlwmergeLibrary, "library.kvl", VERSION_KIND_LIBRARY), 0);
    ASSERT_EQ(create(kFlwmergeTarget, "packaged.kvp"), 0);
    ASSERT_EQ(create(kOtherLibrary, "other.kvl", VERSION_KIND_LIBRARY), 0);
  }
  void TearDown() override {
    // The maps own memory blocks, so they go first. Switching off allocation failure next lets the
    // rest of the teardown, and the next test, allocate normally even if a test ended with a
    // failure still armed.
    flwopt_release_maps(&maps_);
    pmem_fail_after(-1);
    for (int32_t world : {kFlwmergePiece, kFlwmergeLibrary, kFlwmergeTarget, kOtherLibrary}) ndworld_close_file(world);
    curs_shutdown();
    pmodal_script_clear();
    ini_close();
    *open_current_piece() = PieceRecord{};
    WorldTest::TearDown();
  }

  // A library icon under the library's icon 2.
  static NodeId library_icon(int32_t world, int32_t type) {
    NodeId icon = node_create(world, type, "", 0);
    EXPECT_NE(icon, 0u);
    EXPECT_EQ(node_link(icon, ndworld_node(world, NODE_LIBRARY_ROOT), 2), 1);
    return icon;
  }
  // Compiles the text for the icon as its attached calculation.
  static void calculate(NodeId icon, const char* text, uint16_t tag = 1001) {
    // The names in the text must already be defined in the icon's world, so tests call define or
    // declare first. The ASSERT lines leave only this helper on failure; the test itself carries
    // on.
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ASSERT_EQ(ev_scan_compile(icon, text, &block, &size, 0, '.', ',', &position, &length), 0) << text;
    ASSERT_EQ(ndgroup_set_prop_hand(icon, tag, block, static_cast<uint32_t>(size)), 0);
    // The compiled block still belongs to this helper after the property has been set.
    pmem_free(block);
    node_set_attr(icon, NODE_ATTR_HOLDS_REFERENCES, 1);
  }
  // Styled text of an Interaction naming the styles, one span each.
  static void styled_text(NodeId icon, const std::vector<int16_t>& styles) {
    edpacktest::Block text;
    text.spans.clear();
    // Span n carries n as its first field and the nth style as its third. Three styles give three
    // spans over the text "xxx", in the order passed, and that order decides which style the merge
    // meets first.
    for (size_t n = 0; n < styles.size(); ++n) text.spans.push_back({static_cast<int16_t>(n), 0, styles[n], 0});
    text.text = std::string(styles.size(), 'x');
    const edpacktest::Bytes bytes = text.bytes();
    ASSERT_EQ(ndgroup_set_prop(icon, 17, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    node_set_attr(icon, NODE_ATTR_HOLDS_REFERENCES, 1);
  }
  static VarId define(int32_t world, const char* name) {
    VarId id = var_define_variable(0, nullptr, static_cast<uint32_t>(world), name);
    EXPECT_NE(id, 0) << name;
    return id;
  }
  static void set_initial(int32_t world, VarId id, const char* text) {
    ScriptValue v;
    ASSERT_TRUE(eval_make_string(&v, text));
    ASSERT_EQ(var_set_initial_value(static_cast<uint32_t>(world), id, &v), 0);
    // The string value remains the caller's after it is stored, so it is freed here. The integer
    // overload below has nothing to free.
    eval_free_value(&v);
  }
  static void set_initial(int32_t world, VarId id, int32_t n) {
    ScriptValue v;
    eval_make_integer(n, &v);
    ASSERT_EQ(var_set_initial_value(static_cast<uint32_t>(world), id, &v), 0);
  }
  // Fills all four tables of a function: name, resource name, types and file list. The result type
  // is always 'L' and is stored ahead of the arguments, so arguments "LI" read back as "LLI".
  FunctionId declare(int32_t world, const char* name, const char* resource, const char* arguments) {
    FunctionId id = ucode_define_function(0, world, name);
    EXPECT_NE(id, 0) << name;
    EXPECT_EQ(ucode_set_function_dll_name(world, id, resource), 0);
    EXPECT_EQ(ucode_set_function_types(world, id, 'L', arguments), 0);
    FileSpecList* list = fspglue_new_spec_list();
    SpecRoot* spec = nullptr;
    EXPECT_EQ(fspglue_new_spec_from_path((std::string("C:\\tools\\") + name + ".u32").c_str(), &spec), 0);
    EXPECT_EQ(fspglue_spec_list_set_primary(list, spec), 0);
    EXPECT_EQ(ucode_set_function_dll(world, id, list), 0);
    // Both the spec and the list are still owned here once the function has its file, and both are
    // released.
    fspglue_free_spec(spec);
    fspglue_free_spec_list(list);
    return id;
  }
  static int32_t named_style(int32_t world, const char* name) {
    int32_t style = txtstyle_add_style(TXTSTYLE_KIND_NAMED, world);
    EXPECT_NE(style, 0);
    txtstyle_set_name(style, world, name);
    return style;
  }
  // A field of a target table (empty when absent).
  static std::vector<uint8_t> field(int32_t world, int32_t slot, uint16_t tag) {
    const uint16_t number = ndworld_get_slot(world, slot);
    // Slot number 0 means that the world has no such table, which reads as an empty field just
    // like a missing tag.
    if (!number) return {};
    RecordKey key = ndworld_key(world, number);
    std::vector<uint8_t> bytes(fg_get_size(key, tag));
    if (!bytes.empty()) fg_get_block(key, tag, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }
  static std::string text_field(int32_t world, int32_t slot, uint16_t tag) {
    std::vector<uint8_t> bytes = field(world, slot, tag);
    // Stops at the first zero byte, or takes the whole field when there is none; an absent field
    // gives an empty string.
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
  }
  static std::vector<uint8_t> record_bytes(int32_t world, int32_t slot) {
    const uint16_t number = ndworld_get_slot(world, slot);
    if (!number) return {};
    RecordKey key = ndworld_key(world, number);
    MemHandle block = record_load(key);
    if (!block) return {};
    const auto* p = static_cast<const uint8_t*>(pmem_address(block));
    // The bytes are copied out before the release, because the pointer is good only while the
    // record is held.
    std::vector<uint8_t> out(p, p + record_get_size(key));
    record_release(key, 0);
    return out;
  }
  const FlwoptVariableEntry* variable(int32_t world, VarId id) const {
    // World and id together form the key, since two libraries can use the same id for different
    // variables. The returned pointer goes into the vector in maps_, so it must not be kept across
    // another merge or a release.
    for (const FlwoptVariableEntry& e : maps_.variables)
      if (e.world == world && e.library_id == id) return &e;
    return nullptr;
  }
  const FlwoptIdEntry* function(int32_t world, FunctionId id) const {
    for (const FlwoptIdEntry& e : maps_.functions)
      if (e.world == world && e.library_id == id) return &e;
    return nullptr;
  }

  // Merge calls add to these maps and the write calls read them. Loops that merge repeatedly
  // release them after each round so that entries do not pile up.
  FlwoptMaps maps_;
};

// ---- variables -------------------------------------------------------------

TEST_F(FlwmergeTest, LibraryVariablesMapByNameOrAreCreatedWithTheirValues) {
  // The piece takes ids 1 and 2, which is why the first variable created by the merge is expected
  // at 3.
  const VarId score = define(kFlwmergePiece, "Score");
  const VarId note = define(kFlwmergePiece, "Note");
  set_initial(kFlwmergePiece, score, 7);
  set_initial(kFlwmergePiece, note, "a note kept in a record");
  const VarId their_score = define(kFlwmergeLibrary, "SCORE");
  const VarId fresh = define(kFlwmergeLibrary, "Fresh");
  const VarId plain = define(kFlwmergeLibrary, "Plain");
  const VarId gone = define(kFlwmergeLibrary, "Gone");
  set_initial(kFlwmergeLibrary, fresh, "a long library value");
  // Score already exists in the piece, so this 99 must not reach the target; the value checked
  // there is the piece's own 7.
  set_initial(kFlwmergeLibrary, their_score, 99);
  NodeId icon = library_icon(kFlwmergeLibrary, NODE_CALC);
  calculate(icon, "SCORE := Fresh + Plain + Gone");
  // Deleting after compiling leaves the calculation with a reference to an id that no longer has a
  // name. Such a reference gets an entry with new id 0, and nothing is created for it.
  ASSERT_EQ(var_delete_variable(0, nullptr, kFlwmergeLibrary, gone), 0);

  ASSERT_EQ(flwopt_merge_variables(kFlwmergePiece, {icon}, &maps_), 0);
  struct Case {
    const char* what;
    VarId library;
    int16_t new_id;
    int16_t created;
  } cases[] = {
      {"same name, other case", their_score, score, 0},
      {"new, with a value", fresh, 3, 1},
      {"new, without a value", plain, 4, 1},
      {"deleted: no name", gone, 0, 0},
  };
  for (const Case& c : cases) {
    const FlwoptVariableEntry* e = variable(kFlwmergeLibrary, c.library);
    ASSERT_NE(e, nullptr) << c.what;
    // The unary plus hands the macro a promoted copy instead of a reference to the entry's field.
    EXPECT_EQ(+e->new_id, c.new_id) << c.what;
    EXPECT_EQ(+e->created, c.created) << c.what;
    EXPECT_EQ(flwopt_map_library_ref(maps_, REF_VARIABLE, kFlwmergeLibrary, c.library), c.new_id) << c.what;
  }
  EXPECT_EQ(maps_.highest_variable, 4);
  // Three outcomes of a lookup are covered: an id in the map gives its new id, an unknown user id
  // such as 77 gives 0, and a system id such as 8200 comes back unchanged.
  EXPECT_EQ(flwopt_map_library_ref(maps_, REF_VARIABLE, kFlwmergeLibrary, 77), 0) << "not in the map";
  EXPECT_EQ(flwopt_map_library_ref(maps_, REF_VARIABLE, kFlwmergeLibrary, 8200), 8200) << "system variables stay";

  ASSERT_EQ(flwopt_write_variable_tables(kFlwmergePiece, kFlwmergeTarget, maps_), 0);
  EXPECT_EQ(text_field(kFlwmergeTarget, VAR_SLOT_NAMES, score), "Score");
  EXPECT_EQ(text_field(kFlwmergeTarget, VAR_SLOT_NAMES, note), "Note");
  EXPECT_EQ(text_field(kFlwmergeTarget, VAR_SLOT_NAMES, 3), "Fresh");
  EXPECT_EQ(text_field(kFlwmergeTarget, VAR_SLOT_NAMES, 4), "Plain");
  EXPECT_EQ(ndworld_get_slot(kFlwmergeTarget, VAR_SLOT_VALUES), 0) << "the sparse table is not written";
  const std::vector<uint8_t> values = record_bytes(kFlwmergeTarget, kSlotInitialValues);
  // Two variables of the piece and two created ones make four entries, including one for Plain,
  // which has no value.
  ASSERT_EQ(values.size(), 4 * EVAL_VALUE_SIZE);
  auto value_of = [&](int32_t id) {
    ScriptValue v;
    // Copied out rather than cast, because an offset in a byte vector promises no alignment for a
    // ScriptValue. Id 3, for example, starts at 2 * EVAL_VALUE_SIZE.
    std::memcpy(&v, values.data() + (id - 1) * EVAL_VALUE_SIZE, EVAL_VALUE_SIZE);
    return v;
  };
  ScriptValue v = value_of(score);
  EXPECT_EQ(v.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(v.u.integer, 7);
  // Strings kept in records of their own name new records of the packaged
  // file, as records of the piece.
  const struct {
    int32_t id;
    const char* text;
  } strings[] = {{note, "a note kept in a record"}, {3, "a long library value"}};
  for (const auto& s : strings) {
    v = value_of(s.id);
    ASSERT_EQ(v.type, EVAL_TYPE_STRING) << s.text;
    ASSERT_EQ(v.u.string.kind, EVAL_KIND_RECORD) << s.text;
    EXPECT_EQ(eval_string_world(&v), kFlwmergePiece) << s.text;
    // The value names the piece as its world, but its record number counts in the packaged file,
    // so the key is built with the target's world.
    RecordKey key = ndworld_key(kFlwmergeTarget, static_cast<uint16_t>(eval_string_record(&v)));
    MemHandle block = record_load(key);
    ASSERT_NE(block, 0u) << s.text;
    EXPECT_STREQ(static_cast<const char*>(pmem_address(block)), s.text);
    record_release(key, 0);
  }
  // Entry 4, for Plain, begins after three whole entries and runs to the end of the record.
  EXPECT_EQ(std::vector<uint8_t>(values.begin() + 3 * EVAL_VALUE_SIZE, values.end()),
            std::vector<uint8_t>(EVAL_VALUE_SIZE, 0))
      << "no initial value: zero-filled";
}

TEST_F(FlwmergeTest, TwoLibrariesShareOneNewVariableOfOneName) {
  NodeId first = library_icon(kFlwmergeLibrary, NODE_CALC);
  NodeId second = library_icon(kOtherLibrary, NODE_CALC);
  // The names differ only in case. The first library creates the variable as id 1; the second
  // finds that name among those just added and maps to the same id, with created left at 0.
  define(kFlwmergeLibrary, "Shared");
  define(kOtherLibrary, "shared");
  calculate(first, "Shared := 1");
  calculate(second, "shared := 2");
  ASSERT_EQ(flwopt_merge_variables(kFlwmergePiece, {first, second}, &maps_), 0);
  ASSERT_EQ(maps_.variables.size(), 2u);
  EXPECT_EQ(+maps_.variables[0].new_id, 1);
  EXPECT_EQ(+maps_.variables[1].new_id, 1);
  EXPECT_EQ(+maps_.variables[1].created, 0);
  EXPECT_EQ(maps_.highest_variable, 1);
}

TEST_F(FlwmergeTest, ANewVariableAboveTheLimitEndsTheMerge) {
  NodeId icon = library_icon(kFlwmergeLibrary, NODE_CALC);
  const VarId a = define(kFlwmergeLibrary, "FirstNew");
  const VarId b = define(kFlwmergeLibrary, "SecondNew");
  calculate(icon, "FirstNew := SecondNew");
  // Raising the highest id by hand leaves exactly one free id for two new names, without defining
  // variables up to the limit.
  maps_.highest_variable = VAR_MAX_USER - 1;
  EXPECT_EQ(flwopt_merge_variables(kFlwmergePiece, {icon}, &maps_), ERR_OUT_OF_MEMORY);
  // The first one met takes the last id; the second is left out.
  ASSERT_EQ(maps_.variables.size(), 1u);
  const FlwoptVariableEntry fitted = maps_.variables[0];
  // Either name may be the one that fitted, as the test does not fix the order in which the
  // references of a calculation are met.
  EXPECT_TRUE(fitted.library_id == a || fitted.library_id == b);
  EXPECT_EQ(+fitted.new_id, VAR_MAX_USER);
  EXPECT_EQ(maps_.highest_variable, VAR_MAX_USER);
}

// ---- functions -------------------------------------------------------------

TEST_F(FlwmergeTest, LibraryFunctionsAreAddedAboveThePiecesHighest) {
  const FunctionId sum = declare(kFlwmergePiece, "Sum", "SUM", "LL");
  declare(kFlwmergePiece, "Twice", "TWICE", "L");
  const FunctionId dropped = declare(kFlwmergePiece, "Dropped", "DROP", "L");
  // Deletion leaves id 3 taken: the first library function is added as 4, and the target keeps "%"
  // as the name at 3.
  ASSERT_EQ(ucode_delete_function(kFlwmergePiece, dropped), 0);
  const FunctionId their_sum = declare(kFlwmergeLibrary, "SUM", "SUM", "LL");
  const FunctionId alpha = declare(kFlwmergeLibrary, "Alpha", "ALPHA", "LI");
  const FunctionId beta = declare(kFlwmergeLibrary, "Beta", "BETADECL", "S");
  const FunctionId gone = declare(kFlwmergeLibrary, "Gone", "GONE", "L");
  const FunctionId other_alpha = declare(kOtherLibrary, "alpha", "ALPHA", "LI");
  NodeId icon = library_icon(kFlwmergeLibrary, NODE_CALC);
  calculate(icon, "SUM(1, 2) + Alpha(1, 2) + Beta(\"b\") + Gone(3)");
  // Deleted only once the calculation is compiled, so that the icon still refers to the function
  // and the merge meets an id without a name.
  ASSERT_EQ(ucode_delete_function(kFlwmergeLibrary, gone), 0);
  NodeId other = library_icon(kOtherLibrary, NODE_CALC);
  calculate(other, "alpha(1, 2)");
  // The library's own file entry, kept to compare byte for byte with what arrives in the target
  // under the new id 5.
  const std::vector<uint8_t> beta_file = field(kFlwmergeLibrary, UCODE_SLOT_LIBRARIES, beta);

  ASSERT_EQ(flwopt_merge_functions(kFlwmergePiece, {icon, other}, &maps_), 0);
  const struct {
    const char* what;
    int32_t world;
    FunctionId library;
    int16_t new_id;
  } cases[] = {
      {"same name", kFlwmergeLibrary, their_sum, sum},
      {"first added", kFlwmergeLibrary, alpha, 4},
      {"second added", kFlwmergeLibrary, beta, 5},
      {"deleted: no name", kFlwmergeLibrary, gone, 0},
      {"a name added before", kOtherLibrary, other_alpha, 4},
  };
  for (const auto& c : cases) {
    const FlwoptIdEntry* e = function(c.world, c.library);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(+e->new_id, c.new_id) << c.what;
    EXPECT_EQ(flwopt_map_library_ref(maps_, REF_FUNCTION, c.world, c.library), c.new_id) << c.what;
  }
  // The piece ends at 3, and Alpha and Beta add 4 and 5. The other library's alpha reuses 4, so it
  // does not raise the number.
  EXPECT_EQ(maps_.highest_function, 5);
  EXPECT_EQ(flwopt_map_library_ref(maps_, REF_FUNCTION, kFlwmergeLibrary, 31010), 31010) << "system functions stay";

  // This call takes the maps by pointer because it hands the table blocks over and clears their
  // handles, unlike the variable writer, which only reads the maps.
  ASSERT_EQ(flwopt_write_function_tables(kFlwmergeTarget, &maps_), 0);
  EXPECT_EQ(maps_.function_names, 0u) << "the tables passed to the store";
  EXPECT_EQ(text_field(kFlwmergeTarget, UCODE_SLOT_NAMES, sum), "Sum");
  EXPECT_EQ(text_field(kFlwmergeTarget, UCODE_SLOT_NAMES, dropped), "%");
  EXPECT_EQ(text_field(kFlwmergeTarget, UCODE_SLOT_NAMES, 4), "Alpha");
  EXPECT_EQ(text_field(kFlwmergeTarget, UCODE_SLOT_NAMES, 5), "Beta");
  EXPECT_EQ(text_field(kFlwmergeTarget, UCODE_SLOT_RESOURCES, 5), "BETADECL");
  EXPECT_EQ(text_field(kFlwmergeTarget, UCODE_SLOT_TYPES, 4), "LLI");
  EXPECT_EQ(text_field(kFlwmergeTarget, UCODE_SLOT_TYPES, 5), "LS");
  EXPECT_EQ(field(kFlwmergeTarget, UCODE_SLOT_LIBRARIES, 5), beta_file);
  // Without this check, two empty fields would compare equal and the line above would prove
  // nothing.
  EXPECT_FALSE(beta_file.empty());
}

TEST_F(FlwmergeTest, AFunctionIsAddedWholeOrNotAtAll) {
  declare(kFlwmergePiece, "Sum", "SUM", "LL");
  declare(kFlwmergeLibrary, "Alpha", "ALPHA", "LI");
  declare(kFlwmergeLibrary, "Beta", "BETA", "S");
  NodeId icon = library_icon(kFlwmergeLibrary, NODE_CALC);
  calculate(icon, "Alpha(1, 2) + Beta(\"b\")");
  // A first run fills the caches, so that block counts compare.
  ASSERT_EQ(flwopt_merge_functions(kFlwmergePiece, {icon}, &maps_), 0);
  flwopt_release_maps(&maps_);
  // The baseline is counted after the release, so any block that a later round leaves behind shows
  // up as a difference.
  const size_t blocks = pmem_live_blocks();
  bool failed = false;
  // Each round lets the failure strike one allocation later, so the merge is interrupted at a
  // different step each time. A round may also succeed; the checks below hold for both outcomes.
  for (int n = 0; n < 40; ++n) {
    pmem_fail_after(n);
    const ErrorCode error = flwopt_merge_functions(kFlwmergePiece, {icon}, &maps_);
    // Switched off before anything is checked, since the strings and assertions below allocate
    // too.
    pmem_fail_after(-1);
    failed = failed || error != 0;
    if (error == 0) {
      EXPECT_EQ(maps_.functions.size(), 2u) << n << ": success merged everything";
      EXPECT_EQ(maps_.highest_function, 3) << n;
    }
    // Every function in the map has all of its entries.
    for (const FlwoptIdEntry& e : maps_.functions) {
      // Id 1 is the piece's Sum. Alpha is met first in the calculation and takes 2, Beta takes 3,
      // so the id alone tells which name to expect.
      if (e.new_id <= 1) continue;
      const std::string name = e.new_id == 2 ? "Alpha" : "Beta";
      ASSERT_NE(maps_.function_names, 0u) << n;
      char stored[UCODE_NAME_SIZE] = {};
      {
        PmemLock lock(maps_.function_names);
        mgroup_get_string(lock.data(), static_cast<uint32_t>(pmem_size(maps_.function_names)),
                          static_cast<uint16_t>(e.new_id), stored, sizeof stored);
      }
      EXPECT_EQ(std::string(stored), name) << n;
      for (MemHandle table : {maps_.function_resources, maps_.function_types, maps_.function_files}) {
        ASSERT_NE(table, 0u) << n;
        PmemLock lock(table);
        // A length of 0 stands for a missing entry, so a function that has its name but lacks its
        // resource, types or file is caught here.
        EXPECT_NE(mgroup_value_length(lock.data(), static_cast<uint32_t>(pmem_size(table)),
                                      static_cast<uint16_t>(e.new_id)),
                  0)
            << n;
      }
      EXPECT_LE(+e.new_id, maps_.highest_function) << n;
    }
    // Starts at 1 for the piece's Sum. If Alpha was added and Beta failed, the highest id must be
    // 2; a 3 would mean that Beta's id was not given back.
    int32_t expected_highest = 1;
    for (const FlwoptIdEntry& e : maps_.functions) expected_highest = std::max<int32_t>(expected_highest, e.new_id);
    EXPECT_EQ(maps_.highest_function, expected_highest) << n << ": no id taken for a function not added";
    flwopt_release_maps(&maps_);
    // The count must return to the baseline after failed and successful rounds alike.
    EXPECT_EQ(pmem_live_blocks(), blocks) << n;
  }
  EXPECT_TRUE(failed) << "some allocation failed on the way";
  // The run works again afterwards.
  ASSERT_EQ(flwopt_merge_functions(kFlwmergePiece, {icon}, &maps_), 0);
  EXPECT_EQ(maps_.highest_function, 3);
}

TEST_F(FlwmergeTest, AVariableMergeSucceedsWholeOrFails) {
  define(kFlwmergePiece, "Score");
  define(kFlwmergeLibrary, "Score");
  const VarId fresh = define(kFlwmergeLibrary, "Fresh");
  set_initial(kFlwmergeLibrary, fresh, "a long library value");
  NodeId icon = library_icon(kFlwmergeLibrary, NODE_CALC);
  calculate(icon, "Score + Fresh");
  bool failed = false;
  for (int n = 0; n < 60; ++n) {
    pmem_fail_after(n);
    ErrorCode error = flwopt_merge_variables(kFlwmergePiece, {icon}, &maps_);
    // Writing runs under the same failure count as the merge, so later rounds can interrupt the
    // table writing as well.
    if (error == 0) error = flwopt_write_variable_tables(kFlwmergePiece, kFlwmergeTarget, maps_);
    pmem_fail_after(-1);
    failed = failed || error != 0;
    // New id 0 is the answer for references without a name. Both variables here have names, so a
    // failed allocation must show as an error and not as a 0 in the map.
    for (const FlwoptVariableEntry& e : maps_.variables) EXPECT_NE(+e.new_id, 0) << n << ": named variables map";
    if (error == 0) {
      ASSERT_EQ(maps_.variables.size(), 2u) << n;
      EXPECT_EQ(maps_.highest_variable, 2) << n;
      // The rounds share one target file, which may hold the tables of an earlier round, so its
      // contents are checked only after a success.
      EXPECT_EQ(text_field(kFlwmergeTarget, VAR_SLOT_NAMES, 2), "Fresh") << n;
      EXPECT_EQ(record_bytes(kFlwmergeTarget, kSlotInitialValues).size(), 2 * EVAL_VALUE_SIZE) << n;
    }
    flwopt_release_maps(&maps_);
  }
  EXPECT_TRUE(failed) << "some allocation failed on the way";
}

// ---- cursors and styles ----------------------------------------------------

// A 32 x 32 cursor whose planes carry the pattern byte.
MemHandle cursor_record(uint8_t pattern) {
  // Two planes at one bit per pixel: 32 * 32 / 8 is 128 bytes each, 256 in all.
  std::vector<uint8_t> planes(2 * 32 * 32 / 8, pattern);
  return curs_new_record(3, 4, 32, 32, 1, planes.data(), static_cast<int32_t>(planes.size()));
}

CursorRef add_cursor(int32_t world, uint8_t pattern) {
  MemHandle record = cursor_record(pattern);
  CursorRef ref = curs_add_cursor(world, record, static_cast<int32_t>(pmem_size(record)));
  // The block remains the caller's after the cursor is added, and its size has to be read before
  // this line.
  pmem_free(record);
  return ref;
}

TEST_F(FlwmergeTest, StylesAreImportedWithTheirCursors) {
  // The packaged piece already has a cursor and a Heading of its own.
  const CursorRef existing = add_cursor(kFlwmergeTarget, 0x11);
  ASSERT_EQ(existing.kind, CURS_CUSTOM);
  const int32_t heading = named_style(kFlwmergeTarget, "Heading");
  txtstyle_set_color(heading, kFlwmergeTarget, 0x123456);
  // Imported styles must be numbered from this count upward, clear of those the target already
  // has.
  const int32_t before = txtstyle_count(kFlwmergeTarget);

  const CursorRef pointer = add_cursor(kFlwmergeLibrary, 0x5A);
  ASSERT_EQ(pointer.kind, CURS_CUSTOM);
  const int32_t hot = named_style(kFlwmergeLibrary, "Hot");
  // A custom cursor is stored in a style as a packed kind and id, while the standard one below is
  // stored as its plain number. The merge has to copy the first and leave the second alone.
  txtstyle_set_cursor(hot, kFlwmergeLibrary, curs_pack_number(pointer.kind, pointer.id));
  const int32_t hand = named_style(kFlwmergeLibrary, "Hand");
  txtstyle_set_cursor(hand, kFlwmergeLibrary, CURS_HAND);
  const int32_t their_heading = named_style(kFlwmergeLibrary, "Heading");
  // Same name and colour as the target's Heading. The link set below is the only difference, and
  // it must not lead to a second Heading.
  txtstyle_set_color(their_heading, kFlwmergeLibrary, 0x123456);
  NodeId navigate = node_create(kFlwmergeLibrary, NODE_NAVIGATE, "", 0);
  ASSERT_EQ(node_link(navigate, ndworld_node(kFlwmergeLibrary, NODE_STYLE_ROOT), 2), 1);
  // The style stores the index of the Navigate node within its world, not the NodeId.
  txtstyle_set_navigate_link(their_heading, kFlwmergeLibrary, static_cast<int32_t>(ndworld_node_index(navigate)));
  NodeId icon = library_icon(kFlwmergeLibrary, NODE_INTERACTION);
  styled_text(icon, {static_cast<int16_t>(hot), static_cast<int16_t>(hand), static_cast<int16_t>(their_heading)});
  // Cursors have to be merged before styles, because the style merge looks up each style's cursor
  // in the entries made here.
  ASSERT_EQ(flwopt_merge_cursors(kFlwmergeTarget, {icon}, &maps_), 0);
  ASSERT_EQ(maps_.cursors.size(), 2u);
  const CursorRef copied = maps_.cursors[0].packaged;
  EXPECT_EQ(copied.kind, CURS_CUSTOM);
  // The low 16 bits are the cursor's number in the cursor table, the same number used to find the
  // copy below.
  EXPECT_NE(copied.id & 0xFFFF, existing.id & 0xFFFF) << "a new entry beside the piece's own";
  EXPECT_TRUE(curs_ref_equal(maps_.cursors[1].packaged, CursorRef{CURS_STANDARD, CURS_HAND}));
  {
    // The copy holds the library's picture.
    RecordKey key = ndworld_key(kFlwmergeTarget, ndworld_get_slot(kFlwmergeTarget, CURS_TABLE_SLOT));
    MemHandle table = record_load(key);
    ASSERT_NE(table, 0u);
    uint32_t length = 0;
    const uint8_t* data = resed_lock(table, static_cast<uint16_t>(copied.id & 0xFFFF), &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, static_cast<uint32_t>(CURS_RECORD_SIZE));
    // The first picture byte after the header tells the copies apart: 0x5A is the library's
    // cursor, 0x11 the target's own.
    EXPECT_EQ(data[CURS_HEADER_SIZE], 0x5A);
    pmem_unlock(table);
    record_release(key, 0);
  }

  ASSERT_EQ(flwopt_merge_styles(kFlwmergeTarget, {icon}, &maps_), 0);
  // Three entries although only two styles are new, since Heading is mapped to the existing one.
  ASSERT_EQ(maps_.styles.size(), 3u);
  const int32_t new_hot = flwopt_map_library_ref(maps_, REF_STYLE, kFlwmergeLibrary, hot);
  const int32_t new_hand = flwopt_map_library_ref(maps_, REF_STYLE, kFlwmergeLibrary, hand);
  EXPECT_GE(new_hot, before);
  EXPECT_EQ(txtstyle_get_cursor(new_hot, kFlwmergeTarget), curs_pack_number(copied.kind, copied.id));
  EXPECT_EQ(txtstyle_get_cursor(new_hand, kFlwmergeTarget), CURS_HAND);
  EXPECT_EQ(flwopt_map_library_ref(maps_, REF_STYLE, kFlwmergeLibrary, their_heading), heading)
      << "a same-named style differing only in its link is the piece's";
  EXPECT_EQ(pmodal_last_question(), nullptr) << "no alert on the way";
}

TEST_F(FlwmergeTest, AStyleWhoseCursorWasNotCopiedEndsTheMerge) {
  // The library names custom cursor 1 but has no cursor table.
  const int32_t style = named_style(kFlwmergeLibrary, "Lost");
  txtstyle_set_cursor(style, kFlwmergeLibrary, CURS_CUSTOM_BASE + 1);
  const int32_t plain = named_style(kFlwmergeLibrary, "Plain");
  NodeId icon = library_icon(kFlwmergeLibrary, NODE_DISPLAY);
  NodeId ask = library_icon(kFlwmergeLibrary, NODE_INTERACTION);
  // Plain comes first so that one style is already merged when the second one fails.
  styled_text(ask, {static_cast<int16_t>(plain), static_cast<int16_t>(style)});
  const int32_t before = txtstyle_count(kFlwmergeTarget);
  // A cursor that cannot be found is passed over without an error; the failure appears only when
  // the style that needs it is merged.
  ASSERT_EQ(flwopt_merge_cursors(kFlwmergeTarget, {icon, ask}, &maps_), 0);
  EXPECT_TRUE(maps_.cursors.empty());
  EXPECT_EQ(ndworld_get_slot(kFlwmergeTarget, CURS_TABLE_SLOT), 0) << "no empty table is written";
  EXPECT_EQ(flwopt_merge_styles(kFlwmergeTarget, {icon, ask}, &maps_), ERR_MISSING_RECORD);
  ASSERT_EQ(maps_.styles.size(), 1u) << "the style before it was merged";
  EXPECT_EQ(flwopt_map_library_ref(maps_, REF_STYLE, kFlwmergeLibrary, style), 0);
  // The one extra style is Plain.
  EXPECT_EQ(txtstyle_count(kFlwmergeTarget), before + 1) << "the failing style was not imported";
  EXPECT_EQ(pmodal_last_question(), nullptr) << "no alert on the way";
}

TEST_F(FlwmergeTest, TheNavigateIconsOfStylesAreFollowed) {
  define(kFlwmergeLibrary, "Visited");
  declare(kFlwmergeLibrary, "Jump", "JUMP", "L");
  // Style A links to a Navigate icon whose calculation uses a variable and
  // a function; two icons use A, and its Navigate icon counts once.
  const int32_t a = named_style(kFlwmergeLibrary, "A");
  NodeId nav = node_create(kFlwmergeLibrary, NODE_NAVIGATE, "", 0);
  ASSERT_EQ(node_link(nav, ndworld_node(kFlwmergeLibrary, NODE_STYLE_ROOT), 2), 1);
  txtstyle_set_navigate_link(a, kFlwmergeLibrary, static_cast<int32_t>(ndworld_node_index(nav)));
  calculate(nav, "Visited := Jump(1)");
  NodeId icon = library_icon(kFlwmergeLibrary, NODE_INTERACTION);
  styled_text(icon, {static_cast<int16_t>(a)});
  NodeId again = library_icon(kFlwmergeLibrary, NODE_INTERACTION);
  // A style whose link names no Navigate icon leads nowhere.
  const int32_t b = named_style(kFlwmergeLibrary, "B");
  // The link points to an Interaction icon, so there is nothing to follow, yet B itself must still
  // be merged as a style.
  txtstyle_set_navigate_link(b, kFlwmergeLibrary, static_cast<int32_t>(ndworld_node_index(icon)));
  styled_text(again, {static_cast<int16_t>(b), static_cast<int16_t>(a)});

  // Neither Interaction has a calculation of its own, so Visited and Jump can be reached only
  // through style A's Navigate icon. A size of 1 in each map shows that the second use of A adds
  // no further entry.
  ASSERT_EQ(flwopt_merge_variables(kFlwmergePiece, {icon, again}, &maps_), 0);
  ASSERT_EQ(maps_.variables.size(), 1u);
  EXPECT_EQ(+maps_.variables[0].created, 1);
  ASSERT_EQ(flwopt_merge_functions(kFlwmergePiece, {icon, again}, &maps_), 0);
  ASSERT_EQ(maps_.functions.size(), 1u);
  EXPECT_EQ(+maps_.functions[0].new_id, 1);
  ASSERT_EQ(flwopt_merge_cursors(kFlwmergeTarget, {icon, again}, &maps_), 0);
  ASSERT_EQ(flwopt_merge_styles(kFlwmergeTarget, {icon, again}, &maps_), 0);
  EXPECT_NE(flwopt_map_library_ref(maps_, REF_STYLE, kFlwmergeLibrary, a), 0);
  EXPECT_NE(flwopt_map_library_ref(maps_, REF_STYLE, kFlwmergeLibrary, b), 0);
}

TEST_F(FlwmergeTest, NothingToMergeWritesOnlyThePiecesTables) {
  EXPECT_EQ(flwopt_merge_variables(kFlwmergePiece, {}, &maps_), 0);
  EXPECT_EQ(flwopt_merge_functions(kFlwmergePiece, {}, &maps_), 0);
  EXPECT_EQ(maps_.function_names, 0u) << "the piece has no function table";
  EXPECT_EQ(flwopt_write_variable_tables(kFlwmergePiece, kFlwmergeTarget, maps_), 0);
  EXPECT_EQ(ndworld_get_slot(kFlwmergeTarget, VAR_SLOT_NAMES), 0);
  EXPECT_EQ(ndworld_get_slot(kFlwmergeTarget, kSlotInitialValues), 0);
  // With no function table in the maps, the write succeeds and leaves the target's slot empty
  // instead of storing an empty table.
  EXPECT_EQ(flwopt_write_function_tables(kFlwmergeTarget, &maps_), 0);
  EXPECT_EQ(ndworld_get_slot(kFlwmergeTarget, UCODE_SLOT_NAMES), 0);
}

}  // namespace
