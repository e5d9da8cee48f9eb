// Help: the mapping of help ids to contexts, the pages and the viewer's
// arguments, the pointer mode over menus, system commands and maps, F1 in
// modal dialogs, and a missing help folder.
#include "shell/help.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/alert_util.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "dialogs/dlg.h"
#include "flowline/map2.h"
#include "graphics/fontstk.h"
#include "piece/piecebld.h"
#include "platform/pcursor.h"
#include "platform/pinput.h"
#include "platform/pmodal.h"
#include "platform/pproc.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"
#include "resources/menucmd.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// The recording viewer: every start's argument vector.
std::vector<std::vector<std::string>> g_help_starts;
// The hook that was installed before the fixture's own. SetUp stores it and TearDown puts it back.
PProcStartHook g_help_previous_start = nullptr;
// Stands in for starting a process: it keeps the argument vector and returns true, so the caller
// carries on as if the viewer had started.
bool help_test_record(const std::vector<std::string>& argv) {
  g_help_starts.push_back(argv);
  return true;
}

// A run of help ids, first to last with both ends included, that share one context. A single id
// has first equal to last.
struct HelpIdCase {
  int32_t first;
  int32_t last;
  int32_t context;
};

// Checks the mapping from both sides: the table gives the ids that are redirected, and the sweep
// afterwards catches an id that is redirected without being in the table.
TEST(HelpIds, EveryHelpIdMapsToItsContextAndUnlistedIdsToThemselves) {
  const HelpIdCase shared[] = {
      {1000, 1000, 1},    {2000, 2006, 1},    {4100, 4100, 1},    {4103, 4103, 1},    {4999, 4999, 1},
      {5001, 5001, 1},    {5003, 5003, 1},    {5166, 5166, 1},    {5202, 5202, 1},    {5227, 5227, 1},
      {5229, 5229, 1},    {6000, 6003, 1},    {6006, 6006, 1},    {6018, 6019, 1},    {9000, 9000, 1},
      {9011, 9011, 1},    {10004, 10004, 1},  {10009, 10009, 1},  {10011, 10011, 1},  {10015, 10017, 1},
      {10021, 10023, 1},  {4104, 4104, 4006}, {4106, 4106, 4013}, {4107, 4107, 4014}, {4108, 4108, 5104},
      {5139, 5140, 5104}, {4200, 4200, 4000}, {4300, 4300, 4000}, {4201, 4201, 4001}, {4202, 4202, 4002},
      {4203, 4203, 4007}, {4204, 4204, 4006}, {4205, 4205, 4009}, {4206, 4206, 4003}, {4207, 4207, 4008},
      {4208, 4208, 4010}, {4209, 4209, 4011}, {4210, 4210, 4012}, {4211, 4211, 4005}, {4212, 4212, 4004},
      {4301, 4301, 4001}, {4302, 4302, 4002}, {4303, 4303, 4007}, {4304, 4304, 4006}, {4305, 4305, 4009},
      {4306, 4306, 4003}, {4307, 4307, 4008}, {4308, 4308, 4010}, {4309, 4309, 4011}, {4310, 4310, 4012},
      {4311, 4311, 4005}, {4312, 4312, 4004}, {4400, 4400, 4007}, {4412, 4412, 4007}, {4402, 4402, 5116},
      {4403, 4403, 5122}, {4408, 4408, 5122}, {4404, 4404, 5118}, {4405, 4405, 5119}, {4406, 4406, 5117},
      {4407, 4407, 5121}, {5149, 5149, 5121}, {4409, 4409, 5123}, {4410, 4410, 5124}, {4411, 4411, 5125},
      {4609, 4612, 5005}, {5006, 5006, 7603}, {5007, 5007, 7604}, {5008, 5008, 7605}, {5009, 5009, 7606},
      {5010, 5010, 7927}, {5013, 5013, 7612}, {5133, 5138, 7109}, {5141, 5141, 7302}, {5143, 5143, 7302},
      {5142, 5142, 7301}, {5144, 5145, 7303}, {5225, 5225, 7303}, {5147, 5147, 7305}, {5148, 5148, 7112},
      {9009, 9010, 7112}, {5153, 5153, 7491}, {5154, 5154, 7209}, {5155, 5155, 7930}, {7996, 7998, 7930},
      {5156, 5156, 7701}, {7901, 7901, 7701}, {5157, 5157, 7602}, {5159, 5159, 7110}, {5160, 5160, 7613},
      {5161, 5161, 7614}, {5162, 5162, 7401}, {5164, 5164, 7401}, {9012, 9012, 7401}, {5163, 5163, 7216},
      {5165, 5165, 7403}, {5167, 5167, 7103}, {5168, 5169, 7494}, {9017, 9017, 7494}, {5170, 5170, 7928},
      {5176, 5176, 5174}, {5187, 5187, 7219}, {5192, 5192, 8006}, {5221, 5221, 7111}, {5224, 5224, 7114},
      {5226, 5226, 7304}, {9019, 9020, 7304}, {7911, 7918, 7899}, {7922, 7925, 7810}, {9001, 9001, 7102},
      {9004, 9004, 5108}, {9005, 9005, 7406}, {9008, 9008, 7406}, {9006, 9007, 7106}, {9013, 9013, 7402},
      {9014, 9015, 9099}, {9018, 9018, 5002}, {10000, 10000, 8104},
  };
  // One flag per id, indexed by the id itself. The size has to stay above the largest id in the
  // table, now 10023, or marking it would write past the end.
  std::vector<bool> listed(20000, false);
  for (const HelpIdCase& c : shared) {
    // Both ends are tested, so {4609, 4612, 5005} checks four ids.
    for (int32_t id = c.first; id <= c.last; ++id) {
      SCOPED_TRACE(id);
      EXPECT_EQ(help_context_of(id), c.context);
      listed[static_cast<size_t>(id)] = true;
    }
  }
  // Every other id, from 0 to past the last listed one, is its own context.
  for (int32_t id = 0; id < 20000; ++id) {
    // ASSERT rather than EXPECT: a broken default would otherwise report thousands of failures,
    // one for each id.
    if (!listed[static_cast<size_t>(id)]) {
      ASSERT_EQ(help_context_of(id), id) << id;
    }
  }
}

