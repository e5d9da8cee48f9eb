// The styled-text editor: records, editing with the runs and spans
// following the characters, typing styles, the run list, and the indent
// clamps (sums taken in 64 bits, so that no pixel value of a stored
// paragraph can overflow them).
#include "text/ed.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/set.h"
#include "graphics/ssb.h"
#include "text/edstyle.h"
#include "graphics/txtstyle.h"
#include "text/eddraw.h"
#include "text/edfield.h"
#include "text/edformat.h"
#include "text/edlayout.h"
#include "platform/pcaret.h"
#include "platform/pdc.h"
#include "platform/pinput.h"
#include "platform/pmsg.h"

namespace {

// Bits of the running piece's 32-bit key codes (engine/key.h, whose
// encoding is part of stored trigger lists): a key without a character is
// 0x10000 + its virtual-key code, with the Shift and Ctrl bits.
constexpr int32_t kKeySpecial = 0x10000;
// The bits add up in one code: Shift with the Left key (virtual-key code 0x25) is 0x10000 +
// 0x20000 + 0x25 = 0x30025.
constexpr int32_t kKeyShift = 0x20000;
constexpr int32_t kKeyCtrl = 0x40000;

// Values outside 32 bits stop at the nearest limit instead of wrapping to the other sign.
int32_t ed_narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// The first line keeps 20 pixels before the right margin and does not start left of the edge. With
// left 100, right 300 and edge 0, an indent of 250 becomes 180 and one of -150 becomes -100. The
// edge is applied last, so it wins when both limits cannot hold.
int32_t ed_clamp_first_indent(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t) {
  int64_t v = std::min<int64_t>(first, int64_t{right} - left - 20);
  return ed_narrow(std::max<int64_t>(v, int64_t{edge} - left));
}

// A positive first indent takes room from the paragraph and a negative one needs room before it.
// With right 300, edge 0 and width 400, a left margin of 290 becomes 250 for an indent of 30; a
// margin of 10 becomes 40 for an indent of -40. The width is applied last and so overrides the
// other limits.
int32_t ed_clamp_left_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width) {
  int64_t bound = std::max<int64_t>(0, int64_t{right} - std::max(first, 0) - 20);
  int64_t v = std::min<int64_t>(left, bound);
  v = std::max<int64_t>(v, int64_t{edge} - std::min(first, 0));
  return ed_narrow(std::min<int64_t>(v, width));
}

// The right margin is pushed out rather than the text squeezed: left 100 and indent 30 turn a
// right margin of 120 into 150. The width again has the last word, even where that leaves less
// than 20 pixels.
int32_t ed_clamp_right_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width) {
  int64_t v = std::max<int64_t>({int64_t{left} + std::max(first, 0) + 20, right, edge});
  return ed_narrow(std::min<int64_t>(v, width));
}

// ---- Records ----

namespace {

constexpr uint8_t kEdCarriageReturn = 13;
constexpr uint8_t kEdTab = 9;
constexpr uint8_t kDelete = 127;
constexpr uint32_t kWhite = 0xFFFFFF;

// A position argument held to 0..length (never wrapped to 16 bits).
int16_t clamp_position(const EditRecord* record, int64_t position) {
  return static_cast<int16_t>(std::clamp<int64_t>(position, 0, record->length));
}

// Editing lowers the first character to lay out again. A record that only
// waited for a move is laid out whole: the move and the edit together.
void lower_layout_from(EditRecord* record, int32_t position) {
  if (record->layout_from == ED_LAYOUT_MOVED) {
    record->layout_from = ED_LAYOUT_ALL;
  } else {
    // The mark only moves down, so several edits before the next layout are covered by the lowest
    // one: edits at 12 and then 30 leave it at 12.
    record->layout_from = static_cast<int16_t>(std::min<int32_t>(record->layout_from, std::max(position, 0)));
  }
}

void mark_scroll_update(EditRecord* record) {
  if (record->scroll) record->scroll->needs_update = 1;
}

void ed_scroll_caret_into_view(MemHandle editor) { edutil_scroll_caret_into_view(editor); }

// While a field needs its scroll bar, the line of a position that the user
// moves a selection end to (by Shift and a key, or by dragging) is scrolled
// into view.
void show_moved_end(MemHandle editor, int32_t position) {
  if (!edutil_scrollbar_needed(editor)) return;
  int32_t line = 0;
  {
    EdLock record(editor);
    if (!record) return;
    EdTablesLock tables(record.get());
    // The line table may be read only while the tables are locked. Both locks end with this block,
    // before the scrolling call below takes the editor by its handle.
    line = edutil_caret_line(record.get(), position);
  }
  edutil_show_line(editor, line);
}
void ed_hide_pointer_while_typing() { pinput_hide_pointer_while_typing(); }

// The scrolling state is locked for its life.
void ed_free_scroll_block(EditRecord* r) {
  if (!r->scroll_block) return;
  // The bar's handle is stored inside the block, so the bar must be freed while the block is still
  // locked. Clearing both fields afterwards makes a second call do nothing and stops
  // mark_scroll_update from writing to freed memory.
  ssb_free(r->scroll->scroll_bar);
  pmem_unlock(r->scroll_block);
  pmem_free(r->scroll_block);
  r->scroll_block = 0;
  r->scroll = nullptr;
}

void free_blocks(EditRecord* r) {
  // A handle may be 0 here, because ed_create also comes this way when one of its allocations
  // failed.
  for (MemHandle h : {r->text, r->style_index, r->line_table, r->runs}) {
    if (h) pmem_free(h);
  }
  if (r->pending_styles) set_free(r->pending_styles);
  if (r->style_states) txtstyle_free_style_states(r->style_states);
}

}  // namespace

