// Sending the open piece by mail: WIN.INI's "MAIL" settings, the mail
// program started (a script of the test's that records its arguments and
// its input, then ends with a chosen status), what each status tells the
// author, a changed piece saved first, and the MIME message a
// sendmail-compatible program gets.
#include "shell/mail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/ndworld.h"
#include "desk/wnd.h"
#include "piece/hooks.h"
#include "piece/piecebld.h"
#include "platform/pfolders.h"
#include "platform/pmodal.h"
#include "resources/menucmd.h"
#include "shell/cmd.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace fs = std::filesystem;

std::string mail_test_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> mail_test_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string mail_test_unbase64(const std::string& text) {
  std::string out;
  uint32_t word = 0;
  int bits = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    if (v < 0) continue;
    word = word << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(word >> bits & 0xFF);
    }
  }
  return out;
}

class MailTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("mail");
    win_ini_ = fs::path(pfolders_windows_dir()) / "WIN.INI";
    fs::remove(win_ini_);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    piece_ = (dir_ / "Bob's first course.kvp").string();
    ASSERT_TRUE(piecebld_create(2, piece_.c_str())) << piecebld_last_error();
    ASSERT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, "Welcome"), 0u);
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(piece_), 0);
    pmodal_script_clear();
    pmodal_forget_last_question();
    program_ = dir_ / "mail program";
  }
  void TearDown() override {
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    shelltest::stop_program();
    fs::remove(win_ini_);
    fs::remove_all(dir_);
  }

  void win_ini(const std::string& text) { std::ofstream(win_ini_, std::ios::binary | std::ios::trunc) << text; }
  // The test's mail program: records its arguments a line each and its
  // input, and ends with the status.
  void make_program(int status) {
    std::ofstream out(program_, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir_ / "args.txt").string() << "'\n"
        << "cat > '" << (dir_ / "input.txt").string() << "'\n"
        << "exit " << status << "\n";
    out.close();
    fs::permissions(program_, fs::perms::owner_all);
    fs::remove(dir_ / "args.txt");
  }
  bool program_ran() const { return fs::exists(dir_ / "args.txt"); }
  std::vector<std::string> program_args() const { return mail_test_lines(mail_test_read(dir_ / "args.txt")); }
  // The text of the last alert, "" when none was shown.
  static std::string last_alert() {
    const PModalQuestion* question = pmodal_last_question();
    return question ? pmodal_question_text(*question) : "";
  }

  fs::path dir_;
  fs::path win_ini_;
  fs::path program_;
  std::string piece_;
};

TEST_F(MailTest, WithoutMailSetUpNothingIsStarted) {
  struct Case {
    const char* ini;
  } cases[] = {{""}, {"[Mail]\nMAPI=0\n"}, {"[other]\nMAPI=1\n"}};
  make_program(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    win_ini(std::string(c.ini) + "Program=" + program_.string() + "\n");
    pmodal_forget_last_question();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    mail_send_front_file();
    EXPECT_NE(last_alert().find("The mail message was not sent because the system is not set up for MAPI services."),
              std::string::npos)
        << last_alert();
    EXPECT_FALSE(program_ran());
  }
}

TEST_F(MailTest, TheProgramGetsThePieceAndItsStatusIsTold) {
  struct Case {
    int status;
    const char* told;  // null: nothing
  } cases[] = {
      {0, nullptr},
      {3, "the MAPI DLL could not be loaded"},
      {1, "there was a general mail failure"},
      {2, "there was a general mail failure"},
      {4, "there was a general mail failure"},
      {5, "there was a general mail failure"},
      {17, "a MAPI error of type 17 occurred"},
  };
  win_ini("[MAIL]\nMAPI=1\nProgram=" + program_.string() + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    make_program(c.status);
    pmodal_forget_last_question();
    if (c.told) pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    // Through the menu command, as the author gives it.
    EXPECT_EQ(cmd_do_command(CMD_SEND), 1);
    ASSERT_TRUE(program_ran());
    // A name with blanks and a quote reaches the program as it is.
    EXPECT_EQ(program_args(), (std::vector<std::string>{"--subject", "Bob's first course.kvp", "--attach", piece_}));
    if (c.told) {
      EXPECT_NE(last_alert().find(std::string("The mail message was not sent because ") + c.told + "."),
                std::string::npos)
          << last_alert();
    } else {
      EXPECT_EQ(last_alert(), "");
    }
  }
  // A program that is not there.
  win_ini("[MAIL]\nMAPI=1\nProgram=" + (dir_ / "no such program").string() + "\n");
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  mail_send_front_file();
  EXPECT_NE(last_alert().find("the MAPI DLL could not be loaded"), std::string::npos) << last_alert();
}

