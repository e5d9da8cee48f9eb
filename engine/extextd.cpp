// The text members of an icon's display; see extextd.h.
#include "engine/extextd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/record.h"
#include "core/wbs.h"
#include "text/ed.h"
#include "text/eddraw.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "text/edstyle.h"
#include "engine/exclick.h"
#include "engine/exdisp.h"
#include "engine/exhylk.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/extext.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "engine/hooks.h"
#include "script/matchtx.h"
#include "graphics/pigfind.h"
#include "graphics/pigfmt.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "graphics/txtstyle.h"
#include "model/boolsrch.h"
#include "model/clib.h"
#include "model/hyperlk.h"
#include "model/node.h"
#include "platform/pmem.h"
#include "script/embed.h"

namespace {

// A stored text element: opcode, length and layout rectangle, then the
// packed text.
constexpr int32_t kExtextdElementHeader = 14;
// The rectangle takes the 8 bytes from here up to the packed text at 14.
constexpr int32_t kExtextdLayoutAt = 6;
// The current piece's world.
constexpr int32_t kExtextdPieceWorld = 1;
// Words of a click are read up to this many bytes.
constexpr int32_t kExtextdWordSize = 411;
// Interactivity codes of a hot-text style.
constexpr int32_t kExtextdSingleClick = 0;
constexpr int32_t kExtextdDoubleClick = 1;
// Such text acts when the cursor is found over it, without a click; presses on it are refused.
constexpr int32_t kExtextdCursorWithin = 2;
// The trigger action of displayed values.
constexpr int32_t kExtextdDisplayedValues = 3;
// Found-text modes of message 49, and the whole text for clearing.
constexpr int16_t kExtextdClearFound = 0;
constexpr int16_t kExtextdMarkFound = 1;
constexpr int32_t kExtextdWholeText = 32767;
// The cursor answer of a text without a cursor of its own.
constexpr int32_t kExtextdNoCursor = -1;

// Module state: whether a cursor-within hot text claimed the cursor in this
// pass, and whether the one under the cursor has acted.
struct ExtextdCursorPass {
  bool claimed = false;
  bool acted = false;
};
// Kept between passes: acted must last while the cursor rests on the text, or the text would act
// again at each pass.
ExtextdCursorPass g_extextd_pass;

// Shorter records have no editor field to read, and answer 0.
MemHandle extextd_editor(DisplayObject* object) {
  return object->size >= TEXTOBJ_RECORD_SIZE ? textobj_data(object)->editor : 0;
}

bool extextd_in(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

NodeId extextd_piece_root() { return ndworld_node(kExtextdPieceWorld, NODE_ROOT); }

// --- Styles.

struct ExtextdStyle {
  int32_t style = 0;
  int32_t file = 0;
  uint32_t mask = 0;
  int32_t interactivity = 0;
  int32_t cursor = 0;
};

ExtextdStyle extextd_style_at(MemHandle editor, int32_t character) {
  ExtextdStyle s;
  s.style = edstyle_span_style_at(editor, character);
  s.file = ed_get_style_file(editor);
  // Style 0 keeps the mask at 0, so the text is not hot.
  if (!s.style) return s;
  s.mask = txtstyle_get_mask(s.style, s.file);
  s.interactivity = txtstyle_get_interactivity(s.style, s.file);
  s.cursor = txtstyle_get_cursor(s.style, s.file);
  return s;
}

bool extextd_is_hot(const ExtextdStyle& s) { return (s.mask & TXTSTYLE_INTERACTIVITY) != 0; }

// The character under the point, -1 for none: a point that a second,
// rounded probe puts on a neighbour of another style whose interactivity
// or cursor differs lies on the border of two hot texts and belongs to
// neither.
int32_t extextd_char_at(MemHandle editor, int32_t x, int32_t y, ExtextdStyle* style) {
  Rect display{};
  edutil_get_display_rect(editor, &display);
  if (!extextd_in(display, x, y)) return -1;
  int32_t probe_again = 0;
  const int32_t character = ed_hit_test(editor, 0, x, y, ED_HIT_EXACT, &probe_again);
  if (character < 0) return -1;
  const ExtextdStyle first = extextd_style_at(editor, character);
  // Example: the point hits character 4 of a single-click style and the rounded probe gives
  // character 5 of a double-click style, so the answer is -1. Neighbours with the same
  // interactivity and cursor keep the first hit.
  if (probe_again) {
    const int32_t second = ed_hit_test(editor, 0, x, y, ED_HIT_EXACT_ROUNDED, nullptr);
    if (second >= 0 && second != character) {
      const ExtextdStyle other = extextd_style_at(editor, second);
      if (other.style != first.style && (other.interactivity != first.interactivity || other.cursor != first.cursor))
        return -1;
    }
  }
  if (style) *style = first;
  return character;
}

// --- Variables.

void extextd_set(int16_t id, ScriptValue* value) {
  exvar_set_variable_value(extextd_piece_root(), id, 0, value);
  // Frees the value after the set, so callers hand over a fresh one and do not use it again.
  eval_free_value(value);
}

void extextd_set_text(int16_t id, const char* text) {
  ScriptValue value;
  eval_make_string(&value, text);
  extextd_set(id, &value);
}

void extextd_set_integer(int16_t id, int32_t n) {
  ScriptValue value;
  eval_make_integer(n, &value);
  extextd_set(id, &value);
}

// A line of 0 or an empty word leaves the matching variables untouched, so a click beside the
// words does not wipe the last one.
void extextd_set_click_variables(MemHandle editor, int32_t x, int32_t y) {
  int32_t line = 0;
  char word[kExtextdWordSize] = "";
  if (!ed_word_at_point(editor, 0, x, y, &line, word, kExtextdWordSize)) return;
  if (line) {
    extextd_set_integer(EXTEXTD_LINE_CLICKED, line);
    extextd_set_integer(EXTEXTD_LAST_LINE_CLICKED, line);
  }
  if (word[0]) {
    extextd_set_text(EXTEXTD_WORD_CLICKED, word);
    extextd_set_text(EXTEXTD_LAST_WORD_CLICKED, word);
  }
}

// --- Hot text.

// Inverts the hot range on the presentation window.
void extextd_toggle_highlight(DisplayObject* object) {
  ExtextdData* data = extextd_data(object);
  MemHandle editor = extextd_editor(object);
  WindowId window = sim_get_window();
  // The flag flips even when there is no window to draw on. Inverting twice restores the picture,
  // so callers test the flag first and call this only for a real change.
  data->highlighted = data->highlighted ? 0 : 1;
  if (!editor || !window) return;
  GdiId dc = screen_get_dc(window);
  if (!dc) return;
  ed_invert_range(editor, dc, data->hot_first, data->hot_end);
  screen_release_dc(window, dc);
}

// The routine run once the mouse tracking ends, for hot text without a
// link (the icon and the text's index): the authoring side opens the
// display for editing with the caret at the press and asks for the link.
void extextd_edit_link(int32_t icon, int32_t text_index) {
  const NodeId owner = static_cast<NodeId>(icon);
  if (!node_is_valid(owner)) return;
  Point press{};
  bool found = false;
  // An object found leaves the presentation list locked until the unlock near the end; the null
  // return needs none.
  DisplayObject* display = exobj_find_object(owner, EXOBJ_ROLE_DISPLAY);
  if (!display) return;
  if (ExdispObjectData* members = exdisp_object_data(display); members && dmlist_lock(&members->members)) {
    for (uint8_t* m = dmlist_first(&members->members); m && !found; m = dmlist_next(m)) {
      const ExtextdData* data = extextd_data(dispobj_of(m));
      if (!data || data->text_index != text_index) continue;
      press = {data->click_x, data->click_y};
      found = true;
    }
    dmlist_unlock(&members->members);
  }
  dmlist_unlock(dispobj_presentation_list());
  // The hook runs with both lists unlocked and works from the copied press point.
  if (found) engine_hooks.edit_hot_text_link(owner, text_index, press.x, press.y);
}

// Sets the clicked-text variable first, whether or not a link exists. Then a linked text queues
// its navigation, and an unlinked one leaves extextd_edit_link to run after the mouse tracking.
void extextd_act(DisplayObject* object, int32_t first, int32_t end) {
  ExtextdData* data = extextd_data(object);
  MemHandle editor = extextd_editor(object);
  if (!data || !editor) return;
  if (MemHandle text = edutil_copy_text_range(editor, first, end)) {
    extextd_set_text(EXTEXTD_HOT_TEXT_CLICKED, static_cast<const char*>(pmem_lock(text)));
    pmem_unlock(text);
    pmem_free(text);
  }
  NavigationLink link{};
  if (hyperlk_get_text_link(data->icon, editor, first, end, &link)) {
    // The navigation waits for the kernel's next step: the objects being
    // asked now stay as they are until then.
    exhylk_navigate_later(&link);
    return;
  }
  exclick_after_tracking(extextd_edit_link, static_cast<int32_t>(data->icon), data->text_index);
}

// Either acts at once or, for an auto-highlight style, only starts tracking: the range is stored
// and inverted, and extextd_release decides on mouse-up whether to act.
void extextd_activate(DisplayObject* object, int32_t character, const ExtextdStyle& style) {
  ExtextdData* data = extextd_data(object);
  MemHandle editor = extextd_editor(object);
  int32_t first = 0, end = 0;
  if (!data || !editor || !edstyle_find_hot_range(editor, character, &first, &end)) return;
  if (style.mask & TXTSTYLE_AUTO_HIGHLIGHT) {
    data->hot_first = first;
    data->hot_end = end;
    data->tracking = 1;
    // Cleared first, because the toggle must turn the highlight on, from 0 to 1.
    data->highlighted = 0;
    extextd_toggle_highlight(object);
    return;
  }
  extextd_act(object, first, end);
}

// Click variables and the press point are recorded for a press anywhere in the display rectangle,
// hot or not. False lets the press go on to the general text procedure.
bool extextd_press(DisplayObject* object, DisplayMessageBlock* block) {
  ExtextdData* data = extextd_data(object);
  MemHandle editor = extextd_editor(object);
  Rect display{};
  if (editor) edutil_get_display_rect(editor, &display);
  if (!editor || !extextd_in(display, block->x, block->y)) return false;
  extextd_set_click_variables(editor, block->x, block->y);
  data->click_x = block->x;
  data->click_y = block->y;
  ExtextdStyle style;
  const int32_t character = extextd_char_at(editor, block->x, block->y, &style);
  if (character < 0 || !extextd_is_hot(style)) return false;
  // A single-click style takes any press, a double-click style only one with a non-zero block
  // value.
  if (style.interactivity != kExtextdSingleClick && !(style.interactivity == kExtextdDoubleClick && block->value))
    return false;
  extextd_activate(object, character, style);
  return true;
}

bool extextd_inside_hot_range(DisplayObject* object, int32_t x, int32_t y) {
  const ExtextdData* data = extextd_data(object);
  const int32_t character = extextd_char_at(extextd_editor(object), x, y, nullptr);
  // hot_end is exclusive: a range 5 to 9 holds characters 5 to 8.
  return character >= 0 && character >= data->hot_first && character < data->hot_end;
}

// The highlight and the tracking flag are cleared before the action, so the text is at rest again
// whatever the action does. Letting go outside the range cancels the click.
void extextd_release(DisplayObject* object, int32_t x, int32_t y) {
  ExtextdData* data = extextd_data(object);
  if (data->highlighted) extextd_toggle_highlight(object);
  data->tracking = 0;
  if (extextd_inside_hot_range(object, x, y)) extextd_act(object, data->hot_first, data->hot_end);
}

// Three answers: 0 off the characters, -1 on text with no cursor of its own, otherwise the cursor
// id with its style file.
int32_t extextd_cursor_answer(DisplayObject* object, int32_t x, int32_t y, int32_t* file) {
  *file = 0;
  MemHandle editor = extextd_editor(object);
  ExtextdStyle style;
  const int32_t character = editor ? extextd_char_at(editor, x, y, &style) : -1;
  if (character < 0) return 0;
  if (!extextd_is_hot(style)) return kExtextdNoCursor;
  if (style.interactivity == kExtextdCursorWithin) {
    // Claimed on each pass while the cursor stays, so extextd_end_cursor_pass keeps acted set and
    // the text acts once per visit.
    g_extextd_pass.claimed = true;
    if (!g_extextd_pass.acted) {
      g_extextd_pass.acted = true;
      extextd_activate(object, character, style);
    }
    return kExtextdNoCursor;
  }
  if ((style.mask & TXTSTYLE_CURSOR) && style.cursor) {
    *file = style.file;
    return style.cursor;
  }
  return kExtextdNoCursor;
}

// --- Found text.

// The terms of the search expression that occur in an icon's texts, as
// places in the search text; kept for one icon at a time.
struct ExtextdWords {
  DynArray terms{};
  NodeId icon = 0;
  // Tells a finished search with no terms from one not yet made.
  bool made = false;
};

// The texts of an icon's graphics (its library icon's when linked).
struct ExtextdTextWalk {
  // Must stay the first member: extextd_collect_text gets a PigStream pointer and casts it back to
  // this whole struct.
  PigWalk walk;
  std::vector<std::string>* texts;
};

int32_t extextd_collect_text(PigStream* s) {
  auto* walk = reinterpret_cast<ExtextdTextWalk*>(s);
  // An element no longer than its header holds no text; PIG_OK lets the walk go on.
  if (s->element_length <= kExtextdElementHeader) return PIG_OK;
  int32_t length = 0;
  const uint8_t* text = edpack_get_text(s->element + kExtextdElementHeader, s->element_length - kExtextdElementHeader,
                                         &length);
  if (text && length > 0) walk->texts->emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  return PIG_OK;
}

std::vector<std::string> extextd_icon_texts(NodeId icon) {
  std::vector<std::string> texts;
  const uint16_t number = clib_get_graphics_record(icon);
  // A linked icon's graphics lie in its library's world, so the record key is built from the
  // resolved icon.
  const int32_t world = ndworld_node_world(clib_resolve_icon(icon));
  if (!number) return texts;
  const RecordKey key = ndworld_key(world, number);
  MemHandle list = record_load(key);
  if (!list) return texts;
  ExtextdTextWalk walk{};
  walk.texts = &texts;
  if (pigfind_open_walk(&walk.walk, list, world) == PIG_OK) {
    walk.walk.table.entries[pigop::kText] = extextd_collect_text;
    pigfind_run_walk(&walk.walk);
    pigfind_close_walk(&walk.walk);
    if (walk.walk.pending.color_table) pmem_free(walk.walk.pending.color_table);
  }
  // Reached also when the walk could not open, so the loaded record is released either way.
  record_release(key, 0);
  return texts;
}

// The end of a match of the pattern at position, or null.
const char* extextd_match(const char* position, const char* end, const char* pattern) {
  return matchtx_match_wildcard(position, end, pattern, true, false, false);
}

bool extextd_occurs(const std::string& text, const char* pattern) {
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  for (const char* p = begin; p < end; ++p) {
    const char* reached = extextd_match(p, end, pattern);
    // A match must cover at least one character to count, so a pattern that matches nothing at all
    // is not an occurrence.
    if (reached && reached > p) return true;
  }
  return false;
}

struct ExtextdTermTest {
  std::vector<std::string> texts;
};

bool extextd_term_occurs(const char* query, int16_t start, int16_t length, void* state, int) {
  const auto* test = static_cast<const ExtextdTermTest*>(state);
  if (start < 0 || length <= 0) return false;
  // The term is cut from the query by place: start 4 and length 3 in "red cat" give "cat".
  const std::string pattern(query + start, static_cast<size_t>(length));
  for (const std::string& text : test->texts) {
    if (extextd_occurs(text, pattern.c_str())) return true;
  }
  return false;
}

// The terms of the search for the icon, made on the first ask.
bool extextd_search_words(ExtextdWords* words, NodeId icon, const char* query) {
  // Keyed by the icon alone, which holds because a words object lives only within one
  // extextd_found_text call. After a query that does not compile, a repeat call answers true with
  // an empty list, which marks nothing.
  if (words->made && words->icon == icon) return true;
  wbs_clear(&words->terms);
  words->icon = icon;
  words->made = true;
  std::vector<int16_t> program(BOOLSRCH_PROGRAM_WORDS);
  if (boolsrch_compile(query, program.data(), program.size()) != 0) return false;
  ExtextdTermTest test;
  test.texts = extextd_icon_texts(icon);
  boolsrch_collect_terms(query, program.data(), extextd_term_occurs, extextd_term_occurs, &test, &words->terms);
  return true;
}

// Marks every match of the search's words in the text; whether any was
// marked.
bool extextd_mark_search_words(DisplayObject* object, ExtextdWords* words, uint32_t colour) {
  ExtextdData* data = extextd_data(object);
  MemHandle editor = extextd_editor(object);
  ScriptValue value;
  // An empty search string (the answer 0) finds nothing.
  if (!exvar_get_variable_value(extextd_piece_root(), static_cast<VarId>(EXTEXTD_LAST_SEARCH_STRING), 0, &value)) {
    eval_free_value(&value);
    return false;
  }
  std::string query;
  if (const char* text = exvar_lock_value_text(&value)) {
    query = text;
    exvar_unlock_value_text(&value);
  }
  eval_free_value(&value);
  if (query.empty() || !extextd_search_words(words, data->icon, query.c_str())) return false;
  MemHandle copy = edutil_copy_text_range(editor, 0, edutil_get_text_length(editor));
  if (!copy) return false;
  const std::string text(static_cast<const char*>(pmem_lock(copy)));
  pmem_unlock(copy);
  pmem_free(copy);
  const bool scrolling = edutil_get_scrolling(editor) != 0;
  bool marked = false;
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  for (uint32_t n = 1; n <= wbs_count(&words->terms); ++n) {
    BoolTerm term{};
    // A term must lie inside the query text; the sum is taken in size_t so that it cannot wrap.
    if (!wbs_get(&words->terms, n, &term) || size_t{term.start} + term.length > query.size()) continue;
    const std::string pattern = query.substr(term.start, term.length);
    // A match lying within the last one marks nothing new.
    int64_t covered = -1;
    for (const char* p = begin; p < end; ++p) {
      const char* reached = extextd_match(p, end, pattern.c_str());
      // Example: after a match over 3 to 10, covered is 10; one from 5 to 10 is skipped, one from
      // 6 to 12 is marked.
      if (!reached || reached <= p || reached - begin <= covered) continue;
      const auto first = static_cast<int32_t>(p - begin), last = static_cast<int32_t>(reached - begin);
      // Only the very first match moves a scrolling text, so the view stays there while the rest
      // are marked.
      if (!marked && scrolling) {
        ed_set_selection(editor, 0, first, last);
        edutil_scroll_caret_into_view(editor);
      }
      ed_mark_range(editor, first, last, 1, colour);
      covered = last;
      marked = true;
    }
  }
  return marked;
}

// Message 49: whether anything changed.
bool extextd_found_text(DisplayObject* object, int16_t mode, uint32_t colour) {
  ExtextdData* data = extextd_data(object);
  MemHandle editor = extextd_editor(object);
  if (!data || !editor) return false;
  if (mode == kExtextdClearFound) {
    if (!data->found) return false;
    ed_mark_range(editor, 0, kExtextdWholeText, 0, 0);
    data->found = 0;
    return true;
  }
  if (mode != kExtextdMarkFound || !exhylk_is_highlighted()) return false;
  // One word list serves all entries of this call, so the icon's texts are read once at most.
  ExtextdWords words;
  wbs_init_empty(&words.terms);
  if (!wbs_create(&words.terms, sizeof(BoolTerm), nullptr)) return false;
  bool changed = false;
  FoundEntry entry{};
  for (int32_t n = 1; exhylk_get_found(n, &entry); ++n) {
    if (entry.icon != data->icon) continue;
    // With member -1 no place is taken from the entry; the search words are looked for in the text
    // itself. An entry for this text's own index carries the exact place.
    if (entry.member == -1) {
      // The call stands left of the || so that it runs even when changed is already true.
      changed = extextd_mark_search_words(object, &words, colour) || changed;
    } else if (entry.member == data->text_index && entry.kind != EXHYLK_KEYWORD_MATCH) {
      // entry.last is the last character itself and the marked range ends after it: 7 gives 8. The
      // 64-bit sum keeps INT32_MAX from overflowing.
      const int64_t last = std::min<int64_t>(int64_t{entry.last} + 1, INT32_MAX);
      ed_mark_range(editor, entry.first, static_cast<int32_t>(last), 1, colour);
      changed = true;
    }
  }
  wbs_free(&words.terms);
  if (changed) data->found = 1;
  return changed;
}

// Message 106: the text is read for the file of the icon's content.
int32_t extextd_load(DisplayObject* object, DisplayMessageBlock* block) {
  const ExtextdData* data = extextd_data(object);
  // extext_load takes the block's value as the style file, so a linked icon's text is built with
  // its library's styles.
  if (block && data && node_is_valid(data->icon)) block->value = ndworld_node_world(clib_resolve_icon(data->icon));
  return extext_text_proc(object, DM_LOAD, block);
}

}  // namespace

// The extra fields follow directly after the text object's own record; a shorter record has none,
// and callers must check for null.
ExtextdData* extextd_data(DisplayObject* object) {
  if (!object || object->size < EXTEXTD_RECORD_SIZE) return nullptr;
  return reinterpret_cast<ExtextdData*>(dispobj_bytes(object) + TEXTOBJ_RECORD_SIZE);
}

// Builds the editor, then the record in a local buffer, and appends that to the group last, when
// all fields are set. Answers the member's id, or 0. The steps between depend on their order:
// found marks, embedded values, final layout, bounds.
int32_t extext_create_display_text(const uint8_t* element, int32_t length, int32_t file, NodeId icon, int32_t update,
                                   DisplayList* group, Rect* frame, int32_t text_index) {
  if (frame) *frame = Rect{};
  if (!element || length <= kExtextdElementHeader || !group) return 0;
  Rect layout{};
  pigfmt_get_rect(element + kExtextdLayoutAt, &layout);
  bool scrolling = false;
  MemHandle editor = textobj_editor_from_element(element + kExtextdElementHeader, length - kExtextdElementHeader,
                                                 layout, file, sim_get_window(), &scrolling);
  if (!editor) return 0;
  uint8_t record[EXTEXTD_RECORD_SIZE];
  dispobj_init_record(record, EXTEXTD_RECORD_SIZE, extext_display_text_proc, 0, Rect{});
  DisplayObject* object = dispobj_of(record);
  textobj_data(object)->editor = editor;
  textobj_data(object)->follows_text = scrolling ? 0 : 1;
  ExtextdData* data = extextd_data(object);
  data->icon = icon;
  // The index is kept in 16 bits; clamping avoids a wrapped value that could name another text.
  data->text_index = static_cast<int16_t>(std::clamp<int32_t>(text_index, INT16_MIN, INT16_MAX));

  if (scrolling) {
    // The outer rectangle (the display and the bottom space) stays where
    // the author left it.
    Rect before{};
    edutil_get_display_rect(editor, &before);
    const int64_t space = edutil_get_bottom_space(editor);
    ed_relayout(editor, 0, nullptr, 0, 1, 0);
    Rect after{};
    edutil_get_display_rect(editor, &after);
    if (after.bottom != before.bottom) {
      // Example: display bottom 100 with space 20; relaid to bottom 90, the space becomes 20 + 100
      // - 90 = 30, and the outer bottom stays at 120.
      const int64_t kept = space + before.bottom - after.bottom;
      edutil_set_bottom_space(editor, static_cast<int32_t>(std::clamp<int64_t>(kept, INT32_MIN, INT32_MAX)));
    }
  }
  // Marked before embed_update_values, while the characters are still those of the stored element.
  extextd_found_text(object, kExtextdMarkFound, exhylk_highlight_colour());
  if (embed_count_markers(editor) > 0) {
    if (scrolling) ed_relayout(editor, 0, nullptr, 0, 1, 0);
    embed_update_values(editor, icon, EMBED_SHOW_VALUES);
    int32_t lowest = 0, highest = 0;
    if (update && embed_slot_range(editor, &lowest, &highest)) {
      // Slot numbers from 1 up are registered, within what the 16-bit property can hold: a range
      // of 0 to 3 gives 1, 2, 3.
      for (int32_t property = std::max(lowest, 1); property <= highest && property <= INT16_MAX; ++property) {
        extrig_register(kExtextdDisplayedValues, icon, static_cast<int16_t>(property), 0);
      }
    }
  }
  // Laid out now for the display rectangle it has here, so that drawing,
  // hit tests and highlights all find the characters where this layout
  // puts them.
  ed_relayout(editor, 0, nullptr, 0, 0, 0);
  Rect outer{};
  edutil_get_outer_rect(editor, &outer);
  object->bounds = outer;
  object->redraw_list = 0;
  object->erase_list = 0;
  object->flags = DISPOBJ_ENGINE_FLAGS;
  if (frame) *frame = outer;
  const int32_t id = dmlist_append(group, record);
  if (!id) {
    // The editor belongs to the list's member only once the append succeeds.
    ed_destroy(editor);
    return 0;
  }
  return id;
}

int32_t extext_display_text_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  ExtextdData* data = extextd_data(object);
  if (!data) return extext_text_proc(object, message, block);
  switch (message) {
    case DM_MOUSE_DOWN:
      if (block && extextd_press(object, block)) return 1;
      break;
    case DM_MOUSE_MOVED:
      if (!data->tracking) break;
      // Toggles only when being inside differs from being highlighted, so moving within the range
      // does not flicker.
      if (block && extextd_inside_hot_range(object, block->x, block->y) != (data->highlighted != 0))
        extextd_toggle_highlight(object);
      return 0;
    case DM_MOUSE_UP:
      if (!data->tracking) break;
      if (block) {
        extextd_release(object, block->x, block->y);
      } else {
        // With no block there is no release point: tracking ends without acting.
        if (data->highlighted) extextd_toggle_highlight(object);
        data->tracking = 0;
      }
      return 0;
    case DM_CLICK_TEST: {
      if (!block || block->code != 0) break;
      int32_t file = 0;
      const int32_t answer = extextd_cursor_answer(object, block->x, block->y, &file);
      data = extextd_data(object);
      data->cursor = answer;
      data->cursor_file = file;
      // The cursor answer returns in object_id and its style file in value; -1 is non-zero too, so
      // a text without its own cursor still claims the point.
      block->object_id = answer;
      block->value = file;
      return answer != 0 ? 1 : 0;
    }
    case DM_NAVIGATION:
      if (block && extextd_found_text(object, block->code, static_cast<uint32_t>(block->value)))
        dispobj_send(object, DM_ADD_ERASE, nullptr);
      return 0;
    case DM_LOAD:
      return extextd_load(object, block);
    default:
      break;
  }
  return extext_text_proc(object, message, block);
}

// Called before the click tests of a pass, with extextd_end_cursor_pass after them.
void extextd_begin_cursor_pass() { g_extextd_pass.claimed = false; }

void extextd_end_cursor_pass() {
  // No text claimed the cursor, so it has left and the next entry acts again. Going straight from
  // one such text to another, with no unclaimed pass between, does not act a second time.
  if (!g_extextd_pass.claimed) g_extextd_pass.acted = false;
}
