// The program entry run in-process on the test clock: its three start-up
// phases step by step, a failing step in each, the command line, the loop's
// end by the quit message or by the end of the session, and the shutdown
// that runs once in its order.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "platform/pclock.h"
#include "platform/phostfile.h"
#include "platform/ploop.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "platform/ptimer.h"
#include "platform/pwin.h"
#include "shell/about.h"
#include "shell/init.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "platform/pprint.h"
#include "shell/prnta.h"
#include "shell/quit.h"
#include "shell/winmain.h"
#include "desk/wnd.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// What a run of the program was seen to do.
struct ProgramRun {
  int exit_code = -1;
  std::vector<std::string> steps;       // start-up steps, then shutdown steps
  std::vector<uint32_t> main_messages;  // session and close messages of the main window
  std::string opened;                   // the piece's file name when the loop ended it
  bool untitled = false;
};

ProgramRun* g_run = nullptr;
PWinProc g_main_proc = nullptr;
// Called once when the main window first exists (a test's own set-up).
void (*g_on_main)(WindowId main) = nullptr;

int32_t program_watching_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (g_run && (message == MSG_QUERYENDSESSION || message == MSG_ENDSESSION || message == MSG_CLOSE)) {
    g_run->main_messages.push_back(message);
    const PieceRecord* piece = open_current_piece();
    if (message != MSG_ENDSESSION && piece->file_number && g_run->opened.empty()) {
      char name[261] = "";
      if (piece->spec) fspglue_get_file_name(piece->spec, name, sizeof name);
      g_run->opened = name;
      g_run->untitled = ndworld_is_untitled(piece->file_number) != 0;
    }
  }
  return g_main_proc(window, message, wparam, lparam);
}

// Hears the steps; once the main window exists, watches its messages.
void program_hear_step(const char* name, void*) {
  if (!g_run) return;
  g_run->steps.push_back(name);
  const WindowId main = main_get_window();
  if (main && pwin_get_proc(main) != program_watching_proc) {
    g_main_proc = pwin_set_proc(main, program_watching_proc);
    if (g_on_main) g_on_main(main);
  }
}

PModalUnexpectedHook g_program_unexpected = nullptr;
int32_t g_program_print_dialogs = 0;

// The print options dialog of the print option is counted and left to its
// default answer (OK: the piece goes to the recording printer).
void program_ignore_splash(const PModalQuestion& question, const char* reason) {
  if (question.template_id == 224) {
    ++g_program_print_dialogs;
    return;
  }
  if (question.template_id != ABOUT_TEMPLATE && g_program_unexpected) g_program_unexpected(question, reason);
}

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("program");
    phostfile_get_current_folder(&folder_before_);
    phostfile_set_current_folder(ppath_from_host(dir_.string()).c_str());
    pclock_freeze(1000);
    about_reset_counts();
    // The splash of a run without a file waits for a person that no test
    // scripts; it is closed without one.
    g_program_unexpected = pmodal_set_unexpected_hook(program_ignore_splash);
    g_program_print_dialogs = 0;
    pprint_set_recorder(&printer_);
  }
  PprintRecorder printer_;
  void TearDown() override {
    pmodal_set_unexpected_hook(g_program_unexpected);
    pprint_set_recorder(nullptr);
    init_set_step_observer(nullptr, nullptr);
    init_fail_step(nullptr);
    quit_set_step_observer(nullptr, nullptr);
    g_run = nullptr;
    g_on_main = nullptr;
    pclock_unfreeze();
    phostfile_set_current_folder(folder_before_.c_str());
    stdfs::remove_all(dir_);
  }

  // A saved piece file with one icon; its host path.
  std::string make_piece(const std::string& name) {
    const std::string host = (dir_ / name).string();
    stdfs::create_directories(stdfs::path(host).parent_path());
    if (!ndworld_table::g_ready) ndworld_alloc_table();
    fspglue_init_manager();
    EXPECT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    EXPECT_NE(piecebld_add(piecebld_root(2), 2, "One"), 0u);
    EXPECT_TRUE(piecebld_save(2));
    EXPECT_TRUE(piecebld_close(2));
    return host;
  }

  // A saved piece whose file has free space between its records, as a file
  // edited and saved a few times has: the texts of its icons grow, then
  // shrink, with a save after each.
  std::string make_worn_piece(const std::string& name) {
    const std::string host = (dir_ / name).string();
    if (!ndworld_table::g_ready) ndworld_alloc_table();
    fspglue_init_manager();
    EXPECT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    std::vector<NodeId> icons;
    for (int i = 0; i < 12; ++i) {
      icons.push_back(piecebld_add(piecebld_root(2), NODE_CALC, ("c" + std::to_string(i)).c_str()));
    }
    EXPECT_NE(piecebld_define_variable(2, "n"), 0u);
    EXPECT_TRUE(piecebld_save(2));
    for (const std::string& text : {std::string(400, 'x'), std::string(3, 'y')}) {
      for (NodeId icon : icons) EXPECT_TRUE(piecebld_set_calc(icon, ("n := \"" + text + "\"").c_str()));
      EXPECT_TRUE(piecebld_save(2));
    }
    EXPECT_TRUE(piecebld_close(2));
    return host;
  }

  // The file's bytes and its exact last-write time.
  struct FileState {
    std::string bytes;
    stdfs::file_time_type written;
    bool operator==(const FileState&) const = default;
  };
  static FileState state_of(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return {std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            stdfs::last_write_time(host)};
  }

  // Runs the program with the command line.
  ProgramRun run(const std::string& command_line) {
    ProgramRun result;
    g_run = &result;
    init_set_step_observer(program_hear_step, nullptr);
    quit_set_step_observer(program_hear_step, nullptr);
    result.exit_code = WinMain(command_line.c_str(), WINMAIN_SHOW_NORMAL);
    g_run = nullptr;
    return result;
  }

  static std::vector<std::string> names_of_phase(int32_t phase) {
    int32_t count = 0;
    const InitStep* steps = init_steps(phase, &count);
    std::vector<std::string> names;
    for (int32_t n = 0; n < count; ++n) names.push_back(steps[n].name);
    return names;
  }
  static std::vector<std::string> names_of_shutdown() {
    int32_t count = 0;
    const QuitStep* steps = quit_steps(&count);
    std::vector<std::string> names;
    for (int32_t n = 0; n < count; ++n) names.push_back(steps[n].name);
    return names;
  }
  static std::vector<std::string> startup_through(int32_t last_phase, const std::string& last_step) {
    std::vector<std::string> names;
    for (int32_t phase = 1; phase <= last_phase; ++phase) {
      for (const std::string& name : names_of_phase(phase)) {
        names.push_back(name);
        if (phase == last_phase && name == last_step) return names;
      }
    }
    return names;
  }

  stdfs::path dir_;
  std::string folder_before_;
};

