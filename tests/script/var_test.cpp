// User variables of a file: ids, defining and deleting with reuse, the 8192
// limit, lookups (user variables before system variables, with and without
// the name hash), initial values and their storage, the checks on stored
// values, descriptions, copying between files, the stored name hash and
// printed references.
#include "script/var.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/fgroup.h"
#include "core/ndworld.h"
#include "core/rmtest_util.h"
#include "engine/exvar.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "script/hashtbl.h"
#include "script/sysvar.h"

namespace {

// Exercises the var_ calls on two piece files opened as worlds 1 and 2, then looks beneath them at
// the slots, field groups and records they leave behind. The fixture opens both files for a test,
// and its define helper makes the variables that later calls address by file and id. Values travel
// as ScriptValue: set from a local one, read back into another, and turned to text by a lock, copy
// and unlock. World 1 carries a name hash and world 2 does without, so the same lookup can be
// checked on both paths.
std::string var_text_of(const ScriptValue& value) {
  std::string text = exvar_lock_value_text(&value);
  exvar_unlock_value_text(&value);
  return text;
}

// Returns a copy, so the local buffer may go. A deleted id gives an empty string.
std::string var_name_of(uint32_t file, VarId id) {
  char name[VAR_NAME_SIZE];
  var_get_variable_name(file, id, name, sizeof name);
  return name;
}

// The slot is read at the moment of the call, so take the key after the first entry is stored:
// until then the slot is 0 and the key names no table.
RecordKey table(int32_t world, int32_t slot) { return rmfmt_key(world, ndworld_get_slot(world, slot)); }

class VarTest : public rmtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(ndworld_alloc_table(), 1);
    rmtest::Spec piece(path("piece.kv3"));
    ASSERT_EQ(ndworld_open_file(1, piece, version_stamp_handler, VERSION_KIND_PIECE), 0);
    rmtest::Spec library(path("library.kv3"));
    ASSERT_EQ(ndworld_open_file(2, library, version_stamp_handler, VERSION_KIND_PIECE), 0);
  }
  // Undoes SetUp in reverse: the hash of world 1 goes while its file is still open, and the base
  // class, set up first, is torn down last.
  void TearDown() override {
    var_drop_hash(1);
    ndworld_close_file(1);
    ndworld_close_file(2);
    StoreTest::TearDown();
  }

  // The error starts at -1, so the check for 0 also proves that var_define_variable wrote it on
  // success.
  VarId define(uint32_t file, const char* name) {
    int32_t error = -1;
    VarId id = var_define_variable(0, &error, file, name);
    EXPECT_EQ(error, 0) << name;
    return id;
  }
};

// The cases sit on both sides of the borders: 1 to 8192 is class 1, 8193 to 0x3000 class 2, 0x3001
// to 0x3FFF class 3. Zero, negative ids and 0x4000 belong to none and give 0.
TEST(VarIdTest, Classes) {
  const struct {
    int32_t id;
    int32_t cls;
  } cases[] = {{0, 0},      {1, 1},      {8192, 1},  {8193, 2},  {8391, 2}, {0x3000, 2},
               {0x3001, 3}, {0x3FFF, 3}, {0x4000, 0}, {-1, 0},    {-32768, 0}};
  for (const auto& c : cases) EXPECT_EQ(var_get_id_class(c.id), c.cls) << c.id;
}

