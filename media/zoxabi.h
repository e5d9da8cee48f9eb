/* The binary interface between the plug-in support library and plug-ins.
 *
 * Plug-ins are shared objects (file names ending in ".x32") written in C or
 * C++ against this header alone; they never link the program. Every object is
 * a record whose first field points at its operation table, a C table of
 * function pointers whose first three slots are QueryInterface, AddRef and
 * Release; every operation takes the object first and answers a 32-bit
 * ZoxResult (0 success, failures 0x8004xxxx) unless stated otherwise.
 *
 * Layouts are those of the classic 32-bit interfaces with every pointer
 * widened to the host's size; the order and meaning of the fields is kept.
 * Nothing that is widened ever reaches the cache file: the class-information
 * record (40 bytes) holds no pointer.
 *
 * A plug-in file exports five entry points (ZOX_EXPORT_*); the library looks
 * them up in the order listed there and refuses a file that lacks any. */
#ifndef KORVANA_MEDIA_ZOXABI_H
#define KORVANA_MEDIA_ZOXABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZoxResult;

/* A 16-byte identifier, compared byte for byte. Data1 is the "first 32-bit
 * word" that the class registry hashes. */
typedef struct ZoxGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} ZoxGuid;

#define ZOX_GUID(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  { (d1), (d2), (d3), { (b0), (b1), (b2), (b3), (b4), (b5), (b6), (b7) } }

/* Identifiers of the library's interfaces, as initialisers. */
#define ZOX_IID_IUNKNOWN ZOX_GUID(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
#define ZOX_IID_ICLASSFACTORY ZOX_GUID(0x00000001, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
#define ZOX_CLSID_ANYCLASS ZOX_GUID(0xAF107CE0, 0x31EA, 0x101C, 0x9A, 0x9F, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B)
#define ZOX_IID_ALLOCATOR ZOX_GUID(0x3A698C20, 0x39C3, 0x101C, 0x9A, 0x9F, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B)
#define ZOX_IID_CALLBACK ZOX_GUID(0xC00BFC80, 0x3164, 0x101C, 0x9A, 0x9C, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B)
#define ZOX_IID_CLASSFACTORYEX ZOX_GUID(0x58003E80, 0x3164, 0x101C, 0x9A, 0x9C, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B)
#define ZOX_IID_PROGRESS ZOX_GUID(0xABB2E822, 0x0000, 0x74CD, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define ZOX_IID_REGISTER ZOX_GUID(0xAC3E7803, 0x0002, 0x8FE5, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define ZOX_IID_HANDLESERVICES ZOX_GUID(0xAB9D9921, 0x7F02, 0x2F99, 0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define ZOX_IID_DICTIONARY ZOX_GUID(0xAC41A018, 0x0013, 0x4760, 0x00, 0x00, 0x08, 0x00, 0x07, 0x37, 0xAF, 0x92)
#define ZOX_IID_CACHE ZOX_GUID(0xAC3E7803, 0x0002, 0x8FE3, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define ZOX_IID_LOADOPTIONS ZOX_GUID(0x70D7CCF4, 0x615F, 0x11CF, 0xB4, 0x8D, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define ZOX_IID_REGISTRATIONINIT ZOX_GUID(0xAC416431, 0x000D, 0x7D16, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)

/* Result codes. */
#define ZOX_E_ARG ((ZoxResult)0x80040001)
#define ZOX_E_MEMORY ((ZoxResult)0x80040002)
#define ZOX_E_CANNOT_UNLOAD ((ZoxResult)0x80040003)
#define ZOX_E_NO_INTERFACE ((ZoxResult)0x80040004)
#define ZOX_E_NO_CLASS ((ZoxResult)0x80040005)
#define ZOX_E_NOT_CACHED ((ZoxResult)0x80040006)
#define ZOX_E_NO_ENTRY ((ZoxResult)0x80040008)
#define ZOX_E_CANNOT_LOAD ((ZoxResult)0x80040009)
#define ZOX_E_NOT_LOADED ((ZoxResult)0x8004000A)
#define ZOX_E_NO_HANDLE_SERVICES ((ZoxResult)0x80040012)
#define ZOX_E_NOT_READY ((ZoxResult)0x80040014)
#define ZOX_E_DUPLICATE ((ZoxResult)0x80040016)
#define ZOX_E_DEAD ((ZoxResult)0x80040017)
#define ZOX_E_KEY_MISSING ((ZoxResult)0x8004002A)
#define ZOX_E_WRONG_TYPE ((ZoxResult)0x8004002B)
#define ZOX_E_TOO_SMALL ((ZoxResult)0x8004002D)
#define ZOX_E_NOT_OPEN ((ZoxResult)0x80040050)
#define ZOX_E_ALREADY_OPEN ((ZoxResult)0x80040051)
#define ZOX_E_STREAM_ARG ((ZoxResult)0x80040052)
#define ZOX_E_IO ((ZoxResult)0x80040053)
#define ZOX_E_END ((ZoxResult)0x80040054)
#define ZOX_E_MODE ((ZoxResult)0x80040055)
#define ZOX_E_SEEK ((ZoxResult)0x80040056)
#define ZOX_E_TRUNCATED ((ZoxResult)0x80040058)
#define ZOX_E_NOT_IMPLEMENTED ((ZoxResult)0x800407D0)

