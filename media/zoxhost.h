// The host's own classes, served to plug-ins by a built-in library of five
// entry points (registered with zoxlib_register_library at start-up):
// the host application (handle table, utilities, player and information
// services), drawing contexts, memory streams and update callbacks.
//
// An interface a plug-in asks of a host instance is a small interface
// object (ZoxHostObject) made for each request: its first three slots
// forward QueryInterface to the owning instance and count references; each
// of its references holds one reference of the owner, and the object holds
// one more for its link until it is freed. The host counts its live
// interface objects; the library refuses to be unloaded while any lives.
//
// Instance layouts: the ZoxUnknown header, then the class's data record.
#pragma once

#include <cstdint>

#include "media/zoxabi.h"
#include "platform/pmem.h"

// The handle table of the host application. A slot is a block and its size;
// a free slot's size holds the number of the next free slot (0 ends the
// chain). Numbers are slot numbers from 1.
struct ZoxHandleSlot {
  MemHandle block;
  uint32_t size;
};
struct ZoxHandleTable {
  MemHandle block;  // capacity slots
  uint16_t first_free;
  uint16_t last_free;
  uint16_t used;
  uint16_t capacity;
};
constexpr uint16_t kZoxhostHandleGrowth = 32;
constexpr uint16_t kZoxhostHandleMax = 8192;

struct ZoxHostAppData {
  ZoxUnknown header;
  ZoxHandleTable handles;
};
struct ZoxDrawContextData {
  ZoxUnknown header;
  ZoxDrawDesc desc;
  uint8_t owns;
  uint8_t locked;
};
struct ZoxMemoryStreamData {
  ZoxUnknown header;
  uint8_t has_block;
  uint8_t open;
  int32_t access;
  int32_t mode;
  int32_t seek_mode;
  uint32_t position;
  uint32_t data_size;
  uint32_t block_size;
  MemHandle block;
};
struct ZoxUpdateData {
  ZoxUnknown header;
  uintptr_t owner;  // a DisplayObject of the presentation, or 0
};

// An interface object: its table, the class instance it belongs to, its
// count.
struct ZoxHostObject {
  const void* ops;
  ZoxUnknown* owner;
  uint32_t refs;
};

// Classes and interfaces of the table, with their versions (all 1).
inline constexpr ZoxGuid kZoxClsidHostApp = ZOX_CLSID_HOSTAPP;
inline constexpr ZoxGuid kZoxClsidDrawContext = ZOX_CLSID_DRAWCONTEXT;
inline constexpr ZoxGuid kZoxClsidMemoryStream = ZOX_CLSID_MEMORYSTREAM;
inline constexpr ZoxGuid kZoxClsidUpdate = ZOX_CLSID_UPDATE;
inline constexpr ZoxGuid kZoxIidUtilities = ZOX_IID_UTILITIES;
inline constexpr ZoxGuid kZoxIidPlayerServices = ZOX_IID_PLAYERSERVICES;
inline constexpr ZoxGuid kZoxIidInfoServices = ZOX_IID_INFOSERVICES;
inline constexpr ZoxGuid kZoxIidDrawContext = ZOX_IID_DRAWCONTEXT;
inline constexpr ZoxGuid kZoxIidDrawHelper = ZOX_IID_DRAWHELPER;
inline constexpr ZoxGuid kZoxIidStream = ZOX_IID_STREAM;
inline constexpr ZoxGuid kZoxIidStreamOpener = ZOX_IID_STREAMOPENER;
inline constexpr ZoxGuid kZoxIidChangeCallback = ZOX_IID_CHANGECALLBACK;
inline constexpr ZoxGuid kZoxIidOwnerCallback = ZOX_IID_OWNERCALLBACK;
inline constexpr ZoxGuid kZoxIidStartupNotify = ZOX_IID_STARTUPNOTIFY;
inline constexpr ZoxGuid kZoxIidShutdownNotify = ZOX_IID_SHUTDOWNNOTIFY;
inline constexpr ZoxGuid kZoxIidTransition = ZOX_IID_TRANSITION;
inline constexpr ZoxGuid kZoxIidTransitionOptions = ZOX_IID_TRANSITION_OPTIONS;

// Records of the class information: one per class and one per interface.
constexpr uint32_t kZoxhostClassInfoRecords = 14;

// The five entry points of the built-in library.
ZoxResult zoxhost_get_class_object(const ZoxGuid* class_id, const ZoxGuid* iid, void** out);
ZoxResult zoxhost_get_interface(void* instance, const ZoxGuid* class_id, const ZoxGuid* iid, void** out);
ZoxResult zoxhost_get_class_form(const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init, ZoxDisposeFn* dispose);
ZoxResult zoxhost_can_unload_now();
ZoxResult zoxhost_get_class_info(ZoxAllocator* allocator, ZoxClassInfo** out);

// A new interface object of the instance with the operation table, whose
// first three slots are ZOXHOST_FORWARDING of its type; null and 0x80040002
// when memory runs out.
ZoxResult zoxhost_new_interface_object(ZoxUnknown* instance, const void* table, void** out);
// Live interface objects of the host.
uint32_t zoxhost_live_objects();

// The forwarding slots 0 to 2 of every interface object.
ZoxResult zoxhost_face_query(void* face, const ZoxGuid* iid, void** out);
uint32_t zoxhost_face_add_ref(void* face);
uint32_t zoxhost_face_release(void* face);
template <typename Self>
ZoxResult zoxhost_query(Self* self, const ZoxGuid* iid, void** out) {
  return zoxhost_face_query(self, iid, out);
}
template <typename Self>
uint32_t zoxhost_add_ref(Self* self) {
  return zoxhost_face_add_ref(self);
}
template <typename Self>
uint32_t zoxhost_release(Self* self) {
  return zoxhost_face_release(self);
}
#define ZOXHOST_FORWARDING(Self) zoxhost_query<Self>, zoxhost_add_ref<Self>, zoxhost_release<Self>

// The class instance behind an interface object, as its data record.
template <typename Data>
Data* zoxhost_data(const void* face) {
  return reinterpret_cast<Data*>(static_cast<const ZoxHostObject*>(face)->owner);
}
