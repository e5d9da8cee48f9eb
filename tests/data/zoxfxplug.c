/* A transition plug-in of the tests: its register operation registers the
   class as a transition ("actorType" 2, "symbolString" ZF_SYMBOL); each
   frame copies the next of four vertical bands of the effect rectangle from
   the source to the target through Blit, and the fourth frame is the last.
   zf_frames counts the frames drawn. It also exports one dialog template,
   "Ask". Built with ZF_CATEGORY it also registers its category, display
   name, capabilities and defaults, and serves its options: "DEF" by
   default, "SET" once its options dialog (confirmed at once) ran;
   zf_abouts counts its about boxes. */
#include <stdlib.h>
#include <string.h>

#include "media/zoxabi.h"

/* Builds small interface objects on request and lets the host drive a transition through them.
   DllGetInterface picks an operation table by identifier and wraps it in a new ZfFace that holds a
   reference on the instance it was asked for. A transition face keeps its progress between calls,
   so Begin must come before Frame, and End drops the borrowed contexts. Options live in the face
   as well, while the two exported counters are shared by all faces of the loaded library. */
#define ZF_EXPORT __attribute__((visibility("default")))

ZF_EXPORT int zf_frames;
ZF_EXPORT int zf_abouts;

#ifndef ZF_CLASS
#define ZF_CLASS 0x7E5C0001
#endif

/* The first word comes from the build setting, so copies built with different ZF_CLASS values are
   different classes to the host. */
static const ZoxGuid zf_class = ZOX_GUID(ZF_CLASS, 0x5E57, 0x0004, 1, 2, 3, 4, 5, 6, 7, 8);
static const ZoxGuid zf_factory_iid = ZOX_IID_ICLASSFACTORY;
static const ZoxGuid zf_register_iid = ZOX_IID_REGISTER;
static const ZoxGuid zf_transition_iid = ZOX_IID_TRANSITION;
static const ZoxGuid zf_options_iid = ZOX_IID_TRANSITION_OPTIONS;

static const ZoxDialogItem zf_ask_items[] = {{1, "button", 1, "OK", 10, 30, 40, 14}};
/* The array is exported without a count, so the entry of NULLs closes it. */
ZF_EXPORT const ZoxDialogTemplate ZoxDialogTemplates[] = {{"Ask", "Question", 0, 0, 120, 60, 0, zf_ask_items, 1},
                                                          {NULL, NULL, 0, 0, 0, 0, 0, NULL, 0}};

/* A NULL first argument compares as different instead of being read; the second must point to an
   identifier. */
static int zf_same(const ZoxGuid* a, const ZoxGuid* b) { return a && memcmp(a, b, sizeof *a) == 0; }

/* One structure serves all three operation tables, which is why ops is an untyped pointer. It has
   to stay the first field, because callers find the table at the start of the object. */
typedef struct ZfFace {
  const void* ops;
  ZoxObject* owner;
  uint32_t refs;
  ZoxDrawContext* source;
  ZoxDrawContext* target;
  ZoxRect rect;
  int band;
  char options[8];
  uint32_t options_length;
} ZfFace;

/* Passes the question to the owner, so a face does not decide by itself which interfaces the
   instance has. */
static ZoxResult zf_query(ZfFace* self, const ZoxGuid* iid, void** out) {
  return self->owner->ops->QueryInterface(self->owner, iid, out);
}
static uint32_t zf_add_ref(ZfFace* self) { return ++self->refs; }
/* The last release gives back the one owner reference taken in DllGetInterface. The owner is
   released before free because its pointer is read from the face. */
static uint32_t zf_release(ZfFace* self) {
  if (--self->refs) return self->refs;
  self->owner->ops->Release(self->owner);
  free(self);
  return 0;
}

