// The standard file dialogs over temporary folders, chosen through the
// modal answers: default extensions from the chosen type, the typed name's
// classification, names the volume cannot hold, remembered folders, hooks
// ending the dialog with their own code, and dialogs run inside another's
// hook. Every dialog starts in a folder of the test's own (a dialog with no
// folder starts in the process's current folder).
#include "dialogs/stdfil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/ini.h"
#include "core/message.h"
#include "dialogs/dlg.h"
#include "graphics/mainwin.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pfile.h"
#include "platform/pfiledlg.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "desk/svchooks.h"
#include "desk/wnd.h"
#include "tests/core/alert_util.h"
#include "tests/platform/pwintest_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kStdfilPlain = 2000;  // the child template of a request without one
constexpr int32_t kStdfilInfo = 2004;   // Load Model's, with Info... (200)
constexpr int32_t kStdfilInfoButton = 200;
constexpr int32_t kStdfilCourses = 1;  // the folder key

// What the hooks saw.
struct StdfilSeen {
  WindowId dialog = 0;
  int16_t kind = 0;
  int32_t value = 0;
  int32_t blocking = 0;
  std::vector<int32_t> answers;
  std::vector<std::string> paths;
  std::string typed;
  int32_t typed_length = -1;
  int32_t chosen_length = -1;
  FileDialogRequest* request = nullptr;
  int32_t inner_result = -1;
  FileDialogRequest* after_inner = nullptr;
  bool inner_saw_its_request = false;
  bool main_enabled = true;
};
// Hooks are plain functions whose parameters carry only the message, so what they read and record
// has to live in globals.
WindowId g_stdfil_main = 0;
StdfilSeen g_stdfil_seen;
std::vector<std::string> g_stdfil_names;   // classified by the classifying hook
// When set, stdfil_test_watch runs this request inside the outer dialog. It points to a test's
// local variable, so that test must clear it before returning.
FileDialogRequest* g_stdfil_inner = nullptr;

class StdfilTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    pwintest::WindowTest::SetUp();
    pctl_register_classes();
    // Only the record is reset here; the other globals are set and cleared by the tests that use
    // them.
    g_stdfil_seen = StdfilSeen{};
    static int serial = 0;
    // KORVANA_HOME must be set, because a path can't be built from the null that getenv gives
    // otherwise. The serial number gives each test its own folder, stdfil1, stdfil2 and so on,
    // within one process.
    root_ = fs::path(std::getenv("KORVANA_HOME")) / ("stdfil" + std::to_string(++serial));
    fs::create_directories(root_ / "Sub");
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before a dialog looks for it.
    std::ofstream(root_ / "lesson.kv3") << "x";
    std::ofstream(root_ / "Sub" / "quiz.kv3") << "x";
    // This is the entry behind the folder key kStdfilCourses, so requests made by request() start
    // in the test's folder. The dialog writes to it too, as the Cancel test shows.
    ini_put_string("Directory", "Courses", folder().c_str());
  }
  void TearDown() override {
    // Drops answers a failed test left unused, so that they can't be given to the next test's
    // dialogs.
    pmodal_script_clear();
    pfile_set_volume_figures(nullptr);
    std::error_code ignored;
    // The overload with an error code doesn't throw, so a folder that can't be removed doesn't
    // stop the base teardown.
    fs::remove_all(root_, ignored);
    pwintest::WindowTest::TearDown();
  }
  std::string folder() const { return ppath_from_host(root_.string()); }
  std::string win(const std::string& name) const { return folder() + "\\" + name; }
  // Everything not set stays zero: no hook and no template, so the dialog is scripted under
  // kStdfilPlain. The result may be null in tests that have no use for the file.
  static FileDialogRequest request(int32_t filter_index, SpecRoot** result) {
    FileDialogRequest r{};
    r.title_index = 6;
    r.filter_index = filter_index;
    r.folder_key = kStdfilCourses;
    r.result = result;
    return r;
  }
  // The chosen file's path, freeing its name record; empty when none.
  static std::string path_of(SpecRoot*& spec) {
    if (!spec) return "";
    char path[261] = {};
    fspglue_get_full_path(spec, path, sizeof path);
    fspglue_free_spec(spec);
    spec = nullptr;
    return path;
  }

  fs::path root_;
};

