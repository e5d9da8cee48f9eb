// The object kind of an icon's display: making it from the icon's graphics,
// its object procedure, drawing through the bitmap render cache and hit
// testing the graphics; see exdisp.h.
#include <algorithm>
#include <cstring>

#include "core/ndworld.h"
#include "core/record.h"
#include "text/ed.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "engine/ex.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/extext.h"
#include "engine/extextd.h"
#include "engine/extrig.h"
#include "graphics/dispupd.h"
#include "graphics/dmlist.h"
#include "graphics/groupobj.h"
#include "graphics/pigcache.h"
#include "graphics/pigexec.h"
#include "graphics/pighit.h"
#include "graphics/rlist.h"
#include "graphics/textobj.h"
#include "media/exsound.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pdc.h"

namespace {

// The icon's "frame covered" option: the graphics editor sets it when an
// opaque element covers the whole frame.
// The trigger action of displayed values.
constexpr int32_t kExdispobjDisplayedValues = 3;
// A text element's stored text follows its 14-byte element header (opcode,
// length, layout rectangle).
constexpr int32_t kExdispobjTextHeader = 14;
// Clicks hit the graphics within this many pixels.
constexpr int32_t kExdispobjHitReach = 3;
// Announced when an OLE member is added: OLEGetTrigger, OLEGetTriggerVerb
// and OLEGetObjectVerbs answer differently from then on.
constexpr int32_t kExdispobjFunctionChanged = 17;
constexpr uint32_t kExdispobjOleFunctions[] = {31164, 31166, 31167};
constexpr int32_t kExdispobjAfterWork = 2;

Rect exdispobj_element_rect(const uint8_t* p) {
  Rect rect{};
  pigfmt_get_rect(p, &rect);
  return rect;
}

bool exdispobj_contains(const Rect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

Rect exdispobj_inflated(const Rect& r, int32_t by) {
  auto grow = [](int32_t v, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  return {grow(r.left, -by), grow(r.top, -by), grow(r.right, by), grow(r.bottom, by)};
}

// The record of the icon's graphics (the library icon's when linked) and
// the file that owns it; false when the icon names none.
bool exdispobj_graphics_key(NodeId icon, RecordKey* key, int32_t* world) {
  *world = ndworld_node_world(clib_resolve_icon(icon));
  const uint16_t number = clib_get_graphics_record(icon);
  if (!number) return false;
  *key = ndworld_key(*world, number);
  return true;
}

// The walk that makes the members: the stream first, so that a callback
// finds the rest from it.
struct ExdispobjBuild {
  PigStream stream{};
  PigDrawState pending{};
  DisplayList members{};
  Rect bounds{};
  int32_t file = 0;
  NodeId icon = 0;
  int32_t update_values = 0;  // the icon's Update Displayed Variables
  int32_t texts = 0;          // text records met so far
};

ExdispobjBuild* exdispobj_build_of(PigStream* s) { return reinterpret_cast<ExdispobjBuild*>(s); }

int32_t exdispobj_append_member(ExdispobjBuild* b, uint8_t* record) {
  if (!dmlist_append(&b->members, record)) return PIG_NO_MEMORY;
  rect_union(&b->bounds, dispobj_of(record)->bounds);
  return PIG_OK;
}

// A text record becomes a display text member (extextd.h) for the icon,
// with its index among the icon's texts.
int32_t exdispobj_on_text(PigStream* s) {
  ExdispobjBuild* b = exdispobj_build_of(s);
  const uint8_t* e = s->element;
  if (int32_t c = pigfmt_check_element(pigop::kText, e, s->element_length)) return c;
  const int32_t index = b->texts++;
  Rect frame{};
  if (!extext_create_display_text(e, s->element_length, b->file, b->icon, b->update_values, &b->members, &frame, index))
    return PIG_OK;
  rect_union(&b->bounds, frame);
  return PIG_OK;
}

// An OLE record becomes the least member of an icon display's size at the
// element's rectangle, under the OLE object procedure so that the OLE
// functions find it: no object server runs here.
int32_t exdispobj_on_ole(PigStream* s) {
  ExdispobjBuild* b = exdispobj_build_of(s);
  if (int32_t c = pigfmt_check_element(pigop::kOle, s->element, s->element_length)) return c;
  uint8_t record[EXDISP_RECORD_SIZE];
  dispobj_init_record(record, EXDISP_RECORD_SIZE, groupobj_kind_proc(GROUPOBJ_KIND_OLE), DISPOBJ_ENGINE_FLAGS,
                      exdispobj_element_rect(s->element + 6));
  if (int32_t c = exdispobj_append_member(b, record)) return c;
  for (uint32_t function : kExdispobjOleFunctions) extrig_notify(kExdispobjFunctionChanged, function);
  return PIG_OK;
}

// Destroys the members of a list that never became an object's.
void exdispobj_free_members(DisplayList* members) {
  dispobj_broadcast(members, 0, DM_DESTROY, nullptr);
  dmlist_free(members);
}

// The i-th member (0-based) of the display's list, or null; the list stays
// locked when one is answered.
DisplayObject* exdispobj_member_at(DisplayList* members, int32_t index) {
  if (!dmlist_lock(members)) return nullptr;
  int32_t n = 0;
  for (uint8_t* m = dmlist_first(members); m; m = dmlist_next(m), ++n) {
    if (n == index) return dispobj_of(m);
  }
  dmlist_unlock(members);
  return nullptr;
}

// One draw of the graphics: the members are drawn as the walk meets their
// text and OLE records, the k-th such record being the k-th member.
struct ExdispobjDraw {
  DisplayObject* object;
  GdiId dc;
  int16_t mask;
  PPoint origin;  // the device's window origin before the walk moved it
  int32_t next_member;
};

int32_t exdispobj_draw_member(PigStream* s) {
  auto* draw = static_cast<ExdispobjDraw*>(pigdraw_context(s)->context);
  ExdispObjectData* data = exdisp_object_data(draw->object);
  DisplayObject* member = data ? exdispobj_member_at(&data->members, draw->next_member++) : nullptr;
  if (!member) return PIG_OK;
  const PPoint walk = pdc_get_window_org(draw->dc);
  pdc_set_window_org(draw->dc, draw->origin.x, draw->origin.y);
  if (member->flags & DISPOBJ_SHOWN) {
    member->redraw_list = draw->object->redraw_list;
    DisplayMessageBlock block{};
    block.code = draw->mask;
    block.dc = draw->dc;
    dispobj_send(member, DM_DRAW, &block);
  }
  member->redraw_list = 0;
  member->erase_list = 0;
  member->reserved_list = 0;
  pdc_set_window_org(draw->dc, walk.x, walk.y);
  dmlist_unlock(&data->members);
  return PIG_OK;
}

// Draws the stored graphics at the object's place, its members among them;
// the cache's answer.
int32_t exdispobj_draw_graphics(DisplayObject* object, GdiId dc, int16_t mask) {
  const EngineObjectTail* tail = exobj_tail(object);
  ExdispObjectData* data = exdisp_object_data(object);
  RecordKey key = 0;
  int32_t world = 0;
  if (!tail || !data || !exdispobj_graphics_key(tail->icon, &key, &world)) return PIG_OK;
  const Rect frame = data->frame;
  const Point origin{frame.left, frame.top};
  ExdispobjDraw draw{object, dc, mask, pdc_get_window_org(dc), 0};
  PigStoredRequest request{};
  request.key = key;
  request.dc = dc;
  request.origin = &origin;
  request.text = exdispobj_draw_member;
  request.ole = exdispobj_draw_member;
  request.context = &draw;
  request.flags = PIGCACHE_STORE;
  const ColorRef erase = pigdraw_set_erase_color(dispobj_get_background());
  const int32_t result = pigcache_draw(&request);
  pigdraw_set_erase_color(erase);
  return result;
}

int32_t exdispobj_draw(DisplayObject* object, DisplayMessageBlock* block) {
  if (!block || !block->dc) return 0;
  exsound_service_playback();
  const Rect bounds = object->bounds;
  if (!rlist_select_clip_region(object->redraw_list, &bounds, block->dc)) return 0;
  const int32_t result = exdispobj_draw_graphics(object, block->dc, block->code);
  pdc_select_clip_region(block->dc, 0);
  if (result != PIG_OK) {
    dispobj_send(object, DM_DROP_REDRAW, nullptr);
    if (const EngineObjectTail* tail = exobj_tail(object)) ex_report_display_error(tail->icon, result);
  }
  return 0;
}

// A click on the graphics themselves: the point moved back by the offset of
// the current frame from the initial one, tested with the hit square of the
// shape tests around it. Text records are left to the text members.
bool exdispobj_hit_graphics(DisplayObject* object, int32_t x, int32_t y) {
  const EngineObjectTail* tail = exobj_tail(object);
  ExdispObjectData* data = exdisp_object_data(object);
  RecordKey key = 0;
  int32_t world = 0;
  if (!tail || !data || !exdispobj_graphics_key(tail->icon, &key, &world)) return false;
  const Rect frame = data->frame;
  const Rect initial = data->initial_frame;
  if (!exdispobj_contains(exdispobj_inflated(frame, kExdispobjHitReach), x, y)) return false;
  MemHandle list = record_load(key);
  if (!list) return false;
  const int64_t px = int64_t{x} - (int64_t{frame.left} - initial.left);
  const int64_t py = int64_t{y} - (int64_t{frame.top} - initial.top);
  const int32_t lx = static_cast<int32_t>(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX));
  const int32_t ly = static_cast<int32_t>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX));
  const Rect square = exdispobj_inflated(Rect{lx, ly, lx, ly}, kExdispobjHitReach);
  const bool hit = pighit_test(list, world, lx, ly, square, 1) == PIG_HIT;
  record_release(key, 0);
  return hit;
}

