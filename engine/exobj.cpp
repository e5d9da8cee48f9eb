// The engine's display objects; see exobj.h.
#include "engine/exobj.h"

#include <cstring>
#include <vector>

#include "core/nodeprop.h"
#include "engine/ex.h"
#include "engine/exanim.h"
#include "engine/exbutton.h"
#include "engine/exclock.h"
#include "engine/exdisp.h"
#include "engine/exfcnpic.h"
#include "engine/exmark.h"
#include "engine/exseq.h"
#include "engine/extextq.h"
#include "engine/extrace.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "engine/exzoom.h"
#include "graphics/dmlist.h"
#include "graphics/screen.h"
#include "media/exmovie.h"
#include "model/clib.h"
#include "model/node.h"

namespace {

// Gives objects of the presentation display list an engine identity: icon, role, sequence, layer
// and motion state sit in a tail at the end of the record, and one wrapper procedure stands in
// front of the kind's own. exobj_find_object hands an object back with the list locked, and its
// caller must unlock it. Erasing or restacking several objects is done in two steps: ids or
// identities are collected under the lock, then each object is looked up again. Layers decide the
// stacking among neighbours, and pass masks say in which drawing layer an object appears. Other
// functions turn kinds into a stored form and back, and remake objects linked to a library icon.
constexpr int32_t kExobjDisplayPosition = 5;
constexpr int32_t kExobjNoLowerLayer = static_cast<int32_t>(0xC0000000u);
constexpr int32_t kExobjNoUpperLayer = 0x40000000;
// An object's size is kept in an int16_t, so a record with its tail must stay within this limit.
constexpr int32_t kExobjLargestMember = 0x7FFE;
constexpr uint16_t kExobjPassBits = DISPOBJ_ALL_LAYERS;

// Kinds whose modules are not built yet answer as the plain object; each has
// a procedure of its own so that a saved object keeps its kind.
int32_t exobj_internal_movie_proc(DisplayObject* o, uint32_t m, DisplayMessageBlock* b) { return exmovie_internal_proc(o, m, b); }
int32_t exobj_push_button_proc(DisplayObject* o, uint32_t m, DisplayMessageBlock* b) { return exbutton_object_proc(o, m, b); }
int32_t exobj_button_outline_proc(DisplayObject* o, uint32_t m, DisplayMessageBlock* b) { return exbutton_outline_proc(o, m, b); }
int32_t exobj_pictures_proc(DisplayObject* o, uint32_t m, DisplayMessageBlock* b) { return exfcnpic_object_proc(o, m, b); }
int32_t exobj_external_movie_proc(DisplayObject* o, uint32_t m, DisplayMessageBlock* b) { return exmovie_external_proc(o, m, b); }

// By stored index; only the test hook exobj_set_kind_procedure changes it.
DisplayObjectProc g_exobj_kinds[EXOBJ_KIND_COUNT] = {
    dispobj_plain_proc,      exdisp_object_proc,        exobj_internal_movie_proc, exobj_push_button_proc,
    exobj_button_outline_proc, extextq_field_proc,  exobj_pictures_proc,       exclock_object_proc,
    exmark_object_proc,        exobj_external_movie_proc,
};

DisplayList* exobj_list() { return dispobj_presentation_list(); }

uint16_t exobj_pass_of(const DisplayObject* object) { return static_cast<uint16_t>(object->flags & kExobjPassBits); }

// Engine objects that are not erased.
EngineObjectTail* exobj_live_tail(DisplayObject* object) {
  if (object->flags & DISPOBJ_ERASED) return nullptr;
  return exobj_tail(object);
}

// Neighbours for ordering by layer: live engine objects of pass mask 2 or 4.
bool exobj_is_neighbour(DisplayObject* object) {
  const uint16_t pass = exobj_pass_of(object);
  // The pass must equal one of the two masks; an object with several pass bits, or in the front
  // layer, does not count for the ordering.
  return exobj_live_tail(object) && (pass == DISPOBJ_BACK_LAYER || pass == DISPOBJ_MIDDLE_LAYER);
}

bool exobj_matches(DisplayObject* object, NodeId icon, int16_t role) {
  const EngineObjectTail* tail = exobj_live_tail(object);
  return tail && tail->icon == icon && tail->role == role;
}

// Runs f on the live engine object with that id, the list locked.
template <typename F>
void exobj_with_id(int32_t id, F f) {
  DisplayList* list = exobj_list();
  if (!dmlist_lock(list)) return;
  // The object may have gone since its id was taken; f is then not run.
  if (uint8_t* m = dmlist_find_top_level(list, id)) {
    if (exobj_live_tail(dispobj_of(m))) f(dispobj_of(m));
  }
  dmlist_unlock(list);
}

// The ids of the live engine objects that pass the test, top down.
template <typename F>
std::vector<int32_t> exobj_collect(F test) {
  std::vector<int32_t> ids;
  DisplayList* list = exobj_list();
  if (!dmlist_lock(list)) return ids;
  for (uint8_t* m = dmlist_last(list); m; m = dmlist_prev(m)) {
    DisplayObject* o = dispobj_of(m);
    // The unary plus hands push_back a temporary value, not a reference into the object's record.
    if (EngineObjectTail* tail = exobj_live_tail(o); tail && test(o, tail)) ids.push_back(+o->id);
  }
  dmlist_unlock(list);
  return ids;
}

void exobj_erase_ids(const std::vector<int32_t>& ids) {
  // Each erase takes the lock afresh, and an id whose object went with an earlier erase is passed
  // over.
  for (int32_t id : ids) exobj_with_id(id, [](DisplayObject* o) { dispobj_erase(o); });
}

void exobj_note_layering() { exvar_notify_layer_changed(); }

void exobj_play_erase_zoom(NodeId icon, int16_t role) {
  const int32_t code = exwind_get_transition();
  if (role == EXOBJ_ROLE_DISPLAY && (code == EXWIND_ZOOM_FROM_POINT || code == EXWIND_ZOOM_FROM_LINE)) {
    exzoom_zoom(code, icon, role, EXZOOM_ERASE);
  }
}

Rect exobj_bounds_by_message(DisplayObject* object) {
  // Zeroed, so a procedure that leaves the block alone yields an empty rectangle.
  DisplayMessageBlock block{};
  dispobj_send(object, DM_GET_BOUNDS, &block);
  return block.rect;
}

// A walk's hit test: message 1 or 2 at the point, over objects whose pass
// bits pass the filter.
struct ExobjHitWalk {
  Point point;
  uint32_t message;
  uint16_t need;   // flag bits the object must have
  uint16_t exact;  // when non-zero: the pass bits must equal it
  uint16_t any;    // when non-zero: the pass bits must share a bit with it
};

int32_t exobj_hit_routine(DisplayObject* object, void* data, void*) {
  const auto* walk = static_cast<const ExobjHitWalk*>(data);
  const uint16_t pass = exobj_pass_of(object);
  if ((object->flags & walk->need) != walk->need) return 1;
  if (walk->exact && pass != walk->exact) return 1;
  if (walk->any && !(pass & walk->any)) return 1;
  DisplayMessageBlock block{};
  block.x = walk->point.x;
  block.y = walk->point.y;
  // A hit answers 0 to stop the walk; as exobj_walk goes from the top down, the object found is
  // the topmost one hit.
  return dispobj_send(object, walk->message, &block) ? 0 : 1;
}

// A library-link record: the object and the nearest engine object above it.
#pragma pack(push, 2)
struct ExobjLinkEntry {
  uint32_t icon;
  int16_t role;
  uint32_t upper_icon;
  int16_t upper_role;
};
#pragma pack(pop)
// The packing puts upper_icon at offset 6 and upper_role at 10. With natural alignment upper_icon
// would move to 8 and the entry would grow to 16 bytes, which would upset the count that
// exobj_redisplay takes from the block's size.
static_assert(sizeof(ExobjLinkEntry) == 12, "a library-link entry is 12 bytes");

// The entry of a live engine member of the locked list: it and the nearest
// engine object above it.
ExobjLinkEntry exobj_link_entry(uint8_t* member) {
  const EngineObjectTail* tail = exobj_tail(dispobj_of(member));
  ExobjLinkEntry entry{tail->icon, tail->role, 0, 0};
  // Plain and erased members in between are stepped over. With no engine object above, upper_icon
  // stays 0, and exobj_redisplay then does no restacking.
  for (uint8_t* above = dmlist_next(member); above; above = dmlist_next(above)) {
    if (const EngineObjectTail* upper = exobj_live_tail(dispobj_of(above))) {
      entry.upper_icon = upper->icon;
      entry.upper_role = upper->role;
      break;
    }
  }
  return entry;
}

}  // namespace

