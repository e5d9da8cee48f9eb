// The Cursors dialog.
#include "dialogs/dlgcurs.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/aprintf.h"
#include "core/fspglue.h"
#include "core/message.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "core/str.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlglist.h"
#include "dialogs/stdfil.h"
#include "graphics/fontstk.h"
#include "platform/pblt.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pshape.h"
#include "platform/ptext.h"
#include "resources/alertids.h"

namespace {

// Runs a modal dialog that lists the standard cursors and a file's custom ones, lets the user add,
// replace or delete custom ones, and hands back the one picked. dlgcurs_choose_cursor puts the
// file, the starting choice and copies of two cursor records into a movable block, whose handle
// travels as the dialog's context; dlgcurs_handler locks it for the messages that need it. A list
// line has a small block of its own as item data, freed before a refill and when the dialog is
// discarded. Changes reach the file at once, so the revert message has to write the copies back.
// The choice is read from the block after the dialog has ended.
constexpr int32_t kDlgcursGrey = 0x007F7F7F;
// Offset of the vertical rule from the line's left edge. The preview takes the first 55 pixels,
// and the text starts 5 past the rule, at 75.
constexpr int32_t kDlgcursRuleX = 70;
constexpr int32_t kDlgcursPreviewWidth = 55;
constexpr int32_t kDlgcursTextInset = 5;
constexpr int32_t kDlgcursFont = 1;
constexpr int32_t kDlgcursCustomText = 7696;
constexpr int32_t kDlgcursStandardText = 7697;
constexpr int32_t kDlgcursNumberText = 7698;
constexpr int32_t kDlgcursUsesText = 7699;
// The file dialog request takes titles and filters as offsets from its own bases, so the base is
// subtracted here and for the filter below.
constexpr int32_t kDlgcursLoadTitle = 1281 - STDFIL_TITLE_BASE;
constexpr int32_t kDlgcursFilter = 6778 - STDFIL_FILTER_BASE;
constexpr int32_t kDlgcursFolderKey = 9;
constexpr int32_t kDlgcursFileTemplate = 1008;
constexpr int32_t kDlgcursFilePreview = 200;
constexpr int32_t kDlgcursNoCursorsInFile = 1;

// One saved record of the file's cursors: its key at opening (0: there was
// none) and a copy of its bytes.
struct DlgcursBackup {
  RecordKey key;
  // Owned by the parameter block and freed by dlgcurs_choose_cursor. When it is 0 although the key
  // is set, the copy failed and a restore leaves the record alone.
  MemHandle bytes;
  int32_t length;
};

// The parameter block the dialog runs with (its context is the block).
struct DlgcursParams {
  int16_t file;
  // The cursor in use when the dialog opens, and later the one picked. Until then it decides which
  // line is selected and whose count is lowered.
  CursorRef chosen;
  int32_t mode;
  int32_t owned;
  DlgcursBackup table;
  DlgcursBackup data;
};

// A list line (the item data of list 3 is its block).
struct DlgcursEntry {
  int16_t resource;
  // Below CURS_STANDARD_COUNT this is a standard cursor's own number; a custom cursor has its
  // record id plus CURS_CUSTOM_BASE.
  int32_t stored;
  // The count the enumeration reports, less one on the current cursor's line. Standard cursors
  // start from 0.
  int16_t count;
};

DlgcursParams* dlgcurs_params(const DialogMessage* block) {
  // A non-null answer must be matched by one dlgcurs_release with the same block, and the pointer
  // may not be used after that.
  return static_cast<DlgcursParams*>(pmem_lock(static_cast<MemHandle>(block->context)));
}
void dlgcurs_release(const DialogMessage* block) { pmem_unlock(static_cast<MemHandle>(block->context)); }

DlgcursEntry dlgcurs_entry(int32_t data) {
  // Stays zeroed when the handle is 0, too small or cannot be locked. Such an entry reads as
  // standard cursor 0, so callers need no separate failure path.
  DlgcursEntry entry{};
  const auto handle = static_cast<MemHandle>(data);
  if (!handle || pmem_size(handle) < sizeof entry) return entry;
  PmemLock lock(handle);
  if (lock) std::memcpy(&entry, lock.data(), sizeof entry);
  return entry;
}

int32_t dlgcurs_new_entry(const DlgcursEntry& entry) {
  const MemHandle handle = pmem_alloc(sizeof entry, PMEM_MOVABLE | PMEM_ZEROINIT);
  // On failure the line is still added with data 0, which dlgcurs_entry reads as a zeroed entry.
  if (!handle) return 0;
  PmemLock lock(handle);
  if (lock) std::memcpy(lock.data(), &entry, sizeof entry);
  return static_cast<int32_t>(handle);
}

DlgcursBackup dlgcurs_take_backup(RecordKey key) {
  DlgcursBackup backup{key, 0, 0};
  if (!key) return backup;
  const int32_t length = record_get_size(key);
  const MemHandle loaded = length > 0 ? record_load(key) : 0;
  if (!loaded) return DlgcursBackup{};
  // A private copy is needed because edits in the dialog change the record itself.
  backup.bytes = pmem_alloc(static_cast<size_t>(length), PMEM_MOVABLE);
  if (backup.bytes) {
    PmemLock from(loaded);
    PmemLock to(backup.bytes);
    if (from && to) std::memcpy(to.data(), from.data(), static_cast<size_t>(length));
    backup.length = length;
  }
  // Pairs with record_load and runs whether or not the copy succeeded; the lock on the loaded
  // bytes has ended by then.
  record_release(key, 0);
  return backup;
}

// Writes the record back as it was at opening; where there was none, the
// record made since is deleted and the slot emptied.
void dlgcurs_restore_backup(int32_t file, int32_t slot, const DlgcursBackup& backup, RecordKey now) {
  if (backup.key && backup.bytes) {
    // A second copy is written so that the backup's own bytes remain for dlgcurs_choose_cursor to
    // free. The copy is freed here only when the write fails.
    const MemHandle copy = pmem_alloc(static_cast<size_t>(backup.length), PMEM_MOVABLE);
    if (!copy) return;
    {
      PmemLock from(backup.bytes);
      PmemLock to(copy);
      if (from && to) std::memcpy(to.data(), from.data(), static_cast<size_t>(backup.length));
    }
    if (record_write(backup.key, copy, backup.length) != 0) {
      pmem_free(copy);
      return;
    }
    // The slot may name another record by now, so it is pointed back at the one restored.
    ndworld_set_slot(file, slot, rmfmt_key_number(backup.key));
  } else if (!backup.key) {
    // There was no record at opening, so one is deleted only if it has been made since; the slot
    // is emptied in either case.
    if (now) record_delete(now);
    ndworld_set_slot(file, slot, 0);
  }
}

void dlgcurs_free_entries(WindowId dialog) {
  const int32_t count = dlg_list_count(dialog, DLGCURS_LIST);
  // List positions count from 1. The blocks are freed before the list is cleared, because their
  // handles are held only in its lines.
  for (int32_t i = 1; i <= count; ++i) {
    if (const auto handle = static_cast<MemHandle>(dlg_list_get_data(dialog, DLGCURS_LIST, i))) pmem_free(handle);
  }
  dlg_list_clear(dialog, DLGCURS_LIST);
}

std::string dlgcurs_string(int32_t id) {
  char text[128] = {};
  str_load_string(text, sizeof text, id, 0);
  return text;
}

struct DlgcursFill {
  WindowId dialog;
  int32_t file;
  CursorRef current;
  // Position counted from 1; 0 means that the current cursor has not been met.
  int32_t current_position;
};

void dlgcurs_add_line(DlgcursFill* fill, int32_t stored, int32_t count) {
  const CursorRef ref = curs_make_ref(fill->file, stored);
  const bool current = curs_ref_equal(ref, fill->current);
  // A custom cursor with id 5 is stored as CURS_CUSTOM_BASE + 5, and its resource is 5 again. The
  // current cursor's count leaves out one use: 4 becomes 3.
  DlgcursEntry entry{static_cast<int16_t>(stored < CURS_STANDARD_COUNT ? stored : stored - CURS_CUSTOM_BASE), stored,
                     static_cast<int16_t>(current ? count - 1 : count)};
  // The line's text names the cursor as the piece sets it.
  char text[64] = {};
  aprintf_format(text, sizeof text, dlgcurs_string(kDlgcursNumberText).c_str(), stored);
  const int32_t position = dlg_list_add(fill->dialog, DLGCURS_LIST, text, dlgcurs_new_entry(entry));
  if (current) fill->current_position = position;
}

// Fills the list and selects the current cursor's line (the stored number
// given, when not 0, selects that line instead).
void dlgcurs_fill(WindowId dialog, const DlgcursParams& params, int32_t select_stored) {
  // Drawing is off while the lines are rebuilt and comes back on at the end. A return added in
  // between would leave the list frozen.
  dlg_list_set_redraw(dialog, DLGCURS_LIST, 0);
  dlgcurs_free_entries(dialog);
  DlgcursFill fill{dialog, params.file, params.chosen, 0};
  // In library mode the list starts at standard cursor 1, leaving out number 0.
  for (int32_t n = params.mode == DLGCURS_MODE_LIBRARY ? 1 : 0; n < CURS_STANDARD_COUNT; ++n) {
    dlgcurs_add_line(&fill, n, 0);
  }
  // The callback captures nothing, so it reaches the list and the position found through the data
  // pointer.
  curs_enum_records(
      params.file,
      [](const CursRecordInfo& info, void* data) {
        auto* f = static_cast<DlgcursFill*>(data);
        dlgcurs_add_line(f, info.id + CURS_CUSTOM_BASE, info.count);
        return 1;
      },
      &fill);
  int32_t position = fill.current_position;
  // If no line has the number asked for, the selection stays with the current cursor.
  if (select_stored > 0) {
    const int32_t count = dlg_list_count(dialog, DLGCURS_LIST);
    for (int32_t i = 1; i <= count; ++i) {
      if (dlgcurs_entry(dlg_list_get_data(dialog, DLGCURS_LIST, i)).stored == select_stored) position = i;
    }
  }
  if (position) {
    dlg_list_select(dialog, DLGCURS_LIST, position);
    // List positions start at 1 but the list box's top index at 0: position 5 becomes index 4,
    // which scrolls the selected line to the top.
    pwin_send(pwin_get_item(dialog, DLGCURS_LIST), PCTL_LB_SETTOPINDEX, static_cast<uint32_t>(position - 1), 0);
  }
  dlg_list_set_redraw(dialog, DLGCURS_LIST, 1);
}

void dlgcurs_enable(WindowId dialog) {
  const int32_t position = dlg_list_get_selection(dialog, DLGCURS_LIST);
  const DlgcursEntry entry = position ? dlgcurs_entry(dlg_list_get_data(dialog, DLGCURS_LIST, position)) : DlgcursEntry{};
  // False without a selection, so both buttons are then disabled.
  const bool custom = position && (entry.stored < 0 || entry.stored >= CURS_STANDARD_COUNT);
  dlg_enable_item(dialog, DLGCURS_EDIT, custom ? 1 : 0);
  // A count of 1 is shown as 0 uses and may be deleted. A count of 3 is shown as 2, and the button
  // stays disabled.
  dlg_enable_item(dialog, DLGCURS_DELETE, custom && entry.count <= 1 ? 1 : 0);
}

void dlgcurs_text(GdiId dc, int32_t x, int32_t y, const std::string& text) {
  fontstk_text_out(dc, kDlgcursFont, x, y, text.c_str(), static_cast<int32_t>(text.size()));
}

void dlgcurs_draw_line(const DlgcursParams& params, const DialogDrawItem& item) {
  const GdiId dc = item.dc;
  const PRect r = item.rect;
  const DlgcursEntry entry = dlgcurs_entry(item.data);
  // The background goes first, since it covers the whole line.
  pctl_fill(dc, r, ppal_get_sys_color(item.selected ? PCTL_COLOR_HIGHLIGHT : PCTL_COLOR_WINDOW));
  const GdiId pen = ppen_create(PPEN_SOLID, 1, kDlgcursGrey);
  const GdiId old_pen = pdc_select_pen(dc, pen);
  pshape_move_to(dc, r.left, r.top, nullptr);
  pshape_line_to(dc, r.right, r.top);
  pshape_move_to(dc, r.left, r.bottom - 1, nullptr);
  // The rectangle's bottom lies just outside the line, so the last row that belongs to it is
  // bottom - 1.
  pshape_line_to(dc, r.right, r.bottom - 1);
  pshape_move_to(dc, r.left + kDlgcursRuleX, r.top, nullptr);
  pshape_line_to(dc, r.left + kDlgcursRuleX, r.bottom);
  // The old pen goes back first, because a pen must not be deleted while it is selected into a
  // device context.
  pdc_select_pen(dc, old_pen);
  pgdi_delete_object(pen);
  // One pixel is left free above and below so that the cursor does not cover the horizontal rules.
  const Rect preview{r.left, r.top + 1, r.left + kDlgcursPreviewWidth, r.bottom - 1};
  curs_draw_cursor(dc, curs_make_ref(params.file, entry.stored), preview);
  const bool custom = entry.stored < 0 || entry.stored >= CURS_STANDARD_COUNT;
  // Text is drawn without a background of its own, so the highlight shows through behind it.
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, ppal_get_sys_color(item.selected ? PCTL_COLOR_HIGHLIGHT_TEXT : PCTL_COLOR_WINDOW_TEXT));
  const int32_t x = r.left + kDlgcursRuleX + kDlgcursTextInset;
  const int32_t half = (r.bottom - r.top) / 2;
  dlgcurs_text(dc, x, r.top + 2, dlgcurs_string(custom ? kDlgcursCustomText : kDlgcursStandardText));
  char line[64] = {};
  aprintf_format(line, sizeof line, dlgcurs_string(kDlgcursNumberText).c_str(), entry.stored);
  dlgcurs_text(dc, x, r.top + half, line);
  if (custom && entry.count > 0) {
    aprintf_format(line, sizeof line, dlgcurs_string(kDlgcursUsesText).c_str(), entry.count - 1);
    dlgcurs_text(dc, x + (r.right - r.left) / 4 + 20, r.top + half, line);
  }
}

