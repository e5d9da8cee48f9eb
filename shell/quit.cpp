// The ordered shutdown.
#include "shell/quit.h"

#include "core/fs.h"
#include "core/fspglue.h"
#include "core/ini.h"

namespace {
bool g_shutdown_done = false;
}  // namespace

void quit_shutdown() {
  if (g_shutdown_done) return;
  g_shutdown_done = true;
  ini_close();
  quit_close_files_and_3d();
  fspglue_free_manager();
}

bool quit_shutdown_done() { return g_shutdown_done; }

void quit_close_files_and_3d() { fs_free_table(); }