// Message 9: the members' update lists become the object's.
int32_t exdispobj_give_erase_list(DisplayObject* object, DisplayMessageBlock* block) {
  ExdispObjectData* data = exdisp_object_data(object);
  if (data && dmlist_lock(&data->members)) {
    for (uint8_t* m = dmlist_first(&data->members); m; m = dmlist_next(m)) {
      DisplayObject* member = dispobj_of(m);
      object->redraw_list = rlist_join(object->redraw_list, member->redraw_list);
      object->erase_list = rlist_join(object->erase_list, member->erase_list);
      member->redraw_list = 0;
      member->erase_list = 0;
    }
    dmlist_unlock(&data->members);
  }
  if (dispobj_send(object, DM_IS_OPAQUE, nullptr)) return groupobj_object_proc(object, DM_GIVE_ERASE_LIST, block);
  return dispobj_plain_proc(object, DM_GIVE_ERASE_LIST, block);
}

// Message 11: the frame kept by message 13 is moved and scaled from the
// bounds kept with it to the new bounds, as the group maps its members.
int32_t exdispobj_set_bounds(DisplayObject* object, DisplayMessageBlock* block) {
  ExdispObjectData* data = exdisp_object_data(object);
  if (!block || !data || (object->flags & DISPOBJ_ERASED)) return 0;
  const Rect old_bounds = object->extended_bounds;
  Point anchor{};
  rect_handle_anchor(old_bounds, rect_opposite_handle(block->code), &anchor);
  const int32_t flips = rect_flip_flags(anchor.x, anchor.y, block->code, block->x, block->y);
  Rect frame{};
  rect_map(data->saved_frame, old_bounds, block->rect, flips, &frame);
  data->frame = frame;
  groupobj_object_proc(object, DM_SET_BOUNDS, block);
  Rect bounds = object->bounds;
  rect_union(&bounds, frame);
  object->bounds = bounds;
  return 0;
}