/* Dictionary value types. */
enum {
  ZOX_TYPE_DICT = 1,     /* a nested dictionary (holds a reference; saved nested) */
  ZOX_TYPE_OBJECT = 2,   /* any object (holds a reference; never saved) */
  ZOX_TYPE_INT = 3,      /* 32-bit integer */
  ZOX_TYPE_LONG = 4,     /* 32-bit value */
  ZOX_TYPE_DATE = 5,     /* 8 bytes: a file date, low word first */
  ZOX_TYPE_FLAG = 6,     /* one byte */
  ZOX_TYPE_ID = 7,       /* 16-byte identifier */
  ZOX_TYPE_BYTES = 8,    /* at least one byte */
  ZOX_TYPE_TEXT = 9,     /* text with its NUL */
  ZOX_TYPE_QUAD1 = 10,   /* 8 bytes */
  ZOX_TYPE_QUAD2 = 11,   /* 8 bytes */
  ZOX_TYPE_OCTA = 12     /* 16 bytes */
};

/* A class-information record. A plug-in answers an array of them ended by a
 * record whose class is all zeros; interface IClassFactory describes the class
 * itself. Stored as is in the cache file, so its layout is fixed. */
typedef struct ZoxClassInfo {
  ZoxGuid class_id;
  uint32_t class_version;
  ZoxGuid interface_id;
  uint32_t interface_version;
} ZoxClassInfo;

/* The common start of every operation table. */
#define ZOX_UNKNOWN_SLOTS(Self)                                                  \
  ZoxResult (*QueryInterface)(Self * self, const ZoxGuid* iid, void** out); \
  uint32_t (*AddRef)(Self * self);                                              \
  uint32_t (*Release)(Self * self)

typedef struct ZoxObject ZoxObject;
typedef struct ZoxObjectOps {
  ZOX_UNKNOWN_SLOTS(ZoxObject);
} ZoxObjectOps;
/* Any object: only its table is known. */
struct ZoxObject {
  const ZoxObjectOps* ops;
};

typedef struct ZoxAllocator ZoxAllocator;
typedef struct ZoxAllocatorOps {
  ZOX_UNKNOWN_SLOTS(ZoxAllocator);
  void* (*Alloc)(ZoxAllocator* self, uint32_t size); /* zeroed, or null */
  void (*Free)(ZoxAllocator* self, void* block);
} ZoxAllocatorOps;
struct ZoxAllocator {
  const ZoxAllocatorOps* ops;
};

typedef struct ZoxDictionary ZoxDictionary;
typedef struct ZoxDictionaryOps {
  ZOX_UNKNOWN_SLOTS(ZoxDictionary);
  ZoxResult (*Reserve)(ZoxDictionary* self, uint32_t count);
  ZoxResult (*AddDictionary)(ZoxDictionary* self, ZoxDictionary** out, const char* key);
  ZoxResult (*Get)(ZoxDictionary* self, uint32_t type, void* buffer, uint32_t size, const char* key);
  ZoxResult (*Put)(ZoxDictionary* self, uint32_t type, const void* data, uint32_t length, const char* key);
  ZoxResult (*Remove)(ZoxDictionary* self, const char* key);
  ZoxResult (*Count)(ZoxDictionary* self, uint32_t* out);
  ZoxResult (*GetEntry)(ZoxDictionary* self, uint32_t index, uint32_t* type, uint32_t* length, const char** key);
  ZoxResult (*GetInfo)(ZoxDictionary* self, uint32_t* type, uint32_t* length, const char* key);
  const char* (*InternKey)(ZoxDictionary* self, const char* text);
} ZoxDictionaryOps;
struct ZoxDictionary {
  const ZoxDictionaryOps* ops;
};

/* Walk of a list: current element and the one after it, so the current one
 * may be removed during the walk. */
typedef struct ZoxListIter {
  ZoxDictionary* current;
  ZoxDictionary* next;
} ZoxListIter;

typedef struct ZoxDictList ZoxDictList;
typedef struct ZoxDictListOps {
  ZOX_UNKNOWN_SLOTS(ZoxDictList);
  ZoxResult (*Clear)(ZoxDictList* self);
  ZoxResult (*Push)(ZoxDictList* self, ZoxDictionary* element);
  ZoxResult (*Reverse)(ZoxDictList* self);
  ZoxResult (*Remove)(ZoxDictList* self, ZoxDictionary* element);
  ZoxResult (*IndexOf)(ZoxDictList* self, ZoxDictionary* element, int32_t* index);
  ZoxResult (*First)(ZoxDictList* self, ZoxListIter* iter);
  ZoxResult (*Next)(ZoxDictList* self, ZoxListIter* iter);
} ZoxDictListOps;
struct ZoxDictList {
  const ZoxDictListOps* ops;
};

