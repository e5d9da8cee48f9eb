/*
 * Checks how an ini file is read, listed and rewritten, using one real file that is removed before
 * and after each test. A test lays down raw bytes with write(), calls the profile functions on the
 * same file, and compares their answers or the raw bytes that read() gives back. Comparing bytes
 * shows what the parsed answers would hide: line endings, the order of lines and lines left alone.
 * Refused writes are checked the same way, against a copy of the bytes taken beforehand.
 */
#include "platform/pprofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ppath.h"

namespace fs = std::filesystem;

namespace {

class PprofileTest : public testing::Test {
 protected:
  void SetUp() override {
    // KORVANA_HOME must be set before the fixture runs, because a path cannot be built from the
    // null that getenv gives for an unset variable.
    host_ = fs::path(std::getenv("KORVANA_HOME")) / "profile.ini";
    fs::remove(host_);
    // The same file in two forms: host_ serves the standard streams and filesystem calls, path_ is
    // what the profile functions are given.
    path_ = ppath_from_host(host_.string());
  }
  void TearDown() override { fs::remove(host_); }
  // Binary mode keeps \n and \r\n as the test spelled them. The temporary stream closes at the end
  // of the statement, so the bytes are on file before the next call.
  void write(const std::string& text) { std::ofstream(host_, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(host_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The buffer is filled with 'z' first, so the zero that ends the text must come from the call,
  // and the returned count must leave that zero out. A size above 256 would overstate the buffer.
  std::string get(const char* section, const char* key, const char* def = "dflt", int32_t size = 64) {
    char buffer[256];
    std::memset(buffer, 'z', sizeof buffer);
    int32_t n = pprofile_get_string(path_.c_str(), section, key, def, buffer, size);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buffer)));
    return buffer;
  }
  fs::path host_;
  std::string path_;
};

}  // namespace

TEST_F(PprofileTest, ReadsWithTheWindowsRules) {
  write("; comment\n[Prefs]\n  Name = value with blanks  \nquoted=\"  q  \"\nsingle='s'\r\n;Hidden=1\n"
        "Count= -42\nEmpty=\n[prefs]\nName=second section\n[Other]\nx=1\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Prefs", "Name", "value with blanks"},
      {"PREFS", "NAME", "value with blanks"},  // first matching section wins
      {"Prefs", "quoted", "  q  "},
      {"Prefs", "single", "s"},
      {"Prefs", "Hidden", "dflt"},  // a comment
      {"Prefs", "Empty", ""},
      {"Prefs", "Missing", "dflt"},
      {"Nowhere", "x", "dflt"},
      {"Other", "X", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(get(c.section, c.key), c.expected);
  }
  // Six bytes hold five characters and the closing zero, so "value with blanks" comes back as
  // "value".
  EXPECT_EQ(get("Prefs", "Name", "", 6), "value");  // cut to the buffer
  EXPECT_EQ(get("Prefs", "Missing", "pad   "), "pad");  // trailing blanks of the default dropped
  EXPECT_EQ(pprofile_get_int(path_.c_str(), "prefs", "count", 7), -42);
  // The default stands in for a missing or an empty value; text that is there but is no number
  // gives 0 instead.
  EXPECT_EQ(pprofile_get_int(path_.c_str(), "prefs", "empty", 7), 7);
  EXPECT_EQ(pprofile_get_int(path_.c_str(), "prefs", "name", 7), 0);  // not a number
  EXPECT_EQ(pprofile_get_int(path_.c_str(), "prefs", "missing", 7), 7);
}

TEST_F(PprofileTest, ListsKeysAndSections) {
  write("[A]\nk1=1\nk2=2\n[B]\n");
  char buffer[64];
  // A null key asks for the names of the keys. The count takes in the zero after each name but not
  // the one that closes the list: "k1", "k2" and their zeros make 6, and the seventh byte is
  // compared as well.
  int32_t n = pprofile_get_string(path_.c_str(), "a", nullptr, "", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n) + 1), std::string("k1\0k2\0\0", 7));
  EXPECT_EQ(pprofile_get_string(path_.c_str(), "B", nullptr, "", buffer, sizeof buffer), 0);
  n = pprofile_get_string(path_.c_str(), nullptr, nullptr, "", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), std::string("A\0B\0", 4));
  // With room for 4 bytes the list is cut to "k1" and two zeros, and the count is the size less 2,
  // so here it leaves out the name's own zero.
  n = pprofile_get_string(path_.c_str(), "A", nullptr, "", buffer, 4);  // too small: cut, two zeros
  EXPECT_EQ(n, 2);
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(buffer[3], 0);
}

TEST_F(PprofileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(get("A", "b", "def"), "def");
  EXPECT_EQ(pprofile_get_int(path_.c_str(), "A", "b", 5), 5);
  EXPECT_NE(pprofile_write_string(path_.c_str(), "A", "b", nullptr), 0);  // nothing to delete
  EXPECT_FALSE(fs::exists(host_));
}

