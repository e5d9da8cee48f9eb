// Line layout: breaking, the line table, line heights, positions and hit
// testing of the styled-text editor.
//
// Breaking and measuring share the rules for tabs: a tab goes to the first
// stop at least 3 pixels right of the current x (left of the right edge);
// a decimal stop is moved left by the width of the number's integer part;
// a paragraph without stops takes a tab as one blank. Breaking works on
// natural widths; the justified spacing of a line only spreads its spare
// width over its blanks when the line is measured or drawn.
#include "text/edlayout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "core/message.h"
#include "resources/alertids.h"
#include "text/edfield.h"
#include "text/edstyle.h"
#include "graphics/curs.h"
#include "graphics/font.h"
#include "graphics/txtstyle.h"
#include "platform/pdc.h"
#include "platform/ptext.h"

namespace {

// Builds the editor's line table and answers questions about positions from it. ed_relayout locks
// the record, supplies a device context and calls edcalc_layout, which breaks lines with
// break_line, sizes them with line_height and ends the table with a closing entry whose top is the
// bottom of the text. The position and hit functions find a line in that table and let geometry_of
// measure it again by the same tab rules, so the table must be current and the tables locked.
// g_last_error is reset when a layout starts and must be read before the next one.
ErrorCode g_last_error = 0;

constexpr uint8_t kEdlayoutReturn = 13;
constexpr uint8_t kEdlayoutTab = 9;
constexpr uint8_t kBlank = 32;
constexpr int32_t kTabGap = 3;              // a stop must lie this far right of the current x
constexpr int32_t kWaitCursorLength = 5000;  // full layouts of longer texts show the wait cursor
constexpr int32_t kCharSuperscript = 0x20;
constexpr int32_t kCharSubscript = 0x40;

// The paragraph format as layout uses it.
struct Para {
  int32_t alignment = 0;
  int32_t first_indent = 0;
  // Both edges are window coordinates, while first_indent is relative to left_edge and applies
  // only to a paragraph's first line.
  int32_t left_edge = 0;
  int32_t right_edge = 0;
  int32_t tab_origin = 0;
  // Signed distances from tab_origin, where a negative one marks a decimal stop. next_stop takes
  // the first that qualifies, so they must ascend by magnitude.
  std::vector<int32_t> tabs;
};

// Coordinates are computed in 64 bits and saturated only when stored, so extreme indents or
// positions cannot wrap.
int32_t edlayout_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

Para para_of_style(const EditRecord* r, int32_t style) {
  Para p;
  const int32_t file = r->style_file;
  p.alignment = txtstyle_get_alignment(style, file);
  const int32_t left = txtstyle_get_left_indent(style, file);
  const int32_t right = txtstyle_get_right_indent(style, file);
  int64_t first = txtstyle_get_first_indent(style, file);
  p.left_edge = edlayout_clamp32(int64_t{r->display.left} + left);
  p.right_edge = edlayout_clamp32(int64_t{r->display.right} - right);
  // At most 20 pixels short of the right edge, and never left of the
  // display (a field narrower than 20 pixels would otherwise push it there).
  first = std::min<int64_t>(first, int64_t{p.right_edge} - p.left_edge - 20);
  // This bound is applied last and so wins over the one above. With a left indent of 30, a first
  // indent of -50 becomes -30 and the line starts at the display edge. With left indent 0 and 10
  // pixels between the edges, the line above gives at most -10 and this one brings it back to 0.
  first = std::max<int64_t>(first, -int64_t{left});
  p.first_indent = edlayout_clamp32(first);
  // Stops are measured from the display edge, not from left_edge, so changing the left indent does
  // not move them.
  p.tab_origin = r->display.left;
  int32_t count = 0;
  MemHandle tabs = txtstyle_get_tabs(style, file, &count);
  if (tabs) {
    const auto* stops = static_cast<const int32_t*>(pmem_lock(tabs));
    // Takes the smaller of the reported count and what the block can hold, so the copy never reads
    // past the block. The block belongs to this function and is freed after the copy.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max(count, 0)), pmem_size(tabs) / 4);
    p.tabs.assign(stops, stops + n);
    pmem_unlock(tabs);
    pmem_free(tabs);
  }
  return p;
}

bool is_para_start(const EditRecord* r, int32_t pos) {
  // A position equal to the length counts when the text ends in a return. That is how the empty
  // last line gets its paragraph's first indent.
  return pos <= 0 || (pos <= r->length && r->text_address[pos - 1] == kEdlayoutReturn);
}

// The last of count entries whose key is at most value (0 when none is);
// the keys ascend.
template <typename Key>
int32_t last_at_most(int32_t count, Key key, int64_t value) {
  int32_t lo = 0, hi = count - 1;
  while (lo < hi) {
    // Rounding up makes lo = mid always advance; rounding down would loop forever with two entries
    // left. For keys 0, 10, 20 and value 15 the search ends at 1. A result of 0 does not prove
    // that key 0 is at most the value.
    const int32_t mid = (lo + hi + 1) / 2;
    if (key(mid) <= value) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return std::max(lo, 0);
}

int32_t span_index_at(const EditRecord* r, int32_t pos) {
  // Answers -1 when the record has no spans; SpanCursor and edcalc_span_at then fall back to the
  // initial style.
  if (r->span_count <= 0 || !r->spans) return -1;
  return edstyle_span_index_at(r, pos);
}

// Walks the style spans of characters in increasing order.
class SpanCursor {
 public:
  explicit SpanCursor(const EditRecord* r) : r_(r) {}
  // The span of character i.
  int32_t at(int32_t i) {
    // Looks up the index only when i leaves the cached span, so walking forward costs one search
    // per span. The cached range is not refreshed if span boundaries change, so a cursor must not
    // outlive such a change.
    if (k_ < 0 || i < begin_ || i >= end_) {
      k_ = span_index_at(r_, i);
      begin_ = k_ >= 0 ? r_->spans[k_].first : 0;
      end_ = k_ >= 0 && k_ + 1 < r_->span_count ? r_->spans[k_ + 1].first : INT32_MAX;
      if (k_ < 0) end_ = INT32_MAX;
    }
    return k_;
  }
  int32_t style(int32_t i) {
    const int32_t k = at(i);
    return k >= 0 ? r_->spans[k].style : ED_INITIAL_STYLE;
  }
  bool hidden(int32_t i) {
    const int32_t k = at(i);
    return k >= 0 && (r_->spans[k].flags & ED_SPAN_HIDDEN) != 0;
  }

 private:
  const EditRecord* r_;
  int32_t k_ = -1;
  int32_t begin_ = 0;
  int32_t end_ = 0;
};

// Widths of characters and stretches in the fonts of their spans.
class Measure {
 public:
  Measure(EditRecord* r, EdFonts& fonts) : r_(r), fonts_(fonts), spans_(r) {}
  int32_t width(int32_t i) {
    // Hidden characters keep their positions in the text but take no width.
    if (spans_.hidden(i)) return 0;
    return fonts_.char_width(spans_.style(i), r_->text_address[i]);
  }
  int64_t width(int32_t a, int32_t b) {
    int64_t w = 0;
    // Adds up single character widths without any tab rule, so callers must split at tabs
    // themselves. A range with b at or before a gives 0.
    for (int32_t i = a; i < b; ++i) w += width(i);
    return w;
  }
  // The width of a blank in the font of character i (a tab in a paragraph
  // without stops).
  int32_t blank_width(int32_t i) { return spans_.hidden(i) ? 0 : fonts_.char_width(spans_.style(i), kBlank); }
  SpanCursor& spans() { return spans_; }

 private:
  EditRecord* r_;
  EdFonts& fonts_;
  SpanCursor spans_;
};

// The x of the stop for a tab at x (0: none), and whether it is decimal.
bool next_stop(const Para& p, int64_t x, int64_t* stop_x, bool* decimal) {
  for (int32_t stop : p.tabs) {
    const int64_t at = std::abs(int64_t{stop});
    // With tab origin 10 and x 58 a stop must be at least 51, so a stop at 50 is passed over and
    // one at 80 puts the text at x 90.
    if (at < x - p.tab_origin + kTabGap) continue;
    const int64_t sx = p.tab_origin + at;
    // Because the stops ascend, the later ones would lie past the right edge too. The outputs stay
    // untouched when the answer is false.
    if (sx >= p.right_edge) return false;
    *stop_x = sx;
    *decimal = stop < 0;
    return true;
  }
  return false;
}

bool has_stop_beyond(const Para& p, int64_t x) {
  // Asked with the line's origin, this decides how a tab behaves once no stop is left: with stops
  // beyond the origin the tab may wrap to the next line, without any it is one blank.
  return std::any_of(p.tabs.begin(), p.tabs.end(),
                     [&](int32_t s) { return p.tab_origin + std::abs(int64_t{s}) > x; });
}

// Where the text after a tab at `tab` continues for a stop at stop_x from x.
int64_t tab_target(const EditRecord* r, Measure& m, int32_t tab, int64_t x, int64_t stop_x, bool decimal) {
  if (!decimal) return stop_x;
  // The integer part runs to the first point, blank or control character. With a stop at 200, x at
  // 100 and "123" being 21 wide, the text starts at 179 and the point lands on 200.
  int32_t q = tab + 1;
  while (q < r->length && r->text_address[q] != '.' && r->text_address[q] > kBlank) ++q;
  int64_t w = m.width(tab + 1, q);
  // Keeps the text at least the tab gap right of x: with x 190 and a stop at 200, at most 7 pixels
  // are given back and the text starts at 193.
  w = std::min<int64_t>(w, stop_x - x - kTabGap);
  return stop_x - std::max<int64_t>(w, 0);
}

// Breaks one line from c with available width w; answers its end and the
// width left over.
int32_t break_line(const EditRecord* r, Measure& m, const Para& p, int32_t c, bool para_start, int64_t w,
                   int64_t* left_over) {
  const uint8_t* text = r->text_address;
  const int32_t length = r->length;
  const int64_t origin = int64_t{p.left_edge} + (para_start ? p.first_indent : 0);
  // rem stays equal to w minus the distance already covered from origin, so the current x can be
  // recovered from it at each tab.
  int64_t rem = w;
  int32_t pos = c;
  bool empty = true;
  for (;;) {
    int32_t seg_end = pos;
    while (seg_end < length && text[seg_end] != kEdlayoutReturn && text[seg_end] != kEdlayoutTab) ++seg_end;
    int32_t fitted = pos;
    int64_t used = 0;
    // Works on one segment between tabs or returns. Each unit is a run of blanks with the word
    // after it, so a word that does not fit leaves its leading blanks outside the measured part as
    // well.
    while (fitted < seg_end && used < rem) {
      int32_t word_end = fitted;
      while (word_end < seg_end && text[word_end] == kBlank) ++word_end;
      while (word_end < seg_end && text[word_end] != kBlank) ++word_end;
      const int64_t ww = m.width(fitted, word_end);
      if (used + ww > rem) break;
      used += ww;
      fitted = word_end;
    }
    // Only for a line that holds nothing yet. After a tab or earlier text the word moves to the
    // next line whole instead.
    if (fitted == pos && empty) {
      // Not even the first word fits: fit characters.
      while (fitted < seg_end) {
        const int32_t cw = m.width(fitted);
        if (used + cw > rem) break;
        used += cw;
        ++fitted;
      }
    }
    rem -= used;
    // If "hello" fits but " world" does not, fitted is 5, the blank is skipped and the next line
    // starts at 6. Swallowed blanks belong to this line without using up its width.
    if (fitted < seg_end) {
      // Takes one character even when none fits, and rem may then go negative. Without it a very
      // narrow field would return c itself and the layout loop would never advance.
      if (fitted == pos && empty) {
        rem -= m.width(fitted);
        ++fitted;
      }
      while (fitted < length && text[fitted] == kBlank) ++fitted;  // without width
      *left_over = rem;
      return fitted;
    }
    if (fitted > pos) empty = false;
    if (seg_end >= length) {
      *left_over = rem;
      return length;
    }
    // The return belongs to the line it ends, so the next line starts right after it.
    if (text[seg_end] == kEdlayoutReturn) {
      *left_over = rem;
      return seg_end + 1;
    }
    const int64_t x = origin + (w - rem);
    int64_t stop_x = 0;
    bool decimal = false;
    if (has_stop_beyond(p, origin)) {
      if (next_stop(p, x, &stop_x, &decimal)) {
        // Computed from the target position, not subtracted: with origin 10, width 300 and a
        // target at 110, 200 is left.
        rem = w - (tab_target(r, m, seg_end, x, stop_x, decimal) - origin);
      } else if (!empty) {
        *left_over = rem;
        // No stop is left on this line, so the tab itself becomes the first character of the next
        // one.
        return seg_end;
      } else {
        rem -= m.blank_width(seg_end);  // a line holds at least one character
      }
    } else {
      const int32_t bw = m.blank_width(seg_end);
      if (bw > rem && !empty) {
        *left_over = rem;
        return seg_end;
      }
      rem -= bw;
    }
    // A tab counts as content, so from here on the one-character rule no longer applies.
    empty = false;
    pos = seg_end + 1;
  }
}

struct Height {
  int32_t ascent = 0;
  int32_t descent = 0;
};

// The line's ascent and descent over its spans; sets their vertical offsets.
Height line_height(EditRecord* r, EdFonts& fonts, int32_t first, int32_t next) {
  Height h;
  const int32_t file = r->style_file;
  const int32_t k0 = std::max(span_index_at(r, first), 0);
  for (int32_t k = k0; k < r->span_count; ++k) {
    StyleSpan& span = r->spans[k];
    // The span holding first is counted even when first equals next, which gives an empty line the
    // height of its font.
    if (k > k0 && span.first >= next) break;
    int32_t a = fonts.ascent(span.style);
    int32_t d = fonts.descent(span.style);
    const int32_t bits = txtstyle_get_char_style(span.style, file);
    span.vertical_offset = 0;
    if (bits & (kCharSuperscript | kCharSubscript)) {
      // The shift comes from the nearest earlier span in normal position, or from the span's own
      // ascent when there is none. With a base ascent of 12, superscript is raised by 6 and adds 6
      // to the ascent; subscript gets -6 and adds 6 to the descent. The base does not depend on
      // the line, so a span covering several lines gets the same offset each time.
      int32_t base = a;
      for (int32_t j = k - 1; j >= 0; --j) {
        const int32_t other = r->spans[j].style;
        if (txtstyle_get_char_style(other, file) & (kCharSuperscript | kCharSubscript)) continue;
        base = fonts.ascent(other);
        break;
      }
      const int32_t s = base / 2;
      if (bits & kCharSuperscript) {
        span.vertical_offset = s;
        a += s;
      } else {
        span.vertical_offset = -s;
        d += s;
      }
    }
    h.ascent = std::max(h.ascent, a);
    h.descent = std::max(h.descent, d);
  }
  return h;
}

int64_t next_top(const EditRecord* r, int64_t top, const Height& h) {
  // Below the half-line threshold the spacing is extra pixels added to the cell. From there on,
  // the amount above 28670 counts half cells, rounded up: a cell of 15 and an amount of 3 give 3
  // times 8, or 24 pixels.
  const int64_t cell = int64_t{h.ascent} + h.descent;
  if (r->line_spacing < ED_SPACING_HALF_LINES) return top + cell + r->line_spacing;
  return top + int64_t{r->line_spacing - 28670} * ((cell + 1) / 2);
}

// Derived from the block size, so it includes room for the closing entry and can exceed
// line_count.
int32_t capacity(const EditRecord* r) { return static_cast<int32_t>(pmem_size(r->line_table) / sizeof(LineEntry)); }

void scroll_geometry(EditRecord* r) {
  if (!r->scrolling || !r->scroll) return;
  const int32_t position = r->scroll->scroll_position;
  // With the display top at 20 and a scroll position of 100, the first line is laid out at -80.
  r->layout.top = edlayout_clamp32(int64_t{r->display.top} - position);
  if (r->layout.bottom != 32000) r->layout.bottom = edlayout_clamp32(int64_t{r->display.bottom} - position);
}

int32_t bottom_result(const EditRecord* r, int64_t bottom) {
  // Undoes the scroll shift: a bottom of 300 at position 100 with 10 of bottom space gives 410, so
  // the result does not depend on how far the field is scrolled.
  if (r->scrolling && r->scroll) bottom += int64_t{r->scroll->scroll_position} + r->scroll->bottom_space;
  return edlayout_clamp32(bottom);
}

Rect dirty_rect(const EditRecord* r, int64_t top, int64_t bottom) {
  int64_t right = r->display.right;
  if (r->scrolling && r->scroll) right += 16;  // the scroll bar
  return {r->display.left, edlayout_clamp32(top), edlayout_clamp32(right), edlayout_clamp32(bottom)};
}

// The destructor restores the previous cursor, which covers the early returns of a failed layout
// too. Copying is disabled so that it is restored only once.
class WaitCursor {
 public:
  explicit WaitCursor(bool on) : on_(on), previous_(on ? curs_set_standard(CURS_WAIT) : 0) {}
  ~WaitCursor() {
    if (on_) curs_set_standard(previous_);
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool on_;
  int32_t previous_;
};

// The closing entry's top is the bottom of the last line. Without a table the answer is 0.
int32_t text_bottom(const EditRecord* r) { return r->lines ? r->lines[std::max<int32_t>(r->line_count, 0)].top : 0; }

// The geometry of a line whose first character and format are known.
void geometry_of(EditRecord* r, Measure& m, int32_t line, EdLineGeometry* g) {
  // Reads the entry after the line as well, so line must be below line_count; for the last line
  // that is the closing entry.
  const LineEntry& e = r->lines[line];
  const LineEntry& next = r->lines[line + 1];
  // The text can have become shorter since the table was built, so both ends are held within the
  // current length.
  g->first = std::clamp<int32_t>(e.first, 0, r->length);
  g->end = std::clamp<int32_t>(next.first, g->first, r->length);
  g->x = e.x;
  g->top = e.top;
  g->bottom = next.top;
  g->baseline = e.baseline;
  const Para p = para_of_style(r, m.spans().style(g->first));
  g->justified = p.alignment == ED_ALIGN_JUSTIFIED;
  const bool para_start = is_para_start(r, g->first);
  const int64_t origin = int64_t{p.left_edge} + (para_start ? p.first_indent : 0);
  const int64_t available = int64_t{p.right_edge} - origin;
  const int32_t n = g->end - g->first;
  // There is one offset more than there are characters: the last is the right end of the line.
  // Returns and tabs keep width 0, and a tab shows only as a jump between offsets.
  g->offsets.assign(static_cast<size_t>(n) + 1, 0);
  g->widths.assign(static_cast<size_t>(n), 0);
  const uint8_t* text = r->text_address;
  // Uses the same origin and the same test as break_line. If the two differed, characters would be
  // placed elsewhere than where the line was broken.
  const bool stops = has_stop_beyond(p, origin);
  int64_t x = 0;
  int32_t after_tab = g->first;  // start of the text after the line's last tab
  int64_t after_tab_x = 0;
  std::vector<int64_t> at(static_cast<size_t>(n) + 1, 0);
  for (int32_t i = g->first; i < g->end; ++i) {
    const size_t k = static_cast<size_t>(i - g->first);
    at[k] = x;
    const uint8_t c = text[i];
    if (c == kEdlayoutReturn) continue;
    if (c == kEdlayoutTab) {
      int64_t stop_x = 0;
      bool decimal = false;
      if (stops && next_stop(p, origin + x, &stop_x, &decimal)) {
        x = tab_target(r, m, i, origin + x, stop_x, decimal) - origin;
      } else {
        x += m.blank_width(i);
      }
      // Remembered because justified spacing may only move text after the last tab; anything
      // before it must stay on its stops.
      after_tab = i + 1;
      after_tab_x = x;
      continue;
    }
    const int32_t w = m.width(i);
    g->widths[k] = w;
    x += w;
  }
  at[static_cast<size_t>(n)] = x;
  // Justified spacing: every line of a justified paragraph but its last
  // spreads its spare width over the blanks after its last tab.
  const bool last_of_paragraph = g->end >= r->length || (n > 0 && text[g->end - 1] == kEdlayoutReturn);
  if (g->justified && !last_of_paragraph) {
    int32_t last = g->end;
    while (last > after_tab && (text[last - 1] == kBlank || text[last - 1] == kEdlayoutReturn)) --last;
    int64_t blanks = 0;
    // Trailing blanks were cut off above and hidden ones have no width, so neither takes a share
    // of the spare width.
    for (int32_t i = after_tab; i < last; ++i) blanks += text[i] == kBlank && !m.spans().hidden(i) ? 1 : 0;
    const int64_t spare = (available - after_tab_x) - (at[static_cast<size_t>(last - g->first)] - after_tab_x);
    if (blanks > 0 && spare > 0) {
      // The step is in 1024ths of a pixel. For 10 spare pixels over 3 blanks it is 3413, and the
      // rounded totals are 3, 7 and 10, so the blanks grow by 3, 4 and 3. The last total is set to
      // the spare width itself, so rounding loses nothing.
      const int64_t step = (spare * 1024) / blanks;
      int64_t added = 0;
      int64_t previous = 0;
      int64_t k = 0;
      for (int32_t i = after_tab; i <= g->end; ++i) {
        const size_t j = static_cast<size_t>(i - g->first);
        // Each character moves by what the blanks before it gained. The loop runs through the
        // line's end, so the final offset moves too, while widths keeps the natural values.
        at[j] += added;
        if (i < last && text[i] == kBlank && !m.spans().hidden(i)) {
          ++k;
          const int64_t total = k == blanks ? spare : (step * k + 512) >> 10;
          added += std::max<int64_t>(total - previous, 0);
          previous = total;
        }
      }
    }
  }
  for (size_t k = 0; k <= static_cast<size_t>(n); ++k) g->offsets[k] = edlayout_clamp32(at[k]);
}

}  // namespace

// ---- Fonts ----

struct EdFonts::Font {
  int32_t style = 0;
  FontHandle handle{};
  GdiId font = 0;  // the handle's font, or the system font for a style without one
  int32_t ascent = 0;
  int32_t descent = 0;  // with the external leading
  // An entry of -1 means not yet measured; char_width fills it on first use.
  std::array<int32_t, 256> widths{};
};

EdFonts::EdFonts(EditRecord* record) : record_(record) {
  // Borrows the record's device context when there is one and otherwise makes a memory context of
  // its own. The record must outlive this object, since font_of reads its style file later.
  dc_ = record->dc;
  if (!dc_) dc_ = own_dc_ = pdc_create_memory(0);
  saved_font_ = ptext_get_font(dc_);
}

EdFonts::~EdFonts() {
  // The original font goes back first, so none of the fonts released below is still selected. The
  // own context is deleted last.
  if (saved_font_) ptext_select_font(dc_, saved_font_);
  for (Font* f : fonts_) {
    font_release(&f->handle);
    delete f;
  }
  if (own_dc_) pdc_delete(own_dc_);
}

EdFonts::Font& EdFonts::font_of(int32_t style) {
  // The list holds pointers, so a returned reference stays valid when later fonts make the list
  // grow.
  for (Font* f : fonts_) {
    if (f->style == style) return *f;
  }
  auto f = std::make_unique<Font>();
  f->style = style;
  f->widths.fill(-1);
  const int32_t file = record_->style_file;
  txtstyle_make_font(style, file, &f->handle);
  if (f->handle.font && txtstyle_get_font_index(style, file)) {
    f->font = f->handle.font;
    f->ascent = txtstyle_get_ascent(style, file);
    f->descent = txtstyle_get_descent(style, file) + txtstyle_get_leading(style, file);
  } else {
    // A style without a font record (a file without styles) shows in the
    // system font, measured as it is.
    f->font = ptext_stock_font(PTextStock::kSystem);
    // Selected only to read the metrics and then undone, so selected_ still describes the context.
    const GdiId previous = ptext_select_font(dc_, f->font);
    PTextMetrics m{};
    ptext_get_metrics(dc_, &m);
    if (previous) ptext_select_font(dc_, previous);
    f->ascent = m.ascent;
    f->descent = m.descent + m.external_leading;
  }
  fonts_.push_back(f.release());
  return *fonts_.back();
}

int32_t EdFonts::ascent(int32_t style) { return font_of(style).ascent; }
int32_t EdFonts::descent(int32_t style) { return font_of(style).descent; }

void EdFonts::select(int32_t style) {
  // Relies on nothing else changing the context's font while this object is in use; otherwise the
  // skip would leave the wrong font for measuring.
  if (selected_ == style) return;
  ptext_select_font(dc_, font_of(style).font);
  selected_ = style;
}

int32_t EdFonts::char_width(int32_t style, uint8_t c) {
  Font& f = font_of(style);
  int32_t& w = f.widths[c];
  // Each character is measured alone and once per style, so line widths are sums of single widths
  // and a repeated layout pass needs no new measuring.
  if (w < 0) {
    select(style);
    const char ch = static_cast<char>(c);
    w = font_text_width(dc_, &ch, 1);
  }
  return w;
}

// ---- Layout ----

ErrorCode edcalc_last_error() { return g_last_error; }

int32_t edcalc_span_at(const EditRecord* record, int32_t position) {
  // The answer is the style of the span, not its index.
  const int32_t k = span_index_at(record, position);
  return k >= 0 ? record->spans[k].style : ED_INITIAL_STYLE;
}

void edcalc_get_para_format(EditRecord* record, int32_t style, ParaFormat* out) {
  const Para p = para_of_style(record, style);
  *out = {};
  out->alignment = static_cast<int16_t>(p.alignment);
  out->first_indent = p.first_indent;
  out->left_edge = p.left_edge;
  out->right_edge = p.right_edge;
  out->tab_count = static_cast<int16_t>(std::min<size_t>(p.tabs.size(), INT16_MAX));
  out->tab_origin = p.tab_origin;
  if (!p.tabs.empty()) {
    // The block is the caller's to free. An earlier block in out is overwritten without being
    // freed, so out must not still own one.
    out->tabs = pmem_alloc(p.tabs.size() * 4, PMEM_MOVABLE);
    if (out->tabs) {
      std::memcpy(pmem_lock(out->tabs), p.tabs.data(), p.tabs.size() * 4);
      pmem_unlock(out->tabs);
    } else {
      // Keeps count and block in step, so nobody reads stops from a missing block.
      out->tab_count = 0;
    }
  }
}

int32_t edcalc_layout(EditRecord* r, Rect* dirty, int32_t flags) {
  (void)flags;  // the bottom-space correction belongs to the scrolling field
  g_last_error = 0;
  Rect unused{};
  if (!dirty) dirty = &unused;
  if (r->index_stale) {
    // A rebuilt index asks for a full layout; without memory for it the
    // old index and lines stay.
    if (edstyle_rebuild_index(r) != 0) {
      g_last_error = 8;
      return bottom_result(r, text_bottom(r));
    }
    r->layout_from = ED_LAYOUT_ALL;
  }
  if (r->layout_from == ED_LAYOUT_MOVED) {
    // The text only moved, so every entry, the closing one included, is shifted without measuring.
    // The offsets are then zeroed so that they are not applied twice.
    for (int32_t i = 0; i <= r->line_count && i < capacity(r); ++i) {
      r->lines[i].top = edlayout_clamp32(int64_t{r->lines[i].top} + r->move_dy);
      r->lines[i].baseline = edlayout_clamp32(int64_t{r->lines[i].baseline} + r->move_dy);
      r->lines[i].x = edlayout_clamp32(int64_t{r->lines[i].x} + r->move_dx);
    }
    r->move_dx = r->move_dy = 0;
    r->layout_from = ED_LAYOUT_DONE;
    const int32_t bottom = text_bottom(r);
    *dirty = {r->display.left, bottom, r->display.left, bottom};
    return bottom_result(r, bottom);
  }
  if (r->layout_from == ED_LAYOUT_DONE) {
    // Nothing needs redrawing, so the dirty rectangle is empty and sits at the bottom of the text.
    const int32_t bottom = text_bottom(r);
    *dirty = {r->display.left, bottom, r->display.left, bottom};
    return bottom_result(r, bottom);
  }
  // The moved and done states have already returned, so a negative value here asks for the whole
  // text and any other is the first changed position.
  const bool all = r->layout_from < 0;
  WaitCursor wait(all && r->length > kWaitCursorLength);
  const int32_t from = all ? 0 : std::min<int32_t>(r->layout_from, r->length);
  scroll_geometry(r);
  // Even an empty text needs two entries: one line and the closing entry.
  if (capacity(r) < 2 && !ed_resize_table(r, r->line_table, 2 * sizeof(LineEntry))) {
    g_last_error = 8;
    message_alert(ALERT_FULL, 2);
    return bottom_result(r, text_bottom(r));
  }

  const int32_t old_count = r->line_count;
  // Kept for two purposes: restoring the table when it cannot grow, and telling whether the line
  // above the change kept its break.
  const std::vector<LineEntry> old(r->lines, r->lines + std::min(old_count + 1, capacity(r)));
  const int32_t old_bottom = text_bottom(r);
  const int32_t changed = all ? 0 : edcalc_find_line(r, from);
  int32_t line = changed > 0 ? changed - 1 : 0;
  int64_t top = line == 0 ? int64_t{r->layout.top} : r->lines[line].top;
  int32_t c = line == 0 ? 0 : r->lines[line].first;
  int64_t dirty_top = top;

  EdFonts fonts(r);
  Measure m(r, fonts);
  Para p;
  bool have_para = false;
  for (;;) {
    const bool para_start = is_para_start(r, c);
    // A paragraph's format is read once at its start. A layout that begins in the middle of one
    // takes it from the first character it meets.
    if (para_start || !have_para) {
      p = para_of_style(r, m.spans().style(c));
      have_para = true;
    }
    // Keeps room for this line and for the closing entry, which is written after the loop without
    // another check.
    if (line + 2 > capacity(r)) {
      const int64_t entries = int64_t{capacity(r)} + ED_LINE_TABLE_GROWTH;
      const bool too_many = entries * static_cast<int64_t>(sizeof(LineEntry)) > ED_LINE_TABLE_MAX_BYTES;
      if (too_many || !ed_resize_table(r, r->line_table, static_cast<size_t>(std::max<int64_t>(entries, line + 2)) * sizeof(LineEntry))) {
        // Puts the old lines back and marks the layout done, so the editor keeps a complete table
        // instead of a half-written one. The error code tells a table at its size limit from a
        // lack of memory.
        std::copy(old.begin(), old.end(), r->lines);
        r->line_count = old_count;
        r->layout_from = ED_LAYOUT_DONE;
        if (too_many) {
          g_last_error = ED_LINE_TABLE_FULL;
          message_alert(ALERT_TEXT_OPERATION_FAILED, 1);
        } else {
          g_last_error = 8;
          message_alert(ALERT_FULL, 2);
        }
        *dirty = {r->display.left, old_bottom, r->display.left, old_bottom};
        return bottom_result(r, old_bottom);
      }
    }
    const int64_t indent = para_start ? p.first_indent : 0;
    const int64_t width = int64_t{p.right_edge} - p.left_edge - indent;
    int64_t left_over = 0;
    const int32_t end = c < r->length ? break_line(r, m, p, c, para_start, width, &left_over) : c;
    // The empty line at the end of the text has its whole width left over, so the caret there
    // follows the alignment. Centred in 300 pixels, it sits 150 pixels in.
    if (c >= r->length) left_over = width;
    const Height h = line_height(r, fonts, c, end);
    int64_t x = int64_t{p.left_edge} + indent;
    if (p.alignment == ED_ALIGN_CENTRE) x += left_over / 2;
    if (p.alignment == ED_ALIGN_RIGHT) x += left_over + std::min<int64_t>(p.first_indent, 0);
    LineEntry& e = r->lines[line];
    e.first = static_cast<int16_t>(c);
    e.top = edlayout_clamp32(top);
    e.x = edlayout_clamp32(x);
    e.baseline = edlayout_clamp32(top + h.ascent);
    const int64_t below = next_top(r, top, h);
    // When the line above the change breaks where it did before, it looks the same, so redrawing
    // starts below it.
    if (line + 1 == changed && line + 1 <= old_count && old[static_cast<size_t>(line) + 1].first == end) {
      dirty_top = below;
    }
    top = below;
    ++line;
    c = end;
    const bool more = c < r->length || (end > e.first && r->text_address[end - 1] == kEdlayoutReturn);
    if (!more) break;
  }
  LineEntry& closing = r->lines[line];
  // Lets each line find its end in the entry after it, the last line included.
  closing.first = r->length;
  closing.top = edlayout_clamp32(top);
  closing.x = p.left_edge;
  closing.baseline = edlayout_clamp32(top);
  r->line_count = static_cast<int16_t>(line);
  r->layout_from = ED_LAYOUT_DONE;
  *dirty = dirty_rect(r, dirty_top, std::max<int64_t>(old_bottom, top));
  return bottom_result(r, top);
}

int32_t ed_relayout(MemHandle editor, GdiId dc, Rect* dirty, int32_t keep_scroll, int32_t full,
                    int32_t keep_scroll_again) {
  EdLock record(editor);
  if (!record) return 0;
  EditRecord* r = record.get();
  const GdiId saved = r->dc;
  // A context passed in wins over the record's own, and a temporary one is made only when both are
  // missing. It is stored in the record because EdFonts takes it from there, and the old value is
  // put back afterwards.
  const GdiId own = dc || saved ? 0 : pdc_create_memory(0);
  r->dc = dc ? dc : (saved ? saved : own);
  int32_t bottom = 0;
  {
    EdTablesLock tables(r);
    if (full) r->layout_from = ED_LAYOUT_ALL;
    bottom = edcalc_layout(r, dirty, keep_scroll || keep_scroll_again ? ED_LAYOUT_KEEP_SCROLL : 0);
  }
  r->dc = saved;
  if (own) pdc_delete(own);
  // Runs after the tables lock has ended and only when the layout succeeded. The bottom is
  // returned in either case.
  if (edcalc_last_error() == 0) edutil_finish_layout(editor, bottom, keep_scroll || keep_scroll_again);
  return bottom;
}

// ---- Positions ----

int32_t edcalc_find_line(EditRecord* r, int32_t position) {
  if (r->line_count <= 0) return 0;
  // The closing entry is not searched, so a position at the text end gives the last line. A
  // position where two lines meet gives the lower one.
  return last_at_most(r->line_count, [r](int32_t i) { return r->lines[i].first; }, position);
}

int32_t edutil_line_at_y(EditRecord* r, int32_t y) {
  if (r->line_count <= 0 || !r->lines) return -1;
  // Below the text the last line is the answer and above it the first; -1 is returned only when
  // there are no lines.
  if (y >= r->lines[r->line_count].top) return r->line_count - 1;
  return last_at_most(r->line_count, [r](int32_t i) { return r->lines[i].top; }, y);
}

void edcalc_line_geometry(EditRecord* r, EdFonts& fonts, int32_t line, EdLineGeometry* out) {
  Measure m(r, fonts);
  // Takes the caller's fonts, so asking for several lines shares one set of measured widths.
  geometry_of(r, m, std::clamp<int32_t>(line, 0, std::max(r->line_count - 1, 0)), out);
}

int32_t edcalc_text_width(EditRecord* r, int32_t start, int32_t count) {
  const int32_t a = std::clamp<int32_t>(start, 0, r->length);
  // A negative count gives an empty range and width 0. Tabs and justified spacing play no part in
  // this sum.
  const int32_t b = static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + count, a, r->length));
  EdFonts fonts(r);
  Measure m(r, fonts);
  return edlayout_clamp32(m.width(a, b));
}