void exdispobj_join_frame(DisplayObject* object) {
  if (ExdispObjectData* data = exdisp_object_data(object)) {
    Rect bounds = object->bounds;
    rect_union(&bounds, data->frame);
    object->bounds = bounds;
  }
}

bool exdispobj_same_rect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Makes the members of the icon's graphics (text and OLE records) in the
// graphics' own place; frame is the graphics' frame and bounds its union
// with the members. False when the graphics cannot be read.
bool exdispobj_build_members(NodeId icon, DisplayList* members, Rect* frame, Rect* bounds) {
  RecordKey key = 0;
  int32_t world = 0;
  dmlist_init(members);
  if (!exdispobj_graphics_key(icon, &key, &world)) return false;
  MemHandle list = record_load(key);
  if (!list) {
    if (record_last_error() == ERR_OUT_OF_MEMORY) ex_report_display_full(icon);
    return false;
  }
  ExdispobjBuild build;
  pigstrm_init_state(&build.pending);
  build.stream.pending = &build.pending;
  build.file = world != 0 ? world : 1;
  build.icon = icon;
  build.update_values = node_get_attr(icon, NODE_ATTR_UPDATE_VALUES) ? 1 : 0;
  dmlist_init(&build.members);
  if (pigstrm_open(list, world, &build.stream) != PIG_OK) {
    record_release(key, 0);
    return false;
  }
  pigfmt_get_rect(build.stream.data + PIGHDR_FRAME, frame);
  build.bounds = *frame;
  PigCallbackTable table{};
  pigexec_install_state_callbacks(&table);
  table.entries[pigop::kText] = exdispobj_on_text;
  table.entries[pigop::kOle] = exdispobj_on_ole;
  // A build that stops (memory, a damaged record) keeps the members made so
  // far: they match the first records, as drawing expects.
  pigexec_execute(&build.stream, &table, PIG_MAX_OPCODE);
  pigstrm_close(&build.stream, nullptr);
  if (build.pending.color_table) pmem_free(build.pending.color_table);
  record_release(key, 0);
  *members = build.members;
  *bounds = build.bounds;
  return true;
}

