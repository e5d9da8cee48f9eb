// The colour dialogs and the palette grid painting.
#include "dialogs/dlgcolor.h"

#include <algorithm>
#include <cstring>

#include "core/ndgroup.h"
#include "desk/wnd.h"
#include "dialogs/cusbit.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgstyle.h"
#include "engine/extextq.h"
#include "graphics/color.h"
#include "graphics/dispupd.h"
#include "graphics/pal.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pshape.h"

namespace {

// Lets the author choose colours from a grid of palette entries, in dialogs for the background,
// the key colour, a modal pick and a text field's colours. Each handler treats its own messages
// first and passes most others to dlgcolor_base_handler, which measures the controls, repaints the
// preview and ends in the framework's default. Sizes are taken at the placing message and must be
// there before loading paints anything. The dialogs share the one g_dlgcolor record, so what one
// leaves there the next one overwrites. Selection lives in the grid control, whose cells count
// from 1 while palette entries count from 0.
constexpr ColorRef kDlgcolorWhite = 0xFFFFFF;
constexpr ColorRef kDlgcolorBlack = 0;
constexpr uint16_t kDlgcolorBackgroundProp = 26;
constexpr uint16_t kDlgcolorKeyProp = 31;
constexpr int16_t kDlgcolorFileSetupKind = 133;
constexpr int32_t kDlgcolorFileSetupBackground = 21;
constexpr int32_t kDlgcolorFileSetupKey = 22;
constexpr int32_t kDlgcolorStylesCaption = 100;
// Grid notices carry this area number in the block's control field, not the id of the grid
// control.
constexpr int32_t kDlgcolorGridArea = 3;

// One set of dialog state for the program.
struct DlgcolorState {
  int32_t changed = 0;         // the background dialog changed something
  ColorRef start = 0;          // the background dialog's starting colour
  ColorRef text = 0;           // the field dialog's shown text colour T
  ColorRef back = 0;           // and background colour K
  // The field's colours when the dialog opened; they are put back unless it closes with OK.
  ColorRef start_text = 0;
  ColorRef start_back = 0;
  // The swatch area that picks in the grid apply to.
  int32_t part = DLGCOLOR_PART_TEXT;
  PPoint text_size{};          // swatch 102
  PPoint back_size{};          // swatch 101
  PPoint preview_size{};       // control 4
  ColorRef picked = kDlgcolorWhite;  // what the modal picker handed back
};
DlgcolorState g_dlgcolor;

int32_t dlgcolor_send(WindowId dialog, int32_t id, uint32_t message, uint32_t wparam, int32_t lparam) {
  return dlg_send_custom(dialog, id, message, wparam, lparam);
}

// A control that is missing gives 0 by 0, and dlgcolor_new_bitmap makes nothing of that size. So
// one handler can measure swatches that only some dialogs have.
PPoint dlgcolor_item_size(WindowId dialog, int32_t id) {
  PRect r{};
  if (!dlg_get_item_client_rect(dialog, id, &r)) return {};
  return {r.right - r.left, r.bottom - r.top};
}

void dlgcolor_fill(GdiId dc, const PRect& rect, ColorRef colour) {
  const GdiId brush = pbrush_create_solid(colour);
  if (!brush) return;
  pblt_fill_rect(dc, rect, brush);
  pgdi_delete_object(brush);
}

// A 1-pixel frame of the colour inside the rectangle, width pixels wide.
void dlgcolor_frame(GdiId dc, const PRect& r, ColorRef colour, int32_t width) {
  // Each pass draws a ring one pixel further in: width 2 on a 10 by 10 square draws 0 to 10 and
  // then 1 to 9. It stops early when the ring has no area left.
  for (int32_t i = 0; i < width; ++i) {
    const int32_t l = r.left + i, t = r.top + i, rr = r.right - i, b = r.bottom - i;
    if (rr <= l || b <= t) return;
    dlgcolor_fill(dc, {l, t, rr, t + 1}, colour);
    dlgcolor_fill(dc, {l, b - 1, rr, b}, colour);
    dlgcolor_fill(dc, {l, t, l + 1, b}, colour);
    dlgcolor_fill(dc, {rr - 1, t, rr, b}, colour);
  }
}

// Runs paint over a memory context holding the bitmap.
template <typename Paint>
void dlgcolor_paint_bitmap(GdiId bitmap, Paint paint) {
  const GdiId dc = pdc_create_memory(pdc_get_screen());
  if (!dc) return;
  const GdiId old = pdc_select_bitmap(dc, bitmap);
  paint(dc);
  // The bitmap must leave the context before the context is deleted, so that it can be used
  // elsewhere afterwards.
  pdc_select_bitmap(dc, old);
  pdc_delete(dc);
}

GdiId dlgcolor_new_bitmap(PPoint size) {
  if (size.x <= 0 || size.y <= 0) return 0;
  return pbmp_create_compatible(pdc_get_screen(), size.x, size.y);
}

// Gives the control a new bitmap of its size (the control deletes the
// one it had); 0 when none could be made.
GdiId dlgcolor_give_bitmap(WindowId dialog, int32_t id, PPoint size) {
  const GdiId bitmap = dlgcolor_new_bitmap(size);
  if (!bitmap) return 0;
  // Until the control takes the bitmap it belongs to this function, so it is deleted here when
  // there is no such control. After the send the handle is for painting only, and callers must not
  // delete it.
  if (!pwin_is_window(pwin_get_item(dialog, id))) {
    pgdi_delete_object(bitmap);
    return 0;
  }
  dlgcolor_send(dialog, id, CUSBIT_SET_BITMAP, bitmap, 0);
  return bitmap;
}

ColorRef dlgcolor_entry(int32_t index) { return pal_get_entry_color(color_get_palette(), index); }

// The nearest palette entry's colour, or -1 as the index when none.
int32_t dlgcolor_nearest(ColorRef colour) {
  const GdiId palette = color_get_palette();
  const int32_t cells = dlgcolor_cells_per_side();
  const int32_t index = ppal_nearest_index(palette, colour);
  // An entry the grid does not show counts as none: with 4 cells a side, index 16 and above give
  // -1.
  return index >= 0 && index < cells * cells ? index : -1;
}

void dlgcolor_paint_grid(GdiId bitmap, int32_t cells, int32_t pitch) {
  // The 4 extra pixels hold the frame and the white margin. With pitch 10 and 16 cells the side is
  // 164; the first cell starts at 3 and the last covers 153 to 162, just inside the frame. Cells
  // are pitch - 1 wide, which leaves a white line between them.
  const int32_t side = pitch * cells + 4;
  dlgcolor_paint_bitmap(bitmap, [&](GdiId dc) {
    dlgcolor_fill(dc, {0, 0, side, side}, kDlgcolorWhite);
    dlgcolor_frame(dc, {0, 0, side, side}, kDlgcolorBlack, 1);
  });
  dlgcolor_draw_palette_grid(bitmap, cells, DlgcolorGrid{3, 3, pitch - 1, pitch, 0});
}

// Sizes the grid control to its cells, paints its bitmap and gives it its
// grid area (once).
void dlgcolor_setup_grid(WindowId dialog) {
  const int32_t cells = dlgcolor_cells_per_side();
  const PPoint size = dlgcolor_item_size(dialog, DLGCOLOR_GRID);
  // The pitch is the largest whole number that fits: 165 by 170 with 16 cells gives (165 - 4) / 16
  // = 10.
  const int32_t pitch = (std::min(size.x, size.y) - 4) / cells;
  if (pitch <= 0) return;
  const int32_t side = pitch * cells + 4;
  PRect r{};
  if (!dlg_get_item_rect(dialog, DLGCOLOR_GRID, &r)) return;
  // The control shrinks to exactly its cells. Running this again then finds the same pitch, since
  // (164 - 4) / 16 is still 10, and the grid does not creep smaller.
  dlg_set_item_rect(dialog, DLGCOLOR_GRID, {r.left, r.top, r.left + side, r.top + side});
  // Below 4 bits a pixel the control is sized but gets neither bitmap nor grid area.
  if (pal_get_color_depth() < 4) return;
  // Must be asked before the new bitmap is set. The grid area is added only the first time, so
  // later calls, as on a palette change, just repaint.
  const bool first = dlgcolor_send(dialog, DLGCOLOR_GRID, CUSBIT_GET_IMAGE, 0, 0) == 1;
  const GdiId bitmap = dlgcolor_new_bitmap({side, side});
  if (!bitmap) return;
  dlgcolor_paint_grid(bitmap, cells, pitch);
  dlgcolor_send(dialog, DLGCOLOR_GRID, CUSBIT_SET_BITMAP, bitmap, 0);
  if (!first) return;
  CusbitGeometry geometry{{1, 1, side - 1, side - 1, pitch - 2, pitch - 2, 2, 0, 0}};
  // The geometry is turned into a message parameter that has to be released once the control has
  // handled the message.
  const int32_t param = cusbit_geometry_param(&geometry);
  dlgcolor_send(dialog, DLGCOLOR_GRID, CUSBIT_ADD_GRID, static_cast<uint32_t>(kDlgcolorGridArea), param);
  cusbit_release_geometry_param(param);
}

// Selects the grid cell of the colour's nearest entry (none: no cell).
void dlgcolor_select_cell(WindowId dialog, const ColorRef* colour) {
  const int32_t index = colour ? dlgcolor_nearest(*colour) : -1;
  // Adding 1 turns an entry into a cell number and -1 into 0, which stands for no cell: entry 5
  // selects cell 6.
  dlgcolor_send(dialog, DLGCOLOR_GRID, CUSBIT_SELECT, static_cast<uint32_t>(kDlgcolorGridArea), index + 1);
}

// The preview swatch: the colour inside a black frame, white for none.
void dlgcolor_paint_preview(WindowId dialog, const ColorRef* colour) {
  const GdiId bitmap = dlgcolor_give_bitmap(dialog, DLGCOLOR_PREVIEW, g_dlgcolor.preview_size);
  if (!bitmap) return;
  ColorRef shown = kDlgcolorWhite;
  if (colour) {
    const int32_t index = dlgcolor_nearest(*colour);
    // Shows the entry's colour so that the preview matches the selected cell; the exact colour is
    // used only when no shown entry is near it.
    shown = index >= 0 ? dlgcolor_entry(index) : *colour;
  }
  const PPoint size = g_dlgcolor.preview_size;
  dlgcolor_paint_bitmap(bitmap, [&](GdiId dc) {
    dlgcolor_fill(dc, {0, 0, size.x, size.y}, shown);
    dlgcolor_frame(dc, {0, 0, size.x, size.y}, kDlgcolorBlack, 1);
  });
}

// Shows a colour (null: none) in a single-colour dialog.
void dlgcolor_show(WindowId dialog, const ColorRef* colour) {
  // The grid goes first, because a cell can be selected only once the grid area exists.
  dlgcolor_setup_grid(dialog);
  dlgcolor_select_cell(dialog, colour);
  dlgcolor_paint_preview(dialog, colour);
}

// Writes four bytes, lowest first: 0x00FF8040 becomes 40 80 FF 00. A context of 0 means there is
// no icon to store on, and nothing happens.
void dlgcolor_store(int32_t context, uint16_t tag, ColorRef colour) {
  if (!context) return;
  uint8_t bytes[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16),
                      static_cast<uint8_t>(colour >> 24)};
  ndgroup_set_prop(static_cast<NodeId>(context), tag, bytes, sizeof bytes);
}

