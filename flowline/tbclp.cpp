// The toolbox's clipboard; see tbclp.h.
#include "flowline/tbclp.h"

#include <vector>

#include "core/message.h"
#include "desk/clp.h"
#include "flowline/image.h"
#include "flowline/obj2pig.h"
#include "flowline/pig2obj.h"
#include "flowline/tbdo.h"
#include "flowline/tbgrid.h"
#include "flowline/tbtext.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/color.h"
#include "graphics/dib.h"
#include "graphics/dispobj.h"
#include "graphics/pigfmt.h"
#include "graphics/pigutl.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "graphics/textobj.h"
#include "interchange/import.h"
#include "platform/pbmp.h"
#include "platform/pclip.h"
#include "platform/pres.h"
#include "resources/alertids.h"
#include "script/embed.h"
#include "text/ed.h"
#include "text/edclip.h"
#include "text/edlayout.h"

namespace {

// Texts of the clipboard alert.
constexpr int32_t kTbclpNoAccess = 1;
constexpr int32_t kTbclpNoCopy = 2;
constexpr int32_t kTbclpNoImporter = 3;
constexpr int32_t kTbclpTooMany = 4;
// The importer names (strings).
constexpr uint16_t kTbclpDibImporter = 1509;
// Each paste moves the position on by this much.
constexpr int32_t kTbclpStep = 16;
// The conversion error of a list with too many objects.
constexpr int32_t kTbclpTooManyObjects = 14;
// This and the next value are results that tbclp_paste reads, not alert texts, so sharing the
// value 4 with kTbclpTooMany does no harm.
constexpr int32_t kTbclpNoResult = 4;
constexpr int32_t kTbclpNotAList = 11;

// Both coordinates at -1 mean unset.
Point g_tbclp_position{-1, -1};

// The world of the edited icon, or 1 when no icon is being edited; copying and pasting both pass
// it as the file for the lists they convert.
int32_t tbclp_file() {
  const NodeId icon = image_get_edited_icon();
  return icon ? ndworld_node_world(icon) : 1;
}

Rect tbclp_window() { return dispobj_get_presentation_area(); }

void tbclp_move_on() {
  const Rect w = tbclp_window();
  g_tbclp_position.x += kTbclpStep;
  g_tbclp_position.y += kTbclpStep;
  // Stepping past the width or height unsets the position, so repeated pastes don't wander out of
  // view. In a 640-wide presentation, 630 becomes 646 and is unset.
  if (g_tbclp_position.x > w.right - w.left || g_tbclp_position.y > w.bottom - w.top) tbclp_unset_paste_position();
}

// One coordinate other than -1 is enough, so (-1, 5) is a set position.
bool tbclp_is_set() { return g_tbclp_position.x != -1 || g_tbclp_position.y != -1; }

int32_t tbclp_copy_objects() {
  if (!clp_open()) {
    message_alert(ALERT_CLIPBOARD, kTbclpNoAccess);
    return 0;
  }
  // The clipboard is emptied before the conversion, so its former contents are gone even if the
  // conversion fails.
  pclip_empty();
  const int32_t file = tbclp_file();
  const MemHandle list =
      obj2pig_convert(tbwind_object_list(), file, OBJ2PIG_SELECTED_ONLY | OBJ2PIG_PLACEHOLDERS | OBJ2PIG_PACK_FLAG);
  if (!list) {
    message_alert(ALERT_CANT_ADD_OBJECT);
    clp_close();
    return 0;
  }
  if (!clp_set_display_list(list, file)) message_alert(ALERT_CLIPBOARD, kTbclpNoCopy);
  clp_close();
  return 1;
}

// Whether the list is whole: its header and every element inside the
// block (clipboard data comes from anywhere).
bool tbclp_list_fits(MemHandle list, int32_t size) {
  // The caller's size must cover a header and must not exceed the block, or the span made below
  // would run past its end.
  if (!list || size < PIG_HEADER_SIZE || static_cast<int64_t>(pmem_size(list)) < size) return false;
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(list));
  // The length written in the header is checked as well, since it comes with the data and could
  // claim more than the block holds. The elements are walked only after this has passed.
  const bool header = bytes && pigfmt_check_header(std::span<const uint8_t>(bytes, static_cast<size_t>(size))) == 0 &&
                      pigfmt_get32(bytes + PIGHDR_SIZE) <= size;
  pmem_unlock(list);
  return header && pigutl_validate(list, tbclp_file()) == 0;
}

