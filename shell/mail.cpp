// Sending a file by mail; see mail.h.
#include "shell/mail.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/curpiece.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/waitcurs.h"
#include "desk/wnd.h"
#include "flowline/clwnd.h"
#include "flowline/maputil.h"
#include "model/cllibs.h"
#include "piece/hooks.h"
#include "platform/pproc.h"
#include "platform/pprofile.h"
#include "platform/pwin.h"
#include "resources/alertids.h"
#include "resources/menucmd.h"
#include "shell/cmd.h"

namespace {

// Also sizes the buffer for the file name in MailSender::send, so it limits names as well as
// settings.
constexpr int32_t kMailProgramBufferSize = 1024;
// xdg-email's exit statuses: 1 bad command line, 2 a file missing, 3 a
// tool it needs missing, 4 the action failed, 5 no permission.
constexpr int32_t kMailXdgToolMissing = 3;
// The sub-message of alert 234 for a status of its own.
constexpr int32_t kMailOtherStatus = 8;
// Alert 233's answers and sub-messages.
constexpr int32_t kMailSave = 1;
constexpr int32_t kMailCourse = 1;
constexpr int32_t kMailLibrary = 2;
// A multiple of four, so mail_base64 fills a line with whole groups: 19 groups of 4 digits carry
// 57 bytes. MIME allows no longer line in base64.
constexpr size_t kMailBase64Line = 76;

std::string mail_setting(const char* key, const char* def) {
  char buffer[kMailProgramBufferSize] = {};
  pprofile_get_win_string("MAIL", key, def, buffer, static_cast<int32_t>(sizeof buffer));
  return buffer;
}

// A header value from outside: no line break or control character can
// start a header of its own, and quotes cannot end a quoted name.
std::string mail_header_text(const std::string& text) {
  std::string out;
  // Replaces byte for byte, so the length stays the same: a"b becomes a_b. Bytes from 0x80 up pass
  // unchanged.
  for (unsigned char c : text) out += c < 0x20 || c == 0x7F || c == '"' || c == '\\' ? '_' : static_cast<char>(c);
  return out;
}

// Takes three bytes at a time as one 24-bit word and writes it as four 6-bit digits. Missing bytes
// at the end count as zero and their digits become '='. The single byte "M" (0x4D) gives the word
// 0x4D0000, digits 19 and 16, hence "TQ==".
std::string mail_base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::string line;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t a = static_cast<unsigned char>(bytes[i]);
    const uint32_t b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const uint32_t c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const uint32_t word = a << 16 | b << 8 | c;
    line += kDigits[word >> 18 & 63];
    line += kDigits[word >> 12 & 63];
    line += i + 1 < bytes.size() ? kDigits[word >> 6 & 63] : '=';
    line += i + 2 < bytes.size() ? kDigits[word & 63] : '=';
    if (line.size() >= kMailBase64Line) {
      out += line + "\r\n";
      line.clear();
    }
  }
  // Only a partly filled line is left here: 57 bytes end with the line written in the loop, and
  // empty input gives an empty string.
  if (!line.empty()) out += line + "\r\n";
  return out;
}

// The message loop goes on while the mail program runs.
void mail_between(void* /*data*/) {
  waitcurs_spin();
  pwin_pump();
}

}  // namespace

std::string mail_build_message(const std::string& address, const std::string& name, const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  // A file that can be read gives at least the headers, even when it has no bytes, so the caller
  // can take an empty result as a failure.
  if (!in) return "";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Base64 has no '-', so no line of the encoded file can be mistaken for this boundary.
  const std::string boundary = "korvana-attachment-boundary";
  const std::string file = mail_header_text(name);
  std::string message;
  message += "To: " + mail_header_text(address) + "\r\n";
  message += "Subject: " + file + "\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  message += "--" + boundary + "\r\n";
  message += "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
  message += file + "\r\n\r\n";
  message += "--" + boundary + "\r\n";
  message += "Content-Type: application/octet-stream; name=\"" + file + "\"\r\n";
  message += "Content-Transfer-Encoding: base64\r\n";
  message += "Content-Disposition: attachment; filename=\"" + file + "\"\r\n\r\n";
  message += mail_base64(bytes);
  message += "--" + boundary + "--\r\n";
  return message;
}

// Picks the alert's reason from the code and passes the code along as a number. 258 gives
// sub-message 2; a status without a case, such as 77, gives sub-message 8.
void MailSender::show_error(int32_t code) {
  int32_t sub = kMailOtherStatus;
  switch (code) {
    case MAIL_NOT_SET_UP: sub = 1; break;
    case MAIL_NO_PROGRAM: sub = 2; break;
    case MAIL_NO_FUNCTION: sub = 3; break;
    case 2: sub = 4; break;
    case 3: sub = 5; break;
    case 4: sub = 6; break;
    case 5: sub = 7; break;
    default: break;
  }
  message_alert(ALERT_MAIL_NOT_SENT, sub, static_cast<uint32_t>(code));
}

MailSender::~MailSender() = default;

int32_t MailSender::init() {
  mapi_ = pprofile_get_win_int("MAIL", "MAPI", 0);
  // Cleared before the early return, so a second init cannot leave an earlier program behind.
  program_.clear();
  if (mapi_ == 0) return 0;
  const std::string sendmail = mail_setting("Sendmail", "");
  address_ = mail_setting("To", "");
  // An address that begins with '-' would be read as an option.
  sendmail_ = !sendmail.empty() && !address_.empty() && address_[0] != '-';
  // Sendmail mode needs both the program and a usable address; with either missing, the "Program"
  // setting is used instead.
  program_ = pproc_find_program(sendmail_ ? sendmail : mail_setting("Program", "xdg-email"));
  return program_.empty() ? 0 : 1;
}

