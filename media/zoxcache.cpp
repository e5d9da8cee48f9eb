// The registration cache and its file. Invariants: a file dictionary is in
// exactly one folder's list; the file-name index maps upper-cased full paths
// to file dictionaries of the tree (a removed file maps to none); what is
// read from a cache file enters the cache only when the whole file passed
// every check.
#include "media/zoxcache.h"

#include <cstring>
#include <string>
#include <vector>

#include "media/zoxalloc.h"
#include "media/zoxdict.h"
#include "media/zoxlibrary.h"
#include "media/zoxpool.h"
#include "media/zoxsession.h"
#include "media/zoxstream.h"
#include "platform/pcp1252.h"

namespace {

// Keys of the cache's dictionaries.
constexpr const char* kZoxcacheDirSpec = "DirSpec";
// The keys that begin with "_rt_" name values of the running process. The writer leaves them out
// of the cache file and the reader refuses a record that has one.
constexpr const char* kZoxcacheFileList = "_rt_FileDictList";
constexpr const char* kZoxcacheFileName = "FileName";
constexpr const char* kZoxcacheDate = "Date";
constexpr const char* kZoxcacheOsType = "OsType";
// Stored in the file, so a later run does not count the libraries of an unchanged file again. It
// goes away when zoxcache_add_file clears a file that has a newer date.
constexpr const char* kZoxcacheEntriesAdded = "FileHasModletEntriesAdded";
// Set by zoxcache_add_file and not written to the file. A file that was read from a cache file
// therefore lacks it until it is added again, and zoxcache_refresh drops the files without it.
constexpr const char* kZoxcacheKeep = "_rt_KeepInCache";
constexpr const char* kZoxcacheModletList = "_rt_ModletDictList";
constexpr const char* kZoxcacheAlwaysRegister = "AlwaysCallRegister";
// Not written to the file, so a plug-in with "AlwaysCallRegister" becomes due for registration
// again in the next run, but not twice in one run.
constexpr const char* kZoxcacheCalledRegister = "_rt_CalledRegisterOnceThisRun";
// Worked out by zoxcache_refresh and read by zoxcache_call_register, which does nothing for a
// plug-in without it.
constexpr const char* kZoxcacheNeedsRegistration = "_rt_NeedsRegistration";
constexpr const char* kZoxcacheModletRef = "_rt_ModletRef";
constexpr const char* kZoxcacheRegList = "_rt_RegDictList";
constexpr const char* kZoxcacheClassId = "ClassID";
constexpr const char* kZoxcacheInterfaceId = "InterfaceID";
constexpr const char* kZoxcacheSavedInstance = "_rt_SavedInstance";
constexpr const char* kZoxcacheLoadOptions = "ModletLoadControlOptions";
// An array and not a pointer, so that sizeof minus 1 gives the prefix length, 4, for the
// comparisons with strncmp.
constexpr const char kZoxcacheRuntimePrefix[] = "_rt_";

// Room made for each level's dictionaries.
constexpr uint16_t kZoxcacheFolderRoom = 1;
// A file dictionary gets up to six keys here: name, date, system type, the entries-added flag, the
// keep flag and the plug-in list.
constexpr uint16_t kZoxcacheFileRoom = 6;
constexpr uint16_t kZoxcacheModletRoom = 4;
constexpr uint16_t kZoxcacheRegistrationRoom = 6;

// Stands where a record's entry count would stand. A count is at most 0xFFFF, so the two cannot be
// confused.
constexpr uint32_t kZoxcacheEndMark = 0xFFFFFFFF;
// Key number 4, value 4, length 2, type 1 and one more byte: 12 in all, as zoxcache_write_record
// writes them.
constexpr uint32_t kZoxcacheEntryBytes = 12;
constexpr uint32_t kZoxcacheFileTypeOneLength = 4;  // a nested dictionary's stored length
// Dictionaries take their room as a uint16_t, so a larger count or capacity in a file would be cut
// short by the cast.
constexpr uint16_t kZoxcacheMaxCount = 0xFFFF;

// The cache is a tree of lists: the root holds folders, a folder holds files, a file holds
// plug-ins and a plug-in holds registrations. Each lower list is an object value in its parent's
// dictionary.
struct ZoxcacheImpl {
  // Must stay the first member: zoxcache_impl casts the public pointer straight to this record.
  ZoxCache base;
  ZoxAllocator* allocator;
  ZoxCallback* callback;
  // Holds the key texts of the cache's dictionaries and the key numbers of a cache file being
  // read. The cache keeps its own reference to it.
  ZoxKeyPool* pool;
  uint32_t refs;
  ZoxDictList* root;
  // Maps a path key to its file dictionary. Null means not ready: zoxcache_add_file and
  // zoxcache_remove_file then refuse to work.
  ZoxKeyPool* index;  // null outside a rebuild and its release
};

ZoxcacheImpl* zoxcache_impl(ZoxCache* self) { return reinterpret_cast<ZoxcacheImpl*>(self); }

// The list is borrowed from the dictionary. Callers must not release it, nor use it after the key
// is removed.
ZoxDictList* zoxcache_list(ZoxDictionary* dict, const char* key) {
  return static_cast<ZoxDictList*>(zoxlib_dict_get_object(dict, ZOX_TYPE_OBJECT, key));
}

// The list under the key, made when missing; null without memory.
ZoxDictList* zoxcache_make_list(ZoxcacheImpl* c, ZoxDictionary* dict, const char* key) {
  if (ZoxDictList* list = zoxcache_list(dict, key)) return list;
  ZoxDictList* list = zoxlib_list_new(c->allocator);
  if (!list) return nullptr;
  ZoxResult r = zoxlib_dict_put_object(dict, ZOX_TYPE_OBJECT, key, list);
  // The dictionary holds its own reference now, so the one from the creation is given back. If the
  // put failed, this frees the new list.
  list->ops->Release(list);
  return r == 0 ? list : nullptr;
}

// Appends the dictionary at the end of the list (the list takes a reference).
void zoxcache_append(ZoxDictList* list, ZoxDictionary* element) {
  ZoxDictListImpl* l = zoxlib_list_impl(list);
  ZoxDictImpl* e = zoxlib_dict_impl(element);
  // An element has one link field, so it can be in one list only. One that already has a list is
  // left where it is, with no reference taken.
  if (e->list) return;
  element->ops->AddRef(element);
  // Walks the link fields themselves rather than the elements, so an empty list needs no case of
  // its own: the new element is then stored in the list's first field.
  ZoxDictImpl** at = &l->first;
  while (*at) at = &(*at)->link;
  *at = e;
  e->link = nullptr;
  e->list = l;
}

// A new dictionary at the end of the list; borrowed (the list holds it).
ZoxDictionary* zoxcache_new_child(ZoxcacheImpl* c, ZoxDictList* list, uint16_t room) {
  ZoxDictionary* dict = zoxlib_dict_new(c->allocator, c->pool, room);
  if (!dict) return nullptr;
  zoxcache_append(list, dict);
  // After this the list's reference is the one that keeps the dictionary alive, so the pointer
  // returned is good only while the dictionary stays in the list.
  dict->ops->Release(dict);
  return dict;
}

// Calls fn for every element of the list under the key; the current element
// may leave the list. A non-zero answer stops the walk and is returned.
template <typename Fn>
ZoxResult zoxcache_each(ZoxDictList* list, Fn fn) {
  // A missing list counts as an empty one, so callers can pass the result of zoxcache_list without
  // a test.
  if (!list) return 0;
  ZoxListIter it{};
  for (ZoxResult more = list->ops->First(list, &it); more == 0; more = list->ops->Next(list, &it)) {
    // The answer need not be an error: searches return 1 from fn just to end the walk once they
    // have found their element.
    if (ZoxResult r = fn(it.current)) return r;
  }
  return 0;
}

// Calls fn with each file and its folder. The inner walk's non-zero answer also ends the outer
// one, so one answer stops the whole enumeration; the walks over plug-ins and registrations are
// built on this and stop the same way.
template <typename Fn>
ZoxResult zoxcache_each_file(ZoxcacheImpl* c, Fn fn) {
  return zoxcache_each(c->root, [&](ZoxDictionary* folder) {
    return zoxcache_each(zoxcache_list(folder, kZoxcacheFileList), [&](ZoxDictionary* file) { return fn(folder, file); });
  });
}

template <typename Fn>
ZoxResult zoxcache_each_modlet(ZoxcacheImpl* c, Fn fn) {
  return zoxcache_each_file(c, [&](ZoxDictionary*, ZoxDictionary* file) {
    return zoxcache_each(zoxcache_list(file, kZoxcacheModletList), fn);
  });
}

// Calls fn with each registration and the plug-in it belongs to, since a registration has no link
// up to its plug-in that fn could follow.
template <typename Fn>
ZoxResult zoxcache_each_registration(ZoxcacheImpl* c, Fn fn) {
  return zoxcache_each_modlet(c, [&](ZoxDictionary* modlet) {
    return zoxcache_each(zoxcache_list(modlet, kZoxcacheRegList),
                         [&](ZoxDictionary* registration) { return fn(modlet, registration); });
  });
}

// The file's full path: its folder's "DirSpec" and its "FileName"; -1 when
// the name is empty.
ZoxResult zoxcache_path(ZoxDictionary* folder, ZoxDictionary* file, std::string* path) {
  ZoxDictEntry* name = zoxlib_dict_find(file, kZoxcacheFileName);
  // The stored length counts the NUL, so a length below 2 is a name with no characters.
  if (!name || name->type != ZOX_TYPE_TEXT || name->length < 2) return -1;
  path->clear();
  if (ZoxDictEntry* dir = zoxlib_dict_find(folder, kZoxcacheDirSpec); dir && dir->type == ZOX_TYPE_BYTES) {
    const char* bytes = static_cast<const char*>(zoxlib_dict_value(dir));
    // The folder is stored as bytes and not as text, so its end is looked for within the stored
    // length. A folder without a usable "DirSpec" adds nothing, and the path is then the bare
    // name.
    path->assign(bytes, strnlen(bytes, dir->length));
  }
  path->append(static_cast<const char*>(zoxlib_dict_value(name)), name->length - 1u);
  return 0;
}

// Upper-cases byte by byte by code page 1252, so that spellings of a path that differ only in case
// give one index key.
std::string zoxcache_upper(const std::string& path) {
  std::string upper = path;
  for (char& ch : upper) ch = static_cast<char>(pcp1252_upper(static_cast<unsigned char>(ch)));
  return upper;
}

// The index key of a path: upper-cased with its NUL; the empty key for none.
std::string zoxcache_index_key(const char* path) {
  if (!path) return {};
  std::string key = zoxcache_upper(path);
  // The NUL belongs to the key and is counted in its size. Each lookup and store must use a key
  // made here, or the lengths would not match.
  key.push_back('\0');
  return key;
}

// Joins the two stored words, low word first: {2, 1} gives 0x100000002. A file without a date
// gives 0, so zoxcache_add_file takes any positive date as newer.
int64_t zoxcache_date(ZoxDictionary* file) {
  uint32_t words[2] = {0, 0};
  if (file->ops->Get(file, ZOX_TYPE_DATE, words, sizeof words, kZoxcacheDate) != 0) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(words[1]) << 32) | words[0]);
}

