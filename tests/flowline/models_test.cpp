// Models: the model list and its settings, damaged settings values,
// loading, describing and unloading model files through their dialogs,
// reading damaged and foreign model files, and pasting a model at the
// paste marker.
#include "flowline/models.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../core/alert_util.h"
#include "../core/ndtest_util.h"
#include "core/fgroup.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/ndgroup.h"
#include "core/oserr.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/set.h"
#include "core/wbs.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "flowline/marktest_util.h"
#include "model/bkptr.h"
#include "model/node.h"
#include "flowline/cb1.h"
#include "platform/pclip.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/pwin.h"
#include "script/ev_scan.h"
#include "script/var.h"
#include "shell/open.h"
#include "desk/wnd.h"

namespace {

using ModelsBytes = std::vector<uint8_t>;
// Scripted answers to message alerts are queued under this template id, while the other dialogs
// are scripted under ids of their own.
constexpr int32_t kAlert = MESSAGE_ALERT_DIALOG;

// World 1 holds the open piece of a test, and CB1_WORLD is the scratch world in which model bytes
// are opened; many tests check that it is closed again afterwards. Dialogs run without a person:
// answers are queued before the command that asks, and pmodal_script_pending() at 0 shows that the
// command used up what was queued.
class ModelsTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ini_close();
    ini_open();
    // Without a key and a value the whole section goes, as with the Windows profile calls, so no
    // modelN key of an earlier test reaches the list that models_init sets up below.
    ini_put_string("Models", nullptr, nullptr);
    pclip_reset();
    maputil_reset();
    marktest::clear_all();
    cb1_init();
    ASSERT_TRUE(models_init());
    ASSERT_EQ(create(1, "a.kvp"), 0);
  }
  void TearDown() override {
    models_free();
    cb1_forget();
    pclip_reset();
    maputil_reset();
    marktest::clear_all();
    // A failed ASSERT ends a test early and may leave either world open, and a passing test has
    // normally closed CB1_WORLD, so each is asked first.
    for (int32_t w : {1, CB1_WORLD}) {
      if (ndworld_is_open(w)) ndworld_close_file(w);
    }
    ini_put_string("Models", nullptr, nullptr);
    ini_close();
    *open_current_piece() = PieceRecord{};
    WorldTest::TearDown();
  }

  NodeId root() const { return ndworld_node(1, NODE_ROOT); }
  // A parent of 0 means the root of world 1. The new icon goes to the end of list 2: positions
  // count from 1, so under a parent with two children it is linked at 3. Calls in sequence
  // therefore give the icons in reading order.
  NodeId make(int32_t type, const char* title, NodeId parent = 0) {
    if (!parent) parent = root();
    NodeId n = node_create(1, type, title, 0);
    EXPECT_NE(n, 0u);
    EXPECT_EQ(node_link_at(n, parent, 2, node_count_children(parent) + 1), 1);
    return n;
  }
  static std::string title(NodeId n) {
    char buffer[256];
    node_get_title(n, buffer, sizeof buffer);
    return buffer;
  }
  // Walks only the direct children of the root, in list order, so a comparison with it checks both
  // which icons are there and where they stand.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (NodeId c = node_get_first_child(root()); c; c = node_get_next(c)) out.push_back(title(c));
    return out;
  }
  // The Windows-form path of a file of the test's folder.
  std::string inner(const std::string& name) const { return ppath_from_host(path(name).string()); }

  // The bytes of a file saved from world 24 after change ran on it.
  template <typename Change>
  static ModelsBytes rewrite(const ModelsBytes& bytes, uint32_t kind, Change change) {
    // The bytes go into a memory block of their own and are opened through a memory spec, so the
    // caller's vector stays as it was and can serve as the source of several variants.
    MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
    std::memcpy(pmem_lock(block), bytes.data(), bytes.size());
    pmem_unlock(block);
    SpecRoot* spec = fspglue_new_memory_spec(block, static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size()));
    // The kind has to fit the stamp the bytes carry now: a fresh copy is opened as a clipboard
    // file, and a finished model as a model file.
    EXPECT_EQ(ndworld_open_world_file(CB1_WORLD, spec, 1, version_stamp_handler, kind), 0);
    // The change works on the record of the CB1_SLOT_FIELDS slot, where the information, icon map
    // and variable map blocks are kept.
    change(ndworld_key(CB1_WORLD, ndworld_get_slot(CB1_WORLD, CB1_SLOT_FIELDS)));
    EXPECT_EQ(ndworld_save(CB1_WORLD, 0), 0);
    // The file reference is fetched while the world is still open, because the block is taken from
    // it only after the close.
    const OpenFileRef ref = rmhnd_get_handle(CB1_WORLD);
    EXPECT_EQ(ndworld_close_file(CB1_WORLD), 0);
    MemHandle taken = 0;
    int32_t length = 0;
    // The saved file may have grown or shrunk, so the result is sized by the length given here and
    // not by that of the input. The block taken is this function's to free.
    EXPECT_EQ(fs_take_memory_block(ref, &taken, &length), 0);
    ModelsBytes out(static_cast<size_t>(length));
    std::memcpy(out.data(), pmem_lock(taken), out.size());
    pmem_unlock(taken);
    pmem_free(taken);
    fspglue_free_spec(spec);
    return out;
  }
  // Edits only the stamp at the start of the bytes and leaves the records alone. The kind is
  // replaced outright, while the generation is moved by a difference, so the default of 0 keeps
  // it.
  static void set_stamp(ModelsBytes* bytes, uint32_t kind, int32_t generation_delta = 0, bool other_platform = false) {
    FileStamp stamp{};
    rmfmt_read_stamp(bytes->data(), &stamp);
    stamp.kind = kind;
    stamp.generation += generation_delta;
    // For the foreign form the low byte of the kind becomes 'M' and the two numbers are
    // byte-swapped. The difference has been added by now, so it counts on the native value.
    if (other_platform) {
      stamp.kind = (kind & 0xFFFFFF00u) | 'M';
      stamp.version = __builtin_bswap32(stamp.version);
      stamp.generation = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(stamp.generation)));
    }
    // The complement is taken last, from the final kind; taken before the platform change it would
    // no longer match.
    stamp.kind_complement = ~stamp.kind;
    rmfmt_write_stamp(stamp, bytes->data());
  }
  // A model file made the way a model is made: the selected icons copied
  // into the clipboard form, described, and stamped 'WMOD'.
  ModelsBytes model_bytes(const char* description) {
    // The model is one calculation icon that uses a variable, so a paste has both an icon and a
    // variable to bring along. This function closes the piece in world 1 and opens an empty one,
    // so a test has to call it before it makes icons of its own.
    int32_t error = 0;
    VarId score = var_define_variable(0, &error, 1, "Score");
    EXPECT_NE(score, 0);
    NodeId calc = make(NODE_CALC, "Count");
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    EXPECT_EQ(ev_scan_compile(calc, "Score + 1", &block, &size, 0, '.', ',', &position, &length), 0);
    EXPECT_EQ(ndgroup_set_prop_hand(calc, 1001, block, static_cast<uint32_t>(size)), 0);
    pmem_free(block);
    // The references are brought up to date once the compiled expression is attached to the icon
    // and before the copy; the paste test expects Score to travel with the icon.
    EXPECT_EQ(bkptr_update_icon_refs(calc), 1);
    maputil_clear_selection_sets();
    maputil_set_selected(calc, true);
    EXPECT_EQ(cb1_cut_copy_clear(CB1_COPY, mark_note_delete), 1);
    ModelsBytes clip;
    EXPECT_TRUE(pclip_open(0));
    // The bytes are copied out while the clipboard is open, because the block is the clipboard's
    // and is dropped by the reset below.
    const uint32_t data = pclip_get_data(cb1_format());
    clip.resize(pmem_size(data));
    std::memcpy(clip.data(), pmem_lock(data), clip.size());
    pmem_unlock(data);
    pclip_close();
    cb1_forget();
    pclip_reset();
    // The model is used in a new piece.
    EXPECT_EQ(save_and_close(1), 0);
    // The selection still names an icon of the piece just closed, so it is cleared before the next
    // piece opens.
    maputil_reset();
    // The counter makes a new file name for each call: piece1.kvp, then piece2.kvp. The new piece
    // has neither the icon Count nor the variable Score, so finding them later proves that a paste
    // brought them.
    EXPECT_EQ(create(1, "piece" + std::to_string(++pieces_) + ".kvp"), 0);
    // The information block is read whole, changed only in its description and put back at the
    // same size, so its other fields stay as the copy wrote them.
    ModelsBytes bytes = rewrite(clip, VERSION_KIND_CLIPBOARD, [&](RecordKey key) {
      uint8_t info[CB1_INFO_SIZE];
      ASSERT_EQ(fg_get_block(key, CB1_TAG_INFO, info, CB1_INFO_SIZE), static_cast<uint32_t>(CB1_INFO_SIZE));
      // Clearing the field first removes any description from the copy and leaves zeros behind a
      // shorter text.
      std::memset(info + CB1_INFO_DESCRIPTION, 0, CB1_DESCRIPTION_SIZE);
      std::memcpy(info + CB1_INFO_DESCRIPTION, description, std::min<size_t>(std::strlen(description), 31));
      ASSERT_EQ(fg_put_block(key, CB1_TAG_INFO, info, CB1_INFO_SIZE), 0);
    });
    // The kind changes only now, since the rewrite above had to open the bytes under their
    // clipboard stamp.
    set_stamp(&bytes, VERSION_KIND_MODEL);
    return bytes;
  }
  int pieces_ = 0;
  void write_model(const std::string& name, const ModelsBytes& bytes) { rmtest::write_file(path(name), bytes); }

  // A list entry as plain strings, so that whole lists can be compared and a failed comparison
  // prints readable rows.
  struct Listed {
    std::string path, description;
    bool operator==(const Listed&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Listed& l) {
      return out << "{" << l.path << ", " << l.description << "}";
    }
  };
  static std::vector<Listed> listed() {
    std::vector<Listed> out;
    DynArray* list = models_get_list();
    // Entries of the array are numbered from 1, so the count itself is the last valid number.
    for (uint32_t n = 1; n <= wbs_count(list); ++n) {
      ModelEntry e{};
      wbs_get(list, n, &e);
      out.push_back({e.path, e.description});
    }
    return out;
  }
  // Reads model1 to model12 and drops the empty values at the end. A gap in the middle stays
  // visible: with only model1 and model3 set, the result has three strings and the second is
  // empty. Keys above 12 are not seen.
  static std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (int n = 1; n <= 12; ++n) {
      char value[300];
      ini_get_string(value, sizeof value, "Models", ("model" + std::to_string(n)).c_str(), "");
      out.push_back(value);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  // Writes only the setting. The list in memory stays as it is until models_load_list runs, so
  // tests put their keys first and then load.
  static void put(int n, const std::string& value) {
    ASSERT_NE(ini_put_string("Models", ("model" + std::to_string(n)).c_str(), value.c_str()), 0);
  }
};

