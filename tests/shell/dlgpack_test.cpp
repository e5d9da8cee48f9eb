// Packaging: the command with a library window in front, the runtime choice
// and the pictures of dialog 148, alert 82 for broken links, the packaged
// file that OK writes (a store, or an executable package with the runtime
// program), its progress texts, what the package leaves out, the piece file
// left as saved, libraries packaged beside the piece's package and run from
// there, and dialogs 182 and 183 over the library flags.
#include "shell/dlgpack.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/alert_util.h"
#include "core/fgroup.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndlib.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "core/version.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/task.h"
#include "flowline/clcmd.h"
#include "flowline/clwnd.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "graphics/sim.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "piece/pkgexe.h"
#include "piece/save.h"
#include "platform/pclock.h"
#include "platform/pctl.h"
#include "platform/pfiledlg.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "resources/menucmd.h"
#include "shell/cmd.h"
#include "shell/headless.h"
#include "shell/open.h"
#include "shell/therm.h"
#include "desk/wnd.h"
#include "tests/shell/kvrun_util.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// What dialog 148 showed once filled: the runtime entry chosen and which
// pictures were shown, with picture 7's symbol.
struct DlgpackSeen {
  std::string runtime;
  bool pictures[3];  // 5, 6, 7
  int32_t symbol;
  bool checks[3];    // 8, 10, 11
};
std::vector<DlgpackSeen> g_dlgpack_seen;
// Controls to click in the dialog once it is filled.
std::vector<int32_t> g_dlgpack_clicks;
int32_t g_dlgpack_choose = -1;  // runtime entry to choose, -1 none

bool dlgpack_test_checked(WindowId dialog, int32_t control) {
  return pwin_send(pwin_get_item(dialog, control), PCTL_BM_GETCHECK, 0, 0) == static_cast<int32_t>(PCTL_BST_CHECKED);
}

DlgpackSeen dlgpack_test_look(WindowId dialog) {
  DlgpackSeen seen{};
  const WindowId list = pwin_get_item(dialog, 3);
  const int32_t selected = pwin_send(list, PCTL_CB_GETCURSEL, 0, 0);
  if (selected >= 0) {
    const int32_t param = pctl_text_out_param(&seen.runtime);
    pwin_send(list, PCTL_CB_GETLBTEXT, static_cast<uint32_t>(selected), param);
    pctl_release_param(param);
  }
  const int32_t pictures[] = {5, 6, 7};
  for (int i = 0; i < 3; ++i) seen.pictures[i] = pwin_is_visible(pwin_get_item(dialog, pictures[i]));
  seen.symbol = pwin_get_icon(pwin_get_item(dialog, 7));
  const int32_t checks[] = {8, 10, 11};
  for (int i = 0; i < 3; ++i) seen.checks[i] = dlgpack_test_checked(dialog, checks[i]);
  return seen;
}

int32_t dlgpack_test_spy(int32_t message, DialogMessage* block) {
  const int32_t answer = dlgpack_piece_handler(message, block);
  if (message == DLG_MSG_LOADED) {
    g_dlgpack_seen.push_back(dlgpack_test_look(block->dialog));
    if (g_dlgpack_choose >= 0) {
      const WindowId list = pwin_get_item(block->dialog, 3);
      pwin_send(list, PCTL_CB_SETCURSEL, static_cast<uint32_t>(g_dlgpack_choose), 0);
      pwin_send(block->dialog, MSG_COMMAND, 3 | PCTL_CBN_SELCHANGE << 16, static_cast<int32_t>(list));
      g_dlgpack_seen.push_back(dlgpack_test_look(block->dialog));
    }
    for (int32_t control : g_dlgpack_clicks) pwin_send(pwin_get_item(block->dialog, control), PCTL_BM_CLICK, 0, 0);
  }
  return answer;
}

std::vector<std::string> g_dlgpack_statuses;
void dlgpack_test_watch(const char* status) { g_dlgpack_statuses.push_back(status ? status : ""); }

// The runtime program the tests hand the Package command, "" none.
std::string g_dlgpack_runtime;
std::string dlgpack_test_runtime() { return g_dlgpack_runtime; }

std::vector<uint8_t> dlgpack_test_bytes(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t dlgpack_test_get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool dlgpack_test_holds(const std::vector<uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class DlgpackTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgpack");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    host_ = (dir_ / "lesson.kv3").string();
    ASSERT_TRUE(piecebld_create(2, host_.c_str())) << piecebld_last_error();
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, "Intro"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host_), 0);
    dlg_set_handler(DLGPACK_PIECE_DIALOG, dlgpack_test_spy);
    g_dlgpack_seen.clear();
    g_dlgpack_clicks.clear();
    g_dlgpack_choose = -1;
    g_dlgpack_statuses.clear();
    g_dlgpack_runtime.clear();
    dlgpack_set_runtime_finder(dlgpack_test_runtime);
    therm_set_status_observer(dlgpack_test_watch);
    pmodal_script_clear();
  }
  void TearDown() override {
    therm_set_status_observer(nullptr);
    dlgpack_set_runtime_finder(nullptr);
    dlg_set_handler(DLGPACK_PIECE_DIALOG, dlgpack_piece_handler);
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }
  static NodeId root() { return ndworld_node(1, NODE_ROOT); }
  stdfs::path packaged() const { return dir_ / "lesson.kpr"; }
  stdfs::path executable() const { return dir_ / "lesson"; }
  // A stand-in runtime program beside the piece, handed to the command.
  std::vector<uint8_t> make_runtime() {
    std::vector<uint8_t> bytes(3001);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const stdfs::path file = dir_ / "kvrun";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    g_dlgpack_runtime = file.string();
    return bytes;
  }
  // Packages through File > Package with OK and the runtime choice; the
  // alert that follows, when one is expected, is answered with the label.
  void package_with(int16_t runtime, const char* alert = nullptr) {
    node_set_attr(root(), NODE_ATTR_PACKAGE_TARGET, runtime);
    pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_OK);
    if (then_) then_();
    if (alert) pmodal_script_label(MESSAGE_ALERT_DIALOG, alert);
    pclock_freeze(1000);
    EXPECT_EQ(cmd_do_command(CMD_PACKAGE), 1);
    pclock_unfreeze();
  }
  // The files of the piece's folder, by name.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  stdfs::path dir_;
  std::string host_;
  // The answers to the questions that follow dialog 148, when set.
  std::function<void()> then_;
};

