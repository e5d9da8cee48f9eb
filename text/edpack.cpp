// Packed styled text: reading and checking a block's layout, the byte-order
// conversion, the renumbering walk, packing an editor's range, unpacking a
// block into a new or an existing editor, and converting old blocks.
#include "text/edpack.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "core/flexmem.h"
#include "core/set.h"
#include "core/swap.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edrec.h"
#include "text/edstyle.h"
#include "graphics/font.h"
#include "graphics/txtstyle.h"
#include "script/embed.h"

namespace {

// Reads little- or big-endian fields of a block whose bounds were checked.
struct Fields {
  // Offsets handed to the readers count from here. None of them tests a bound, so a caller must
  // first have shown that all bytes of the field lie inside the block.
  const uint8_t* block;
  bool big;
  // Built from single bytes, so neither the machine's byte order nor the alignment matters: bytes
  // 12 34 (hex) read as 0x1234 when big and 0x3412 when little.
  int32_t u16(int32_t at) const {
    const uint8_t* p = block + at;
    return big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  }
  // The cast brings the sign back: stored FF FF is 65535 from u16 but -1 here.
  int16_t i16(int32_t at) const { return static_cast<int16_t>(u16(at)); }
  int32_t i32(int32_t at) const {
    const uint8_t* p = block + at;
    // The bytes are widened to unsigned before the shift, because a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    const uint32_t v = big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                           : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    return static_cast<int32_t>(v);
  }
  // Reads the four values in the order put_rect writes them, each sign-extended from 16 bits.
  Rect rect(int32_t at) const { return {i16(at), i16(at + 2), i16(at + 4), i16(at + 6)}; }
};

// Where the header of an old version ends (versions 0 to 6).
constexpr int32_t kOldHeaderEnd[] = {42, 46, 48, 50, 56, 58, 60};

// The header's fields by width, in order; each is converted as one value
// (a rectangle as two 32-bit values, which also turns the other platform's
// top, left, bottom, right order around).
struct HeaderField {
  int32_t at;
  int32_t width;
};
// The entries rise without gaps from 0 to 76, and each old header end falls on an entry boundary.
// A version 0 header of 42 bytes therefore takes the entries up to {38, 4} and nothing is half
// converted.
constexpr HeaderField kHeaderFields[] = {
    {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 2}, {22, 2}, {24, 2}, {26, 4}, {30, 4}, {34, 4},
    {38, 4}, {42, 4}, {46, 2}, {48, 2}, {50, 2}, {52, 2}, {54, 2}, {56, 2}, {58, 2}, {60, 4}, {64, 4},
    {68, 4}, {72, 4}};

// Reversing is its own inverse, so the same call serves both directions of a conversion.
void reverse(uint8_t* p, int32_t width) { std::reverse(p, p + width); }

// Section sizes: each at least 0, all together inside the block.
bool place_sections(const Fields& f, int32_t size, int32_t start, std::initializer_list<int32_t> size_fields,
                    int32_t* starts) {
  // Kept in 64 bits because one section size may be close to INT32_MAX, and adding it to the
  // running offset would overflow before the comparison with size.
  int64_t at = start;
  int32_t n = 0;
  for (int32_t field : size_fields) {
    const int32_t section = f.i32(field);
    // A negative size would move the next section back over the ones already placed.
    if (section < 0) return false;
    starts[n++] = static_cast<int32_t>(at);
    at += section;
    if (at > size) return false;
  }
  return true;
}

// Works out where each section of a current block lies and checks the positions in spans and runs,
// so that later code can index by them. The packed styles are only located here, and the line
// entries are only counted; lines_usable judges their contents.
ErrorCode read_current(const Fields& f, int32_t size, EdpackLayout* out) {
  using namespace edpackhdr;
  // The caller has only shown that the rectangles are present, so the full header length must be
  // proved before the size fields are read.
  if (size < EDPACK_HEADER_SIZE) return ERR_FILE_DAMAGED;
  int32_t at[5];
  // The order of this list is the order of the sections in the block, and edpack_pack must append
  // them the same way: spans, lines, runs, styles, text.
  if (!place_sections(f, size, EDPACK_HEADER_SIZE, {kSpansSize, kLinesSize, kRunsSize, kStylesSize, kTextSize}, at))
    return ERR_FILE_DAMAGED;
  const int32_t spans = f.i32(kSpansSize), lines = f.i32(kLinesSize), runs = f.i32(kRunsSize);
  out->header_size = EDPACK_HEADER_SIZE;
  out->line_spacing = f.i16(kLineSpacing);
  out->draw_mode = f.i16(kDrawMode);
  out->background = static_cast<uint32_t>(f.i32(kBackground));
  out->frame_kind = f.i16(kFrameKind);
  out->bottom_space = f.i16(kBottomSpace);
  out->has_scroll_bar = f.i16(kHasScrollBar);
  out->scroll_position = f.i16(kScrollPosition);
  out->scrolling = f.i16(kScrolling);
  out->text_at = at[4];
  out->text_length = f.i32(kTextSize);
  // Positions are kept in 16-bit fields of the record and its tables, so a longer text could not
  // be addressed.
  if (out->text_length > ED_MAX_LENGTH) return ERR_FILE_DAMAGED;
  // Spans: an element size of 8, at least one element, rising from 0.
  if (spans < 2 + EDPACK_SPAN_SIZE || (spans - 2) % EDPACK_SPAN_SIZE != 0 || f.i16(at[0]) != EDPACK_SPAN_SIZE)
    return ERR_FILE_DAMAGED;
  out->spans_at = at[0] + 2;
  // The first two bytes hold the element size and are not a span: a section of 18 bytes has (18 -
  // 2) / 8 = 2 spans.
  out->span_count = (spans - 2) / EDPACK_SPAN_SIZE;
  int32_t previous = 0;
  for (int32_t i = 0; i < out->span_count; ++i) {
    const int32_t first = f.i16(out->spans_at + EDPACK_SPAN_SIZE * i);
    // Two spans may share a first character and one may start at the very end of the text, but the
    // first must start at 0 so that no character is without a span.
    if ((i == 0 && first != 0) || first < previous || first > out->text_length) return ERR_FILE_DAMAGED;
    previous = first;
  }
  if (lines % EDPACK_SPAN_SIZE != 0 || runs % EDPACK_RUN_SIZE != 0) return ERR_FILE_DAMAGED;
  out->lines_at = at[1];
  // Counts the closing entry too, so a stored table of n lines has n + 1 entries here.
  out->line_entries = lines / EDPACK_SPAN_SIZE;
  out->runs_at = at[2];
  out->run_count = runs / EDPACK_RUN_SIZE;
  for (int32_t i = 0; i < out->run_count; ++i) {
    const int32_t first = f.i16(out->runs_at + EDPACK_RUN_SIZE * i);
    const int32_t end = f.i16(out->runs_at + EDPACK_RUN_SIZE * i + 2);
    // Empty runs are allowed: a block without text carries its pending styles as runs 0..0.
    // Nothing is asked of the order of the runs.
    if (first < 0 || end < first || end > out->text_length) return ERR_FILE_DAMAGED;
  }
  out->styles_at = at[3];
  out->styles_size = f.i32(kStylesSize);
  return 0;
}

// Does for versions 0 to 6 what read_current does for the current one. The sections here are style
// records, tab stops, placeholders and text, and the size of the style records sits in the header
// field that now holds the size of the spans.
ErrorCode read_old(const Fields& f, int32_t size, EdpackLayout* out) {
  using namespace edpackhdr;
  const int32_t v = out->version;
  const int32_t end = kOldHeaderEnd[v];
  if (size < end) return ERR_FILE_DAMAGED;
  int32_t at[4];
  if (!place_sections(f, size, end, {kSpansSize, kOldTabsSize, kOldPlacesSize, kTextSize}, at)) return ERR_FILE_DAMAGED;
  const int32_t styles = f.i32(kSpansSize), tabs = f.i32(kOldTabsSize), places = f.i32(kOldPlacesSize);
  if (styles % EDPACK_OLD_STYLE_SIZE != 0 || tabs % 2 != 0 || places % EDPACK_OLD_PLACEHOLDER_SIZE != 0)
    return ERR_FILE_DAMAGED;
  out->header_size = end;
  out->alignment = f.i16(kAlignment);
  out->line_spacing = f.i16(kLineSpacing);
  out->draw_mode = f.i16(kDrawMode);
  // A field is read only from the versions whose header reaches that far. Earlier ones get a
  // default instead, because the bytes at that offset already belong to the first section.
  out->background = v >= 1 ? static_cast<uint32_t>(f.i32(kBackground)) : 0xFFFFFF;
  out->first_indent = v >= 2 ? f.i16(kFirstIndent) : 0;
  out->frame_kind = v >= 3 ? f.i16(kFrameKind) : ED_FRAME_PLAIN;
  if (v >= 4) {
    out->bottom_space = f.i16(kBottomSpace);
    out->has_scroll_bar = f.i16(kHasScrollBar);
    out->scroll_position = f.i16(kScrollPosition);
    // Version 4 has no scrolling field of its own, so its scroll bar flag answers for both.
    out->scrolling = v == 4 ? f.i16(kHasScrollBar) : f.i16(kScrolling);
  }
  out->old_styles_at = at[0];
  out->old_style_count = styles / EDPACK_OLD_STYLE_SIZE;
  out->tabs_at = at[1];
  out->tab_count = tabs / 2;
  out->places_at = at[2];
  out->place_count = places / EDPACK_OLD_PLACEHOLDER_SIZE;
  out->text_at = at[3];
  out->text_length = f.i32(kTextSize);
  if (out->text_length > ED_MAX_LENGTH) return ERR_FILE_DAMAGED;
  // Style records apply from their first character on: rising, inside.
  int32_t previous = 0;
  for (int32_t i = 0; i < out->old_style_count; ++i) {
    // Read unsigned, unlike the signed positions of current blocks. The first record may start
    // after 0, and the characters before it then get no old style.
    const int32_t first = f.u16(out->old_styles_at + EDPACK_OLD_STYLE_SIZE * i);
    if (first < previous || first > out->text_length) return ERR_FILE_DAMAGED;
    previous = first;
  }
  // Placeholders are replaced from last to first: each inside the text and
  // after the one before it.
  previous = 0;
  for (int32_t i = 0; i < out->place_count; ++i) {
    const int32_t base = out->places_at + EDPACK_OLD_PLACEHOLDER_SIZE * i;
    const int32_t position = f.u16(base);
    const int32_t length = f.i16(base + 2);
    // Overlaps are refused because each placeholder is replaced separately. One at 3 of length 2
    // lets the next start at 5 or later.
    if (position < previous || length < 0 || position + length > out->text_length) return ERR_FILE_DAMAGED;
    previous = position + length;
  }
  return 0;
}

}  // namespace

