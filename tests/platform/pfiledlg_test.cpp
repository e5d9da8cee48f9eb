// The file dialog over temporary folders, driven by the modal answers: the
// patterns, the listing, the typed names resolved in the dialog's own
// folder, the checks of open and save, and the process's current folder
// left alone.
#include "platform/pfiledlg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pctl.h"
#include "platform/pmodal.h"
#include "platform/pgdi.h"
#include "platform/ppath.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "tests/graphics/golden_util.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

namespace fs = std::filesystem;

// Each test queues its answers first and then calls pfiledlg_run, which takes them in order as the
// dialog and its message boxes appear. A typed value is queued before the button that acts on it,
// and a dialog that comes back needs one more answer to end.
class PfiledlgTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    pwintest::WindowTest::SetUp();
    pctl_register_classes();
    // The number gives each test a folder of its own within the process, so files left by a failed
    // removal cannot enter another test's listing.
    static int serial = 0;
    root_ = fs::path(std::getenv("KORVANA_HOME")) / ("pfiledlg" + std::to_string(++serial));
    fs::create_directories(root_ / "Sub");
    for (const char* name : {"b.kv3", "A.KV3", "c.txt", "d.Kv3"}) std::ofstream(root_ / name) << "x";
  }
  void TearDown() override {
    // Answers left over from a failed test would otherwise be given to the next test's dialog.
    pmodal_script_clear();
    ppath_reset_drives();
    // With an error code the removal reports failure instead of throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    pwintest::WindowTest::TearDown();
  }
  std::string folder() const { return ppath_from_host(root_.string()); }
  std::string win(const std::string& name) const { return ppath_from_host((root_ / name).string()); }
  // Builds a request over the test folder with two filters. The index counts from 1, so it starts
  // on "*.kv3" and "All files" is 2.
  PFileDlgRequest request(uint32_t flags) const {
    PFileDlgRequest r{};
    r.filters = {{"Korvana Windows", "*.kv3"}, {"All files", "*.*"}};
    r.filter_index = 1;
    r.initial_folder = folder();
    r.flags = flags;
    return r;
  }

  fs::path root_;
};

