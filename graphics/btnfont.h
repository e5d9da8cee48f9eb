// The font of a button label selected into a device context for as long as
// the guard lives: the label's text style of the file, or the stock system
// font (style 0). The previous font comes back when the guard ends.
#pragma once

#include <cstdint>

#include "graphics/font.h"
#include "platform/pgdi.h"

class ButtonLabelFont {
 public:
  // dc 0 measures on a screen device context of the guard's own.
  ButtonLabelFont(GdiId dc, int32_t file, int32_t style);
  ~ButtonLabelFont();
  ButtonLabelFont(const ButtonLabelFont&) = delete;
  ButtonLabelFont& operator=(const ButtonLabelFont&) = delete;
  GdiId dc() const { return dc_; }

 private:
  GdiId dc_ = 0;
  bool own_dc_ = false;
  FontHandle font_{};
  GdiId previous_ = 0;
};