// The last member's id of the list (0 for an empty one).
int32_t tbclp_top_id(DisplayList* list) {
  int32_t id = 0;
  if (!list || !dmlist_lock(list)) return 0;
  // Each step overwrites the id, leaving that of the last member. tbclp_paste_display_list uses it
  // to tell the old members from those added after them.
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) id = dispobj_of(m)->id;
  dmlist_unlock(list);
  return id;
}

// Imports a picture block through the named importer (its string id) and
// pastes the result.
int32_t tbclp_import(uint16_t importer, MemHandle data) {
  const char* name = pres_find_string(importer);
  MemHandle list = 0;
  int32_t list_file = 0;
  switch (import_clipboard_picture(name, data, color_get_palette(), &list, &list_file)) {
    case IMPORT_PICTURE_DONE:
      break;
    case IMPORT_PICTURE_NO_IMPORTER:
      message_alert(ALERT_CLIPBOARD, kTbclpNoImporter, name);
      // The user has been told already, and 0 keeps tbclp_paste from showing the memory alert as
      // well.
      return 0;
    case IMPORT_PICTURE_NO_MEMORY:
      return ERR_OUT_OF_MEMORY;
    default:
      return kTbclpNoResult;
  }
  // The imported list is pasted like any other display list, then freed here whatever the result.
  const int32_t code = tbclp_paste_display_list(list, static_cast<int32_t>(pmem_size(list)));
  pmem_free(list);
  return code;
}

// Whether a packed bitmap's header, colour table and bits lie inside its
// block.
bool tbclp_dib_fits(MemHandle data) {
  if (!data) return false;
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(data));
  DibParts parts{};
  const bool fits = bytes && dib_split(std::span<const uint8_t>(bytes, pmem_size(data)), &parts) == 0;
  pmem_unlock(data);
  return fits;
}

// Loads the importer records just to see whether the first one has a library, and frees them
// again. This lets tbclp_paste_objects leave out a format that it couldn't import.
bool tbclp_importer_loads(uint16_t importer) {
  int32_t count = 0;
  const MemHandle importers = import_load_importers(pres_find_string(importer), IMPORT_INTERFACE_VERSION, &count);
  if (!importers) return false;
  // The count is tested first because an empty table has no record to read.
  const bool loads = count > 0 && static_cast<const ImporterRecord*>(pmem_address(importers))->library != 0;
  import_free_importers(importers);
  return loads;
}

// Makes a text object at the snapped paste position with the text tool, lets its editor do the
// paste, fits the bounds to the result and goes back to the tool that was in use.
void tbclp_paste_text() {
  const int16_t previous = tbtools_current_tool();
  // If the tool can't be selected, nothing has changed yet, so there is nothing to restore.
  if (tbtools_select_tool(TBTOOLS_TEXT) == 0) return;
  Point at = tbclp_get_paste_position();
  tbgrid_snap_point(&at);
  if (tbtext_create_at(at.x, at.y, 0)) {
    const MemHandle editor = tbtext_get_edited_editor();
    ed_paste_from_clipboard(editor);
    // The new characters must be laid out before ed_widest_line can measure them below.
    ed_relayout(editor, 0, nullptr, 0, 1, 0);
    DisplayList* list = tbwind_object_list();
    if (list && dmlist_lock(list)) {
      if (uint8_t* m = dmlist_find_top_level(list, tbtext_get_edited_text())) {
        DisplayObject* o = dispobj_of(m);
        DisplayMessageBlock block{};
        block.rect = o->bounds;
        block.rect.right = ed_widest_line(editor) + TEXTOBJ_TEXT_MARGIN;
        // The erase is asked for while the object still has its old bounds and the redraw after it
        // has the new ones, so both areas are brought up to date.
        dispobj_send(o, DM_ADD_ERASE, nullptr);
        dispobj_send(o, DM_SET_BOUNDS, &block);
        dispobj_send(o, DM_ADD_REDRAW, nullptr);
      }
      dmlist_unlock(list);
    }
  }
  tbtools_select_tool(previous);
}

