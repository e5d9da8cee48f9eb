// Packed styled text: reading and checking a block's layout, the byte-order
// conversion, the renumbering walk and the characters of a block.
#include "editors/edpack.h"

#include <algorithm>

#include "editors/ed.h"
#include "editors/edrec.h"

namespace {

// Reads little- or big-endian fields of a block whose bounds were checked.
struct Fields {
  // The readers check no bounds themselves; each caller must have compared the offset with the
  // block size first.
  const uint8_t* block;
  bool big;
  // The result is 0 to 65535, never negative. Bytes 01 02 give 258 in big-endian order and 513 in
  // little-endian order.
  int32_t u16(int32_t at) const {
    const uint8_t* p = block + at;
    return big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  }
  // The same two bytes taken as signed: FF FF is -1 here but 65535 from u16.
  int16_t i16(int32_t at) const { return static_cast<int16_t>(u16(at)); }
  int32_t i32(int32_t at) const {
    const uint8_t* p = block + at;
    // Each byte is widened to unsigned before the shift, so a top byte of 80 or more does not
    // shift into the sign of an int.
    const uint32_t v = big ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                           : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    return static_cast<int32_t>(v);
  }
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
// The entries join without gaps, and each end in kOldHeaderEnd falls between two of them, so an
// old header never cuts a field in half. For a rectangle half, bytes 00 0A 00 14 (top 10, left 20)
// reverse to 14 00 0A 00, which reads as left 20, top 10.
constexpr HeaderField kHeaderFields[] = {
    {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 2}, {22, 2}, {24, 2}, {26, 4}, {30, 4}, {34, 4},
    {38, 4}, {42, 4}, {46, 2}, {48, 2}, {50, 2}, {52, 2}, {54, 2}, {56, 2}, {58, 2}, {60, 4}, {64, 4},
    {68, 4}, {72, 4}};

void reverse(uint8_t* p, int32_t width) { std::reverse(p, p + width); }

// Section sizes: each at least 0, all together inside the block.
bool place_sections(const Fields& f, int32_t size, int32_t start, std::initializer_list<int32_t> size_fields,
                    int32_t* starts) {
  // The sum is in 64 bits, so a huge section size fails the check against the block size instead
  // of wrapping. With size 100 and start 60, sections of 10, 20 and 5 start at 60, 70 and 90; a
  // last section of 15 would end at 105 and is refused. Bytes left over after the last section are
  // accepted.
  int64_t at = start;
  int32_t n = 0;
  for (int32_t field : size_fields) {
    const int32_t section = f.i32(field);
    if (section < 0) return false;
    starts[n++] = static_cast<int32_t>(at);
    at += section;
    if (at > size) return false;
  }
  return true;
}

// The sections are placed before anything in them is read, since the loops below rely on their
// bounds. A failure may leave the layout half filled; edpack_read_layout clears it.
ErrorCode read_current(const Fields& f, int32_t size, EdpackLayout* out) {
  using namespace edpackhdr;
  if (size < EDPACK_HEADER_SIZE) return ERR_FILE_DAMAGED;
  int32_t at[5];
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
  if (out->text_length > ED_MAX_LENGTH) return ERR_FILE_DAMAGED;
  // Spans: an element size of 8, at least one element, rising from 0.
  if (spans < 2 + EDPACK_SPAN_SIZE || (spans - 2) % EDPACK_SPAN_SIZE != 0 || f.i16(at[0]) != EDPACK_SPAN_SIZE)
    return ERR_FILE_DAMAGED;
  // The section opens with a 2-byte element size, so 18 bytes hold (18 - 2) / 8 = 2 spans.
  out->spans_at = at[0] + 2;
  out->span_count = (spans - 2) / EDPACK_SPAN_SIZE;
  int32_t previous = 0;
  for (int32_t i = 0; i < out->span_count; ++i) {
    // Read as signed, so a stored start above 32767 turns negative and is refused. Equal starts
    // are allowed.
    const int32_t first = f.i16(out->spans_at + EDPACK_SPAN_SIZE * i);
    if ((i == 0 && first != 0) || first < previous || first > out->text_length) return ERR_FILE_DAMAGED;
    previous = first;
  }
  if (lines % EDPACK_SPAN_SIZE != 0 || runs % EDPACK_RUN_SIZE != 0) return ERR_FILE_DAMAGED;
  out->lines_at = at[1];
  out->line_entries = lines / EDPACK_SPAN_SIZE;
  out->runs_at = at[2];
  out->run_count = runs / EDPACK_RUN_SIZE;
  // Unlike spans, runs need not rise or stay apart: each one only has to lie inside the text, and
  // an empty run passes.
  for (int32_t i = 0; i < out->run_count; ++i) {
    const int32_t first = f.i16(out->runs_at + EDPACK_RUN_SIZE * i);
    const int32_t end = f.i16(out->runs_at + EDPACK_RUN_SIZE * i + 2);
    if (first < 0 || end < first || end > out->text_length) return ERR_FILE_DAMAGED;
  }
  out->styles_at = at[3];
  out->styles_size = f.i32(kStylesSize);
  return 0;
}

// The version indexes kOldHeaderEnd, so it must be 0 to 6 here; edpack_read_layout turns 7 and 8
// away beforehand.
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
  // A field newer than the block's version gets a default, because its offset lies past the
  // shorter header, where section data begins.
  out->background = v >= 1 ? static_cast<uint32_t>(f.i32(kBackground)) : 0xFFFFFF;
  out->first_indent = v >= 2 ? f.i16(kFirstIndent) : 0;
  out->frame_kind = v >= 3 ? f.i16(kFrameKind) : ED_FRAME_PLAIN;
  if (v >= 4) {
    out->bottom_space = f.i16(kBottomSpace);
    out->has_scroll_bar = f.i16(kHasScrollBar);
    out->scroll_position = f.i16(kScrollPosition);
    // Version 4 takes its scrolling value from the scroll bar field; versions 5 and 6 have a field
    // of their own.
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
    // Unsigned here, unlike the span starts of the current version, so starts above 32767 can be
    // valid in long text.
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
    if (position < previous || length < 0 || position + length > out->text_length) return ERR_FILE_DAMAGED;
    // A placeholder at 5 with length 3 sets this to 8: the next one may start at 8 but not at 7.
    previous = position + length;
  }
  return 0;
}

}  // namespace

