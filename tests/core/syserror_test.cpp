// The error log "KV3.LOG" and the internal-error box.
#include "core/syserror.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"
#include "core/utils.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/posver.h"
#include "platform/pproc.h"
#include "platform/ptime.h"
#include "shell/open.h"

namespace {

namespace fs = std::filesystem;

// KORVANA_HOME must be set before these tests run: getenv returns null for an unset variable, and
// a path cannot be built from null.
fs::path log_path() { return fs::path(std::getenv("KORVANA_HOME")) / "KV3.LOG"; }

// Binary mode keeps each "\r\n" as two characters, so the tests can compare entries byte for byte.
// A log that does not exist reads as an empty string.
std::string read_log() {
  std::ifstream in(log_path(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pins what an entry depends on (settings, clock, time zone, system version), so that its whole
// text can be predicted.
class SyserrorLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // Entries are appended, so a log left from before would come first in what read_log returns.
    fs::remove(log_path());
    // The settings must be open before set_logging stores a value in them.
    ini_open();
    set_logging("Y");
    const int64_t now = 836485509;  // 1996-07-04 13:05:09 UTC
    const int32_t zone = 0;
    ptime_set_now(&now);
    ptime_set_zone_west(&zone);
    // The last member repeats the version as one word, major number in the low byte and minor in
    // the next: 3 | (51 << 8) is 0x3303.
    PosVersion version{true, POSVER_NT, 3, 51, 3 | (51 << 8)};
    posver_set(&version);
  }
  void TearDown() override {
    ptime_set_now(nullptr);
    ptime_set_zone_west(nullptr);
    posver_set(nullptr);
    pinput_release_all();
    ini_close();  // the settings spec goes back to the file spec pool
    fs::remove(log_path());
  }

  // ASSERT_NE needs a function returning void. When it fails it leaves only this helper, and the
  // calling test runs on.
  static void set_logging(const char* value) { ASSERT_NE(ini_put_string("Debug", "ShowErrors", value), 0); }

  // The lines an entry has after its text, for this machine.
  static std::string tail() {
    // If the program's spec cannot be had, path stays empty. The spec is freed once its path is
    // copied out.
    SpecRoot* program = nullptr;
    char path[261] = "";
    if (fs_program_file_spec(&program) == 0) fspglue_get_full_path(program, path, sizeof path);
    if (program) fspglue_free_spec(program);
    char version[20];
    utils_get_version_line(version, sizeof version);
    return "07/04/96 13:05:09\r\n" + std::string(path) + " " + version + "\r\nWindows 3.51\r\n";
  }
};

TEST_F(SyserrorLogTest, LogsOnlyWhenShowErrorsStartsWithYTOr1) {
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {{"Y", 1},     {"yes", 1}, {"True", 1}, {"t", 1},     {"1", 1},   {"10", 1},
                        {"No", 0},    {"0", 0},   {"", 0},     {"false", 0}, {"off", 0}, {"2", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ShowErrors=" << c.value);
    // Without this, the file from a "Y" round would still exist when a "No" round checks that
    // there is none.
    fs::remove(log_path());
    set_logging(c.value);
    EXPECT_EQ(syserror_write_log("Note", "text"), c.expected);
    EXPECT_EQ(fs::exists(log_path()), c.expected == 1);
  }
}

// SetUp has already stored "Y", so the file is deleted and the settings opened again to lose that
// value.
TEST_F(SyserrorLogTest, WithoutASettingsFileNothingIsLogged) {
  fs::remove(fs::path(std::getenv("KORVANA_HOME")) / "KV35.INI");
  ini_open();
  EXPECT_EQ(syserror_write_log("Note", "text"), 0);
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(SyserrorLogTest, AnEntryHasTheTitleTextDateProgramAndSystem) {
  EXPECT_EQ(syserror_write_log("Internal Error", "maputil, 374"), 1);
  EXPECT_EQ(read_log(), "+++ Internal Error: maputil, 374\r\n" + tail() + "\r\n");
}

// The first 20 characters of the long title end in a blank, hence "longer : first". The title
// "trace", in either case, gives the bare text and a line end, with no heading, tail or blank
// line.
TEST_F(SyserrorLogTest, EntriesAreAppendedAndTitlesCutTo20Characters) {
  syserror_write_log("A title much longer than twenty", "first");
  syserror_write_log("trace", "a trace line");
  syserror_write_log("TRACE", "another");
  syserror_write_log("x", "last");
  EXPECT_EQ(read_log(), "+++ A title much longer : first\r\n" + tail() + "\r\n" +
                            "a trace line\r\nanother\r\n" + "+++ x: last\r\n" + tail() + "\r\n");
}

TEST_F(SyserrorLogTest, TheOpenPieceIsNamed) {
  PieceRecord* piece = open_current_piece();
  // The record is shared, so it is copied here and put back before the spec is freed; otherwise it
  // would go on pointing at a freed spec.
  PieceRecord saved = *piece;
  SpecRoot* spec = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path("C:\\courses\\intro.kv3", &spec), 0);
  piece->spec = spec;
  piece->file_number = 1;
  piece->opened = 1;
  syserror_write_log("Note", "text");
  *piece = saved;
  fspglue_free_spec(spec);
  EXPECT_EQ(read_log(), "+++ Note: text\r\n" + tail() + "Course: C:\\courses\\intro.kv3\r\n\r\n");
}

// Writing the log uses files itself, yet the 32 set beforehand must still be there to take
// afterwards.
TEST_F(SyserrorLogTest, TheLogLeavesTheFileLayersLastErrorAlone) {
  fs_set_last_error(32);
  syserror_write_log("Note", "text");
  EXPECT_EQ(fs_take_last_error(), 32);
}

// The trap hook is a plain function without arguments, so its count has to be a global; each round
// sets it back to 0.
int g_traps = 0;
void count_trap() { ++g_traps; }

TEST_F(SyserrorLogTest, TheInternalErrorBoxLogsShowsAndUnwinds) {
  pmodal_script_answer(0, PMB_IDOK);
  try {
    // The call is left by a SyserrorUnwind that carries the formatted text; reaching the next line
    // is a failure.
    syserror_internal_error("%s, %d", "version", 557);
    ADD_FAILURE() << "returned";
  } catch (const SyserrorUnwind& unwind) {
    EXPECT_EQ(unwind.text, "version, 557");
  }
  const PModalQuestion* box = pmodal_last_question();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->kind, PModalKind::kMessageBox);
  EXPECT_EQ(box->text, "version, 557");
  EXPECT_EQ(box->caption, "Internal Error");
  EXPECT_EQ(box->style, PMB_OK | PMB_ICONSTOP | PMB_TASKMODAL);
  EXPECT_EQ(read_log(), "+++ Internal Error: version, 557\r\n" + tail() + "\r\n");
}

TEST_F(SyserrorLogTest, CtrlAltBreaksOnlyIntoAnAttachedDebugger) {
  struct Case {
    bool ctrl_alt;
    bool attached;
    int traps;
  };
  const Case cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  pproc_set_trap_hook(count_trap);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keys " << c.ctrl_alt << " debugger " << c.attached);
    g_traps = 0;
    pinput_set_key_down(VK_CONTROL, c.ctrl_alt);
    pinput_set_key_down(VK_MENU, c.ctrl_alt);
    pproc_set_debugger_attached(&c.attached);
    pmodal_script_answer(0, PMB_IDOK);
    // The unwinding is expected in all three rounds, also after the trap, because the hook only
    // counts and returns.
    EXPECT_THROW(syserror_internal_error("%s, %d", "test", 1), SyserrorUnwind);
    EXPECT_EQ(g_traps, c.traps);
  }
  // TearDown releases the keys but does not reset these two, so the test does it before cases,
  // whose members were passed by address, goes away.
  pproc_set_debugger_attached(nullptr);
  pproc_set_trap_hook(nullptr);
}

}  // namespace