// --- Tails and identity.

EngineObjectTail* exobj_tail(DisplayObject* object) {
  if (!exobj_is_engine_object(object)) return nullptr;
  // The tail is found from the end of the record, so size must include it; a change of size has to
  // move the tail along.
  return reinterpret_cast<EngineObjectTail*>(dispobj_bytes(object) + object->size - EXOBJ_TAIL_SIZE);
}

const EngineObjectTail* exobj_tail(const DisplayObject* object) {
  return exobj_tail(const_cast<DisplayObject*>(object));
}

bool exobj_is_engine_object(const DisplayObject* object) {
  // The size test keeps the tail inside the record, and the wrapper procedure is the mark that
  // there is one; both are needed before the last bytes may be read as a tail.
  return object && object->size >= static_cast<int32_t>(sizeof(DisplayObject)) + EXOBJ_TAIL_SIZE &&
         dispobj_has_proc(object, exobj_wrapper_proc);
}

bool exobj_identity(const DisplayObject* object, ExObjectIdentity* out) {
  const EngineObjectTail* tail = exobj_tail(object);
  // On false the output is left as it was.
  if (!tail) return false;
  out->icon = tail->icon;
  out->role = tail->role;
  out->sequence = tail->sequence;
  return true;
}

// Makes an engine object of a record that already has room for the tail: the last EXOBJ_TAIL_SIZE
// bytes are overwritten. The record's own size field must equal size, since exobj_tail looks for
// the tail by that field.
void exobj_write_tail(uint8_t* record, int32_t size, const ExObjectIdentity& identity) {
  if (size < static_cast<int32_t>(sizeof(DisplayObject)) + EXOBJ_TAIL_SIZE) return;
  DisplayObject* object = dispobj_of(record);
  EngineObjectTail tail{};
  const bool wrapped = dispobj_has_proc(object, exobj_wrapper_proc);
  // A record that is already wrapped must not name the wrapper as its kind, or the wrapper would
  // call itself without end; it gets the plain kind.
  tail.kind_proc = object->proc && !wrapped ? object->proc : dispobj_proc_id(dispobj_plain_proc);
  tail.icon = identity.icon;
  tail.role = identity.role;
  tail.sequence = identity.sequence;
  tail.motion_state = EXOBJ_NEVER_MOVED;
  tail.pass_mask = static_cast<uint16_t>(object->flags & kExobjPassBits);
  std::memcpy(record + size - EXOBJ_TAIL_SIZE, &tail, sizeof tail);
  dispobj_set_proc(object, exobj_wrapper_proc);
}

