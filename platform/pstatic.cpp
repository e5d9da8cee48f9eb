// The "static" control: a text label (left, centred or right, word-wrapped
// or one line, '&' mnemonics), a system icon, or a filled rectangle or a
// frame in the window frame, shadow or window colour, or what its parent
// draws for it (owner-drawn). A static never takes the focus or a click; a
// hidden one still carries its text for the code that reads it
// (MSG_GETTEXT, MSG_GETTEXTLENGTH).
#include "platform/pstatic.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pshape.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// The side of a system icon.
constexpr int32_t kPstaticIconSize = 32;

// The system icons, drawn in a 32-pixel square: a white cross on a red disc
// (stop), a question mark or an "i" on a white disc (question,
// information), an exclamation mark on a yellow triangle.
void pstatic_draw_icon(GdiId dc, int32_t icon) {
  const char* mark = nullptr;
  ColorRef mark_color = pgdi_rgb(0, 0, 0);
  GdiId pen = ppen_create(PPEN_SOLID, 1, pgdi_rgb(0, 0, 0));
  GdiId old_pen = pdc_select_pen(dc, pen);
  GdiId brush = 0;
  switch (icon) {
    case PWIN_ICON_HAND:
      brush = pbrush_create_solid(pgdi_rgb(0xFF, 0, 0));
      break;
    case PWIN_ICON_QUESTION:
      brush = pbrush_create_solid(pgdi_rgb(0xFF, 0xFF, 0xFF));
      mark = "?";
      mark_color = pgdi_rgb(0, 0, 0xFF);
      break;
    case PWIN_ICON_EXCLAMATION:
      brush = pbrush_create_solid(pgdi_rgb(0xFF, 0xFF, 0));
      mark = "!";
      break;
    case PWIN_ICON_ASTERISK:
      brush = pbrush_create_solid(pgdi_rgb(0xFF, 0xFF, 0xFF));
      mark = "i";
      mark_color = pgdi_rgb(0, 0, 0xFF);
      break;
    default:
      break;
  }
  if (brush != 0) {
    GdiId old_brush = pdc_select_brush(dc, brush);
    if (icon == PWIN_ICON_EXCLAMATION) {
      const PPoint triangle[] = {{16, 1}, {30, 29}, {2, 29}};
      pshape_polygon(dc, triangle, 3);
    } else {
      pshape_ellipse(dc, 1, 1, kPstaticIconSize - 1, kPstaticIconSize - 1);
    }
    pdc_select_brush(dc, old_brush);
    pgdi_delete_object(brush);
  }
  if (icon == PWIN_ICON_HAND) {
    GdiId white = ppen_create(PPEN_SOLID, 3, pgdi_rgb(0xFF, 0xFF, 0xFF));
    pdc_select_pen(dc, white);
    pshape_move_to(dc, 10, 10, nullptr);
    pshape_line_to(dc, 22, 22);
    pshape_move_to(dc, 22, 10, nullptr);
    pshape_line_to(dc, 10, 22);
    pdc_select_pen(dc, pen);
    pgdi_delete_object(white);
  }
  pdc_select_pen(dc, old_pen);
  pgdi_delete_object(pen);
  if (!mark) return;
  PgdiFont description{};
  description.height = -20;
  description.weight = 700;
  std::strncpy(description.face, "Arial", sizeof description.face - 1);
  GdiId font = ptext_create_font(description);
  GdiId old_font = ptext_select_font(dc, font);
  int32_t w = 0;
  int32_t h = 0;
  ptext_get_extent(dc, mark, 1, &w, &h);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, mark_color);
  int32_t y = icon == PWIN_ICON_EXCLAMATION ? 28 - h : (kPstaticIconSize - h) / 2;
  ptext_out(dc, (kPstaticIconSize - w) / 2, y, mark, 1);
  ptext_select_font(dc, old_font);
  pgdi_delete_object(font);
}

// The rectangle and frame kinds: filled, or a one-pixel frame; a frame is
// transparent (pwin_set_transparent), so what it surrounds shows through.
void pstatic_paint_shape(GdiId dc, const PRect& client, uint32_t kind) {
  int32_t element = PCTL_COLOR_WINDOW_FRAME;
  if (kind == PCTL_SS_GRAYRECT || kind == PCTL_SS_GRAYFRAME) element = PCTL_COLOR_SHADOW;
  if (kind == PCTL_SS_WHITERECT || kind == PCTL_SS_WHITEFRAME) element = PCTL_COLOR_WINDOW;
  const ColorRef color = ppal_get_sys_color(element);
  if (kind <= PCTL_SS_WHITERECT) {
    pctl_fill(dc, client, color);
    return;
  }
  pctl_frame(dc, client, color, color);
}

