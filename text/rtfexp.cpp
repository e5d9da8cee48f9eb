// The Rich Text writer.
#include "text/rtfexp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/flexmem.h"
#include "graphics/txtstyle.h"
#include "platform/pwin.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edformat.h"
#include "text/edrec.h"
#include "text/edstyle.h"
#include "text/edutil.h"

namespace {

// Turns the selected text of an editor into one RTF group. The text is copied out first, then a
// walk over the style spans gathers faces and colours into tables, whose positions become the
// numbers that later control words refer to, so the tables must be complete before the header is
// written. Formats are read by moving the editor's own selection, which is put back at the end.
// The writer struct carries the output buffer, the length of the current line and the formatting
// last written, so each span adds just its differences.
constexpr int32_t kRtfexpDefaultStyle = 1;
// These three limits equal the reader's RTF_MAX_FONTS, RTF_MAX_COLOURS and RTF_FONT_NAME_MAX, so
// the tables written here fit the reader's.
constexpr int32_t kRtfexpMaxFonts = 49;
constexpr int32_t kRtfexpMaxColours = 50;
constexpr int32_t kRtfexpFontNameMax = 31;
constexpr uint8_t kRtfexpReturn = 13;
constexpr uint8_t kRtfexpTab = 9;

// Character bits and their control words, in the order they are written.
constexpr struct {
  uint32_t bit;
  const char* word;
} kRtfexpBits[] = {{1, "b"}, {2, "i"}, {4, "ul"}, {8, "outl"}, {0x10, "shad"}, {0x20, "up"}, {0x40, "dn"}};
constexpr const char* kRtfexpAlignments[] = {"ql", "qc", "qr", "qj"};

// The formatting last written.
struct RtfexpFormat {
  std::string face;
  int32_t size = 12;
  uint32_t bits = 0;
  uint32_t colour = 0;
  int32_t alignment = 0;
  int32_t first = 0, left = 0, right = 0;  // first-line indent; left and right edges
  std::vector<int32_t> tabs;
};

struct RtfexpWriter {
  MemHandle editor;
  int32_t file;
  Rect display;
  int32_t ppi;
  FlexBuffer out;
  std::vector<std::string> fonts;
  std::vector<uint32_t> colours;
  RtfexpFormat last;
  // Characters put since the last CR LF.
  int32_t line = 0;
  // Set by word(); rtfexp_write_format clears it first to learn whether its control words need a
  // closing space.
  bool written = false;

  // A twip is 1/1440 inch: at 96 pixels per inch, 40 pixels give 40 * 1440 / 96 = 600. The 64-bit
  // product cannot overflow for 32-bit pixel values, and the result is clamped before it is
  // narrowed.
  int32_t twips(int64_t pixels) const {
    return static_cast<int32_t>(std::clamp<int64_t>(pixels * 1440 / ppi, INT32_MIN, INT32_MAX));
  }

  // Appends a piece; with the line check a line already past the limit
  // ends first.
  void put(const std::string& piece, bool check = true) {
    // The test looks at the line before the piece is added, so a piece is never split and a line
    // may run past the limit by the length of its last piece.
    if (check && line > RTFEXP_LINE_LIMIT) {
      flexmem_append(&out, "\r\n", 2);
      line = 0;
    }
    flexmem_append(&out, piece.data(), static_cast<int32_t>(piece.size()));
    line += static_cast<int32_t>(piece.size());
  }

  void word(const char* w) {
    put(std::string("\\") + w);
    written = true;
  }
  void word(const char* w, int64_t parameter) {
    put(std::string("\\") + w + std::to_string(parameter));
    written = true;
  }