// Message 106: a restored display keeps its frames, but its members come
// again from the icon's graphics (the stored member list's handle and the
// members' own handles mean nothing any more), moved as the frame was.
int32_t exdispobj_load(DisplayObject* object) {
  ExdispObjectData* data = exdisp_object_data(object);
  const EngineObjectTail* tail = exobj_tail(object);
  if (!data) return 0;
  dmlist_init(&data->members);
  // Frames out of the stored range come back empty.
  data->frame = rect_restored(data->frame);
  data->saved_frame = rect_restored(data->saved_frame);
  data->initial_frame = rect_restored(data->initial_frame);
  if (!tail || !node_is_valid(tail->icon)) return 0;
  const Rect frame = data->frame;
  const Rect initial = data->initial_frame;
  DisplayList members{};
  Rect built_frame{}, bounds{};
  if (!exdispobj_build_members(tail->icon, &members, &built_frame, &bounds)) return 0;
  data->members = members;
  data->frame = initial;
  data->saved_frame = initial;
  object->bounds = bounds;
  dispobj_send(object, DM_STORE_EXTENDED, nullptr);
  DisplayMessageBlock block{};
  block.rect = bounds;
  rect_move_to(static_cast<int32_t>(std::clamp<int64_t>(int64_t{bounds.left} + frame.left - initial.left, INT32_MIN, INT32_MAX)),
               static_cast<int32_t>(std::clamp<int64_t>(int64_t{bounds.top} + frame.top - initial.top, INT32_MIN, INT32_MAX)),
               &block.rect);
  exdispobj_set_bounds(object, &block);
  data->frame = frame;
  return 0;
}

}  // namespace

ExdispObjectData* exdisp_object_data(DisplayObject* object) {
  if (!object || object->size < EXDISP_RECORD_SIZE) return nullptr;
  return reinterpret_cast<ExdispObjectData*>(dispobj_bytes(object) + sizeof(DisplayObject));
}

bool exdisp_has_graphics(NodeId icon) {
  RecordKey key = 0;
  int32_t world = 0;
  return exdispobj_graphics_key(icon, &key, &world) && record_get_size(key) > 0;
}

int32_t exdisp_create_object(NodeId icon, int32_t layer) {
  if (!exdisp_has_graphics(icon)) {
    // Without graphics nothing is shown, but the previous contents go.
    if (node_get_attr(icon, NODE_ATTR_ERASE_PREVIOUS)) exobj_erase_below(layer);
    return 0;
  }
  DisplayList members{};
  Rect frame{}, bounds{};
  if (!exdispobj_build_members(icon, &members, &frame, &bounds)) return 0;
  uint8_t record[EXDISP_RECORD_SIZE];
  dispobj_init_record(record, EXDISP_RECORD_SIZE, exdisp_object_proc, DISPOBJ_ENGINE_FLAGS, bounds);
  ExdispObjectData* data = exdisp_object_data(dispobj_of(record));
  data->members = members;
  data->frame = frame;
  data->saved_frame = frame;
  data->initial_frame = frame;
  data->cover = static_cast<uint16_t>(node_get_attr(icon, NODE_ATTR_COVER));
  const uint16_t pass = layer > 0 ? DISPOBJ_MIDDLE_LAYER : DISPOBJ_BACK_LAYER;
  const int32_t id = exobj_create_object(record, exdisp_object_proc, icon, EXOBJ_ROLE_DISPLAY, pass, layer);
  if (!id) exdispobj_free_members(&members);
  return id;
}

void exdisp_recompute_bounds(NodeId icon) {
  DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY);
  if (!object) return;
  ExdispObjectData* data = exdisp_object_data(object);
  if (data) {
    Rect bounds = data->frame;
    if (dmlist_lock(&data->members)) {
      for (uint8_t* m = dmlist_first(&data->members); m; m = dmlist_next(m)) {
        DisplayMessageBlock block{};
        block.object_id = static_cast<int32_t>(icon);
        dispobj_send(dispobj_of(m), DM_CONTENT_CHANGED_20, &block);
        DisplayMessageBlock asked{};
        dispobj_send(dispobj_of(m), DM_GET_BOUNDS, &asked);
        rect_union(&bounds, asked.rect);
      }
      dmlist_unlock(&data->members);
    }
    object->bounds = bounds;
  }
  dmlist_unlock(dispobj_presentation_list());
}