typedef struct ZoxCallback ZoxCallback;
typedef struct ZoxCallbackOps {
  ZOX_UNKNOWN_SLOTS(ZoxCallback);
  ZoxResult (*CreateInstance)(ZoxCallback* self, const ZoxGuid* class_id, const ZoxGuid* iid, void** out);
  ZoxObject* (*GetClassRegistry)(ZoxCallback* self); /* the cache, with a reference */
  ZoxResult (*CheckResult)(ZoxCallback* self, ZoxResult result, void** out);
  ZoxResult (*Spare)(ZoxCallback* self);
} ZoxCallbackOps;
struct ZoxCallback {
  const ZoxCallbackOps* ops;
};

typedef struct ZoxCache ZoxCache;
typedef ZoxResult (*ZoxEnumFilesFn)(ZoxDictionary* file, const char* path, uint32_t date_low, uint32_t date_high,
                                    uint32_t os_type, void* user);
typedef ZoxResult (*ZoxEnumModletsFn)(ZoxDictionary* modlet, void* user);
typedef ZoxResult (*ZoxEnumRegistrationsFn)(ZoxDictionary* registration, const ZoxGuid* class_id,
                                            const ZoxGuid* iid, void* user);
typedef ZoxResult (*ZoxEnumFolderFn)(ZoxDictionary* file, const char* path, uint32_t date_low, uint32_t date_high,
                                     uint32_t os_type, ZoxDictionary* modlet, ZoxDictionary* registration,
                                     const ZoxGuid* class_id, const ZoxGuid* iid, void* user);
typedef struct ZoxKeyPool ZoxKeyPool;
typedef struct ZoxSession ZoxSession;
typedef struct ZoxCacheOps {
  ZOX_UNKNOWN_SLOTS(ZoxCache);
  ZoxResult (*EnumFiles)(ZoxCache* self, ZoxEnumFilesFn callback, void* user);
  ZoxResult (*EnumModlets)(ZoxCache* self, ZoxEnumModletsFn callback, void* user);
  ZoxResult (*EnumRegistrations)(ZoxCache* self, ZoxEnumRegistrationsFn callback, void* user);
  ZoxResult (*SetAlwaysCallRegister)(ZoxCache* self, ZoxDictionary* modlet);
  ZoxResult (*AddRegistration)(ZoxCache* self, ZoxDictionary* modlet, const ZoxGuid* class_id, const ZoxGuid* iid,
                               ZoxDictionary** out);
  ZoxResult (*GetRegistrationInstance)(ZoxCache* self, ZoxDictionary* registration, const ZoxGuid* iid,
                                       void** out);
  ZoxResult (*NewRegistrationInstance)(ZoxCache* self, ZoxDictionary* registration, const ZoxGuid* iid,
                                       void** out);
  ZoxResult (*EnumFolderRegistrations)(ZoxCache* self, const char* folder, int32_t depth,
                                       ZoxEnumFolderFn callback, void* user);
  ZoxResult (*GetFilePath)(ZoxCache* self, ZoxDictionary* file, char* buffer, uint32_t size);
  ZoxResult (*ReadCacheFile)(ZoxCache* self, const char* path, ZoxKeyPool* pool);
  ZoxResult (*WriteCacheFile)(ZoxCache* self, const char* path, ZoxKeyPool* pool);
  ZoxResult (*RebuildFileIndex)(ZoxCache* self);
  ZoxResult (*AddFile)(ZoxCache* self, const char* path, uint32_t date_low, uint32_t date_high, uint32_t os_type,
                       ZoxDictionary** out);
  ZoxResult (*RemoveFile)(ZoxCache* self, const char* path);
  ZoxResult (*AddModlet)(ZoxCache* self, ZoxDictionary* file, void* library, ZoxDictionary** out);
  ZoxResult (*RefreshRegistrations)(ZoxCache* self, ZoxSession* session);
  ZoxResult (*CallRegister)(ZoxCache* self, ZoxDictionary* modlet, const ZoxGuid* class_id);
  ZoxResult (*ApplyLoadOptions)(ZoxCache* self);
} ZoxCacheOps;
struct ZoxCache {
  const ZoxCacheOps* ops;
};

/* A class factory (slot 3 creates) and the extended one that also takes the
 * session's callback (slot 5). */
