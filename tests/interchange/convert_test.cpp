// Upgrade passes: the runner's order, the chain by version, and the passes
// to versions 10 to 15 with their cancels.
#include "interchange/convert.h"

#include <string>
#include <vector>

#include "../core/ndtest_util.h"
#include "core/fgroup.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/chunk.h"
#include "core/rmfmt.h"
#include "core/ve.h"
#include "engine/extrig.h"
#include "graphics/button.h"
#include "media/imsdef.h"
#include "script/ev_scan.h"
#include "script/var.h"
#include "shell/therm.h"
#include "model/node.h"
#include "platform/pmsg.h"
#include "tests/shell/thermtest_util.h"

namespace {

// A pass that records the operations the runner calls.
class ScriptedPass : public UpgradePass {
 public:
  // The values given here decide how each step answers, while log keeps the order in which the
  // runner asked.
  ScriptedPass(int32_t world, bool applies, ErrorCode begin, ErrorCode run, ErrorCode record)
      : UpgradePass(world), applies_(applies), begin_(begin), run_(run), record_(record) {}
  int32_t target_version() override { return 15; }
  bool applies() override {
    log += "applies ";
    return applies_;
  }
  ErrorCode begin() override {
    log += "begin ";
    return begin_;
  }
  ErrorCode run() override {
    log += "run ";
    return run_;
  }
  ErrorCode record_version() override {
    log += "record ";
    return record_;
  }
  void cleanup() override { log += "cleanup "; }
  void mark_modified() override { log += "mark "; }
  std::string log;

 private:
  bool applies_;
  ErrorCode begin_, run_, record_;
};

// Each row ends the run at a different step. A pass that does not apply counts as success; a
// failed begin ends without cleanup; once begin has succeeded, cleanup follows run even when run
// fails; and only a successful record leads to mark. The codes 7, 1223 and 8 differ so that the
// result shows which step it came from.
TEST(ConvertRunnerTest, OperationsInOrder) {
  const struct {
    bool applies;
    ErrorCode begin, run, record;
    ErrorCode result;
    const char* log;
  } cases[] = {
      {false, 0, 0, 0, 0, "applies "},
      {true, 7, 0, 0, 7, "applies begin "},
      {true, 0, 1223, 0, 1223, "applies begin run cleanup "},
      {true, 0, 0, 8, 8, "applies begin run cleanup record "},
      {true, 0, 0, 0, 0, "applies begin run cleanup record mark "},
  };
  for (const auto& c : cases) {
    ScriptedPass pass(1, c.applies, c.begin, c.run, c.record);
    EXPECT_EQ(convert_run_pass(pass), c.result) << c.log;
    EXPECT_EQ(pass.log, c.log);
  }
}

class ConvertTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    pmsg_clear();
    ASSERT_EQ(create(1, "old.kvp"), 0);
  }
  void TearDown() override {
    thermtest::forget();
    pmsg_clear();
    WorldTest::TearDown();
  }
  // A user-function table with one entry per value, under header slot.
  void table(int32_t slot, const std::vector<std::string>& values) {
    // The number is looked up afresh for each table, so a second table in the same test gets a
    // record other than the first one's.
    uint16_t number = record_find_free_number(ndworld_key(1, 200));
    // Entries are numbered from 1, and each is stored at its full string size, so zero bytes
    // inside a value and at its end go in too.
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(fg_put_block(ndworld_key(1, number), static_cast<uint16_t>(i + 1), values[i].data(),
                             static_cast<uint32_t>(values[i].size())),
                0);
    }
    ndworld_set_slot(1, slot, number);
  }
  // Cancel is pressed as soon as the progress dialog shows.
  void cancel_soon() { thermtest::press_when_shown(); }
};