// The one gate to a block: the functions here that take a raw block and its size call it before
// they use an offset. It answers 0 or an error, and on an error only the version in out is kept.
ErrorCode edpack_read_layout(const uint8_t* block, int32_t size, bool big_endian, EdpackLayout* out) {
  *out = EdpackLayout{};
  if (!block || size < 4) return ERR_FILE_DAMAGED;
  const Fields f{block, big_endian};
  out->version = f.i32(edpackhdr::kVersion);
  // These two versions get an error of their own, so that a caller can tell them from a damaged
  // block.
  if (out->version == 7 || out->version == 8) return ERR_OLD_FORMAT_UNCONVERTIBLE;
  if (out->version < 0 || out->version > EDPACK_VERSION) return ERR_FILE_DAMAGED;
  // Every version has the rectangles.
  if (size < edpackhdr::kAlignment) return ERR_FILE_DAMAGED;
  out->display = f.rect(edpackhdr::kDisplay);
  out->layout = f.rect(edpackhdr::kLayout);
  ErrorCode error = out->version == EDPACK_VERSION ? read_current(f, size, out) : read_old(f, size, out);
  if (error) {
    // Offsets found before the failure are wiped, so no caller can follow a half-checked layout.
    const int32_t version = out->version;
    *out = EdpackLayout{};
    out->version = version;
  }
  return error;
}

