// The about box and the start-up splash.
//
// They come with help. Until then showing either does nothing but count
// (tests watch the start-up through it).
#pragma once

#include <cstdint>

constexpr int32_t ABOUT_MODE_ABOUT = 0;
constexpr int32_t ABOUT_MODE_SPLASH = 1;

// Shows the about box (mode 0) or the start-up splash (mode 1).
void about_show(int32_t mode);
// How often each mode was asked for since the last reset (tests).
int32_t about_shown_count(int32_t mode);
void about_reset_counts();
