// Style runs, typing styles, attribute sets and the style index of the
// styled-text editor.
#include "text/edstyle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/set.h"
#include "text/ed.h"
#include "graphics/txtstyle.h"

namespace {

// Keeps styles as an unordered list of runs that may overlap, and derives from it a sorted index
// of spans with one complete style each. Attribute changes are first stripped from the existing
// runs, then compared with what still shows, and only the difference is added as a new or joined
// run. With an empty range the same operations work on the pending set of typing styles instead.
// Changes to style runs mark the index stale, and the next reader rebuilds it through
// edstyle_rebuild_index, which also requests a full layout. Styles are interned, so equal ones
// share a number and runs can be compared by value.
constexpr uint8_t kEdstyleCarriageReturn = 13;
// Character bits that can be turned off by an attribute set of their own
// (bold, italic, underline, outline, shadow).
constexpr uint32_t kOffableBits = 0x1F;
// The file's default text style, under every span.
constexpr int32_t kEdstyleDefaultStyle = 1;
// Style kinds: the complete styles of spans and the temporaries made for
// one operation share the base kind; temporaries are also provisional, so
// interning never finds them.
constexpr int16_t kTemporaryKind = TXTSTYLE_KIND_BASE;

// These are the attribute sets that edstyle_apply may take apart. A style of another kind stays
// attached whole, even if it holds some of the same attributes.
bool own_kind(int32_t kind) {
  return kind == TXTSTYLE_KIND_CHARS || kind == TXTSTYLE_KIND_PARAGRAPH || kind == EDSTYLE_KIND_OFF;
}

// A provisional style of the kind holding the attributes of from (none: 0).
int32_t new_style(int32_t kind, int32_t from, int32_t file) {
  const int32_t style = txtstyle_add_provisional(kind, file);
  if (style && from) txtstyle_merge_style(from, style, file);
  return style;
}

// Keeps a fresh provisional style as an ordinary one, or answers an equal
// style already in the table (the fresh one deleted).
int32_t intern(int32_t fresh, int32_t file) {
  // A zero from a failed new_style passes straight through, so callers can nest the two calls and
  // test the result once.
  if (!fresh) return 0;
  if (const int32_t equal = txtstyle_find_equal(fresh, file)) {
    txtstyle_delete_style(fresh, file);
    return equal;
  }
  // Once the flag is cleared, the next equal style finds this one instead of adding another entry.
  txtstyle_set_provisional(fresh, file, false);
  return fresh;
}

// An interned copy of the style without the attributes bits (its kind kept).
int32_t interned_without(int32_t style, uint32_t bits, int32_t file) {
  const int32_t copy = new_style(txtstyle_get_kind(style, file), style, file);
  if (!copy) return 0;
  txtstyle_clear_attributes(copy, file, bits);
  return intern(copy, file);
}

// An interned union of two styles, of the first one's kind.
int32_t interned_union(int32_t style, int32_t over, int32_t file) {
  const int32_t copy = new_style(txtstyle_get_kind(style, file), style, file);
  if (!copy) return 0;
  txtstyle_merge_style(over, copy, file);
  return intern(copy, file);
}

bool is_style_run(const EditRun& run) { return run.kind == ED_RUN_STYLE; }
// Both ranges exclude their end, so touching is not overlapping: a run 3..5 and a range 5..8 share
// no character.
bool overlaps(const EditRun& run, int32_t start, int32_t end) { return run.first < end && start < run.end; }

void mark_stale(EditRecord* record) { record->index_stale = 1; }

// Clamps before narrowing, so a position beyond the limit cannot wrap to a negative one: 40000
// becomes 32766.
int16_t pos16(int32_t value) { return static_cast<int16_t>(std::clamp(value, 0, int32_t{ED_MAX_LENGTH})); }

// Removes runs left empty by an edit.
void drop_empty_runs(EditRecord* record) {
  // Goes backwards because a deletion shifts only the entries behind it, which have already been
  // checked.
  for (int32_t i = record->run_count - 1; i >= 0; --i) {
    if (record->run_address[i].first >= record->run_address[i].end) edstyle_delete_run(record, i);
  }
}

}  // namespace

// ---- Runs ----

int32_t edstyle_append_run(EditRecord* record, const EditRun& run) {
  // The answer is the new run count, which is the new run's index plus one, so 0 is free to mean
  // that nothing was added. Marking the index stale is left to the caller.
  const int32_t count = record->run_count;
  if (count >= INT16_MAX) return 0;
  // The resize may move the list. References into it held by a caller are stale afterwards, and
  // the run passed in must not itself be an entry of the list.
  if (!ed_resize_table(record, record->runs, (static_cast<size_t>(count) + 1) * sizeof(EditRun))) return 0;
  EdTablesLock tables(record);
  record->run_address[count] = run;
  record->run_address[count].reserved = 0;
  record->run_count = static_cast<int16_t>(count + 1);
  return count + 1;
}

