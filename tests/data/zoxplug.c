/* A plug-in of the tests, built several times with other settings:
     ZP_MODE   1 class form, 2 class object, 3 extended class object,
               4 class form with a register operation, 5 the same with a
               load-options registration
     ZP_CLASS  first word of the class identifier
     ZP_VERSION the class version
     ZP_BUILD  what the test interface's Value answers besides the version
     ZP_ALWAYS the register operation asks to be called in every run
     ZP_ANY    the class information adds a registration for every class
     ZP_NO_INTERFACE_EXPORT  the file lacks DllGetInterface
   The register operation fails while ZP_FAIL_REGISTER is set in the
   environment. Counters are exported for the tests to read. */
#include <stdlib.h>
#include <string.h>

#include "media/zoxabi.h"

/* Offers one class to the host in ways chosen when it is built, and counts what the host does with
   it. Depending on ZP_MODE, instances come either from DllGetClassForm, where the host provides
   the memory and interfaces are separate ZpFace objects, or from the static class factory, which
   allocates ZpMade objects that carry their own interface. Both ways answer the same test value,
   so a test can tell which build it reached. The exported counters are shared by all objects of
   the loaded library. */
#define ZP_EXPORT __attribute__((visibility("default")))

#ifndef ZP_ALWAYS
#define ZP_ALWAYS 0
#endif
#ifndef ZP_ANY
#define ZP_ANY 0
#endif

ZP_EXPORT int zp_inits, zp_disposes, zp_registers, zp_creates, zp_ex_creates, zp_ex_callback_seen;

static const ZoxGuid zp_class = ZOX_GUID(ZP_CLASS, 0x5E57, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8);
/* The test interface: slot 3 answers (version << 16) | build. */
static const ZoxGuid zp_test_iid = ZOX_GUID(0x7E570001, 0x5E57, 0x0002, 1, 2, 3, 4, 5, 6, 7, 8);
static const ZoxGuid zp_any_iid = ZOX_GUID(0x7E570002, 0x5E57, 0x0002, 1, 2, 3, 4, 5, 6, 7, 8);
static const ZoxGuid zp_unknown = ZOX_IID_IUNKNOWN;
static const ZoxGuid zp_factory_iid = ZOX_IID_ICLASSFACTORY;
static const ZoxGuid zp_factory_ex_iid = ZOX_IID_CLASSFACTORYEX;
static const ZoxGuid zp_register_iid = ZOX_IID_REGISTER;
static const ZoxGuid zp_load_options_iid = ZOX_IID_LOADOPTIONS;
static const ZoxGuid zp_any_class = ZOX_CLSID_ANYCLASS;

static int zp_same(const ZoxGuid* a, const ZoxGuid* b) { return a && memcmp(a, b, sizeof *a) == 0; }

/* Interface objects that belong to an instance. */
typedef struct ZpFace ZpFace;
/* Registration and the test value share this one table type. Value faces simply ignore the two
   extra arguments. */
typedef struct ZpFaceOps {
  ZOX_UNKNOWN_SLOTS(ZpFace);
  ZoxResult (*Slot3)(ZpFace* self, ZoxCache* cache, ZoxDictionary* modlet);
} ZpFaceOps;
/* Made by zp_new_face and freed by its last release; value matters to the test interface and is 0
   for registration. */
struct ZpFace {
  const ZpFaceOps* ops;
  ZoxObject* owner;
  uint32_t refs;
  int32_t value;
};

static ZoxResult zp_face_query(ZpFace* self, const ZoxGuid* iid, void** out) {
  return self->owner->ops->QueryInterface(self->owner, iid, out);
}
static uint32_t zp_face_add_ref(ZpFace* self) { return ++self->refs; }
/* Drops the owner reference that zp_new_face took, once, when the face's own count reaches 0. */
static uint32_t zp_face_release(ZpFace* self) {
  if (--self->refs) return self->refs;
  self->owner->ops->Release(self->owner);
  free(self);
  return 0;
}
/* The number itself is returned in place of a status, so a non-zero result is not a failure here. */
static ZoxResult zp_face_value(ZpFace* self, ZoxCache* cache, ZoxDictionary* modlet) {
  (void)cache;
  (void)modlet;
  return self->value;
}

/* Counts the call before doing any work, so runs that fail are counted too. */
static ZoxResult zp_register(ZpFace* self, ZoxCache* cache, ZoxDictionary* modlet) {
  ZoxDictionary* registration = NULL;
  ZoxResult r;
  int32_t answer = 42;
  (void)self;
  ++zp_registers;
  r = cache->ops->AddRegistration(cache, modlet, &zp_class, &zp_test_iid, &registration);
  if (r) return r;
  registration->ops->Put(registration, ZOX_TYPE_INT, &answer, 4, "Answer");
  /* Mode 5 adds a second registration of the same class under another interface; the pointer then
     refers to that new entry, so the Put below goes there. */
  if (ZP_MODE == 5) {
    int32_t options = 1;
    r = cache->ops->AddRegistration(cache, modlet, &zp_class, &zp_load_options_iid, &registration);
    if (r) return r;
    registration->ops->Put(registration, ZOX_TYPE_INT, &options, 4, "ModletLoadControlOptions");
  }
  if (ZP_ALWAYS) cache->ops->SetAlwaysCallRegister(cache, modlet);
  /* Checked last, so the failure is reported after the registrations were already handed to the
     cache. The variable is read on each call, and its being set is enough, whatever its value. */
  if (getenv("ZP_FAIL_REGISTER")) return ZOX_E_ARG;
  return 0;
}

