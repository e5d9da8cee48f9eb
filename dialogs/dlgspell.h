// The spelling checker's answer to the menus.
#pragma once

#include <cstdint>

// The flowline in view holds an icon to check (as dlgfind_can_find).
int32_t dlgspell_can_check();