// Later runs move down one place, so a loop that deletes at i must visit i again. The block keeps
// its size and the index is not marked stale here.
void edstyle_delete_run(EditRecord* record, int32_t index) {
  if (index < 0 || index >= record->run_count) return;
  EdTablesLock tables(record);
  EditRun* runs = record->run_address;
  std::memmove(runs + index, runs + index + 1, static_cast<size_t>(record->run_count - index - 1) * sizeof(EditRun));
  --record->run_count;
}

// A style of 0 merges the runs of every style, each with its own kind only by value; any other
// number limits the work to that style.
void edstyle_merge_runs(EditRecord* record, int32_t style) {
  EdTablesLock tables(record);
  EditRun* runs = record->run_address;
  const int32_t n = record->run_count;
  // The style runs to merge, by style and start: runs of one style that
  // overlap or touch follow each other there. Each such chain becomes its
  // earliest run in the list, widened over the chain; the list keeps its
  // order otherwise. One sort, so a long list merges in n log n.
  std::vector<int32_t> order;
  for (int32_t i = 0; i < n; ++i) {
    if (is_style_run(runs[i]) && (!style || runs[i].value == style)) order.push_back(i);
  }
  if (order.size() < 2) return;
  // The final comparison by list index gives runs with equal style and start a fixed order.
  std::sort(order.begin(), order.end(), [runs](int32_t a, int32_t b) {
    if (runs[a].value != runs[b].value) return runs[a].value < runs[b].value;
    if (runs[a].first != runs[b].first) return runs[a].first < runs[b].first;
    return a < b;
  });
  std::vector<uint8_t> gone(static_cast<size_t>(n), 0);
  bool any = false;
  for (size_t k = 0; k < order.size();) {
    const EditRun& head = runs[order[k]];
    int16_t lo = head.first, hi = head.end;
    int32_t keep = order[k];
    size_t m = k;
    // The test against hi includes equality, so runs that merely touch are joined: 0..5 and 5..9
    // of one style become 0..9. Because hi grows with the chain, a short run inside a long one
    // does not break it.
    while (m + 1 < order.size() && runs[order[m + 1]].value == head.value && runs[order[m + 1]].first <= hi) {
      ++m;
      hi = std::max(hi, runs[order[m]].end);
      lo = std::min(lo, runs[order[m]].first);
      keep = std::min(keep, order[m]);
    }
    if (m > k) {
      for (size_t j = k; j <= m; ++j) {
        if (order[j] != keep) gone[static_cast<size_t>(order[j])] = 1;
      }
      // Bounds are written only after the whole chain has been read, since head refers to an entry
      // that may be the one changed here.
      runs[keep].first = lo;
      runs[keep].end = hi;
      any = true;
    }
    k = m + 1;
  }
  if (!any) return;
  // Compacts in place: kept never passes i, so no entry is overwritten before it has been read.
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!gone[static_cast<size_t>(i)]) runs[kept++] = runs[i];
  }
  record->run_count = static_cast<int16_t>(kept);
}

// The carriage return belongs to its paragraph, so the answer lies just behind it. In a text of a,
// b, return, c, d, position 1 gives 3 and position 3 gives the length, 5. The tables must be
// locked.
int32_t edstyle_paragraph_end(const EditRecord* record, int32_t position) {
  for (int32_t i = std::max(position, 0); i < record->length; ++i) {
    if (record->text_address[i] == kEdstyleCarriageReturn) return i + 1;
  }
  return record->length;
}

// The end of the text counts as a start whatever character precedes it, and so does any position
// outside the text.
int32_t edstyle_is_paragraph_start(const EditRecord* record, int32_t position) {
  return position <= 0 || position >= record->length || record->text_address[position - 1] == kEdstyleCarriageReturn;
}

// ---- Typing styles ----

void edstyle_set_pending_at(EditRecord* record, int32_t position) {
  EdTablesLock tables(record);
  set_clear(record->pending_styles);
  for (int32_t i = 0; i < record->run_count; ++i) {
    const EditRun& run = record->run_address[i];
    // The caret takes the styles of the character before it: a run 3..5 counts at 5 but not at 3.
    // A run starting at 0 also counts at position 0, where there is no character before.
    if (is_style_run(run) && (run.first < position || run.first == 0) && run.end >= position) {
      set_add(record->pending_styles, static_cast<uint16_t>(run.value));
    }
  }
  record->pending_valid = 1;
}

