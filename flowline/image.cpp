/*
 * Runs the editing of one icon's display: it turns the stored graphics list into objects, gives
 * them to the toolbox window, and on leaving writes them back and shows the display again. Opening
 * saves the presentation state, takes the engine's objects away and begins the edit; ending does
 * the reverse, and closing also brings the saved state back. One static state record carries the
 * edit from begin to end, so a single display is edited at a time. Suspending ends the edit but
 * remembers the icon for a later resume. Linked displays are not converted but stand in the list
 * as one placeholder.
 */
#include "flowline/image.h"

#include <cstring>

#include "core/message.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "core/oserr.h"
#include "core/record.h"
#include "core/set.h"
#include "core/wbs.h"
#include "engine/debugger.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exsim.h"
#include "engine/exwind.h"
#include "engine/hooks.h"
#include "flowline/clcmd.h"
#include "flowline/maputil.h"
#include "flowline/obj2pig.h"
#include "flowline/pig2obj.h"
#include "flowline/tbdo.h"
#include "flowline/tbkvp.h"
#include "flowline/tbtext.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/cache.h"
#include "graphics/hittest.h"
#include "graphics/pigdraw.h"
#include "graphics/pigopaq.h"
#include "graphics/pigutl.h"
#include "graphics/sim.h"
#include "graphics/tbedit.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "model/ref.h"
#include "resources/alertids.h"
#include "script/embed.h"

namespace {

constexpr int32_t kImageTitleSize = 51;
constexpr int32_t kImageErrorNoMemory = 8;
constexpr int32_t kImageErrorCannotWrite = 112;
constexpr int32_t kImageAnswerTryAgain = 1;
constexpr int32_t kImageEditLayer = EXOBJ_TOP_LAYER;
constexpr int32_t kImageEditMode = 4;
// The walk's code for a list with more objects than a display holds.
constexpr int32_t kImageTooManyObjects = 14;

#pragma pack(push, 2)
// The placeholder of a linked display, after the common part.
struct ImageLinkedObject {
  // Must stay first: image_linked_display_proc casts the object's pointer to this record.
  DisplayObject header;
  uint32_t icon;
  uint32_t library_icon;
  uint32_t key;
  // The loaded record, held for drawing and released through key when the placeholder is
  // destroyed.
  MemHandle list;
  int32_t file;
};
#pragma pack(pop)
static_assert(sizeof(ImageLinkedObject) == IMAGE_PLACEHOLDER_SIZE, "the placeholder is 70 bytes");

struct ImageState {
  // The icon whose content is edited, 0 when no edit runs.
  NodeId edited = 0;
  // The icon whose display is erased and shown again. It differs from edited when the engine's
  // current icon is linked to the library icon being edited.
  NodeId context = 0;
  NodeId suspended = 0;
  // Depth of nested suspensions; editing resumes when it falls back to 0.
  int16_t suspensions = 0;
  PresentationState saved{};
  // Non-zero while closing is to bring the saved presentation state back.
  int32_t restore = 0;
  int32_t modified = 0;
  // Frame and bounds of the stored list as the edit began; their difference is the margin that
  // image_write_new_list keeps.
  Rect old_frame{};
  Rect old_bounds{};
  int32_t has_graphics = 0;
  DynArray references{};
  bool have_references = false;
  MemHandle linked = 0;  // the erased objects of linked icons
  // Top left where the display stood, or where its placeholder was dragged to; valid only with
  // known_set.
  Point known{};
  bool known_set = false;
  int16_t sequence = 0;
  NodeId carried = 0;  // the icon the context icon's engine object carried
  // Id of the next object in the presentation list after the erased display, used to put it back
  // at its depth; 0 when it was the last.
  int32_t above = 0;
  int32_t placeholder = 0;
  // Set while image_end_edit runs, so that a call arriving from within it returns 0 at once.
  int32_t closing = 0;
  NodeId opening = 0;  // the icon being opened (the presentation state names it)
};
ImageState g_image;

// Conversion in both directions and record writing are called through this table, which
// image_set_seams can replace.
ImageSeams g_image_seams{pig2obj_convert, obj2pig_convert, record_write};

const ImageSeams kImageDefaultSeams{pig2obj_convert, obj2pig_convert, record_write};

// The flag is cleared with the array, so a second call frees nothing.
void image_free_references() {
  if (g_image.have_references) wbs_free(&g_image.references);
  g_image.references = DynArray{};
  g_image.have_references = false;
}

// The world whose top holds the library icons lies above the icon.
bool image_is_library_icon(NodeId icon) {
  return icon && node_is_within(icon, ndworld_node(ndworld_node_world(icon), NODE_LIBRARY_ROOT));
}

// When the engine stands on an icon linked to this one, that icon is the context, because its
// display is the one on the screen.
NodeId image_context_of(NodeId icon) {
  const NodeId current = exkernel_current_icon();
  return current && clib_get_library_icon(current) == icon ? current : icon;
}

// A linked icon's graphics lie in its library icon's world, so the world comes from the resolved
// icon, not from the icon itself.
RecordKey image_graphics_key(NodeId icon) {
  return ndworld_key(ndworld_node_world(clib_resolve_icon(icon)), clib_get_graphics_record(icon));
}

bool image_has_prop(NodeId icon, uint16_t tag) {
  uint16_t length = 0;
  return ndgroup_find_prop(icon, tag, &length) != nullptr;
}

// Two signed 16-bit values, low byte first: bytes 38 FF read as -200. A value shorter than 4 bytes
// counts as none, and out stays untouched.
bool image_get_position(NodeId icon, Point* out) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, NODE_PROP_DISPLAY_POSITION, &length);
  if (!value || length < 4) return false;
  out->x = static_cast<int16_t>(value[0] | value[1] << 8);
  out->y = static_cast<int16_t>(value[2] | value[3] << 8);
  return true;
}