TEST_F(VarTest, DeletedIdsAreReused) {
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) define(1, name);
  EXPECT_EQ(var_highest_id(1), 6);
  // With ids 1 to 6 taken, deleting 5 leaves a gap. The next definition fills it, and the one
  // after continues past the highest id with 7.
  EXPECT_EQ(var_delete_variable(0, nullptr, 1, 5), 0);
  EXPECT_EQ(var_name_of(1, 5), "");
  EXPECT_EQ(var_find_user_variable(1, "e"), 0);
  EXPECT_EQ(var_count_variables(1), 5);
  EXPECT_EQ(define(1, "g"), 5);
  EXPECT_EQ(define(1, "h"), 7);
  EXPECT_EQ(var_count_variables(1), 7);

  std::vector<std::string> walked;
  // A nonzero result from the callback continues the walk. It returns 0 at id 6, after recording
  // it, so "7h" is missing from the list although the variable exists.
  var_for_each_variable(
      1, [](VarId id, const char* name, void* data) -> int32_t {
        static_cast<std::vector<std::string>*>(data)->push_back(std::to_string(id) + name);
        return id < 6;
      },
      &walked);
  EXPECT_EQ(walked, (std::vector<std::string>{"1a", "2b", "3c", "4d", "5g", "6f"}));

  int32_t error = 0;
  // 5000 lies in the range of user ids but was not defined, so the delete must fail and give a
  // reason.
  EXPECT_NE(var_delete_variable(0, &error, 1, 5000), 0);
  EXPECT_EQ(error, ERR_INVALID_ARGUMENT);
  // A refused definition returns id 0. Refused here are an empty name, one of 41 characters, and a
  // file number that the fixture did not open.
  EXPECT_EQ(var_define_variable(0, &error, 1, ""), 0);
  EXPECT_EQ(var_define_variable(0, &error, 1, std::string(41, 'x').c_str()), 0);
  EXPECT_EQ(var_define_variable(0, &error, 9, "closed"), 0);
}

TEST_F(VarTest, AFileTakesAtMost8192Variables) {
  // A names table with 8192 entries, written as the stored field group.
  std::string list;
  // An entry is the id and the length, two bytes each with the low byte first, then the name. The
  // zero bytes are pushed into the string itself so that appending it to the list keeps them.
  for (int id = 1; id <= VAR_MAX_USER; ++id) {
    std::string name = "v" + std::to_string(id);
    name.push_back('\0');
    if (name.size() % 2) name.push_back('\0');
    // strlen stops at the first zero, so the length counts the terminator but not the padding:
    // "v1" has length 3 and takes 4 bytes, "v10" has length 4 and takes 4.
    uint16_t length = static_cast<uint16_t>(std::strlen(name.c_str()) + 1);
    list.push_back(static_cast<char>(id & 0xFF));
    list.push_back(static_cast<char>(id >> 8));
    list.push_back(static_cast<char>(length & 0xFF));
    list.push_back(static_cast<char>(length >> 8));
    list += name;
  }
  // Two zero bytes stand where the next id would be and end the list.
  list.append(2, '\0');
  ASSERT_EQ(rmtest::put(rmfmt_key(2, 300), list), 0);
  // Only once the slot names record 300 do the var_ calls see the table.
  ndworld_set_slot(2, VAR_SLOT_NAMES, 300);
  EXPECT_EQ(var_count_variables(2), VAR_MAX_USER);
  EXPECT_EQ(var_find_variable(2, "V8000"), 8000);

  int32_t error = 0;
  EXPECT_EQ(var_define_variable(0, &error, 2, "one too many"), 0);
  EXPECT_EQ(error, ERR_TOO_MANY_ITEMS);
  EXPECT_EQ(var_count_variables(2), VAR_MAX_USER);
  // One deletion below the limit is enough to make room, and the new variable takes the freed id
  // 100.
  ASSERT_EQ(var_delete_variable(0, nullptr, 2, 100), 0);
  EXPECT_EQ(define(2, "room again"), 100);
}

TEST_F(VarTest, UserVariablesAreFoundBeforeSystemVariables) {
  VarId total = define(1, "Total");
  VarId pi = define(1, "Pi");
  VarId library_pi = define(2, "pI");
  // 0x10001 has 1 in its low 16 bits and must give the same answers as plain 1.
  for (uint32_t file : {1u, 0x10001u}) {
    EXPECT_EQ(var_find_variable(file, "total"), total);
    EXPECT_EQ(var_find_variable(file, "PI"), pi);
    // No user variable is called "e", so the search goes on to the system variables and gives
    // 8262. "PI" stops earlier, at the user's own Pi.
    EXPECT_EQ(var_find_variable(file, "e"), 8262);
    EXPECT_EQ(var_find_variable(file, "nothing"), 0);
  }
  // World 2 has no hash: the names are compared one by one.
  EXPECT_EQ(var_find_variable(2, "pi"), library_pi);
  EXPECT_EQ(var_find_variable(2, "total"), 0);
  EXPECT_EQ(var_find_variable_text(1, "Total"), total);
  // A new name is found at once, the old one no more.
  ASSERT_EQ(var_set_variable_name(1, total, "Grand Total"), 0);
  EXPECT_EQ(var_find_variable(1, "grand total"), total);
  EXPECT_EQ(var_find_variable(1, "total"), 0);
  EXPECT_EQ(var_name_of(1, total), "Grand Total");
  // The user's Pi wins a lookup by name, but id 8261 still gives the system variable's name.
  EXPECT_EQ(var_name_of(1, 8261), "Pi");
}

