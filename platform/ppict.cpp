// Recorded pictures.
#include "platform/ppict.h"

#include <algorithm>
#include <cstring>

#include "platform/pshape.h"
#include "platform/ptext.h"

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kCommandHeader = 4;

// Low byte first. A negative value keeps its low 16 bits, which get_i16 sign-extends again: -2 is
// stored as FE FF and reads back as -2.
void ppict_put16(std::vector<uint8_t>* out, int32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void ppict_put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
int32_t get_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
uint32_t get_u16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
// Values past the 16-bit range stick at its edge instead of wrapping: 40000 is stored as 32767,
// where a plain cut would read back as -25536.
int32_t clamp16(int32_t v) { return std::clamp(v, -32768, 32767); }

}  // namespace

PpictRecorder::PpictRecorder(int32_t width, int32_t height) : width_(width), height_(height) {}

void PpictRecorder::command(uint16_t kind, const std::vector<uint8_t>& bytes) {
  // The length field has 16 bits, so longer contents are cut and the stored length matches the
  // bytes that follow. A text command spends 8 bytes on its numbers, which leaves 65527 characters
  // at most.
  const size_t length = std::min<size_t>(bytes.size(), 0xFFFF);
  ppict_put16(&commands_, kind);
  ppict_put16(&commands_, static_cast<int32_t>(length));
  commands_.insert(commands_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  ++count_;
}

void PpictRecorder::text_centred(int32_t x, int32_t top, int32_t font_height, int32_t weight, const char* text) {
  std::vector<uint8_t> bytes;
  ppict_put16(&bytes, clamp16(x));
  ppict_put16(&bytes, clamp16(top));
  ppict_put16(&bytes, clamp16(font_height));
  ppict_put16(&bytes, std::clamp(weight, 0, 1000));
  for (const char* p = text; p && *p; ++p) bytes.push_back(static_cast<uint8_t>(*p));
  command(PPICT_TEXT, bytes);
}

void PpictRecorder::glyph(int32_t left, int32_t top, int32_t size, int32_t number) {
  std::vector<uint8_t> bytes;
  for (int32_t v : {left, top, size, number}) ppict_put16(&bytes, clamp16(v));
  command(PPICT_GLYPH, bytes);
}

// Leaves the recorder as it was, so recording may go on and a later call gives another block with
// the longer picture.
MemHandle PpictRecorder::finish() const {
  MemHandle block = pmem_alloc(kHeaderSize + commands_.size(), PMEM_MOVABLE);
  if (!block) return 0;
  PmemLock lock(block);
  uint8_t* p = lock.data();
  ppict_put32(p, PPICT_MAPPING_SCALED);
  ppict_put32(p + 4, static_cast<uint32_t>(width_));
  ppict_put32(p + 8, static_cast<uint32_t>(height_));
  ppict_put32(p + 12, count_);
  if (!commands_.empty()) std::memcpy(p + kHeaderSize, commands_.data(), commands_.size());
  return block;
}

std::vector<PpictCommand> ppict_commands(MemHandle picture, int32_t* width, int32_t* height) {
  std::vector<PpictCommand> out;
  const size_t size = picture ? pmem_size(picture) : 0;
  if (size < kHeaderSize) return out;
  PmemLock lock(picture);
  const uint8_t* p = lock.data();
  if (!p || get_u32(p) != PPICT_MAPPING_SCALED) return out;
  if (width) *width = static_cast<int32_t>(get_u32(p + 4));
  if (height) *height = static_cast<int32_t>(get_u32(p + 8));
  const uint32_t count = get_u32(p + 12);
  size_t at = kHeaderSize;
  // The stored count is an upper bound; the block's size also ends the loop, before a command
  // header could be read past the end.
  for (uint32_t n = 0; n < count && at + kCommandHeader <= size; ++n) {
    const uint16_t kind = static_cast<uint16_t>(get_u16(p + at));
    const size_t length = get_u16(p + at + 2);
    const uint8_t* data = p + at + kCommandHeader;
    // Both kinds begin with four 16-bit numbers, so fewer than 8 bytes cannot be a command. In a
    // block of 30 bytes, a command at 16 with length 12 would end at 32 and stops the reading; the
    // commands before it are kept.
    if (at + kCommandHeader + length > size || length < 8) break;
    PpictCommand c{kind, get_i16(data), get_i16(data + 2), get_i16(data + 4), get_i16(data + 6), {}};
    if (kind == PPICT_TEXT) c.text.assign(reinterpret_cast<const char*>(data + 8), length - 8);
    out.push_back(std::move(c));
    at += kCommandHeader + length;
  }
  return out;
}

bool ppict_play(GdiId dc, MemHandle picture, int32_t left, int32_t top, int32_t right, int32_t bottom,
                const char* face) {
  int32_t width = 0, height = 0;
  const std::vector<PpictCommand> commands = ppict_commands(picture, &width, &height);
  // The sizes are still 0 when ppict_commands refused the block, so this catches that case as well
  // as a division by zero below.
  if (width <= 0 || height <= 0) return false;
  const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
  // The products are taken in 64 bits. With left 100, right 300 and a picture 1000 wide, x = 250
  // lands at 100 + 250 * 200 / 1000 = 150.
  auto sx = [&](int32_t v) { return static_cast<int32_t>(left + v * w / width); };
  auto sy = [&](int32_t v) { return static_cast<int32_t>(top + v * h / height); };
  for (const PpictCommand& c : commands) {
    if (c.kind == PPICT_GLYPH) {
      // Both corners are scaled, not the size, so glyphs that share an edge in the picture still
      // share it after rounding.
      pshape_rectangle(dc, sx(c.x), sy(c.y), sx(c.x + c.size), sy(c.y + c.size));
      continue;
    }
    if (c.kind != PPICT_TEXT) continue;
    PgdiFont description{};
    // Text follows the vertical scale alone: size 12 in a picture 600 high drawn 300 high gives
    // -6. The minimum of 1 keeps a strongly shrunk line from ending up with height 0.
    description.height = -std::max<int32_t>(1, static_cast<int32_t>(c.size * h / height));
    description.weight = c.value;
    if (face) std::strncpy(description.face, face, sizeof description.face - 1);
    const GdiId font = ptext_create_font(description);
    const GdiId old = font ? ptext_select_font(dc, font) : 0;
    int32_t text_width = 0, text_height = 0;
    const auto length = static_cast<int32_t>(c.text.size());
    // Measured while the new font is selected, because c.x is the line's centre and half of the
    // drawn width is taken off it.
    ptext_get_extent(dc, c.text.data(), length, &text_width, &text_height);
    ptext_out(dc, sx(c.x) - text_width / 2, sy(c.y), c.text.data(), length);
    if (font) {
      // The earlier font goes back first, so the one deleted next is no longer selected.
      ptext_select_font(dc, old);
      pgdi_delete_object(font);
    }
  }
  return true;
}