void exobj_set_sequence(DisplayObject* object, int16_t sequence) {
  if (EngineObjectTail* tail = exobj_tail(object)) tail->sequence = sequence;
}

// --- Creating.

int32_t exobj_create_object(uint8_t* record, DisplayObjectProc kind, NodeId icon, int16_t role, uint16_t pass_mask,
                            int32_t layer) {
  // An icon can have one live object for each role. An erased one still in the list does not
  // count, since exobj_find_object passes over it.
  if (icon == 0 || exobj_has_object(icon, role)) return 0;
  // Done before the anchor is looked for, so that an object about to go is not chosen as the
  // anchor.
  if (role == EXOBJ_ROLE_DISPLAY && node_get_attr(icon, NODE_ATTR_ERASE_PREVIOUS)) exobj_erase_below(layer);

  const int32_t own = dmlist_member_size(record);
  // Refuses a record shorter than the object header, and one that the tail would push past the
  // size limit.
  if (own < static_cast<int32_t>(sizeof(DisplayObject)) || own + EXOBJ_TAIL_SIZE > kExobjLargestMember) return 0;
  // The tail is added to a copy, so the caller's record keeps its size and contents.
  std::vector<uint8_t> grown(static_cast<size_t>(own + EXOBJ_TAIL_SIZE), 0);
  std::memcpy(grown.data(), record, static_cast<size_t>(own));
  DisplayObject* object = dispobj_of(grown.data());
  object->size = static_cast<int16_t>(own + EXOBJ_TAIL_SIZE);
  const uint16_t pass = pass_mask ? pass_mask : DISPOBJ_BACK_LAYER;
  object->flags = static_cast<uint16_t>(pass | DISPOBJ_SHOWN);
  // The copied record may carry the list fields of its source; the new object must start with
  // none.
  object->redraw_list = 0;
  object->erase_list = 0;
  object->reserved_list = 0;

  EngineObjectTail tail{};
  tail.kind_proc = dispobj_proc_id(kind ? kind : dispobj_plain_proc);
  tail.icon = icon;
  tail.role = role;
  tail.layer = layer;
  tail.motion_state = EXOBJ_NEVER_MOVED;
  tail.pass_mask = pass;
  std::memcpy(grown.data() + own, &tail, sizeof tail);
  dispobj_set_proc(object, exobj_wrapper_proc);

  // Below the anchor: going down from the top over the neighbours, the last
  // one of a higher layer before the first one that is not.
  int32_t anchor = 0;
  DisplayList* list = exobj_list();
  if (layer != EXOBJ_TOP_LAYER && dmlist_lock(list)) {
    // With neighbours of layers 1, 3 and 5 from the bottom up and a new object of layer 3, the
    // scan takes 5 as the anchor and stops at 3, so the object lands above the old 3 and below 5.
    // With no higher neighbour the anchor stays 0 and the object is appended on top.
    for (uint8_t* m = dmlist_last(list); m; m = dmlist_prev(m)) {
      DisplayObject* o = dispobj_of(m);
      if (!exobj_is_neighbour(o)) continue;
      if (exobj_tail(o)->layer <= layer) break;
      anchor = o->id;
    }
    dmlist_unlock(list);
  }
  const int32_t id = anchor ? dmlist_insert_before(list, anchor, grown.data()) : dmlist_append(list, grown.data());
  if (!id) {
    ex_report_display_full(icon);
    return 0;
  }
  // Sent to the member of the list, looked up by its id, because the local copy ends with this
  // call.
  exobj_with_id(id, [](DisplayObject* o) { dispobj_send(o, DM_ADD_REDRAW, nullptr); });
  exobj_note_layering();
  return id;
}

// --- Finding.

DisplayObject* exobj_find_object(NodeId icon, int16_t role) {
  DisplayList* list = exobj_list();
  if (!dmlist_lock(list)) return nullptr;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    // Returns with the list still locked, which keeps the pointer usable until the caller unlocks
    // the list. A failed search unlocks it itself, so the caller unlocks only after a non-null
    // answer.
    if (exobj_matches(dispobj_of(m), icon, role)) return dispobj_of(m);
  }
  dmlist_unlock(list);
  return nullptr;
}