typedef struct ZoxClassFactory ZoxClassFactory;
typedef struct ZoxClassFactoryOps {
  ZOX_UNKNOWN_SLOTS(ZoxClassFactory);
  ZoxResult (*CreateInstance)(ZoxClassFactory* self, ZoxObject* outer, const ZoxGuid* iid, void** out);
  ZoxResult (*LockServer)(ZoxClassFactory* self, int32_t lock);
  ZoxResult (*CreateInstanceEx)(ZoxClassFactory* self, ZoxObject* outer, const ZoxGuid* iid, void** out,
                                ZoxCallback* callback);
} ZoxClassFactoryOps;
struct ZoxClassFactory {
  const ZoxClassFactoryOps* ops;
};

/* A plug-in's register interface: slot 3 adds its registrations. */
typedef struct ZoxRegister ZoxRegister;
typedef struct ZoxRegisterOps {
  ZOX_UNKNOWN_SLOTS(ZoxRegister);
  ZoxResult (*Register)(ZoxRegister* self, ZoxCache* cache, ZoxDictionary* modlet);
} ZoxRegisterOps;
struct ZoxRegister {
  const ZoxRegisterOps* ops;
};

/* Initialisation of the object of a registration: slot 3. */
typedef struct ZoxRegistrationInit ZoxRegistrationInit;
typedef struct ZoxRegistrationInitOps {
  ZOX_UNKNOWN_SLOTS(ZoxRegistrationInit);
  ZoxResult (*Init)(ZoxRegistrationInit* self, ZoxDictionary* registration);
} ZoxRegistrationInitOps;
struct ZoxRegistrationInit {
  const ZoxRegistrationInitOps* ops;
};

/* Progress of a registration cycle: slot 3 begins, slot 6 ticks (index,
 * count), slot 8 ends. */
typedef struct ZoxProgress ZoxProgress;
typedef struct ZoxProgressOps {
  ZOX_UNKNOWN_SLOTS(ZoxProgress);
  ZoxResult (*Begin)(ZoxProgress* self, int32_t flags);
  ZoxResult (*Spare4)(ZoxProgress* self);
  ZoxResult (*Spare5)(ZoxProgress* self);
  ZoxResult (*Tick)(ZoxProgress* self, int32_t index, int32_t count);
  ZoxResult (*Spare7)(ZoxProgress* self);
  ZoxResult (*End)(ZoxProgress* self);
} ZoxProgressOps;
struct ZoxProgress {
  const ZoxProgressOps* ops;
};

/* The header of every object made through a class form, followed by the
 * class's own data up to the form's instance size. */
typedef struct ZoxUnknown {
  const ZoxObjectOps* ops;
  void* library;              /* the ZoxLibrary that serves the class */
  ZoxCallback* callback;      /* the session's callback */
  ZoxAllocator* allocator;    /* the object's memory came from here */
  const ZoxGuid* class_id;    /* the class, as the registry knows it */
  uint32_t refs;
} ZoxUnknown;

typedef ZoxResult (*ZoxInitFn)(ZoxUnknown* object);
typedef void (*ZoxDisposeFn)(ZoxUnknown* object);

/* The five exports of a plug-in file, looked up in this order. */
#define ZOX_EXPORT_GET_CLASS_OBJECT "DllGetClassObject"
#define ZOX_EXPORT_GET_INTERFACE "DllGetInterface"
#define ZOX_EXPORT_GET_CLASS_FORM "DllGetClassForm"
#define ZOX_EXPORT_CAN_UNLOAD_NOW "DllCanUnloadNow"
#define ZOX_EXPORT_GET_CLASS_INFO "DllGetClassInfo"

typedef ZoxResult (*ZoxGetClassObjectFn)(const ZoxGuid* class_id, const ZoxGuid* iid, void** out);
typedef ZoxResult (*ZoxGetInterfaceFn)(void* instance, const ZoxGuid* class_id, const ZoxGuid* iid, void** out);
typedef ZoxResult (*ZoxGetClassFormFn)(const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init,
                                       ZoxDisposeFn* dispose);
typedef ZoxResult (*ZoxCanUnloadNowFn)(void);
/* Allocates the records (with the terminating one) from the allocator. */
typedef ZoxResult (*ZoxGetClassInfoFn)(ZoxAllocator* allocator, ZoxClassInfo** out);

/* The host's classes and the interfaces through which plug-ins reach it
 * (the session's callback answers them from the host object). */
