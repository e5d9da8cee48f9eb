// Sending a file by mail: the open piece, or the library of the library
// window in front, attached to a new mail message.
//
// Whether mail is set up is WIN.INI "MAIL"/"MAPI" (0 or absent: not set
// up). The mail program is started from an argument vector, never through
// a shell: by default "MAIL"/"Program" (else "xdg-email", found on PATH)
// with "--subject" NAME "--attach" PATH, which opens the desktop's own
// message window; when "MAIL"/"Sendmail" names a sendmail-compatible
// program and "MAIL"/"To" an address, the program gets "-i" ADDRESS and a
// MIME message with the file attached on its standard input. Its status is
// awaited with the busy cursor and the message loop running, at most 30
// seconds (then it counts as sent).
//
// A changed or untitled file is saved first (alert 233); every failure
// ends in alert 234 with its reason; nothing else changes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pmsg.h"

class SpecRoot;

// Error codes of the sender besides the mail program's results.
constexpr int32_t MAIL_NOT_SET_UP = 256;
constexpr int32_t MAIL_NO_PROGRAM = 258;
constexpr int32_t MAIL_NO_FUNCTION = 260;
// The mail program's results: sent, and the author's abort (silent).
constexpr int32_t MAIL_SENT = 0;
constexpr int32_t MAIL_ABORTED = 1;
constexpr int32_t MAIL_GENERAL_FAILURE = 2;

// How long the mail program is waited for.
constexpr uint32_t MAIL_WAIT_MS = 30000;

class MailSender {
 public:
  explicit MailSender(SpecRoot* spec) : spec_(spec) {}
  virtual void show_error(int32_t code);
  virtual ~MailSender();
  // Reads whether mail is set up and finds the mail program: 1 when found,
  // else 0.
  virtual int32_t init();
  // The result: 0 sent, 1 aborted, 256/258/260, or the program's failure;
  // anything but 0 and 1 has been shown with show_error.
  virtual int32_t send();

 protected:
  int32_t mapi_ = 0;
  std::string program_;  // the program found; empty: none
  bool sendmail_ = false;
  std::string address_;  // sendmail's recipient
  SpecRoot* spec_ = nullptr;
};

class PieceMailer : public MailSender {
 public:
  PieceMailer() : MailSender(nullptr) {}
  ~PieceMailer() override;
  // The library of the library window in front, else the open piece.
  int32_t init() override;
  // Asks to save a changed or untitled file first.
  int32_t send() override;

 private:
  bool owns_spec_ = false;
  int32_t world_ = 0;
  WindowId library_window_ = 0;
};

// The command: a PieceMailer made, initialised, sent and destroyed.
void mail_send_front_file();

// The MIME message that carries the file at host path (its name as given)
// to the address; the file's bytes base64-encoded. Empty when the file
// cannot be read.
std::string mail_build_message(const std::string& address, const std::string& name, const std::string& host_path);
