// The text tool and the toolbox's text objects; see tbtext.h.
#include "flowline/tbtext.h"

#include <cstring>
#include <vector>

#include "flowline/image.h"
#include "flowline/objrect.h"
#include "flowline/tbdo.h"
#include "flowline/tbwind.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "graphics/tbobj.h"
#include "graphics/textobj.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"
#include "script/embed.h"
#include "text/ed.h"
#include "text/edclip.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "text/edutil.h"

namespace {

// Key codes of the modifier keys pressed alone (the Caps Lock bit masked).
constexpr int32_t kTbtextKeyMask = 0x1FFFF;
constexpr int32_t kTbtextModifiers[] = {0x10010, 0x10011, 0x10012, 0x10014, 0x10090};
constexpr int32_t kTbtextPaste = 0x1002D;
constexpr int32_t kTbtextDelete = 0x1002E;
// The drag state while the button is held after a click into the text.
constexpr int16_t kTbtextSelecting = 5;
// A new text reaches this far below its click; the right edge stays this
// far inside the presentation unless the click is near it.
constexpr int32_t kTbtextDepth = 992;
constexpr int32_t kTbtextRightGap = 36;
constexpr int32_t kTbtextNarrowFrom = 50;
constexpr int32_t kTbtextNarrowWidth = 45;
// Width fitting: room after the widest line, more with expressions.
constexpr int32_t kTbtextFitRoom = 20;
constexpr int32_t kTbtextFitExpressions = 30;

// The text being edited: id and editor are set together and cleared together, and both are 0 while
// no text is edited. The editor belongs to the text object; this is a second reference to it,
// which must follow when the object gets a new editor.
struct TbtextState {
  int32_t id = 0;
  MemHandle editor = 0;
  int32_t mark = -1;  // undo steps at the last text record
  int32_t typed_ahead = 0;
  // The stand-in selection and finish answer kept for callers while no
  // text is edited.
  int32_t finish_result = 1;
  int32_t object = 0;
  int32_t start = 0;
  int32_t end = 0;
};
TbtextState g_tbtext;

// A text object of the edited list by id: locked; unlock after use.
uint8_t* tbtext_find_locked(int32_t id, DisplayList** list) {
  *list = tbwind_object_list();
  // No failure leaves a lock behind, so callers unlock only after a non-null answer. The pointer
  // leads into the list and is good only until that unlock.
  if (!id || !*list || !dmlist_lock(*list)) return nullptr;
  uint8_t* m = dmlist_find_top_level(*list, id);
  if (!m) dmlist_unlock(*list);
  return m;
}

// The size is checked as well as the procedure, because the stored block lies in the longer
// toolbox record; in a shorter one the cast would reach past the end.
bool tbtext_is_text(const DisplayObject* o) {
  return dispobj_has_proc(o, tbtext_text_object_proc) && o->size >= static_cast<int16_t>(sizeof(ToolboxTextObject));
}

int32_t tbtext_presentation_width() {
  const Rect a = dispobj_get_presentation_area();
  return a.right - a.left;
}

// Sends a message to the edited object; the answer (0 without one).
int32_t tbtext_send_edited(uint32_t message, DisplayMessageBlock* block) {
  DisplayList* list = nullptr;
  uint8_t* m = tbtext_find_locked(g_tbtext.id, &list);
  if (!m) return 0;
  const int32_t answer = dispobj_send(dispobj_of(m), message, block);
  dmlist_unlock(list);
  return answer;
}

void tbtext_show_expressions(int32_t mode, GdiId dc) {
  DisplayMessageBlock block{};
  block.object_id = static_cast<int32_t>(image_get_edited_icon());
  block.value = mode;
  block.dc = dc;
  // tbtext_text_object_proc has no case for this message and hands it on to textobj_proc.
  tbtext_send_edited(DM_CONTENT_CHANGED_20, &block);
}

// The edited text's kept block no longer matches its text: it is packed
// again from the editor when the display is stored.
void tbtext_drop_stored(DisplayObject* o) {
  auto* text = reinterpret_cast<ToolboxTextObject*>(o);
  if (text->stored_block) pmem_free(text->stored_block);
  text->stored_block = 0;
  text->stored_size = 0;
}

void tbtext_begin_editing(DisplayObject* o) {
  g_tbtext.id = o->id;
  g_tbtext.editor = textobj_data(o)->editor;
  // -1 matches no count of undo steps, so the first key typed records the text as it was before
  // the edit.
  g_tbtext.mark = -1;
  ed_set_text_tool_editor(g_tbtext.editor);
  tbtext_drop_stored(o);
}

void tbtext_end_editing() {
  g_tbtext.id = 0;
  g_tbtext.editor = 0;
  ed_set_text_tool_editor(0);
}

// Lays the edited text out again after a change, its bounds following.
void tbtext_relayout_edited(GdiId dc) {
  DisplayList* list = nullptr;
  uint8_t* m = tbtext_find_locked(g_tbtext.id, &list);
  if (!m) return;
  textobj_relayout(dispobj_of(m), dc);
  dispobj_send(dispobj_of(m), DM_ADD_REDRAW, nullptr);
  dmlist_unlock(list);
}

void tbtext_record_text(int32_t id, MemHandle editor) {
  int32_t size = 0;
  const MemHandle packed = edpack_pack(editor, 0, ED_MAX_LENGTH, 0, &size);
  if (!packed) return;
  int32_t start = 0;
  int32_t end = 0;
  edutil_get_selection(editor, &start, &end);
  // Twelve bytes: the id at 0, the packed text's handle at 4, then the selection's start at 8 and
  // end at 10 in 16 bits each. DM_RESTORE_KIND_DATA in tbtext_text_object_proc reads the same
  // offsets, so both must change together.
  uint8_t data[12];
  const auto handle = static_cast<uint32_t>(packed);
  const auto s = static_cast<uint16_t>(start);
  const auto e = static_cast<uint16_t>(end);
  std::memcpy(data, &id, 4);
  std::memcpy(data + 4, &handle, 4);
  std::memcpy(data + 8, &s, 2);
  std::memcpy(data + 10, &e, 2);
  tbdo_record(4, data, sizeof data);
}

// The text object whose body (or, when selected, handle) lies under the
// point, from the top; 0 when none.
int32_t tbtext_find_at(int32_t x, int32_t y) {
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return 0;
  std::vector<uint8_t*> members;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) members.push_back(m);
  int32_t found = 0;
  DisplayMessageBlock block{};
  block.x = x;
  block.y = y;
  // Handles of all selected texts are tried before any body, so a handle wins even over a text
  // lying above it. The members are gathered first because the list is walked forward while the
  // search runs from its end.
  for (uint32_t message : {static_cast<uint32_t>(DM_HANDLE_HIT), static_cast<uint32_t>(DM_HIT)}) {
    for (auto it = members.rbegin(); it != members.rend() && !found; ++it) {
      DisplayObject* o = dispobj_of(*it);
      if (!(o->flags & DISPOBJ_SHOWN) || !tbtext_is_text(o)) continue;
      if (message == DM_HANDLE_HIT && !(o->flags & DISPOBJ_SELECTED)) continue;
      if (dispobj_send(o, message, &block)) found = o->id;
    }
  }
  dmlist_unlock(list);
  return found;
}