// Patterns are split at semicolons and a space after one is skipped, so "*.kv3; *.kvp" matches
// "x.kvp". "*.*" also takes a name without a dot, "?" stands for exactly one character here, and
// an empty pattern list matches nothing.
TEST_F(PfiledlgTest, PatternsMatchWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* patterns;
    bool matches;
  } const cases[] = {
      {"lesson.kv3", "*.kv3", true},   {"LESSON.KV3", "*.kv3", true}, {"Lesson.Kv3", "*.KV3", true},
      {"lesson.kv3", "*.kl3", false},  {"x.kvp", "*.kv3;*.kvp", true}, {"x.kvp", "*.kv3; *.kvp", true},
      {"noext", "*.*", true},          {"a.b.c", "*.c", true},         {"ab.kv3", "a?.KV3", true},
      {"abc.kv3", "a?.kv3", false},    {"x.kv3x", "*.kv3", false},     {"x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pfiledlg_match(c.name, c.patterns), c.matches) << c.name << " " << c.patterns;
}

TEST_F(PfiledlgTest, TheFileListHoldsTheMatchingFilesSortedWithoutRegardToCase) {
  const WindowId list = pwin_create({"listbox", "", {0, 0, 100, 100}, 0, 0, 0, false});
  ASSERT_NE(list, 0u);
  // Three of the four files end in kv3 in some mix of case. With "*.*" the count is 4 and not 5,
  // as Sub is left out.
  EXPECT_EQ(pfiledlg_fill_file_list(list, folder(), "*.kv3"), 3);
  EXPECT_EQ(pctl_list_rows_text(list), "A.KV3\nb.kv3\nd.Kv3");
  EXPECT_EQ(pfiledlg_fill_file_list(list, folder(), "*.*"), 4) << "folders are not files";
  pwin_destroy(list);
}

// A plain name joins the folder, a leading slash starts at the root of the folder's drive, and a
// drive letter replaces the folder altogether. Forward slashes count as backslashes, leading
// spaces are dropped, and ".." is worked out in the text: "/usr/../x" in "C:\a" gives "C:\x". An
// empty name stays empty.
TEST_F(PfiledlgTest, TypedNamesResolveInTheDialogsFolder) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  } const cases[] = {
      {"C:\\a\\b", "x.kv3", "C:\\a\\b\\x.kv3"}, {"C:\\a\\b", "..\\x", "C:\\a\\x"},
      {"C:\\a\\b", "\\x", "C:\\x"},              {"C:\\a\\b", "D:\\y\\x", "D:\\y\\x"},
      {"C:\\", "x", "C:\\x"},                    {"C:\\a", "  x", "C:\\a\\x"},
      {"C:\\a", "sub/x", "C:\\a\\sub\\x"},       {"C:\\a", "", ""},
      {"C:\\a", "/usr/x", "C:\\usr\\x"},          {"C:\\a", "/usr/../x", "C:\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(pfiledlg_resolve(c.folder, c.name), c.path) << c.folder << " + " << c.name;
}

// The texts of the message boxes the dialog shows, left to their default
// answer; the dialog shown again is then cancelled.
std::vector<std::string> g_pfiledlg_test_boxes;
// The Cancel is queued from inside the box's hook, because the dialog returns after the refusal
// and needs an answer to end. Questions of other kinds are not recorded.
void pfiledlg_test_record_box(const PModalQuestion& question, const char*) {
  if (question.kind != PModalKind::kMessageBox) return;
  g_pfiledlg_test_boxes.push_back(question.text);
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_CANCEL);
}

// Reads the label from the last question recorded, so it works after the dialog has closed. The
// bracketed texts make a missing dialog or label show as a plain mismatch.
std::string pfiledlg_test_folder_label() {
  const PModalQuestion* dialog = pmodal_last_question();
  if (!dialog) return "<none>";
  for (const PModalControl& control : dialog->controls) {
    if (control.id == PFILEDLG_FOLDER_TEXT) return control.text;
  }
  return "<no label>";
}

TEST_F(PfiledlgTest, TheFolderLabelAndMessagesShowHostPathsAndATypedHostPathStands) {
  // With D: on the test folder, "D:\Sub" and the host's "/Sub" below the root are the same place,
  // so the request can speak in one form and the label in the other.
  ppath_set_drive('D', root_.c_str());
  const std::string host = root_.string();
  // The folder label, on entering and after a move.
  PFileDlgRequest r = request(PFILEDLG_PATH_MUST_EXIST | PFILEDLG_FILE_MUST_EXIST);
  r.initial_folder = "D:\\Sub";
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_CANCEL);
  EXPECT_EQ(pfiledlg_run(&r), 0);
  EXPECT_EQ(r.folder, "D:\\Sub");
  EXPECT_EQ(pfiledlg_test_folder_label(), host + "/Sub");
  // From "D:\Sub", ".." leads to a folder, so OK moves there and leaves the dialog open; the
  // Cancel then ends it.
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, "..");
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_CANCEL);
  EXPECT_EQ(pfiledlg_run(&r), 0);
  EXPECT_EQ(r.folder, "D:\\");
  EXPECT_EQ(pfiledlg_test_folder_label(), host + "/");

  // A refusal names the host path; a host path typed in a folder of another
  // drive is the file it names.
  r.initial_folder = "D:\\Sub";
  g_pfiledlg_test_boxes.clear();
  const PModalUnexpectedHook previous = pmodal_set_unexpected_hook(pfiledlg_test_record_box);
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, "missing.kv3");
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
  const int32_t refused = pfiledlg_run(&r);
  // The earlier hook is put back before the checks, since a failing ASSERT leaves the test at
  // once.
  pmodal_set_unexpected_hook(previous);
  EXPECT_EQ(refused, 0);
  ASSERT_EQ(g_pfiledlg_test_boxes.size(), 1u);
  EXPECT_EQ(g_pfiledlg_test_boxes[0], host + "/Sub/missing.kv3\nFile not found.\nCheck the file name and try again.");
  // The dialog stands in "D:\Sub" but the file is one level up, so the typed host path must win
  // over the folder. It comes back through the mapped drive, as "D:\b.kv3".
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, (host + "/b.kv3").c_str());
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
  EXPECT_EQ(pfiledlg_run(&r), 1);
  EXPECT_STREQ(r.file, "D:\\b.kv3");
}