// Menu commands give 7000 plus the command, so 106 gives 7106 and 1101 gives 8101. Some runs of
// commands collapse to their first one.
TEST(HelpIds, MenuAndSystemCommandsGiveTheirIds) {
  struct Case {
    uint32_t command;
    int32_t id;
  };
  // The pairs probe the edges of the runs: 117 and 123 both give 7117 while 124 gives 7124, and
  // 225 to 275 give 7225 while 276 gives 7276.
  const Case commands[] = {
      {106, 7106}, {102, 7102}, {116, 7116}, {117, 7117}, {123, 7117}, {124, 7124}, {225, 7225}, {275, 7225},
      {276, 7276}, {407, 7407}, {480, 7407}, {481, 7481}, {501, 7501}, {599, 7501}, {701, 7701}, {900, 7701},
      {901, 7901}, {930, 7930}, {996, 7930}, {997, 7997}, {1101, 8101},
  };
  for (const Case& c : commands) EXPECT_EQ(help_command_id(c.command), c.id) << c.command;
  // System commands have ids of their own in the 6000s, and 0 means no topic. PWIN_SC_MOVE | 2
  // must still give 6001, so the low bits of the command do not count.
  const Case system[] = {
      {PWIN_SC_SIZE, 6000},     {PWIN_SC_MOVE, 6001},  {PWIN_SC_MINIMIZE, 6002}, {PWIN_SC_MAXIMIZE, 6003},
      {PWIN_SC_CLOSE, 6006},    {PWIN_SC_RESTORE, 6018}, {0xF130, 6019},         {0xF100, 0},
      {PWIN_SC_MOVE | 2, 6001}, {0x1234, 0},
  };
  for (const Case& c : system) EXPECT_EQ(help_system_command_id(c.command), c.id) << std::hex << c.command;
  // Follows both steps in a row: restore gives id 6018, which maps to context 1.
  EXPECT_EQ(help_context_of(help_system_command_id(PWIN_SC_RESTORE)), 1);
}

// ---- with the program --------------------------------------------------------------

