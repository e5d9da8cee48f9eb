// The library object of the plug-in support library: one plug-in file (a
// shared object loaded through pdll), or a set of five entry points given
// directly (the host's built-in classes).
//
// A library lives by its reference count: the session's list holds one, a
// plug-in dictionary ("_rt_ModletRef") one, and every object made from its
// classes one, so the file stays mapped while any of them lives; it is
// unloaded only when the last reference goes. A library outlives its
// session when objects still hold it; it then has no session (null).
#pragma once

#include <cstdint>

#include "media/zoxabi.h"
#include "platform/pdll.h"

struct ZoxSession;

typedef struct ZoxLibrary ZoxLibrary;
struct ZoxLibraryOps {
  ZOX_UNKNOWN_SLOTS(ZoxLibrary);
  ZoxResult (*Load)(ZoxLibrary* self);
  ZoxResult (*IsLoaded)(ZoxLibrary* self);
  ZoxResult (*Unload)(ZoxLibrary* self);
  ZoxResult (*CanUnloadNow)(ZoxLibrary* self);
  ZoxResult (*GetClassForm)(ZoxLibrary* self, const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init,
                            ZoxDisposeFn* dispose);
  ZoxResult (*GetClassObject)(ZoxLibrary* self, const ZoxGuid* class_id, const ZoxGuid* iid, void** out);
  ZoxResult (*GetInterface)(ZoxLibrary* self, void* instance, const ZoxGuid* class_id, const ZoxGuid* iid,
                            void** out);
  uint32_t (*Lock)(ZoxLibrary* self);
  uint32_t (*Unlock)(ZoxLibrary* self);
  ZoxResult (*GetClassInfo)(ZoxLibrary* self, ZoxDictionary* modlet, const ZoxClassInfo** out);
  ZoxResult (*StoreClassInfo)(ZoxLibrary* self, ZoxDictionary* modlet);
  void* (*GetRegistry)(ZoxLibrary* self);
  ZoxResult (*GetModule)(ZoxLibrary* self, PdllModule* module, uint32_t* a, uint32_t* b);
  ZoxResult (*Spare)(ZoxLibrary* self);
  ZoxDictionary* (*GetModletDict)(ZoxLibrary* self);
  ZoxResult (*SetModletDict)(ZoxLibrary* self, ZoxDictionary* modlet);
  ZoxLibrary* (*Next)(ZoxLibrary* self);
  ZoxResult (*SetLoadOptions)(ZoxLibrary* self, uint32_t options);
};
struct ZoxLibrary {
  const ZoxLibraryOps* ops;
};

// Load options a plug-in asks for: load at once, never unload.
constexpr uint32_t kZoxlibLoadAtOnce = 1;
constexpr uint32_t kZoxlibNeverUnload = 2;

// The DLL record of a library for a plug-in file.
struct ZoxDllRecord {
  PdllModule module;  // 0 until first loaded; kept until the record is freed
  bool loaded;
  char* path;
};

// The five entry points, in the order the library looks them up.
struct ZoxEntryPoints {
  ZoxGetClassObjectFn get_class_object;
  ZoxGetInterfaceFn get_interface;
  ZoxGetClassFormFn get_class_form;
  ZoxCanUnloadNowFn can_unload_now;
  ZoxGetClassInfoFn get_class_info;
};

struct ZoxLibraryImpl {
  ZoxLibrary base;
  uint32_t refs;
  ZoxLibraryImpl* next;     // the session's list
  ZoxSession* session;      // null once the session has closed
  ZoxAllocator* allocator;  // the session's (one reference)
  ZoxDllRecord* dll;        // null for a library of given entry points
  ZoxEntryPoints entries;
  uint32_t locks;
  ZoxDictionary* modlet;    // the plug-in dictionary (not a reference)
  ZoxClassInfo* info;       // class information, ended by a zero class
  uint32_t load_options;
};

// A new library for the plug-in file at path (not loaded yet), put at the
// front of the session's list, which holds its one reference.
ZoxResult zoxlib_library_for_file(ZoxSession* session, const char* path, uint32_t index, ZoxLibrary** out);
// A new library without a file for the five entry points, at the front of
// the session's list.
ZoxResult zoxlib_library_for_entries(ZoxSession* session, ZoxGetClassObjectFn get_class_object,
                                     ZoxGetInterfaceFn get_interface, ZoxGetClassFormFn get_class_form,
                                     ZoxCanUnloadNowFn can_unload_now, ZoxGetClassInfoFn get_class_info,
                                     ZoxLibrary** out);
ZoxLibraryImpl* zoxlib_library_impl(ZoxLibrary* library);
// Unmaps the files whose last library object has gone. Their code may still
// be running when that happens (an object releasing its owner), so the
// files stay mapped until this call: at the start and end of each
// registration cycle, at session close, or when the host wants it.
void zoxlib_free_unused_libraries();
// Records in a class-information array before its terminating record.
uint32_t zoxlib_class_info_count(const ZoxClassInfo* info);
