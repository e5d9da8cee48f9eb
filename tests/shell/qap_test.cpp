// The query message in a running piece: the engine objects' count and
// snapshot, and variables' values as text within the block's answer field.
#include "shell/qap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../engine/harness.h"
#include "core/noderec.h"
#include "engine/exobj.h"
#include "engine/exvar.h"
#include "graphics/rect.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "script/eval.h"
#include "script/var.h"
#include "shell/mainwnd.h"

namespace {

// A query block of the size: the answer field filled with '#', the name
// after it when it fits (cut at the block's end without a zero when not).
class QapBlock {
 public:
  QapBlock(const std::string& name, size_t size = 300) : handle_(pmem_alloc(size, PMEM_MOVABLE | PMEM_ZEROINIT)) {
    PmemLock lock(handle_);
    std::memset(lock.data(), '#', std::min<size_t>(size, QAP_NAME_OFFSET));
    if (size > QAP_NAME_OFFSET) {
      std::memcpy(lock.data() + QAP_NAME_OFFSET, name.c_str(), std::min(name.size() + 1, size - QAP_NAME_OFFSET));
    }
  }
  ~QapBlock() { pmem_free(handle_); }
  QapBlock(const QapBlock&) = delete;
  QapBlock& operator=(const QapBlock&) = delete;
  MemHandle handle() const { return handle_; }
  // The answer field up to its zero (all of it when it has none).
  std::string answer() const {
    PmemLock lock(handle_);
    const auto* field = reinterpret_cast<const char*>(lock.data() + QAP_ANSWER_OFFSET);
    return std::string(field, strnlen(field, QAP_ANSWER_SIZE));
  }
  std::string name() const {
    PmemLock lock(handle_);
    return reinterpret_cast<const char*>(lock.data() + QAP_NAME_OFFSET);
  }

 private:
  MemHandle handle_;
};

class QapTest : public harness::EngineHarness {
 protected:
  VarId define(const char* name, const ScriptValue& initial) {
    VarId id = piecebld_define_variable(1, name, &initial);
    EXPECT_NE(id, 0) << name;
    return id;
  }
  VarId define_text(const char* name, const std::string& text) {
    ScriptValue value{};
    eval_make_string(&value, text.c_str());
    const VarId id = define(name, value);
    eval_free_value(&value);
    return id;
  }
  static void set_current(const char* name, ScriptValue value) {
    const VarId id = var_find_variable(1, name);
    ASSERT_NE(id, 0);
    ASSERT_EQ(exvar_set_variable_value(ndworld_node(1, NODE_ROOT), id, 0, &value), 0);
    eval_free_value(&value);
  }
  void display(const char* title, const Rect& rect) {
    const NodeId icon = piecebld_add(root_, NODE_DISPLAY, title);
    ASSERT_NE(icon, 0u);
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, icon));
    ASSERT_TRUE(piecebld_rect(&g, rect));
    ASSERT_TRUE(piecebld_graphics_end(&g));
  }
};

TEST_F(QapTest, TheObjectCountPacksTheTailSizeAndTheSnapshotKeepsToTheRoom) {
  display("A", {10, 10, 40, 40});
  display("B", {50, 10, 80, 40});
  display("C", {90, 10, 120, 40});
  play();
  start();
  run_until_idle();
  ASSERT_EQ(exobj_count(), 3);
  EXPECT_EQ(qap_query(QAP_OBJECT_COUNT, 0), 0x00AA0003);

  std::vector<int32_t> whole(9);
  exobj_snapshot(whole.data());
  struct Case {
    size_t size;
    size_t entries;
  };
  for (const Case& c : {Case{0, 0}, Case{11, 0}, Case{30, 2}, Case{36, 3}, Case{100, 3}}) {
    SCOPED_TRACE(c.size);
    const MemHandle block = c.size ? pmem_alloc(c.size, PMEM_MOVABLE) : 0;
    if (block) {
      PmemLock lock(block);
      std::memset(lock.data(), 0xEE, c.size);
    }
    EXPECT_EQ(qap_query(QAP_OBJECT_SNAPSHOT, block), block ? 1 : 0);
    if (!block) continue;
    PmemLock lock(block);
    EXPECT_EQ(std::memcmp(lock.data(), whole.data(), c.entries * QAP_SNAPSHOT_ENTRY_SIZE), 0);
    for (size_t at = c.entries * QAP_SNAPSHOT_ENTRY_SIZE; at < c.size; ++at) {
      EXPECT_EQ(lock.data()[at], 0xEE) << "past the room, at " << at;
    }
    pmem_free(block);
  }
  for (uint32_t code : {0u, 6u, 50u, 0xFFFFFFFFu}) EXPECT_EQ(qap_query(code, 0), 0) << code;

  // The main window's procedure answers the message with it.
  EXPECT_EQ(main_window_proc(main_get_window(), MAIN_WM_QUERY, QAP_OBJECT_COUNT, 0), 0x00AA0003);
}