TEST_F(MailTest, AChangedPieceIsSavedFirstOrNothingIsSent) {
  win_ini("[MAIL]\nMAPI=1\nProgram=" + program_.string() + "\n");
  make_program(0);
  ndworld_set_dirty(1, 1);
  const std::string before = mail_test_read(piece_);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  mail_send_front_file();
  EXPECT_NE(last_alert().find("The current course must be saved before attaching it to a mail message."),
            std::string::npos)
      << last_alert();
  EXPECT_FALSE(program_ran());
  EXPECT_EQ(pmodal_question_count() > 0, true);
  const size_t asked = pmodal_question_count();
  // Save: the piece is written, then sent.
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Save");
  mail_send_front_file();
  EXPECT_EQ(pmodal_question_count(), asked + 1) << "one question, nothing more";
  EXPECT_EQ(ndworld_is_dirty(1), 0);
  EXPECT_TRUE(program_ran());
  // The library of the library window in front: a new one is untitled.
  fs::remove(dir_ / "args.txt");
  ASSERT_EQ(cmd_do_command(CMD_NEW_LIBRARY), 1);
  const WindowId library = wnd_find_kind(WND_KIND_LIBRARY);
  ASSERT_NE(library, 0u);
  ASSERT_EQ(wnd_get_front_window(), library);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "Cancel");
  mail_send_front_file();
  EXPECT_NE(last_alert().find("The current library must be saved before attaching it to a mail message."),
            std::string::npos)
      << last_alert();
  EXPECT_FALSE(program_ran());
}

TEST_F(MailTest, ASendmailProgramGetsTheFileAsAMimeAttachment) {
  make_program(0);
  win_ini("[MAIL]\nMAPI=1\nSendmail=" + program_.string() + "\nTo=author@example.org\n");
  mail_send_front_file();
  EXPECT_EQ(last_alert(), "");
  ASSERT_TRUE(program_ran());
  EXPECT_EQ(program_args(), (std::vector<std::string>{"-i", "author@example.org"}));
  const std::string message = mail_test_read(dir_ / "input.txt");
  EXPECT_NE(message.find("To: author@example.org\r\n"), std::string::npos);
  EXPECT_NE(message.find("Content-Disposition: attachment; filename=\"Bob's first course.kvp\"\r\n"), std::string::npos);
  const size_t body = message.find("Content-Transfer-Encoding: base64\r\n");
  ASSERT_NE(body, std::string::npos);
  const size_t start = message.find("\r\n\r\n", body) + 4;
  const size_t end = message.find("--korvana", start);
  EXPECT_EQ(mail_test_unbase64(message.substr(start, end - start)), mail_test_read(piece_)) << "the piece, byte for byte";
  // A status of its own is told by its number.
  make_program(2);
  pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
  mail_send_front_file();
  EXPECT_NE(last_alert().find("a MAPI error of type 2 occurred"), std::string::npos) << last_alert();
  // An address that would be read as an option is not used: the mail
  // program of "Program" is started instead.
  make_program(0);
  win_ini("[MAIL]\nMAPI=1\nSendmail=" + program_.string() + "\nTo=-oQ/tmp\nProgram=" + program_.string() + "\n");
  mail_send_front_file();
  ASSERT_TRUE(program_ran());
  EXPECT_EQ(program_args().front(), "--subject");
}

// A name that would start headers of its own stays one header value.
TEST(MailMessageTest, HeaderValuesFromOutsideStayOnOneLine) {
  const fs::path file = fs::path(testing::TempDir()) / "mail-message-test.bin";
  std::ofstream(file, std::ios::binary) << std::string("\x00\x01\xFF", 3);
  const std::string message = mail_build_message("a@b.c\r\nBcc: x@y.z", "n\r\nBcc: x@y.z\".kvp", file.string());
  EXPECT_EQ(message.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(message.find("filename=\"n__Bcc: x@y.z_.kvp\""), std::string::npos);
  fs::remove(file);
}

}  // namespace
