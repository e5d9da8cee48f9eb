// The spelling checker's answer to the menus.
#include "dialogs/dlgspell.h"

#include "dialogs/dlgfind.h"

int32_t dlgspell_can_check() { return dlgfind_can_find(); }