int32_t tbclp_paste_objects() {
  const uint32_t pim = clp_display_list_format();
  // The order is the order of preference, and the closing 0 ends the list. A packed bitmap is
  // offered only when its importer loads; otherwise a plain bitmap comes next after text.
  std::vector<uint32_t> formats{pim, PCLIP_TEXT};
  if (tbclp_importer_loads(kTbclpDibImporter)) formats.push_back(PCLIP_DIB);
  formats.push_back(PCLIP_BITMAP);
  formats.push_back(0);
  const uint32_t format = clp_find_format(formats.data());
  if (!format) return 0;
  // Text leaves before clp_open below, since the editor does its own pasting from the clipboard.
  if (format == PCLIP_TEXT) {
    tbclp_paste_text();
    return 0;
  }
  if (!clp_open()) {
    message_alert(ALERT_CLIPBOARD, kTbclpNoAccess);
    return 0;
  }
  int32_t code = 0;
  const uint32_t data = clp_get_data(format);
  if (format == pim) {
    // Missing data gets size 0, which tbclp_list_fits refuses.
    const auto size = static_cast<int32_t>(data ? pmem_size(data) : 0);
    if (!tbclp_list_fits(data, size)) {
      code = kTbclpNotAList;
    } else {
      if (!tbclp_is_set()) {
        Rect frame{};
        pigutl_get_frame_rect(data, tbclp_file(), &frame);
        // Centring the paste on the frame's own middle puts it back where it was copied from. A
        // frame from 100 to 200 gives 150, and tbclp_paste_display_list takes off half the width,
        // 50, to reach 100 again.
        g_tbclp_position = Point{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
      }
      code = tbclp_paste_display_list(data, size);
    }
  } else if (format == PCLIP_DIB) {
    code = tbclp_dib_fits(data) ? tbclp_import(kTbclpDibImporter, data) : kTbclpNotAList;
  } else if (format == PCLIP_BITMAP) {
    PbmpInfo info{};
    if (data && pbmp_get_info(data, &info)) {
      // A device bitmap doesn't carry its palette, so the one on the clipboard is used if there is
      // one, and the program's own otherwise.
      const GdiId palette = pclip_has_format(PCLIP_PALETTE) ? clp_get_data(PCLIP_PALETTE) : color_get_palette();
      if (PackedDib dib = dib_from_bitmap(data, 0, info.bits, palette)) {
        code = tbclp_import(kTbclpDibImporter, dib);
        // This packed bitmap was made here and is freed here, unlike data, which came from the
        // clipboard and goes back through clp_release_data.
        pmem_free(dib);
      }
    }
  }
  clp_release_data(data);
  clp_close();
  return code;
}

}  // namespace

int32_t tbclp_register_format() { return clp_display_list_format() != 0 ? 1 : 0; }

Point tbclp_get_paste_position() {
  // An unset position is fixed at the centre and stays set afterwards: (320, 240) in a
  // presentation of 640 by 480.
  if (!tbclp_is_set()) {
    const Rect w = tbclp_window();
    g_tbclp_position = Point{(w.right - w.left) / 2, (w.bottom - w.top) / 2};
  }
  return g_tbclp_position;
}

