/*
 * Finds transition plug-ins among the registrations and lists them, runs them, reads their
 * registered values or creates their options objects. The calls that look something up fill a
 * ZoxfxFound and pass it with zoxfx_visit through zox_enum_registrations; the visitor reports to a
 * callback or notes the class id of a match. Running a transition and creating options then make
 * an instance from that class id, which needs an open session. A run also wraps both device
 * contexts and drives the plug-in frame by frame until it is done, fails or the wait ends it.
 */
#include "media/zoxfx.h"

#include <cstring>
#include <strings.h>

#include "engine/fx.h"
#include "media/zox.h"
#include "media/zoxhost.h"
#include "media/zoxsession.h"
#include "platform/pclock.h"

namespace {

// Request and answer of one enumeration. The entry points set the first five fields by position,
// so their order matters; the rest default to no value wanted.
struct ZoxfxFound {
  const char* symbol;  // wanted, or null to list
  ZoxfxAddFn add;
  void* data;
  ZoxGuid class_id;
  bool found;
  // A registration value wanted of the symbol's registration (key null: none).
  const char* key = nullptr;
  uint32_t type = 0;
  void* buffer = nullptr;
  uint32_t size = 0;
  ZoxResult got = ZOX_E_NO_ENTRY;
};

// Passes over registrations of another actor type or without a symbol by answering 0. Answers 1
// only at a match, which compares the symbols without regard to case.
ZoxResult zoxfx_visit(ZoxDictionary*, const char* path, uint32_t, uint32_t, uint32_t, ZoxDictionary*,
                      ZoxDictionary* registration, const ZoxGuid* class_id, const ZoxGuid*, void* user) {
  auto* f = static_cast<ZoxfxFound*>(user);
  int32_t actor = 0;
  char symbol[FX_SYMBOL_SIZE + 1] = "";
  if (!registration || !class_id) return 0;
  if (registration->ops->Get(registration, ZOX_TYPE_INT, &actor, sizeof actor, "actorType") != 0 ||
      actor != ZOX_TRANSITION_ACTOR_TYPE) {
    return 0;
  }
  // A symbol of more than FX_SYMBOL_SIZE characters does not fit with its NUL; Get then fails and
  // the registration is passed over.
  if (registration->ops->Get(registration, ZOX_TYPE_TEXT, symbol, sizeof symbol, "symbolString") != 0) return 0;
  symbol[FX_SYMBOL_SIZE] = 0;
  if (!f->symbol) {
    f->add(symbol, path, f->data);
    return 0;
  }
  if (strcasecmp(symbol, f->symbol) != 0) return 0;
  f->class_id = *class_id;
  f->found = true;
  // The outcome is kept apart from found, so that zoxfx_get_value can tell a missing value from an
  // unknown symbol.
  if (f->key) f->got = registration->ops->Get(registration, f->type, f->buffer, f->size, f->key);
  return 1;
}

// A drawing context of the session over the device context.
ZoxDrawContext* zoxfx_context(ZoxSession* session, GdiId dc) {
  void* out = nullptr;
  if (zoxlib_create_instance(session, &kZoxClsidDrawContext, &kZoxIidDrawContext, &out) != 0 || !out) {
    return nullptr;
  }
  auto* context = static_cast<ZoxDrawContext*>(out);
  ZoxDrawDesc desc{};
  desc.kind = 2;
  desc.dc = dc;
  if (context->ops->SetContext(context, &desc) != 0) {
    context->ops->Release(context);
    return nullptr;
  }
  return context;
}

// Answers 1 only when the plug-in has set done. When Begin fails, End is not called; after a
// successful Begin it is called however the loop ends.
int32_t zoxfx_frames(ZoxTransition* t, ZoxDrawContext* source, ZoxDrawContext* target, const Rect& rect,
                     int32_t steps, int32_t duration) {
  ZoxRect r{rect.top, rect.left, rect.bottom, rect.right};
  if (t->ops->Begin(t, source, target, &r, steps, duration) != 0) return 0;
  uint32_t start = pclock_tick_ms();
  int32_t done = 0;
  // A wait of step 0 looks for Escape and serves the sound without pacing:
  // the plug-in paces itself by the elapsed time.
  while (!done && fx_wait_step(start, 0, 0, 0)) {
    if (t->ops->Frame(t, pclock_tick_ms() - start, &done) != 0) break;
  }
  t->ops->End(t);
  return done ? 1 : 0;
}

}  // namespace

void zoxfx_list_transitions(ZoxfxAddFn add, void* data) {
  if (!add) return;
  ZoxfxFound f{nullptr, add, data, {}, false};
  zox_enum_registrations(zoxfx_visit, &f, kZoxfxAllFolders);
}

int32_t zoxfx_piece_folder(int32_t add) {
  ZoxSession* session = zox_get_session();
  if (!session) return 0;
  if (!add) {
    zox_remove_piece_folder();
    return 0;
  }
  int32_t added = 0;
  zox_add_piece_folder(&added);
  // The duplicates are checked only when the folder was really added, so 1 means added with a
  // duplicate found. 0 covers the other cases, a missing session included.
  return added && zoxlib_check_duplicates(session) == ZOX_E_DUPLICATE ? 1 : 0;
}

int32_t zoxfx_run_transition(const char* symbol, GdiId target, GdiId source, const Rect& rect, int32_t steps,
                             int32_t duration) {
  ZoxSession* session = zox_get_session();
  if (!session || !symbol) return 0;
  ZoxfxFound f{symbol, nullptr, nullptr, {}, false};
  zox_enum_registrations(zoxfx_visit, &f, kZoxfxAllFolders);
  if (!f.found) return 0;
  void* object = nullptr;
  if (zoxlib_create_instance(session, &f.class_id, &kZoxIidTransition, &object) != 0 || !object) return 0;
  auto* transition = static_cast<ZoxTransition*>(object);
  ZoxDrawContext* from = zoxfx_context(session, source);
  ZoxDrawContext* to = zoxfx_context(session, target);
  // Both contexts must exist before the plug-in starts; if just one could be made, it is still
  // released below.
  int32_t done = from && to ? zoxfx_frames(transition, from, to, rect, steps, duration) : 0;
  if (from) from->ops->Release(from);
  if (to) to->ops->Release(to);
  transition->ops->Release(transition);
  return done;
}

int32_t zoxfx_get_value(const char* symbol, const char* key, uint32_t type, void* buffer, uint32_t size) {
  if (!symbol || !key || !buffer || !size) return ZOX_E_ARG;
  ZoxfxFound f{symbol, nullptr, nullptr, {}, false};
  f.key = key;
  f.type = type;
  f.buffer = buffer;
  f.size = size;
  zox_enum_registrations(zoxfx_visit, &f, kZoxfxAllFolders);
  // An unknown symbol gives ZOX_E_NO_CLASS, otherwise the caller gets what Get answered, such as a
  // wrong type or too small a buffer.
  return f.found ? f.got : ZOX_E_NO_CLASS;
}

ZoxTransitionOptions* zoxfx_create_options(const char* symbol) {
  ZoxSession* session = zox_get_session();
  if (!session || !symbol) return nullptr;
  ZoxfxFound f{symbol, nullptr, nullptr, {}, false};
  zox_enum_registrations(zoxfx_visit, &f, kZoxfxAllFolders);
  if (!f.found) return nullptr;
  void* object = nullptr;
  if (zoxlib_create_instance(session, &f.class_id, &kZoxIidTransitionOptions, &object) != 0) return nullptr;
  // The instance is not released here, so its reference passes to the caller.
  return static_cast<ZoxTransitionOptions*>(object);
}