static ZoxResult zf_register(ZfFace* self, ZoxCache* cache, ZoxDictionary* modlet) {
  ZoxDictionary* registration = NULL;
  int32_t actor = ZOX_TRANSITION_ACTOR_TYPE;
  const char* symbol = ZF_SYMBOL;
  ZoxResult r;
  (void)self;
  r = cache->ops->AddRegistration(cache, modlet, &zf_class, &zf_transition_iid, &registration);
  if (r) return r;
  r = registration->ops->Put(registration, ZOX_TYPE_INT, &actor, 4, "actorType");
  if (r) return r;
  /* The length includes the closing zero: a symbol of 3 characters is stored as 4 bytes. */
  r = registration->ops->Put(registration, ZOX_TYPE_TEXT, symbol, (uint32_t)strlen(symbol) + 1, "symbolString");
#ifdef ZF_CATEGORY
  {
    const char* category = ZF_CATEGORY;
    const char* name = ZF_NAME;
    int32_t values[5] = {ZF_CAPS, ZF_ASSETS, ZF_CHUNK, ZF_DURATION, 0};
    const char* keys[4] = {"transitionCaps", "assetCaps", "transitionDefaultChunkSize", "transitionDefaultDuration"};
    int i;
    /* Each Put runs only while r is still 0, so the first failure skips the rest and is the result
       returned. */
    if (!r) r = registration->ops->Put(registration, ZOX_TYPE_TEXT, category, (uint32_t)strlen(category) + 1,
                                       "displayCategoryString");
    if (!r) r = registration->ops->Put(registration, ZOX_TYPE_TEXT, name, (uint32_t)strlen(name) + 1, "displayNameString");
    /* keys[i] names values[i], so both arrays must keep the same order. */
    for (i = 0; i < 4 && !r; ++i) r = registration->ops->Put(registration, ZOX_TYPE_INT, &values[i], 4, keys[i]);
  }
#endif
  return r;
}

/* Replaces the options of this face alone. A missing or empty block selects the default; a block
   of more than 8 bytes is refused and the old options stay. The bytes are kept with their length
   and no closing zero, so a block of exactly 8 fits. */
static ZoxResult zf_load(ZfFace* self, const void* block, uint32_t length) {
  if (!block || !length) block = "DEF", length = 3;
  if (length > sizeof self->options) return ZOX_E_ARG;
  memcpy(self->options, block, length);
  self->options_length = length;
  return 0;
}

/* Copies no more than the caller's buffer holds, then reports the full length. With "DEF" stored
   and *length 2, it copies "DE" and sets *length to 3; with a NULL buffer it just reports the
   size. A new face reports 0 until Load or ShowOptions has run. */
static ZoxResult zf_save(ZfFace* self, void* buffer, uint32_t* length) {
  if (buffer) memcpy(buffer, self->options, *length < self->options_length ? *length : self->options_length);
  *length = self->options_length;
  return 0;
}

static ZoxResult zf_show_options(ZfFace* self, uint32_t owner, int32_t* confirmed) {
  (void)owner;
  memcpy(self->options, "SET", 3);
  self->options_length = 3;
  *confirmed = 1;
  return 0;
}

static ZoxResult zf_show_about(ZfFace* self, uint32_t owner) {
  (void)self;
  (void)owner;
  ++zf_abouts;
  return 0;
}

/* Keeps the two contexts without adding references, so the caller must hold them until End. The
   rectangle is copied and need not outlive the call. Resetting band lets one face run several
   transitions in turn. */
static ZoxResult zf_begin(ZfFace* self, ZoxDrawContext* source, ZoxDrawContext* target, const ZoxRect* rect,
                          int32_t steps, int32_t duration) {
  (void)steps;
  (void)duration;
  self->source = source;
  self->target = target;
  self->rect = *rect;
  self->band = 0;
  return 0;
}

/* The band counter alone decides progress; elapsed time plays no part. When Blit fails, the
   counter, zf_frames and *done are left alone, so the next call tries the same band again. */
static ZoxResult zf_frame(ZfFace* self, uint32_t elapsed, int32_t* done) {
  int32_t width = self->rect.right - self->rect.left;
  ZoxRect band = self->rect;
  ZoxResult r;
  (void)elapsed;
  /* Multiplying before dividing makes neighbouring bands share an edge and the last one end at the
     right side. A width of 10 gives edges at 0, 2, 5, 7 and 10, with no gap or overlap. */
  band.left = self->rect.left + width * self->band / 4;
  band.right = self->rect.left + width * (self->band + 1) / 4;
  r = self->target->ops->Blit(self->target, &band, self->source, &band, 0, NULL, 0);
  if (r) return r;
  ++zf_frames;
  *done = ++self->band == 4;
  return 0;
}

static ZoxResult zf_end(ZfFace* self) {
  self->source = NULL;
  self->target = NULL;
  return 0;
}

/* The three tables start with the same query, add-reference and release slots; their own
   operations follow. The order of the slots is what the host calls by, so it must not change. */
