// Building trigger lists from compiled expressions: which ids give which
// entries (user variables, temporaries, system-variable rows with their id
// rules, settable system variables, trigger functions), entries that add
// nothing skipped, the smallest interval and the mask, the 99-entry cap,
// running out of memory and damaged blocks. The compiled blocks are put
// together by hand, instruction by instruction, with a token copy that
// names the same ids.
#include "engine/extrig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ndworld.h"
#include "platform/pmem.h"
#include "script/ev_sfunc.h"
#include "script/var.h"

namespace {

using ExtrigBuildBytes = std::vector<uint8_t>;

// Appends the low byte first, the order in which build() puts the two bytes of an entry's kind
// together again.
void put16(ExtrigBuildBytes* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites two bytes in place, so at + 1 must already lie inside the vector: the index is
// unchecked. bytes() uses it to fill the header last, and the damage test to spoil single fields.
void put16_at(ExtrigBuildBytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more never lands in
// the sign bit of an int.
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A tiny assembler of compiled blocks: operands from byte 6, instructions
// after them ending in opcode 0, then the token copy ending in 0.
class ExprAsm {
 public:
  // Opcode 8 (read), 9 (reference) or 10 (assign) of a variable.
  ExprAsm& variable(int16_t id, int16_t icon = 0, uint16_t opcode = 8) {
    // Taken before the pushes, since the instruction must point at the start of its own operand.
    // The first variable of an expression gets 6, the next one 10.
    const uint16_t at = operand_offset();
    // A variable's operand is four bytes, the icon index first and then the id. Negative ids and
    // indexes above 0x7FFF keep their bit pattern through the casts.
    put16(&operands_, static_cast<uint16_t>(icon));
    put16(&operands_, static_cast<uint16_t>(id));
    instructions_.emplace_back(opcode, at);
    // The token copy carries the same icon and id between two 22 bytes, so a builder that also
    // searched the tokens would meet each variable twice.
    tokens_.push_back(22);
    put16(&tokens_, static_cast<uint16_t>(icon));
    put16(&tokens_, static_cast<uint16_t>(id));
    tokens_.push_back(22);
    return *this;
  }
  ExprAsm& call(FunctionId id) {
    const uint16_t at = operand_offset();
    // A call's operand starts with the argument count and ends with the function id, so here too
    // the id sits two bytes into the operand.
    put16(&operands_, 0);  // no arguments
    put16(&operands_, static_cast<uint16_t>(id));
    instructions_.emplace_back(14, at);
    tokens_.push_back(33);
    put16(&tokens_, static_cast<uint16_t>(id));
    tokens_.push_back(33);
    tokens_.push_back(1);
    tokens_.push_back(2);
    return *this;
  }
  ExprAsm& integer(int32_t value) {
    const uint16_t at = operand_offset();
    // The value is stored low byte first, so 7 becomes 7, 0, 0, 0.
    for (int i = 0; i < 4; ++i) operands_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    instructions_.emplace_back(7, at);
    // Unlike the operand, the token copy holds the number as decimal text between two 17 bytes.
    const std::string digits = std::to_string(value);
    tokens_.push_back(17);
    tokens_.insert(tokens_.end(), digits.begin(), digits.end());
    tokens_.push_back(17);
    return *this;
  }

  // Lays the collected parts out as one block and changes none of them, so the same expression can
  // be assembled again, as the out-of-memory loop does on each round.
  ExtrigBuildBytes bytes() const {
    // Six zero bytes hold the place of the header, whose three fields are known only once
    // everything after them has been laid out.
    ExtrigBuildBytes b(6);
    b.insert(b.end(), operands_.begin(), operands_.end());
    while (b.size() % 4 != 0) b.push_back(0);
    // The start of the instructions is stored in units of four bytes, which is why the operands
    // are padded first. One variable ends at byte 10, is padded to 12 and gives n = 3.
    const auto n = static_cast<uint16_t>(b.size() / 4);
    for (const auto& [opcode, operand] : instructions_) {
      put16(&b, opcode);
      put16(&b, operand);
    }
    // The end instruction takes four bytes like the others: opcode 0 and an unused operand word.
    put16(&b, 0);
    put16(&b, 0);
    const auto token_offset = static_cast<uint16_t>(b.size());
    b.insert(b.end(), tokens_.begin(), tokens_.end());
    b.push_back(0);
    // Header fields in order: total size, instruction start in units of four, token offset in
    // bytes. For variable(5) alone they are 27, 3 and 20.
    put16_at(&b, 0, static_cast<uint16_t>(b.size()));
    put16_at(&b, 2, n);
    put16_at(&b, 4, token_offset);
    return b;
  }

 private:
  // Counted from the start of the block, not of the operand area, hence the 6 bytes of header.
  uint16_t operand_offset() const { return static_cast<uint16_t>(6 + operands_.size()); }

  ExtrigBuildBytes operands_;
  std::vector<std::pair<uint16_t, uint16_t>> instructions_;
  ExtrigBuildBytes tokens_;
};

// Copies the bytes into a new block that the caller must free. It allocates, so a test that makes
// allocations fail has to call it before arming the failure.
MemHandle to_block(const ExtrigBuildBytes& bytes) {
  MemHandle h = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  PmemLock lock(h);
  std::copy(bytes.begin(), bytes.end(), lock.data());
  return h;
}

// One list entry in decoded form. The defaulted comparison lets whole vectors be checked at once,
// order included.
struct ExtrigBuildEntry {
  int16_t kind;
  int32_t id;
  bool operator==(const ExtrigBuildEntry&) const = default;
};
// Lets a failed comparison print kind and id instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const ExtrigBuildEntry& e) { return os << "{" << e.kind << ", " << e.id << "}"; }

// A decoded list. The defaults are also what a test sees when no block came back, so an expression
// without dependencies compares as no entries, interval 0 and mask 0.
struct List {
  uint32_t first = 0;
  int32_t interval = 0;
  uint32_t mask = 0;
  std::vector<ExtrigBuildEntry> entries;
};

// The owner lives in world 3, so an expected id shows that a bare 16-bit icon index was completed
// with the owner's world.
constexpr NodeId kOwner = ndworld_node(3, 0x0107);
// The index is unsigned so that 0x8001 reaches the node id without sign extension.
constexpr int32_t owner_world_icon(uint16_t index) { return static_cast<int32_t>(ndworld_node(3, index)); }
// The mask has one bit for each kind, so k must stay within 0 to 31.
constexpr uint32_t bit(int k) { return 1u << k; }

// Builds the list of the block for kOwner and reads it back; checks the
// block's size against the length and that nothing leaks.
class ExtrigBuildTest : public ::testing::Test {
 protected:
  // Switches the forced allocation failure off even when an assertion left a test early, so it
  // cannot spill over into the next test.
  void TearDown() override { pmem_fail_after(-1); }

  // The result code; *list is filled when a block came back.
  ErrorCode build(const ExtrigBuildBytes& compiled, List* list, bool* has_block) {
    // Counted before the compiled block is made and compared after both blocks are freed, so
    // anything the build kept for itself shows up as a difference.
    const size_t live = pmem_live_blocks();
    MemHandle block = to_block(compiled);
    // Both outputs start with junk, so the checks below prove that the build sets them to 0 itself
    // when it gives no list.
    MemHandle out = 0xDEAD;
    uint32_t length = 0xDEAD;
    const ErrorCode rc = extrig_build_trigger_list(kOwner, block, &out, &length);
    // The compiled block is freed before the list is read, so the list has to stand on its own.
    pmem_free(block);
    *has_block = out != 0;
    *list = List{};
    if (out) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(pmem_size(out), length);
      // A returned block holds at least one entry; an expression that yields none gives handle 0
      // and length 0 instead.
      EXPECT_GE(length, EXTRIG_HEADER_SIZE + EXTRIG_ENTRY_SIZE);
      EXPECT_EQ((length - EXTRIG_HEADER_SIZE) % EXTRIG_ENTRY_SIZE, 0u);
      PmemLock lock(out);
      const uint8_t* p = lock.data();
      list->first = get32(p);
      list->interval = static_cast<int32_t>(get32(p + 4));
      list->mask = get32(p + 8);
      // The bound asks for a whole entry, so a wrong length, already reported above, does not make
      // the loop read past the block.
      for (uint32_t at = EXTRIG_HEADER_SIZE; at + EXTRIG_ENTRY_SIZE <= length; at += EXTRIG_ENTRY_SIZE) {
        // An entry is packed: the kind in two bytes, the id in the four bytes right after it,
        // without alignment.
        list->entries.push_back({static_cast<int16_t>(p[at] | p[at + 1] << 8), static_cast<int32_t>(get32(p + at + 2))});
      }
    } else {
      EXPECT_EQ(length, 0u);
    }
    if (out) pmem_free(out);
    EXPECT_EQ(pmem_live_blocks(), live) << "the build leaks no block";
    return rc;
  }

  // The list of a block that must build; empty when it gave no block.
  List build_ok(const ExprAsm& expr) {
    // A failed build also leaves this list empty, so the check of the result code is what tells an
    // error from an expression without dependencies.
    List list;
    bool has_block = false;
    EXPECT_EQ(build(expr.bytes(), &list, &has_block), 0);
    return list;
  }
};

// A settable system variable adds an entry of kind 1 with its own id after the entry of its event,
// if it has one: EntryText gives {13, 0} and then {1, 8201}.
TEST_F(ExtrigBuildTest, EachIdGivesTheEntriesOfItsRule) {
  const FunctionId icon_log_title = ev_sfunc_lookup_name("IconLogTitle");
  // The table below uses the number itself, so the test stops here if the name no longer leads to
  // it.
  ASSERT_EQ(icon_log_title, 31115);
  struct Case {
    const char* name;
    ExprAsm expr;
    std::vector<ExtrigBuildEntry> entries;
    int32_t interval;
  } cases[] = {
      {"literal only", ExprAsm().integer(7), {}, 0},
      {"user variable", ExprAsm().variable(5), {{1, 5}}, 0},
      {"user variable assigned", ExprAsm().integer(1).variable(8192, 0, 10), {{1, 8192}}, 0},
      {"variable reference argument", ExprAsm().variable(12, 0, 9), {{1, 12}}, 0},
      {"temporary", ExprAsm().variable(0x3001), {{1, 0x3001}}, 0},
      {"system variable without trigger: WindowLeft", ExprAsm().variable(8209), {}, 0},
      {"fixed id: RepCount", ExprAsm().variable(8194), {{14, 0}}, 0},
      {"fixed key id: ControlDown", ExprAsm().variable(8314), {{8, 0x10011}}, 0},
      {"interval: SystemSeconds", ExprAsm().variable(8248), {{3, 500}}, 500},
      {"referenced icon, none, interaction kind: NumEntry", ExprAsm().variable(8193), {{13, 0}}, 0},
      {"referenced icon named: NumEntry@", ExprAsm().variable(8193, 0x0105), {{13, owner_world_icon(0x0105)}}, 0},
      {"referenced icon, none, any-icon kind: DisplayX", ExprAsm().variable(8278), {{5, static_cast<int32_t>(kOwner)}}, 0},
      {"referenced icon named: DisplayX@", ExprAsm().variable(8278, 0x0203), {{5, owner_world_icon(0x0203)}}, 0},
      {"icon index above 0x7FFF: DisplayX@", ExprAsm().variable(8278, static_cast<int16_t>(0x8001)),
       {{5, owner_world_icon(0x8001)}}, 0},
      {"referenced icon, response kind: MatchedEver", ExprAsm().variable(8215), {{2, 0}}, 0},
      {"fixed id with @ stays fixed: TimeRemaining@", ExprAsm().variable(8267, 0x0105), {{3, 1000}}, 1000},
      {"own variable row: SoundPlaying", ExprAsm().variable(8321), {{1, 8321}}, 0},
      {"settable, no trigger: Precision", ExprAsm().variable(8196), {{1, 8196}}, 0},
      {"settable with a trigger: EntryText", ExprAsm().variable(8201), {{13, 0}, {1, 8201}}, 0},
      {"settable, the row is its own entry: TimeOutLimit", ExprAsm().variable(8329), {{1, 8329}}, 0},
      {"settable score: TotalCorrect", ExprAsm().variable(8221), {{12, 0}, {1, 8221}}, 0},
      {"ids of no variable", ExprAsm().variable(0).variable(-5).variable(8392).variable(0x3000).variable(0x4000), {}, 0},
      {"trigger function", ExprAsm().call(icon_log_title), {{17, 31115}}, 0},
      {"every trigger function",
       ExprAsm().call(31115).call(31133).call(31140).call(31141).call(31143).call(31144).call(31164).call(31166).call(
           31167),
       {{17, 31115}, {17, 31133}, {17, 31140}, {17, 31141}, {17, 31143}, {17, 31144}, {17, 31164}, {17, 31166},
        {17, 31167}},
       0},
      {"other functions", ExprAsm().call(31050).call(31000).call(31195).call(5), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list = build_ok(c.expr);
    EXPECT_EQ(list.entries, c.entries);
    // The expected mask is derived from the expected entries, so a row states only the interval.
    // Entries {13, 0} and {1, 8201} give 0x2002.
    uint32_t mask = 0;
    for (const ExtrigBuildEntry& e : c.entries) mask |= bit(e.kind);
    EXPECT_EQ(list.first, 0u);
    EXPECT_EQ(list.mask, mask);
    EXPECT_EQ(list.interval, c.interval);
  }
}

TEST_F(ExtrigBuildTest, EntriesThatAddNothingAreSkipped) {
  struct Case {
    const char* name;
    ExprAsm expr;
    std::vector<ExtrigBuildEntry> entries;
  } cases[] = {
      // Every id is also met again in the token copy.
      {"same variable read, assigned and passed", ExprAsm().variable(5).variable(5, 0, 10).variable(5, 0, 9).variable(6),
       {{1, 5}, {1, 6}}},
      {"same event class from many variables", ExprAsm().variable(8204).variable(8205).variable(8194).variable(8206),
       {{12, 0}, {14, 0}}},
      {"an entry for any icon covers a later named icon", ExprAsm().variable(8193).variable(8193, 0x0105),
       {{13, 0}}},
      // An entry for one icon does not cover any icon: the later entry for
      // any icon is kept so that every interaction's entry still fires.
      {"a named icon does not cover a later any icon", ExprAsm().variable(8193, 0x0105).variable(8202),
       {{13, owner_world_icon(0x0105)}, {13, 0}}},
      {"two named icons", ExprAsm().variable(8278, 0x0105).variable(8279, 0x0106).variable(8370, 0x0105),
       {{5, owner_world_icon(0x0105)}, {5, owner_world_icon(0x0106)}}},
      // A Ctrl event also matches a Command entry, not the other way round.
      {"Command covers Ctrl", ExprAsm().variable(8274).variable(8314), {{8, 0x1005F}}},
      {"Ctrl does not cover Command", ExprAsm().variable(8314).variable(8274), {{8, 0x10011}, {8, 0x1005F}}},
      {"the user's own entry of a settable system variable", ExprAsm().variable(8201).variable(8201, 0, 10),
       {{13, 0}, {1, 8201}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Order counts here: an entry is left out when an earlier one already covers it, and an entry
    // already in the list is not taken out for a wider one that follows.
    EXPECT_EQ(build_ok(c.expr).entries, c.entries);
  }
}

TEST_F(ExtrigBuildTest, TheSmallestIntervalAndEveryKindAreInTheHeader) {
  // TotalTime 60000, Sec 1000, SystemSeconds 500, TotalHours 5000, a user
  // variable, Key (kind 9) and CallStackText (kind 19).
  List list = build_ok(
      ExprAsm().variable(8244).variable(8294).variable(8248).variable(8245).variable(40).variable(8258).variable(8364));
  // All four intervals stay as separate entries; only the header reduces them to one value.
  EXPECT_EQ(list.entries,
            (std::vector<ExtrigBuildEntry>{{3, 60000}, {3, 1000}, {3, 500}, {3, 5000}, {1, 40}, {9, 0}, {19, 0}}));
  // The smallest value comes third of the four, so taking the first or the last interval would
  // fail here.
  EXPECT_EQ(list.interval, 500);
  EXPECT_EQ(list.mask, bit(1) | bit(3) | bit(9) | bit(19));
}

TEST_F(ExtrigBuildTest, AFullListKeepsTheFirst99) {
  ExprAsm expr;
  for (int16_t id = 1; id <= 120; ++id) expr.variable(id);
  expr.variable(8248).call(31115);  // would add an interval and kind 17
  List list = build_ok(expr);
  // Stops the test on a wrong count, because the loop below indexes up to entry 98.
  ASSERT_EQ(list.entries.size(), EXTRIG_MAX_ENTRIES);
  for (int16_t id = 1; id <= 99; ++id) EXPECT_EQ(list.entries[static_cast<size_t>(id - 1)], (ExtrigBuildEntry{1, id}));
  EXPECT_EQ(list.interval, 0) << "entries not added change nothing";
  EXPECT_EQ(list.mask, bit(1));

  ExprAsm exact;
  // With 98 variables the interval takes the last free place and user variable 500 is the one
  // dropped. The kind tells them apart, since {3, 500} and {1, 500} share the id.
  for (int16_t id = 1; id <= 98; ++id) exact.variable(id);
  exact.variable(8248).variable(500);
  list = build_ok(exact);
  ASSERT_EQ(list.entries.size(), 99u);
  EXPECT_EQ(list.entries.back(), (ExtrigBuildEntry{3, 500})) << "the 99th entry still fits";
  EXPECT_EQ(list.interval, 500);
}

TEST_F(ExtrigBuildTest, OutOfMemoryGivesNoListAndLeaksNothing) {
  ExprAsm expr;
  expr.variable(5).variable(8248);
  int failures = 0;
  bool succeeded = false;
  // Each round lets one more allocation succeed than the round before and the loop ends at the
  // first success, so every allocation of the build gets its turn to fail.
  for (int n = 0; n < 8 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    const ExtrigBuildBytes bytes = expr.bytes();
    const size_t live = pmem_live_blocks();
    MemHandle block = to_block(bytes);
    pmem_fail_after(n);
    MemHandle out = 0xDEAD;
    uint32_t length = 0xDEAD;
    const ErrorCode rc = extrig_build_trigger_list(kOwner, block, &out, &length);
    // Switched off right after the call, so that the checks and the next round's block can
    // allocate again.
    pmem_fail_after(-1);
    if (rc == ERR_OUT_OF_MEMORY) {
      ++failures;
      EXPECT_EQ(out, 0u);
      EXPECT_EQ(length, 0u);
    } else {
      ASSERT_EQ(rc, 0);
      // The 12-byte header and two 6-byte entries, {1, 5} and {3, 500}.
      EXPECT_EQ(length, 12u + 2 * 6);
      succeeded = true;
      pmem_free(out);
    }
    pmem_free(block);
    EXPECT_EQ(pmem_live_blocks(), live);
  }
  EXPECT_GE(failures, 1);
  // Also shows that the loop ended by a success and not by reaching its limit of 8 rounds.
  EXPECT_TRUE(succeeded);

  // Without dependencies the work block is still needed first.
  MemHandle block = to_block(ExprAsm().integer(1).bytes());
  // The very first allocation fails, so even an expression that would give no list reports the
  // error instead of success.
  pmem_fail_after(0);
  MemHandle out = 0;
  uint32_t length = 0;
  EXPECT_EQ(extrig_build_trigger_list(kOwner, block, &out, &length), ERR_OUT_OF_MEMORY);
  pmem_fail_after(-1);
  pmem_free(block);
}

TEST_F(ExtrigBuildTest, DamagedBlocksGiveNoList) {
  const ExtrigBuildBytes good = ExprAsm().variable(5).variable(8248).bytes();
  // Layout of good: header 6, operands 6..13, padding to 16 (N = 4),
  // instructions at 16, 20 and the end at 24, token copy from 28.
  struct Case {
    const char* name;
    ExtrigBuildBytes bytes;
  } cases[] = {
      {"operand past the operand area", good},
      {"total size beyond the block", good},
      {"no final 0 in the token copy", ExtrigBuildBytes(good.begin(), good.end() - 1)},
      {"no end instruction", good},
      {"too short for a header", ExtrigBuildBytes(good.begin(), good.begin() + 4)},
  };
  // Bytes 16 and 17 hold the first opcode, so 18 is its operand offset, now pointing far behind
  // the operands.
  put16_at(&cases[0].bytes, 18, 0x7000);
  put16_at(&cases[1].bytes, 0, static_cast<uint16_t>(good.size() + 40));
  // The stated size shrinks with the cut block, from 41 to 40, so the missing 0 is the one thing
  // wrong.
  put16_at(&cases[2].bytes, 0, static_cast<uint16_t>(good.size() - 1));
  put16_at(&cases[3].bytes, 24, 20);  // the end becomes a pop: nothing ends the instructions
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list;
    // Starts as true so that the check below depends on build() having cleared it.
    bool has_block = true;
    EXPECT_EQ(build(c.bytes, &list, &has_block), ERR_FILE_DAMAGED);
    EXPECT_FALSE(has_block);
  }

  MemHandle out = 0xDEAD;
  uint32_t length = 0xDEAD;
  // Handle 0 counts as success, unlike a block too short for its header, and both outputs are
  // still overwritten with 0.
  EXPECT_EQ(extrig_build_trigger_list(kOwner, 0, &out, &length), 0) << "no expression, no dependencies";
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(length, 0u);
}

}  // namespace