class HelpTest : public testing::Test {
 protected:
  // The page folder, the start hook and the test font are in place before the program starts, so
  // even a viewer started during start-up would be recorded and not run.
  void SetUp() override {
    dir_ = shelltest::fresh_folder("help");
    pages_ = dir_ / "help pages";
    stdfs::create_directories(pages_);
    // Only a few pages exist on purpose. Contexts such as 4101 have none and so exercise the fall
    // back to index.html.
    for (const char* page : {"index.html", "4010.html", "4012.html", "7106.html", "7401.html", "7701.html"}) {
      std::ofstream(pages_ / page) << "<html></html>\n";
    }
    help_set_folder(pages_.string().c_str());
    g_help_starts.clear();
    g_help_previous_start = pproc_set_start_hook(help_test_record);
    fontstk_set_face(PTEXT_TEST_FACE);
    // A fatal failure inside the helper would not stop this function by itself; the macro returns
    // from SetUp. GoogleTest then skips the test body but still runs TearDown.
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    pmodal_script_clear();
  }
  void TearDown() override {
    // An answer left in the script means that a dialog the test expected never came up.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    // The backend and the Shift key are reset here as well, because a test that stops early leaves
    // them as they were and the next test would inherit them.
    pwinback_set(nullptr);
    pinput_set_key_down(VK_SHIFT, false);
    shelltest::stop_program();
    pproc_set_start_hook(g_help_previous_start);
    help_set_folder(nullptr);
    fontstk_set_face(nullptr);
    stdfs::remove_all(dir_);
  }

  // The URL of a page of the test's folder, as the viewer gets it.
  std::string url(const char* page) const {
    // Builds the expected URL independently of the code under test. The folder is named "help
    // pages" so that the encoding of a space is exercised: it comes out as "help%20pages".
    std::string path = (pages_ / page).string();
    std::string out = "file://";
    for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
  }
  // The pages the viewer was started with since the last look.
  std::vector<std::string> shown() {
    // Taking the list also empties it, so each call covers just the starts since the one before.
    // The size check keeps a malformed start from being read past its end.
    std::vector<std::string> urls;
    for (const auto& argv : g_help_starts) {
      EXPECT_EQ(argv.size(), 2u);
      EXPECT_EQ(argv[0], "xdg-open") << "the viewer, looked up without a shell";
      if (argv.size() == 2) urls.push_back(argv[1]);
    }
    g_help_starts.clear();
    return urls;
  }
  // A piece with a Sound and a Calculation icon, its map window open.
  WindowId open_map() {
    // The piece is built and saved as piece 2, closed, and then opened from disk, after which it
    // is piece 1. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value; the caller tests the window for 0.
    const std::string host = (dir_ / "icons.kv3").string();
    EXPECT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    EXPECT_NE(piecebld_add(piecebld_root(2), NODE_SOUND, "Chime"), 0u);
    EXPECT_NE(piecebld_add(piecebld_root(2), NODE_CALC, "Sum"), 0u);
    EXPECT_TRUE(piecebld_save(2));
    EXPECT_TRUE(piecebld_close(2));
    EXPECT_EQ(opentest::open_piece(host), 0);
    return map2_open_window(ndworld_node(1, NODE_ROOT), 0);
  }
  // Hands a button press straight to the help filter and returns its answer: 1 when the click is
  // taken, 0 when it is left for the window. The position is packed with y in the high 16 bits and
  // x in the low 16, so (2, 2) becomes 0x00020002.
  static int32_t press(WindowId window, int32_t x, int32_t y) {
    return help_filter_message({window, MSG_LBUTTONDOWN, 0, static_cast<int32_t>((y & 0xFFFF) << 16 | (x & 0xFFFF))});
  }

  stdfs::path dir_;
  stdfs::path pages_;
};

TEST_F(HelpTest, PagesAreFileUrlsAndAContextWithoutAPageOpensTheContents) {
  // Fatal, since without the folder the calls below would raise alerts instead of starting the
  // viewer.
  ASSERT_EQ(help_is_available(), 1);
  EXPECT_EQ(help_page_url(4012), url("4012.html")) << "a space in the path is percent-encoded";
  EXPECT_EQ(help_page_url(1), url("index.html"));
  help_show_id(4101);  // unmapped: its own context, which has no page
  help_show_id(4210);  // a Sound icon
  help_contents();
  EXPECT_EQ(shown(), (std::vector<std::string>{url("index.html"), url("4012.html"), url("index.html")}));
}