MemHandle ed_create(const Rect& layout, const Rect& display, int32_t style_file, WindowId host) {
  // The zero fill matters: fields not set below, such as the selection, the run count and the
  // scrolling state, start at 0, and free_blocks can tell which blocks were made.
  const MemHandle editor = pmem_alloc(sizeof(EditRecord), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!editor) return 0;
  EditRecord* r = static_cast<EditRecord*>(pmem_lock(editor));
  constexpr uint32_t kFlags = PMEM_MOVABLE | PMEM_ZEROINIT;
  r->text = pmem_alloc(0, kFlags);
  r->style_index = pmem_alloc(sizeof(StyleSpan), kFlags);
  r->line_table = pmem_alloc(2 * sizeof(LineEntry), kFlags);
  r->runs = pmem_alloc(0, kFlags);
  r->pending_styles = set_new();
  r->style_states = txtstyle_new_style_states(style_file);
  // Creation is all or nothing: if one block is missing, those that were made are freed along with
  // the record, and the caller gets 0.
  if (!r->text || !r->style_index || !r->line_table || !r->runs || !r->pending_styles || !r->style_states) {
    free_blocks(r);
    pmem_unlock(editor);
    pmem_free(editor);
    return 0;
  }
  r->layout = layout;
  r->display = display;
  r->line_spacing = ED_SPACING_SINGLE;
  r->span_count = 1;
  r->line_count = 1;
  r->layout_from = ED_LAYOUT_ALL;
  r->draw_mode = ED_DRAW_OPAQUE;
  r->background = kWhite;
  r->host_window = host;
  r->style_file = static_cast<int16_t>(style_file);
  r->frame_kind = ED_FRAME_PLAIN;
  {
    EdTablesLock tables(r);
    r->spans[0] = StyleSpan{0, 0, ED_INITIAL_STYLE, 0};
    r->lines[0] = LineEntry{0, layout.top, layout.left, layout.top};
    // The line table has one entry more than there are lines, which is why two were allocated for
    // one line. In an empty text the closing entry equals the first.
    r->lines[1] = r->lines[0];
  }
  pmem_unlock(editor);
  return editor;
}

void ed_destroy(MemHandle editor) {
  // A block too small to hold a record is refused before anything in it is read as one.
  if (pmem_size(editor) < sizeof(EditRecord)) return;
  // The caret is taken away while the record is still whole, since place_caret looks in it to see
  // whether this editor put one up.
  ed_show_caret(editor, 0);
  {
    EdLock record(editor);
    EditRecord* r = record.get();
    while (r->lock_depth > 0) ed_unlock_tables(r);
    // The loop above has undone any table locks still held, so the blocks are no longer locked
    // when they are freed.
    free_blocks(r);
    // The cached style lives in the table of the style file, so that table must outlast the
    // editor.
    if (r->cached_selection_style) txtstyle_delete_style(r->cached_selection_style, r->style_file);
    ed_free_scroll_block(r);
  }
  // The record goes last, after the block above has ended and released its lock on it.
  pmem_free(editor);
}

WindowId ed_get_host_window(MemHandle editor) {
  EdLock record(editor);
  return record ? record->host_window : 0;
}

int32_t ed_get_style_file(MemHandle editor) {
  EdLock record(editor);
  return record ? record->style_file : 0;
}

namespace {
// This is a plain note of a handle: it is compared but never locked through this variable, and it
// gives no ownership of the editor.
MemHandle g_ed_text_tool_editor = 0;
}  // namespace

void ed_set_text_tool_editor(MemHandle editor) { g_ed_text_tool_editor = editor; }

int32_t ed_is_text_tool_editor(MemHandle editor) {
  return editor != 0 && editor == g_ed_text_tool_editor ? 1 : 0;
}

void ed_set_host_window(MemHandle editor, WindowId host) {
  {
    EdLock record(editor);
    if (!record) return;
    record->host_window = host;
  }
  // The scroll bar keeps an owner of its own, so it has to be told of the new host as well. The
  // record's lock is released before that.
  if (const MemHandle bar = edutil_get_scrollbar(editor)) ssb_set_owner(bar, host);
}

namespace {

// The full format at the selection as a temporary style of the style file
// (0 when it cannot be made).
int32_t selection_format_style(MemHandle editor, int32_t file) {
  // Two captures make one style: the second is merged into the first and then deleted. If the
  // second fails, the first is returned alone. The caller owns the result and must delete or store
  // it.
  const int32_t style = ed_capture_selection_style(editor, 0);
  if (!style) return 0;
  txtstyle_set_provisional(style, file, true);
  if (const int32_t paragraph = ed_capture_selection_style(editor, 1)) {
    txtstyle_merge_style(paragraph, style, file);
    txtstyle_delete_style(paragraph, file);
  }
  return style;
}

// Reports a change of the paragraph format at the selection (or of the
// attributes it holds) to the format callback.
void notify_format(MemHandle editor) {
  // The fields are copied out under a short lock, so that the callback at the end runs without a
  // lock held by this function.
  EdFormatCallback callback = nullptr;
  void* data = nullptr;
  int32_t file = 0, cached = 0;
  {
    EdLock record(editor);
    callback = record->format_callback;
    data = record->format_data;
    file = record->style_file;
    cached = record->cached_selection_style;
  }
  if (!callback) return;
  const int32_t style = selection_format_style(editor, file);
  if (!style) return;
  // The exclusive or finds attributes held by just one of the two styles: masks 0110 and 0011 give
  // 0101. With no cached style the whole new mask counts as changed, so a first report names each
  // attribute held.
  const uint32_t masks = txtstyle_get_mask(style, file) ^ (cached ? txtstyle_get_mask(cached, file) : 0);
  // Changed values count for paragraph attributes alone. A new character size on its own is not
  // reported here, but a size that stops being common to the selection is, through the masks.
  const uint32_t values = cached ? txtstyle_compare_styles(style, file, cached, file) & EDSTYLE_PARAGRAPH_MASK : 0;
  const uint32_t changed = masks | values;
  if (!changed) {
    txtstyle_delete_style(style, file);
    return;
  }
  {
    EdLock record(editor);
    if (cached) txtstyle_delete_style(cached, file);
    // The new style replaces the cached one before the callback is called, so a notification
    // raised from inside the callback compares with the current format and does not report the
    // same change again.
    record->cached_selection_style = static_cast<int16_t>(style);
  }
  callback(editor, changed, data);
}

}  // namespace

