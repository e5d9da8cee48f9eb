// The Trace window; see dlgtrwin.h.
#include "dialogs/dlgtrwin.h"

#include <algorithm>
#include <string>

#include "core/ndlib.h"
#include "core/ndworld.h"
#include "core/noderec.h"
#include "dialogs/dlgctl.h"
#include "engine/debugger.h"
#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/hooks.h"
#include "flowline/mark.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "graphics/sym.h"
#include "graphics/symdim.h"
#include "model/node.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pshape.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kDlgtrwinButtons[] = {DLGTRACE_STEP_OVER, DLGTRACE_STEP_INTO, DLGTRACE_RESET, DLGTRACE_PAUSE,
                                        DLGTRACE_TRACE};
constexpr int16_t kDlgtrwinProgressKind = 227;
constexpr int32_t kDlgtrwinPieceWorld = 1;
constexpr int32_t kDlgtrwinFieldInset = 2;
constexpr int32_t kDlgtrwinTitleSize = 410;
// The current-icon field: its frame's colour, the fonts of a title (a
// library-linked icon's, another's), the end symbol and the gap between
// the picture and the title.
constexpr ColorRef kDlgtrwinFieldFrame = 0xB7B7B7;
constexpr int32_t kDlgtrwinTitleFont = 1;
constexpr int32_t kDlgtrwinLinkedTitleFont = 12;
constexpr int32_t kDlgtrwinEndSymbol = 1;
constexpr int32_t kDlgtrwinFieldGap = 3;
constexpr int32_t kDlgtrwinSysWindow = 5;
constexpr int32_t kDlgtrwinSysWindowText = 8;

struct DlgtrwinState {
  WindowId window = 0;
  int32_t images[DLGTRACE_RESET + 1] = {};
  int32_t enabled[DLGTRACE_RESET + 1] = {};  // 1 enabled, 2 disabled, 0 not set yet
  std::string current;  // the field's text: the current icon's title, or "End"
  NodeId current_icon = 0;
  bool ended = false;
  int32_t shown_chars = 0;  // what the log control holds
  int32_t pending_cut = 0;  // characters it has yet to lose from its start
  std::string pending;      // and the text it has yet to take at its end
};

DlgtrwinState g_dlgtrwin;

// The button's label stands for its picture.
const char* dlgtrwin_label(int32_t image) {
  switch (image) {
    case DLGTRACE_IMAGE_STEP_INTO: return "Into";
    case DLGTRACE_IMAGE_STEP_OVER: return "Over";
    case DLGTRACE_IMAGE_TRACE_ON: return "Trace";
    case DLGTRACE_IMAGE_TRACE_OFF: return "No Trace";
    case DLGTRACE_IMAGE_PAUSE: return "Pause";
    case DLGTRACE_IMAGE_PROCEED: return "Proceed";
    case DLGTRACE_IMAGE_RESET: return "Reset";
    case DLGTRACE_IMAGE_RESET_TO_FLAG: return "Reset to Flag";
    default: return "";
  }
}

void dlgtrwin_set_image(int32_t control, int32_t image) {
  if (control < 0 || control > DLGTRACE_RESET || !g_dlgtrwin.window) return;
  if (g_dlgtrwin.images[control] == image) return;
  g_dlgtrwin.images[control] = image;
  dlg_set_item_text(g_dlgtrwin.window, control, dlgtrwin_label(image));
}

// The log control is brought up to date when the window refreshes (after
// the idle loop), not at every line: what was cut from the log's start
// since goes from the control's start, then the lines added since go in at
// its end in one piece.
void dlgtrwin_log(int32_t cut, const char* text, void*) {
  DlgtrwinState& t = g_dlgtrwin;
  const int32_t left = t.shown_chars - t.pending_cut;  // of what the control holds
  if (cut <= left) {
    t.pending_cut += cut;
  } else {
    t.pending_cut = t.shown_chars;
    t.pending.erase(0, static_cast<size_t>(cut - left));
  }
  if (text) t.pending += text;
  debugger_request_refresh(1);
}

