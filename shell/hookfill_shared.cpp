// Puts in place the services that several floors below the shell share,
// each installed whole by its owner: the plain dialogs (core/plaindlg), the
// open piece (core/curpiece), the progress dialog (graphics/progress) and
// the main window (graphics/mainwin).
#include "dialogs/dlg.h"
#include "shell/hookfill.h"
#include "shell/mainwnd.h"
#include "shell/open.h"
#include "shell/therm.h"

void hookfill_shared() {
  dlg_install_plain_dialogs();
  open_install_piece_service();
  therm_install_progress();
  main_install_window_service();
}
