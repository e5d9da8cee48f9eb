// The back-end table and the headless back end.
#include "platform/pwinback.h"

#include "platform/pwin.h"

namespace {

bool headless_poll() { return false; }
void headless_present(const PRect&) {}
void headless_set_cursor(int32_t, bool) {}
bool headless_wait(uint32_t) { return false; }

constexpr PWinBackend kHeadless = {"headless", headless_poll, headless_present, headless_set_cursor, headless_wait};
const PWinBackend* g_backend = &kHeadless;

}  // namespace

const PWinBackend& pwinback_current() { return *g_backend; }

bool pwinback_has_person() { return g_backend != &kHeadless && g_backend->wait != nullptr; }

void pwinback_set(const PWinBackend* backend) { g_backend = backend ? backend : &kHeadless; }

bool pwinback_post_host_message(const PMessage& message) {
  if (message.message == MSG_COPYDATA) return false;
  if (message.message >= MSG_EXTERNAL_FIRST && message.message <= MSG_EXTERNAL_LAST) return false;
  return pwin_post(message.window, message.message, message.wparam, message.lparam);
}
