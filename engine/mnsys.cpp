// The system menu in the main menu bar; see mnsys.h.
#include "engine/mnsys.h"

namespace {
int32_t g_mnsys_attached = 0;
}  // namespace

void mnsys_attach_to_menu_bar(int32_t on) { g_mnsys_attached = on ? 1 : 0; }

int32_t mnsys_is_attached() { return g_mnsys_attached; }