// The keys cover an overlong description, a missing separator, a long path, an empty description
// and a second separator. Only the first semicolon divides a value, so "Alpha;beta" stays one
// description, and a description is cut at 31 characters.
TEST_F(ModelsTest, TheListSurvivesASettingsRoundTripWithDamagedValues) {
  const std::string long_path = "C:\\" + std::string(240, 'P') + ".MOD";  // 248 characters, no ";"
  put(1, "C:\\Models\\Quiz.MOD;Quiz with a description far longer than thirty-one");
  // Shorter than the value before it and without ";": nothing of the
  // longer value read before it may show.
  put(2, "c:\\b.mod");
  put(3, long_path);
  put(4, "c:\\empty.mod;");
  put(5, "c:\\a.mod;Alpha;beta");
  // There is no model6, and reading stops at the first missing number, so this entry must not
  // appear.
  put(7, "c:\\after-gap.mod;Never read");
  ASSERT_TRUE(models_load_list(models_get_list()));
  std::string lowered = long_path;
  // The cast is needed because tolower is undefined for a negative char value.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::vector<Listed> want = {{lowered, ""},
                                    {"c:\\b.mod", ""},
                                    {"c:\\empty.mod", ""},
                                    {"c:\\a.mod", "Alpha;beta"},
                                    {"c:\\models\\quiz.mod", "Quiz with a description far lon"}};
  // Sorted by description; equal descriptions keep the path order.
  std::vector<Listed> got = listed();
  ASSERT_EQ(got.size(), want.size());
  // The three entries without a description sort before the two that have one, which puts
  // "Alpha;beta" at index 3 and the Quiz entry at index 4.
  EXPECT_EQ(got[3], want[3]);
  EXPECT_EQ(got[4], want[4]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].description, "") << got[static_cast<size_t>(i)].path;

  // Saving rewrites the keys from 1 in path order, without the gap.
  models_save_list(models_get_list());
  // The separator is written even when the description is empty: "c:\b.mod", read without one,
  // comes back as "c:\b.mod;".
  EXPECT_EQ(keys(), (std::vector<std::string>{"c:\\a.mod;Alpha;beta", "c:\\b.mod;", "c:\\empty.mod;",
                                              "c:\\models\\quiz.mod;Quiz with a description far lon", lowered + ";"}));
  EXPECT_EQ(listed(), got) << "the list is sorted by description again";
  ASSERT_TRUE(models_load_list(models_get_list()));
  EXPECT_EQ(listed(), got);
}