TEST_F(DlgpackTest, WithALibraryWindowInFrontThePackageCommandDoesNothing) {
  ASSERT_NE(clwnd_new_library_command(), 0);
  const WindowId library = wnd_find_kind(5);
  ASSERT_NE(library, 0u);
  wnd_bring_to_front(library);
  wnd_set_active(library, 1);
  const size_t asked = pmodal_question_count();
  EXPECT_EQ(cmd_do_command(CMD_PACKAGE), 1);
  EXPECT_EQ(pmodal_question_count(), asked);
  EXPECT_TRUE(g_dlgpack_seen.empty());
  EXPECT_FALSE(stdfs::exists(packaged()));
}

TEST_F(DlgpackTest, TheRuntimeChoiceSelectsItsEntryAndPictures) {
  struct Case {
    int16_t stored;
    const char* entry;
    bool pictures[3];  // 5, 6, 7
    int32_t symbol;
  };
  const Case cases[] = {
      {0, "Without Runtime", {true, true, false}, 0},
      {1, "For Windows 3.1", {false, false, true}, 4},
      {2, "For Windows 95 and NT", {false, false, true}, 5},
      {3, "Without Runtime", {true, true, false}, 0},  // above 2: reset to 0 first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    node_set_attr(root(), NODE_ATTR_PACKAGE_TARGET, c.stored);
    g_dlgpack_seen.clear();
    pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_CANCEL);
    dlgpack_package(1);
    ASSERT_EQ(g_dlgpack_seen.size(), 1u);
    EXPECT_EQ(g_dlgpack_seen[0].runtime, c.entry);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_dlgpack_seen[0].pictures[i], c.pictures[i]) << i;
    if (c.symbol) {
      EXPECT_EQ(g_dlgpack_seen[0].symbol, c.symbol);
    }
    EXPECT_EQ(node_get_attr(root(), NODE_ATTR_PACKAGE_TARGET), c.stored > 2 ? 0 : c.stored) << "Cancel changes nothing";
  }
  EXPECT_FALSE(stdfs::exists(packaged())) << "Cancel packages nothing";
  // Choosing an entry shows its pictures at once.
  node_set_attr(root(), NODE_ATTR_PACKAGE_TARGET, 0);
  g_dlgpack_seen.clear();
  g_dlgpack_choose = 2;
  pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_CANCEL);
  dlgpack_package(1);
  ASSERT_EQ(g_dlgpack_seen.size(), 2u);
  EXPECT_FALSE(g_dlgpack_seen[1].pictures[0]);
  EXPECT_TRUE(g_dlgpack_seen[1].pictures[2]);
}

TEST_F(DlgpackTest, CancelInTheBrokenLinksAlertOpensNoDialog) {
  ASSERT_EQ(clib_ensure_link_table(1), 1);
  ASSERT_GT(clib_add_link(1, 1, 7, 2, NODE_DISPLAY, 0, 0), 0);  // library 7 is not open
  char title[261] = {};
  open_get_file_title(title, sizeof title);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  dlgpack_package(1);
  EXPECT_EQ(alerttest::last_alert_text(),
            "File \"" + std::string(title) + "\" contains broken links.  Package anyway?");
  EXPECT_TRUE(g_dlgpack_seen.empty());
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Package");
  pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_CANCEL);
  dlgpack_package(1);
  EXPECT_EQ(g_dlgpack_seen.size(), 1u) << "Package goes on to the dialog";
}

TEST_F(DlgpackTest, OkSavesThePieceAndWritesThePackagedFileBesideIt) {
  struct Case {
    int16_t runtime;
    std::vector<int32_t> clicks;
  };
  const Case cases[] = {{0, {}}, {1, {8, 10}}, {2, {11}}};
  make_runtime();
  pclock_freeze(1000);  // the progress dialog's least time passes at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime);
    const stdfs::path written = c.runtime ? executable() : packaged();
    stdfs::remove(written);
    node_set_attr(root(), NODE_ATTR_PACKAGE_TARGET, c.runtime);
    g_dlgpack_clicks = c.clicks;
    pmodal_script_answer(DLGPACK_PIECE_DIALOG, DLG_ID_OK);
    dlgpack_package(1);
    EXPECT_EQ(dlgpack_last_error(), 0);
    ASSERT_TRUE(stdfs::exists(written));
    EXPECT_GT(stdfs::file_size(written), 0u);
    EXPECT_EQ(dlgpack_last_settings().runtime, c.runtime) << "the choice is stored as given";
    const bool resolve = c.clicks.size() == 2;
    EXPECT_EQ(dlgpack_last_settings().resolve_at_runtime, resolve);
    EXPECT_EQ(dlgpack_last_settings().all_libraries, resolve);
    EXPECT_EQ(dlgpack_last_settings().default_names, c.runtime != 2) << "checked at first; clicking clears it";
    EXPECT_EQ(node_get_attr(root(), NODE_ATTR_PACKAGE_TARGET), c.runtime);
  }
  pclock_unfreeze();
}

