// Includes Xlib, whose macros (None, Bool, Status...) must reach no other
// file: it stays out of the unity batches.
#include "platform/pwinback_x11.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler g_pwinback_x11_before = nullptr;
bool g_pwinback_x11_installed = false;

int pwinback_x11_on_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return g_pwinback_x11_before ? g_pwinback_x11_before(display, error) : 0;
}

}  // namespace

void pwinback_x11_pass_over_stale_wakeups() {
  if (g_pwinback_x11_installed) return;
  g_pwinback_x11_installed = true;
  g_pwinback_x11_before = XSetErrorHandler(pwinback_x11_on_error);
}