// The layout is emptied first, so a failing call leaves no stale offsets. The version is read
// first because it decides which header and sections follow.
ErrorCode edpack_read_layout(const uint8_t* block, int32_t size, bool big_endian, EdpackLayout* out) {
  *out = EdpackLayout{};
  if (!block || size < 4) return ERR_FILE_DAMAGED;
  const Fields f{block, big_endian};
  out->version = f.i32(edpackhdr::kVersion);
  if (out->version == 7 || out->version == 8) return ERR_OLD_FORMAT_UNCONVERTIBLE;
  if (out->version < 0 || out->version > EDPACK_VERSION) return ERR_FILE_DAMAGED;
  // Every version has the rectangles.
  if (size < edpackhdr::kAlignment) return ERR_FILE_DAMAGED;
  out->display = f.rect(edpackhdr::kDisplay);
  out->layout = f.rect(edpackhdr::kLayout);
  ErrorCode error = out->version == EDPACK_VERSION ? read_current(f, size, out) : read_old(f, size, out);
  if (error) {
    // The version outlives the reset, so a caller can still tell which version failed while no
    // unchecked offset or count remains.
    const int32_t version = out->version;
    *out = EdpackLayout{};
    out->version = version;
  }
  return error;
}

// A non-zero header_first means the block is big-endian now and becomes little-endian; zero goes
// the other way. The layout is read before any byte moves, so the loops use counts and offsets
// already in native order. A block that fails the check is returned unchanged.
ErrorCode edpack_swap(uint8_t* block, int32_t size, int32_t header_first) {
  EdpackLayout l;
  if (ErrorCode error = edpack_read_layout(block, size, header_first != 0, &l)) return error;
  auto header = [&] {
    for (const HeaderField& field : kHeaderFields)
      if (field.at + field.width <= l.header_size) reverse(block + field.at, field.width);
  };
  if (header_first) header();
  if (l.version == EDPACK_VERSION && l.styles_size == 0) {
    // The element size word sits just before the first span.
    reverse(block + l.spans_at - 2, 2);
    // A span is four 16-bit values, and so is a line entry.
    for (int32_t i = 0; i < 4 * l.span_count; ++i) reverse(block + l.spans_at + 2 * i, 2);
    for (int32_t i = 0; i < 4 * l.line_entries; ++i) reverse(block + l.lines_at + 2 * i, 2);
    for (int32_t i = 0; i < l.run_count; ++i) {
      uint8_t* run = block + l.runs_at + EDPACK_RUN_SIZE * i;
      reverse(run, 2);
      reverse(run + 2, 2);
      // The kind is a single byte and needs no turning. A raw run keeps its four data bytes in
      // their stored order.
      if (run[8] != ED_RUN_RAW) reverse(run + 4, 4);
    }
  }
  if (!header_first) header();
  return 0;
}