void ed_notify_owner(MemHandle editor) {
  // This temporary lock only tests the handle. notify_format uses the record without a test of its
  // own, so the check has to come first.
  if (!EdLock(editor)) return;
  notify_format(editor);
  EdStyleStateCallback callback = nullptr;
  void* data = nullptr;
  MemHandle states = 0;
  {
    EdLock record(editor);
    callback = record->style_state_callback;
    data = record->style_state_data;
    states = record->style_states;
  }
  if (!callback) return;
  // The states block belongs to the editor and is refilled for each report. The callback borrows
  // it and must not free it.
  edstyle_fill_style_states(editor, states);
  callback(editor, states, data);
}

// ---- Insertion, deletion, replacement ----

namespace {

// Returns the number of characters inserted, 0 when there was nothing to insert or no room, and -1
// when the text could not grow. Selected characters are not removed: the text goes in at the
// selection start, so callers that replace must delete first.
int32_t ed_insert_at_selection(EditRecord* r, const uint8_t* text, int32_t count) {
  EdTablesLock tables(r);
  const int32_t p = r->selection_start;
  const int32_t old_length = r->length;
  // Text that does not fit is cut, not refused: with room for 10 more characters, 25 given ones
  // insert the first 10.
  const int32_t n = std::clamp(count, 0, ED_MAX_LENGTH - old_length);
  if (n == 0 || !text) return 0;
  // The block grows before anything is changed, so a failure leaves the text and its runs as they
  // were. The address is read afterwards because growing may move the block.
  if (!ed_resize_table(r, r->text, static_cast<size_t>(old_length) + n)) return -1;
  uint8_t* chars = r->text_address;
  std::memmove(chars + p + n, chars + p, static_cast<size_t>(old_length - p));
  std::memcpy(chars + p, text, static_cast<size_t>(n));
  lower_layout_from(r, p);

  // The runs follow: at a paragraph start a run beginning there grows over
  // the new text; elsewhere a run ending there does.
  const bool paragraph_start = p == 0 || (p != old_length && chars[p - 1] == kEdCarriageReturn);
  for (int32_t i = 0; i < r->run_count; ++i) {
    EditRun& run = r->run_address[i];
    // Take two characters inserted at 8, with runs 3..8 and 8..12. At a paragraph start they
    // become 3..8 and 8..14; inside a paragraph they become 3..10 and 10..14. The end of the text
    // right behind a carriage return counts as the second case.
    if (paragraph_start) {
      if (run.first > p) run.first = static_cast<int16_t>(run.first + n);
      if (run.end > p) run.end = static_cast<int16_t>(run.end + n);
    } else {
      if (run.first >= p && run.first != 0) run.first = static_cast<int16_t>(run.first + n);
      if (run.end >= p) run.end = static_cast<int16_t>(run.end + n);
    }
  }
  for (int32_t i = 0; i < r->span_count; ++i) {
    StyleSpan& span = r->spans[i];
    // A span stores only its start and reaches to the next one, so moving a start hands the new
    // characters to the span before it. The first span stays at 0 so that each character keeps a
    // span.
    if (span.first > p || (!paragraph_start && span.first == p && i > 0)) span.first = static_cast<int16_t>(span.first + n);
  }
  r->length = static_cast<int16_t>(old_length + n);
  r->selection_start = r->selection_end = static_cast<int16_t>(p + n);
  r->caret_at_line_end = 0;
  // Styles waiting from a deletion or a choice made at the caret go onto the new characters once.
  // The flag is then cleared, so the next insertion takes its format from the runs around it.
  if (r->pending_valid) {
    edstyle_apply_pending(r, p, p + n);
    r->pending_valid = 0;
  }
  mark_scroll_update(r);
  return n;
}

void ed_delete_selected(EditRecord* r) {
  EdTablesLock tables(r);
  const int32_t s = r->selection_start, e = r->selection_end;
  const int32_t n = e - s;
  if (n <= 0) return;
  // The pending styles must be taken before the characters and their runs are gone. Position s + 1
  // points at the first deleted character, so text typed over a selection can carry on in its
  // format.
  edstyle_set_pending_at(r, s + 1);
  uint8_t* chars = r->text_address;
  std::memmove(chars + s, chars + e, static_cast<size_t>(r->length - e));
  r->length = static_cast<int16_t>(r->length - n);
  ed_resize_table(r, r->text, static_cast<size_t>(r->length));
  r->selection_end = static_cast<int16_t>(s);
  lower_layout_from(r, s);

  // Positions behind the deletion move back by n, and those inside it fall on s. Deleting 5..9
  // leaves 3 alone, turns 7 into 5 and 12 into 8.
  auto pull = [&](int16_t& at) {
    if (at > s) at = static_cast<int16_t>(std::max(at - n, s));
  };
  for (int32_t i = 0; i < r->run_count; ++i) {
    EditRun& run = r->run_address[i];
    pull(run.first);
    pull(run.end);
    // Only a style run that still has characters and touches the cut needs a look. Emptied runs
    // are removed further down.
    if (run.first >= run.end || (run.first != s && run.end != s) || run.kind != ED_RUN_STYLE) continue;
    if (txtstyle_get_kind(run.value, r->style_file) != TXTSTYLE_KIND_PARAGRAPH) continue;
    // A paragraph run the deletion cut into keeps to whole paragraphs.
    if (!edstyle_is_paragraph_start(r, run.first)) run.first = static_cast<int16_t>(edstyle_paragraph_end(r, run.first));
    if (!edstyle_is_paragraph_start(r, run.end)) run.end = static_cast<int16_t>(edstyle_paragraph_end(r, run.end));
    // Moving a paragraph run's ends changes which characters it covers, so the spans no longer
    // match the runs and must be rebuilt.
    r->index_stale = 1;
  }
  // Going backwards keeps the numbers of the runs still to be visited valid while others are
  // deleted.
  for (int32_t i = r->run_count - 1; i >= 0; --i) {
    if (r->run_address[i].first >= r->run_address[i].end) edstyle_delete_run(r, i);
  }
  edstyle_merge_runs(r, 0);
  for (int32_t i = 1; i < r->span_count; ++i) pull(r->spans[i].first);
  // A stale index is rebuilt from the runs before the next layout, so tidying the spans is worth
  // doing only when they are still current.
  if (!r->index_stale) {
    int32_t count = r->span_count;
    while (count > 1 && r->spans[count - 1].first >= r->length) --count;
    // Trailing spans that start at or behind the new end hold no characters and have just been cut
    // off; one span remains even in an empty text.
    StyleSpan* spans = r->spans;
    for (int32_t i = 1; i < count;) {
      int32_t gone = -1;
      if (spans[i].first == spans[i - 1].first) {
        gone = i - 1;  // the later span holds the characters from there
      } else if (spans[i].style == spans[i - 1].style && spans[i].flags == spans[i - 1].flags) {
        gone = i;
      }
      if (gone < 0) {
        ++i;
        // The index does not advance after a removal, because a span not yet compared has moved
        // into the place.
        continue;
      }
      std::memmove(spans + gone, spans + gone + 1, static_cast<size_t>(count - gone - 1) * sizeof(StyleSpan));
      --count;
    }
    spans[0].first = 0;
    r->span_count = static_cast<int16_t>(count);
  }
  mark_scroll_update(r);
}

}  // namespace