// Stores the low 16 bits of x and y, the form image_get_position reads back.
void image_set_position(NodeId icon, const Point& at) {
  const uint8_t value[4] = {static_cast<uint8_t>(at.x), static_cast<uint8_t>(at.x >> 8), static_cast<uint8_t>(at.y),
                            static_cast<uint8_t>(at.y >> 8)};
  ndgroup_set_prop(icon, NODE_PROP_DISPLAY_POSITION, value, sizeof value);
}

// Sends a message to every member of the list with the icon and value.
void image_send_to_all(DisplayList* list, uint32_t message, NodeId icon, int32_t* value) {
  DisplayMessageBlock block{};
  block.object_id = static_cast<int32_t>(icon);
  block.value = value ? *value : 0;
  dispobj_broadcast(list, 0, message, &block);
  if (value) *value = block.value;
}

void image_destroy_list(DisplayList* list) {
  // The members must get their destroy message before the list goes, as that is where a
  // placeholder releases its loaded record.
  dispobj_broadcast(list, 0, DM_DESTROY, nullptr);
  dmlist_free(list);
}

// Shows alert 44 with the sub-message (and an error's text for 1).
void image_alert_cannot_edit(int32_t sub, ErrorCode error) {
  if (sub == IMAGE_SUB_ERROR_TEXT) {
    message_alert(ALERT_CANNOT_EDIT_DISPLAY, sub, oserr_get_text(error));
  } else {
    message_alert(ALERT_CANNOT_EDIT_DISPLAY, sub);
  }
}

// A failed open: nothing stays edited, and the display the edit erased
// stands again where it stood, over a base layer out of edit mode.
void image_fail_open(int32_t sub, ErrorCode error) {
  const NodeId context = g_image.context;
  image_free_references();
  g_image.edited = 0;
  tbwind_close_toolbox(0);
  if (image_is_library_icon(context)) {
    exobj_restore_linked_objects(g_image.linked);
    g_image.linked = 0;
  } else if (context && record_get_size(image_graphics_key(context)) > 0) {
    exdisp_redisplay_icon(context, g_image.sequence, g_image.known_set ? &g_image.known : nullptr);
    if (g_image.above) {
      if (DisplayObject* object = exobj_find_object(context, EXOBJ_ROLE_DISPLAY)) {
        // The id is copied before the unlock, because the object's pointer is not to be used once
        // the list is unlocked.
        const int32_t id = object->id;
        dmlist_unlock(dispobj_presentation_list());
        dispobj_restack(dispobj_presentation_list(), id, g_image.above);
      }
    }
  }
  exobj_set_layer_mode(0);
  image_alert_cannot_edit(sub, error);
}