namespace {

bool ends_wrapped(const EditRecord* r, int32_t line) {
  if (line < 0 || line + 1 >= r->line_count + 1) return false;
  const int32_t end = r->lines[line + 1].first;
  // True when the line was broken for lack of width rather than by a return. The last line never
  // counts as wrapped.
  return line + 1 < r->line_count && end > r->lines[line].first && r->text_address[end - 1] != kEdlayoutReturn;
}

}  // namespace

void edcalc_position_rect(EditRecord* r, int32_t position, Rect* out, int32_t trailing) {
  *out = {};
  if (r->line_count <= 0 || !r->lines) return;
  const int32_t pos = std::clamp<int32_t>(position, 0, r->length);
  int32_t line = edcalc_find_line(r, pos);
  // The position after a wrapped line has two places on screen: the end of that line and the start
  // of the next. The flag or trailing picks the upper one; after a return only the lower one is
  // right.
  if (line > 0 && r->lines[line].first == pos && (r->caret_at_line_end || trailing) && ends_wrapped(r, line - 1)) {
    --line;
  }
  EdLineGeometry g;
  EdFonts fonts(r);
  Measure m(r, fonts);
  geometry_of(r, m, line, &g);
  int64_t x = int64_t{g.x} + g.offsets[static_cast<size_t>(std::clamp(pos - g.first, 0, g.end - g.first))];
  if (r->length == 0) {
    const Para p = para_of_style(r, m.spans().style(0));
    // In an empty text the caret is never placed left of where the first line would start.
    x = std::max<int64_t>(x, int64_t{p.left_edge} + p.first_indent);
  }
  *out = {edlayout_clamp32(x), g.top, edlayout_clamp32(x + 1), g.bottom};
}