TEST_F(PfiledlgTest, ATypedNameGetsTheDefaultExtensionAndTheFolderIsTheDialogsOwn) {
  const fs::path before = fs::current_path();
  PFileDlgRequest r = request(PFILEDLG_SAVE);
  r.default_extension = "kv3";
  // The name has no extension, so "Sub\lesson" becomes "Sub\lesson.kv3". The picked file lies in
  // Sub, yet the folder told stays the one the dialog was showing.
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, "Sub\\lesson");
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
  EXPECT_EQ(pfiledlg_run(&r), 1);
  EXPECT_STREQ(r.file, win("Sub\\lesson.kv3").c_str());
  EXPECT_EQ(r.folder, folder());
  EXPECT_EQ(fs::current_path(), before) << "the process's current folder never changes";
}

// OK on a folder's name does not end the dialog, hence the second answer. Cancel returns 0 but
// still reports the folder reached.
TEST_F(PfiledlgTest, TypingAFolderEntersItAndCancelTellsTheFolder) {
  PFileDlgRequest r = request(0);
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, "Sub");
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_CANCEL);
  EXPECT_EQ(pfiledlg_run(&r), 0);
  EXPECT_EQ(r.folder, win("Sub"));
}

TEST_F(PfiledlgTest, OpenRefusesAMissingFileAndSaveAsksBeforeReplacing) {
  PFileDlgRequest open = request(PFILEDLG_PATH_MUST_EXIST | PFILEDLG_FILE_MUST_EXIST);
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, "missing.kv3");
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
  // Message boxes take their answers under template 0, apart from those queued for the dialog.
  pmodal_script_answer(0, PMB_IDOK);  // "File not found."
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_CANCEL);
  const size_t asked = pmodal_question_count();
  EXPECT_EQ(pfiledlg_run(&open), 0);
  EXPECT_EQ(pmodal_question_count(), asked + 3) << "the dialog, the refusal, the dialog again";
  // The same request runs again after the cancel, and this time the name exists.
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, "b.kv3");
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
  EXPECT_EQ(pfiledlg_run(&open), 1);
  EXPECT_STREQ(open.file, win("b.kv3").c_str());
  EXPECT_EQ(pmodal_script_pending(), 0u);

  PFileDlgRequest save = request(PFILEDLG_SAVE | PFILEDLG_OVERWRITE_PROMPT);
  // The file on disk is "b.kv3", so the check for an existing file must ignore case for the
  // question to come up. No returns to the dialog, which then needs the Cancel.
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_NAME_EDIT, "B.KV3");
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_OK);
  pmodal_script_answer(0, PMB_IDNO);
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_CANCEL);
  EXPECT_EQ(pfiledlg_run(&save), 0);
  // Nothing pending means the No was used, so the question was really asked.
  EXPECT_EQ(pmodal_script_pending(), 0u);
}