void tbtext_press_at(ToolEvent* event, int32_t shift, int32_t twice);

// A press: the text under it edited (or a new one made), then the keys go
// to the toolbox window.
void tbtext_press(ToolEvent* event, int32_t shift, int32_t twice) {
  // tbtext_press_at returns early in several places; the focus and the repaint here follow each of
  // them.
  tbtext_press_at(event, shift, twice);
  if (WindowId toolbox = tbwind_get_window()) pwin_set_focus(toolbox);
  screen_update_window();
}

void tbtext_press_at(ToolEvent* event, int32_t shift, int32_t twice) {
  if (g_tbtext.id) {
    const int32_t at = tbtext_find_at(event->raw_x, event->raw_y);
    if (at == g_tbtext.id) {
      ed_click_at(g_tbtext.editor, event->dc, event->raw_x, event->raw_y, shift, twice);
      tbtools_set_drag_state(kTbtextSelecting);
      return;
    }
    // An answer of 2 means an expression did not compile: the old text stays in editing and the
    // click is dropped. Otherwise the id is now 0, so the call below takes the other branch and
    // goes no deeper. It passes on neither Shift nor the double press.
    if (tbtext_finish_text_edit(event->dc, 0) == 2) return;
    tbtext_press_at(event, 0, 0);
    return;
  }
  tbdo_deselect_all();
  const int32_t at = tbtext_find_at(event->raw_x, event->raw_y);
  if (!at) {
    tbtext_create_at(event->x, event->y, event->dc);
    return;
  }
  DisplayList* list = nullptr;
  uint8_t* m = tbtext_find_locked(at, &list);
  if (!m) return;
  DisplayObject* o = dispobj_of(m);
  // Editing begins while the object is locked, and the lock is given up before the messages below,
  // which find the object again by the id set here.
  tbtext_begin_editing(o);
  dmlist_unlock(list);
  // The expressions go back to their source before the click is handed on, so that it is placed in
  // the text as it will be edited.
  tbtext_show_expressions(EMBED_SHOW_SOURCE, event->dc);
  tbtext_send_edited(DM_ADD_ERASE, nullptr);
  tbdo_mark_selected(at);
  ed_set_selection(g_tbtext.editor, 0, 0, 0);
  ed_set_active(g_tbtext.editor, event->dc, 1);
  ed_click_at(g_tbtext.editor, event->dc, event->raw_x, event->raw_y, shift, twice);
  tbtools_set_drag_state(kTbtextSelecting);
}

