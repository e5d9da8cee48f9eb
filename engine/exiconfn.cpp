// The icon functions of the engine; see exiconfn.h.
#include "engine/exiconfn.h"

#include <iterator>

#include "script/ev_sfunc.h"

#include <algorithm>
#include <string>

#include "core/ndworld.h"
#include "core/noderec.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "graphics/dmlist.h"
#include "media/exmovie.h"
#include "model/node.h"
#include "model/title.h"
#include "script/sfarg.h"
#include "graphics/tbedit.h"

namespace {

// Icons 0 ... 6 are the file's reserved records.
constexpr uint32_t kExiconfnLastReserved = 6;
// EraseIcon's argument that stands for every display.
constexpr int32_t kExiconfnEveryIcon = -1;

// True while DisplayIcon shows something (a showing that runs an
// expression calling DisplayIcon again does nothing).
bool g_exiconfn_showing = false;

// Folds every unusable argument into 0, so callers need just one test: index 6 is refused, index 7
// passes if its node is live.
NodeId exiconfn_icon(int32_t value) {
  const auto icon = static_cast<NodeId>(value);
  return ndworld_node_index(icon) > kExiconfnLastReserved && node_is_valid(icon) ? icon : 0;
}

// Shows the icon's display or movie; with no_erase a display made now is
// kept from the automatic erasing.
void exiconfn_show(NodeId icon, bool no_erase) {
  // A nested call leaves here before it touches the flag, so the outermost showing is the one that
  // clears it.
  if (!icon || g_exiconfn_showing || tbedit().edited_icon()) return;
  const int32_t type = node_get_type(icon);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION && type != NODE_MOVIE) return;
  // Asked before the showing, since afterwards the object may exist either way; an icon already on
  // display keeps its erasable setting.
  const bool shown_before = exobj_has_object(icon, EXOBJ_ROLE_DISPLAY) != 0;
  g_exiconfn_showing = true;
  if (type == NODE_MOVIE) {
    exmovie_show_movie(icon);
  } else {
    exdisp_redisplay(icon);
  }
  g_exiconfn_showing = false;
  if (!no_erase || shown_before) return;
  if (DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
    if (EngineObjectTail* tail = exobj_tail(object)) tail->erasable = 0;
    dmlist_unlock(dispobj_presentation_list());
  }
}

}  // namespace

int32_t exiconfn_icon_log_id(int32_t count, ScriptValue* first) {
  // No argument means entry 0; with a log size of 5 the numbers 0 to 5 are accepted.
  const int32_t n = count >= 1 ? sfarg_integer(count, first, 0) : 0;
  if (n < 0 || n > exkernel_icon_log_size()) return 0;
  return static_cast<int32_t>(exkernel_logged_icon(n));
}

MemHandle exiconfn_icon_log_title(int32_t count, ScriptValue* first) {
  const int32_t size = exkernel_icon_log_size();
  const int32_t n = count >= 1 ? sfarg_integer(count, first, 0) : 0;
  // With one argument m equals n, which gives a single title.
  const int32_t m = count >= 2 ? sfarg_integer(count, first, 1) : n;
  // Refused only when both ends lie on the same side of the log. With size 5, 7 to 9 gives
  // nothing, while -3 to 2 is clamped to 0 to 2 and -1 to 9 to the whole log.
  if ((n < 0 && m < 0) || (n > size && m > size)) return 0;
  const int32_t from = std::clamp(n, 0, size);
  const int32_t to = std::clamp(m, 0, size);
  const int32_t step = from <= to ? 1 : -1;
  std::string text;
  // The end test follows the body, so both ends are included and n equal to m still runs once; 4
  // to 2 visits 4, 3, 2.
  for (int32_t i = from;; i += step) {
    if (const NodeId icon = exkernel_logged_icon(i)) {
      char title[TITLE_MAX_LENGTH + 1] = {};
      title_get_title(icon, title, sizeof title);
      // The separator goes in front of a title, so entries without an icon leave no blank line.
      if (!text.empty()) text += '\r';
      text += title;
    }
    if (i == to) break;
  }
  return sfarg_new_text(text);
}

int32_t exiconfn_display_icon(int32_t count, ScriptValue* first) {
  exiconfn_show(exiconfn_icon(sfarg_integer(count, first, 0)), false);
  return 0;
}

int32_t exiconfn_display_icon_no_erase(int32_t count, ScriptValue* first) {
  exiconfn_show(exiconfn_icon(sfarg_integer(count, first, 0)), true);
  return 0;
}

int32_t exiconfn_erase_all(int32_t, ScriptValue*) {
  exwind_erase_all();
  return 0;
}

int32_t exiconfn_erase_icon(int32_t count, ScriptValue* first) {
  const int32_t value = sfarg_integer(count, first, 0);
  // Tested before exiconfn_icon, which would take -1 for an icon id.
  if (value == kExiconfnEveryIcon) {
    exwind_erase_all();
    return 0;
  }
  const NodeId icon = exiconfn_icon(value);
  if (!icon || icon == exkernel_current_icon()) return 0;
  exobj_erase_object(icon, node_get_type(icon) == NODE_CALC ? EXOBJ_ROLE_PICTURES : EXOBJ_ROLE_DISPLAY);
  return 0;
}

int32_t exiconfn_layer_display(int32_t count, ScriptValue* first) {
  const int32_t layer = sfarg_integer(count, first, 0);
  const NodeId icon = count >= 2 ? static_cast<NodeId>(sfarg_integer(count, first, 1)) : exkernel_current_icon();
  exdisp_layer_display(icon, layer);
  return 0;
}

// An argument that its function reads unconditionally is marked L in the row, one it reads after
// testing count is marked l; keep row and function in step.
void exiconfn_register_functions() {
  // The rows are static, so a pointer to them stays good after this call returns.
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31110, "L", exiconfn_display_icon),  // DisplayIcon
      sfunc_integer_row(31113, "", exiconfn_erase_all),  // EraseAll
      sfunc_text_row(31115, "ll", exiconfn_icon_log_title),  // IconLogTitle
      sfunc_integer_row(31116, "L", exiconfn_erase_icon),  // EraseIcon
      sfunc_integer_row(31119, "Ll", exiconfn_layer_display),  // LayerDisplay
      sfunc_integer_row(31127, "L", exiconfn_display_icon_no_erase),  // DisplayIconNoErase
      sfunc_integer_row(31133, "l", exiconfn_icon_log_id),  // IconLogID
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