void dlgtrwin_flush_log() {
  DlgtrwinState& t = g_dlgtrwin;
  const WindowId log = pwin_get_item(t.window, DLGTRACE_LOG);
  if (!log || (t.pending_cut == 0 && t.pending.empty())) return;
  // The steps below each draw the control; it is drawn once, at the end.
  pwin_send(log, MSG_SETREDRAW, 0, 0);
  if (t.pending_cut > 0) {
    pwin_send(log, PCTL_EM_SETSEL, 0, t.pending_cut);
    const int32_t empty = pctl_text_param("");
    pwin_send(log, PCTL_EM_REPLACESEL, 0, empty);
    pctl_release_param(empty);
  }
  // The caret stays at the end between catch-ups: each message that moves
  // it draws the control again, so it is moved only when it is elsewhere.
  // Putting the text in scrolls the caret into view.
  const int32_t end = t.shown_chars - t.pending_cut;
  const auto selection = static_cast<uint32_t>(pwin_send(log, PCTL_EM_GETSEL, 0, 0));
  if ((selection & 0xFFFF) != static_cast<uint32_t>(end & 0xFFFF) || (selection >> 16) != static_cast<uint32_t>(end & 0xFFFF)) {
    pwin_send(log, PCTL_EM_SETSEL, static_cast<uint32_t>(end), end);
  }
  const int32_t param = pctl_text_param(t.pending.c_str());
  pwin_send(log, PCTL_EM_REPLACESEL, 0, param);
  pctl_release_param(param);
  t.shown_chars = end + static_cast<int32_t>(t.pending.size());
  t.pending_cut = 0;
  t.pending.clear();
  pwin_send(log, MSG_SETREDRAW, 1, 0);
}

void dlgtrwin_button(int32_t control, int32_t image, int32_t enabled, void*) {
  dlgtrwin_set_image(control, image);
  if (control < 0 || control > DLGTRACE_RESET) return;
  const int32_t state = enabled ? 1 : 2;  // 0: not set yet
  if (g_dlgtrwin.enabled[control] == state) return;
  g_dlgtrwin.enabled[control] = state;
  dlg_enable_item(g_dlgtrwin.window, control, enabled);
}

void dlgtrwin_show(int32_t shown, void*) {
  const WindowId w = g_dlgtrwin.window;
  if (!w || (pwin_is_visible(w) != 0) == (shown != 0)) return;
  pwin_show(w, shown != 0);
}

int32_t dlgtrwin_blocked(void*) {
  if (dlg_is_blocking_dialog_open()) return 1;
  const WindowId front = wnd_get_front_window();
  return front && wnd_get_kind(front) == kDlgtrwinProgressKind ? 1 : 0;
}

// The icon the field shows: the start icon, else the start flag's icon,
// else the root's first child.
NodeId dlgtrwin_current_icon() {
  const NodeId start = debugger_start_icon();
  if (start && ndworld_node_index(start) != NODE_ROOT) return start;
  const int32_t flag = mark_get_marker_icon(MARK_START_FLAG);
  if (flag > 0) return static_cast<NodeId>(flag);
  if (!ndworld_is_open(kDlgtrwinPieceWorld)) return 0;
  return node_get_first_child(ndworld_node(kDlgtrwinPieceWorld, NODE_ROOT));
}

// The field shows the current icon's picture, as the maps draw it, and its
// title beside it; once the piece has ended, a short line down to the end
// symbol. It is drawn again when the icon, its title or the end changes.
void dlgtrwin_show_current() {
  const bool ended = exkernel_is_at_end();
  const NodeId icon = ended ? 0 : dlgtrwin_current_icon();
  std::string text;
  if (ended) {
    text = "End";
  } else if (icon) {
    char title[kDlgtrwinTitleSize] = "";
    node_get_title(icon, title, sizeof title);
    text = title;
  }
  DlgtrwinState& t = g_dlgtrwin;
  if (text == t.current && icon == t.current_icon && ended == t.ended) return;
  t.current_icon = icon;
  t.ended = ended;
  if (text != t.current) {
    t.current = text;
    dlg_set_item_text(t.window, DLGTRACE_CURRENT, text.c_str());
  }
  pctl_repaint(pwin_get_item(t.window, DLGTRACE_CURRENT));
}

