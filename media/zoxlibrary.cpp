// The library object. Invariants: a DLL record's module, once loaded, stays
// mapped until the record is freed with the library's last reference; the
// class information is a block of the library's allocator ended by a record
// with a zero class.
#include "media/zoxlibrary.h"

#include <cstring>
#include <vector>

#include "media/zoxalloc.h"
#include "media/zoxdict.h"
#include "media/zoxsession.h"

namespace {

constexpr const char* kZoxlibraryClassInfoKey = "ModletClassInfo";
constexpr uint32_t kZoxlibraryModuleSize = 128;  // answered beside the module by GetModule

// Files whose last library went, waiting to be unmapped: the last reference
// is often let go from inside the file's own code (an interface object
// releasing its owner), which must be able to return.
std::vector<PdllModule> g_zoxlibrary_unused;

// Valid because base is the first member of ZoxLibraryImpl, so both pointers have the same
// address.
ZoxLibraryImpl* zoxlibrary_impl(ZoxLibrary* self) { return reinterpret_cast<ZoxLibraryImpl*>(self); }

bool zoxlibrary_is_end(const ZoxClassInfo& record) {
  static const ZoxGuid zero{};
  return std::memcmp(&record.class_id, &zero, sizeof zero) == 0;
}

ZoxResult zoxlibrary_query(ZoxLibrary*, const ZoxGuid*, void** out) {
  if (out) *out = nullptr;
  return ZOX_E_NO_INTERFACE;
}

uint32_t zoxlibrary_add_ref(ZoxLibrary* self) { return ++zoxlibrary_impl(self)->refs; }

void zoxlibrary_free_info(ZoxLibraryImpl* l) {
  if (l->info) l->allocator->ops->Free(l->allocator, l->info);
  l->info = nullptr;
}

// Only the last reference tears the object down. It is not taken off the session's list here, so
// whoever drops the list's reference must unlink it first.
uint32_t zoxlibrary_release(ZoxLibrary* self) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (--l->refs) return l->refs;
  l->load_options = 0;
  if (ZoxDllRecord* dll = l->dll) {
    dll->loaded = false;
    // Queued instead of unmapped, since the caller may be running code from this very file;
    // zoxlib_free_unused_libraries does the unmapping later.
    if (dll->module) g_zoxlibrary_unused.push_back(dll->module);
    if (dll->path) l->allocator->ops->Free(l->allocator, dll->path);
    l->allocator->ops->Free(l->allocator, dll);
    l->dll = nullptr;
  }
  zoxlibrary_free_info(l);
  // Kept in a local because the object that holds the pointer is about to be freed.
  ZoxAllocator* allocator = l->allocator;
  l->base.ops = static_cast<const ZoxLibraryOps*>(zoxlib_dead_interface());
  zoxlib_object_free(allocator, l);
  return 0;
}

template <typename Fn>
bool zoxlibrary_bind(PdllModule module, const char* name, Fn* out) {
  // A missing export leaves a null pointer in out as well as giving false. The copy needs function
  // and data pointers of equal size.
  void* symbol = pdll_symbol(module, name);
  // The host's loader answers data addresses; the exports are functions.
  std::memcpy(out, &symbol, sizeof symbol);
  return symbol != nullptr;
}

// Can be called repeatedly, and the calls below that need an entry point start with it. For a file
// it maps the module if needed and looks up the exports again each time; for given entry points it
// only checks that none is null.
ZoxResult zoxlibrary_load(ZoxLibrary* self) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (ZoxDllRecord* dll = l->dll) {
    if (!dll->loaded) {
      // A module kept from before an Unload is reused without mapping it again. After a failure
      // the module is 0, so the next call tries the file afresh.
      if (!dll->module && pdll_load(dll->path, &dll->module) != 0) {
        dll->module = 0;
        return ZOX_E_CANNOT_LOAD;
      }
      dll->loaded = true;
    }
    // Gathered in a local so that the library's entries change only when all five exports were
    // found.
    ZoxEntryPoints found{};
    if (!zoxlibrary_bind(dll->module, ZOX_EXPORT_GET_CLASS_OBJECT, &found.get_class_object) ||
        !zoxlibrary_bind(dll->module, ZOX_EXPORT_GET_INTERFACE, &found.get_interface) ||
        !zoxlibrary_bind(dll->module, ZOX_EXPORT_GET_CLASS_FORM, &found.get_class_form) ||
        !zoxlibrary_bind(dll->module, ZOX_EXPORT_CAN_UNLOAD_NOW, &found.can_unload_now) ||
        !zoxlibrary_bind(dll->module, ZOX_EXPORT_GET_CLASS_INFO, &found.get_class_info)) {
      return ZOX_E_NO_ENTRY;
    }
    l->entries = found;
    return 0;
  }
  const ZoxEntryPoints& e = l->entries;
  if (!e.get_class_object || !e.get_interface || !e.get_class_form || !e.can_unload_now || !e.get_class_info) {
    return ZOX_E_NO_ENTRY;
  }
  return 0;
}