// Paths are matched without regard to case, so the second key replaces the description of the
// first instead of adding a row. The result is sorted by description, which puts "Another" before
// "Second" although its key came last.
TEST_F(ModelsTest, AListedPathTwiceLeavesOneEntryWithTheLaterDescription) {
  put(1, "c:\\m\\one.mod;First");
  put(2, "C:\\M\\ONE.MOD;Second");
  put(3, "c:\\m\\two.mod;Another");
  ASSERT_TRUE(models_load_list(models_get_list()));
  EXPECT_EQ(listed(), (std::vector<Listed>{{"c:\\m\\two.mod", "Another"}, {"c:\\m\\one.mod", "Second"}}));
}

TEST_F(ModelsTest, LoadingAModelFileTellsItsDescriptionAndListsIt) {
  write_model("quiz.mod", model_bytes("Quiz pages"));
  const std::string file = inner("quiz.mod");
  // Info... first, then OK; the same file loaded again stays one entry.
  for (int round = 0; round < 2; ++round) {
    // Control 1152 takes the file name. The answers are used in the order queued: the Info button
    // raises an alert, the alert is closed, and the dialog, still open, then gets its OK.
    pmodal_script_value(MODELS_DIALOG_LOAD + 1000, 1152, file.c_str());
    pmodal_script_answer(MODELS_DIALOG_LOAD + 1000, MODELS_INFO_BUTTON);
    pmodal_script_answer(kAlert, 1);
    pmodal_script_answer(MODELS_DIALOG_LOAD + 1000, 1);
    ASSERT_TRUE(models_load_command());
    EXPECT_EQ(pmodal_script_pending(), 0u);
    EXPECT_FALSE(ndworld_is_open(CB1_WORLD));
  }
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].description, "Quiz pages");
  // The expected key is built from the path the list itself shows, so the check does not depend on
  // the case in which the path was added.
  EXPECT_EQ(keys(), (std::vector<std::string>{listed()[0].path + ";Quiz pages"}));
  // After the list is read back from the settings (lower case), loading the
  // file again still finds its entry.
  ASSERT_TRUE(models_load_list(models_get_list()));
  pmodal_script_value(MODELS_DIALOG_LOAD + 1000, 1152, file.c_str());
  pmodal_script_answer(MODELS_DIALOG_LOAD + 1000, 1);
  ASSERT_TRUE(models_load_command());
  EXPECT_EQ(listed().size(), 1u);
  // The Info alert named the file and its description.
  pmodal_script_value(MODELS_DIALOG_LOAD + 1000, 1152, file.c_str());
  pmodal_script_answer(MODELS_DIALOG_LOAD + 1000, MODELS_INFO_BUTTON);
  pmodal_script_answer(kAlert, 1);
  // Answer 2 is Cancel: the command returns false even though Info has already read the file.
  pmodal_script_answer(MODELS_DIALOG_LOAD + 1000, 2);
  EXPECT_FALSE(models_load_command());
  // The last question was the dialog itself; the alert came before it.
  EXPECT_EQ(listed().size(), 1u);
}

