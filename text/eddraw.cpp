// Drawing the styled-text editor's lines, background, highlight ranges and
// selection.
//
// A line is drawn in pieces that share one span and stand where their
// natural widths put them: a piece ends at a span boundary, a tab, a
// carriage return, and after a blank that justified spacing widened. The
// saved clips form a stack: drawing of one editor never nests another's
// save between its own save and restore.
#include "text/eddraw.h"

#include <algorithm>
#include <vector>

#include "text/edlayout.h"
#include "text/edstyle.h"
#include "graphics/color.h"
#include "graphics/font.h"
#include "graphics/txtstyle.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pcaret.h"
#include "platform/pdc.h"
#include "platform/prgn.h"
#include "platform/ptext.h"

namespace {

// Paints the editor from its laid-out lines, back to front: background, highlight ranges, text,
// then the inverted selection. ed_draw puts the target device context into the record, locks the
// tables and narrows the clip; the helpers then work from the record. Positions become rectangles
// through edcalc_position_rect, and a range over several lines splits into first line, middle
// block and last line. Saved clips live in one stack shared by all editors, so each save needs its
// restore while the record still holds the same device context.
constexpr uint8_t kEddrawReturn = 13;
constexpr uint8_t kEddrawTab = 9;
constexpr uint32_t kDestXnorSource = 0x00990066;  // the inverse mode's combination
constexpr int32_t kInverseMargin = 16;            // the inverse mode's bitmap is this much larger

struct SavedClip {
  GdiId dc;
  GdiId region;  // 0: there was no clip
};
std::vector<SavedClip> g_saved;

int32_t eddraw_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The display rectangle extended down by a scrolling field's bottom space.
Rect field_rect(const EditRecord* r) {
  Rect out = r->display;
  if (r->scrolling && r->scroll) out.bottom = eddraw_clamp32(int64_t{out.bottom} + r->scroll->bottom_space);
  return out;
}

// Rectangles that only share an edge do not intersect. The result is built before it is stored, so
// out may be one of the inputs, as in ed_draw; it is written even when the answer is false.
bool intersect(const Rect& a, const Rect& b, Rect* out) {
  *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

void invert_rect(GdiId dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (left < right && top < bottom) {
    pblt_patblt(dc, left, top, eddraw_clamp32(int64_t{right} - left), eddraw_clamp32(int64_t{bottom} - top), PBLT_DSTINVERT);
  }
}

// Inverts start..end on a locked record with its device context set.
void invert(EditRecord* r, int32_t start, int32_t end) {
  // The ends may come in either order: 8, 3 inverts 3..8, and positions past the text are cut to
  // its length.
  const int32_t a = std::clamp<int32_t>(std::min(start, end), 0, r->length);
  const int32_t b = std::clamp<int32_t>(std::max(start, end), 0, r->length);
  if (a >= b || !r->dc) return;
  Rect from{}, to{};
  edcalc_position_rect(r, a, &from, 0);
  edcalc_position_rect(r, b, &to, 0);
  ed_save_clip(r);
  const GdiId dc = r->dc;
  if (from.top == to.top) {
    invert_rect(dc, from.left, from.top, to.left, from.bottom);
  } else {
    invert_rect(dc, from.left, from.top, r->display.right, from.bottom);
    // Empty when the two lines touch, as from.bottom then equals to.top; invert_rect skips it.
    invert_rect(dc, r->display.left, from.bottom, r->display.right, to.top);
    invert_rect(dc, r->display.left, to.top, to.left, to.bottom);
  }
  ed_restore_clip(r);
}

// The smallest left edge (a hanging first line included) and the largest
// right edge of the paragraphs holding start..end.
void paragraph_edges(EditRecord* r, int32_t start, int32_t end, int32_t* left, int32_t* right) {
  *left = INT32_MAX;
  *right = INT32_MIN;
  int32_t p = start;
  while (p > 0 && r->text_address[p - 1] != kEddrawReturn) --p;
  for (;;) {
    ParaFormat f{};
    // The paragraph's first character decides its format. Only the edges are used, so the tab
    // block that comes with it is freed at once.
    edcalc_get_para_format(r, edcalc_span_at(r, p), &f);
    if (f.tabs) pmem_free(f.tabs);
    *left = std::min(*left, eddraw_clamp32(int64_t{f.left_edge} + std::min(f.first_indent, 0)));
    *right = std::max(*right, f.right_edge);
    while (p < r->length && r->text_address[p] != kEddrawReturn) ++p;
    // p stands on a carriage return or at the end of the text. In "ab", return, "cd" it is 2, so a
    // range ending at 3 stops after the first paragraph, while one ending at 4 takes in the
    // second.
    if (p >= r->length || p + 1 >= end) break;
    ++p;
  }
}

void draw_line(EditRecord* r, EdFonts& fonts, int32_t line) {
  EdLineGeometry g;
  edcalc_line_geometry(r, fonts, line, &g);
  const uint8_t* text = r->text_address;
  int32_t i = g.first;
  while (i < g.end) {
    const uint8_t c = text[i];
    const int32_t span = edstyle_span_index_at(r, i);
    const int32_t span_end = span + 1 < r->span_count ? r->spans[span + 1].first : INT32_MAX;
    // Nothing is painted for these characters; the next piece finds its place from its own offset,
    // not from where the last one ended.
    if (c == kEddrawReturn || c == kEddrawTab || span >= r->span_count || (r->spans[span].flags & ED_SPAN_HIDDEN)) {
      ++i;
      continue;
    }
    int32_t j = i + 1;
    while (j < g.end && j < span_end && text[j] != kEddrawReturn && text[j] != kEddrawTab) {
      const size_t k = static_cast<size_t>(j - g.first);
      // A blank at offset 14 with width 4 would be followed at 18; if justifying put the next
      // character at 21, the piece ends and a new one starts there. The hidden flag needs no test
      // here, as the piece stays inside one span.
      if (g.offsets[k] != g.offsets[k - 1] + g.widths[k - 1]) break;
      ++j;
    }
    const StyleSpan& s = r->spans[span];
    fonts.select(s.style);
    pdc_set_text_color(fonts.dc(), PGDI_PALETTE_RGB_FLAG | (txtstyle_get_color(s.style, r->style_file) & 0xFFFFFF));
    const int64_t x = int64_t{g.x} + g.offsets[static_cast<size_t>(i - g.first)];
    // A positive offset raises the text: baseline 100 with offset 4 draws at 96.
    ed_draw_segment(r, eddraw_clamp32(x), eddraw_clamp32(int64_t{g.baseline} - s.vertical_offset), text + i, j - i, span);
    i = j;
  }
}

}  // namespace

void ed_save_clip(EditRecord* r) {
  const GdiId dc = r->dc;
  g_saved.push_back({dc, pdc_get_clip_region(dc)});
  const Rect f = field_rect(r);
  pdc_intersect_clip_rect(dc, f.left, f.top, f.right, f.bottom);
}

void ed_restore_clip(EditRecord* r) {
  if (g_saved.empty()) return;
  const SavedClip saved = g_saved.back();
  g_saved.pop_back();
  // The entry is dropped and its region freed, but no clip is touched, since the saved one belongs
  // to another device context.
  if (saved.dc != r->dc) {
    if (saved.region) pgdi_delete_object(saved.region);
    return;
  }
  pdc_select_clip_region(saved.dc, saved.region);
  if (saved.region) pgdi_delete_object(saved.region);
}

void ed_fill_background(EditRecord* r, const Rect& rect, uint32_t colour) {
  if (rect.left >= rect.right || rect.top >= rect.bottom) return;
  const GdiId brush = pbrush_create_solid(PGDI_PALETTE_RGB_FLAG | (colour & 0xFFFFFF));
  if (!brush) return;
  pblt_fill_rect(r->dc, {rect.left, rect.top, rect.right, rect.bottom}, brush);
  pgdi_delete_object(brush);
}

int32_t ed_draw_segment(EditRecord* r, int32_t x, int32_t baseline, const uint8_t* chars, int32_t count,
                        int32_t span) {
  if (count > 0 && chars[count - 1] == kEddrawReturn) --count;
  if (count <= 0) return x;
  const GdiId dc = r->dc;
  const char* text = reinterpret_cast<const char*>(chars);
  const int32_t width = font_text_width(dc, text, count);
  const int32_t end = eddraw_clamp32(int64_t{x} + width);
  const int32_t mode = r->draw_mode;
  if (mode > ED_DRAW_OPAQUE || mode < ED_DRAW_TRANSPARENT) return end;
  const int32_t old_mode = pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  const int32_t old_align = ptext_set_align(dc, PTEXT_TA_BASELINE | PTEXT_TA_LEFT);
  // Stays false in the transparent and opaque modes, and in inverse mode when the bitmap or its
  // device context cannot be had; the text is then drawn plainly below.
  bool drawn = false;
  if (mode == ED_DRAW_INVERSE) {
    // The text goes black on white into a monochrome bitmap, which then
    // inverts the destination where the text is.
    const int32_t style = span >= 0 && span < r->span_count ? r->spans[span].style : ED_INITIAL_STYLE;
    PTextMetrics m{};
    ptext_get_metrics(dc, &m);
    const int32_t ascent = m.ascent > 0 ? m.ascent : txtstyle_get_ascent(style, r->style_file);
    const int32_t w = eddraw_clamp32(int64_t{width} + kInverseMargin);
    const int32_t h = eddraw_clamp32(int64_t{ascent} + m.descent + kInverseMargin);
    const GdiId bitmap = pbmp_create(w, h, 1);
    const GdiId mono = bitmap ? pdc_create_memory(dc) : 0;
    if (mono && pdc_select_bitmap(mono, bitmap)) {
      // White marks pixels to leave alone, black those to invert: the XNOR keeps the destination
      // under a 1 and flips it under a 0.
      pblt_patblt(mono, 0, 0, w, h, PBLT_WHITENESS);
      ptext_select_font(mono, ptext_get_font(dc));
      pdc_set_text_color(mono, 0x000000);
      pdc_set_bk_mode(mono, PDC_TRANSPARENT);
      ptext_set_align(mono, PTEXT_TA_BASELINE | PTEXT_TA_LEFT);
      ptext_out(mono, 0, ascent, text, count);
      // A monochrome source takes its colours from the destination: black bits become the text
      // colour and white ones the background, so these must be pure black and white for the XNOR.
      const ColorRef old_text = pdc_set_text_color(dc, 0x000000);
      const ColorRef old_back = pdc_set_bk_color(dc, 0xFFFFFF);
      // The text's baseline lies ascent rows down in the bitmap, so with baseline 100 and ascent
      // 12 the copy starts at 88.
      pblt_bitblt(dc, x, eddraw_clamp32(int64_t{baseline} - ascent), w, h, mono, 0, 0, kDestXnorSource);
      pdc_set_text_color(dc, old_text);
      pdc_set_bk_color(dc, old_back);
      drawn = true;
    }
    if (mono) pdc_delete(mono);
    if (bitmap) pgdi_delete_object(bitmap);
  } else if (mode == ED_DRAW_ERASE) {
    const ColorRef old_text = pdc_set_text_color(dc, color_get_background());
    ptext_out(dc, x, baseline, text, count);
    pdc_set_text_color(dc, old_text);
    drawn = true;
  }
  if (!drawn) ptext_out(dc, x, baseline, text, count);
  ptext_set_align(dc, old_align);
  pdc_set_bk_mode(dc, old_mode);
  return end;
}

void edcalc_fill_range(EditRecord* r, int32_t start, int32_t end, uint32_t colour) {
  const int32_t a = std::clamp<int32_t>(start, 0, r->length);
  const int32_t b = std::clamp<int32_t>(end, 0, r->length);
  if (a >= b) return;
  Rect from{}, to{};
  edcalc_position_rect(r, a, &from, 0);
  edcalc_position_rect(r, b, &to, 0);
  if (from.top == to.top) {
    ed_fill_background(r, {from.left, from.top, to.left, from.bottom}, colour);
    return;
  }
  int32_t left = 0, right = 0;
  paragraph_edges(r, a, b, &left, &right);
  ed_fill_background(r, {from.left, from.top, right, from.bottom}, colour);
  ed_fill_background(r, {left, from.bottom, right, to.top}, colour);
  ed_fill_background(r, {left, to.top, to.left, to.bottom}, colour);
}

void ed_invert_range(MemHandle editor, GdiId dc, int32_t start, int32_t end) {
  EdLock record(editor);
  if (!record) return;
  EditRecord* r = record.get();
  const GdiId saved = r->dc;
  if (dc) r->dc = dc;
  {
    EdTablesLock tables(r);
    invert(r, start, end);
  }
  r->dc = saved;
}

void ed_draw(MemHandle editor, GdiId dc, const Rect* clip) {
  EdLock record(editor);
  if (!record || !dc) return;
  EditRecord* r = record.get();
  Rect area = field_rect(r);
  if (clip && !intersect(area, *clip, &area)) return;
  if (area.left >= area.right || area.top >= area.bottom) return;
  // Opaque mode still has to paint the background of an empty text; the others have nothing to
  // show.
  if (r->length == 0 && r->draw_mode != ED_DRAW_OPAQUE) return;
  const GdiId saved_dc = r->dc;
  r->dc = dc;
  // The caret stays off the text while it is drawn over.
  const bool caret = r->caret_shown && pcaret_hide();
  {
    EdTablesLock tables(r);
    ed_save_clip(r);
    if (clip) pdc_intersect_clip_rect(dc, area.left, area.top, area.right, area.bottom);
    const ColorRef old_text = pdc_get_text_color(dc);
    if (r->draw_mode == ED_DRAW_OPAQUE) ed_fill_background(r, area, r->background);
    for (int32_t i = 0; i < r->run_count; ++i) {
      const EditRun run = r->run_address[i];
      if (run.kind == ED_RUN_HIGHLIGHT && run.first < run.end) {
        edcalc_fill_range(r, run.first, run.end, static_cast<uint32_t>(run.value));
      }
    }
    {
      EdFonts fonts(r);
      // The lines must be ordered by top, as the loop stops at the first one starting at or below
      // the area's bottom.
      for (int32_t line = std::max(edutil_line_at_y(r, area.top), 0);
           line < r->line_count && r->lines[line].top < area.bottom; ++line) {
        draw_line(r, fonts, line);
      }
    }
    pdc_set_text_color(dc, old_text);
    // Comes last because it flips the finished pixels. Its own clip save nests inside the one
    // above.
    if (r->active && r->selection_start != r->selection_end) invert(r, r->selection_start, r->selection_end);
    // Must run while r->dc is still dc, or the saved clip would be thrown away instead of put
    // back.
    ed_restore_clip(r);
  }
  if (caret) pcaret_show();
  r->dc = saved_dc;
}