int32_t exdisp_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  switch (message) {
    case DM_DRAW:
      return exdispobj_draw(object, block);
    case DM_HIT: {
      const Rect bounds = object->bounds;
      if (!block || !exdispobj_contains(bounds, block->x, block->y)) return 0;
      if (groupobj_object_proc(object, DM_HIT, block)) return -1;
      if (!exdispobj_hit_graphics(object, block->x, block->y)) return 0;
      block->object_id = object->id;
      block->pointer = object;
      return -1;
    }
    case DM_CLICK_TEST: {
      const Rect bounds = object->bounds;
      if (!block || block->code != 0 || !exdispobj_contains(bounds, block->x, block->y)) return 0;
      if (groupobj_object_proc(object, DM_CLICK_TEST, block)) return 1;
      if (!exdispobj_hit_graphics(object, block->x, block->y)) return 0;
      block->object_id = -1;
      return 1;
    }
    case DM_DRAW_HANDLES:
      if (block && (object->flags & DISPOBJ_SELECTED)) {
        const Rect bounds = object->bounds;
        dispobj_rect_handles(block->dc, bounds, DISPOBJ_HANDLE_DRAW, 0);
        return 0;
      }
      return groupobj_object_proc(object, message, block);
    case DM_ADD_REDRAW:
    case DM_ADD_ERASE:
      return dispobj_plain_proc(object, message, block);
    case DM_GIVE_ERASE_LIST:
      return exdispobj_give_erase_list(object, block);
    case DM_SET_BOUNDS:
      return exdispobj_set_bounds(object, block);
    case DM_DESTROY: {
      // Text members with embedded values registered the icon's action-3
      // triggers; a display made again before this one went keeps them.
      const ExdispObjectData* data = exdisp_object_data(object);
      const EngineObjectTail* tail = exobj_tail(object);
      if (data && tail && data->members.block && data->members.used > DMLIST_EMPTY_USED) {
        const NodeId icon = tail->icon;
        bool replaced = false;
        if (DisplayObject* live = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY)) {
          replaced = live->id != object->id;
          dmlist_unlock(dispobj_presentation_list());
        }
        if (!replaced) extrig_unregister_action(icon, kExdispobjDisplayedValues);
      }
      return groupobj_object_proc(object, message, block);
    }
    case DM_STORE_EXTENDED:
      if (ExdispObjectData* data = exdisp_object_data(object)) data->saved_frame = Rect(data->frame);
      return groupobj_object_proc(object, message, block);
    case DM_CONTENT_CHANGED_20:
    case DM_CONTENT_CHANGED_21: {
      // The group's answer is its members' bounds alone; the frame belongs
      // to the bounds too.
      const int32_t answer = groupobj_object_proc(object, message, block);
      exdispobj_join_frame(object);
      return answer;
    }
    case DM_MOVED:
      exdisp_store_object_position(object);
      return groupobj_object_proc(object, message, block);
    case DM_ERASE:
      if (const EngineObjectTail* tail = exobj_tail(object)) {
        const NodeId placer = tail->placing_icon;
        if (placer && placer != tail->icon && experm_armed_kind() == kExdispobjAfterWork) {
          experm_reach_checkpoint(kExdispobjAfterWork, node_get_type(placer), placer);
        }
      }
      return groupobj_object_proc(object, message, block);
    case DM_IS_OPAQUE: {
      const ExdispObjectData* data = exdisp_object_data(object);
      return data && data->cover && (object->flags & DISPOBJ_SHOWN) &&
                     exdispobj_same_rect(object->bounds, data->frame)
                 ? 1
                 : 0;
    }
    case DM_HIGHLIGHT:
      if (block && block->dc) exdispobj_draw_graphics(object, block->dc, static_cast<int16_t>(DISPOBJ_ALL_LAYERS));
      return 0;
    case DM_CAPABILITY:
      return 0;
    case DM_SAVE:
      // Nothing beyond the record itself: the members are the icon's.
      return 0;
    case DM_LOAD:
      return exdispobj_load(object);
    default:
      return groupobj_object_proc(object, message, block);
  }
}
