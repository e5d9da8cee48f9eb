// The file functions called from expressions on real host files: reads
// cut at their limit with line ends converted, writes and appends with
// their line ends, folders and protections, folder listings, file kinds,
// deleting, creating folders (in the records folder for a bare name) and
// renaming, each with IOStatus checked after the call.
#include "script/sffile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/pfolders.h"
#include "platform/ppath.h"
#include "script/sysvar.h"
#include "sfexpr_util.h"

namespace stdfs = std::filesystem;

namespace {

// Runs the file functions by evaluating expression source text and compares the results with files
// made and read directly through the host's file system. A test prepares files under host_, turns
// their names into quoted literals, evaluates a call with value_of, and then reads IOStatus
// through a further expression. That read has to come before the next file call that may replace
// the status. host_ is built from the fixture's dir_ after the base SetUp, and the cleanup here
// runs before the base TearDown.
class SffileTest : public sfexpr::ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    host_ = dir_ / "files";
    stdfs::create_directories(host_);
  }
  void TearDown() override {
    // Tests take write permission away from files, so the owner's rights are added back on
    // everything below dir_. The add option keeps the other permission bits.
    for (auto& entry : stdfs::recursive_directory_iterator(dir_)) {
      stdfs::permissions(entry.path(), stdfs::perms::owner_all, stdfs::perm_options::add);
    }
    // The records folder is located through pfolders_windows_dir, not host_, so it is removed
    // separately. remove_all accepts a missing folder, so tests that never used it pass here too.
    stdfs::remove_all(records_host());
    ExprTest::TearDown();
  }

  // The name of a file under the test folder as a language text literal.
  std::string literal(const std::string& name) const {
    // An empty name gives host_ with a trailing separator, which the FileType test uses to name
    // the folder itself.
    return quote(ppath_from_host((host_ / name).string()));
  }
  static std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      // Without the added backslash, a path part such as \readme would be compiled with \r as a
      // carriage return. The text a\b becomes "a\\b" between its quotes.
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  void write_host(const std::string& name, const std::string& bytes) const {
    stdfs::create_directories((host_ / name).parent_path());
    // Binary mode keeps carriage returns and end marks byte for byte. The temporary stream closes
    // at the end of the statement, so the bytes are written out before an expression reads the
    // file.
    std::ofstream(host_ / name, std::ios::binary) << bytes;
  }
  std::string read_host(const std::string& name) const {
    // A missing file reads as empty text, just like an empty one; exists() tells them apart.
    std::ifstream in(host_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return stdfs::exists(host_ / name); }
  static stdfs::path records_host() { return stdfs::path(pfolders_windows_dir()) / "KV3_DATA"; }
  std::string io_status() { return value_of("IOStatus"); }

  stdfs::path host_;
};

