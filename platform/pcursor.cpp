// Cursor handles: made cursors and program resources are numbered from
// kFirstHandle up, above every resource and system cursor number, so one
// number space serves pwin_set_cursor.
#include "platform/pcursor.h"

#include <cstring>
#include <map>

#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

constexpr int32_t kFirstHandle = 0x10000;
constexpr int32_t kResourceSize = 32;

// Only cursors in this map can be destroyed or counted. Program resources sit in g_loaded, so
// pcursor_destroy finds nothing to erase for them.
std::map<int32_t, PCursorImage> g_made;
std::map<int32_t, PCursorImage> g_loaded;  // program resources, never destroyed
std::map<int32_t, int32_t> g_loaded_by_number;
int32_t g_next = kFirstHandle;

// Made and loaded cursors draw from this one counter, which lets pcursor_image search both maps
// with the same number.
int32_t take_handle() {
  if (g_next < kFirstHandle) g_next = kFirstHandle;
  return g_next++;
}

}  // namespace

int32_t pcursor_create(int32_t hot_x, int32_t hot_y, int32_t width, int32_t height, const uint8_t* and_plane,
                       const uint8_t* xor_plane) {
  // A width in whole bytes means that rows need no padding, and the limit of 256 keeps a plane at
  // 32 * 256 = 8192 bytes or less.
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || width % 8 != 0) return 0;
  if (hot_x < 0 || hot_y < 0 || hot_x >= width || hot_y >= height) return 0;
  if (!and_plane || !xor_plane) return 0;
  // The caller must supply this many bytes in each plane: a 32 x 32 cursor reads 4 * 32 = 128 from
  // both.
  size_t plane = static_cast<size_t>(width / 8) * static_cast<size_t>(height);
  PCursorImage image{hot_x, hot_y, width, height, std::vector<uint8_t>(and_plane, and_plane + plane),
                     std::vector<uint8_t>(xor_plane, xor_plane + plane)};
  int32_t handle = take_handle();
  g_made.emplace(handle, std::move(image));
  return handle;
}

void pcursor_destroy(int32_t cursor) {
  // The shown cursor is reset only when the erase removed something, so the window layer is not
  // left with a handle that has no picture.
  if (g_made.erase(cursor) && pwin_get_cursor() == cursor) pwin_set_cursor(0);
}

int32_t pcursor_load_program(int32_t number) {
  // Checked before the cast to 16 bits below, which would turn 0x10001 into resource 1.
  if (number <= 0 || number > 0xFFFF) return 0;
  auto found = g_loaded_by_number.find(number);
  if (found != g_loaded_by_number.end()) return found->second;
  const ResPicture* picture = pres_find_picture(RES_TYPE_CURSOR, static_cast<uint16_t>(number));
  if (!picture) return 0;
  // Starts fully transparent (AND ones, XOR zeros), so short or absent rows leave their pixels
  // transparent.
  PCursorImage image{picture->hot_x, picture->hot_y, kResourceSize, kResourceSize,
                     std::vector<uint8_t>(kResourceSize * kResourceSize / 8, 0xFF),
                     std::vector<uint8_t>(kResourceSize * kResourceSize / 8, 0)};
  int32_t y = 0;
  for (const char* row : picture->rows) {
    for (int32_t x = 0; y < kResourceSize && x < kResourceSize && row[x]; ++x) {
      // For x = 10, y = 1 this is byte 4 + 1 = 5 and bit 0x80 >> 2 = 0x20.
      size_t byte = static_cast<size_t>(y * kResourceSize / 8 + x / 8);
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      char c = row[x];
      // A dot is transparent, x inverts, o is white and every other character is black.
      bool and_bit = c == '.' || c == 'x';
      bool xor_bit = c == 'o' || c == 'x';
      if (!and_bit) image.and_plane[byte] &= static_cast<uint8_t>(~bit);
      if (xor_bit) image.xor_plane[byte] |= bit;
    }
    ++y;
  }
  int32_t handle = take_handle();
  g_loaded.emplace(handle, std::move(image));
  g_loaded_by_number[number] = handle;
  return handle;
}

int32_t pcursor_load_system(int32_t number) {
  switch (number) {
    case PWIN_CURSOR_ARROW:
    case PWIN_CURSOR_IBEAM:
    case PWIN_CURSOR_WAIT:
    case PWIN_CURSOR_CROSS:
      return number;
    default:
      return 0;
  }
}

const PCursorImage* pcursor_image(int32_t cursor) {
  // The pointer stays good while other cursors are added, since map entries do not move, but ends
  // with pcursor_destroy of this one.
  auto made = g_made.find(cursor);
  if (made != g_made.end()) return &made->second;
  auto loaded = g_loaded.find(cursor);
  return loaded != g_loaded.end() ? &loaded->second : nullptr;
}

int32_t pcursor_count() { return static_cast<int32_t>(g_made.size()); }