// The alert sub-message of a failed conversion of the stored list.
int32_t image_conversion_sub(int32_t code, ErrorCode* error) {
  *error = kImageErrorNoMemory;
  if (code == kImageTooManyObjects || code == PIG2OBJ_TOO_MANY_BLOCKS) return IMAGE_SUB_TOO_MANY;
  if (code == PIG_RECORD_FAILED && record_last_error() != kImageErrorNoMemory) return IMAGE_SUB_BAD_DATA;
  return IMAGE_SUB_ERROR_TEXT;
}

// Appends the placeholder of a linked display; its id or 0.
int32_t image_add_placeholder(DisplayList* list, NodeId icon, RecordKey key, MemHandle loaded, const Point& at) {
  ImageLinkedObject record{};
  // Takes the stored frame's size but stands at the given point, so the placeholder covers the
  // area the display had.
  const Rect bounds{at.x, at.y, at.x + (g_image.old_frame.right - g_image.old_frame.left),
                    at.y + (g_image.old_frame.bottom - g_image.old_frame.top)};
  dispobj_init_record(reinterpret_cast<uint8_t*>(&record), IMAGE_PLACEHOLDER_SIZE, image_linked_display_proc,
                      DISPOBJ_TOOLBOX_FLAGS, bounds);
  record.icon = icon;
  record.library_icon = clib_resolve_icon(icon);
  record.key = key;
  record.list = loaded;
  record.file = rmfmt_key_slot(key);
  return dmlist_append(list, reinterpret_cast<uint8_t*>(&record));
}

// Steps 1 to 4 of an edit start: the context icon, the references, and the
// engine objects the edit takes the place of.
void image_take_context(NodeId icon) {
  g_image.context = image_context_of(icon);
  g_image.edited = icon;
  g_image.suspended = 0;
  g_image.has_graphics = 0;
  g_image.above = 0;
  g_image.modified = 0;
  g_image.known_set = false;
  g_image.sequence = 0;
  g_image.carried = 0;
  g_image.placeholder = 0;
  g_image.linked = 0;
  // Drops the cached drawing of this record before the edit can replace it.
  if (clib_get_graphics_record(icon)) cache_forget_record(static_cast<int32_t>(image_graphics_key(icon)));
  image_free_references();
  // Collected before the edit changes the icon; image_end_edit hands them to bkptr_add_icon_refs.
  g_image.have_references = ref_collect_icon_refs(icon, &g_image.references) != 0;
  const NodeId context = g_image.context;
  if (!image_is_library_icon(context)) {
    exwind_reset_transition();
    // When a library icon is edited through a linked icon no place is noted here, so
    // image_begin_edit falls back on the context's stored position.
    if (!image_is_library_icon(icon)) {
      // Place, sequence, carrier and neighbour must be read here: the erase below removes the
      // object that holds them.
      if (DisplayObject* object = exobj_find_object(context, EXOBJ_ROLE_DISPLAY)) {
        const EngineObjectTail* tail = exobj_tail(object);
        g_image.sequence = tail ? tail->sequence : 0;
        g_image.carried = tail ? tail->placing_icon : 0;
        g_image.known = Point{object->bounds.left, object->bounds.top};
        g_image.known_set = true;
        uint8_t* above = dmlist_next(dispobj_bytes(object));
        g_image.above = above ? dispobj_of(above)->id : 0;
        dmlist_unlock(dispobj_presentation_list());
      }
    }
    exobj_erase_object(context, EXOBJ_ROLE_DISPLAY);
  } else {
    // A library icon has no display of its own shown; the erased objects of the icons linked to it
    // are kept for image_show_again or image_fail_open to restore.
    exobj_erase_linked_objects(context, &g_image.linked);
  }
}