// Makes the style runs over newly changed text agree with the typing styles: styles outside the
// pending set are taken off the range first, then those in the set are attached.
void edstyle_apply_pending(EditRecord* record, int32_t start, int32_t end) {
  EdTablesLock tables(record);
  for (int32_t i = 0; i < record->run_count; ++i) {
    // Copied, because removing the style can shift or move the list while the style number is
    // still needed.
    const EditRun run = record->run_address[i];
    if (!is_style_run(run) || !overlaps(run, start, end)) continue;
    if (set_contains(record->pending_styles, static_cast<uint16_t>(run.value))) continue;
    edstyle_remove_style(record, start, end, run.value);
    i = -1;  // the run list changed: look again from the start
  }
  for (uint32_t k = 1; k <= set_count(record->pending_styles); ++k) {
    edstyle_attach(record, start, end, set_get(record->pending_styles, k));
  }
}

// ---- Attaching and removing styles ----

void edstyle_attach(EditRecord* record, int32_t start, int32_t end, int32_t style) {
  EdTablesLock tables(record);
  // An empty range has no characters to carry a run, so the style goes to the typing styles. If
  // those are not valid yet, they are first filled from the text at the caret; otherwise the new
  // style would join leftovers of an earlier position.
  if (start >= end) {
    if (!record->pending_valid) edstyle_set_pending_at(record, start);
    set_add(record->pending_styles, static_cast<uint16_t>(style));
    return;
  }
  mark_stale(record);
  for (int32_t i = 0; i < record->run_count; ++i) {
    EditRun& run = record->run_address[i];
    // Touching is enough here, unlike in overlaps: attaching to 5..8 beside a run 0..5 of the same
    // style widens that run to 0..8 instead of adding a second one.
    if (!is_style_run(run) || run.value != style || run.first > end || start > run.end) continue;
    if (run.first <= start && run.end >= end) return;
    run.first = static_cast<int16_t>(std::min<int32_t>(run.first, start));
    run.end = static_cast<int16_t>(std::max<int32_t>(run.end, end));
    // The widened run may now reach another run of the same style further along, so the chain is
    // joined. The reference to the run must not be used after this.
    edstyle_merge_runs(record, style);
    return;
  }
  edstyle_append_run(record, EditRun{pos16(start), pos16(end), style, ED_RUN_STYLE, 0});
}

void edstyle_remove_style(EditRecord* record, int32_t start, int32_t end, int32_t style) {
  EdTablesLock tables(record);
  if (start >= end) {
    if (!record->pending_valid) edstyle_set_pending_at(record, start);
    set_remove(record->pending_styles, static_cast<uint16_t>(style));
    return;
  }
  for (int32_t i = 0; i < record->run_count; ++i) {
    EditRun& run = record->run_address[i];
    if (!is_style_run(run) || run.value != style || !overlaps(run, start, end)) continue;
    mark_stale(record);
    if (run.first >= start && run.end <= end) {
      // The next run slides into this index, so the counter steps back to meet it.
      edstyle_delete_run(record, i--);
    } else if (run.first >= start) {
      run.first = pos16(end);
    } else if (run.end <= end) {
      run.end = pos16(start);
    } else {
      // The range lies strictly inside the run, which splits: removing 4..6 from 2..9 leaves 2..4
      // and adds 6..9. The tail is copied before the run is shortened and before the append, which
      // may move the list.
      const EditRun after{pos16(end), run.end, style, ED_RUN_STYLE, 0};
      run.end = pos16(start);
      edstyle_append_run(record, after);
    }
  }
}

// ---- Attribute sets ----