// A library without a file always counts as loaded.
ZoxResult zoxlibrary_is_loaded(ZoxLibrary* self) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  return !l->dll || l->dll->loaded ? 0 : ZOX_E_NOT_LOADED;
}

// Clears only the flag. The module stays mapped and the entries stay set, so live objects keep
// working and the next Load merely sets the flag again.
ZoxResult zoxlibrary_unload(ZoxLibrary* self) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (l->dll) l->dll->loaded = false;
  return 0;
}

// The order of the tests matters: a lock refuses even when the file is not loaded, while a file
// that is not loaded may go even with kZoxlibNeverUnload set. Only after these is the plug-in
// itself asked, and without that entry point the answer is a refusal.
ZoxResult zoxlibrary_can_unload_now(ZoxLibrary* self) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (l->locks) return ZOX_E_CANNOT_UNLOAD;
  if (zoxlibrary_is_loaded(self) != 0) return 0;
  if (!(l->load_options & kZoxlibNeverUnload) && l->entries.can_unload_now) return l->entries.can_unload_now();
  return ZOX_E_CANNOT_UNLOAD;
}

ZoxResult zoxlibrary_get_class_form(ZoxLibrary* self, const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init,
                                    ZoxDisposeFn* dispose) {
  // Any nonzero result from loading goes straight back to the caller, so the plug-in's function is
  // reached only with its entries bound.
  if (ZoxResult r = zoxlibrary_load(self)) return r;
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (!l->entries.get_class_form) return ZOX_E_NOT_LOADED;
  return l->entries.get_class_form(class_id, size, init, dispose);
}

ZoxResult zoxlibrary_get_class_object(ZoxLibrary* self, const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  if (ZoxResult r = zoxlibrary_load(self)) return r;
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (!l->entries.get_class_object) return ZOX_E_NOT_LOADED;
  return l->entries.get_class_object(class_id, iid, out);
}

ZoxResult zoxlibrary_get_interface(ZoxLibrary* self, void* instance, const ZoxGuid* class_id, const ZoxGuid* iid,
                                   void** out) {
  if (ZoxResult r = zoxlibrary_load(self)) return r;
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (!l->entries.get_interface) return ZOX_E_NOT_LOADED;
  return l->entries.get_interface(instance, class_id, iid, out);
}

uint32_t zoxlibrary_lock(ZoxLibrary* self) { return ++zoxlibrary_impl(self)->locks; }

// Stops at zero, so an extra Unlock does not wrap the count round and block unloading for good.
// Locks are separate from references and do not keep the object alive.
uint32_t zoxlibrary_unlock(ZoxLibrary* self) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (l->locks) --l->locks;
  return l->locks;
}

// The cached records, checked: a whole number of 40-byte records, cut at
// the first terminating record, with a terminating record added when the
// stored block lacks one. Null when there are none usable.
ZoxClassInfo* zoxlibrary_cached_info(ZoxLibraryImpl* l, ZoxDictionary* modlet) {
  void* block = nullptr;
  uint32_t length = 0;
  if (zoxlib_dict_copy_out(modlet, ZOX_TYPE_BYTES, kZoxlibraryClassInfoKey, &block, &length) != 0) return nullptr;
  // Taken out once read, even if the block then proves unusable; zoxlibrary_store_class_info is
  // what puts the records back.
  modlet->ops->Remove(modlet, kZoxlibraryClassInfoKey);
  // The copied block comes from the dictionary's allocator and must be freed there, whereas the
  // records kept in info must come from the library's own, which zoxlibrary_free_info uses.
  ZoxAllocator* dict_allocator = zoxlib_dict_impl(modlet)->allocator;
  uint32_t records = length / sizeof(ZoxClassInfo);
  ZoxClassInfo* info = nullptr;
  // With 40-byte records, 120 bytes pass as three, while 100 bytes are refused because 20 are left
  // over.
  if (records && length % sizeof(ZoxClassInfo) == 0) {
    const auto* stored = static_cast<const ZoxClassInfo*>(block);
    uint32_t n = 0;
    while (n < records && !zoxlibrary_is_end(stored[n])) ++n;
    info = static_cast<ZoxClassInfo*>(
        l->allocator->ops->Alloc(l->allocator, static_cast<uint32_t>((n + 1) * sizeof(ZoxClassInfo))));
    if (info) std::memcpy(info, stored, n * sizeof(ZoxClassInfo));
  }
  dict_allocator->ops->Free(dict_allocator, block);
  return info;
}

