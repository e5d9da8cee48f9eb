// Saving and restoring the whole presentation with the user records; see
// exwind.h.
#include <cstring>

#include "engine/exmod.h"
#include "engine/exwind.h"

int32_t exwind_save_presentation(EngineMessage* message) {
  message->state_length = EXWIND_STATE_LENGTH;
  std::memcpy(message->state, exwind_state(), sizeof(ExwindState));
  return 0;
}

int32_t exwind_restore_presentation(EngineMessage* message) {
  if (message->state_length != EXWIND_STATE_LENGTH) return EX_ERR_WRONG_LENGTH;
  std::memcpy(exwind_state(), message->state, sizeof(ExwindState));
  return 0;
}