TEST_F(SffileTest, ReadExtFileCutsAtTheLimitAndConvertsLineEnds) {
  std::string pairs;
  for (int i = 0; i < 20000; ++i) pairs += "x\r\n";  // 60000 bytes
  write_host("pairs.txt", pairs);
  write_host("big.txt", std::string(40000, 'a'));
  // The length 7 is given because a string built from the literal alone would stop at the zero
  // byte.
  write_host("nul.txt", std::string("abc\0def", 7));
  write_host("lines.txt", "one\r\ntwo\rthree\nfour\r\n");
  // The limit applies to bytes read, before line ends are converted. For pairs.txt, 30000 bytes
  // hold 10000 groups of three, and each shrinks to x and a carriage return, giving 20000
  // characters and 10000 lines. Converting first would leave 40000 characters to cut, and so
  // 30000. A zero byte ends the text, and a lone line feed stays as it is.
  const struct {
    std::string source, value, status;
  } cases[] = {
      {"CharCount(ReadExtFile(" + literal("big.txt") + "))", "i:30000", "i:0"},
      {"CharCount(ReadExtFile(" + literal("pairs.txt") + "))", "i:20000", "i:0"},  // 30000 bytes, pairs reduced
      {"LineCount(ReadExtFile(" + literal("pairs.txt") + "))", "i:10000", "i:0"},
      {"ReadExtFile(" + literal("nul.txt") + ")", "s:abc", "i:0"},
      {"ReadExtFile(" + literal("lines.txt") + ")", "s:one\rtwo\rthree\nfour\r", "i:0"},
      {"ReadExtFile(" + literal("missing.txt") + ")", "s:", "i:2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_of(c.source), c.value) << c.source;
    EXPECT_EQ(io_status(), c.status) << c.source;
  }
  // A failed read must leave a message, and the next successful read must empty it.
  value_of("ReadExtFile(" + literal("missing.txt") + ")");
  EXPECT_NE(value_of("IOMessage"), "s:");
  value_of("ReadExtFile(" + literal("big.txt") + ")");
  EXPECT_EQ(value_of("IOMessage"), "s:");
}

TEST_F(SffileTest, WriteExtFileWritesLineEndsAndMakesFolders) {
  // The doubled backslash in the C++ source leaves \r for the expression compiler, which makes it
  // a carriage return. Neither folder exists yet.
  EXPECT_EQ(value_of("WriteExtFile(" + literal("new\\deeper\\out.txt") + ", \"one\\rtwo\")"), "i:0");
  EXPECT_EQ(io_status(), "i:0");
  EXPECT_EQ(read_host("new/deeper/out.txt"), "one\r\ntwo");
  // Each carriage return becomes its own pair, even at the start or side by side, so four
  // characters and their three line ends take 7 bytes. The shorter or longer old contents must not
  // remain.
  EXPECT_EQ(value_of("WriteExtFile(" + literal("new\\deeper\\out.txt") + ", \"\\r\\rx\\r\")"), "i:0");
  EXPECT_EQ(read_host("new/deeper/out.txt"), "\r\n\r\nx\r\n");
  EXPECT_EQ(value_of("WriteExtFile(" + literal("new\\deeper\\out.txt") + ", \"\")"), "i:0");
  EXPECT_EQ(read_host("new/deeper/out.txt"), "");
  // Read back, the line ends are carriage returns again.
  value_of("WriteExtFile(" + literal("back.txt") + ", \"a\\rb\")");
  EXPECT_EQ(value_of("ReadExtFile(" + literal("back.txt") + ")"), "s:a\rb");
}

TEST_F(SffileTest, WriteExtFileKeepsTheFilesProtection) {
  write_host("kept.txt", "old contents");
  // This is mode 0640. Under the common umask 022 a new file would get 0644, so a file replaced
  // without copying its mode would show up here.
  stdfs::permissions(host_ / "kept.txt", stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  EXPECT_EQ(value_of("WriteExtFile(" + literal("kept.txt") + ", \"new\")"), "i:0");
  EXPECT_EQ(read_host("kept.txt"), "new");
  EXPECT_EQ(stdfs::status(host_ / "kept.txt").permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);

  // A read-only file is refused, not replaced.
  write_host("locked.txt", "precious");
  // Without an option, permissions() replaces the whole mode, leaving 0400; the later call with
  // add only puts the write bit back.
  stdfs::permissions(host_ / "locked.txt", stdfs::perms::owner_read);
  EXPECT_EQ(value_of("WriteExtFile(" + literal("locked.txt") + ", \"new\")"), "i:5");
  EXPECT_EQ(io_status(), "i:5");
  EXPECT_EQ(read_host("locked.txt"), "precious");
  EXPECT_EQ(stdfs::status(host_ / "locked.txt").permissions() & stdfs::perms::all, stdfs::perms::owner_read);
  // Writable again, the same call succeeds.
  stdfs::permissions(host_ / "locked.txt", stdfs::perms::owner_write, stdfs::perm_options::add);
  EXPECT_EQ(value_of("WriteExtFile(" + literal("locked.txt") + ", \"new\")"), "i:0");
  EXPECT_EQ(read_host("locked.txt"), "new");
}

TEST_F(SffileTest, AppendExtFileOverwritesTheEndMarkAndCreatesOnlyMissingFiles) {
  // The closing 0x1a byte is overwritten by the first appended character, so abc plus the mark
  // becomes abcd and not abc, mark, d.
  write_host("marked.txt", "abc\x1a");
  EXPECT_EQ(value_of("AppendExtFile(" + literal("marked.txt") + ", \"d\\re\")"), "i:0");
  EXPECT_EQ(read_host("marked.txt"), "abcd\r\ne");
  EXPECT_EQ(value_of("AppendExtFile(" + literal("marked.txt") + ", \"f\")"), "i:0");
  EXPECT_EQ(read_host("marked.txt"), "abcd\r\nef");
  // Only a mark in last place is overwritten; this one has y after it and stays. In such literals
  // a hex escape swallows following hex digits, so the text after \x1a must not begin with 0-9 or
  // a-f.
  write_host("plain.txt", "x\x1ay");
  EXPECT_EQ(value_of("AppendExtFile(" + literal("plain.txt") + ", \"z\")"), "i:0");
  EXPECT_EQ(read_host("plain.txt"), "x\x1ayz");

  EXPECT_EQ(value_of("AppendExtFile(" + literal("fresh.txt") + ", \"one\\r\")"), "i:0");
  EXPECT_EQ(read_host("fresh.txt"), "one\r\n");

  // No folders are made for appending.
  EXPECT_EQ(value_of("AppendExtFile(" + literal("nofolder\\x.txt") + ", \"one\")"), "i:3");
  EXPECT_EQ(io_status(), "i:3");
  // WriteExtFile creates missing folders, but appending creates at most the file itself.
  EXPECT_FALSE(exists("nofolder"));

  // A file that is there but cannot be opened keeps its contents.
  write_host("locked.txt", "precious");
  stdfs::permissions(host_ / "locked.txt", stdfs::perms::owner_read);
  EXPECT_EQ(value_of("AppendExtFile(" + literal("locked.txt") + ", \"more\")"), "i:5");
  EXPECT_EQ(io_status(), "i:5");
  EXPECT_EQ(read_host("locked.txt"), "precious");
  stdfs::permissions(host_ / "locked.txt", stdfs::perms::owner_write, stdfs::perm_options::add);
  EXPECT_EQ(value_of("AppendExtFile(" + literal("locked.txt") + ", \"more\")"), "i:0");
  EXPECT_EQ(read_host("locked.txt"), "preciousmore");

  // Nor is an empty folder of that name taken away to make room for a file.
  stdfs::create_directories(host_ / "afolder");
  // Only failure is required here, not a particular code; what matters is that the folder
  // survives.
  EXPECT_NE(value_of("AppendExtFile(" + literal("afolder") + ", \"x\")"), "i:0");
  EXPECT_NE(io_status(), "i:0");
  EXPECT_TRUE(stdfs::is_directory(host_ / "afolder"));
}

// Turns a shown text value into sorted lines, so tests don't depend on listing order: "s:b\ra"
// gives a and b. A value without the "s:" prefix, such as "error 5", comes back whole, so a failed
// comparison shows it. A bare "s:" gives no lines.
std::vector<std::string> sorted_lines(std::string text) {
  std::vector<std::string> lines;
  if (text.rfind("s:", 0) != 0) return {text};
  text = text.substr(2);
  size_t at = 0;
  // The text doesn't change inside the loop, which ends at the break after the last line. A
  // trailing carriage return would add an empty line and so fail the comparison.
  while (!text.empty()) {
    size_t end = text.find('\r', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(SffileTest, CatalogListsFilesFoldersOrBoth) {
  write_host("dir/one.txt", "1");
  write_host("dir/two.kv3", "2");
  // The name with a leading dot must be missing from every listing below.
  write_host("dir/.hidden", "h");
  stdfs::create_directories(host_ / "dir" / "sub");
  stdfs::create_directories(host_ / "dir" / "other");
  stdfs::create_directories(host_ / "empty");
  using Lines = std::vector<std::string>;
  // The trailing backslash asks for what is in the folder. The letters D and F choose folders or
  // files in either case, both are listed when the argument is left out, and an unknown letter
  // lists nothing.
  const std::string dir = literal("dir\\");
  EXPECT_EQ(sorted_lines(value_of("Catalog(" + dir + ", \"D\")")), (Lines{"other", "sub"}));
  EXPECT_EQ(io_status(), "i:0");
  EXPECT_EQ(sorted_lines(value_of("Catalog(" + dir + ", \"f\")")), (Lines{"one.txt", "two.kv3"}));
  EXPECT_EQ(sorted_lines(value_of("Catalog(" + dir + ")")), (Lines{"one.txt", "other", "sub", "two.kv3"}));
  EXPECT_EQ(sorted_lines(value_of("Catalog(" + dir + ", \"Fd\")")), (Lines{"one.txt", "other", "sub", "two.kv3"}));
  EXPECT_EQ(value_of("Catalog(" + dir + ", \"x\")"), "s:");
  EXPECT_EQ(sorted_lines(value_of("Catalog(" + literal("dir\\*.txt") + ")")), (Lines{"one.txt"}));
  EXPECT_EQ(value_of("Catalog(" + literal("empty\\") + ")"), "s:");
  EXPECT_EQ(io_status(), "i:0");
  // An empty folder and a missing one both give empty text; only IOStatus tells them apart.
  EXPECT_EQ(value_of("Catalog(" + literal("nowhere\\") + ")"), "s:");
  EXPECT_NE(io_status(), "i:0");
}

TEST_F(SffileTest, CatalogOfManyLongNamesKeepsEveryName) {
  std::vector<std::string> names;
  // The 300 names hold 19687 characters, or 19986 with the separators between them, so the result
  // has to grow well past a short buffer. The number at the end keeps the names distinct while
  // their lengths vary.
  for (int i = 0; i < 300; ++i) {
    names.push_back(std::string(60 + i % 7, 'n') + std::to_string(i));
    write_host("many/" + names.back(), "");
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(sorted_lines(value_of("Catalog(" + literal("many\\") + ")")), names);
  EXPECT_EQ(io_status(), "i:0");
}

TEST_F(SffileTest, FileTypeByKindAndName) {
  write_host("piece.kv3", "");
  write_host("notes.txt", "");
  ScriptValue status;
  // The value 77 is a marker put into the variable that IOStatus reads, so any write by FileType
  // would be noticed at the end.
  eval_make_integer(77, &status);
  sysvar_set_value(icon_, 8316, 0, &status);
  // Both files are empty, so the kind 2 or 9 can't come from their contents. The folder gives 1,
  // and missing, empty or overlong names give 0.
  const struct {
    std::string source, value;
  } cases[] = {
      {"FileType(" + literal("piece.kv3") + ")", "i:2"},
      {"FileType(" + literal("notes.txt") + ")", "i:9"},
      {"FileType(" + literal("") + ")", "i:1"},
      {"FileType(" + literal("missing.txt") + ")", "i:0"},
      {"FileType(" + quote(std::string(262, 'n')) + ")", "i:0"},
      {"FileType(" + quote(std::string(300, 'n')) + ")", "i:0"},
      {"FileType(\"\")", "i:0"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of(c.source), c.value) << c.source;
  EXPECT_EQ(io_status(), "i:77");  // FileType leaves IOStatus alone
}

TEST_F(SffileTest, DeleteFileCreateFolderAndRenameFileReportErrors) {
  write_host("gone.txt", "x");
  write_host("full/inside.txt", "x");
  stdfs::create_directories(host_ / "emptied");
  // The rows run in order and build on each other: the second delete of gone.txt fails because the
  // first one worked, and the second CreateFolder finds the folder already made. Each call's
  // result must equal the IOStatus it leaves.
  const struct {
    std::string source, value;
  } cases[] = {
      {"DeleteFile(" + literal("gone.txt") + ")", "i:0"},
      {"DeleteFile(" + literal("gone.txt") + ")", "i:2"},
      {"DeleteFile(" + literal("full") + ", 1)", "i:145"},  // a folder that holds files
      {"DeleteFile(" + literal("emptied") + ")", "i:0"},
      {"CreateFolder(" + literal("made\\deeper") + ")", "i:0"},
      {"CreateFolder(" + literal("made\\deeper") + ")", "i:0"},  // already there
      {"CreateFolder(" + literal("full\\inside.txt\\below") + ")", "i:3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_of(c.source), c.value) << c.source;
    EXPECT_EQ(io_status(), c.value) << c.source;
  }
  EXPECT_FALSE(exists("gone.txt"));
  EXPECT_TRUE(exists("full/inside.txt"));
  EXPECT_FALSE(exists("emptied"));
  EXPECT_TRUE(stdfs::is_directory(host_ / "made" / "deeper"));

  // The new name's folder is ignored: the file is renamed where it is.
  write_host("old.txt", "keep");
  // This folder exists so that a move into it would be possible; the checks below show that none
  // happens.
  stdfs::create_directories(host_ / "elsewhere");
  EXPECT_EQ(value_of("RenameFile(" + literal("old.txt") + ", " + literal("elsewhere\\new.txt") + ")"), "i:0");
  EXPECT_EQ(io_status(), "i:0");
  EXPECT_EQ(read_host("new.txt"), "keep");
  EXPECT_FALSE(exists("old.txt"));
  EXPECT_FALSE(exists("elsewhere/new.txt"));
  // The old name is gone after the rename above, so this call finds no file.
  EXPECT_EQ(value_of("RenameFile(" + literal("old.txt") + ", \"x.txt\")"), "i:2");
  EXPECT_EQ(io_status(), "i:2");
}

TEST_F(SffileTest, BareNamesAreTakenInTheRecordsFolder) {
  // Removing the records folder first means CreateFolder has to make it along with the folder
  // inside. The stream below relies on that, since opening a file creates no folders.
  stdfs::remove_all(records_host());
  EXPECT_EQ(value_of("CreateFolder(\"saved\")"), "i:0");
  EXPECT_TRUE(stdfs::is_directory(records_host() / "saved"));
  std::ofstream(records_host() / "note.txt") << "x";
  EXPECT_EQ(value_of("DeleteFile(\"note.txt\")"), "i:0");
  EXPECT_FALSE(stdfs::exists(records_host() / "note.txt"));
  // DeleteFile also removes an empty folder, so the repeated call finds nothing.
  EXPECT_EQ(value_of("DeleteFile(\"saved\")"), "i:0");
  EXPECT_FALSE(stdfs::exists(records_host() / "saved"));
  EXPECT_EQ(value_of("DeleteFile(\"saved\")"), "i:2");
}

}  // namespace
