// Format reporting and format commands of the styled-text editor. Values
// that go into a style's 16-bit fields are clamped to 16 bits first, so a
// far-away x never wraps into an indent of the other sign.
#include "text/edformat.h"

#include <algorithm>
#include <cstring>

#include "core/set.h"
#include "text/ed.h"
#include "text/edlayout.h"
#include "text/edstyle.h"
#include "graphics/txtfname.h"
#include "graphics/txtfont.h"
#include "graphics/txtstyle.h"

namespace {

// Works out the format at an editor's selection and turns format commands into temporary styles
// applied to the text. Character setters go through character_command, and plain paragraph setters
// through paragraph_setter, which gives all selected paragraphs one shared style. Tab and ruler
// setters fill a ParagraphCommand for ed_paragraph_command, which goes paragraph by paragraph
// because each one's own stops or indents must be read before they are changed. Reporting and
// capturing share selection_style. Text and spans are read with the tables locked, and the span
// index is rebuilt before a format is looked up in it.
constexpr int32_t kEdformatDefaultStyle = 1;
constexpr uint8_t kEdformatReturn = 13;
// Clearing these keeps only a style's tab stops, or only its three indents.
constexpr uint32_t kAllButTabs = 0xFF7FFFFF;
// The complement of kAllButTabs is 0x800000 and that of this mask is 0x700000. With the alignment
// bit 0x800 they add up to EDFORMAT_PARAGRAPH_BITS, so the three values must change together.
constexpr uint32_t kAllButIndents = 0xFF8FFFFF;

int32_t edformat_narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// Saturates instead of wrapping: 40000 becomes 32767, where a plain 16-bit cast would give -25536.
int32_t clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// The start of the paragraph holding p. Tables locked.
int16_t paragraph_start(const EditRecord* r, int32_t p) {
  // p may equal the length, since the loop only looks at the character before p. In "ab", return,
  // "cd", position 4 gives 3, and position 3 stays 3 because it already follows the return.
  p = std::clamp<int32_t>(p, 0, r->length);
  while (p > 0 && r->text_address[p - 1] != kEdformatReturn) --p;
  return static_cast<int16_t>(p);
}

// Adds to style `into` the format at position p: the default style with
// the pending styles for an empty selection that has them, else the style
// of the span holding p (the character before p for an empty selection,
// unless p starts a paragraph). Tables locked.
void merge_format_at(EditRecord* r, int32_t p, bool empty, int32_t into) {
  const int32_t file = r->style_file;
  if (empty && r->pending_valid) {
    // The default style goes in first so that the pending styles are merged on top of it. The
    // spans are not consulted in this case.
    txtstyle_merge_style(kEdformatDefaultStyle, into, file);
    txtstyle_merge_set(r->pending_styles, into, file);
    return;
  }
  // With an ordinary character at 2, an empty selection at 3 takes the span of character 2. With a
  // return at 2 it keeps 3, so the format of the paragraph above does not leak in.
  if (empty && p > 0 && r->text_address[p - 1] != kEdformatReturn) --p;
  txtstyle_merge_style(r->spans[edstyle_span_index_at(r, p)].style, into, file);
}

// The reference position of the selection: its anchor, or the last
// selected character when the anchor is the end of a non-empty selection.
int32_t reference(const EditRecord* r) {
  int32_t p = r->selection_start;
  // For a selection 5 to 9 anchored at 9, p becomes 9 here and 8 on the next line, the last
  // selected character. Anchored at 5 it stays 5.
  if (r->selection_start != r->anchor_start && r->selection_end == r->anchor_end) p = r->selection_end;
  if (p == r->selection_end && r->selection_start != r->selection_end) --p;
  return p;
}

// A new style (kind 3) with the format at the selection; 0 on failure.
int32_t selection_style(EditRecord* r, bool provisional) {
  // The caller must hold the tables lock. The result is the caller's to delete, whether it is
  // provisional or not.
  const int32_t file = r->style_file;
  const int32_t style = provisional ? txtstyle_add_provisional(TXTSTYLE_KIND_PARAGRAPH, file)
                                    : txtstyle_add_style(TXTSTYLE_KIND_PARAGRAPH, file);
  if (!style) return 0;
  // The span lookup in merge_format_at needs a current index. When the rebuild fails the new style
  // is deleted here, so a result of 0 leaves the caller nothing to release.
  if (edstyle_rebuild_index(r) != 0) {
    txtstyle_delete_style(style, file);
    return 0;
  }
  merge_format_at(r, reference(r), r->selection_start == r->selection_end, style);
  return style;
}

// Attributes equal over the selection: all of them for an empty one.
// Tables locked, index fresh.
uint32_t uniform_mask(const EditRecord* r) {
  // An empty selection has no characters that could differ, so every reportable attribute counts
  // as uniform.
  if (r->selection_start == r->selection_end) return EDFORMAT_UNIFORM_BITS;
  return edstyle_uniform_mask(r, r->selection_start, r->selection_end) & EDFORMAT_UNIFORM_BITS;
}

void read_chars(int32_t style, int32_t file, CharFormat* out) {
  // Zeroing first leaves defined bytes in the part of the face buffer that the name does not fill.
  std::memset(out, 0, sizeof *out);
  out->number_format = txtstyle_get_number_format(style, file);
  txtstyle_get_font_name(style, file, out->face, sizeof out->face);
  out->size = static_cast<int16_t>(clamp16(txtstyle_get_size(style, file)));
  out->style_bits = static_cast<int16_t>(txtstyle_get_char_style(style, file) & TXTSTYLE_CHAR_BITS);
  out->color = txtstyle_get_color(style, file);
}

// A character command: a temporary style that `set` fills, applied to the
// selection with notification.
template <typename Fn>
void character_command(MemHandle editor, Fn set) {
  // No record lock is taken here, because both the file lookup and the apply step take the editor
  // handle. A zero file or a failed style ends the command before the selection is touched.
  const int32_t file = ed_get_style_file(editor);
  if (!file) return;
  const int32_t temp = txtstyle_add_provisional(TXTSTYLE_KIND_CHARS, file);
  if (!temp) return;
  set(temp, file);
  edstyle_apply_to_selection(editor, temp);
  txtstyle_delete_style(temp, file);
}

// A paragraph setter: a temporary kind-3 style that `set` fills, applied
// to the paragraphs from the one holding the selection start to the one
// holding its end, in one range.
template <typename Fn>
void paragraph_setter(MemHandle editor, Fn set) {
  {
    // The inner block ends the record and table locks before the owner is notified. The early
    // returns inside it skip the notification as well.
    EdLock r(editor);
    if (!r) return;
    const int32_t file = r->style_file;
    const int32_t temp = txtstyle_add_provisional(TXTSTYLE_KIND_PARAGRAPH, file);
    if (!temp) return;
    set(temp, file, r.get());
    EdTablesLock tables(r.get());
    const int32_t start = paragraph_start(r.get(), r->selection_start);
    const int32_t end = edstyle_paragraph_end(r.get(), r->selection_end);
    // While pending styles are valid, merge_format_at prefers them to the spans for an empty
    // selection. Leaving them set would hide the paragraph format applied here. An empty range has
    // no characters, so they are kept.
    if (start < end) r->pending_valid = 0;
    edstyle_apply(r.get(), start, end, temp);
    txtstyle_delete_style(temp, file);
  }
  ed_notify_owner(editor);
}

// Changes the kept tab stops or indents of a paragraph's format as the
// command says; false when the command finds nothing to change.
bool change_paragraph(int32_t style, int32_t file, const ParagraphCommand& c, int32_t x, int32_t to_x) {
  const int32_t lo = c.lower_limit, hi = c.upper_limit;
  switch (c.kind) {
    case ED_PARA_ADD_TAB:
      // The sign of a stored stop carries its kind: a decimal stop at 100 is stored as -100, an
      // ordinary one as 100.
      txtstyle_add_tab(style, file, c.decimal ? -x : x);
      return true;
    case ED_PARA_REMOVE_TAB:
      return txtstyle_remove_tab(style, file, x) != 0;
    case ED_PARA_MOVE_TAB: {
      const int32_t old = txtstyle_remove_tab(style, file, x);
      if (!old) return false;
      // The removed stop comes back with its sign, so the kind survives the move: old -100 with
      // to_x 150 is added as -150.
      txtstyle_add_tab(style, file, old < 0 ? -to_x : to_x);
      return true;
    }
    case ED_PARA_TAB_KIND: {
      const int32_t old = txtstyle_remove_tab(style, file, x);
      if (!old) return false;
      // The stop goes back at its own stored distance rather than at x. Negating in 64 bits and
      // clamping turns -32768 into 32767, which still fits the 16-bit range.
      const int32_t magnitude = old < 0 ? clamp16(-int64_t{old}) : old;
      txtstyle_add_tab(style, file, c.decimal ? -magnitude : magnitude);
      return true;
    }
    case ED_PARA_LEFT_INDENT:
      // The commanded indent is set first and is not itself passed to a fit call. The other two
      // are then fitted to the limits with the new value already in place. The two cases below
      // follow the same order.
      txtstyle_set_left_indent(style, file, clamp16(c.left_indent));
      txtstyle_fit_right_indent(style, file, lo, hi);
      txtstyle_fit_first_indent(style, file, lo, hi);
      return true;
    case ED_PARA_RIGHT_INDENT:
      txtstyle_set_right_indent(style, file, clamp16(c.right_indent));
      txtstyle_fit_left_indent(style, file, lo, hi);
      txtstyle_fit_first_indent(style, file, lo, hi);
      return true;
    case ED_PARA_FIRST_INDENT:
      txtstyle_set_first_indent(style, file, clamp16(c.first_indent));
      txtstyle_fit_right_indent(style, file, lo, hi);
      txtstyle_fit_left_indent(style, file, lo, hi);
      return true;
    default:
      return false;
  }
}

void run_command(MemHandle editor, ParagraphCommand c) { ed_paragraph_command(editor, c); }

}  // namespace