void tbclp_set_paste_position(int32_t x, int32_t y) { g_tbclp_position = Point{x, y}; }

void tbclp_unset_paste_position() { g_tbclp_position = Point{-1, -1}; }

// While text is being edited the editor makes the copy and its result is passed on; otherwise the
// selected objects are copied. tbclp_cut relies on a zero result to mean that nothing may be
// deleted.
int32_t tbclp_copy(int32_t reset) {
  if (reset) tbclp_unset_paste_position();
  if (tbwind_is_text_editing()) return ed_copy_to_clipboard(tbtext_get_edited_editor());
  return tbclp_copy_objects();
}

void tbclp_cut() {
  if (tbclp_copy(1)) tbdo_clear_selection();
}

void tbclp_paste(int32_t /*special*/) {
  if (tbwind_is_text_editing()) {
    tbtext_edit_command(0x1002D);
  } else {
    const int32_t code = tbclp_paste_objects();
    // Too many objects has its own text; every other nonzero code, a malformed list included,
    // shows the memory alert. The position moves on only after a result of 0.
    if (code == kTbclpTooManyObjects) {
      message_alert(ALERT_CLIPBOARD, kTbclpTooMany);
    } else if (code != 0) {
      message_alert(ALERT_NOT_ENOUGH_MEMORY);
    } else {
      tbclp_move_on();
    }
  }
  tbwind_request_palette_update();
}

int32_t tbclp_paste_display_list(MemHandle list, int32_t size) {
  if (!list || size < PIG_HEADER_SIZE) return kTbclpNotAList;
  // The old selection goes first, so that it isn't mixed with the pasted objects.
  tbdo_deselect_all();
  const Point at = tbclp_get_paste_position();
  const int32_t file = tbclp_file();
  Rect frame{};
  pigutl_get_frame_rect(list, file, &frame);
  // The conversion takes the top left corner, so half the frame is taken off the centre. A frame
  // of 100 by 60 pasted at (300, 200) starts at (250, 170).
  const Point corner{at.x - (frame.right - frame.left) / 2, at.y - (frame.bottom - frame.top) / 2};
  DisplayList* target = tbwind_object_list();
  if (!target) return kTbclpNotAList;
  dispobj_purge_erased(target, 1);
  // Read after the purge and before the conversion: the loop below waits for this id, and if its
  // member had been removed in between, none of the new objects would be recorded.
  const int32_t top = tbclp_top_id(target);
  const int32_t code = pig2obj_convert(list, file, target, &corner, sim_get_window());
  // Leaves before anything is recorded or the image is marked as modified.
  if (code != 0) return code;
  const NodeId icon = image_get_edited_icon();
  if (dmlist_lock(target)) {
    // With an empty list there is no old member to pass, so recording starts at the first one.
    // With old ids 3, 7 and 9, it starts after 9.
    bool after = top == 0;
    for (uint8_t* m = dmlist_first(target); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      if (!after) {
        after = o->id == top;
        continue;
      }
      const int32_t id = o->id;
      tbdo_record(0, reinterpret_cast<const uint8_t*>(&id), sizeof id);
      if (dispobj_has_proc(o, tbtext_text_object_proc) && textobj_data(o)->editor) {
        const MemHandle editor = textobj_data(o)->editor;
        // Pasted text may hold embedded code, which is compiled for the icon now being edited
        // before its values are shown.
        embed_compile_embedded(editor, icon, nullptr, 0);
        embed_update_values(editor, icon, EMBED_SHOW_VALUES);
      }
    }
    dmlist_unlock(target);
  }
  screen_invalidate_rect(dispobj_get_presentation_area(), 4);
  image_mark_modified();
  tbdo_end_step(1);
  return 0;
}

void tbclp_render_all() { clp_render_kept(); }

void tbclp_free_render_copy() { clp_free_kept(); }
