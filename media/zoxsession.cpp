// The plug-in session, its class registry, the creation of plug-in objects,
// folder scans and the shared plug-in folder.
// Invariants: the registry's nodes point at libraries of the session's list
// (the list is only thinned before a rebuild); every object made through a
// class form holds a reference to its library, the session's callback and
// the allocator, so it stays usable after the session closes.
#include "media/zoxsession.h"

#include <cstring>
#include <string>

#include "media/zoxalloc.h"
#include "media/zoxcache.h"
#include "media/zoxdict.h"
#include "media/zoxpool.h"
#include "platform/pfile.h"
#include "platform/pfolders.h"
#include "platform/phostfile.h"
#include "platform/ppath.h"
#include "platform/pprofile.h"

namespace {

// Most folder levels the shared folder's path may have.
constexpr int kZoxsessionMaxLevels = 256;

// The cast relies on base standing first in ZoxCallbackImpl, so that both pointers have the same
// address.
ZoxCallbackImpl* zoxsession_callback(ZoxCallback* self) { return reinterpret_cast<ZoxCallbackImpl*>(self); }

bool zoxsession_is_sep(char c) { return c == '\\' || c == '/'; }

// Objects of plug-in classes made through a class form.

// The class identifier is kept after the instance, so that it outlives the
// registry it was found in.
const ZoxGuid* zoxsession_class_slot(ZoxUnknown* object, uint32_t size) {
  return reinterpret_cast<const ZoxGuid*>(reinterpret_cast<uint8_t*>(object) + size);
}

uint32_t zoxsession_object_size(uint32_t size) {
  if (size < sizeof(ZoxUnknown)) size = sizeof(ZoxUnknown);
  // Rounded up to a multiple of 8 so that the class identifier behind the instance is aligned: 41
  // becomes 48.
  return (size + 7) & ~7u;
}

ZoxLibrary* zoxsession_object_library(ZoxUnknown* o) { return static_cast<ZoxLibrary*>(o->library); }

// While the session has a registry, it decides which library answers for an interface, and that
// may be another library than the one that made the object. Without session or registry the
// object's own library is asked.
ZoxResult zoxsession_object_query(ZoxObject* self, const ZoxGuid* iid, void** out) {
  auto* o = reinterpret_cast<ZoxUnknown*>(self);
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (zoxlib_guid_equal(iid, &kZoxIidUnknown)) {
    ++o->refs;
    *out = self;
    return 0;
  }
  ZoxSession* session = o->callback ? zoxsession_callback(o->callback)->session : nullptr;
  ZoxLibrary* library = nullptr;
  const ZoxGuid* class_id = o->class_id;
  if (session && session->registry) {
    const ZoxRegNode* node = zoxlib_registry_lookup(session, o->class_id, iid);
    if (!node) return ZOX_E_NO_INTERFACE;
    library = const_cast<ZoxLibrary*>(&node->library->base);
    // The lookup may fall back to the entry for any class, so the library is given the identifier
    // it registered, not the object's own.
    class_id = &node->info.class_id;
  } else {
    library = zoxsession_object_library(o);
  }
  ZoxResult r = library->ops->GetInterface(library, self, class_id, iid, out);
  // Clears whatever the library may have written before it failed.
  if (r != 0) *out = nullptr;
  return r;
}

uint32_t zoxsession_object_add_ref(ZoxObject* self) { return ++reinterpret_cast<ZoxUnknown*>(self)->refs; }

// Calls the class's dispose function when the library still answers the
// class form, with the library locked and the object counted.
void zoxsession_dispose(ZoxUnknown* o) {
  ZoxLibrary* library = zoxsession_object_library(o);
  uint32_t size = 0;
  ZoxInitFn init = nullptr;
  ZoxDisposeFn dispose = nullptr;
  // The object does not store its dispose function, so the library is asked for the class form
  // again; without an answer the object is freed with no dispose call.
  if (library->ops->GetClassForm(library, o->class_id, &size, &init, &dispose) != 0 || !dispose) return;
  library->ops->Lock(library);
  // Released objects arrive with a count of 0. Counting one up lets dispose add and release a
  // reference without starting a second disposal.
  ++o->refs;
  dispose(o);
  --o->refs;
  library->ops->Unlock(library);
}

// Library, callback and allocator are read out first, because the object's memory is gone before
// the references on library and callback are given up.
void zoxsession_object_free(ZoxUnknown* o) {
  ZoxLibrary* library = zoxsession_object_library(o);
  ZoxCallback* callback = o->callback;
  ZoxAllocator* allocator = o->allocator;
  // Replaces the live operations before the memory is freed, so the freed object does not keep
  // pointing at them.
  o->ops = static_cast<const ZoxObjectOps*>(zoxlib_dead_interface());
  zoxlib_object_free(allocator, o);
  library->ops->Release(library);
  if (callback) callback->ops->Release(callback);
}

uint32_t zoxsession_object_release(ZoxObject* self) {
  auto* o = reinterpret_cast<ZoxUnknown*>(self);
  if (--o->refs) return o->refs;
  zoxsession_dispose(o);
  zoxsession_object_free(o);
  return 0;
}

const ZoxObjectOps kZoxsessionObjectOps = {zoxsession_object_query, zoxsession_object_add_ref,
                                           zoxsession_object_release};

// The callback.

ZoxResult zoxsession_callback_query(ZoxCallback* self, const ZoxGuid* iid, void** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  ZoxCallbackImpl* c = zoxsession_callback(self);
  if (zoxlib_guid_equal(iid, &kZoxIidUnknown) || zoxlib_guid_equal(iid, &kZoxIidCallback)) {
    ++c->refs;
    *out = self;
    return 0;
  }
  if (!c->host) return ZOX_E_NO_INTERFACE;
  ZoxResult r = c->host->ops->QueryInterface(c->host, iid, out);
  if (r != 0 && zoxlib_guid_equal(iid, &kZoxIidAllocator)) {
    c->allocator->ops->AddRef(c->allocator);
    *out = c->allocator;
    return 0;
  }
  return r;
}

uint32_t zoxsession_callback_add_ref(ZoxCallback* self) { return ++zoxsession_callback(self)->refs; }

void zoxsession_drop_host(ZoxCallbackImpl* c) {
  if (ZoxObject* host = c->host) {
    // Cleared before the release, since the host's disposal may call back into this object and
    // must not find the pointer again.
    c->host = nullptr;
    host->ops->Release(host);
  }
}

uint32_t zoxsession_callback_release(ZoxCallback* self) {
  ZoxCallbackImpl* c = zoxsession_callback(self);
  if (--c->refs) return c->refs;
  // The count goes from 0 back to 1 while the host is released, so references taken and given up
  // meanwhile cannot free the callback a second time. If one is kept, the next decrement leaves
  // the callback alive.
  ++c->refs;  // the host object may hold the callback
  zoxsession_drop_host(c);
  if (--c->refs) return c->refs;
  ZoxAllocator* allocator = c->allocator;
  c->base.ops = static_cast<const ZoxCallbackOps*>(zoxlib_dead_interface());
  zoxlib_object_free(allocator, c);
  return 0;
}

ZoxResult zoxsession_callback_create(ZoxCallback* self, const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  ZoxSession* session = zoxsession_callback(self)->session;
  // Closing the session clears this pointer, so an object that outlives it gets ZOX_E_NOT_READY
  // here instead of reaching a deleted session.
  if (!session) {
    if (out) *out = nullptr;
    return ZOX_E_NOT_READY;
  }
  return zoxlib_create_instance(session, class_id, iid, out);
}

// The cache is returned with a reference added for the caller by zoxlib_get_class_registry.
ZoxObject* zoxsession_callback_registry(ZoxCallback* self) {
  ZoxSession* session = zoxsession_callback(self)->session;
  return session ? reinterpret_cast<ZoxObject*>(zoxlib_get_class_registry(session)) : nullptr;
}

// Passes the result through and makes sure that a failed call leaves a null pointer in out.
ZoxResult zoxsession_callback_check(ZoxCallback*, ZoxResult result, void** out) {
  if (result != 0 && out) *out = nullptr;
  return result;
}

ZoxResult zoxsession_callback_spare(ZoxCallback*) { return 0; }

const ZoxCallbackOps kZoxsessionCallbackOps = {
    zoxsession_callback_query,  zoxsession_callback_add_ref,  zoxsession_callback_release,
    zoxsession_callback_create, zoxsession_callback_registry, zoxsession_callback_check,
    zoxsession_callback_spare};

// The class registry.

uint32_t zoxsession_chain(const ZoxGuid* class_id, const ZoxGuid* iid) {
  // Only the first field of each identifier counts, so pairs that differ elsewhere share a chain
  // and searches must compare the whole identifiers.
  return (class_id->data1 + iid->data1) % kZoxlibRegistryChains;
}

void zoxsession_free_registry(ZoxSession* s) {
  if (!s->registry) return;
  ZoxAllocator* a = s->allocator;
  for (uint32_t i = 0; i < kZoxlibRegistryChains; ++i) {
    for (ZoxRegNode* node = s->registry[i]; node;) {
      // Read before the node is freed, as the link lies in it.
      ZoxRegNode* next = node->next;
      a->ops->Free(a, node);
      node = next;
    }
  }
  a->ops->Free(a, s->registry);
  s->registry = nullptr;
}

// Adds one class-information record of a library; false without memory.
bool zoxsession_add_record(ZoxSession* s, const ZoxClassInfo& record, ZoxLibraryImpl* library) {
  const uint32_t v = record.class_version;
  const uint32_t w = record.interface_version;
  const bool describes_class = zoxlib_guid_equal(&record.interface_id, &kZoxIidClassFactory);
  ZoxAllocator* a = s->allocator;
  if (v != 0) {
    // A class has one node per interface and these are spread over the chains, so all chains must
    // be searched.
    for (uint32_t i = 0; i < kZoxlibRegistryChains; ++i) {
      for (ZoxRegNode** at = &s->registry[i]; *at;) {
        ZoxRegNode* node = *at;
        if (node->info.class_version == 0 || !zoxlib_guid_equal(&node->info.class_id, &record.class_id)) {
          at = &node->next;
          continue;
        }
        // The result is true because nothing failed: with version 3 of a class registered, a
        // record of version 2 is merely ignored.
        if (node->info.class_version > v) return true;  // a newer version is registered
        // The link now leads to the following node, so at must not advance.
        if (node->info.class_version < v) {
          *at = node->next;
          a->ops->Free(a, node);
          continue;
        }
        // The same class version with the same factory version, already registered by an earlier
        // record, counts as a duplicate; zoxlib_check_duplicates reports it.
        if (describes_class && zoxlib_guid_equal(&node->info.interface_id, &kZoxIidClassFactory) &&
            node->info.interface_version == w) {
          s->duplicate = true;
        }
        at = &node->next;
      }
    }
  }
  ZoxRegNode** head = &s->registry[zoxsession_chain(&record.class_id, &record.interface_id)];
  for (ZoxRegNode* node = *head; node; node = node->next) {
    if (!zoxlib_guid_equal(&node->info.class_id, &record.class_id) ||
        !zoxlib_guid_equal(&node->info.interface_id, &record.interface_id)) {
      continue;
    }
    // The higher version of either kind keeps the node. With equal versions the later record
    // replaces the earlier, so the order of the session's libraries matters.
    if (node->info.class_version > v || node->info.interface_version > w) return true;
    if (v != 0 && w != 0 && node->info.class_version == v && node->info.interface_version == w) {
      s->duplicate = true;
    }
    node->info = record;
    node->library = library;
    return true;
  }
  auto* node = static_cast<ZoxRegNode*>(a->ops->Alloc(a, sizeof(ZoxRegNode)));
  if (!node) return false;
  node->info = record;
  node->library = library;
  node->next = *head;
  *head = node;
  return true;
}

void zoxsession_tick(ZoxSession* s, int32_t index, int32_t count) {
  if (s->progress) s->progress->ops->Tick(s->progress, index, count);
}

// Builds the registry anew from the session's libraries, so node pointers from an earlier lookup
// are invalid afterwards. Running out of memory on a record leaves the registry with the records
// added so far.
ZoxResult zoxsession_rebuild_registry(ZoxSession* s) {
  s->duplicate = false;
  zoxsession_free_registry(s);
  ZoxAllocator* a = s->allocator;
  s->registry = static_cast<ZoxRegNode**>(a->ops->Alloc(a, kZoxlibRegistryChains * sizeof(ZoxRegNode*)));
  if (!s->registry) return ZOX_E_MEMORY;
  for (ZoxLibraryImpl* l = s->libraries; l; l = l->next) {
    zoxsession_tick(s, 0, 0);
    const ZoxClassInfo* info = nullptr;
    // A library without a dictionary or without class information is skipped and does not stop the
    // rebuild.
    if (!l->modlet || l->base.ops->GetClassInfo(&l->base, l->modlet, &info) != 0 || !info) continue;
    for (const ZoxClassInfo* r = info; r < info + zoxlib_class_info_count(info); ++r) {
      if (!zoxsession_add_record(s, *r, l)) return ZOX_E_MEMORY;
    }
  }
  return 0;
}

// Releases the libraries that no plug-in dictionary holds any more.
void zoxsession_drop_orphans(ZoxSession* s) {
  // Walks by the address of each link, so the first library needs no special case when it is taken
  // out.
  for (ZoxLibraryImpl** at = &s->libraries; *at;) {
    ZoxLibraryImpl* l = *at;
    if (l->modlet) {
      at = &l->next;
      continue;
    }
    *at = l->next;
    l->next = nullptr;
    // Taken off the list first, because the release may be the last one.
    l->base.ops->Release(&l->base);
  }
}

// Replaces the callback's host object by a new one of the session's host class. It is created
// through the registry, which must therefore be rebuilt first.
ZoxResult zoxsession_make_host(ZoxSession* s) {
  ZoxCallbackImpl* c = s->callback;
  zoxsession_drop_host(c);
  void* host = nullptr;
  if (ZoxResult r = zoxlib_create_instance(s, &s->host_class, &kZoxIidUnknown, &host)) return r;
  if (!host) return ZOX_E_MEMORY;
  c->host = static_cast<ZoxObject*>(host);
  void* services = nullptr;
  if (c->host->ops->QueryInterface(c->host, &kZoxIidHandleServices, &services) != 0 || !services) {
    return ZOX_E_NO_HANDLE_SERVICES;
  }
  // The query only proves that the host offers handle services; the host itself stays held by the
  // callback.
  static_cast<ZoxObject*>(services)->ops->Release(static_cast<ZoxObject*>(services));
  return 0;
}

ZoxResult zoxsession_call_registers(ZoxSession* s) {
  int32_t count = 0;
  // The first pass only finds the total for the progress display, so it is left out when there is
  // none.
  if (s->progress) {
    for (uint32_t i = 0; i < kZoxlibRegistryChains; ++i) {
      for (ZoxRegNode* node = s->registry[i]; node; node = node->next) {
        if (zoxlib_guid_equal(&node->info.interface_id, &kZoxIidRegister)) ++count;
      }
    }
  }
  int32_t index = 0;
  for (uint32_t i = 0; i < kZoxlibRegistryChains; ++i) {
    for (ZoxRegNode* node = s->registry[i]; node; node = node->next) {
      if (!zoxlib_guid_equal(&node->info.interface_id, &kZoxIidRegister)) continue;
      zoxsession_tick(s, index++, count);
      ZoxResult r = s->cache->ops->CallRegister(s->cache, node->library->modlet, &node->info.class_id);
      // The first failing registration ends the walk, and the classes after it are not called.
      if (r != 0) return r;
    }
  }
  return 0;
}

// Scanning.

struct ZoxsessionRegisterScan {
  ZoxSession* session;
  ZoxFileFilterFn filter;
  void* user;
  bool add;
};

ZoxResult zoxsession_scan_one(const char* path, uint32_t date_low, uint32_t date_high, uint32_t, void* user) {
  auto* scan = static_cast<ZoxsessionRegisterScan*>(user);
  ZoxSession* s = scan->session;
  // A filter result other than 0 skips the file; returning 0 lets the scan go on.
  if (scan->filter && scan->filter(path, scan->user) != 0) return 0;
  zoxsession_tick(s, 0, 0);
  if (scan->add) return s->cache->ops->AddFile(s->cache, path, date_low, date_high, 0, nullptr);
  return s->cache->ops->RemoveFile(s->cache, path);
}

ZoxResult zoxsession_scan_registering(ZoxSession* s, const char* folder, int32_t depth, ZoxFileFilterFn filter,
                                      void* user, bool add) {
  // Files may be added or removed only between zoxlib_begin_registration and
  // zoxlib_end_registration.
  if (!s || !s->cycle_open) return ZOX_E_NOT_READY;
  ZoxsessionRegisterScan scan{s, filter, user, add};
  return zoxlib_scan_folder(folder, depth, zoxsession_scan_one, &scan);
}

// The shared folder's default: "Modlets" in the program's data folder.
std::string zoxsession_default_shared_folder() {
  return ppath_from_host(pfolders_data_dir() + "/Modlets");
}

std::string zoxsession_settings_path() { return ppath_from_host(pfolders_windows_dir() + "/KV35.INI"); }

// Makes every missing level of the folder when create is set.
ZoxResult zoxsession_make_levels(const std::string& folder, bool create) {
  // The root ("X:\" or "\\server\share\") is taken as present.
  size_t start = 0;
  // For "\\srv\pub\a" the separators after the two names are at 5 and 9, so the levels begin at
  // 10; a path that ends with the share name has no levels to check.
  if (folder.size() >= 2 && zoxsession_is_sep(folder[0]) && zoxsession_is_sep(folder[1])) {
    size_t server = folder.find_first_of("\\/", 2);
    size_t share = server == std::string::npos ? server : folder.find_first_of("\\/", server + 1);
    start = share == std::string::npos ? folder.size() : share + 1;
  } else if (folder.size() >= 3 && folder[1] == ':') {
    start = 3;
  }
  int levels = 0;
  // Runs one past the last character so that a level without a closing separator counts: "X:\a\b"
  // gives "X:\a" at 4 and "X:\a\b" at 6.
  for (size_t i = start; i <= folder.size(); ++i) {
    if (i < folder.size() && !zoxsession_is_sep(folder[i])) continue;
    // Doubled and closing separators would give empty levels, which are passed over without being
    // counted.
    if (i == start || zoxsession_is_sep(folder[i - 1])) continue;
    if (++levels > kZoxsessionMaxLevels) return ZOX_E_NOT_CACHED;
    std::string level = folder.substr(0, i);
    uint32_t attributes = 0;
    if (pfile_get_attributes(level.c_str(), &attributes) == 0) {
      // A file that bears the name of a needed folder ends the walk with an error, whatever create
      // says.
      if (!(attributes & PFILE_ATTR_DIRECTORY)) return ZOX_E_NOT_CACHED;
      continue;
    }
    if (!create || phostfile_make_folder(level.c_str()) != 0) return ZOX_E_NOT_CACHED;
  }
  return 0;
}

}  // namespace

