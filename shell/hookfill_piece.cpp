// Fills the hook table of the whole-piece operations (piece/hooks.h): each
// notice or question is answered here by the windows, dialogs and shell
// modules that own what it is about.
#include "shell/hookfill.h"

#include "core/mem32.h"
#include "desk/winda.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgcalc.h"
#include "dialogs/stdfil.h"
#include "flowline/clwnd.h"
#include "flowline/image.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "flowline/tbattrib.h"
#include "flowline/tbdo.h"
#include "flowline/tbwind.h"
#include "piece/hooks.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/nmenu.h"
#include "shell/open.h"

namespace {

// A world is about to be written: the display being edited is stored into
// its icon and opened again, the operation under way ends, and the current
// piece takes its markers and window layout.
constexpr int32_t kHookfillPieceCurrent = 1;
void hookfill_piece_prepare_save(int32_t world) {
  if (image_suspend_editing()) image_resume_editing();
  if (MemHandle released = cmd_clear_operation()) mem32_free(released);
  if (world == kHookfillPieceCurrent) {
    mark_store();
    wind_a_save_windows();
    tbattrib_save_defaults();
  }
}

}  // namespace

void hookfill_piece() {
  PieceHooks& h = piece_hooks;
  h.ask_save_file = stdfil_get_save_file;
  h.offer_file_name = open_make_file_name;
  h.write_world_file = close_write_world_file;
  h.prepare_save = hookfill_piece_prepare_save;
  h.piece_saved_as = nmenu_update_recent_files;
  h.refresh_window = clwnd_enable_access_button;
  h.show_icon_selected = [](NodeId icon, bool on) { maputil_set_selected(icon, on); };
  h.end_operation = cmd_clear_operation;
  h.open_calculation_text = dlgcalc_get_window_text;
  h.edited_display_list = tbwind_object_list;
}