TEST_F(DlgpackTest, EachRuntimeChoiceWritesItsPackageWithItsProgressTexts) {
  struct Case {
    int16_t runtime;
    const char* file;
    const char* adding;  // the runtime's progress step, "" none
  };
  const Case cases[] = {
      {0, "lesson.kpr", ""},
      {1, "lesson", "Adding RunKV316"},
      {2, "lesson", "Adding RunKV332"},
  };
  const std::vector<uint8_t> runtime = make_runtime();
  const mode_t mask = umask(0);
  umask(mask);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime);
    stdfs::remove(packaged());
    stdfs::remove(executable());
    const std::vector<std::string> before = files();
    g_dlgpack_statuses.clear();
    package_with(c.runtime);
    EXPECT_EQ(dlgpack_last_error(), 0);
    EXPECT_EQ(dlgpack_last_settings().runtime, c.runtime) << "the choice is stored as given";
    const stdfs::path written = dir_ / c.file;
    ASSERT_TRUE(stdfs::exists(written));
    std::vector<std::string> expected = before;
    expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected) << "no temporary file is left";
    const bool adding = c.adding[0] != 0;
    EXPECT_EQ(std::count(g_dlgpack_statuses.begin(), g_dlgpack_statuses.end(), c.adding), adding ? 1 : 0);
    EXPECT_EQ(std::count(g_dlgpack_statuses.begin(), g_dlgpack_statuses.end(), "Packaging file into " + std::string(c.file)),
              0) << "the title is no step";
    const std::vector<uint8_t> bytes = dlgpack_test_bytes(written);
    std::vector<uint8_t> store = bytes;
    if (adding) {
      struct stat info{};
      ASSERT_EQ(stat(written.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0777 & ~mask);
      ASSERT_GT(bytes.size(), runtime.size() + 24);
      EXPECT_TRUE(std::equal(runtime.begin(), runtime.end(), bytes.begin())) << "the runtime program comes first";
      const uint8_t* trailer = bytes.data() + bytes.size() - 24;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(trailer + 16), 8), "KVRUNPK1");
      const uint64_t offset = dlgpack_test_get64(trailer);
      const uint64_t length = dlgpack_test_get64(trailer + 8);
      EXPECT_EQ(offset, runtime.size());
      ASSERT_EQ(offset + length + 24, bytes.size());
      int64_t at = 0, size = 0;
      EXPECT_EQ(pkgexe_locate(written.c_str(), &at, &size), 0);
      EXPECT_EQ(at, static_cast<int64_t>(offset));
      EXPECT_EQ(size, static_cast<int64_t>(length));
      store.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    // The store opens as a packaged piece: a fixed-index store whose header
    // carries the packaged version and whose title heap has the icon.
    const stdfs::path copy = dir_ / "store.bin";
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(store.data()),
                                                static_cast<std::streamsize>(store.size()));
    SpecRoot* spec = opentest::spec_of(copy.string());
    constexpr int32_t kCheck = 20;
    ASSERT_EQ(rmhnd_open_file(spec, kCheck, 0, version_stamp_handler, VERSION_KIND_PIECE, 0), 0);
    fspglue_free_spec(spec);
    EXPECT_TRUE(rmhnd_slot(kCheck)->header.flags & RMFMT_HEADER_FIXED_INDEX);
    const RecordKey header = rmfmt_key(kCheck, 1);
    MemHandle block = record_load(header);
    ASSERT_NE(block, 0u);
    std::vector<uint8_t> slots(static_cast<size_t>(record_get_size(header)));
    std::memcpy(slots.data(), pmem_lock(block), slots.size());
    pmem_unlock(block);
    record_release(header, 0);
    EXPECT_EQ(slots.at(2 * NDWORLD_SLOT_VERSION), 15);
    rmhnd_close_file(kCheck);
    stdfs::remove(copy);
    EXPECT_TRUE(dlgpack_test_holds(store, "Intro"));
  }
}

// The authoring program's idle steps until its run waits or ends.
void dlgpack_test_settle() {
  for (int32_t i = 0; i < 1000 && exkernel_has_work(); ++i) ex_idle_step(TASK_ALL);
  pwin_pump();
}

