/*
 * Describes the host's classes to the plug-in library from one constant table. A caller first asks
 * for a class's form, which gives the instance size with its init and dispose functions, and later
 * asks for interfaces on the instance it made. Each such request searches the class's row and
 * wraps the matching operation table in a new counted object tied to the instance. Creation and
 * final release of those objects move one shared count, which decides whether the library may be
 * unloaded.
 */
#include "media/zoxhost.h"

#include <cstring>

#include "media/zoxalloc.h"
#include "media/zoxserv.h"
#include "media/zoxutil.h"

namespace {

struct ZoxhostIface {
  const ZoxGuid* iid;
  const void* table;
};

// A null init or dispose is handed to the caller as it stands. Only the first face_count entries
// of faces are valid.
struct ZoxhostClass {
  const ZoxGuid* id;
  uint32_t size;
  ZoxInitFn init;
  ZoxDisposeFn dispose;
  ZoxhostIface faces[4];
  uint32_t face_count;
};

// Four classes and their 4 + 2 + 2 + 2 interfaces make the 14 of kZoxhostClassInfoRecords. A new
// row or interface must raise that constant too, because it sizes the block that
// zoxhost_get_class_info fills.
const ZoxhostClass kZoxhostClasses[] = {
    {&kZoxClsidHostApp,
     sizeof(ZoxHostAppData),
     zoxserv_init_host_app,
     zoxserv_dispose_host_app,
     {{&kZoxIidHandleServices, &kZoxservHandleOps},
      {&kZoxIidUtilities, &kZoxutilOps},
      {&kZoxIidPlayerServices, &kZoxservPlayerOps},
      {&kZoxIidInfoServices, &kZoxservInfoOps}},
     4},
    {&kZoxClsidDrawContext,
     sizeof(ZoxDrawContextData),
     nullptr,
     zoxserv_dispose_draw_context,
     {{&kZoxIidDrawContext, &kZoxservDrawContextOps}, {&kZoxIidDrawHelper, &kZoxservDrawHelperOps}},
     2},
    {&kZoxClsidMemoryStream,
     sizeof(ZoxMemoryStreamData),
     nullptr,
     zoxserv_dispose_stream,
     {{&kZoxIidStream, &kZoxservStreamOps}, {&kZoxIidStreamOpener, &kZoxservStreamOpenerOps}},
     2},
    {&kZoxClsidUpdate,
     sizeof(ZoxUpdateData),
     nullptr,
     nullptr,
     {{&kZoxIidChangeCallback, &kZoxservChangeOps}, {&kZoxIidOwnerCallback, &kZoxservOwnerOps}},
     2},
};

uint32_t g_zoxhost_live = 0;

const ZoxhostClass* zoxhost_find_class(const ZoxGuid* class_id) {
  if (!class_id) return nullptr;
  for (const ZoxhostClass& c : kZoxhostClasses) {
    if (zoxlib_guid_equal(c.id, class_id)) return &c;
  }
  return nullptr;
}

ZoxHostObject* zoxhost_face(void* face) { return static_cast<ZoxHostObject*>(face); }
// The cast relies on an instance's header starting with the same operation table pointer as a
// ZoxObject.
ZoxObject* zoxhost_owner_object(ZoxHostObject* face) { return reinterpret_cast<ZoxObject*>(face->owner); }

}  // namespace

ZoxResult zoxhost_get_class_object(const ZoxGuid*, const ZoxGuid*, void** out) {
  if (out) *out = nullptr;
  return ZOX_E_NO_CLASS;
}

ZoxResult zoxhost_get_class_form(const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init, ZoxDisposeFn* dispose) {
  const ZoxhostClass* c = zoxhost_find_class(class_id);
  // A null output pointer gets the same answer as an unknown class, and nothing is written.
  if (!c || !size || !init || !dispose) return ZOX_E_NO_CLASS;
  *size = c->size;
  *init = c->init;
  *dispose = c->dispose;
  return 0;
}

ZoxResult zoxhost_get_interface(void* instance, const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  const ZoxhostClass* c = zoxhost_find_class(class_id);
  if (!c || !instance || !iid) return ZOX_E_NO_INTERFACE;
  for (uint32_t i = 0; i < c->face_count; ++i) {
    if (zoxlib_guid_equal(c->faces[i].iid, iid)) {
      return zoxhost_new_interface_object(static_cast<ZoxUnknown*>(instance), c->faces[i].table, out);
    }
  }
  return ZOX_E_NO_INTERFACE;
}

ZoxResult zoxhost_can_unload_now() { return g_zoxhost_live ? ZOX_E_CANNOT_UNLOAD : 0; }

ZoxResult zoxhost_get_class_info(ZoxAllocator* allocator, ZoxClassInfo** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (!allocator) return ZOX_E_MEMORY;
  uint32_t bytes = (kZoxhostClassInfoRecords + 1) * sizeof(ZoxClassInfo);
  auto* records = static_cast<ZoxClassInfo*>(allocator->ops->Alloc(allocator, bytes));
  if (!records) return ZOX_E_MEMORY;
  // Clearing the whole block leaves the extra last record with a zero class, which ends the array
  // for readers.
  std::memset(records, 0, bytes);
  uint32_t n = 0;
  for (const ZoxhostClass& c : kZoxhostClasses) {
    // Each class puts its class factory record before its interfaces, so the host application
    // fills records 0 to 4.
    records[n++] = {*c.id, 1, kZoxIidClassFactory, 1};
    for (uint32_t i = 0; i < c.face_count; ++i) records[n++] = {*c.id, 1, *c.faces[i].iid, 1};
  }
  *out = records;
  return 0;
}

ZoxResult zoxhost_new_interface_object(ZoxUnknown* instance, const void* table, void** out) {
  *out = nullptr;
  auto* face = static_cast<ZoxHostObject*>(zoxlib_object_alloc(instance->allocator, sizeof(ZoxHostObject)));
  if (!face) return ZOX_E_MEMORY;
  face->ops = table;
  face->owner = instance;
  face->refs = 1;
  // An owner with count 1 goes to 3 here. Another reference to the face makes it 4, and releasing
  // both brings it to 3, then 2, then 1 when the link goes.
  ZoxObject* owner = reinterpret_cast<ZoxObject*>(instance);
  owner->ops->AddRef(owner);  // the link
  owner->ops->AddRef(owner);  // the count
  ++g_zoxhost_live;
  *out = face;
  return 0;
}

uint32_t zoxhost_live_objects() { return g_zoxhost_live; }

ZoxResult zoxhost_face_query(void* face, const ZoxGuid* iid, void** out) {
  ZoxObject* owner = zoxhost_owner_object(zoxhost_face(face));
  return owner->ops->QueryInterface(owner, iid, out);
}

uint32_t zoxhost_face_add_ref(void* face) {
  ZoxHostObject* f = zoxhost_face(face);
  ZoxObject* owner = zoxhost_owner_object(f);
  owner->ops->AddRef(owner);
  return ++f->refs;
}

uint32_t zoxhost_face_release(void* face) {
  ZoxHostObject* f = zoxhost_face(face);
  ZoxObject* owner = zoxhost_owner_object(f);
  uint32_t left = --f->refs;
  // This cannot be the owner's last reference, as the link is still held; the allocator can
  // therefore be read from the owner below. The link goes last because dropping it may destroy the
  // instance.
  owner->ops->Release(owner);
  if (left) return left;
  ZoxAllocator* allocator = f->owner->allocator;
  f->ops = zoxlib_dead_interface();
  zoxlib_object_free(allocator, f);
  --g_zoxhost_live;
  owner->ops->Release(owner);  // the link
  return 0;
}
