// Converting older files: the front end (the version-2 attempt, the
// destination dialog, the name check) and the version-3.0 job over
// synthesised files of generation -4 (library table, reals, user functions
// with dialog 199, icons, models, libraries, cancels, damage).
#include "interchange/qz3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/alert_util.h"
#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/ndgroup.h"
#include "core/ndtest_util.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "core/xfsp.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "interchange/qz2.h"
#include "flowline/models.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pfile.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "script/eval.h"
#include "script/ev_scan.h"
#include "script/ucode.h"
#include "script/var.h"
#include "shell/therm.h"
#include "tests/graphics/golden_util.h"
#include "shell/mainwnd.h"
#include "tests/shell/shelltest_util.h"
#include "tests/shell/shellwin_util.h"
#include "tests/shell/thermtest_util.h"

namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// World numbers are shared by the whole program, so the tests keep them apart: the source file is
// built in world 2, a converted library opens in world 3, and pieces and models open in world 1.
constexpr int32_t kQz3BuildWorld = 2;
constexpr int32_t kQz3LibraryWorld = 3;
constexpr AttrId kQz3RootStart = 0x2080003;

// Holds the status text at which the watcher presses Cancel. It is a global because the status
// observer is a plain function pointer without a context argument; the fixture clears it before
// each test so that no cancel carries over.
std::string g_qz3_cancel_at;
void qz3_watch(const char* status) {
  if (status && g_qz3_cancel_at == status) thermtest::press_cancel_now();
}

// An 80-bit extended real of a whole number below 2^63.
void qz3_put_extended(uint8_t* out, uint64_t whole) {
  // Shifts the number left until bit 63 is set, since this format stores the leading 1 explicitly,
  // and lowers the exponent by one per shift. For 5 (binary 101) that takes 61 shifts: the
  // mantissa becomes 0xA000000000000000, the exponent 2, and the stored exponent 16383 + 2 =
  // 16385. The number must not be zero, because zero never gets a top bit and the loop would not
  // end.
  int exponent = 63;
  while (!(whole >> 63)) {
    whole <<= 1;
    --exponent;
  }
  std::memcpy(out, &whole, 8);
  rmfmt_put16(out + 8, static_cast<uint16_t>(16383 + exponent));
}

// What a synthesised version-3.0 file holds.
struct Qz3File {
  // Tests fill this struct by position, as in Qz3File{true, 2}, so the order of the fields matters
  // and new ones belong after the existing ones.
  bool library_table = true;
  // The written table holds one entry whatever this says, so 2 or more makes the header promise
  // entries that lie past the end of the record.
  uint32_t table_count = 1;  // the header's entry count
  bool functions = false;
  bool icons = true;
  bool names = false;
  // Called as the last step before the save, so it can rely on the standard records and icons
  // being there already.
  std::function<void(int32_t world)> more;  // further records of the old world
};