// The demo piece packaged through the command with each runtime choice runs
// with the runtime program, its Next button clicked, to the end of the
// piece and shows there what the authoring program shows when it runs the
// piece itself and Next is clicked; the executable package runs with no
// argument too. The authoring run is ended before the runtime program
// starts, so that the learner's records file is free; the runs start from
// this process, which listens as a copy of the program and answers while
// it waits.
TEST_F(DlgpackTest, TheDemoPackagedWithEachChoiceRunsToTheFrameTheAuthoringRunShows) {
  const std::string demo = (dir_ / "demo.kv3").string();
  ASSERT_TRUE(piecedemo_build(demo.c_str())) << piecebld_last_error();
  shelltest::stop_program();
  ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
  ASSERT_EQ(opentest::open_piece(demo), 0);
  g_dlgpack_runtime = KORVANA_KVRUN;
  const std::string in_dir = "cd '" + dir_.string() + "' && ";
  const int32_t next_x = (PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2;
  const int32_t next_y = (PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2;
  const std::string next = " --click " + std::to_string(next_x) + "," + std::to_string(next_y);
  pclock_freeze(1000);
  EXPECT_EQ(cmd_do_command(CMD_RUN), 1);
  dlgpack_test_settle();
  HeadlessRun shown;
  ASSERT_TRUE(headless_save_png(&shown, (dir_ / "first.png").string()));
  const WindowId window = sim_get_window();
  pwin_send(window, MSG_LBUTTONDOWN, 1, (next_y << 16) | next_x);
  pwin_send(window, MSG_LBUTTONUP, 0, (next_y << 16) | next_x);
  dlgpack_test_settle();
  ASSERT_TRUE(headless_save_png(&shown, (dir_ / "last.png").string()));
  ex_stop_run();
  pclock_unfreeze();
  const std::vector<uint8_t> expected = dlgpack_test_bytes(dir_ / "last.png");
  ASSERT_FALSE(expected.empty());
  ASSERT_FALSE(expected == dlgpack_test_bytes(dir_ / "first.png")) << "Next leads on";
  const std::string learner = std::string(std::getenv("XDG_DATA_HOME")) + "/korvana";
  struct Case {
    int16_t runtime;
    std::string run;  // from the piece's folder
    bool shows;       // whether it writes out.png
  };
  const Case cases[] = {
      {0, "'" + std::string(KORVANA_KVRUN) + "' demo.kpr --headless" + next + " --png out.png", true},
      {1, "./demo --headless" + next + " --png out.png", true},
      {2, "./demo --headless" + next + " --png out.png", true},
      {2, "DISPLAY= WAYLAND_DISPLAY= ./demo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    stdfs::remove(dir_ / "out.png");
    stdfs::remove_all(learner);
    package_with(c.runtime);
    ASSERT_EQ(dlgpack_last_error(), 0);
    const std::vector<uint8_t> package = dlgpack_test_bytes(dir_ / (c.runtime ? "demo" : "demo.kpr"));
    const int status = kvruntest::run_answering(in_dir + c.run + " 2> err.txt");
    const std::vector<uint8_t> err = dlgpack_test_bytes(dir_ / "err.txt");
    EXPECT_EQ(status, 0) << std::string(err.begin(), err.end());
    if (c.shows) {
      EXPECT_TRUE(dlgpack_test_bytes(dir_ / "out.png") == expected);
    }
    EXPECT_TRUE(stdfs::is_regular_file(learner + "/demo.rec"));
    EXPECT_TRUE(dlgpack_test_bytes(dir_ / (c.runtime ? "demo" : "demo.kpr")) == package) << "the package is unchanged";
  }
}

TEST_F(DlgpackTest, WithoutARuntimeProgramNothingIsWrittenAndAnAlertSaysSo) {
  for (int16_t choice : {1, 2}) {
    SCOPED_TRACE(choice);
    const std::vector<std::string> before = files();
    g_dlgpack_runtime.clear();
    package_with(choice, "Cancel");
    EXPECT_NE(dlgpack_last_error(), 0);
    EXPECT_EQ(alerttest::last_alert_text().find("The file \"kvrun\" cannot be opened"), 0u)
        << alerttest::last_alert_text();
    EXPECT_EQ(files(), before);
  }
  // With the runtime program there, the same command writes the package.
  make_runtime();
  package_with(2);
  EXPECT_EQ(dlgpack_last_error(), 0);
  EXPECT_TRUE(stdfs::exists(executable()));
}

TEST_F(DlgpackTest, APackageHoldsNoAuthoringDataTheWriterDrops) {
  // Each kind the packaging writer leaves out carries a marker of its own;
  // the bytes of every package are searched for it.
  const NodeId intro = node_get_first_child(root());
  ASSERT_NE(intro, 0u);
  std::vector<std::string> dropped;
  for (uint16_t tag : {1, 2, 3, 4, 9, 14, 19, 23, 24, 25, 27, 29, 37, 40, 53}) {
    const std::string marker = "KVDROP-tag-" + std::to_string(tag);
    ASSERT_EQ(ndgroup_set_prop(intro, tag, marker.data(), static_cast<uint32_t>(marker.size())), 0) << tag;
    dropped.push_back(marker);
  }
  // A compiled expression: u16 total size, u16 operand units, u16 token
  // copy offset, its body, then the token copy, which is left out.
  const std::string tokens = "KVDROP-token-copy";
  std::vector<uint8_t> expression = {0, 0, 1, 0, 12, 0, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  expression.insert(expression.end(), tokens.begin(), tokens.end());
  expression[0] = static_cast<uint8_t>(expression.size());
  ASSERT_EQ(ndgroup_set_prop(intro, 1000, expression.data(), static_cast<uint32_t>(expression.size())), 0);
  dropped.push_back(tokens);
  // Titles of icons off the flowline.
  for (uint32_t parent : {NODE_LIBRARY_ROOT, NODE_STYLE_ROOT}) {
    const std::string title = "KVDROP-title-" + std::to_string(parent);
    const NodeId icon = node_create(1, NODE_CALC, title.c_str(), 0);
    ASSERT_NE(icon, 0u);
    const NodeId under = ndworld_node(1, parent);
    ASSERT_EQ(node_link_at(icon, under, 2, node_count_children(under) + 1), 1);
    dropped.push_back(title);
  }
  // The icon's link name: a piece's package keeps no link-name heap.
  ASSERT_EQ(ndlib_set_link_name(intro, "KVDROP-link-name"), 1);
  dropped.push_back("KVDROP-link-name");
  // Header slots a package does not carry, each naming a record of its own.
  for (int32_t slot : {8, 11, 14, 18, 19, 20, 23, 26, 27, 33}) {
    const std::string marker = "KVDROP-slot-" + std::to_string(slot);
    const uint16_t number = record_find_free_number(ndworld_key(1, 2));
    ASSERT_NE(number, 0);
    if (slot == 23) {
      // The toolbox's field group, which every save writes its defaults into.
      ASSERT_EQ(fg_put_block(ndworld_key(1, number), 9, marker.data(), static_cast<uint32_t>(marker.size())), 0);
      ndworld_set_slot(1, slot, number);
      dropped.push_back(marker);
      continue;
    }
    MemHandle block = mem32_alloc(static_cast<uint32_t>(marker.size()), MEM32_MOVABLE);
    ASSERT_NE(block, 0u);
    std::memcpy(pmem_lock(block), marker.data(), marker.size());
    pmem_unlock(block);
    ASSERT_EQ(record_write(ndworld_key(1, number), block, static_cast<int32_t>(marker.size())), 0) << slot;
    ndworld_set_slot(1, slot, number);
    dropped.push_back(marker);
  }
  ndworld_set_dirty(1, 1);
  const std::string kept = "KVKEEP-tag-5";
  ASSERT_EQ(ndgroup_set_prop(intro, 5, kept.data(), static_cast<uint32_t>(kept.size())), 0);
  make_runtime();
  for (int16_t choice : {0, 2}) {
    SCOPED_TRACE(choice);
    package_with(choice);
    ASSERT_EQ(dlgpack_last_error(), 0);
    const std::vector<uint8_t> bytes = dlgpack_test_bytes(choice ? executable() : packaged());
    EXPECT_TRUE(dlgpack_test_holds(bytes, kept)) << "a kept tag is there";
    const std::vector<uint8_t> piece = dlgpack_test_bytes(host_);
    for (const std::string& marker : dropped) {
      EXPECT_TRUE(dlgpack_test_holds(piece, marker)) << "the saved piece keeps " << marker;
      EXPECT_FALSE(dlgpack_test_holds(bytes, marker)) << marker;
    }
  }
}

// The piece's Display linked to the one Display icon of a library in a
// folder of its own, which draws a box and an oval. The library's number.
int32_t dlgpack_test_link_library(const stdfs::path& file, NodeId intro, int32_t unused = 0) {
  SpecRoot* spec = opentest::spec_of(file.string());
  int32_t world = 0;
  EXPECT_EQ(open_create_world(spec, 1, &world), 0);
  FileSpecList* locations = fspglue_new_spec_list();
  EXPECT_EQ(fspglue_spec_list_set_primary(locations, spec), 0);
  fspglue_free_spec(spec);
  const int32_t library = cllibs_new_entry(0, world, locations);
  EXPECT_NE(library, 0);
  const NodeId shape = clcmd_add_library_icon(library, NODE_DISPLAY, "Shape", 0, 0);
  EXPECT_NE(shape, 0u);
  PiecebldGraphics g{};
  EXPECT_TRUE(piecebld_graphics_begin(&g, shape));
  EXPECT_TRUE(piecebld_rect(&g, Rect{40, 40, 200, 120}));
  EXPECT_TRUE(piecebld_oval(&g, Rect{220, 60, 300, 160}));
  EXPECT_TRUE(piecebld_graphics_end(&g));
  EXPECT_NE(clcmd_link_icon(library, intro, shape, 0), 0);
  // Icons of the library that nothing links to.
  for (int32_t i = 0; i < unused; ++i) {
    EXPECT_NE(clcmd_add_library_icon(library, NODE_DISPLAY, ("Spare " + std::to_string(i)).c_str(), 0, 0), 0u);
  }
  EXPECT_EQ(save_save_world(world, 0, 0, 0, 0), 0);
  return library;
}

// The icons of a library package (those under the library's icon 2).
int32_t dlgpack_test_library_icons(const stdfs::path& file) {
  constexpr int32_t kCount = 24;
  SpecRoot* spec = opentest::spec_of(file.string());
  const ErrorCode error = ndworld_open_world_file(kCount, spec, 0, version_stamp_handler, VERSION_KIND_LIBRARY);
  fspglue_free_spec(spec);
  if (error) return -1;
  const int32_t icons = node_count_children(ndworld_node(kCount, NODE_LIBRARY_ROOT));
  ndworld_close_file(kCount);
  return icons;
}

// kvrun run headless from the folder on the file ("" for an executable
// package started alone: the program is the file); its exit status.
int dlgpack_test_kvrun(const stdfs::path& folder, const std::string& file, const std::string& png) {
  const std::string program = file.empty() ? "./lesson" : std::string("'") + KORVANA_KVRUN + "' '" + file + "'";
  const std::string command = "cd '" + folder.string() + "' && " + program + " --headless --steps 2000 --png '" + png +
                              "' 2> '" + (folder / "stderr.txt").string() + "'";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A piece, not packaged, that jumps to the lesson: the lesson's libraries
// must be opened for it as when the learner starts the lesson itself.
void dlgpack_test_make_jumper(const stdfs::path& file) {
  ASSERT_TRUE(piecebld_create(2, file.c_str())) << piecebld_last_error();
  const NodeId jump = piecebld_add(piecebld_root(2), NODE_CALC, "Jump");
  ASSERT_NE(jump, 0u);
  ASSERT_TRUE(piecebld_set_calc(jump, "JumpFile(\"lesson\")"));
  ASSERT_TRUE(piecebld_save(2));
  ASSERT_TRUE(piecebld_close(2));
}

TEST_F(DlgpackTest, LibrariesNotTakenInArePackagedBesideThePieceAndTheRunFindsThem) {
  const stdfs::path jumper = dir_ / "jumper.kv3";
  ASSERT_NO_FATAL_FAILURE(dlgpack_test_make_jumper(jumper));
  const stdfs::path libraries = dir_ / "libs";
  stdfs::create_directories(libraries);
  ASSERT_NE(dlgpack_test_link_library(libraries / "shapes.kl3", node_get_first_child(root())), 0);
  g_dlgpack_runtime = KORVANA_KVRUN;
  struct Case {
    int16_t runtime;
    const char* package;  // the piece's package
    const char* file;     // what the learner starts; "" the executable alone
  };
  const Case cases[] = {{0, "lesson.kpr", "lesson.kpr"}, {2, "lesson", ""}};
  // Each package goes to a folder of its own: "inside" taken in with
  // "Package All Libraries Internally" (the reference of what the run shows
  // of the library), "beside" left out, "missing" left out without the
  // library's package.
  const auto folder = [&](const char* kind, const Case& c) {
    return dir_ / (std::string(kind) + std::to_string(c.runtime));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime);
    for (bool inside : {true, false}) {
      g_dlgpack_clicks = inside ? std::vector<int32_t>{10} : std::vector<int32_t>{};
      then_ = [inside] {
        if (!inside) pmodal_script_answer(DLGPACK_LIBRARY_DIALOG, DLG_ID_OK);
      };
      package_with(c.runtime);
      ASSERT_EQ(dlgpack_last_error(), 0);
      ASSERT_EQ(stdfs::exists(dir_ / "shapes.kpr"), !inside);
      const stdfs::path to = folder(inside ? "inside" : "beside", c);
      stdfs::create_directories(to);
      stdfs::rename(dir_ / c.package, to / c.package);
      if (inside) continue;
      stdfs::rename(dir_ / "shapes.kpr", to / "shapes.kpr");
      stdfs::create_directories(folder("missing", c));
      stdfs::copy_file(to / c.package, folder("missing", c) / c.package);
      stdfs::copy_file(jumper, to / jumper.filename());
      stdfs::copy_file(jumper, folder("missing", c) / jumper.filename());
    }
  }
  // The learner's machine has no library file: the authoring program ends
  // and the library goes.
  shelltest::stop_program();
  stdfs::remove_all(libraries);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime);
    std::vector<uint8_t> shown[3];
    const char* kinds[] = {"inside", "beside", "missing"};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(kinds[k]);
      const stdfs::path at = folder(kinds[k], c);
      stdfs::permissions(at / c.package, stdfs::perms::owner_all, stdfs::perm_options::add);
      const std::vector<uint8_t> library_before = dlgpack_test_bytes(at / "shapes.kpr");
      const std::vector<uint8_t> told = (dlgpack_test_kvrun(at, c.file, "shown.png"), dlgpack_test_bytes(at / "stderr.txt"));
      ASSERT_TRUE(told.empty()) << std::string(told.begin(), told.end());
      shown[k] = dlgpack_test_bytes(at / "shown.png");
      EXPECT_FALSE(shown[k].empty());
      EXPECT_TRUE(dlgpack_test_bytes(at / "shapes.kpr") == library_before) << "the run leaves the library as it was";
      if (k == 0) continue;
      // Reached by a jump from another piece, the lesson shows the same.
      const std::vector<uint8_t> jumped =
          (dlgpack_test_kvrun(at, "jumper.kv3", "jumped.png"), dlgpack_test_bytes(at / "stderr.txt"));
      ASSERT_TRUE(jumped.empty()) << std::string(jumped.begin(), jumped.end());
      EXPECT_TRUE(dlgpack_test_bytes(at / "jumped.png") == shown[k]) << "the jump target's libraries " << kinds[k];
    }
    EXPECT_TRUE(shown[1] == shown[0]) << "the run shows the library's icon from its package";
    EXPECT_FALSE(shown[2] == shown[0]) << "without the library's package the icon shows nothing";
  }
  ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
}

// What the Package command asks of each library the piece links to, when
// not every library goes inside the piece: dialog 182 (inside, or a package
// of its own with only the icons the piece uses, under the default name or
// one the author gives in "Package Library As"); Cancel in either question
// packages nothing. The packages run with the runtime program.
std::vector<int32_t> g_dlgpack_library_clicks;
int32_t dlgpack_test_library_clicker(int32_t message, DialogMessage* block) {
  const int32_t answer = dlgpack_library_handler(message, block);
  if (message == DLG_MSG_LOADED) {
    for (int32_t control : g_dlgpack_library_clicks) {
      pwin_send(pwin_get_item(block->dialog, control), PCTL_BM_CLICK, 0, 0);
    }
  }
  return answer;
}

TEST_F(DlgpackTest, EachLibraryIsPackagedAsTheAuthorChoosesInTheLibraryDialogs) {
  const stdfs::path libraries = dir_ / "libs";
  stdfs::create_directories(libraries);
  constexpr int32_t kUnused = 3;
  // The standard file dialog without a template of added controls.
  constexpr int32_t kFileDialog = 2000;
  ASSERT_NE(dlgpack_test_link_library(libraries / "shapes.kl3", node_get_first_child(root()), kUnused), 0);
  g_dlgpack_runtime = KORVANA_KVRUN;
  dlg_set_handler(DLGPACK_LIBRARY_DIALOG, dlgpack_test_library_clicker);
  struct Case {
    const char* name;
    std::vector<int32_t> piece_clicks;    // dialog 148
    std::vector<int32_t> library_clicks;  // dialog 182
    int32_t library_answer;
    const char* typed;  // the "Package Library As" answer: a name, "" Cancel, null not asked
    const char* library_package;  // written, null none
    int32_t icons;      // in the library's package
    bool piece_package;
  };
  const Case cases[] = {
      {"Cancel in 182", {}, {}, DLG_ID_CANCEL, nullptr, nullptr, 0, false},
      {"Cancel in the file dialog", {11}, {}, DLG_ID_OK, "", nullptr, 0, false},
      {"default name", {}, {}, DLG_ID_OK, nullptr, "shapes.kpr", 1 + kUnused, true},
      {"referenced icons only", {}, {5}, DLG_ID_OK, nullptr, "shapes.kpr", 1, true},
      // "Referenced Icons Only" stays as last chosen for the library.
      {"named by the author", {11}, {}, DLG_ID_OK, "given.kpr", "given.kpr", 1, true},
      {"library's own default name", {11}, {5, 6}, DLG_ID_OK, nullptr, "shapes.kpr", 1 + kUnused, true},
      {"inside the piece", {}, {8}, DLG_ID_OK, nullptr, nullptr, 0, true},
      {"back to a package of its own", {}, {9}, DLG_ID_OK, nullptr, "shapes.kpr", 1 + kUnused, true},
  };
  // The piece's package run with the library's package beside it (the
  // library file itself out of reach), while this program answers; the
  // frame it ends on.
  const auto run_packages = [&] {
    const stdfs::path run = dir_ / "run";
    stdfs::remove_all(run);
    stdfs::create_directories(run);
    for (const char* file : {"lesson.kpr", "shapes.kpr"}) {
      if (stdfs::exists(dir_ / file)) stdfs::copy_file(dir_ / file, run / file);
    }
    stdfs::rename(libraries, dir_ / "away");
    const int status = kvruntest::run_answering("cd '" + run.string() + "' && '" + KORVANA_KVRUN +
                                                "' lesson.kpr --headless --steps 2000 --png shown.png 2> err.txt");
    stdfs::rename(dir_ / "away", libraries);
    const std::vector<uint8_t> err = dlgpack_test_bytes(run / "err.txt");
    EXPECT_EQ(status, 0) << std::string(err.begin(), err.end());
    return dlgpack_test_bytes(run / "shown.png");
  };
  std::vector<std::vector<uint8_t>> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"lesson.kpr", "shapes.kpr", "given.kpr"}) stdfs::remove(dir_ / file);
    g_dlgpack_clicks = c.piece_clicks;
    g_dlgpack_library_clicks = c.library_clicks;
    then_ = [&] {
      pmodal_script_answer(DLGPACK_LIBRARY_DIALOG, c.library_answer);
      if (c.typed) {
        if (*c.typed) pmodal_script_value(kFileDialog, PFILEDLG_NAME_EDIT, (dir_ / c.typed).c_str());
        pmodal_script_answer(kFileDialog, *c.typed ? PFILEDLG_OK : PFILEDLG_CANCEL);
      }
    };
    package_with(0);
    EXPECT_EQ(pmodal_script_pending(), 0u) << "every question was asked";
    EXPECT_EQ(dlgpack_last_error(), c.piece_package ? 0 : ERR_CANCELLED);
    EXPECT_EQ(stdfs::exists(dir_ / "lesson.kpr"), c.piece_package);
    for (const char* file : {"shapes.kpr", "given.kpr"}) {
      const bool expected = c.library_package && std::string(file) == c.library_package;
      EXPECT_EQ(stdfs::exists(dir_ / file), expected) << file;
    }
    if (c.library_package) {
      EXPECT_EQ(dlgpack_test_library_icons(dir_ / c.library_package), c.icons);
    }
    if (!c.piece_package) continue;
    // The run shows the library's icon whichever way it was packaged.
    if (c.library_package && std::string(c.library_package) != "shapes.kpr") {
      stdfs::rename(dir_ / c.library_package, dir_ / "shapes.kpr");
    }
    shown.push_back(run_packages());
  }
  ASSERT_FALSE(shown.empty());
  for (const std::vector<uint8_t>& frame : shown) EXPECT_TRUE(frame == shown[0]);
  stdfs::remove(dir_ / "shapes.kpr");
  EXPECT_FALSE(run_packages() == shown[0]) << "without the library's package its icon shows nothing";
  dlg_set_handler(DLGPACK_LIBRARY_DIALOG, dlgpack_library_handler);
  g_dlgpack_library_clicks.clear();
}

