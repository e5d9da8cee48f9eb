// Format of an editor's selection and the commands that change it.
//
// Every command builds a temporary style in the editor's style file that
// holds only the attributes to set, applies it through the style runs
// (character commands to the selection, paragraph commands to whole
// paragraphs) and deletes it; when the style cannot be made the command
// changes nothing. Reporting merges the style of the selection's reference
// position into a temporary style and reads it out.
//
// The attributes reported uniform are those of the character format and
// the alignment (the mask EDFORMAT_UNIFORM_BITS); every function takes the
// editor handle first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/edrec.h"
#include "platform/pmem.h"

// Attribute bits the uniform mask can hold: character bits, face, size,
// alignment, number format, colour and the bits between.
constexpr uint32_t EDFORMAT_UNIFORM_BITS = 0x1FF7F;
// Attributes of a paragraph style: alignment and the indents and tabs.
constexpr uint32_t EDFORMAT_PARAGRAPH_BITS = 0xF00800;

struct CharFormat {
  uint32_t number_format;
  char face[32];
  int16_t size;         // points
  int16_t style_bits;   // 1 bold, 2 italic, 4 underline, 8 outline, 0x10 shadow, 0x20 super, 0x40 sub
  uint32_t color;       // RGB
};
static_assert(sizeof(CharFormat) == 44 && offsetof(CharFormat, size) == 36);

struct FieldAppearance {
  uint32_t background;  // RGB
  int16_t draw_mode;
  int16_t line_spacing;
};
static_assert(sizeof(FieldAppearance) == 8);

// Paragraph command kinds.
constexpr int16_t ED_PARA_ADD_TAB = 0;
constexpr int16_t ED_PARA_REMOVE_TAB = 1;
constexpr int16_t ED_PARA_MOVE_TAB = 2;
constexpr int16_t ED_PARA_TAB_KIND = 3;
constexpr int16_t ED_PARA_LEFT_INDENT = 4;
constexpr int16_t ED_PARA_RIGHT_INDENT = 5;
constexpr int16_t ED_PARA_FIRST_INDENT = 6;

// A paragraph command, zero-filled. x and second_x are window coordinates;
// the indents and the limits are relative to the display left edge (the
// right indent measured from the display right edge).
#pragma pack(push, 2)
struct ParagraphCommand {
  int16_t kind;
  int32_t x;
  int32_t second_x;
  int32_t decimal;
  int32_t left_indent;
  int32_t right_indent;
  int32_t first_indent;
  int32_t lower_limit;
  int32_t upper_limit;
};
#pragma pack(pop)
static_assert(sizeof(ParagraphCommand) == 34);

// The format at the selection (each output may be null; the ParaFormat's
// tab block is the caller's to free) and the mask of the attributes uniform
// over the selection.
uint32_t ed_get_selection_format(MemHandle editor, CharFormat* chars, ParaFormat* paragraph,
                                 FieldAppearance* appearance);
// Character commands on the selection.
void ed_set_font_name(MemHandle editor, const char* face);
void ed_set_text_size(MemHandle editor, int32_t points);
void ed_set_font_and_size(MemHandle editor, const char* face, int32_t points);
// Sets the character bits under the selector to their values; a zero
// selector does nothing.
void ed_set_text_style(MemHandle editor, uint32_t selector, uint32_t values);
void ed_set_number_format(MemHandle editor, uint32_t flags);
void ed_set_text_colour(MemHandle editor, uint32_t rgb);

// Paragraph commands on the paragraphs of the selection. The left and
// right indents are given as window x of the margin.
void ed_set_alignment(MemHandle editor, int32_t alignment);
void ed_set_first_indent(MemHandle editor, int32_t indent);
void ed_set_left_indent(MemHandle editor, int32_t x);
void ed_set_right_indent(MemHandle editor, int32_t x);

// Tab and ruler commands (window x; indents and limits relative to the
// display left edge), each one ParagraphCommand.
void ed_add_tab(MemHandle editor, int32_t x, int32_t decimal);
void ed_remove_tab(MemHandle editor, int32_t x);
void ed_move_tab(MemHandle editor, int32_t x, int32_t to_x);
void ed_set_tab_kind(MemHandle editor, int32_t x, int32_t decimal);
void ed_set_left_indent_limited(MemHandle editor, int32_t indent, int32_t lower, int32_t upper);
void ed_set_right_indent_limited(MemHandle editor, int32_t indent, int32_t lower, int32_t upper);
void ed_set_first_indent_limited(MemHandle editor, int32_t indent, int32_t lower, int32_t upper);
void ed_paragraph_command(MemHandle editor, const ParagraphCommand& command);
// Adds tab stops (from the tab origin, negative for a decimal stop) to the
// paragraphs of the selection.
void ed_add_tab_stops(MemHandle editor, int32_t count, const int32_t* stops);
// The window x of stop n (1-based) and whether it is a decimal stop; 0 when
// there is no stop n.
int32_t ed_get_tab_stop(const ParaFormat& format, int32_t n, int32_t* decimal);
// A new style with the format at the selection: its paragraph attributes
// (kind 3) or the others (kind 0); the caller deletes it. 0 on failure.
int32_t ed_capture_selection_style(MemHandle editor, int32_t paragraph);