ZoxGuid zoxcache_id(ZoxDictionary* dict, const char* key) {
  ZoxGuid id{};
  // Set back to zeros in case a failed Get has written part of the value.
  if (dict->ops->Get(dict, ZOX_TYPE_ID, &id, sizeof id, key) != 0) id = ZoxGuid{};
  return id;
}

// Null until the plug-in has been given its library, which for a plug-in read from a cache file
// happens in zoxcache_refresh. The pointer is borrowed from the dictionary.
ZoxLibrary* zoxcache_library(ZoxDictionary* modlet) {
  return static_cast<ZoxLibrary*>(zoxlib_dict_get_object(modlet, ZOX_TYPE_OBJECT, kZoxcacheModletRef));
}

// Lets go of a plug-in dictionary's contents: its saved instances and
// registrations, and its library's link back to it.
void zoxcache_release_modlet(ZoxDictionary* modlet) {
  // Must come before the clear, which drops the reference to the library. A library that lives on
  // elsewhere would otherwise keep a pointer to a dictionary the cache has let go.
  if (ZoxLibrary* library = zoxcache_library(modlet)) library->ops->SetModletDict(library, nullptr);
  zoxlib_dict_clear(modlet);
}

// Empties each plug-in before the list itself goes. Removing the list alone would leave the
// libraries linked to their old dictionaries.
void zoxcache_release_modlets(ZoxDictionary* file) {
  ZoxDictList* list = zoxcache_list(file, kZoxcacheModletList);
  zoxcache_each(list, [](ZoxDictionary* modlet) {
    zoxcache_release_modlet(modlet);
    return 0;
  });
  file->ops->Remove(file, kZoxcacheModletList);
}

// Takes a file out of the cache.
void zoxcache_drop_file(ZoxDictionary* folder, ZoxDictionary* file) {
  // Removing the file from its folder's list can give back the last reference, so one is held
  // until the work is done.
  file->ops->AddRef(file);
  zoxcache_release_modlets(file);
  // Clears the contents too, so that a caller who still holds the dictionary sees an empty one and
  // keeps nothing else alive through it.
  zoxlib_dict_clear(file);
  if (ZoxDictList* files = zoxcache_list(folder, kZoxcacheFileList)) files->ops->Remove(files, file);
  file->ops->Release(file);
}

// Writes the three values that identify a file. Used for new files and for files just cleared
// because of a newer date.
ZoxResult zoxcache_put_file_fields(ZoxDictionary* file, const char* name, uint32_t date_low, uint32_t date_high,
                                   uint32_t os_type) {
  uint32_t date[2] = {date_low, date_high};
  if (ZoxResult r = file->ops->Put(file, ZOX_TYPE_TEXT, name, 0, kZoxcacheFileName)) return r;
  if (ZoxResult r = file->ops->Put(file, ZOX_TYPE_DATE, date, sizeof date, kZoxcacheDate)) return r;
  return zoxlib_dict_put_int(file, kZoxcacheOsType, static_cast<int32_t>(os_type));
}