  // The position in the table is the number written after \f; -1 means the face has no entry and
  // the caller writes no \f.
  int32_t font_index(const std::string& face) const {
    for (size_t i = 0; i < fonts.size(); ++i) {
      if (fonts[i] == face) return static_cast<int32_t>(i);
    }
    return -1;
  }
  int32_t colour_index(uint32_t colour) const {
    for (size_t i = 0; i < colours.size(); ++i) {
      if (colours[i] == colour) return static_cast<int32_t>(i);
    }
    return -1;
  }
};

// A font or style name as RTF text: "\", "{" and "}" escaped, ";" dropped
// (it ends a table entry), bytes above 0x7F as hex escapes.
std::string rtfexp_name(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    const auto c = static_cast<uint8_t>(*p);
    if (c == ';') continue;
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c > 0x7F) {
      char hex[8];
      // The escape takes exactly two hex digits, hence the zero padding: byte 0xE9 becomes \'E9.
      std::snprintf(hex, sizeof hex, "\\'%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The character and paragraph format at a position, read by selecting its
// character.
void rtfexp_format_at(RtfexpWriter* w, int32_t position, CharFormat* chars, ParaFormat* paragraph) {
  // The selection stays on this character afterwards; rtfexp_write_selection restores it once all
  // formats are read.
  ed_set_selection(w->editor, 0, position, position + 1);
  ed_get_selection_format(w->editor, chars, paragraph, nullptr);
}

// Copies the stops and leaves the block to the caller, which frees it. A block too small for its
// count yields no stops, so the copy never reads past its end.
std::vector<int32_t> rtfexp_tabs(const ParaFormat& p) {
  std::vector<int32_t> tabs;
  if (p.tabs && p.tab_count > 0 && pmem_size(p.tabs) >= sizeof(int32_t) * static_cast<size_t>(p.tab_count)) {
    tabs.resize(static_cast<size_t>(p.tab_count));
    PmemLock lock(p.tabs);
    std::memcpy(tabs.data(), lock.data(), sizeof(int32_t) * tabs.size());
  }
  return tabs;
}

// Walks the spans of the whole editor, not just the selection, so the tables can hold entries the
// text written never uses. Passing no paragraph format means there is no tab block to free. Once a
// table is full, new faces or colours get no entry.
void rtfexp_collect_tables(RtfexpWriter* w) {
  for (int32_t i = 0;; ++i) {
    int32_t first = 0;
    if (!edstyle_get_span(w->editor, i, &first)) break;
    CharFormat chars{};
    rtfexp_format_at(w, first, &chars, nullptr);
    // The length is bounded because the face may fill its array without a NUL.
    const std::string face(chars.face, strnlen(chars.face, std::min<size_t>(sizeof chars.face, kRtfexpFontNameMax)));
    if (w->font_index(face) < 0 && static_cast<int32_t>(w->fonts.size()) < kRtfexpMaxFonts) w->fonts.push_back(face);
    if (w->colour_index(chars.color) < 0 && static_cast<int32_t>(w->colours.size()) < kRtfexpMaxColours) {
      w->colours.push_back(chars.color);
    }
  }
}

void rtfexp_write_header(RtfexpWriter* w) {
  // This group stays open over the whole document; rtfexp_write_selection closes it after the
  // text.
  w->put("{\\rtf1\\ansi ");
  if (!w->fonts.empty()) {
    w->put("{\\fonttbl");
    for (size_t i = 0; i < w->fonts.size(); ++i) {
      w->put("{\\f" + std::to_string(i) + " " + rtfexp_name(w->fonts[i].c_str()) + ";}");
    }
    w->put("}");
  }
  if (!w->colours.empty()) {
    w->put("{");
    w->word("colortbl");
    for (uint32_t c : w->colours) {
      // Red is the low byte: 0x0000FF gives \red255\green0\blue0.
      w->put("\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
             std::to_string((c >> 16) & 0xFF) + ";");
    }
    w->put("}");
  }
  w->put("{\\stylesheet");
  const int32_t file = w->file;
  for (int32_t s = txtstyle_next_style(0, file); s; s = txtstyle_next_style(s, file)) {
    // The default style is every text's base, not a style of its own.
    if (s == kRtfexpDefaultStyle || txtstyle_get_kind(s, file) != TXTSTYLE_KIND_NAMED) continue;
    // The mask tells which attributes the style itself sets; the others are left out of its entry.
    const uint32_t mask = txtstyle_get_mask(s, file);
    w->put("{");
    w->word("s", s);
    if (mask & TXTSTYLE_FACE) {
      char face[64] = {};
      txtstyle_get_font_name(s, file, face, sizeof face);
      // Cut to the same 31 characters as the faces in the font table, or a long name would never
      // match its entry.
      face[kRtfexpFontNameMax] = 0;
      const int32_t f = w->font_index(face);
      if (f >= 0) w->word("f", f);
    }
    // \fs counts half points, so 12 points are written as \fs24.
    if (mask & TXTSTYLE_SIZE) w->word("fs", int64_t{2} * txtstyle_get_size(s, file));
    if (mask & TXTSTYLE_COLOR) {
      // A colour that no text uses has no entry to name: it is left out.
      const int32_t c = w->colour_index(txtstyle_get_color(s, file));
      if (c >= 0) w->word("cf", c);
    }
    const uint32_t bits = static_cast<uint32_t>(txtstyle_get_char_style(s, file)) & mask & TXTSTYLE_CHAR_BITS;
    for (const auto& b : kRtfexpBits) {
      if (bits & b.bit) w->word(b.word);
    }
    char name[64] = {};
    txtstyle_get_display_name(s, file, name, sizeof name);
    if (name[0]) w->put(" " + rtfexp_name(name) + ";");
    w->put("}");
  }
  w->put("}");
  const Rect& d = w->display;
  // The 80 extra pixels are the two 40-pixel margins written below, so the width between the
  // margins equals the display's. At 96 pixels per inch a 500-pixel display gives 8700 twips of
  // paper, less 2 * 600, which is 7500 twips or 500 pixels.
  w->word("paperw", w->twips(int64_t{d.right} - d.left + 80));
  w->word("paperh", w->twips(int64_t{d.bottom} - d.top + 80));
  for (const char* margin : {"margl", "margr", "margt", "margb"}) w->word(margin, w->twips(40));
}

// Writes the formatting at the position that differs from the last
// written (all of it when forced).
void rtfexp_write_format(RtfexpWriter* w, int32_t position, bool forced) {
  CharFormat chars{};
  ParaFormat para{};
  rtfexp_format_at(w, position, &chars, &para);
  const std::vector<int32_t> tabs = rtfexp_tabs(para);
  // The tab block fetched with the paragraph format belongs to this function and is freed once
  // copied.
  if (para.tabs) pmem_free(para.tabs);
  w->written = false;
  RtfexpFormat& last = w->last;
  // Stops only add up in RTF, so a changed set needs \pard to clear the old one. As \pard and
  // \plain reset the other attributes too, this must come first, and last is set to the reset
  // state so that the tests below write again whatever differs from it. A bold span with new stops
  // thus gets \b again.
  if (forced || tabs != last.tabs) {
    w->word("pard");
    w->word("plain");
    last = RtfexpFormat{"Times", 12, 0, 0, 0, 0, w->display.left, w->display.right, {}};
    for (int32_t t : tabs) {
      // A negative stop is a decimal one: \tqdec sets the kind of the \tx that follows, and the
      // position is written without its sign. Negating in 64 bits also copes with INT32_MIN.
      if (t < 0) w->word("tqdec");
      w->word("tx", w->twips(t < 0 ? -int64_t{t} : t));
    }
    last.tabs = tabs;
  }
  const std::string face(chars.face, strnlen(chars.face, std::min<size_t>(sizeof chars.face, kRtfexpFontNameMax)));
  if (forced || face != last.face) {
    const int32_t f = w->font_index(face);
    if (f >= 0) w->word("f", f);
    last.face = face;
  }
  if (forced || chars.size != last.size) {
    w->word("fs", int64_t{2} * chars.size);
    last.size = chars.size;
  }
  if (forced || chars.color != last.colour) {
    const int32_t c = w->colour_index(chars.color);
    if (c >= 0) w->word("cf", c);
    last.colour = chars.color;
  }
  if (forced || para.alignment != last.alignment) {
    // Clamped because the value indexes an array of four words.
    w->word(kRtfexpAlignments[std::clamp<int32_t>(para.alignment, 0, 3)]);
    last.alignment = para.alignment;
  }
  if (forced || para.left_edge != last.left) {
    // Indents are distances inward from the display rectangle, while the editor keeps edges as
    // positions: with the display's left at 10 and an edge at 46, 36 pixels are written.
    w->word("li", w->twips(int64_t{para.left_edge} - w->display.left));
    last.left = para.left_edge;
  }
  if (forced || para.right_edge != last.right) {
    w->word("ri", w->twips(int64_t{w->display.right} - para.right_edge));
    last.right = para.right_edge;
  }
  if (forced || para.first_indent != last.first) {
    w->word("fi", w->twips(para.first_indent));
    last.first = para.first_indent;
  }
  const auto bits = static_cast<uint32_t>(chars.style_bits);
  for (const auto& b : kRtfexpBits) {
    const bool on = bits & b.bit, was = last.bits & b.bit;
    if (on && (forced || !was)) w->word(b.word);
    // A forced write names no bits that are off, since the \plain before it has cleared them.
    if (!on && (forced ? false : was)) {
      if (b.bit == 4) w->word("ulnone");
      else w->word(b.word, 0);
    }
  }
  last.bits = bits;
  // The space ends the last control word and is swallowed by a reader; without it, following
  // letters or digits would join the word. It is put without the line check, because a line break
  // would end the word itself and the space would then count as text. When no word was written, a
  // space would be text too.
  if (w->written && w->line > 0) w->put(" ", false);
}

void rtfexp_write_chars(RtfexpWriter* w, const char* text, int32_t count) {
  std::string piece;
  auto flush = [&] {
    if (!piece.empty()) w->put(piece);
    piece.clear();
  };
  for (int32_t i = 0; i < count; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    std::string one;
    if (c == kRtfexpReturn) {
      flush();
      // The pending piece has been flushed first to keep the order. The unchecked put keeps a
      // break from coming just before this one.
      w->put("\\par \r\n", false);
      w->line = 0;
      continue;
    }
    if (c == kRtfexpTab) {
      one = "\\tab ";
    } else if (c > 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02X", c);
      one = hex;
    } else if (c == '\\' || c == '{' || c == '}') {
      one = std::string("\\") + static_cast<char>(c);
    } else {
      one = std::string(1, static_cast<char>(c));
    }
    // Text is held back until the line would pass the limit. From an empty line, 80 plain
    // characters go out together, the 81st goes out alone since the line is then at 80 and not
    // past it, and the 82nd makes put() break the line first. An escape is added to the piece
    // whole, so no break falls inside it.
    if (w->line + static_cast<int32_t>(piece.size() + one.size()) > RTFEXP_LINE_LIMIT) flush();
    piece += one;
  }
  flush();
}

}  // namespace

MemHandle rtfexp_write_selection(MemHandle editor, int32_t* out_size) {
  if (out_size) *out_size = 0;
  int32_t start = 0, end = 0;
  edutil_get_selection(editor, &start, &end);
  if (start >= end) return 0;
  std::vector<char> text(static_cast<size_t>(end - start) + 1, 0);
  edutil_get_text_range(editor, start, end, text.data(), static_cast<int32_t>(text.size()));

  RtfexpWriter w{editor, ed_get_style_file(editor), {}, pwin_screen_pixels_per_inch(), {}, {}, {}, {}};
  edutil_get_display_rect(editor, &w.display);
  // Done before the editor is touched, so returning here leaves no state to restore.
  if (!flexmem_init(&w.out, (end - start) * 2, 1024)) return 0;

  const int32_t was_active = edutil_is_active(editor);
  if (was_active) ed_set_active(editor, 0, 0);
  rtfexp_collect_tables(&w);
  rtfexp_write_header(&w);
  // Forced, so the text starts from a fully stated format whatever the defaults of last are.
  rtfexp_write_format(&w, start, true);
  for (int32_t i = 0;; ++i) {
    int32_t first = 0;
    if (!edstyle_get_span(editor, i, &first)) break;
    if (first >= end) break;
    // edutil_span_end gives the span's last position; adding one makes the end exclusive, like the
    // selection's.
    const int32_t span_end = edutil_span_end(editor, first) + 1;
    if (span_end <= start) continue;
    // Clips the span to the selection: with 5 to 20 selected, a span from 0 to 10 writes 5 to 10
    // and the next, from 10 to 30, writes 10 to 20.
    const int32_t from = std::max(first, start);
    const int32_t to = std::min(span_end, end);
    if (from >= to) continue;
    // The format at start has already been written in full above.
    if (from != start) rtfexp_write_format(&w, from, false);
    rtfexp_write_chars(&w, text.data() + (from - start), to - from);
  }
  w.put("}");
  ed_set_selection(editor, 0, start, end);
  if (was_active) ed_set_active(editor, 0, 1);

  // A NUL after the text, for readers that take the block as a C string.
  flexmem_append(&w.out, "", 1);
  int32_t size = 0;
  MemHandle block = flexmem_finish(&w.out, &size);
  if (!block) return 0;
  // The size leaves out the NUL; on every failing return it stays at the 0 set on entry.
  if (out_size) *out_size = size - 1;
  return block;
}