uint32_t ed_get_selection_format(MemHandle editor, CharFormat* chars, ParaFormat* paragraph,
                                 FieldAppearance* appearance) {
  // Cleared before the lock, so that after any failure the caller finds no tab block to free.
  if (paragraph) *paragraph = ParaFormat{};
  EdLock r(editor);
  if (!r) return 0;
  if (appearance) {
    appearance->background = r->background;
    appearance->draw_mode = r->draw_mode;
    appearance->line_spacing = r->line_spacing;
  }
  EdTablesLock tables(r.get());
  // This also rebuilds the span index, which uniform_mask at the end relies on, so the two must
  // stay in this order.
  const int32_t temp = selection_style(r.get(), true);
  if (!temp) return 0;
  if (chars) read_chars(temp, r->style_file, chars);
  if (paragraph) edcalc_get_para_format(r.get(), temp, paragraph);
  txtstyle_delete_style(temp, r->style_file);
  return uniform_mask(r.get());
}

void ed_set_font_name(MemHandle editor, const char* face) {
  if (!face) return;
  character_command(editor, [&](int32_t s, int32_t f) { txtstyle_set_font_name(s, f, face); });
}

void ed_set_text_size(MemHandle editor, int32_t points) {
  character_command(editor, [&](int32_t s, int32_t f) { txtstyle_set_size(s, f, points); });
}