bool tbtext_is_modifier(int32_t code) {
  const int32_t key = code & kTbtextKeyMask;
  for (int32_t m : kTbtextModifiers) {
    if (key == m) return true;
  }
  return false;
}

int32_t tbtext_key(ToolEvent* event, int32_t message) {
  if (tbtext_is_modifier(event->argument)) return 0;
  if (!g_tbtext.editor) return 1;
  int32_t start = 0;
  int32_t end = 0;
  edutil_get_selection(g_tbtext.editor, &start, &end);
  // A selection about to be replaced forces a record of its own; plain typing joins the step
  // already begun.
  tbtext_record_undo_if_needed(start != end ? 1 : 0);
  if (message == TOOL_KEY) {
    ed_key_command(g_tbtext.editor, event->dc, event->argument);
  } else {
    ed_type_char(g_tbtext.editor, event->dc, event->argument);
  }
  tbtext_relayout_edited(event->dc);
  image_mark_modified();
  // Typing ahead puts the repaint off for up to 7 keys; Backspace and
  // Delete show at once.
  const bool erasing = message == TOOL_KEY && (event->argument == 8 || event->argument == kTbtextDelete);
  PMessage waiting{};
  // While input waits, keys 1 to 7 go unpainted and the eighth repaints, as 8 is over 7. The peek
  // leaves the message in the queue. Erasing is tested first, so it repaints without being
  // counted.
  if (erasing || ++g_tbtext.typed_ahead > 7 || !pmsg_peek(&waiting, 0, 0, 0, false)) {
    g_tbtext.typed_ahead = 0;
    screen_update_window();
  }
  return 1;
}

