// The one-icon base handler.
#include "dialogs/dlgnode.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/mgroup.h"
#include "core/noderec.h"
#include "core/record.h"
#include "core/ndgroup.h"
#include "core/wbs.h"
#include "engine/exsim.h"
#include "graphics/sim.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/node.h"
#include "model/ref.h"
#include "model/title.h"
#include "piece/hooks.h"
#include "desk/winda.h"
#include "desk/wnd.h"

namespace {

// Keeps what a dialog needs to edit one icon in place and still put it back on Cancel. Loading
// stores two values under tags in the dialog's storage: the presentation state and a
// DlgnodeBackup, which is a set of handles to separately allocated blocks. Reverting writes the
// icon back from those blocks, OK hands on the references collected at load, and discarding frees
// the blocks. The stored struct owns what its handles name, so code that removes tag 1 must first
// free the blocks or carry them to another dialog, as reopening does.
constexpr int32_t kDlgnodeTitleMax = 410;
// A bound on the title read for the backup: far beyond anything the title
// store is given, so only a damaged pool reaches it.
constexpr size_t kDlgnodeTitleLimit = 1u << 20;
// The three links fill bytes 4 to 9 of the record, two bytes each.
constexpr int32_t kDlgnodeLinksOffset = 4;  // parent, next sibling, first child
constexpr int32_t kDlgnodeLinksSize = 6;

// The backup as it is kept in storage tag 1 (its blocks belong to it).
struct DlgnodeBackup {
  MemHandle record;  // the record image
  MemHandle title;   // the title, 0-terminated
  MemHandle plist;   // the property list, 0 when it was empty
  DynArray refs;     // the icons it referenced
};

// Set only around the close and open calls in dlgnode_reopen_as, so that code running inside them
// can ask dlgnode_is_reopening.
bool g_dlgnode_reopening = false;

MemHandle dlgnode_storage(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data ? data->storage : 0;
}

NodeId dlgnode_icon(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data ? static_cast<NodeId>(data->context) : 0;
}

// The stored length must equal sizeof(T) exactly; a missing or differently sized value returns
// false before *out is written. The bytes are copied raw, so T must be plain data.
template <typename T>
bool dlgnode_get(WindowId dialog, uint16_t tag, T* out) {
  const MemHandle storage = dlgnode_storage(dialog);
  if (!storage) return false;
  const auto* list = static_cast<const uint8_t*>(pmem_address(storage));
  const auto size = static_cast<uint32_t>(pmem_size(storage));
  if (mgroup_value_length(list, size, tag) != sizeof(T)) return false;
  return mgroup_get_value(list, size, tag, out, sizeof(T)) == sizeof(T);
}

template <typename T>
bool dlgnode_put(WindowId dialog, uint16_t tag, const T& value) {
  const MemHandle storage = dlgnode_storage(dialog);
  return storage && mgroup_set_value(storage, tag, &value, sizeof(T), false) == 1;
}

// Takes the value out by setting a null one of length 0. For tag 1 the caller settles the blocks
// itself, by freeing them or by keeping the handles.
void dlgnode_remove(WindowId dialog, uint16_t tag) {
  if (const MemHandle storage = dlgnode_storage(dialog)) mgroup_set_value(storage, tag, nullptr, 0, false);
}

// Allocates at least one byte, so a 0 result means that the allocation failed and not that the
// source was empty.
MemHandle dlgnode_copy_bytes(const void* bytes, size_t size) {
  const MemHandle block = pmem_alloc(size ? size : 1, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (block && size) std::memcpy(pmem_address(block), bytes, size);
  return block;
}

// The icon's whole title: a title may be longer than any title field holds
// (a rename stores 410 characters), and Cancel must give back every one.
std::string dlgnode_whole_title(NodeId icon) {
  // The buffer starts at 411 bytes and doubles. A title of 409 characters is accepted on the first
  // read; one of 410 fills the buffer up to its terminator and is read again with 822 bytes.
  std::vector<char> buffer(kDlgnodeTitleMax + 1);
  for (;;) {
    buffer[0] = 0;
    title_get_title(icon, buffer.data(), static_cast<int32_t>(buffer.size()));
    const size_t length = strnlen(buffer.data(), buffer.size());
    // A text that filled the buffer may have been cut: read again wider.
    if (length + 1 < buffer.size() || buffer.size() >= kDlgnodeTitleLimit) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

// Skips handles that are 0, so a partly built backup can be passed too. Only the caller's struct
// is cleared: a copy under tag 1 still names the freed blocks until the tag is removed.
void dlgnode_free_backup(DlgnodeBackup* backup) {
  if (backup->record) pmem_free(backup->record);
  if (backup->title) pmem_free(backup->title);
  if (backup->plist) pmem_free(backup->plist);
  wbs_free(&backup->refs);
  *backup = {};
}

void dlgnode_restore_state(WindowId dialog) {
  PresentationState saved{};
  // Without tag 2, as after dlgnode_forget_presentation_state, the window is left as it is.
  if (!dlgnode_get(dialog, DLGNODE_TAG_STATE, &saved)) return;
  // The main window's caption stays as it is now.
  PresentationState now{};
  exsim_save_state(&now);
  saved.main_caption_hidden = now.main_caption_hidden;
  exsim_restore_state(saved);
}

}  // namespace

int32_t dlgnode_take_backup(WindowId dialog, NodeId icon) {
  // The block returned by the ended operation is freed here, before anything of the icon is read.
  if (const MemHandle operation = piece_hooks.end_operation()) pmem_free(operation);
  DlgnodeBackup backup{};
  const uint8_t* record = node_get_record(icon);
  const int32_t size = node_get_record_size(icon, record);
  const std::string title = dlgnode_whole_title(icon);
  backup.record = dlgnode_copy_bytes(record, static_cast<size_t>(size > 0 ? size : 0));
  backup.title = dlgnode_copy_bytes(title.c_str(), title.size() + 1);
  backup.plist = ndgroup_copy_plist(icon);
  // A handle of 0 means either an empty property list or a failed copy; the record error tells the
  // two apart.
  const bool list_failed = !backup.plist && record_last_error() != 0;
  // The chain stops at the first failure, and storing the tag is its last step, so tag 1 is
  // written only for a complete backup.
  if (!backup.record || !backup.title || list_failed || !wbs_create(&backup.refs, sizeof(RefRecord), nullptr) ||
      !ref_collect_icon_refs(icon, &backup.refs) || !dlgnode_put(dialog, DLGNODE_TAG_BACKUP, backup)) {
    dlgnode_free_backup(&backup);
    return 0;
  }
  return 1;
}

// Leaves the backup in storage, so it must still be discarded afterwards. The checks come before
// the first write, and a 0 from them leaves the icon untouched.
int32_t dlgnode_restore_backup(WindowId dialog, NodeId icon) {
  DlgnodeBackup backup{};
  if (!dlgnode_get(dialog, DLGNODE_TAG_BACKUP, &backup)) return 0;
  const auto* copy = static_cast<const uint8_t*>(pmem_address(backup.record));
  const uint8_t* now = node_get_record(icon);
  // The record is written back whole, links included. If a link has changed since loading, the old
  // ones would overwrite the present tree structure, so the restore is refused.
  if (!copy || pmem_size(backup.record) < NODE_FIXED_SIZE ||
      std::memcmp(copy + kDlgnodeLinksOffset, now + kDlgnodeLinksOffset, kDlgnodeLinksSize) != 0) {
    return 0;
  }
  // The title offset is the record's current one; the title is put back
  // through the title store.
  std::vector<uint8_t> image(copy, copy + pmem_size(backup.record));
  // Bits 0 to 19, 22 and 23 are taken from the current record, the rest from the backup. A saved
  // 0x12345678 and a current 0xAB0000FF give 0x123000FF.
  constexpr uint32_t kOffsetBits = 0x00CFFFFFu;
  uint32_t word = 0, current = 0;
  std::memcpy(&word, image.data(), 4);
  std::memcpy(&current, now, 4);
  word = (word & ~kOffsetBits) | (current & kOffsetBits);
  std::memcpy(image.data(), &word, 4);
  if (node_write_record(icon, image.data()) != 0) return 0;
  title_set_title(icon, static_cast<const char*>(pmem_address(backup.title)));
  MemHandle list = 0;
  // The store is given a copy, so the backup keeps its own list until it is discarded. An empty
  // list is passed as 0.
  if (backup.plist) list = dlgnode_copy_bytes(pmem_address(backup.plist), pmem_size(backup.plist));
  const ErrorCode error = ndgroup_put_plist(icon, list);
  if (list) pmem_free(list);
  return error == 0 ? 1 : 0;
}

// Does nothing without tag 1, so a second call is harmless. The handles are read and freed before
// the tag that holds them goes.
void dlgnode_discard_backup(WindowId dialog) {
  DlgnodeBackup backup{};
  if (!dlgnode_get(dialog, DLGNODE_TAG_BACKUP, &backup)) return;
  dlgnode_free_backup(&backup);
  dlgnode_remove(dialog, DLGNODE_TAG_BACKUP);
}

void dlgnode_set_title_from_icon(WindowId dialog) {
  char name[kDlgnodeTitleMax] = {};
  clib_format_icon_name(dlgnode_icon(dialog), name, sizeof name);
  pwin_set_text(dialog, name);
}

void dlgnode_forget_presentation_state(WindowId dialog) { dlgnode_remove(dialog, DLGNODE_TAG_STATE); }

int32_t dlgnode_is_reopening() { return g_dlgnode_reopening ? 1 : 0; }

int32_t dlgnode_base_handler(int32_t message, DialogMessage* block, const DialogItem* items) {
  if (!block) return 0;
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_LOAD: {
      PresentationState state{};
      exsim_save_state(&state);
      dlgnode_put(dialog, DLGNODE_TAG_STATE, state);
      // The untouched state is already stored for closing. A copy goes through the dispatcher as
      // DLG_MSG_ADJUST_STATE, which lets the dialog's handler change it before it is applied.
      PresentationState fresh = state;
      DialogMessage adjust = *block;
      adjust.pointer = &fresh;
      dlg_dispatch(DLG_MSG_ADJUST_STATE, &adjust);
      exsim_restore_state(fresh);
      return dlgnode_take_backup(dialog, icon);
    }
    case DLG_MSG_REVERT: return dlgnode_restore_backup(dialog, icon);
    case DLG_MSG_DISCARD: dlgnode_discard_backup(dialog); return 0;
    // The presentation state is restored whichever control closed the dialog.
    case DLG_MSG_CLOSING: {
      dlgnode_restore_state(dialog);
      if (block->control == DLG_ID_OK) {
        node_mark_changed(icon);
        DlgnodeBackup backup{};
        // These are the references the icon had when the backup was taken, not those it has after
        // the edit. Tag 1 must still be in storage at this message, or none are passed on.
        if (dlgnode_get(dialog, DLGNODE_TAG_BACKUP, &backup)) bkptr_add_icon_refs(icon, &backup.refs);
      }
      return 0;
    }
    case DLG_MSG_ADJUST_STATE:
      if (auto* state = static_cast<PresentationState*>(block->pointer)) {
        state->run_state = 0;
        state->edited_display = 0;
        state->main_caption_hidden = 1;
      }
      return 0;
    default: return dlg_default_handler(message, block, items);
  }
}

WindowId dlgnode_reopen_as(WindowId dialog, int32_t kind, int32_t flag) {
  const NodeId icon = dlgnode_icon(dialog);
  PRect rect{};
  pwin_get_rect(dialog, &rect);
  const PPoint position = {flag ? rect.right : rect.left, rect.top};
  DlgnodeBackup backup{};
  PresentationState state{};
  const bool has_backup = dlgnode_get(dialog, DLGNODE_TAG_BACKUP, &backup);
  const bool has_state = dlgnode_get(dialog, DLGNODE_TAG_STATE, &state);
  // With both values held in locals, the tags go before the dialog closes. Otherwise closing it as
  // cancelled could revert the icon, restore the presentation window or free the blocks about to
  // be handed over.
  dlgnode_remove(dialog, DLGNODE_TAG_BACKUP);
  dlgnode_remove(dialog, DLGNODE_TAG_STATE);
  g_dlgnode_reopening = true;
  if (dlg_is_modal(dialog)) dlg_end_modal(dialog, DLG_ID_CANCEL, DLG_ID_CANCEL);
  else dlg_close_modeless(dialog, DLG_ID_CANCEL);
  wind_a_open(kind, static_cast<int32_t>(icon), &position);
  g_dlgnode_reopening = false;
  // The kind may be a class code, so it is resolved before the new window is looked up; the range
  // test protects the narrowing to 16 bits.
  const int32_t resolved = wind_a_resolve_kind(kind, icon);
  const WindowId opened = resolved > 0 && resolved <= INT16_MAX
                              ? wnd_find(static_cast<int16_t>(resolved), static_cast<int32_t>(icon))
                              : 0;
  if (!opened) {
    // No dialog is left to own the blocks, so they are freed here.
    if (has_backup) dlgnode_free_backup(&backup);
    return 0;
  }
  // A backup the new dialog took while loading shows the icon as the first dialog left it. It is
  // freed before the older one takes its tag, since overwriting the tag would lose its handles.
  dlgnode_discard_backup(opened);
  if (has_backup) dlgnode_put(opened, DLGNODE_TAG_BACKUP, backup);
  if (has_state) dlgnode_put(opened, DLGNODE_TAG_STATE, state);
  return opened;
}