void ed_set_font_and_size(MemHandle editor, const char* face, int32_t points) {
  if (!face) return;
  character_command(editor, [&](int32_t s, int32_t f) {
    // Looks for the name and then for that name at this size, adding whichever is missing. One
    // font entry then sets face and size together.
    int32_t name = txtfname_find_name(TXTFNAME_MAPPED, face);
    if (!name) name = txtfname_add(face);
    int32_t font = name ? txtfont_find(name, points) : 0;
    if (!font && name) font = txtfont_add_size(name, points);
    if (font) {
      txtstyle_set_font_entry(s, f, font);
    } else {
      // Reached when the name or the sized font could not be found or added. Face and size are
      // then set as separate attributes.
      txtstyle_set_font_name(s, f, face);
      txtstyle_set_size(s, f, points);
    }
  });
}

void ed_set_text_style(MemHandle editor, uint32_t selector, uint32_t values) {
  // A selector without character bits returns before a style is made. Selector 3 with values 1
  // turns bold on and italic off and leaves the other bits alone.
  if (!(selector & TXTSTYLE_CHAR_BITS)) return;
  character_command(editor, [&](int32_t s, int32_t f) { txtstyle_set_char_style(s, f, selector, values); });
}

void ed_set_number_format(MemHandle editor, uint32_t flags) {
  character_command(editor, [&](int32_t s, int32_t f) { txtstyle_set_number_format(s, f, flags); });
}