// Builds the session with its callback, key pool and cache; the class registry is made only by
// zoxlib_end_registration. A given allocator gets a reference of its own, and closing the session
// gives up that one or the allocator made here.
ZoxResult zoxlib_session_open(ZoxAllocator* allocator, const char* cache_path, const ZoxGuid* host_class,
                              ZoxSession** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (!host_class) return ZOX_E_ARG;
  if (zoxlib_guid_equal(host_class, &kZoxClsidAnyClass)) return ZOX_E_NO_CLASS;
  if (allocator) {
    allocator->ops->AddRef(allocator);
  } else {
    allocator = zoxlib_allocator_new(kZoxlibPageSize, kZoxlibLargeBlock);
    if (!allocator) return ZOX_E_MEMORY;
  }
  auto* s = new ZoxSession{};
  s->allocator = allocator;
  s->host_class = *host_class;
  auto* c = static_cast<ZoxCallbackImpl*>(zoxlib_object_alloc(allocator, sizeof(ZoxCallbackImpl)));
  if (c) {
    c->base.ops = &kZoxsessionCallbackOps;
    c->session = s;
    // This reference is the session's own; each object made through a class form adds another.
    c->refs = 1;
    c->allocator = allocator;
    s->callback = c;
  }
  if (cache_path) s->cache_path = zoxlib_copy_text(allocator, cache_path);
  s->pool = zoxlib_pool_new();
  if (c && s->pool) s->cache = zoxlib_cache_new(allocator, &c->base, s->pool);
  // All allocations are checked together, as zoxlib_session_close copes with the parts that are
  // null. No cache file is written then, because every failure leaves either the path or the cache
  // null.
  if (!c || (cache_path && !s->cache_path) || !s->pool || !s->cache) {
    zoxlib_session_close(&s);
    return ZOX_E_MEMORY;
  }
  // COM is not part of this system: starting it always succeeds and does
  // nothing, so there is nothing to undo at close.
  s->com_started = !(s->options & kZoxlibNoCom);
  *out = s;
  return 0;
}