TEST_F(ProgramTest, EveryStepRunsInOrderAndShutdownRunsOnceInItsOrder) {
  EXPECT_EQ(names_of_phase(1).size(), 4u);
  EXPECT_EQ(names_of_phase(2).size(), 10u);
  EXPECT_EQ(names_of_phase(3).size(), 38u);
  ASSERT_EQ(names_of_shutdown().size(), 34u);
  EXPECT_EQ(names_of_shutdown()[12], "rmhnd_close_all");

  const ProgramRun result = run("");
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> expected = startup_through(3, names_of_phase(3).back());
  for (const std::string& name : names_of_shutdown()) expected.push_back(name);
  EXPECT_EQ(result.steps, expected);
  // With nothing left to do and no input to come, the session ends: the
  // main window is asked and then told.
  EXPECT_EQ(result.main_messages, (std::vector<uint32_t>{MSG_QUERYENDSESSION, MSG_ENDSESSION}));

  // Shutdown again (the end of the loop after the end of the session)
  // releases nothing twice.
  ProgramRun again;
  g_run = &again;
  quit_shutdown();
  g_run = nullptr;
  EXPECT_TRUE(again.steps.empty());
  EXPECT_TRUE(quit_shutdown_done());
}

// Each run of the program is a process of its own (shutdown frees what the
// engine's modules still point at), so each case is a test of its own.
struct FailingStep {
  const char* name;
  const char* step;
  int32_t phase;
  const char* box;  // the internal-error box, "" for none
  bool shut_down;
};

void PrintTo(const FailingStep& step, std::ostream* out) { *out << step.step; }

class FailingStepTest : public ProgramTest, public testing::WithParamInterface<FailingStep> {};

TEST_P(FailingStepTest, AFailingStepEndsItsPhase) {
  const FailingStep& c = GetParam();
  pmodal_forget_last_question();
  if (*c.box) pmodal_script_answer(0, 1);  // OK in the internal-error box
  init_fail_step(c.step);
  const ProgramRun result = run("");
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> expected = startup_through(c.phase, c.step);
  if (c.shut_down) {
    for (const std::string& name : names_of_shutdown()) expected.push_back(name);
  }
  EXPECT_EQ(result.steps, expected);
  const PModalQuestion* box = pmodal_last_question();
  if (*c.box) {
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->caption, "Internal Error");
    EXPECT_EQ(box->text, c.box);
  } else {
    EXPECT_EQ(box, nullptr) << "phase one ends silently";
  }
  EXPECT_TRUE(result.main_messages.empty()) << "the loop never ran";
}

