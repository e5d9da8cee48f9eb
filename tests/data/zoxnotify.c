/* A plug-in of the host's tests, built several times with other settings:
     ZN_CLASS  first word of the class identifier
     ZN_FAIL   the class answers no object for its notifications
   Its register operation registers the class for the start-up and the
   shutdown notification; each notification traces "notify N" through the
   host's utilities, N the class's number (ZN_CLASS & 0xFF) in hex, 0x100
   more for shutdown, and appends N to the exported log.
   Its test interface (slot 3) calls the host's services through the
   session's callback and answers what they gave. */
#include <stdlib.h>
#include <string.h>

#include "media/zoxabi.h"

#define ZN_EXPORT __attribute__((visibility("default")))
#ifndef ZN_FAIL
#define ZN_FAIL 0
#endif

ZN_EXPORT int zn_log[64];
ZN_EXPORT int zn_log_count;

static const ZoxGuid zn_class = ZOX_GUID(ZN_CLASS, 0x5E57, 0x0003, 1, 2, 3, 4, 5, 6, 7, 8);
static const ZoxGuid zn_test_iid = ZOX_GUID(0x7E570001, 0x5E57, 0x0002, 1, 2, 3, 4, 5, 6, 7, 8);
static const ZoxGuid zn_factory_iid = ZOX_IID_ICLASSFACTORY;
static const ZoxGuid zn_register_iid = ZOX_IID_REGISTER;
static const ZoxGuid zn_startup_iid = ZOX_IID_STARTUPNOTIFY;
static const ZoxGuid zn_shutdown_iid = ZOX_IID_SHUTDOWNNOTIFY;
static const ZoxGuid zn_utilities_iid = ZOX_IID_UTILITIES;

static int zn_same(const ZoxGuid* a, const ZoxGuid* b) { return a && memcmp(a, b, sizeof *a) == 0; }

typedef struct ZnFace ZnFace;
typedef struct ZnFaceOps {
  ZOX_UNKNOWN_SLOTS(ZnFace);
  ZoxResult (*Slot3)(ZnFace* self, ZoxCache* cache, ZoxDictionary* modlet);
} ZnFaceOps;
struct ZnFace {
  const ZnFaceOps* ops;
  ZoxUnknown* owner;
  uint32_t refs;
  int value;
};

static ZoxResult zn_face_query(ZnFace* self, const ZoxGuid* iid, void** out) {
  ZoxObject* owner = (ZoxObject*)self->owner;
  return owner->ops->QueryInterface(owner, iid, out);
}
static uint32_t zn_face_add_ref(ZnFace* self) { return ++self->refs; }
static uint32_t zn_face_release(ZnFace* self) {
  ZoxObject* owner = (ZoxObject*)self->owner;
  if (--self->refs) return self->refs;
  owner->ops->Release(owner);
  free(self);
  return 0;
}

static ZoxResult zn_register(ZnFace* self, ZoxCache* cache, ZoxDictionary* modlet) {
  ZoxDictionary* registration = NULL;
  ZoxResult r;
  (void)self;
  r = cache->ops->AddRegistration(cache, modlet, &zn_class, &zn_startup_iid, &registration);
  if (r) return r;
  return cache->ops->AddRegistration(cache, modlet, &zn_class, &zn_shutdown_iid, &registration);
}

static ZoxResult zn_notify(ZnFace* self, ZoxCache* cache, ZoxDictionary* modlet) {
  ZoxCallback* callback = self->owner->callback;
  ZoxUtilities* utilities = NULL;
  (void)cache;
  (void)modlet;
  if (zn_log_count < 64) zn_log[zn_log_count++] = self->value;
  if (callback && callback->ops->QueryInterface(callback, &zn_utilities_iid, (void**)&utilities) == 0) {
    utilities->ops->Trace1(utilities, "notify %x", self->value);
    utilities->ops->Release(utilities);
  }
  return ZOX_E_ARG; /* the host does not look at it */
}

