// Line layout of the styled-text editor: breaking the text into lines with
// tabs, decimal tabs, alignment and line spacing, the line table, and the
// conversions between character positions and points (caret rectangles,
// hit testing, line lookup). Drawing the lines is text/eddraw.h.
//
// The line table holds one LineEntry per line and a closing entry whose
// first character is the length and whose top is the text bottom. It is
// valid while the record's layout-from is ED_LAYOUT_DONE; editing lowers
// layout-from and the next layout breaks again from the line before it. The
// table grows ED_LINE_TABLE_GROWTH entries at a time and never passes
// ED_LINE_TABLE_MAX_BYTES: a layout that would pass it is refused with alert
// 229 and error 8002, and the old table stays.
//
// Widths are measured in the font of each style span (a hidden span has no
// width); measuring uses the device context of the running operation, or a
// screen-compatible one when there is none. Functions named edcalc_ and
// edutil_ take a record whose tables are locked (EdTablesLock).
#pragma once

#include <cstdint>
#include <vector>

#include "core/errcode.h"
#include "text/edrec.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"

// Errors of the last layout.
constexpr ErrorCode ED_LINE_TABLE_FULL = 8002;

// Alerts of a failed layout.

// edcalc_layout flags.
constexpr int32_t ED_LAYOUT_KEEP_SCROLL = 1;  // a scrolling field keeps its bottom space for the height change

// Lays the text out (full: everything, from the first line); the text
// bottom. dc 0 takes a screen-compatible one for the call. Either keep
// flag asks a scrolling field to keep its scroll for the change of height.
int32_t ed_relayout(MemHandle editor, GdiId dc, Rect* dirty, int32_t keep_scroll, int32_t full,
                    int32_t keep_scroll_again);
// The layout itself on a locked record: breaks from layout-from to the end,
// sets dirty (may be null) to what must be repainted, and answers the text
// bottom (for a scrolling field plus the scroll position and bottom space).
int32_t edcalc_layout(EditRecord* record, Rect* dirty, int32_t flags);
// 0, 8 (out of memory) or ED_LINE_TABLE_FULL from the last layout.
ErrorCode edcalc_last_error();

// Hit testing modes.
constexpr int32_t ED_HIT_EXACT = 0;    // -1 outside the text
constexpr int32_t ED_HIT_NEAREST = 1;  // the nearest position, rounded to the nearer edge of a character
constexpr int32_t ED_HIT_EXACT_ROUNDED = 2;  // -1 outside the text, rounded like nearest inside it

// The character position at the point (dc 0: a screen-compatible one);
// justified (may be null) tells whether the line's paragraph is justified.
// Sets the record's caret-at-line-end flag when the point lies right of the
// end of a wrapped line.
int32_t ed_hit_test(MemHandle editor, GdiId dc, int32_t x, int32_t y, int32_t mode, int32_t* justified);
// The caret rectangle of a position: one pixel wide, from its line's top to
// the next line's top. At the first character of a wrapped line it is
// placed at the end of the line before when the caret-at-line-end flag is
// set or trailing is non-zero.
void edcalc_position_rect(EditRecord* record, int32_t position, Rect* out, int32_t trailing);
// The index of the line holding the position (the last whose first
// character is at most the position).
int32_t edcalc_find_line(EditRecord* record, int32_t position);
// The index of the line with top <= y < bottom; 0 above the first line, the
// last line at or below the text bottom, -1 without lines.
int32_t edutil_line_at_y(EditRecord* record, int32_t y);
// The line at the top of the position's caret rectangle.
int32_t edutil_caret_line(EditRecord* record, int32_t position);
// Lays out, then answers the first character of the last line whose top is
// at most one display height below the top of the position's line (the
// next line when none qualifies); 0 at or beyond the length.
int32_t edcalc_page_position(MemHandle editor, int32_t position);
// The width of count characters from start.
int32_t edcalc_text_width(EditRecord* record, int32_t start, int32_t count);

// The paragraph format of a style of the record's style file, the
// first-line indent limited as formats are made; its tab stops are a new
// block the caller frees (0 when none).
void edcalc_get_para_format(EditRecord* record, int32_t style, ParaFormat* out);
// The style of the span holding the position.
int32_t edcalc_span_at(const EditRecord* record, int32_t position);

// Where the characters of one line stand, for measuring and drawing.
struct EdLineGeometry {
  int32_t first = 0;  // the line's characters are first..end-1
  int32_t end = 0;
  int32_t x = 0;      // the line's x
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t baseline = 0;
  bool justified = false;  // the paragraph is justified
  // Offset from x of each character's left edge, and of the line's end
  // (end - first + 1 values), the justified spacing and tab advances
  // included.
  std::vector<int32_t> offsets;
  // Each character's own width in its font (0 for hidden characters, the
  // carriage return and tabs).
  std::vector<int32_t> widths;
};
class EdFonts;
// The geometry of line index (0..line count - 1), measured with fonts.
void edcalc_line_geometry(EditRecord* record, EdFonts& fonts, int32_t line, EdLineGeometry* out);

// A device context for measuring and drawing with the fonts of the
// record's style spans: the record's device context of the running call, or
// a screen-compatible one made for this object. Fonts are made once per
// style and the context's own font is put back at the end. A style without
// a font record shows in the system font.
class EdFonts {
 public:
  explicit EdFonts(EditRecord* record);
  ~EdFonts();
  EdFonts(const EdFonts&) = delete;
  EdFonts& operator=(const EdFonts&) = delete;
  GdiId dc() const { return dc_; }
  // Selects the style's font into the device context.
  void select(int32_t style);
  int32_t char_width(int32_t style, uint8_t c);
  // The style's ascent, and its descent with the external leading.
  int32_t ascent(int32_t style);
  int32_t descent(int32_t style);

 private:
  struct Font;
  Font& font_of(int32_t style);
  EditRecord* record_;
  GdiId dc_ = 0;
  GdiId own_dc_ = 0;
  GdiId saved_font_ = 0;
  int32_t selected_ = -1;
  std::vector<Font*> fonts_;
};