// The folder dictionary whose "DirSpec" is exactly the folder (with its
// NUL), or null.
ZoxDictionary* zoxcache_find_folder(ZoxcacheImpl* c, const std::string& folder) {
  ZoxDictionary* found = nullptr;
  zoxcache_each(c->root, [&](ZoxDictionary* dict) {
    ZoxDictEntry* dir = zoxlib_dict_find(dict, kZoxcacheDirSpec);
    // The comparison is byte for byte, with the NUL counted in the length. Two spellings that
    // differ in case are two folders here, although the index treats their files as the same.
    if (dir && dir->type == ZOX_TYPE_BYTES && dir->length == folder.size() + 1 &&
        std::memcmp(zoxlib_dict_value(dir), folder.c_str(), folder.size() + 1) == 0) {
      found = dict;
      return 1;
    }
    return 0;
  });
  return found;
}

// The folder whose list holds the file, or null.
ZoxDictionary* zoxcache_folder_of(ZoxcacheImpl* c, ZoxDictionary* file) {
  ZoxDictionary* found = nullptr;
  zoxcache_each(c->root, [&](ZoxDictionary* folder) {
    ZoxDictList* files = zoxcache_list(folder, kZoxcacheFileList);
    int32_t index = -1;
    // Only the list knows its members from the cache's side, so each folder is asked in turn. This
    // also proves that the file is in this cache's tree at all.
    if (files && files->ops->IndexOf(files, file, &index) == 0) {
      found = folder;
      return 1;
    }
    return 0;
  });
  return found;
}

void zoxcache_release_index(ZoxcacheImpl* c) {
  zoxlib_pool_release(c->index);
  c->index = nullptr;
}

// The value starts as null, so a key that is not found and a key mapped to null by
// zoxcache_remove_file give the same answer. The index must exist: callers test it or build it
// first.
ZoxDictionary* zoxcache_indexed(ZoxcacheImpl* c, const std::string& key) {
  void* value = nullptr;
  zoxlib_pool_find(c->index, key.data(), static_cast<uint32_t>(key.size()), &value);
  return static_cast<ZoxDictionary*>(value);
}

// Operations.

ZoxResult zoxcache_query(ZoxCache* self, const ZoxGuid* iid, void** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (!zoxlib_guid_equal(iid, &kZoxIidUnknown) && !zoxlib_guid_equal(iid, &kZoxIidCache)) return ZOX_E_NO_INTERFACE;
  // The answer is the same object under either identifier, and the caller owns the reference added
  // here.
  ++zoxcache_impl(self)->refs;
  *out = self;
  return 0;
}

uint32_t zoxcache_add_ref(ZoxCache* self) { return ++zoxcache_impl(self)->refs; }

// Unlinks the libraries while the plug-in dictionaries can still be reached, then empties the
// root. The root list itself stays, so the cache can be filled again.
void zoxcache_release_tree(ZoxcacheImpl* c) {
  zoxcache_each_modlet(c, [](ZoxDictionary* modlet) {
    zoxcache_release_modlet(modlet);
    return 0;
  });
  c->root->ops->Clear(c->root);
}

uint32_t zoxcache_release(ZoxCache* self) {
  ZoxcacheImpl* c = zoxcache_impl(self);
  if (--c->refs) return c->refs;
  // The tree goes before the pool, since its dictionaries use key texts kept there.
  zoxcache_release_tree(c);
  c->root->ops->Release(c->root);
  zoxcache_release_index(c);
  if (c->callback) c->callback->ops->Release(c->callback);
  zoxlib_pool_release(c->pool);
  // Copied out first: the record that holds this pointer is the very block given back below.
  ZoxAllocator* allocator = c->allocator;
  // A call through a pointer kept after the last release meets the dead table's error answers, for
  // as long as the block's memory is not used again.
  c->base.ops = static_cast<const ZoxCacheOps*>(zoxlib_dead_interface());
  zoxlib_object_free(allocator, c);
  return 0;
}

// Calls the callback with each file's path, its date split into two words, and its system type. A
// non-zero answer from the callback ends the walk and is returned.
ZoxResult zoxcache_enum_files(ZoxCache* self, ZoxEnumFilesFn callback, void* user) {
  if (!callback) return ZOX_E_ARG;
  return zoxcache_each_file(zoxcache_impl(self), [&](ZoxDictionary* folder, ZoxDictionary* file) {
    std::string path;
    // A file with no name is still reported, with a null path and zeros, so the callback must be
    // ready for a null path.
    if (zoxcache_path(folder, file, &path) != 0) return callback(file, nullptr, 0, 0, 0, user);
    auto date = static_cast<uint64_t>(zoxcache_date(file));
    return callback(file, path.c_str(), static_cast<uint32_t>(date), static_cast<uint32_t>(date >> 32),
                    static_cast<uint32_t>(zoxlib_dict_get_int(file, kZoxcacheOsType, 0)), user);
  });
}

ZoxResult zoxcache_enum_modlets(ZoxCache* self, ZoxEnumModletsFn callback, void* user) {
  if (!callback) return ZOX_E_ARG;
  return zoxcache_each_modlet(zoxcache_impl(self), [&](ZoxDictionary* modlet) { return callback(modlet, user); });
}

// Passes both identifiers by address of local copies, so the callback must copy them if it wants
// them later. One that is missing from the registration arrives as zeros.
ZoxResult zoxcache_enum_registrations(ZoxCache* self, ZoxEnumRegistrationsFn callback, void* user) {
  if (!callback) return ZOX_E_ARG;
  return zoxcache_each_registration(zoxcache_impl(self), [&](ZoxDictionary*, ZoxDictionary* registration) {
    ZoxGuid class_id = zoxcache_id(registration, kZoxcacheClassId);
    ZoxGuid iid = zoxcache_id(registration, kZoxcacheInterfaceId);
    return callback(registration, &class_id, &iid, user);
  });
}

ZoxResult zoxcache_set_always_call_register(ZoxCache*, ZoxDictionary* modlet) {
  // Only a plug-in that already has its library passes. One read from a cache file has none until
  // zoxcache_refresh has run.
  if (!modlet || !zoxlib_dict_find(modlet, kZoxcacheModletRef)) return ZOX_E_ARG;
  return zoxlib_dict_put_flag(modlet, kZoxcacheAlwaysRegister, 1);
}

ZoxResult zoxcache_add_registration(ZoxCache* self, ZoxDictionary* modlet, const ZoxGuid* class_id,
                                    const ZoxGuid* iid, ZoxDictionary** out) {
  // Cleared before the tests, so a caller sees null after each failure.
  if (out) *out = nullptr;
  if (!modlet || !class_id || !iid || !zoxlib_dict_find(modlet, kZoxcacheModletRef)) return ZOX_E_ARG;
  ZoxcacheImpl* c = zoxcache_impl(self);
  ZoxDictList* list = zoxcache_make_list(c, modlet, kZoxcacheRegList);
  ZoxDictionary* registration = list ? zoxcache_new_child(c, list, kZoxcacheRegistrationRoom) : nullptr;
  if (!registration) return ZOX_E_MEMORY;
  if (ZoxResult r = registration->ops->Put(registration, ZOX_TYPE_ID, class_id, sizeof(ZoxGuid), kZoxcacheClassId)) {
    return r;
  }
  if (ZoxResult r = registration->ops->Put(registration, ZOX_TYPE_ID, iid, sizeof(ZoxGuid), kZoxcacheInterfaceId)) {
    return r;
  }
  // Borrowed: the plug-in's list holds the registration, and the caller must add a reference to
  // keep it longer.
  if (out) *out = registration;
  return 0;
}

