// The toolbox undo log, its replay and discard routines, and the edit
// command states; see tbdo.h.
#include <cstddef>
#include <cstring>

#include "engine/exprswin.h"
#include "flowline/image.h"
#include "flowline/tbarrange.h"
#include "flowline/tbattrib.h"
#include "flowline/tbdo.h"
#include "flowline/tbgroup.h"
#include "flowline/tbtext.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/groupobj.h"
#include "graphics/screen.h"
#include "model/undo.h"
#include "platform/pclip.h"
#include "desk/clp.h"

namespace {

constexpr int32_t kTbundoDiscard = 0;  // the step is dropped without replay
constexpr uint16_t kTbundoSelectedShown = DISPOBJ_SELECTED | DISPOBJ_SHOWN;

// Counts the calls of tbdo_clear_undo, including the one tbdo_record makes when an append fails.
int32_t g_tbundo_clears = 0;
UndoLog g_tbundo_log{};

// Reads the index-th 4-byte id of a record, copying it because the bytes need not be aligned.
// Index 1 needs a length of at least 1 * 4 + 4 = 8; a shorter record gives 0, which
// tbdo_find_locked treats as no object.
int32_t tbundo_read_id(const uint8_t* data, uint16_t length, uint16_t index) {
  int32_t id = 0;
  if (static_cast<uint32_t>(index) * 4 + 4 <= length) std::memcpy(&id, data + index * 4, 4);
  return id;
}

void tbundo_record_id(int32_t kind, int32_t id) { tbdo_record(kind, reinterpret_cast<const uint8_t*>(&id), sizeof id); }

// Marks the object of the id erased, so that a later purge takes it.
void tbundo_mark_erased(int32_t id) {
  DisplayList* list = nullptr;
  if (uint8_t* m = tbdo_find_locked(id, &list)) {
    dispobj_of(m)->flags |= DISPOBJ_ERASED;
    dmlist_unlock(list);
  }
}

// Settles what a record still holds when it leaves the log. Kinds 1, 5 and 7 act only when the
// step is dropped without replay; kind 4 frees its text block in every mode.
void tbundo_discard(uint16_t kind, const uint8_t* data, uint16_t length, int32_t mode) {
  switch (kind) {
    // A kind 1 record is what could show a hidden object again. Once it is dropped nothing in the
    // log brings the object back, so it is marked erased.
    case 1:
    case 7:
      if (mode == kTbundoDiscard) tbundo_mark_erased(tbundo_read_id(data, length, 0));
      return;
    case 4: {
      uint32_t text = 0;
      // The text handle follows the object id, in bytes 4 to 7; a handle of 0 means there is
      // nothing to free.
      if (length >= 8) std::memcpy(&text, data + 4, 4);
      if (text) pmem_free(text);
      return;
    }
    case 5:
      if (mode != kTbundoDiscard) return;
      // Starts at 1 because the first id is not to be erased: a 12-byte record has 12 / 4 = 3 ids,
      // and those at index 1 and 2 are marked.
      for (uint16_t i = 1; i < length / 4; ++i) tbundo_mark_erased(tbundo_read_id(data, length, i));
      return;
    default:
      return;
  }
}

// Kind 0 hides the object, any other kind shows and selects it. Each replay records the opposite
// kind, so undoing twice returns to the start. If the object is not found, nothing is recorded.
void tbundo_replay_shown(int32_t kind, int32_t id) {
  DisplayList* list = nullptr;
  uint8_t* m = tbdo_find_locked(id, &list);
  if (!m) return;
  DisplayObject* o = dispobj_of(m);
  if (kind == 0) {
    o->flags &= static_cast<uint16_t>(~DISPOBJ_SHOWN);
  } else {
    o->flags |= kTbundoSelectedShown;
  }
  dispobj_send(o, DM_ADD_ERASE, nullptr);
  dmlist_unlock(list);
  // Recorded after the unlock: if the append fails, tbundo_discard looks up the object of a kind 1
  // record and locks its list itself.
  tbundo_record_id(kind == 0 ? 1 : 0, id);
}

// Kinds 2, 3 and 4: the object records its present state, then takes the
// recorded one.
void tbundo_replay_state(uint16_t kind, const uint8_t* data, uint16_t length) {
  const int32_t id = tbundo_read_id(data, length, 0);
  tbdo_mark_selected(id);
  DisplayList* list = nullptr;
  uint8_t* m = tbdo_find_locked(id, &list);
  if (!m) return;
  DisplayObject* o = dispobj_of(m);
  DisplayMessageBlock block{};
  block.recorder = tbdo_record;
  block.pointer = const_cast<uint8_t*>(data);
  if (kind == 2) {
    // The present state has to be stored first; after the restore it would be gone, and the undo
    // itself could not be undone.
    dispobj_send(o, DM_STORE_EXTENDED, &block);
    dispobj_send(o, DM_RESTORE_BOUNDS, &block);
  } else if (kind == 3) {
    // id, flags, then the style, text attributes and OLE settings of a set.
    AttributeSet set{};
    // The record leaves out first_seen, so the set is filled in two parts: wanted from offset 4,
    // and style up to the end of the structure from offset 8. A record that is too short leaves
    // the set all zero.
    if (length >= sizeof(int32_t) + sizeof set - sizeof set.first_seen) {
      std::memcpy(&set.wanted, data + sizeof(int32_t), sizeof set.wanted);
      std::memcpy(&set.style, data + 2 * sizeof(int32_t), sizeof set - offsetof(AttributeSet, style));
    }
    // For this kind the object gets the rebuilt set, not the raw record bytes.
    block.pointer = &set;
    dispobj_send(o, DM_APPLY_ATTRIBUTES, &block);
    dispobj_send(o, DM_ATTRIBUTES_APPLIED, &block);
  } else {
    dispobj_send(o, DM_RESTORE_KIND_DATA, &block);
  }
  dmlist_unlock(list);
}

// The log's replay callback: picks the routine by the record's kind. Kinds without a case, such as
// 8, are skipped.
void tbundo_replay(uint16_t kind, const uint8_t* data, uint16_t length, int32_t /*argument*/) {
  switch (kind) {
    case 0:
    case 1:
      tbundo_replay_shown(kind, tbundo_read_id(data, length, 0));
      return;
    case 2:
    case 3:
    case 4:
      tbundo_replay_state(kind, data, length);
      return;
    case 5:
      tbgroup_undo_group(data, length);
      return;
    case 6:
      tbgroup_regroup(data, length);
      return;
    case 7:
      tbarrange_undo(tbundo_read_id(data, length, 0), tbundo_read_id(data, length, 1));
      return;
    case 9: {
      int32_t x = 0;
      int32_t y = 0;
      // Kind 9 reads nothing from its record; the text is created at the tools' anchor as it
      // stands at the time of the undo.
      tbtools_get_anchor(&x, &y);
      tbtext_create_at_point(x, y);
      return;
    }
    default:
      return;
  }
}

// Sets both callbacks on every access, so the log needs no separate initialisation before its
// first use.
UndoLog& tbundo_log() {
  g_tbundo_log.replay = tbundo_replay;
  g_tbundo_log.release = tbundo_discard;
  return g_tbundo_log;
}

int32_t tbundo_can_paste_graphics() {
  const uint32_t formats[] = {clp_display_list_format(), PCLIP_METAFILEPICT, PCLIP_DIB, PCLIP_BITMAP};
  for (uint32_t format : formats) {
    // A format of 0 is skipped, so that an unavailable display list format is not asked for.
    if (format && pclip_has_format(format)) return 1;
  }
  return 0;
}

}  // namespace

