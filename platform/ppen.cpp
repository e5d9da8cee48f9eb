// Pens. The record is all there is: pshape reads it when it draws.
#include "platform/ppen.h"

#include <memory>

GdiId ppen_create(int32_t style, int32_t width, ColorRef color) {
  if (style != PPEN_SOLID && style != PPEN_NULL) return 0;
  auto pen = std::make_unique<PgdiPen>();
  pen->style = style;
  pen->width = width < 0 ? 0 : width;
  pen->color = color;
  return pgdi_add_pen(std::move(pen));
}