ZoxResult zoxcache_new_registration_instance(ZoxCache* self, ZoxDictionary* registration, const ZoxGuid* iid,
                                             void** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (!registration) return ZOX_E_ARG;
  ZoxcacheImpl* c = zoxcache_impl(self);
  ZoxGuid class_id = zoxcache_id(registration, kZoxcacheClassId);
  // Without an identifier from the caller, the interface named in the registration is used.
  ZoxGuid wanted = iid ? *iid : zoxcache_id(registration, kZoxcacheInterfaceId);
  void* made = nullptr;
  if (ZoxResult r = c->callback->ops->CreateInstance(c->callback, &class_id, &wanted, &made)) return r;
  auto* object = static_cast<ZoxObject*>(made);
  void* init = nullptr;
  // Being initialised with the registration is optional: an object that lacks this interface is
  // returned as it was made.
  if (object->ops->QueryInterface(object, &kZoxIidRegistrationInit, &init) == 0 && init) {
    auto* registration_init = static_cast<ZoxRegistrationInit*>(init);
    ZoxResult r = registration_init->ops->Init(registration_init, registration);
    registration_init->ops->Release(registration_init);
    if (r != 0) {
      // An object that refuses its registration is not handed out, and its only reference here is
      // given back.
      object->ops->Release(object);
      return r;
    }
  }
  *out = object;
  return 0;
}

ZoxResult zoxcache_get_registration_instance(ZoxCache* self, ZoxDictionary* registration, const ZoxGuid* iid,
                                             void** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (!registration) return ZOX_E_ARG;
  ZoxGuid wanted = iid ? *iid : zoxcache_id(registration, kZoxcacheInterfaceId);
  // The first request makes the object and saves it in the registration; later ones ask the saved
  // object for the wanted interface. zoxcache_new_registration_instance differs in making a new
  // object each time.
  if (auto* saved = static_cast<ZoxObject*>(
          zoxlib_dict_get_object(registration, ZOX_TYPE_OBJECT, kZoxcacheSavedInstance))) {
    return saved->ops->QueryInterface(saved, &wanted, out);
  }
  void* made = nullptr;
  if (ZoxResult r = zoxcache_new_registration_instance(self, registration, &wanted, &made)) return r;
  auto* object = static_cast<ZoxObject*>(made);
  void* unknown = nullptr;
  // Saved under its base interface, whatever interface the first caller wanted, so that later
  // callers can ask it for others.
  if (object->ops->QueryInterface(object, &kZoxIidUnknown, &unknown) == 0 && unknown) {
    zoxlib_dict_put_object(registration, ZOX_TYPE_OBJECT, kZoxcacheSavedInstance, unknown);
    // Gives back the reference from QueryInterface; the registration holds its own. The result of
    // saving is not tested, as the caller gets its object in either case and a later call simply
    // makes another.
    static_cast<ZoxObject*>(unknown)->ops->Release(static_cast<ZoxObject*>(unknown));
  }
  *out = object;
  return 0;
}

// Builds the index anew from the tree. It must run before zoxcache_add_file or
// zoxcache_remove_file, and again after zoxcache_refresh, which throws the index away.
ZoxResult zoxcache_rebuild_file_index(ZoxCache* self) {
  ZoxcacheImpl* c = zoxcache_impl(self);
  zoxcache_release_index(c);
  c->index = zoxlib_pool_new();
  if (!c->index) return ZOX_E_MEMORY;
  return zoxcache_each_file(c, [&](ZoxDictionary* folder, ZoxDictionary* file) {
    std::string path;
    std::string key = zoxcache_path(folder, file, &path) == 0 ? zoxcache_index_key(path.c_str()) : std::string();
    return zoxlib_pool_set(c->index, key.data(), static_cast<uint32_t>(key.size()), file) ? 0 : ZOX_E_MEMORY;
  });
}

// What the folder scan carries through its single user pointer to zoxcache_folder_file.
struct ZoxcacheFolderEnum {
  ZoxcacheImpl* cache;
  ZoxEnumFolderFn callback;
  void* user;
};

// Called by the scan for a file found on disk. Looks the path up in the index and passes each
// registration of each plug-in in that file to the caller's callback.
ZoxResult zoxcache_folder_file(const char* path, uint32_t date_low, uint32_t date_high, uint32_t, void* user) {
  auto* e = static_cast<ZoxcacheFolderEnum*>(user);
  ZoxDictionary* file = zoxcache_indexed(e->cache, zoxcache_index_key(path));
  // A file on disk that the cache does not know is an answer of its own, not a file to pass over.
  if (!file) return ZOX_E_NOT_CACHED;
  return zoxcache_each(zoxcache_list(file, kZoxcacheModletList), [&](ZoxDictionary* modlet) {
    return zoxcache_each(zoxcache_list(modlet, kZoxcacheRegList), [&](ZoxDictionary* registration) {
      ZoxGuid class_id = zoxcache_id(registration, kZoxcacheClassId);
      ZoxGuid iid = zoxcache_id(registration, kZoxcacheInterfaceId);
      return e->callback(file, path, date_low, date_high, 0, modlet, registration, &class_id, &iid, e->user);
    });
  });
}

ZoxResult zoxcache_enum_folder_registrations(ZoxCache* self, const char* folder, int32_t depth,
                                             ZoxEnumFolderFn callback, void* user) {
  if (!folder || !callback) return ZOX_E_ARG;
  ZoxcacheImpl* c = zoxcache_impl(self);
  // The tree may have changed since the index was last built, and the scan's lookups rely on it.
  if (ZoxResult r = zoxcache_rebuild_file_index(self)) return r;
  ZoxcacheFolderEnum e{c, callback, user};
  if (ZoxResult r = zoxlib_scan_folder(folder, depth, zoxcache_folder_file, &e)) return r;
  zoxcache_release_index(c);
  return 0;
}

ZoxResult zoxcache_get_file_path(ZoxCache* self, ZoxDictionary* file, char* buffer, uint32_t size) {
  // The folder is needed for the path, and finding none also turns away a dictionary that is not a
  // file of this cache.
  ZoxDictionary* folder = file ? zoxcache_folder_of(zoxcache_impl(self), file) : nullptr;
  if (!folder) return ZOX_E_ARG;
  std::string path;
  if (ZoxResult r = zoxcache_path(folder, file, &path)) return r;
  // The NUL needs room too: a path of 10 characters needs a size of at least 11. Nothing is
  // written when it does not fit.
  if (!buffer || path.size() + 1 > size) return ZOX_E_TOO_SMALL;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 0;
}