#define ZOX_CLSID_HOSTAPP ZOX_GUID(0xAC5A4F4D, 0x000C, 0x9760, 0x00, 0x00, 0x08, 0x00, 0x14, 0x92, 0x16, 0x89)
#define ZOX_CLSID_DRAWCONTEXT ZOX_GUID(0xE812AC60, 0x50F4, 0x11CF, 0x96, 0xC6, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define ZOX_CLSID_MEMORYSTREAM ZOX_GUID(0xACAC0D42, 0x0000, 0x1122, 0x00, 0x00, 0x00, 0x00, 0x94, 0x07, 0xD0, 0x99)
#define ZOX_CLSID_UPDATE ZOX_GUID(0xD581007A, 0x51B6, 0x11CF, 0x96, 0x34, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define ZOX_IID_UTILITIES ZOX_GUID(0xAC96CF89, 0x0045, 0x5879, 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB)
#define ZOX_IID_PLAYERSERVICES ZOX_GUID(0x73D73CFA, 0x54E9, 0x11CF, 0x96, 0x7F, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define ZOX_IID_INFOSERVICES ZOX_GUID(0xACC7E2B8, 0x000A, 0xB4D0, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define ZOX_IID_DRAWCONTEXT ZOX_GUID(0xAC96CF3E, 0x0045, 0x4748, 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB)
#define ZOX_IID_DRAWHELPER ZOX_GUID(0x77FEF70C, 0x50F5, 0x11CF, 0x96, 0xC6, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
#define ZOX_IID_STREAM ZOX_GUID(0xAC734D52, 0x005D, 0x042A, 0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define ZOX_IID_STREAMOPENER ZOX_GUID(0xACAC0D60, 0x0000, 0x1832, 0x00, 0x00, 0x00, 0x00, 0x94, 0x07, 0xD0, 0x99)
#define ZOX_IID_CHANGECALLBACK ZOX_GUID(0xAC96CF79, 0x0045, 0x551B, 0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB)
#define ZOX_IID_OWNERCALLBACK ZOX_GUID(0x7B40B32E, 0x51CC, 0x11CF, 0x9D, 0x58, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49)
/* Notifications a plug-in class registers for itself (slot 3, no argument). */
#define ZOX_IID_STARTUPNOTIFY ZOX_GUID(0xAA3E3B1E, 0x4773, 0x11CF, 0x82, 0x4E, 0x00, 0x00, 0x94, 0x03, 0xC7, 0x0F)
#define ZOX_IID_SHUTDOWNNOTIFY ZOX_GUID(0xD74E09F4, 0x4773, 0x11CF, 0x82, 0x4E, 0x00, 0x00, 0x94, 0x03, 0xC7, 0x0F)

#define ZOX_E_BAD_INFO_TYPE ((ZoxResult)0x80040013)
#define ZOX_E_NOT_INTEGER ((ZoxResult)0x800407D9)
#define ZOX_E_NOT_TEXT ((ZoxResult)0x800407DC)
#define ZOX_LOCKED_CONTEXT ((ZoxResult)-1)

/* Rectangles passed to and from the host: top, left, bottom, right. */
typedef struct ZoxRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
} ZoxRect;

/* A typed value exchanged with the utilities. Kinds: 0 none, 1 integer,
 * 2 real (data points at 8 bytes the host allocated), 3 text (data is the
 * host's movable block holding the text and its NUL), 4 symbol number,
 * 5 point (two 32-bit numbers), 6 rectangle (four); data is pointer wide. */
typedef struct ZoxValue {
  uint32_t kind;
  uintptr_t data;
} ZoxValue;
enum {
  ZOX_VALUE_NONE = 0,
  ZOX_VALUE_INTEGER = 1,
  ZOX_VALUE_REAL = 2,
  ZOX_VALUE_TEXT = 3,
  ZOX_VALUE_SYMBOL = 4,
  ZOX_VALUE_POINT = 5,
  ZOX_VALUE_RECT = 6
};

/* A drawing context's description: kind 1 a window's device context (it is
 * given back to that window), 2 and 3 other contexts of the presentation;
 * the device context and window are the host's numbers, pointer wide. */
typedef struct ZoxDrawDesc {
  int32_t kind;
  uintptr_t dc;
  uintptr_t window;
  uint8_t extra[8];
} ZoxDrawDesc;

/* Blit colours: foreground then background; in each, flag 1 means red,
 * green, blue in rgb[0..2], flag 0 a palette index in rgb[0]. */
typedef struct ZoxBlitColor {
  uint8_t rgb[3];
  uint8_t flag;
} ZoxBlitColor;

typedef struct ZoxHandleServices ZoxHandleServices;
typedef struct ZoxHandleServicesOps {
  ZOX_UNKNOWN_SLOTS(ZoxHandleServices);
  uint32_t (*Alloc)(ZoxHandleServices* self, uint32_t size);
  uint32_t (*AllocZeroed)(ZoxHandleServices* self, uint32_t size);
  void (*Free)(ZoxHandleServices* self, uint32_t number);
  uint32_t (*GetSize)(ZoxHandleServices* self, uint32_t number);
  int32_t (*Resize)(ZoxHandleServices* self, uint32_t number, uint32_t size);
  void* (*Lock)(ZoxHandleServices* self, uint32_t number);
  void (*Unlock)(ZoxHandleServices* self, uint32_t number);
  uint64_t (*FreeMemory)(ZoxHandleServices* self);
} ZoxHandleServicesOps;
struct ZoxHandleServices {
  const ZoxHandleServicesOps* ops;
};

/* Texts about the program: 1 the user, 4 the program file, 5 the product,
 * 6 the version line; 0, 2 and 3 empty. */