static const ZpFaceOps zp_value_ops = {zp_face_query, zp_face_add_ref, zp_face_release, zp_face_value};
static const ZpFaceOps zp_register_ops = {zp_face_query, zp_face_add_ref, zp_face_release, zp_register};

/* The new face starts with one reference, which goes to the caller, and holds one on the owner so
   that the instance outlives it. */
static ZoxResult zp_new_face(ZoxObject* owner, const ZpFaceOps* ops, int32_t value, void** out) {
  ZpFace* face = (ZpFace*)calloc(1, sizeof *face);
  if (!face) return ZOX_E_MEMORY;
  face->ops = ops;
  face->owner = owner;
  face->refs = 1;
  face->value = value;
  owner->ops->AddRef(owner);
  *out = face;
  return 0;
}

/* Without the export the function is there under another name. */
#ifdef ZP_NO_INTERFACE_EXPORT
#define ZP_GET_INTERFACE zp_get_interface
#else
#define ZP_GET_INTERFACE DllGetInterface
#endif
ZP_EXPORT ZoxResult ZP_GET_INTERFACE(void* instance, const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  ZoxObject* owner = (ZoxObject*)instance;
  *out = NULL;
  if (zp_same(iid, &zp_test_iid) && zp_same(class_id, &zp_class)) {
    /* Version 2 and build 7 give 0x20007. A build number has to stay below 0x10000 or it would run
       into the version bits. */
    return zp_new_face(owner, &zp_value_ops, (ZP_VERSION << 16) | ZP_BUILD, out);
  }
  /* Answers under the wildcard class identifier instead of the plug-in's own, with a fixed value
     that differs in kind from the version and build pair. */
  if (ZP_ANY && zp_same(iid, &zp_any_iid) && zp_same(class_id, &zp_any_class)) {
    return zp_new_face(owner, &zp_value_ops, 0xA11, out);
  }
  if ((ZP_MODE == 4 || ZP_MODE == 5) && zp_same(iid, &zp_register_iid)) {
    return zp_new_face(owner, &zp_register_ops, 0, out);
  }
  return ZOX_E_NO_INTERFACE;
}

/* Instances made through the class form. */
typedef struct ZpInstance {
  /* Must stay first: zp_init and zp_dispose receive a pointer to the header and cast it to the
     whole instance. */
  ZoxUnknown header;
  uint32_t magic;
} ZpInstance;

static ZoxResult zp_init(ZoxUnknown* object) {
  ((ZpInstance*)object)->magic = 0x5A5A;
  ++zp_inits;
  return 0;
}
/* Counts an instance only if its mark from zp_init is still there, so zp_disposes equals zp_inits
   when each one was set up and disposed of once. The memory is not freed here. */
static void zp_dispose(ZoxUnknown* object) {
  if (((ZpInstance*)object)->magic == 0x5A5A) ++zp_disposes;
}

/* Serves modes 1, 4 and 5; DllGetClassObject takes 2 and 3, so a build offers its class in one way
   and refuses the other. The size covers the mark behind the header. */
ZP_EXPORT ZoxResult DllGetClassForm(const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init, ZoxDisposeFn* dispose) {
  if (ZP_MODE == 2 || ZP_MODE == 3 || !zp_same(class_id, &zp_class)) return ZOX_E_NO_CLASS;
  *size = sizeof(ZpInstance);
  *init = zp_init;
  *dispose = zp_dispose;
  return 0;
}

/* Objects made by the class object: their own table answers the test
   interface. */
typedef struct ZpMade ZpMade;
/* Value sits in slot 3, the same place as in ZpFaceOps, so a caller of the test interface reaches
   it in either kind of object. */
typedef struct ZpMadeOps {
  ZOX_UNKNOWN_SLOTS(ZpMade);
  ZoxResult (*Value)(ZpMade* self);
} ZpMadeOps;
struct ZpMade {
  const ZpMadeOps* ops;
  uint32_t refs;
};
/* One object answers both identifiers, so success adds a reference to the object itself; a refusal
   sets *out to NULL. */