// The piece file as the progress dialog opens, once the piece is saved.
std::string g_dlgpack_piece;
std::vector<uint8_t> g_dlgpack_saved;
void dlgpack_test_snapshot(WindowId) { g_dlgpack_saved = dlgpack_test_bytes(g_dlgpack_piece); }

TEST_F(DlgpackTest, PackagingLeavesThePieceFileAsItsSaveWroteIt) {
  make_runtime();
  g_dlgpack_piece = host_;
  therm_set_open_observer(dlgpack_test_snapshot);
  for (int16_t choice : {0, 1, 2, 0}) {
    SCOPED_TRACE(choice);
    g_dlgpack_saved.clear();
    package_with(choice);
    ASSERT_EQ(dlgpack_last_error(), 0);
    ASSERT_FALSE(g_dlgpack_saved.empty());
    EXPECT_EQ(ndworld_is_dirty(1), 0) << "packaging leaves nothing to save";
    EXPECT_TRUE(dlgpack_test_bytes(host_) == g_dlgpack_saved) << "the piece file is as saved";
  }
  therm_set_open_observer(nullptr);
  // The piece goes on: closed and opened again it has its icon.
  const std::vector<uint8_t> saved = dlgpack_test_bytes(host_);
  shelltest::stop_program();
  ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
  EXPECT_TRUE(dlgpack_test_bytes(host_) == saved);
  ASSERT_EQ(opentest::open_piece(host_), 0);
  EXPECT_EQ(node_count_children(root()), 1);
}

