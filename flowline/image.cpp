#include "flowline/image.h"
#include "graphics/tbedit.h"
#include "flowline/tbdo.h"
#include "flowline/tbtext.h"
#include "flowline/tbkvp.h"

namespace {
NodeId g_edited = 0;
NodeId g_suspended = 0;
int32_t g_suspensions = 0;

void forget_suspension() {
  g_suspended = 0;
  g_suspensions = 0;
}
}  // namespace

NodeId image_get_edited_icon() { return g_edited; }

void image_set_edited_icon(NodeId icon) {
  g_edited = icon;
  forget_suspension();
}

int32_t image_close_display() { return 1; }

int32_t image_open_display(NodeId /*icon*/) { return 0; }

namespace {
bool g_modified = false;
}  // namespace

void image_mark_modified() { g_modified = true; }

int32_t image_is_modified() { return g_modified ? 1 : 0; }

void image_clear_modified() { g_modified = false; }

namespace {
// Ends the open edit, storing it into its icon: the edit is only named, so
// there is nothing to store and it always ends.
int32_t end_edit() {
  g_edited = 0;
  return 1;
}

// Starts an edit of the icon: a fresh edit, not yet modified.
int32_t begin_edit(NodeId icon) {
  g_edited = icon;
  g_modified = false;
  return 1;
}
}  // namespace

int32_t image_suspend_editing() {
  if (g_suspensions > 0) {
    ++g_suspensions;
    return 1;
  }
  if (!g_edited) return 1;
  const NodeId icon = g_edited;
  if (!end_edit()) return 0;
  g_suspended = icon;
  g_suspensions = 1;
  return 1;
}

int32_t image_resume_editing() {
  if (g_suspensions == 0) return 0;
  if (--g_suspensions > 0) return 0;
  const NodeId icon = g_suspended;
  g_suspended = 0;
  return begin_edit(icon);
}

void image_end_editing() {
  if (g_suspensions == 0) end_edit();
  forget_suspension();
}

void image_install_edit_service() {
  tbedit_install({image_get_edited_icon, image_close_display, image_open_display, tbdo_display_list,
                  tbdo_relayout_text, tbdo_clear_undo, tbdo_deselect_all, tbtext_commit_text_edit,
                  tbkvp_request_toolbar_update});
}