void edstyle_add_runs(EditRecord* record, int32_t start, int32_t end, int32_t style) {
  const int32_t file = record->style_file;
  const uint32_t mask = txtstyle_get_mask(style, file);
  int32_t kind = TXTSTYLE_KIND_CHARS;
  // Paragraph attributes are tested first, so a style that mixes them with character attributes is
  // filed as a paragraph set.
  if (mask & EDSTYLE_PARAGRAPH_MASK) {
    kind = TXTSTYLE_KIND_PARAGRAPH;
  } else if (mask & kOffableBits) {
    // A bit named in the mask but clear in the character style is an explicit "off". With mask 3
    // and character style 1, bit 2 is off and bit 1 is on, so the style is split into two sets.
    const uint32_t off = mask & kOffableBits & ~static_cast<uint32_t>(txtstyle_get_char_style(style, file));
    if (off && (mask & ~off)) {
      // Bits turned off make a set of their own, added after the rest.
      const int32_t rest = new_style(kTemporaryKind, style, file);
      const int32_t bits_off = new_style(kTemporaryKind, style, file);
      if (rest && bits_off) {
        txtstyle_clear_attributes(rest, file, off);
        txtstyle_clear_attributes(bits_off, file, ~off);
        // The recursion goes one level deep: the first part has no off bits left, and the second
        // has nothing but off bits, so neither is split again.
        edstyle_add_runs(record, start, end, rest);
        edstyle_add_runs(record, start, end, bits_off);
      }
      if (rest) txtstyle_delete_style(rest, file);
      if (bits_off) txtstyle_delete_style(bits_off, file);
      return;
    }
    if (off) kind = EDSTYLE_KIND_OFF;
  }

  EdTablesLock tables(record);
  // A run with exactly these bounds and this kind takes the new attributes into its own set, which
  // keeps repeated changes to one selection from stacking up runs.
  if (start < end) {
    for (int32_t i = 0; i < record->run_count; ++i) {
      const EditRun run = record->run_address[i];
      if (!is_style_run(run) || run.first != start || run.end != end) continue;
      if (txtstyle_get_kind(run.value, file) != kind) continue;
      const int32_t joined = interned_union(run.value, style, file);
      if (!joined) return;
      record->run_address[i].value = joined;
      mark_stale(record);
      // The joined set may be the same style as a neighbouring run's, and the two can then become
      // one.
      edstyle_merge_runs(record, joined);
      return;
    }
  } else {
    if (!record->pending_valid) edstyle_set_pending_at(record, start);
    const MemHandle pending = record->pending_styles;
    for (uint32_t k = 1; k <= set_count(pending); ++k) {
      const int32_t old = set_get(pending, k);
      if (txtstyle_get_kind(old, file) != kind) continue;
      const int32_t joined = interned_union(old, style, file);
      if (!joined) return;
      set_remove(pending, static_cast<uint16_t>(old));
      // The joined set takes the place of the old one, because typing styles are merged in set
      // order and later ones win. If it is already in the set, it is not added twice.
      if (!set_contains(pending, static_cast<uint16_t>(joined))) set_insert_at(pending, k, static_cast<uint16_t>(joined));
      return;
    }
  }

  // Nothing could be joined, so the attributes become a set of their own. The interned copy
  // outlives the caller's temporary style, which may be deleted afterwards.
  const int32_t set = intern(new_style(kind, style, file), file);
  if (!set) return;
  edstyle_attach(record, start, end, set);
}

