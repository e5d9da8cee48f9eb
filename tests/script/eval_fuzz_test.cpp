// Seeded damage to compiled blocks, as a file may hand them to the
// evaluator: flipped and overwritten bytes, changed header words, cut and
// grown blocks. Every evaluation must end with a value or an error code,
// leave the shared stack empty and no block behind; the id walks and the
// real conversion must refuse or handle the same blocks. Runs under the
// sanitizer build, where any read outside a block fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calctest_util.h"
#include "graphics/sim.h"
#include "platform/pmodal.h"
#include "script/ev_scan.h"
#include "script/evalreal.h"
#include "script/evalrun.h"
#include "script/ucode.h"
#include "script/var.h"

namespace {

// A damaged jump can make a loop that never passes the loop check; the
// evaluation then ends as it would when the presentation window changes.
int64_t g_steps = 0;
constexpr int64_t kStepLimit = 20000;
WindowId window_after_limit() { return ++g_steps > kStepLimit ? 1 : 0; }

int32_t count_ids(int32_t, void*, void* data) {
  ++*static_cast<int*>(data);
  return 1;
}
int32_t bump_ids(int32_t kind, void* id, void*) {
  auto* bytes = static_cast<uint8_t*>(id);
  bytes[kind == EVAL_ID_VARIABLE ? 2 : 0] ^= 1;
  return 1;
}

class EvalFuzzTest : public calctest::CalcWorldTest {
 protected:
  void SetUp() override {
    CalcWorldTest::SetUp();
    define({"a", "b", "n", "s", "i"});
    sim_set_window_hook(window_after_limit);
  }
  void TearDown() override {
    sim_set_window_hook(nullptr);
    CalcWorldTest::TearDown();
  }

  std::vector<uint8_t> compile(const char* source) {
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    EXPECT_EQ(ev_scan_compile(icon_, source, &block, &size, 1, '.', ',', &position, &length), 0) << source;
    std::vector<uint8_t> bytes;
    if (block) {
      const auto* p = static_cast<const uint8_t*>(pmem_address(block));
      bytes.assign(p, p + pmem_size(block));
      pmem_free(block);
    }
    return bytes;
  }
};

TEST_F(EvalFuzzTest, DamagedBlocksGiveAValueOrAnErrorNeverACrash) {
  const char* sources[] = {
      "a := 1 + 2 * 3 - 4 / 5",
      "s := \"abc\" ^ a ^ \"def\"",
      "n := 0\r\nrepeat with i := 1 to 5\r\nn := n + i\r\nend repeat",
      "n := 0\r\nrepeat while n < 4\r\nn := n + 1\r\nif n = 2 then next repeat\r\nend repeat",
      "if a > 1 & < 9 then b := 2 else b := 3",
      "b := Test(a = 1, \"one\", 2.5)",
      "a := ABS(-3) + INT(2.7) + MOD(7, 3)",
      "s := SubStr(\"hello\", 2, 3)",
      "a := b := -2 ** 2",
      "n := 1\r\nexit\r\nn := 2",
      "a := ~(1 < 2) | a <> 4",
  };
  std::vector<std::vector<uint8_t>> blocks;
  for (const char* source : sources) {
    blocks.push_back(compile(source));
    ASSERT_FALSE(blocks.back().empty());
  }
  // A damaged call id may name a user function that the file does not
  // have: its alert is answered once with "Don't Show Further Errors".
  pmodal_script_answer(0, 2);
  std::mt19937 random(20261214);
  int64_t live = pmem_live_blocks();
  int outcomes[2] = {0, 0};
  for (size_t s = 0; s < blocks.size(); ++s) {
    const char* source = sources[s];
    const std::vector<uint8_t>& valid = blocks[s];
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bytes = valid;
      int damage = static_cast<int>(random() % 6);
      switch (damage) {
        case 0:  // flip a bit
          bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case 1:  // overwrite a few bytes
          for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
          break;
        case 2:  // a header word
          bytes[random() % 6] = static_cast<uint8_t>(random());
          break;
        case 3:  // an instruction's operand
          if (bytes.size() > 8) bytes[8 + random() % (bytes.size() - 8)] = static_cast<uint8_t>(random() % 48);
          break;
        case 4:  // cut
          bytes.resize(random() % bytes.size());
          break;
        default:  // grow with noise
          for (int k = 0, n = static_cast<int>(random() % 16) + 1; k < n; ++k) {
            bytes.push_back(static_cast<uint8_t>(random()));
          }
          break;
      }
      SCOPED_TRACE(std::string(source) + " round " + std::to_string(round));
      MemHandle block = pmem_alloc(bytes.empty() ? 1 : bytes.size(), PMEM_MOVABLE | PMEM_ZEROINIT);
      ASSERT_NE(block, 0u);
      if (!bytes.empty()) std::memcpy(pmem_address(block), bytes.data(), bytes.size());
      g_steps = 0;
      ScriptValue result;
      ErrorCode error = eval_evaluate(icon_, block, &result, 1);
      ++outcomes[error == 0 ? 0 : 1];
      eval_free_value(&result);
      EXPECT_EQ(eval_stack_depth(), 0);
      int ids = 0;
      eval_walk_ids(block, count_ids, &ids);
      int32_t changed = 0;
      eval_relocate_ids(block, bump_ids, nullptr, &changed);
      eval_reals_in_block(block);
      pmem_free(block);
    }
    exvar_forget_values(1, 0);
  }
  pmodal_script_clear();
  ucode_reset_error_suppression();
  ucode_unload_all();
  EXPECT_EQ(pmem_live_blocks(), live);
  // Both kinds of outcome happen: the damage is neither always harmless
  // nor always caught.
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
}

}  // namespace