// Narrows a text never widened to its widest line plus room.
void tbtext_fit_width(DisplayObject* o) {
  // The right edge that tbtext_create_at gives is the only sign that the width was not changed. In
  // a presentation 640 wide that is 604; a text made narrow near the edge does not match and is
  // left alone.
  if (o->bounds.right != tbtext_presentation_width() - kTbtextRightGap) return;
  const MemHandle editor = textobj_data(o)->editor;
  // The widest line's answer serves as a right edge, not as a width: 200 gives 220, or 250 with
  // expressions. The text is only ever made narrower here.
  int32_t right = ed_widest_line(editor) + kTbtextFitRoom;
  if (embed_count_markers(editor) > 0) right += kTbtextFitExpressions;
  if (right >= o->bounds.right) return;
  DisplayMessageBlock block{};
  block.rect = o->bounds;
  block.rect.right = right;
  // Sent before the bounds change, so that the old, wider area is the one erased.
  dispobj_send(o, DM_ADD_ERASE, nullptr);
  dispobj_send(o, DM_SET_BOUNDS, &block);
  dispobj_send(o, DM_ADD_REDRAW, nullptr);
}

}  // namespace

int32_t tbtext_get_edited_text() { return g_tbtext.id; }

MemHandle tbtext_get_edited_editor() { return g_tbtext.editor; }

// Answers 1 or 0, not the id, which is left in the state. The editor is made first because the
// object's record needs its handle.
int32_t tbtext_create_at(int32_t x, int32_t y, GdiId dc) {
  const int32_t width = tbtext_presentation_width();
  Rect bounds{x - 5, y - 8, width - kTbtextRightGap, y + kTbtextDepth};
  // With a width of 640, a click at x 300 gives a frame from 295 to 604. At x 600 the left edge,
  // 595, is past 590, so the frame reaches to 645 instead.
  if (x - 5 > width - kTbtextNarrowFrom) bounds.right = x + kTbtextNarrowWidth;
  const Rect layout{x, bounds.top, bounds.right - 5, bounds.bottom};
  const NodeId icon = image_get_edited_icon();
  const int32_t file = icon ? ndworld_node_world(icon) : 1;
  const MemHandle editor = ed_create(layout, bounds, file, sim_get_window());
  if (!editor) return 0;
  const int32_t bottom = ed_relayout(editor, dc, nullptr, 0, 1, 0);
  // The laid-out bottom replaces the provisional depth; one not below the top is ignored.
  if (bottom > bounds.top) bounds.bottom = bottom;
  edutil_set_outer_rect(editor, bounds);
  ToolboxTextObject object{};
  auto* record = reinterpret_cast<uint8_t*>(&object);
  dispobj_init_record(record, sizeof object, tbtext_text_object_proc, 0, bounds);
  object.text.editor = editor;
  object.text.follows_text = 1;
  const int32_t id = tbdo_add_object(record);
  if (!id) {
    // No object has taken the editor yet, so it is destroyed here.
    ed_destroy(editor);
    return 0;
  }
  g_tbtext.id = id;
  g_tbtext.editor = editor;
  g_tbtext.mark = -1;
  ed_set_text_tool_editor(editor);
  ed_set_active(editor, dc, 1);
  tbdo_end_step(1);
  return 1;
}

int32_t tbtext_create_at_point(int32_t x, int32_t y) {
  if (tbtools_select_tool(TBTOOLS_TEXT) == 0) return 0;
  ToolEvent event{};
  event.tool = TBTOOLS_TEXT;
  event.x = event.raw_x = x;
  event.y = event.raw_y = y;
  tbtext_press(&event, 0, 0);
  // A press on an existing text starts selecting, but here no button is held and no release will
  // end it.
  tbtools_set_drag_state(0);
  return g_tbtext.id;
}