// The preview of the cursor file under the selection in the open dialog.
int32_t dlgcurs_file_hook(WindowId dialog, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_DRAWITEM) {
    PCtlDrawItem* draw = pctl_draw_item_block(lparam);
    if (draw && draw->control_id == kDlgcursFilePreview) {
      // Painted white before the file is looked at, so a missing choice or an unreadable file
      // shows as an empty box.
      pctl_fill(draw->dc, draw->rect, 0x00FFFFFF);
      char path[300] = {};
      if (stdfil_get_chosen_path(dialog, path, sizeof path) > 0) {
        if (const MemHandle record = curs_read_cursor_file(path)) {
          PmemLock lock(record);
          // The planes are read only after the record has passed the check, because the loops
          // below assume their full size.
          if (lock && curs_check_record(lock.data(), static_cast<int32_t>(pmem_size(record))) == 1) {
            // Two planes of one bit per pixel follow the header, the AND mask and then the XOR
            // mask, each 32 * 32 / 8 = 128 bytes.
            const uint8_t* planes = lock.data() + CURS_HEADER_SIZE;
            for (int32_t y = 0; y < 32; ++y) {
              for (int32_t x = 0; x < 32; ++x) {
                // A row takes 4 bytes and the leftmost pixel is a byte's highest bit. For x 10, y
                // 2 this is byte 9 and shift 5.
                const int32_t at = y * 4 + x / 8;
                const int32_t shift = 7 - x % 8;
                const bool and_bit = (planes[at] >> shift) & 1;
                const bool xor_bit = (planes[128 + at] >> shift) & 1;
                // With the AND bit clear, the XOR bit picks white or black. With only the AND bit
                // set the pixel is transparent and skipped. With both set the screen would be
                // inverted, which on this white ground means black.
                if (!and_bit || xor_bit) {
                  pblt_set_pixel(draw->dc, draw->rect.left + 2 + x, draw->rect.top + 2 + y,
                                 xor_bit && !and_bit ? 0x00FFFFFF : 0);
                }
              }
            }
          }
          pmem_free(record);
        }
      }
      return 1;
    }
  }
  if (message == MSG_COMMAND && (wparam & 0xFFFF) == STDFIL_FILE_LIST) {
    // A command from the file list may mean a new selection, and the preview only looks at the
    // chosen path when it is painted.
    if (const WindowId preview = pwin_get_item(dialog, kDlgcursFilePreview)) pctl_repaint(preview);
  }
  // Commands from the file list go on to the standard hook as well; only the preview's own drawing
  // ends here.
  return stdfil_hook_proc(dialog, message, wparam, lparam);
}