// The progress option is read when a library is registered, so it takes effect only if set before
// that.
void zoxlib_session_set_options(ZoxSession* session, uint32_t options) {
  if (session) session->options = options;
}

// Closes in an order in which each step still finds what it needs, and sets the caller's pointer
// to null. A null or closed session is accepted.
void zoxlib_session_close(ZoxSession** session) {
  if (!session || !*session) return;
  ZoxSession* s = *session;
  s->com_started = false;
  if (s->progress) {
    s->progress->ops->Release(s->progress);
    s->progress = nullptr;
  }
  // Written first, while the cache, the pool and the libraries are still complete.
  if (s->cache_path && s->cache) s->cache->ops->WriteCacheFile(s->cache, s->cache_path, s->pool);
  // Only the session's own references go: what a plug-in still holds lives
  // on without the session.
  if (s->callback) {
    // Cleared before the host goes, so that creation requests made during its disposal, or later
    // by surviving objects, are refused.
    s->callback->session = nullptr;
    zoxsession_drop_host(s->callback);
  }
  if (s->cache) s->cache->ops->Release(s->cache);
  if (s->callback) s->callback->base.ops->Release(&s->callback->base);
  // The nodes point at libraries without holding references, so they are freed before the
  // libraries are released.
  zoxsession_free_registry(s);
  while (ZoxLibraryImpl* l = s->libraries) {
    s->libraries = l->next;
    l->next = nullptr;
    l->session = nullptr;
    l->base.ops->Release(&l->base);
  }
  if (s->cache_path) s->allocator->ops->Free(s->allocator, s->cache_path);
  // Dictionaries hold references to the pool too, so it may outlive this call.
  zoxlib_pool_release(s->pool);
  // Kept in a local because the session is deleted before the allocator's reference is given up;
  // it goes last since the steps above free memory into it.
  ZoxAllocator* allocator = s->allocator;
  delete s;
  allocator->ops->Release(allocator);
  *session = nullptr;
  zoxlib_free_unused_libraries();
}