int32_t exobj_has_object(NodeId icon, int16_t role) {
  if (!exobj_find_object(icon, role)) return 0;
  dmlist_unlock(exobj_list());
  return 1;
}

int32_t exobj_get_object_rect(NodeId icon, int16_t role, Rect* rect) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  *rect = object->bounds;
  dmlist_unlock(exobj_list());
  return 1;
}

int32_t exobj_get_object_centre(NodeId icon, int16_t role, Point* centre) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  rect_get_center(object->bounds, centre);
  dmlist_unlock(exobj_list());
  return 1;
}

int32_t exobj_send_object_message(NodeId icon, int16_t role, uint32_t message, DisplayMessageBlock* block) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  const int32_t answer = dispobj_send(object, message, block);
  dmlist_unlock(exobj_list());
  return answer;
}

// --- Erasing, hiding, showing.

void exobj_erase_object(NodeId icon, int16_t role) {
  extrace_event("erase object icon %08X role %d", icon, role);
  // Played before the object is looked up, while it still stands in the list and this call does
  // not hold the lock.
  exobj_play_erase_zoom(icon, role);
  if (DisplayObject* object = exobj_find_object(icon, role)) {
    dispobj_erase(object);
    dmlist_unlock(exobj_list());
  }
}

void exobj_erase_range(int32_t first, int32_t last) {
  // A last of 0 means up to the newest sequence number: with the counter at 9, first 5 and last 0
  // cover 5 to 9, both ends included. Objects whose erasable field is 0 stay.
  if (last == 0) last = exseq_counter();
  if (last < first) return;
  extrace_event("erase objects %d to %d", first, last);
  exobj_erase_ids(exobj_collect([first, last](DisplayObject*, EngineObjectTail* tail) {
    return tail->erasable && tail->sequence >= first && tail->sequence <= last;
  }));
}

void exobj_erase_below(int32_t layer) {
  exobj_erase_ids(exobj_collect([layer](DisplayObject*, EngineObjectTail* tail) {
    if (!tail->erasable) return false;
    // For layer 0 and below, the pass mask in the tail decides and the layers are not compared.
    // For layer 3, erasable objects of layers 1 and 3 go and one of layer 4 stays.
    if (layer <= 0) return tail->pass_mask == DISPOBJ_BACK_LAYER;
    return tail->layer <= layer;
  }));
}

void exobj_erase_if(bool (*test)(const ExObjectIdentity& who, void* data), void* data) {
  // The test is called with the list locked, so it must only look and decide; the erasing follows.
  // The erasable field is not consulted here.
  exobj_erase_ids(exobj_collect([test, data](DisplayObject*, EngineObjectTail* tail) {
    return test(ExObjectIdentity{tail->icon, tail->role, tail->sequence}, data);
  }));
}

void exobj_hide_object(NodeId icon, int16_t role) {
  exobj_play_erase_zoom(icon, role);
  if (DisplayObject* object = exobj_find_object(icon, role)) {
    dispobj_send(object, DM_ADD_ERASE, nullptr);
    // Only the flag goes: the object keeps its place and identity in the list, so exobj_show can
    // bring it back.
    object->flags = static_cast<uint16_t>(object->flags & ~DISPOBJ_SHOWN);
    dmlist_unlock(exobj_list());
  }
}

int32_t exobj_show(NodeId icon, int16_t role) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  // An object that is already shown gets no second redraw, yet the answer is still 1.
  if (!(object->flags & (DISPOBJ_SHOWN | DISPOBJ_ERASED))) {
    object->flags = static_cast<uint16_t>(object->flags | DISPOBJ_SHOWN);
    dispobj_send(object, DM_ADD_REDRAW, nullptr);
  }
  dmlist_unlock(exobj_list());
  return 1;
}

void exobj_show_all() {
  exwind_reset_transition();
  const std::vector<int32_t> hidden =
      exobj_collect([](DisplayObject* o, EngineObjectTail*) { return !(o->flags & DISPOBJ_SHOWN); });
  for (int32_t id : hidden) {
    exobj_with_id(id, [](DisplayObject* o) {
      o->flags = static_cast<uint16_t>(o->flags | DISPOBJ_SHOWN);
      dispobj_send(o, DM_ADD_REDRAW, nullptr);
    });
  }
  // One update after all the flags are set, so the objects appear together.
  exwind_update_screen();
}

// --- Walking and hit testing.

int32_t exobj_walk(ExobjWalkRoutine routine, void* data, void* user, ExObjectIdentity* found) {
  // Goes from the top down and stops when the routine answers 0; found then names that object,
  // else it stays reset. A failed lock answers 1 like a walk that ran to its end, so 0 tells that
  // some object stopped it. The routine runs under the lock and must not add or remove members.
  if (found) *found = ExObjectIdentity{};
  DisplayList* list = exobj_list();
  if (!dmlist_lock(list)) return 1;
  int32_t answer = 1;
  for (uint8_t* m = dmlist_last(list); m && answer; m = dmlist_prev(m)) {
    DisplayObject* o = dispobj_of(m);
    if (!exobj_live_tail(o)) continue;
    answer = routine(o, data, user);
    if (!answer && found) exobj_identity(o, found);
  }
  dmlist_unlock(list);
  return answer;
}

