// Opening the authoring windows that edit icons; see winda.h.
#include "shell/winda.h"

#include "model/node.h"
#include "platform/pwin.h"
#include "shell/wnd.h"

namespace {
WindARequest g_last{};
}  // namespace

int32_t wind_a_kind_for_icon(int32_t type) {
  switch (type) {
    case NODE_MAP:
      return WND_KIND_MAP;
    case NODE_DISPLAY:
    case NODE_INTERACTION:
      return WND_KIND_DISPLAY;
    default:
      return 0;
  }
}

int32_t wind_a_open(int32_t kind, NodeId icon, int32_t position) {
  // The request is stored before the kind is checked or a window is looked up, so a call that
  // answers 0 is recorded too.
  g_last = {kind, icon, position};
  // wnd_find takes a 16-bit kind: narrowed without this check, 65640 would become 104 and could
  // match a window of that kind.
  if (kind < INT16_MIN || kind > INT16_MAX) return 0;
  WindowId window = wnd_find(static_cast<int16_t>(kind), static_cast<int32_t>(icon));
  if (!window) return 0;
  pwin_bring_to_front(window);
  pwin_enable(window, true);
  return 1;
}

WindARequest wind_a_last_request() { return g_last; }