ErrorCode edstyle_apply(EditRecord* record, int32_t start, int32_t end, int32_t style) {
  const int32_t file = record->style_file;
  // An unknown style changes nothing and is not reported as an error.
  if (!txtstyle_is_valid_style(style, file)) return 0;
  const uint32_t e = txtstyle_get_mask(style, file);
  EdTablesLock tables(record);

  // Strip the attributes of the style from what is there.
  if (start >= end) {
    if (!record->pending_valid) edstyle_set_pending_at(record, start);
    const MemHandle pending = record->pending_styles;
    // The counter advances only past entries that stay. After a removal the next entry slides into
    // k; a remainder inserted at k is stepped over.
    for (uint32_t k = 1; k <= set_count(pending);) {
      const int32_t old = set_get(pending, k);
      const uint32_t mask = txtstyle_get_mask(old, file);
      if (!own_kind(txtstyle_get_kind(old, file)) || !(mask & e)) {
        ++k;
        continue;
      }
      set_remove(pending, static_cast<uint16_t>(old));
      // Only the attributes being set are lost: an old set with mask 5 meeting a new mask of 1
      // leaves a remainder with mask 4. If no attributes remain, the set simply goes.
      const int32_t rest = (mask & ~e) ? interned_without(old, e, file) : 0;
      if (rest && !set_contains(pending, static_cast<uint16_t>(rest))) {
        set_insert_at(pending, k++, static_cast<uint16_t>(rest));
      }
    }
  } else {
    bool changed = false;
    // Each affected run is replaced by up to three pieces. Applying to 3..6 over a run 0..10 gives
    // 0..3 and 6..10 with the old style, and 3..6 with the remainder. The appended pieces are
    // visited too, but are skipped because they lie outside the range or no longer hold these
    // attributes.
    for (int32_t i = 0; i < record->run_count; ++i) {
      const EditRun run = record->run_address[i];
      if (!is_style_run(run) || !overlaps(run, start, end)) continue;
      const uint32_t mask = txtstyle_get_mask(run.value, file);
      if (!own_kind(txtstyle_get_kind(run.value, file)) || !(mask & e)) continue;
      edstyle_delete_run(record, i--);
      changed = true;
      if (run.first < start) edstyle_append_run(record, EditRun{run.first, pos16(start), run.value, ED_RUN_STYLE, 0});
      if (run.end > end) edstyle_append_run(record, EditRun{pos16(end), run.end, run.value, ED_RUN_STYLE, 0});
      if (mask & ~e) {
        if (const int32_t rest = interned_without(run.value, e, file)) {
          edstyle_append_run(record, EditRun{pos16(std::max<int32_t>(run.first, start)),
                                             pos16(std::min<int32_t>(run.end, end)), rest, ED_RUN_STYLE, 0});
        }
      }
    }
    if (changed) {
      mark_stale(record);
      edstyle_merge_runs(record, 0);
    }
  }

  // Set only what the text lacks or holds otherwise.
  uint32_t h = 0;
  if (start >= end) {
    // Builds the look that typed text would have, the default style with the typing styles over
    // it, so the new style can be compared with it.
    const int32_t format = new_style(kTemporaryKind, kEdstyleDefaultStyle, file);
    if (!format) return 0;
    for (uint32_t k = 1; k <= set_count(record->pending_styles); ++k) {
      txtstyle_merge_style(set_get(record->pending_styles, k), format, file);
    }
    h = e & txtstyle_compare_styles(format, file, style, file);
    txtstyle_delete_style(format, file);
  } else {
    // The stripping above made the spans outdated, and the comparison must see what shows through
    // without the removed attributes.
    if (ErrorCode error = edstyle_rebuild_index(record)) return error;
    const int32_t format = record->spans[edstyle_span_index_at(record, start)].style;
    // Matching at the start is not enough; an attribute that varies later in the range must be set
    // as well. With e 3, a difference of 1 at the start and bit 2 varying, h is 3. Attributes
    // outside EDSTYLE_UNIFORM_MASK count as varying.
    h = e & (txtstyle_compare_styles(format, file, style, file) | ~edstyle_uniform_mask(record, start, end));
  }
  // What remains under the stripped runs already looks as requested, so no run is needed.
  if (!h) return 0;
  const int32_t only = new_style(kTemporaryKind, style, file);
  if (!only) return 0;
  txtstyle_clear_attributes(only, file, ~h);
  edstyle_add_runs(record, start, end, only);
  txtstyle_delete_style(only, file);
  return 0;
}

ErrorCode edstyle_apply_to_selection(MemHandle editor, int32_t style) {
  ErrorCode error = 0;
  {
    EdLock record(editor);
    if (!record) return 0;
    error = edstyle_apply(record.get(), record->selection_start, record->selection_end, style);
  }
  // The inner block has ended the record lock by now, so the owner is notified with this
  // function's lock released. The two functions below keep the same order.
  ed_notify_owner(editor);
  return error;
}

void edstyle_add_style_to_selection(MemHandle editor, int32_t style) {
  {
    EdLock record(editor);
    if (!record) return;
    edstyle_attach(record.get(), record->selection_start, record->selection_end, style);
  }
  ed_notify_owner(editor);
}

void edstyle_remove_style_from_selection(MemHandle editor, int32_t style) {
  {
    EdLock record(editor);
    if (!record) return;
    edstyle_remove_style(record.get(), record->selection_start, record->selection_end, style);
  }
  ed_notify_owner(editor);
}

void edstyle_invalidate_line_index(MemHandle editor) {
  EdLock record(editor);
  if (record) mark_stale(record.get());
}

// ---- The style index ----

