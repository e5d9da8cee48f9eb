// Placement of the presentation window for the current piece, and the
// caption of the maximised main window.
//
// Until pieces carry their presentation settings here, every piece is
// presented in a 640 x 480 window whose stored position is not kept, never
// full screen and never hiding the menu bar; the main caption's hidden state
// is only remembered.
#pragma once

#include "platform/pmsg.h"

// The default presentation size of a piece.
constexpr int32_t WNDPT_DEFAULT_WIDTH = 640;
constexpr int32_t WNDPT_DEFAULT_HEIGHT = 480;

// The presentation's client rectangle for the current piece; answers
// whether its stored position is kept.
bool wndpt_get_presentation_rect(PRect* rect);
bool wndpt_is_main_caption_hidden();
void wndpt_set_main_caption_hidden(bool hidden);
bool wndpt_is_presentation_full_screen();
bool wndpt_presentation_hides_menu();
void wndpt_set_classic_metrics();
void wndpt_restore_metrics();
void wndpt_reset_caption_state();