void dlgtrwin_draw_current(const DialogDrawItem& item) {
  const DlgtrwinState& t = g_dlgtrwin;
  const GdiId dc = item.dc;
  const PRect r = item.rect;
  pctl_fill(dc, r, ppal_get_sys_color(kDlgtrwinSysWindow));
  pctl_frame(dc, r, kDlgtrwinFieldFrame, kDlgtrwinFieldFrame);
  const int32_t middle = (r.top + r.bottom) / 2;
  int32_t x = r.left + kDlgtrwinFieldGap;
  if (t.ended) {
    const GdiId pen = ppen_create(PPEN_SOLID, 1, ppal_get_sys_color(kDlgtrwinSysWindowText));
    const GdiId old_pen = pdc_select_pen(dc, pen);
    const int32_t symbol = SYMDIM_FIRST + kDlgtrwinEndSymbol;
    int32_t hx = 0, hy = 0, w = 0, h = 0;
    symdim_hot_spot(symbol, &hx, &hy);
    sym_get_bitmap_size(dc, symbol, &w, &h);
    const int32_t at = x + hx, end_top = middle - h / 2 + hy;
    pshape_move_to(dc, at, r.top + 1, nullptr);
    pshape_line_to(dc, at, end_top);
    symdim_draw_symbol(dc, symbol, at, end_top);
    pdc_select_pen(dc, old_pen);
    pgdi_delete_object(pen);
    return;
  }
  if (!t.current_icon) return;
  const int32_t glyph = SYMDIM_FIRST + maputil_get_icon_glyph(t.current_icon);
  int32_t hx = 0, hy = 0, w = 0, h = 0;
  symdim_hot_spot(glyph, &hx, &hy);
  sym_get_bitmap_size(dc, glyph, &w, &h);
  maputil_draw_glyph_centred(dc, t.current_icon, 0, x + hx, middle, 0);
  x += w + kDlgtrwinFieldGap;
  const int32_t font = ndlib_get_link(t.current_icon) > 0 ? kDlgtrwinLinkedTitleFont : kDlgtrwinTitleFont;
  const GdiId old_font = fontstk_select(dc, font);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, ppal_get_sys_color(kDlgtrwinSysWindowText));
  maputil_draw_text_cut(dc, t.current.c_str(), -1, x, middle - fontstk_height(font) / 2, r.right - kDlgtrwinFieldGap - x);
  if (old_font) ptext_select_font(dc, old_font);
}

// When an icon is done the buttons follow at once; the current-icon field,
// like the log, is drawn again when the loop turns to its messages.
void dlgtrwin_refresh(int32_t whole) {
  if (!g_dlgtrwin.window) return;
  dlgtrace_update_buttons();
  if (!whole) {
    debugger_request_refresh(1);
    return;
  }
  dlgtrwin_flush_log();
  dlgtrace_update_visibility();
  dlgtrwin_show_current();
}

// The log fills the window below the frame around the current icon.
void dlgtrwin_place_log(WindowId w) {
  PRect client{}, frame{};
  pwin_get_client_rect(w, &client);
  dlg_get_item_rect(w, DLGTRACE_FRAME, &frame);
  dlg_set_item_rect(w, DLGTRACE_FRAME, PRect{0, frame.top, client.right, frame.bottom});
  dlg_set_item_rect(w, DLGTRACE_CURRENT,
                    PRect{kDlgtrwinFieldInset, frame.top + kDlgtrwinFieldInset, client.right - kDlgtrwinFieldInset,
                          frame.bottom - kDlgtrwinFieldInset});
  dlg_set_item_rect(w, DLGTRACE_LOG, PRect{0, frame.bottom, client.right, std::max(client.bottom, frame.bottom)});
}

void dlgtrwin_lay_out(WindowId w) {
  PRect first{};
  dlg_get_item_rect(w, DLGTRACE_STEP_OVER, &first);
  const int32_t width = first.right - first.left, height = first.bottom - first.top;
  int32_t x = 0;
  for (int32_t control : kDlgtrwinButtons) {
    dlg_set_item_rect(w, control, PRect{x, 0, x + width, height});
    x += width - 1;
  }
  PRect frame{}, field{};
  dlg_get_item_rect(w, DLGTRACE_FRAME, &frame);
  dlg_get_item_rect(w, DLGTRACE_CURRENT, &field);
  const int32_t field_height = field.bottom - field.top;
  dlg_set_item_rect(w, DLGTRACE_FRAME, PRect{0, height, frame.right, height + field_height + 2 * kDlgtrwinFieldInset});
  dlgtrwin_place_log(w);
}

