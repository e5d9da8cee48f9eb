// Shared by the tests of engine modules: one lifecycle message sent to a
// module procedure with a state block of the largest size a module may
// report.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "engine/exmod.h"

namespace exmodtest {

using Block = std::array<uint8_t, EX_MAX_STATE_LENGTH>;

// Sends the message; an init must report the module's state length.
inline int32_t send(EngineModuleProc proc, uint32_t type, Block* block, int16_t length, int16_t first_init,
                    int16_t init_length) {
  EngineMessage m{};
  m.type = type;
  m.state_length = length;
  m.state = block ? block->data() : nullptr;
  m.first_init = first_init;
  const int32_t answer = proc(&m);
  if (type == EX_MSG_INIT) {
    EXPECT_EQ(m.state_length, init_length);
  }
  return answer;
}

}  // namespace exmodtest
