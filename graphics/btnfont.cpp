// Button label fonts.
#include "graphics/btnfont.h"

#include "graphics/fontstk.h"
#include "graphics/txtstyle.h"
#include "platform/pdc.h"
#include "platform/ptext.h"

ButtonLabelFont::ButtonLabelFont(GdiId dc, int32_t file, int32_t style) : dc_(dc) {
  if (!dc_) {
    dc_ = pdc_get_screen();
    own_dc_ = true;
  }
  if (style > 0) txtstyle_make_font(style, file, &font_);
  const GdiId chosen = font_.font ? font_.font : fontstk_get_hfont(FONTSTK_SYSTEM);
  previous_ = ptext_select_font(dc_, chosen);
}

// The previous font goes back first, so the label font is no longer selected when it is released.
// A screen context made by the constructor is deleted last, because restoring the font still needs
// it.
ButtonLabelFont::~ButtonLabelFont() {
  if (previous_) ptext_select_font(dc_, previous_);
  if (font_.font) font_release(&font_);
  if (own_dc_) pdc_delete(dc_);
}