ZoxResult zoxcache_add_file(ZoxCache* self, const char* path, uint32_t date_low, uint32_t date_high,
                            uint32_t os_type, ZoxDictionary** out) {
  if (out) *out = nullptr;
  ZoxcacheImpl* c = zoxcache_impl(self);
  // Without the index a known file could not be told from a new one, and would be added twice.
  if (!c->index) return ZOX_E_NOT_READY;
  const std::string key = zoxcache_index_key(path);
  const int64_t date = static_cast<int64_t>((static_cast<uint64_t>(date_high) << 32) | date_low);
  std::string whole = path ? path : "";
  // Splits after the last separator of either kind. In "C:\Plug\a.ax" it is at 7, which gives the
  // folder "C:\Plug\" with its separator and the name "a.ax". Joining the two gives the path back,
  // as zoxcache_path does.
  size_t cut = whole.find_last_of("\\/");
  std::string folder_path = cut == std::string::npos ? std::string() : whole.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? whole : whole.substr(cut + 1);
  ZoxDictionary* file = zoxcache_indexed(c, key);
  if (file) {
    // Only a newer date makes the cached contents stale. With the same date or an older one, the
    // plug-ins and registrations are kept as they are.
    if (zoxcache_date(file) < date) {
      // The dictionary is emptied and filled again rather than replaced, so its place in the
      // folder and in the index stays right. The libraries must be unlinked before the clear loses
      // them.
      zoxcache_release_modlets(file);
      zoxlib_dict_clear(file);
      if (ZoxResult r = zoxcache_put_file_fields(file, name.c_str(), date_low, date_high, os_type)) return r;
    }
  } else {
    ZoxDictionary* folder = zoxcache_find_folder(c, folder_path);
    if (!folder) {
      folder = zoxcache_new_child(c, c->root, kZoxcacheFolderRoom);
      if (!folder) return ZOX_E_MEMORY;
      ZoxResult r = folder->ops->Put(folder, ZOX_TYPE_BYTES, folder_path.c_str(),
                                     static_cast<uint32_t>(folder_path.size() + 1), kZoxcacheDirSpec);
      if (r) return r;
    }
    ZoxDictList* files = zoxcache_make_list(c, folder, kZoxcacheFileList);
    file = files ? zoxcache_new_child(c, files, kZoxcacheFileRoom) : nullptr;
    if (!file) return ZOX_E_MEMORY;
    if (ZoxResult r = zoxcache_put_file_fields(file, name.c_str(), date_low, date_high, os_type)) return r;
    // Indexed at once, so that adding the same path again finds this file without a rebuild.
    if (!zoxlib_pool_set(c->index, key.data(), static_cast<uint32_t>(key.size()), file)) return ZOX_E_MEMORY;
  }
  // Set last because the clear above removes it as well. It is what carries the file through the
  // next zoxcache_refresh.
  if (ZoxResult r = zoxlib_dict_put_flag(file, kZoxcacheKeep, 1)) return r;
  if (out) *out = file;
  return 0;
}

ZoxResult zoxcache_remove_file(ZoxCache* self, const char* path) {
  ZoxcacheImpl* c = zoxcache_impl(self);
  if (!c->index) return ZOX_E_NOT_READY;
  if (!path) return ZOX_E_NOT_CACHED;
  const std::string key = zoxcache_index_key(path);
  ZoxDictionary* file = zoxcache_indexed(c, key);
  // A path removed earlier is mapped to null and ends here as not cached.
  ZoxDictionary* folder = file ? zoxcache_folder_of(c, file) : nullptr;
  if (!folder) return ZOX_E_NOT_CACHED;
  zoxcache_drop_file(folder, file);
  // The key stays in the index but maps to null, so later lookups do not return the dropped
  // dictionary.
  zoxlib_pool_set(c->index, key.data(), static_cast<uint32_t>(key.size()), nullptr);
  return 0;
}

// Adds a plug-in at the end of the file's list. Its position matters: zoxcache_refresh uses it as
// the library's number within the file. The library may be null, and refresh then finds it.
ZoxResult zoxcache_add_modlet(ZoxCache* self, ZoxDictionary* file, void* library, ZoxDictionary** out) {
  if (out) *out = nullptr;
  if (!file) return ZOX_E_ARG;
  ZoxcacheImpl* c = zoxcache_impl(self);
  ZoxDictList* list = zoxcache_make_list(c, file, kZoxcacheModletList);
  ZoxDictionary* modlet = list ? zoxcache_new_child(c, list, kZoxcacheModletRoom) : nullptr;
  if (!modlet) return ZOX_E_MEMORY;
  if (library) {
    auto* lib = static_cast<ZoxLibrary*>(library);
    if (ZoxResult r = zoxlib_dict_put_object(modlet, ZOX_TYPE_OBJECT, kZoxcacheModletRef, lib)) return r;
    // The link back from the library, which zoxcache_release_modlet undoes before the dictionary
    // is emptied.
    lib->ops->SetModletDict(lib, modlet);
  }
  if (out) *out = modlet;
  return 0;
}

// True just when the file counts exactly one library. The count starts at 0, so a call that leaves
// it alone gives false.
bool zoxcache_is_x32(const std::string& path) {
  uint32_t count = 0;
  zoxlib_count_libraries_in_file(nullptr, path.c_str(), 0, &count);
  return count == 1;
}

// Brings the tree in line with the files added in this run: drops those not added, gives new files
// their plug-in, finds the missing libraries and marks the plug-ins that need registration. Meant
// to run after the zoxcache_add_file calls and before zoxcache_call_register.
ZoxResult zoxcache_refresh(ZoxCache* self, ZoxSession* session) {
  ZoxcacheImpl* c = zoxcache_impl(self);
  // Files are dropped below, and the index would still point to them.
  zoxcache_release_index(c);
  return zoxcache_each_file(c, [&](ZoxDictionary* folder, ZoxDictionary* file) -> ZoxResult {
    if (!zoxlib_dict_get_flag(file, kZoxcacheKeep)) {
      zoxcache_drop_file(folder, file);
      return 0;
    }
    std::string path;
    const bool formed = zoxcache_path(folder, file, &path) == 0;
    // Done once per file contents. The flag is set even when no plug-in was added, so the file is
    // not opened for counting again.
    if (!zoxlib_dict_get_flag(file, kZoxcacheEntriesAdded)) {
      if (formed && zoxcache_is_x32(path)) {
        if (ZoxResult r = zoxcache_add_modlet(self, file, nullptr, nullptr)) return r;
      }
      if (ZoxResult r = zoxlib_dict_put_flag(file, kZoxcacheEntriesAdded, 1)) return r;
    }
    uint32_t index = 0;
    return zoxcache_each(zoxcache_list(file, kZoxcacheModletList), [&](ZoxDictionary* modlet) -> ZoxResult {
      // A plug-in read from a cache file, or just added above, has no library yet. One that has
      // its library keeps it.
      if (formed && !zoxlib_dict_find(modlet, kZoxcacheModletRef)) {
        ZoxLibrary* library = nullptr;
        if (ZoxResult r = zoxlib_library_for_file(session, path.c_str(), index, &library)) return r;
        library->ops->SetModletDict(library, modlet);
        if (ZoxResult r = zoxlib_dict_put_object(modlet, ZOX_TYPE_OBJECT, kZoxcacheModletRef, library)) return r;
      }
      // Counts each plug-in, also those whose library was already there, so that the number
      // remains the position in the list.
      ++index;
      if (zoxlib_dict_get_flag(modlet, kZoxcacheAlwaysRegister) &&
          !zoxlib_dict_get_flag(modlet, kZoxcacheCalledRegister)) {
        // Dropping the registrations makes the test below see none, which is how the plug-in
        // becomes due once more in this run.
        modlet->ops->Remove(modlet, kZoxcacheRegList);
      }
      ZoxDictList* registrations = zoxcache_list(modlet, kZoxcacheRegList);
      // A missing list and an empty one both mean that nothing is registered. The flag is written
      // as 0 too, to replace an older 1.
      uint8_t needs = !registrations || zoxlib_list_count(registrations) == 0;
      return zoxlib_dict_put_flag(modlet, kZoxcacheNeedsRegistration, needs);
    });
  });
}

