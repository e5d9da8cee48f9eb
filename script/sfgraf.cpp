// The drawing functions' style; see sfgraf.h.
#include "script/sfgraf.h"

#include <cstring>

#include "script/evalrun.h"
#include "script/hooks.h"
#include "script/varstore.h"
#include "script/sfarg.h"

namespace {

// The run's one style, kept as raw bytes, so every access goes through the byte offsets of the
// header. The Set functions write single fields, sfgraf_shape_style reads it and may store a pen
// in it, and sfgraf_get_style and sfgraf_set_style move it out and in as a whole. It is all zeros
// until sfgraf_reset_state or sfgraf_set_style fills it.
uint8_t g_sfgraf_style[SFGRAF_STYLE_SIZE] = {};

// Little-endian fields of a style's bytes.
void sfgraf_put32(uint8_t* style, int32_t offset, uint32_t value) {
  for (int32_t i = 0; i < 4; ++i) style[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void sfgraf_put16(uint8_t* style, int32_t offset, int32_t value) {
  // The conversion keeps the low 16 bits, so a negative value is stored in two's complement.
  const auto v = static_cast<uint16_t>(value);
  style[offset] = static_cast<uint8_t>(v & 0xFF);
  style[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// SetFill and SetFrame: the flag, and with a second argument the colour.
int32_t sfgraf_set_flag_and_color(int32_t count, ScriptValue* first, int32_t flag_offset, int32_t color_offset) {
  // Without arguments nothing changes. With one, only the flag is written and the old colour
  // stays. Any non-zero flag is stored as 1: SetFill(5, 255) writes 1 at offset 4 and the bytes FF
  // 00 00 00 from offset 6.
  if (count < 1) return 0;
  sfgraf_put16(g_sfgraf_style, flag_offset, sfarg_integer(count, first, 0) ? 1 : 0);
  if (count >= 2) sfgraf_put32(g_sfgraf_style, color_offset, static_cast<uint32_t>(sfarg_integer(count, first, 1)));
  return 0;
}

}  // namespace

void sfgraf_reset_state() {
  // The defaults go in first, since they would otherwise write over the fill flag cleared below.
  script_hooks.gfxutil_init_style(g_sfgraf_style);
  // The graphic objects' default draws filled shapes; the functions start
  // with outlines only.
  sfgraf_put16(g_sfgraf_style, SFGRAF_FILL_ON_OFFSET, 0);
}

void sfgraf_set_style(const uint8_t* style) {
  if (style) std::memcpy(g_sfgraf_style, style, sizeof g_sfgraf_style);
}

void sfgraf_get_style(uint8_t* buffer) {
  if (buffer) std::memcpy(buffer, g_sfgraf_style, sizeof g_sfgraf_style);
}

void sfgraf_shape_style(int32_t pen, int32_t kind, uint8_t* style) {
  // Tested before the pen is stored, so a call without a buffer leaves the run's style alone as
  // well.
  if (!style) return;
  if (pen >= 0) {
    // The stored pen is 16 bits; a larger size is kept at its limit.
    const int32_t size = pen > INT16_MAX ? INT16_MAX : pen;
    sfgraf_put16(g_sfgraf_style, SFGRAF_PEN_WIDTH_OFFSET, size);
    sfgraf_put16(g_sfgraf_style, SFGRAF_PEN_HEIGHT_OFFSET, size);
    std::memcpy(style, g_sfgraf_style, SFGRAF_STYLE_SIZE);
    return;
  }
  // The one-off style starts as a copy, so fields not set below, such as the arrowheads, still
  // come from the run.
  std::memcpy(style, g_sfgraf_style, SFGRAF_STYLE_SIZE);
  style[SFGRAF_MODE_OFFSET] = SFGRAF_MODE_OPAQUE;
  // Any kind other than SFGRAF_LINE is treated as a filled shape. Only the colour that the shape
  // uses is set to 0; the other keeps the run's value.
  const bool line = kind == SFGRAF_LINE;
  sfgraf_put16(style, SFGRAF_FILL_ON_OFFSET, line ? 0 : 1);
  sfgraf_put16(style, SFGRAF_LINE_ON_OFFSET, line ? 1 : 0);
  sfgraf_put16(style, SFGRAF_PEN_WIDTH_OFFSET, line ? 1 : 0);
  sfgraf_put16(style, SFGRAF_PEN_HEIGHT_OFFSET, line ? 1 : 0);
  sfgraf_put32(style, line ? SFGRAF_LINE_COLOR_OFFSET : SFGRAF_FILL_COLOR_OFFSET, 0);
}

void sfgraf_set_last_point(int32_t x, int32_t y) {
  ScriptValue value;
  eval_make_integer(x, &value);
  varstore().set_temporary(SFGRAF_LAST_X, &value);
  eval_make_integer(y, &value);
  varstore().set_temporary(SFGRAF_LAST_Y, &value);
}

int32_t sfgraf_set_mode(int32_t count, ScriptValue* first) {
  // The mask comes before the range test, so 260 becomes mode 4 and is taken, while -1 becomes 255
  // and leaves the mode as it was.
  const auto mode = static_cast<uint8_t>(sfarg_integer(count, first, 0) & 0xFF);
  if (count >= 1 && mode <= SFGRAF_MODE_LAST) g_sfgraf_style[SFGRAF_MODE_OFFSET] = mode;
  return 0;
}

int32_t sfgraf_set_fill(int32_t count, ScriptValue* first) {
  return sfgraf_set_flag_and_color(count, first, SFGRAF_FILL_ON_OFFSET, SFGRAF_FILL_COLOR_OFFSET);
}

int32_t sfgraf_set_frame(int32_t count, ScriptValue* first) {
  return sfgraf_set_flag_and_color(count, first, SFGRAF_LINE_ON_OFFSET, SFGRAF_LINE_COLOR_OFFSET);
}

int32_t sfgraf_set_line(int32_t count, ScriptValue* first) {
  if (count >= 1) g_sfgraf_style[SFGRAF_ARROWS_OFFSET] = static_cast<uint8_t>(sfarg_integer(count, first, 0) & 0xFF);
  return 0;
}

int32_t sfgraf_rgb(int32_t count, ScriptValue* first) {
  // Masking each part keeps it out of its neighbours and the sum within 24 bits: 300 counts as 44,
  // and RGB(255, 128, 0) gives 255 + 32768 = 33023.
  const int32_t r = sfarg_integer(count, first, 0) & 0xFF;
  const int32_t g = sfarg_integer(count, first, 1) & 0xFF;
  const int32_t b = sfarg_integer(count, first, 2) & 0xFF;
  return r + 256 * g + 65536 * b;
}

MemHandle sfgraf_post_pict(int32_t, ScriptValue*) {
  eval_set_error(21);
  return 0;
}
