// Packed styled text: the stored and clipboard form of an editor's text.
//
// A block is a 76-byte header followed by five sections in this order:
// 1 style spans, 2 lines, 3 runs, 4 text styles, 5 characters. All fields
// are little-endian; the whole block is padded to an even size. Positions
// in a block are relative to the start of the packed range. Blocks of
// versions 0 to 6 have a shorter header and four other sections (style
// records, tab stops, placeholders, characters); versions 7 and 8 are
// refused.
//
// Everything read from a block is untrusted: every size, count, offset and
// position is checked against the block and its version (edpack_read_layout)
// before any of it is used or converted, and a block that fails the check
// is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errcode.h"
#include "graphics/rect.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

constexpr int32_t EDPACK_VERSION = 9;
constexpr int32_t EDPACK_HEADER_SIZE = 76;
constexpr int32_t EDPACK_SPAN_SIZE = 8;   // stored span and line elements
constexpr int32_t EDPACK_RUN_SIZE = 10;   // an EditRun
constexpr int32_t EDPACK_OLD_STYLE_SIZE = 58;
constexpr int32_t EDPACK_OLD_PLACEHOLDER_SIZE = 72;
// The expression slot of an old placeholder that has no expression.
constexpr int16_t EDPACK_OLD_NO_SLOT = 9000;

// Header offsets of the current version.
namespace edpackhdr {
constexpr int32_t kVersion = 0;
constexpr int32_t kDisplay = 4;   // 4 x i16 left, top, right, bottom
constexpr int32_t kLayout = 12;
constexpr int32_t kAlignment = 20;  // versions 0 to 6; reserved in 9
constexpr int32_t kLineSpacing = 22;
constexpr int32_t kDrawMode = 24;
constexpr int32_t kSpansSize = 26;      // old: style records
constexpr int32_t kOldTabsSize = 30;    // old only; reserved in 9
constexpr int32_t kOldPlacesSize = 34;  // old only; reserved in 9
constexpr int32_t kTextSize = 38;
constexpr int32_t kBackground = 42;
constexpr int32_t kFirstIndent = 46;    // versions 2 to 6; reserved in 9
constexpr int32_t kFrameKind = 48;
constexpr int32_t kBottomSpace = 50;
constexpr int32_t kHasScrollBar = 52;   // version 4: the scrolling flag
constexpr int32_t kScrollPosition = 54;
constexpr int32_t kScrolling = 56;
constexpr int32_t kLinesSize = 60;
constexpr int32_t kRunsSize = 64;
constexpr int32_t kStylesSize = 68;
}  // namespace edpackhdr

// The header of a current block as a record (little-endian; a block from
// the other platform is converted first). Reserved fields are written 0.
#pragma pack(push, 1)
struct StyledTextBlock {
  int32_t version;
  int16_t display[4];  // left, top, right, bottom
  int16_t layout[4];
  int16_t reserved20;
  int16_t line_spacing;
  int16_t draw_mode;
  int32_t spans_size;
  int32_t reserved30;
  int32_t reserved34;
  int32_t text_size;
  uint32_t background;
  int16_t reserved46;
  int16_t frame_kind;
  int16_t bottom_space;
  int16_t has_scroll_bar;
  int16_t scroll_position;
  int16_t scrolling;
  int16_t reserved58;
  int32_t lines_size;
  int32_t runs_size;
  int32_t styles_size;
  int32_t reserved72;
};
#pragma pack(pop)
static_assert(sizeof(StyledTextBlock) == EDPACK_HEADER_SIZE);
static_assert(offsetof(StyledTextBlock, display) == edpackhdr::kDisplay &&
              offsetof(StyledTextBlock, layout) == edpackhdr::kLayout &&
              offsetof(StyledTextBlock, line_spacing) == edpackhdr::kLineSpacing &&
              offsetof(StyledTextBlock, draw_mode) == edpackhdr::kDrawMode &&
              offsetof(StyledTextBlock, spans_size) == edpackhdr::kSpansSize &&
              offsetof(StyledTextBlock, text_size) == edpackhdr::kTextSize &&
              offsetof(StyledTextBlock, background) == edpackhdr::kBackground &&
              offsetof(StyledTextBlock, frame_kind) == edpackhdr::kFrameKind &&
              offsetof(StyledTextBlock, bottom_space) == edpackhdr::kBottomSpace &&
              offsetof(StyledTextBlock, has_scroll_bar) == edpackhdr::kHasScrollBar &&
              offsetof(StyledTextBlock, scroll_position) == edpackhdr::kScrollPosition &&
              offsetof(StyledTextBlock, scrolling) == edpackhdr::kScrolling &&
              offsetof(StyledTextBlock, lines_size) == edpackhdr::kLinesSize &&
              offsetof(StyledTextBlock, runs_size) == edpackhdr::kRunsSize &&
              offsetof(StyledTextBlock, styles_size) == edpackhdr::kStylesSize);