void tbtext_record_undo_if_needed(int32_t force) {
  if (!g_tbtext.editor) return;
  // A run of typing is one undo step. If the count is 3, the first key records the text, ends the
  // step and keeps the new count, say 4; later keys find 4 again and return. Another step in
  // between changes the count and brings a new record.
  if (!force && g_tbtext.mark == tbdo_undo_steps()) return;
  tbtext_record_text(g_tbtext.id, g_tbtext.editor);
  tbdo_end_step(1);
  g_tbtext.mark = tbdo_undo_steps();
}

// Answers 0 when editing has ended, 1 when check is set and the text holds expressions, and 2 when
// an expression does not compile; after 1 and 2 editing goes on. With no text edited the kept
// finish answer is returned.
int32_t tbtext_finish_text_edit(GdiId dc, int32_t check) {
  if (!g_tbtext.editor) return g_tbtext.finish_result;
  const MemHandle editor = g_tbtext.editor;
  // The editor is made inactive before anything is known to succeed, so each way out that keeps
  // editing must make it active again.
  ed_set_active(editor, dc, 0);
  const NodeId icon = image_get_edited_icon();
  int32_t answer = 0;
  // A text left empty is erased as an object rather than kept as an invisible frame.
  if (edutil_get_text_length(editor) == 0) {
    tbtext_send_edited(DM_ERASE, nullptr);
    tbtext_end_editing();
  } else {
    tbtext_send_edited(DM_ADD_ERASE, nullptr);
    int32_t shown = 0;
    if (embed_compile_embedded(editor, icon, &shown, dc) != 0) {
      tbtext_show_expressions(EMBED_SHOW_SOURCE, dc);
      ed_set_active(editor, dc, 1);
      return 2;
    }
    if (check && embed_count_markers(editor) > 0) {
      tbtext_send_edited(DM_ADD_ERASE, nullptr);
      ed_set_active(editor, dc, 1);
      answer = 1;
    } else {
      tbtext_show_expressions(EMBED_SHOW_VALUES, dc);
      DisplayList* list = nullptr;
      if (uint8_t* m = tbtext_find_locked(g_tbtext.id, &list)) {
        if (edutil_get_alignment(editor) == 0) tbtext_fit_width(dispobj_of(m));
        dmlist_unlock(list);
      }
      ed_set_selection(editor, 0, 0, ED_MAX_LENGTH);
      tbtext_end_editing();
    }
  }
  image_mark_modified();
  // Reached with answers 0 and 1 alike, so the undo steps go even when editing continues; answer 2
  // has returned earlier and keeps them.
  tbdo_clear_undo();
  return answer;
}

int32_t tbtext_commit_text_edit() {
  // Nothing to commit counts as success, and so does an inactive toolbox, where the edit is left
  // open. Only an expression that does not compile answers 0.
  if (!g_tbtext.editor || !tbwind_is_toolbox_active()) return 1;
  return tbtext_finish_text_edit(0, 0) == 2 ? 0 : 1;
}

void tbtext_set_finish_result(int32_t result) { g_tbtext.finish_result = result; }

void tbtext_select_text(int32_t object, int32_t start, int32_t end) {
  if (object && object == g_tbtext.id) {
    ed_set_selection(g_tbtext.editor, 0, start, end);
    return;
  }
  // A selection for an object not being edited is only remembered; it reaches no editor, and
  // tbtext_get_text_selection gives it back while no text is edited.
  g_tbtext.object = object;
  g_tbtext.start = start;
  g_tbtext.end = end;
}

void tbtext_get_text_selection(int32_t* object, int32_t* start, int32_t* end) {
  if (g_tbtext.editor) {
    *object = g_tbtext.id;
    edutil_get_selection(g_tbtext.editor, start, end);
    return;
  }
  *object = g_tbtext.object;
  *start = g_tbtext.start;
  *end = g_tbtext.end;
}

void tbtext_reset() {
  // Needed besides clearing the state, because the text module holds the editor's handle too. The
  // editor itself is not destroyed.
  tbtext_end_editing();
  g_tbtext = TbtextState{};
}