TEST_F(PfiledlgTest, TheTypeComboFiltersTheList) {
  PFileDlgRequest r = request(0);
  // The hook captures nothing, so the rows reach the test through a static.
  static std::string g_rows;
  r.hook = [](WindowId dialog, uint32_t message, uint32_t wparam, int32_t) -> int32_t {
    // The rows are read as Cancel arrives, while the list still exists. The low 16 bits of wparam
    // hold the control's id, and returning 0 leaves the cancel itself to the dialog.
    if (message == MSG_COMMAND && (wparam & 0xFFFF) == PFILEDLG_CANCEL)
      g_rows = pctl_list_rows_text(pwin_get_item(dialog, PFILEDLG_FILE_LIST));
    return 0;
  };
  pmodal_script_value(PFILEDLG_TEMPLATE, PFILEDLG_TYPE_COMBO, "All files");
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_CANCEL);
  EXPECT_EQ(pfiledlg_run(&r), 0);
  EXPECT_EQ(g_rows, "A.KV3\nb.kv3\nc.txt\nd.Kv3");
  // The chosen filter is told even after a cancel: the index went from 1 to 2.
  EXPECT_EQ(r.filter_index, 2);
}

// The open dialog as a person sees it, over a fixture folder on a drive of
// its own, drawn with the built-in test face.
GdiId g_pfiledlg_picture = 0;

// Takes the picture when Cancel arrives, the last moment the dialog is sure to be whole. Only the
// first Cancel counts, as a picture already held is not replaced; the test that asked for it must
// delete it.
int32_t pfiledlg_test_capture(WindowId dialog, uint32_t message, uint32_t wparam, int32_t) {
  if (message == MSG_COMMAND && (wparam & 0xFFFF) == PFILEDLG_CANCEL && !g_pfiledlg_picture) {
    // The label shows the folder's host path, which depends on where the
    // test runs: the picture has a fixed one of the same form.
    pwin_set_text(pwin_get_item(dialog, PFILEDLG_FOLDER_TEXT), "/home/author/Lessons");
    pwin_activate(dialog);
    // Waiting messages are handled first, so the new label and the activation are drawn before the
    // capture.
    pwin_pump();
    g_pfiledlg_picture = shellwin::capture(dialog);
  }
  return 0;
}

TEST_F(PfiledlgTest, TheOpenDialogOverAFixtureFolderLooksAsAFileDialog) {
  fs::create_directories(root_ / "Lessons" / "Images");
  fs::create_directories(root_ / "Lessons" / "Sounds");
  for (const char* name : {"intro.kv3", "Quiz.kv3", "review.kv3", "notes.txt"})
    std::ofstream(root_ / "Lessons" / name) << "x";
  ppath_set_drive('k', root_.string().c_str());
  // A copy of the dialog's template gets the test face at a fixed size, so the picture does not
  // depend on the fonts of the machine.
  ResDialog frame = *pres_find_dialog(PFILEDLG_TEMPLATE);
  frame.font_face = PTEXT_TEST_FACE;
  frame.font_points = 8;
  pres_set_extra_dialogs(&frame, 1);
  PFileDlgRequest r = request(PFILEDLG_PATH_MUST_EXIST | PFILEDLG_FILE_MUST_EXIST);
  r.initial_folder = "K:\\Lessons";
  std::snprintf(r.file, sizeof r.file, "%s", "intro.kv3");
  r.hook = pfiledlg_test_capture;
  // The hook captures only while this is 0.
  g_pfiledlg_picture = 0;
  pmodal_script_answer(PFILEDLG_TEMPLATE, PFILEDLG_CANCEL);
  EXPECT_EQ(pfiledlg_run(&r), 0);
  // The extra template points at a local and would also change later dialogs, so it is withdrawn
  // before the ASSERT that may leave the test early.
  pres_set_extra_dialogs(nullptr, 0);
  ppath_reset_drives();
  ASSERT_NE(g_pfiledlg_picture, 0u);
  goldentest::compare_or_rewrite(g_pfiledlg_picture, "file_dialog_open.png");
  pgdi_delete_object(g_pfiledlg_picture);
}

}  // namespace