int32_t edstyle_span_index_at(const EditRecord* record, int32_t position) {
  // Binary search for the last span starting at or before the position. With spans at 0, 4 and 9,
  // position 6 gives index 1. The tables must be locked and the index current.
  const StyleSpan* spans = record->spans;
  int32_t low = 0, high = record->span_count - 1;
  while (low < high) {
    // Rounds up because low is set to mid: with low 0 and high 1, rounding down would choose 0
    // again and the loop would not end.
    const int32_t mid = (low + high + 1) / 2;
    if (spans[mid].first <= position) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return std::max(low, 0);
}

uint32_t edstyle_uniform_mask(const EditRecord* record, int32_t start, int32_t end) {
  // Comparing neighbours is sufficient, since an attribute equal across each boundary is equal
  // throughout. A range within one span keeps the full mask.
  uint32_t uniform = EDSTYLE_UNIFORM_MASK;
  for (int32_t i = edstyle_span_index_at(record, start); i + 1 < record->span_count; ++i) {
    // The end is exclusive, so a span that begins there has no character in the range.
    if (record->spans[i + 1].first >= end) break;
    uniform &= ~txtstyle_compare_styles(record->spans[i].style, record->style_file, record->spans[i + 1].style,
                                        record->style_file);
  }
  return uniform;
}

namespace {

// One end of a run in the rebuild's sweep. Order at one position: the end
// of a placeholder, then the other events, then the start of a placeholder,
// so that a placeholder never holds a span boundary.
struct IndexEvent {
  int32_t position;
  int16_t order;
  int16_t run;
  // Keeps events with equal position and order in run-list order, which std::sort alone does not
  // promise. Runs starting together therefore merge in list order.
  int32_t sequence;
  int32_t starts;
};

// Blocks of the rebuild, all freed when it ends.
class Scratch {
 public:
  ~Scratch() {
    for (MemHandle h : blocks_) {
      if (h) pmem_unlock(h), pmem_free(h);
    }
  }
  template <typename T>
  T* take(size_t count) {
    // At least one element is requested, so a count of zero still yields a block and null means
    // only that memory ran out.
    const MemHandle h = pmem_alloc(std::max<size_t>(count, 1) * sizeof(T), PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!h) return nullptr;
    // There is room for four blocks, exactly what the rebuild takes; a fifth needs a larger array.
    blocks_[used_++] = h;
    return static_cast<T*>(pmem_lock(h));
  }

 private:
  MemHandle blocks_[4] = {};
  int used_ = 0;
};

// The complete style of a span: the default style with each active run's
// style merged over it in the order they became active, interned.
int32_t compose(const EditRecord* record, const int16_t* active, int32_t active_count) {
  const int32_t file = record->style_file;
  // A record without a style table (plain text) keeps its initial style.
  if (txtstyle_count(file) == 0) return ED_INITIAL_STYLE;
  const int32_t style = new_style(kTemporaryKind, kEdstyleDefaultStyle, file);
  if (!style) return 0;
  // Later runs win where attributes clash, so the order of the active list decides the look.
  for (int32_t k = 0; k < active_count; ++k) txtstyle_merge_style(record->run_address[active[k]].value, style, file);
  return intern(style, file);
}

}  // namespace

ErrorCode edstyle_rebuild_index(EditRecord* record) {
  if (!record->index_stale) return 0;
  EdTablesLock tables(record);
  const int32_t runs = record->run_count;
  Scratch scratch;
  int16_t* hidden = scratch.take<int16_t>(static_cast<size_t>(record->span_count));
  IndexEvent* events = scratch.take<IndexEvent>(2 * static_cast<size_t>(runs));
  int16_t* active = scratch.take<int16_t>(static_cast<size_t>(runs));
  // Each event closes at most one span and one more may close at the end, so two per run plus one
  // is enough. The new spans are built aside, leaving the old index intact if composing fails.
  StyleSpan* spans = scratch.take<StyleSpan>(2 * static_cast<size_t>(runs) + 1);
  if (!hidden || !events || !active || !spans) return ERR_OUT_OF_MEMORY;
  // The same bound in bytes, at 10 bytes a span: three runs need 70 bytes for 7 spans. The size
  // requested is then rounded up, here to 255, so a few more runs need no new resize.
  const size_t room = 20 * static_cast<size_t>(runs) + 10;
  if (pmem_size(record->style_index) < room &&
      !ed_resize_table(record, record->style_index, room | 0xFF)) {
    return ERR_OUT_OF_MEMORY;
  }

  // The hidden flag lives only in the index and not in the runs, so it is carried over by start
  // position. A hidden start that is no longer a span start loses its flag.
  int32_t hidden_count = 0;
  for (int32_t i = 0; i < record->span_count; ++i) {
    if (record->spans[i].flags & ED_SPAN_HIDDEN) hidden[hidden_count++] = record->spans[i].first;
  }
  int32_t event_count = 0;
  for (int32_t i = 0; i < runs; ++i) {
    const EditRun& run = record->run_address[i];
    // A highlight does not affect the style and cuts no span. Links and raw runs do cut spans,
    // though they add nothing to the composed style.
    if (run.kind == ED_RUN_HIGHLIGHT) continue;
    const bool placeholder = run.kind == ED_RUN_EMBEDDED;
    events[event_count] = {run.first, static_cast<int16_t>(placeholder ? 2 : 1), static_cast<int16_t>(i), event_count, 1};
    ++event_count;
    events[event_count] = {run.end, static_cast<int16_t>(placeholder ? 0 : 1), static_cast<int16_t>(i), event_count, 0};
    ++event_count;
  }
  std::sort(events, events + event_count, [](const IndexEvent& a, const IndexEvent& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.order != b.order) return a.order < b.order;
    return a.sequence < b.sequence;
  });

  int32_t span_count = 0, active_count = 0, inside = 0, d = 0;
  bool failed = false;
  // Emits the span that began at first with the styles active now, so it must run before the
  // current event changes the active list.
  auto close_span = [&](int32_t first) {
    const int32_t style = compose(record, active, active_count);
    if (!style) failed = true;
    const bool is_hidden = std::find(hidden, hidden + hidden_count, first) != hidden + hidden_count;
    spans[span_count++] = StyleSpan{static_cast<int16_t>(first), 0, static_cast<int16_t>(style),
                                    static_cast<int16_t>(is_hidden ? ED_SPAN_HIDDEN : 0)};
  };
  for (int32_t k = 0; k < event_count && !failed; ++k) {
    const IndexEvent& event = events[k];
    const EditRun& run = record->run_address[event.run];
    const bool placeholder = run.kind == ED_RUN_EMBEDDED;
    // Placeholder ends are counted before the boundary test and starts after it, so spans can be
    // cut at both edges of a placeholder but not within it.
    if (placeholder && !event.starts && inside > 0) --inside;
    // The open span starts at d, and events sharing a position cut only once. For a text of 10
    // with one style run 3..6, spans close with starts 0 and 3 here, and the one at 6 closes after
    // the loop.
    if (!inside && event.position != d) {
      close_span(d);
      d = event.position;
    }
    if (placeholder) {
      if (event.starts) ++inside;
    } else if (is_style_run(run)) {
      if (event.starts) {
        active[active_count++] = event.run;
      } else if (int16_t* at = std::find(active, active + active_count, event.run); at != active + active_count) {
        // Closes the gap instead of swapping in the last entry, because the remaining runs must
        // keep their order of activation.
        std::memmove(at, at + 1, static_cast<size_t>(active + active_count - at - 1) * sizeof(int16_t));
        --active_count;
      }
    }
  }
  // Closes the span reaching to the end of the text. The test for 0 gives an empty text its one
  // span, while a run ending exactly at the length leaves no empty span behind it.
  if (!failed && (d < record->length || d == 0)) close_span(d);
  if (failed) return ERR_OUT_OF_MEMORY;

  std::memcpy(record->spans, spans, static_cast<size_t>(span_count) * sizeof(StyleSpan));
  record->span_count = static_cast<int16_t>(span_count);
  record->index_stale = 0;
  // New styles can change widths and heights on any line, so the whole text must be laid out
  // again.
  record->layout_from = ED_LAYOUT_ALL;
  return 0;
}

