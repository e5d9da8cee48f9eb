// The main window's answer to the other-instance question.
// Invariant: the answer is taken from this instance's own open files only.
#include "shell/mainwnd.h"

#include "core/fspglue.h"
#include "platform/pinstance.h"

int32_t main_file_open_query(const char* path) {
  SpecRoot* spec = nullptr;
  ErrorCode error = fspglue_new_spec_from_path(path ? path : "", &spec);
  if (spec) fspglue_free_spec(spec);
  if (error) return PINSTANCE_OPEN_READ_ONLY;
  // The current piece, its records file and the open libraries answer here
  // once they can be open.
  return PINSTANCE_NOT_OPEN;
}

namespace {
WindowId g_main = 0;
}  // namespace

WindowId main_get_window() { return g_main; }
void main_set_window(WindowId window) { g_main = window; }