void exobj_hit_test(const Point& point, ExObjectIdentity* found) {
  *found = ExObjectIdentity{};
  // Handles of selected objects come first, whatever their layer. Then shown objects are tried in
  // the front, middle and back layers, each in a walk of its own. The front walk wants the front
  // bit alone, so an object with both front and middle bits is tested in the middle walk.
  ExobjHitWalk handles{point, DM_HANDLE_HIT, DISPOBJ_SELECTED, 0, 0};
  if (!exobj_walk(exobj_hit_routine, &handles, nullptr, found)) return;
  const ExobjHitWalk shown[] = {
      {point, DM_HIT, DISPOBJ_SHOWN, DISPOBJ_FRONT_LAYER, 0},
      {point, DM_HIT, DISPOBJ_SHOWN, 0, DISPOBJ_MIDDLE_LAYER},
      {point, DM_HIT, DISPOBJ_SHOWN, 0, DISPOBJ_BACK_LAYER},
  };
  for (const ExobjHitWalk& walk : shown) {
    // The cast only fits the walk's plain pointer parameter; exobj_hit_routine reads the filter as
    // const.
    if (!exobj_walk(exobj_hit_routine, const_cast<ExobjHitWalk*>(&walk), nullptr, found)) return;
  }
}

// --- Pass masks and layers.

void exobj_set_pass_mask(NodeId icon, int16_t role, uint16_t mask) {
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return;
  const uint16_t old = exobj_pass_of(object);
  mask = static_cast<uint16_t>(mask & kExobjPassBits);
  if (old && mask && mask != old) {
    // Only the flags change. The tail keeps the mask given at creation, and exobj_restack_top goes
    // back to it when called with 0.
    object->flags = static_cast<uint16_t>((object->flags & ~kExobjPassBits) | mask);
    // Masks are compared as numbers, so going from the back layer (2) to the middle one (4) is a
    // rise.
    if (mask > old) {
      // What the object covered in its old layers must be repainted there.
      screen_invalidate_rect(exobj_bounds_by_message(object), old);
      dispobj_send(object, DM_ADD_REDRAW, nullptr);
    } else {
      // On the way down, an opaque object covers its whole place and needs only its own redraw;
      // one that lets the background through goes the erase way.
      dispobj_send(object, dispobj_send(object, DM_IS_OPAQUE, nullptr) ? DM_ADD_REDRAW : DM_ADD_ERASE, nullptr);
    }
  }
  dmlist_unlock(exobj_list());
}

int32_t exobj_set_layer(NodeId icon, int16_t role, int32_t layer, int32_t mode) {
  DisplayList* list = exobj_list();
  DisplayObject* object = exobj_find_object(icon, role);
  if (!object) return 0;
  int32_t id = object->id;
  uint8_t* self = dispobj_bytes(object);
  int32_t lower = kExobjNoLowerLayer, upper = kExobjNoUpperLayer;
  for (uint8_t* m = dmlist_prev(self); m; m = dmlist_prev(m)) {
    if (exobj_is_neighbour(dispobj_of(m))) {
      lower = exobj_tail(dispobj_of(m))->layer;
      break;
    }
  }
  for (uint8_t* m = dmlist_next(self); m; m = dmlist_next(m)) {
    if (exobj_is_neighbour(dispobj_of(m))) {
      upper = exobj_tail(dispobj_of(m))->layer;
      break;
    }
  }
  // When the new layer still fits between the nearest neighbours, only the number changes. With 2
  // below and 5 above, layers 2 to 4 stay in each mode; 5 stays too except in mode 1, which puts
  // the object above others of its layer.
  const bool stays = layer >= lower && (layer < upper || (layer == upper && mode != 1));
  int32_t anchor = 0;
  if (!stays) {
    // The lowest neighbour that reaches this value becomes the anchor. Taking layer + 1 puts the
    // object above its equals; mode 2 on a rise takes the layer itself and puts it below them.
    // Rising past a 3 to layer 5, mode 2 ends under an existing 5 and mode 1 over it. The sum is
    // 64-bit because layer may be the largest int32_t.
    const int64_t at_least = (mode == 2 && upper < layer) ? int64_t{layer} : int64_t{layer} + 1;
    for (uint8_t* m = dmlist_last(list); m; m = dmlist_prev(m)) {
      DisplayObject* o = dispobj_of(m);
      if (o == object || !exobj_is_neighbour(o)) continue;
      if (exobj_tail(o)->layer < at_least) break;
      anchor = o->id;
    }
  } else {
    exobj_tail(object)->layer = layer;
  }
  dmlist_unlock(list);
  if (!stays) {
    // From here the id is used, not the pointer, since the list is unlocked and the move can give
    // the object a new id. Callers must go on with the id returned.
    const int32_t moved = dispobj_restack(list, id, anchor);
    if (moved) id = moved;
    exobj_with_id(id, [layer](DisplayObject* o) { exobj_tail(o)->layer = layer; });
  }
  exobj_note_layering();
  return id;
}