// Asks for a cursor file until one holding a cursor is chosen; its first
// cursor as a record, 0 when the author cancelled.
MemHandle dlgcurs_ask_cursor_file() {
  // Left only by cancelling or with a record, which the caller must free. A file without cursors
  // brings an alert and the dialog again.
  for (;;) {
    SpecRoot* spec = nullptr;
    FileDialogRequest request{};
    request.template_id = kDlgcursFileTemplate;
    request.title_index = kDlgcursLoadTitle;
    request.filter_index = kDlgcursFilter;
    request.folder_key = kDlgcursFolderKey;
    request.hook = dlgcurs_file_hook;
    request.result = &spec;
    if (stdfil_get_open_file(&request) != 1 || !spec) {
      if (spec) fspglue_free_spec(spec);
      return 0;
    }
    char path[300] = {};
    char name[300] = {};
    fspglue_get_full_path(spec, path, sizeof path);
    fspglue_get_file_name(spec, name, sizeof name);
    // Path and name have been copied out by now; the name is still needed for the alert below.
    fspglue_free_spec(spec);
    if (const MemHandle record = curs_read_cursor_file(path)) return record;
    message_alert(ALERT_NO_CURSORS, kDlgcursNoCursorsInFile, static_cast<const char*>(name));
  }
}