TEST_F(ModelsTest, AModelTheSettingsCannotKeepIsNotListedAndSaysSo) {
  // Its description would end the line and start a section of its own.
  write_model("a.mod", model_bytes("Alpha"));
  write_model("evil.mod", model_bytes("x\n[Modlets]\nSharedModletsDir=C:"));
  write_model("z.mod", model_bytes("Zulu"));
  // A refused file raises one alert after OK, and that needs an answer of its own in the queue, so
  // the caller has to say which outcome it expects.
  const auto load = [&](const char* name, bool refused = false) {
    pmodal_script_value(MODELS_DIALOG_LOAD + 1000, 1152, inner(name).c_str());
    pmodal_script_answer(MODELS_DIALOG_LOAD + 1000, 1);
    if (refused) pmodal_script_answer(kAlert, 1);
    return models_load_command();
  };
  ASSERT_TRUE(load("a.mod"));
  EXPECT_FALSE(load("evil.mod", true));
  EXPECT_EQ(alerttest::last_alert_text(),
            "The file \"evil.mod\" cannot be opened because the following error has occurred: " +
                std::string(oserr_get_text(ERR_INVALID_ARGUMENT)) + ".");
  EXPECT_EQ(pmodal_script_pending(), 0u);
  ASSERT_TRUE(load("z.mod"));
  EXPECT_EQ(ini_section_exists("Modlets"), 0);
  // What is listed is what the next start reads.
  const std::vector<Listed> shown = listed();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].description, "Alpha");
  EXPECT_EQ(shown[1].description, "Zulu");
  // Closing and reopening the settings makes the load below read what was really stored, as a new
  // start of the program would.
  ini_close();
  ini_open();
  ASSERT_TRUE(models_load_list(models_get_list()));
  EXPECT_EQ(listed(), shown);

  // A list holding such an entry is saved without a gap.
  ModelEntry evil{};
  std::snprintf(evil.path, sizeof evil.path, "c:\\m\\evil.mod");
  std::snprintf(evil.description, sizeof evil.description, "x\n[Modlets]");
  // The entry goes straight into the list, past the load command that refused such a description
  // above, so here saving has to cope with it by itself.
  ASSERT_TRUE(wbs_insert_sorted(models_get_list(), &evil, nullptr, wbs_key_spec(MODELS_PATH_SIZE, 0)));
  models_save_list(models_get_list());
  // The entry left out must not use up a number: reading stops at the first missing key, so a hole
  // would hide the models behind it.
  EXPECT_EQ(keys().size(), 2u);
  ASSERT_TRUE(models_load_list(models_get_list()));
  EXPECT_EQ(listed(), shown);
}

