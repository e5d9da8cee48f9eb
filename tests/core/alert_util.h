// The text of the last alert or question shown through the modal layer.
#pragma once

#include <string>

#include "core/message.h"
#include "platform/pmodal.h"

namespace alerttest {

// The message text of the last alert; empty when none was shown.
inline std::string last_alert_text() {
  const PModalQuestion* q = pmodal_last_question();
  if (!q) return "";
  for (const PModalControl& c : q->controls) {
    if (c.id == MESSAGE_TEXT_CONTROL) return c.text;
  }
  return "";
}

}  // namespace alerttest