void dlgcolor_repaint_file_setup(int32_t item) {
  if (const WindowId setup = wnd_find_kind(kDlgcolorFileSetupKind)) dlg_invalidate_item(setup, item, 1);
}

// ---- the field dialog's swatches ----

PRect dlgcolor_front_square(PPoint s) { return {s.x / 16, s.y / 16, s.x - s.x / 4, s.y - s.y / 4}; }
// Overlaps the front square: in a swatch of 32 by 32 the front covers 2 to 24 and this one 8 to
// 30. The painting order therefore decides which is on top.
PRect dlgcolor_back_square(PPoint s) { return {s.x / 4, s.y / 4, s.x - s.x / 16, s.y - s.y / 16}; }
// As large as the front square but centred: for 32 by 32 the side is 22 and the square runs from 5
// to 27.
PRect dlgcolor_text_square(PPoint s) {
  const PRect front = dlgcolor_front_square(s);
  const int32_t w = front.right - front.left, h = front.bottom - front.top;
  const int32_t left = (s.x - w) / 2, top = (s.y - h) / 2;
  return {left, top, left + w, top + h};
}

void dlgcolor_add_plain(WindowId dialog, int32_t id, int32_t area, const PRect& r) {
  // Copied because the parameter is made from a rectangle that is not const; it is released after
  // the send.
  PRect copy = r;
  const int32_t param = pctl_rect_param(&copy);
  dlgcolor_send(dialog, id, CUSBIT_ADD_AREA, static_cast<uint32_t>(area), param);
  pctl_release_param(param);
}