TEST_F(ModelsTest, TheInfoAlertNamesTheFileAndItsDescription) {
  write_model("quiz.mod", model_bytes("Quiz pages"));
  const std::string file = inner("quiz.mod");
  // The answer is queued before the call, because the alert is asked and closed inside it.
  pmodal_script_answer(kAlert, 1);
  models_show_info(0, file.c_str());
  // The file is named by its host path, as a person knows it.
  EXPECT_EQ(alerttest::last_alert_text(),
            "The description for model \"" + path("quiz.mod").string() + "\" is: \"Quiz pages\".");
}

TEST_F(ModelsTest, FilesThatAreNoReadableModelsSayWhy) {
  // The damaged variants, apart from the garbage, start from this one good file and differ from it
  // in a single respect, so the alert can be traced to that difference.
  const ModelsBytes good = model_bytes("Good");
  ModelsBytes other = good;
  set_stamp(&other, VERSION_KIND_MODEL, 0, true);
  ModelsBytes older = good;
  // The generation runs downwards here: one more than the good file counts as older and is sent to
  // conversion, one less counts as newer and is refused.
  set_stamp(&older, VERSION_KIND_MODEL, 1);
  ModelsBytes newer = good;
  set_stamp(&newer, VERSION_KIND_MODEL, -1);
  ModelsBytes piece = good;
  set_stamp(&piece, VERSION_KIND_PIECE);
  // The file still opens as a model, but its 20-byte information block is too short for a record
  // that holds a description of up to 31 characters.
  ModelsBytes short_info = rewrite(good, VERSION_KIND_MODEL, [](RecordKey key) {
    const uint8_t bytes[20] = {};
    ASSERT_EQ(fg_put_block(key, CB1_TAG_INFO, bytes, sizeof bytes), 0);
  });
  // A fill of one byte value cannot form a valid stamp: the kind and its complement would both
  // read 0x5A5A5A5A, while the complement of that is 0xA5A5A5A5.
  ModelsBytes garbage(300, 0x5A);
  // The text may come back null, and a std::string must not be built from a null pointer.
  const std::string other_text = oserr_get_text(ERR_OTHER_BYTE_ORDER) ? oserr_get_text(ERR_OTHER_BYTE_ORDER) : "";
  const std::string kind_text = oserr_get_text(ERR_WRONG_KIND) ? oserr_get_text(ERR_WRONG_KIND) : "";
  struct Case {
    const char* name;
    const ModelsBytes* bytes;  // null: no file
    std::string alert;   // %s: the name
  } cases[] = {
      {"missing.mod", nullptr, "File \"%s\" does not exist."},
      {"other.mod", &other, "The file \"%s\" cannot be opened because the following error has occurred: " + other_text + "."},
      {"newer.mod", &newer, "Model \"%s\" is a newer version and cannot be read."},
      {"piece.mod", &piece, "The file \"%s\" cannot be opened because the following error has occurred: " + kind_text + "."},
      {"short.mod", &short_info, "File \"%s\" is damaged or is not a model file."},
      {"garbage.mod", &garbage, "File \"%s\" is damaged or is not a model file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) write_model(c.name, *c.bytes);
    rmtest::Spec spec(path(c.name));
    uint8_t block[MODELS_INFO_SIZE];
    // The fill makes the check on the description below meaningful: a 0 there can only have been
    // written by the failed call.
    std::memset(block, 0xEE, sizeof block);
    pmodal_script_answer(kAlert, 1);
    EXPECT_FALSE(models_read_model_file(spec, c.name, block));
    std::string want = c.alert;
    want.replace(want.find("%s"), 2, c.name);
    EXPECT_EQ(alerttest::last_alert_text(), want);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    EXPECT_FALSE(ndworld_is_open(CB1_WORLD));
    EXPECT_EQ(block[MODELS_INFO_DESCRIPTION], 0) << "no description is left from a failed read";
  }
  // An older model goes to the conversion, which asks for the converted
  // copy's name first; Cancel there reads nothing and tells nothing more.
  write_model("older.mod", older);
  {
    rmtest::Spec spec(path("older.mod"));
    uint8_t block[MODELS_INFO_SIZE];
    // Forgetting the earlier question ties the checks below to this call; the alerts of the loop
    // above would otherwise still be on record.
    pmodal_forget_last_question();
    pmodal_script_answer(2005, 2);
    EXPECT_FALSE(models_read_model_file(spec, "older.mod", block));
    EXPECT_EQ(pmodal_script_pending(), 0u);
    ASSERT_NE(pmodal_last_question(), nullptr);
    // That the last question is still the conversion dialog shows that no alert followed the
    // Cancel.
    EXPECT_EQ(pmodal_last_question()->template_id, 2005);
    EXPECT_FALSE(ndworld_is_open(CB1_WORLD));
  }
  // The good file still reads.
  write_model("good.mod", good);
  // A good file read after the failures shows that they left nothing behind that blocks the next
  // read.
  rmtest::Spec spec(path("good.mod"));
  uint8_t block[MODELS_INFO_SIZE];
  EXPECT_TRUE(models_read_model_file(spec, "good.mod", block));
  EXPECT_STREQ(reinterpret_cast<const char*>(block + MODELS_INFO_DESCRIPTION), "Good");
}

TEST_F(ModelsTest, AModelIsPastedAtThePasteMarker) {
  // The model is made first, because making it replaces the piece; icons added earlier would not
  // be in the new one.
  write_model("count.mod", model_bytes("Counting"));
  put(1, inner("count.mod") + ";Counting");
  ASSERT_TRUE(models_load_list(models_get_list()));
  make(NODE_DISPLAY, "First");
  make(NODE_DISPLAY, "Last");
  // Position 2 of the root's list 2 lies between the two icons just made, so the pasted icon must
  // become the second of three.
  mark_set(MARK_PASTE, static_cast<uint16_t>(ndworld_node_index(root())), 2, 2);
  ASSERT_EQ(models_paste(CB1_PASTE, 1), 1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"First", "Count", "Last"}));
  EXPECT_NE(var_find_user_variable(1, "Score"), 0) << "the model's variable came along";
  EXPECT_FALSE(ndworld_is_open(CB1_WORLD));
  // The number counts list rows from 1, and one past the only entry pastes nothing.
  EXPECT_EQ(models_paste(CB1_PASTE, 2), 0) << "no second model";
}