int32_t ed_insert_text(MemHandle editor, const uint8_t* text, int32_t count) {
  EdLock record(editor);
  if (!record) return -1;
  // An active scrolling field shows its caret before the text changes, while the position and the
  // layout still belong together.
  if (record->active && record->scroll_block) ed_scroll_caret_into_view(editor);
  return ed_insert_at_selection(record.get(), text, count);
}

void ed_delete_selection(MemHandle editor) {
  EdLock record(editor);
  if (record) ed_delete_selected(record.get());
}

// A count of 0 makes this a plain deletion. Otherwise the deletion comes first, so that its
// pending styles reach the inserted text.
void ed_replace_selection(MemHandle editor, const uint8_t* text, int32_t count) {
  ed_delete_selection(editor);
  if (count != 0) ed_insert_text(editor, text, count);
}

void ed_replace_range(MemHandle editor, const char* text, int32_t start, int32_t end) {
  EdLock record(editor);
  if (!record) return;
  EditRecord* r = record.get();
  EdTablesLock tables(r);
  const int32_t a = clamp_position(r, start);
  const int32_t b = std::max<int32_t>(a, clamp_position(r, end));
  // An empty replacement would leave the span without characters, so a single mark is stored in
  // its place and the span is flagged hidden. The next replacement with real text clears the flag
  // again.
  const bool empty = !text || !*text;
  static const char kHiddenMark[] = "{";
  const char* with = empty ? kHiddenMark : text;
  // The characters being replaced count as free room. Replacing 4..9 by two characters gives m = 2
  // and d = -3.
  const int32_t room = ED_MAX_LENGTH - r->length + (b - a);
  const int32_t m = static_cast<int32_t>(std::min<size_t>(std::strlen(with), static_cast<size_t>(room)));
  const int32_t d = m - (b - a);

  StyleSpan& holder = r->spans[edstyle_span_index_at(r, a)];
  holder.flags = static_cast<int16_t>(empty ? (holder.flags | ED_SPAN_HIDDEN) : (holder.flags & ~ED_SPAN_HIDDEN));
  lower_layout_from(r, a);

  const int32_t old_length = r->length;
  if (d > 0 && !ed_resize_table(r, r->text, static_cast<size_t>(old_length + d))) return;
  uint8_t* chars = r->text_address;
  // The block is grown before this move and shrunk only after the copy, so both stay inside it
  // whichever way the length changes.
  std::memmove(chars + a + m, chars + b, static_cast<size_t>(old_length - b));
  std::memcpy(chars + a, with, static_cast<size_t>(m));
  r->length = static_cast<int16_t>(old_length + d);
  if (d < 0) ed_resize_table(r, r->text, static_cast<size_t>(r->length));

  // A selection end behind the start of the range moves with the text but not in front of it: with
  // the range at 4 and d = -3, 12 becomes 9 and 6 becomes 4. The end is also kept from passing the
  // new start.
  if (r->selection_start > a) r->selection_start = static_cast<int16_t>(std::max(r->selection_start + d, a));
  if (r->selection_end > a) {
    r->selection_end = static_cast<int16_t>(std::max<int32_t>(r->selection_end + d, r->selection_start));
  }
  for (int32_t i = 0; i < r->run_count; ++i) {
    EditRun& run = r->run_address[i];
    if (run.first >= b) run.first = static_cast<int16_t>(run.first + d);
    // A run that ends exactly at the end of the range follows the replacement: 4..9 becomes 4..6
    // when two characters take the place of five.
    if (run.end >= b) run.end = static_cast<int16_t>(run.end + d);
  }
  for (int32_t i = 1; i < r->span_count; ++i) {
    if (r->spans[i].first >= b) r->spans[i].first = static_cast<int16_t>(r->spans[i].first + d);
  }
  r->layout_from = a == 0 ? int16_t{0} : static_cast<int16_t>(std::min<int32_t>(r->layout_from, a - 1));
  if (r->layout_from < 0 && r->layout_from != ED_LAYOUT_ALL) r->layout_from = ED_LAYOUT_ALL;
}

namespace {

// Tab and carriage return are the only control characters accepted: 13 passes while 10 does not.
// Backspace (8) is refused too, since ed_key_command handles it.
bool typeable(int32_t character) {
  if (character < 0 || character > 255 || character == kDelete) return false;
  return character >= 32 || character == kEdTab || character == kEdCarriageReturn;
}

// Replaces the selection by typed characters with the device context of
// the call in the record.
int32_t type_bytes(MemHandle editor, GdiId dc, const uint8_t* text, int32_t count) {
  ed_hide_pointer_while_typing();
  {
    EdLock record(editor);
    if (!record) return 0;
    // The device context stays in the record from here until the end of the function, so that the
    // insertion between the two locks can use it. It is valid for this call only and is therefore
    // cleared.
    record->dc = dc;
    ed_delete_selected(record.get());
  }
  ed_insert_text(editor, text, count);
  EdLock record(editor);
  mark_scroll_update(record.get());
  record->dc = 0;
  return 1;
}

}  // namespace