void dlgcurs_add(const DialogMessage* block, DlgcursParams* params) {
  const MemHandle record = dlgcurs_ask_cursor_file();
  if (!record) return;
  const auto length = static_cast<int32_t>(pmem_size(record));
  int32_t select = 0;
  CursorRef same{};
  {
    // The lock is held for the comparison only and ends before the alert and the adding.
    PmemLock lock(record);
    if (lock) same = curs_find_identical(params->file, lock.data(), length);
  }
  if (same.kind == CURS_CUSTOM) {
    const int32_t stored = curs_pack_number(same.kind, same.id);
    // Answer 2 takes the identical cursor already in the file. After another answer select stays 0
    // and the cursor is added as a further one.
    if (message_alert(ALERT_IDENTICAL_CURSOR, stored) == 2) select = stored;
  }
  if (select == 0) {
    const CursorRef added = curs_add_cursor(params->file, record, length);
    // If nothing was added select stays 0, and the refill selects the current cursor's line.
    if (added.kind == CURS_CUSTOM) select = curs_pack_number(added.kind, added.id);
  }
  pmem_free(record);
  dlgcurs_fill(block->dialog, *params, select);
  dlgcurs_enable(block->dialog);
}

void dlgcurs_edit(const DialogMessage* block, const DlgcursParams& params) {
  const int32_t position = dlg_list_get_selection(block->dialog, DLGCURS_LIST);
  if (!position) return;
  const DlgcursEntry entry = dlgcurs_entry(dlg_list_get_data(block->dialog, DLGCURS_LIST, position));
  const MemHandle record = dlgcurs_ask_cursor_file();
  if (!record) return;
  const CursorRef ref = curs_make_ref(params.file, entry.stored);
  // The cursor keeps its id, so the line's number and count still hold and a repaint is enough
  // instead of a refill.
  curs_replace_cursor(params.file, ref.id, record, static_cast<int32_t>(pmem_size(record)));
  pmem_free(record);
  dlg_invalidate_item(block->dialog, DLGCURS_LIST, 1);
}