// Converts a block in place. A non-zero header_first means that the block is big-endian now and
// becomes little-endian; zero means the opposite. The layout is read once, in the order the block
// has on entry, and its offsets stay right because reversing a field never moves it.
ErrorCode edpack_swap(uint8_t* block, int32_t size, int32_t header_first) {
  EdpackLayout l;
  if (ErrorCode error = edpack_read_layout(block, size, header_first != 0, &l)) return error;
  auto header = [&] {
    for (const HeaderField& field : kHeaderFields)
      if (field.at + field.width <= l.header_size) reverse(block + field.at, field.width);
  };
  if (header_first) header();
  // The sections are converted only in a current block without packed styles; in any other block
  // just the header is turned.
  if (l.version == EDPACK_VERSION && l.styles_size == 0) {
    // The element size stands in the two bytes before the first span.
    reverse(block + l.spans_at - 2, 2);
    // A span is four 16-bit values, so 3 spans take 12 reversals; line entries have the same
    // shape.
    for (int32_t i = 0; i < 4 * l.span_count; ++i) reverse(block + l.spans_at + 2 * i, 2);
    for (int32_t i = 0; i < 4 * l.line_entries; ++i) reverse(block + l.lines_at + 2 * i, 2);
    for (int32_t i = 0; i < l.run_count; ++i) {
      uint8_t* run = block + l.runs_at + EDPACK_RUN_SIZE * i;
      reverse(run, 2);
      reverse(run + 2, 2);
      // The kind is a single byte and reads the same in either order. The value of a raw run is
      // left as it stands.
      if (run[8] != ED_RUN_RAW) reverse(run + 4, 4);
    }
  }
  if (!header_first) header();
  return 0;
}

// Lets fn replace the style and link numbers in a little-endian current block, in place. Answers 1
// when a number was changed, and 0 when none was or the block is not one it can read.
int32_t edpack_renumber(uint8_t* block, int32_t size, EdpackRenumberFn fn, void* data) {
  EdpackLayout l;
  if (edpack_read_layout(block, size, false, &l) || l.version != EDPACK_VERSION) return 0;
  const Fields f{block, false};
  int32_t changed = 0;
  // Offers the low 16 bits at p (of width bytes); false when fn stopped.
  auto offer = [&](int32_t kind, uint8_t* p, int32_t width) {
    // fn works on a copy, and the block is written only when the copy comes back different.
    const auto old = static_cast<uint16_t>(f.u16(static_cast<int32_t>(p - block)));
    uint16_t value = old;
    const int32_t go_on = fn(kind, &value, data);
    if (value != old) {
      changed = 1;
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      // A run's value has 32 bits but fn sees only the low 16, so the upper half is cleared to
      // make the whole value equal to the new number. An unchanged value keeps its upper half.
      if (width == 4) p[2] = p[3] = 0;
    }
    // The stop is honoured only after the value was stored, so a change made by the stopping call
    // still counts.
    return go_on != 0;
  };
  for (int32_t i = 0; i < l.span_count; ++i)
    if (!offer(4, block + l.spans_at + EDPACK_SPAN_SIZE * i + 4, 2)) return changed;
  for (int32_t i = 0; i < l.run_count; ++i) {
    uint8_t* run = block + l.runs_at + EDPACK_RUN_SIZE * i;
    const uint8_t kind = run[8];
    // Only style and link runs hold numbers to offer, and a value of 0 names nothing. Styles are
    // offered as kind 4, as for spans, and links as kind 1.
    if ((kind != ED_RUN_STYLE && kind != ED_RUN_LINK) || f.i32(static_cast<int32_t>(run + 4 - block)) == 0) continue;
    if (!offer(kind == ED_RUN_STYLE ? 4 : 1, run + 4, 4)) return changed;
  }
  return changed;
}

// The answer points into the caller's block and lives only as long as it does. On failure it is
// null and *length is left untouched.
const uint8_t* edpack_get_text(const uint8_t* block, int32_t size, int32_t* length) {
  EdpackLayout l;
  if (edpack_read_layout(block, size, false, &l)) return nullptr;
  *length = l.text_length;
  return block + l.text_at;
}

// ---- packing and unpacking ----