// A response object takes the layer of the icon's parent; roles other than display and response
// get layer 0. Mode 1 then puts the object above others of the same layer.
void exobj_set_icon_layer(NodeId icon, int16_t role) {
  int32_t layer = 0;
  if (role == EXOBJ_ROLE_DISPLAY) {
    layer = exdisp_get_layer(icon, NODE_PROP_LAYER);
  } else if (role == EXOBJ_ROLE_RESPONSE) {
    layer = exdisp_get_layer(node_get_parent(icon), NODE_PROP_LAYER);
  }
  exobj_set_layer(icon, role, layer, 1);
}

bool exobj_role_is_movable(int16_t role) {
  return role == EXOBJ_ROLE_DISPLAY || role == EXOBJ_ROLE_ENTRY || role == EXOBJ_ROLE_PICTURES;
}

void exobj_restack_top(uint16_t pass_mask) {
  std::vector<ExObjectIdentity> changed;
  // Grows in step with changed: masks[i] belongs to changed[i].
  std::vector<uint16_t> masks;
  DisplayList* list = exobj_list();
  if (dmlist_lock(list)) {
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      EngineObjectTail* tail = exobj_live_tail(o);
      if (!tail || tail->layer != EXOBJ_TOP_LAYER) continue;
      // A pass_mask of 0 sends each object back to the mask in its own tail.
      const uint16_t mask = pass_mask ? pass_mask : tail->pass_mask;
      // An object that already shares a bit with the wanted mask stays as it is, and its layer
      // order is not touched either.
      if (exobj_pass_of(o) & mask) continue;
      changed.push_back({tail->icon, tail->role, tail->sequence});
      masks.push_back(mask);
    }
    dmlist_unlock(list);
  }
  // All masks are set before any layer, because exobj_set_layer orders objects only among
  // neighbours, and the pass bits decide who is one.
  for (size_t i = 0; i < changed.size(); ++i) exobj_set_pass_mask(changed[i].icon, changed[i].role, masks[i]);
  for (const ExObjectIdentity& who : changed) exobj_set_layer(who.icon, who.role, EXOBJ_TOP_LAYER, 2);
}

void exobj_set_motion_flag(DisplayObject* object, int32_t value) {
  EngineObjectTail* tail = exobj_tail(object);
  if (!tail) return;
  tail->timing_flag = value;
  // The motion task ends itself when nothing moves or ticks, so a new request for ticks has to
  // start it. Clearing the flag needs no call, since the task finds out on its next walk.
  if (value) exanim_start_task();
}

// --- Kinds and the stored form.

DisplayObjectProc exobj_kind_procedure(uint32_t index) {
  // An index beyond the table gives the plain procedure.
  return index < EXOBJ_KIND_COUNT ? g_exobj_kinds[index] : dispobj_plain_proc;
}

DisplayObjectProc exobj_set_kind_procedure(uint32_t index, DisplayObjectProc proc) {
  if (index >= EXOBJ_KIND_COUNT || !proc) return nullptr;
  DisplayObjectProc old = g_exobj_kinds[index];
  g_exobj_kinds[index] = proc;
  return old;
}

uint32_t exobj_kind_index(DisplayObjectProc proc) {
  for (uint32_t i = 0; i < EXOBJ_KIND_COUNT; ++i) {
    if (g_exobj_kinds[i] == proc) return i;
  }
  // A procedure that is not in the table is stored as the plain kind and comes back as such.
  return EXOBJ_KIND_PLAIN;
}

void exobj_to_stored(DisplayObject* object) {
  EngineObjectTail* tail = exobj_tail(object);
  if (!tail) return;
  // Procedure ids hold only for this run, so the tail gets the table index instead.
  tail->kind_proc = exobj_kind_index(dispobj_proc_of(tail->kind_proc));
  // Zero marks the stored form that exobj_from_stored asks for. It also takes the wrapper away, so
  // exobj_tail no longer knows the object; the tail has to be changed before this.
  object->proc = 0;
}

void exobj_from_stored(DisplayObject* object) {
  // A stored procedure id means nothing in this run; only an object in the
  // stored form with a tail naming a kind of the table gets procedures back.
  const bool stored = object->proc == 0 && object->size >= static_cast<int32_t>(sizeof(DisplayObject)) + EXOBJ_TAIL_SIZE;
  // exobj_tail cannot be used yet, because the wrapper procedure is set only at the end; the place
  // of the tail is worked out here after the size test.
  auto* tail =
      stored ? reinterpret_cast<EngineObjectTail*>(dispobj_bytes(object) + object->size - EXOBJ_TAIL_SIZE) : nullptr;
  if (!tail || tail->kind_proc >= EXOBJ_KIND_COUNT) {
    dispobj_set_proc(object, dispobj_plain_proc);
    // An unusable object stays a member but is marked erased and hidden, so the live tests pass
    // over it.
    object->flags = static_cast<uint16_t>((object->flags | DISPOBJ_ERASED) & ~DISPOBJ_SHOWN);
    return;
  }
  tail->kind_proc = dispobj_proc_id(exobj_kind_procedure(tail->kind_proc));
  dispobj_set_proc(object, exobj_wrapper_proc);
}