TEST_F(PprofileTest, WritesKeepOtherLines) {
  write("; keep me\n[One]\na=1\n\n[Two]\nb=2\n");
  ASSERT_NE(pprofile_write_string(path_.c_str(), "one", "A", "10"), 0);   // replace, keeping the key's name
  ASSERT_NE(pprofile_write_string(path_.c_str(), "One", "c", "3"), 0);    // new key after the last one
  ASSERT_NE(pprofile_write_string(path_.c_str(), "Three", "d", "4"), 0);  // new section at the end
  // The input had bare \n, yet the rewritten lines end in \r\n. The new key c goes before the
  // blank line that closes its section, and a new section gets no blank line in front.
  EXPECT_EQ(read(), "; keep me\r\n[One]\r\na=10\r\nc=3\r\n\r\n[Two]\r\nb=2\r\n[Three]\r\nd=4\r\n");
  ASSERT_NE(pprofile_write_string(path_.c_str(), "ONE", "a", nullptr), 0);  // delete a key
  ASSERT_NE(pprofile_write_string(path_.c_str(), "two", nullptr, nullptr), 0);  // delete a section
  // The blank line before [Two] counted as part of [One], so it outlives the deleted section.
  EXPECT_EQ(read(), "; keep me\r\n[One]\r\nc=3\r\n\r\n[Three]\r\nd=4\r\n");
  EXPECT_EQ(get("One", "a"), "dflt");
  EXPECT_EQ(get("Two", "b"), "dflt");
}

TEST_F(PprofileTest, WriteCreatesTheFileButNotItsFolder) {
  ASSERT_NE(pprofile_write_string(path_.c_str(), "S", "k", "v"), 0);
  EXPECT_EQ(get("s", "K"), "v");
  std::string elsewhere = ppath_from_host((host_.parent_path() / "no-such-folder" / "x.ini").string());
  EXPECT_EQ(pprofile_write_string(elsewhere.c_str(), "S", "k", "v"), 0);
}

TEST_F(PprofileTest, RefusesTextsThatWouldMakeLinesOfTheirOwn) {
  write("[Prefs]\r\nName=first\r\n[Modlets]\r\nSharedModletsDir=C:\\good\r\n");
  const std::string before = read();
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // A line break in any of the three texts would start a new line. A key with '=' would be read
  // back as a shorter key, and one whose first non-blank is '[' as a section header. Deletions are
  // held to the same rules.
  const Case refused[] = {
      {"Prefs", "Name", "x\n[Modlets]\nSharedModletsDir=C:\\evil"},
      {"Prefs", "Name", "x\r[Modlets]"},
      {"Prefs", "Name", "x\r\n"},
      {"Prefs", "Name", "\n"},
      {"Prefs", "New\nSharedModletsDir", "1"},
      {"Prefs", "New\rKey", "1"},
      {"Prefs", "C:\\evil\\MODLETS\\=1x\\p\\MODLETS\\", "0"},
      {"Prefs", "=1", "0"},
      {"Prefs", "Name=", "0"},
      {"Prefs", "[Modlets]", "1"},
      {"Prefs", "  [Modlets", "1"},
      {"Prefs", "\t[", "1"},
      {"Prefs\n[Modlets]", "SharedModletsDir", "C:\\evil"},
      {"Pre\rfs", "Name", "1"},
      {"Prefs", "Name\n", nullptr},
      {"Prefs", "Name=x", nullptr},
      {"Prefs\r\n[Modlets]", nullptr, nullptr},
  };
  for (const Case& c : refused) {
    // PrintToString escapes the line breaks, which keeps the trace of a case on one line.
    SCOPED_TRACE(testing::PrintToString(std::string(c.section) + "|" + (c.key ? c.key : "(null)") + "|" +
                                        (c.value ? c.value : "(null)")));
    EXPECT_FALSE(pprofile_can_store(c.section, c.key, c.value));
    EXPECT_EQ(pprofile_write_string(path_.c_str(), c.section, c.key, c.value), 0);
    EXPECT_EQ(read(), before);
  }
  fs::remove(host_);
  EXPECT_EQ(pprofile_write_string(path_.c_str(), "Prefs", "Name", "a\nb"), 0);
  EXPECT_FALSE(fs::exists(host_)) << "a refused write makes no file";
  write(before);

  // What stays inside its line is written and read back, and the earlier
  // keys with it.
  const Case taken[] = {
      {"Prefs", "Path", "C:\\a=b\\[x]\\;y"},
      {"Prefs", "a[b]", "1"},
      {"Prefs", "Eq", "=1"},
      {"Prefs", "Name", "[Modlets]"},
      {"Other", "Name", "second"},
  };
  for (const Case& c : taken) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(pprofile_can_store(c.section, c.key, c.value));
    EXPECT_NE(pprofile_write_string(path_.c_str(), c.section, c.key, c.value), 0);
  }
  // Read back after the last write, so a write that damaged an earlier key shows up here.
  for (const Case& c : taken) EXPECT_EQ(get(c.section, c.key), c.value) << c.key;
  EXPECT_EQ(get("Modlets", "SharedModletsDir"), "C:\\good");
  char sections[64];
  // Other is the one section added: the value "[Modlets]" stored under Name did not become a
  // second header.
  const int32_t n = pprofile_get_string(path_.c_str(), nullptr, nullptr, "", sections, sizeof sections);
  EXPECT_EQ(std::string(sections, static_cast<size_t>(n)), std::string("Prefs\0Modlets\0Other\0", 20));
}
