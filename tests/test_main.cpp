// Every test process gets its own fresh Windows folder, so that no test sees
// another's settings, logs or records, and none touches the developer's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "korvana-test-XXXXXX").string();
  char* home = mkdtemp(pattern.data());
  if (!home) return 2;
  setenv("KORVANA_HOME", home, 1);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return result;
}