// Steps 5 to 9 of an edit start.
int32_t image_begin_edit(NodeId icon, int32_t mode) {
  image_take_context(icon);
  const bool has_record = clib_get_graphics_record(icon) != 0;
  const RecordKey key = image_graphics_key(icon);
  MemHandle loaded = 0;
  if (has_record) {
    loaded = record_load(key);
    if (!loaded) {
      image_fail_open(IMAGE_SUB_ERROR_TEXT, record_last_error() ? record_last_error() : kImageErrorNoMemory);
      return 0;
    }
  }
  DisplayList list{};
  dmlist_init(&list);
  if (loaded) {
    const int32_t file = rmfmt_key_slot(key);
    pigutl_get_frame_rect(loaded, file, &g_image.old_frame);
    pigutl_get_bounds(loaded, file, &g_image.old_bounds);
    g_image.has_graphics = 1;
    // The place is the known one from the screen, else the context's stored position, else the
    // stored frame's corner.
    Point at{g_image.old_frame.left, g_image.old_frame.top};
    if (g_image.known_set) {
      at = g_image.known;
    } else {
      image_get_position(g_image.context, &at);
    }
    // An icon's own display is converted, and the loaded record can go at once. A linked one stays
    // loaded, because the placeholder draws from it.
    if (clib_resolve_icon(icon) == icon) {
      const int32_t code = g_image_seams.read_list(loaded, file, &list, &at, sim_get_window());
      record_release(key, 0);
      if (code != PIG_OK) {
        image_destroy_list(&list);
        ErrorCode error = 0;
        const int32_t sub = image_conversion_sub(code, &error);
        image_fail_open(sub, error);
        return 0;
      }
    } else {
      g_image.placeholder = image_add_placeholder(&list, icon, key, loaded, at);
      if (!g_image.placeholder) {
        // The placeholder did not get into the list, so destroying the list would not release the
        // record; it is released here.
        record_release(key, 0);
        image_destroy_list(&list);
        image_fail_open(IMAGE_SUB_ERROR_TEXT, kImageErrorNoMemory);
        return 0;
      }
    }
  }
  image_send_to_all(&list, DM_EDITOR_NOTICE_18, icon, nullptr);
  int32_t values = 0;
  image_send_to_all(&list, DM_CONTENT_CHANGED_20, icon, &values);
  // Stored items without objects to match: marking the edit modified makes its end clear them
  // away.
  if ((!list.block || !dmlist_first(&list)) && image_has_prop(icon, IMAGE_FIRST_ITEM_PROPERTY)) {
    g_image.modified = 1;
  }
  char title[kImageTitleSize] = {};
  clib_format_icon_name(icon, title, sizeof title);
  // The layer mode is set before the front of that layer is looked up for the same mode.
  exobj_set_layer_mode(kImageEditMode);
  const int32_t front = exobj_find_layer_front(kImageEditLayer, kImageEditMode);
  const int32_t error =
      tbwind_begin_edit(sim_get_window(), icon, title, dispobj_presentation_list(), &list, front, mode);
  // After an error the list still belongs to this function, which destroys it.
  if (error) {
    image_destroy_list(&list);
    image_fail_open(IMAGE_SUB_ERROR_TEXT, error);
    return 0;
  }
  tbkvp_request_toolbar_update();
  debugger_request_refresh(1);
  return 1;
}

// Step 4 of an end: the objects' items go into the icon from property 2000
// on, and the stale ones after them are deleted.
void image_store_object_items(DisplayList* list, NodeId icon) {
  int32_t clear = 2;
  image_send_to_all(list, DM_CONTENT_CHANGED_20, icon, &clear);
  int32_t next = IMAGE_FIRST_ITEM_PROPERTY;
  image_send_to_all(list, DM_EDITOR_NOTICE_19, icon, &next);
  for (int32_t n = next; n < IMAGE_FIRST_ITEM_PROPERTY + 1000; ++n) {
    const auto tag = static_cast<uint16_t>(n);
    // Items are numbered without gaps, so the first missing one ends the stale run.
    if (!image_has_prop(icon, tag)) break;
    ndgroup_delete_prop(icon, tag);
    ndgroup_delete_prop(icon, static_cast<uint16_t>(n + 2000));
  }
}

bool image_has_shown_object(DisplayList* list) {
  bool shown = false;
  if (!list->block || !dmlist_lock(list)) return false;
  for (uint8_t* m = dmlist_first(list); m && !shown; m = dmlist_next(m)) {
    shown = (dispobj_of(m)->flags & DISPOBJ_SHOWN) != 0;
  }
  dmlist_unlock(list);
  return shown;
}

// Reads where the author left the placeholder. False leaves top_left alone: the display is not
// linked, or the placeholder was deleted.
bool image_find_placeholder(DisplayList* list, Point* top_left) {
  if (!g_image.placeholder || !list->block || !dmlist_lock(list)) return false;
  uint8_t* member = dmlist_find_top_level(list, g_image.placeholder);
  if (member) *top_left = Point{dispobj_of(member)->bounds.left, dispobj_of(member)->bounds.top};
  dmlist_unlock(list);
  return member != nullptr;
}