TEST_F(ModelsTest, AModelWhoseFileIsGoneStaysListedAndSaysSo) {
  // The entry is put into the settings without writing a file, as if the model had been deleted
  // after it was listed.
  put(1, inner("gone.mod") + ";Gone");
  ASSERT_TRUE(models_load_list(models_get_list()));
  make(NODE_DISPLAY, "Only");
  pmodal_script_answer(kAlert, 1);
  EXPECT_EQ(models_paste(CB1_PASTE, 1), 0);
  // The list keeps the path in lower case; the alert names the host path,
  // its folders as they are named on the host.
  EXPECT_EQ(alerttest::last_alert_text(),
            "Sorry, the model \"" + path("gone.mod").string() + "\" does not exist.  Please reload it.");
  EXPECT_EQ(listed().size(), 1u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Only"}));
}

TEST_F(ModelsTest, ADamagedModelPastesNothingAndSaysSo) {
  const ModelsBytes good = model_bytes("Counting");
  struct Case {
    const char* what;
    uint16_t tag;
    ModelsBytes bytes;
  } cases[] = {
      {"information record cut short", CB1_TAG_INFO, ModelsBytes(30, 0)},
      {"icon map naming a missing icon", CB1_TAG_ICONS, ModelsBytes{1, 0, 0xF0, 0x7F}},
      {"variable map naming a missing variable", CB1_TAG_VARIABLES, ModelsBytes{1, 0, 0x00, 0x10}},
  };
  make(NODE_DISPLAY, "Only");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts again from the good bytes and overwrites the same file, so only one block
    // is damaged at a time.
    write_model("bad.mod", rewrite(good, VERSION_KIND_MODEL, [&](RecordKey key) {
                  ASSERT_EQ(fg_put_block(key, c.tag, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0);
                }));
    // The same key is used again, so the list has one entry and row 1 is the file just written.
    put(1, inner("bad.mod") + ";Bad");
    ASSERT_TRUE(models_load_list(models_get_list()));
    pmodal_script_answer(kAlert, 1);
    EXPECT_EQ(models_paste(CB1_PASTE, 1), 0);
    EXPECT_EQ(alerttest::last_alert_text(), "Sorry, can't load this.  The model contains bad data.");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Only"}));
    // Score was defined only in the piece that model_bytes closed. Finding it here would mean that
    // the refused paste had already added its variables.
    EXPECT_EQ(var_find_user_variable(1, "Score"), 0);
    EXPECT_FALSE(ndworld_is_open(CB1_WORLD));
  }
}

TEST_F(ModelsTest, UnloadingRemovesTheSelectedModelAndSavesTheList) {
  put(1, "c:\\a.mod;Alpha");
  put(2, "c:\\b.mod;Beta");
  put(3, "c:\\c.mod;Gamma");
  ASSERT_TRUE(models_load_list(models_get_list()));
  // Unload with no selection does nothing; Cancel leaves everything.
  pmodal_script_answer(MODELS_DIALOG_UNLOAD, MODELS_UNLOAD_BUTTON);
  // The Unload button without a selection leaves the dialog open, so a single command uses both
  // answers and returns the 2 of Cancel.
  pmodal_script_answer(MODELS_DIALOG_UNLOAD, 2);
  EXPECT_EQ(models_unload_command(), 2);
  EXPECT_EQ(listed().size(), 3u);
  // The rows read "description (path)".
  const PModalQuestion* q = pmodal_last_question();
  ASSERT_NE(q, nullptr);
  std::string rows;
  for (const PModalControl& c : q->controls)
    if (c.id == MODELS_LIST_CONTROL) rows = c.text;
  EXPECT_EQ(rows, "Alpha (c:\\a.mod)\nBeta (c:\\b.mod)\nGamma (c:\\c.mod)");
  // The list control counts rows from 0, so "1" picks Beta, the second of the three.
  pmodal_script_value(MODELS_DIALOG_UNLOAD, MODELS_LIST_CONTROL, "1");
  pmodal_script_answer(MODELS_DIALOG_UNLOAD, MODELS_UNLOAD_BUTTON);
  EXPECT_EQ(models_unload_command(), 1);
  EXPECT_EQ(listed(), (std::vector<Listed>{{"c:\\a.mod", "Alpha"}, {"c:\\c.mod", "Gamma"}}));
  EXPECT_EQ(keys(), (std::vector<std::string>{"c:\\a.mod;Alpha", "c:\\c.mod;Gamma"}));
  // A row past the list is no selection.
  pmodal_script_value(MODELS_DIALOG_UNLOAD, MODELS_LIST_CONTROL, "7");
  pmodal_script_answer(MODELS_DIALOG_UNLOAD, MODELS_UNLOAD_BUTTON);
  // Row 7 does not exist, so the Unload button again leaves the dialog open, and this second
  // answer is what ends it with nothing removed.
  pmodal_script_answer(MODELS_DIALOG_UNLOAD, 1);
  EXPECT_EQ(models_unload_command(), 1);
  EXPECT_EQ(listed().size(), 2u);
}

TEST_F(ModelsTest, TheDescriptionDialogWantsTextOfAtMost31Characters) {
  char buffer[MODELS_DESCRIPTION_SIZE];
  // The fill shows whether the dialog wrote to the buffer: after the Cancel below, the first
  // character must still be 'x'.
  std::memset(buffer, 'x', sizeof buffer);
  // OK does nothing while the text is empty.
  pmodal_script_answer(MODELS_DIALOG_DESCRIPTION, 1);
  pmodal_script_answer(MODELS_DIALOG_DESCRIPTION, 2);
  EXPECT_EQ(models_description_dialog(buffer), 2);
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_EQ(buffer[0], 'x');
  pmodal_script_value(MODELS_DIALOG_DESCRIPTION, MODELS_LIST_CONTROL, "A description of more than thirty-one characters");
  pmodal_script_answer(MODELS_DIALOG_DESCRIPTION, 1);
  EXPECT_EQ(models_description_dialog(buffer), 1);
  // The text is cut after 31 characters, in the middle of "thirty", and the buffer still ends with
  // a zero.
  EXPECT_STREQ(buffer, "A description of more than thir");
  EXPECT_EQ(pmodal_script_pending(), 0u);
  pmodal_script_value(MODELS_DIALOG_DESCRIPTION, MODELS_LIST_CONTROL, "Kept?");
  pmodal_script_answer(MODELS_DIALOG_DESCRIPTION, 2);
  EXPECT_EQ(models_description_dialog(buffer), 2);
  // The Cancel discards "Kept?", so the text accepted before it remains.
  EXPECT_STREQ(buffer, "A description of more than thir");
}

TEST_F(ModelsTest, TheVariablesDialogAddsTheSelectedVariables) {
  int32_t error = 0;
  const uint16_t ids[] = {static_cast<uint16_t>(var_define_variable(0, &error, 1, "Alpha")),
                          static_cast<uint16_t>(var_define_variable(0, &error, 1, "Beta")),
                          static_cast<uint16_t>(var_define_variable(0, &error, 1, "Gamma"))};
  MemHandle set = set_new();
  ASSERT_NE(set, 0u);
  // Rows count from 0 in the order of ids: 0 and 2 pick Alpha and Gamma, and 9 lies past the three
  // rows and is ignored. The set therefore ends up with two members.
  pmodal_script_value(MODELS_DIALOG_VARIABLES, MODELS_LIST_CONTROL, "0,2,9");
  pmodal_script_answer(MODELS_DIALOG_VARIABLES, 1);
  EXPECT_EQ(models_variables_dialog(1, ids, 3, set), 1);
  const PModalQuestion* q = pmodal_last_question();
  ASSERT_NE(q, nullptr);
  for (const PModalControl& c : q->controls)
    if (c.id == MODELS_LIST_CONTROL) {
      EXPECT_EQ(c.text, "Alpha\nBeta\nGamma");
    }
  EXPECT_EQ(set_count(set), 2u);
  EXPECT_TRUE(set_contains(set, ids[0]));
  EXPECT_TRUE(set_contains(set, ids[2]));
  // Beta is selected this time, but the Cancel must keep it out of the set, so the count stays at
  // 2.
  pmodal_script_value(MODELS_DIALOG_VARIABLES, MODELS_LIST_CONTROL, "1");
  pmodal_script_answer(MODELS_DIALOG_VARIABLES, 2);
  EXPECT_EQ(models_variables_dialog(1, ids, 3, set), 2);
  EXPECT_EQ(set_count(set), 2u);
  set_free(set);
}

TEST_F(ModelsTest, AModelIsMadeOfAConfirmedSelectionWhileFewerThan98AreListed) {
  // A map window shows the piece: an Interaction with six responses, the
  // first five selected.
  const NodeId root = ndworld_node(1, NODE_ROOT);
  const NodeId ask = node_create(1, NODE_INTERACTION, "A question with a long title", 0);
  ASSERT_EQ(node_link_at(ask, root, 2, 1), 1);
  std::vector<NodeId> responses;
  for (int i = 0; i < 6; ++i) {
    responses.push_back(node_create(1, NODE_MAP, ("R" + std::to_string(i)).c_str(), 0));
    ASSERT_EQ(node_link_at(responses.back(), ask, 2, i + 1), 1);
  }
  // The window class outlives a single run of the test, so it is registered only if it does not
  // exist yet.
  if (!pwin_class_exists("modelsmap")) pwin_register_class({"modelsmap", nullptr, 0, 0, 0, 0});
  const WindowId window = pwin_create({"modelsmap", "Map", {0, 0, 100, 100}, 0, 0, 0, true});
  ASSERT_NE(window, 0u);
  // The window is registered as a map of the root and then made active, so that the piece counts
  // as shown in a map window when the selection is examined.
  wnd_register(window, WND_KIND_MAP, static_cast<int32_t>(root));
  pwin_activate(window);
  auto select_first_five = [&] {
    maputil_clear_selection_sets();
    for (int i = 0; i < 5; ++i) maputil_set_selected(responses[static_cast<size_t>(i)], true);
  };
  struct Case {
    const char* answer;  // to alert 3
    bool proceeds;
    bool all_selected;
  };
  for (const Case& c : {Case{"Cancel", false, false}, Case{"Selected Icons Only", true, false},
                        Case{"All Attached Icons", true, true}}) {
    // The selection is set up anew for each answer, because the answer "All Attached Icons" also
    // selects the sixth response.
    select_first_five();
    pmodal_script_label(kAlert, c.answer);
    EXPECT_EQ(models_can_create(), c.proceeds) << c.answer;
    // The alert shortens the title to its first 21 characters and adds three dots.
    EXPECT_EQ(alerttest::last_alert_text(),
              "Interaction \"A question with a lon...\" has 6 icons attached, but only 5 are selected.  Copy...")
        << c.answer;
    EXPECT_EQ(maputil_is_icon_selected(responses[5]), c.all_selected) << c.answer;
  }
  // With every attached icon, or not the first five, selected nothing is asked.
  const size_t asked = pmodal_question_count();
  // The last answer above left all six responses selected, so there is nothing to ask about.
  EXPECT_TRUE(models_can_create());
  maputil_clear_selection_sets();
  maputil_set_selected(responses[5], true);
  EXPECT_TRUE(models_can_create());
  EXPECT_EQ(pmodal_question_count(), asked);
  // A cut of the selected Interaction must take all its attached icons.
  maputil_set_selected(ask, true);
  // Now the Interaction and only its sixth response are selected, so the cut would leave five
  // attached icons behind.
  pmodal_script_label(kAlert, "Cancel");
  EXPECT_FALSE(map2_confirm_branch_selection(1));
  pmodal_script_label(kAlert, "Select All Attached Icons");
  EXPECT_TRUE(map2_confirm_branch_selection(4));
  for (NodeId r : responses) EXPECT_TRUE(maputil_is_icon_selected(r));
  // 98 listed models leave no room for another, whatever is selected.
  for (int n = 1; n <= 98; ++n) put(n, "c:\\m" + std::to_string(n) + ".kvm;M" + std::to_string(n));
  ASSERT_TRUE(models_load_list(models_get_list()));
  ASSERT_EQ(wbs_count(models_get_list()), 98u);
  // The limit is checked before any question is asked; the question count at the end depends on
  // it.
  EXPECT_FALSE(models_can_create());
  // An empty value ends the reading like a missing key, so 97 models remain and there is room for
  // one more.
  put(98, "");
  ASSERT_TRUE(models_load_list(models_get_list()));
  EXPECT_TRUE(models_can_create());
  // The two questions are those of the two cut confirmations; neither the full list nor the
  // complete selection added one.
  EXPECT_EQ(pmodal_question_count(), asked + 2);
  // The window is taken out of the register before it is destroyed, so the register never names a
  // window that is gone.
  wnd_unregister(window);
  pwin_destroy(window);
}

}  // namespace