// Appends one record to the log. The log keeps lengths in 16 bits, so 65535 bytes is the largest
// record accepted.
void tbdo_record(int32_t kind, const uint8_t* data, int32_t length) {
  if (length < 0 || length > UINT16_MAX) return;
  const auto size = static_cast<uint16_t>(length);
  if (undo_append(&tbundo_log(), static_cast<uint16_t>(kind), data, size)) return;
  // The step can no longer be undone: it goes, the record with it.
  tbdo_clear_undo();
  // The log did not take this record, so the clear above could not release it; it is released here
  // directly.
  tbundo_discard(static_cast<uint16_t>(kind), data, size, kTbundoDiscard);
}

// Reads the log through undo_replay with a callback that only copies. The callback captures
// nothing, so it reaches the local vector through a static pointer, which is valid only during the
// call. Inserting at the front reverses the order in which the records are visited.
std::vector<TbdoUndoRecord> tbdo_undo_records() {
  static std::vector<TbdoUndoRecord>* g_tbundo_seen = nullptr;
  std::vector<TbdoUndoRecord> records;
  g_tbundo_seen = &records;
  undo_replay(
      &tbundo_log(),
      [](uint16_t kind, const uint8_t* data, uint16_t length, int32_t) {
        g_tbundo_seen->insert(g_tbundo_seen->begin(), TbdoUndoRecord{kind, std::vector<uint8_t>(data, data + length)});
      },
      0);
  g_tbundo_seen = nullptr;
  return records;
}

