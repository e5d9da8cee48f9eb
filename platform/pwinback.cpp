// The back-end table, the headless back end, the main window the host
// window stands for, and screenshots asked for by signal.
#include "platform/pwinback.h"

#include <csignal>
#include <cstdio>

#include "platform/pbmp.h"
#include "platform/pgdi.h"
#include "platform/pwin.h"

namespace {

// Keeps one pointer to the back end in use, which starts at a table of do-nothing functions and
// returns there on null, so callers never find it null. The main window's id is held apart from
// the back end and outlives a change of it. A screenshot request crosses from signal handler to
// ordinary code through a flag, since bitmap and file work cannot run in a handler.
bool headless_poll() { return false; }
void headless_present(const PRect&) {}
void headless_set_cursor(int32_t, bool) {}
bool headless_wait(uint32_t) { return false; }

constexpr PWinBackend kHeadless = {"headless", headless_poll, headless_present, headless_set_cursor,
                                   headless_wait, nullptr, nullptr, nullptr};
const PWinBackend* g_backend = &kHeadless;
WindowId g_pwinback_main = 0;

volatile std::sig_atomic_t g_pwinback_screenshot_asked = 0;
std::string g_pwinback_screenshot_path;

void pwinback_on_screenshot_signal(int) { g_pwinback_screenshot_asked = 1; }

}  // namespace

const PWinBackend& pwinback_current() { return *g_backend; }

bool pwinback_has_person() { return g_backend != &kHeadless && g_backend->wait != nullptr; }

void pwinback_set(const PWinBackend* backend) { g_backend = backend ? backend : &kHeadless; }

bool pwinback_post_host_message(const PMessage& message) {
  if (message.message == MSG_COPYDATA) return false;
  if (message.message >= MSG_EXTERNAL_FIRST && message.message <= MSG_EXTERNAL_LAST) return false;
  return pwin_post(message.window, message.message, message.wparam, message.lparam);
}

void pwinback_set_main_window(WindowId window) {
  g_pwinback_main = window;
  // Sent only to the back end in place now; one opened later fetches the caption itself, as
  // pwinback_sdl_open does.
  if (window != 0 && g_backend->set_title) g_backend->set_title(pwin_get_text(window).c_str());
}

WindowId pwinback_main_window() {
  // A destroyed main window is forgotten on the next query, so SDL's close button then ends the
  // session.
  if (g_pwinback_main != 0 && !pwin_is_window(g_pwinback_main)) g_pwinback_main = 0;
  return g_pwinback_main;
}

void pwinback_catch_screenshot_signal(const std::string& host_path) {
  g_pwinback_screenshot_path = host_path;
  struct sigaction action = {};
  action.sa_handler = pwinback_on_screenshot_signal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls that can be restarted resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

bool pwinback_write_requested_screenshot() {
  if (!g_pwinback_screenshot_asked) return false;
  // Cleared before the save, so a signal arriving meanwhile counts as a new request; a failed save
  // is not retried.
  g_pwinback_screenshot_asked = 0;
  if (g_pwinback_screenshot_path.empty()) return false;
  const std::string partial = g_pwinback_screenshot_path + ".part";
  if (!pbmp_save_png(pgdi_screen_bitmap(), partial)) return false;
  return std::rename(partial.c_str(), g_pwinback_screenshot_path.c_str()) == 0;
}