TEST_F(HelpTest, InPointerModeMenuAndSystemCommandsShowTheirTopicsAndDoNotRun) {
  const WindowId main = main_get_window();
  // The new, untitled piece becomes piece 1, which the check after the Save command relies on.
  open_new_piece();
  help_toggle_pointer();
  ASSERT_TRUE(help_pointer_mode());
  EXPECT_EQ(pwin_get_cursor(), pcursor_load_program(124));
  // File > Save: its topic, and no save (an untitled piece would ask for a
  // name, which no script answers).
  EXPECT_EQ(pwin_send(main, MSG_COMMAND, CMD_SAVE, 0), 0);
  EXPECT_FALSE(help_pointer_mode()) << "the command ends the mode";
  EXPECT_EQ(pwin_get_cursor(), pcursor_load_system(PWIN_CURSOR_ARROW));
  EXPECT_EQ(ndworld_is_untitled(1), 1) << "nothing was saved";
  // Each row needs its own toggle, because a command ends the mode. 705 and 899 both fall in the
  // run from 701 to 900 and give 7701.
  struct Case {
    uint32_t message;
    uint32_t wparam;
    const char* page;
  };
  const Case cases[] = {
      {MSG_COMMAND, 705, "7701.html"},  // any font
      {MSG_COMMAND, 899, "7701.html"},
      {MSG_SYSCOMMAND, PWIN_SC_RESTORE, "index.html"},  // 6018 -> context 1
  };
  for (const Case& c : cases) {
    help_toggle_pointer();
    EXPECT_EQ(pwin_send(main, c.message, c.wparam, 0), 0);
    EXPECT_FALSE(help_pointer_mode());
  }
  // The first page belongs to the Save command above, the other three to the rows of the table.
  EXPECT_EQ(shown(),
            (std::vector<std::string>{url("7106.html"), url("7701.html"), url("7701.html"), url("index.html")}));
}

TEST_F(HelpTest, InPointerModeAClickOnAMapIconShowsItsTypesTopicAndEscapeEndsTheMode) {
  const WindowId map = open_map();
  ASSERT_NE(map, 0u);
  // The order matters for the list below: Chime, the Sound icon, gives 4012, then Sum, the
  // Calculation icon, gives 4010.
  for (const char* title : {"Chime", "Sum"}) {
    const NodeId icon = piecebld_find(1, title);
    help_toggle_pointer();
    EXPECT_EQ(press(map, map2_get_icon_x(icon), map2_get_icon_y(icon) + 4), 1) << "the click is taken";
    EXPECT_FALSE(help_pointer_mode());
  }
  help_toggle_pointer();
  EXPECT_EQ(press(map, 2, 2), 1);  // no icon: the map window's topic, 5001 -> contents
  EXPECT_EQ(shown(), (std::vector<std::string>{url("4012.html"), url("4010.html"), url("index.html")}));

  // Escape reaches the filter as a key message for the main window. It ends the mode without
  // showing a page, so the list at the end must be empty.
  help_toggle_pointer();
  help_filter_message({main_get_window(), MSG_KEYDOWN, static_cast<uint32_t>(VK_ESCAPE), 0});
  EXPECT_FALSE(help_pointer_mode());
  EXPECT_EQ(press(map, 2, 2), 0) << "out of the mode a click is left alone";
  EXPECT_TRUE(shown().empty());
}

// A person at a desktop: each wait gives the next key event.
struct HelpKey {
  int vk;
  bool down;
};
// Keys still to be delivered, first one in front. help_wait takes them off as it goes.
std::vector<HelpKey> g_help_keys;
bool help_poll() { return false; }
void help_present(const PRect&) {}
void help_cursor(int32_t, bool) {}
// Delivers one key event per wait and returns true, or returns false once the list is empty. Input
// comes only from here, as help_poll reports nothing.
bool help_wait(uint32_t) {
  if (g_help_keys.empty()) return false;
  pinput_key(g_help_keys.front().vk, g_help_keys.front().down);
  g_help_keys.erase(g_help_keys.begin());
  return true;
}
constexpr PWinBackend kHelpDesktop = {"desktop", help_poll, help_present, help_cursor, help_wait};

