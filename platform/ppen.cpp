// Pens. The record is all there is: pshape reads it when it draws.
#include "platform/ppen.h"

#include <memory>

namespace {

void ppen_fill(PgdiPen* pen, int32_t style, int32_t width, ColorRef color) {
  pen->style = style;
  pen->width = width < 0 ? 0 : width;
  pen->color = color;
}

}  // namespace

GdiId ppen_create(int32_t style, int32_t width, ColorRef color) {
  if (style != PPEN_SOLID && style != PPEN_NULL) return 0;
  auto pen = std::make_unique<PgdiPen>();
  ppen_fill(pen.get(), style, width, color);
  return pgdi_add_pen(std::move(pen));
}

bool ppen_set(GdiId id, int32_t style, int32_t width, ColorRef color) {
  PgdiPen* pen = pgdi_pen(id);
  if (!pen || (style != PPEN_SOLID && style != PPEN_NULL)) return false;
  ppen_fill(pen, style, width, color);
  return true;
}