/* Symbol of "Fade" and of "FADE" through the utilities: answers 1 when
   they are the same non-zero number, else the failure. */
static ZoxResult zn_call_services(ZnFace* self, ZoxCache* cache, ZoxDictionary* modlet) {
  ZoxCallback* callback = self->owner->callback;
  ZoxUtilities* utilities = NULL;
  uint32_t a = 0, b = 0;
  ZoxResult r;
  (void)cache;
  (void)modlet;
  r = callback->ops->QueryInterface(callback, &zn_utilities_iid, (void**)&utilities);
  if (r) return r;
  utilities->ops->Trace(utilities, "from a plug-in");
  r = utilities->ops->SymbolFromText(utilities, "Fade", &a);
  if (r == 0) r = utilities->ops->SymbolFromText(utilities, "FADE", &b);
  utilities->ops->Release(utilities);
  if (r) return r;
  return a && a == b ? 1 : 0;
}

static const ZnFaceOps zn_register_ops = {zn_face_query, zn_face_add_ref, zn_face_release, zn_register};
static const ZnFaceOps zn_notify_ops = {zn_face_query, zn_face_add_ref, zn_face_release, zn_notify};
static const ZnFaceOps zn_services_ops = {zn_face_query, zn_face_add_ref, zn_face_release, zn_call_services};

ZN_EXPORT ZoxResult DllGetInterface(void* instance, const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  ZoxObject* owner = (ZoxObject*)instance;
  const ZnFaceOps* ops = NULL;
  int value = 0;
  ZnFace* face;
  *out = NULL;
  if (!zn_same(class_id, &zn_class)) return ZOX_E_NO_INTERFACE;
  if (zn_same(iid, &zn_register_iid)) {
    ops = &zn_register_ops;
  } else if (zn_same(iid, &zn_test_iid)) {
    ops = &zn_services_ops;
  } else if (!ZN_FAIL && (zn_same(iid, &zn_startup_iid) || zn_same(iid, &zn_shutdown_iid))) {
    ops = &zn_notify_ops;
    value = (ZN_CLASS & 0xFF) + (zn_same(iid, &zn_shutdown_iid) ? 0x100 : 0);
  } else {
    return ZOX_E_NO_INTERFACE;
  }
  face = (ZnFace*)calloc(1, sizeof *face);
  if (!face) return ZOX_E_MEMORY;
  face->ops = ops;
  face->owner = (ZoxUnknown*)instance;
  face->refs = 1;
  face->value = value;
  owner->ops->AddRef(owner);
  *out = face;
  return 0;
}

ZN_EXPORT ZoxResult DllGetClassForm(const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init, ZoxDisposeFn* dispose) {
  if (!zn_same(class_id, &zn_class)) return ZOX_E_NO_CLASS;
  *size = sizeof(ZoxUnknown);
  *init = NULL;
  *dispose = NULL;
  return 0;
}

ZN_EXPORT ZoxResult DllGetClassObject(const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  (void)class_id;
  (void)iid;
  *out = NULL;
  return ZOX_E_NO_CLASS;
}

ZN_EXPORT ZoxResult DllCanUnloadNow(void) { return 0; }

ZN_EXPORT ZoxResult DllGetClassInfo(ZoxAllocator* allocator, ZoxClassInfo** out) {
  const ZoxGuid* faces[] = {&zn_factory_iid, &zn_register_iid, &zn_test_iid, &zn_startup_iid, &zn_shutdown_iid};
  ZoxClassInfo* records;
  int i;
  records = (ZoxClassInfo*)allocator->ops->Alloc(allocator, (uint32_t)(6 * sizeof(ZoxClassInfo)));
  if (!records) return ZOX_E_MEMORY;
  for (i = 0; i < 5; ++i) {
    records[i].class_id = zn_class;
    records[i].class_version = 1;
    records[i].interface_id = *faces[i];
    records[i].interface_version = 1;
  }
  *out = records;
  return 0;
}
