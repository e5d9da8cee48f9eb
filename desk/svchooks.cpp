// The defaults of the shell services' hook table: each answers as if
// nothing above the services were there, and none of them fails.
#include "desk/svchooks.h"

namespace {

void svchooks_no_menus() {}
int32_t svchooks_no_help(WindowId, uint32_t, uint32_t, int32_t, int32_t* result) {
  if (result) *result = 0;
  return 0;
}

constexpr ShellServiceHooks kSvchooksDefaults = {
    .nmenu_mark_for_update = svchooks_no_menus,
    .help_window_hook = svchooks_no_help,
};

}  // namespace

ShellServiceHooks shell_service_hooks = kSvchooksDefaults;

void shell_service_hooks_reset() {
  shell_service_hooks = kSvchooksDefaults;
}