// Shared answers for the kinds' own procedures. DM_HIT succeeds only on a handle of a selected
// object and reports -1 as the hit code; DM_HANDLE_HIT succeeds with code 0. In the other cases
// the answer is 0 and hit_code is untouched.
int32_t exobj_object_hit(DisplayObject* object, uint32_t message, DisplayMessageBlock* block, int16_t* hit_code) {
  switch (message) {
    case DM_HIT:
      if (!(object->flags & DISPOBJ_SELECTED) || !dispobj_plain_proc(object, DM_HANDLE_HIT, block)) return 0;
      if (block) block->object_id = object->id;
      if (hit_code) *hit_code = -1;
      return 1;
    case DM_HANDLE_HIT:
      if (hit_code) *hit_code = 0;
      return 1;
    case DM_SET_BOUNDS:
      if (block) {
        // The object keeps its size: the requested bounds only move it.
        Point centre{};
        rect_get_center(block->rect, &centre);
        Rect bounds = object->bounds;
        // Asked for 0, 0 to 100, 60, an object 20 wide and 10 high gets 40, 25 to 60, 35 around
        // the centre (50, 30). The answer 0 with the changed block leaves the setting itself to
        // the caller.
        rect_center_on_point(centre, &bounds);
        block->rect = bounds;
      }
      return 0;
    default:
      return 0;
  }
}

int32_t exobj_wrapper_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  EngineObjectTail* tail = exobj_tail(object);
  if (!tail) return dispobj_plain_proc(object, message, block);
  const DisplayObjectProc kind = dispobj_proc_of(tail->kind_proc);
  // Objects of the plain kind are answered here and take no part in the focus, layer and motion
  // work below.
  if (kind == dispobj_plain_proc) return dispobj_plain_proc(object, message, block);
  if (message == DM_ERASE) {
    NodeId focus_icon = 0;
    int16_t focus_role = 0;
    exwind_get_focus(&focus_icon, &focus_role);
    // The focus is given up before the kind handles the erase, so it does not stay on an object
    // that is going.
    if (focus_icon && focus_icon == tail->icon && focus_role == tail->role) exwind_set_focus(0, 0);
  }
  // The kind goes first: on DM_DESTROY it still finds the motion data, which is released only
  // afterwards.
  const int32_t answer = kind(object, message, block);
  tail = exobj_tail(object);  // the kind may have changed the procedure
  if (!tail) return answer;
  switch (message) {
    case DM_DESTROY:
      exanim_release_motion(object);
      break;
    case DM_ERASE:
      exobj_note_layering();
      break;
    case DM_FREEZE:
      // The last argument is 0 when the block carries a non-zero value, and 1 when the value is
      // zero or there is no block.
      if (tail->motion_state == 0) exanim_pause_stopwatch(object, block && block->value ? 0 : 1);
      break;
    case DM_SAVE:
    case DM_LOAD:
      // Motion data is transferred after the kind's own, and under the same test for saving and
      // loading, so both directions agree on whether it follows.
      if (tail->motion_state != EXOBJ_NEVER_MOVED) exanim_transfer_motion(object, message, block);
      break;
    default:
      break;
  }
  return answer;
}

// --- Owners.

void exobj_set_identity(NodeId icon, int16_t role, NodeId new_icon, int16_t new_role) {
  if (DisplayObject* object = exobj_find_object(icon, role)) {
    EngineObjectTail* tail = exobj_tail(object);
    // Layer, sequence and motion stay with the object. The new pair should not belong to another
    // live object, since exobj_find_object stops at its first match.
    tail->icon = new_icon;
    tail->role = new_role;
    dmlist_unlock(exobj_list());
  }
}

void exobj_erase_library_links(NodeId library_icon, MemHandle* list) {
  std::vector<ExobjLinkEntry> entries;
  std::vector<int32_t> ids;
  DisplayList* display = exobj_list();
  if (dmlist_lock(display)) {
    for (uint8_t* m = dmlist_first(display); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      EngineObjectTail* tail = exobj_live_tail(o);
      if (!tail || tail->role != EXOBJ_ROLE_DISPLAY || clib_get_library_icon(tail->icon) != library_icon) continue;
      // Taken while the stacking is still whole; after the erase below, the neighbour above could
      // no longer be found.
      entries.push_back(exobj_link_entry(m));
      ids.push_back(+o->id);
    }
    dmlist_unlock(display);
  }
  exobj_erase_ids(ids);
  if (!list) return;
  // With nothing linked the caller gets 0, which exobj_redisplay takes as nothing to do. A null
  // list asks for the erase alone.
  if (entries.empty()) {
    *list = 0;
    return;
  }
  const size_t bytes = entries.size() * sizeof(ExobjLinkEntry);
  *list = pmem_alloc(bytes, PMEM_MOVABLE);
  // The handle passes to the caller, who gives it to exobj_redisplay to be freed there.
  if (*list) {
    std::memcpy(pmem_lock(*list), entries.data(), bytes);
    pmem_unlock(*list);
  }
}