TEST_F(VarTest, InitialValuesAreStoredByKind) {
  VarId id = define(1, "x");
  RecordKey values = 0;
  ScriptValue v, out;

  eval_make_integer(0, &v);
  ASSERT_EQ(var_set_initial_value(1, id, &v), 0);
  EXPECT_EQ(ndworld_get_slot(1, VAR_SLOT_VALUES), 0) << "a zero needs no entry";
  var_get_initial_value(1, id, &out);
  // The unary plus passes the member's value, so the macro binds no reference to the member
  // itself.
  EXPECT_EQ(+out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+out.u.integer, 0);

  eval_make_string(&v, "ab");
  ASSERT_EQ(var_set_initial_value(1, id, &v), 0);
  values = table(1, VAR_SLOT_VALUES);
  // The variable's id is also the number of its field in the values table.
  EXPECT_EQ(fg_get_size(values, static_cast<uint16_t>(id)), EVAL_VALUE_SIZE);
  var_get_initial_value(1, id, &out);
  EXPECT_EQ(+out.u.string.kind, EVAL_KIND_INLINE);
  EXPECT_EQ(var_text_of(out), "ab");

  // Twenty characters and the terminator make 21 bytes. This text goes into a record of its own,
  // where "ab" stayed inside the value.
  eval_make_string(&v, "twenty characters...");
  ASSERT_EQ(var_set_initial_value(1, id, &v), 0);
  // The local value is freed before the stored one is read, which shows that the file holds its
  // own copy.
  eval_free_value(&v);
  var_get_initial_value(1, id, &out);
  ASSERT_EQ(+out.u.string.kind, EVAL_KIND_RECORD);
  EXPECT_EQ(eval_string_world(&out), 1);
  EXPECT_EQ(+out.u.string.length, 21);
  EXPECT_EQ(var_text_of(out), "twenty characters...");
  // The key is kept because the record number can't be read from the value once that has been
  // replaced.
  RecordKey text_record = rmfmt_key(1, static_cast<uint16_t>(eval_string_record(&out)));
  EXPECT_EQ(record_get_size(text_record), 21);

  // A new value deletes the old text's record; -0.0 removes the entry.
  eval_make_real(2.5, &v);
  ASSERT_EQ(var_set_initial_value(1, id, &v), 0);
  EXPECT_EQ(record_get_size(text_record), 0);
  var_get_initial_value(1, id, &out);
  EXPECT_EQ(+out.type, EVAL_TYPE_REAL);
  EXPECT_EQ(+out.u.real, 2.5);
  eval_make_real(-0.0, &v);
  ASSERT_EQ(var_set_initial_value(1, id, &v), 0);
  EXPECT_EQ(fg_get_size(values, static_cast<uint16_t>(id)), 0u);
  EXPECT_EQ(var_set_initial_value(1, id, nullptr), 0);

  // Deleting the variable removes its value and the value's record.
  eval_make_string(&v, "another long initial text");
  ASSERT_EQ(var_set_initial_value(1, id, &v), 0);
  eval_free_value(&v);
  // Read the record number before the delete, since the entry that holds it goes with the
  // variable.
  var_get_initial_value(1, id, &out);
  text_record = rmfmt_key(1, static_cast<uint16_t>(eval_string_record(&out)));
  ASSERT_EQ(var_delete_variable(0, nullptr, 1, id), 0);
  EXPECT_EQ(record_get_size(text_record), 0);
  EXPECT_EQ(fg_get_size(values, static_cast<uint16_t>(id)), 0u);
}

