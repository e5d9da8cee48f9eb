// The display-list interpreter: visiting order, stop codes, elements
// stepped over, the state callbacks, and the checks that stop a walk over a
// damaged list instead of reading past it.
#include "graphics/pigexec.h"

#include <gtest/gtest.h>

#include "graphics/pigfind.h"
#include "pigtest_util.h"
#include "platform/pgdi.h"

namespace {

using pigtest::Bytes;
using pigtest::with32;
using pigtest::Writer;

// The walk with the opcodes it visited.
struct Visit {
  PigWalk walk;
  std::vector<int>* seen;
  int32_t stop_at;  // opcode whose callback answers PIG_HIT, or -1
};

int32_t record_visit(PigStream* s) {
  auto* v = reinterpret_cast<Visit*>(s);
  int op = pigfmt_get16(s->element);
  v->seen->push_back(op);
  return op == v->stop_at ? PIG_HIT : PIG_OK;
}

struct Walked {
  int32_t result;
  std::vector<int> seen;
  int32_t index;
  int32_t offset;
};

Walked walk_all(const Bytes& list, int32_t stop_at = -1, int32_t largest = PIG_MAX_OPCODE) {
  pigtest::List h(list);
  Walked out{};
  Visit v{};
  v.seen = &out.seen;
  v.stop_at = stop_at;
  EXPECT_EQ(pigfind_open_walk(&v.walk, h, 0), PIG_OK);
  for (PigCallback& entry : v.walk.table.entries) entry = record_visit;
  out.result = pigexec_execute(&v.walk.stream, &v.walk.table, largest);
  out.index = v.walk.stream.index;
  out.offset = v.walk.stream.offset;
  pigfind_close_walk(&v.walk);
  return out;
}

// Appends an element and fixes the header's count and size.
void add(Bytes* list, const Bytes& element) {
  list->insert(list->end(), element.begin(), element.end());
  pigfmt_put32(list->data() + PIGHDR_COUNT, pigfmt_get32(list->data() + PIGHDR_COUNT) + 1);
  pigfmt_put32(list->data() + PIGHDR_SIZE, static_cast<int32_t>(list->size()));
}

Bytes header_only() {
  Writer w;
  return w.close();
}

TEST(PigExec, AHeaderOnlyListVisitsEntryZeroOnce) {
  Walked w = walk_all(header_only());
  EXPECT_EQ(w.result, PIG_OK);
  EXPECT_EQ(w.seen, std::vector<int>{0});
}

TEST(PigExec, AStopCodeLeavesIndexAndOffsetAtThatElement) {
  Writer w;
  pigapi_write_rect(w, Rect{0, 0, 1, 1});
  pigapi_write_oval(w, Rect{0, 0, 1, 1});
  pigapi_write_rect(w, Rect{0, 0, 1, 1});
  Walked walked = walk_all(w.close(), 125);
  EXPECT_EQ(walked.result, PIG_HIT);
  EXPECT_EQ(walked.seen, (std::vector<int>{0, 113, 125}));
  EXPECT_EQ(walked.index, 2);
  EXPECT_EQ(walked.offset, 42 + 10);
}

TEST(PigExec, UnknownAndHigherOpcodesAreSteppedOverByTheirLength) {
  Bytes list = header_only();
  add(&list, {200, 0, 9, 0, 0, 0, 1, 2, 3});      // above the largest opcode
  add(&list, {50, 0, 8, 0, 0, 0, 4, 5});          // unknown, variable by the rule
  add(&list, {8, 0, 6, 0, 0, 0});                 // entry 0: variable with no fixed part
  add(&list, {113, 0, 1, 0, 2, 0, 3, 0, 4, 0});
  Walked walked = walk_all(list);
  EXPECT_EQ(walked.result, PIG_OK);
  EXPECT_EQ(walked.seen, (std::vector<int>{0, 50, 8, 113})) << "200 never reaches its callback";
  // A lower largest opcode steps over everything above it too.
  EXPECT_EQ(walk_all(list, -1, 40).seen, (std::vector<int>{0, 8}));
}

TEST(PigExec, StateCallbacksFollowTheWrittenState) {
  Writer w;
  const uint8_t grey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  pigapi_set_mode(w, 2);
  pigapi_set_shape_flags(w, 8);
  pigapi_line_kind_on(w);
  pigapi_set_arrowheads(w, 3);
  pigapi_fill_off(w);
  pigapi_set_fill_color(w, 0x123456);
  pigapi_set_fill_back_color(w, 0x654321);
  pigapi_set_fill_pattern(w, grey);
  pigapi_line_off(w);
  pigapi_set_pen_size(w, 5, 6);
  pigapi_set_line_color(w, 0x0000FF);
  pigapi_set_line_back_color(w, 0x00FF00);
  pigapi_set_line_pattern(w, grey);
  pigapi_write_rect(w, Rect{0, 0, 1, 1});
  GraphicStyle written = w.current.style;
  pigtest::List list(w.close());
  PigWalk walk;
  ASSERT_EQ(pigfind_open_walk(&walk, list, 0), PIG_OK);
  pigexec_install_state_callbacks(&walk.table);
  EXPECT_EQ(pigfind_run_walk(&walk), PIG_OK);
  pigfind_close_walk(&walk);
  EXPECT_EQ(std::memcmp(&walk.pending.style, &written, sizeof written), 0);
  EXPECT_EQ(walk.pending.style.pen_height, 6);
}

// A list with colour tables (86) and a map (84).
Bytes with_tables(const std::vector<int32_t>& counts) {
  Bytes list = header_only();
  for (int32_t count : counts) {
    Bytes e(10 + 4 * static_cast<size_t>(std::max(count, 0)));
    pigfmt_put16(e.data(), 86);
    pigfmt_put32(e.data() + 2, static_cast<int32_t>(e.size()));
    pigfmt_put32(e.data() + 6, count);
    add(&list, e);
  }
  return list;
}

int32_t walk_states(const Bytes& bytes, PigDrawState* out) {
  pigtest::List list(bytes);
  PigWalk walk;
  EXPECT_EQ(pigfind_open_walk(&walk, list, 0), PIG_OK);
  pigexec_install_state_callbacks(&walk.table);
  int32_t result = pigfind_run_walk(&walk);
  pigfind_close_walk(&walk);
  *out = walk.pending;
  return result;
}

TEST(PigExec, ASecondColourTableReusesTheBlockAndOversizedTablesAreRefused) {
  PigDrawState state{};
  Bytes two = with_tables({4, 256});
  const size_t live = pmem_live_blocks();
  ASSERT_EQ(walk_states(two, &state), PIG_OK);
  EXPECT_EQ(pmem_live_blocks(), live + 1) << "one table block serves both tables";
  ASSERT_TRUE(state.color_table);
  EXPECT_EQ(pmem_size(state.color_table), 40u + 4 * 256);
  {
    PmemLock lock(state.color_table);
    EXPECT_EQ(pigfmt_get32(lock.data() + 32), 256);
  }
  pmem_free(state.color_table);

  // More than 256 entries, or more than the element holds, never reach the block.
  Bytes too_many = with_tables({257});
  ASSERT_EQ(walk_states(too_many, &state), PIG_BAD_COLORS);
  EXPECT_EQ(state.color_table, 0u);
  Bytes short_table = with_tables({4});
  pigfmt_put32(short_table.data() + 42 + 6, 5);
  ASSERT_EQ(walk_states(short_table, &state), PIG_BAD_COLORS);
  if (state.color_table) pmem_free(state.color_table);
}

TEST(PigExec, AColourIndexMapChangesNothingWithoutATableAnEightBitScreenAndThePalette) {
  Bytes list = with_tables({2});
  add(&list, {84, 0, 16, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 5, 6});
  PigDrawState state{};
  ASSERT_EQ(walk_states(list, &state), PIG_OK);  // 32-bit screen, palette id 7 of no palette
  EXPECT_EQ(state.palette_indexes, 0);
  pmem_free(state.color_table);

  Bytes map_first = header_only();
  add(&map_first, {84, 0, 16, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 5, 6});
  ASSERT_EQ(walk_states(map_first, &state), PIG_OK);
  EXPECT_EQ(state.color_table, 0u);
  // A count beyond the element is refused.
  Bytes damaged = with_tables({2});
  add(&damaged, {84, 0, 16, 0, 0, 0, 9, 0, 0, 0, 7, 0, 0, 0, 5, 6});
  EXPECT_EQ(walk_states(damaged, &state), PIG_NOT_A_LIST);
  if (state.color_table) pmem_free(state.color_table);
}

TEST(PigExec, ElementsOutsideTheListStopTheWalk) {
  Bytes good = header_only();
  add(&good, {113, 0, 1, 0, 2, 0, 3, 0, 4, 0});
  add(&good, {200, 0, 8, 0, 0, 0, 1, 2});
  ASSERT_EQ(walk_all(good).result, PIG_OK);
  // The walk stops with the stream's index and offset at the element it
  // refused.
  struct Case {
    const char* name;
    Bytes list;
    int32_t index;
    int32_t offset;
  } cases[] = {
      {"length past the byte size", with32(good, 52 + 2, 9), 2, 52},
      {"zero step", with32(good, 52 + 2, 0), 2, 52},
      {"negative step", with32(good, 52 + 2, -52), 2, 52},
      {"count beyond the elements", with32(good, PIGHDR_COUNT, 4), 3, 60},
      {"byte size cuts an element", with32(good, PIGHDR_SIZE, 50), 1, 42},
      {"byte size beyond the block", with32(with32(good, PIGHDR_SIZE, 1000), PIGHDR_COUNT, 4), 3, 60},
      {"length shorter than the fixed part", [&] {
         Bytes b = header_only();
         Bytes e(74, 0);
         pigfmt_put16(e.data(), 96);
         pigfmt_put32(e.data() + 2, 20);
         add(&b, e);
         return b;
       }(), 1, 42},
  };
  for (const Case& c : cases) {
    Walked walked = walk_all(c.list);
    EXPECT_EQ(walked.result, PIG_NOT_A_LIST) << c.name;
    EXPECT_EQ(walked.index, c.index) << c.name;
    EXPECT_EQ(walked.offset, c.offset) << c.name;
  }
}

// A walk set to start before the list stops there without a callback.
TEST(PigExec, AWalkStartingBeforeTheListStopsAtOnce) {
  Bytes list = header_only();
  add(&list, {113, 0, 1, 0, 2, 0, 3, 0, 4, 0});
  pigtest::List h(list);
  std::vector<int> seen;
  Visit v{};
  v.seen = &seen;
  v.stop_at = -1;
  ASSERT_EQ(pigfind_open_walk(&v.walk, h, 0), PIG_OK);
  for (PigCallback& entry : v.walk.table.entries) entry = record_visit;
  v.walk.stream.offset = -2;
  EXPECT_EQ(pigexec_execute(&v.walk.stream, &v.walk.table, PIG_MAX_OPCODE), PIG_NOT_A_LIST);
  EXPECT_EQ(pigexec_execute_checked(&v.walk.stream, &v.walk.table, PIG_MAX_OPCODE), PIG_NOT_A_LIST);
  EXPECT_EQ(v.walk.stream.index, 0);
  EXPECT_EQ(v.walk.stream.offset, -2);
  EXPECT_TRUE(seen.empty());
  pigfind_close_walk(&v.walk);
}

// Fixed-size elements without a callback are only stepped over, yet each
// must still end within the list, count as one element, be read by its
// length word when above the walk's largest opcode, and stop the walk like
// any other element when it does not fit; one with a callback is visited.
TEST(PigExec, ElementsWithoutACallbackAreBoundedAndCountedLikeTheRest) {
  Bytes plain = header_only();
  add(&plain, {113, 0, 1, 0, 2, 0, 3, 0, 4, 0});  // rect (10 bytes)
  add(&plain, {117, 0, 1, 0, 2, 0, 3, 0, 4, 0});  // line (10)
  add(&plain, {1, 0});                             // fill on (2)
  add(&plain, {125, 0, 1, 0, 2, 0, 3, 0, 4, 0});  // oval (10)
  struct Case {
    const char* name;
    Bytes list;
    int32_t largest;
    int32_t visit;  // the opcode with a callback, or -1
    int32_t result;
    int32_t index;
    int32_t offset;
    std::vector<int> seen;
  } cases[] = {
      {"whole list", plain, PIG_MAX_OPCODE, -1, PIG_OK, 5, 74, {}},
      {"byte size cuts the last element", with32(plain, PIGHDR_SIZE, 73), PIG_MAX_OPCODE, -1, PIG_NOT_A_LIST, 4, 64, {}},
      {"byte size ends inside an opcode", with32(plain, PIGHDR_SIZE, 63), PIG_MAX_OPCODE, -1, PIG_NOT_A_LIST, 3, 62, {}},
      {"count beyond the block", with32(with32(plain, PIGHDR_SIZE, 1000), PIGHDR_COUNT, 6), PIG_MAX_OPCODE, -1,
       PIG_NOT_A_LIST, 5, 74, {}},
      {"count ends the walk early", with32(plain, PIGHDR_COUNT, 3), PIG_MAX_OPCODE, -1, PIG_OK, 3, 62, {}},
      {"one byte after the last element", [&] {
         Bytes b = plain;
         b.push_back(1);
         return with32(with32(b, PIGHDR_SIZE, 75), PIGHDR_COUNT, 6);
       }(), PIG_MAX_OPCODE, -1, PIG_NOT_A_LIST, 5, 74, {}},
      {"the last element ends one byte short of the list", [&] {
         Bytes b = plain;
         b.push_back(0);
         return with32(b, PIGHDR_SIZE, 75);
       }(), PIG_MAX_OPCODE, -1, PIG_OK, 5, 74, {}},
      {"opcodes above largest read by their length word", plain, 112, -1, PIG_NOT_A_LIST, 1, 42, {}},
      {"a callback among plain elements", plain, PIG_MAX_OPCODE, 117, PIG_OK, 5, 74, {117}},
      {"a callback past the cut is not reached", with32(plain, PIGHDR_SIZE, 51), PIG_MAX_OPCODE, 117, PIG_NOT_A_LIST,
       1, 42, {}},
  };
  for (const Case& c : cases) {
    for (const bool checked : {false, true}) {
      pigtest::List h(c.list);
      std::vector<int> seen;
      Visit v{};
      v.seen = &seen;
      v.stop_at = -1;
      ASSERT_EQ(pigfind_open_walk(&v.walk, h, 0), PIG_OK);
      if (c.visit >= 0) v.walk.table.entries[c.visit] = record_visit;
      const int32_t result = checked ? pigexec_execute_checked(&v.walk.stream, &v.walk.table, c.largest)
                                     : pigexec_execute(&v.walk.stream, &v.walk.table, c.largest);
      EXPECT_EQ(result, c.result) << c.name << " checked " << checked;
      EXPECT_EQ(v.walk.stream.index, c.index) << c.name << " checked " << checked;
      EXPECT_EQ(v.walk.stream.offset, c.offset) << c.name << " checked " << checked;
      EXPECT_EQ(seen, c.seen) << c.name << " checked " << checked;
      pigfind_close_walk(&v.walk);
    }
  }
}

// Fixed-size elements are never looked inside: the walk steps over them
// without the element check.
TEST(PigExec, NoFixedSizeOpcodeHasAnElementCheck) {
  for (uint32_t op = 0; op < 256; ++op) {
    if (pigfmt_element_has_check(op)) {
      EXPECT_LE(pigfmt_size_entry(op), 0) << op;
    }
  }
}

// The checked walk looks inside only the elements pigfmt_element_has_check
// names: for every other opcode the check passes whatever the bytes.
TEST(PigExec, OnlyTheOpcodesNamedAsCheckedHaveAnElementCheck) {
  for (uint32_t op = 0; op < 256; ++op) {
    if (pigfmt_element_has_check(op)) continue;
    for (const uint8_t fill : {0x00, 0x80, 0xFF}) {
      Bytes e(400, fill);
      pigfmt_put16(e.data(), static_cast<int32_t>(op));
      for (const int64_t length : {int64_t{2}, int64_t{6}, int64_t{400}}) {
        EXPECT_EQ(pigfmt_check_element(op, e.data(), length), PIG_OK) << op << " " << length;
      }
    }
  }
}

}  // namespace
