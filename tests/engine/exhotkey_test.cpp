// Hot keys: the key list of a response read from its title or optional
// keys (items, escapes, the comment marker, any key, menu keys made Ctrl
// keys, unknown names skipped), which response types have lists, and the
// perpetual and interaction lists built at arm and emptied at hold and by
// the module's messages, and the lists saved to and restored from the user
// records with their checks.
#include "engine/exhotkey.h"

#include <gtest/gtest.h>

#include <vector>

#include "../core/ndtest_util.h"
#include "core/errcode.h"
#include "core/ndgroup.h"
#include "core/rmfmt.h"
#include "engine/exrec.h"
#include "exmod_util.h"
#include "extree_util.h"
#include "model/node.h"

namespace {

// Turns response icons into lists of key codes and follows the two lists, perpetual and
// interaction, that the engine consults while a piece runs. The tests append responses under an
// interaction, read one icon's keys directly or fill both lists with exhotkey_build, and then
// probe the result key by key. The fixture opens the user records before the module gets its first
// message, because a save puts the lists there and a restore reads them back through record
// numbers kept in the state block.
constexpr int32_t kExhotkeyTestAny = 0x400000;
// Modifiers are bits above the key code, so Ctrl with X is 0x40000 | 0x58 = 0x40058.
constexpr int32_t kExhotkeyTestCtrl = 0x40000;
constexpr int32_t kExhotkeyTestAlt = 0x80000;
constexpr uint16_t kExhotkeyTestOptionalKeys = 10;

class ExhotkeyTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "keys.kvp"), 0);
    root_ = ndworld_node(1, NODE_ROOT);
    interaction_ = extreetest::append_icon(NODE_INTERACTION, root_);
    ASSERT_EQ(exrec_open(nullptr), ERR_NONE);
    ASSERT_EQ(send(EX_MSG_INIT, &block_), 0);
  }
  void TearDown() override {
    send(EX_MSG_FREE, nullptr);
    exrec_close();
    WorldTest::TearDown();
  }
  // The length defaults to the whole state; passing a smaller one offers the module a block that
  // is too short.
  static int32_t send(uint32_t type, exmodtest::Block* block, int16_t length = EXHOTKEY_STATE_LENGTH) {
    return exmodtest::send(exhotkey_module_message, type, block, length, 1, EXHOTKEY_STATE_LENGTH);
  }

  // A response of the interaction (or of another owner) with its title and
  // optional keys (null: none).
  NodeId response(int32_t type, const char* title, const char* optional, NodeId owner = 0) {
    const NodeId icon = extreetest::append_icon(NODE_MAP, owner ? owner : interaction_);
    EXPECT_EQ(node_set_response_type(icon, type), 0);
    // Success is 1 here, while the two setters around it answer 0.
    EXPECT_EQ(node_set_title(icon, title), 1);
    if (optional) {
      EXPECT_EQ(ndgroup_set_prop_str(icon, kExhotkeyTestOptionalKeys, optional), 0);
    }
    return icon;
  }
  static std::vector<int32_t> keys_of(NodeId icon) {
    // The stale 99 shows that the call replaces what the vector held: a type without keys must
    // leave it empty, not untouched.
    std::vector<int32_t> keys{99};
    exhotkey_keys_of(icon, &keys);
    return keys;
  }

  exmodtest::Block block_{};
  NodeId root_ = 0;
  NodeId interaction_ = 0;
};