// Fixture that builds an old file with write_v30, runs the job on it with convert, and then reads
// the result back through field and list_path. All dialogs are answered from a script queued
// beforehand, so a test must queue each answer before the call that asks for it.
class Qz3Test : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    pmodal_script_clear();
    pmodal_forget_last_question();
    g_qz3_cancel_at.clear();
    therm_set_status_observer(qz3_watch);
  }
  void TearDown() override {
    // The observer goes first, so that closing the worlds below cannot press Cancel through it.
    therm_set_status_observer(nullptr);
    thermtest::forget();
    therm_close();
    pfile_set_volume_figures(nullptr);
    pmodal_script_clear();
    // A test that stopped early may leave a world open, or only its record file without a world,
    // so both layers are checked for each number. This has to happen before the base class tears
    // down.
    for (int32_t w : {1, kQz3BuildWorld, kQz3LibraryWorld}) {
      if (ndworld_is_open(w)) ndworld_close_file(w);
      if (rmhnd_slot(w)) rmhnd_close_file(w);
    }
    // The request owns both specs: the source made in convert and the destination the job stored
    // there.
    if (request_.destination) fspglue_free_spec(request_.destination);
    if (request_.spec) fspglue_free_spec(request_.spec);
    WorldTest::TearDown();
  }
  std::string windows(const std::string& name) const { return ppath_from_host(path(name).string()); }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    // Directory iteration has no defined order, so the names are sorted. Comparing the complete
    // listing also shows up stray temporary files, not just a leftover destination.
    for (const auto& e : stdfs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static void put_field(int32_t world, int32_t slot, uint16_t tag, const std::string& value) {
    // A slot holds the number of the record that carries its fields, with 0 meaning none yet. The
    // first field put into a slot therefore creates the record and enters it in the slot; later
    // tags join the same record.
    uint16_t number = ndworld_get_slot(world, slot);
    if (!number) {
      number = record_find_free_number(ndworld_key(world, 200));
      ndworld_set_slot(world, slot, number);
    }
    ASSERT_EQ(fg_put_block(ndworld_key(world, number), tag, value.data(), static_cast<uint32_t>(value.size())), 0);
  }
  static void compile_into(NodeId icon, uint16_t tag, const char* text) {
    // The text is compiled in the context of the icon's world, so each variable it names must be
    // defined before this call. The compiled block stays owned here and is freed once the property
    // has been set.
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ASSERT_EQ(ev_scan_compile(icon, text, &block, &size, 0, 0, 0, &position, &length), 0) << text;
    ASSERT_EQ(ndgroup_set_prop_hand(icon, tag, block, static_cast<uint32_t>(size)), 0);
    pmem_free(block);
  }

  // Writes a version-3.0 file: a world saved under the older stamp.
  void write_v30(const std::string& name, const Qz3File& f, uint32_t kind = VERSION_KIND_PIECE) {
    rmtest::Spec spec(path(name));
    ASSERT_EQ(ndworld_open_file(kQz3BuildWorld, spec, version_stamp_handler_alt, kind), 0);
    const int32_t w = kQz3BuildWorld;
    // An old world version makes the upgrade passes run after the conversion; the piece test
    // checks that the number has risen to at least 14.
    ndworld_set_version(w, 9);
    if (f.library_table) {
      // One 512-byte header block followed by one 512-byte entry. The count sits at offset 6 of
      // the header, and the entry's own offsets start again from 512.
      Bytes table(2 * 512, 0);
      rmfmt_put32(table.data() + 6, f.table_count);
      rmfmt_put16(table.data() + 512, 0x0001);
      rmfmt_put16(table.data() + 512 + 2, 3);                 // library number
      rmfmt_put16(table.data() + 512 + 4, 7);                 // goes to 22
      std::strcpy(reinterpret_cast<char*>(table.data() + 512 + 6), "C:\\LIBS\\SHAPES.KL3");
      // Each word from 129 to 135 holds its own index, so word 129 lies at entry offset 258 and
      // contains 129. After the conversion the value found at a new offset tells which old word
      // was moved there.
      for (int k = 129; k <= 135; ++k) rmfmt_put16(table.data() + 512 + 2 * k, static_cast<uint16_t>(k));
      const uint16_t number = record_find_free_number(ndworld_key(w, 200));
      ASSERT_EQ(rmtest::put(ndworld_key(w, number), std::string(table.begin(), table.end())), 0);
      ndworld_set_slot(w, 7, number);
    }
    // A real variable (80 bits) and an integer one.
    std::string real(EVAL_VALUE_SIZE, '\0');
    // Byte 0 of a value is its type, 2 for a real and 1 for an integer, and the value itself
    // starts at byte 8. The old real takes ten bytes there, the converted one eight.
    real[0] = 2;
    qz3_put_extended(reinterpret_cast<uint8_t*>(real.data()) + 8, 5);
    put_field(w, 12, 1, real);
    std::string integer(EVAL_VALUE_SIZE, '\0');
    integer[0] = 1;
    integer[8] = 42;
    put_field(w, 12, 2, integer);
    if (f.functions) {
      // Functions 1 to 3 name system libraries that qz3_dll_replacement knows; function 4 names
      // one it does not. The replacement test expects questions about 1 and 2 only, and function 3
      // to keep its library in each case.
      const struct {
        uint16_t id;
        const char *path, *script, *inner;
      } functions[] = {
          {1, "C:\\WINDOWS\\SYSTEM\\USER.EXE", "MyBox", "MessageBoxA"},
          {2, "C:\\WINDOWS\\SYSTEM\\gdi.exe", "MyRect", "Rectangle"},
          {3, "C:\\WINDOWS\\SYSTEM\\krnl386.exe", "MyTicks", "GetTickCount@0"},
          {4, "C:\\MINE\\OWN.DLL", "MyOwn", "Own"},
      };
      // The same tag in slots 16, 17 and 13 ties together the library path, the script name and
      // the inner name of one function. The added NUL counts in the stored size.
      for (const auto& fn : functions) {
        put_field(w, 16, fn.id, std::string(fn.path) + '\0');
        put_field(w, 17, fn.id, std::string(fn.script) + '\0');
        put_field(w, 13, fn.id, std::string(fn.inner) + '\0');
      }
    }
    if (kind == VERSION_KIND_MODEL) {
      // A recognisable false signature, so the model test can tell that the job wrote the proper
      // one over it.
      std::string info(58, '\0');
      std::memcpy(info.data(), "XXXX", 4);
      put_field(w, 18, 2, info);
    }
    if (f.icons && kind != VERSION_KIND_LIBRARY) {
      int32_t defined = 0;
      // Score must exist before the expressions below are compiled, because they refer to it.
      ASSERT_NE(var_define_variable(0, &defined, w, "Score"), 0);
      const NodeId calc = node_create(w, NODE_CALC, "Calc", 0);
      compile_into(calc, 1001, "Score + 1");
      ASSERT_EQ(ndgroup_set_prop(calc, 3001, "tt", 2), 0);   // its trigger list: kept
      ASSERT_EQ(ndgroup_set_prop(calc, 4005, "tt", 2), 0);   // of an absent expression: dropped
      const NodeId button = node_create(w, NODE_MAP, "Button", 0);
      node_set_attr(button, NODE_ATTR_RESPONSE_TYPE, 7);
      const NodeId condition = node_create(w, NODE_MAP, "Cond", 0);
      node_set_attr(condition, NODE_ATTR_RESPONSE_TYPE, 8);
      // No trigger list is stored for this expression. The one the test later finds under 3011,
      // 2000 above the expression's tag, must come from the conversion.
      compile_into(condition, 1011, "Score > 3");
      button_ = button;
      condition_ = condition;
      calc_ = calc;
      // The record is copied while the old world is still open; the piece test compares the
      // widened record with these bytes.
      const uint8_t* record = node_load_record(button);
      button_record_.assign(record, record + NODE_MAX_RECORD);
    }
    if (f.more) f.more(w);
    // Saved and closed so that the file on disk is complete and the build world is free for the
    // next call in the same test.
    ASSERT_EQ(ndworld_save(w, 0), 0);
    ASSERT_EQ(ndworld_close_file(w), 0);
  }

  // Runs the job on the named file, answering the destination dialog with
  // target; then: the questions expected after the dialog.
  ErrorCode convert(const std::string& source, const std::string& target, int32_t type = XV_TYPE_PIECE,
                    const std::function<void()>& then = nullptr) {
    // Frees what the previous call left, so one test may convert several times. The request stays
    // filled after the call, and TearDown frees the last one.
    if (request_.spec) fspglue_free_spec(request_.spec);
    if (request_.destination) fspglue_free_spec(request_.destination);
    request_ = XvRequest{};
    fspglue_new_spec_from_path(windows(source).c_str(), &request_.spec);
    request_.world = type == XV_TYPE_LIBRARY ? kQz3LibraryWorld : 1;
    // The first question is the destination dialog 2005: its control 1152 gets the target path,
    // then button 1 accepts it. Answers are used in order, so whatever the callback queues is
    // meant for the questions after it.
    pmodal_script_value(2005, 1152, windows(target).c_str());
    pmodal_script_answer(2005, 1);
    if (then) then();
    // Neither 0 nor 1, so a test sees whether the job really set the flag.
    not_cancelled_ = -1;
    return qz3_convert_file(&request_, source.c_str(), type, &not_cancelled_);
  }
  static Bytes field(int32_t world, int32_t slot, uint16_t tag) {
    const RecordKey key = ndworld_key(world, ndworld_get_slot(world, slot));
    // A tag that is not there gives an empty result, which is how the tests check that a field was
    // dropped.
    Bytes out(fg_get_size(key, tag));
    if (!out.empty()) fg_get_block(key, tag, out.data(), static_cast<uint32_t>(out.size()));
    return out;
  }
  // The path of entry n of a stored location list.
  static std::string list_path(const Bytes& stored, int32_t n) {
    // The list is built from a memory handle, so the bytes are copied into one first; asking for
    // at least one byte keeps an empty field from requesting a block of size zero. Failures come
    // back as words, so a comparison prints something readable instead of following a null
    // pointer.
    MemHandle block = pmem_alloc(std::max<size_t>(stored.size(), 1), PMEM_MOVABLE);
    std::memcpy(pmem_address(block), stored.data(), stored.size());
    FileSpecList* list = fspglue_spec_list_from_block(block, static_cast<int32_t>(stored.size()));
    pmem_free(block);
    if (!list) return "no list";
    FileLocation* entry = xfsp_list_entry(list, n);
    std::string text = entry ? entry->path()->text() : "none";
    fspglue_free_spec_list(list);
    return text;
  }

  XvRequest request_{};
  int32_t not_cancelled_ = -1;
  // These ids belong to the build world. To reach the same icon after a conversion, take its index
  // from the id and look that index up in world 1.
  NodeId button_ = 0, condition_ = 0, calc_ = 0;
  Bytes button_record_;
};