// An area: plain fill, or highlighted as the current part.
void dlgcolor_paint_area(GdiId dc, const PRect& r, ColorRef colour, bool current) {
  const ColorRef window = ppal_get_sys_color(PCTL_COLOR_WINDOW);
  // The mask keeps the result a plain 24-bit colour: a white window colour gives black frames.
  const ColorRef inverse = ~window & 0xFFFFFF;
  if (current) {
    dlgcolor_fill(dc, r, window);
    // The current part has a frame of 2 pixels, then 1 pixel of window colour, then the colour
    // itself, which is why the fill starts 3 pixels in.
    dlgcolor_fill(dc, {r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}, colour);
    dlgcolor_frame(dc, r, inverse, 2);
  } else {
    dlgcolor_fill(dc, r, colour);
    dlgcolor_frame(dc, r, inverse, 1);
  }
}

void dlgcolor_paint_swatches(WindowId dialog) {
  const ColorRef window = ppal_get_sys_color(PCTL_COLOR_WINDOW);
  const PPoint ts = g_dlgcolor.text_size, bs = g_dlgcolor.back_size;
  // Each repaint hands over a fresh bitmap; when none could be made, that swatch is left as it
  // was.
  if (const GdiId text = dlgcolor_give_bitmap(dialog, DLGCOLOR_TEXT_SWATCH, ts)) {
    dlgcolor_paint_bitmap(text, [&](GdiId dc) {
      dlgcolor_fill(dc, {0, 0, ts.x, ts.y}, window);
      dlgcolor_paint_area(dc, dlgcolor_text_square(ts), g_dlgcolor.text, g_dlgcolor.part == DLGCOLOR_PART_TEXT);
    });
  }
  if (const GdiId back = dlgcolor_give_bitmap(dialog, DLGCOLOR_BACK_SWATCH, bs)) {
    dlgcolor_paint_bitmap(back, [&](GdiId dc) {
      dlgcolor_fill(dc, {0, 0, bs.x, bs.y}, window);
      // The back square is painted before the front one, so that the front covers the corner they
      // share.
      dlgcolor_paint_area(dc, dlgcolor_back_square(bs), g_dlgcolor.back, g_dlgcolor.part == DLGCOLOR_PART_BACK);
      // The field has no front colour: its square stays white.
      dlgcolor_paint_area(dc, dlgcolor_front_square(bs), kDlgcolorWhite, g_dlgcolor.part == DLGCOLOR_PART_FRONT);
    });
  }
}