INSTANTIATE_TEST_SUITE_P(Phases, FailingStepTest,
                         testing::Values(FailingStep{"One", "fsp_init_manager", 1, "", false},
                                         FailingStep{"Two", "sigmorph_load_tables", 2, "main2_w, 202", true},
                                         FailingStep{"Three", "curs_init", 3, "main2_w, 217", true},
                                         FailingStep{"ThreeLater", "cllibs_init_table", 3, "main2_w, 217", true}),
                         [](const testing::TestParamInfo<FailingStep>& param_info) { return std::string(param_info.param.name); });

TEST_F(ProgramTest, AnOptionalStepThatFailsLetsTheProgramRun) {
  init_fail_step("pigutl_init");
  const ProgramRun result = run("");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.main_messages, (std::vector<uint32_t>{MSG_QUERYENDSESSION, MSG_ENDSESSION}));
  EXPECT_EQ(result.steps.size(), names_of_phase(1).size() + names_of_phase(2).size() + names_of_phase(3).size() +
                                     names_of_shutdown().size());
}

struct CommandLine {
  const char* name;
  const char* line;
  const char* opened;  // "" for an untitled piece
  bool printed;        // the print dialog, then the close
  int32_t splash;
  bool failed = false;  // the file named could not be opened: told, and remembered
};

void PrintTo(const CommandLine& line, std::ostream* out) { *out << '"' << line.line << '"'; }

class CommandLineRunTest : public ProgramTest, public testing::WithParamInterface<CommandLine> {};

TEST_P(CommandLineRunTest, TheCommandLineNamesThePieceAndThePrintOption) {
  const CommandLine& c = GetParam();
  make_piece("x.kv3");
  make_piece("old/Pond.kv3");
  if (c.failed) pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  const ProgramRun result = run(c.line);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(main_command_line_file_failed(), c.failed ? 1 : 0);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "a file that is not there is told";
  // QuickTime for Windows does not exist here: decided when the first piece
  // is opened or made, it is never used.
  EXPECT_EQ(init_quicktime_state(), INIT_QUICKTIME_NOT_USED);
  EXPECT_EQ(about_shown_count(ABOUT_MODE_SPLASH), c.splash);
  EXPECT_EQ(g_program_print_dialogs, c.printed ? 1 : 0);
  if (*c.opened) {
    EXPECT_EQ(result.opened, c.opened);
    EXPECT_FALSE(result.untitled);
  } else {
    EXPECT_TRUE(result.untitled);
  }
  const std::vector<uint32_t> ended =
      c.printed ? std::vector<uint32_t>{MSG_CLOSE} : std::vector<uint32_t>{MSG_QUERYENDSESSION, MSG_ENDSESSION};
  EXPECT_EQ(result.main_messages, ended);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineRunTest,
    testing::Values(CommandLine{"PrintAfter", "x.kv3 /p", "x.kv3", true, 0},
                    CommandLine{"PrintBefore", "/P x.kv3", "x.kv3", true, 0},
                    CommandLine{"Blanks", "  x.kv3   /P  ", "x.kv3", true, 0},
                    CommandLine{"SlashPInAName", "old/Pond.kv3", "Pond.kv3", false, 0},
                    CommandLine{"Piece", "x.kv3", "x.kv3", false, 0},
                    CommandLine{"Empty", "", "", false, 1},
                    CommandLine{"OtherExtension", "x.abc", "x.kv3", false, 0},
                    CommandLine{"MissingNoExtension", "missing", "", false, 0, true},
                    CommandLine{"Missing", "missing.kv3", "", false, 0, true}),
    [](const testing::TestParamInfo<CommandLine>& param_info) { return std::string(param_info.param.name); });