TEST_F(StdfilTest, ABareNameTakesTheExtensionOfTheChosenTypeOrOfTheTypeAfterIt) {
  struct Case {
    int32_t filter_index;
    const char* type;  // chosen in the type combo; null: the first
    const char* file;
  } const cases[] = {
      {8, nullptr, "bare.kv3"},           // "Korvana Windows|*.kv3|All files|*.*|"
      {8, "All files", "bare"},           // the last type: nothing after it
      {12, nullptr, "bare.kl3"},          // "All files|*.*|KVP libraries|*.kl3|"
      {6, nullptr, "bare"},               // "All files|*.*|": no default extension
      {7, "Korvana Macintosh", "bare.km3"},
  };
  for (const Case& c : cases) {
    SpecRoot* spec = nullptr;
    FileDialogRequest r = request(c.filter_index, &spec);
    // Script entries are queued ahead of the call, values before the answer that acts on them:
    // here the type, then the name, then 1 for OK. The call runs the whole dialog and returns only
    // when it has ended.
    if (c.type) pmodal_script_value(kStdfilPlain, STDFIL_TYPE_COMBO, c.type);
    // With filter 8 and no choice "bare" takes .kv3 from the first type. With filter 12 the first
    // type is *.*, which gives no extension, so the next one supplies .kl3. Where *.* is the last
    // type, the name stays as typed.
    pmodal_script_value(kStdfilPlain, STDFIL_NAME_EDIT, "bare");
    pmodal_script_answer(kStdfilPlain, 1);
    EXPECT_EQ(stdfil_get_save_file(&r), 1) << c.filter_index;
    EXPECT_EQ(path_of(spec), win(c.file)) << c.filter_index << " " << (c.type ? c.type : "");
  }
}

TEST_F(StdfilTest, TheTitleIsFormattedWithTheCallersArguments) {
  FileDialogRequest r = request(8, nullptr);
  r.title_index = 7;  // "Save %s As"
  const FmtArg args[] = {"Intro"};
  // Cancel is enough here, since the caption is recorded when the dialog is asked.
  pmodal_script_answer(kStdfilPlain, 2);
  EXPECT_EQ(stdfil_get_save_file(&r, args, 1), 0);
  ASSERT_NE(pmodal_last_question(), nullptr);
  EXPECT_EQ(pmodal_last_question()->caption, "Save Intro As");
}

// Classifies the names when Cancel (2) arrives, while the dialog and its current folder still
// exist, then passes the message on so that the dialog closes normally. The low 16 bits of wparam
// hold the control's id.
int32_t stdfil_test_classify(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_COMMAND && (wparam & 0xFFFF) == 2) {
    for (const std::string& name : g_stdfil_names) {
      // A fresh marker for each name keeps one answer's path from showing up under the next.
      char path[261] = "unchanged";
      g_stdfil_seen.answers.push_back(stdfil_check_file_name(name.c_str(), dialog, path));
      g_stdfil_seen.paths.push_back(path);
    }
  }
  return stdfil_hook_proc(dialog, message, wparam, lparam);
}