// Has the plug-in's class fill in its registrations. The new object gets this cache and the
// plug-in's dictionary, and adds to them through zoxcache_add_registration or the like.
ZoxResult zoxcache_call_register(ZoxCache* self, ZoxDictionary* modlet, const ZoxGuid* class_id) {
  if (!modlet || !zoxlib_dict_get_flag(modlet, kZoxcacheNeedsRegistration)) return 0;
  ZoxcacheImpl* c = zoxcache_impl(self);
  void* made = nullptr;
  if (ZoxResult r = c->callback->ops->CreateInstance(c->callback, class_id, &kZoxIidRegister, &made)) return r;
  auto* reg = static_cast<ZoxRegister*>(made);
  ZoxResult r = reg->ops->Register(reg, self, modlet);
  reg->ops->Release(reg);
  if (r != 0) {
    // A failed registration may have added some entries before it failed. They are removed so that
    // the next refresh finds none and marks the plug-in again; the failure itself is not returned.
    modlet->ops->Remove(modlet, kZoxcacheRegList);
  } else {
    zoxlib_dict_put_flag(modlet, kZoxcacheCalledRegister, 1);
  }
  return 0;
}

// Uses only the registrations whose interface is the load-options one, and passes each one's
// number, or 0 when it has none, to the plug-in's library. With several such registrations in a
// plug-in, the last call is the latest word.
ZoxResult zoxcache_apply_load_options(ZoxCache* self) {
  return zoxcache_each_registration(zoxcache_impl(self), [](ZoxDictionary* modlet, ZoxDictionary* registration) {
    ZoxGuid iid = zoxcache_id(registration, kZoxcacheInterfaceId);
    if (!zoxlib_guid_equal(&iid, &kZoxIidLoadOptions)) return 0;
    if (ZoxLibrary* library = zoxcache_library(modlet)) {
      library->ops->SetLoadOptions(library,
                                   static_cast<uint32_t>(zoxlib_dict_get_int(registration, kZoxcacheLoadOptions, 0)));
    }
    return 0;
  });
}

// Writing the cache file.

class ZoxcacheWriter {
 public:
  explicit ZoxcacheWriter(ZoxFileStream* stream) : stream_(stream) {}
  // Writing nothing succeeds without touching the stream.
  ZoxResult bytes(const void* data, uint32_t n) { return n ? stream_->ops->Write(stream_, data, n) : 0; }
  // Lowest byte first, whatever the machine's own order: 0x12345678 is written as 78 56 34 12.
  // ZoxcacheReader puts it together the same way.
  ZoxResult u32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return bytes(b, 4);
  }
  ZoxResult u16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return bytes(b, 2);
  }

 private:
  ZoxFileStream* stream_;
};

// Objects are pointers of this process and mean nothing in a file; their contents are written as
// levels of their own. The same rule is tested on reading by zoxcache_entry_fits.
bool zoxcache_is_written(const ZoxDictEntry& e) {
  return e.type != ZOX_TYPE_OBJECT && std::strncmp(e.key, kZoxcacheRuntimePrefix, sizeof kZoxcacheRuntimePrefix - 1) != 0;
}

ZoxResult zoxcache_write_record(ZoxcacheWriter& w, ZoxDictionary* dict, uint32_t depth) {
  ZoxDictImpl* d = zoxlib_dict_impl(dict);
  uint32_t count = 0;
  // The count comes before the entries, so the written ones are counted first. A file dictionary
  // with six entries, two of them "_rt_" keys, has a count of 4.
  for (uint32_t i = 0; i < d->count; ++i) count += zoxcache_is_written(d->entries[i]);
  if (ZoxResult r = w.u32(count)) return r;
  // The capacity is never written below the count, as the reader refuses such a record.
  if (ZoxResult r = w.u32(d->capacity < d->count ? d->count : d->capacity)) return r;
  for (uint32_t i = 0; i < d->count; ++i) {
    const ZoxDictEntry& e = d->entries[i];
    if (!zoxcache_is_written(e)) continue;
    uint8_t value[4] = {0, 0, 0, 0};
    uint16_t length = e.type == ZOX_TYPE_DICT ? kZoxcacheFileTypeOneLength : e.length;
    // A value of up to 4 bytes is stored in the entry itself: 3 bytes leave one zero after them. A
    // longer value leaves four zeros here and follows after the entries.
    if (e.type != ZOX_TYPE_DICT && e.length <= 4) std::memcpy(value, e.value.bytes, e.length);
    uint8_t tail[2] = {e.type, 1};
    // Keys are written by number, so zoxlib_pool_number_all must have run before any record is
    // written.
    ZoxResult r = w.u32(zoxlib_pool_entry_of(e.key)->number);
    if (!r) r = w.bytes(value, 4);
    if (!r) r = w.u16(length);
    if (!r) r = w.bytes(tail, 2);
    if (r) return r;
  }
  // A second pass in the same order as the first, which lets the reader match the long values and
  // nested dictionaries to their entries without offsets.
  for (uint32_t i = 0; i < d->count; ++i) {
    const ZoxDictEntry& e = d->entries[i];
    if (!zoxcache_is_written(e)) continue;
    if (e.type == ZOX_TYPE_DICT) {
      // A nesting too deep for a reader (a dictionary that holds itself)
      // is written as no dictionary.
      auto* child = static_cast<ZoxDictionary*>(e.value.pointer);
      ZoxResult r = child && depth < kZoxlibCacheMaxNesting ? zoxcache_write_record(w, child, depth + 1)
                                                             : w.u32(kZoxcacheEndMark);
      if (r) return r;
    } else if (e.length > 4) {
      if (ZoxResult r = w.bytes(e.block, e.length)) return r;
    }
  }
  return 0;
}

// Writes each record followed by the level below it, then an end mark. A folder with one file and
// no plug-ins gives the folder record, the file record, and three marks: for the plug-ins, the
// files and the folders.
ZoxResult zoxcache_write_level(ZoxcacheWriter& w, ZoxDictList* list, const char* const* child_keys, int levels) {
  ZoxResult r = zoxcache_each(list, [&](ZoxDictionary* dict) -> ZoxResult {
    if (levels == 4) {  // the folder level: only folders with a path
      ZoxDictEntry* dir = zoxlib_dict_find(dict, kZoxcacheDirSpec);
      // A folder skipped here is skipped with all its files.
      if (!dir || dir->type != ZOX_TYPE_BYTES || static_cast<const char*>(zoxlib_dict_value(dir))[0] == '\0') {
        return 0;
      }
    }
    if (ZoxResult r2 = zoxcache_write_record(w, dict, 0)) return r2;
    if (levels == 1) return 0;
    return zoxcache_write_level(w, zoxcache_list(dict, child_keys[0]), child_keys + 1, levels - 1);
  });
  // Written for an empty or missing list as well, because the reader expects a level after each
  // record above the last one.
  return r ? r : w.u32(kZoxcacheEndMark);
}