// Select: the grid cell of the colour, the swatches repainted and the
// current part's area made current in both swatches.
void dlgcolor_select_field(WindowId dialog, ColorRef colour) {
  dlgcolor_select_cell(dialog, &colour);
  dlgcolor_paint_swatches(dialog);
  // The same part number goes to both swatches although each area was added to only one of them.
  const auto part = static_cast<uint32_t>(g_dlgcolor.part);
  dlgcolor_send(dialog, DLGCOLOR_TEXT_SWATCH, CUSBIT_SELECT, part, 0);
  dlgcolor_send(dialog, DLGCOLOR_BACK_SWATCH, CUSBIT_SELECT, part, 0);
}

// The front part has no colour of its own, so it falls to the text colour here.
ColorRef dlgcolor_current_part_colour() {
  return g_dlgcolor.part == DLGCOLOR_PART_BACK ? g_dlgcolor.back : g_dlgcolor.text;
}

}  // namespace

void dlgcolor_draw_palette_grid(GdiId bitmap, int32_t cells, const DlgcolorGrid& grid) {
  if (!bitmap || cells <= 0) return;
  const ColorRef key = color_get_key_color();
  dlgcolor_paint_bitmap(bitmap, [&](GdiId dc) {
    for (int32_t r = 0; r < cells; ++r) {
      for (int32_t c = 0; c < cells; ++c) {
        // Entries run row by row: with 16 cells a side, row 2 and column 3 show entry 35. The
        // palette must hold cells times cells entries.
        const ColorRef colour = dlgcolor_entry(r * cells + c);
        const PRect cell{grid.left + c * grid.pitch, grid.top + r * grid.pitch, grid.left + c * grid.pitch + grid.cell,
                         grid.top + r * grid.pitch + grid.cell};
        dlgcolor_fill(dc, cell, colour);
        // Compares colours, not indices, so when several entries equal the key colour each of them
        // is marked.
        if (colour != key) continue;
        const int32_t w = cell.right - cell.left, h = cell.bottom - cell.top;
        if (grid.quarters) {
          // Inverts the top left and bottom right quarters. The second one takes the odd pixel: a
          // cell 9 wide is split into 4 and 5.
          pblt_patblt(dc, cell.left, cell.top, w / 2, h / 2, PBLT_DSTINVERT);
          pblt_patblt(dc, cell.left + w / 2, cell.top + h / 2, w - w / 2, h - h / 2, PBLT_DSTINVERT);
          continue;
        }
        // The arc goes in the cell's own colour between two inversions, so
        // that it shows in the inverse colour on the cell.
        pblt_patblt(dc, cell.left, cell.top, w, h, PBLT_DSTINVERT);
        const GdiId pen = ppen_create(PPEN_SOLID, 1, colour);
        // If no pen could be made, the arc is drawn with the one already in the context.
        const GdiId old_pen = pen ? pdc_select_pen(dc, pen) : 0;
        // The arc's end points lie on the right edge at one third and two thirds of the height: 3
        // and 6 pixels down in a cell 9 high.
        pshape_arc(dc, cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1, cell.right, cell.top + h / 3, cell.right,
                   cell.top + 2 * h / 3);
        if (pen) {
          // The old pen goes back before the new one is deleted, since a selected object must not
          // be deleted.
          pdc_select_pen(dc, old_pen);
          pgdi_delete_object(pen);
        }
        // The second inversion returns the cell to its own colour and turns the arc into the
        // inverse one.
        pblt_patblt(dc, cell.left, cell.top, w, h, PBLT_DSTINVERT);
      }
    }
  });
}