int32_t ed_type_char(MemHandle editor, GdiId dc, int32_t character) {
  if (!typeable(character)) return 0;
  const uint8_t byte = static_cast<uint8_t>(character);
  return type_bytes(editor, dc, &byte, 1);
}

int32_t ed_type_text(MemHandle editor, GdiId dc, const char* text) {
  if (!text || !*text) return 0;
  const size_t length = std::min<size_t>(std::strlen(text), ED_MAX_LENGTH);
  return type_bytes(editor, dc, reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(length));
}

// ---- Runs ----

int32_t ed_append_run(MemHandle editor, const EditRun& run) {
  // The result is a run number counted from 1, and 0 means that no run was added. Highlights do
  // not affect the styles of the characters, so they leave the span index valid.
  EdLock record(editor);
  if (!record) return 0;
  const int32_t number = edstyle_append_run(record.get(), run);
  if (number && run.kind != ED_RUN_HIGHLIGHT) record->index_stale = 1;
  return number;
}

int32_t ed_get_run_count(MemHandle editor) {
  EdLock record(editor);
  return record ? record->run_count : 0;
}

int32_t ed_get_run(MemHandle editor, int32_t number, EditRun* out) {
  EdLock record(editor);
  // Run numbers start at 1 while the table starts at 0, hence the subtraction below.
  if (!record || number < 1 || number > record->run_count) return 0;
  EdTablesLock tables(record.get());
  if (out) *out = record->run_address[number - 1];
  return 1;
}

void ed_delete_run(MemHandle editor, int32_t number) {
  EdLock record(editor);
  if (!record || number < 1 || number > record->run_count) return;
  EdTablesLock tables(record.get());
  // The kind is read before the deletion, as afterwards this place in the table may hold another
  // run.
  if (record->run_address[number - 1].kind != ED_RUN_HIGHLIGHT) record->index_stale = 1;
  edstyle_delete_run(record.get(), number - 1);
}

void ed_set_run_value(MemHandle editor, int32_t number, const EditRun& run) {
  EdLock record(editor);
  if (!record || number < 1 || number > record->run_count) return;
  EdTablesLock tables(record.get());
  EditRun& mine = record->run_address[number - 1];
  // The caller's copy must still have the bounds of the stored run. This catches a number that has
  // come to mean another run, and it keeps this call from moving a run.
  if (mine.first != run.first || mine.end != run.end) return;
  mine.value = run.value;
  if (mine.kind == ED_RUN_STYLE) record->index_stale = 1;
}

void ed_mark_range(MemHandle editor, int32_t start, int32_t end, int32_t add, uint32_t colour) {
  EdLock record(editor);
  if (!record) return;
  EditRecord* r = record.get();
  const int32_t a = clamp_position(r, start);
  if (add) {
    const int32_t b = clamp_position(r, end);
    if (a < b) {
      // A highlight run carries its colour in the field where a style run has its style number.
      edstyle_append_run(r, EditRun{static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int32_t>(colour),
                                    ED_RUN_HIGHLIGHT, 0});
    }
    return;
  }
  EdTablesLock tables(r);
  for (int32_t i = r->run_count - 1; i >= 0; --i) {
    const EditRun& run = r->run_address[i];
    // Only highlights lying wholly inside the range go: 5..10 is removed by 0..10 but not by
    // 6..20, and it is not split. The colour plays no part in this.
    if (run.kind == ED_RUN_HIGHLIGHT && run.first >= start && run.end <= end) edstyle_delete_run(r, i);
  }
}

// ---- Settings ----

void ed_set_line_spacing(MemHandle editor, int32_t value) {
  EdLock record(editor);
  if (!record) return;
  // The field has 16 bits, so larger values stop at its limits. Spacing moves the lines of the
  // whole text, so the layout starts over; the draw mode below needs no new layout.
  record->line_spacing = static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
  record->layout_from = ED_LAYOUT_ALL;
}

void ed_set_draw_mode(MemHandle editor, int32_t mode) {
  EdLock record(editor);
  if (record) record->draw_mode = static_cast<int16_t>(std::clamp<int32_t>(mode, INT16_MIN, INT16_MAX));
}

void ed_set_background_colour(MemHandle editor, uint32_t rgb) {
  EdLock record(editor);
  if (record) record->background = rgb;
}

uint32_t ed_get_background_colour(MemHandle editor) {
  EdLock record(editor);
  return record ? record->background : 0;
}

void ed_apply_style_no_notify(MemHandle editor, int32_t style) {
  EdLock record(editor);
  // The style goes to the selected range without ed_notify_owner, so a caller that wants its
  // callbacks to hear of it must call that itself.
  if (record) edstyle_apply(record.get(), record->selection_start, record->selection_end, style);
}

void ed_free_style(MemHandle editor, int32_t style) {
  EdLock record(editor);
  if (record) txtstyle_delete_style(style, record->style_file);
}

uint32_t ed_get_number_format_at(MemHandle editor, int32_t position) {
  const int32_t style = edstyle_span_style_at(editor, position);
  return style ? txtstyle_get_number_format(style, ed_get_style_file(editor)) : 0;
}

void ed_set_format_callback(MemHandle editor, EdFormatCallback callback, void* data) {
  EdLock record(editor);
  if (!record) return;
  record->format_callback = callback;
  record->format_data = data;
  // Without a callback there is nothing to compare for. Dropping the cached style also means that
  // a callback set later gets a full first report.
  if (!callback && record->cached_selection_style) {
    txtstyle_delete_style(record->cached_selection_style, record->style_file);
    record->cached_selection_style = 0;
  }
}

void ed_set_style_state_callback(MemHandle editor, EdStyleStateCallback callback, void* data) {
  EdLock record(editor);
  if (!record) return;
  record->style_state_callback = callback;
  record->style_state_data = data;
}

void ed_set_redraw_hook(MemHandle editor, EdRedrawHook hook, void* data) {
  EdLock record(editor);
  if (!record) return;
  record->redraw_hook = hook;
  record->redraw_data = data;
}

void ed_set_redraw_hook_data(MemHandle editor, void* data) {
  EdLock record(editor);
  if (record) record->redraw_data = data;
}

// ---- Words ----