// Opens a registration cycle: libraries and folders are registered next, then
// zoxlib_end_registration makes the changes effective. A second call before that end is refused.
ZoxResult zoxlib_begin_registration(ZoxSession* session) {
  if (!session || session->cycle_open) return ZOX_E_NOT_READY;
  zoxlib_free_unused_libraries();
  session->cycle_open = true;
  // The file is read once per session, in the first cycle. Its result is not looked at, so an
  // absent or unreadable cache does not prevent registration.
  if (!session->cache_read) {
    if (session->cache_path) session->cache->ops->ReadCacheFile(session->cache, session->cache_path, session->pool);
    session->cache_read = true;
  }
  return session->cache->ops->RebuildFileIndex(session->cache);
}

ZoxResult zoxlib_register_folder(ZoxSession* session, const char* folder, int32_t depth, ZoxFileFilterFn filter,
                                 void* user) {
  return zoxsession_scan_registering(session, folder, depth, filter, user, true);
}

ZoxResult zoxlib_unregister_folder(ZoxSession* session, const char* folder, int32_t depth) {
  return zoxsession_scan_registering(session, folder, depth, nullptr, nullptr, false);
}

// Registers a library by its entry functions instead of a path: it gets a file entry without a
// name, and a plug-in dictionary that ties it to the cache.
ZoxResult zoxlib_register_library(ZoxSession* session, ZoxGetClassObjectFn get_class_object,
                                  ZoxGetInterfaceFn get_interface, ZoxGetClassFormFn get_class_form,
                                  ZoxCanUnloadNowFn can_unload_now, ZoxGetClassInfoFn get_class_info) {
  if (!session || !session->cycle_open) return ZOX_E_NOT_READY;
  ZoxCache* cache = session->cache;
  ZoxDictionary* file = nullptr;
  if (ZoxResult r = cache->ops->AddFile(cache, nullptr, 0, 0, 0, &file)) return r;
  ZoxLibrary* library = nullptr;
  if (ZoxResult r = zoxlib_library_for_entries(session, get_class_object, get_interface, get_class_form,
                                               can_unload_now, get_class_info, &library)) {
    return r;
  }
  ZoxDictionary* modlet = nullptr;
  if (ZoxResult r = cache->ops->AddModlet(cache, file, library, &modlet)) return r;
  // In the first cycle, the first library that can make the host class with a progress interface
  // supplies the display; a library that cannot is no error.
  if (!session->registered_once && !session->progress && !(session->options & kZoxlibNoProgress)) {
    void* progress = nullptr;
    // Made directly from the library, because the first registry is built only at the end of the
    // cycle.
    if (zoxlib_create_from_library(session, library, &session->host_class, &kZoxIidProgress, &progress) == 0 &&
        progress) {
      session->progress = static_cast<ZoxProgress*>(progress);
      session->progress->ops->Begin(session->progress, 0);
    }
  }
  zoxsession_tick(session, 0, 0);
  return 0;
}