int32_t edutil_caret_line(EditRecord* r, int32_t position) {
  Rect caret{};
  // Goes through the rectangle rather than edcalc_find_line, so a caret kept at the end of a
  // wrapped line gives that line and not the one below.
  edcalc_position_rect(r, position, &caret, 0);
  return edutil_line_at_y(r, caret.top);
}

int32_t ed_hit_test(MemHandle editor, GdiId dc, int32_t x, int32_t y, int32_t mode, int32_t* justified) {
  if (justified) *justified = 0;
  EdLock record(editor);
  if (!record) return -1;
  EditRecord* r = record.get();
  const GdiId saved = r->dc;
  // Swapped in for the call only, because EdFonts reads the record's context; the saved one is put
  // back before returning.
  if (dc) r->dc = dc;
  EdTablesLock tables(r);
  // The exact modes answer -1 outside the text, while the nearest mode moves to the closest end.
  const bool exact = mode != ED_HIT_NEAREST;
  // A hit test changes the caret state as well: the flag is cleared here and set again below only
  // for the end of a wrapped line.
  r->caret_at_line_end = 0;
  int32_t result = -1;
  if (r->line_count <= 0 || !r->lines) {
    result = exact ? -1 : 0;
  } else if (y < r->lines[0].top) {
    result = exact ? -1 : 0;
  } else if (y >= r->lines[r->line_count].top) {
    result = exact ? -1 : r->length;
  } else {
    const int32_t line = edutil_line_at_y(r, y);
    EdFonts fonts(r);
    Measure m(r, fonts);
    EdLineGeometry g;
    geometry_of(r, m, line, &g);
    if (justified) *justified = g.justified ? 1 : 0;
    if (x < g.x) {
      result = exact ? -1 : g.first;
    } else {
      const int64_t distance = int64_t{x} - g.x;
      const int32_t n = g.end - g.first;
      // For offsets 0, 8 and 16, a distance of 6 gives character 0 and a distance of 7 already
      // gives character 1, because of the one pixel allowed in the comparison.
      int32_t k = 0;
      while (k < n && g.offsets[static_cast<size_t>(k) + 1] <= distance + 1) ++k;
      result = g.first + k;
      if (k == n && exact) {
        result = -1;
      } else {
        if (k < n && mode != ED_HIT_EXACT) {
          const int64_t left = g.offsets[static_cast<size_t>(k)];
          const int64_t right = g.offsets[static_cast<size_t>(k) + 1];
          // Moves to the closer edge: between 8 and 18, a distance of 15 is 3 from the right and 7
          // from the left, so the position after the character is taken. A tie stays on the left.
          if (right - distance < distance - left) ++result;
        }
        if (result == g.end && n > 0) {
          if (r->text_address[g.end - 1] == kEdlayoutReturn) {
            // Stepping back before the return keeps the position on the clicked line; after it, it
            // would belong to the next.
            result = g.end - 1;
          } else if (ends_wrapped(r, line)) {
            // Tells edcalc_position_rect to show this position at the end of the clicked line
            // rather than at the start of the next.
            r->caret_at_line_end = 1;
          }
        }
      }
    }
  }
  r->dc = saved;
  return result;
}

int32_t edcalc_page_position(MemHandle editor, int32_t position) {
  // Runs before the record is locked here, so that the line tops read below are current.
  ed_relayout(editor, 0, nullptr, 0, 0, 0);
  EdLock record(editor);
  if (!record) return 0;
  EditRecord* r = record.get();
  if (position >= r->length) return 0;
  EdTablesLock tables(r);
  const int32_t line = edcalc_find_line(r, std::max(position, 0));
  const int64_t limit = int64_t{r->lines[line].top} + (int64_t{r->display.bottom} - r->display.top);
  int32_t found = -1;
  for (int32_t i = line + 1; i < r->line_count && r->lines[i].top <= limit; ++i) found = i;
  // When the display is lower than one line, this still moves on by a line; from the last line it
  // stays there.
  if (found < 0) found = std::min(line + 1, r->line_count - 1);
  return r->lines[found].first;
}