TEST_F(QapTest, VariablesAnswerTheirValuesAsTextWithinTheAnswerField) {
  define_text("Quoted", "a \"b\" c\\d");
  define_text("Empty", "");
  define_text("Long", std::string(300, 'x') + "\"" + std::string(299, 'y'));
  ScriptValue number{};
  eval_make_integer(5, &number);
  define("Count", number);
  ScriptValue real{};
  eval_make_real(2.5, &real);
  define("Half", real);
  EXPECT_NE(piecebld_define_variable(1, "Unset"), 0);
  play();
  start();
  ScriptValue twelve{};
  eval_make_integer(12, &twelve);
  set_current("Count", twelve);
  ScriptValue now{};
  eval_make_string(&now, "now \"here\"");
  set_current("Quoted", now);

  struct Case {
    uint32_t code;
    const char* name;
    std::string answer;
  };
  const Case cases[] = {
      {QAP_INITIAL_VALUE, "Quoted", "\"a \\\"b\\\" c\\\\d\""},
      {QAP_CURRENT_VALUE, "Quoted", "\"now \\\"here\\\"\""},
      {QAP_CURRENT_VALUE_TOO, "quoted", "\"now \\\"here\\\"\""},
      {QAP_INITIAL_VALUE, "Count", "5"},
      {QAP_CURRENT_VALUE, "Count", "12"},
      {QAP_CURRENT_VALUE_TOO, "Count", "12"},
      {QAP_INITIAL_VALUE, "Half", "2.5"},
      {QAP_INITIAL_VALUE, "Empty", "\"\""},
      {QAP_INITIAL_VALUE, "Unset", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(c.code));
    QapBlock block(c.name);
    EXPECT_EQ(qap_query(c.code, block.handle()), 1);
    EXPECT_EQ(block.answer(), c.answer);
    EXPECT_EQ(block.name(), c.name);
  }

  // A long string is cut to the field (255 characters and the zero) before
  // an escape pair, its closing quote kept; the name after it is intact.
  QapBlock long_block("Long");
  EXPECT_EQ(qap_query(QAP_INITIAL_VALUE, long_block.handle()), 1);
  const std::string cut = long_block.answer();
  EXPECT_LE(cut.size(), QAP_ANSWER_SIZE - 1);
  EXPECT_GE(cut.size(), QAP_ANSWER_SIZE - 3);
  EXPECT_EQ(cut, "\"" + std::string(cut.size() - 2, 'x') + "\"");
  EXPECT_EQ(long_block.name(), "Long");

  // No answer: a null block, a name that is no variable, a name without
  // its end inside the block, a block too small for a name.
  EXPECT_EQ(qap_query(QAP_INITIAL_VALUE, 0), 0);
  for (const auto& [name, size] : {std::pair<std::string, size_t>{"Nobody", 300}, {"Count", QAP_NAME_OFFSET + 3},
                                   {"Count", QAP_NAME_OFFSET}, {"Count", 10}}) {
    SCOPED_TRACE(name + " in " + std::to_string(size));
    QapBlock block(name, size);
    EXPECT_EQ(qap_query(QAP_CURRENT_VALUE, block.handle()), 0);
    if (size >= QAP_NAME_OFFSET) {
      EXPECT_EQ(block.answer(), std::string(QAP_ANSWER_SIZE, '#'));
    }
  }
}

TEST(QapNoPieceTest, WithNoOpenPieceAVariableQueryAnswersZero) {
  QapBlock block("Count");
  EXPECT_EQ(qap_query(QAP_INITIAL_VALUE, block.handle()), 0);
  EXPECT_EQ(qap_query(QAP_CURRENT_VALUE, block.handle()), 0);
  EXPECT_EQ(block.answer(), std::string(QAP_ANSWER_SIZE, '#'));
}

}  // namespace
