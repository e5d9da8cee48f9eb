// Host libraries: the format check of a library header, absolute paths only,
// symbols, and each load given back.
#include "platform/pdll.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ppath.h"

namespace {

std::string library_path() { return ppath_from_host(KORVANA_TEST_DLL); }

// The buffer starts as zeroes, so if the file cannot be read the header stays zero and the first
// assertion of the check's test stops it.
std::vector<uint8_t> library_header() {
  std::ifstream in(KORVANA_TEST_DLL, std::ios::binary);
  std::vector<uint8_t> bytes(pdll_header_size());
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

}  // namespace

TEST(PdllTest, TheHeaderCheckAcceptsOnlyLibrariesOfThisSystem) {
  std::vector<uint8_t> good = library_header();
  ASSERT_TRUE(pdll_is_library_header(good.data(), good.size()));
  // Exactly pdll_header_size() bytes are enough, and one byte fewer is refused.
  EXPECT_FALSE(pdll_is_library_header(good.data(), good.size() - 1)) << "shorter than the header";
  EXPECT_FALSE(pdll_is_library_header(nullptr, 0));

  struct Change {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // A change spoils one field and leaves the rest good. The values are derived so that they differ
  // from this system's: a 64-bit build writes 1 as the word size, and a machine byte of 255 would
  // wrap to 0.
  const Change changes[] = {
      {"magic", 1, 'X'},
      {"word size", 4, static_cast<uint8_t>(sizeof(void*) == 8 ? 1 : 2)},
      {"byte order", 5, static_cast<uint8_t>(good[5] == 1 ? 2 : 1)},
      {"an executable, not a shared object", 16, 2},
      {"another machine", 18, static_cast<uint8_t>(good[18] + 1)},
  };
  for (const Change& change : changes) {
    std::vector<uint8_t> bad = good;
    bad[change.offset] = change.value;
    EXPECT_FALSE(pdll_is_library_header(bad.data(), bad.size())) << change.what;
  }
  std::vector<uint8_t> pe(pdll_header_size(), 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  EXPECT_FALSE(pdll_is_library_header(pe.data(), pe.size())) << "a Windows executable";
}

TEST(PdllTest, LoadsOnlyAbsolutePathsAndGivesEachLoadBack) {
  PdllModule module = 0;
  EXPECT_EQ(pdll_load("kvtest.dll", &module), 87) << "a bare name is never searched by the host";
  EXPECT_EQ(pdll_load(".\\kvtest.dll", &module), 87);
  EXPECT_EQ(module, 0u);
  EXPECT_EQ(pdll_load("C:\\no\\such\\library.dll", &module), PDLL_ERR_MOD_NOT_FOUND);

  // Counts are compared with this starting value, so modules that were loaded earlier do not
  // matter.
  size_t live = pdll_live_modules();
  PdllModule first = 0, second = 0;
  ASSERT_EQ(pdll_load(library_path().c_str(), &first), 0);
  ASSERT_EQ(pdll_load(library_path().c_str(), &second), 0);
  // Two loads of one file give two handles, and each handle must be freed by itself before the
  // library counts as unloaded.
  EXPECT_NE(first, second);
  EXPECT_EQ(pdll_live_modules(), live + 2);
  auto add = reinterpret_cast<int (*)(int, int)>(pdll_symbol(first, "kvtest_add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(pdll_symbol(first, "no_such_entry"), nullptr);

  pdll_free(first);
  EXPECT_TRUE(pdll_is_loaded(library_path().c_str())) << "the second load still holds it";
  pdll_free(second);
  pdll_free(second);  // an unknown module is ignored
  // The repeated free of second must not lower the count a further time.
  EXPECT_EQ(pdll_live_modules(), live);
  EXPECT_FALSE(pdll_is_loaded(library_path().c_str()));
  // A freed handle finds no symbols, even one that it found before.
  EXPECT_EQ(pdll_symbol(first, "kvtest_add"), nullptr);
}
