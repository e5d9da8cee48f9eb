// The display being edited in the toolbox; see tbedit.h.
#include "graphics/tbedit.h"

namespace {

// Keeps one table of functions through which other code reaches the display being edited. It
// starts out filled with defaults, so calls through tbedit() work before anything is installed.
NodeId tbedit_no_icon() { return 0; }
// Answers 1, meaning success, because with nothing open there is nothing that could fail to close
// or be committed.
int32_t tbedit_closed() { return 1; }
int32_t tbedit_no_open(NodeId) { return 0; }
DisplayList* tbedit_no_list() { return nullptr; }
void tbedit_nothing() {}

constexpr TbeditService kTbeditDefaults{tbedit_no_icon, tbedit_closed,  tbedit_no_open, tbedit_no_list, tbedit_nothing,
                                        tbedit_nothing, tbedit_nothing, tbedit_closed,  tbedit_nothing};
TbeditService g_tbedit = kTbeditDefaults;

template <typename F>
F tbedit_or(F given, F fallback) {
  return given ? given : fallback;
}

}  // namespace

void tbedit_install(const TbeditService& s) {
  const TbeditService& d = kTbeditDefaults;
  // A null entry falls back to the default, not to the function installed before it, so successive
  // partial installs do not add up.
  g_tbedit = {tbedit_or(s.edited_icon, d.edited_icon),       tbedit_or(s.close_display, d.close_display),
              tbedit_or(s.open_display, d.open_display),     tbedit_or(s.display_list, d.display_list),
              tbedit_or(s.relayout_text, d.relayout_text),   tbedit_or(s.clear_undo, d.clear_undo),
              tbedit_or(s.deselect_all, d.deselect_all),     tbedit_or(s.commit_text_edit, d.commit_text_edit),
              tbedit_or(s.request_toolbar_update, d.request_toolbar_update)};
}

void tbedit_reset() { g_tbedit = kTbeditDefaults; }

const TbeditService& tbedit() { return g_tbedit; }