void dlgcurs_delete(const DialogMessage* block, DlgcursParams* params) {
  const WindowId dialog = block->dialog;
  const int32_t position = dlg_list_get_selection(dialog, DLGCURS_LIST);
  if (!position) return;
  const DlgcursEntry entry = dlgcurs_entry(dlg_list_get_data(dialog, DLGCURS_LIST, position));
  const CursorRef ref = curs_make_ref(params->file, entry.stored);
  // Standard cursors have no record in the file to delete.
  if (ref.kind != CURS_CUSTOM) return;
  // The line's count already leaves out this one use, so the use is given back before the cursor
  // itself is deleted.
  if (curs_ref_equal(ref, params->chosen)) {
    curs_release_use(ref);
  }
  if (entry.count <= 1) curs_delete_cursor(ref);
  dlgcurs_fill(dialog, *params, 0);
  const int32_t count = dlg_list_count(dialog, DLGCURS_LIST);
  // Moves to the line above the old position: 6 becomes 5 and 1 stays 1. This replaces the
  // selection made by the refill and is held to the new number of lines.
  const int32_t before = position > 1 ? position - 1 : 1;
  if (count) dlg_list_select(dialog, DLGCURS_LIST, before <= count ? before : count);
  dlgcurs_enable(dialog);
}

void dlgcurs_take_choice(const DialogMessage* block, DlgcursParams* params) {
  const int32_t position = dlg_list_get_selection(block->dialog, DLGCURS_LIST);
  // Without a selection the choice falls back to the standard arrow.
  params->chosen = position ? curs_make_ref(params->file,
                                            dlgcurs_entry(dlg_list_get_data(block->dialog, DLGCURS_LIST, position)).stored)
                            : CursorRef{CURS_STANDARD, CURS_ARROW};
}

}  // namespace