// At 4 bits a pixel the 16 entries fill 4 by 4 cells; at other depths the grid is 16 by 16 for 256
// entries.
int32_t dlgcolor_cells_per_side() { return pal_get_color_depth() == 4 ? 4 : 16; }

// Uses the same depth test as dlgcolor_cells_per_side, so the dialog's layout and its number of
// cells agree.
int32_t dlgcolor_layout(int32_t large, int32_t small) { return pal_get_color_depth() == 4 ? small : large; }

int32_t dlgcolor_get_selected_colour(WindowId dialog, ColorRef* colour) {
  const int32_t cell = dlgcolor_send(dialog, DLGCOLOR_GRID, CUSBIT_GET_VALUE, 0, 0);
  const int32_t cells = dlgcolor_cells_per_side();
  // Cells count from 1, so cell 1 is entry 0. Without a selection the colour is set to white and
  // the result is 0; callers that must tell this from a picked white have to check the result.
  const bool selected = cell >= 1 && cell <= cells * cells;
  if (colour) *colour = selected ? dlgcolor_entry(cell - 1) : kDlgcolorWhite;
  return selected ? 1 : 0;
}

int32_t dlgcolor_pick_colour(ColorRef* colour) {
  if (!colour) return 0;
  const int32_t id = dlgcolor_layout(DLGCOLOR_PICK_DIALOG, DLGCOLOR_PICK_SMALL_DIALOG);
  // The start colour goes in as the dialog's value, while the choice comes back through
  // g_dlgcolor.picked. Unless the dialog ends with OK, the caller's colour is left unchanged.
  g_dlgcolor.picked = *colour;
  if (dlg_run_modal(id, 0, static_cast<int32_t>(*colour), nullptr) != DLG_ID_OK) return 0;
  *colour = g_dlgcolor.picked;
  return 1;
}