namespace {

// Any byte above 32 belongs to a word, punctuation and accented letters included; blanks, tabs and
// carriage returns do not. The position must be inside the text, with the tables locked.
bool word_char(const EditRecord* r, int32_t p) { return r->text_address[p] > 32; }

}  // namespace

// In "ab  cd" with two blanks, position 5 gives 4, where the word starts. The blank at 2 gives 2
// itself, and the blank at 3 steps back one place to 2. The length is allowed as a position and
// walks back over the last word.
int32_t ed_word_start(const EditRecord* r, int32_t p) {
  if (p < r->length && !word_char(r, p)) return (p == 0 || word_char(r, p - 1)) ? p : p - 1;
  while (p > 0 && word_char(r, p - 1)) --p;
  return p;
}

// A blank counts as one character, so its end is the next position. In "ab cd", 0 gives 2, 2 gives
// 3, and the length gives itself.
int32_t ed_word_end(const EditRecord* r, int32_t p) {
  if (p < r->length && !word_char(r, p)) return p + 1;
  while (p < r->length && word_char(r, p)) ++p;
  return p;
}

// ---- Selection, highlight and caret ----

namespace {

// Lays the text out when it is not current (the style index first).
void ensure_layout(EditRecord* r) {
  if (r->layout_from == ED_LAYOUT_DONE) return;
  // The layout measures characters by their spans, so the index has to be right first. A nonzero
  // result ends the call without a layout.
  if (edstyle_rebuild_index(r)) return;
  Rect dirty{};
  edcalc_layout(r, &dirty, 0);
}

// The field's visible area: the display rectangle down to the visible
// bottom of a scrolling field.
Rect visible_field(const EditRecord* r) {
  Rect field = r->display;
  if (r->scroll) field.bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t{field.bottom} + r->scroll->bottom_space, INT32_MIN, INT32_MAX));
  return field;
}

// Inverts the highlight of start..end on the device context.
void invert_range(EditRecord* r, GdiId dc, int32_t start, int32_t end) {
  if (!dc || start >= end) return;
  {
    EdTablesLock tables(r);
    ensure_layout(r);
  }
  // The tables are released before this call, which takes the editor by its handle. The handle is
  // found from the address of the locked record.
  ed_invert_range(pmem_handle_from_address(r), dc, start, end);
}

// Shows the caret of an active editor with an empty selection at the
// selection, or takes it away.
void place_caret(EditRecord* r, bool on) {
  if (!on || !r->active || r->selection_start != r->selection_end) {
    // The caret is destroyed only if this editor put it up; otherwise an inactive field could take
    // away the caret of another one.
    if (r->caret_shown) pcaret_destroy();
    r->caret_shown = 0;
    return;
  }
  EdTablesLock tables(r);
  ensure_layout(r);
  Rect caret{};
  edcalc_position_rect(r, r->selection_start, &caret, 0);
  const Rect field = visible_field(r);
  // The caret is cut to the visible field: with the field ending at 300, a caret from 290 to 310
  // gets a height of 10. When nothing is left of it, no caret is shown.
  caret.top = std::max(caret.top, field.top);
  caret.bottom = std::min(caret.bottom, field.bottom);
  caret.left = std::max(caret.left, field.left);
  caret.right = std::min(caret.right, field.right);
  if (caret.left >= caret.right || caret.top >= caret.bottom) {
    if (r->caret_shown) pcaret_destroy();
    r->caret_shown = 0;
    return;
  }
  const PPoint origin = r->dc ? pdc_get_window_org(r->dc) : PPoint{0, 0};
  if (!pcaret_create(r->host_window, caret.right - caret.left, caret.bottom - caret.top)) {
    r->caret_shown = 0;
    return;
  }
  // The layout has coordinates of its own, and the caret wants those of the window. With a window
  // origin of 50, a caret at x 120 goes to 70.
  pcaret_set_pos(caret.left - origin.x, caret.top - origin.y);
  pcaret_show();
  r->caret_shown = 1;
}

// Runs fn with the device context of the call stored in the record.
template <typename Fn>
auto with_dc(MemHandle editor, GdiId dc, Fn fn) {
  EdLock record(editor);
  EditRecord* r = record.get();
  const GdiId saved = r->dc;
  // A device context of 0 keeps the one already in the record, so a nested call does not lose it.
  if (dc) r->dc = dc;
  struct Restore {
    EditRecord* r;
    GdiId saved;
    ~Restore() { r->dc = saved; }
  } restore{r, saved};
  // The old context is put back when the function returns, by whichever path. Restore is declared
  // after the lock, so it still writes to a locked record.
  return fn(r);
}

void select_range(EditRecord* r, int64_t start, int64_t end) {
  const int32_t a = clamp_position(r, start);
  const int32_t b = std::max<int32_t>(a, clamp_position(r, end));
  const int32_t old_a = r->selection_start, old_b = r->selection_end;
  // Moving the selection drops the waiting styles. Setting an empty selection at the old start
  // keeps them, so that a style chosen at the caret survives until a character is typed.
  if (!(a == b && a == old_a)) r->pending_valid = 0;
  r->selection_start = static_cast<int16_t>(a);
  r->selection_end = static_cast<int16_t>(b);
  // An inactive field just records its selection; ed_set_active draws the highlight later from
  // these values.
  if (!r->active) return;
  const GdiId dc = r->dc;
  if (dc) {
    const bool inside = (a >= old_a && a <= old_b) || (b >= old_a && b <= old_b);
    // Inverting twice restores the picture, so where old and new overlap only the difference at
    // each end is inverted. Going from 5..10 to 5..14 touches 10..14 and nothing else, which
    // avoids flicker. Otherwise the old highlight is taken off and the new one put on.
    if (old_a < old_b && a < b && inside) {
      invert_range(r, dc, std::min(b, old_b), std::max(b, old_b));
      invert_range(r, dc, std::min(a, old_a), std::max(a, old_a));
    } else {
      invert_range(r, dc, old_a, old_b);
      invert_range(r, dc, a, b);
    }
  }
  place_caret(r, true);
}

}  // namespace

void ed_set_selection(MemHandle editor, GdiId dc, int32_t start, int32_t end) {
  if (!EdLock(editor)) return;
  with_dc(editor, dc, [&](EditRecord* r) { select_range(r, start, end); });
}