// Works on little-endian blocks of the current version only. The result is 1 when a number changed
// and 0 otherwise, including for an unreadable block; changes made before fn stops the walk stay
// in the block.
int32_t edpack_renumber(uint8_t* block, int32_t size, EdpackRenumberFn fn, void* data) {
  EdpackLayout l;
  if (edpack_read_layout(block, size, false, &l) || l.version != EDPACK_VERSION) return 0;
  const Fields f{block, false};
  int32_t changed = 0;
  // Offers the low 16 bits at p (of width bytes); false when fn stopped.
  auto offer = [&](int32_t kind, uint8_t* p, int32_t width) {
    const auto old = static_cast<uint16_t>(f.u16(static_cast<int32_t>(p - block)));
    uint16_t value = old;
    const int32_t go_on = fn(kind, &value, data);
    // In a 4-byte field a new number also clears the upper half: 0x0134 is stored as 34 01 00 00.
    // An unchanged number leaves all four bytes alone.
    if (value != old) {
      changed = 1;
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      if (width == 4) p[2] = p[3] = 0;
    }
    return go_on != 0;
  };
  for (int32_t i = 0; i < l.span_count; ++i)
    if (!offer(4, block + l.spans_at + EDPACK_SPAN_SIZE * i + 4, 2)) return changed;
  for (int32_t i = 0; i < l.run_count; ++i) {
    uint8_t* run = block + l.runs_at + EDPACK_RUN_SIZE * i;
    const uint8_t kind = run[8];
    // A run whose whole 32-bit value is zero is passed over, while the spans above are offered
    // even when they hold 0.
    if ((kind != ED_RUN_STYLE && kind != ED_RUN_LINK) || f.i32(static_cast<int32_t>(run + 4 - block)) == 0) continue;
    if (!offer(kind == ED_RUN_STYLE ? 4 : 1, run + 4, 4)) return changed;
  }
  return changed;
}

// The pointer leads into the caller's block and lives only as long as it does; no terminator is
// promised. Null means an unreadable block, as empty text still gives a pointer. The length is
// left untouched on failure.
const uint8_t* edpack_get_text(const uint8_t* block, int32_t size, int32_t* length) {
  EdpackLayout l;
  if (edpack_read_layout(block, size, false, &l)) return nullptr;
  *length = l.text_length;
  return block + l.text_at;
}

MemHandle edpack_unpack_new(const uint8_t* block, int32_t size, int32_t) {
  int32_t length = 0;
  const uint8_t* text = edpack_get_text(block, size, &length);
  if (!text) return 0;
  const Fields f{block, false};
  // The rectangle can be read without another check, since edpack_get_text has already accepted
  // the block. The new record holds its own copy of the text, and 0 can mean a damaged block or no
  // memory.
  return ed_create_plain(f.rect(edpackhdr::kDisplay), {text, static_cast<size_t>(length)});
}