// Indexed by depth: each step down moves one key on while the level number falls from 4 to 1. At
// level 1 no key is read.
const char* const kZoxcacheLevelKeys[] = {kZoxcacheFileList, kZoxcacheModletList, kZoxcacheRegList};

ZoxResult zoxcache_write_file(ZoxCache* self, const char* path, ZoxKeyPool* pool) {
  ZoxcacheImpl* c = zoxcache_impl(self);
  if (!path) return ZOX_E_ARG;
  if (!pool) pool = c->pool;
  zoxcache_each_modlet(c, [](ZoxDictionary* modlet) {
    ZoxLibrary* library = zoxcache_library(modlet);
    // Takes what the loaded libraries know about their classes into the dictionaries first, so
    // that it gets into the file.
    if (library && zoxlib_library_impl(library)->info) library->ops->StoreClassInfo(library, modlet);
    return 0;
  });
  if (int error = zoxlib_create_empty_file(path)) return error;
  ZoxFileStream* stream = zoxlib_stream_new(c->allocator, path, kZoxlibCacheBuffer);
  ZoxResult r = stream ? stream->ops->Open(stream, 2) : ZOX_E_MEMORY;
  ZoxcacheWriter w(stream);
  if (!r) r = w.bytes(kZoxlibCacheTag, 16);
  // Numbers the keys and writes how many there are. The reader wants each number from 1 to that
  // count exactly once.
  if (!r) r = w.u32(zoxlib_pool_number_all(pool));
  for (ZoxKeyEntry* head : pool->chains) {
    for (ZoxKeyEntry* e = head; e && !r; e = e->next) {
      r = w.u32(e->number);
      if (!r) r = w.u16(e->length);
      if (!r) r = w.bytes(e->bytes, e->length);
    }
  }
  if (!r) r = zoxcache_write_level(w, c->root, kZoxcacheLevelKeys, 4);
  // Flushed before the close so that a failure to write the buffered rest shows up in the result.
  if (!r) r = stream->ops->Flush(stream);
  if (stream) {
    ZoxResult closed = stream->ops->Close(stream);
    // A stream that is not open any more has nothing left to close, so this is no failure. An
    // earlier error is kept over one from the close.
    if (!r) r = closed == ZOX_E_NOT_OPEN ? 0 : closed;
    stream->ops->Release(stream);
  }
  // A file cut short by an error is deleted rather than left for the next run to read.
  if (r) zoxlib_delete_file(path);
  return r;
}

// Reading the cache file.

class ZoxcacheReader {
 public:
  ZoxcacheReader(ZoxFileStream* stream, int64_t size) : stream_(stream), left_(size) {}
  int64_t left() const { return left_; }
  bool bytes(void* out, uint32_t n) {
    // A read past the end fails before the stream is touched.
    if (n > left_) return false;
    left_ -= n;
    return n == 0 || stream_->ops->Read(stream_, out, n) == 0;
  }
  bool u32(uint32_t* v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool u16(uint16_t* v) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }

 private:
  ZoxFileStream* stream_;
  int64_t left_;
};

// One entry as it stands in the file, held until all the entries are read, since the long values
// come only after them.
struct ZoxcacheStoredEntry {
  const char* key;
  uint8_t value[4];
  uint16_t length;
  uint8_t type;
};

// Whether a stored entry's type and length agree.
bool zoxcache_entry_fits(const ZoxcacheStoredEntry& e) {
  if (e.type < 1 || e.type > 12 || e.type == ZOX_TYPE_OBJECT) return false;
  if (std::strncmp(e.key, kZoxcacheRuntimePrefix, sizeof kZoxcacheRuntimePrefix - 1) == 0) return false;
  if (e.type == ZOX_TYPE_DICT) return e.length == kZoxcacheFileTypeOneLength;
  int32_t fixed = zoxlib_type_length(e.type);
  // A type of no fixed length needs at least one byte; the others must have exactly their own
  // length.
  return fixed == 0 ? e.length >= 1 : e.length == static_cast<uint32_t>(fixed);
}

// Reads the rest of a record whose count is already read; null when the
// record breaks a rule.
ZoxDictionary* zoxcache_read_record(ZoxcacheImpl* c, ZoxcacheReader& rd, uint32_t count, uint32_t depth) {
  uint32_t capacity = 0;
  if (!rd.u32(&capacity)) return nullptr;
  // A capacity of 0 is taken as 4; otherwise the next test would refuse it for any record with
  // entries.
  if (capacity == 0) capacity = 4;
  if (count > kZoxcacheMaxCount || capacity > kZoxcacheMaxCount || capacity < count) return nullptr;
  // Tested before the vector is made, so a false count cannot ask for more memory than the file
  // could fill: 1000 entries need at least 12000 bytes left.
  if (static_cast<int64_t>(count) * kZoxcacheEntryBytes > rd.left()) return nullptr;
  std::vector<ZoxcacheStoredEntry> stored(count);
  for (ZoxcacheStoredEntry& e : stored) {
    uint32_t number = 0;
    uint8_t tail[2];
    if (!rd.u32(&number) || !rd.bytes(e.value, 4) || !rd.u16(&e.length) || !rd.bytes(tail, 2)) return nullptr;
    ZoxKeyEntry* key = zoxlib_pool_by_number(c->pool, number);
    if (!key) return nullptr;
    e.key = key->bytes;
    e.type = tail[0];
    if (!zoxcache_entry_fits(e)) return nullptr;
  }
  ZoxDictionary* dict = zoxlib_dict_new(c->allocator, c->pool, static_cast<uint16_t>(capacity));
  if (!dict) return nullptr;
  std::vector<uint8_t> data;
  bool ok = true;
  for (const ZoxcacheStoredEntry& e : stored) {
    if (e.type == ZOX_TYPE_DICT) {
      uint32_t child_count = 0;
      ZoxDictionary* child = nullptr;
      ok = rd.u32(&child_count);
      // The mark in place of a count means a dictionary entry that holds no dictionary, which is
      // allowed.
      if (ok && child_count != kZoxcacheEndMark) {
        child = depth < kZoxlibCacheMaxNesting ? zoxcache_read_record(c, rd, child_count, depth + 1) : nullptr;
        ok = child != nullptr;
      }
      if (ok) ok = zoxlib_dict_append_raw(dict, e.key, e.type, nullptr, 0, child);
      // Once appended, the child belongs to the dictionary. If the append failed, it is still ours
      // to release.
      if (!ok && child) child->ops->Release(child);
    } else if (e.length > 4) {
      data.resize(e.length);
      // A text must end in its NUL, as other code takes its length minus one as the text.
      ok = rd.bytes(data.data(), e.length) && (e.type != ZOX_TYPE_TEXT || data.back() == '\0') &&
           zoxlib_dict_append_raw(dict, e.key, e.type, data.data(), e.length, nullptr);
    } else {
      // The index is in range: zoxcache_entry_fits has refused a length of 0, and this branch has
      // at most 4.
      ok = (e.type != ZOX_TYPE_TEXT || e.value[e.length - 1] == '\0') &&
           zoxlib_dict_append_raw(dict, e.key, e.type, e.value, e.length, nullptr);
    }
    if (!ok) break;
  }
  // The entries were appended in file order and must be sorted before lookups by key. A failed
  // sort refuses the record like any other broken rule.
  if (!ok || !zoxlib_dict_sort(dict)) {
    dict->ops->Release(dict);
    return nullptr;
  }
  return dict;
}