void dlgtrwin_loaded(WindowId w) {
  g_dlgtrwin = DlgtrwinState{};
  g_dlgtrwin.window = w;
  dlgtrwin_lay_out(w);
  dlg_set_read_only(w, DLGTRACE_LOG, 1);
  pwin_send(pwin_get_item(w, DLGTRACE_LOG), PCTL_EM_LIMITTEXT, 0, 0);
  dlg_set_item_text(w, DLGTRACE_LOG, dlgtrace_log().c_str());
  g_dlgtrwin.shown_chars = static_cast<int32_t>(dlgtrace_log().size());
  const DlgtraceWindow window{dlgtrwin_log, dlgtrwin_button, dlgtrwin_show, dlgtrwin_blocked, nullptr};
  dlgtrace_attach(&window);
  debugger_set_refresh(dlgtrwin_refresh);
  debugger_reset();
  if (exkernel_is_at_end()) debugger_restart(1);
  dlgtrwin_set_image(DLGTRACE_TRACE, debugger_trace_on() ? DLGTRACE_IMAGE_TRACE_ON : DLGTRACE_IMAGE_TRACE_OFF);
  const NodeId shown = exkernel_shown_icon();
  if (shown && ndworld_node_index(shown) != NODE_ROOT) debugger_set_start_icon(shown);
  dlgtrace_update_buttons();
  dlgtrwin_show_current();
}

void dlgtrwin_closed() {
  if (!g_dlgtrwin.window) return;
  dlgtrace_attach(nullptr);
  debugger_set_refresh(nullptr);
  g_dlgtrwin = DlgtrwinState{};
}

void dlgtrwin_clicked(int32_t control) {
  switch (control) {
    case DLGTRACE_STEP_OVER: debugger_step(DEBUGGER_STEP_OVER); break;
    case DLGTRACE_STEP_INTO: debugger_step(DEBUGGER_STEP_INTO); break;
    case DLGTRACE_PAUSE:
      dlgtrwin_set_image(DLGTRACE_PAUSE, g_dlgtrwin.images[DLGTRACE_PAUSE] == DLGTRACE_IMAGE_PAUSE
                                             ? DLGTRACE_IMAGE_PROCEED
                                             : DLGTRACE_IMAGE_PAUSE);
      engine_hooks.cmd_do_command(CMD_PROCEED_OR_PAUSE);
      break;
    case DLGTRACE_TRACE:
      debugger_set_trace(debugger_trace_on() ? 0 : 1);
      dlgtrwin_set_image(DLGTRACE_TRACE, debugger_trace_on() ? DLGTRACE_IMAGE_TRACE_ON : DLGTRACE_IMAGE_TRACE_OFF);
      break;
    case DLGTRACE_RESET:
      debugger_restart(1);
      ex_set_running(0);
      dlgtrace_add_separator();
      break;
    default: return;
  }
  if (g_dlgtrwin.window) dlgtrace_update_buttons();
}

}  // namespace

void dlgtrwin_register() { dlg_set_handler(DLGTRWIN_ID, dlgtrwin_proc); }

WindowId dlgtrwin_window() { return g_dlgtrwin.window; }

int32_t dlgtrwin_button_image(int32_t control) {
  if (!g_dlgtrwin.window || control < 0 || control > DLGTRACE_RESET) return 0;
  return g_dlgtrwin.images[control];
}

const char* dlgtrwin_current_text() { return g_dlgtrwin.current.c_str(); }

int32_t dlgtrwin_proc(int32_t message, DialogMessage* block) {
  if (!block) return 0;
  switch (message) {
    case DLG_MSG_KIND: return DLG_KIND_INDEPENDENT;
    case DLG_MSG_LOADED:
      dlgtrwin_loaded(block->dialog);
      return 1;
    case DLG_MSG_NOTIFY:
      if (block->code == DLG_CODE_DRAW && block->control == DLGTRACE_CURRENT && block->dialog == g_dlgtrwin.window) {
        if (const auto* item = static_cast<const DialogDrawItem*>(block->pointer)) dlgtrwin_draw_current(*item);
        return 1;
      }
      if (block->code == DLG_CODE_CLICKED) {
        dlgtrwin_clicked(block->control);
        return 1;
      }
      break;
    case DLG_MSG_RESIZED:
      if (block->dialog == g_dlgtrwin.window) dlgtrwin_place_log(block->dialog);
      break;
    case DLG_MSG_MIN_TRACK:
      if (auto* least = static_cast<PPoint*>(block->pointer)) least->x = std::max(least->x, DLGTRWIN_MIN_WIDTH);
      break;
    case DLG_MSG_DISCARD: dlgtrwin_closed(); break;
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}
