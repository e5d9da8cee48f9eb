// The registration cache: files added, refreshed and dropped, and the cache
// file written, read back and refused when damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "media/zoxdict.h"
#include "media/zoxlibrary.h"
#include "media/zoxpool.h"
#include "platform/pdll.h"
#include "tests/media/zoxplugin_fixture.h"

namespace zoxtest {
namespace {

// The stored part of a dictionary and everything below it, as text.
void dump_dict(ZoxDictionary* dict, std::ostringstream& out, int depth);

// Walks one level of the tree and calls itself for the next: folders at 4, then files, modlets and
// registrations at 1. keys always points at the name of the child list for the current level, so
// three names serve four levels. At level 1 it points past the last name and is not read. A null
// list adds nothing to the text.
void dump_level(ZoxDictList* list, const char* const* keys, int levels, std::ostringstream& out) {
  if (!list) return;
  ZoxListIter it{};
  for (ZoxResult r = list->ops->First(list, &it); r == 0; r = list->ops->Next(list, &it)) {
    // The built-in library's folder has no path and is never written.
    ZoxDictEntry* dir = zoxlib_dict_find(it.current, "DirSpec");
    // Only the top level is tested, since the levels below hold no folders. Without this skip, a
    // live cache would show a folder that a cache read back from its file lacks, and the two texts
    // would differ.
    if (levels == 4 && dir && static_cast<const char*>(zoxlib_dict_value(dir))[0] == '\0') continue;
    out << "{";
    // The dictionary's own values come first and its children follow inside the same braces, so
    // the text shows which parent each child belongs to.
    dump_dict(it.current, out, 0);
    if (levels > 1) {
      dump_level(static_cast<ZoxDictList*>(zoxlib_dict_get_object(it.current, ZOX_TYPE_OBJECT, keys[0])), keys + 1,
                 levels - 1, out);
    }
    out << "}";
  }
}

// Writes a dictionary's entries sorted by key text. The entries themselves lie in the order of
// their key addresses, which differs from one key pool to another, so two equal trees could
// otherwise give different texts.
void dump_dict(ZoxDictionary* dict, std::ostringstream& out, int depth) {
  std::map<std::string, std::string> entries;
  ZoxDictImpl* d = zoxlib_dict_impl(dict);
  for (uint32_t i = 0; i < d->count; ++i) {
    const ZoxDictEntry& e = d->entries[i];
    // Objects and "_rt_" keys exist only at run time. The child lists are among them, and
    // dump_level follows those itself.
    if (e.type == ZOX_TYPE_OBJECT || std::strncmp(e.key, "_rt_", 4) == 0) continue;
    std::ostringstream v;
    // Each value gets a stream of its own, so std::hex below cannot carry over to the type number
    // of the next entry. The integer 42 comes out as "3:2a,0,0,0,".
    v << int(e.type) << ":";
    if (e.type == ZOX_TYPE_DICT) {
      // A dictionary value with a null pointer and one with no entries both come out as "1:", so
      // the text does not tell them apart.
      if (e.value.pointer) dump_dict(static_cast<ZoxDictionary*>(e.value.pointer), v, depth + 1);
    } else {
      auto* bytes = static_cast<const uint8_t*>(zoxlib_dict_value(&e));
      // Comparing raw bytes over the stored length covers every type without knowing its meaning,
      // and a wrong length shows up too.
      for (uint16_t b = 0; b < e.length; ++b) v << std::hex << int(bytes[b]) << ",";
    }
    entries[e.key] = v.str();
  }
  for (const auto& [key, value] : entries) out << key << "=" << value << ";";
}

// Gives the whole stored tree as one string that can be compared. A cache that holds nothing but
// the built-in folder gives "".
std::string dump(ZoxCache* cache) {
  static const char* const keys[] = {"_rt_FileDictList", "_rt_ModletDictList", "_rt_RegDictList"};
  std::ostringstream out;
  dump_level(zoxlib_cache_root(cache), keys, 4, out);
  return out.str();
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_bytes(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The stream is a temporary that replaces the old contents and closes at the end of the statement,
// so the bytes are in the file before a following read opens it.
void write_bytes(const std::string& host, const std::vector<uint8_t>& bytes) {
  std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class ZoxCacheTest : public PluginTest {
 protected:
  // The file lies beside the plug-in folder and not in it, because the suffix is added to the
  // folder's own name. It must be the same file as cache_path_, since tests write through one and
  // read through the other.
  std::string cache_host() { return folder_.string() + ".mch"; }
  // A fresh cache of its own reading the file; the result of the read.
  ZoxResult read_into_fresh(std::string* tree) {
    // The allocator and key pool are new as well, so nothing from the session's cache can help the
    // read: key addresses and numbers must come from the file alone.
    ZoxAllocator* a = zoxlib_allocator_new(kZoxlibPageSize, kZoxlibLargeBlock);
    ZoxKeyPool* pool = zoxlib_pool_new();
    ZoxCache* cache = zoxlib_cache_new(a, nullptr, pool);
    ZoxResult r = cache->ops->ReadCacheFile(cache, cache_path_.c_str(), pool);
    // The tree has to be dumped before the releases below. The cache goes first, then the pool and
    // the allocator it was built on.
    if (tree) *tree = dump(cache);
    cache->ops->Release(cache);
    zoxlib_pool_release(pool);
    a->ops->Release(a);
    return r;
  }
};

TEST_F(ZoxCacheTest, WrittenCacheReadsBackAsTheSameTree) {
  add({"zpform", "zpkeep", "zploadopt"});
  add({"zpfactory"}, "sub");
  ASSERT_EQ(cycle(), 0);
  // A registration with values of every stored type, a nested dictionary
  // among them.
  ZoxCache* cache = zoxlib_get_class_registry(session_);
  ZoxDictionary* registration = nullptr;
  // The callback hands out the registration without taking a reference, so the pointer is good
  // only while the cache keeps that registration.
  cache->ops->EnumRegistrations(
      cache, [](ZoxDictionary* r, const ZoxGuid*, const ZoxGuid*, void* user) -> ZoxResult {
        *static_cast<ZoxDictionary**>(user) = r;
        return 1;
      },
      &registration);
  ASSERT_NE(registration, nullptr);
  // Sixteen bytes is the size of the largest fixed types, such as 12, so every Put in the loop
  // below has enough to read.
  uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Length 0 lets Put use the type's own size: type 6 stores 1 byte and type 12 stores 16. The
  // keys become "t4", "t5" and so on.
  for (uint32_t type : {4u, 5u, 6u, 7u, 10u, 11u, 12u}) {
    ASSERT_EQ(registration->ops->Put(registration, type, bytes, 0, ("t" + std::to_string(type)).c_str()), 0);
  }
  // Type 8 has no size of its own, so the length must be given. Three bytes fit inside the entry,
  // while the text below takes 14 with its NUL and needs a block, so both ways of storing are
  // written.
  ASSERT_EQ(registration->ops->Put(registration, 8, bytes, 3, "short bytes"), 0);
  ZoxDictionary* nested = nullptr;
  ASSERT_EQ(registration->ops->AddDictionary(registration, &nested, "nested"), 0);
  ASSERT_EQ(nested->ops->Put(nested, 9, "a longer text", 0, "text"), 0);
  // A run-time key inside a nested dictionary must stay out of the file. The reader refuses such
  // keys, as the crafted files show, so writing this one would make the read fail.
  ASSERT_EQ(zoxlib_dict_put_int(nested, "_rt_skipped", 1), 0);
  ZoxDictionary* deeper = nullptr;
  // Stays empty on purpose: a dictionary without entries must survive the round trip too.
  ASSERT_EQ(nested->ops->AddDictionary(nested, &deeper, "deeper"), 0);
  // The tree as written: with the class information the close stores.
  ZoxDictList* root = zoxlib_cache_root(cache);
  // The reference from zoxlib_get_class_registry keeps the cache alive after the session closes,
  // so its final state can still be dumped before the release.
  close();
  std::string written = dump(cache);
  (void)root;
  cache->ops->Release(cache);
  std::string read;
  ASSERT_EQ(read_into_fresh(&read), 0);
  EXPECT_EQ(read, written);
  // Two empty trees would also compare equal, so these look for contents that must be there.
  EXPECT_NE(read.find("ModletClassInfo"), std::string::npos);
  EXPECT_NE(read.find("deeper=1:"), std::string::npos);
  EXPECT_EQ(read.find("_rt_"), std::string::npos);
  EXPECT_EQ(read_bytes(cache_host()).size() > 16, true);
}

TEST_F(ZoxCacheTest, UnchangedFilesKeepTheirRegistrationsUnloaded) {
  add({"zpform", "zpkeep", "zploadopt"});
  // The first cycle and close leave a cache file behind. The second cycle starts from it, with the
  // plug-in files unchanged.
  ASSERT_EQ(cycle(), 0);
  close();
  ASSERT_EQ(cycle(), 0);
  // Class information and registrations came from the cache.
  EXPECT_FALSE(pdll_is_loaded(path_of("zpform").c_str()));
  EXPECT_FALSE(pdll_is_loaded(path_of("zpkeep").c_str()));
  // The load-options registration loads its plug-in at once.
  EXPECT_TRUE(pdll_is_loaded(path_of("zploadopt").c_str()));
  ZoxCache* cache = zoxlib_get_class_registry(session_);
  int count = 0;
  cache->ops->EnumRegistrations(
      cache, [](ZoxDictionary* r, const ZoxGuid*, const ZoxGuid*, void* user) -> ZoxResult {
        *static_cast<int*>(user) += zoxlib_dict_get_int(r, "Answer", 0) == 42;
        return 0;
      },
      &count);
  EXPECT_EQ(count, 2);
  cache->ops->Release(cache);
  // Creating an object is what finally loads the plug-in, so this has to come after the check that
  // it was not loaded.
  EXPECT_EQ(create_value(1), 0x10001);
  EXPECT_TRUE(pdll_is_loaded(path_of("zpform").c_str()));
}

TEST_F(ZoxCacheTest, FilesNotFoundLeaveAndOtherCaseIsTheSameFile) {
  add({"zpform", "zpkeep"});
  ASSERT_EQ(cycle(), 0);
  close();
  // The file goes away between two cycles, so the second one finds a cached record with no file
  // behind it and must drop it.
  std::filesystem::remove(folder_ / "zpkeep.x32");
  ASSERT_EQ(cycle(), 0);
  ZoxCache* cache = zoxlib_get_class_registry(session_);
  std::vector<std::string> files;
  auto collect = [](ZoxDictionary*, const char* path, uint32_t, uint32_t, uint32_t, void* user) -> ZoxResult {
    // A file record may have no path. Building a std::string from null is undefined, so such a
    // record is listed as "(none)".
    static_cast<std::vector<std::string>*>(user)->push_back(path ? path : "(none)");
    return 0;
  };
  cache->ops->EnumFiles(cache, collect, &files);
  EXPECT_EQ(files, (std::vector<std::string>{path_of("zpform"), "(none)"}));
  EXPECT_EQ(create_value(5), ZOX_E_NO_CLASS);
  // Within a cycle: the same path in other letter case, a short name, an
  // older date, a removal.
  ASSERT_EQ(zoxlib_begin_registration(session_), 0);
  ZoxDictionary* a = nullptr;
  ZoxDictionary* b = nullptr;
  ASSERT_EQ(cache->ops->AddFile(cache, "C:\\Some\\Dir\\Plug.x32", 5, 1, 0, &a), 0);
  // The path matches without regard to letter case and gives the same record, which keeps its
  // first spelling because date 4 is older than 5.
  ASSERT_EQ(cache->ops->AddFile(cache, "c:\\SOME\\dir\\plug.X32", 4, 1, 0, &b), 0);
  EXPECT_EQ(a, b);
  char path[64];
  ASSERT_EQ(cache->ops->GetFilePath(cache, a, path, sizeof path), 0);
  EXPECT_STREQ(path, "C:\\Some\\Dir\\Plug.x32");  // the older date changed nothing
  // The path takes 21 bytes with its NUL, so a buffer of 10 is refused, not filled with a
  // shortened path.
  EXPECT_EQ(cache->ops->GetFilePath(cache, a, path, 10), ZOX_E_TOO_SMALL);
  ZoxDictionary* shortname = nullptr;
  ASSERT_EQ(cache->ops->AddFile(cache, "C:\\Some\\abc", 1, 0, 0, &shortname), 0);
  // The name is stored apart from its folder. "abc" and its NUL take four bytes, which fit in the
  // entry, so there is no block.
  EXPECT_EQ(zoxlib_dict_find(shortname, "FileName")->block, nullptr);
  EXPECT_EQ(cache->ops->RemoveFile(cache, "C:\\SOME\\DIR\\PLUG.X32"), 0);
  // The record is already gone, so even the spelling it was added under finds nothing.
  EXPECT_EQ(cache->ops->RemoveFile(cache, "C:\\Some\\Dir\\Plug.x32"), ZOX_E_NOT_CACHED);
  EXPECT_EQ(cache->ops->GetFilePath(cache, a, path, sizeof path), ZOX_E_ARG);
  EXPECT_EQ(zoxlib_end_registration(session_), 0);
  // Files can be added only between zoxlib_begin_registration and zoxlib_end_registration.
  EXPECT_EQ(cache->ops->AddFile(cache, "C:\\x", 0, 0, 0, nullptr), ZOX_E_NOT_READY);
  cache->ops->Release(cache);
}

TEST_F(ZoxCacheTest, AForeignFileGivesAnEmptyCacheAndIsRewritten) {
  add({"zpform"});
  // The file is longer than the 16-byte tag, so it is refused for its contents and not for being
  // short.
  write_bytes(cache_host(), std::vector<uint8_t>(64, 'Z'));
  ASSERT_EQ(cycle(), 0);
  EXPECT_EQ(create_value(1), 0x10001);
  close();
  std::vector<uint8_t> bytes = read_bytes(cache_host());
  ASSERT_GE(bytes.size(), 16u);
  // Closing must replace the foreign bytes with a real cache: first the tag is checked, then that
  // the whole file reads.
  EXPECT_EQ(std::memcmp(bytes.data(), kZoxlibCacheTag, 16), 0);
  EXPECT_EQ(read_into_fresh(nullptr), 0);
}

// A cache file made by hand: the tag, a key table of the given keys
// (numbered from 1) and the records' words.
struct Crafted {
  std::vector<uint8_t> bytes;
  // Writes the low byte first: 0x10000 becomes 00 00 01 00.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  // An entry takes 12 bytes in the file. A value of up to four bytes sits in the value word; for a
  // longer one the word is 0 here and the caller appends the bytes after the entries.
  void entry(uint32_t key, uint32_t value, uint16_t length, uint8_t type) {
    u32(key);
    u32(value);
    u16(length);
    bytes.push_back(type);
    bytes.push_back(1);
  }
  // Each key is its number, its length with the NUL, and its bytes. "DirSpec" as the first key
  // gives number 1, length 8 and then eight bytes.
  Crafted(std::initializer_list<const char*> keys) {
    bytes.assign(kZoxlibCacheTag, kZoxlibCacheTag + 16);
    u32(static_cast<uint32_t>(keys.size()));
    uint32_t n = 0;
    for (const char* k : keys) {
      u32(++n);
      u16(static_cast<uint16_t>(std::strlen(k) + 1));
      bytes.insert(bytes.end(), k, k + std::strlen(k) + 1);
    }
  }
};

TEST_F(ZoxCacheTest, CraftedFilesAtTheLimits) {
  struct Case {
    const char* name;
    // Appends the records after the key table; good tells whether the reader must accept the
    // result.
    std::function<void(Crafted&)> body;
    bool good;
  };
  // Stands where the count of the next dictionary would be and ends the list, or says that a
  // nested dictionary is none.
  const uint32_t end = 0xFFFFFFFF;
  auto folder_with = [&](Crafted& c, uint32_t count, uint32_t capacity) {
    c.u32(count);
    c.u32(capacity);
    c.entry(1, 0, 6, 8);  // "DirSpec", out of line
  };
  const std::initializer_list<uint8_t> dir = {'C', ':', '\\', 'd', '\\', 0};
  // The bad cases each break one rule of a small file. A good folder needs two end marks, one for
  // its empty file list and one for the folder list; "nested none" has a third in place of the
  // nested dictionary. The text 0x41414141 fills all four bytes and so leaves no room for a NUL.
  const Case cases[] = {
      {"empty tree", [&](Crafted& c) { c.u32(end); }, true},
      {"one folder", [&](Crafted& c) { folder_with(c, 1, 1); c.bytes.insert(c.bytes.end(), dir); c.u32(end); c.u32(end); }, true},
      {"capacity 0 reads as 4", [&](Crafted& c) { folder_with(c, 1, 0); c.bytes.insert(c.bytes.end(), dir); c.u32(end); c.u32(end); }, true},
      {"count above capacity", [&](Crafted& c) { folder_with(c, 2, 1); }, false},
      {"count at its maximum, entries missing", [&](Crafted& c) { folder_with(c, 0xFFFF, 0xFFFF); c.u32(end); }, false},
      {"count beyond 16 bits", [&](Crafted& c) { c.u32(0x10000); c.u32(0x10000); }, false},
      {"out-of-line value beyond the file", [&](Crafted& c) { folder_with(c, 1, 1); c.bytes.push_back('C'); }, false},
      {"no end marks", [&](Crafted& c) { folder_with(c, 1, 1); c.bytes.insert(c.bytes.end(), dir); }, false},
      {"key number 0", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(0, 0, 4, 3); c.u32(end); c.u32(end); }, false},
      {"key number beyond the table", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(4, 0, 4, 3); c.u32(end); c.u32(end); }, false},
      {"type 2", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(2, 0, 4, 2); c.u32(end); c.u32(end); }, false},
      {"type 13", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(2, 0, 4, 13); c.u32(end); c.u32(end); }, false},
      {"fixed length broken", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(2, 0, 2, 3); c.u32(end); c.u32(end); }, false},
      {"text without its NUL", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(2, 0x41414141, 4, 9); c.u32(end); c.u32(end); }, false},
      {"a run-time key", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(3, 1, 1, 6); c.u32(end); c.u32(end); }, false},
      {"one key twice", [&](Crafted& c) { c.u32(2); c.u32(2); c.entry(2, 1, 4, 3); c.entry(2, 2, 4, 3); c.u32(end); c.u32(end); }, false},
      {"nested dictionary", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(2, 0, 4, 1); c.u32(1); c.u32(1); c.entry(2, 0, 4, 3); c.u32(end); c.u32(end); }, true},
      {"nested none", [&](Crafted& c) { c.u32(1); c.u32(1); c.entry(2, 0, 4, 1); c.u32(end); c.u32(end); c.u32(end); }, true},
      {"nesting too deep", [&](Crafted& c) { for (int i = 0; i < 40; ++i) { c.u32(1); c.u32(1); c.entry(2, 0, 4, 1); } }, false},
  };
  for (const Case& k : cases) {
    // The keys get numbers 1, 2 and 3, so a record naming key 4 is the first beyond the table and
    // key 3 is the run-time one.
    Crafted c({"DirSpec", "x", "_rt_KeepInCache"});
    k.body(c);
    write_bytes(cache_host(), c.bytes);
    std::string tree;
    ZoxResult r = read_into_fresh(&tree);
    EXPECT_EQ(r == 0, k.good) << k.name;
    // A refused file must leave nothing behind, not even the records read before the fault was
    // met.
    if (!k.good) {
      EXPECT_EQ(tree, "") << k.name;
    }
  }
  // A key table whose count outruns the file, and keys at their limits.
  struct KeyCase {
    uint32_t count;
    uint16_t length;
    bool good;
  };
  // The length counts the NUL, so 260 means 259 letters and is the longest key accepted. The first
  // case promises far more keys than the one that follows.
  for (const KeyCase& k : {KeyCase{0xFFFFFFFF, 4, false}, KeyCase{1, 260, true}, KeyCase{1, 261, false},
                           KeyCase{1, 0, false}}) {
    Crafted c({});
    // Cuts the file back to the tag, dropping the key count of 0 the constructor wrote, so the
    // case can supply its own.
    c.bytes.resize(16);
    c.u32(k.count);
    c.u32(1);
    c.u16(k.length);
    for (int i = 0; i + 1 < k.length; ++i) c.bytes.push_back('k');
    if (k.length) c.bytes.push_back(0);
    // An empty tree follows, so the key table alone decides the result.
    c.u32(end);
    write_bytes(cache_host(), c.bytes);
    EXPECT_EQ(read_into_fresh(nullptr) == 0, k.good) << k.count << "/" << k.length;
  }
}