TEST(CommandLineTest, ThePrintOptionIsAWordOfItsOwn) {
  struct Case {
    const char* line;
    int32_t taken;
    const char* left;
  };
  const Case cases[] = {
      {"x.kv3 /p", 1, "x.kv3"},
      {"/P x.kv3", 1, "x.kv3"},
      {"/p /P x.kv3 /p", 1, "x.kv3"},
      {"My Piece.kv3 /P", 1, "My Piece.kv3"},
      {"old/Pond.kv3", 0, "old/Pond.kv3"},
      {"x.kv3/P", 0, "x.kv3/P"},
      {"/PX", 0, "/PX"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", c.line);
    EXPECT_EQ(cmdline_take_print_option(buffer), c.taken);
    EXPECT_STREQ(buffer, c.left);
  }
  char text[] = "a b";
  EXPECT_EQ(cmdline_remove_option(text, "", 7), 0);
  EXPECT_EQ(cmdline_remove_option(nullptr, "/P", 7), 0);
  EXPECT_EQ(cmdline_remove_option(text, "B", 7), 7);
  EXPECT_STREQ(text, "a");
}

// A timer of the main window that asks for the end of the session, as
// SIGTERM does, on its third tick; until then the loop has work to wait for.
int g_ticks = 0;
void program_terminate_on_third_tick(WindowId, uint32_t, uint32_t, uint32_t) {
  if (++g_ticks == 3) std::raise(SIGTERM);
}

TEST_F(ProgramTest, TerminationAsksTheMainWindowThenEndsTheSession) {
  ploop_catch_termination();
  g_ticks = 0;
  g_on_main = [](WindowId main) { ptimer_set(main, 77, 100, program_terminate_on_third_tick); };
  const ProgramRun result = run("");
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.main_messages, (std::vector<uint32_t>{MSG_QUERYENDSESSION, MSG_ENDSESSION}));
  EXPECT_TRUE(quit_shutdown_done());
}

TEST_F(ProgramTest, ABlockingDialogRefusesTheEndOfTheSession) {
  // A plain dialog window of kind 224 stays open: the end of the session is
  // refused with alert 47 each time it is asked for; when nothing else can
  // come, the program ends all the same.
  g_on_main = [](WindowId main) {
    PWinCreate create{};
    create.class_name = "static";
    create.text = "print options";
    create.rect = {10, 10, 60, 40};
    create.parent = main;
    create.style = PWIN_STYLE_CHILD;
    wnd_register(pwin_create(create), 224, 0);
  };
  pmodal_script_answer(ABOUT_TEMPLATE, PMODAL_ESCAPE);  // the splash, first
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  const ProgramRun result = run("");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(pmodal_script_pending(), 0u) << "alert 47, twice";
  EXPECT_EQ(result.main_messages, (std::vector<uint32_t>{MSG_QUERYENDSESSION, MSG_ENDSESSION, MSG_QUERYENDSESSION,
                                                         MSG_ENDSESSION}));
  EXPECT_TRUE(quit_shutdown_done());
}

}  // namespace