typedef struct ZoxInfoServices ZoxInfoServices;
typedef struct ZoxInfoServicesOps {
  ZOX_UNKNOWN_SLOTS(ZoxInfoServices);
  ZoxResult (*GetText)(ZoxInfoServices* self, int32_t type, char* buffer, int32_t size);
} ZoxInfoServicesOps;
struct ZoxInfoServices {
  const ZoxInfoServicesOps* ops;
};

typedef struct ZoxDrawContext ZoxDrawContext;
typedef struct ZoxDrawContextOps {
  ZOX_UNKNOWN_SLOTS(ZoxDrawContext);
  ZoxResult (*GetViewport)(ZoxDrawContext* self, int32_t out[4]);
  ZoxResult (*GetDepth)(ZoxDrawContext* self, int32_t* out);
  ZoxResult (*GetContext)(ZoxDrawContext* self, ZoxDrawDesc* out);
  ZoxResult (*SetContext)(ZoxDrawContext* self, const ZoxDrawDesc* desc);
  ZoxResult (*Blit)(ZoxDrawContext* self, const ZoxRect* dest, ZoxDrawContext* source, const ZoxRect* source_rect,
                    int32_t mode, const ZoxBlitColor* colors, uint32_t clip_region);
} ZoxDrawContextOps;
struct ZoxDrawContext {
  const ZoxDrawContextOps* ops;
};

typedef struct ZoxDrawHelper ZoxDrawHelper;
typedef struct ZoxDrawHelperOps {
  ZOX_UNKNOWN_SLOTS(ZoxDrawHelper);
  ZoxResult (*SetContext)(ZoxDrawHelper* self, const ZoxDrawDesc* desc, int32_t owns, int32_t locked);
} ZoxDrawHelperOps;
struct ZoxDrawHelper {
  const ZoxDrawHelperOps* ops;
};

typedef struct ZoxPlayerServices ZoxPlayerServices;
typedef struct ZoxPlayerServicesOps {
  ZOX_UNKNOWN_SLOTS(ZoxPlayerServices);
  ZoxResult (*GetStageContext)(ZoxPlayerServices* self, ZoxDrawContext** out);
} ZoxPlayerServicesOps;
struct ZoxPlayerServices {
  const ZoxPlayerServicesOps* ops;
};

/* A memory block read and written as a stream. Access and open modes:
 * 0 read, 1 read and write, 2 write; seek mode 0 forbids SetPosition. */
typedef struct ZoxStreamOpener ZoxStreamOpener;
typedef struct ZoxStreamOpenerOps {
  ZOX_UNKNOWN_SLOTS(ZoxStreamOpener);
  ZoxResult (*Attach)(ZoxStreamOpener* self, uint32_t block_size, int32_t access, uint32_t block,
                      uint32_t data_size);
  ZoxResult (*Detach)(ZoxStreamOpener* self, uint32_t* block, uint32_t* data_size);
} ZoxStreamOpenerOps;
struct ZoxStreamOpener {
  const ZoxStreamOpenerOps* ops;
};

typedef struct ZoxStream ZoxStream;
typedef struct ZoxStreamOps {
  ZOX_UNKNOWN_SLOTS(ZoxStream);
  ZoxResult (*Open)(ZoxStream* self, int32_t mode, int32_t seek_mode);
  ZoxResult (*Close)(ZoxStream* self);
  ZoxResult (*Read)(ZoxStream* self, void* buffer, uint32_t n, uint32_t* count);
  ZoxResult (*Peek)(ZoxStream* self, void* buffer, uint32_t n, uint32_t* count);
  ZoxResult (*Write)(ZoxStream* self, const void* data, uint32_t n, uint32_t* count);
  ZoxResult (*GetPosition)(ZoxStream* self, uint32_t* out);
  ZoxResult (*SetPosition)(ZoxStream* self, uint32_t position);
  ZoxResult (*GetSize)(ZoxStream* self, uint32_t* out);
  ZoxResult (*IsOpen)(ZoxStream* self);
  ZoxResult (*GetModes)(ZoxStream* self, int32_t* mode, int32_t* seek_mode);
} ZoxStreamOps;
struct ZoxStream {
  const ZoxStreamOps* ops;
};

typedef struct ZoxChangeCallback ZoxChangeCallback;
typedef struct ZoxChangeCallbackOps {
  ZOX_UNKNOWN_SLOTS(ZoxChangeCallback);
  ZoxResult (*AddUpdateRect)(ZoxChangeCallback* self, const ZoxRect* rect);
  ZoxResult (*AddEraseRect)(ZoxChangeCallback* self, const ZoxRect* rect);
} ZoxChangeCallbackOps;
struct ZoxChangeCallback {
  const ZoxChangeCallbackOps* ops;
};