// The hook sees each message before the procedure does. Command 2, taken from the low 16 bits of
// wparam, ends the dialog with result 2; without that the modal run would have no way to finish
// from here.
int32_t help_plain_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  dlg_plain_dialog_hook(window, message, wparam, lparam);
  if (message == MSG_COMMAND && (wparam & 0xFFFF) == 2) pwin_end_dialog(window, 2);
  return message == MSG_INITDIALOG ? 1 : 0;
}

TEST_F(HelpTest, F1InAModalDialogShowsTheContentsAndShiftF1TheDialogsTopic) {
  pwinback_set(&kHelpDesktop);
  // F1 alone, then F1 while Shift is held, then Escape to close the dialog. Shift is released
  // after the second F1, so that the press is seen with Shift down.
  g_help_keys = {{VK_F1, true},    {VK_F1, false},    {VK_SHIFT, true},  {VK_F1, true},
                 {VK_F1, false},   {VK_SHIFT, false}, {VK_ESCAPE, true}, {VK_ESCAPE, false}};
  // Template 164 runs as a plain dialog of kind 164: 5164, context 7401.
  EXPECT_EQ(dlg_run_plain_modal(164, 0, help_plain_proc, 0), 2);
  pwinback_set(nullptr);
  // Handles messages still waiting in the queue before the recorded starts are read.
  pwin_pump();
  EXPECT_EQ(shown(), (std::vector<std::string>{url("index.html"), url("7401.html")}));
}