TEST_F(ZoxCacheTest, DamagedFilesNeverFaultAndReadEmpty) {
  add({"zpform", "zpkeep", "zploadopt"});
  ASSERT_EQ(cycle(), 0);
  close();
  const std::vector<uint8_t> good = read_bytes(cache_host());
  ASSERT_GT(good.size(), 100u);
  int refused = 0;
  int reads = 0;
  // The round number only labels a failure; -1 marks the fixed damage. The ASSERT leaves just this
  // lambda, which is why the loop below checks HasFailure itself.
  auto read_damaged = [&](const std::vector<uint8_t>& bytes, int round) {
    write_bytes(cache_host(), bytes);
    ++reads;
    std::string tree;
    if (read_into_fresh(&tree) != 0) {
      ++refused;
      ASSERT_EQ(tree, "") << round;
    }
  };
  // Damage the rounds reach only rarely: the key count after the 16-byte
  // tag changed in a byte, and set to an extreme.
  std::vector<uint8_t> count_byte = good;
  // Byte 19 is the high byte of the count, so the file now claims at least 0x40000000 keys.
  count_byte[19] = 0x40;
  read_damaged(count_byte, -1);
  for (uint32_t v : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000u}) {
    std::vector<uint8_t> count_word = good;
    std::memcpy(&count_word[16], &v, 4);
    read_damaged(count_word, -1);
  }
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 random(64);
  const int kRounds = 400;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    std::vector<uint8_t> bytes = good;
    switch (round % 4) {
      case 0:  // truncated
        // The new length is always below the full one and may be 0 or end inside the tag.
        bytes.resize(random() % bytes.size());
        break;
      case 1:  // bytes changed
        // Starting at 16 leaves the tag whole, so the damage reaches the key table and records.
        // Rounds 1, 5 and 9 change up to 2, 3 and 1 bytes.
        for (int i = 0; i < 1 + round % 3; ++i) bytes[16 + random() % (bytes.size() - 16)] = static_cast<uint8_t>(random());
        break;
      case 2: {  // a word at an extreme
        // The highest offset is the size less 5, so the four bytes written always end inside the
        // file. The offset need not be aligned.
        size_t at = 16 + random() % (bytes.size() - 20);
        uint32_t extremes[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFF, 0x10000, 1};
        uint32_t v = extremes[random() % 6];
        std::memcpy(&bytes[at], &v, 4);
        break;
      }
      default:  // a stretch repeated
        size_t at = 16 + random() % (bytes.size() - 32);
        bytes.insert(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at),
                     bytes.begin() + static_cast<long>(at + 12));
        break;
    }
    read_damaged(bytes, round);
  }
  // Not every damaged file can be refused, since a changed value byte may still make a well-formed
  // file. More than half must be, which shows that the checks are reached.
  EXPECT_GT(refused, reads / 2);
}

}  // namespace
}  // namespace zoxtest
