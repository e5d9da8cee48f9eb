// The main window's service: none until the shell installs its own.
#include "graphics/mainwin.h"

namespace {

WindowId mainwin_none() { return 0; }

constexpr MainWindowService kMainwinDefaults{mainwin_none};
MainWindowService g_mainwin = kMainwinDefaults;

}  // namespace

void mainwin_install(const MainWindowService& service) {
  g_mainwin.window = service.window ? service.window : kMainwinDefaults.window;
}

void mainwin_reset() { g_mainwin = kMainwinDefaults; }

const MainWindowService& mainwin_service() { return g_mainwin; }

WindowId mainwin_get() { return g_mainwin.window(); }
