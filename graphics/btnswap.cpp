// Byte-order conversion of the two button tables' fields written on the
// other platform.
#include "core/message.h"
#include "core/swap.h"
#include "graphics/button.h"
#include "resources/alertids.h"

namespace {

using namespace swapcode;

constexpr int32_t kBadData = 11;
constexpr int32_t kBadVersion = 12;

// Reversing each 32-bit word of two i16 turns the other platform's pair
// order (top, left / y, x) into this platform's (left, top / x, y).
constexpr uint8_t kHeaderTemplate[] = {kShort, kShort, kEnd};

#define BUTTON_STATE_CODES kSkip, 4, kTwoLongs, kLong, kShort
constexpr uint8_t kStyleTemplate[] = {
    kSkip, 2, kShort, kShort, kShort, kShort,
    BUTTON_STATE_CODES, BUTTON_STATE_CODES, BUTTON_STATE_CODES, BUTTON_STATE_CODES,
    BUTTON_STATE_CODES, BUTTON_STATE_CODES, BUTTON_STATE_CODES, BUTTON_STATE_CODES,
    kEnd};
#undef BUTTON_STATE_CODES

#define BUTTON_INFO_STATE_CODES kSkip, 2, kShort, kShort, kLong
constexpr uint8_t kInfoTemplate[] = {
    kSkip, 2, kShort, kSkip, BUTTON_NAME_SIZE, kLong,
    BUTTON_INFO_STATE_CODES, BUTTON_INFO_STATE_CODES, BUTTON_INFO_STATE_CODES, BUTTON_INFO_STATE_CODES,
    BUTTON_INFO_STATE_CODES, BUTTON_INFO_STATE_CODES, BUTTON_INFO_STATE_CODES, BUTTON_INFO_STATE_CODES,
    kEnd};
#undef BUTTON_INFO_STATE_CODES

}  // namespace

ErrorCode button_swap_table_field(uint16_t tag, uint8_t* data, uint32_t length) {
  if (!data) return 0;
  if (tag == BUTTON_HEADER_FIELD) {
    if (length == 4) {
      swap_by_template(data, kHeaderTemplate);
      if ((data[0] | data[1] << 8) == BUTTON_DATA_VERSION) return 0;
    }
    message_alert(ALERT_BUTTON, kBadVersion);
    return ERR_FILE_DAMAGED;
  }
  if (length != BUTTON_STYLE_SIZE) {
    message_alert(ALERT_BUTTON, kBadData);
    return ERR_FILE_DAMAGED;
  }
  swap_by_template(data, kStyleTemplate);
  return 0;
}

ErrorCode button_swap_info_field(uint16_t tag, uint8_t* data, uint32_t length) {
  if (!data || tag == BUTTON_HEADER_FIELD || length != BUTTON_INFO_SIZE) return 0;
  swap_by_template(data, kInfoTemplate);
  return 0;
}