TEST_F(ExhotkeyTest, KeyListsReadTheirItems) {
  // Each row gives a response type, its two possible key sources and the expected codes. Named
  // keys differ in form: Enter is plain 13 and Tab plain 9, but F5 is 0x10074 and Esc 0x1001B. In
  // the menu row a bare "a" gains the Ctrl bit, whereas "Alta" keeps only Alt and F2 gains
  // nothing.
  struct Case {
    const char* name;
    int32_t type;
    const char* title;
    const char* optional;
    std::vector<int32_t> keys;
  } cases[] = {
      {"escaped bar and any key", 6, "a|\\||?", nullptr, {'a', '|', kExhotkeyTestAny}},
      {"key names", 6, "Enter|F5|Ctrlx|Esc", nullptr, {13, 0x10074, kExhotkeyTestCtrl | 'X', 0x1001B}},
      {"the comment marker ends the list", 6, "a|b--c|d", nullptr, {'a', 'b'}},
      {"escaped dashes are no comment", 6, "\\-\\-|x", nullptr, {'-', '-', 'x'}},
      {"a backslash at the end is itself", 6, "a|\\", nullptr, {'a', '\\'}},
      {"unknown names and empty items are skipped", 6, "Nonsense||b", nullptr, {'b'}},
      {"a keypress ignores its optional keys", 6, "k", "z", {'k'}},
      {"click areas read their optional keys", 3, "title", "q|Tab", {'q', 9}},
      {"push buttons too", 7, "title", "Enter", {13}},
      {"and click objects", 11, "title", "?", {kExhotkeyTestAny}},
      {"menu keys are Ctrl keys, letters upper case", 5, "Item", "a|Alta|F2|\\x|Ctrlb|1",
       {kExhotkeyTestCtrl | 'A', kExhotkeyTestAlt | 'A', 0x10071, kExhotkeyTestCtrl | 'X', kExhotkeyTestCtrl | 'B',
        kExhotkeyTestCtrl | '1'}},
      {"text entries have no key list", 2, "a", "a", {}},
      {"nor do conditions", 8, "a", "a", {}},
      {"no optional keys", 3, "a", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys_of(response(c.type, c.title, c.optional)), c.keys);
  }
}

TEST_F(ExhotkeyTest, AKeypressPathOfADecisionReadsItsOptionalKeys) {
  const NodeId decision = extreetest::append_icon(NODE_DECISION, root_);
  // The same type 6 under an interaction would give 't' from the title; the kind of the owner
  // decides which source is read.
  const NodeId path = response(6, "t", "u", decision);
  EXPECT_EQ(keys_of(path), std::vector<int32_t>{'u'});
}

TEST_F(ExhotkeyTest, AListHasAKeyItHoldsOrAnyKey) {
  const std::vector<int32_t> plain{'a', 13};
  EXPECT_EQ(exhotkey_has_key('a', plain), 1);
  EXPECT_EQ(exhotkey_has_key('A', plain), 0) << "case counts";
  EXPECT_EQ(exhotkey_has_key(13, plain), 1);
  // The modifier is part of the compared code: 0x4000D is not 13.
  EXPECT_EQ(exhotkey_has_key(kExhotkeyTestCtrl | 13, plain), 0);
  EXPECT_EQ(exhotkey_has_key('z', {'a', kExhotkeyTestAny}), 1);
  EXPECT_EQ(exhotkey_has_key('a', {}), 0);

  const NodeId keypress = response(6, "y|n", nullptr);
  EXPECT_EQ(exhotkey_response_has_key('n', keypress), 1);
  EXPECT_EQ(exhotkey_response_has_key('x', keypress), 0);
  // Built afresh: a new title counts at once.
  ASSERT_EQ(node_set_title(keypress, "x"), 1);
  EXPECT_EQ(exhotkey_response_has_key('x', keypress), 1);
}

TEST_F(ExhotkeyTest, PerpetualKeysStayWhileTheInteractionsKeysFollowItsArm) {
  const NodeId perpetual = response(3, "area", "p");
  node_set_attr(perpetual, NODE_ATTR_PERPETUAL, 1);
  response(6, "k", nullptr);
  response(2, "entry", "e");  // no key list

  // Adding responses fills nothing by itself; the lists change only when exhotkey_build runs.
  EXPECT_EQ(exhotkey_lists_have_key('k'), 0);
  exhotkey_build(interaction_);
  EXPECT_EQ(exhotkey_lists_have_key('p'), 1);
  EXPECT_EQ(exhotkey_lists_have_key('k'), 1);
  EXPECT_EQ(exhotkey_lists_have_key('e'), 0);

  // Held: the interaction's keys go, the perpetual ones stay.
  exhotkey_clear();
  EXPECT_EQ(exhotkey_lists_have_key('k'), 0);
  EXPECT_EQ(exhotkey_lists_have_key('p'), 1);

  // Another interaction armed: its keys replace the first one's.
  const NodeId other = extreetest::append_icon(NODE_INTERACTION, root_);
  response(6, "o", nullptr, other);
  // The clear above has already removed 'k', so the first interaction is armed again to have a key
  // that the second build must replace.
  exhotkey_build(interaction_);
  exhotkey_build(other);
  EXPECT_EQ(exhotkey_lists_have_key('o'), 1);
  EXPECT_EQ(exhotkey_lists_have_key('k'), 0);
  EXPECT_EQ(exhotkey_lists_have_key('p'), 1);

  // The module's messages empty both lists.
  for (uint32_t message : {EX_MSG_FREE, EX_MSG_DISCARD, EX_MSG_INIT}) {
    // Init comes last, so the module is initialised again when TearDown sends its free message.
    SCOPED_TRACE(message);
    // The previous message emptied the lists, so they are filled again each time; otherwise the
    // later checks would pass without proving anything.
    exhotkey_build(interaction_);
    EXPECT_EQ(send(message, &block_), 0);
    EXPECT_EQ(exhotkey_lists_have_key('p'), 0);
    EXPECT_EQ(exhotkey_lists_have_key('k'), 0);
  }
}