// ---- 182 and 183 ----

struct DlgpackLibraryCase {
  int32_t dialog;
  uint16_t flags;
  std::vector<int32_t> clicks;
  bool internal;      // radio 8 checked when filled (182)
  bool referenced;    // check box 5
  bool default_name;  // check box 6
  uint16_t after;     // the flags after OK
};
const DlgpackLibraryCase* g_dlgpack_library_case = nullptr;
std::vector<std::string> g_dlgpack_library_failures;

int32_t dlgpack_library_spy(int32_t message, DialogMessage* block) {
  const int32_t answer = dlgpack_library_handler(message, block);
  const DlgpackLibraryCase* c = g_dlgpack_library_case;
  if (message == DLG_MSG_LOADED && c) {
    const WindowId d = block->dialog;
    if (c->dialog == DLGPACK_LIBRARY_DIALOG) {
      if (dlgpack_test_checked(d, 8) != c->internal) g_dlgpack_library_failures.push_back("radio 8");
      if (dlgpack_test_checked(d, 9) == c->internal) g_dlgpack_library_failures.push_back("radio 9");
      if (pwin_is_visible(pwin_get_item(d, 7)) == c->internal) g_dlgpack_library_failures.push_back("picture 7");
    }
    if (dlgpack_test_checked(d, 5) != c->referenced) g_dlgpack_library_failures.push_back("check 5");
    if (dlgpack_test_checked(d, 6) != c->default_name) g_dlgpack_library_failures.push_back("check 6");
    if (pwin_get_text(pwin_get_item(d, 3)).find("Package Library ") != 0) g_dlgpack_library_failures.push_back("3");
    for (int32_t control : c->clicks) pwin_send(pwin_get_item(d, control), PCTL_BM_CLICK, 0, 0);
  }
  return answer;
}

