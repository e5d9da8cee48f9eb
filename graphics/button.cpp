// Button styles: no button data to upgrade yet.
#include "graphics/button.h"

#include "model/node.h"

ErrorCode button_run_upgrades(int32_t) { return 0; }

namespace {
constexpr AttrId kButtonStyle = 0x30c0002;
constexpr int16_t kBuiltinStyles = 39;
constexpr int32_t kPushButton = 7;
}  // namespace

int32_t button_copy_icon_button(uint32_t from, uint32_t to) {
  if (!node_is_valid(from) || !node_is_valid(to) || node_get_response_type(from) != kPushButton) return 0;
  const int16_t style = node_get_attr(from, kButtonStyle);
  node_set_attr(to, kButtonStyle, style >= 0 && style < kBuiltinStyles ? style : 0);
  return 1;
}
