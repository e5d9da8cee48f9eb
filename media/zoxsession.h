// The plug-in session: the centre of the plug-in support library. It owns
// the allocator, the key pool, the registration cache, the libraries of the
// plug-in files, the class registry built from their class information and
// the callback through which plug-ins create objects and reach the host.
//
// A session runs registration cycles (begin, folders and built-in libraries
// registered, end); the end refreshes the cache, rebuilds the class registry
// and calls the plug-ins' register operations. The cache file is read at the
// first begin and written at close. Closing drops only the session's own
// references: an object a plug-in still holds (the cache, the callback, an
// object of a plug-in class) lives on until it is released, and its library
// stays loaded until then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/zoxabi.h"
#include "media/zoxlibrary.h"

struct ZoxKeyPool;

// Chains of the class registry.
constexpr uint32_t kZoxlibRegistryChains = 1021;
// Options of a session: no progress object; COM not started.
constexpr uint32_t kZoxlibNoProgress = 1;
constexpr uint32_t kZoxlibNoCom = 2;

struct ZoxRegNode {
  ZoxRegNode* next;
  ZoxClassInfo info;
  ZoxLibraryImpl* library;  // lives in the session's list while the registry does
};

struct ZoxCallbackImpl {
  ZoxCallback base;
  ZoxSession* session;  // null once the session has closed
  ZoxObject* host;      // an instance of the host class, or null
  uint32_t refs;
  ZoxAllocator* allocator;
};

struct ZoxSession {
  ZoxAllocator* allocator;
  ZoxCallbackImpl* callback;
  ZoxCache* cache;
  ZoxGuid host_class;
  ZoxRegNode** registry;  // kZoxlibRegistryChains heads, or null
  char* cache_path;
  ZoxKeyPool* pool;
  ZoxLibraryImpl* libraries;  // newest first
  uint32_t options;
  ZoxProgress* progress;
  bool registered_once;
  bool cache_read;
  bool cycle_open;
  bool duplicate;
  bool com_started;
};

// Called for each file a scan finds: (path, write time low, write time high,
// 0, user); a non-zero answer ends the scan and is its result.
using ZoxScanFn = ZoxResult (*)(const char* path, uint32_t date_low, uint32_t date_high, uint32_t os_type,
                                void* user);
// Asked before a registering scan takes a file; non-zero skips it.
using ZoxFileFilterFn = ZoxResult (*)(const char* path, void* user);
// Called for each library at the end of a cycle with its plug-in dictionary.
using ZoxPerLibraryFn = ZoxResult (*)(ZoxLibrary* library, ZoxDictionary* modlet, void* user);

ZoxResult zoxlib_session_open(ZoxAllocator* allocator, const char* cache_path, const ZoxGuid* host_class,
                              ZoxSession** out);
// Sets the session's options (kZoxlibNoProgress, kZoxlibNoCom).
void zoxlib_session_set_options(ZoxSession* session, uint32_t options);
// Closes the session and clears *session.
void zoxlib_session_close(ZoxSession** session);
ZoxResult zoxlib_begin_registration(ZoxSession* session);
ZoxResult zoxlib_register_folder(ZoxSession* session, const char* folder, int32_t depth,
                                 ZoxFileFilterFn filter = nullptr, void* user = nullptr);
ZoxResult zoxlib_unregister_folder(ZoxSession* session, const char* folder, int32_t depth);
ZoxResult zoxlib_register_library(ZoxSession* session, ZoxGetClassObjectFn get_class_object,
                                  ZoxGetInterfaceFn get_interface, ZoxGetClassFormFn get_class_form,
                                  ZoxCanUnloadNowFn can_unload_now, ZoxGetClassInfoFn get_class_info);
ZoxResult zoxlib_end_registration(ZoxSession* session, ZoxPerLibraryFn per_library = nullptr,
                                  void* user = nullptr);
ZoxResult zoxlib_create_instance(ZoxSession* session, const ZoxGuid* class_id, const ZoxGuid* iid, void** out);
// The cache with one more reference, or null.
ZoxCache* zoxlib_get_class_registry(ZoxSession* session);
ZoxResult zoxlib_get_shared_folder(ZoxSession* session, char* buffer, uint32_t size, bool create);
ZoxResult zoxlib_check_duplicates(ZoxSession* session);
ZoxResult zoxlib_count_libraries_in_file(ZoxSession* session, const char* path, uint32_t os_type,
                                         uint32_t* count);
ZoxResult zoxlib_create_from_library(ZoxSession* session, ZoxLibrary* library, const ZoxGuid* class_id,
                                     const ZoxGuid* iid, void** out);
// Scans a folder to depth levels of subfolders; see ZoxScanFn.
ZoxResult zoxlib_scan_folder(const char* path, int32_t depth, ZoxScanFn callback, void* user);

// The registry's entry for (class, interface): exactly, else for
// (ZoxAnyClass, interface); null when neither is there.
const ZoxRegNode* zoxlib_registry_lookup(ZoxSession* session, const ZoxGuid* class_id, const ZoxGuid* iid);
// Entries in the registry.
size_t zoxlib_registry_count(ZoxSession* session);

// The settings file and key of the shared plug-in folder.
constexpr const char* kZoxlibSettingsSection = "Modlets";
constexpr const char* kZoxlibSharedFolderKey = "SharedModletsDir";
