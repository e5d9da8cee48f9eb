#include "shell/close.h"

#include <string>

#include "core/message.h"
#include "core/ndworld.h"
#include "core/oserr.h"

namespace {
constexpr int32_t kSaveQuestion = 39;
constexpr size_t kTitleLength = 40;
constexpr int32_t kYes = 1;
constexpr int32_t kNo = 2;
constexpr int32_t kCannotSave = 3;  // alert 15: "The file "%s" cannot be saved ..."
}  // namespace

int32_t close_ask_save_changes(int32_t world, SpecRoot*, int32_t reason, const char* name) {
  if (world == 0 || !ndworld_is_open(world) || !ndworld_is_dirty(world)) return 1;
  const std::string title = std::string(name ? name : "").substr(0, kTitleLength);
  const int32_t answer = message_alert(kSaveQuestion, reason, title.c_str(), "");
  if (answer == kNo) return 1;
  if (answer != kYes || ndworld_is_untitled(world)) return 0;
  if (ErrorCode error = ndworld_save(world, 0)) {
    message_alert(15, kCannotSave, title.c_str(), oserr_get_text(error));
    return 0;
  }
  ndworld_set_dirty(world, 0);
  return 1;
}