int32_t dlgcurs_handler(int32_t message, DialogMessage* block) {
  switch (message) {
    case DLG_MSG_KIND: return DLG_KIND_BLOCKING;
    case DLG_MSG_LOADED: {
      DlgcursParams* params = dlgcurs_params(block);
      if (!params) return 0;
      dlgcurs_fill(block->dialog, *params, 0);
      dlgcurs_release(block);
      // Works from the list's entries alone, so the parameter block can be released before it.
      dlgcurs_enable(block->dialog);
      return 1;
    }
    case DLG_MSG_REVERT: {
      DlgcursParams* params = dlgcurs_params(block);
      if (!params) return 1;
      // Taken out while the block is locked, since the reload below runs after the release.
      const int32_t file = params->file;
      dlgcurs_restore_backup(file, CURS_TABLE_SLOT, params->table, cursor_table_key(file));
      dlgcurs_restore_backup(file, CURS_FOREIGN_TABLE_SLOT, params->data, curs_data_key(file));
      dlgcurs_release(block);
      // Has to follow both restores, so that the cursors are loaded from the records as they were
      // at opening.
      curs_reload_file_cursors(file);
      return 1;
    }
    case DLG_MSG_DISCARD:
      // Done before the default handling, while the list and the handles in its lines still exist.
      dlgcurs_free_entries(block->dialog);
      return dlg_default_handler(message, block, nullptr);
    case DLG_MSG_NOTIFY: {
      // Needs nothing from the parameter block, so it is answered before the lock.
      if (block->control == DLGCURS_LIST && block->code == DLG_CODE_MEASURE) return DLGCURS_LINE_HEIGHT;
      DlgcursParams* params = dlgcurs_params(block);
      if (!params) return dlg_default_handler(message, block, nullptr);
      // Releases the lock on every way out below, including the returns inside the switch.
      struct Unlock {
        const DialogMessage* block;
        ~Unlock() { dlgcurs_release(block); }
      } unlock{block};
      switch (block->control) {
        case DLGCURS_LIST:
          if (block->code == DLG_CODE_DRAW) {
            dlgcurs_draw_line(*params, *static_cast<const DialogDrawItem*>(block->pointer));
          } else if (block->code == DLG_CODE_DBLCLK) {
            dlgcurs_take_choice(block, params);
            // Breaks where the other list codes return 0, so a double click goes on to the OK
            // handling below.
            break;
          } else {
            dlgcurs_enable(block->dialog);
          }
          return 0;
        case DLGCURS_ADD: dlgcurs_add(block, params); return 0;
        case DLGCURS_EDIT: dlgcurs_edit(block, *params); return 0;
        case DLGCURS_DELETE: dlgcurs_delete(block, params); return 0;
        // The choice is stored before the default handler sees the OK click.
        case DLG_ID_OK: dlgcurs_take_choice(block, params); break;
        default: break;
      }
      // Only a double click gets here with the list's id. It is passed on as a click on OK
      // straight to the default handler, so the choice is not taken a second time.
      if (block->control == DLGCURS_LIST) {
        DialogMessage ok = *block;
        ok.control = DLG_ID_OK;
        ok.code = DLG_CODE_CLICKED;
        return dlg_default_handler(message, &ok, nullptr);
      }
      return dlg_default_handler(message, block, nullptr);
    }
    default: return dlg_default_handler(message, block, nullptr);
  }
}

bool dlgcurs_choose_cursor(int32_t file, const CursorRef& current, int32_t mode, CursorRef* chosen) {
  const MemHandle handle = pmem_alloc(sizeof(DlgcursParams), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!handle) return false;
  {
    PmemLock lock(handle);
    auto* params = reinterpret_cast<DlgcursParams*>(lock.data());
    params->file = static_cast<int16_t>(file);
    params->chosen = current;
    params->mode = mode;
    params->owned = 1;
    // Both copies are taken before the dialog runs, because its buttons write to the file at once.
    params->table = dlgcurs_take_backup(cursor_table_key(file));
    params->data = dlgcurs_take_backup(curs_data_key(file));
  }
  const int32_t result = dlg_run_modal(DLGCURS_DIALOG, static_cast<int32_t>(handle), 0, nullptr);
  DlgcursParams params{};
  {
    // Copied out so that the block can be freed; the handles of the two backups are then freed
    // from this copy.
    PmemLock lock(handle);
    if (lock) std::memcpy(&params, lock.data(), sizeof params);
  }
  if (params.table.bytes) pmem_free(params.table.bytes);
  if (params.data.bytes) pmem_free(params.data.bytes);
  pmem_free(handle);
  // On another result *chosen is left untouched, so the caller keeps what it had.
  if (result != DLG_ID_OK) return false;
  if (chosen) *chosen = params.chosen;
  return true;
}
