// The blocking read of the message queue. It never waits without bound on
// something that cannot come: with no timer set and a back end that gives
// no input, the session is over; with the clock frozen, a wait for a timer
// moves the clock on instead of waiting.
#include "platform/ploop.h"

#include <algorithm>
#include <csignal>

#include "platform/pclock.h"
#include "platform/pinstance.h"
#include "platform/ptimer.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"

namespace {

// Set by a request for the end of the session (perhaps from a signal
// handler), cleared by the read that answers it.
volatile std::sig_atomic_t g_ploop_end_requested = 0;
bool g_ploop_caught = false;
bool g_ploop_stay = false;

// The longest single wait, so that a request for the end of the session
// made while waiting (SIGTERM) is answered soon.
constexpr uint32_t kPloopWaitSliceMs = 100;

void ploop_on_termination(int) { g_ploop_end_requested = 1; }

}  // namespace

void ploop_post_quit(int32_t exit_code) { pmsg_post({0, MSG_QUIT, static_cast<uint32_t>(exit_code), 0}); }

int32_t ploop_get_message(PMessage* out) {
  for (;;) {
    pwinback_write_requested_screenshot();
    if (g_ploop_end_requested) {
      g_ploop_end_requested = 0;
      return PLOOP_SESSION_END;
    }
    PMessage message{};
    if (pwin_peek(&message, 0, 0, 0, true)) {
      if (out) *out = message;
      return message.message == MSG_QUIT ? PLOOP_QUIT : PLOOP_MESSAGE;
    }
    uint32_t due_in = 0;
    const bool timer = ptimer_next_due(&due_in);
    if (timer && pclock_is_frozen()) {
      pclock_sleep(due_in);
      continue;
    }
    const uint32_t slice = timer ? std::min(due_in, kPloopWaitSliceMs) : kPloopWaitSliceMs;
    const PWinBackend& backend = pwinback_current();
    // A host wait lasts one slice at most; the peek above serves other
    // instances' requests that came meanwhile.
    if (backend.wait && backend.wait(slice)) continue;
    if (!timer && !g_ploop_stay) return PLOOP_SESSION_END;
    // Other instances' requests wake the wait and are answered here; with
    // nothing to wait for but them (or the end of the session) the wait is
    // in real time even while the clock is frozen.
    if (pinstance_is_listening() || !timer) {
      pinstance_wait(slice);
      continue;
    }
    pclock_sleep(slice);
  }
}

void ploop_request_session_end() { g_ploop_end_requested = 1; }

void ploop_set_stay(bool stay) { g_ploop_stay = stay; }

void ploop_catch_termination() {
  if (g_ploop_caught) return;
  g_ploop_caught = true;
  struct sigaction action = {};
  action.sa_handler = ploop_on_termination;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
}