// A block's header and the places of its sections, read and checked. The
// header fields that a version lacks hold their defaults. Offsets count
// from the block's start.
struct EdpackLayout {
  int32_t version;
  Rect display;
  Rect layout;
  int16_t alignment;        // versions 0 to 6
  int16_t line_spacing;
  int16_t draw_mode;
  uint32_t background;      // white before version 1
  int16_t first_indent;     // versions 2 to 6
  int16_t frame_kind;       // 1 before version 3
  int16_t bottom_space;
  int16_t has_scroll_bar;
  int16_t scroll_position;
  int16_t scrolling;
  int32_t header_size;
  // Version 9.
  int32_t spans_at, span_count;    // first element (after the element size)
  int32_t lines_at, line_entries;  // line entries including the closing one
  int32_t runs_at, run_count;
  int32_t styles_at, styles_size;
  // Versions 0 to 6.
  int32_t old_styles_at, old_style_count;
  int32_t tabs_at, tab_count;
  int32_t places_at, place_count;
  // Every version.
  int32_t text_at, text_length;
};

// Reads and checks the block of size bytes, whose fields are big-endian
// when big_endian is set (a block of the other platform not yet converted).
// 0 when it can be read; 5013 for versions 7 and 8; 5000 for any other
// version, a header or section that does not fit, a span section whose
// element size is not 8 or that has no span, spans that do not rise from 0,
// a run or span or placeholder or style record outside the text, or a text
// longer than an editor holds.
ErrorCode edpack_read_layout(const uint8_t* block, int32_t size, bool big_endian, EdpackLayout* out);

// Converts a block of size bytes between the other platform's byte order
// and this one's in place. With header_first the block is in the other
// order (its header is converted first so that its sizes can be read),
// else in this one's (its header is converted last). The sections are
// converted only in a version-9 block without a text-style section; a
// block of an older version has only its header's fields converted. The
// whole block is checked first and left untouched when it cannot be read
// (edpack_read_layout's code). The caller decides that a conversion is due.
ErrorCode edpack_swap(uint8_t* block, int32_t size, int32_t header_first);
// Adds the styled text's converter (property 17, header first) to the
// byte-order conversion (core/swap).
void edpack_add_swap_converter();

// Offered one reference held by a block: its kind (1 icon, 4 text style)
// and its value, which the routine may change. Answering 0 stops the walk.
using EdpackRenumberFn = int32_t (*)(int32_t kind, uint16_t* value, void* data);
// Offers every span's style, every style run's style and every link run's
// icon (values other than 0) of a version-9 block to fn and stores a value
// that changed; 1 when any did. A block that cannot be read offers nothing.
int32_t edpack_renumber(uint8_t* block, int32_t size, EdpackRenumberFn fn, void* data);

// The characters of a block and their count; null when the block cannot
// be read.
const uint8_t* edpack_get_text(const uint8_t* block, int32_t size, int32_t* length);

// Packs start..end of the editor (clamped to the text; the editor is laid
// out first) into a new block and its size (out_size); null when memory
// runs out. The lines section is written only for the whole text and only
// when its fields fit 16 bits. A clipboard block leaves link runs out and
// carries the styles it uses.
MemHandle edpack_pack(MemHandle editor, int32_t start, int32_t end, int32_t clipboard, int32_t* out_size);

// Unpacks a block into *editor at its selection, or into a new editor of
// the style file when *editor is 0 (returned through it). 1 on success; 0
// for a block that cannot be read, that would make the text longer than
// an editor holds, or when memory runs out (an existing editor keeps its
// text; no new editor is left). An old block converts in a new editor;
// into an existing one its text goes at the selection. Slots of embedded
// expressions that name this session's pool are cleared.
int32_t edpack_unpack(const uint8_t* block, int32_t size, MemHandle* editor, int32_t style_file);
// A new editor for the host window from a block; 0 as edpack_unpack.
MemHandle edpack_unpack_new(const uint8_t* block, int32_t size, int32_t style_file, WindowId host);
