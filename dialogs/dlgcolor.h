// The colour dialogs: the presentation background (135, small 136), the
// chroma key or a Define Styles text colour (137, 138), the running
// text-entry field's text and background colours (139, 140) and the modal
// picker of a colour for the framework dialog in front (194, small 193).
// Each shows the presentation palette as a grid in picture control 3; the
// small layouts serve 16-colour screens (4 x 4 cells).
//
// Colours are 0x00BBGGRR. A grid cell is its palette index + 1, row by
// row; no colour is shown as white and no selected cell.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"
#include "platform/pgdi.h"

constexpr int32_t DLGCOLOR_BACKGROUND_DIALOG = 135;
constexpr int32_t DLGCOLOR_BACKGROUND_SMALL_DIALOG = 136;
constexpr int32_t DLGCOLOR_KEY_DIALOG = 137;
constexpr int32_t DLGCOLOR_KEY_SMALL_DIALOG = 138;
constexpr int32_t DLGCOLOR_FIELD_DIALOG = 139;
constexpr int32_t DLGCOLOR_FIELD_SMALL_DIALOG = 140;
constexpr int32_t DLGCOLOR_PICK_SMALL_DIALOG = 193;
constexpr int32_t DLGCOLOR_PICK_DIALOG = 194;

// Controls.
constexpr int32_t DLGCOLOR_GRID = 3;
constexpr int32_t DLGCOLOR_PREVIEW = 4;
constexpr int32_t DLGCOLOR_BACK_SWATCH = 101;
constexpr int32_t DLGCOLOR_TEXT_SWATCH = 102;
// The areas of the field dialog's swatches, which are also its parts.
constexpr int32_t DLGCOLOR_PART_TEXT = -1;
constexpr int32_t DLGCOLOR_PART_BACK = -3;
constexpr int32_t DLGCOLOR_PART_FRONT = -4;

// Where the cells of a palette grid lie in a bitmap: cell (r, c) is the
// cell x cell square at (left + c x pitch, top + r x pitch). The chroma-key
// cell is marked by an arc (dialogs) or by its top-left and bottom-right
// quarters inverted (the toolbox's colours palette).
struct DlgcolorGrid {
  int32_t left;
  int32_t top;
  int32_t cell;
  int32_t pitch;
  int32_t quarters;  // 1: mark by quarters, 0: by the arc
};

// Paints palette entry r x cells + c into each cell (without a pen) and
// marks the piece's chroma-key cell.
void dlgcolor_draw_palette_grid(GdiId bitmap, int32_t cells, const DlgcolorGrid& grid);
// Cells per side for the screen: 4 at a colour depth of 4, else 16.
int32_t dlgcolor_cells_per_side();
// The large or the small layout of a colour dialog for the screen.
int32_t dlgcolor_layout(int32_t large, int32_t small);
// 1 and the palette colour of the grid's selected cell; 0 and white when
// no cell is selected.
int32_t dlgcolor_get_selected_colour(WindowId dialog, ColorRef* colour);
// Runs the modal picker for the colour in *colour; 1 with the chosen colour
// in *colour after OK, 0 (unchanged) otherwise.
int32_t dlgcolor_pick_colour(ColorRef* colour);
// Attributes > Color for a framework dialog in front: its colour (message
// 38) in the picker, handed back (message 39) after OK.
void dlgcolor_pick_for_dialog(WindowId dialog);

int32_t dlgcolor_base_handler(int32_t message, DialogMessage* block);
int32_t dlgcolor_background_handler(int32_t message, DialogMessage* block);
int32_t dlgcolor_key_color_handler(int32_t message, DialogMessage* block);
int32_t dlgcolor_field_colours_handler(int32_t message, DialogMessage* block);
int32_t dlgcolor_pick_handler(int32_t message, DialogMessage* block);