// Tries the records already held, then those stored in the dictionary, and only then loads the
// file, so stored records spare the load. The array handed out belongs to the library and lasts
// until its last reference goes; callers must not free it.
ZoxResult zoxlibrary_get_class_info(ZoxLibrary* self, ZoxDictionary* modlet, const ZoxClassInfo** out) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (out) *out = nullptr;
  if (!l->info && modlet) l->info = zoxlibrary_cached_info(l, modlet);
  if (!l->info) {
    if (ZoxResult r = zoxlibrary_load(self)) return r;
    ZoxClassInfo* info = nullptr;
    // The plug-in allocates the array with the library's allocator, as the library later frees it
    // with the same one.
    ZoxResult r = l->entries.get_class_info(l->allocator, &info);
    if (r != 0) return r;
    if (!info) return ZOX_E_MEMORY;
    l->info = info;
  }
  if (out) *out = l->info;
  return 0;
}

// Loads nothing itself, so GetClassInfo must have succeeded before.
ZoxResult zoxlibrary_store_class_info(ZoxLibrary* self, ZoxDictionary* modlet) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (!l->info) return ZOX_E_MEMORY;
  if (!modlet) return ZOX_E_ARG;
  // The terminating record is stored too: 14 records give 15 × 40 = 600 bytes.
  uint32_t bytes = (zoxlib_class_info_count(l->info) + 1) * static_cast<uint32_t>(sizeof(ZoxClassInfo));
  return modlet->ops->Put(modlet, ZOX_TYPE_BYTES, l->info, bytes, kZoxlibraryClassInfoKey);
}

void* zoxlibrary_get_registry(ZoxLibrary* self) {
  ZoxSession* session = zoxlibrary_impl(self)->session;
  return session ? session->registry : nullptr;
}

// Loads the file if needed. The module still belongs to the library, so the caller must not unmap
// it.
ZoxResult zoxlibrary_get_module(ZoxLibrary* self, PdllModule* module, uint32_t* a, uint32_t* b) {
  ZoxLibraryImpl* l = zoxlibrary_impl(self);
  if (!l->dll) return ZOX_E_NOT_CACHED;
  if (ZoxResult r = zoxlibrary_load(self)) return r;
  if (module) *module = l->dll->module;
  if (a) *a = kZoxlibraryModuleSize;
  if (b) *b = 0;
  return 0;
}

ZoxResult zoxlibrary_spare(ZoxLibrary* self) { return zoxlibrary_impl(self)->dll ? 0 : ZOX_E_NOT_CACHED; }

ZoxDictionary* zoxlibrary_get_modlet_dict(ZoxLibrary* self) { return zoxlibrary_impl(self)->modlet; }

ZoxResult zoxlibrary_set_modlet_dict(ZoxLibrary* self, ZoxDictionary* modlet) {
  zoxlibrary_impl(self)->modlet = modlet;
  return 0;
}

// Adds no reference to the library it returns; a caller that keeps it past a change to the list
// must take its own.
ZoxLibrary* zoxlibrary_next(ZoxLibrary* self) {
  ZoxLibraryImpl* next = zoxlibrary_impl(self)->next;
  return next ? &next->base : nullptr;
}

// Replaces all earlier options, and they stay set even if the load fails. A value of 3 loads now
// and also makes CanUnloadNow refuse while the file is loaded.
ZoxResult zoxlibrary_set_load_options(ZoxLibrary* self, uint32_t options) {
  zoxlibrary_impl(self)->load_options = options;
  return options & kZoxlibLoadAtOnce ? zoxlibrary_load(self) : 0;
}