TEST_F(HelpTest, TheFocusedWindowsTopicComesFromItsNearestRegisteredWindow) {
  struct Case {
    int16_t kind;
    int32_t value;
    int32_t id;
  };
  // The kind picks the formula. Kind 228 gives 9000 plus the value: 6 gives 9006. Kinds 1000 and
  // 1199 give 9000 plus the kind and ignore the value: 10000 and 10199. Kinds 148 and 1200 give
  // 5000 plus the kind: 5148 and 6200, so 1199 and 1200 sit on either side of an edge.
  const Case cases[] = {{228, 6, 9006}, {1000, 0, 10000}, {1199, 3, 10199}, {148, 1, 5148}, {1200, 0, 6200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const WindowId window = shelltest::authoring_child("static", c.kind, c.value);
    // A child that is not registered itself, so its topic can come only from walking up to its
    // parent.
    const WindowId inner = pwin_create({"static", "", {2, 2, 20, 20}, window, 4, PWIN_STYLE_CHILD, true});
    EXPECT_EQ(help_focus_id(window), c.id);
    EXPECT_EQ(help_focus_id(inner), c.id) << "a child asks its registered parent";
    pwin_destroy(window);
  }
  EXPECT_EQ(help_focus_id(main_get_window()), 0) << "no registered window: no topic";
  // A first argument of 0 gives the special id and not 5000, while 2 gives 5002.
  EXPECT_EQ(help_id_at(0, main_get_window(), {0, 0}), HELP_ID_NO_KIND);
  EXPECT_EQ(help_id_at(2, main_get_window(), {0, 0}), 5002);
}

TEST_F(HelpTest, WithoutTheHelpFolderContentsAndPointerShowAlert114AndContextHelpNothing) {
  // This folder is never created; only its name is handed over.
  const std::string missing = (dir_ / "nowhere").string();
  help_set_folder(missing.c_str());
  EXPECT_EQ(help_is_available(), 0);
  const std::string text = "The help file \"" + missing + "\" could not be opened.";
  // The answer is queued before the call, because the alert is modal and would otherwise find
  // nothing to close it.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  help_contents();
  EXPECT_EQ(alerttest::last_alert_text(), text);
  // Forgets the first alert, so that the check after the next call cannot pass on its text.
  pmodal_forget_last_question();
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  help_toggle_pointer();
  EXPECT_EQ(alerttest::last_alert_text(), text);
  EXPECT_FALSE(help_pointer_mode());
  pmodal_forget_last_question();
  help_show_id(4210);
  // The message is only posted here. Shift is set down before the pump handles it, so it counts as
  // Shift+F1, the form that asks for context help.
  pwin_post(main_get_window(), HELP_MSG_F1, 0, 0);
  pinput_set_key_down(VK_SHIFT, true);
  pwin_pump();
  EXPECT_EQ(pmodal_last_question(), nullptr) << "context help shows nothing";
  EXPECT_TRUE(shown().empty());
}

// The real start of the viewer: PATH names only a folder of the test's,
// which holds a stand-in xdg-open that records its arguments, or nothing.
class HelpViewerTest : public HelpTest {
 protected:
  // The base fixture installs the recorder first; removing it afterwards makes starts real. The
  // earlier hook stays stored, and the base TearDown restores it.
  void SetUp() override {
    HelpTest::SetUp();
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    pproc_set_start_hook(nullptr);
    // The folder starts out empty, so a test has no viewer on PATH until it installs one.
    bin_ = dir_ / "bin";
    stdfs::create_directories(bin_);
    setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    HelpTest::TearDown();
  }
  // A stand-in viewer that writes one argument a line to "args" (through a
  // rename, so a reader never sees half of it).
  void install_recording_viewer() {
    const stdfs::path script = bin_ / "xdg-open";
    const std::string partial = (dir_ / "args.new").string();
    const std::string whole = (dir_ / "args").string();
    // The script prints its arguments to the partial file and then renames it. It needs "command
    // -p mv", which searches the system's default path, because PATH names only the test's folder
    // and holds no mv.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << partial << "' && command -p mv '" << partial
                          << "' '" << whole << "'\n";
    // The script has to be executable, or the search along PATH would not accept it.
    chmod(script.c_str(), 0755);
  }
  // The recorded arguments, once the stand-in has run (waits up to 10 s).
  std::string recorded() {
    // The viewer runs in a process of its own, so its file may appear later: 1000 rounds of 10 ms.
    // If it never does, the result is an empty string and the caller's comparison fails. The file
    // is removed so that the next call waits for a new one.
    const stdfs::path args = dir_ / "args";
    for (int i = 0; i < 1000 && !stdfs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(args);
    std::stringstream text;
    text << in.rdbuf();
    stdfs::remove(args);
    return text.str();
  }

  std::string old_path_;
  stdfs::path bin_;
};

TEST_F(HelpViewerTest, TheViewerOnPathGetsThePageUrlAsItsOneArgument) {
  install_recording_viewer();
  pmodal_forget_last_question();
  help_contents();
  // One line means one argument: a URL split at a space, or an extra argument, would give more
  // lines.
  EXPECT_EQ(recorded(), url("index.html") + "\n");
  help_show_id(4210);
  EXPECT_EQ(recorded(), url("4012.html") + "\n");
  EXPECT_EQ(pmodal_last_question(), nullptr) << "no alert when the viewer starts";
}

TEST_F(HelpViewerTest, WithoutAViewerOnPathAnAlertNamesThePagesPath) {
  struct Case {
    int32_t help_id;
    const char* page;
  };
  // 4101 has no page of its own, so the alert has to name index.html, the page that would have
  // been opened in its place.
  const Case cases[] = {{HELP_ID_CONTENTS, "index.html"}, {4210, "4012.html"}, {4101, "index.html"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help_id);
    // Both steps are needed in each round: the old question is dropped so that the text checked is
    // from this round, and a fresh answer is queued because the previous one was used up.
    pmodal_forget_last_question();
    pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    if (c.help_id == HELP_ID_CONTENTS) {
      help_contents();
    } else {
      help_show_id(c.help_id);
    }
    const std::string path = (pages_ / c.page).string();
    EXPECT_EQ(alerttest::last_alert_text(), "The help file \"" + path + "\" could not be opened.");
  }
  // A viewer put on PATH afterwards is used: nothing was remembered.
  install_recording_viewer();
  // Clears the last alert of the loop, without which the final check for no alert would fail.
  pmodal_forget_last_question();
  help_contents();
  EXPECT_EQ(recorded(), url("index.html") + "\n");
  EXPECT_EQ(pmodal_last_question(), nullptr);
}

}  // namespace
