// Navigation between pages, the page search and the found-page list; see
// exhylk.h.
#include "engine/exhylk.h"

#include <iterator>

#include "core/nodeprop.h"
#include "script/ev_sfunc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "core/errcode.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "engine/exbrdata.h"
#include "engine/excontxt.h"
#include "engine/exeval.h"
#include "engine/exhist.h"
#include "engine/exrec.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "graphics/curs.h"
#include "graphics/dispobj.h"
#include "model/node.h"
#include "platform/pinvariant.h"
#include "script/embed.h"
#include "script/sfarg.h"
#include "script/sysvar.h"

namespace {

// The current piece's world.
constexpr int32_t kExhylkPieceWorld = 1;
// Taken when the piece's root holds no highlight colour of at least 4 bytes.
constexpr uint32_t kExhylkDefaultHighlight = 0x00FF00;
constexpr int16_t kExhylkMarkFound = 1;
constexpr int16_t kExhylkClearFound = 0;
// Settings on the piece's root.
// Root properties with the windows' places, for kinds 100, 101, 102.
constexpr uint16_t kExhylkWindowPlaces = 50;
// A window's kind minus EXHYLK_FIND_WINDOW is both its slot in g_exhylk_rects and what is added to
// property 50 to reach its place on the root.
constexpr int32_t kExhylkWindowKinds = 3;
// Trigger events: a page entered, a system function's result changed.
constexpr int32_t kExhylkTrigPageEntered = 20;
constexpr int32_t kExhylkTrigFunction = 17;
constexpr uint32_t kExhylkPageHistoryId = 31140;
constexpr uint32_t kExhylkPageHistoryTitle = 31141;
// The system variables of frameworks and navigation.
constexpr VarId kExhylkPageCount = 8356;
constexpr VarId kExhylkCurrentPageId = 8357;
constexpr VarId kExhylkCurrentPageNum = 8358;
constexpr VarId kExhylkNavigating = 8360;
constexpr VarId kExhylkNavTo = 8361;
constexpr VarId kExhylkNavFrom = 8362;
// The system variables the search reports in.
constexpr int16_t kExhylkMatchCount = 8359;
constexpr int16_t kExhylkPercentComplete = 8377;
constexpr int16_t kExhylkLastSearch = 8378;
constexpr size_t kExhylkSearchChars = 409;
// A framework's list of pages; walks over it stop after this many steps.
constexpr int32_t kExhylkPages = 2;
constexpr int32_t kExhylkMaxSteps = 0xFFFF;
constexpr int32_t kExhylkDefaultWidth = 50;
constexpr int32_t kExhylkMaxWidth = 32767;
// The distance between entries in the stored record. exhylk_put_entry and exhylk_get_entry place
// the fields by hand, up to byte 22, so a change to FoundEntry has to be carried into both.
constexpr uint32_t kExhylkEntryBytes = sizeof(FoundEntry);
constexpr uint32_t kExhylkTaskInterval = 1;
constexpr int32_t kExhylkTextBytes = 32768;

// The services above the engine, at their defaults until their owners
// install them: no search can begin, no text is there, no window opens.
void* exhylk_no_search(const PageSearchSettings*) { return nullptr; }
int32_t exhylk_search_done(void*, PageSearchMatch*) { return PAGE_SEARCH_DONE; }
void exhylk_no_progress(void*, int32_t* searched, int32_t* total) {
  if (searched) *searched = 0;
  if (total) *total = 0;
}
void exhylk_no_search_end(void*) {}
int32_t exhylk_no_search_text(uint32_t, int32_t, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  return -1;
}
constexpr ExhylkPageSearch kExhylkNoPageSearch = {
    exhylk_no_search, exhylk_search_done, exhylk_no_progress, exhylk_no_search_end, exhylk_no_search_text,
};
ExhylkPageSearch g_exhylk_page_search = kExhylkNoPageSearch;

void exhylk_no_find_window(const NavigationLink*) {}
void exhylk_no_recent_window(uint32_t) {}
void exhylk_no_windows() {}
constexpr ExhylkWindows kExhylkNoWindows = {
    exhylk_no_find_window, exhylk_no_recent_window, exhylk_no_windows, exhylk_no_windows,
};
ExhylkWindows g_exhylk_windows = kExhylkNoWindows;
// State offsets.
constexpr int32_t kExhylkFoundAt = 48;

// Entries stand in the order they were collected; position n in the script functions is index n -
// 1.
std::vector<FoundEntry> g_exhylk_found;
bool g_exhylk_highlighted = false;
// 0 until a save first has entries to store; later saves write to the same record.
int16_t g_exhylk_found_record = 0;
// An empty rectangle means that no place is kept for this run, and the property on the root is
// asked instead.
Rect g_exhylk_rects[kExhylkWindowKinds] = {};
// Holds one link only: a second exhylk_navigate_later before the kernel runs the routine replaces
// the first.
NavigationLink g_exhylk_pending{};
uint32_t g_exhylk_pending_routine = 0;

// The one search that can exist at a time. No search exists while engine is null, and task is
// non-zero only while the rest of a background search is left to a timed task.
struct ExhylkSearch {
  void* engine = nullptr;
  ExhylkCollector collector = nullptr;
  void* context = nullptr;
  // The default collector's context points at this field inside g_exhylk_search, so the options
  // last as long as the search does.
  ExhylkFoundOptions options{};
  int32_t show_in_context = 0;
  int32_t task = 0;
  bool paused = false;
};

ExhylkSearch g_exhylk_search;

void exhylk_set_integer(int16_t variable, int32_t n) {
  ScriptValue value{};
  eval_make_integer(n, &value);
  exvar_set_temporary(variable, &value);
}

int32_t exhylk_get_integer(int16_t variable) {
  ScriptValue value{};
  if (!exvar_get_temporary(variable, &value)) return 0;
  eval_coerce(&value, EVAL_TYPE_INTEGER);
  return value.u.integer;
}

// Answers 0 when the piece's world is not open; callers then do without the root's settings.
NodeId exhylk_root() {
  return ndworld_is_open(kExhylkPieceWorld) ? ndworld_node(kExhylkPieceWorld, NODE_ROOT) : 0;
}

// Through the write path, as an assignment: what reads the variable is
// evaluated again.
void exhylk_set_text(int16_t variable, const char* text) { exvar_set_text(exhylk_root(), variable, 0, text); }

// --- Navigation.

NodeId exhylk_first_page(NodeId framework) { return framework ? node_get_list_head(framework, kExhylkPages) : 0; }

NodeId exhylk_last_page(NodeId framework) {
  NodeId last = 0;
  int32_t steps = 0;
  for (NodeId page = exhylk_first_page(framework); page && steps <= kExhylkMaxSteps; page = node_get_next(page)) {
    last = page;
    ++steps;
  }
  return last;
}

// Answers 0 both for the first page and for a page that is not in the list, which is why
// HYPERLK_PREV deals with the first page itself.
NodeId exhylk_page_before(NodeId framework, NodeId current) {
  NodeId before = 0;
  int32_t steps = 0;
  for (NodeId page = exhylk_first_page(framework); page && steps <= kExhylkMaxSteps; page = node_get_next(page)) {
    if (page == current) return before;
    before = page;
    ++steps;
  }
  return 0;
}

// A framework can hold icons in other lists than its pages, so having a framework as parent is not
// enough. Validity is tested first because the id may come from a calculated expression or from
// the history.
bool exhylk_is_page(NodeId icon) {
  if (!icon || !node_is_valid(icon)) return false;
  const NodeId framework = node_get_parent(icon);
  return framework && node_get_type(framework) == NODE_FRAMEWORK &&
         node_get_list_of(framework, icon) == kExhylkPages;
}

// A calculated destination, evaluated as an integer: a text link's pooled
// expression (a negative resource) for the icon holding the text, else the
// expression property the link names (1045 when it names none) of its
// property owner.
NodeId exhylk_calculated_page(const NavigationLink& link) {
  if (link.resource < 0) return static_cast<NodeId>(exeval_block_integer(link.owner, embed_pool_get(link.resource), 0));
  const uint16_t property = link.resource > 0 ? static_cast<uint16_t>(link.resource) : NODE_PROP_LINK_EXPRESSION;
  return static_cast<NodeId>(exeval_get_integer(link.property_owner, property, 0));
}

// Answers the page to go to, or 0 when the link leads to none. *done becomes 1 when the link's
// whole action has been carried out here, such as opening a window, and is otherwise left as the
// caller set it.
NodeId exhylk_destination(const NavigationLink& link, NodeId framework, int32_t* done) {
  // Next and previous count from the page exbrdata_get_last gives for the framework, not from the
  // icon that holds the link.
  const NodeId current = framework ? exbrdata_get_last(framework) : 0;
  switch (link.kind) {
    case HYPERLK_PAGE: return link.target;
    case HYPERLK_NEXT: {
      if (!framework) return 0;
      // Wraps round: with pages A, B, C, next from C is A. The first page is also the answer when
      // there is no current page or it lies under another parent.
      const NodeId next = current && node_get_parent(current) == framework ? node_get_next(current) : 0;
      return next ? next : exhylk_first_page(framework);
    }
    case HYPERLK_PREV: {
      // Previous needs a current page, where next falls back to the first. With pages A, B, C it
      // wraps from A to C.
      if (!framework || !current) return 0;
      const NodeId first = exhylk_first_page(framework);
      return current == first ? exhylk_last_page(framework) : exhylk_page_before(framework, current);
    }
    case HYPERLK_FIRST: return exhylk_first_page(framework);
    case HYPERLK_LAST: return exhylk_last_page(framework);
    case HYPERLK_EXIT:
      // Outside a framework there is nothing to leave, so *done stays 0 and exhylk_navigate
      // answers 0.
      if (framework) {
        exkernel_exit_framework(framework);
        *done = 1;
      }
      return 0;
    // The history cursor moves here already, even if exhylk_navigate then turns the page down.
    case HYPERLK_BACKUP: return exhist_back();
    case HYPERLK_RECENT:
      g_exhylk_windows.open_recent(link.owner);
      *done = 1;
      return 0;
    case HYPERLK_FIND:
      g_exhylk_windows.open_find(&link);
      *done = 1;
      return 0;
    case HYPERLK_ICON_EXPR: return exhylk_calculated_page(link);
    default: return 0;
  }
}

void exhylk_pending_routine(uint32_t) {
  // Navigates with a copy, so that an exhylk_navigate_later called meanwhile can overwrite the
  // pending link without changing the one in use.
  const NavigationLink link = g_exhylk_pending;
  exhylk_navigate(&link);
}

// --- The found-page list in the store.

void exhylk_put_state(uint8_t* out) {
  if (!out) return;
  for (int32_t k = 0; k < kExhylkWindowKinds; ++k) {
    const Rect& r = g_exhylk_rects[k];
    rmfmt_put32(out + 16 * k, static_cast<uint32_t>(r.left));
    rmfmt_put32(out + 16 * k + 4, static_cast<uint32_t>(r.top));
    rmfmt_put32(out + 16 * k + 8, static_cast<uint32_t>(r.right));
    rmfmt_put32(out + 16 * k + 12, static_cast<uint32_t>(r.bottom));
  }
  uint8_t* found = out + kExhylkFoundAt;
  const auto count = static_cast<uint32_t>(g_exhylk_found.size());
  rmfmt_put32(found, 0);
  rmfmt_put32(found + 4, count * kExhylkEntryBytes);
  rmfmt_put32(found + 8, count);
  rmfmt_put16(found + 12, static_cast<uint16_t>(g_exhylk_found_record));
  // Says whether a record exists; exhylk_restore goes by the record number and does not read this.
  rmfmt_put32(found + 14, g_exhylk_found_record ? 1 : 0);
  rmfmt_put32(found + 18, g_exhylk_highlighted ? 1 : 0);
}

// Fields follow each other without gaps: member takes two bytes at 8, so first starts at 10.
void exhylk_put_entry(uint8_t* at, const FoundEntry& e) {
  rmfmt_put32(at, e.page);
  rmfmt_put32(at + 4, e.icon);
  rmfmt_put16(at + 8, static_cast<uint16_t>(e.member));
  rmfmt_put32(at + 10, static_cast<uint32_t>(e.first));
  rmfmt_put32(at + 14, static_cast<uint32_t>(e.last));
  rmfmt_put32(at + 18, static_cast<uint32_t>(e.kind));
}

FoundEntry exhylk_get_entry(const uint8_t* at) {
  FoundEntry e{};
  e.page = rmfmt_get32(at);
  e.icon = rmfmt_get32(at + 4);
  e.member = static_cast<int16_t>(rmfmt_get16(at + 8));
  e.first = static_cast<int32_t>(rmfmt_get32(at + 10));
  e.last = static_cast<int32_t>(rmfmt_get32(at + 14));
  e.kind = static_cast<int32_t>(rmfmt_get32(at + 18));
  return e;
}

// No record is made for a list that has never had entries. Once there is one, it is rewritten even
// for an empty list.
int32_t exhylk_write_found() {
  if (!g_exhylk_found_record) {
    if (g_exhylk_found.empty()) return ERR_NONE;
    g_exhylk_found_record = static_cast<int16_t>(exrec_new_record_id());
    if (g_exhylk_found_record < 2) {
      // Back to 0, so that the next save asks for a record again.
      g_exhylk_found_record = 0;
      return ERR_OUT_OF_MEMORY;
    }
  }
  std::vector<uint8_t> block;
  try {
    // An empty list still writes one byte, because a write of no bytes is how a record is deleted.
    // The state's count of 0 tells exhylk_restore to read no entries from it.
    block.resize(std::max<size_t>(g_exhylk_found.size() * kExhylkEntryBytes, 1));
  } catch (const std::bad_alloc&) {
    return ERR_OUT_OF_MEMORY;
  }
  for (size_t n = 0; n < g_exhylk_found.size(); ++n) exhylk_put_entry(block.data() + n * kExhylkEntryBytes, g_exhylk_found[n]);
  return exrec_write(g_exhylk_found_record, block.data(), static_cast<int32_t>(block.size()));
}

// Forgets the record number without deleting the record, so a caller that wants it deleted has to
// read the number first, as EX_MSG_DISCARD does.
void exhylk_clear_state() {
  exhylk_cancel_search();
  g_exhylk_found.clear();
  g_exhylk_highlighted = false;
  g_exhylk_found_record = 0;
  for (Rect& r : g_exhylk_rects) r = Rect{};
}

// Restored data is untrusted: sizes that do not fit the count, or a record
// shorter than its entries, answer 5000 and leave an empty list.
int32_t exhylk_restore(EngineMessage* message) {
  if (message->state_length != EXHYLK_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  // Everything is cleared before the checks, and the restored values are read into locals that
  // replace the globals only at the end. A failure in between leaves the cleared state, never a
  // half-restored one.
  exhylk_clear_state();
  const uint8_t* in = message->state;
  Rect rects[kExhylkWindowKinds];
  for (int32_t k = 0; k < kExhylkWindowKinds; ++k) {
    rects[k] = Rect{static_cast<int32_t>(rmfmt_get32(in + 16 * k)), static_cast<int32_t>(rmfmt_get32(in + 16 * k + 4)),
                    static_cast<int32_t>(rmfmt_get32(in + 16 * k + 8)),
                    static_cast<int32_t>(rmfmt_get32(in + 16 * k + 12))};
  }
  const uint8_t* found = in + kExhylkFoundAt;
  const uint32_t size = rmfmt_get32(found + 4);
  const uint32_t count = rmfmt_get32(found + 8);
  const auto record = static_cast<int16_t>(rmfmt_get16(found + 12));
  const uint32_t highlight = rmfmt_get32(found + 18);
  // The product is taken in 64 bits so that a huge count cannot wrap round to the stored size. An
  // empty list may come with record 0, when it was never stored, or with its old record, when it
  // was emptied after a save.
  if (uint64_t{count} * kExhylkEntryBytes != size || (count && record < 2) || record < 0 || highlight > 1) {
    return EX_ERR_NO_MODULE;
  }
  std::vector<FoundEntry> entries;
  // A record that is named must load even when count is 0, as its number is kept for later saves.
  if (record >= 2) {
    MemHandle stored = exrec_load(record);
    if (!stored) return ERR_OUT_OF_MEMORY;
    int32_t answer = ERR_NONE;
    if (pmem_size(stored) < uint64_t{size}) {
      answer = EX_ERR_NO_MODULE;
    } else {
      const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
      try {
        entries.reserve(count);
        for (uint32_t n = 0; n < count; ++n) entries.push_back(exhylk_get_entry(bytes + uint64_t{n} * kExhylkEntryBytes));
      } catch (const std::bad_alloc&) {
        answer = ERR_OUT_OF_MEMORY;
      }
    }
    // Balances exrec_load whatever the outcome, so it stands before the test of the answer.
    exrec_release(record);
    if (answer != ERR_NONE) return answer;
  }
  std::copy(rects, rects + kExhylkWindowKinds, g_exhylk_rects);
  g_exhylk_found = std::move(entries);
  g_exhylk_found_record = record;
  g_exhylk_highlighted = highlight != 0;
  return ERR_NONE;
}

// --- The search.

void exhylk_finish_search(bool cancelled) {
  // The search is copied out and the global cleared before anything is called, so a collector that
  // starts or cancels a search from its last call finds none running, and the engine is ended
  // once.
  ExhylkSearch search = g_exhylk_search;
  g_exhylk_search = ExhylkSearch{};
  if (!search.engine) return;
  // exhylk_search_slice sets task to 0 before it comes here, so a task is not removed from within
  // its own call.
  if (search.task) task_remove_task(search.task);
  g_exhylk_page_search.end(search.engine);
  // A cancelled search leaves the percentage where its last slice put it.
  if (!cancelled) exhylk_set_integer(kExhylkPercentComplete, 100);
  if (search.collector) search.collector(EXHYLK_COLLECT_OVER, nullptr, search.context);
}

int32_t exhylk_default_collector(int32_t event, const FoundEntry* entry, void* context) {
  if (event != EXHYLK_COLLECT_MATCH) return 1;
  return exhylk_collect_found(entry, context);
}

// Steps 9 and 10 of a slice: the matches until the engine's slice ends, the
// percentage and the end-of-slice call. The engine's answer.
int32_t exhylk_run_slice() {
  ExhylkSearch& s = g_exhylk_search;
  PageSearchMatch match{};
  int32_t answer;
  while ((answer = g_exhylk_page_search.next(s.engine, &match)) == PAGE_SEARCH_MATCH) {
    FoundEntry entry{};
    // The page starts out as the matching icon; exhylk_collect_found puts the page that holds it
    // here when the search asks for pages.
    entry.page = entry.icon = match.icon;
    // Member -1 marks an entry without a place in a text; exhylk_entry_excerpt gives such an entry
    // an empty excerpt.
    entry.member = -1;
    if (s.show_in_context) {
      entry.member = static_cast<int16_t>(match.member);
      entry.first = match.first;
      entry.last = match.last;
      entry.kind = match.kind;
    }
    // A collector that answers 0 ends the search as done, not as cancelled, so the percentage
    // still goes to 100 and the highlight setting is applied.
    if (!s.collector(EXHYLK_COLLECT_MATCH, &entry, s.context)) {
      answer = PAGE_SEARCH_DONE;
      break;
    }
  }
  int32_t searched = 0, total = 0;
  g_exhylk_page_search.progress(s.engine, &searched, &total);
  // The product is formed in 64 bits, since 30,000,000 times 100 is past the 32-bit range. 1 of 3
  // gives 33, a searched count above the total is held at 100, and a total of 0 gives 0.
  const int32_t percent = total > 0 ? static_cast<int32_t>(std::min<int64_t>(int64_t{searched} * 100 / total, 100)) : 0;
  exhylk_set_integer(kExhylkPercentComplete, answer == PAGE_SEARCH_DONE ? 100 : percent);
  s.collector(EXHYLK_COLLECT_SLICE_END, nullptr, s.context);
  return answer;
}

size_t exhylk_skip_white(const char* text) {
  size_t n = 0;
  while (text[n] && std::isspace(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

// The character is made unsigned first because isspace and ispunct are undefined for negative
// values. Bytes from 0x80 up are not counted as punctuation.
bool exhylk_breaks_word(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isspace(u) || (u < 0x80 && std::ispunct(u));
}

}  // namespace

// The table is copied, so the caller's own need not outlive the call; null puts the defaults back.
// All five functions are demanded because they are called without a test.
void exhylk_set_page_search(const ExhylkPageSearch* search) {
  PINVARIANT(!search || (search->begin && search->next && search->progress && search->end && search->text),
             "a page search is installed whole");
  g_exhylk_page_search = search ? *search : kExhylkNoPageSearch;
}
const ExhylkPageSearch& exhylk_page_search() { return g_exhylk_page_search; }

void exhylk_set_windows(const ExhylkWindows* windows) {
  PINVARIANT(!windows || (windows->open_find && windows->open_recent && windows->refill_recent && windows->close_all),
             "the find and Recent Pages windows are installed whole");
  g_exhylk_windows = windows ? *windows : kExhylkNoWindows;
}
const ExhylkWindows& exhylk_windows() { return g_exhylk_windows; }

// --- Module 21.

int32_t exhylk_module_proc(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT:
      exhylk_clear_state();
      g_exhylk_found.clear();
      g_exhylk_windows.close_all();
      message->state_length = EXHYLK_STATE_LENGTH;
      exhylk_put_state(message->state);
      return ERR_NONE;
    case EX_MSG_RESTORE: return exhylk_restore(message);
    case EX_MSG_SAVE:
      // The state is put before and after the list is written: exhylk_write_found may choose a new
      // record number, which only the second put carries. The first leaves the state filled in
      // even when that write fails.
      exhylk_put_state(message->state);
      if (int32_t error = exhylk_write_found()) return error;
      exhylk_put_state(message->state);
      return ERR_NONE;
    case EX_MSG_FREE: exhylk_clear_state(); return ERR_NONE;
    case EX_MSG_DISCARD: {
      // Read before exhylk_clear_state sets it to 0.
      const int16_t record = g_exhylk_found_record;
      exhylk_clear_state();
      return record >= 2 ? exrec_write(record, nullptr, 0) : ERR_NONE;
    }
    case EX_MSG_FREEZE:
      // Freezing stops the search and closes the windows but keeps the found list, its record and
      // the highlight.
      exhylk_cancel_search();
      g_exhylk_windows.close_all();
      return ERR_NONE;
    default: return ERR_NONE;
  }
}

// --- Navigation.

int32_t exhylk_navigate_icon_proc(IconExecMessage* message) {
  if (!message || message->type != EXKERNEL_MSG_ENTER) return 0;
  NavigationLink link{};
  if (hyperlk_get_link(message->icon, &link)) exhylk_navigate(&link);
  return 0;
}

// Answers 1 when the link's action was carried out or a page was gone to, and 0 when it led to no
// page. The highlight of found words is cleared in both cases, before the destination is worked
// out.
int32_t exhylk_navigate(const NavigationLink* link) {
  if (!link) return 0;
  const NodeId framework = hyperlk_enclosing_framework(link->owner);
  exhylk_clear_highlight();
  int32_t done = 0;
  const NodeId destination = exhylk_destination(*link, framework, &done);
  if (done) return 1;
  // Turns down 0, a calculated number that is no page, and a target or history entry whose icon is
  // not valid.
  if (!exhylk_is_page(destination)) return 0;
  return exhylk_go_to_page(destination, link->call_and_return, link->kind == HYPERLK_BACKUP);
}

// Takes a copy of the link, since the kernel runs the routine later, when the caller's link may be
// gone. The routine is registered at the first use and its number reused from then on.
void exhylk_navigate_later(const NavigationLink* link) {
  if (!link) return;
  g_exhylk_pending = *link;
  if (!g_exhylk_pending_routine) g_exhylk_pending_routine = exkernel_register_routine(exhylk_pending_routine);
  KernelCommand command{};
  command.type = EXKERNEL_CALL_ROUTINE;
  command.routine = g_exhylk_pending_routine;
  exkernel_post_command(&command);
}

int32_t exhylk_go_to_page(NodeId page, int32_t call, int32_t back) {
  const NodeId framework = node_get_parent(page);
  const NodeId current = exkernel_current_icon();
  // The framework icon itself counts as inside, as does whatever lies within it; with no current
  // icon the answer is outside.
  const bool inside = current && (current == framework || node_is_within(current, framework));
  // exkernel_go_to_page is taken only when call and return is asked for, the current icon is
  // outside the framework and exkernel_call_inside_page answers 0. Every other case is a jump that
  // erases, and going back adds the flag that keeps the page out of the history.
  if (call && !inside && !exkernel_call_inside_page(page)) {
    exkernel_go_to_page(page);
  } else {
    exkernel_jump_to(page, EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL | (back ? EXKERNEL_MODE_NO_HISTORY : 0));
  }
  return 1;
}

void exhylk_page_entered(NodeId page, int32_t mode) {
  extrace_event("page entered icon %08X mode %d", page, mode);
  // The page is recorded before the triggers fire, so an expression they evaluate already finds it
  // as the newest entry. When mode has the no-history flag, nothing is added.
  const int32_t recorded = exhist_add_page(page, mode & EXKERNEL_MODE_NO_HISTORY);
  extrig_fire_now(kExhylkTrigPageEntered, page);
  // Both history functions are announced as changed even when nothing was recorded; only the
  // Recent Pages window waits for a real change.
  extrig_notify(kExhylkTrigFunction, kExhylkPageHistoryId);
  extrig_notify(kExhylkTrigFunction, kExhylkPageHistoryTitle);
  if (recorded) g_exhylk_windows.refill_recent();
}

// A place kept in this run wins over the one stored on the root. With kinds from 100, kind 101
// uses slot 1 and property 51. *out is written only when the answer is 1.
int32_t exhylk_get_window_rect(NodeId root, int32_t kind, Rect* out) {
  if (kind < EXHYLK_FIND_WINDOW || kind >= EXHYLK_FIND_WINDOW + kExhylkWindowKinds || !out) return 0;
  const Rect& kept = g_exhylk_rects[kind - EXHYLK_FIND_WINDOW];
  if (kept.right > kept.left && kept.bottom > kept.top) {
    *out = kept;
    return 1;
  }
  uint16_t length = 0;
  const uint8_t* stored =
      root ? ndgroup_find_prop(root, static_cast<uint16_t>(kExhylkWindowPlaces + kind - EXHYLK_FIND_WINDOW), &length)
           : nullptr;
  if (!stored || length < sizeof(Rect)) return 0;
  const Rect r{static_cast<int32_t>(rmfmt_get32(stored)), static_cast<int32_t>(rmfmt_get32(stored + 4)),
               static_cast<int32_t>(rmfmt_get32(stored + 8)), static_cast<int32_t>(rmfmt_get32(stored + 12))};
  // A stored rectangle without width or height counts as no place, the same test the kept one has
  // to pass.
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  *out = r;
  return 1;
}

// A rectangle without width or height forgets the place: the slot is emptied and the property
// deleted, so exhylk_get_window_rect then answers 0. Without a root the place is kept for this run
// only.
void exhylk_set_window_rect(NodeId root, int32_t kind, const Rect& rect) {
  if (kind < EXHYLK_FIND_WINDOW || kind >= EXHYLK_FIND_WINDOW + kExhylkWindowKinds) return;
  const bool sized = rect.right > rect.left && rect.bottom > rect.top;
  g_exhylk_rects[kind - EXHYLK_FIND_WINDOW] = sized ? rect : Rect{};
  if (!root) return;
  const auto tag = static_cast<uint16_t>(kExhylkWindowPlaces + kind - EXHYLK_FIND_WINDOW);
  if (!sized) {
    ndgroup_delete_prop(root, tag);
    return;
  }
  uint8_t bytes[sizeof(Rect)];
  rmfmt_put32(bytes, static_cast<uint32_t>(rect.left));
  rmfmt_put32(bytes + 4, static_cast<uint32_t>(rect.top));
  rmfmt_put32(bytes + 8, static_cast<uint32_t>(rect.right));
  rmfmt_put32(bytes + 12, static_cast<uint32_t>(rect.bottom));
  ndgroup_set_prop(root, tag, bytes, sizeof bytes);
}

// --- The search.

int32_t exhylk_consider_of_link(int32_t consider) {
  switch (consider) {
    case 1: return 1;   // keywords only
    case 2: return 0;   // words only
    default: return 2;  // words and keywords
  }
}

// Runs the first slice at once and answers the match count at that point, so for a background
// search it is the count so far. That count is raised by exhylk_collect_found when it has options;
// a caller's own collector that does not go through it leaves the answer 0. Empty text or an
// engine that does not begin also answers 0.
int32_t exhylk_search_pages(const char* text, NodeId scope, int32_t consider, int32_t match_pattern,
                            int32_t show_in_context, int32_t pages, int32_t background, ExhylkCollector collector,
                            void* context, int32_t boolean_query) {
  // The running search ends before the text is looked at, so a call with empty text still stops
  // it.
  exhylk_cancel_search();
  if (!text) return 0;
  std::string query(text + exhylk_skip_white(text));
  if (query.empty()) return 0;
  // Cut before it is stored as the last search, so the variable shows the text that was really
  // searched for.
  if (query.size() > kExhylkSearchChars) query.resize(kExhylkSearchChars);
  exhylk_set_integer(kExhylkPercentComplete, 0);
  exhylk_set_integer(kExhylkMatchCount, 0);
  exhylk_set_text(kExhylkLastSearch, query.c_str());
  // The root as scope means the whole piece, which the engine is told by 0.
  if (scope && scope == exhylk_root()) scope = 0;
  PageSearchSettings settings{};
  settings.text = query.c_str();
  settings.scope = scope;
  settings.words = consider == 0 || consider == 2;
  settings.keywords = consider == 1 || consider == 2;
  settings.match_pattern = match_pattern;
  settings.read_text = show_in_context;
  settings.background = background;
  settings.boolean_query = boolean_query;
  // The query and the settings last only until this function returns, so an engine that goes on in
  // the background has to keep its own copies.
  void* engine = g_exhylk_page_search.begin(&settings);
  if (!engine) return 0;
  ExhylkSearch& s = g_exhylk_search;
  s = ExhylkSearch{};
  s.engine = engine;
  s.show_in_context = show_in_context;
  s.options.pages = pages;
  s.options.all_matches = show_in_context;
  if (collector) {
    s.collector = collector;
    s.context = context;
  } else {
    s.collector = exhylk_default_collector;
    s.context = &s.options;
  }
  // A search in the foreground keeps the learner waiting: the wait cursor
  // shows until it ends.
  const bool waiting = !collector && !background;
  if (waiting) curs_set_standard(CURS_WAIT);
  // Emptied only once the engine has begun and before the first slice adds to it; a search that
  // cannot begin leaves the earlier list in place.
  exhylk_empty_found();
  const int32_t answer = exhylk_run_slice();
  const int32_t collected = exhylk_get_integer(kExhylkMatchCount);
  // Only a background search with work left goes on in a task. When no task can be had, it falls
  // through and ends with what the first slice found.
  if (background && answer == PAGE_SEARCH_SLICE_USED) {
    TimedTask record{};
    s.task = task_add(0, &record, sizeof record, exhylk_search_slice, kExhylkTaskInterval, TASK_PAGE_SEARCH);
    if (s.task) return collected;
  }
  exhylk_finish_search(answer == PAGE_SEARCH_CANCELLED);
  if (waiting) curs_restore_piece_cursor();
  if (answer == PAGE_SEARCH_DONE) exhylk_check_highlight_setting();
  return collected;
}

// Works through one more slice at each call of the task. Answering 0 keeps the task for another
// call, both after a used-up slice and while paused.
int32_t exhylk_search_slice(TimedTask* task) {
  ExhylkSearch& s = g_exhylk_search;
  // A task that does not belong to the current search ends itself here instead of driving the new
  // one.
  if (!s.engine || !task || task->id != s.task) return TASK_FINISHED;
  if (s.paused) return 0;
  const int32_t answer = exhylk_run_slice();
  if (answer == PAGE_SEARCH_SLICE_USED) return 0;
  g_exhylk_search.task = 0;  // finished by this answer
  exhylk_finish_search(answer == PAGE_SEARCH_CANCELLED);
  if (answer == PAGE_SEARCH_DONE) exhylk_check_highlight_setting();
  return TASK_FINISHED;
}

void exhylk_cancel_search() {
  if (g_exhylk_search.engine) exhylk_finish_search(true);
}

// Answers 0 during the first slice, as the task is added only after it; a paused search still
// counts as running.
int32_t exhylk_search_running() { return g_exhylk_search.engine && g_exhylk_search.task ? 1 : 0; }

// Answers -1 when the search is now paused, 1 when it goes on again, and 0 when there is no
// background search to pause.
int32_t exhylk_toggle_pause() {
  ExhylkSearch& s = g_exhylk_search;
  if (!s.engine || !s.task) return 0;
  s.paused = !s.paused;
  return s.paused ? -1 : 1;
}

// Cuts at most width - 1 characters round the match. For "The quick brown fox jumps over" with
// first 16, last 18 and width 20, 16 characters are left beside "fox": 7 go before and 9 after,
// giving 9 to 28. The cut in "over" moves back to the word's edge and the blanks are trimmed, so
// the result is "brown fox jumps" with *offset 6.
std::string exhylk_make_excerpt(const std::string& text, int32_t first, int32_t last, int32_t width, int32_t* offset) {
  if (offset) *offset = 0;
  const auto length = static_cast<int64_t>(text.size());
  const int64_t room_all = int64_t{width} - 1;
  if (room_all <= 0 || length == 0) return std::string();
  int64_t a = std::clamp<int64_t>(first, 0, length - 1);
  // last is the match's final character, so b lies one past it. b is at least a + 1, which keeps
  // one character even when last is below first.
  int64_t b = std::clamp<int64_t>(int64_t{last} + 1, a + 1, length);  // the match is [a, b)
  if (b - a > room_all) b = a + room_all;
  const int64_t room = room_all - (b - a);
  const int64_t before = std::min<int64_t>(std::max<int64_t>(room / 2 - 1, 0), a);
  // What the text before the match does not use goes to the text after it, so a match at the very
  // start gets all the room behind it.
  const int64_t after = std::min<int64_t>(room - before, length - b);
  int64_t start = a - before;
  int64_t end = b + after;
  // Whole words only: a cut inside a word moves to the word's edge, never
  // into the match.
  if (start > 0 && !exhylk_breaks_word(text[static_cast<size_t>(start - 1)])) {
    while (start < a && !exhylk_breaks_word(text[static_cast<size_t>(start)])) ++start;
  }
  if (end < length && !exhylk_breaks_word(text[static_cast<size_t>(end)])) {
    while (end > b && !exhylk_breaks_word(text[static_cast<size_t>(end - 1)])) --end;
  }
  while (start < a && std::isspace(static_cast<unsigned char>(text[static_cast<size_t>(start)]))) ++start;
  while (end > b && std::isspace(static_cast<unsigned char>(text[static_cast<size_t>(end - 1)]))) --end;
  std::string out = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  // Line ends become blanks because exhylk_get_text_containing separates the excerpts with a
  // carriage return.
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (offset) *offset = static_cast<int32_t>(a - start);
  return out;
}

MemHandle exhylk_get_text_containing(int32_t n, int32_t m, int32_t width, int32_t* offset) {
  if (offset) *offset = 0;
  const auto count = static_cast<int64_t>(g_exhylk_found.size());
  if (n < 1 || m < n || m > count) return 0;
  // The width is shared out evenly: 100 for entries 3 to 6 gives each 25. The share is at least 1,
  // at which an excerpt comes out empty.
  const int64_t share = std::max<int64_t>(int64_t{width} / (int64_t{m} - n + 1), 1);
  std::string out;
  for (int64_t k = n; k <= m; ++k) {
    if (k > n) out += '\r';
    int32_t at = 0;
    out += exhylk_entry_excerpt(g_exhylk_found[static_cast<size_t>(k - 1)], static_cast<int32_t>(share), &at);
    // Each turn overwrites it, so the caller gets the match's place within the last excerpt, not
    // within the joined text.
    if (offset) *offset = at;
  }
  return sfarg_new_text(out);
}

std::string exhylk_entry_excerpt(const FoundEntry& entry, int32_t width, int32_t* offset) {
  if (offset) *offset = 0;
  // Nothing can be quoted for an entry collected without its text place or for a keyword match, so
  // the engine is not asked.
  if (entry.member < 0 || entry.kind == EXHYLK_KEYWORD_MATCH || entry.first < 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(kExhylkTextBytes));
  if (g_exhylk_page_search.text(entry.icon, entry.member, buffer.data(), kExhylkTextBytes) <= 0) return std::string();
  return exhylk_make_excerpt(buffer.data(), entry.first, entry.last, width, offset);
}

// --- The found-page list.

int32_t exhylk_get_found(int32_t n, FoundEntry* out) {
  if (n < 1 || static_cast<size_t>(n) > g_exhylk_found.size()) return 0;
  if (out) *out = g_exhylk_found[static_cast<size_t>(n) - 1];
  return 1;
}

int32_t exhylk_found_count() { return static_cast<int32_t>(g_exhylk_found.size()); }

// Adds an entry to the list and answers 1 to let the search go on, also when the entry is left
// out. Without a context the entry goes in as it is: no page is looked up, duplicates stay and the
// match count is not raised.
int32_t exhylk_collect_found(const FoundEntry* entry, void* context) {
  if (!entry) return 1;
  FoundEntry e = *entry;
  if (const auto* options = static_cast<const ExhylkFoundOptions*>(context)) {
    if (options->pages) {
      e.page = hyperlk_page_of(e.icon);
      // An icon that belongs to no page is left out of a search for pages.
      if (!e.page) return 1;
    }
    // Unless all matches are wanted, each page is listed once: three matching icons on one page
    // give one entry, that of the first.
    if (!options->all_matches) {
      for (const FoundEntry& f : g_exhylk_found) {
        if (f.page == e.page) return 1;
      }
    }
  }
  try {
    g_exhylk_found.push_back(e);
  } catch (const std::bad_alloc&) {
    // Out of memory, answering 0 makes exhylk_run_slice end the search with the entries already
    // collected.
    return 0;
  }
  if (context) exhylk_set_integer(kExhylkMatchCount, exhylk_get_integer(kExhylkMatchCount) + 1);
  return 1;
}

void exhylk_empty_found() {
  exhylk_broadcast_highlight(0);
  g_exhylk_found.clear();
}

uint32_t exhylk_highlight_colour() {
  uint16_t length = 0;
  const NodeId root = exhylk_root();
  const uint8_t* stored = root ? ndgroup_find_prop(root, NODE_PROP_HIGHLIGHT_COLOUR, &length) : nullptr;
  if (!stored || length < 4) return kExhylkDefaultHighlight;
  // Byte 0 is the lowest: the bytes 00 FF 00 00 give 0x00FF00, the same value as the default.
  return uint32_t{stored[0]} | uint32_t{stored[1]} << 8 | uint32_t{stored[2]} << 16 | uint32_t{stored[3]} << 24;
}

void exhylk_broadcast_highlight(int32_t on) {
  DisplayMessageBlock block{};
  block.code = on ? kExhylkMarkFound : kExhylkClearFound;
  block.value = static_cast<int32_t>(exhylk_highlight_colour());
  // The flag is set first: a text made while the message goes round marks
  // its found words too.
  g_exhylk_highlighted = on != 0;
  dispobj_broadcast(dispobj_presentation_list(), 0, DM_NAVIGATION, &block);
}

void exhylk_clear_highlight() { exhylk_broadcast_highlight(0); }

// Sets the highlight either way: it goes on only when the piece asks for it and the list has
// entries, so a finished search that found nothing turns it off.
void exhylk_check_highlight_setting() {
  const NodeId root = exhylk_root();
  exhylk_broadcast_highlight(
      root && node_get_attr(root, NODE_ATTR_HIGHLIGHT_FOUND_WORDS) && !g_exhylk_found.empty() ? 1 : 0);
}

int32_t exhylk_is_highlighted() { return g_exhylk_highlighted ? 1 : 0; }

// --- System functions.

int32_t exhylk_page_found_id(int32_t count, ScriptValue* first) {
  FoundEntry entry{};
  return exhylk_get_found(sfarg_integer(count, first, 0), &entry) ? static_cast<int32_t>(entry.page) : 0;
}

MemHandle exhylk_page_found_title(int32_t count, ScriptValue* first) {
  const int32_t n = sfarg_integer(count, first, 0);
  const int32_t m = count > 1 ? sfarg_integer(count, first, 1) : n;
  if (n < 1 || m < n) return 0;
  std::string text, title;
  FoundEntry entry{};
  // Stops at the first position past the list, so a very large m costs no extra steps.
  for (int64_t k = n; k <= m && exhylk_get_found(static_cast<int32_t>(k), &entry); ++k) {
    if (!entry.page) continue;
    exhist_short_title(entry.page, &title);
    if (title.empty()) continue;
    text += title;
    text += '\r';
  }
  return sfarg_new_text(text);
}

MemHandle exhylk_text_containing(int32_t count, ScriptValue* first) {
  const int32_t n = sfarg_integer(count, first, 0);
  // With one argument the range runs to the end of the list, and the default width of 50 is shared
  // among all those excerpts.
  const int32_t m = count > 1 ? sfarg_integer(count, first, 1) : exhylk_found_count();
  const int32_t width = count > 2 ? std::min(sfarg_integer(count, first, 2), kExhylkMaxWidth) : kExhylkDefaultWidth;
  int32_t offset = 0;
  return exhylk_get_text_containing(n, m, width, &offset);
}

int32_t exhylk_find_text(int32_t count, ScriptValue* first) {
  const std::string text = sfarg_text(count, first, 0);
  const auto scope = static_cast<NodeId>(sfarg_integer(count, first, 1));
  // 0 searches the whole piece. Any other scope has to be a valid icon of one of these four types;
  // otherwise the answer is 0 and a search already running is left alone.
  if (scope) {
    const int32_t type = node_is_valid(scope) ? node_get_type(scope) : 0;
    if (type != NODE_MAP && type != NODE_INTERACTION && type != NODE_DECISION && type != NODE_FRAMEWORK) return 0;
  }
  return exhylk_search_pages(text.c_str(), scope, sfarg_integer(count, first, 2), sfarg_integer(count, first, 3),
                             sfarg_integer(count, first, 4), sfarg_integer(count, first, 5),
                             sfarg_integer(count, first, 6), nullptr, nullptr, 1);
}

void exhylk_register_functions() {
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31143, "L", exhylk_page_found_id),  // PageFoundID
      sfunc_text_row(31144, "Ll", exhylk_page_found_title),  // PageFoundTitle
      sfunc_text_row(31145, "Lll", exhylk_text_containing),  // GetTextContaining
      sfunc_integer_row(31146, "Sllllll", exhylk_find_text),  // FindText
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}

// --- System variables.

int32_t exhylk_get_variable(VarId id, NodeId icon, ScriptValue* value) {
  int32_t n = 0;
  switch (id) {
    case kExhylkPageCount: n = excontxt_page_count(icon); break;
    case kExhylkCurrentPageId: n = static_cast<int32_t>(excontxt_current_page(icon)); break;
    case kExhylkCurrentPageNum: n = excontxt_page_number(icon); break;
    case kExhylkNavigating: n = static_cast<int32_t>(exkernel_navigating()); break;
    case kExhylkNavTo: n = static_cast<int32_t>(exkernel_nav_to()); break;
    case kExhylkNavFrom: n = static_cast<int32_t>(exkernel_nav_from()); break;
    // These two are read from the temporary values the search writes; the others are asked for
    // afresh at each call.
    case kExhylkMatchCount:
    case kExhylkPercentComplete: n = exhylk_get_integer(static_cast<int16_t>(id)); break;
    default: return 0;
  }
  eval_make_integer(n, value);
  return 1;
}

void exhylk_register_variables() { sysvar_register_own_provider(SysvarProvider{exhylk_get_variable, nullptr, 0}); }