void ed_set_text_colour(MemHandle editor, uint32_t rgb) {
  character_command(editor, [&](int32_t s, int32_t f) { txtstyle_set_color(s, f, rgb); });
}

void ed_set_alignment(MemHandle editor, int32_t alignment) {
  paragraph_setter(editor, [&](int32_t s, int32_t f, EditRecord*) {
    txtstyle_set_alignment(s, f, std::clamp<int32_t>(alignment, ED_ALIGN_LEFT, ED_ALIGN_JUSTIFIED));
  });
}

void ed_set_first_indent(MemHandle editor, int32_t indent) {
  // The value is already an indent, so no display edge is subtracted, and it may be negative for a
  // hanging first line.
  paragraph_setter(editor, [&](int32_t s, int32_t f, EditRecord*) { txtstyle_set_first_indent(s, f, clamp16(indent)); });
}

void ed_set_left_indent(MemHandle editor, int32_t x) {
  paragraph_setter(editor, [&](int32_t s, int32_t f, EditRecord* r) {
    // With the display left at 10, window x 130 gives an indent of 120, and an x left of the
    // display gives 0. The subtraction is done in 64 bits so that extreme values cannot overflow
    // before the clamp.
    txtstyle_set_left_indent(s, f, clamp16(std::max<int64_t>(int64_t{x} - r->display.left, 0)));
  });
}

void ed_set_right_indent(MemHandle editor, int32_t x) {
  paragraph_setter(editor, [&](int32_t s, int32_t f, EditRecord* r) {
    // Measured inwards from the right: with the display right at 500, window x 450 gives 50.
    txtstyle_set_right_indent(s, f, clamp16(std::max<int64_t>(int64_t{r->display.right} - x, 0)));
  });
}

void ed_add_tab(MemHandle editor, int32_t x, int32_t decimal) {
  // The initialisers are positional: kind, x, second_x, decimal, then the left, right and first
  // indents, then the lower and upper limits. Reordering the struct's fields would silently change
  // every command built this way.
  run_command(editor, ParagraphCommand{ED_PARA_ADD_TAB, x, 0, decimal ? 1 : 0, 0, 0, 0, 0, 0});
}

void ed_remove_tab(MemHandle editor, int32_t x) {
  run_command(editor, ParagraphCommand{ED_PARA_REMOVE_TAB, x, 0, 0, 0, 0, 0, 0, 0});
}

void ed_move_tab(MemHandle editor, int32_t x, int32_t to_x) {
  run_command(editor, ParagraphCommand{ED_PARA_MOVE_TAB, x, to_x, 0, 0, 0, 0, 0, 0});
}

void ed_set_tab_kind(MemHandle editor, int32_t x, int32_t decimal) {
  run_command(editor, ParagraphCommand{ED_PARA_TAB_KIND, x, 0, decimal ? 1 : 0, 0, 0, 0, 0, 0});
}

void ed_set_left_indent_limited(MemHandle editor, int32_t indent, int32_t lower, int32_t upper) {
  run_command(editor, ParagraphCommand{ED_PARA_LEFT_INDENT, 0, 0, 0, indent, 0, 0, lower, upper});
}

void ed_set_right_indent_limited(MemHandle editor, int32_t indent, int32_t lower, int32_t upper) {
  run_command(editor, ParagraphCommand{ED_PARA_RIGHT_INDENT, 0, 0, 0, 0, indent, 0, lower, upper});
}

void ed_set_first_indent_limited(MemHandle editor, int32_t indent, int32_t lower, int32_t upper) {
  run_command(editor, ParagraphCommand{ED_PARA_FIRST_INDENT, 0, 0, 0, 0, 0, indent, lower, upper});
}