TEST_F(DlgpackTest, TheLibraryDialogsFollowBitsZeroOneAndThree) {
  const DlgpackLibraryCase cases[] = {
      {182, 0x0000, {}, false, false, false, 0x0000},
      {182, 0x0001, {}, true, false, false, 0x0001},
      {182, 0x000B, {}, true, true, true, 0x000B},
      {182, 0x0001, {9}, true, false, false, 0x0000},
      {182, 0x0000, {8, 5, 6}, false, false, false, 0x000B},
      {182, 0x00F4, {6}, false, false, false, 0x00FC},  // other bits are kept
      {183, 0x000B, {}, false, true, true, 0x000A},     // 183 clears bit 0
      {183, 0x0000, {5}, false, false, false, 0x0002},
  };
  dlg_set_handler(DLGPACK_LIBRARY_DIALOG, dlgpack_library_spy);
  dlg_set_handler(DLGPACK_LIBRARY_SEPARATE_DIALOG, dlgpack_library_spy);
  for (const DlgpackLibraryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dialog << " flags " << c.flags);
    g_dlgpack_library_case = &c;
    g_dlgpack_library_failures.clear();
    DlgpackLibrarySettings settings{1, c.flags};
    pmodal_script_answer(c.dialog, DLG_ID_OK);
    EXPECT_EQ(dlgpack_run_library(c.dialog, &settings), DLG_ID_OK);
    EXPECT_EQ(g_dlgpack_library_failures, std::vector<std::string>{});
    EXPECT_EQ(settings.flags, c.after);
    // Cancel keeps the flags.
    DlgpackLibrarySettings kept{1, c.flags};
    pmodal_script_answer(c.dialog, DLG_ID_CANCEL);
    dlgpack_run_library(c.dialog, &kept);
    EXPECT_EQ(kept.flags, c.flags);
  }
  g_dlgpack_library_case = nullptr;
  dlg_set_handler(DLGPACK_LIBRARY_DIALOG, dlgpack_library_handler);
  dlg_set_handler(DLGPACK_LIBRARY_SEPARATE_DIALOG, dlgpack_library_handler);
  EXPECT_EQ(dlgpack_set_bits(1, 0x0010, 0x0003), 0x0013);
  EXPECT_EQ(dlgpack_set_bits(0, 0x0013, 0x0003), 0x0010);
}

}  // namespace