TEST(Qz3DllTest, ReplaceableLibrariesByName) {
  // Upper and lower case are treated alike, but the whole name has to match: user.ex gives 0, as
  // do an empty name and a null pointer.
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {
      {"USER.EXE", 1}, {"user.exe", 1},      {"gdi.exe", 2},    {"KRNL386.EXE", 2}, {"krnl386.exe", 2},
      {"Stagecraft_4.0", 4}, {"qz3scft40.xmo", 4}, {"user.ex", 0}, {"", 0}, {"kernel32.dll", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(qz3_dll_replacement(c.name), c.kind) << c.name;
  EXPECT_EQ(qz3_dll_replacement(nullptr), 0);
}

TEST_F(Qz3Test, APieceIsConvertedIntoTheChosenFile) {
  write_v30("old.apw", Qz3File{});
  // Kept to show that the job only reads its source.
  const Bytes before = rmtest::read_file(path("old.apw"));
  ASSERT_EQ(convert("old.apw", "new.kv3"), 0);
  EXPECT_EQ(not_cancelled_, 1);
  EXPECT_EQ(rmtest::read_file(path("old.apw")), before);
  ASSERT_TRUE(ndworld_is_open(1));
  // The upgrade passes ran after the job.
  EXPECT_GE(ndworld_get_version(1), 14);
  // Library table: the entry's words as mapped, the location in slot 36.
  const std::string stored = rmtest::get(ndworld_key(1, ndworld_get_slot(1, 7)));
  ASSERT_EQ(stored.size(), 2u * 512);
  const auto* e = reinterpret_cast<const uint8_t*>(stored.data()) + 512;
  // The job sets the top bit of the header's first word; the source was written with that word
  // zero.
  EXPECT_EQ(rmfmt_get16(reinterpret_cast<const uint8_t*>(stored.data())) & 0x8000, 0x8000);
  EXPECT_EQ(rmfmt_get16(e), 0x0003);
  EXPECT_EQ(rmfmt_get16(e + 2), 3);
  EXPECT_EQ(rmfmt_get16(e + 22), 7);
  EXPECT_EQ(rmfmt_get16(e + 4), 129);
  EXPECT_EQ(rmfmt_get16(e + 6), 130);
  // Two neighbouring words read as one 32-bit number, low word first: 131 and 132 give 0x00840083.
  EXPECT_EQ(rmfmt_get32(e + 8), 131u | 132u << 16);
  EXPECT_EQ(rmfmt_get32(e + 12), 133u | 134u << 16);
  EXPECT_EQ(rmfmt_get16(e + 16), 135);
  // The old path stood inside the entry from offset 6 on. Nothing of it may remain, since the
  // location now lives in slot 36 under the library's number, 3.
  for (int at = 24; at < 512; ++at) ASSERT_EQ(e[at], 0) << at;
  EXPECT_EQ(list_path(field(1, 36, 3), 0), "C:\\LIBS\\SHAPES.KL3");
  // Reals become doubles; other values stay.
  const Bytes real = field(1, 12, 1);
  ASSERT_EQ(real.size(), static_cast<size_t>(EVAL_VALUE_SIZE));
  double value = 0;
  std::memcpy(&value, real.data() + 8, 8);
  EXPECT_DOUBLE_EQ(value, 5.0);
  EXPECT_EQ(field(1, 12, 2)[8], 42);
  // Icons: expressions compiled again, triggers of absent ones dropped, a
  // push button widened by two zero bytes after 19, a condition's triggers.
  const NodeId calc = ndworld_node(1, ndworld_node_index(calc_));
  uint16_t length = 0;
  EXPECT_NE(ndgroup_find_prop(calc, 1001, &length), nullptr);
  EXPECT_NE(ndgroup_find_prop(calc, 3001, &length), nullptr);
  EXPECT_EQ(ndgroup_find_prop(calc, 4005, &length), nullptr);
  const NodeId condition = ndworld_node(1, ndworld_node_index(condition_));
  EXPECT_NE(ndgroup_find_prop(condition, 3011, &length), nullptr);
  const uint8_t* widened = node_load_record(ndworld_node(1, ndworld_node_index(button_)));
  ASSERT_NE(widened, nullptr);
  // Bytes 0 to 18 stay in place, two zeros follow, and old byte 19 moves to 21. Only three moved
  // bytes are compared, because the record ends at 24.
  EXPECT_TRUE(std::equal(widened, widened + 19, button_record_.begin()));
  EXPECT_EQ(widened[19], 0);
  EXPECT_EQ(widened[20], 0);
  EXPECT_TRUE(std::equal(widened + 21, widened + 24, button_record_.begin() + 19));  // 10 + 14 bytes
  // The cast reduces -65534 modulo 65536, so the expected value is 2.
  EXPECT_EQ(node_get_attr(ndworld_node(1, NODE_ROOT), kQz3RootStart), static_cast<int16_t>(-65534));
  // The new file has the current stamp: it opens as any current file.
  ASSERT_EQ(ndworld_save(1, 0), 0);
  ASSERT_EQ(ndworld_close_file(1), 0);
  ASSERT_EQ(open(1, "new.kv3"), 0);
  EXPECT_EQ(ndworld_get_version(1), 14);  // no damaged function table: pass 15 does not apply
}

// Each icon's references are indexed again: the variable it names lists it.
TEST_F(Qz3Test, ConvertedIconsAreListedByWhatTheyReferTo) {
  write_v30("old.apw", Qz3File{});
  ASSERT_EQ(convert("old.apw", "new.kv3"), 0);
  // The first round looks at the world as the job left it, the second at the same file saved and
  // opened again, so an index that existed only in memory would fail.
  for (int round = 0; round < 2; ++round) {
    const auto score = static_cast<uint16_t>(var_find_user_variable(1, "Score"));
    ASSERT_NE(score, 0);
    EXPECT_EQ(bkptr_count_refs(1, REF_VARIABLE, bkptr_target(1, score)), 2) << "the calculation and the condition";
    ASSERT_EQ(ndworld_save(1, 0), 0);
    ASSERT_EQ(ndworld_close_file(1), 0);
    if (round == 0) {
      ASSERT_EQ(open(1, "new.kv3"), 0);
    }
  }
}

// A user function whose library declares it keeps no copy of its resource
// name, type letters or (equal) description; one whose library is not
// found keeps them.
TEST_F(Qz3Test, FunctionsKeepNoCopyOfTheirLibrarysDeclaration) {
  // The library has to exist on disk for function 1 to be found in it, hence the copy in the
  // test's directory. Function 2 names a path that is not created, which is the contrasting case.
  const stdfs::path library = path("ucdtest.u32");
  stdfs::copy_file(KORVANA_TEST_UCD, library, stdfs::copy_options::overwrite_existing);
  Qz3File f;
  f.more = [&](int32_t w) {
    put_field(w, 16, 1, ppath_from_host(library.string()) + '\0');
    put_field(w, 17, 1, std::string("Twice") + '\0');
    put_field(w, 13, 1, std::string("twice") + '\0');
    put_field(w, 14, 1, std::string("Twice(x) doubles a real.") + '\0');
    put_field(w, 15, 1, std::string("DAF") + '\0');
    put_field(w, 16, 2, std::string("C:\\MINE\\OWN.DLL") + '\0');
    put_field(w, 17, 2, std::string("MyOwn") + '\0');
    put_field(w, 13, 2, std::string("Own") + '\0');
    put_field(w, 14, 2, std::string("Own(x)") + '\0');
    put_field(w, 15, 2, std::string("LL") + '\0');
  };
  write_v30("old.apw", f);
  ASSERT_EQ(convert("old.apw", "new.kv3"), 0);
  for (int round = 0; round < 2; ++round) {
    // Function 1 loses its inner name, description and type letters, while function 2 keeps all
    // three.
    for (int32_t slot : {13, 14, 15}) {
      EXPECT_TRUE(field(1, slot, 1).empty()) << slot;
      EXPECT_FALSE(field(1, slot, 2).empty()) << slot;
    }
    // Slot 14 is empty for this function by now, so the text can only have been read from the
    // library.
    EXPECT_EQ(ucode_get_function_description(1, 1), "Twice(x) doubles a real.") << "now from the library";
    char types[8] = {};
    EXPECT_EQ(ucode_get_types(1, 1, types, sizeof types), 0);
    EXPECT_EQ(std::string(types), "DAF");
    ASSERT_EQ(ndworld_save(1, 0), 0);
    ASSERT_EQ(ndworld_close_file(1), 0);
    if (round == 0) {
      ASSERT_EQ(open(1, "new.kv3"), 0);
    }
  }
}

// Load Model on an older model converts it; the converted copy is what
// stands for the model afterwards, so reading it again converts nothing.
TEST_F(Qz3Test, LoadModelReadsTheConvertedCopyFromThenOn) {
  write_v30("old.mod", Qz3File{}, VERSION_KIND_MODEL);
  rmtest::Spec spec(path("old.mod"));
  pmodal_script_value(2005, 1152, windows("new.mod").c_str());
  pmodal_script_answer(2005, 1);
  uint8_t block[MODELS_INFO_SIZE] = {};
  ASSERT_TRUE(models_read_model_file(spec, "old.mod", block));
  EXPECT_EQ(pmodal_script_pending(), 0u);
  char name[260] = {};
  // The call changed the caller's spec itself: it was made for old.mod and now names new.mod.
  fspglue_get_file_name(spec, name, sizeof name);
  EXPECT_STREQ(name, "new.mod");
  // Forgetting the last question first makes a null pointer afterwards mean that nothing was
  // asked.
  pmodal_forget_last_question();
  EXPECT_TRUE(models_read_model_file(spec, "new.mod", block));
  EXPECT_EQ(pmodal_last_question(), nullptr) << "no second conversion";
}

TEST_F(Qz3Test, ModelsAndLibrariesAreSavedAtOnce) {
  write_v30("old.mod", Qz3File{}, VERSION_KIND_MODEL);
  ASSERT_EQ(convert("old.mod", "new.mod", XV_TYPE_MODEL), 0);
  // For models and libraries the job saves by itself, so the world has no unsaved changes although
  // the test never called save.
  EXPECT_FALSE(ndworld_is_dirty(1));
  const Bytes info = field(1, 18, 2);
  ASSERT_EQ(info.size(), 58u);
  EXPECT_EQ(std::string(info.begin(), info.begin() + 4), "WCLP");
  EXPECT_EQ(static_cast<int16_t>(rmfmt_get16(info.data() + 16)), -5);
  ndworld_close_file(1);

  // A library is written without a library table and without icons, leaving only the two
  // variables.
  write_v30("old.apl", Qz3File{false, 1, false, false, false}, VERSION_KIND_LIBRARY);
  ASSERT_EQ(convert("old.apl", "new.kl3", XV_TYPE_LIBRARY), 0);
  EXPECT_TRUE(ndworld_is_library(kQz3LibraryWorld));
  EXPECT_FALSE(ndworld_is_dirty(kQz3LibraryWorld));
}

TEST_F(Qz3Test, SystemLibrariesAreOfferedForReplacement) {
  struct Case {
    const char* name;
    std::vector<int32_t> answers;  // dialog 199's, in order
    ErrorCode result;
    std::vector<std::string> primaries;  // of functions 1 ... 4
  };
  // With "change, then skip" function 1 moves to winapi.ucd in the directory of the file it
  // replaces, while function 2 keeps gdi.exe. An answer for all ends the questions, so one answer
  // is enough there.
  const Case cases[] = {
      {"change all", {QZ3_CHANGE_ALL}, 0,
       {"C:\\WINDOWS\\SYSTEM\\winapi.ucd", "C:\\WINDOWS\\SYSTEM\\winapi.ucd", "C:\\WINDOWS\\SYSTEM\\krnl386.exe",
        "C:\\MINE\\OWN.DLL"}},
      {"change, then skip", {QZ3_CHANGE, QZ3_SKIP}, 0,
       {"C:\\WINDOWS\\SYSTEM\\winapi.ucd", "C:\\WINDOWS\\SYSTEM\\gdi.exe", "C:\\WINDOWS\\SYSTEM\\krnl386.exe",
        "C:\\MINE\\OWN.DLL"}},
      {"skip all", {QZ3_SKIP_ALL}, 0,
       {"C:\\WINDOWS\\SYSTEM\\USER.EXE", "C:\\WINDOWS\\SYSTEM\\gdi.exe", "C:\\WINDOWS\\SYSTEM\\krnl386.exe",
        "C:\\MINE\\OWN.DLL"}},
      {"cancel", {QZ3_CANCEL}, ERR_USER_CANCELLED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Qz3File f;
    f.functions = true;
    write_v30("old.apw", f);
    // An existing target would make the destination dialog ask about overwriting, which would use
    // up an answer and upset the count below.
    stdfs::remove(path("new.kv3"));
    const size_t asked = pmodal_question_count();
    const ErrorCode result = convert("old.apw", "new.kv3", XV_TYPE_PIECE, [&] {
      for (int32_t answer : c.answers) pmodal_script_answer(QZ3_DIALOG, answer);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    // One question is the destination dialog; the others are the offers.
    EXPECT_EQ(pmodal_question_count(), asked + 1 + c.answers.size());
    if (result) {
      EXPECT_EQ(not_cancelled_, 0);
      EXPECT_EQ(files(), (std::vector<std::string>{"old.apw"}));
      continue;
    }
    // The primary location is entry 1 of a function's list, and the function ids start at 1 while
    // the expected names start at 0.
    for (uint16_t id = 1; id <= 4; ++id) EXPECT_EQ(list_path(field(1, 16, id), 1), c.primaries[id - 1]) << id;
    ndworld_close_file(1);
  }
}

TEST_F(Qz3Test, TheOfferNamesTheFunctionAndItsLibrary) {
  Qz3File f;
  f.functions = true;
  write_v30("old.apw", f);
  // Skip All ends the offers after function 1, so the last question remembered is the one about
  // MyBox.
  ASSERT_EQ(convert("old.apw", "new.kv3", XV_TYPE_PIECE, [] { pmodal_script_answer(QZ3_DIALOG, QZ3_SKIP_ALL); }), 0);
  const std::string asked = pmodal_question_text(*pmodal_last_question());
  EXPECT_NE(asked.find("UCD Conversion Options"), std::string::npos) << asked;
  // The offer uses the script name MyBox, not the inner name MessageBoxA, and shows the library
  // without its directory.
  EXPECT_NE(asked.find("You have loaded the exported system function: MyBox() from USER.EXE. You may choose to "
                       "substitute with the appropriate system shadow UCD to replace this reference."),
            std::string::npos)
      << asked;
}

// Cancel and damage leave no destination; a cancel in the icon walk is no
// damage.
TEST_F(Qz3Test, FailuresAndCancelsLeaveNoDestination) {
  struct Case {
    const char* name;
    Qz3File file;
    const char* cancel_at;
    ErrorCode result;
  };
  // The table holds one entry, so a count of 2 already reaches past it. The huge count also checks
  // the size calculation, as 0x7FFFFFFF times 512 does not fit in 32 bits.
  const Case cases[] = {
      {"cancel in the icon walk", Qz3File{}, "Converting icon structure", ERR_USER_CANCELLED},
      {"a count past the table", Qz3File{true, 2}, "", ERR_FILE_DAMAGED},
      {"a huge count", Qz3File{true, 0x7FFFFFFF}, "", ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_v30("old.apw", c.file);
    g_qz3_cancel_at = c.cancel_at;
    EXPECT_EQ(convert("old.apw", "new.kv3"), c.result);
    // The flag tells the two kinds of failure apart: 0 for a cancel, 1 for damage, even though
    // both return an error.
    EXPECT_EQ(not_cancelled_, c.result == ERR_USER_CANCELLED ? 0 : 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"old.apw"}));
    EXPECT_FALSE(ndworld_is_open(1));
    // Beyond the world, the record file underneath must be closed too, or the next round could not
    // reuse the number.
    EXPECT_EQ(rmhnd_slot(1), nullptr);
  }
  // The same file converts afterwards.
  g_qz3_cancel_at.clear();
  write_v30("old.apw", Qz3File{});
  EXPECT_EQ(convert("old.apw", "new.kv3"), 0);
}

// Expressions naming a variable the file no longer has: the first failing
// line of each icon asks whether to go on; Cancel is the author's cancel.
TEST_F(Qz3Test, FailingLinesAskOncePerIcon) {
  NodeId first = 0, second = 0;
  Qz3File file;
  file.more = [&](int32_t w) {
    int32_t defined = 0;
    // The order makes the case: the variable is defined, the expressions are compiled against it,
    // and only then is it deleted. Compiled earlier or later, they would not refer to something
    // missing.
    const VarId gone = var_define_variable(0, &defined, static_cast<uint32_t>(w), "Gone");
    ASSERT_NE(gone, 0u);
    first = node_create(w, NODE_CALC, "First", 0);
    second = node_create(w, NODE_CALC, "Second", 0);
    compile_into(first, 1000, "Gone + 1");
    compile_into(first, 1002, "Gone + 2");
    compile_into(second, 1000, "Gone + 3");
    int32_t deleted = 0;
    ASSERT_EQ(var_delete_variable(0, &deleted, static_cast<uint32_t>(w), gone), 0);
  };
  // Answer 1 goes on and answer 2 cancels. Each uses its own target name, so new1.kv3 is still
  // listed when the second run fails.
  for (int32_t answer : {1, 2}) {
    SCOPED_TRACE(answer);
    write_v30("old.apw", file);
    const std::string target = "new" + std::to_string(answer) + ".kv3";
    const ErrorCode result = convert("old.apw", target, XV_TYPE_PIECE, [answer] {
      // Runs just before the job starts, so the count includes the destination dialog.
      pmodal_reset_question_count();
      pmodal_script_answer(MESSAGE_ALERT_DIALOG, answer);
      pmodal_script_answer(MESSAGE_ALERT_DIALOG, answer);
    });
    if (answer == 2) {
      EXPECT_EQ(result, ERR_USER_CANCELLED);
      EXPECT_EQ(not_cancelled_, 0);
      EXPECT_EQ(pmodal_question_count(), 2u) << "the destination and one question";
      EXPECT_EQ(files(), (std::vector<std::string>{"new1.kv3", "old.apw"}));
      EXPECT_FALSE(ndworld_is_open(1));
      continue;
    }
    ASSERT_EQ(result, 0);
    // Three expressions fail, but two of them belong to the icon First, which gives two questions
    // plus the dialog.
    EXPECT_EQ(pmodal_question_count(), 3u) << "the destination and one question per icon";
    EXPECT_NE(alerttest::last_alert_text().find("\"Second\""), std::string::npos) << alerttest::last_alert_text();
    uint16_t length = 0;
    // Going on does not drop the failing expressions; all three are still present in the converted
    // icons.
    for (auto [icon, tag] : {std::pair{first, 1000}, std::pair{first, 1002}, std::pair{second, 1000}}) {
      EXPECT_NE(ndgroup_find_prop(ndworld_node(1, ndworld_node_index(icon)), static_cast<uint16_t>(tag), &length),
                nullptr)
          << tag;
    }
    ASSERT_EQ(ndworld_close_file(1), 0);
  }
}

// Damaged files: every mutation gives damage or a conversion, and a failure
// leaves no destination.
TEST_F(Qz3Test, MutatedFilesNeverFault) {
  Qz3File f;
  f.functions = true;
  write_v30("seed.apw", f);
  const Bytes seed = rmtest::read_file(path("seed.apw"));
  // A fixed seed gives the same 40 files on each run, so a failing round can be repeated.
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  int32_t converted = 0;
  for (int round = 0; round < 40; ++round) {
    Bytes bytes = seed;
    // Changes one to four bytes, depending on the round. Or-ing the mask with 1 keeps it from
    // being zero, so each step really alters its byte, and the index skips the generator's lowest
    // bits, which repeat quickly.
    for (int k = 0; k < 1 + round % 4; ++k) bytes[(next() >> 8) % bytes.size()] ^= static_cast<uint8_t>(next() >> 16 | 1);
    rmtest::write_file(path("old.apw"), bytes);
    stdfs::remove(path("new.kv3"));
    const ErrorCode result = convert("old.apw", "new.kv3", XV_TYPE_PIECE, [] {
      // Damage can change which questions come up, so enough answers for the three system
      // functions and one alert are queued. Those left over are cleared after the call, or the
      // next round would use them.
      for (int i = 0; i < 3; ++i) pmodal_script_answer(QZ3_DIALOG, QZ3_SKIP);
      pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    });
    pmodal_script_clear();
    if (result == 0) {
      ++converted;
      ndworld_close_file(1);
    } else {
      EXPECT_FALSE(stdfs::exists(path("new.kv3"))) << round << " " << result;
      EXPECT_FALSE(ndworld_is_open(1));
    }
  }
  // Without this the test would also pass if each file were rejected at the start.
  EXPECT_GT(converted, 0);
}

// ---------------------------------------------------------------------------
// The front end.

TEST_F(Qz3Test, AVersion30FileIsNoVersion2File) {
  write_v30("old.apw", Qz3File{});
  const size_t asked = pmodal_question_count();
  XvRequest request;
  fspglue_new_spec_from_path(windows("old.apw").c_str(), &request.spec);
  request.world = 1;
  int32_t failed = 0;
  // The version-2 converter turns the file down before it asks anything, which is why the question
  // count is unchanged and the request can go on to the next job.
  EXPECT_EQ(xv_convert_file(&request, "old.apw", XV_TYPE_PIECE, &failed), ERR_FORMAT_TOO_NEW);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(pmodal_question_count(), asked);
  // The caller then runs the job with the same request.
  pmodal_script_value(2005, 1152, windows("new.kv3").c_str());
  pmodal_script_answer(2005, 1);
  int32_t not_cancelled = -1;
  EXPECT_EQ(qz3_convert_file(&request, "old.apw", XV_TYPE_PIECE, &not_cancelled), 0);
  EXPECT_EQ(not_cancelled, 1);
  // This request is local to the test, so the fixture does not free it or the destination the job
  // put in it.
  fspglue_free_spec(request.spec);
  fspglue_free_spec(request.destination);
}

TEST_F(Qz3Test, TheDestinationDialogRefusesTheOldFileAndWarnsOfRoom) {
  write_v30("old.apw", Qz3File{});
  SpecRoot* old = nullptr;
  fspglue_new_spec_from_path(windows("old.apw").c_str(), &old);
  const int64_t size = static_cast<int64_t>(stdfs::file_size(path("old.apw")));
  SpecRoot* chosen = nullptr;
  // The old file itself: alert 15 message 5, then the dialog again.
  pmodal_script_value(2005, 1152, windows("old.apw").c_str());
  pmodal_script_answer(2005, 1);
  pmodal_script_answer(0, PMB_IDYES);  // the dialog's own question: it exists
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  pmodal_script_answer(2005, 2);
  EXPECT_EQ(xv_ask_destination(old, "old.kv3", XV_MODE_PIECE, &chosen), ERR_CANCELLED);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_EQ(chosen, nullptr);
  // Room: 110 % of the size free asks, 130 % does not.
  for (int32_t percent : {110, 130}) {
    SCOPED_TRACE(percent);
    PfileVolumeFigures figures{};
    // With the other two figures at 1, the first alone gives the free room: for a file of 10000
    // bytes that is 11000 bytes in the first round, which raises the alert, and 13000 in the
    // second, which does not.
    figures.free_space = {static_cast<uint32_t>(size * percent / 100), 1, 1};
    figures.max_name_length = 255;
    pfile_set_volume_figures(&figures);
    pmodal_script_value(2005, 1152, windows("new.kv3").c_str());
    pmodal_script_answer(2005, 1);
    if (percent == 110) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Continue");
    pmodal_forget_last_question();
    ASSERT_EQ(xv_ask_destination(old, "old.kv3", XV_MODE_PIECE, &chosen), 0);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    // True only if the alert text starts with these words, which must hold for 110 and fail for
    // 130. The last question is forgotten before the call so that no earlier alert is read here.
    EXPECT_EQ(alerttest::last_alert_text().find("There is probably not enough space") == 0, percent == 110);
    fspglue_free_spec(chosen);
  }
  // Cancel clears the request's world.
  XvRequest request;
  // The request only borrows the spec; it is freed once, through old, at the end.
  request.spec = old;
  request.world = 1;
  pmodal_script_answer(2005, 2);
  EXPECT_EQ(xv_choose_destination(&request, "old.kv3", XV_MODE_PIECE), ERR_CANCELLED);
  EXPECT_EQ(request.world, 0);
  fspglue_free_spec(old);
}

TEST_F(Qz3Test, ClashingNamesAreRenamed) {
  ASSERT_EQ(create(1, "names.kv3"), 0);
  // Forty characters starting with a digit. The underscore in front pushes out the last character,
  // so the new name is again 40 long.
  const std::string forty = "9" + std::string(39, 'a');
  const struct {
    int32_t variables;
    // ClickX gets two underscores because _ClickX is already in the list, while ClickY needs only
    // one. A leading digit gets an underscore and the space in "1 two" is replaced, but "My Var"
    // needs no new name and keeps its space.
    std::vector<std::string> names, renamed;
  } cases[] = {
      {1,
       {"ClickX", "ClickY", "Ready", "%", "1 two", forty, "if", "_ClickX", "My Var"},
       {"__ClickX", "_ClickY", "Ready", "%", "_1_two", "_" + forty.substr(0, 39), "_if", "_ClickX", "My Var"}},
      {0, {"Random", "Mine"}, {"_Random", "Mine"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variables);
    // Each case gets its own record, so the names of one cannot clash with those of the other.
    const uint16_t number = record_find_free_number(ndworld_key(1, 200));
    const RecordKey key = ndworld_key(1, number);
    for (size_t i = 0; i < c.names.size(); ++i) {
      ASSERT_EQ(fg_put_block(key, static_cast<uint16_t>(i + 1), c.names[i].c_str(),
                             static_cast<uint32_t>(c.names[i].size() + 1)),
                0);
    }
    // The alert appears once until it is reset. Without the reset the second case would ask
    // nothing and its answer would stay queued.
    xv_reset_names_alert();
    const size_t asked = pmodal_question_count();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    int32_t renamed = 0;
    EXPECT_EQ(xv_check_names(key, c.variables, &renamed), 0);
    EXPECT_EQ(pmodal_question_count(), asked + 1) << "alert 99 once";
    for (size_t i = 0; i < c.names.size(); ++i) {
      char name[64] = {};
      fg_get_str(key, static_cast<uint16_t>(i + 1), name, sizeof name);
      EXPECT_EQ(name, c.renamed[i]) << i;  // "ClickX": "_ClickX" is another entry's
    }
  }
  // Cancel in alert 99 ends the check with 100.
  const uint16_t number = record_find_free_number(ndworld_key(1, 200));
  // The size of 3 includes the closing NUL.
  ASSERT_EQ(fg_put_block(ndworld_key(1, number), 1, "if", 3), 0);
  xv_reset_names_alert();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  EXPECT_EQ(xv_check_names(ndworld_key(1, number), 1), ERR_CANCELLED);
}

}  // namespace

namespace {

// Fixture for the tests that need the running program with its main window, unlike those above
// that work on files alone.
class Qz3DialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    pmodal_script_clear();
    // Choices made in an earlier test must not answer the dialog for the next one.
    qz3_reset_choices();
  }
  void TearDown() override {
    pmodal_script_clear();
    shelltest::stop_program();
  }
};

TEST_F(Qz3DialogTest, Dialog199OffersTheShadowDeclarations) {
  FileSpecList* list = fspglue_new_spec_list();
  // The location is handed to the list and becomes its primary, entry 1, so only the list is freed
  // at the end.
  FileLocation* location = xfsp_new_location(1);
  location->path()->set("C:\\WINDOWS\\SYSTEM\\USER.EXE");
  xfsp_list_set_primary(list, location);
  pmodal_script_answer(QZ3_DIALOG, QZ3_CHANGE);
  // Called directly, without a conversion around it; the replacement is written into the caller's
  // list.
  EXPECT_EQ(qz3_replace_dll_reference("MyBox", "MessageBoxA", list), 0);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_EQ(xfsp_list_entry(list, 1)->path()->text(), "C:\\WINDOWS\\SYSTEM\\winapi.ucd");
  fspglue_free_spec_list(list);
}

}  // namespace

namespace {

// Handles no message, so the dialog appears as its template defines it and changes nothing by
// itself.
int32_t qz3_plain_proc(WindowId, uint32_t, uint32_t, int32_t) { return 0; }

// Dialog 199 as the author sees it, with the offer's text.
TEST_F(Qz3DialogTest, Dialog199LooksAsAnOffer) {
  const WindowId dialog = pwin_create_dialog(QZ3_DIALOG, main_get_window(), qz3_plain_proc, 0);
  ASSERT_NE(dialog, 0u);
  pwin_set_text(pwin_get_item(dialog, QZ3_TEXT),
                "You have loaded the exported system function: MyBox() from USER.EXE. You may choose to substitute "
                "with the appropriate system shadow UCD to replace this reference.");
  // The text must be set before showing, and the waiting messages pumped before the capture, or
  // the picture could miss what has not been painted yet.
  pwin_show(dialog, true);
  pwin_pump();
  const GdiId picture = shellwin::capture(dialog);
  ASSERT_NE(picture, 0u);
  goldentest::compare_or_rewrite(picture, "ucd_conversion_options.png");
  // The captured picture belongs to the test and is released here, after the comparison.
  pgdi_delete_object(picture);
  pwin_destroy(dialog);
}

}  // namespace