// Step 7: writes the new list under a new record number; false when the
// author discarded the changes.
bool image_write_new_list(NodeId icon, MemHandle pig) {
  const int32_t world = ndworld_node_world(icon);
  const uint16_t number = record_new_id(ndworld_key(world, 2));
  const RecordKey key = ndworld_key(world, number);
  Rect frame{};
  pigutl_get_frame_rect(pig, world, &frame);
  // Keeps the old margin between bounds and frame on the four sides. With old frame left 90 and
  // old bounds left 100, a new left of 150 becomes 140.
  frame.left += g_image.old_frame.left - g_image.old_bounds.left;
  frame.top += g_image.old_frame.top - g_image.old_bounds.top;
  frame.right += g_image.old_frame.right - g_image.old_bounds.right;
  frame.bottom += g_image.old_frame.bottom - g_image.old_bounds.bottom;
  pigutl_set_frame_rect(pig, world, frame);
  const int32_t covers = pigopaq_covers_frame(pig, world);
  bool kept = number != 0;
  // Repeats the write as long as the author chooses to try again. A record number of 0 skips the
  // loop and counts as discarded.
  while (kept && g_image_seams.write_record(key, pig, static_cast<int32_t>(pmem_size(pig))) != 0) {
    kept = message_alert(ALERT_CANNOT_CLOSE_DISPLAY, oserr_get_text(kImageErrorCannotWrite)) == kImageAnswerTryAgain;
  }
  if (!kept) {
    pigutl_delete_records(pig, world);
    pmem_free(pig);
    return false;
  }
  record_release(key, 0);
  // The old list is deleted after the new one is written, so a failed write loses nothing, and
  // before the attribute changes, since the deletion goes by the icon's current record.
  node_delete_graphics_record(icon);  // the old list's stored records and the list
  node_set_attr_bytes(icon, NODE_ATTR_GRAPHICS_RECORD, &number);
  node_set_attr(icon, NODE_ATTR_COVER, static_cast<int16_t>(covers ? 1 : 0));
  return true;
}

// Step 8: the context icon's display shown again where the edit left it.
void image_show_again(const Point* position) {
  const NodeId context = g_image.context;
  if (image_is_library_icon(context)) {
    exobj_restore_linked_objects(g_image.linked);
    g_image.linked = 0;
    ndgroup_delete_prop(g_image.edited, NODE_PROP_DISPLAY_POSITION);
    return;
  }
  if (record_get_size(image_graphics_key(context)) <= 0) return;
  if (!exdisp_redisplay_icon(context, g_image.sequence, position)) return;
  DisplayObject* object = exobj_find_object(context, EXOBJ_ROLE_DISPLAY);
  if (!object) return;
  EngineObjectTail* tail = exobj_tail(object);
  // The fresh object gets back the carrier noted at the start, which decides below whose position
  // is stored.
  if (tail && g_image.carried) tail->placing_icon = g_image.carried;
  const NodeId carried = tail ? tail->placing_icon : context;
  Point stored{};
  const bool has_stored = image_get_position(context, &stored);
  // An icon placed by itself stores the given position, or loses its stored one when none is
  // given. One carried by another icon gets the old bounds' corner only if it had no position.
  if (!carried || carried == context) {
    if (position) {
      if (!has_stored || stored.x != position->x || stored.y != position->y) image_set_position(context, *position);
    } else if (has_stored) {
      ndgroup_delete_prop(context, NODE_PROP_DISPLAY_POSITION);
    }
  } else if (!has_stored) {
    image_set_position(context, Point{g_image.old_bounds.left, g_image.old_bounds.top});
  }
  const int32_t id = object->id;
  const bool moved = !has_stored || stored.x != object->bounds.left || stored.y != object->bounds.top;
  // Read again because the lines above may have rewritten or deleted the property; the object's
  // place is stored only if the property still disagrees with it.
  if (moved && image_get_position(context, &stored) &&
      (stored.x != object->bounds.left || stored.y != object->bounds.top)) {
    exdisp_store_object_position(object);
  }
  dmlist_unlock(dispobj_presentation_list());
  // Back to its old neighbour, or to the front of the edit layer when it had none.
  const int32_t beneath = g_image.above ? g_image.above : exobj_find_layer_front(kImageEditLayer, kImageEditMode);
  if (beneath) dispobj_restack(dispobj_presentation_list(), id, beneath);
}

}  // namespace