// Text: word-wrapped lines placed by the alignment; SS_LEFTNOWORDWRAP
// breaks only at line breaks, SS_SIMPLE draws the first line alone; what
// passes the right or bottom edge is cut. '&' marks the mnemonic unless
// SS_NOPREFIX.
void pstatic_paint_text(WindowId window, GdiId dc, const PRect& client, uint32_t style) {
  const uint32_t kind = style & PCTL_SS_TYPEMASK;
  pctl_fill(dc, client, ppal_get_sys_color(PCTL_COLOR_FACE));
  GdiId font = pctl_font(window);
  PctlMeasure m(font);
  ptext_select_font(dc, font);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  ColorRef color = ppal_get_sys_color(pwin_is_enabled(window) ? PCTL_COLOR_WINDOW_TEXT : PCTL_COLOR_GRAY_TEXT);
  const std::string raw = pwin_get_text(window);
  PctlLabel label = (style & PCTL_SS_NOPREFIX) != 0 ? PctlLabel{raw, -1} : pctl_label(raw);
  const bool wraps = kind != PCTL_SS_LEFTNOWORDWRAP && kind != PCTL_SS_SIMPLE;
  std::vector<PctlLine> lines = pctl_wrap(m, label.text, wraps ? client.right : INT32_MAX);
  if (kind == PCTL_SS_SIMPLE) lines.resize(1);
  int32_t y = 0;
  for (const PctlLine& line : lines) {
    int32_t w = m.width(label.text, line.start, line.count);
    int32_t x = 0;
    if (kind == PCTL_SS_CENTER) x = (client.right - w) / 2;
    if (kind == PCTL_SS_RIGHT) x = client.right - w;
    pctl_draw_label_part(dc, m, label, line.start, line.count, x, y, color);
    y += m.height();
    if (y >= client.bottom) break;
  }
}

// The owner-drawn static asks its parent to draw the whole of it.
void pstatic_owner_draw(WindowId window, GdiId dc, const PRect& client) {
  const WindowId parent = pwin_get_parent(window);
  if (parent == 0) return;
  PCtlDrawItem item{};
  item.control_type = PCTL_ODT_STATIC;
  item.control_id = pwin_get_id(window);
  item.action = PCTL_ODA_DRAWENTIRE;
  item.state = pwin_is_enabled(window) ? 0 : PCTL_ODS_DISABLED;
  item.window = window;
  item.dc = dc;
  item.rect = client;
  const int32_t param = pctl_draw_item_param(&item);
  pwin_send(parent, MSG_DRAWITEM, static_cast<uint32_t>(item.control_id), param);
  pctl_release_param(param);
}

void pstatic_paint(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  const uint32_t style = pwin_get_style(window);
  const uint32_t kind = style & PCTL_SS_TYPEMASK;
  if (kind == PCTL_SS_ICON) {
    pctl_fill(dc, client, ppal_get_sys_color(PCTL_COLOR_FACE));
    pstatic_draw_icon(dc, pwin_get_icon(window));
  } else if (kind >= PCTL_SS_BLACKRECT && kind <= PCTL_SS_WHITEFRAME) {
    pstatic_paint_shape(dc, client, kind);
  } else if (kind == PCTL_SS_OWNERDRAW) {
    pstatic_owner_draw(window, dc, client);
  } else {
    pstatic_paint_text(window, dc, client, style);
  }
  ppaint_end(window, paint);
}

}  // namespace

int32_t pstatic_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_CREATE) {
    const uint32_t kind = pwin_get_style(window) & PCTL_SS_TYPEMASK;
    pwin_set_transparent(window, kind >= PCTL_SS_BLACKFRAME && kind <= PCTL_SS_WHITEFRAME);
  }
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) return answer;
  switch (message) {
    case MSG_PAINT:
      pstatic_paint(window);
      return 0;
    case MSG_GETDLGCODE:
      return static_cast<int32_t>(PCTL_DLGC_STATIC);
    case PCTL_STM_SETICON: {
      const int32_t old = pwin_get_icon(window);
      pwin_set_icon(window, static_cast<int32_t>(wparam));
      pctl_repaint(window);
      return old;
    }
    case PCTL_STM_GETICON:
      return pwin_get_icon(window);
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

