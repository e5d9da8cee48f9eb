// Fills the expression language's hook table (script/hooks.h) with the
// engine, graphics, dialog and shell functions that answer it.
#include "shell/hookfill.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "dialogs/dlgexpr.h"
#include "text/edembed.h"
#include "interchange/oleobj.h"
#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exbrdata.h"
#include "engine/exbutton.h"
#include "engine/exdecis.h"
#include "engine/exfcnpic.h"
#include "engine/exiconfn.h"
#include "engine/exclick.h"
#include "engine/exfsp.h"
#include "engine/exhist.h"
#include "engine/exhylk.h"
#include "engine/exkernel.h"
#include "engine/exkernelvar.h"
#include "engine/exkey.h"
#include "engine/exmisc.h"
#include "engine/exmotion.h"
#include "engine/exole.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "engine/smenu.h"
#include "media/exmovie.h"
#include "media/xmovie.h"
#include "media/videos_icon.h"
#include "engine/experm.h"
#include "engine/exscore.h"
#include "engine/exclock.h"
#include "engine/extextq.h"
#include "engine/extimeout.h"
#include "engine/extrig.h"
#include "engine/exzoom.h"
#include "engine/jmp.h"
#include "engine/exvar.h"
#include "engine/key.h"
#include "core/rmlru.h"
#include "graphics/cache.h"
#include "graphics/curs.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/pigcache.h"
#include "graphics/screen.h"
#include "graphics/txtfname.h"
#include "graphics/txtfont.h"
#include "media/exsound.h"
#include "media/xmovie.h"
#include "platform/pres.h"
#include "engine/sfback.h"
#include "engine/sfole.h"
#include "engine/sfgen.h"
#include "engine/sfjump.h"
#include "engine/sfpre.h"
#include "engine/sfsync.h"
#include "graphics/gfxutil.h"
#include "graphics/sim.h"
#include "script/ev_sfunc.h"
#include "script/hooks.h"
#include "script/sfgraf.h"
#include "graphics/ssb.h"
#include "shell/prnta.h"
#include "shell/cmd.h"
#include "shell/open.h"

namespace {

// script/ holds a style only as SFGRAF_STYLE_SIZE raw bytes, so a change in the size of
// GraphicStyle stops the build here until that constant follows. Without the check, the copy in
// hookfill_script_init_style could run past the end of the caller's buffer.
static_assert(sizeof(GraphicStyle) == SFGRAF_STYLE_SIZE, "the drawing functions hold a stored GraphicStyle");
// Equal size does not prove equal layout: two swapped fields would pass the check above. This one
// pins fill_on, which script/ reaches by its byte offset.
static_assert(offsetof(GraphicStyle, fill_on) == SFGRAF_FILL_ON_OFFSET, "the drawing functions switch the fill off");


// The graphic objects' default style as the stored bytes that script/ holds.
void hookfill_script_init_style(uint8_t* style) {
  // The defaults are built in a real GraphicStyle and copied afterwards, so gfxutil_init_style
  // works on its own type and the caller's bytes need no particular alignment.
  GraphicStyle defaults{};
  gfxutil_init_style(&defaults);
  // A null style gets nothing. Otherwise the pointer must have room for SFGRAF_STYLE_SIZE bytes,
  // which the assertion above ties to the size copied here.
  if (style) std::memcpy(style, &defaults, sizeof defaults);
}

}  // namespace

void hookfill_script() {
  ScriptHooks& h = script_hooks;
  h.cmd_pause_presentation = cmd_pause_presentation;
  h.exfsp_spec_name_text = exfsp_spec_name_text;
  h.exfsp_records_location = exfsp_records_location;
  h.key_parse_name = key_parse_name;
  // The engine's function goes in as it is; the model's table needs an adapter for the same call,
  // because there the notice comes as plain bytes.
  h.ex_notify_icon_change = ex_notify_icon_change;
  h.extrig_build_trigger_list = extrig_build_trigger_list;
  h.dlg_compile_expression = dlg_compile_expression;
  // This entry goes through the adapter above, since the hook hands over bytes and not a
  // GraphicStyle.
  h.gfxutil_init_style = hookfill_script_init_style;
  // The services installed whole by their owners.
  exvar_install_store();
  exkernel_install_run_state();
  edembed_install();
  // The value providers of system variables, in the order they are asked.
  exscore_register_variables();
  // The place of a line in this group is part of its meaning: a provider added or moved here is
  // asked at that point in the sequence.
  exkey_register_variables();
  exfsp_register_variables();
  exbrdata_register_variables();
  exmotion_register_variables();
  exmovie_register_variables();
  exclock_register_variables();
  exclick_register_variables();
  exbutton_register_variables();
  exwind_register_variables();
  exkernelvar_register_variables();
  exdecis_register_variables();
  exhylk_register_variables();
  exmisc_register_variables();
  // The families of system functions that stand above the language.
  extextq_register_functions();
  // Variables and functions are registered separately, so a module that offers both has a line in
  // each group, as exdecis, exhylk and exmovie do.
  exvar_register_functions();
  exdecis_register_functions();
  exhist_register_functions();
  exhylk_register_functions();
  exmenu_register_functions();
  exzoom_register_functions();
  exfcnpic_register_functions();
  exiconfn_register_functions();
  curs_register_functions();
  exmovie_register_functions();
  xmovie_register_functions();
  videos_icon_register_functions();
  sfgen_register_functions();
  sfjump_register_functions();
  sfsync_register_functions();
  sfpre_register_functions();
  sfback_register_functions();
  sfole_register_functions();
}
