// The about box's stand-in; see about.h.
#include "shell/about.h"

namespace {
int32_t g_about_counts[2] = {0, 0};
}  // namespace

void about_show(int32_t mode) {
  if (mode == ABOUT_MODE_ABOUT || mode == ABOUT_MODE_SPLASH) ++g_about_counts[mode];
}

int32_t about_shown_count(int32_t mode) {
  return mode == ABOUT_MODE_ABOUT || mode == ABOUT_MODE_SPLASH ? g_about_counts[mode] : 0;
}

void about_reset_counts() { g_about_counts[0] = g_about_counts[1] = 0; }
