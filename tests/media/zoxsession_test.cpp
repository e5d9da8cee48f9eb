// The plug-in session: creation through class forms and class objects, the
// class registry's version and duplicate rules, folder scans, register
// calls and load options, and objects that outlive their session.
#include <gtest/gtest.h>

#include <fstream>

#include "media/zoxlibrary.h"
#include "platform/pdll.h"
#include "tests/media/zoxplugin_fixture.h"

namespace zoxtest {
namespace {

// Finds a plug-in's exported counter by going from class n to its registry entry, from there to
// the library and its loaded module, and then to the symbol. Answers null if the class is not
// registered or the module cannot be had. The pointer leads into the module, so it is valid only
// while that stays loaded.
int* counter(ZoxSession* session, uint32_t n, const char* name) {
  ZoxGuid c = plugin_class(n);
  const ZoxRegNode* node = zoxlib_registry_lookup(session, &c, &kZoxIidClassFactory);
  if (!node) return nullptr;
  ZoxLibrary* library = const_cast<ZoxLibrary*>(&node->library->base);
  PdllModule module = 0;
  if (library->ops->GetModule(library, &module, nullptr, nullptr) != 0) return nullptr;
  return static_cast<int*>(pdll_symbol(module, name));
}

using ZoxSessionTest = PluginTest;

TEST_F(ZoxSessionTest, ObjectsComeFromClassFormsAndClassObjects) {
  add({"zpform", "zpfactory", "zpfactoryex"});
  ASSERT_EQ(cycle(), 0);
  EXPECT_EQ(zoxlib_check_duplicates(session_), 0);
  EXPECT_EQ(create_value(1), 0x10001);
  EXPECT_EQ(create_value(2), 0x10002);
  EXPECT_EQ(create_value(3), 0x10003);
  // Class 1 is made from its form, so one object means one init and one dispose. Classes 2 and 3
  // go through class objects, where class 3 uses the extended create call and receives the
  // callback.
  EXPECT_EQ(*counter(session_, 1, "zp_inits"), 1);
  EXPECT_EQ(*counter(session_, 1, "zp_disposes"), 1);
  EXPECT_EQ(*counter(session_, 2, "zp_creates"), 1);
  EXPECT_EQ(*counter(session_, 2, "zp_ex_creates"), 0);
  EXPECT_EQ(*counter(session_, 3, "zp_ex_creates"), 1);
  EXPECT_EQ(*counter(session_, 3, "zp_ex_callback_seen"), 1);
  ZoxGuid unknown = plugin_class(99);
  void* object = nullptr;
  EXPECT_EQ(zoxlib_create_instance(session_, &unknown, &kZoxIidUnknown, &object), ZOX_E_NO_CLASS);
  // The any-class identifier is a wildcard for registrations and cannot itself be created.
  EXPECT_EQ(zoxlib_create_instance(session_, &kZoxClsidAnyClass, &kZoxIidUnknown, &object), ZOX_E_NO_CLASS);
}

TEST_F(ZoxSessionTest, RegistryRulesOfVersionsAndDuplicates) {
  struct Case {
    const char* name;
    std::vector<std::string> plugins;
    bool host_serves;
    bool duplicate;
    // The upper half is the class version, as in 0x20009 >> 16 = 2; the lower half tells which
    // library answered.
    int32_t served;
  };
  const Case cases[] = {
      // Equal versions: both kept, flagged, the library made earliest serves.
      {"equal", {"zpv1a", "zpv1b"}, false, true, 0x10007},
      // The entry-point library is made before any file and beats them all.
      {"host", {"zpv1a", "zpv1b"}, true, true, kHostBuild},
      // A newer version wins whatever order the libraries come in.
      {"newer", {"zpv1a", "zpv2"}, false, false, 0x20009},
      {"newer with host", {"zpv2", "zpv1b"}, true, false, 0x20009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    add(c.plugins);
    // Must be set before cycle(), because the host's class information is read during
    // registration.
    g_host_serves_class7 = c.host_serves;
    ASSERT_EQ(cycle(), 0);
    // Only equal versions that both stay count as duplicates. In "newer with host" the host's
    // version 1 gives way to version 2, so nothing is flagged.
    EXPECT_EQ(zoxlib_check_duplicates(session_) == ZOX_E_DUPLICATE, c.duplicate);
    EXPECT_EQ(create_value(7), c.served);
    // No entry of an older version stays, whatever its interface.
    ZoxGuid c7 = plugin_class(7);
    for (uint32_t i = 0; i < kZoxlibRegistryChains; ++i) {
      for (ZoxRegNode* node = session_->registry[i]; node; node = node->next) {
        if (zoxlib_guid_equal(&node->info.class_id, &c7)) {
          EXPECT_EQ(node->info.class_version, static_cast<uint32_t>(c.served >> 16));
        }
      }
    }
    // The session goes before its cache file is removed, and both must go so that the next case
    // does not meet this one's libraries.
    close();
    std::filesystem::remove(folder_.string() + ".mch");
  }
}

TEST_F(ZoxSessionTest, AnyClassRegistrationAnswersForEveryClass) {
  add({"zpregister", "zpform"});
  ASSERT_EQ(cycle(), 0);
  // Class 1 has a library of its own in zpform, and still the any-class registration adds its
  // interface to that object. An interface nobody registered is refused as before.
  for (uint32_t n : {1u, 4u}) {
    ZoxGuid c = plugin_class(n);
    void* object = nullptr;
    ASSERT_EQ(zoxlib_create_instance(session_, &c, &kZoxIidUnknown, &object), 0);
    auto* o = static_cast<ZoxObject*>(object);
    void* face = nullptr;
    ASSERT_EQ(o->ops->QueryInterface(o, &kAnyIid, &face), 0) << n;
    auto* f = static_cast<HostFace*>(face);
    EXPECT_EQ(reinterpret_cast<const HostValueOps*>(f->ops)->Value(f), 0xA11);
    f->ops->Release(reinterpret_cast<ZoxObject*>(f));
    EXPECT_EQ(o->ops->QueryInterface(o, &kZoxIidCache, &face), ZOX_E_NO_INTERFACE);
    o->ops->Release(o);
  }
}

TEST_F(ZoxSessionTest, ScanReachesExactlyItsDepth) {
  std::filesystem::path level = folder_;
  // Puts f0 to f7 one folder further down each time, so the number in a file's name is its depth
  // below the test's folder.
  for (int i = 0; i <= 7; ++i) {
    std::ofstream(level / ("f" + std::to_string(i) + ".txt")) << "x";
    level /= "d" + std::to_string(i);
    std::filesystem::create_directories(level);
  }
  // A link to a folder is scanned as the folder; a ".lnk" file is a file.
  std::filesystem::create_directory_symlink(folder_ / "d0", folder_ / "linked");
  std::ofstream(folder_ / "shortcut.lnk") << "x";
  std::vector<std::string> found;
  // Captures nothing, so that it converts to a plain function pointer; the list travels through
  // the user argument.
  auto collect = [](const char* path, uint32_t, uint32_t high, uint32_t, void* user) -> ZoxResult {
    static_cast<std::vector<std::string>*>(user)->push_back(path);
    EXPECT_NE(high, 0u);  // a real date
    return 0;
  };
  ASSERT_EQ(zoxlib_scan_folder((windows(folder_) + "\\").c_str(), 5, collect, &found), 0);
  auto has = [&](const std::string& tail) {
    for (const std::string& f : found) {
      // Only the end is compared, since each path begins with the test's folder. The length test
      // comes first to keep the subtraction from wrapping around.
      if (f.size() >= tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("\\d0\\d1\\d2\\d3\\d4\\f5.txt"));
  EXPECT_FALSE(has("f6.txt"));
  EXPECT_TRUE(has("\\linked\\d1\\d2\\d3\\f4.txt"));
  EXPECT_TRUE(has("\\linked\\d1\\d2\\d3\\d4\\f5.txt"));
  EXPECT_FALSE(has("\\linked\\d1\\d2\\d3\\d4\\d5\\f6.txt"));
  EXPECT_TRUE(has("\\shortcut.lnk"));
  // Six files f0 to f5 by the direct way, five files f1 to f5 through the link, which takes the
  // place of d0, and the shortcut file.
  EXPECT_EQ(found.size(), 6u + 5u + 1u);
  // A non-zero answer ends the scan and is its result.
  auto stop = [](const char*, uint32_t, uint32_t, uint32_t, void*) -> ZoxResult { return 7; };
  EXPECT_EQ(zoxlib_scan_folder((windows(folder_) + "\\").c_str(), 5, stop, nullptr), 7);
}

TEST_F(ZoxSessionTest, BrokenFilesFailOnlyTheirOwnObjects) {
  add({"zpform", "zpnoexport"});
  std::ofstream(folder_ / "junk.x32") << "not a library";
  // Registration succeeds as a whole although two of the three files are unusable.
  ASSERT_EQ(cycle(), 0);
  EXPECT_EQ(create_value(1), 0x10001);
  EXPECT_EQ(create_value(8), ZOX_E_NO_CLASS);  // never got into the registry
  struct Case {
    const char* file;
    ZoxResult load;
  };
  // The codes differ by how far loading gets: one file is a library without the entry points, the
  // other no library at all. GetClassForm passes on the same code as Load.
  for (const Case& c : {Case{"zpnoexport.x32", ZOX_E_NO_ENTRY}, Case{"junk.x32", ZOX_E_CANNOT_LOAD}}) {
    ZoxLibrary* library = nullptr;
    ASSERT_EQ(zoxlib_library_for_file(session_, windows(folder_ / c.file).c_str(), 0, &library), 0);
    EXPECT_EQ(library->ops->Load(library), c.load) << c.file;
    uint32_t size = 0;
    ZoxInitFn init = nullptr;
    ZoxDisposeFn dispose = nullptr;
    EXPECT_EQ(library->ops->GetClassForm(library, &kHostClass, &size, &init, &dispose), c.load);
  }
}

TEST_F(ZoxSessionTest, AnObjectHeldPastCloseKeepsItsLibrary) {
  add({"zpform"});
  size_t before = pdll_live_modules();
  ASSERT_EQ(cycle(), 0);
  ZoxGuid c = plugin_class(1);
  void* object = nullptr;
  ASSERT_EQ(zoxlib_create_instance(session_, &c, &kTestIid, &object), 0);
  // Fetched before close() because counter() needs the session. It stays readable afterwards since
  // the held object keeps the module loaded.
  int* disposes = counter(session_, 1, "zp_disposes");
  close();
  EXPECT_EQ(pdll_live_modules(), before + 1);
  EXPECT_TRUE(pdll_is_loaded(path_of("zpform").c_str()));
  auto* face = static_cast<HostFace*>(object);
  EXPECT_EQ(reinterpret_cast<const HostValueOps*>(face->ops)->Value(face), 0x10001);
  // Without a session the object's own library answers.
  void* again = nullptr;
  ASSERT_EQ(face->owner->ops->QueryInterface(face->owner, &kTestIid, &again), 0);
  static_cast<ZoxObject*>(again)->ops->Release(static_cast<ZoxObject*>(again));
  // Releasing the second face must not dispose of the object while the first still holds it.
  EXPECT_EQ(*disposes, 0);
  face->ops->Release(reinterpret_cast<ZoxObject*>(face));
  // The last release disposes of the object but leaves the module in place, so the counter can
  // still be read here. Only zoxlib_free_unused_libraries() unloads it.
  EXPECT_EQ(*disposes, 1);
  EXPECT_EQ(pdll_live_modules(), before + 1);  // its code was running
  zoxlib_free_unused_libraries();
  EXPECT_EQ(pdll_live_modules(), before);
  EXPECT_FALSE(pdll_is_loaded(path_of("zpform").c_str()));
}

TEST_F(ZoxSessionTest, RegisterCallsAddRegistrationsAndRetryAfterFailure) {
  add({"zpkeep"});
  // Makes the plug-in's register call fail. The cycle itself still succeeds, and the failure shows
  // only in the missing registration.
  setenv("ZP_FAIL_REGISTER", "1", 1);
  ASSERT_EQ(cycle(), 0);
  ZoxCache* cache = zoxlib_get_class_registry(session_);
  int count = 0;
  auto count_registrations = [](ZoxDictionary*, const ZoxGuid* c, const ZoxGuid* iid, void* user) -> ZoxResult {
    ZoxGuid c5 = plugin_class(5);
    if (zoxlib_guid_equal(c, &c5) && zoxlib_guid_equal(iid, &kTestIid)) ++*static_cast<int*>(user);
    return 0;
  };
  cache->ops->EnumRegistrations(cache, count_registrations, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(*counter(session_, 5, "zp_registers"), 1);
  unsetenv("ZP_FAIL_REGISTER");
  ASSERT_EQ(cycle(), 0);
  // The count is not reset in between; the first pass added 0, so 1 is the result of this pass
  // alone.
  cache->ops->EnumRegistrations(cache, count_registrations, &count);
  EXPECT_EQ(count, 1);
  // A failed register call is tried again in the next cycle, which brings the total to 2. Once it
  // has succeeded, a third cycle leaves it there.
  EXPECT_EQ(*counter(session_, 5, "zp_registers"), 2);
  ASSERT_EQ(cycle(), 0);  // registered: not called again
  EXPECT_EQ(*counter(session_, 5, "zp_registers"), 2);
  cache->ops->Release(cache);
}

TEST_F(ZoxSessionTest, SharedFolderComesFromTheSettingsAndIsMade) {
  char buffer[512];
  // Without permission to make the folder, the call reports that none is set. This has to come
  // first, as the next call makes it.
  ASSERT_EQ(zoxlib_get_shared_folder(nullptr, buffer, sizeof buffer, false), ZOX_E_NOT_CACHED);
  ASSERT_EQ(zoxlib_get_shared_folder(nullptr, buffer, sizeof buffer, true), 0);
  std::string host;
  ASSERT_EQ(ppath_to_host(buffer, &host), 0);
  EXPECT_TRUE(std::filesystem::is_directory(host));
  EXPECT_EQ(std::string(buffer).back(), '\\');
  EXPECT_NE(host.find("korvana/Modlets"), std::string::npos);
  // A buffer of 4 bytes is refused even though the folder exists by now.
  EXPECT_EQ(zoxlib_get_shared_folder(nullptr, buffer, 4, true), ZOX_E_TOO_SMALL);
}

TEST(ZoxSessionNames, PluginFilesEndInX32) {
  // Only the name decides, in either case of letters: ".x32" alone is enough, while a missing dot
  // or a trailing space rules a file out. A name that does not match is a count of 0, not an
  // error.
  const std::pair<const char*, uint32_t> cases[] = {{"a.x32", 1}, {"A.X32", 1}, {".x32", 1},  {"x32", 0},
                                                    {"a.x33", 0}, {"a_x32", 0}, {"a.x32 ", 0}, {"", 0}};
  for (const auto& [name, expected] : cases) {
    uint32_t count = 9;
    EXPECT_EQ(zoxlib_count_libraries_in_file(nullptr, name, 0, &count), 0);
    EXPECT_EQ(count, expected) << name;
  }
}

}  // namespace
}  // namespace zoxtest
