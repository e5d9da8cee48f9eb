// Engine module 20, the page history; see exhist.h.
#include "engine/exhist.h"

#include <algorithm>
#include <iterator>

#include "script/ev_sfunc.h"

#include <string>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "engine/exrec.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "script/sfarg.h"
#include "script/sfpage.h"

namespace {

// The icon notice kind of icons deleted.
constexpr uint32_t kExhistIconsDeleted = 4;

// Slots 0 to count - 1 hold the pages. While count is above 0 the cursor is an index below count,
// and in an empty history both are 0; exhist_restore checks the same rule. Slots from count on can
// keep old ids after a purge, so readers must go by count.
struct ExhistState {
  bool live = false;  // a run holds the history
  NodeId entries[EXHIST_CAPACITY] = {};
  uint32_t count = 0;
  uint32_t cursor = 0;
  int16_t record = 0;
};

ExhistState g_exhist;

// Writes 0 for slots from count on, so old ids left by a purge do not reach the record.
void exhist_put_block(uint8_t* out) {
  for (uint32_t n = 0; n < EXHIST_CAPACITY; ++n) rmfmt_put32(out + 4 * n, n < g_exhist.count ? g_exhist.entries[n] : 0);
}

ErrorCode exhist_write_record() {
  uint8_t block[EXHIST_BLOCK_BYTES];
  exhist_put_block(block);
  return exrec_write(g_exhist.record, block, static_cast<int32_t>(EXHIST_BLOCK_BYTES));
}

void exhist_put_state(uint8_t* out) {
  if (!out) return;
  // The handle slot is left 0 and exhist_restore does not read it: the entries are found again
  // through the record number at byte 20.
  rmfmt_put32(out, 0);
  rmfmt_put32(out + 4, EXHIST_BLOCK_BYTES);
  rmfmt_put32(out + 8, g_exhist.count);
  rmfmt_put32(out + 12, EXHIST_CAPACITY);
  rmfmt_put32(out + 16, g_exhist.cursor);
  rmfmt_put16(out + 20, static_cast<uint16_t>(g_exhist.record));
}

// An empty block is written at once, so a record that cannot be made or written fails the start of
// the run and not its first save. Until live is set, exhist_add_page records nothing.
int32_t exhist_init(EngineMessage* message) {
  g_exhist = ExhistState{};
  g_exhist.record = static_cast<int16_t>(exrec_new_record_id());
  if (g_exhist.record < 2 || exhist_write_record() != ERR_NONE) {
    g_exhist = ExhistState{};
    return ERR_OUT_OF_MEMORY;
  }
  g_exhist.live = true;
  message->state_length = EXHIST_STATE_LENGTH;
  exhist_put_state(message->state);
  return ERR_NONE;
}

// Restored data is untrusted: a state or record that could not have been
// written answers 5000 and leaves no history.
int32_t exhist_restore(EngineMessage* message) {
  if (message->state_length != EXHIST_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  // The old history goes before the checks, so a failure from here on leaves an empty history that
  // is not live.
  g_exhist = ExhistState{};
  const uint8_t* in = message->state;
  const uint32_t size = rmfmt_get32(in + 4);
  const uint32_t count = rmfmt_get32(in + 8);
  const uint32_t capacity = rmfmt_get32(in + 12);
  const uint32_t cursor = rmfmt_get32(in + 16);
  const auto record = static_cast<int16_t>(rmfmt_get16(in + 20));
  // With count 5 the cursor may be 0 to 4, with count 0 only 0. This bounds both the copy loop
  // below and the index exhist_back reads.
  if (size != EXHIST_BLOCK_BYTES || capacity != EXHIST_CAPACITY || count > EXHIST_CAPACITY || record < 2 ||
      (count ? cursor >= count : cursor != 0)) {
    return EX_ERR_NO_MODULE;
  }
  MemHandle stored = exrec_load(record);
  if (!stored) return ERR_OUT_OF_MEMORY;
  int32_t answer = ERR_NONE;
  if (pmem_size(stored) < EXHIST_BLOCK_BYTES) {
    answer = EX_ERR_NO_MODULE;
  } else {
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
    for (uint32_t n = 0; n < count; ++n) g_exhist.entries[n] = rmfmt_get32(bytes + 4 * n);
  }
  // Releases the loaded record for a short block too, before the answer is looked at.
  exrec_release(record);
  if (answer != ERR_NONE) {
    g_exhist = ExhistState{};
    return answer;
  }
  g_exhist.count = count;
  g_exhist.cursor = cursor;
  g_exhist.record = record;
  g_exhist.live = true;
  return ERR_NONE;
}

int32_t exhist_save(EngineMessage* message) {
  exhist_put_state(message->state);
  if (!g_exhist.live) return ERR_NONE;
  return exhist_write_record();
}

// The record number is read before the reset clears it; writing null with size 0 deletes the
// record.
int32_t exhist_discard() {
  const int16_t record = g_exhist.record;
  g_exhist = ExhistState{};
  return record >= 2 ? exrec_write(record, nullptr, 0) : ERR_NONE;
}

}  // namespace

int32_t exhist_module_proc(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT: return exhist_init(message);
    case EX_MSG_RESTORE: return exhist_restore(message);
    case EX_MSG_SAVE: return exhist_save(message);
    // Free drops only the state in memory and leaves the record in place, unlike discard.
    case EX_MSG_FREE: g_exhist = ExhistState{}; return ERR_NONE;
    case EX_MSG_DISCARD: return exhist_discard();
    case EX_MSG_ICON_NOTICE:
      // The entries are not searched for the deleted icons: the whole history is emptied. The run
      // stays live, so later pages are recorded again.
      if (message->notice_kind == kExhistIconsDeleted) g_exhist.count = g_exhist.cursor = 0;
      return ERR_NONE;
    default: return ERR_NONE;
  }
}

