// The plug-in registration cache. A registration cycle over 20 and over 200
// plug-in files whose class information is cached (no plug-in file is
// loaded: the files are not even libraries); "x_small" is the per-file cost
// at 200 over that at 20, which must stay within 1.5. Beside it the cache
// file of 200 plug-ins read and written against reading and writing its
// bytes with a plain file; "x_plain" must stay within 5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/zoxalloc.h"
#include "media/zoxcache.h"
#include "media/zoxdict.h"
#include "media/zoxpool.h"
#include "media/zoxsession.h"
#include "platform/ppath.h"

namespace {

namespace stdfs = std::filesystem;

// Times registration cycles against a prepared plug-in cache, and the reading and writing of that
// cache file by itself. zoxbench_make fills a folder with dummy files and gives each one class
// information in a session's cache; later cycles open new sessions on the same cache path and
// register the same folder. The zoxbench_ callbacks form a minimal host library, which has to be
// registered within each cycle, between zoxlib_begin_registration and zoxlib_end_registration.
// Both benchmarks keep their own clock totals and report ratios of them.
const ZoxGuid kZoxbenchHost = ZOX_GUID(0xAC5A4F4D, 0x000C, 0x9760, 0, 0, 8, 0, 0x14, 0x92, 0x16, 0x89);

// An interface handed out for an owner object. It has its own reference count but holds one
// reference on the owner, and passes interface queries on to it. ops must stay the first field,
// because a ZoxbenchFace pointer is used as a ZoxObject pointer.
struct ZoxbenchFace {
  const ZoxObjectOps* ops;
  ZoxObject* owner;
  uint32_t refs;
};
ZoxResult zoxbench_face_query(ZoxObject* self, const ZoxGuid* iid, void** out) {
  auto* f = reinterpret_cast<ZoxbenchFace*>(self);
  return f->owner->ops->QueryInterface(f->owner, iid, out);
}
uint32_t zoxbench_face_add_ref(ZoxObject* self) { return ++reinterpret_cast<ZoxbenchFace*>(self)->refs; }
uint32_t zoxbench_face_release(ZoxObject* self) {
  auto* f = reinterpret_cast<ZoxbenchFace*>(self);
  if (--f->refs) return f->refs;
  // The last release gives back the owner reference taken in zoxbench_interface; this has to come
  // before the delete, as the owner is read from f.
  f->owner->ops->Release(f->owner);
  delete f;
  return 0;
}
const ZoxObjectOps kZoxbenchFaceOps = {zoxbench_face_query, zoxbench_face_add_ref, zoxbench_face_release};

ZoxResult zoxbench_class_object(const ZoxGuid*, const ZoxGuid*, void** out) {
  *out = nullptr;
  return ZOX_E_NO_CLASS;
}
// Answers for the handle services interface and refuses others. The owner is referenced before the
// face is made, and the face starts at a count of 1, which belongs to the caller.
ZoxResult zoxbench_interface(void* instance, const ZoxGuid*, const ZoxGuid* iid, void** out) {
  if (!zoxlib_guid_equal(iid, &kZoxIidHandleServices)) return ZOX_E_NO_INTERFACE;
  auto* owner = static_cast<ZoxObject*>(instance);
  owner->ops->AddRef(owner);
  *out = new ZoxbenchFace{&kZoxbenchFaceOps, owner, 1};
  return 0;
}
ZoxResult zoxbench_class_form(const ZoxGuid*, uint32_t* size, ZoxInitFn* init, ZoxDisposeFn* dispose) {
  *size = sizeof(ZoxUnknown);
  *init = nullptr;
  *dispose = nullptr;
  return 0;
}
ZoxResult zoxbench_can_unload() { return 0; }
// The records are built on the stack, so they are copied into memory from the caller's allocator.
// No count is returned; the zeroed third record closes the list.
ZoxResult zoxbench_class_info(ZoxAllocator* allocator, ZoxClassInfo** out) {
  ZoxClassInfo records[3] = {{kZoxbenchHost, 1, kZoxIidClassFactory, 1}, {kZoxbenchHost, 1, kZoxIidHandleServices, 1}, {}};
  *out = static_cast<ZoxClassInfo*>(allocator->ops->Alloc(allocator, sizeof records));
  std::memcpy(*out, records, sizeof records);
  return 0;
}

// The folder is a host path, while the cache name is already in the program's own path form.
struct ZoxbenchSet {
  stdfs::path folder;
  std::string cache;
};

// A folder of n plug-in files and a cache file that holds their class
// information.
ZoxbenchSet zoxbench_make(int n) {
  const char* home = std::getenv("KORVANA_HOME");
  stdfs::path base = home && *home ? stdfs::path(home) : stdfs::temp_directory_path() / "korvana-zoxbench";
  ZoxbenchSet set{base / ("plugins" + std::to_string(n)), ppath_from_host((base / ("cache" + std::to_string(n) + ".mch")).string())};
  stdfs::remove_all(set.folder);
  stdfs::create_directories(set.folder);
  for (int i = 0; i < n; ++i) std::ofstream(set.folder / ("plugin" + std::to_string(i) + ".x32")) << "x";
  ZoxSession* session = nullptr;
  zoxlib_session_open(nullptr, set.cache.c_str(), &kZoxbenchHost, &session);
  zoxlib_begin_registration(session);
  // Registering the folder comes first, so that its files are in the cache for EnumFiles to visit.
  zoxlib_register_folder(session, (ppath_from_host(set.folder.string()) + "\\").c_str(), 5);
  // Each file gets its plug-in dictionary with class information, as a
  // cycle that loaded it would have left.
  struct Maker {
    ZoxCache* cache;
    uint32_t next;
  } maker{session->cache, 1};
  session->cache->ops->EnumFiles(
      session->cache,
      [](ZoxDictionary* file, const char* path, uint32_t, uint32_t, uint32_t, void* user) -> ZoxResult {
        auto* m = static_cast<Maker*>(user);
        if (!path) return 0;
        ZoxDictionary* modlet = nullptr;
        m->cache->ops->AddModlet(m->cache, file, nullptr, &modlet);
        zoxlib_dict_put_flag(file, "FileHasModletEntriesAdded", 1);
        // The counter gives each file a class of its own: the first gets 0x10000001, the twentieth
        // 0x10000014.
        ZoxGuid c = ZOX_GUID(0x10000000u + m->next++, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
        ZoxClassInfo records[3] = {{c, 1, kZoxIidClassFactory, 1}, {c, 1, kZoxIidRegister, 1}, {}};
        records[1].interface_id.data1 = 0x7E570001;  // an interface of its own
        modlet->ops->Put(modlet, ZOX_TYPE_BYTES, records, sizeof records, "ModletClassInfo");
        return 0;
      },
      &maker);
  zoxlib_register_library(session, zoxbench_class_object, zoxbench_interface, zoxbench_class_form,
                          zoxbench_can_unload, zoxbench_class_info);
  zoxlib_end_registration(session);
  zoxlib_session_close(&session);
  return set;
}

// Runs one whole cycle and returns its seconds, with opening and closing the session included. A
// failed registration aborts, so that its time can't pass for a result.
double zoxbench_cycle_seconds(const ZoxbenchSet& set) {
  auto start = std::chrono::steady_clock::now();
  ZoxSession* session = nullptr;
  zoxlib_session_open(nullptr, set.cache.c_str(), &kZoxbenchHost, &session);
  zoxlib_begin_registration(session);
  zoxlib_register_library(session, zoxbench_class_object, zoxbench_interface, zoxbench_class_form,
                          zoxbench_can_unload, zoxbench_class_info);
  zoxlib_register_folder(session, (ppath_from_host(set.folder.string()) + "\\").c_str(), 5);
  if (zoxlib_end_registration(session) != 0) std::abort();
  zoxlib_session_close(&session);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ZoxRegistrationCycle(benchmark::State& state) {
  // Static, so the folders are built once even when the benchmark library calls this function
  // again with another iteration count.
  static ZoxbenchSet small = zoxbench_make(20);
  static ZoxbenchSet large = zoxbench_make(200);
  double small_time = 0, large_time = 0;
  int rounds = 0;
  for (auto _ : state) {
    small_time += zoxbench_cycle_seconds(small);
    large_time += zoxbench_cycle_seconds(large);
    ++rounds;
  }
  state.counters["us_per_file"] = large_time / rounds / 200 * 1e6;
  // Both sums cover the same rounds, so the round count cancels out: 30 ms for 200 files against 2
  // ms for 20 is 0.15 over 0.10, or 1.5.
  state.counters["x_small"] = (large_time / 200) / (small_time / 20);
}
BENCHMARK(BM_ZoxRegistrationCycle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ZoxCacheFile(benchmark::State& state) {
  static ZoxbenchSet large = zoxbench_make(200);
  std::string host;
  ppath_to_host(large.cache, &host);
  // Writing goes to a second file, so every iteration reads the same unchanged cache.
  std::string copy = ppath_from_host(host + ".copy");
  double cache_time = 0, plain_time = 0;
  int rounds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ZoxAllocator* a = zoxlib_allocator_new(kZoxlibPageSize, kZoxlibLargeBlock);
    ZoxKeyPool* pool = zoxlib_pool_new();
    ZoxCache* cache = zoxlib_cache_new(a, nullptr, pool);
    if (cache->ops->ReadCacheFile(cache, large.cache.c_str(), pool) != 0) std::abort();
    if (cache->ops->WriteCacheFile(cache, copy.c_str(), pool) != 0) std::abort();
    // The cache was made with the pool and the allocator, so it is released before them. This
    // teardown counts towards the cache's time.
    cache->ops->Release(cache);
    zoxlib_pool_release(pool);
    a->ops->Release(a);
    auto t1 = std::chrono::steady_clock::now();
    std::ifstream in(host, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // The temporary stream closes at the end of the statement, so flushing the file falls before
    // t2 and is part of the plain time.
    std::ofstream(host + ".plain", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto t2 = std::chrono::steady_clock::now();
    cache_time += std::chrono::duration<double>(t1 - t0).count();
    plain_time += std::chrono::duration<double>(t2 - t1).count();
    ++rounds;
  }
  state.counters["x_plain"] = cache_time / plain_time;
}
BENCHMARK(BM_ZoxCacheFile)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