static ZoxResult zp_made_query(ZpMade* self, const ZoxGuid* iid, void** out) {
  if (zp_same(iid, &zp_unknown) || zp_same(iid, &zp_test_iid)) {
    ++self->refs;
    *out = self;
    return 0;
  }
  *out = NULL;
  return ZOX_E_NO_INTERFACE;
}
static uint32_t zp_made_add_ref(ZpMade* self) { return ++self->refs; }
static uint32_t zp_made_release(ZpMade* self) {
  if (--self->refs) return self->refs;
  free(self);
  return 0;
}
static ZoxResult zp_made_value(ZpMade* self) {
  (void)self;
  return (ZP_VERSION << 16) | ZP_BUILD;
}
static const ZpMadeOps zp_made_ops = {zp_made_query, zp_made_add_ref, zp_made_release, zp_made_value};

/* The extended interface is admitted in mode 3 alone. No reference is counted, because the factory
   is a static object. */
static ZoxResult zp_factory_query(ZoxClassFactory* self, const ZoxGuid* iid, void** out) {
  if (zp_same(iid, &zp_unknown) || zp_same(iid, &zp_factory_iid) ||
      (ZP_MODE == 3 && zp_same(iid, &zp_factory_ex_iid))) {
    *out = self;
    return 0;
  }
  *out = NULL;
  return ZOX_E_NO_INTERFACE;
}
/* Fills both the add-reference and the release slot. The answer never falls to 0, and nothing is
   ever freed. */
static uint32_t zp_factory_add_ref(ZoxClassFactory* self) {
  (void)self;
  return 1;
}
/* The object starts with 1 reference, a successful query makes it 2, and the release brings it
   back to 1 for the caller. If the interface is refused, that release takes it to 0 and frees it.
   zp_creates counts both cases. */
static ZoxResult zp_factory_create(ZoxClassFactory* self, ZoxObject* outer, const ZoxGuid* iid, void** out) {
  ZpMade* made = (ZpMade*)calloc(1, sizeof *made);
  ZoxResult r;
  (void)self;
  (void)outer;
  if (!made) return ZOX_E_MEMORY;
  made->ops = &zp_made_ops;
  made->refs = 1;
  ++zp_creates;
  r = zp_made_query(made, iid, out);
  zp_made_release(made);
  return r;
}
static ZoxResult zp_factory_lock(ZoxClassFactory* self, int32_t lock) {
  (void)self;
  (void)lock;
  return 0;
}
/* Goes through the plain creation, so one call raises zp_ex_creates and, if memory is found,
   zp_creates as well. zp_ex_callback_seen tells about the latest call and is not a sum. */
static ZoxResult zp_factory_create_ex(ZoxClassFactory* self, ZoxObject* outer, const ZoxGuid* iid, void** out,
                                      ZoxCallback* callback) {
  ++zp_ex_creates;
  zp_ex_callback_seen = callback != NULL;
  return zp_factory_create(self, outer, iid, out);
}
/* The extended slot is filled in all modes; what keeps hosts from it outside mode 3 is the answer
   of zp_factory_query. */
static const ZoxClassFactoryOps zp_factory_ops = {zp_factory_query,  zp_factory_add_ref, zp_factory_add_ref,
                                                  zp_factory_create, zp_factory_lock,    zp_factory_create_ex};
static ZoxClassFactory zp_factory = {&zp_factory_ops};

ZP_EXPORT ZoxResult DllGetClassObject(const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  *out = NULL;
  if ((ZP_MODE != 2 && ZP_MODE != 3) || !zp_same(class_id, &zp_class)) return ZOX_E_NO_CLASS;
  return zp_factory_query(&zp_factory, iid, out);
}

ZP_EXPORT ZoxResult DllCanUnloadNow(void) { return 0; }

/* Collects the records in a local array first, because their number depends on the build: 2 in
   mode 1, 3 in mode 4, and 4 in mode 5 with ZP_ANY. */
ZP_EXPORT ZoxResult DllGetClassInfo(ZoxAllocator* allocator, ZoxClassInfo** out) {
  ZoxClassInfo records[5];
  int n = 0;
  /* Clearing matters for the wildcard record below, which sets no class version and so reports 0. */
  memset(records, 0, sizeof records);
  records[n].class_id = zp_class;
  records[n].class_version = ZP_VERSION;
  records[n].interface_id = zp_factory_iid;
  /* The index moves on in the last assignment of each record, so a new field must be set above
     that line. */
  records[n++].interface_version = 1;
  records[n].class_id = zp_class;
  records[n].class_version = ZP_VERSION;
  records[n].interface_id = zp_test_iid;
  records[n++].interface_version = 1;
  if (ZP_MODE == 4 || ZP_MODE == 5) {
    records[n].class_id = zp_class;
    records[n].class_version = ZP_VERSION;
    records[n].interface_id = zp_register_iid;
    records[n++].interface_version = 1;
  }
  if (ZP_ANY) {
    records[n].class_id = zp_any_class;
    records[n].interface_id = zp_any_iid;
    records[n++].interface_version = 1;
  }
  *out = (ZoxClassInfo*)allocator->ops->Alloc(allocator, (uint32_t)((n + 1) * sizeof(ZoxClassInfo)));
  if (!*out) return ZOX_E_MEMORY;
  memcpy(*out, records, (size_t)n * sizeof(ZoxClassInfo));
  return 0;
}