typedef struct ZoxOwnerCallback ZoxOwnerCallback;
typedef struct ZoxOwnerCallbackOps {
  ZOX_UNKNOWN_SLOTS(ZoxOwnerCallback);
  ZoxResult (*SetOwner)(ZoxOwnerCallback* self, uintptr_t owner);
} ZoxOwnerCallbackOps;
struct ZoxOwnerCallback {
  const ZoxOwnerCallbackOps* ops;
};

/* The start-up and shutdown notifications. */
typedef struct ZoxNotify ZoxNotify;
typedef struct ZoxNotifyOps {
  ZOX_UNKNOWN_SLOTS(ZoxNotify);
  ZoxResult (*Notify)(ZoxNotify* self);
} ZoxNotifyOps;
struct ZoxNotify {
  const ZoxNotifyOps* ops;
};

/* A transition plug-in: a class registered with ZOX_IID_TRANSITION whose
 * registration holds "actorType" (integer 2) and "symbolString" (its name).
 * The host begins it with the source and target contexts, the effect
 * rectangle, the step count and the duration in milliseconds, then asks for
 * frames with the milliseconds elapsed since the beginning until the plug-in
 * sets *done (or Escape stops it), then ends it. */
#define ZOX_IID_TRANSITION ZOX_GUID(0x4B565854, 0x0001, 0x0001, 0x4B, 0x56, 0x54, 0x52, 0x41, 0x4E, 0x53, 0x31)
#define ZOX_TRANSITION_ACTOR_TYPE 2
typedef struct ZoxTransition ZoxTransition;
typedef struct ZoxTransitionOps {
  ZOX_UNKNOWN_SLOTS(ZoxTransition);
  ZoxResult (*Begin)(ZoxTransition* self, ZoxDrawContext* source, ZoxDrawContext* target, const ZoxRect* rect,
                     int32_t steps, int32_t duration);
  ZoxResult (*Frame)(ZoxTransition* self, uint32_t elapsed, int32_t* done);
  ZoxResult (*End)(ZoxTransition* self);
} ZoxTransitionOps;
struct ZoxTransition {
  const ZoxTransitionOps* ops;
};

/* The options of a transition plug-in, asked of its instance: Load gives it
 * a block it serialised before (null or length 0: its defaults); Save
 * serialises them (buffer null: *length gets the size needed); ShowOptions
 * runs its options dialog over the owner window and sets *confirmed when
 * the author confirmed it; ShowAbout shows its about box. The registration
 * may also hold "displayNameString", "displayCategoryString" (texts),
 * "transitionCaps" (1 area, 2 smoothness, 4 duration),
 * "transitionDefaultChunkSize", "transitionDefaultDuration" (milliseconds)
 * and "assetCaps" (2 options, 4 no options dialog, 8 about box). */
#define ZOX_IID_TRANSITION_OPTIONS \
  ZOX_GUID(0x4B565854, 0x0002, 0x0001, 0x4B, 0x56, 0x54, 0x52, 0x41, 0x4E, 0x53, 0x32)
typedef struct ZoxTransitionOptions ZoxTransitionOptions;
typedef struct ZoxTransitionOptionsOps {
  ZOX_UNKNOWN_SLOTS(ZoxTransitionOptions);
  ZoxResult (*Load)(ZoxTransitionOptions* self, const void* block, uint32_t length);
  ZoxResult (*Save)(ZoxTransitionOptions* self, void* buffer, uint32_t* length);
  ZoxResult (*ShowOptions)(ZoxTransitionOptions* self, uint32_t owner, int32_t* confirmed);
  ZoxResult (*ShowAbout)(ZoxTransitionOptions* self, uint32_t owner);
} ZoxTransitionOptionsOps;
struct ZoxTransitionOptions {
  const ZoxTransitionOptionsOps* ops;
};

/* The general services. Slots the host does not serve answer
 * ZOX_E_NOT_IMPLEMENTED; the no-operation slots answer 0. Trace arguments
 * are 32-bit words. */
typedef struct ZoxUtilities ZoxUtilities;
typedef ZoxResult (*ZoxUtilSpareFn)(ZoxUtilities* self);
/* A dialog procedure of RunDialog: (dialog window, message, wparam,
 * lparam) -> nonzero when handled, as the program's own dialogs. */
