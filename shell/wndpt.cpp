/*
 * Keeps a single flag, the main caption's hidden state, and hands it back as last set. The other
 * answers are constants, and the metrics and reset calls change nothing.
 */
#include "shell/wndpt.h"

namespace {
bool g_caption_hidden = false;
}  // namespace

bool wndpt_get_presentation_rect(PRect* rect) {
  *rect = {0, 0, WNDPT_DEFAULT_WIDTH, WNDPT_DEFAULT_HEIGHT};
  return false;
}

bool wndpt_is_main_caption_hidden() { return g_caption_hidden; }
void wndpt_set_main_caption_hidden(bool hidden) { g_caption_hidden = hidden; }
bool wndpt_is_presentation_full_screen() { return false; }
bool wndpt_presentation_hides_menu() { return false; }
void wndpt_set_classic_metrics() {}
void wndpt_restore_metrics() {}
void wndpt_reset_caption_state() {}