TEST_F(StdfilTest, TypedNamesAreClassifiedAgainstTheDialogsFolder) {
  struct Case {
    std::string name;
    int32_t answer;
    std::string path;  // for answers 0, 1 and 2
  };
  // Leading blanks and a trailing backslash are dropped: "  LESSON.KV3" gives LESSON.KV3 in the
  // folder, and "Sub\" gives the same path as "Sub". A new name needs an existing folder, so
  // "Sub\new.kv3" is new while "Missing\new.kv3" has no folder.
  std::vector<Case> cases = {
      {"", STDFIL_NAME_EMPTY, ""},
      {"   ", STDFIL_NAME_EMPTY, ""},
      {"Sub", STDFIL_NAME_FOLDER, win("Sub")},
      {"Sub\\", STDFIL_NAME_FOLDER, win("Sub")},
      {"lesson.kv3", STDFIL_NAME_FILE, win("lesson.kv3")},
      {"  LESSON.KV3", STDFIL_NAME_FILE, win("LESSON.KV3")},
      {"Sub\\quiz.kv3", STDFIL_NAME_FILE, win("Sub\\quiz.kv3")},
      {"Missing\\new.kv3", STDFIL_NAME_NO_FOLDER, ""},
      {"Sub\\new.kv3", STDFIL_NAME_NEW, win("Sub\\new.kv3")},
      {"new.kv3", STDFIL_NAME_NEW, win("new.kv3")},
      {"new*.kv3", STDFIL_NAME_NEW, win("new*.kv3")},  // a pattern is no refused name
  };
  // Puts each character in the middle of an otherwise good name, such as "new[x.kv3", so the
  // character alone causes the refusal.
  for (const char c : std::string("[]:|<>+=;,\""))
    cases.push_back({std::string("new") + c + "x.kv3", STDFIL_NAME_REFUSED, ""});
  g_stdfil_names.clear();
  for (const Case& c : cases) g_stdfil_names.push_back(c.name);
  SpecRoot* spec = nullptr;
  FileDialogRequest r = request(8, &spec);
  r.hook = stdfil_test_classify;
  pmodal_script_answer(kStdfilPlain, 2);
  EXPECT_EQ(stdfil_get_open_file(&r), 0);
  // Fatal, because the loop below reads the recorded answers and paths by the index of the case.
  ASSERT_EQ(g_stdfil_seen.answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(g_stdfil_seen.answers[i], cases[i].answer) << "\"" << cases[i].name << "\"";
    // STDFIL_NAME_NEW is the highest of the three answers that come with a path; for the others
    // the buffer isn't compared.
    if (cases[i].answer <= STDFIL_NAME_NEW) {
      // Case is ignored because the volume's names are matched that way: the typed LESSON.KV3
      // stands for lesson.kv3.
      EXPECT_TRUE(pcp1252_equal_nocase(g_stdfil_seen.paths[i], cases[i].path))
          << cases[i].name << ": " << g_stdfil_seen.paths[i];
    }
  }
}

std::string g_stdfil_alert_before_run;  // the alert text shown before each run of the dialog

int32_t stdfil_test_alert_seen(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  // Each run overwrites the text, so after two runs it holds the alert shown between them.
  if (message == MSG_INITDIALOG) g_stdfil_alert_before_run = alerttest::last_alert_text();
  return stdfil_hook_proc(dialog, message, wparam, lparam);
}

TEST_F(StdfilTest, ANameTheVolumeCannotHoldGivesAlert239AndTheDialogAgain) {
  PfileVolumeFigures figures{};
  figures.free_space = {1, 512, 1000};
  // The extension counts: "a-long-name" has 11 characters and would fit, but with .kv3 it has 15.
  // "short.kv3" has 9 and is taken further down.
  figures.max_name_length = 12;
  pfile_set_volume_figures(&figures);
  SpecRoot* spec = nullptr;
  FileDialogRequest r = request(8, &spec);
  r.hook = stdfil_test_alert_seen;
  pmodal_script_value(kStdfilPlain, STDFIL_NAME_EDIT, "a-long-name");
  pmodal_script_answer(kStdfilPlain, 1);
  // The answers follow the order of the questions: OK on the dialog, OK on the alert, then Cancel
  // on the dialog when it comes back.
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  pmodal_script_answer(kStdfilPlain, 2);
  // The count runs on from earlier questions, so only the difference from here is compared.
  const size_t asked = pmodal_question_count();
  EXPECT_EQ(stdfil_get_save_file(&r), 0);
  EXPECT_EQ(pmodal_question_count(), asked + 3) << "the dialog, alert 239, the dialog again";
  EXPECT_EQ(pmodal_script_pending(), 0u);
  EXPECT_EQ(spec, nullptr);
  EXPECT_NE(g_stdfil_alert_before_run.find("The filename format is incorrect, probably because long filenames are not "
                                    "supported on this volume. Please use a valid name."),
            std::string::npos)
      << g_stdfil_alert_before_run;
  // A name the volume holds is taken.
  pmodal_script_value(kStdfilPlain, STDFIL_NAME_EDIT, "short");
  pmodal_script_answer(kStdfilPlain, 1);
  // The same request is used again, which also shows that a cancelled run leaves it usable.
  EXPECT_EQ(stdfil_get_save_file(&r), 1);
  EXPECT_EQ(path_of(spec), win("short.kv3"));
}