// Makes the cycle's changes effective step by step and stops at the first error. The cycle is
// closed beforehand, so another attempt starts with zoxlib_begin_registration.
ZoxResult zoxlib_end_registration(ZoxSession* session, ZoxPerLibraryFn per_library, void* user) {
  if (!session || !session->cycle_open) return ZOX_E_NOT_READY;
  ZoxSession* s = session;
  s->cycle_open = false;
  if (ZoxResult r = s->cache->ops->RefreshRegistrations(s->cache, s)) return r;
  // Unheld libraries must leave the list before the rebuild, or new nodes could point at a
  // released one; the host and the register calls after it then use the new registry.
  zoxsession_drop_orphans(s);
  if (ZoxResult r = zoxsession_rebuild_registry(s)) return r;
  if (ZoxResult r = zoxsession_make_host(s)) return r;
  if (ZoxResult r = zoxsession_call_registers(s)) return r;
  if (ZoxResult r = s->cache->ops->ApplyLoadOptions(s->cache)) return r;
  if (per_library) {
    for (ZoxLibraryImpl* l = s->libraries; l; l = l->next) {
      if (ZoxResult r = per_library(&l->base, l->modlet, user)) return r;
    }
  }
  // Reached only when every step succeeded. After an early return, the progress object stays with
  // the session for the next cycle or until closing.
  s->registered_once = true;
  zoxlib_free_unused_libraries();
  if (s->progress) {
    s->progress->ops->End(s->progress);
    s->progress->ops->Release(s->progress);
    s->progress = nullptr;
  }
  return 0;
}

