// Dynamic libraries: where a name is looked for, the format check and its
// error word, and the use counts of libraries held by their procs.
#include "core/dll.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/fspglue.h"
#include "platform/pfolders.h"
#include "platform/ppath.h"

namespace fs = std::filesystem;

namespace {

// The module count taken in SetUp is compared again in TearDown, so a test that forgets to free a
// module or release a proc fails there even when its own checks passed.
class DllTest : public testing::Test {
 protected:
  void SetUp() override {
    host_ = fs::path(pfolders_windows_dir()) / ("dll-" + std::to_string(counter_++));
    fs::create_directories(host_);
    live_ = pdll_live_modules();
  }
  void TearDown() override {
    for (SpecRoot* spec : specs_) fspglue_free_spec(spec);
    fs_free_table();
    fs::remove_all(host_);
    fs::remove_all(pfolders_system_dir());
    EXPECT_EQ(pdll_live_modules(), live_) << "every load was given back";
  }
  // Keeps each spec for TearDown to free, so a test can pass the result straight into a call
  // without holding on to it.
  SpecRoot* spec(const std::string& windows_path) {
    SpecRoot* s = nullptr;
    EXPECT_EQ(fspglue_new_spec_from_path(windows_path.c_str(), &s), 0);
    specs_.push_back(s);
    return s;
  }
  std::string path(const std::string& name) const { return ppath_from_host((host_ / name).string()); }
  static std::vector<char> library_bytes() {
    std::ifstream in(KORVANA_TEST_DLL, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  // The folder is made first because a target such as the system folder may not exist yet. The
  // stream is a temporary, so the file is closed before the caller loads it.
  void write_host(const fs::path& file, const std::vector<char>& bytes) const {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path host_;
  size_t live_ = 0;
  std::vector<SpecRoot*> specs_;
  // Static because gtest builds a new fixture object for each test; a plain member would give them
  // all the folder "dll-0".
  static inline int counter_ = 0;
};

// A missing entry gives -1, which fails the comparison with 42 instead of calling through a null
// pointer.
int call_add(PdllModule module) {
  auto add = reinterpret_cast<int (*)(int, int)>(pdll_symbol(module, "kvtest_add"));
  return add ? add(20, 22) : -1;
}

}  // namespace

TEST_F(DllTest, LibrariesAreFoundByAbsolutePathOrInTheProgramAndSystemFolders) {
  PdllModule by_path = dll_load_library(spec(ppath_from_host(KORVANA_TEST_DLL)));
  ASSERT_NE(by_path, 0u);
  EXPECT_EQ(call_add(by_path), 42);
  dll_free_library(by_path);

  PdllModule in_program_folder = dll_load_library(spec("KVTEST.DLL"));
  ASSERT_NE(in_program_folder, 0u) << "the tests' program folder holds the library";
  dll_free_library(in_program_folder);

  write_host(fs::path(pfolders_system_dir()) / "insystem.dll", library_bytes());
  PdllModule in_system_folder = dll_load_library(spec("insystem.dll"));
  ASSERT_NE(in_system_folder, 0u);
  EXPECT_EQ(call_add(in_system_folder), 42);
  dll_free_library(in_system_folder);

  // A library in the current folder only is not found: the host's own
  // search is never used.
  write_host(host_ / "cwdonly.dll", library_bytes());
  // The current folder belongs to the whole process, so it is put back before anything is checked
  // and before TearDown removes host_.
  std::string before = fs::current_path().string();
  fs::current_path(host_);
  PdllModule in_current_folder = dll_load_library(spec("cwdonly.dll"));
  fs::current_path(before);
  EXPECT_EQ(in_current_folder, 0u);
  EXPECT_EQ(dll_last_error(), DLL_ERR_MISSING);
}

TEST_F(DllTest, TheFormatCheckAndTheErrorWord) {
  std::vector<char> library = library_bytes();
  std::vector<char> executable = library;
  executable[16] = 2;  // an executable, not a shared object
  // The smallest Windows library header: "MZ" at 0, and at 60 the offset of the signature, 0x80,
  // where "PE" follows with the two zero bytes already there.
  std::vector<char> pe(256, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[60] = static_cast<char>(0x80);
  pe[0x80] = 'P';
  pe[0x81] = 'E';
  struct Case {
    const char* name;
    std::vector<char> bytes;
  };
  const Case cases[] = {
      {"windows.dll", pe},
      {"short.dll", std::vector<char>(library.begin(), library.begin() + 40)},
      {"text.dll", std::vector<char>(100, 'x')},
      {"program.dll", executable},
  };
  // Each file exists, so a refusal must come from its content and set DLL_ERR_NOT_LIBRARY, not
  // DLL_ERR_MISSING.
  for (const Case& c : cases) {
    write_host(host_ / c.name, c.bytes);
    EXPECT_EQ(dll_is_pe_file(spec(path(c.name))), 0) << c.name;
    EXPECT_EQ(dll_load_library(spec(path(c.name))), 0u) << c.name;
    EXPECT_EQ(dll_last_error(), DLL_ERR_NOT_LIBRARY) << c.name;
  }
  // Despite its name the check answers 1 for a library the host can load, and 0 for windows.dll
  // with its PE header above.
  EXPECT_EQ(dll_is_pe_file(spec(ppath_from_host(KORVANA_TEST_DLL))), 1);

  // Sets the error word to a known value that the successful load below must leave alone. The word
  // therefore tells something only after a load has returned 0.
  EXPECT_EQ(dll_load_library(spec(path("missing.dll"))), 0u);
  EXPECT_EQ(dll_last_error(), DLL_ERR_MISSING);
  PdllModule module = dll_load_library(spec(ppath_from_host(KORVANA_TEST_DLL)));
  ASSERT_NE(module, 0u);
  EXPECT_EQ(dll_last_error(), DLL_ERR_MISSING) << "a success leaves the word";
  dll_free_library(module);
}

TEST_F(DllTest, ALibraryLivesWhileProcsHoldIt) {
  for (bool first_released_first : {true, false}) {
    SCOPED_TRACE(first_released_first ? "released in order" : "released in reverse");
    // On the heap because the last dll_proc_release destroys it; the test never deletes it.
    auto* library = new DllLibrary;
    dll_library_init(library);
    ASSERT_EQ(dll_library_load(library, spec(ppath_from_host(KORVANA_TEST_DLL))), 0);
    // A failed lookup takes no use: after three lookups the count below is 2.
    EXPECT_EQ(dll_library_get_proc(library, "no_such_entry"), nullptr);
    DllProc* add = dll_library_get_proc(library, "kvtest_add");
    DllProc* twice = dll_library_get_proc(library, "kvtest_twice");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(library->use_count, 2);
    EXPECT_EQ(add->library, library);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(dll_proc_address(twice))(21), 42);
    EXPECT_EQ(pdll_live_modules(), live_ + 1);

    dll_proc_release(first_released_first ? add : twice);
    EXPECT_EQ(library->use_count, 1);
    EXPECT_EQ(pdll_live_modules(), live_ + 1) << "still held by the other proc";
    // The record is gone after this call, so only the module count can be checked, not use_count.
    dll_proc_release(first_released_first ? twice : add);
    EXPECT_EQ(pdll_live_modules(), live_) << "unloaded (and destroyed) at the last release";
  }
}

TEST_F(DllTest, LibraryRecordsLoadAndUnload) {
  // No proc is taken from this record, so it can live on the stack and is emptied by
  // dll_library_unload instead of a release.
  DllLibrary library;
  dll_library_init(&library);
  EXPECT_EQ(dll_library_load(&library, spec(path("missing.dll"))), 1);
  write_host(host_ / "text.dll", std::vector<char>(100, 'x'));
  EXPECT_EQ(dll_library_load(&library, spec(path("text.dll"))), 3);
  // A failed load leaves the record empty, so the same record is loaded again below without a new
  // init.
  EXPECT_EQ(library.module, 0u);
  ASSERT_EQ(dll_library_load(&library, spec(ppath_from_host(KORVANA_TEST_DLL))), 0);
  EXPECT_NE(library.module, 0u);
  EXPECT_EQ(pdll_live_modules(), live_ + 1);
  dll_library_unload(&library);
  EXPECT_EQ(library.module, 0u);
  // Unloading an empty record does nothing; TearDown still expects the starting module count.
  dll_library_unload(&library);
}
