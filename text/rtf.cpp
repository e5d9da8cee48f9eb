// The Rich Text reader: tokenizer and interpreter.
#include "text/rtf.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "graphics/txtstyle.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "text/edstyle.h"

namespace {

// Turns Rich Text or plain text into text in an editor, in stages that share one RtfReader.
// rtf_next_token cuts the bytes into group, control and text tokens; rtf_read acts on them with a
// stack of formats, one per open group. Text gathers in a buffer until its format changes or the
// buffer fills, then rtf_flush puts it into a private piece editor, which rtf_commit moves to the
// target. The first call must pass a nonzero first, which resets the reader; later calls go on
// from its position. Plain text bypasses both the tokenizer and the piece editor.
constexpr uint16_t kRtfResTypeRcData = 10;
constexpr uint16_t kRtfKeywordResource = 102;
constexpr int32_t kRtfKeywordCount = 121;  // searched entries; entry 121 ends the table
constexpr int32_t kRtfEntrySize = 16;
constexpr int32_t kRtfWordMax = 999;
constexpr int32_t kRtfDigitMax = 99;
constexpr int32_t kRtfPlainPiece = 1000;
constexpr uint8_t kRtfReturn = 13;
constexpr uint8_t kRtfLineFeed = 10;
constexpr uint8_t kRtfTab = 9;

// Keyword ids the interpreter acts on.
enum : int32_t {
  // These values are compared with the id byte that rtf_lookup_keyword takes from the keyword
  // resource, so the two must change together. The ids from kIdBullet to kIdRightDoubleQuote must
  // stay consecutive, since they index kRtfSpecials.
  kIdCentre = 1, kIdJustify = 2, kIdLeft = 3, kIdRight = 4,
  kIdBold = 8, kIdBlue = 24, kIdGreen = 25, kIdRed = 26, kIdColour = 28, kIdColourTable = 29,
  kIdColumn = 30, kIdDefaultFont = 39, kIdFont = 40, kIdFontSize = 41, kIdFontTable = 42,
  kIdInfo = 55, kIdFirstIndent = 57, kIdLeftIndent = 58, kIdRightIndent = 59, kIdItalic = 64,
  kIdOutline = 75, kIdPage = 76, kIdPar = 78, kIdPard = 79, kIdPlain = 83, kIdRtf = 85, kIdShadow = 91,
  kIdBasedOn = 96, kIdNext = 98, kIdStyle = 99, kIdStylesheet = 101, kIdDown = 102, kIdUp = 103,
  kIdTab = 104, kIdDecimal = 106, kIdDefaultTab = 107, kIdTabStop = 109, kIdUnderlineNone = 115,
  kIdUnderline = 117, kIdSuper = 122, kIdSub = 123, kIdBullet = 127, kIdRightDoubleQuote = 133,
  kIdPaperWidth = 134, kIdPaperHeight = 135, kIdMarginTop = 136, kIdMarginBottom = 137,
  kIdMarginLeft = 138, kIdMarginRight = 139, kIdTitle = 140,
};

// What the special-character keywords insert (code page 1252).
constexpr uint8_t kRtfSpecials[] = {149, 151, 150, 147, 146, 145, 148};

// Finds the keyword table and checks its length, so that the search can index it without further
// checks: 2 + 122 * 16 = 1954 bytes at least. Null when it is absent or too short.
const uint8_t* rtf_table(size_t* size) {
  const uint8_t* data = pres_find_resource(kRtfResTypeRcData, kRtfKeywordResource, size);
  if (!data || *size < 2 + static_cast<size_t>(kRtfKeywordCount + 1) * kRtfEntrySize) return nullptr;
  return data;
}

bool rtf_is_lower(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool rtf_is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
int32_t rtf_hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Looks ahead without moving; -1 past the end, which no byte value can equal. The sum is made in
// 64 bits so that it cannot overflow near the top of the int32_t range.
int32_t rtf_peek(const RtfReader* r, int32_t ahead) {
  const int64_t at = int64_t{r->position} + ahead;
  return at < r->size ? r->data[at] : -1;
}

// Reads a keyword's letters, then an optional "-" and digits, and one
// space; sets the id and the parameter.
void rtf_read_keyword(RtfReader* r) {
  char word[kRtfWordMax + 1];
  int32_t n = 0;
  while (r->position < r->size && rtf_is_lower(r->data[r->position])) {
    // Letters past the limit are still consumed, so the tail of an overlong word does not turn up
    // as text.
    if (n < kRtfWordMax) word[n++] = static_cast<char>(r->data[r->position]);
    ++r->position;
  }
  word[n] = 0;
  r->id = rtf_lookup_keyword(word);
  r->parameter = 0;
  r->has_parameter = 0;
  bool negative = false;
  // The minus belongs to the keyword only when a digit follows; otherwise it stays in the data and
  // is read as text.
  if (rtf_peek(r, 0) == '-' && rtf_peek(r, 1) >= 0 && rtf_is_digit(static_cast<uint8_t>(rtf_peek(r, 1)))) {
    negative = true;
    ++r->position;
  }
  int64_t value = 0;
  int32_t digits = 0;
  while (r->position < r->size && rtf_is_digit(r->data[r->position])) {
    if (digits < kRtfDigitMax) {
      ++digits;
      // The value stops at 2147483648, one above INT32_MAX, so that a negated overlong number can
      // still reach INT32_MIN; a positive one is cut to INT32_MAX by the clamp below.
      value = std::min<int64_t>(value * 10 + (r->data[r->position] - '0'), int64_t{INT32_MAX} + 1);
    }
    ++r->position;
  }
  if (digits > 0) {
    r->has_parameter = 1;
    value = negative ? -value : value;
    r->parameter = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  }
  // One space ends the keyword and belongs to it; a second space is text.
  if (rtf_peek(r, 0) == ' ') ++r->position;
}

// Does no bounds check: rtf_next_token ends the token at RTF_TEXT_MAX bytes before it adds
// another. The text needs room for one byte more, as rtf_end_text writes the closing zero there.
void rtf_add_text(RtfReader* r, uint8_t c) { r->text[r->text_length++] = static_cast<char>(c); }

int32_t rtf_end_text(RtfReader* r) {
  r->text[r->text_length] = 0;
  r->kind = RTF_TEXT;
  return RTF_TEXT;
}

int32_t rtf_answer(RtfReader* r, int32_t kind) {
  r->kind = kind;
  return kind;
}

// There are 1440 twips to an inch, so 720 twips at 96 pixels per inch give 48. The 64-bit product
// keeps large parameters from overflowing; fractions are dropped toward zero.
int32_t rtf_twips_to_pixels(const RtfReader* r, int32_t twips) {
  return static_cast<int32_t>(int64_t{twips} * r->ppi / 1440);
}

// The format before any control word: size 12, no bits, colour 0 and no indents or tabs. The empty
// face means that no font is known yet; rtf_add_font may fill it in later.
void rtf_base_format(RtfFormat* f) {
  std::memset(f, 0, sizeof *f);
  f->size = 12;
}

void rtf_copy_name(char* to, const char* from, size_t length) {
  const size_t n = std::min<size_t>(length, RTF_FONT_NAME_MAX);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The first entry with the number wins. Callers keep the face they have when the answer is null.
const RtfFont* rtf_font(const RtfReader* r, int32_t number) {
  for (int32_t i = 0; i < r->font_count; ++i) {
    if (r->fonts[i].number == number) return &r->fonts[i];
  }
  return nullptr;
}

// Which indent a control word set; the other two are then fitted to it
// with the editor's clamps, in the order the ruler fits them.
enum class RtfIndent { kLeft, kRight, kFirst };

// Fits the indents of a format to the available width (left edge 0, right
// margin at width - right indent).
void rtf_fit_indents(const RtfReader* r, RtfFormat* f, RtfIndent set) {
  // A negative width means the display rectangle had none, so there is nothing to fit to and the
  // indents are just kept from going below zero.
  if (r->width < 0) {
    f->left_indent = std::max(f->left_indent, 0);
    f->right_indent = std::max(f->right_indent, 0);
    return;
  }
  const int32_t w = r->width;
  int32_t left = f->left_indent, first = f->first_indent;
  // The clamps work on positions, not insets: with a width of 500, a right indent of 50 becomes
  // position 450 here and is turned back into an inset at the end.
  int32_t right = static_cast<int32_t>(std::clamp<int64_t>(int64_t{w} - f->right_indent, INT32_MIN, INT32_MAX));
  auto fit_left = [&] { left = ed_clamp_left_margin(left, right, first, 0, w); };
  auto fit_right = [&] { right = ed_clamp_right_margin(left, right, first, 0, w); };
  auto fit_first = [&] { first = ed_clamp_first_indent(left, right, first, 0, w); };
  // The indent set is limited first, then the other two.
  if (set == RtfIndent::kLeft) {
    fit_left();
    fit_right();
    fit_first();
  } else if (set == RtfIndent::kRight) {
    fit_right();
    fit_left();
    fit_first();
  } else {
    fit_first();
    fit_right();
    fit_left();
  }
  f->left_indent = std::max(left, 0);
  f->right_indent = std::max(w - right, 0);
  f->first_indent = first;
}

// Sets (on) or clears a character bit: on means no parameter or a nonzero one.
void rtf_set_bit(const RtfReader* r, RtfFormat* f, uint32_t bit) {
  const bool on = !r->has_parameter || r->parameter != 0;
  f->bits = on ? (f->bits | bit) : (f->bits & ~bit);
}

// Acts on a control word that formats f; false when the word is not a
// formatting one.
bool rtf_format_word(RtfReader* r, RtfFormat* f) {
  const int32_t p = r->parameter;
  switch (r->id) {
    case kIdCentre: f->alignment = ED_ALIGN_CENTRE; return true;
    case kIdJustify: f->alignment = ED_ALIGN_JUSTIFIED; return true;
    case kIdLeft: f->alignment = ED_ALIGN_LEFT; return true;
    case kIdRight: f->alignment = ED_ALIGN_RIGHT; return true;
    case kIdBold: rtf_set_bit(r, f, 1); return true;
    case kIdItalic: rtf_set_bit(r, f, 2); return true;
    case kIdOutline: rtf_set_bit(r, f, 8); return true;
    case kIdShadow: rtf_set_bit(r, f, 0x10); return true;
    // Raised words share bit 0x20 and lowered ones bit 0x40; the distance in the parameter is not
    // kept, but a parameter of 0 clears the bit.
    case kIdUp: case kIdSuper: rtf_set_bit(r, f, 0x20); return true;
    case kIdDown: case kIdSub: rtf_set_bit(r, f, 0x40); return true;
    case kIdUnderline: rtf_set_bit(r, f, 4); return true;
    case kIdUnderlineNone: f->bits &= ~4u; return true;
    case kIdColour: {
      // No table keeps the colour; a negative number is entry 0.
      if (r->colour_count == 0) return true;
      // A number past the table takes the last entry: 9 with three colours gives entry 2.
      const int32_t n = std::clamp(p, 0, r->colour_count - 1);
      const RtfColour& c = r->colours[n];
      // Red is in the low byte: red 255, green 128, blue 0 give 255 + 128 * 256 = 33023.
      f->colour = c.red + c.green * 256u + c.blue * 65536u;
      return true;
    }
    case kIdFont:
      if (const RtfFont* font = rtf_font(r, p)) std::memcpy(f->face, font->name, sizeof f->face);
      return true;
    // The parameter counts half points, so 24 gives size 12. A parameter of 0 or 1, or none, would
    // give 0 and is raised to 1.
    case kIdFontSize: f->size = std::clamp(p / 2, 1, 0x7FFF); return true;
    // Resets the character attributes and leaves the paragraph ones alone. When the default font
    // is not in the table, the face stays as it is.
    case kIdPlain: {
      f->size = 12;
      f->bits = 0;
      f->colour = 0;
      if (const RtfFont* font = rtf_font(r, r->default_font)) std::memcpy(f->face, font->name, sizeof f->face);
      return true;
    }
    // The counterpart for paragraphs: the indents, tabs and alignment are reset, the character
    // attributes stay.
    case kIdPard:
      f->first_indent = f->left_indent = f->right_indent = 0;
      f->tab_count = 0;
      f->alignment = ED_ALIGN_LEFT;
      return true;
    case kIdFirstIndent: f->first_indent = rtf_twips_to_pixels(r, p); rtf_fit_indents(r, f, RtfIndent::kFirst); return true;
    case kIdLeftIndent: f->left_indent = rtf_twips_to_pixels(r, p); rtf_fit_indents(r, f, RtfIndent::kLeft); return true;
    case kIdRightIndent: f->right_indent = rtf_twips_to_pixels(r, p); rtf_fit_indents(r, f, RtfIndent::kRight); return true;
    // Nothing changes in the format yet; the mark makes the next tab stop a decimal one and is
    // cleared there.
    case kIdDecimal: r->decimal_next = 1; return true;
    case kIdTabStop: {
      const int32_t x = std::clamp(rtf_twips_to_pixels(r, p), 0, 0x7FFF);
      // A decimal stop is stored as a negative position, so 1440 twips at 96 pixels per inch give
      // -96. Position 0 is dropped, as it could not carry the sign; stops past RTF_MAX_TABS are
      // dropped too.
      if (x != 0 && f->tab_count < RTF_MAX_TABS) f->tabs[f->tab_count++] = r->decimal_next ? -x : x;
      r->decimal_next = 0;
      return true;
    }
    default:
      return false;
  }
}

RtfFormat* rtf_current(RtfReader* r) { return &r->stack[r->level]; }

// The new group starts with a copy of the outer format, so its changes vanish when rtf_pop goes
// back a level. Groups deeper than the stack are just counted and share the top format; without
// the count their closing braces would pop levels that belong to outer groups.
void rtf_push(RtfReader* r) {
  if (r->level + 1 >= RTF_STACK_DEPTH) {
    ++r->ignored_pushes;
    return;
  }
  r->stack[r->level + 1] = r->stack[r->level];
  ++r->level;
}

void rtf_pop(RtfReader* r) {
  if (r->ignored_pushes > 0) --r->ignored_pushes;
  else if (r->level > 0) --r->level;
  // The outer format may differ from the one the text was gathered under, so rtf_insert has to
  // compare them again.
  r->style_pending = 1;
}

// Skips the rest of the group the tokenizer is in, nested groups
// included, and pops it; false when the data ended first.
bool rtf_skip_group(RtfReader* r) {
  // The group's own opening brace was already read and pushed by rtf_read, hence the start at 1.
  // Nested groups are counted here but not pushed, so a single pop at the end balances the stack.
  int32_t open = 1;
  for (;;) {
    const int32_t kind = rtf_next_token(r);
    if (kind == RTF_END) return false;
    if (kind == RTF_GROUP_OPEN) ++open;
    if (kind == RTF_GROUP_CLOSE && --open == 0) break;
  }
  rtf_pop(r);
  return true;
}

// The length of a table entry's text with a trailing ";" (and blanks) dropped.
size_t rtf_entry_name(const char* accumulated, size_t length) {
  while (length > 0 && (accumulated[length - 1] == ';' || accumulated[length - 1] == ' ')) --length;
  // Cuts "Arial; " to "Arial"; a text of nothing but blanks and semicolons gives length 0.
  return length;
}

// A new text style for the editor's style file holding the format's
// character (paragraph == false) or paragraph attributes; 0 on failure.
int32_t rtf_make_style(int32_t file, const RtfFormat& f, bool paragraph, bool provisional) {
  const int32_t kind = paragraph ? TXTSTYLE_KIND_PARAGRAPH : TXTSTYLE_KIND_CHARS;
  const int32_t s = provisional ? txtstyle_add_provisional(kind, file) : txtstyle_add_style(kind, file);
  if (!s) return 0;
  if (paragraph) {
    txtstyle_set_alignment(s, file, f.alignment);
    // The values are held to the 16-bit range before they go into the style.
    txtstyle_set_first_indent(s, file, std::clamp(f.first_indent, -0x8000, 0x7FFF));
    txtstyle_set_left_indent(s, file, std::clamp(f.left_indent, 0, 0x7FFF));
    txtstyle_set_right_indent(s, file, std::clamp(f.right_indent, 0, 0x7FFF));
    MemHandle tabs = 0;
    if (f.tab_count > 0) {
      tabs = pmem_alloc(sizeof(int32_t) * static_cast<size_t>(f.tab_count), PMEM_MOVABLE);
      if (tabs) {
        // Sorted by absolute value, each stop once.
        int32_t sorted[RTF_MAX_TABS];
        std::memcpy(sorted, f.tabs, sizeof(int32_t) * static_cast<size_t>(f.tab_count));
        // The sort is stable, so of two stops at one position the one given first is kept: 96,
        // -48, 96 become -48, 96, and a -96 after a 96 is dropped.
        std::stable_sort(sorted, sorted + f.tab_count,
                         [](int32_t a, int32_t b) { return (a < 0 ? -a : a) < (b < 0 ? -b : b); });
        int32_t n = 0;
        for (int32_t i = 0; i < f.tab_count; ++i) {
          const int32_t m = sorted[i] < 0 ? -sorted[i] : sorted[i];
          // The -1 stands for no stop before the first and cannot match, since m is never negative
          // here.
          const int32_t prev = n > 0 ? (sorted[n - 1] < 0 ? -sorted[n - 1] : sorted[n - 1]) : -1;
          if (m != prev) sorted[n++] = sorted[i];
        }
        std::memcpy(pmem_lock(tabs), sorted, sizeof(int32_t) * static_cast<size_t>(n));
        pmem_unlock(tabs);
        txtstyle_set_tabs(s, file, tabs, n);
      } else {
        // Without memory for the list, the style is still made, with no tab stops.
        txtstyle_set_tabs(s, file, 0, 0);
      }
    } else {
      txtstyle_set_tabs(s, file, 0, 0);
    }
  } else {
    // An empty face is left out of the style, so the text keeps the font it would have anyway.
    if (f.face[0]) txtstyle_set_font_name(s, file, f.face);
    txtstyle_set_size(s, file, f.size);
    // The full mask goes along with the bits, so the style also states which of them are off.
    txtstyle_set_char_style(s, file, TXTSTYLE_CHAR_BITS, f.bits);
    txtstyle_set_color(s, file, f.colour);
  }
  return s;
}

bool rtf_same_chars(const RtfFormat& a, const RtfFormat& b) {
  return std::strcmp(a.face, b.face) == 0 && a.size == b.size && a.bits == b.bits && a.colour == b.colour;
}

// Tabs are compared in the order they were read, so the same stops in another order count as
// different. The counts are compared first, which keeps std::equal within the stops in use.
bool rtf_same_paragraph(const RtfFormat& a, const RtfFormat& b) {
  return a.alignment == b.alignment && a.first_indent == b.first_indent && a.left_indent == b.left_indent &&
         a.right_indent == b.right_indent && a.tab_count == b.tab_count &&
         std::equal(a.tabs, a.tabs + a.tab_count, b.tabs);
}

// Inserts the gathered text at the selection with the format it was
// gathered under. The format goes to the typing styles only where it
// differs from what the text before carries (inserted text at the end
// goes on with the runs before it); at a paragraph start inside the text
// the runs after would take it, so there it is always given. False when
// memory ran out.
// The editor the text is gathered in before it goes to the reader's
// editor: a private one of the same rectangles and style file, so that
// each insertion looks over the runs of one piece of the text only (the
// piece goes over whole when it is long enough or the reading stops).
// Plain text goes straight in. 0 when memory runs out.
MemHandle rtf_piece_editor(MemHandle editor, RtfReader* r) {
  if (r->plain) return editor;
  if (!r->piece) {
    Rect layout{}, display{};
    edutil_get_layout_rect(editor, &layout);
    edutil_get_display_rect(editor, &display);
    // A new piece takes both rectangles and the style file of the target, so that style numbers
    // mean the same in both editors.
    r->piece = ed_create(layout, display, ed_get_style_file(editor), 0);
    if (!r->piece) return 0;
    // The fresh editor carries none of the formats given to the last piece, so the next flush must
    // give them again.
    r->applied_valid = 0;
    // The stylesheet style in force was attached in the previous piece and has to be attached
    // again here.
    if (r->applied_entry >= 0) edstyle_add_style_to_selection(r->piece, r->styles[r->applied_entry].style);
  }
  return r->piece;
}

// Puts the private editor's text, with its styles, at the editor's
// selection; false when memory runs out.
bool rtf_commit(MemHandle editor, RtfReader* r) {
  if (!r->piece) return true;
  const MemHandle piece = r->piece;
  // The reader lets go of the piece before the work starts, so a failure cannot leave it with a
  // handle that is destroyed below.
  r->piece = 0;
  bool ok = true;
  if (edutil_get_text_length(piece) > 0) {
    int32_t size = 0;
    // The range up to ED_MAX_LENGTH takes in the whole text of the piece.
    const MemHandle block = edpack_pack(piece, 0, ED_MAX_LENGTH, 0, &size);
    ok = block != 0;
    if (block) {
      MemHandle target = editor;
      ok = edpack_unpack(static_cast<const uint8_t*>(pmem_lock(block)), size, &target, ed_get_style_file(editor)) == 1;
      pmem_unlock(block);
      pmem_free(block);
    }
  }
  // The piece is destroyed on success and failure alike; after a failed transfer its text is lost
  // and out_of_memory tells the caller.
  ed_destroy(piece);
  if (!ok) r->out_of_memory = 1;
  return ok;
}

int32_t rtf_piece_length(const RtfReader* r) { return r->piece ? edutil_get_text_length(r->piece) : 0; }

bool rtf_flush(MemHandle editor_given, RtfReader* r) {
  // Nothing gathered means nothing to do, so callers may flush freely and no empty piece editor is
  // made.
  if (r->gathered_length == 0) return true;
  const MemHandle editor = rtf_piece_editor(editor_given, r);
  if (!editor) {
    r->out_of_memory = 1;
    return false;
  }
  {
    // Both locks end with this block, before ed_insert_text gets the editor by its handle.
    EdLock record(editor);
    if (!record) return false;
    EditRecord* e = record.get();
    EdTablesLock tables(e);
    const int32_t file = e->style_file;
    const int32_t p = e->selection_start;
    // True at a paragraph start with text after it: the position is neither 0 nor the length, and
    // a carriage return stands just before.
    const bool inside = p < e->length && p > 0 && e->text_address[p - 1] == 13;
    // Plain text takes the formats of where it goes.
    const bool own = !r->plain;
    const bool chars = own && (!r->applied_valid || inside || !rtf_same_chars(r->applied, r->gathered_format));
    const bool paragraph =
        own && (!r->applied_valid || inside || !rtf_same_paragraph(r->applied, r->gathered_format));
    // Character and paragraph attributes go in as separate styles, and a kind that has not changed
    // is skipped. Going from plain to bold within a paragraph thus makes one style, not two.
    for (bool para : {true, false}) {
      if (para ? !paragraph : !chars) continue;
      const int32_t temp = rtf_make_style(file, r->gathered_format, para, true);
      if (!temp) continue;
      // The empty range p..p sends the attributes to the typing styles, which the inserted text
      // then takes. The temporary style can go right after, because edstyle_apply works through
      // attribute sets of its own.
      edstyle_apply(e, p, p, temp);
      txtstyle_delete_style(temp, file);
    }
    r->applied = r->gathered_format;
    r->applied_valid = 1;
  }
  const int32_t n = r->gathered_length;
  // Cleared before the insertion, so that a failed one is not tried again with the same text by
  // the flush in stop.
  r->gathered_length = 0;
  if (ed_insert_text(editor, r->gathered, n) < 0) {
    r->out_of_memory = 1;
    return false;
  }
  // A piece that has reached RTF_PIECE_SIZE goes over to the target now; the next flush starts a
  // new one. For plain text the piece length is 0, so no transfer takes place.
  return rtf_piece_length(r) < RTF_PIECE_SIZE || rtf_commit(editor_given, r);
}

// Gathers bytes to insert with the current format; false when the reading
// must stop (the editor is full or out of memory).
bool rtf_insert(MemHandle editor, RtfReader* r, const uint8_t* bytes, int32_t count, int32_t max_chars) {
  if (count <= 0) return true;
  // The format is compared here, when text arrives, and not at each control word. A run of words
  // that ends where it began, such as bold on and off with no text between, causes no flush.
  if (r->style_pending) {
    r->style_pending = 0;
    const RtfFormat& f = *rtf_current(r);
    if (!rtf_same_chars(f, r->gathered_format) || !rtf_same_paragraph(f, r->gathered_format)) {
      // The bytes gathered so far belong to the old format and must leave before gathered_format
      // changes.
      if (!rtf_flush(editor, r)) return false;
      r->gathered_format = f;
    }
  }
  // The text is in up to three places, and each counts toward the limit: 900 in the editor, 50 in
  // the piece and 30 gathered leave room for 20 when max_chars is 1000.
  const int32_t length = edutil_get_text_length(editor) + rtf_piece_length(r) + r->gathered_length;
  const int32_t room = std::max(0, std::min(max_chars, ED_MAX_LENGTH) - length);
  const int32_t n = std::min(count, room);
  for (int32_t done = 0; done < n;) {
    if (r->gathered_length == RTF_GATHER_SIZE && !rtf_flush(editor, r)) return false;
    const int32_t step = std::min(n - done, RTF_GATHER_SIZE - r->gathered_length);
    std::memcpy(r->gathered + r->gathered_length, bytes + done, static_cast<size_t>(step));
    r->gathered_length += step;
    done += step;
  }
  // False also when everything fitted but max_chars is now reached, so the reading stops without
  // trying another token.
  return n == count && length + n < max_chars;
}

void rtf_read_colour_table(RtfReader* r) {
  RtfColour current{r->colour_count, 0, 0, 0};
  int32_t open = 1;
  while (open > 0) {
    const int32_t kind = rtf_next_token(r);
    if (kind == RTF_END) return;
    if (kind == RTF_GROUP_OPEN) ++open;
    if (kind == RTF_GROUP_CLOSE) --open;
    if (kind == RTF_CONTROL) {
      // A missing parameter counts as 0, and values outside a byte are cut to 0..255.
      const auto level = static_cast<uint8_t>(std::clamp(r->parameter, 0, 255));
      if (r->id == kIdRed) current.red = level;
      if (r->id == kIdGreen) current.green = level;
      if (r->id == kIdBlue) current.blue = level;
    }
    if (kind == RTF_TEXT) {
      for (int32_t i = 0; i < r->text_length; ++i) {
        if (r->text[i] != ';') continue;
        // Each semicolon ends an entry, even an empty one: a table of ";\red255;" gives entry 0 as
        // 0, 0, 0 and entry 1 with red 255. Entries past RTF_MAX_COLOURS are dropped.
        if (r->colour_count < RTF_MAX_COLOURS) r->colours[r->colour_count++] = current;
        current = RtfColour{r->colour_count, 0, 0, 0};
      }
    }
  }
  // The loop consumed the closing brace that rtf_read would have answered with a pop, so the pop
  // is made here. The font table and stylesheet readers end the same way.
  rtf_pop(r);
}

void rtf_add_font(RtfReader* r, int32_t number, const char* name, size_t length) {
  length = rtf_entry_name(name, length);
  // Once the table is full, each further font overwrites the last slot.
  const int32_t slot = std::min(r->font_count, RTF_MAX_FONTS - 1);
  r->fonts[slot].number = number;
  rtf_copy_name(r->fonts[slot].name, name, length);
  if (r->font_count < RTF_MAX_FONTS) ++r->font_count;
  // Works when the default font number was read before the font table; a group that already has a
  // face keeps it.
  if (number == r->default_font) {
    // The base takes the default font, and so do the groups that have none.
    for (int32_t i = 0; i <= r->level; ++i) {
      if (!r->stack[i].face[0]) std::memcpy(r->stack[i].face, r->fonts[slot].name, sizeof r->stack[i].face);
    }
  }
}

void rtf_read_font_table(RtfReader* r) {
  int32_t open = 1;
  int32_t number = 0;
  char name[RTF_TEXT_MAX + 1];
  size_t length = 0;
  bool started = false;
  // Adds the font once its number was seen, then resets for the next. The name still holds its
  // semicolon, which rtf_add_font drops. Clearing started makes a second call for the same font
  // harmless.
  auto finish = [&] {
    if (started) rtf_add_font(r, number, name, length);
    started = false;
    length = 0;
  };
  while (open > 0) {
    const int32_t kind = rtf_next_token(r);
    if (kind == RTF_END) return;
    if (kind == RTF_GROUP_OPEN) {
      if (open >= 2) {
        // A group inside a font's group (an alternative name, a file) is skipped.
        int32_t inner = 1;
        // The inner group is read to its closing brace, so open stays as it was and none of its
        // text gets into the font's name.
        while (inner > 0) {
          const int32_t k = rtf_next_token(r);
          if (k == RTF_END) return;
          if (k == RTF_GROUP_OPEN) ++inner;
          if (k == RTF_GROUP_CLOSE) --inner;
        }
        continue;
      }
      ++open;
      continue;
    }
    if (kind == RTF_GROUP_CLOSE) {
      // Catches a font whose name had no semicolon. For "{\f0 Arial;}" the semicolon has already
      // finished it, and this call adds nothing.
      if (open == 2) finish();
      --open;
      continue;
    }
    if (kind == RTF_CONTROL && r->id == kIdFont) {
      number = r->parameter;
      started = true;
    }
    if (kind == RTF_TEXT) {
      for (int32_t i = 0; i < r->text_length; ++i) {
        if (length < RTF_TEXT_MAX) name[length++] = r->text[i];
        // Finishing at the semicolon also serves tables that list fonts directly, without a group
        // for each.
        if (r->text[i] == ';') finish();
      }
    }
  }
  rtf_pop(r);
}

// Ends a stylesheet entry: an existing user style of its name, else a new
// user style with the attributes that differ from the base.
void rtf_finish_style_entry(RtfReader* r, int32_t file, const RtfFormat& f, RtfStyleEntry& entry, const char* name,
                            size_t length) {
  if (r->style_count >= RTF_MAX_STYLES || !file) return;
  length = rtf_entry_name(name, length);
  char title[40];
  // Longer names are cut to 39 bytes, and the cut name is both looked up and given to a new style,
  // so the same long name is found again next time.
  const size_t n = std::min<size_t>(length, sizeof title - 1);
  std::memcpy(title, name, n);
  title[n] = 0;
  int32_t style = title[0] ? txtstyle_find_by_name(file, title, 0) : 0;
  const bool found = style != 0;
  if (!style) {
    style = txtstyle_add_style(TXTSTYLE_KIND_NAMED, file);
    if (!style) return;
    RtfFormat base;
    rtf_base_format(&base);
    if (const RtfFont* font = rtf_font(r, r->default_font)) std::memcpy(base.face, font->name, sizeof base.face);
    if (f.face[0] && std::strcmp(f.face, base.face) != 0) txtstyle_set_font_name(style, file, f.face);
    if (f.size != base.size) txtstyle_set_size(style, file, f.size);
    // The exclusive or picks the bits that differ from the base, so the new style says nothing
    // about the others.
    if (f.bits != base.bits) txtstyle_set_char_style(style, file, f.bits ^ base.bits, f.bits);
    if (f.colour != base.colour) txtstyle_set_color(style, file, f.colour);
    if (f.alignment != base.alignment) txtstyle_set_alignment(style, file, f.alignment);
    if (f.first_indent) txtstyle_set_first_indent(style, file, std::clamp(f.first_indent, -0x8000, 0x7FFF));
    if (f.left_indent) txtstyle_set_left_indent(style, file, std::clamp(f.left_indent, 0, 0x7FFF));
    if (f.right_indent) txtstyle_set_right_indent(style, file, std::clamp(f.right_indent, 0, 0x7FFF));
    // The kind is set again after the attribute setters, so that the style ends up as a named one
    // whatever they did to it.
    txtstyle_set_kind(style, file, TXTSTYLE_KIND_NAMED);
    txtstyle_set_name(style, file, title);
  }
  entry.style = style;
  entry.format = f;
  if (found) {
    // The style of the piece gives its own attributes.
    const uint32_t mask = txtstyle_get_mask(style, file);
    RtfFormat& g = entry.format;
    if (mask & TXTSTYLE_FACE) txtstyle_get_font_name(style, file, g.face, sizeof g.face);
    if (mask & TXTSTYLE_SIZE) g.size = txtstyle_get_size(style, file);
    const uint32_t bits = static_cast<uint32_t>(txtstyle_get_char_style(style, file));
    // Bits within the style's mask come from the style, the others from the stylesheet entry:
    // entry bits 5, mask 1 and style bits 0 give 4.
    g.bits = (g.bits & ~(mask & TXTSTYLE_CHAR_BITS)) | (bits & mask & TXTSTYLE_CHAR_BITS);
    if (mask & TXTSTYLE_COLOR) g.colour = txtstyle_get_color(style, file);
    if (mask & TXTSTYLE_ALIGNMENT) g.alignment = txtstyle_get_alignment(style, file);
  }
  r->styles[r->style_count++] = entry;
}

void rtf_read_stylesheet(RtfReader* r, int32_t file) {
  int32_t open = 1;
  RtfFormat f;
  RtfStyleEntry entry;
  rtf_base_format(&entry.format);
  char name[RTF_TEXT_MAX + 1];
  size_t length = 0;
  while (open > 0) {
    const int32_t kind = rtf_next_token(r);
    if (kind == RTF_END) return;
    if (kind == RTF_GROUP_OPEN) {
      // A group directly inside the stylesheet begins an entry; deeper groups go on with the same
      // one. The format starts from the base and the default font.
      if (open == 1) {
        rtf_base_format(&f);
        if (const RtfFont* font = rtf_font(r, r->default_font)) std::memcpy(f.face, font->name, sizeof f.face);
        entry.style = 0;
        entry.number = 0;
        // The -1 marks a relation that was not given; rtf_find_entry does not match it unless an
        // entry has that number.
        entry.based_on = -1;
        entry.next = -1;
        length = 0;
      }
      ++open;
      continue;
    }
    if (kind == RTF_GROUP_CLOSE) {
      if (open == 2) rtf_finish_style_entry(r, file, f, entry, name, length);
      --open;
      continue;
    }
    // Words and text outside an entry's group are passed over, as there is no entry they could
    // belong to.
    if (open < 2) continue;
    if (kind == RTF_CONTROL) {
      if (r->id == kIdStyle) entry.number = r->parameter;
      else if (r->id == kIdBasedOn) entry.based_on = r->parameter;
      else if (r->id == kIdNext) entry.next = r->parameter;
      else rtf_format_word(r, &f);
    }
    if (kind == RTF_TEXT) {
      for (int32_t i = 0; i < r->text_length && length < RTF_TEXT_MAX; ++i) name[length++] = r->text[i];
    }
  }
  rtf_pop(r);
}

// Answers an index into styles, not a style number; the first entry with the number wins, -1 when
// there is none.
int32_t rtf_find_entry(const RtfReader* r, int32_t number) {
  for (int32_t i = 0; i < r->style_count; ++i) {
    if (r->styles[i].number == number) return i;
  }
  return -1;
}

// Applies a stylesheet entry: its formats become the group's, and its
// style is attached to the text that follows.
void rtf_apply_entry(MemHandle editor_given, RtfReader* r, int32_t index) {
  // An unknown entry is ignored. The flush comes first because the text gathered so far must not
  // take the new style.
  if (index < 0 || !rtf_flush(editor_given, r)) return;
  const MemHandle editor = rtf_piece_editor(editor_given, r);
  if (!editor) return;
  // Attaching and removing styles changes what the next text would carry, so the next flush has to
  // give its formats again.
  r->applied_valid = 0;
  *rtf_current(r) = r->styles[index].format;
  r->style_pending = 1;
  // One stylesheet style is in force at a time; the former one is taken off the typing styles
  // before the new one goes on.
  if (r->applied_entry >= 0 && r->applied_entry != index) {
    edstyle_remove_style_from_selection(editor, r->styles[r->applied_entry].style);
  }
  edstyle_add_style_to_selection(editor, r->styles[index].style);
  r->applied_entry = index;
}

// Keeps the parameter unconverted; the flag tells a value given as 0 from one that was not given.
void rtf_set_page(RtfReader* r, int32_t* field, uint8_t flag) {
  *field = r->parameter;
  r->page.flags |= flag;
}

void rtf_start(MemHandle editor, RtfReader* r, const uint8_t* data, int32_t size) {
  // Clears the tables, the counters and the piece handle as well; the fields whose neutral value
  // is not zero are set below.
  std::memset(r, 0, sizeof *r);
  rtf_begin(r, data, size);
  r->default_font = -1;
  r->applied_entry = -1;
  r->ppi = pwin_screen_pixels_per_inch();
  Rect display{};
  edutil_get_display_rect(editor, &display);
  r->width = display.right > display.left ? display.right - display.left : -1;
  rtf_base_format(&r->stack[0]);
  r->gathered_format = r->stack[0];
  r->style_pending = 1;
}

void rtf_finish(MemHandle editor, int32_t* length_out) {
  if (length_out) *length_out = edutil_get_text_length(editor);
}

}  // namespace

// Tests that the table can be found and is long enough. Nothing is kept, since each lookup finds
// the resource anew, and so rtf_free_keywords has nothing to release.
int32_t rtf_load_keywords() {
  size_t size = 0;
  return rtf_table(&size) ? 1 : 0;
}

void rtf_free_keywords() {}

// A binary search, so the table must be sorted in strncmp order. Each 16-byte entry holds the id
// in its first byte and the word in the other 15. An unknown or null word, or a missing table,
// gives 0.
int32_t rtf_lookup_keyword(const char* word) {
  size_t size = 0;
  const uint8_t* table = rtf_table(&size);
  if (!table || !word) return 0;
  int32_t lo = 0, hi = kRtfKeywordCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const auto* entry = reinterpret_cast<const char*>(table + 2 + mid * kRtfEntrySize);
    const int c = std::strncmp(word, entry + 1, kRtfEntrySize - 1);
    // strncmp looks at 15 characters at most, so a longer word with the same beginning would
    // compare equal; the length test turns it away.
    if (c == 0 && std::strlen(word) < kRtfEntrySize) return static_cast<uint8_t>(entry[0]);
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return 0;
}

// Sets up the tokenizer's state and leaves the interpreter's alone. The data is not copied and
// must stay in place while the reader is in use; null data reads as empty.
void rtf_begin(RtfReader* reader, const uint8_t* data, int32_t size) {
  reader->data = data;
  reader->size = data ? std::max(size, 0) : 0;
  reader->position = 0;
  reader->depth = 0;
  reader->group_seen = 0;
  reader->text_length = 0;
  reader->text[0] = 0;
}

int32_t rtf_next_token(RtfReader* r) {
  r->text_length = 0;
  r->text[0] = 0;
  r->id = 0;
  r->parameter = 0;
  r->has_parameter = 0;
  // Once the outermost group has closed, whatever follows it is ignored.
  if (r->depth == 0 && r->group_seen) return rtf_answer(r, RTF_END);
  for (;;) {
    if (r->text_length > 0) {
      if (r->text_length >= RTF_TEXT_MAX || r->position >= r->size) return rtf_end_text(r);
      const uint8_t next = r->data[r->position];
      if (next == '{' || next == '}' || next == 0) return rtf_end_text(r);
      // A hex escape does not end the text, so "caf\'e9" comes out as one token of four bytes;
      // other backslash sequences start a token of their own.
      if (next == '\\' && rtf_peek(r, 1) != '\'') return rtf_end_text(r);
    }
    if (r->position >= r->size) return rtf_answer(r, RTF_END);
    const uint8_t c = r->data[r->position++];
    switch (c) {
      case 0:
        --r->position;  // the end stays the end
        return rtf_answer(r, RTF_END);
      case kRtfReturn:
      case kRtfLineFeed:
        continue;
      case '{':
        r->group_seen = 1;
        ++r->depth;
        return rtf_answer(r, RTF_GROUP_OPEN);
      case '}':
        // A closing brace without an opening one leaves the depth at 0.
        r->depth = std::max(r->depth - 1, 0);
        return rtf_answer(r, RTF_GROUP_CLOSE);
      case '\\':
        break;
      default:
        rtf_add_text(r, c);
        continue;
    }
    // A backslash.
    if (r->position >= r->size) continue;  // a lone backslash at the end adds nothing
    const uint8_t d = r->data[r->position++];
    // A star with a keyword behind it becomes one token. When the word is unknown, its group is to
    // be skipped as a whole; a known word other than info is answered like one without the star.
    if (d == '*' && rtf_peek(r, 0) == '\\' && rtf_peek(r, 1) >= 0 && rtf_is_lower(static_cast<uint8_t>(rtf_peek(r, 1)))) {
      ++r->position;
      rtf_read_keyword(r);
      if (r->id == RTF_ID_UNKNOWN || r->id == kIdInfo) r->id = RTF_ID_SKIP;
      return rtf_answer(r, RTF_CONTROL);
    }
    if (d == kRtfReturn || d == kRtfLineFeed) {
      r->id = RTF_ID_LINE_END;
      return rtf_answer(r, RTF_CONTROL);
    }
    if (d == '*' || d == '|' || d == '~') {
      r->id = d == '*' ? RTF_ID_STAR : d == '|' ? 43 : 125;
      return rtf_answer(r, RTF_CONTROL);
    }
    if (d == '\'') {
      // Two hex digits give a byte; fewer add nothing.
      const int32_t hi = rtf_peek(r, 0) >= 0 ? rtf_hex_value(static_cast<uint8_t>(rtf_peek(r, 0))) : -1;
      const int32_t lo = rtf_peek(r, 1) >= 0 ? rtf_hex_value(static_cast<uint8_t>(rtf_peek(r, 1))) : -1;
      r->id = RTF_ID_HEX;
      if (hi >= 0 && lo >= 0) {
        r->position += 2;
        // "\'e9" gives 14 * 16 + 9 = 233.
        rtf_add_text(r, static_cast<uint8_t>(hi * 16 + lo));
      }
      continue;
    }
    if (rtf_is_lower(d)) {
      // Steps back because rtf_read_keyword expects to start at the first letter.
      --r->position;
      rtf_read_keyword(r);
      return rtf_answer(r, RTF_CONTROL);
    }
    // Other characters after a backslash stand for themselves, which is how braces and backslashes
    // get into the text.
    rtf_add_text(r, d);
  }
}

// Looks at the first two tokens only: an opening brace, then the rtf keyword. Line ends before the
// brace are passed over, but a space there makes the first token text and the answer 0.
int32_t rtf_is_rtf(const uint8_t* data, int32_t size) {
  if (!data || size <= 0) return 0;
  auto r = std::make_unique<RtfReader>();
  rtf_begin(r.get(), data, size);
  const bool yes = rtf_next_token(r.get()) == RTF_GROUP_OPEN && rtf_next_token(r.get()) == RTF_CONTROL && r->id == kIdRtf;
  return yes ? 1 : 0;
}

int32_t rtf_read(MemHandle editor, RtfReader* r, int32_t first, int32_t ignore_page_breaks, const uint8_t* data,
                 int32_t size, int32_t max_chars, int32_t* length_out) {
  // Later calls take the data from the reader, so data and size matter only in the first one.
  if (first) rtf_start(editor, r, data, size);
  const int32_t file = ed_get_style_file(editor);
  // Every way out goes through here, so the gathered text and the open piece reach the editor
  // before the length is read. If either step fails, the result becomes RTF_READ_FULL.
  auto stop = [&](int32_t result) {
    if (!rtf_flush(editor, r) || !rtf_commit(editor, r)) result = RTF_READ_FULL;
    rtf_finish(editor, length_out);
    return result;
  };
  auto put = [&](const uint8_t* bytes, int32_t count) { return rtf_insert(editor, r, bytes, count, max_chars); };
  for (;;) {
    const int32_t kind = rtf_next_token(r);
    switch (kind) {
      case RTF_END:
        return stop(RTF_READ_END);
      case RTF_GROUP_OPEN:
        rtf_push(r);
        continue;
      case RTF_GROUP_CLOSE:
        rtf_pop(r);
        continue;
      case RTF_TEXT:
        // The text token right after the title word goes to the page record, cut to RTF_TITLE_MAX
        // bytes, and not into the editor.
        if (r->title_next) {
          r->title_next = 0;
          const size_t n = std::min<size_t>(static_cast<size_t>(r->text_length), RTF_TITLE_MAX);
          std::memcpy(r->page.title, r->text, n);
          r->page.title[n] = 0;
          r->page.flags |= RTF_PAGE_TITLE;
          continue;
        }
        if (!put(reinterpret_cast<const uint8_t*>(r->text), r->text_length)) return stop(RTF_READ_FULL);
        continue;
      default:
        break;
    }
    // A control word.
    const int32_t id = r->id;
    // The info word does nothing by itself and its group is read on, which lets a title word
    // inside it take effect.
    if (id == RTF_ID_UNKNOWN || id == kIdInfo) continue;
    if (rtf_format_word(r, rtf_current(r))) {
      r->style_pending = 1;
      continue;
    }
    uint8_t one = 0;
    switch (id) {
      case kIdDefaultFont:
        r->default_font = r->parameter;
        continue;
      case kIdTab:
        one = kRtfTab;
        if (!put(&one, 1)) return stop(RTF_READ_FULL);
        continue;
      // The return goes in under the style of the paragraph it ends; only then does the entry
      // named as next take over.
      case kIdPar: {
        one = kRtfReturn;
        if (!put(&one, 1)) return stop(RTF_READ_FULL);
        if (r->applied_entry >= 0) {
          const int32_t next = rtf_find_entry(r, r->styles[r->applied_entry].next);
          if (next >= 0 && next != r->applied_entry) rtf_apply_entry(editor, r, next);
        }
        continue;
      }
      case kIdColumn:
      case kIdPage:
        one = kRtfReturn;
        if (!put(&one, 1)) return stop(RTF_READ_FULL);
        // The reader stays as it is, past the break, so a call with first 0 goes on from there
        // with the same formats.
        if (!ignore_page_breaks) return stop(RTF_READ_PAGE_BREAK);
        continue;
      case kIdStyle:
        rtf_apply_entry(editor, r, rtf_find_entry(r, r->parameter));
        continue;
      case kIdColourTable:
        rtf_read_colour_table(r);
        continue;
      case kIdFontTable:
        rtf_read_font_table(r);
        continue;
      case kIdStylesheet:
        rtf_read_stylesheet(r, file);
        continue;
      case RTF_ID_SKIP:
      case RTF_ID_STAR:
        // The skip reports false when the data ran out inside the group, which ends the reading as
        // usual.
        if (!rtf_skip_group(r)) return stop(RTF_READ_END);
        continue;
      case kIdDefaultTab: rtf_set_page(r, &r->page.default_tab, RTF_PAGE_DEFAULT_TAB); continue;
      case kIdPaperWidth: rtf_set_page(r, &r->page.width, RTF_PAGE_WIDTH); continue;
      case kIdPaperHeight: rtf_set_page(r, &r->page.height, RTF_PAGE_HEIGHT); continue;
      case kIdMarginTop: rtf_set_page(r, &r->page.top, RTF_PAGE_TOP); continue;
      case kIdMarginBottom: rtf_set_page(r, &r->page.bottom, RTF_PAGE_BOTTOM); continue;
      case kIdMarginLeft: rtf_set_page(r, &r->page.left, RTF_PAGE_LEFT); continue;
      case kIdMarginRight: rtf_set_page(r, &r->page.right, RTF_PAGE_RIGHT); continue;
      case kIdTitle: r->title_next = 1; continue;
      default:
        // The id picks the character by its distance from the first: 127 gives 149 and 133 gives
        // 148.
        if (id >= kIdBullet && id <= kIdRightDoubleQuote) {
          one = kRtfSpecials[id - kIdBullet];
          if (!put(&one, 1)) return stop(RTF_READ_FULL);
        }
        continue;
    }
  }
}

int32_t rtf_read_plain(MemHandle editor, RtfReader* r, int32_t first, const uint8_t* data, int32_t size,
                       int32_t max_chars, int32_t* length_out) {
  if (first) {
    rtf_start(editor, r, data, size);
    r->plain = 1;
  }
  uint8_t piece[kRtfPlainPiece];
  for (;;) {
    int32_t n = 0;
    bool ended = false;
    while (n < kRtfPlainPiece) {
      // A zero byte ends the text like the end of the data.
      if (r->position >= r->size || r->data[r->position] == 0) {
        ended = true;
        break;
      }
      const uint8_t c = r->data[r->position++];
      // The previous byte is kept in the reader, not in a local, so a return and line feed split
      // between two pieces still count as one line end.
      const uint8_t before = r->last_plain;
      r->last_plain = c;
      if (c == kRtfLineFeed) {
        // A lone line feed becomes a return, and one after a return is dropped: "a\r\nb\nc" gives
        // a, return, b, return, c.
        if (before != kRtfReturn) piece[n++] = kRtfReturn;
        continue;
      }
      piece[n++] = c;
    }
    // Plain text has no formats of its own, so the comparison in rtf_insert is turned off.
    r->style_pending = 0;
    // When the limit is reached, the part that fitted is still flushed before the answer.
    if (n > 0 && !rtf_insert(editor, r, piece, n, max_chars)) {
      rtf_flush(editor, r);
      rtf_finish(editor, length_out);
      return RTF_READ_FULL;
    }
    if (ended) break;
  }
  // The last gathered bytes may still fail to go in, which turns the normal end into
  // RTF_READ_FULL.
  const int32_t result = rtf_flush(editor, r) ? RTF_READ_END : RTF_READ_FULL;
  rtf_finish(editor, length_out);
  return result;
}