void tbtext_clear_edited_text() { tbtext_edit_command(kTbtextDelete); }

void tbtext_edit_command(int32_t key) {
  if (!g_tbtext.editor) return;
  // Forced, so that each paste or delete is a step of its own even in the middle of typing.
  tbtext_record_undo_if_needed(1);
  if (key == kTbtextPaste) {
    ed_paste(g_tbtext.editor);
  } else if (key == kTbtextDelete) {
    ed_delete_selection(g_tbtext.editor);
  }
  tbtext_relayout_edited(0);
  image_mark_modified();
}

bool tbtext_remove_empty_for_undo() {
  if (!g_tbtext.editor || edutil_get_text_length(g_tbtext.editor) != 0) return false;
  ed_set_active(g_tbtext.editor, 0, 0);
  tbtext_send_edited(DM_ERASE, nullptr);
  tbtext_end_editing();
  // Earlier records name the text just erased, so they go first. What remains is one step with a
  // record of kind 9 that carries no data.
  tbdo_clear_undo();
  const uint8_t none = 0;
  tbdo_record(9, &none, 0);
  tbdo_end_step(1);
  return true;
}

void tbtext_relayout_all() {
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return;
  bool any = false;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObject* o = dispobj_of(m);
    if (!tbtext_is_text(o) || !textobj_data(o)->editor) continue;
    textobj_relayout(o, 0);
    any = true;
  }
  dmlist_unlock(list);
  // With no text laid out, the image is not marked as modified.
  if (!any) return;
  image_mark_modified();
  screen_invalidate_rect(dispobj_get_presentation_area(), 4);
}

// Handles what concerns the stored block, the editor's contents and hits on the frame, and leaves
// the rest to textobj_proc. Messages that touch the toolbox's own fields first check that the
// record is long enough to have them.
int32_t tbtext_text_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  const bool whole = object->size >= static_cast<int16_t>(sizeof(ToolboxTextObject));
  // Does not return: textobj_proc still gets the message after the stored block is freed.
  if (message == DM_DESTROY && whole) tbtext_drop_stored(object);
  if ((message == DM_EDITOR_NOTICE_18 || message == DM_EDITOR_NOTICE_19) && block &&
      object->size >= TEXTOBJ_RECORD_SIZE) {
    const MemHandle editor = textobj_data(object)->editor;
    const auto icon = static_cast<NodeId>(block->object_id);
    if (!editor) return 0;
    if (message == DM_EDITOR_NOTICE_18) return embed_load_from_icon(editor, icon) == 0 ? 1 : 0;
    const int32_t stored = embed_store_in_icon(editor, icon, &block->value) == 0 ? 1 : 0;
    auto* text = reinterpret_cast<ToolboxTextObject*>(object);
    // Packed only when no block is kept. Editing and restoring drop the block, so an unchanged
    // text is not packed again on the next store.
    if (whole && !text->stored_block) {
      text->stored_block = edpack_pack(editor, 0, ED_MAX_LENGTH, 0, &text->stored_size);
    }
    return stored;
  }
  if (message == DM_RESTORE_KIND_DATA && whole && block && block->pointer) {
    const MemHandle old = textobj_data(object)->editor;
    uint32_t packed = 0;
    uint16_t start = 0;
    uint16_t end = 0;
    const auto* data = static_cast<const uint8_t*>(block->pointer);
    std::memcpy(&packed, data + 4, 4);
    std::memcpy(&start, data + 8, 2);
    std::memcpy(&end, data + 10, 2);
    if (!old || !packed) return 0;
    // The present text is recorded before it is replaced, which is what lets the restore itself be
    // reversed.
    tbtext_record_text(object->id, old);
    const auto* bytes = static_cast<const uint8_t*>(pmem_lock(packed));
    const MemHandle editor =
        bytes ? edpack_unpack_new(bytes, static_cast<int32_t>(pmem_size(packed)), ed_get_style_file(old),
                                  ed_get_host_window(old))
              : 0;
    pmem_unlock(packed);
    // Up to here the object still has its old editor, so a text that cannot be unpacked leaves it
    // as it was.
    if (!editor) return 0;
    Rect layout{};
    edutil_get_layout_rect(old, &layout);
    Rect display{};
    edutil_get_display_rect(old, &display);
    // A newly unpacked editor gets the old one's rectangles, so the text returns to the same place
    // and width.
    edutil_set_layout_rect(editor, layout);
    edutil_set_display_rect(editor, display);
    edutil_set_outer_rect(editor, object->bounds);
    dispobj_send(object, DM_ADD_ERASE, nullptr);
    textobj_data(object)->editor = editor;
    tbtext_drop_stored(object);
    // When this text is the one being edited, the state and the text module must change to the new
    // editor before the old one is destroyed below, or they would keep a dead handle.
    if (old == g_tbtext.editor) {
      g_tbtext.editor = editor;
      ed_set_text_tool_editor(editor);
      ed_set_active(editor, 0, 1);
    }
    ed_set_selection(editor, 0, start, end);
    ed_destroy(old);
    textobj_relayout(object, 0);
    dispobj_send(object, DM_ADD_REDRAW, nullptr);
    return 1;
  }
  if (message == DM_HIT && whole && block && textobj_data(object)->editor) {
    // Anywhere in the frame: an empty or transparent text is still clicked.
    Rect frame{};
    edutil_get_frame_rect(textobj_data(object)->editor, &frame);
    // The right and bottom edges lie outside: in a frame from 10 to 50, x 49 hits and 50 does not.
    if (block->x < frame.left || block->x >= frame.right || block->y < frame.top || block->y >= frame.bottom) return 0;
    block->pointer = object;
    block->object_id = object->id;
    return -1;
  }
  return textobj_proc(object, message, block);
}

