// Looking at windows of the shell on the screen: a pixel of a window's
// client area, and a window copied from the screen into a PNG file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pwin.h"

namespace shellwin {

inline ColorRef pixel(WindowId window, int32_t x, int32_t y) {
  const PPoint p = pwin_client_to_screen(window, {x, y});
  return pbmp_get_color(pgdi_screen_bitmap(), p.x, p.y);
}

// The screen area (screen coordinates) as a new 32-bit bitmap.
inline GdiId capture_area(const PRect& rect) {
  const GdiId picture = pbmp_create(rect.right - rect.left, rect.bottom - rect.top, 32);
  const GdiId memory = pdc_create_memory(0);
  const GdiId old = pdc_select_bitmap(memory, picture);
  const GdiId screen = pdc_get_screen();
  pblt_bitblt(memory, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left, rect.top, PBLT_SRCCOPY);
  pdc_delete(screen);
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
  return picture;
}

// The whole window (frame included) as it shows, as a new 32-bit bitmap.
inline GdiId capture(WindowId window) {
  PRect rect{};
  pwin_get_screen_rect(window, &rect);
  return capture_area(rect);
}

// The whole window as it shows, saved under the test's temporary folder;
// the file's path.
inline std::string save_png(WindowId window, const std::string& name) {
  const GdiId picture = capture(window);
  const std::string path = testing::TempDir() + name;
  EXPECT_TRUE(pbmp_save_png(picture, path)) << path;
  pgdi_delete_object(picture);
  return path;
}

}  // namespace shellwin