// Writes raw values straight into the table, past var_set_initial_value, as a file on disk might
// hold them. Block, pointer and runtime strings and variable references must read as integer 0,
// the answer for an absent value.
TEST_F(VarTest, StoredValuesThatWouldCarryAHandleReadAsAbsent) {
  VarId id = define(2, "y");
  ScriptValue v;
  // A nonzero value is stored first because a zero would create no table, and the key below needs
  // one.
  eval_make_integer(1, &v);
  ASSERT_EQ(var_set_initial_value(2, id, &v), 0);
  RecordKey values = table(2, VAR_SLOT_VALUES);
  struct {
    int16_t type, kind;
    bool kept;
  } cases[] = {{EVAL_TYPE_STRING, EVAL_KIND_BLOCK, false},   {EVAL_TYPE_STRING, EVAL_KIND_POINTER, false},
               {EVAL_TYPE_STRING, EVAL_KIND_RUNTIME, false}, {EVAL_TYPE_VARREF, 0, false},
               {EVAL_TYPE_STRING, EVAL_KIND_RECORD, true}};
  for (const auto& c : cases) {
    ScriptValue stored;
    eval_clear_value(&stored);
    stored.type = c.type;
    stored.u.string.kind = c.kind;
    stored.u.string.length = 30;
    const uint8_t storage[8] = {9, 0, 25, 0, 1, 2, 3, 4};  // record 9 of world 25
    std::memcpy(stored.u.string.storage, storage, 8);
    ASSERT_EQ(fg_put_block(values, static_cast<uint16_t>(id), &stored, EVAL_VALUE_SIZE), 0);
    ScriptValue out;
    var_get_initial_value(2, id, &out);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind);
    if (c.kept) {
      EXPECT_EQ(+out.u.string.kind, EVAL_KIND_RECORD);
      EXPECT_EQ(eval_string_record(&out), 9);
      // The stored bytes say world 25, but the reader puts in the number under which the file is
      // open now, here 2.
      EXPECT_EQ(eval_string_world(&out), 2) << "the world is the file's own";
    } else {
      EXPECT_EQ(+out.type, EVAL_TYPE_INTEGER);
      EXPECT_EQ(+out.u.integer, 0);
    }
  }
  // A field of the wrong size is no value either.
  ASSERT_EQ(fg_put_block(values, static_cast<uint16_t>(id), "short", 5), 0);
  ScriptValue out;
  var_get_initial_value(2, id, &out);
  EXPECT_EQ(+out.type, EVAL_TYPE_INTEGER);
}

TEST_F(VarTest, Descriptions) {
  VarId id = define(1, "described");
  EXPECT_EQ(var_get_description(1, id), 0u);
  // 15 is the 14 characters and the terminator. The caller still owns the handle after
  // var_set_description and frees it, as it does the handle that var_get_description returns.
  MemHandle text = mem32_new_copy("What it holds.", 15);
  ASSERT_EQ(var_set_description(1, id, text), 0);
  pmem_free(text);
  MemHandle got = var_get_description(1, id);
  ASSERT_NE(got, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(got)), "What it holds.");
  pmem_free(got);
  // A handle of 0 removes the description.
  ASSERT_EQ(var_set_description(1, id, 0), 0);
  EXPECT_EQ(var_get_description(1, id), 0u);
  // The table left empty gave up its record, so its header slot is cleared.
  ASSERT_EQ(var_set_description(1, id, text = mem32_new_copy("x", 2)), 0);
  pmem_free(text);
  EXPECT_NE(ndworld_get_slot(1, VAR_SLOT_DESCRIPTIONS), 0);
  ASSERT_EQ(var_delete_variable(0, nullptr, 1, id), 0);
  EXPECT_EQ(ndworld_get_slot(1, VAR_SLOT_DESCRIPTIONS), 0);
  // System variables have descriptions of their own, found even with the file's slot cleared.
  got = var_get_description(1, 8261);
  ASSERT_NE(got, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(got)), "The constant pi, 3.1415926536.");
  pmem_free(got);
}