int32_t exhist_add_page(NodeId page, int32_t do_not_record) {
  if (!g_exhist.live || do_not_record || !page) return 0;
  // Only the newest entry is compared: visiting A, B, A gives three entries, A, A gives one.
  if (g_exhist.count && g_exhist.entries[g_exhist.count - 1] == page) {
    g_exhist.cursor = g_exhist.count - 1;
    return 0;
  }
  // The oldest entry drops out as the rest move down a slot; count becomes 99 and the new page
  // takes slot 99.
  if (g_exhist.count >= EXHIST_CAPACITY) {
    for (uint32_t n = 1; n < g_exhist.count; ++n) g_exhist.entries[n - 1] = g_exhist.entries[n];
    --g_exhist.count;
    if (g_exhist.cursor) --g_exhist.cursor;
  }
  // The page goes behind the newest entry, not behind the cursor: with A, B, C and the cursor back
  // on A, recording D gives A, B, C, D with the cursor on D.
  g_exhist.entries[g_exhist.count] = page;
  g_exhist.cursor = g_exhist.count;
  ++g_exhist.count;
  return 1;
}

NodeId exhist_get_recent(int32_t n) {
  if (n < 1 || static_cast<uint32_t>(n) > g_exhist.count) return 0;
  return g_exhist.entries[g_exhist.count - static_cast<uint32_t>(n)];
}

// With A, B, C and the cursor on C, the answer is B and the cursor rests there. The jump in
// exhylk_go_to_page then carries the no-history flag, since recording B would append it and throw
// the cursor to the end.
NodeId exhist_back() {
  if (!g_exhist.count || g_exhist.cursor == 0) return 0;
  --g_exhist.cursor;
  return g_exhist.entries[g_exhist.cursor];
}

void exhist_purge() { g_exhist.count = g_exhist.cursor = 0; }

int32_t exhist_count() { return static_cast<int32_t>(g_exhist.count); }

void exhist_short_title(NodeId icon, std::string* out) { sfpage_short_title(icon, out); }

MemHandle exhist_titles(int32_t n, int32_t m, NodeId (*icon_at)(int32_t)) {
  std::string text, title;
  if (n < 1 || m < n) return 0;
  // The 64-bit counter lets the loop end even when m is the largest 32-bit value.
  for (int64_t k = n; k <= m; ++k) {
    const NodeId icon = icon_at(static_cast<int32_t>(k));
    if (!icon) continue;
    exhist_short_title(icon, &title);
    if (title.empty()) continue;
    text += title;
    text += '\r';
  }
  return sfarg_new_text(text);
}

int32_t exhist_page_history_id(int32_t count, ScriptValue* first) {
  return static_cast<int32_t>(exhist_get_recent(sfarg_integer(count, first, 0)));
}

MemHandle exhist_page_history_title(int32_t count, ScriptValue* first) {
  const int32_t n = sfarg_integer(count, first, 0);
  const int32_t m = count > 1 ? sfarg_integer(count, first, 1) : n;
  // No entry lies past the count: the walk ends there, however far m
  // reaches.
  return exhist_titles(n, std::min(m, exhist_count()), exhist_get_recent);
}

int32_t exhist_purge_page_history(int32_t, ScriptValue*) {
  exhist_purge();
  return 0;
}

void exhist_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31140, "L", exhist_page_history_id),  // PageHistoryID
      sfunc_text_row(31141, "Ll", exhist_page_history_title),  // PageHistoryTitle
      sfunc_integer_row(31142, "", exhist_purge_page_history),  // PurgePageHistory
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