int32_t tbtext_tool(ToolEvent* event, int32_t message) {
  switch (message) {
    // Answers of 3 and 4: non-zero refuses.
    case TOOL_ACTIVATE:
      if (tbwind_is_locked()) return 1;
      tbdo_deselect_all();
      return 0;
    case TOOL_DEACTIVATE:
      // Refuses to leave the tool while an expression does not compile, so that the text stays
      // open for correction.
      return tbtext_finish_text_edit(event->dc, 0) == 2 ? 1 : 0;
    case TOOL_PRESS:
    case TOOL_DOUBLE_PRESS:
      tbtext_press(event, event->shift, message == TOOL_DOUBLE_PRESS ? 1 : 0);
      return 1;
    case TOOL_MOVE:
      if (tbtools_drag_state() == kTbtextSelecting && g_tbtext.editor) {
        ed_drag_to(g_tbtext.editor, event->dc, event->raw_x, event->raw_y);
      } else {
        tbwind_set_cursor(PWIN_CURSOR_IBEAM);
      }
      return 0;
    case TOOL_RELEASE:
      if (tbtools_drag_state() == kTbtextSelecting) tbtools_set_drag_state(0);
      return 0;
    case TOOL_CHAR:
    case TOOL_KEY:
      return tbtext_key(event, message);
    case TOOL_WINDOW_ACTIVATED:
      if (g_tbtext.editor) ed_set_active(g_tbtext.editor, event->dc, event->argument);
      return 0;
    case TOOL_IS_EDITING:
      return g_tbtext.id ? 1 : 0;
    case TOOL_END_EDIT: {
      if (!g_tbtext.editor) return 0;
      const int32_t answer = tbtext_finish_text_edit(event->dc, 1);
      if (answer == 0) tbdo_deselect_all();
      // Both 1 and 2 mean that the text is still being edited, and the caller gets the same 1 for
      // either.
      return answer != 0 ? 1 : 0;
    }
    default:
      return tbtools_default_tool(event, message);
  }
}