TEST_F(VarTest, CopyingIntoAnotherFile) {
  VarId score = define(1, "Score");
  ScriptValue v;
  eval_make_string(&v, "a long initial score text");
  ASSERT_EQ(var_set_initial_value(1, score, &v), 0);
  eval_free_value(&v);
  MemHandle text = mem32_new_copy("Points so far.", 15);
  var_set_description(1, score, text);
  pmem_free(text);

  // Takes id 1 in world 2 first, so the copy must get 2 and can't pass by keeping its source id.
  define(2, "other");
  VarId copied = 0;
  ASSERT_EQ(var_copy_variable(1, score, 2, &copied, 0), 0);
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(var_name_of(2, copied), "Score");
  ScriptValue out;
  var_get_initial_value(2, copied, &out);
  EXPECT_EQ(+out.u.string.kind, EVAL_KIND_RECORD);
  // The long text was copied into a record of world 2, so the copy doesn't depend on the source
  // file.
  EXPECT_EQ(eval_string_world(&out), 2);
  EXPECT_EQ(var_text_of(out), "a long initial score text");
  MemHandle description = var_get_description(2, copied);
  ASSERT_NE(description, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(description)), "Points so far.");
  pmem_free(description);

  // An existing variable is taken as it is, unless reuse is asked.
  eval_make_integer(7, &v);
  var_set_initial_value(1, score, &v);
  VarId again = 0;
  ASSERT_EQ(var_copy_variable(1, score, 2, &again, 0), 0);
  EXPECT_EQ(again, copied);
  var_get_initial_value(2, copied, &out);
  EXPECT_EQ(+out.type, EVAL_TYPE_STRING);
  ASSERT_EQ(var_copy_variable(1, score, 2, &again, 1), 0);
  var_get_initial_value(2, copied, &out);
  EXPECT_EQ(+out.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+out.u.integer, 7);
  EXPECT_EQ(var_count_variables(2), 2);
  // System variables are the same everywhere.
  ASSERT_EQ(var_copy_variable(1, 8261, 2, &again, 0), 0);
  EXPECT_EQ(again, 8261);
}

struct StoredNames {
  std::map<uint16_t, std::string> upper;
};

// The table yields ids, so the lookup asks here whether a candidate's name is the key. The data
// pointer carries the expected upper-case names.
bool stored_name_is(uint16_t id, const char* key, void* data) {
  return static_cast<StoredNames*>(data)->upper[id] == key;
}

TEST_F(VarTest, TheNameHashIsSavedIntoTheFile) {
  StoredNames names;
  const char* defined[] = {"alpha", "Beta", "gamma delta", "\xE9t\xE9", "Z"};
  for (const char* name : defined) {
    VarId id = define(1, name);
    std::string upper = name;
    // The cast to unsigned char matters for \xE9, which would be negative where char is signed.
    for (char& c : upper) c = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(c)));
    names.upper[static_cast<uint16_t>(id)] = upper;
  }
  ASSERT_EQ(var_save_hash(1), 0);
  uint16_t number = ndworld_get_slot(1, VAR_SLOT_HASH);
  ASSERT_NE(number, 0);
  std::string bytes = rmtest::get(rmfmt_key(1, number));
  // Five names take 11 slots of two bytes, 22 in all. By the same measure the 514 bytes for 196
  // names are 257 slots.
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(var_hash_block_bytes(5), 22);
  EXPECT_EQ(var_hash_block_bytes(196), 514);
  // The stored slots answer lookups as the table does.
  HashTable stored{mem32_new_copy(bytes.data(), 22), 11};
  for (const auto& [id, upper] : names.upper) {
    EXPECT_EQ(hashtbl_lookup(&stored, upper.c_str(), stored_name_is, &names), id) << upper;
  }
  hashtbl_free(&stored);

  // World 2 has no hash of its own: nothing is stored for it, unless asked.
  define(2, "lonely");
  ASSERT_EQ(var_save_hash(2), 0);
  EXPECT_EQ(ndworld_get_slot(2, VAR_SLOT_HASH), 0);
  ASSERT_EQ(var_save_hash_for_world(2), 0);
  // A single name also takes 22 bytes, the same as five.
  EXPECT_EQ(rmtest::get(rmfmt_key(2, ndworld_get_slot(2, VAR_SLOT_HASH))).size(), 22u);
  EXPECT_EQ(var_find_variable(1, "beta"), 2) << "the current piece keeps its hash";
  // Without a hash the record goes.
  var_drop_hash(1);
  ASSERT_EQ(var_save_hash(1), 0);
  EXPECT_EQ(ndworld_get_slot(1, VAR_SLOT_HASH), 0);
  EXPECT_EQ(record_get_size(rmfmt_key(1, number)), 0);
  // With the hash gone the lookup falls back to comparing names and finds the same id.
  EXPECT_EQ(var_find_variable(1, "beta"), 2);
  EXPECT_EQ(var_build_hash_checked(1), 0);
}