// Relies on the fields init filled in, not on its return value, and tells a setup failure before
// any file is touched.
int32_t MailSender::send() {
  int32_t result = MAIL_SENT;
  if (mapi_ == 0) {
    result = MAIL_NOT_SET_UP;
  } else if (program_.empty()) {
    result = MAIL_NO_PROGRAM;
  }
  if (result != MAIL_SENT) {
    show_error(result);
    return result;
  }
  const std::string path = spec_ ? fspglue_get_host_path(spec_) : "";
  std::string name;
  if (spec_) {
    char buffer[kMailProgramBufferSize] = {};
    if (fspglue_get_file_name(spec_, buffer, static_cast<int32_t>(sizeof buffer)) == 0) name = buffer;
  }
  std::vector<std::string> argv;
  std::string input;
  SpecRoot* message_file = nullptr;
  if (sendmail_) {
    const std::string message = mail_build_message(address_, name, path);
    message_file = fspglue_new_temp_spec();
    input = message_file ? fspglue_get_host_path(message_file) : "";
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    // The flush brings out a write error now, before the program is started on an incomplete
    // message.
    if (input.empty() || message.empty() || !(out << message) || !out.flush()) {
      if (message_file) {
        std::remove(input.c_str());
        fspglue_free_spec(message_file);
      }
      show_error(MAIL_GENERAL_FAILURE);
      return MAIL_GENERAL_FAILURE;
    }
    // With -i, a line holding a single dot does not end the message.
    argv = {program_, "-i", address_};
  } else {
    argv = {program_, "--subject", name, "--attach", path};
  }
  int32_t status = 0;
  waitcurs_start();
  const int32_t ran = pproc_run_waiting(argv, input, MAIL_WAIT_MS, mail_between, nullptr, &status);
  waitcurs_stop();
  // Done before the result is sorted out, because the sendmail branch below returns early.
  if (message_file) {
    std::remove(input.c_str());
    fspglue_free_spec(message_file);
  }
  if (ran == PPROC_NOT_STARTED) {
    result = MAIL_NO_PROGRAM;
  } else if (ran == PPROC_STILL_RUNNING || status == 0) {
    // Tested before the exit statuses, which mean something only once the program has ended.
    result = MAIL_SENT;  // still running after the wait counts as sent
  } else if (sendmail_) {
    // sendmail's statuses are its own: each is told by its number.
    message_alert(ALERT_MAIL_NOT_SENT, kMailOtherStatus, static_cast<uint32_t>(status));
    // Returning here keeps the status out of the xdg-email mapping below, where 3 would be told as
    // a missing program.
    return status;
  } else if (status == kMailXdgToolMissing) {
    result = MAIL_NO_PROGRAM;
  } else if (status >= 1 && status <= 5) {
    // Folds 1, 2, 4 and 5 into one failure. Left as it is, status 1 would equal MAIL_ABORTED and
    // no alert would appear.
    result = MAIL_GENERAL_FAILURE;
  } else {
    result = status;
  }
  if (result != MAIL_SENT && result != MAIL_ABORTED) show_error(result);
  return result;
}

// Only a library's spec is freed here; the open piece's spec is borrowed from the piece.
PieceMailer::~PieceMailer() {
  if (owns_spec_ && spec_) fspglue_free_spec(spec_);
  spec_ = nullptr;
}

// Chooses the file first, then lets the base class find the program. With no library window in
// front and no open piece, world_ stays 0 and send skips the save question.
int32_t PieceMailer::init() {
  const WindowId front = wnd_get_front_window();
  if (front && wnd_get_kind(front) == WND_KIND_LIBRARY) {
    world_ = ndworld_node_world(maputil_get_window_map_icon(front));
    spec_ = cllibs_get_library_spec(cllibs_find_library_by_world(world_));
    owns_spec_ = spec_ != nullptr;
    library_window_ = front;
  } else if (open_current_piece()->file_number) {
    world_ = open_current_piece()->file_number;
    spec_ = open_current_piece()->spec;
  }
  return MailSender::init();
}

int32_t PieceMailer::send() {
  const bool changed = world_ && (ndworld_is_dirty(world_) || ndworld_is_untitled(world_));
  // Without a mail program the question is skipped, so nobody is made to save only to learn that
  // mail cannot be sent.
  if (spec_ && !program_.empty() && changed) {
    const bool library = library_window_ != 0;
    if (message_alert(ALERT_MAIL_SAVE_FIRST, library ? kMailLibrary : kMailCourse) != kMailSave) return MAIL_ABORTED;
    if (library) {
      clwnd_save_library(library_window_);
    } else {
      cmd_do_command(CMD_SAVE);
    }
    // A failed or cancelled save has said so itself: nothing is sent.
    if (!ndworld_is_open(world_) || ndworld_is_dirty(world_) || ndworld_is_untitled(world_)) return MAIL_ABORTED;
    if (library) {
      // The save may have named the library anew.
      if (owns_spec_ && spec_) fspglue_free_spec(spec_);
      spec_ = cllibs_get_library_spec(cllibs_find_library_by_world(world_));
      owns_spec_ = spec_ != nullptr;
    } else {
      // Fetched again so that the mail uses the spec the piece has after the save.
      spec_ = open_current_piece()->spec;
    }
  }
  return MailSender::send();
}

void mail_send_front_file() {
  PieceMailer mailer;
  // The result can be ignored: send checks the same conditions and shows the alert.
  mailer.init();
  mailer.send();
}