typedef struct ZfRegisterOps {
  ZOX_UNKNOWN_SLOTS(ZfFace);
  ZoxResult (*Register)(ZfFace* self, ZoxCache* cache, ZoxDictionary* modlet);
} ZfRegisterOps;
typedef struct ZfTransitionOps {
  ZOX_UNKNOWN_SLOTS(ZfFace);
  ZoxResult (*Begin)(ZfFace* self, ZoxDrawContext* source, ZoxDrawContext* target, const ZoxRect* rect,
                     int32_t steps, int32_t duration);
  ZoxResult (*Frame)(ZfFace* self, uint32_t elapsed, int32_t* done);
  ZoxResult (*End)(ZfFace* self);
} ZfTransitionOps;
typedef struct ZfOptionsOps {
  ZOX_UNKNOWN_SLOTS(ZfFace);
  ZoxResult (*Load)(ZfFace* self, const void* block, uint32_t length);
  ZoxResult (*Save)(ZfFace* self, void* buffer, uint32_t* length);
  ZoxResult (*ShowOptions)(ZfFace* self, uint32_t owner, int32_t* confirmed);
  ZoxResult (*ShowAbout)(ZfFace* self, uint32_t owner);
} ZfOptionsOps;
static const ZfOptionsOps zf_options_ops = {zf_query,  zf_add_ref,      zf_release,
                                            zf_load,   zf_save,         zf_show_options,
                                            zf_show_about};
static const ZfRegisterOps zf_register_ops = {zf_query, zf_add_ref, zf_release, zf_register};
static const ZfTransitionOps zf_transition_ops = {zf_query, zf_add_ref, zf_release, zf_begin, zf_frame, zf_end};

/* *out is cleared first, so each refusal leaves NULL behind. On success the caller owns one
   reference to a new face, even when the same interface is asked for twice. */
ZF_EXPORT ZoxResult DllGetInterface(void* instance, const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  ZoxObject* owner = (ZoxObject*)instance;
  ZfFace* face;
  const void* ops;
  *out = NULL;
  if (!zf_same(class_id, &zf_class)) return ZOX_E_NO_INTERFACE;
  if (zf_same(iid, &zf_register_iid)) {
    ops = &zf_register_ops;
  } else if (zf_same(iid, &zf_transition_iid)) {
    ops = &zf_transition_ops;
  } else if (zf_same(iid, &zf_options_iid)) {
    ops = &zf_options_ops;
  } else {
    return ZOX_E_NO_INTERFACE;
  }
  /* The zeroed memory gives a new face no contexts, band 0 and empty options. */
  face = (ZfFace*)calloc(1, sizeof *face);
  if (!face) return ZOX_E_MEMORY;
  face->ops = ops;
  face->owner = owner;
  face->refs = 1;
  owner->ops->AddRef(owner);
  *out = face;
  return 0;
}

/* An instance is just the plain header with no set-up or clean-up function, since all state of
   this class sits in its faces. */
ZF_EXPORT ZoxResult DllGetClassForm(const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init, ZoxDisposeFn* dispose) {
  if (!zf_same(class_id, &zf_class)) return ZOX_E_NO_CLASS;
  *size = sizeof(ZoxUnknown);
  *init = NULL;
  *dispose = NULL;
  return 0;
}

/* Refuses every class, which leaves the class form as the way to make instances. */
ZF_EXPORT ZoxResult DllGetClassObject(const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  (void)class_id;
  (void)iid;
  *out = NULL;
  return ZOX_E_NO_CLASS;
}

ZF_EXPORT ZoxResult DllCanUnloadNow(void) { return 0; }

ZF_EXPORT ZoxResult DllGetClassInfo(ZoxAllocator* allocator, ZoxClassInfo** out) {
  const ZoxGuid* faces[] = {&zf_factory_iid, &zf_register_iid, &zf_transition_iid, &zf_options_iid};
  /* The records come from the caller's allocator, and nothing here keeps or frees them. */
  ZoxClassInfo* records = (ZoxClassInfo*)allocator->ops->Alloc(allocator, (uint32_t)(5 * sizeof(ZoxClassInfo)));
  int i;
  if (!records) return ZOX_E_MEMORY;
  for (i = 0; i < 4; ++i) {
    records[i].class_id = zf_class;
    records[i].class_version = 1;
    records[i].interface_id = *faces[i];
    records[i].interface_version = 1;
  }
  *out = records;
  return 0;
}