void dlgcolor_pick_for_dialog(WindowId dialog) {
  auto colour = static_cast<ColorRef>(dlg_get_color(dialog));
  if (dlgcolor_pick_colour(&colour)) dlg_set_color(dialog, static_cast<int32_t>(colour));
}

int32_t dlgcolor_base_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_PLACE:
      // Measured at placing, before the loaded message gives the controls their bitmaps.
      g_dlgcolor.text_size = dlgcolor_item_size(dialog, DLGCOLOR_TEXT_SWATCH);
      g_dlgcolor.back_size = dlgcolor_item_size(dialog, DLGCOLOR_BACK_SWATCH);
      g_dlgcolor.preview_size = dlgcolor_item_size(dialog, DLGCOLOR_PREVIEW);
      break;
    // Shows no colour. Handlers that start with one show it themselves and go straight to the
    // default handler, because passing through here would blank it again.
    case DLG_MSG_LOADED: dlgcolor_show(dialog, nullptr); break;
    case DLG_MSG_NOTIFY:
      if (block->code == DLG_CODE_CHANGED && block->control == kDlgcolorGridArea) {
        ColorRef colour = kDlgcolorWhite;
        const int32_t selected = dlgcolor_get_selected_colour(dialog, &colour);
        // With no cell selected the preview turns white.
        dlgcolor_paint_preview(dialog, selected ? &colour : nullptr);
      }
      break;
    case DLG_MSG_PALETTE_CHANGED: {
      ColorRef colour = kDlgcolorWhite;
      // The selected cell stays the same while its palette entry may now have another colour, so
      // preview and grid are painted afresh from the palette.
      const int32_t selected = dlgcolor_get_selected_colour(dialog, &colour);
      dlgcolor_paint_preview(dialog, selected ? &colour : nullptr);
      dlgcolor_setup_grid(dialog);
      break;
    }
    default: break;
  }
  return dlg_default_handler(message, block, nullptr);
}

int32_t dlgcolor_background_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_LOADED:
      g_dlgcolor.changed = 0;
      g_dlgcolor.start = color_get_background();
      dlgcolor_show(dialog, &g_dlgcolor.start);
      // Skips dlgcolor_base_handler, whose loaded case would clear the cell just selected.
      return dlg_default_handler(message, block, nullptr);
    case DLG_MSG_NOTIFY:
      if (block->code == DLG_CODE_CHANGED && block->control == kDlgcolorGridArea) {
        ColorRef colour = kDlgcolorWhite;
        dlgcolor_get_selected_colour(dialog, &colour);
        // A pick takes effect in the presentation and on the icon at once. The flag tells the
        // closing code that there is something to undo.
        g_dlgcolor.changed = 1;
        dispobj_set_background(colour);
        dlgcolor_store(block->context, kDlgcolorBackgroundProp, colour);
      }
      break;
    case DLG_MSG_CLOSING:
      if (block->control == DLG_ID_OK) {
        ColorRef colour = kDlgcolorWhite;
        // Without a selected cell the stored property is left alone.
        if (dlgcolor_get_selected_colour(dialog, &colour) && block->context) {
          // White is the absence of a background colour.
          if (colour == kDlgcolorWhite) {
            // White is expressed by having no property, so an earlier one is removed.
            ndgroup_delete_prop(static_cast<NodeId>(block->context), kDlgcolorBackgroundProp);
          } else {
            dlgcolor_store(block->context, kDlgcolorBackgroundProp, colour);
          }
        }
        dlgcolor_repaint_file_setup(kDlgcolorFileSetupBackground);
      } else if (g_dlgcolor.changed) {
        // Any result but OK puts back both the shown and the stored background; when nothing was
        // picked neither is touched.
        dispobj_set_background(g_dlgcolor.start);
        dlgcolor_store(block->context, kDlgcolorBackgroundProp, g_dlgcolor.start);
      }
      break;
    default: break;
  }
  return dlgcolor_base_handler(message, block);
}