int32_t tbdo_undo_steps() { return g_tbundo_log.groups; }

// Closes the open group of records as one step; a mark of 0 does so without flagging the image as
// modified.
void tbdo_end_step(int32_t mark) {
  if (mark) image_mark_modified();
  undo_close_group(&tbundo_log());
  screen_update_window();
}

void tbdo_clear_undo() {
  ++g_tbundo_clears;
  undo_discard(&tbundo_log());
}

int32_t tbdo_undo_clears() { return g_tbundo_clears; }

void tbdo_undo() {
  // Removing an empty text counts as the whole undo; the log is left untouched.
  if (tbtext_remove_empty_for_undo()) {
    screen_update_window();
    return;
  }
  // Replay selects the objects it restores, so the old selection is dropped first to leave just
  // those selected.
  if (!tbwind_is_text_editing()) tbdo_deselect_all();
  undo_undo(&tbundo_log());
  screen_update_window();
  tbwind_request_palette_update();
}

// Keeps the object in its list but hidden, with the plain procedure and both list fields zeroed.
void tbdo_leave_behind(DisplayObject* object) {
  dispobj_set_proc(object, dispobj_plain_proc);
  object->flags &= static_cast<uint16_t>(~DISPOBJ_SHOWN);
  object->redraw_list = 0;
  object->erase_list = 0;
}

// Searches the edited list before the presentation list. On success the list stays locked and the
// caller must unlock *found; on failure neither list is left locked and *found is unchanged.
uint8_t* tbdo_find_locked(int32_t id, DisplayList** found) {
  if (!id) return nullptr;
  DisplayList* lists[] = {tbwind_object_list(), dispobj_presentation_list()};
  for (DisplayList* list : lists) {
    if (!list || !dmlist_lock(list)) continue;
    if (uint8_t* member = dmlist_find_top_level(list, id)) {
      *found = list;
      return member;
    }
    dmlist_unlock(list);
  }
  return nullptr;
}

// ---- what the menus ask of the toolbox ----------------------------------

int32_t tbdo_can_undo() {
  if (!undo_can_undo(&g_tbundo_log)) return 0;
  return tbwind_is_toolbox_active() || ex_presentation_is_active() ? 1 : 0;
}

void tbdo_get_edit_command_states(TbdoEditStates* out) {
  *out = TbdoEditStates{};
  out->can_undo = tbdo_can_undo();
  out->display_changeable = tbwind_is_locked() ? 0 : 1;
  // With the toolbox closed, only the two states above are filled in; the rest stay zero.
  if (!tbwind_is_toolbox_open()) return;
  if (tbwind_is_text_editing()) {
    int32_t object = 0;
    int32_t start = 0;
    int32_t end = 0;
    tbtext_get_text_selection(&object, &start, &end);
    out->objects_present = 1;
    // A bare caret has start equal to end and counts as an empty selection. The states for
    // several, grouped and selected objects stay zero while a text is edited.
    out->selection_not_empty = start != end ? 1 : 0;
    out->paste_possible = pclip_has_format(PCLIP_TEXT) ? 1 : 0;
    return;
  }
  int32_t shown = 0;
  int32_t selected = 0;
  int32_t groups = 0;
  DisplayList* list = tbwind_object_list();
  if (list && dmlist_lock(list)) {
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      const DisplayObject* o = dispobj_of(m);
      // Hidden objects may remain in the list for a later undo, so they count neither as present
      // nor as selected.
      if (!(o->flags & DISPOBJ_SHOWN)) continue;
      ++shown;
      if (!(o->flags & DISPOBJ_SELECTED)) continue;
      ++selected;
      if (groupobj_nested_list(m)) ++groups;
    }
    dmlist_unlock(list);
  }
  out->objects_present = shown ? 1 : 0;
  out->selection_not_empty = selected ? 1 : 0;
  out->paste_possible = tbundo_can_paste_graphics();
  // Two selected objects, one of them a group, give 1 both here and in group_selected.
  out->several_selected = selected > 1 ? 1 : 0;
  out->group_selected = groups ? 1 : 0;
  out->objects_selected = selected ? 1 : 0;
}