TEST_F(StdfilTest, CancelStillRemembersTheFolderTheDialogShowed) {
  FileDialogRequest r = request(8, nullptr);
  pmodal_script_value(kStdfilPlain, STDFIL_NAME_EDIT, "Sub");
  // OK on a folder's name opens that folder and keeps the dialog running, so a second answer is
  // needed to end it.
  pmodal_script_answer(kStdfilPlain, 1);  // enters Sub
  pmodal_script_answer(kStdfilPlain, 2);
  EXPECT_EQ(stdfil_get_open_file(&r), 0);
  char remembered[261] = {};
  ini_get_string(remembered, sizeof remembered, "Directory", "Courses", "");
  EXPECT_EQ(std::string(remembered), win("Sub"));
}

// On the Info button it records what the dialog's functions report while the dialog is running,
// then ends the dialog with code 7, which becomes the result of stdfil_get_open_file. It returns 1
// without calling the standard hook, as the message is dealt with.
int32_t stdfil_test_watch(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_COMMAND && (wparam & 0xFFFF) == kStdfilInfoButton) {
    g_stdfil_seen.dialog = dialog;
    g_stdfil_seen.kind = wnd_get_kind(dialog);
    g_stdfil_seen.value = wnd_get_value(dialog);
    g_stdfil_seen.blocking = dlg_is_blocking_dialog_open();
    g_stdfil_seen.main_enabled = pwin_is_enabled(g_stdfil_main);
    g_stdfil_seen.request = stdfil_get_request();
    char buffer[261] = {};
    g_stdfil_seen.typed_length = stdfil_get_typed_file_name(dialog, buffer, sizeof buffer);
    // Copied before the next call, which fills the same buffer with the chosen path.
    g_stdfil_seen.typed = buffer;
    g_stdfil_seen.chosen_length = stdfil_get_chosen_path(dialog, buffer, sizeof buffer);
    // The inner dialog runs to its end here, while the outer one is still open; the request is
    // read again afterwards to see whether the outer one is current.
    if (g_stdfil_inner) {
      g_stdfil_seen.inner_result = stdfil_get_open_file(g_stdfil_inner);
      g_stdfil_seen.after_inner = stdfil_get_request();
    }
    // Comes after the inner dialog, so the outer file is settled from the outer name field even
    // though another file was chosen in between.
    stdfil_accept(dialog, 7);
    return 1;
  }
  return stdfil_hook_proc(dialog, message, wparam, lparam);
}

TEST_F(StdfilTest, AHookEndingTheDialogGetsItsCodeWithTheTypedFileChosen) {
  // The dialog is modal to the main window.
  g_stdfil_main = pwin_create({"static", "", {0, 0, 200, 100}, 0, 0, PWIN_STYLE_POPUP, true});
  ASSERT_NE(g_stdfil_main, 0u);
  const MainWindowService saved_main = mainwin_service();
  // The lambda captures nothing and reads the global, which therefore has to stay valid until the
  // saved service is put back.
  mainwin_install(MainWindowService{[] { return g_stdfil_main; }});
  SpecRoot* spec = nullptr;
  FileDialogRequest r = request(8, &spec);
  r.template_id = 1004;
  r.title_index = 13;
  r.hook = stdfil_test_watch;
  pmodal_script_value(kStdfilInfo, STDFIL_NAME_EDIT, "Sub\\quiz.kv3");
  // The request names template 1004, but its questions are scripted under 2004, the id in
  // kStdfilInfo.
  pmodal_script_answer(kStdfilInfo, kStdfilInfoButton);
  EXPECT_EQ(stdfil_get_open_file(&r), 7);
  EXPECT_EQ(path_of(spec), win("Sub\\quiz.kv3"));
  EXPECT_EQ(g_stdfil_seen.request, &r);
  EXPECT_EQ(r.template_id, 1004) << "the request's template is given back";
  // Registered while it ran, under the title index; gone after.
  EXPECT_EQ(g_stdfil_seen.kind, STDFIL_WINDOW_KIND);
  EXPECT_EQ(g_stdfil_seen.value, 13);
  EXPECT_EQ(g_stdfil_seen.blocking, 1);
  // The window id was kept by the hook; once the dialog has ended it has no kind any more.
  EXPECT_EQ(wnd_get_kind(g_stdfil_seen.dialog), 0);
  EXPECT_FALSE(g_stdfil_seen.main_enabled) << "the main window takes no input while the dialog runs";
  EXPECT_TRUE(pwin_is_enabled(g_stdfil_main));
  // The saved service goes back before the window is destroyed, so the installed one never hands
  // out a dead window.
  mainwin_install(saved_main);
  pwin_destroy(g_stdfil_main);
  g_stdfil_main = 0;
  EXPECT_EQ(stdfil_get_request(), nullptr);
}