const ZoxRegNode* zoxlib_registry_lookup(ZoxSession* session, const ZoxGuid* class_id, const ZoxGuid* iid) {
  if (!session || !session->registry || !class_id || !iid) return nullptr;
  // The class's own entry comes first and the entry for any class is used only when it has none.
  // The node returned is valid until the registry is next rebuilt or freed.
  for (const ZoxGuid* c : {class_id, &kZoxClsidAnyClass}) {
    for (ZoxRegNode* node = session->registry[zoxsession_chain(c, iid)]; node; node = node->next) {
      if (zoxlib_guid_equal(&node->info.class_id, c) && zoxlib_guid_equal(&node->info.interface_id, iid)) {
        return node;
      }
    }
  }
  return nullptr;
}

size_t zoxlib_registry_count(ZoxSession* session) {
  size_t n = 0;
  if (!session || !session->registry) return 0;
  for (uint32_t i = 0; i < kZoxlibRegistryChains; ++i) {
    for (ZoxRegNode* node = session->registry[i]; node; node = node->next) ++n;
  }
  return n;
}

ZoxResult zoxlib_create_instance(ZoxSession* session, const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  if (out) *out = nullptr;
  if (!session || !session->registry) return ZOX_E_NOT_READY;
  // Only the class's own entry creates: a ZoxAnyClass registration serves
  // interfaces, never instances.
  const ZoxRegNode* node = zoxlib_registry_lookup(session, class_id, &kZoxIidClassFactory);
  // The lookup may have answered with the entry for any class, so the identifier is compared
  // again.
  if (!node || !zoxlib_guid_equal(&node->info.class_id, class_id)) return ZOX_E_NO_CLASS;
  return zoxlib_create_from_library(session, &node->library->base, &node->info.class_id, iid, out);
}