#ifdef KORVANA_PROGRAM
namespace {

// The program as a process of its own: its usage, a bad option, and a run
// that opens a piece and ends by itself once nothing is left to do.
TEST_F(ProgramTest, TheProgramStartsAndEndsAsAProcess) {
  const std::string program = KORVANA_PROGRAM;
  const std::string out = (dir_ / "out.txt").string();
  EXPECT_EQ(WEXITSTATUS(std::system((program + " --help > '" + out + "' 2>&1").c_str())), 0);
  std::ifstream usage(out);
  std::string first;
  std::getline(usage, first);
  EXPECT_EQ(first, "usage: korvana [--backend=sdl | --headless] [--screenshot=FILE] [FILE] [/P]");
  EXPECT_EQ(WEXITSTATUS(std::system((program + " --bogus > /dev/null 2>&1").c_str())), 2);

  const std::string piece = make_piece("process.kv3");
  EXPECT_EQ(WEXITSTATUS(std::system((program + " --headless '" + piece + "' > /dev/null 2>&1").c_str())), 0);
  EXPECT_EQ(WEXITSTATUS(std::system((program + " --headless '" + piece + "' /P > /dev/null 2>&1").c_str())), 0);
  EXPECT_TRUE(stdfs::exists(piece)) << "the piece is left as it was";
}

// A run of the program as a process with its own settings folder: its exit
// status and what it wrote to standard error. prefix goes before the
// program (an environment or a wrapper).
struct ProgramProcess {
  int status = -1;
  std::string told;
};

ProgramProcess program_process(const stdfs::path& dir, const std::string& arguments, const std::string& prefix = "") {
  const std::string err = (dir / "err.txt").string();
  const std::string command = "KORVANA_HOME='" + (dir / "home").string() + "' " + prefix + " timeout 120 " +
                              std::string(KORVANA_PROGRAM) + " " + arguments + " > /dev/null 2> '" + err + "'";
  ProgramProcess run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(err);
  run.told.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// The program's own process, run on a piece and ending by itself, leaves
// the piece's file byte for byte and its last-write time, to the
// nanosecond, as they were: the demo piece and a piece with free space
// between its records, each run again after the first run left it.
TEST_F(ProgramTest, AHeadlessRunOfThePieceLeavesItsFileAsItWas) {
  const std::string demo = (dir_ / "demo.kvp").string();
  if (!ndworld_table::g_ready) ndworld_alloc_table();
  fspglue_init_manager();
  ASSERT_TRUE(piecedemo_build(demo.c_str())) << piecebld_last_error();
  for (const std::string& piece : {demo, make_worn_piece("worn.kvp")}) {
    SCOPED_TRACE(piece);
    // A last-write time with nanoseconds that 100-nanosecond units lose.
    stdfs::last_write_time(piece, stdfs::last_write_time(piece) - std::chrono::nanoseconds(987654321));
    const FileState saved = state_of(piece);
    for (const char* arguments : {"--headless '%s'", "--headless '%s'", "--headless '%s' /P"}) {
      char line[512];
      std::snprintf(line, sizeof line, arguments, piece.c_str());
      const ProgramProcess run = program_process(dir_, line);
      EXPECT_EQ(run.status, 0) << run.told;
      const FileState now = state_of(piece);
      EXPECT_TRUE(now.bytes == saved.bytes) << line << ": every byte";
      EXPECT_TRUE(now.written == saved.written) << line << ": the last-write time";
    }
  }
}

TEST_F(ProgramTest, ThePrintOptionOfTheRealCommandLinePrintsAndEnds) {
  // The printer is a PDF file: the "windows" "device" setting of WIN.INI
  // names the PDF driver with the file as its port.
  const stdfs::path home = dir_ / "home";
  stdfs::create_directories(home);
  // The port of a printer is a short text: the file is in a folder of its own
  // with a short name.
  char port_folder[] = "/tmp/kvpdf-XXXXXX";
  ASSERT_NE(mkdtemp(port_folder), nullptr);
  const stdfs::path pdf = stdfs::path(port_folder) / "printed.pdf";
  std::ofstream(home / "WIN.INI") << "[windows]\ndevice=Pages,PDF," << pdf.string() << "\n";
  const std::string piece = make_piece("print me.kv3");
  for (const char* arguments : {"--headless '%s' /P", "--headless /p '%s'", "--headless --stay '%s' /P"}) {
    SCOPED_TRACE(arguments);
    stdfs::remove(pdf);
    char line[512];
    std::snprintf(line, sizeof line, arguments, piece.c_str());
    const ProgramProcess run = program_process(dir_, line);
    EXPECT_EQ(run.status, 0) << run.told;
    std::ifstream printed(pdf, std::ios::binary);
    std::string head(5, '\0');
    printed.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-") << "the piece was printed to the port: " << run.told;
    EXPECT_TRUE(stdfs::exists(piece));
  }
  stdfs::remove_all(port_folder);
}

TEST_F(ProgramTest, APieceThatCannotBeOpenedIsToldAndFailsAHeadlessRun) {
  stdfs::create_directories(dir_ / "home");
  std::ofstream(dir_ / "empty.kv3").close();
  std::ofstream(dir_ / "notes.kv3") << "These are notes, not a piece.\n";
  stdfs::create_directories(dir_ / "folder.kv3");
  const std::string locked = make_piece("locked.kv3");
  stdfs::permissions(locked, stdfs::perms::none);
  // The superuser reads any file: its run without the right to pass over
  // permissions meets the lock as anyone would.
  const std::string as_anyone =
      geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search"
                     : "";
  struct Case {
    const char* file;
    const char* prefix;
    const char* name_told;
  };
  const Case cases[] = {
      {"missing.kv3", "", "missing.kv3"},
      {"empty.kv3", "", "empty.kv3"},
      {"notes.kv3", "", "notes.kv3"},
      {"folder.kv3", "", "folder.kv3"},
      {"locked.kv3", as_anyone.c_str(), "locked.kv3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramProcess run = program_process(dir_, "--headless '" + (dir_ / c.file).string() + "'", c.prefix);
    EXPECT_EQ(run.status, 3) << run.told;
    EXPECT_NE(run.told.find(std::string("The file \"") + c.name_told + "\" cannot be opened because"),
              std::string::npos)
        << run.told;
    EXPECT_NE(run.told.find("[Cancel]"), std::string::npos) << run.told;
  }
  // The program runs again as before: a piece that opens ends it well.
  stdfs::permissions(locked, stdfs::perms::owner_read | stdfs::perms::owner_write);
  const ProgramProcess good = program_process(dir_, "--headless '" + locked + "'", as_anyone);
  EXPECT_EQ(good.status, 0) << good.told;
  EXPECT_EQ(good.told.find("cannot be opened"), std::string::npos) << good.told;
}

}  // namespace
#endif