TEST_F(StdfilTest, AShortcutTypedIsNotTaken) {
  struct Case {
    const char* typed;
    bool taken;
  } const cases[] = {{"link.lnk", false}, {"Link.LNK", false}, {"link.lnk.kv3", true}, {"lnk", true}};
  // Only a name ending in .lnk is turned away, in either case. "link.lnk.kv3" ends otherwise and
  // "lnk" has no dot, so both are taken.
  for (const Case& c : cases) {
    FileDialogRequest r = request(8, nullptr);
    r.template_id = 1004;
    r.hook = stdfil_test_watch;
    pmodal_script_value(kStdfilInfo, STDFIL_NAME_EDIT, c.typed);
    pmodal_script_answer(kStdfilInfo, kStdfilInfoButton);
    stdfil_get_open_file(&r);
    // A refused name gives length 0 and leaves the text empty. The record isn't reset between
    // cases, but each run of the hook overwrites these fields.
    EXPECT_EQ(g_stdfil_seen.typed_length > 0, c.taken) << c.typed;
    EXPECT_EQ(g_stdfil_seen.chosen_length > 0, c.taken) << c.typed;
    EXPECT_EQ(g_stdfil_seen.typed, c.taken ? c.typed : "") << c.typed;
  }
}

int32_t stdfil_test_inner(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_INITDIALOG) {
    // Compared while the inner dialog starts, the moment at which the current request must already
    // have changed from the outer one.
    g_stdfil_seen.inner_saw_its_request = stdfil_get_request() == g_stdfil_inner;
  }
  return stdfil_hook_proc(dialog, message, wparam, lparam);
}

TEST_F(StdfilTest, ADialogRunInsideAnothersHookGivesBackTheOuterOnesSlots) {
  SpecRoot* inner_spec = nullptr;
  // With no template of its own the inner dialog is asked as 2000 and the outer one as 2004, so
  // the script can address them separately.
  FileDialogRequest inner = request(9, &inner_spec);
  inner.hook = stdfil_test_inner;
  g_stdfil_inner = &inner;
  SpecRoot* spec = nullptr;
  FileDialogRequest outer = request(8, &spec);
  outer.template_id = 1004;
  outer.hook = stdfil_test_watch;
  // A full path makes the inner choice independent of the folder the inner dialog starts in.
  const std::string inner_file = win("Sub\\quiz.kv3");  // typed as a full path
  // The outer entries come first: its button press is what starts the inner dialog, which then
  // uses the last two.
  pmodal_script_value(kStdfilInfo, STDFIL_NAME_EDIT, "lesson.kv3");
  pmodal_script_answer(kStdfilInfo, kStdfilInfoButton);
  pmodal_script_value(kStdfilPlain, STDFIL_NAME_EDIT, inner_file.c_str());
  pmodal_script_answer(kStdfilPlain, 1);
  EXPECT_EQ(stdfil_get_open_file(&outer), 7);
  // Cleared as soon as the call returns, because inner is a local and a later run of the hook
  // would otherwise use it.
  g_stdfil_inner = nullptr;
  EXPECT_EQ(g_stdfil_seen.inner_result, 1);
  EXPECT_TRUE(g_stdfil_seen.inner_saw_its_request);
  EXPECT_EQ(path_of(inner_spec), inner_file);
  EXPECT_EQ(g_stdfil_seen.after_inner, &outer) << "the outer request is back after the inner dialog";
  EXPECT_EQ(path_of(spec), win("lesson.kv3")) << "the outer dialog's typed file is its chosen one";
  // Nothing left over means both dialogs really ran and used their answers.
  EXPECT_EQ(pmodal_script_pending(), 0u);
}

}  // namespace
