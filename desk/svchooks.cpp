// The defaults of the shell services' hook table: each answers as if
// nothing above the services were there, and none of them fails.
#include "desk/svchooks.h"

namespace {

// The record of no piece, handed out by the default; a caller that writes
// into it changes only this stand-in, which the reset clears again.
PieceRecord g_svchooks_no_piece{};

WindowId svchooks_no_main_window() { return 0; }
void svchooks_no_menus() {}
int32_t svchooks_no_help(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}
PieceRecord* svchooks_no_piece() { return &g_svchooks_no_piece; }

constexpr ShellServiceHooks kSvchooksDefaults = {
    .main_get_window = svchooks_no_main_window,
    .nmenu_mark_for_update = svchooks_no_menus,
    .help_window_hook = svchooks_no_help,
    .open_current_piece = svchooks_no_piece,
};

}  // namespace

ShellServiceHooks shell_service_hooks = kSvchooksDefaults;

void shell_service_hooks_reset() {
  shell_service_hooks = kSvchooksDefaults;
  g_svchooks_no_piece = PieceRecord{};
}
