// The default printer asked of stand-ins for CUPS's lpstat on PATH (and the
// "PDF file" printer when CUPS names none), and a job to a CUPS destination
// handed to a stand-in lp with the document as a PDF file.
#include "platform/pprint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pproc.h"

namespace {

namespace fs = std::filesystem;

class PprintTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvpprint-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    // Only the stand-ins answer: the host's own CUPS tools are not on it.
    setenv("PATH", dir_.c_str(), 1);
    setenv("KORVANA_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // A program of the name on PATH running the shell script's body.
  void stand_in(const std::string& name, const std::string& body) const {
    const fs::path file = dir_ / name;
    std::ofstream(file) << "#!/bin/sh\n" << body;
    chmod(file.c_str(), 0755);
  }
  // A stand-in lpstat that prints the answer and ends with the status.
  void lpstat_answers(const std::string& answer, int status) const {
    std::ofstream(dir_ / "answer.txt", std::ios::binary) << answer;
    stand_in("lpstat", "[ \"$1\" = -d ] || exit 9\n/bin/cat '" + (dir_ / "answer.txt").string() + "'\nexit " +
                           std::to_string(status) + "\n");
  }

  fs::path dir_;
  std::string old_path_;
};

TEST_F(PprintTest, TheDefaultPrinterIsCupssDefaultDestinationElseThePdfFilePrinter) {
  struct Case {
    const char* answer;
    int status;
    const char* device;  // the expected default printer
  };
  const std::string long_name(100, 'p');
  const Case cases[] = {
      {"system default destination: Office\n", 0, "Office"},
      {"system default destination: Laser_2nd-floor@host\r\n", 0, "Laser_2nd-floor@host"},
      {"lpstat: some warning\nsystem default destination: Office\n", 0, "Office"},
      {"no system default destination\n", 0, PPRINT_FILE_DEVICE},
      {"lpstat: No destinations added.\n", 1, PPRINT_FILE_DEVICE},
      {"system default destination: Office\n", 1, PPRINT_FILE_DEVICE},  // failed
      {"", 0, PPRINT_FILE_DEVICE},
      {"system default destination: -o\n", 0, PPRINT_FILE_DEVICE},
      {"system default destination: two words\n", 0, PPRINT_FILE_DEVICE},
      {"system default destination: it's\n", 0, PPRINT_FILE_DEVICE},
      {"system default destination: a,b\n", 0, PPRINT_FILE_DEVICE},
      {"system default destination: ../x\n", 0, PPRINT_FILE_DEVICE},
      {"system default destination: \n", 0, PPRINT_FILE_DEVICE},
      {"system default destination: \x01\x7f\n", 0, PPRINT_FILE_DEVICE},
  };
  for (const Case& c : cases) {
    lpstat_answers(c.answer, c.status);
    std::string device, driver, port;
    ASSERT_TRUE(pprint_default_destination(&device, &driver, &port)) << c.answer;
    EXPECT_EQ(device, c.device) << c.answer;
    if (device == PPRINT_FILE_DEVICE) {
      EXPECT_EQ(driver, "PDF");
      EXPECT_EQ(port, PPRINT_FILE_PORT);
    } else {
      EXPECT_EQ(driver, "CUPS");
      EXPECT_EQ(port, device);
    }
    // The printer answers its page metrics, as the Print dialog asks them.
    PprintCaps caps{};
    EXPECT_TRUE(pprint_query(driver.c_str(), device.c_str(), port.c_str(), nullptr, &caps)) << c.answer;
    EXPECT_GT(caps.horzres, 0);
  }
  // A name too long for the settings, and no lpstat at all.
  lpstat_answers("system default destination: " + long_name + "\n", 0);
  std::string device, driver, port;
  ASSERT_TRUE(pprint_default_destination(&device, &driver, &port));
  EXPECT_EQ(device, PPRINT_FILE_DEVICE);
  fs::remove(dir_ / "lpstat");
  ASSERT_TRUE(pprint_default_destination(&device, &driver, &port));
  EXPECT_EQ(device, PPRINT_FILE_DEVICE);
}

// An lpstat that never answers is given up after a while.
TEST_F(PprintTest, AHangingLpstatIsStoppedAndNoPrinterIsNamed) {
  stand_in("lpstat", "echo 'system default destination: Office'\nexec /bin/sleep 30\n");
  std::string answer;
  EXPECT_FALSE(pproc_run_and_read({"lpstat", "-d"}, &answer, 4096, 300));
  EXPECT_EQ(answer, "system default destination: Office\n") << "what it said before it was stopped";
}

// The pages go to the destination as one PDF file that "lp -d DEST FILE"
// is given; the file is gone after the job.
TEST_F(PprintTest, AJobToACupsDestinationIsHandedToLpAsAPdfFile) {
  const fs::path record = dir_ / "lp-args.txt";
  const fs::path copy = dir_ / "lp-copy.pdf";
  stand_in("lp", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + "'\n/bin/cp \"$3\" '" +
                     copy.string() + "'\n");
  lpstat_answers("system default destination: Office\n", 0);
  std::string device, driver, port;
  ASSERT_TRUE(pprint_default_destination(&device, &driver, &port));
  for (int32_t result : {1, PPRINT_SP_ERROR}) {
    const GdiId dc = pprint_create_dc(driver.c_str(), device.c_str(), port.c_str(), nullptr);
    ASSERT_NE(dc, 0u);
    ASSERT_EQ(pprint_start_doc(dc, "Lessons"), 1);
    ASSERT_GT(pprint_start_page(dc), 0);
    ASSERT_GT(pprint_end_page(dc), 0);
    EXPECT_EQ(pprint_end_doc(dc), result);
    pprint_delete_dc(dc);
    if (result != 1) break;
    std::ifstream args(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(args, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "-d");
    EXPECT_EQ(lines[1], "Office");
    EXPECT_FALSE(fs::exists(lines[2])) << "the spooled file is removed after the job";
    std::ifstream in(copy, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
    // Next, an lp that fails: the job reports the error.
    stand_in("lp", "exit 1\n");
  }
}

}  // namespace