// Knows two ways: a library that gives a class form has its object allocated and counted here,
// while another library is asked for a class factory. Either way out is null on failure.
ZoxResult zoxlib_create_from_library(ZoxSession* session, ZoxLibrary* library, const ZoxGuid* class_id,
                                     const ZoxGuid* iid, void** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (!session || !library || !class_id) return ZOX_E_ARG;
  if (zoxlib_guid_equal(class_id, &kZoxClsidAnyClass)) return ZOX_E_NO_CLASS;
  uint32_t size = 0;
  ZoxInitFn init = nullptr;
  ZoxDisposeFn dispose = nullptr;
  if (library->ops->GetClassForm(library, class_id, &size, &init, &dispose) == 0) {
    // Held locked while the library's own init and interface functions run; each way out unlocks
    // it again.
    library->ops->Lock(library);
    uint32_t instance = zoxsession_object_size(size);
    // One block holds the rounded instance and the identifier behind it: a size of 41 gives 48
    // bytes, with the identifier at offset 48.
    auto* o = static_cast<ZoxUnknown*>(zoxlib_object_alloc(session->allocator, instance + sizeof(ZoxGuid)));
    if (!o) {
      library->ops->Unlock(library);
      return ZOX_E_MEMORY;
    }
    std::memcpy(const_cast<ZoxGuid*>(zoxsession_class_slot(o, instance)), class_id, sizeof(ZoxGuid));
    o->ops = &kZoxsessionObjectOps;
    library->ops->AddRef(library);
    o->library = library;
    // Library and callback are referenced before init runs, so init finds a complete object and
    // both failure paths can give the references up in the same way.
    session->callback->base.ops->AddRef(&session->callback->base);
    o->callback = &session->callback->base;
    o->allocator = session->allocator;
    o->class_id = zoxsession_class_slot(o, instance);
    o->refs = 1;
    ZoxResult r = init ? init(o) : 0;
    if (r == 0) r = o->ops->QueryInterface(reinterpret_cast<ZoxObject*>(o), iid, out);
    library->ops->Unlock(library);
    if (r == 0) {
      // The count was 1 during creation and the successful query made it 2, so this leaves 1 for
      // the caller.
      --o->refs;  // only the reference handed out remains
      return 0;
    }
    *out = nullptr;
    // Dispose runs after a failed init as well as after a failed query, so a class's dispose
    // function must cope with a half-initialised object.
    if (dispose) dispose(o);
    zoxsession_object_free(o);
    return r;
  }
  void* made = nullptr;
  if (ZoxResult r = library->ops->GetClassObject(library, class_id, &kZoxIidClassFactory, &made)) return r;
  if (!made) return ZOX_E_NO_CLASS;
  auto* factory = static_cast<ZoxClassFactory*>(made);
  void* extended = nullptr;
  ZoxResult r;
  // The extended factory is preferred because it also receives the session's callback; the plain
  // one makes the object without it.
  if (factory->ops->QueryInterface(factory, &kZoxIidClassFactoryEx, &extended) == 0 && extended) {
    auto* ex = static_cast<ZoxClassFactory*>(extended);
    r = ex->ops->CreateInstanceEx(ex, nullptr, iid, out, &session->callback->base);
    ex->ops->Release(ex);
  } else {
    r = factory->ops->CreateInstance(factory, nullptr, iid, out);
  }
  factory->ops->Release(factory);
  if (r != 0) *out = nullptr;
  return r;
}