TEST_F(VarTest, ReferencesPrintBackWithTheIconTitle) {
  VarId total = define(1, "Total");
  // The quotes in the title must come out with a backslash before them, or the printed reference
  // would end early.
  NodeId icon = node_create(1, NODE_CALC, "Page \"1\"", 0);
  ASSERT_NE(icon, 0u);
  char text[200];
  var_get_reference_text(1, total, 0, text, sizeof text);
  EXPECT_STREQ(text, "Total");
  var_get_reference_text(1, total, icon, text, sizeof text);
  EXPECT_STREQ(text, "Total@\"Page \\\"1\\\"\"");
  var_get_reference_text(1, 8374, icon, text, sizeof text);
  EXPECT_STREQ(text, "@\"Page \\\"1\\\"\"");
  // The same id prints as IconID with an icon and as ExecutingIconID without one.
  var_get_reference_text(1, 8260, icon, text, sizeof text);
  EXPECT_STREQ(text, "IconID@\"Page \\\"1\\\"\"");
  var_get_reference_text(1, 8260, 0, text, sizeof text);
  EXPECT_STREQ(text, "ExecutingIconID");
  var_delete_variable(0, nullptr, 1, total);
  var_get_reference_text(1, total, 0, text, sizeof text);
  EXPECT_STREQ(text, "DeletedVariable");
  // A buffer of 8 takes 7 characters and the terminator, and the result counts the characters.
  EXPECT_EQ(var_get_reference_text(1, total, 0, text, 8), 7);
}

TEST_F(VarTest, SystemVariablesOfANamedIcon) {
  NodeId map = node_create(1, NODE_MAP, "A map", 0);
  NodeId interaction = node_create(1, NODE_INTERACTION, "Question", 0);
  ASSERT_NE(map, 0u);
  ASSERT_NE(interaction, 0u);
  ScriptValue v;
  sysvar_get_value(map, 8380, map, &v);  // IconID
  EXPECT_EQ(+v.u.integer, static_cast<int32_t>(map));
  sysvar_get_value(map, 8205, map, &v);  // ChoiceNumber of a map: none
  EXPECT_EQ(+v.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+v.u.integer, 0);
  sysvar_get_value(map, 8206, map, &v);  // ChoiceCount of a map: none
  EXPECT_EQ(+v.u.integer, 0);
  // The interaction was just created and has no responses yet, so its count is 0 too.
  sysvar_get_value(map, 8206, interaction, &v);  // of the interaction: its responses
  EXPECT_EQ(+v.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+v.u.integer, 0);
  ScriptValue ball;
  eval_make_string(&ball, "Ball");
  sysvar_set_value(map, 8328, interaction, &ball);  // ObjectMatched, kept in the store
  sysvar_get_value(map, 8328, interaction, &v);
  EXPECT_STREQ(exvar_lock_value_text(&v), "Ball");
  exvar_unlock_value_text(&v);
  // The text was set for the interaction, so asking about the map must give an empty string.
  sysvar_get_value(map, 8328, map, &v);
  EXPECT_STREQ(exvar_lock_value_text(&v), "") << "not an interaction";
  exvar_unlock_value_text(&v);
  eval_free_value(&ball);
  exvar_delete_temporary(8328);
}

}  // namespace
