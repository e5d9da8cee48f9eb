// The Rich Text reader: a tokenizer that splits RTF bytes into group,
// control-word and text tokens (keywords looked up in the keyword table,
// RCDATA 102), and an interpreter that keeps one format per group, reads
// the font, colour and style tables and inserts the text into an editor
// at its selection with the formats mapped onto text styles of the
// editor's style file.
//
// Keyword table (RCDATA 102): i16 count 122, then 122 entries of 16 bytes:
// u8 keyword id, the keyword in lower case NUL-padded to 15 bytes. Entries
// 0 to 120 sort ascending; entry 121 is empty with id 0 and ends the table.
//
// Everything read is hostile: the tokenizer never reads past the size it is
// given, numbers saturate at the 32-bit limits, a group deeper than the
// format stack shares its parent's format, and tables keep their first
// entries when they overflow.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Token kinds.
constexpr int32_t RTF_GROUP_OPEN = 1;
constexpr int32_t RTF_GROUP_CLOSE = 2;
constexpr int32_t RTF_CONTROL = 3;
constexpr int32_t RTF_TEXT = 4;
constexpr int32_t RTF_END = 5;

// Results of a reading.
constexpr int32_t RTF_READ_END = 0;
constexpr int32_t RTF_READ_FULL = 2;
constexpr int32_t RTF_READ_PAGE_BREAK = 3;

constexpr int32_t RTF_TEXT_MAX = 999;
constexpr int32_t RTF_STACK_DEPTH = 30;
constexpr int32_t RTF_MAX_FONTS = 49;
constexpr int32_t RTF_MAX_COLOURS = 50;
constexpr int32_t RTF_MAX_STYLES = 50;
constexpr int32_t RTF_MAX_TABS = 32;
constexpr int32_t RTF_FONT_NAME_MAX = 31;
constexpr int32_t RTF_TITLE_MAX = 49;
constexpr int32_t RTF_GATHER_SIZE = 4096;
// The private editor's text goes over once it is this long.
constexpr int32_t RTF_PIECE_SIZE = 512;

// Ids the tokenizer gives itself besides the table's.
constexpr int32_t RTF_ID_UNKNOWN = 0;
constexpr int32_t RTF_ID_SKIP = 56;
constexpr int32_t RTF_ID_LINE_END = 78;
constexpr int32_t RTF_ID_HEX = 124;
constexpr int32_t RTF_ID_STAR = 126;

// Page-setting flags.
constexpr uint8_t RTF_PAGE_DEFAULT_TAB = 0x01;
constexpr uint8_t RTF_PAGE_WIDTH = 0x02;
constexpr uint8_t RTF_PAGE_HEIGHT = 0x04;
constexpr uint8_t RTF_PAGE_LEFT = 0x08;
constexpr uint8_t RTF_PAGE_RIGHT = 0x10;
constexpr uint8_t RTF_PAGE_TOP = 0x20;
constexpr uint8_t RTF_PAGE_BOTTOM = 0x40;
constexpr uint8_t RTF_PAGE_TITLE = 0x80;

// The format of one group: character attributes (face empty: the style
// file's default) and paragraph attributes in pixels; tab stops are
// pixels from the left edge, negative for a decimal stop.
struct RtfFormat {
  char face[RTF_FONT_NAME_MAX + 1];
  int32_t size;       // points
  uint32_t bits;      // 1 bold, 2 italic, 4 underline, 8 outline, 0x10 shadow, 0x20 super, 0x40 sub
  uint32_t colour;    // red + green * 256 + blue * 65536
  int32_t alignment;  // 0 left, 1 centre, 2 right, 3 justified
  int32_t first_indent;
  int32_t left_indent;
  int32_t right_indent;
  int32_t tab_count;
  int32_t tabs[RTF_MAX_TABS];
};

struct RtfFont {
  int32_t number;
  char name[RTF_FONT_NAME_MAX + 1];
};