int32_t dlgcolor_key_color_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  // While a window of the styles dialog's kind is open, the same dialog picks that dialog's text
  // colour, not the key colour. This is worked out for each message, so loading and closing each
  // go by what is open at that moment.
  const bool styles = wnd_find_kind(DLGSTYLE_WINDOW_KIND) != 0;
  switch (message) {
    case DLG_MSG_LOADED: {
      ColorRef start = 0;
      if (styles) {
        // The caption for this use comes from the text of a control in the dialog itself.
        pwin_set_text(dialog, pwin_get_text(pwin_get_item(dialog, kDlgcolorStylesCaption)).c_str());
        start = dlgstyle_get_text_colour();
      } else {
        start = color_get_key_color();
      }
      dlgcolor_show(dialog, &start);
      return dlg_default_handler(message, block, nullptr);
    }
    case DLG_MSG_CLOSING: {
      ColorRef colour = kDlgcolorWhite;
      // Leaving with another result or without a selected cell changes nothing; the message still
      // goes on to dlgcolor_base_handler.
      if (block->control != DLG_ID_OK || !dlgcolor_get_selected_colour(dialog, &colour)) break;
      if (styles) {
        dlgstyle_set_text_colour(colour);
      } else if (block->context) {
        // Unlike the background, the key colour is written only here, on OK, and white is stored
        // like any other colour.
        dlgcolor_store(block->context, kDlgcolorKeyProp, colour);
        dlgcolor_repaint_file_setup(kDlgcolorFileSetupKey);
      }
      break;
    }
    default: break;
  }
  return dlgcolor_base_handler(message, block);
}

int32_t dlgcolor_pick_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_LOADED: {
      // The starting colour that dlgcolor_pick_colour passed in as the dialog's value.
      const auto colour = static_cast<ColorRef>(dlg_get_value(dialog));
      dlgcolor_show(dialog, &colour);
      return dlg_default_handler(message, block, nullptr);
    }
    case DLG_MSG_CLOSING:
      if (block->control == DLG_ID_OK) {
        ColorRef colour = kDlgcolorWhite;
        dlgcolor_get_selected_colour(dialog, &colour);
        // The choice is kept in the shared record as well as in the dialog's value, and
        // dlgcolor_pick_colour reads the record. With no cell selected it is white.
        g_dlgcolor.picked = colour;
        dlg_set_value(dialog, static_cast<int32_t>(colour));
      }
      break;
    default: break;
  }
  return dlgcolor_base_handler(message, block);
}

