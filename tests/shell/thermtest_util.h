// Pressing the progress dialog's buttons from a test: commands that the
// person gives as soon as the next progress dialog shows (Cancel unless
// told otherwise), taken by the operation's next poll.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pwin.h"
#include "shell/therm.h"

namespace thermtest {

inline std::vector<uint32_t>& commands_to_give() {
  static std::vector<uint32_t> commands;
  return commands;
}

inline void give_commands(WindowId dialog) {
  for (uint32_t command : commands_to_give()) {
    pwin_post(dialog, MSG_COMMAND, command, static_cast<int32_t>(pwin_get_item(dialog, static_cast<int32_t>(command))));
  }
  commands_to_give().clear();
}

constexpr uint32_t kCancel = 2;

// The commands go to the next dialog that opens, once.
inline void press_when_shown(std::vector<uint32_t> commands = {kCancel}) {
  commands_to_give() = std::move(commands);
  therm_set_open_observer(give_commands);
}

// Presses Cancel of the dialog that shows now.
inline void press_cancel_now() { pwin_post(therm_get_dialog(), MSG_COMMAND, kCancel, 0); }

inline void forget() {
  commands_to_give().clear();
  therm_set_open_observer(nullptr);
}

}  // namespace thermtest