void ed_set_active(MemHandle editor, GdiId dc, int32_t on) {
  if (!EdLock(editor)) return;
  with_dc(editor, dc, [&](EditRecord* r) {
    const int32_t active = on ? 1 : 0;
    // The highlight is an inversion, so doing it a second time for the same state would remove it.
    // This return keeps repeated calls harmless.
    if (r->active == active) return;
    if (!active) place_caret(r, false);
    r->active = 1;  // the highlight is drawn while active only
    invert_range(r, r->dc, r->selection_start, r->selection_end);
    r->active = active;
    if (active) place_caret(r, true);
  });
}

void ed_update_caret(MemHandle editor, GdiId dc) {
  if (!EdLock(editor)) return;
  with_dc(editor, dc, [&](EditRecord* r) { place_caret(r, true); });
}

void ed_show_caret(MemHandle editor, int32_t on) {
  EdLock record(editor);
  if (record) place_caret(record.get(), on != 0);
}

// ---- Keys ----

namespace {

constexpr int32_t kBackspace = 8;

bool motion_key(int32_t vk) {
  switch (vk) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
      return true;
    default:
      return false;
  }
}

// The position on the line above (-1) or below (+1) nearest the caret x of
// the position; the position itself on the first or last line.
int32_t vertical_motion(MemHandle editor, EditRecord* r, int32_t position, int32_t step) {
  EdTablesLock tables(r);
  ensure_layout(r);
  const int32_t line = edutil_caret_line(r, position);
  const int32_t target = line + step;
  if (target < 0 || target >= r->line_count) return position;
  Rect caret{};
  edcalc_position_rect(r, position, &caret, 0);
  const int32_t y = r->lines[target].top;
  const int32_t x = caret.left;
  const GdiId dc = r->dc;
  // The point tested is the caret's x at the top of the target line, so the position found there
  // depends on the widths of its characters, not on their count.
  return ed_hit_test(editor, dc, x, y, ED_HIT_NEAREST, nullptr);
}

int32_t key_motion(MemHandle editor, EditRecord* r, int32_t vk, bool ctrl, int32_t position) {
  const int32_t length = r->length;
  EdTablesLock tables(r);
  switch (vk) {
    case VK_LEFT: {
      if (!ctrl) return std::max(position - 1, 0);
      // The search first skips blanks and then the word before them. In "ab cd", position 5 goes
      // to 3 and position 3 goes to 0.
      int32_t q = std::max(position - 1, 0);
      while (q > 0 && !word_char(r, q)) --q;
      while (q > 0 && word_char(r, q - 1)) --q;
      return q;
    }
    case VK_RIGHT: {
      if (!ctrl) return std::min(position + 1, length);
      // The first call finds the end of the current word and the second steps over one blank. In
      // "ab cd", position 0 goes through 2 to 3. From 3 the search ends on 3 again, so the result
      // is the length, 5.
      const int32_t w = ed_word_end(r, std::min(position + 1, length));
      // Inside the last word the next word start lies behind: the end then.
      const int32_t q = ed_word_start(r, ed_word_end(r, w));
      return q <= position ? length : q;
    }
    case VK_UP:
    case VK_DOWN:
      return vertical_motion(editor, r, position, vk == VK_UP ? -1 : 1);
    case VK_HOME:
      if (ctrl) return 0;
      ensure_layout(r);
      return r->lines[edutil_caret_line(r, position)].first;
    case VK_END: {
      if (ctrl) return length;
      ensure_layout(r);
      const int32_t line = edutil_caret_line(r, position);
      // The next line's first position would show the caret on that line, so End stops one before
      // it: if the next line starts at 12, the result is 11. The last line has no such neighbour
      // and uses the length.
      return line + 1 < r->line_count ? r->lines[line + 1].first - 1 : length;
    }
    default: {  // Page Up and Page Down move a scrolling field only
      // A negative result means that the field did not page, and the position then stays as it
      // was.
      const int32_t first = edutil_page(editor, vk == VK_NEXT);
      return first >= 0 ? first : position;
    }
  }
}

}  // namespace

int32_t ed_key_command(MemHandle editor, GdiId dc, int32_t key) {
  if (!EdLock(editor)) return 0;
  const bool special = (key & kKeySpecial) != 0;
  const int32_t code = key & 0xFFFF;
  // Printable characters are left to ed_type_char. Control codes and special keys go on from here.
  if (!special && code >= 32) return 0;
  const bool shift = (key & kKeyShift) != 0;
  const bool ctrl = (key & kKeyCtrl) != 0;
  const bool moved = special && motion_key(code);
  const bool erase = (!special && code == kBackspace) || (special && code == VK_DELETE);
  int32_t changed = 0;
  bool deleted = false;
  int32_t moved_end = -1;
  with_dc(editor, dc, [&](EditRecord* r) {
    // A Shift key pressed at a plain caret starts a new selection there, so the anchor is set to
    // it first.
    if (shift && r->selection_start == r->selection_end) r->anchor_start = r->anchor_end = r->selection_start;
    if (moved) {
      if (!shift) {
        // A plain Right key leaves a selection from its end, the other motions from its start:
        // with 3..8 selected, Right goes to 9 and Left to 2.
        const int32_t from = (code == VK_RIGHT && !ctrl) ? r->selection_end : r->selection_start;
        const int32_t q = key_motion(editor, r, code, ctrl, from);
        r->anchor_start = r->anchor_end = static_cast<int16_t>(q);
        select_range(r, q, q);
      } else {
        // The fixed end is the anchor; the other end moves.
        const bool start_fixed =
            r->selection_start == r->anchor_start || r->selection_end != r->anchor_end;
        // With 3..8 selected and the anchor at 8, position 3 is the one that moves. If it moves
        // past the anchor to 10, the minimum and maximum below turn the selection into 8..10. When
        // neither end matches the anchor, the start stays fixed.
        const int32_t fixed = start_fixed ? r->selection_start : r->selection_end;
        const int32_t moving = start_fixed ? r->selection_end : r->selection_start;
        const int32_t q = key_motion(editor, r, code, ctrl, moving);
        r->anchor_start = r->anchor_end = static_cast<int16_t>(fixed);
        select_range(r, std::min(fixed, q), std::max(fixed, q));
        moved_end = q;
      }
    } else if (erase) {
      int32_t a = r->selection_start, b = r->selection_end;
      if (a == b) {
        // With nothing selected, Delete takes the character behind the caret and Backspace the one
        // before it. At the end or start of the text the range stays empty, and nothing is
        // deleted.
        if (special && a < r->length) ++b;
        if (!special && a >= 1) --a;
      }
      if (a < b) {
        // Widening the selection first gives both cases one path, since ed_delete_selected works
        // on the selection alone.
        select_range(r, a, b);
        ed_delete_selected(r);
        place_caret(r, true);
        changed = 1;
        deleted = true;
      }
    }
  });
  // Set only by a Shift motion. The scrolling happens after the record and its device context have
  // been released.
  if (moved_end >= 0) show_moved_end(editor, moved_end);
  if (EdLock(editor)->scroll_block) ed_scroll_caret_into_view(editor);
  if (moved || deleted) ed_hide_pointer_while_typing();
  // The callbacks run even when no text changed, because a moved caret can stand in another
  // format. The return value speaks of deletions only, not of motions.
  ed_notify_owner(editor);
  return changed;
}