int32_t dlgcolor_field_colours_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  switch (message) {
    case DLG_MSG_PLACE:
      // Cleared here and then measured by dlgcolor_base_handler, to which this message goes on.
      g_dlgcolor.text_size = {};
      g_dlgcolor.back_size = {};
      break;
    case DLG_MSG_LOADED: {
      // Without an active text field there are no colours to show, so loading ends with 0 and
      // nothing is set up.
      if (!extextq_is_field_active()) return 0;
      extextq_get_field_colours(&g_dlgcolor.text, &g_dlgcolor.back);
      g_dlgcolor.start_text = g_dlgcolor.text;
      g_dlgcolor.start_back = g_dlgcolor.back;
      g_dlgcolor.part = DLGCOLOR_PART_TEXT;
      dlgcolor_setup_grid(dialog);
      const PPoint bs = g_dlgcolor.back_size, ts = g_dlgcolor.text_size;
      // The areas are computed from the sizes measured at placing, and they must exist before
      // dlgcolor_select_field makes one of them current.
      dlgcolor_add_plain(dialog, DLGCOLOR_BACK_SWATCH, DLGCOLOR_PART_BACK, dlgcolor_back_square(bs));
      dlgcolor_add_plain(dialog, DLGCOLOR_BACK_SWATCH, DLGCOLOR_PART_FRONT, dlgcolor_front_square(bs));
      dlgcolor_add_plain(dialog, DLGCOLOR_TEXT_SWATCH, DLGCOLOR_PART_TEXT, dlgcolor_text_square(ts));
      dlgcolor_select_field(dialog, g_dlgcolor.text);
      return dlg_default_handler(message, block, nullptr);
    }
    case DLG_MSG_NOTIFY: {
      if (block->code != DLG_CODE_CLICKED && block->code != DLG_CODE_CHANGED) break;
      // A changed notice completes a choice; a clicked one only updates what the dialog shows.
      const bool finished = block->code == DLG_CODE_CHANGED;
      const int32_t area = static_cast<int16_t>(block->control);
      if (area == DLGCOLOR_PART_TEXT || area == DLGCOLOR_PART_BACK || area == DLGCOLOR_PART_FRONT) {
        // The current part moves only on the completed choice, so a mere click does not redirect
        // later picks in the grid.
        if (finished) g_dlgcolor.part = area;
        if (area == DLGCOLOR_PART_FRONT) {
          dlgcolor_select_field(dialog, kDlgcolorWhite);
          // dlgcolor_select_field has just selected the white cell; the front part has no colour,
          // so the grid is cleared after it.
          dlgcolor_select_cell(dialog, nullptr);
        } else {
          dlgcolor_select_field(dialog, area == DLGCOLOR_PART_BACK ? g_dlgcolor.back : g_dlgcolor.text);
        }
      } else if (area == kDlgcolorGridArea) {
        ColorRef colour = kDlgcolorWhite;
        // Picks in the grid are ignored while the front part is current.
        if (g_dlgcolor.part != DLGCOLOR_PART_FRONT && dlgcolor_get_selected_colour(dialog, &colour)) {
          if (g_dlgcolor.part == DLGCOLOR_PART_BACK) {
            g_dlgcolor.back = colour;
            // The field itself changes only when the choice is complete; until then the colour is
            // held in g_dlgcolor and shown in the swatch.
            if (finished) extextq_set_field_background(colour);
          } else {
            g_dlgcolor.text = colour;
            if (finished) extextq_set_field_text_colour(colour);
          }
        }
        // Run even when the pick was ignored, so that grid and swatches again show the colour held
        // for the current part.
        dlgcolor_select_field(dialog, dlgcolor_current_part_colour());
      } else {
        break;
      }
      // Neither way out passes dlgcolor_base_handler, which would paint a preview into control 4.
      if (finished) return 0;
      return dlg_default_handler(message, block, nullptr);
    }
    case DLG_MSG_PALETTE_CHANGED:
      // Control 4 is a frame here, not a preview.
      dlgcolor_setup_grid(dialog);
      // Runs after the grid has been repainted, and puts the selection and the swatches back for
      // the current part.
      dlgcolor_select_field(dialog, dlgcolor_current_part_colour());
      return dlg_default_handler(message, block, nullptr);
    case DLG_MSG_CLOSING:
      if (block->control != DLG_ID_OK) {
        // Completed picks have already reached the field, so any result but OK writes both
        // starting colours back, changed or not.
        extextq_set_field_text_colour(g_dlgcolor.start_text);
        extextq_set_field_background(g_dlgcolor.start_back);
      }
      break;
    default: break;
  }
  return dlgcolor_base_handler(message, block);
}