struct RtfColour {
  int32_t number;
  uint8_t red, green, blue;
};

struct RtfStyleEntry {
  int32_t style;  // in the style file
  int32_t number;
  int32_t based_on;
  int32_t next;
  RtfFormat format;  // what the entry (or the piece's style of its name) sets
};

// The page settings a document gave (flags say which), in twips.
struct RtfPage {
  uint8_t flags;
  int32_t default_tab;
  int32_t width, height;
  int32_t left, right, top, bottom;
  char title[RTF_TITLE_MAX + 1];
};

// Tokenizer and interpreter state of one reading; zero it, then pass it to
// the first call. Plain data: a reading that ends (any result) holds no
// block.
struct RtfReader {
  // Tokenizer.
  const uint8_t* data;
  int32_t position;
  int32_t size;
  int32_t depth;
  int32_t group_seen;  // the first "{" has come
  char text[RTF_TEXT_MAX + 1];
  int32_t text_length;
  int32_t id;
  int32_t parameter;
  int32_t has_parameter;
  int32_t kind;
  // Interpreter.
  int32_t level;            // of the format stack; 0 the base
  int32_t ignored_pushes;   // groups opened past the stack's depth
  int32_t style_pending;
  RtfFormat stack[RTF_STACK_DEPTH];
  RtfFont fonts[RTF_MAX_FONTS];
  int32_t font_count;
  int32_t default_font;     // -1 none
  RtfColour colours[RTF_MAX_COLOURS];
  int32_t colour_count;
  RtfStyleEntry styles[RTF_MAX_STYLES];
  int32_t style_count;
  int32_t applied_entry;    // -1 none
  int32_t decimal_next;
  int32_t title_next;
  int32_t width;            // available for indents; -1 not limited
  int32_t ppi;
  RtfPage page;
  int32_t out_of_memory;    // an insertion failed for memory
  // Text gathered under one format, inserted when the format changes or
  // the reading stops; the format last given to the editor.
  uint8_t gathered[RTF_GATHER_SIZE];
  int32_t gathered_length;
  RtfFormat gathered_format;
  RtfFormat applied;
  int32_t applied_valid;
  int32_t plain;            // a plain-text reading: no formats are given
  MemHandle piece;          // the private editor of the text not yet put in
  uint8_t last_plain;       // the previous byte of a plain-text reading
};

// Whether the keyword table can be had; the table is compiled in, so
// loading keeps nothing and freeing does nothing.
int32_t rtf_load_keywords();
void rtf_free_keywords();
// Binary search over entries 0 to 120; the id, 0 when absent (or for a
// null word).
int32_t rtf_lookup_keyword(const char* word);

// Starts the tokenizer over size bytes of data.
void rtf_begin(RtfReader* reader, const uint8_t* data, int32_t size);
// The next token's kind; its text, id and parameter stay in the reader.
int32_t rtf_next_token(RtfReader* reader);
// 1 when the data begins with a group opened by the control word "rtf".
int32_t rtf_is_rtf(const uint8_t* data, int32_t size);

// Reads RTF into the editor at its selection until the end (RTF_READ_END),
// a page break (RTF_READ_PAGE_BREAK, unless ignored) or a full editor
// (RTF_READ_FULL: the length passed max_chars, or an insertion failed, in
// which case out_of_memory is set). first starts the reading; later calls
// go on where the last stopped. length_out (may be null) gets the
// editor's length.
int32_t rtf_read(MemHandle editor, RtfReader* reader, int32_t first, int32_t ignore_page_breaks, const uint8_t* data,
                 int32_t size, int32_t max_chars, int32_t* length_out);
// The same for plain text, in pieces of up to 1000 bytes: line feeds after
// a carriage return are dropped, a line feed alone becomes a carriage
// return; a NUL ends the text.
int32_t rtf_read_plain(MemHandle editor, RtfReader* reader, int32_t first, const uint8_t* data, int32_t size,
                       int32_t max_chars, int32_t* length_out);