ImageSeams image_set_seams(const ImageSeams* seams) {
  const ImageSeams old = g_image_seams;
  g_image_seams = seams ? *seams : kImageDefaultSeams;
  return old;
}

NodeId image_get_edited_icon() { return g_image.edited; }

// Opening a second display ends the running edit first and keeps the state saved at the first
// open, so a later close goes back to where the author was before editing at all.
int32_t image_open_display(NodeId icon) {
  if (icon && icon == g_image.opening) return 1;  // the presentation state being applied names it
  // The set handed back is the caller's to free.
  if (MemHandle released = engine_hooks.cmd_clear_operation()) set_free(released);
  if (!g_image.edited) {
    exsim_save_state(&g_image.saved);
    g_image.suspensions = 0;
    g_image.restore = 1;
  } else if (!image_end_edit()) {
    return 0;
  }
  PresentationState state = g_image.saved;
  state.exists = 1;
  state.window_before = 0;
  state.main_caption_hidden = 0;
  state.run_state = 0;  // the run waits while the author edits
  state.edited_display = static_cast<int32_t>(icon);
  // Set just around the restore: the state names this icon as edited, and a nested open for it
  // must return 1 instead of starting another edit.
  g_image.opening = icon;
  exsim_restore_state(state);
  g_image.opening = 0;
  return image_begin_edit(icon, 1);
}

int32_t image_end_edit() {
  if (!g_image.edited || g_image.closing) return 0;
  // Each early return below has to clear this again, or the edit could not be ended later.
  g_image.closing = 1;
  const NodeId icon = g_image.edited;
  if (!tbtools_leave_current_tool()) {
    g_image.closing = 0;
    tbwind_show_palettes(1);
    return 0;
  }
  // Copied here, so the steps below go by one value whatever the calls in between do to the flag.
  const int32_t modified = g_image.modified;
  tbdo_clear_undo();
  // Such an icon shares its graphics with its library icon, so its items are stored but no new
  // list is written, and a moved placeholder changes just the position.
  const bool linked = clib_resolve_icon(icon) != icon || ndlib_get_link(icon) > 0;
  MemHandle pig = 0;
  bool any_shown = false;
  if (modified) {
    DisplayList* list = tbwind_object_list();
    if (list) {
      dispobj_purge_erased(list, 1);
      image_store_object_items(list, icon);
      any_shown = image_has_shown_object(list);
      if (any_shown && !linked) {
        // Converted while the toolbox still has the objects: if it fails, the edit stays open with
        // the author's work in it.
        pig = g_image_seams.write_list(list, ndworld_node_world(icon), OBJ2PIG_ALLOW_STORED);
        if (!pig) {
          g_image.closing = 0;
          message_alert(ALERT_CANNOT_CLOSE_DISPLAY_MEMORY);
          return 0;
        }
      } else if (linked) {
        Point at{};
        if (image_find_placeholder(list, &at)) {
          g_image.known = at;
          g_image.known_set = true;
        }
      }
    }
  }
  DisplayList list{};
  // Takes the objects back out of the toolbox into a local list, which is destroyed here; the
  // converted list no longer depends on them.
  tbwind_end_edit(dispobj_presentation_list(), &list);
  if (list.block) image_destroy_list(&list);
  embed_free_items();
  Point position{};
  bool has_position = false;
  bool discarded = false;
  if (!modified || linked) {
    if (g_image.known_set) {
      position = g_image.known;
      has_position = true;
    } else {
      has_position = image_get_position(g_image.context, &position);
    }
  } else {
    // Nothing shown is left, so the icon loses its graphics record and its position.
    if (!any_shown) {
      node_delete_graphics_record(icon);
      ndgroup_delete_prop(icon, NODE_PROP_DISPLAY_POSITION);
    } else {
      discarded = !image_write_new_list(icon, pig);
      pig = 0;
    }
    hypertxt_update_icon_index(nullptr, icon);
    if (g_image.known_set) {
      position = g_image.known;
      has_position = true;
    } else {
      has_position = image_get_position(g_image.context, &position);
    }
  }
  image_show_again(has_position ? &position : nullptr);
  if (modified) {
    if (g_image.context != icon) clcmd_propagate_library_edit(g_image.context, icon);
    // After a discard the icon still has its old list, so it is not marked changed and its
    // references are not brought up to date.
    if (!discarded) {
      node_mark_changed(icon);
      bkptr_add_icon_refs(icon, g_image.have_references ? &g_image.references : nullptr);
      image_free_references();
      maputil_redraw_icon_glyph(icon);
    }
  }
  // Covers the unmodified and discarded edits; after the branch above it finds nothing left to
  // free.
  image_free_references();
  g_image.edited = 0;
  g_image.modified = 0;
  g_image.closing = 0;
  tbkvp_request_toolbar_update();
  debugger_request_refresh(1);
  return 1;
}