// Filled by position, so the order must match the slots of ZoxLibraryOps exactly.
const ZoxLibraryOps kZoxlibraryOps = {
    zoxlibrary_query,         zoxlibrary_add_ref,        zoxlibrary_release,          zoxlibrary_load,
    zoxlibrary_is_loaded,     zoxlibrary_unload,         zoxlibrary_can_unload_now,   zoxlibrary_get_class_form,
    zoxlibrary_get_class_object, zoxlibrary_get_interface, zoxlibrary_lock,           zoxlibrary_unlock,
    zoxlibrary_get_class_info, zoxlibrary_store_class_info, zoxlibrary_get_registry,  zoxlibrary_get_module,
    zoxlibrary_spare,         zoxlibrary_get_modlet_dict, zoxlibrary_set_modlet_dict, zoxlibrary_next,
    zoxlibrary_set_load_options};

ZoxLibraryImpl* zoxlibrary_new(ZoxSession* session) {
  auto* l = static_cast<ZoxLibraryImpl*>(zoxlib_object_alloc(session->allocator, sizeof(ZoxLibraryImpl)));
  if (!l) return nullptr;
  l->base.ops = &kZoxlibraryOps;
  l->refs = 1;
  l->session = session;
  l->allocator = session->allocator;
  return l;
}

// The newest library comes first. No reference is added: the one from zoxlibrary_new becomes the
// list's, and the pointer in out is only borrowed.
void zoxlibrary_link(ZoxSession* session, ZoxLibraryImpl* l, ZoxLibrary** out) {
  l->next = session->libraries;
  session->libraries = l;
  if (out) *out = &l->base;
}

}  // namespace

ZoxResult zoxlib_library_for_file(ZoxSession* session, const char* path, uint32_t, ZoxLibrary** out) {
  if (out) *out = nullptr;
  if (!session || !path) return ZOX_E_ARG;
  ZoxLibraryImpl* l = zoxlibrary_new(session);
  if (!l) return ZOX_E_MEMORY;
  ZoxAllocator* a = session->allocator;
  l->dll = static_cast<ZoxDllRecord*>(a->ops->Alloc(a, sizeof(ZoxDllRecord)));
  // The path is copied, so the caller's text need not outlive the call.
  if (l->dll) l->dll->path = zoxlib_copy_text(a, path);
  if (!l->dll || !l->dll->path) {
    // Nothing is linked yet, so dropping the only reference leaves no stale pointer in the
    // session's list.
    zoxlibrary_release(&l->base);
    return ZOX_E_MEMORY;
  }
  zoxlibrary_link(session, l, out);
  return 0;
}

ZoxResult zoxlib_library_for_entries(ZoxSession* session, ZoxGetClassObjectFn get_class_object,
                                     ZoxGetInterfaceFn get_interface, ZoxGetClassFormFn get_class_form,
                                     ZoxCanUnloadNowFn can_unload_now, ZoxGetClassInfoFn get_class_info,
                                     ZoxLibrary** out) {
  if (out) *out = nullptr;
  if (!session) return ZOX_E_ARG;
  ZoxLibraryImpl* l = zoxlibrary_new(session);
  if (!l) return ZOX_E_MEMORY;
  // The pointers are not checked here; a null one shows up as ZOX_E_NO_ENTRY at the first Load.
  l->entries = {get_class_object, get_interface, get_class_form, can_unload_now, get_class_info};
  zoxlibrary_link(session, l, out);
  return 0;
}

ZoxLibraryImpl* zoxlib_library_impl(ZoxLibrary* library) { return zoxlibrary_impl(library); }

void zoxlib_free_unused_libraries() {
  std::vector<PdllModule> unused;
  // The list is emptied before any file is unmapped, so a module queued during the loop goes to
  // the global list for the next call and does not disturb the vector being walked.
  unused.swap(g_zoxlibrary_unused);
  for (PdllModule module : unused) pdll_free(module);
}

// A null array counts as 0. Any other must end with a zero class, since nothing else stops the
// walk.
uint32_t zoxlib_class_info_count(const ZoxClassInfo* info) {
  uint32_t n = 0;
  while (info && !zoxlibrary_is_end(info[n])) ++n;
  return n;
}
