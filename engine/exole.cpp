// OLE object lookup; see exole.h.
#include "engine/exole.h"

#include <cstring>

#include "core/message.h"
#include "engine/exobj.h"
#include "engine/hooks.h"
#include "model/node.h"
#include "graphics/groupobj.h"
#include "resources/alertids.h"

namespace {

int32_t g_exole_warning = 1;

struct ExoleSearch {
  int32_t id = 0;
  int32_t interactive = 0;
};

// Enumeration callback: stops (answers 1) at the first member whose
// procedure is the OLE object procedure.
int32_t exole_pick(DisplayObject* member, void* user) {
  if (dispobj_proc_of(member->proc) != groupobj_kind_proc(GROUPOBJ_KIND_OLE)) return 0;
  auto* search = static_cast<ExoleSearch*>(user);
  search->id = member->id;
  // No object server runs here, so no object can be activated in place:
  // the "Package as OLE Object" setting never makes one interactive.
  search->interactive = 0;
  return 1;
}

}  // namespace

int32_t exole_warning_enabled() { return g_exole_warning; }
void exole_set_warning_enabled(int32_t on) { g_exole_warning = on ? 1 : 0; }

int32_t exole_find_ole_object(NodeId icon, int32_t* out) {
  if (!icon || !exobj_has_object(icon, EXOBJ_ROLE_DISPLAY)) return 0;
  ExoleSearch search;
  DisplayMessageBlock block{};
  block.callback = exole_pick;
  block.pointer = &search;
  exobj_send_object_message(icon, EXOBJ_ROLE_DISPLAY, DM_ENUMERATE, &block);
  if (!search.id) return 0;
  if (g_exole_warning && !search.interactive) {
    char title[EXOLE_TITLE_LENGTH + 1] = "";
    node_get_title(icon, title, sizeof title);
    const int32_t button = message_alert(ALERT_OLE_NOT_INTERACTIVE, title);
    if (button == EXOLE_DISABLE_BUTTON) g_exole_warning = 0;
    if (button == EXOLE_HELP_BUTTON) engine_hooks.help_show_id(EXOLE_HELP_CONTEXT);
  }
  if (out) *out = search.id;
  return search.id;
}