ErrorCode edstyle_update_index(MemHandle editor) {
  EdLock record(editor);
  if (!record) return 0;
  return edstyle_rebuild_index(record.get());
}

int32_t edstyle_get_span(MemHandle editor, int32_t index, int32_t* first) {
  EdLock record(editor);
  if (!record) return 0;
  EdTablesLock tables(record.get());
  // The rebuild has to come before the bounds test, since it can change the number of spans. 0
  // stands for failure or a bad index.
  if (edstyle_rebuild_index(record.get()) || index < 0 || index >= record->span_count) return 0;
  if (first) *first = record->spans[index].first;
  return record->spans[index].style;
}

int32_t edstyle_span_style_at(MemHandle editor, int32_t position) {
  EdLock record(editor);
  if (!record) return 0;
  EdTablesLock tables(record.get());
  if (edstyle_rebuild_index(record.get())) return 0;
  return record->spans[edstyle_span_index_at(record.get(), position)].style;
}

int32_t edstyle_find_hot_range(MemHandle editor, int32_t position, int32_t* start, int32_t* end) {
  EdLock record(editor);
  if (!record) return 0;
  EdTablesLock tables(record.get());
  // The inverted limits mark "nothing found". Otherwise the answer is the union of all matching
  // runs over the position: 2..6 and 4..9 at position 5 give 2..9.
  int32_t low = INT32_MAX, high = INT32_MIN;
  for (int32_t i = 0; i < record->run_count; ++i) {
    const EditRun& run = record->run_address[i];
    if (!is_style_run(run) || run.first > position || position >= run.end) continue;
    if (!(txtstyle_get_mask(run.value, record->style_file) & TXTSTYLE_INTERACTIVITY)) continue;
    low = std::min<int32_t>(low, run.first);
    high = std::max<int32_t>(high, run.end);
  }
  if (low > high) return 0;
  if (start) *start = low;
  if (end) *end = high;
  return 1;
}