void ed_paragraph_command(MemHandle editor, const ParagraphCommand& command) {
  {
    EdLock r(editor);
    if (!r) return;
    const int32_t file = r->style_file;
    // Stops are stored relative to the display's left edge, so both window positions are converted
    // once, ahead of the loop.
    const int32_t x = clamp16(int64_t{command.x} - r->display.left);
    const int32_t to_x = clamp16(int64_t{command.second_x} - r->display.left);
    // This depends on the numbering of the kinds: 0 to 3 change tabs, the higher ones indents. A
    // new tab command numbered above 3 would keep the wrong attributes.
    const uint32_t dropped = command.kind <= ED_PARA_TAB_KIND ? kAllButTabs : kAllButIndents;
    EdTablesLock tables(r.get());
    int32_t start = paragraph_start(r.get(), r->selection_start);
    for (;;) {
      const int32_t end = edstyle_paragraph_end(r.get(), start);
      const int32_t temp = txtstyle_add_provisional(TXTSTYLE_KIND_PARAGRAPH, file);
      if (!temp) break;
      // Applying the style in the previous pass can change the spans, so the index is refreshed
      // for each paragraph before the lookup.
      if (edstyle_rebuild_index(r.get()) != 0) {
        txtstyle_delete_style(temp, file);
        break;
      }
      // Passing true lets valid pending styles stand in for the span. Otherwise the span at start
      // itself is used, since a paragraph start is not moved back.
      merge_format_at(r.get(), start, true, temp);
      txtstyle_set_kind(temp, file, TXTSTYLE_KIND_PARAGRAPH);
      // Only the tabs or only the indents stay in the style, so applying it leaves fonts that vary
      // within the paragraph alone. With stops 50 and 100 in one paragraph and 80 in the next,
      // adding 120 gives 50, 100, 120 and 80, 120.
      txtstyle_clear_attributes(temp, file, dropped);
      if (change_paragraph(temp, file, command, x, to_x)) edstyle_apply(r.get(), start, end, temp);
      txtstyle_delete_style(temp, file);
      // For paragraphs 0 to 6 and 6 to 12 with a selection ending at 10, the loop stops after the
      // second. The test against start prevents an endless loop when the paragraph end does not
      // advance.
      if (end >= r->selection_end || end <= start) break;
      start = end;
    }
  }
  ed_notify_owner(editor);
}

void ed_add_tab_stops(MemHandle editor, int32_t count, const int32_t* stops) {
  if (count <= 0 || !stops) return;
  paragraph_setter(editor, [&](int32_t s, int32_t f, EditRecord*) {
    // The clamp keeps the sign, so a decimal stop given as -150 is still decimal.
    for (int32_t i = 0; i < count; ++i) txtstyle_add_tab(s, f, clamp16(stops[i]));
  });
}

int32_t ed_get_tab_stop(const ParaFormat& format, int32_t n, int32_t* decimal) {
  if (decimal) *decimal = 0;
  if (n < 1 || n > format.tab_count || !format.tabs) return 0;
  // The count alone is not trusted to match the block: stop 3 needs at least 12 bytes.
  if (pmem_size(format.tabs) < static_cast<size_t>(n) * sizeof(int32_t)) return 0;
  PmemLock lock(format.tabs);
  int32_t stop;
  std::memcpy(&stop, lock.data() + (n - 1) * sizeof(int32_t), sizeof stop);
  if (decimal) *decimal = stop < 0 ? 1 : 0;
  // Widened before negating, because the smallest 32-bit value has no positive counterpart. With
  // tab origin 10, a stop of -150 is reported as decimal at x 160.
  const int64_t magnitude = stop < 0 ? -int64_t{stop} : stop;
  return edformat_narrow(format.tab_origin + magnitude);
}

int32_t ed_capture_selection_style(MemHandle editor, int32_t paragraph) {
  EdLock r(editor);
  if (!r) return 0;
  EdTablesLock tables(r.get());
  const int32_t style = selection_style(r.get(), false);
  if (!style) return 0;
  const int32_t file = r->style_file;
  // The two branches split the same full style with complementary masks, so a paragraph capture
  // and a character capture share no attribute.
  if (paragraph) {
    txtstyle_clear_attributes(style, file, ~EDFORMAT_PARAGRAPH_BITS);
  } else {
    txtstyle_clear_attributes(style, file, EDFORMAT_PARAGRAPH_BITS);
    txtstyle_set_kind(style, file, TXTSTYLE_KIND_CHARS);
  }
  return style;
}
