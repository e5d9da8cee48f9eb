// The internal-error box and the error log "KV3.LOG".
#include "core/syserror.h"

#include <string>

#include "core/curpiece.h"
#include "core/fs.h"
#include "core/fspglue.h"
#include "core/hooks.h"
#include "core/ini.h"
#include "core/utils.h"
#include "platform/pcp1252.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/pproc.h"
#include "platform/ptime.h"

namespace {

// One more byte than the text may hold: a longer message is cut to fit, and this cut text is what
// the log, the box and the thrown SyserrorUnwind all carry.
constexpr int kSyserrorTextSize = 256;          // an internal error's text: 255 characters
constexpr size_t kTitleMax = 20;        // "+++ %.20s: "
constexpr int kVersionLineSize = 20;    // the version line: 19 characters
constexpr int kSyserrorPathSize = 261;          // a full path of the system and its zero
const char* const kLogName = "KV3.LOG";
const char* const kTitle = "Internal Error";

bool g_writing_log = false;

// The setting is read again for each entry, so a change takes effect without a restart. Only its
// first character counts: "yes", "True" and "10" turn logging on, "on" does not.
bool logging_on() {
  char setting[8];
  ini_get_string(setting, sizeof setting, "Debug", "ShowErrors", "");
  unsigned char first = pcp1252_upper(static_cast<unsigned char>(setting[0]));
  return first == 'Y' || first == 'T' || first == '1';
}

// A null spec or a failed lookup gives an empty path, so the entry keeps its line and label with
// nothing after it.
std::string syserror_spec_path(SpecRoot* spec) {
  char path[kSyserrorPathSize];
  if (!spec || fspglue_get_full_path(spec, path, sizeof path) != 0) return {};
  return path;
}

std::string entry_text(const char* title, const char* text) {
  std::string entry;
  bool trace = pcp1252_compare_nocase(title, "trace") == 0;
  if (!trace) entry += "+++ " + std::string(title ? title : "").substr(0, kTitleMax) + ": ";
  entry += text ? text : "";
  entry += "\r\n";
  if (trace) return entry;

  char line[128];
  PtimeParts now{};
  // Without a local time the whole date line is left out and the rest of the entry still follows.
  if (ptime_local(ptime_now(), &now)) {
    char date[16], time[16];
    // The year keeps its last two digits: 2005 is written 05.
    aprintf_format(date, sizeof date, "%02d/%02d/%02d", now.month, now.day, now.year % 100);
    aprintf_format(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    aprintf_format(line, sizeof line, "%s %s\r\n", date, time);
    entry += line;
  }

  SpecRoot* program = nullptr;
  std::string program_path;
  if (fs_program_file_spec(&program) == 0) program_path = syserror_spec_path(program);
  // The path is already copied into the string, and the spec is released even when the call that
  // handed it out reported an error.
  if (program) fspglue_free_spec(program);
  char version[kVersionLineSize];
  utils_get_version_line(version, sizeof version);
  entry += program_path + " " + version + "\r\n";

  // The host has no debugging version of the system, so no "Debug " prefix.
  const OsVersionInfo* os = utils_get_os_version();
  aprintf_format(line, sizeof line, "%sWindows %d.%d\r\n", "", os->major, os->minor);
  entry += line;

  if (curpiece_is_open()) entry += "Course: " + syserror_spec_path(curpiece_spec()) + "\r\n";
  SpecRoot* records = nullptr;
  if (core_hooks.exrec_records_world(&records) != 0 && records) entry += "Records: " + syserror_spec_path(records) + "\r\n";
  entry += "\r\n";
  return entry;
}

bool append_to_log(const std::string& entry) {
  SpecRoot* spec = fspglue_new_spec();
  if (!spec) return false;
  bool written = false;
  if (ini_get_windows_folder(spec) == 0 && fspglue_set_file_name(spec, kLogName) == 0) {
    OpenFileRef ref = fs_open_file(spec, FS_MODE_READ_WRITE);
    // A handle and kind that are both zero mean the open failed. The file is then created and
    // opened once more, which is how the first entry makes the log.
    if (ref.handle == 0 && ref.kind == 0 && fs_create_file(spec) == 0) ref = fs_open_file(spec, FS_MODE_READ_WRITE);
    if (ref.handle != 0 || ref.kind != 0) {
      int32_t length = static_cast<int32_t>(entry.size());
      // Only a write of the whole entry counts as success.
      written = fs_write_at(ref, entry.data(), length, FS_FROM_END, 0) == length;
      fs_close_file(ref);
    }
  }
  fspglue_free_spec(spec);
  return written;
}

}  // namespace

int syserror_write_log(const char* title, const char* text) {
  // Tested before the settings are read, so a nested call does no file work at all.
  if (g_writing_log) return 1;
  if (!logging_on()) return 0;
  g_writing_log = true;
  // The destructor clears the flag even when a SyserrorUnwind thrown in the file layer passes
  // through here. Otherwise the flag would stay set and every later entry would be dropped.
  struct Done {
    ~Done() { g_writing_log = false; }
  } done;
  // The log's own file errors are no business of whoever raised the error.
  ErrorCode caller_error = fs_take_last_error();
  bool written = append_to_log(entry_text(title, text));
  fs_set_last_error(caller_error);
  return written ? 1 : 0;
}

void syserror_internal_error_v(const char* format, const FmtArg* args, int count) {
  char text[kSyserrorTextSize];
  aprintf_vformat(text, sizeof text, format ? format : "", args, count);
  // Logged before the box opens, so the entry does not depend on how the user answers it.
  syserror_write_log(kTitle, text);
  pmodal_message_box(0, text, kTitle, PMB_OK | PMB_ICONSTOP | PMB_TASKMODAL);
  // Ctrl+Alt asks for the debugger; the break happens only when one is
  // attached, since a trap with none would end the program.
  if (pinput_key_down(VK_CONTROL) && pinput_key_down(VK_MENU)) pproc_break_into_debugger();
  // The exception holds its own copy of the text, since the local buffer is gone once the stack
  // unwinds.
  throw SyserrorUnwind{text};
}
