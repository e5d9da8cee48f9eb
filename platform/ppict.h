// Recorded pictures: a picture kept as the drawing commands that make it,
// as the clipboard's metafile-picture format carries one, so that whoever
// reads it can draw it at any size.
//
// Block layout (little-endian): i32 mapping mode (8: scaled to the place it
// is drawn into), i32 width, i32 height of the picture in its own units,
// u32 number of commands; then the commands, each u16 kind, u16 length of
// the bytes that follow, and those bytes:
//   kind 1, a text line centred on x: i16 x, i16 top, i16 font height,
//     u16 weight, then the characters (Windows-1252, no terminator);
//   kind 2, a glyph: i16 left, i16 top, i16 size, i16 glyph number.
// Invariant: a block read back is untrusted: a command is taken only when
// it lies whole inside the block, and drawing stops at the first that does
// not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pgdi.h"
#include "platform/pmem.h"

constexpr int32_t PPICT_MAPPING_SCALED = 8;
constexpr uint16_t PPICT_TEXT = 1;
constexpr uint16_t PPICT_GLYPH = 2;

// Collects the commands of one picture.
class PpictRecorder {
 public:
  PpictRecorder(int32_t width, int32_t height);
  void text_centred(int32_t x, int32_t top, int32_t font_height, int32_t weight, const char* text);
  void glyph(int32_t left, int32_t top, int32_t size, int32_t number);
  // A new block holding the picture; 0 when out of memory.
  MemHandle finish() const;

 private:
  void command(uint16_t kind, const std::vector<uint8_t>& bytes);
  int32_t width_, height_;
  uint32_t count_ = 0;
  std::vector<uint8_t> commands_;
};

// One command read back.
struct PpictCommand {
  uint16_t kind;
  int32_t x, y, size, value;  // text: centre x, top, font height, weight; glyph: left, top, size, number
  std::string text;
};
// The commands of a picture block, in order (those that lie whole inside
// it); the picture's width and height into *width and *height when given.
std::vector<PpictCommand> ppict_commands(MemHandle picture, int32_t* width = nullptr, int32_t* height = nullptr);
// Draws the picture scaled into the rectangle of the device context: text
// lines in the given face, glyphs as framed squares. False for a block
// that is not a picture.
bool ppict_play(GdiId dc, MemHandle picture, int32_t left, int32_t top, int32_t right, int32_t bottom,
                const char* face);
