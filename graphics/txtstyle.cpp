// Text styles: no file keeps a style table yet.
#include "graphics/txtstyle.h"

#include "core/aprintf.h"
#include "core/str.h"

namespace {
constexpr int kNavTitleFormat = 7760;  // "Style Nav %s"
}  // namespace

ErrorCode txtstyle_create_table(int32_t) { return 0; }

ErrorCode txtstyle_load_table(int32_t) { return 0; }

ErrorCode txtstyle_save_table(int32_t) { return 0; }

void txtstyle_free_table(int32_t) {}

void txtstyle_nav_title(uint32_t, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  char format[64];
  str_load_string(format, sizeof format, kNavTitleFormat, 0);
  aprintf_format(buffer, size, format, "");
}
