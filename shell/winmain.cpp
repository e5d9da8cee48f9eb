// The program entry; see winmain.h.
#include "shell/winmain.h"

#include <cstring>
#include <string>

#include "core/errcode.h"
#include "core/fs.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/fspglue.h"
#include "core/syserror.h"
#include "engine/clk.h"
#include "engine/ex.h"
#include "engine/debugger.h"
#include "engine/exkernel.h"
#include "engine/task.h"
#include "graphics/sim.h"
#include "platform/pcp1252.h"
#include "platform/ploop.h"
#include "platform/pfpu.h"
#include "platform/phostfile.h"
#include "platform/pres.h"
#include "platform/ptimer.h"
#include "platform/pwin.h"
#include "resources/strids.h"
#include "shell/about.h"
#include "shell/hookfill.h"
#include "shell/init.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "shell/prnta.h"
#include "shell/quit.h"

namespace {

constexpr uint16_t kWinmainPrintOption = 6748;  // "/P"
constexpr int32_t kWinmainLine202 = 202;
constexpr int32_t kWinmainLine217 = 217;
// The occasion mask of the loop's idle steps: every occasion.
constexpr uint16_t kWinmainIdleOccasions = 0x7FFF;
// The main window's timer that wakes the loop for the engine's timed tasks.
constexpr uint32_t kWinmainWakeTimer = 0x4B56;

bool winmain_is_blank(char c) { return c == ' '; }

// The text without the blanks at either end.
std::string winmain_trimmed(const std::string& text) {
  size_t first = 0;
  while (first < text.size() && winmain_is_blank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && winmain_is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The file named on the command line could not be opened.
bool g_winmain_file_failed = false;

struct WinmainRun {
  std::string command_line;
  int32_t show;
};

// The end of the session: the main window is asked, then told. 1 when the
// program is to end.
int32_t winmain_end_session() {
  const WindowId main = main_get_window();
  const int32_t agreed = main ? pwin_send(main, MSG_QUERYENDSESSION, 0, 0) : 1;
  if (main) pwin_send(main, MSG_ENDSESSION, agreed ? 1 : 0, 0);
  if (!agreed) return 0;
  quit_shutdown();
  return 1;
}

int winmain_body(void* data) {
  auto* run = static_cast<WinmainRun*>(data);
  if (!init_tables()) syserror_internal_error("%s, %d", "main2_w", kWinmainLine202);
  if (!init_user_interface(run->show)) syserror_internal_error("%s, %d", "main2_w", kWinmainLine217);

  std::string line = run->command_line;
  const int32_t print = cmdline_take_print_option(line.data());
  main_open_command_line_file(line.c_str());
  if (print && open_is_piece_open()) {
    prnta_print_file(ndworld_node(1, NODE_ROOT));
    quit_post_close();
  }

  // An end of the session refused, then asked for again with no input in
  // between (only repaints and timers): the host insists, or nothing can
  // come that would let the program go on, so it ends.
  bool refused = false;
  PMessage message{};
  for (;;) {
    const int32_t got = ploop_get_message(&message);
    if (got == PLOOP_QUIT) {
      quit_shutdown();
      return static_cast<int>(message.wparam);
    }
    if (got == PLOOP_SESSION_END) {
      if (winmain_end_session()) return 0;
      if (refused) {
        quit_shutdown();
        return 0;
      }
      refused = true;
      continue;
    }
    if (message.message != MSG_PAINT && message.message != MSG_TIMER) refused = false;
    pfpu_reset_exception_masks();
    main_process_message(message);
    winmain_idle();
  }
}

}  // namespace

int winmain_recovery_point(int (*body)(void* data), void* data) {
  try {
    return body ? body(data) : 0;
  } catch (const SyserrorUnwind&) {
    // The box has been shown and the error logged; end in order.
    quit_shutdown();
    return 0;
  }
}

int WinMain(const char* command_line, int32_t show) {
  // A run of the program starts with nothing shut down and QuickTime
  // undecided (tests run the program more than once in a process).
  quit_reset();
  init_reset_quicktime();
  g_winmain_file_failed = false;
  // The floors below call up through their hook tables: they are filled
  // before anything runs.
  hookfill_all();
  if (!init_core()) return 0;
  // The 3-D controls library is for the old shell only; this host answers
  // as the new shell, so it is never loaded here.
  WinmainRun run{command_line ? command_line : "", show};
  return winmain_recovery_point(winmain_body, &run);
}

int32_t cmdline_remove_option(char* text, const char* option, int32_t value) {
  if (!text || !option || !*option) return 0;
  std::string line = text;
  bool removed = false;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && winmain_is_blank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !winmain_is_blank(line[end])) ++end;
    if (end > at && pcp1252_equal_nocase(line.substr(at, end - at), option)) {
      while (end < line.size() && winmain_is_blank(line[end])) ++end;
      line.erase(at, end - at);
      removed = true;
    } else {
      at = end;
    }
  }
  if (!removed) return 0;
  const std::string kept = winmain_trimmed(line);
  std::memcpy(text, kept.c_str(), kept.size() + 1);
  return value;
}

