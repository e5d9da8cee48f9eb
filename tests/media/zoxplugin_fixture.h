// What the plug-in session and cache tests share: a host library of
// entry points, the tests' plug-in files copied into folders of a test's
// own, and short forms for asking objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/zoxabi.h"
#include "media/zoxalloc.h"
#include "media/zoxcache.h"
#include "media/zoxsession.h"
#include "platform/ppath.h"

namespace zoxtest {

// The test plug-ins' identifiers (see tests/data/zoxplug.c).
inline ZoxGuid plugin_class(uint32_t n) { return ZOX_GUID(0x7E5A0000u + n, 0x5E57, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8); }
inline const ZoxGuid kTestIid = ZOX_GUID(0x7E570001, 0x5E57, 0x0002, 1, 2, 3, 4, 5, 6, 7, 8);
inline const ZoxGuid kAnyIid = ZOX_GUID(0x7E570002, 0x5E57, 0x0002, 1, 2, 3, 4, 5, 6, 7, 8);
// The class the session is opened for; the host library below offers it with
// kZoxIidHandleServices.
inline const ZoxGuid kHostClass = ZOX_GUID(0xAC5A4F4D, 0x000C, 0x9760, 0x00, 0x00, 0x08, 0x00, 0x14, 0x92, 0x16, 0x89);
// What the test interface of the host's copy of class 7 answers.
constexpr int32_t kHostBuild = 0x10099;

// Whether the host library also serves class 7 (version 1).
inline bool g_host_serves_class7 = false;

// An interface pointer that stands apart from its object, with a count of its own. value_of() and
// the session tests also read the plug-ins' interfaces through this layout, so the field order
// must match theirs.
struct HostFace {
  const ZoxObjectOps* ops;
  // One counted reference, taken in host_get_interface and given back by the face's last release.
  ZoxObject* owner;
  uint32_t refs;
};
// Starts with the common slots in their usual order, so a pointer to it can be stored as
// ZoxObjectOps and cast back to reach Value.
struct HostValueOps {
  ZOX_UNKNOWN_SLOTS(HostFace);
  ZoxResult (*Value)(HostFace* self);
};

// Passed on to the owner, so every face of an object gives the same answers about its interfaces.
inline ZoxResult host_face_query(HostFace* self, const ZoxGuid* iid, void** out) {
  return self->owner->ops->QueryInterface(self->owner, iid, out);
}
inline uint32_t host_face_add_ref(HostFace* self) { return ++self->refs; }
inline uint32_t host_face_release(HostFace* self) {
  if (--self->refs) return self->refs;
  // The owner is released first because its pointer lives in the face, which the next line
  // deletes. The result is a plain 0 since refs can no longer be read.
  self->owner->ops->Release(self->owner);
  delete self;
  return 0;
}
inline ZoxResult host_face_value(HostFace*) { return kHostBuild; }
inline const HostValueOps kHostFaceOps = {host_face_query, host_face_add_ref, host_face_release, host_face_value};

// Refuses every class, so objects of this library are made through host_get_class_form.
inline ZoxResult host_get_class_object(const ZoxGuid*, const ZoxGuid*, void** out) {
  *out = nullptr;
  return ZOX_E_NO_CLASS;
}
inline ZoxResult host_get_interface(void* instance, const ZoxGuid* class_id, const ZoxGuid* iid, void** out) {
  ZoxGuid c7 = plugin_class(7);
  // Class and interface must match as a pair. Class 7 counts only while the flag is set, and the
  // class form and class information test the same flag so that the three agree.
  bool ok = (zoxlib_guid_equal(class_id, &kHostClass) && zoxlib_guid_equal(iid, &kZoxIidHandleServices)) ||
            (g_host_serves_class7 && zoxlib_guid_equal(class_id, &c7) && zoxlib_guid_equal(iid, &kTestIid));
  if (!ok) {
    *out = nullptr;
    return ZOX_E_NO_INTERFACE;
  }
  auto* owner = static_cast<ZoxObject*>(instance);
  // The new face's own reference, which keeps the object alive for as long as the face is held.
  owner->ops->AddRef(owner);
  *out = new HostFace{reinterpret_cast<const ZoxObjectOps*>(&kHostFaceOps), owner, 1};
  return 0;
}
inline ZoxResult host_get_class_form(const ZoxGuid* class_id, uint32_t* size, ZoxInitFn* init,
                                     ZoxDisposeFn* dispose) {
  ZoxGuid c7 = plugin_class(7);
  if (!zoxlib_guid_equal(class_id, &kHostClass) && !(g_host_serves_class7 && zoxlib_guid_equal(class_id, &c7))) {
    return ZOX_E_NO_CLASS;
  }
  *size = sizeof(ZoxUnknown) + 12;
  *init = nullptr;
  *dispose = nullptr;
  return 0;
}
inline ZoxResult host_can_unload_now() { return 0; }
// Lists each class under its class factory first, then its interface. The array belongs to the
// caller's allocator.
inline ZoxResult host_get_class_info(ZoxAllocator* allocator, ZoxClassInfo** out) {
  std::vector<ZoxClassInfo> records = {{kHostClass, 1, kZoxIidClassFactory, 1},
                                       {kHostClass, 1, kZoxIidHandleServices, 1}};
  if (g_host_serves_class7) {
    records.push_back({plugin_class(7), 1, kZoxIidClassFactory, 1});
    records.push_back({plugin_class(7), 1, kTestIid, 1});
  }
  records.push_back({});
  // Includes the empty end record: 3 records without class 7, 5 with it.
  auto bytes = static_cast<uint32_t>(records.size() * sizeof(ZoxClassInfo));
  *out = static_cast<ZoxClassInfo*>(allocator->ops->Alloc(allocator, bytes));
  std::memcpy(*out, records.data(), bytes);
  return 0;
}

// KORVANA_HOME must be set, as a path cannot be built from a null pointer.
inline std::filesystem::path home() { return std::getenv("KORVANA_HOME"); }
inline std::string windows(const std::filesystem::path& host) { return ppath_from_host(host.string()); }
inline std::filesystem::path built_plugin(const std::string& name) {
  return std::filesystem::path(KORVANA_TEST_PLUGINS) / (name + ".x32");
}

// The test interface's answer of an object, or the failure of asking.
inline int32_t value_of(void* object) {
  auto* o = static_cast<ZoxObject*>(object);
  void* face = nullptr;
  // A failure comes back in the same integer as a value, so callers compare with the exact number
  // they expect.
  if (ZoxResult r = o->ops->QueryInterface(o, &kTestIid, &face)) return r;
  auto* f = static_cast<HostFace*>(face);
  int32_t v = reinterpret_cast<const HostValueOps*>(f->ops)->Value(f);
  f->ops->Release(reinterpret_cast<ZoxObject*>(f));
  return v;
}

// Gives each test a plug-in folder and a cache file named after it. The session is opened by the
// first cycle() and kept by later ones, so a test can register again in the same session or call
// close() to start anew.
class PluginTest : public testing::Test {
 protected:
  void SetUp() override {
    // The flag is global and would otherwise carry over from an earlier test. The folder and cache
    // file are cleared too, so nothing remembered from a previous run is found.
    g_host_serves_class7 = false;
    folder_ = home() / testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    cache_path_ = windows(folder_.string() + ".mch");
    std::filesystem::remove(folder_.string() + ".mch");
  }
  void TearDown() override {
    if (session_) zoxlib_session_close(&session_);
    // Unset here as well, because a failed assertion can end a test before it does so itself.
    unsetenv("ZP_FAIL_REGISTER");
  }
  // Copies the built plug-ins into the test's folder (or a subfolder).
  void add(const std::vector<std::string>& names, const std::string& sub = "") {
    std::filesystem::create_directories(folder_ / sub);
    for (const std::string& name : names) {
      std::filesystem::copy_file(built_plugin(name), folder_ / sub / (name + ".x32"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  std::string path_of(const std::string& name) { return windows(folder_ / (name + ".x32")); }
  // Opens the session, registers the host library and the folder, and ends
  // the cycle.
  ZoxResult cycle(bool host = true) {
    if (!session_) {
      if (ZoxResult r = zoxlib_session_open(nullptr, cache_path_.c_str(), &kHostClass, &session_)) return r;
    }
    if (ZoxResult r = zoxlib_begin_registration(session_)) return r;
    // The host library is registered once per session, however many cycles follow; close() clears
    // the mark for the next session.
    if (host && !host_registered_) {
      host_registered_ = true;
      EXPECT_EQ(zoxlib_register_library(session_, host_get_class_object, host_get_interface, host_get_class_form,
                                        host_can_unload_now, host_get_class_info),
                0);
    }
    // The folder is passed with a trailing backslash and scanned 5 levels deep.
    EXPECT_EQ(zoxlib_register_folder(session_, (windows(folder_) + "\\").c_str(), 5), 0);
    return zoxlib_end_registration(session_);
  }
  void close() {
    zoxlib_session_close(&session_);
    host_registered_ = false;
  }
  // Creates an object, reads its test value and releases it at once, so a class's dispose function
  // has run by the time this returns.
  int32_t create_value(uint32_t n) {
    ZoxGuid c = plugin_class(n);
    void* object = nullptr;
    if (ZoxResult r = zoxlib_create_instance(session_, &c, &kZoxIidUnknown, &object)) return r;
    int32_t v = value_of(object);
    static_cast<ZoxObject*>(object)->ops->Release(static_cast<ZoxObject*>(object));
    return v;
  }

  std::filesystem::path folder_;
  std::string cache_path_;
  ZoxSession* session_ = nullptr;
  bool host_registered_ = false;
};

}  // namespace zoxtest