ZoxCache* zoxlib_get_class_registry(ZoxSession* session) {
  if (!session || !session->cache) return nullptr;
  // The added reference belongs to the caller, who must release it.
  session->cache->ops->AddRef(session->cache);
  return session->cache;
}

ZoxResult zoxlib_get_shared_folder(ZoxSession*, char* buffer, uint32_t size, bool create) {
  if (!buffer || size == 0) return ZOX_E_ARG;
  const std::string settings = zoxsession_settings_path();
  char stored[1024] = "";
  pprofile_get_string(settings.c_str(), kZoxlibSettingsSection, kZoxlibSharedFolderKey, "", stored, sizeof stored);
  std::string folder = stored;
  if (folder.empty()) {
    folder = zoxsession_default_shared_folder();
    // The default is stored so that later calls and other readers of the settings find the same
    // folder; a failed write is not reported.
    pprofile_write_string(settings.c_str(), kZoxlibSettingsSection, kZoxlibSharedFolderKey, folder.c_str());
  }
  if (ZoxResult r = zoxsession_make_levels(folder, create)) return r;
  // The separator is added only to the answer and not to the stored setting.
  if (!zoxsession_is_sep(folder.back())) folder += '\\';
  // The NUL needs room too: a folder of 20 characters takes 21 bytes. A buffer that is too small
  // is left unchanged.
  if (folder.size() + 1 > size) return ZOX_E_TOO_SMALL;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 0;
}

// Tells of the latest registry rebuild, since each rebuild resets the flag; a null session counts
// as having no duplicates.
ZoxResult zoxlib_check_duplicates(ZoxSession* session) {
  return session && session->duplicate ? ZOX_E_DUPLICATE : 0;
}

// Judges by the name alone and never opens the file: a path that ends in ".x32", with x in either
// case, counts as 1 library and another path as 0.
ZoxResult zoxlib_count_libraries_in_file(ZoxSession*, const char* path, uint32_t, uint32_t* count) {
  if (!count) return ZOX_E_ARG;
  size_t n = path ? std::strlen(path) : 0;
  *count = n >= 4 && path[n - 4] == '.' && (path[n - 3] == 'x' || path[n - 3] == 'X') && path[n - 2] == '3' &&
           path[n - 1] == '2';
  return 0;
}

// A path with a closing separator is searched as a folder, another path is looked up as it stands.
// Depth 0 reports only the folder's own files; each unit more allows one level of subfolders.
ZoxResult zoxlib_scan_folder(const char* path, int32_t depth, ZoxScanFn callback, void* user) {
  if (!path || !callback) return ZOX_E_ARG;
  std::string base = path;
  bool folder = !base.empty() && zoxsession_is_sep(base.back());
  std::string pattern = folder ? base + "*.*" : base;
  PfileSearch search = 0;
  PfileFindData data;
  // A path that matches nothing is no error: the callback is not called and the result is 0.
  if (pfile_find_first(pattern.c_str(), &search, &data) != 0) return 0;
  ZoxResult result = 0;
  do {
    // In this loop continue goes to the condition below, so the next entry is still fetched.
    if (data.name == "." || data.name == "..") continue;
    // Symbolic links were followed by the search; a ".lnk" file is a file.
    std::string found = folder ? base + data.name : base;
    if (data.attributes & PFILE_ATTR_DIRECTORY) {
      // The added separator makes the nested call search inside the folder. An error from it ends
      // this level's loop as well, so one refusal stops the whole scan.
      if (depth > 0) result = zoxlib_scan_folder((found + '\\').c_str(), depth - 1, callback, user);
    } else {
      // The 64-bit write time is passed as its low and high halves, in that order.
      result = callback(found.c_str(), static_cast<uint32_t>(data.write_time),
                        static_cast<uint32_t>(data.write_time >> 32), 0, user);
    }
  } while (result == 0 && pfile_find_next(search, &data) == 0);
  pfile_find_close(search);
  return result;
}