typedef int32_t (*ZoxDialogProc)(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam);
typedef struct ZoxUtilitiesOps {
  ZOX_UNKNOWN_SLOTS(ZoxUtilities);
  ZoxResult (*Trace)(ZoxUtilities* self, const char* text);                                        /* 3 */
  ZoxResult (*Trace1)(ZoxUtilities* self, const char* format, int32_t a);                          /* 4 */
  ZoxResult (*Trace2)(ZoxUtilities* self, const char* format, int32_t a, int32_t b);               /* 5 */
  ZoxResult (*Trace3)(ZoxUtilities* self, const char* format, int32_t a, int32_t b, int32_t c);    /* 6 */
  ZoxResult (*Trace4)(ZoxUtilities* self, const char* format, int32_t a, int32_t b, int32_t c, int32_t d);
  ZoxResult (*SymbolFromText)(ZoxUtilities* self, const char* text, uint32_t* out);                /* 8 */
  ZoxResult (*TextFromSymbol)(ZoxUtilities* self, uint32_t symbol, char* buffer, int32_t size);    /* 9 */
  ZoxResult (*CopyWord)(ZoxUtilities* self, const uint32_t* from, uint32_t* out);                   /* 10 */
  ZoxUtilSpareFn Spare11;
  ZoxResult (*ValueRelease)(ZoxUtilities* self, ZoxValue* value);                                  /* 12 */
  ZoxResult (*ValueToInteger)(ZoxUtilities* self, const ZoxValue* value, int32_t* out);
  ZoxResult (*ValueToSymbol)(ZoxUtilities* self, const ZoxValue* value, uint32_t* out);
  ZoxResult (*ValueToReal)(ZoxUtilities* self, const ZoxValue* value, double* out);
  ZoxResult (*ValueTextLength)(ZoxUtilities* self, const ZoxValue* value, uint32_t* out);
  ZoxResult (*ValueToText)(ZoxUtilities* self, const ZoxValue* value, char* buffer, int32_t size);  /* 17 */
  ZoxResult (*ValueLockText)(ZoxUtilities* self, const ZoxValue* value, char** out);
  ZoxResult (*ValueUnlockText)(ZoxUtilities* self, const ZoxValue* value);
  ZoxResult (*ValueToPoint)(ZoxUtilities* self, const ZoxValue* value, int32_t out[2]);             /* 20 */
  ZoxResult (*ValueToRect)(ZoxUtilities* self, const ZoxValue* value, int32_t out[4]);
  ZoxResult (*IntegerToValue)(ZoxUtilities* self, int32_t n, ZoxValue* out);
  ZoxResult (*SymbolToValue)(ZoxUtilities* self, uint32_t symbol, ZoxValue* out);
  ZoxResult (*RealToValue)(ZoxUtilities* self, double real, ZoxValue* out);
  ZoxResult (*TextToValue)(ZoxUtilities* self, const char* text, ZoxValue* out);                    /* 25 */
  ZoxResult (*TextHandleToValue)(ZoxUtilities* self, uint32_t handle, ZoxValue* out);
  ZoxResult (*PointToValue)(ZoxUtilities* self, const int32_t point[2], ZoxValue* out);
  ZoxResult (*RectToValue)(ZoxUtilities* self, const int32_t rect[4], ZoxValue* out);
  ZoxResult (*NewDrawContext)(ZoxUtilities* self, const ZoxDrawDesc* desc, ZoxDrawContext** out);  /* 29 */
  ZoxUtilSpareFn Spare30, Spare31, Spare32, Spare33;
  ZoxUtilSpareFn Nothing34;
  ZoxUtilSpareFn Spare35, Spare36, Spare37, Spare38, Spare39, Spare40;
  int32_t (*RunDialog)(ZoxUtilities* self, const void* instance, const char* name, ZoxDialogProc proc);  /* 41 */
  ZoxResult (*GetMainWindow)(ZoxUtilities* self, uint32_t* out);
  ZoxResult (*NearestPaletteIndex)(ZoxUtilities* self, const uint8_t rgb[3], uint8_t* out);
  ZoxResult (*PaletteEntryColor)(ZoxUtilities* self, int32_t index, uint8_t rgb[3]);
  int32_t (*RunDialogWithParam)(ZoxUtilities* self, const void* instance, const char* name, ZoxDialogProc proc,
                                int32_t param);                                                     /* 45 */
  ZoxUtilSpareFn Nothing46, Nothing47;
} ZoxUtilitiesOps;
struct ZoxUtilities {
  const ZoxUtilitiesOps* ops;
};

/* RunDialog's templates, in the program's dialog form: a plug-in file
 * exports ZOX_EXPORT_DIALOG_TEMPLATES, an array of ZoxDialogTemplate ended
 * by a record with a null name, and passes that export's address as the
 * instance; the host takes it only when it is the export of a plug-in file
 * of the session. Positions and sizes are in dialog units. */
#define ZOX_EXPORT_DIALOG_TEMPLATES "ZoxDialogTemplates"
typedef struct ZoxDialogItem {
  int32_t id;
  const char* class_name; /* "button", "static", "edit", ... */
  uint32_t style;
  const char* text;
  int16_t x;
  int16_t y;
  int16_t cx;
  int16_t cy;
} ZoxDialogItem;
typedef struct ZoxDialogTemplate {
  const char* name;
  const char* caption;
  int16_t x;
  int16_t y;
  int16_t cx;
  int16_t cy;
  uint32_t style;
  const ZoxDialogItem* items;
  uint32_t item_count;
} ZoxDialogTemplate;

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(ZoxGuid) == 16, "identifiers are 16 bytes");
static_assert(sizeof(ZoxClassInfo) == 40, "class-information records are stored as 40 bytes");
#endif

#endif