// ---- Mouse ----

void ed_click_at(MemHandle editor, GdiId dc, int32_t x, int32_t y, int32_t extend, int32_t twice) {
  if (!EdLock(editor)) return;
  const int32_t c = ed_hit_test(editor, dc, x, y, ED_HIT_NEAREST, nullptr);
  with_dc(editor, dc, [&](EditRecord* r) {
    EdTablesLock tables(r);
    r->word_mode = twice ? 1 : 0;
    const int32_t start = r->selection_start, end = r->selection_end;
    if (!extend) {
      // A double click anchors the whole word, start and end apart, so that a later drag in either
      // direction keeps it selected.
      r->anchor_start = static_cast<int16_t>(twice ? ed_word_start(r, c) : c);
      r->anchor_end = static_cast<int16_t>(twice ? ed_word_end(r, c) : c);
      select_range(r, r->anchor_start, r->anchor_end);
    } else if ((start + end) / 2 < c) {
      // The end nearer to the click moves. With 4..10 the middle is 7: a click at 9 gives 4..9,
      // one at 6 gives 6..10, and 7 itself moves the start.
      r->anchor_start = r->anchor_end = static_cast<int16_t>(start);
      select_range(r, start, twice ? ed_word_end(r, c) : c);
    } else {
      r->anchor_start = r->anchor_end = static_cast<int16_t>(end);
      select_range(r, twice ? ed_word_start(r, c) : c, end);
    }
  });
  ed_notify_owner(editor);
}

void ed_drag_to(MemHandle editor, GdiId dc, int32_t x, int32_t y) {
  if (!EdLock(editor)) return;
  int32_t c = ed_hit_test(editor, dc, x, y, ED_HIT_NEAREST, nullptr);
  // The position was found before this scrolls, so it is the character that was under the pointer
  // at the time of the call.
  show_moved_end(editor, c);
  const bool changed = with_dc(editor, dc, [&](EditRecord* r) {
    EdTablesLock tables(r);
    // After a double click the drag goes by whole words. With the word 4..7 anchored, a drag into
    // the word 10..15 selects 4..15, and one back into 0..3 selects 0..7.
    if (r->word_mode) c = c < r->anchor_start ? ed_word_start(r, c) : ed_word_end(r, c);
    const int32_t a = std::min<int32_t>(r->anchor_start, c), b = std::max<int32_t>(r->anchor_end, c);
    // Many pointer moves stay on one character; they end here without drawing or a callback.
    if (a == r->selection_start && b == r->selection_end) return false;
    select_range(r, a, b);
    return true;
  });
  if (changed) ed_notify_owner(editor);
}

// ---- Lines and words at points ----

int32_t ed_widest_line(MemHandle editor) {
  EdLock record(editor);
  if (!record) return 0;
  EditRecord* r = record.get();
  EdTablesLock tables(r);
  ensure_layout(r);
  int32_t widest = 0;
  EdFonts fonts(r);
  for (int32_t line = 0; line < r->line_count; ++line) {
    EdLineGeometry g;
    edcalc_line_geometry(r, fonts, line, &g);
    // The last offset is the end of the line counted from its start at x, so the result is a
    // position, not a width. An empty line counts with its start alone, and the result is never
    // below 0.
    const int64_t x = int64_t{g.x} + (g.offsets.empty() ? 0 : g.offsets.back());
    widest = std::max<int32_t>(widest, static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)));
  }
  return widest;
}

int32_t ed_word_at_point(MemHandle editor, GdiId dc, int32_t x, int32_t y, int32_t* line, char* word, int32_t size) {
  {
    EdLock record(editor);
    if (!record) return 0;
    const Rect& d = record->display;
    // The right and bottom edges are outside, as usual for rectangles: with a display of 0..400, x
    // 399 counts and 400 does not.
    if (x < d.left || x >= d.right || y < d.top || y >= d.bottom) return 0;
  }
  const int32_t p = ed_hit_test(editor, dc, x, y, ED_HIT_EXACT, nullptr);
  EdLock record(editor);
  EditRecord* r = record.get();
  // An exact hit test may find no character, and the end of the text has none either; both give 0
  // and leave the outputs untouched.
  if (p < 0 || p >= r->length) return 0;
  EdTablesLock tables(r);
  ensure_layout(r);
  // The line is reported counting from 1, while the line table counts from 0.
  if (line) *line = edcalc_find_line(r, p) + 1;
  if (word && size > 0) {
    const int32_t a = ed_word_start(r, p);
    // One byte is kept for the terminator: with a size of 4, "hello" comes out as "hel". A blank
    // under the point gives a piece with that blank in it, not an empty word.
    const int32_t n = std::min(ed_word_end(r, p) - a, size - 1);
    std::memcpy(word, r->text_address + a, static_cast<size_t>(std::max(n, 0)));
    word[std::max(n, 0)] = '\0';
  }
  return 1;
}