TEST_F(ConvertTest, TheChainByVersion) {
  // Static, so that the observer lambda can reach it without a capture; the reset on the next line
  // matters when the test is repeated in one process.
  static int32_t shown = 0;
  shown = 0;
  therm_set_open_observer([](WindowId) { ++shown; });
  EXPECT_EQ(convert_upgrade_file(1), 0);  // version 15: nothing runs, nothing shows
  EXPECT_FALSE(ndworld_is_dirty(1));
  EXPECT_EQ(shown, 0);
  therm_set_open_observer(nullptr);
  // Older versions: pass 14 always applies below 14; 10, 11, 12 and 13 do
  // not here, so 14 is the first version recorded.
  for (int32_t version : {0, 9, 11, 13}) {
    ndworld_set_version(1, version);
    // The flag is cleared after the version is set, so a dirty world at the end of the round is
    // the upgrade's doing.
    ndworld_set_dirty(1, 0);
    EXPECT_EQ(convert_upgrade_file(1), 0) << version;
    EXPECT_EQ(ndworld_get_version(1), 14) << version;
    EXPECT_TRUE(ndworld_is_dirty(1)) << version;
  }
  // Pass 12 never records 12.
  ndworld_set_version(1, 11);
  UpgradePass12 twelve(1);
  EXPECT_EQ(convert_run_pass(twelve), 0);
  EXPECT_EQ(ndworld_get_version(1), 11);
  // Version 14 with sound tables: no pass applies and the version stays.
  ndworld_set_version(1, 14);
  ndworld_set_dirty(1, 0);
  // The explicit length 5 keeps the closing zero in the string; built from the literal alone it
  // would end before it.
  table(13, {std::string("Name\0", 5)});
  EXPECT_EQ(convert_upgrade_file(1), 0);
  EXPECT_EQ(ndworld_get_version(1), 14);
  EXPECT_FALSE(ndworld_is_dirty(1));
  // A damaged table: pass 15 drops it and records 15.
  table(15, {std::string("XQ\0", 3)});
  EXPECT_EQ(convert_upgrade_file(1), 0);
  EXPECT_EQ(ndworld_get_version(1), 15);
  EXPECT_EQ(ndworld_get_slot(1, 15), 0);
  EXPECT_NE(ndworld_get_slot(1, 13), 0);
  EXPECT_TRUE(ndworld_is_dirty(1));
}

TEST_F(ConvertTest, OlderFilesOpenUpgraded) {
  for (int32_t version : {13, 12}) {
    // The world is saved under the older number, so it is open that runs the upgrade. The result
    // is not yet saved, which is why the world comes back dirty.
    ndworld_set_version(1, version);
    ASSERT_EQ(save_and_close(1), 0);
    ASSERT_EQ(open(1, "old.kvp"), 0) << version;
    EXPECT_EQ(ndworld_get_version(1), 14);
    EXPECT_TRUE(ndworld_is_dirty(1));
  }
}

// A sound chunk list holding one chunk of the bytes.
MemHandle convert_sound_list(const std::vector<uint8_t>& bytes) {
  MemHandle list = chunk_new_list(1);
  MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  std::memcpy(pmem_lock(block), bytes.data(), bytes.size());
  pmem_unlock(block);
  EXPECT_EQ(chunk_write_chunk(list, 1, block, static_cast<int32_t>(bytes.size())), 0);
  chunk_release(list, 1);
  return list;
}

TEST_F(ConvertTest, Pass13ConvertsButtonSoundHeaders) {
  ndworld_set_version(1, 12);
  UpgradePass13 none(1);
  EXPECT_FALSE(none.applies());  // no style has sounds
  // An older 50-byte header: rate 22050 as an extended real at 28.
  std::vector<uint8_t> old(SOUND_OLD_HEADER_SIZE);
  // An extended real is a 64-bit mantissa with its top bit set and an exponent with bias 16383.
  // 22050 lies between 2^14 and 2^15, so a shift by 49 moves its bit 14 to bit 63, and the
  // exponent stored at 36 is 16383 + 14.
  uint64_t mantissa = uint64_t{22050} << 49;  // 22050 < 2^15: the top bit at 63
  std::memcpy(old.data() + 28, &mantissa, 8);
  rmfmt_put16(old.data() + 36, static_cast<uint16_t>(16383 + 14));
  rmfmt_put16(old.data() + 38, 2);
  rmfmt_put32(old.data() + 40, 44100);
  ButtonStyle style{};
  style.width = 20;
  style.height = 10;
  for (int32_t s = 1; s < BUTTON_STATE_COUNT; ++s) style.states[s].flags = BUTTON_SOUND_SAME;
  ButtonInfo info{};
  std::strncpy(info.name, "noisy", BUTTON_NAME_SIZE - 1);
  MemHandle list = convert_sound_list(old);
  ASSERT_EQ(button_set_state_sound(&style, &info, 1, BUTTON_DOWN, list), 0);
  chunk_free_list(list);
  const ButtonStyleId id = button_add_style(1, &style, &info);
  ASSERT_NE(button_id_number(id), 0);

  UpgradePass13 pass(1);
  EXPECT_EQ(convert_run_pass(pass), 0);
  EXPECT_EQ(ndworld_get_version(1), 13);
  ButtonStyle* stored = button_lock_style(id);
  ASSERT_NE(stored, nullptr);
  MemHandle loaded = button_load_state_sound(stored, 1, BUTTON_DOWN);
  button_unlock_style(id, stored, 0);
  ASSERT_NE(loaded, 0u);
  int32_t size = 0;
  MemHandle header = chunk_take_copy(loaded, 1, &size);
  ASSERT_NE(header, 0u);
  EXPECT_EQ(size, SOUND_HEADER_SIZE);
  double rate = 0;
  // The converted header holds the rate as a plain double; memcpy reads it whatever the alignment
  // of its offset.
  std::memcpy(&rate, static_cast<const uint8_t*>(pmem_address(header)) + SOUND_AT_RATE, sizeof rate);
  EXPECT_DOUBLE_EQ(rate, 22050.0);
  pmem_free(header);
  chunk_free_list(loaded);
}