TEST_F(ExhotkeyTest, TheListsComeBackFromTheUserRecords) {
  const NodeId perpetual = response(3, "area", "p|?");
  node_set_attr(perpetual, NODE_ATTR_PERPETUAL, 1);
  response(6, "k|F5", nullptr);
  exhotkey_build(interaction_);
  exmodtest::Block saved{};
  ASSERT_EQ(send(EX_MSG_SAVE, &saved), 0);
  // Emptying the lists between save and restore means that keys found afterwards can only have
  // come from the records.
  ASSERT_EQ(send(EX_MSG_FREE, nullptr), 0);
  EXPECT_EQ(exhotkey_lists_have_key('k'), 0);

  ASSERT_EQ(send(EX_MSG_RESTORE, &saved), 0);
  // The any key of the perpetual list would match this code too, so the bytes read further down
  // are what prove the interaction list.
  EXPECT_EQ(exhotkey_lists_have_key(0x10074), 1);
  exhotkey_clear();
  EXPECT_EQ(exhotkey_lists_have_key(0x10074), 1) << "any key, from the perpetual list";
  // The records hold LongKeySets; the interaction list's record comes first.
  const int32_t record = rmfmt_get16(saved.data() + 8);
  MemHandle stored = exrec_load(record);
  ASSERT_NE(stored, 0u);
  const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
  // A 4-byte head with the count in its first two bytes, then 4 bytes a key: 4 + 2 * 4 = 12.
  ASSERT_EQ(pmem_size(stored), 12u);
  EXPECT_EQ(rmfmt_get16(bytes), 2);
  EXPECT_EQ(rmfmt_get32(bytes + 4), static_cast<uint32_t>('k'));
  EXPECT_EQ(rmfmt_get32(bytes + 8), 0x10074u);
  exrec_release(record);
}

TEST_F(ExhotkeyTest, ARestoreChecksWhatItReads) {
  exmodtest::Block saved{};
  ASSERT_EQ(send(EX_MSG_SAVE, &saved), 0);
  EXPECT_EQ(send(EX_MSG_RESTORE, &saved, 6), EX_ERR_WRONG_LENGTH);
  const int32_t perpetual_record = rmfmt_get16(saved.data() + 10);
  // Sizes are checked against the count. Ten bytes are a head, one key and half of another; a
  // count of 2 needs 12 bytes but gets 8; two bytes do not even fill the head.
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    int32_t answer;
  } cases[] = {
      {"whole entries", {1, 0, 0, 0, 'z', 0, 0, 0}, ERR_NONE},
      {"a part of an entry", {1, 0, 0, 0, 'z', 0, 0, 0, 1, 2}, ERR_FILE_DAMAGED},
      {"fewer keys than the count", {2, 0, 0, 0, 'z', 0, 0, 0}, ERR_FILE_DAMAGED},
      {"no count", {1, 0}, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is overwritten under its own number, so the unchanged saved block leads the
    // restore to the new bytes.
    ASSERT_EQ(exrec_write(perpetual_record, c.record.data(), static_cast<int32_t>(c.record.size())), ERR_NONE);
    EXPECT_EQ(send(EX_MSG_RESTORE, &saved), c.answer);
    // The first case leaves 'z' in the list, so the refused ones also show that a failed restore
    // keeps no earlier keys.
    EXPECT_EQ(exhotkey_lists_have_key('z'), c.answer == ERR_NONE ? 1 : 0);
  }
  rmfmt_put16(saved.data() + 10, 0);
  EXPECT_EQ(send(EX_MSG_RESTORE, &saved), ERR_OUT_OF_MEMORY) << "no record to read";
}

}  // namespace