// Reads one level of records into the list (made under key of the parent,
// or the root), each followed by its own level; false on a broken rule.
bool zoxcache_read_level(ZoxcacheImpl* c, ZoxcacheReader& rd, ZoxDictList* list, const char* const* child_keys,
                         int levels) {
  for (;;) {
    uint32_t count = 0;
    if (!rd.u32(&count)) return false;
    if (count == kZoxcacheEndMark) break;
    ZoxDictionary* dict = zoxcache_read_record(c, rd, count, 0);
    if (!dict) return false;
    list->ops->Push(list, dict);
    dict->ops->Release(dict);
    if (levels > 1) {
      // The child list is made even when the level turns out to be empty, as its end mark has to
      // be read in any case.
      ZoxDictList* children = zoxcache_make_list(c, dict, child_keys[0]);
      if (!children || !zoxcache_read_level(c, rd, children, child_keys + 1, levels - 1)) return false;
    }
  }
  // Pushing and then turning the list round once restores the file's order without a walk to the
  // end for each record, which zoxcache_append would need.
  list->ops->Reverse(list);
  return true;
}

// Reads the key table that the records' numbers refer to. Any failure leaves the numbers
// incomplete, so no record may be read after it.
ZoxResult zoxcache_read_keys(ZoxcacheImpl* c, ZoxcacheReader& rd) {
  uint32_t n = 0;
  constexpr uint32_t kSmallestKeyRecord = 4 + 2 + 1;
  // Each key takes at least 7 bytes, so this bounds the size of the vector below by the size of
  // the file.
  if (!rd.u32(&n) || static_cast<int64_t>(n) * kSmallestKeyRecord > rd.left()) return ZOX_E_TRUNCATED;
  // Numbers from an earlier read or write must go first, or the test for a second number below
  // would refuse good keys.
  zoxlib_pool_clear_numbers(c->pool);
  std::vector<bool> seen(static_cast<size_t>(n) + 1);
  char text[kZoxlibMaxKey];
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t number = 0;
    uint16_t length = 0;
    if (!rd.u32(&number) || !rd.u16(&length)) return ZOX_E_TRUNCATED;
    if (number == 0 || number > n || seen[number] || length == 0 || length > kZoxlibMaxKey) return ZOX_E_IO;
    if (!rd.bytes(text, length)) return ZOX_E_TRUNCATED;
    // "Date" has length 5 with its NUL, and strnlen gives 4. A text without a NUL, or with one in
    // the middle, gives another number and is refused.
    if (strnlen(text, length) != length - 1u) return ZOX_E_IO;  // one key text with its NUL
    ZoxKeyEntry* entry = zoxlib_pool_intern(c->pool, text, length);
    if (!entry) return ZOX_E_MEMORY;
    // Two numbers of one text would leave the first one pointing nowhere.
    if (entry->number) return ZOX_E_IO;
    seen[number] = true;
    zoxlib_pool_set_number(c->pool, entry, number);
  }
  return 0;
}

// Replaces the tree with the file's contents. The pool argument is not used: keys go into the
// cache's own pool.
ZoxResult zoxcache_read_file(ZoxCache* self, const char* path, ZoxKeyPool*) {
  ZoxcacheImpl* c = zoxcache_impl(self);
  // Comes before each test, so the cache is empty after any failure, a null path included.
  zoxcache_release_tree(c);
  if (!path) return ZOX_E_ARG;
  ZoxFileStream* stream = zoxlib_stream_new(c->allocator, path, kZoxlibCacheBuffer);
  if (!stream) return ZOX_E_MEMORY;
  ZoxResult r = stream->ops->Open(stream, 0);
  int64_t size = 0;
  if (!r) r = stream->ops->GetSize(stream, &size);
  // Reading starts at the first byte, wherever asking for the size has left the position.
  if (!r) r = stream->ops->Seek(stream, 0);
  ZoxcacheReader rd(stream, size);
  char tag[16];
  if (!r && (!rd.bytes(tag, 16) || std::memcmp(tag, kZoxlibCacheTag, 16) != 0)) r = ZOX_E_IO;
  if (!r) r = zoxcache_read_keys(c, rd);
  if (!r && !zoxcache_read_level(c, rd, c->root, kZoxcacheLevelKeys, 4)) r = ZOX_E_IO;
  stream->ops->Release(stream);
  // Records enter the tree as they are read, so a broken rule late in the file has to take the
  // earlier ones out again.
  if (r) zoxcache_release_tree(c);
  return r;
}

// Filled by position, so the order must be that of the fields of ZoxCacheOps. Functions of the
// same signature in the wrong order would compile without a word.
const ZoxCacheOps kZoxcacheOps = {zoxcache_query,
                                  zoxcache_add_ref,
                                  zoxcache_release,
                                  zoxcache_enum_files,
                                  zoxcache_enum_modlets,
                                  zoxcache_enum_registrations,
                                  zoxcache_set_always_call_register,
                                  zoxcache_add_registration,
                                  zoxcache_get_registration_instance,
                                  zoxcache_new_registration_instance,
                                  zoxcache_enum_folder_registrations,
                                  zoxcache_get_file_path,
                                  zoxcache_read_file,
                                  zoxcache_write_file,
                                  zoxcache_rebuild_file_index,
                                  zoxcache_add_file,
                                  zoxcache_remove_file,
                                  zoxcache_add_modlet,
                                  zoxcache_refresh,
                                  zoxcache_call_register,
                                  zoxcache_apply_load_options};

}  // namespace

// The memory comes zeroed, so the index starts as null and stays so until the first rebuild. The
// new cache has one reference, which belongs to the caller, and takes its own on the callback and
// the pool.
ZoxCache* zoxlib_cache_new(ZoxAllocator* allocator, ZoxCallback* callback, ZoxKeyPool* pool) {
  auto* c = static_cast<ZoxcacheImpl*>(zoxlib_object_alloc(allocator, sizeof(ZoxcacheImpl)));
  if (!c) return nullptr;
  c->root = zoxlib_list_new(allocator);
  if (!c->root) {
    zoxlib_object_free(allocator, c);
    return nullptr;
  }
  c->base.ops = &kZoxcacheOps;
  c->allocator = allocator;
  c->callback = callback;
  if (callback) callback->ops->AddRef(callback);
  c->pool = pool;
  zoxlib_pool_retain(pool);
  c->refs = 1;
  return &c->base;
}

// The root list is borrowed: it lives as long as the cache, and callers must not release it.
ZoxDictList* zoxlib_cache_root(ZoxCache* cache) { return zoxcache_impl(cache)->root; }