void edstyle_fill_style_states(MemHandle editor, MemHandle states) {
  EdLock record(editor);
  if (!record || !states) return;
  EdTablesLock tables(record.get());
  txtstyle_reset_style_states(record->style_file, states);
  int32_t a = record->selection_start, b = record->selection_end;
  // A caret with valid typing styles reports those, because they and not the surrounding text
  // decide how the next character looks.
  if (a == b && record->pending_valid) {
    for (uint32_t k = 1; k <= set_count(record->pending_styles); ++k) {
      txtstyle_set_style_state(states, set_get(record->pending_styles, k), 1);
    }
    return;
  }
  if (a == b) {
    // The character the caret belongs to: the one before it, unless the
    // caret starts a paragraph (and is not at the end).
    const bool back = (a != 0 && record->text_address[a - 1] != kEdstyleCarriageReturn) || a == record->length;
    // In a text of a, b, return, c, d, a caret at 3 looks at 3..4 and one at 5 looks at 4..5. In
    // an empty text the range stays empty and matches no run.
    if (back && a > 0) {
      --a;
    } else if (!back && b < record->length) {
      ++b;
    }
  }
  for (int32_t i = 0; i < record->run_count; ++i) {
    const EditRun& run = record->run_address[i];
    if (!is_style_run(run) || !overlaps(run, a, b)) continue;
    // State 1 means that this run covers the whole range, 2 that it covers only part.
    txtstyle_set_style_state(states, run.value, run.first <= a && run.end >= b ? 1 : 2);
  }
}

// Refits paragraph-format runs to paragraph boundaries around start..end, both ends included in
// the search. With two or more starts there, runs are moved to the first or last one; otherwise
// runs within the range are dropped and adjoining ones are stretched over it.
void edstyle_fit_paragraph_runs(EditRecord* record, int32_t start, int32_t end) {
  EdTablesLock tables(record);
  const int32_t file = record->style_file;
  int32_t first_start = -1, last_start = -1;
  for (int32_t q = start; q <= end; ++q) {
    if (!edstyle_is_paragraph_start(record, q)) continue;
    if (first_start < 0) first_start = q;
    last_start = q;
  }
  // The count is taken once, so runs appended by the loop are not fitted a second time.
  const int32_t count = record->run_count;
  for (int32_t i = 0; i < count; ++i) {
    EditRun run = record->run_address[i];
    if (!is_style_run(run) || run.first >= run.end) continue;
    if (txtstyle_get_kind(run.value, file) != TXTSTYLE_KIND_PARAGRAPH) continue;
    if (run.first > end || run.end < start) continue;
    EditRun& live = record->run_address[i];
    // Emptying a run instead of deleting it keeps the loop's indexes steady. It must come before
    // add_back, whose append may move the list and leave live stale.
    auto drop = [&] { live.end = live.first; };
    auto add_back = [&](int32_t from, int32_t to) {
      if (from < to) edstyle_append_run(record, EditRun{pos16(from), pos16(to), run.value, ED_RUN_STYLE, 0});
    };
    if (first_start >= 0 && first_start != last_start) {
      // With start 5, end 12 and paragraph starts at 6 and 10, a run 6..11 ends inside the last
      // paragraph and is cut back to 6..10.
      if ((run.first < start || run.first >= first_start) && run.end >= last_start && run.end < end) {
        drop();
        add_back(run.first, last_start);
      } else if (run.end == start && start < first_start) {
        // In the same example a run 0..5 stopped in mid-paragraph and is extended to 6, while
        // below a run 12..15 is drawn back to begin at 10.
        live.end = pos16(first_start);
      } else if (run.first == end && last_start < run.first) {
        live.first = pos16(last_start);
      } else if (run.first >= start && run.first < first_start) {
        drop();
        // A run 5..11 begins before the first paragraph start, so it is replaced by 6..10.
        add_back(first_start, std::min<int32_t>(run.end, last_start));
      }
    } else if (run.first >= start && run.end <= end) {
      drop();
    } else if ((run.end == start && !edstyle_is_paragraph_start(record, start)) || run.first == end) {
      // The range lies within one paragraph, so the adjoining format must cover it: with start 5
      // and end 8, a run 0..5 becomes 0..8.
      live.first = pos16(std::min<int32_t>(run.first, start));
      live.end = pos16(std::max<int32_t>(run.end, end));
    }
  }
  // Emptied runs go first, so that the merge cannot chain them to a touching run of the same
  // style.
  drop_empty_runs(record);
  edstyle_merge_runs(record, 0);
  mark_stale(record);
}