namespace {

// The default text style of every style table: the base of every span.
constexpr int32_t kEdpackDefaultStyle = 1;

// Keeps the low 16 bits and drops the rest without notice, so values that may be larger, such as
// line tops, are tested with fits16 first.
void put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// The 64-bit parameter takes signed values and unsigned colours alike; -1 is written as FF FF FF
// FF.
void edpack_put32(uint8_t* p, int64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
bool fits16(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

void put_rect(uint8_t* p, const Rect& r) {
  put16(p, r.left), put16(p + 2, r.top), put16(p + 4, r.right), put16(p + 6, r.bottom);
}

// The header of a block packed from the record.
void fill_header(const EditRecord* r, uint8_t* h) {
  using namespace edpackhdr;
  // The header must be zeroed beforehand, since fields without a source here keep what they had.
  // The five section sizes are put in afterwards by edpack_pack.
  edpack_put32(h + kVersion, EDPACK_VERSION);
  put_rect(h + kDisplay, r->display);
  put_rect(h + kLayout, r->layout);
  put16(h + kLineSpacing, r->line_spacing);
  put16(h + kDrawMode, r->draw_mode);
  edpack_put32(h + kBackground, r->background);
  put16(h + kFrameKind, r->frame_kind);
  put16(h + kScrolling, r->scrolling);
  // Without a scroll record the three scroll fields stay 0, which unpack_current takes as no
  // scroll bar.
  if (r->scroll) {
    put16(h + kHasScrollBar, 1);
    put16(h + kScrollPosition, r->scroll->scroll_position);
    put16(h + kBottomSpace, r->scroll->bottom_space);
  }
}

// The style of one span standing for the pending styles: the default
// style with every pending style merged over it, an existing equal style
// reused. 0 when it cannot be made.
int32_t pending_style(const EditRecord* r) {
  const int32_t file = r->style_file;
  const int32_t style = txtstyle_add_style(TXTSTYLE_KIND_CHARS, file);
  if (!style) return 0;
  // The default style goes in first so that the pending styles override it; among those, the later
  // in the set are merged over the earlier.
  txtstyle_merge_style(kEdpackDefaultStyle, style, file);
  const uint32_t count = set_count(r->pending_styles);
  // Positions in a set count from 1 to its count.
  for (uint32_t i = 1; i <= count; ++i) txtstyle_merge_style(set_get(r->pending_styles, i), style, file);
  // The comparison with style itself keeps the search from having the style deleted and then
  // returned. With a real match the new style is removed, so repeated packing does not fill the
  // style file with copies.
  if (const int32_t equal = txtstyle_find_equal(style, file); equal && equal != style) {
    txtstyle_delete_style(style, file);
    return equal;
  }
  return style;
}

// The lines section is written only when every field fits its 16 bits.
bool lines_fit(const EditRecord* r) {
  // Runs up to and including line_count because the closing entry is written too. The first
  // character needs no test: it is at most the text length, which the record holds in 16 bits.
  for (int32_t i = 0; i <= r->line_count; ++i) {
    const LineEntry& l = r->lines[i];
    if (!fits16(l.top) || !fits16(l.x) || !fits16(l.baseline)) return false;
  }
  return true;
}

struct Packer {
  // Each section method appends its bytes and answers how many it wrote, which becomes the size in
  // the header. styles() has to come after spans() and runs(), because those two collect the
  // styles it packs.
  const EditRecord* r;
  int32_t start, end;
  bool clipboard;
  // Stays 0 for blocks that are not for the clipboard; use() then records nothing and styles()
  // writes an empty section, leaving the numbers to be read against the same style file.
  MemHandle used;  // styles of the spans and style runs (clipboard blocks)
  FlexBuffer buffer;
  bool styles_failed = false;

  void use(int32_t style) {
    if (used) set_add(used, static_cast<uint16_t>(style));
  }
  // Results are not looked at here; edpack_pack tests buffer.failed once after the last section.
  void append(const uint8_t* data, int32_t n) { flexmem_append(&buffer, data, n); }

  int32_t spans(bool pending_only) {
    // 8 and 0 form the little-endian element size at the head of the section. The same array is
    // then reused for each entry.
    uint8_t e[8] = {EDPACK_SPAN_SIZE, 0};
    append(e, 2);
    if (pending_only) {
      // A block without text still needs one span, so the pending styles are merged into a single
      // style for it.
      const int32_t style = pending_style(r);
      put16(e, 0), put16(e + 2, 0), put16(e + 4, style), put16(e + 6, 0);
      use(style);
      append(e, 8);
      return 2 + EDPACK_SPAN_SIZE;
    }
    int32_t n = 0;
    // Begins with the span that holds start, whose first is clamped to 0, and takes in one that
    // begins exactly at end. For the range 10..20, spans at 0, 12 and 20 are written at 0, 2 and
    // 10.
    for (int32_t i = std::max(0, edstyle_span_index_at(r, start)); i < r->span_count && r->spans[i].first <= end; ++i) {
      const StyleSpan& s = r->spans[i];
      put16(e, std::max(0, s.first - start)), put16(e + 2, s.vertical_offset), put16(e + 4, s.style);
      put16(e + 6, s.flags);
      use(s.style);
      append(e, 8);
      ++n;
    }
    return 2 + EDPACK_SPAN_SIZE * n;
  }

  int32_t lines() {
    // Line breaks hold only for the whole text. For a part, or when a value does not fit, the
    // section is empty and unpacking lays the text out afresh.
    if (start != 0 || end != r->length || !lines_fit(r)) return 0;
    for (int32_t i = 0; i <= r->line_count; ++i) {
      const LineEntry& l = r->lines[i];
      uint8_t e[8];
      put16(e, l.first), put16(e + 2, l.top), put16(e + 4, l.x), put16(e + 6, l.baseline);
      append(e, 8);
    }
    return EDPACK_SPAN_SIZE * (r->line_count + 1);
  }

  int32_t runs(bool pending_only) {
    int32_t n = 0;
    // Takes the run by value, and the loop below also works on a copy, so shifting positions for
    // the block leaves the editor's own runs alone.
    auto add = [&](EditRun run) {
      uint8_t e[EDPACK_RUN_SIZE];
      put16(e, run.first), put16(e + 2, run.end), edpack_put32(e + 4, run.value);
      e[8] = run.kind, e[9] = 0;
      append(e, EDPACK_RUN_SIZE);
      ++n;
    };
    if (pending_only) {
      const uint32_t count = set_count(r->pending_styles);
      for (uint32_t i = 1; i <= count; ++i) {
        const uint16_t style = set_get(r->pending_styles, i);
        use(style);
        add({0, 0, style, ED_RUN_STYLE, 0});
      }
    } else if (end > 0) {
      for (int32_t i = 0; i < r->run_count; ++i) {
        EditRun run = r->run_address[i];
        // A run that only touches the range at an edge is left out, and clipboard blocks carry no
        // links. For 10..20 a run 5..12 is stored as 0..2. With an empty range inside a run the
        // result is 0..0, which unpacking turns into a pending style.
        if (run.end <= start || run.first >= end || (clipboard && run.kind == ED_RUN_LINK)) continue;
        if (run.kind == ED_RUN_STYLE) use(run.value);
        run.first = static_cast<int16_t>(std::max<int32_t>(run.first, start) - start);
        run.end = static_cast<int16_t>(std::min<int32_t>(run.end, end) - start);
        add(run);
      }
    }
    return EDPACK_RUN_SIZE * n;
  }

  int32_t styles() {
    if (!used || set_count(used) == 0) return 0;
    int32_t size = 0;
    MemHandle record = txtstyle_pack_styles(r->style_file, used, &size);
    if (!record) {
      styles_failed = true;  // the clipboard block would name styles it lacks
      return 0;
    }
    {
      PmemLock lock(record);
      append(lock.data(), size);
    }
    pmem_free(record);
    return size;
  }
};

}  // namespace

// Packs a range into a new block that the caller frees; 0 with a size of 0 when the editor cannot
// be locked or the styles cannot be packed.
MemHandle edpack_pack(MemHandle editor, int32_t start, int32_t end, int32_t clipboard, int32_t* out_size) {
  *out_size = 0;
  // Brings the spans and lines up to date before the record is locked, since both tables are
  // copied as they stand.
  ed_relayout(editor, 0, nullptr, 0, 0, 0);
  EdLock r(editor);
  if (!r) return 0;
  EdTablesLock tables(r.get());
  // start is clamped first and end is then held between it and the length, so a reversed range
  // becomes empty and ED_MAX_LENGTH means up to the end of the text.
  Packer p{r.get(), std::clamp<int32_t>(start, 0, r->length), 0, clipboard != 0, 0, {}};
  p.end = std::clamp<int32_t>(end, p.start, r->length);
  // An empty range without pending styles gets those of its position for the duration of the call;
  // they are marked invalid again at the end, so packing leaves no pending state behind.
  const bool computed = p.start == p.end && !r->pending_valid;
  if (computed) edstyle_set_pending_at(r.get(), p.start);
  // Only an empty range at the very start of the text is described by pending styles alone.
  // Further in, the spans and runs around the position are used.
  const bool pending_only = p.end == 0 && r->pending_valid;
  // A starting size with a quarter to spare: 2 spans, 10 lines and 400 characters give (16 + 140 +
  // 400) * 5 / 4 = 695 bytes plus the header. Worked in 64 bits so that the products cannot
  // overflow.
  const int64_t estimate =
      (int64_t{8} * r->span_count + int64_t{14} * r->line_count + r->length) * 5 / 4 + EDPACK_HEADER_SIZE;
  MemHandle block = 0;
  if ((!clipboard || (p.used = set_new())) && flexmem_init(&p.buffer, static_cast<int32_t>(estimate), 1024)) {
    uint8_t header[EDPACK_HEADER_SIZE] = {};
    // Zeros hold the place of the header, because the section sizes are known only once the
    // sections are written.
    p.append(header, EDPACK_HEADER_SIZE);
    int32_t sizes[5];
    sizes[0] = p.spans(pending_only);
    sizes[1] = p.lines();
    sizes[2] = p.runs(pending_only);
    sizes[3] = p.styles();
    p.append(r->text_address + p.start, p.end - p.start);
    sizes[4] = p.end - p.start;
    // Pads the block to an even length. The extra byte is not counted in the text size.
    if (p.buffer.used % 2) p.append(header, 1);
    if (!p.buffer.failed) {
      // The start of the buffer is worked out only now, after the last append, since appending may
      // have moved it.
      uint8_t* h = p.buffer.write_pointer - p.buffer.used;
      fill_header(r.get(), h);
      using namespace edpackhdr;
      int32_t i = 0;
      // This list must name the fields in the same order as sizes was filled.
      for (int32_t at : {kSpansSize, kLinesSize, kRunsSize, kStylesSize, kTextSize}) edpack_put32(h + at, sizes[i++]);
    }
    block = flexmem_finish(&p.buffer, out_size);
    // Spans and runs would name styles the block does not carry, so the finished block is thrown
    // away.
    if (block && p.styles_failed) {
      pmem_free(block);
      block = 0;
      *out_size = 0;
    }
  }
  if (p.used) set_free(p.used);
  if (computed) r->pending_valid = 0;
  return block;
}

namespace {

// Grows a table of the record to at least bytes.
bool grow(EditRecord* r, MemHandle table, int64_t bytes) {
  // Tables only grow here; one that is already large enough is left alone, even when it has room
  // to spare.
  if (!table || bytes > INT32_MAX) return false;
  if (static_cast<size_t>(bytes) <= pmem_size(table)) return true;
  return ed_resize_table(r, table, static_cast<size_t>(bytes));
}

// The settings a new editor takes from a block's header; a drawing mode
// outside 1..4 draws opaque, a frame kind below 1 is plain.
void take_header_fields(EditRecord* r, const EdpackLayout& l) {
  r->line_spacing = l.line_spacing;
  r->draw_mode = l.draw_mode >= ED_DRAW_TRANSPARENT && l.draw_mode <= ED_DRAW_OPAQUE ? l.draw_mode : ED_DRAW_OPAQUE;
  r->background = l.background;
  r->frame_kind = std::max<int16_t>(l.frame_kind, ED_FRAME_PLAIN);
  r->scrolling = l.scrolling;
}

// A stored lines section is used only when it rises from 0 and ends at the
// text length; otherwise the text is laid out afresh.
bool lines_usable(const Fields& f, const EdpackLayout& l) {
  // Even a single line needs two entries, its own and the closing one.
  if (l.line_entries < 2) return false;
  // The smallest int lets the first line have a negative top; from there on tops may repeat but
  // not fall.
  int32_t first = 0, top = INT32_MIN;
  for (int32_t i = 0; i < l.line_entries; ++i) {
    const int32_t at = l.lines_at + EDPACK_SPAN_SIZE * i;
    const int32_t next = f.i16(at), next_top = f.i16(at + 2);
    if ((i == 0 && next != 0) || next < first || next > l.text_length || next_top < top) return false;
    first = next, top = next_top;
  }
  // Only a closing entry at the text length shows that the lines cover the whole text.
  return first == l.text_length;
}

// One unpacking of a version-9 block into a record.
struct Unpack {
  // unpack_current runs the steps in a fixed order: first_pass makes all the room and is the only
  // one that can fail, then shift_runs opens the gap in the runs, and spans, lines, runs and
  // characters fill in the block. The later steps write without testing for room.
  const Fields f;
  const EdpackLayout& l;
  EditRecord* r;
  bool fresh;              // the record was made for this block
  int32_t at = 0;          // the insertion position
  // Taken before anything is inserted; spans() and characters() need the length as it was.
  int32_t old_length = 0;
  MemHandle translation = 0;  // stored style n -> local style, at position n
  bool dropped = false;       // a stored style the file does not have

  int32_t translate(int32_t stored) {
    // Without packed styles the stored numbers already belong to the record's style file and are
    // used unchanged.
    if (!translation) return stored;
    const int32_t local = txtstyle_translate_index(translation, stored);
    // A missing style is only noted here. The insertion goes on, and unpack_current has the index
    // built again afterwards.
    if (!local) dropped = true;
    return local;
  }

  // Style runs containing the insertion point strictly inside; each is
  // split in two by the inserted text.
  int32_t splits() const {
    int32_t n = 0;
    for (int32_t i = 0; i < r->run_count; ++i) {
      const EditRun& run = r->run_address[i];
      // Must be the same test as in shift_runs, which adds one run for each one counted here; a
      // run that begins or ends at the position is not split.
      n += run.kind == ED_RUN_STYLE && run.first < at && at < run.end;
    }
    return n;
  }

  // Makes room in every table; false (nothing else changed) when memory
  // runs out or a text style cannot be imported.
  bool first_pass(bool use_lines) {
    const int64_t spans = int64_t{r->span_count} + l.span_count;
    if (!grow(r, r->style_index, spans * int64_t{sizeof(StyleSpan)})) return false;
    if (use_lines && !grow(r, r->line_table, int64_t{l.line_entries} * int64_t{sizeof(LineEntry)})) return false;
    // Room for the old runs, the second halves of split ones and the stored ones together.
    const int64_t runs = int64_t{r->run_count} + splits() + l.run_count;
    if (!grow(r, r->runs, runs * int64_t{sizeof(EditRun)})) return false;
    if (l.styles_size > 0) {
      ErrorCode error = 0;
      // The set belongs to unpack_current, which frees it even when the last grow below fails.
      translation = txtstyle_import_styles(r->style_file, f.block + l.styles_at, l.styles_size, &error);
      if (!translation) return false;
    }
    return grow(r, r->text, int64_t{old_length} + l.text_length);
  }

  // Runs at or after the insertion point move over the inserted text;
  // style runs holding it strictly inside are split around it.
  void shift_runs(int32_t n) {
    // The count is fixed before the loop because split halves are appended behind it, already at
    // their final positions.
    const int32_t count = r->run_count;
    for (int32_t i = 0; i < count; ++i) {
      EditRun& run = r->run_address[i];
      // Decided before the ends are moved, since both lines below change what the test looks at.
      const bool split = run.kind == ED_RUN_STYLE && run.first < at && at < run.end;
      if (run.first >= at) run.first = static_cast<int16_t>(run.first + n);
      if (run.end > at) run.end = static_cast<int16_t>(run.end + n);
      if (split) {
        // With at 5 and n 3, a style run 2..8 first becomes 2..11 and then 2..5 and 8..11. Runs of
        // other kinds around the position simply stretch to 2..11.
        r->run_address[r->run_count++] = {static_cast<int16_t>(at + n), run.end, run.value, run.kind, 0};
        run.end = static_cast<int16_t>(at);
      }
    }
  }

  void spans(int32_t n) {
    int32_t after = 0;  // where the stored spans go
    if (fresh || old_length == 0) {
      // An empty text has nothing worth keeping, so its old spans are replaced rather than joined
      // by the stored ones.
      r->span_count = 0;
    } else {
      while (after < r->span_count && r->spans[after].first <= at) ++after;
      for (int32_t i = after; i < r->span_count; ++i) r->spans[i].first = static_cast<int16_t>(r->spans[i].first + n);
      // Moved from the back because source and target overlap. With at 5, n 3 and spans at 0, 5,
      // 9, two stored spans at 0 and 2 give 0, 5, 5, 7, 12.
      std::move_backward(r->spans + after, r->spans + r->span_count, r->spans + r->span_count + l.span_count);
    }
    for (int32_t i = 0; i < l.span_count; ++i) {
      const int32_t e = l.spans_at + EDPACK_SPAN_SIZE * i;
      StyleSpan& s = r->spans[after + i];
      s.first = static_cast<int16_t>(f.i16(e) + at);
      s.vertical_offset = f.i16(e + 2);
      s.style = static_cast<int16_t>(translate(f.i16(e + 4)));
      s.flags = f.i16(e + 6);
    }
    r->span_count = static_cast<int16_t>(r->span_count + l.span_count);
  }

  void lines() {
    for (int32_t i = 0; i < l.line_entries; ++i) {
      const int32_t e = l.lines_at + EDPACK_SPAN_SIZE * i;
      // No offset is added, since stored lines are used only for a new editor, where the text
      // begins at 0.
      r->lines[i] = {f.i16(e), f.i16(e + 2), f.i16(e + 4), f.i16(e + 6)};
    }
    // The closing entry is not counted as a line.
    r->line_count = static_cast<int16_t>(l.line_entries - 1);
  }

  void runs(int32_t n) {
    // A block without text brings pending styles instead of formatted characters, so they replace
    // the ones the record had.
    if (n == 0) set_clear(r->pending_styles);
    for (int32_t i = 0; i < l.run_count; ++i) {
      const int32_t e = l.runs_at + EDPACK_RUN_SIZE * i;
      EditRun run{static_cast<int16_t>(f.i16(e) + at), static_cast<int16_t>(f.i16(e + 2) + at), f.i32(e + 4),
                  f.block[e + 8], 0};
      if (run.kind == ED_RUN_STYLE) run.value = translate(run.value);
      // A negative slot names a compiled block of this session's pool of
      // embedded expressions: meaningless in a block read from a file or
      // the clipboard.
      if ((run.kind == ED_RUN_EMBEDDED || run.kind == ED_RUN_EMBEDDED_STORED) && run.value < 0) run.value = 0;
      if (n == 0 && run.kind == ED_RUN_STYLE) {
        // 0 is a style the file does not have and must not enter the set.
        if (run.value) set_add(r->pending_styles, static_cast<uint16_t>(run.value));
        continue;
      }
      r->run_address[r->run_count++] = run;
    }
    if (n == 0) r->pending_valid = 1;
  }

  void characters(int32_t n) {
    uint8_t* text = r->text_address;
    // The tail moves before the new characters are copied in, or they would overwrite it; memmove
    // because the two areas may overlap.
    std::memmove(text + at + n, text + at, static_cast<size_t>(old_length - at));
    std::memcpy(text + at, f.block + l.text_at, static_cast<size_t>(n));
    r->length = static_cast<int16_t>(old_length + n);
  }

  // Style runs of the default style or of a style the file lacks go; true
  // when any went.
  bool drop_foreign_runs() {
    int32_t kept = 0;
    for (int32_t i = 0; i < r->run_count; ++i) {
      const EditRun& run = r->run_address[i];
      if (run.kind == ED_RUN_STYLE && (run.value == kEdpackDefaultStyle || !txtstyle_is_valid_style(run.value, r->style_file)))
        continue;
      // Compacts in place: kept never passes i, so no run is overwritten before it was looked at.
      r->run_address[kept++] = run;
    }
    const bool any = kept != r->run_count;
    r->run_count = static_cast<int16_t>(kept);
    return any;
  }

  bool spans_valid() const {
    for (int32_t i = 0; i < r->span_count; ++i)
      if (!txtstyle_is_valid_style(r->spans[i].style, r->style_file)) return false;
    return true;
  }

  // A text without runs whose first span's font is not the default one
  // was indexed elsewhere: its index is built again here.
  bool font_differs() const {
    if (r->run_count != 0 || r->length == 0) return false;
    constexpr uint32_t kFont = TXTSTYLE_FACE | TXTSTYLE_SIZE | TXTSTYLE_CHAR_BITS;
    // Only the face, size and character bits count; a difference in colour alone does not force a
    // new index.
    return (txtstyle_compare_styles(r->spans[0].style, r->style_file, kEdpackDefaultStyle, r->style_file) & kFont) != 0;
  }
};

// Unpacks a current block into a new editor when *editor is 0, otherwise at the start of the
// selection. Answers 1, or 0 with a new editor destroyed again and an existing one keeping its
// text.
int32_t unpack_current(const uint8_t* block, const EdpackLayout& l, MemHandle* editor, int32_t style_file) {
  const bool fresh = *editor == 0;
  if (fresh) {
    *editor = ed_create(l.layout, l.display, style_file, 0);
    if (!*editor) return 0;
  } else if (edutil_is_active(*editor) && edutil_is_scrolling_field(*editor)) {
    edutil_scroll_caret_into_view(*editor);
  }
  bool relayout = false;
  bool ok = false;
  {
    EdLock r(*editor);
    if (!r) return 0;
    if (fresh) {
      take_header_fields(r.get(), l);
      // Assumes the stored lines will serve; when they are not usable this is set to ED_LAYOUT_ALL
      // further down.
      r->layout_from = ED_LAYOUT_DONE;
    }
    EdTablesLock tables(r.get());
    Unpack u{Fields{block, false}, l, r.get(), fresh};
    // The text goes in at the start of the selection, and selected characters are not removed
    // here.
    u.at = fresh ? 0 : r->selection_start;
    u.old_length = r->length;
    const bool use_lines = fresh && lines_usable(u.f, l);
    // The text never grows past what an editor holds: such a block is
    // refused whole.
    if (u.old_length + l.text_length <= ED_MAX_LENGTH && u.first_pass(use_lines)) {
      const int32_t n = l.text_length;
      if (!fresh) {
        // A layout-from of 0 or more is lowered to the insertion position if it lies beyond it; a
        // negative one makes the next layout start over.
        r->layout_from = r->layout_from < 0 ? ED_LAYOUT_ALL : std::min<int16_t>(r->layout_from, r->selection_start);
        // Comes before the block's own runs are appended, as those are already given their final
        // positions and must not be moved again.
        u.shift_runs(n);
      }
      u.spans(n);
      if (use_lines) u.lines();
      else if (fresh) r->layout_from = ED_LAYOUT_ALL;
      u.runs(n);
      u.characters(n);
      // drop_foreign_runs stands first because it also removes runs, and behind another operand it
      // could be skipped. The dropped flag is complete by now, since both spans() and runs() have
      // translated their styles.
      const bool dropped = u.drop_foreign_runs() || u.dropped || !u.spans_valid();
      if (dropped || u.font_differs()) {
        r->index_stale = 1;
        relayout = true;
      }
      if (!fresh) {
        // The caret ends up behind the inserted text, with nothing selected.
        r->selection_start = r->selection_end = static_cast<int16_t>(u.at + n);
        r->anchor_start = r->anchor_end = r->selection_start;
        r->index_stale = 1;
      }
      ok = true;
    }
    // Reached on failure as well, so the imported set never outlives the attempt.
    if (u.translation) set_free(u.translation);
  }
  if (!ok) {
    if (fresh) {
      ed_destroy(*editor);
      *editor = 0;
    }
    return 0;
  }
  // Only a new editor takes over the stored scroll bar; an existing one keeps its own state.
  if (fresh && l.has_scroll_bar)
    edutil_restore_scrollbar(*editor, l.bottom_space, l.has_scroll_bar, l.scroll_position);
  if (relayout) ed_relayout(*editor, 0, nullptr, 0, 1, 0);
  return 1;
}

}  // namespace

namespace {

// Old fields narrower than 30 pixels are widened by their alignment.
constexpr int32_t kOldMinimumWidth = 30;
// Old tab stops and indents are measured from 5 pixels in.
constexpr int32_t kOldTabOrigin = 5;
constexpr const char* kOldDefaultFace = "System";

// Widens both rectangles by the same amounts, judged by the display width alone, on the side that
// leaves the text where its alignment put it.
void widen_old_field(const EdpackLayout& l, Rect* display, Rect* layout) {
  const int32_t width = display->right - display->left;
  if (width >= kOldMinimumWidth) return;
  const int32_t grow = kOldMinimumWidth - width;
  switch (l.alignment) {
    case ED_ALIGN_CENTRE: {
      // The added 1 makes up for the halving: width 21 lacks 9, so each side grows by 5 and the
      // result is 31, never less than 30.
      const int32_t side = grow / 2 + 1;
      display->left -= side, display->right += side;
      layout->left -= side, layout->right += side;
      break;
    }
    case ED_ALIGN_RIGHT:
      display->left -= grow, layout->left -= grow;
      break;
    default:
      display->right += grow, layout->right += grow;
      break;
  }
}

// A temporary style of the file made by fill, applied to start..end and
// deleted again.
template <typename Fill>
void apply_temporary(MemHandle editor, int32_t file, int32_t start, int32_t end, Fill fill) {
  // When no style can be made the formatting is silently left out and the conversion goes on.
  const int32_t style = txtstyle_add_provisional(TXTSTYLE_KIND_BASE, file);
  if (!style) return;
  fill(style);
  {
    // The locks end with this block, so the record is unlocked again before the style is deleted.
    EdLock r(editor);
    EdTablesLock tables(r.get());
    edstyle_apply(r.get(), start, end, style);
  }
  txtstyle_delete_style(style, file);
}

// The face, size, all seven style bits, number format and colour of an
// old 58-byte style record.
void apply_old_style(MemHandle editor, int32_t file, const uint8_t* record, int32_t start, int32_t end) {
  const Fields f{record, false};
  // One byte longer than the 38 copied and zeroed, so the name is terminated even when the record
  // fills its field.
  char face[39] = {};
  std::memcpy(face, record + 20, 38);
  const int32_t height = f.i16(12);
  apply_temporary(editor, file, start, end, [&](int32_t style) {
    txtstyle_set_font_name(style, file, face[0] ? face : kOldDefaultFace);
    // A height of 0 leaves the size as it is. The sign is dropped, so -16 and 16 give the same
    // size.
    if (height != 0) txtstyle_set_size(style, file, font_pixels_to_points(std::abs(height)));
    txtstyle_set_char_style(style, file, TXTSTYLE_CHAR_BITS, static_cast<uint32_t>(f.u16(14)));
    txtstyle_set_number_format(style, file, static_cast<uint32_t>(f.i32(4)));
    txtstyle_set_color(style, file, static_cast<uint32_t>(f.i32(8)));
  });
}

// Each record reaches to the first character of the next, and the last one to the end of the text.
// The positions count the old text, so this has to run before the placeholders change its length.
void edpack_apply_old_styles(MemHandle editor, int32_t file, const uint8_t* block, const EdpackLayout& l) {
  const Fields f{block, false};
  for (int32_t i = 0; i < l.old_style_count; ++i) {
    const int32_t at = l.old_styles_at + EDPACK_OLD_STYLE_SIZE * i;
    const int32_t end = i + 1 < l.old_style_count ? f.u16(at + EDPACK_OLD_STYLE_SIZE) : l.text_length;
    apply_old_style(editor, file, block + at, f.u16(at), end);
  }
}

void apply_old_paragraph(MemHandle editor, int32_t file, const uint8_t* block, const EdpackLayout& l) {
  if (l.first_indent == 0 && l.alignment == 0 && l.tab_count == 0) return;
  const Fields f{block, false};
  // With a first indent of -20 the origin is 5 + 20 = 25, which is also the left indent set below;
  // the first line then begins at 25 - 20 = 5.
  const int32_t origin = l.first_indent < 0 ? kOldTabOrigin - l.first_indent : kOldTabOrigin;
  apply_temporary(editor, file, 0, l.text_length, [&](int32_t style) {
    if (l.alignment != 0) txtstyle_set_alignment(style, file, l.alignment);
    if (l.first_indent != 0) txtstyle_set_first_indent(style, file, l.first_indent);
    if (l.first_indent < 0) txtstyle_set_left_indent(style, file, kOldTabOrigin - l.first_indent);
    for (int32_t i = 0; i < l.tab_count; ++i) {
      const int32_t v = f.i16(l.tabs_at + 2 * i);
      // The origin is added away from zero so that a negative stop keeps its sign: with an origin
      // of 5, 40 becomes 45 and -40 becomes -45.
      txtstyle_add_tab(style, file, v <= 0 ? v - origin : v + origin);
    }
  });
}

void apply_old_placeholders(MemHandle editor, int32_t file, const uint8_t* block, const EdpackLayout& l) {
  const Fields f{block, false};
  bool at_start = false;
  // Goes from last to first because each replacement changes the length of the text behind it; the
  // positions still to come lie before it and stay right.
  for (int32_t i = l.place_count - 1; i >= 0; --i) {
    const int32_t at = l.places_at + EDPACK_OLD_PLACEHOLDER_SIZE * i;
    const int32_t position = f.u16(at);
    const int32_t slot = f.i16(at + 4);
    // The old characters give way to a single brace, and the embedded run made next covers exactly
    // that one.
    ed_replace_range(editor, "{", position, position + f.i16(at + 2));
    const EditRun run{static_cast<int16_t>(position), static_cast<int16_t>(position + 1),
                      slot == EDPACK_OLD_NO_SLOT ? 0 : slot, ED_RUN_EMBEDDED, 0};
    ed_append_run(editor, run);
    // The placeholder holds a whole 58-byte style record at 12 and, right behind it at 70, the
    // flag telling whether it applies.
    if (f.i16(at + 70)) apply_old_style(editor, file, block + at + 12, position, position + 1);
    at_start = at_start || position == 0;
  }
  if (!at_start) return;
  EdLock r(editor);
  EdTablesLock tables(r.get());
  for (int32_t i = 0; i < r->run_count; ++i) {
    EditRun& run = r->run_address[i];
    // An embedded run stands for one character, so a longer one is cut back to its last: 0..4
    // becomes 3..4.
    if (run.kind == ED_RUN_EMBEDDED && run.end - run.first != 1) run.first = static_cast<int16_t>(run.end - 1);
  }
}

// A new editor from a block of versions 0 to 6.
MemHandle convert_old(const uint8_t* block, const EdpackLayout& l, int32_t file, WindowId host) {
  // The order of the steps matters: the text must be in place before it can be formatted, and the
  // placeholders come after the styles and paragraph format, whose positions refer to the old
  // text. The index and layout are renewed once, at the end.
  Rect display = l.display, layout = l.layout;
  widen_old_field(l, &display, &layout);
  MemHandle editor = ed_create(layout, display, file, host);
  if (!editor) return 0;
  {
    EdLock r(editor);
    take_header_fields(r.get(), l);
    r->layout_from = ED_LAYOUT_ALL;
  }
  // A text that was only partly taken counts as a failure, because the positions in the block
  // would no longer fit it.
  if (l.text_length > 0 && ed_insert_text(editor, block + l.text_at, l.text_length) != l.text_length) {
    ed_destroy(editor);
    return 0;
  }
  if (l.scrolling) edutil_restore_scrollbar(editor, l.bottom_space, l.has_scroll_bar, l.scroll_position);
  edpack_apply_old_styles(editor, file, block, l);
  apply_old_paragraph(editor, file, block, l);
  apply_old_placeholders(editor, file, block, l);
  edstyle_invalidate_line_index(editor);
  ed_relayout(editor, 0, nullptr, 0, 1, 0);
  embed_update_values(editor, 0, EMBED_CLEAR_VALUES);
  return editor;
}

}  // namespace

// Unpacks any readable version and answers 1 or 0. An old block is converted into an editor of its
// own first, which is either handed to the caller or packed again and inserted.
int32_t edpack_unpack(const uint8_t* block, int32_t size, MemHandle* editor, int32_t style_file) {
  EdpackLayout l;
  if (!editor || edpack_read_layout(block, size, false, &l)) return 0;
  if (l.version == EDPACK_VERSION) return unpack_current(block, l, editor, style_file);
  MemHandle converted = convert_old(block, l, style_file, 0);
  if (!converted) return 0;
  if (!*editor) {
    *editor = converted;
    return 1;
  }
  // Into an existing editor the converted text goes at the selection, as a
  // current block of the same style file would.
  int32_t packed_size = 0;
  // ED_MAX_LENGTH is clamped to the whole text. Packed without the clipboard flag, the block
  // carries no styles and its style numbers are used as they stand.
  MemHandle packed = edpack_pack(converted, 0, ED_MAX_LENGTH, 0, &packed_size);
  ed_destroy(converted);
  if (!packed) return 0;
  int32_t result = 0;
  {
    PmemLock lock(packed);
    // Goes only one level deep, since a freshly packed block has the current version and takes the
    // first branch.
    result = edpack_unpack(lock.data(), packed_size, editor, style_file);
  }
  pmem_free(packed);
  return result;
}

// The handle starts as 0, which makes edpack_unpack create an editor; the host window is set
// afterwards because that call has no parameter for it.
MemHandle edpack_unpack_new(const uint8_t* block, int32_t size, int32_t style_file, WindowId host) {
  MemHandle editor = 0;
  if (!edpack_unpack(block, size, &editor, style_file)) return 0;
  if (host) ed_set_host_window(editor, host);
  return editor;
}

void edpack_add_swap_converter() {
  // Converts the property's data in place. The 1 says that the block arrives big-endian, so its
  // header is read in that order before it is turned.
  swap_add_converter(SWAP_FAMILY_PROPERTY, 17, 17,
                     [](const SwapTarget& t) { return edpack_swap(t.data, static_cast<int32_t>(t.length), 1); });
}