// Returns 1 also when nothing was open, and 0 when the edit refused to end, with toolbox and state
// left as they are.
int32_t image_close_display() {
  if (!g_image.edited) return 1;
  if (!image_end_edit()) return 0;
  tbwind_close_toolbox(0);
  exobj_set_layer_mode(0);
  if (g_image.restore) {
    // Cleared before the restore, so the saved state is used once.
    g_image.restore = 0;
    exsim_restore_state(g_image.saved);
  }
  return 1;
}

void image_keep_presentation_state() { g_image.restore = 0; }

void image_mark_modified() { g_image.modified = 1; }

int32_t image_is_modified() { return g_image.modified; }

void image_clear_modified() { g_image.modified = 0; }

// Calls nest: after two suspensions the first resume just lowers the count and the second opens
// the edit again. With no edit running it returns 1 and counts nothing, so a matching resume does
// nothing.
int32_t image_suspend_editing() {
  if (g_image.suspensions > 0) {
    ++g_image.suspensions;
    return 1;
  }
  if (!g_image.edited) return 1;
  const NodeId icon = g_image.edited;
  if (!image_end_edit()) return 0;
  g_image.suspended = icon;
  g_image.suspensions = 1;
  return 1;
}

// Returns 1 only when the edit has begun again. The icon is checked first, as it may have been
// deleted while editing was suspended.
int32_t image_resume_editing() {
  if (g_image.suspensions == 0) return 0;
  if (--g_image.suspensions > 0) return 0;
  const NodeId icon = g_image.suspended;
  g_image.suspended = 0;
  if (!icon || !node_is_valid(icon)) return 0;
  return image_begin_edit(icon, 1);
}

void image_reset_suspension() {
  g_image.suspended = 0;
  g_image.suspensions = 0;
  tbwind_close_toolbox(0);
}

void image_end_editing() {
  // While suspended the edit has already ended, so there is nothing to close and the remembered
  // icon is simply dropped.
  if (g_image.suspensions == 0) image_close_display();
  image_reset_suspension();
  exobj_set_layer_mode(0);
}

int32_t image_linked_display_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  auto* linked = reinterpret_cast<ImageLinkedObject*>(object);
  switch (message) {
    case DM_DRAW:
      if (block && linked->list) {
        const Point origin{object->bounds.left, object->bounds.top};
        PigDrawRequest request{};
        request.dc = block->dc;
        request.list = linked->list;
        request.file = linked->file;
        request.origin = &origin;
        pigdraw_draw(&request);
      }
      return 0;
    case DM_HIT: {
      if (!block) return 0;
      // A square of 3 pixels around the mouse, so a near miss still counts as a hit.
      const Rect square{block->x - 3, block->y - 3, block->x + 3, block->y + 3};
      if (!hittest_rect(square, object->bounds, 1, 1, true)) return 0;
      // The id goes back in the block, and -1 tells the caller to look for it there.
      block->object_id = object->id;
      return -1;
    }
    case DM_DRAW_HANDLES:
      if (block && (object->flags & DISPOBJ_SELECTED)) dispobj_draw_rect_handles(block->dc, object->bounds, 0);
      return 0;
    case DM_DESTROY:
      if (linked->list) record_release(linked->key, 0);
      // Zeroed after the release, so a second destroy message or a late draw does not touch the
      // record.
      linked->list = 0;
      return 0;
    default:
      return dispobj_plain_proc(object, message, block);
  }
}

namespace {
DisplayList* image_edited_list() { return tbwind_object_list(); }
}  // namespace

void image_install_edit_service() {
  // The entries are given by position, so their order must follow the service's fields.
  tbedit_install({image_get_edited_icon, image_close_display, image_open_display, image_edited_list,
                  tbdo_relayout_text, tbdo_clear_undo, [] { tbdo_deselect_all(); }, tbtext_commit_text_edit,
                  tbkvp_request_toolbar_update});
}
