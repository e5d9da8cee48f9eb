// The program's main window as the floors below the shell ask for it (the
// owner of dialogs, where a message goes when no other window takes it).
// The shell's main window (shell/mainwnd) owns it and installs the service
// whole at start-up (main_install_window_service in shell/mainwnd.cpp,
// called by the shell's start-up fill); until then there is none (0).
#pragma once

#include "platform/pwin.h"

struct MainWindowService {
  // The main window, 0 when there is none.
  WindowId (*window)();
};

// Puts the service in place (copied; a null entry keeps its default).
void mainwin_install(const MainWindowService& service);
// Goes back to the default.
void mainwin_reset();
// The service in place (tests copy it, change an entry and install the copy).
const MainWindowService& mainwin_service();

// The main window, 0 when there is none.
WindowId mainwin_get();