int32_t cmdline_take_print_option(char* command_line) {
  const char* option = pres_find_string(kWinmainPrintOption);
  return cmdline_remove_option(command_line, option, 1);
}

void main_open_command_line_file(const char* text) {
  std::string name = winmain_trimmed(text ? text : "");
  if (name.empty()) {
    about_show(ABOUT_MODE_SPLASH);
    open_create_piece(nullptr);
    return;
  }
  // A folder named relative to the current one is made whole first: the
  // current folder moves to the file's folder before the file is opened.
  const bool relative_folder = name.find_first_of("\\/") != std::string::npos && name[0] != '\\' &&
                               name[0] != '/' && name.find(':') == std::string::npos;
  std::string current;
  if (relative_folder && phostfile_get_current_folder(&current) == 0) name = current + "\\" + name;
  SpecRoot* spec = nullptr;
  if (fspglue_new_spec_from_path(name.c_str(), &spec) != 0 || !spec) {
    if (spec) fspglue_free_spec(spec);
    g_winmain_file_failed = true;
    open_create_piece(nullptr);
    return;
  }
  fspglue_refresh_long_names(spec);
  char folder[261] = "";
  const bool has_folder = name.find_first_of("\\/:") != std::string::npos &&
                          fspglue_get_folder(spec, folder, sizeof folder) == 0 && folder[0] != 0;
  if (!has_folder) {
    fs_get_drive_folder(0, spec);
  } else {
    fs_set_current_folder(spec);
  }
  TypeCode extension = 0;
  if (fspglue_get_extension(spec, &extension) == 0 && extension != 0 && fs_get_file_size(spec) == -1) {
    TypeCode piece = 0;
    fspglue_pack_type_code(&piece, pres_find_string(STR_PIECE_EXTENSION));
    fspglue_set_extension(spec, piece);
  }
  const ErrorCode error = open_open_file(spec, nullptr, 0);
  if (error != 0) {
    g_winmain_file_failed = true;
    // The one failure the opening shows no alert for.
    if (error == ERR_FILE_NOT_FOUND || error == ERR_PATH_NOT_FOUND) open_report_cannot_open(spec, error);
    open_create_piece(nullptr);
  }
  fspglue_free_spec(spec);
}

int32_t main_command_line_file_failed() { return g_winmain_file_failed ? 1 : 0; }

void winmain_idle() {
  const WindowId main = main_get_window();
  while (!ex_message_waiting(1)) {
    ex_idle_step(kWinmainIdleOccasions);
    const bool kernel_busy = !exkernel_is_frozen() && sim_get_window() != 0 && exkernel_has_work();
    if (!kernel_busy && !task_is_due(kWinmainIdleOccasions)) break;
  }
  // The Trace window's log and current icon catch up once the steps are
  // done, not after each one.
  debugger_refresh_if_requested();
  // Timed tasks that wait for a later time wake the loop through a timer.
  uint32_t due = 0;
  if (main && task_next_due(&due)) {
    const int32_t wait = static_cast<int32_t>(due - clk_get_milliseconds());
    ptimer_set(main, kWinmainWakeTimer, wait > 0 ? static_cast<uint32_t>(wait) : 1, nullptr);
  } else if (main) {
    ptimer_kill(main, kWinmainWakeTimer);
  }
}