void exobj_redisplay(MemHandle list) {
  if (!list) return;
  // A block of 36 bytes holds three 12-byte entries.
  const size_t count = pmem_size(list) / sizeof(ExobjLinkEntry);
  std::vector<ExobjLinkEntry> entries(count);
  if (count) std::memcpy(entries.data(), pmem_lock(list), count * sizeof(ExobjLinkEntry));
  pmem_unlock(list);
  pmem_free(list);
  for (const ExobjLinkEntry& entry : entries) {
    const NodeId icon = entry.icon;
    // The icon may have been deleted since the list was made.
    if (!node_is_valid(icon)) continue;
    if (node_get_type(icon) == NODE_MOVIE) {
      exmovie_show_movie(icon);
      // A movie is shown by its own module and is not restacked here.
      continue;
    }
    Point at{};
    const bool placed = exdisp_get_stored_position(icon, &at);
    exdisp_show_at(icon, 0, placed ? &at : nullptr);
    if (!entry.upper_icon) continue;
    DisplayObject* upper = exobj_find_object(entry.upper_icon, entry.upper_role);
    if (!upper) continue;
    // Only the id is carried over to the next lookup; the pointer must not be used once the list
    // is unlocked.
    const int32_t upper_id = upper->id;
    dmlist_unlock(exobj_list());
    if (DisplayObject* object = exobj_find_object(icon, entry.role)) {
      const int32_t id = object->id;
      dmlist_unlock(exobj_list());
      // Puts the new object directly below the one that was above it; when that one is gone, the
      // object stays where exdisp_show_at put it.
      dispobj_restack(exobj_list(), id, upper_id);
    }
  }
}

void exobj_refresh_icon(NodeId icon, int32_t role, NodeId, int32_t) {
  if (role != EXOBJ_ROLE_DISPLAY) return;
  const int32_t type = node_get_type(icon);
  if (type != NODE_DISPLAY && type != NODE_INTERACTION && type != NODE_MOVIE) return;
  // The object is made again from the library icon's content, in its place
  // in the stacking order.
  DisplayObject* object = exobj_find_object(icon, EXOBJ_ROLE_DISPLAY);
  if (!object) return;
  const int32_t id = object->id;
  // Taken under the lock and before the erase, while the object above can still be read off the
  // list.
  const ExobjLinkEntry entry = exobj_link_entry(dispobj_bytes(object));
  dmlist_unlock(exobj_list());
  exobj_erase_ids({id});
  // exobj_redisplay frees the list it is given, so the single entry needs a block of its own.
  MemHandle list = pmem_alloc(sizeof entry, PMEM_MOVABLE);
  if (!list) return;
  std::memcpy(pmem_lock(list), &entry, sizeof entry);
  pmem_unlock(list);
  exobj_redisplay(list);
}

// --- Snapshots.

void exobj_snapshot(int32_t* buffer) {
  DisplayList* list = exobj_list();
  // The buffer must hold three int32_t for each live engine object: with exobj_count at 4 that is
  // 12 values or 48 bytes. The triples run from the top object down, and the list must not change
  // between the count and this call.
  if (!buffer || !dmlist_lock(list)) return;
  for (uint8_t* m = dmlist_last(list); m; m = dmlist_prev(m)) {
    EngineObjectTail* tail = exobj_live_tail(dispobj_of(m));
    if (!tail) continue;
    *buffer++ = tail->erasable;
    *buffer++ = tail->layer;
    *buffer++ = tail->timing_flag;
  }
  dmlist_unlock(list);
}

int32_t exobj_count() {
  return static_cast<int32_t>(exobj_collect([](DisplayObject*, EngineObjectTail*) { return true; }).size());
}

int32_t exobj_tail_size() { return EXOBJ_TAIL_SIZE; }

void exobj_erase_linked_objects(NodeId library_icon, MemHandle* list) { exobj_erase_library_links(library_icon, list); }

void exobj_restore_linked_objects(MemHandle list) { exobj_redisplay(list); }

namespace {
// Only kept for exobj_layer_mode; exobj_find_layer_front takes its mode as an argument and does
// not read this.
int32_t g_exobj_layer_mode = 0;
}  // namespace

void exobj_set_layer_mode(int32_t mode) { g_exobj_layer_mode = mode; }

int32_t exobj_layer_mode() { return g_exobj_layer_mode; }

int32_t exobj_find_layer_front(int32_t layer, int32_t mode) {
  DisplayList* list = exobj_list();
  // Unless the bit of value 4 is set in mode, nothing is searched and the answer is 0.
  if (!(mode & 4) || !dmlist_lock(list)) return 0;
  int32_t id = 0;
  // Goes from the bottom up to the first object at or above the layer: with layers 1, 3 and 5,
  // asking for 2 gives the id of the object at 3. Pass masks are not looked at, unlike in the
  // neighbour scans. The answer is 0 when no object reaches the layer.
  for (uint8_t* m = dmlist_first(list); m && !id; m = dmlist_next(m)) {
    DisplayObject* o = dispobj_of(m);
    const EngineObjectTail* tail = exobj_live_tail(o);
    if (tail && tail->layer >= layer) id = o->id;
  }
  dmlist_unlock(list);
  return id;
}