TEST_F(ConvertTest, Pass14StoresTriggerListsAndACancelRecordsNothing) {
  const NodeId icon = node_create(1, NODE_CALC, "Calc", 0);
  int32_t defined = 0;
  ASSERT_NE(var_define_variable(0, &defined, 1, "Score"), 0);
  MemHandle block = 0;
  int32_t size = 0, position = 0, length = 0;
  ASSERT_EQ(ev_scan_compile(icon, "Score + 1", &block, &size, 0, 0, 0, &position, &length), 0);
  // Tags 1000 and 2999 sit just outside the converted range, 1001 and 2998 inside it. A trigger
  // list goes under the expression's tag plus 2000, so 1001 gives 3001 and 2998 gives 4998, while
  // 3000 and 4999 stay absent.
  for (uint16_t tag : {1000, 1001, 2998, 2999}) {
    ASSERT_EQ(ndgroup_set_prop_hand(icon, tag, block, static_cast<uint32_t>(size)), 0);
  }
  MemHandle expected = 0;
  uint32_t expected_length = 0;
  // The wanted bytes come from calling the list builder directly, and are copied to a string
  // before the blocks are freed.
  ASSERT_EQ(extrig_build_trigger_list(icon, block, &expected, &expected_length), 0);
  ASSERT_GT(expected_length, 0u);
  const std::string want(static_cast<const char*>(pmem_address(expected)), expected_length);
  pmem_free(expected);
  pmem_free(block);
  auto value = [icon](uint16_t tag) {
    uint16_t n = 0;
    const uint8_t* p = ndgroup_find_prop(icon, tag, &n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string("absent");
  };

  ndworld_set_version(1, 13);
  // The cancelled run comes first, while no trigger list has been stored, so an absent 3001 shows
  // that it wrote none there.
  cancel_soon();
  UpgradePass14 cancelled(1);
  EXPECT_EQ(convert_run_pass(cancelled), ERR_USER_CANCELLED);
  EXPECT_EQ(ndworld_get_version(1), 13);
  EXPECT_EQ(value(3001), "absent");

  UpgradePass14 pass(1);
  EXPECT_EQ(convert_run_pass(pass), 0);
  EXPECT_EQ(ndworld_get_version(1), 14);
  EXPECT_EQ(value(3001), want);
  EXPECT_EQ(value(4998), want);
  EXPECT_EQ(value(3000), "absent");
  EXPECT_EQ(value(4999), "absent");
}

TEST_F(ConvertTest, Pass15ChecksEachKindOfTable) {
  // The rows sit on both sides of each rule. A name may take 41 bytes with its zero but not 42,
  // and may hold no zero before the last byte; a text has to end in a zero but may be 301 bytes
  // long; the third kind takes a limited set of letters, or none at all, as the value of a lone
  // zero shows.
  const struct {
    const char* name;
    int32_t slot;
    std::vector<std::string> values;
    bool dropped;
  } cases[] = {
      {"name of 41 bytes", 13, {std::string(40, 'n') + '\0'}, false},
      {"name of 42 bytes", 13, {std::string(41, 'n') + '\0'}, true},
      {"name with a zero inside", 13, {std::string("ab\0cd\0", 6)}, true},
      {"text", 14, {std::string(300, 't') + '\0', std::string("x\0", 2)}, false},
      {"text without its zero", 14, {"abc"}, true},
      {"accepted letters", 15, {std::string("ABWUFDSCILPVVVV\0", 16), std::string("\0", 1)}, false},
      {"a letter outside", 15, {std::string("ABE\0", 4)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ndworld_set_version(1, 14);
    // Tables of earlier rows are unhooked so that the outcome depends on this row's table alone.
    for (int32_t slot : {13, 14, 15}) ndworld_set_slot(1, slot, 0);
    table(c.slot, c.values);
    uint16_t number = ndworld_get_slot(1, c.slot);
    UpgradePass15 pass(1);
    EXPECT_EQ(convert_run_pass(pass), 0);
    EXPECT_EQ(ndworld_get_slot(1, c.slot), c.dropped ? 0 : number);
    // The version moves only when a table was dropped; a pass that finds nothing wrong returns 0
    // and leaves 14.
    EXPECT_EQ(ndworld_get_version(1), c.dropped ? 15 : 14);
  }
}

TEST_F(ConvertTest, Pass15StructureChecks) {
  // An empty table and one whose list runs past its record are dropped.
  ndworld_set_version(1, 14);
  uint16_t number = record_find_free_number(ndworld_key(1, 200));
  ASSERT_EQ(rmtest::put(ndworld_key(1, number), std::string("\0\0", 2)), 0);
  ndworld_set_slot(1, 14, number);
  // Looked up only after the first record is stored, else the same number could come back twice.
  uint16_t cut = record_find_free_number(ndworld_key(1, 200));
  // The literal is split because a hex escape takes in all the hex digits that follow it, so \x00
  // straight before abc would swallow those letters.
  ASSERT_EQ(rmtest::put(ndworld_key(1, cut), std::string("\x01\x00\x10\x00" "abc", 7)), 0);
  ndworld_set_slot(1, 15, cut);
  ndworld_set_slot(1, 13, 999);  // no such record: not checked
  UpgradePass15 pass(1);
  EXPECT_EQ(convert_run_pass(pass), 0);
  EXPECT_EQ(ndworld_get_slot(1, 14), 0);
  EXPECT_EQ(ndworld_get_slot(1, 15), 0);
  EXPECT_EQ(ndworld_get_slot(1, 13), 999);
}

TEST_F(ConvertTest, CancellingPass15ChangesNothing) {
  ndworld_set_version(1, 14);
  table(15, {std::string("?\0", 2)});
  uint16_t number = ndworld_get_slot(1, 15);
  // Taken before the cancelled pass, so the 5000 ms checked at the end span both runs.
  uint32_t start = pclock_tick_ms();
  cancel_soon();
  UpgradePass15 pass(1);
  EXPECT_EQ(convert_run_pass(pass), ERR_USER_CANCELLED);
  EXPECT_EQ(ndworld_get_slot(1, 15), number);
  EXPECT_EQ(ndworld_get_version(1), 14);
  EXPECT_FALSE(ndworld_is_dirty(1));
  // Without a cancel the pass waits five seconds (of the frozen clock).
  UpgradePass15 again(1);
  EXPECT_EQ(convert_run_pass(again), 0);
  EXPECT_GE(pclock_tick_ms() - start, 5000u);
}

TEST_F(ConvertTest, Pass10RenamesDuplicateLinkNames) {
  ndworld_set_version(1, 9);
  std::vector<NodeId> nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back(node_create(1, NODE_DISPLAY, "", 0));
  ASSERT_EQ(ndlib_set_link_name(nodes[0], "Intro"), 1);
  ASSERT_EQ(ndlib_set_link_name(nodes[2], "Other"), 1);
  UpgradePass10 unneeded(1);
  EXPECT_FALSE(unneeded.applies());
  // Give nodes 1 and 3 the very offset of node 0's name.
  auto* table = static_cast<uint8_t*>(pmem_address(ndworld_get_open(1)->links));
  for (NodeId n : {nodes[1], nodes[3]}) std::memcpy(table + 4 * (n & 0xFFFF), table + 4 * (nodes[0] & 0xFFFF), 4);
  // Set after the copy, which also wrote this byte. Renaming has to leave it alone, as the check
  // for 0x05 below shows.
  table[4 * (nodes[3] & 0xFFFF)] = 0x05;  // flags of the icon model

  UpgradePass10 pass(1);
  EXPECT_EQ(convert_run_pass(pass), 0);
  auto name = [](NodeId n) {
    char buffer[32];
    ndlib_get_link_name(n, buffer, sizeof buffer);
    return std::string(buffer);
  };
  EXPECT_EQ(name(nodes[0]), "Intro");
  EXPECT_EQ(name(nodes[1]), "Intro2");
  EXPECT_EQ(name(nodes[2]), "Other");
  EXPECT_EQ(name(nodes[3]), "Intro3");
  EXPECT_EQ(table[4 * (nodes[3] & 0xFFFF)], 0x05);
  EXPECT_EQ(ndworld_get_version(1), 10);
  EXPECT_TRUE(ndworld_is_dirty(1));

  // Cancelled at once: nothing renamed, version kept.
  ndworld_set_version(1, 9);
  // Node 1 shares node 0's name again, so the pass has work to do and the unchanged name shows
  // that the cancel came first.
  std::memcpy(table + 4 * (nodes[1] & 0xFFFF), table + 4 * (nodes[0] & 0xFFFF), 4);
  cancel_soon();
  UpgradePass10 cancelled(1);
  EXPECT_EQ(convert_run_pass(cancelled), ERR_USER_CANCELLED);
  EXPECT_EQ(name(nodes[1]), "Intro");
  EXPECT_EQ(ndworld_get_version(1), 9);
}

TEST_F(ConvertTest, Pass11ExpandsAShortRoot) {
  NodeId root = ndworld_node(1, NODE_ROOT);
  // After the pass, properties 71 and 72 read as length 0, while 73 stands for the ones that must
  // survive with their bytes.
  ASSERT_EQ(ndgroup_set_prop(root, 71, "\x01", 1), 0);
  ASSERT_EQ(ndgroup_set_prop(root, 72, "\x01\x00", 2), 0);
  ASSERT_EQ(ndgroup_set_prop(root, 73, "keep", 4), 0);
  // Store the root at the old, 10-byte size.
  uint8_t image[NODE_MAX_RECORD];
  std::memcpy(image, node_get_record(root), sizeof image);
  ASSERT_EQ(ve_replace_short(ndworld_get_chunk(1, 0, false), 1, image, 10), 1);
  ndworld_set_version(1, 10);
  ASSERT_EQ(save_and_close(1), 0);

  // Before version 11 the short root is accepted and reads at full size.
  ASSERT_EQ(open_store_only(1, "old.kvp"), 0);
  ASSERT_EQ(ndworld_open(1, 0), 0);
  int32_t stored = 0;
  const uint8_t* record = node_load_record(root, &stored);
  EXPECT_EQ(stored, 10);
  EXPECT_EQ(node_get_type(root), NODE_MAP);
  // Byte 29 is the last of the full 30-byte record; it lies past the 10 stored bytes and so reads
  // as zero.
  EXPECT_EQ(record[29], 0);
  UpgradePass11 pass(1);
  ASSERT_TRUE(pass.applies());
  EXPECT_EQ(convert_run_pass(pass), 0);
  node_load_record(root, &stored);
  EXPECT_EQ(stored, 30);
  EXPECT_EQ(node_get_record(root)[10 + 10], 0xC0);  // 0x20A0780 and 0x20A0640
  uint32_t size = 0;
  const uint8_t* list = ndgroup_get_plist_ptr(root, &size);
  EXPECT_EQ(mgroup_value_length(list, size, 71), 0);
  EXPECT_EQ(mgroup_value_length(list, size, 72), 0);
  EXPECT_EQ(mgroup_value_length(list, size, 73), 4);
  EXPECT_EQ(ndworld_get_version(1), 11);
  EXPECT_FALSE(UpgradePass11(1).applies());
  ndworld_close(1);
}

TEST_F(ConvertTest, AShortRootFromVersion11OnIsDamage) {
  NodeId root = ndworld_node(1, NODE_ROOT);
  uint8_t image[NODE_MAX_RECORD];
  std::memcpy(image, node_get_record(root), sizeof image);
  // The same cut to 10 bytes as in the test above, but this world keeps the version it was created
  // with, 15, where a short root is refused on opening instead of being filled up.
  ASSERT_EQ(ve_replace_short(ndworld_get_chunk(1, 0, false), 1, image, 10), 1);
  ASSERT_EQ(save_and_close(1), 0);
  EXPECT_EQ(open(1, "old.kvp"), ERR_FILE_DAMAGED);
}

}  // namespace
