// File specs through their entry points: path forms, parts, extensions,
// comparisons, display texts, network drives, long names and the pool.
#include "core/fspec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/fspglue.h"
#include "core/fspmgr.h"
#include "platform/pfile.h"
#include "platform/pmem.h"
#include "platform/pnetdrv.h"
#include "platform/ppath.h"

namespace fs = std::filesystem;

namespace {

// A spec released at the end of the scope.
struct FspecScopedSpec {
  // Starts null so that the destructor has a defined pointer to pass on when no spec was made;
  // fspglue_free_spec takes null and answers 0.
  SpecRoot* spec = nullptr;
  explicit FspecScopedSpec(const char* path) { fspglue_new_spec_from_path(path, &spec); }
  // Takes over a spec the caller already made, such as one from fspglue_new_memory_spec. The
  // caller must not free it as well.
  explicit FspecScopedSpec(SpecRoot* made) : spec(made) {}
  ~FspecScopedSpec() { fspglue_free_spec(spec); }
  // Two wrappers of one spec would free it twice, the second time perhaps after the pool had
  // handed it to someone else.
  FspecScopedSpec(const FspecScopedSpec&) = delete;
  FspecScopedSpec& operator=(const FspecScopedSpec&) = delete;
  // The cast is unchecked. Memory specs are held in this wrapper too, and disk() must not be
  // called on those.
  DiskFileSpec* disk() const { return static_cast<DiskFileSpec*>(spec); }
  operator SpecRoot*() const { return spec; }
};

// Folds error and text into one string, so a table can hold either: error 2 becomes "<2>". The
// buffer is read only when the getter answered 0.
std::string text_of(ErrorCode (*get)(SpecRoot*, char*, int32_t), SpecRoot* spec, ErrorCode* error = nullptr) {
  char buffer[512];
  ErrorCode e = get(spec, buffer, sizeof buffer);
  if (error) *error = e;
  return e == 0 ? std::string(buffer) : "<" + std::to_string(e) + ">";
}

// The size counts the terminating zero, so at most size - 1 characters may come back. The buffer
// has eight more bytes than the getter is told of, filled with 'z': a text left without its zero
// runs on into them and fails the length check.
std::string display(SpecRoot* spec, int32_t size, int32_t mode) {
  std::vector<char> buffer(static_cast<size_t>(size) + 8, 'z');
  EXPECT_EQ(fspglue_get_display_name(spec, buffer.data(), size, mode), 0);
  std::string text(buffer.data());
  EXPECT_LE(text.size(), static_cast<size_t>(size - 1)) << text;
  return text;
}

int mapped_x(std::vector<PnetDrive>* out) {
  out->push_back({"X:", "\\\\srv\\share"});
  return 0;
}

// Same letter, other share: the result shows from which provider the drive table was filled.
int mapped_x_elsewhere(std::vector<PnetDrive>* out) {
  out->push_back({"X:", "\\\\new\\place"});
  return 0;
}

class FspecTest : public testing::Test {
 protected:
  // The manager is set up before the count is taken, so blocks it may allocate belong to the
  // baseline and are not taken for a leak.
  void SetUp() override {
    fspglue_init_manager();
    live_ = pmem_live_blocks();
  }
  // Runs after the locals of the test body are gone, so their specs are already freed when the
  // blocks are counted. The provider is removed first and the table marked stale next; without the
  // mark the refresh would keep the old drives for the next test.
  void TearDown() override {
    pnetdrv_set_provider(nullptr);
    fspglue_mark_network_stale();
    fspmgr_refresh_drives();  // empties the network-drive table
    ppath_reset_drives();
    pfile_set_volume_figures(nullptr);
    pfile_set_temp_folder(nullptr);
    EXPECT_EQ(pmem_live_blocks(), live_) << "a spec leaked its path";
  }
  size_t live_ = 0;
};

}  // namespace

TEST_F(FspecTest, PathFormsAreTakenApart) {
  struct Case {
    const char* path;
    // Sum of the parts found: 1 drive letter, 2 folder, 4 name, 8 extension. "C:file.txt" gives 1
    // + 4 + 8 = 13. A network path has no drive letter, so its sum is 14 even with all the rest
    // present.
    uint8_t flags;
    // "<2>" stands for error 2, the answer for a part that is absent. In "abc:def.txt" the text
    // before the colon is no drive letter and is dropped, leaving "def.txt".
    const char* full;
    const char* folder;
    const char* name;
    // A path with a folder but no drive succeeds with an empty text, while one with neither gives
    // error 2. The root of a drive ends in a backslash even if the path was written with '/' or
    // had no separator.
    const char* root;
  } cases[] = {
      {"C:\\docs\\report.txt", 15, "C:\\docs\\report.txt", "C:\\docs\\", "report.txt", "C:\\"},
      {"C:file.txt", 13, "C:file.txt", "<2>", "file.txt", "C:\\"},
      {"\\\\server\\share\\docs\\a.b", 14, "\\\\server\\share\\docs\\a.b", "\\\\server\\share\\docs\\", "a.b",
       "\\\\server\\share\\"},
      {"docs\\a", 6, "docs\\a", "docs\\", "a", ""},
      {"\\docs\\a", 6, "\\docs\\a", "\\docs\\", "a", ""},
      {"C:\\docs\\", 3, "C:\\docs\\", "C:\\docs\\", "<2>", "C:\\"},
      {"report", 4, "report", "<2>", "report", "<2>"},
      {"abc:def.txt", 12, "def.txt", "<2>", "def.txt", "<2>"},
      {"C:/docs/a.txt", 15, "C:/docs/a.txt", "C:/docs/", "a.txt", "C:\\"},
      {"X:", 1, "X:", "<2>", "<2>", "X:\\"},
      {"", 0, "<2>", "<2>", "<2>", "<2>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FspecScopedSpec spec(c.path);
    // Must stop the test here, because disk() is dereferenced on the next line.
    ASSERT_NE(spec.spec, nullptr);
    EXPECT_EQ(spec.disk()->flags, c.flags);
    EXPECT_EQ(text_of(fspglue_get_full_path, spec), c.full);
    EXPECT_EQ(text_of(fspglue_get_folder, spec), c.folder);
    EXPECT_EQ(text_of(fspglue_get_file_name, spec), c.name);
    EXPECT_EQ(text_of(fspglue_get_drive_root, spec), c.root);
    EXPECT_EQ(fspglue_has_drive(spec), (c.flags & FSPEC_HAS_DRIVE) ? 1 : 0);
  }
  FspecScopedSpec network("\\\\server\\share\\docs\\a.b");
  // Counts "\\server\share\" with both end separators: 2 + 6 + 1 + 5 + 1 = 15. Drive-letter paths
  // answer 0, as the next check shows.
  EXPECT_EQ(fspglue_root_length(network), 15);
  FspecScopedSpec drive("C:\\a.b");
  EXPECT_EQ(fspglue_root_length(drive), 0);
  FspecScopedSpec huge(std::string(40000, 'a').c_str());
  EXPECT_EQ(text_of(fspglue_get_full_path, huge), "<2>");  // refused: too long for the file spec's lengths
}

TEST_F(FspecTest, ExtensionsAndBaseNames) {
  struct Case {
    const char* path;
    const char* code;  // three characters and a zero
    // Only the last dot splits the name, so "archive.tar.gz" keeps "archive.tar". A name that
    // begins with its only dot has an empty base, and the getter still succeeds.
    const char* base;
  } cases[] = {
      {"C:\\x\\archive.tar.gz", "gz", "archive.tar"},
      {"C:\\x\\README", "", "README"},
      {"C:\\x\\photo.jpeg", "jpe", "photo"},
      {"C:\\x\\.profile", "pro", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FspecScopedSpec spec(c.path);
    // Starts with all bits set, so the check of the top byte fails unless the getter really writes
    // it.
    TypeCode code = 0xFFFFFFFF;
    ASSERT_EQ(fspglue_get_extension(spec, &code), 0);
    // One byte more than the code, zeroed, so the text ends even if all four code bytes are
    // filled. The first character sits in the lowest byte, which memcpy puts first on a
    // little-endian host.
    char text[5] = {};
    std::memcpy(text, &code, 4);
    EXPECT_STREQ(text, c.code);
    EXPECT_EQ(code >> 24, 0u);  // always a terminating zero
    EXPECT_EQ(text_of(fspglue_get_base_name, spec), c.base);
  }
  FspecScopedSpec folder_only("C:\\x\\");
  // Starts non-zero to show that the getter clears the code when it fails with 2.
  TypeCode code = 1;
  EXPECT_EQ(fspglue_get_extension(folder_only, &code), 2);
  EXPECT_EQ(code, 0u);
}

TEST_F(FspecTest, SettingTheExtension) {
  struct Case {
    const char* path;
    const char* extension;
    // Only removing an extension where there is no name fails. Setting one there succeeds and
    // makes the name ".txt".
    ErrorCode error;
    const char* full;
    bool has_extension;
  } cases[] = {
      {"C:\\d\\report", "txt", 0, "C:\\d\\report.txt", true},
      {"C:\\d\\report.txt", "", 0, "C:\\d\\report", false},
      {"C:\\d\\report.old.txt", "kv3", 0, "C:\\d\\report.old.kv3", true},
      {"C:\\d\\", "txt", 0, "C:\\d\\.txt", true},
      {"C:\\d\\", "", 2, "C:\\d\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.extension);
    FspecScopedSpec spec(c.path);
    // An empty extension packs to code 0, and code 0 asks for removal: "report.txt" becomes
    // "report".
    EXPECT_EQ(fspglue_set_extension(spec, fspglue_pack_type_code(nullptr, c.extension)), c.error);
    EXPECT_EQ(text_of(fspglue_get_full_path, spec), c.full);
    // With a null second spec the question becomes "has this spec no extension?", hence the
    // reversed 0 and 1.
    EXPECT_EQ(fspglue_same_extension(spec, nullptr), c.has_extension ? 0 : 1);
  }
  // A name and its extension keep within 259 characters.
  std::string long_name = "C:\\d\\" + std::string(300, 'n');
  FspecScopedSpec spec(long_name.c_str());
  ASSERT_EQ(spec.disk()->set_extension("txt"), 0);
  EXPECT_EQ(text_of(fspglue_get_file_name, spec), std::string(256, 'n') + ".txt");
}

// One spec is edited step by step, and each expectation builds on the calls before it, so the
// steps cannot be reordered.
TEST_F(FspecTest, SettingNameAndFolder) {
  FspecScopedSpec spec("C:\\docs\\old.txt");
  EXPECT_EQ(fspglue_set_file_name(spec, "sub\\new.doc"), 0);  // only the name part is used
  EXPECT_EQ(text_of(fspglue_get_full_path, spec), "C:\\docs\\new.doc");
  // The missing end separator is added, and the drive changes along with the folder.
  EXPECT_EQ(fspglue_set_folder(spec, "D:\\other"), 0);
  EXPECT_EQ(text_of(fspglue_get_full_path, spec), "D:\\other\\new.doc");
  EXPECT_EQ(text_of(fspglue_get_folder, spec), "D:\\other\\");
  // The new folder replaces the drive as well, so "D:" is gone and the spec no longer has a drive.
  EXPECT_EQ(fspglue_set_folder(spec, "rel\\"), 0);
  EXPECT_EQ(text_of(fspglue_get_full_path, spec), "rel\\new.doc");
  EXPECT_EQ(fspglue_has_drive(spec), 0);
  EXPECT_EQ(fspglue_set_folder(spec, ""), 0);
  EXPECT_EQ(text_of(fspglue_get_full_path, spec), "new.doc");
  EXPECT_EQ(text_of(fspglue_get_folder, spec), "<2>");
  EXPECT_EQ(fspglue_set_file_name(spec, ""), 0);
  EXPECT_EQ(text_of(fspglue_get_file_name, spec), "<2>");

  // No separator is put between drive and name: "C:x.y" is relative to the current folder of C:,
  // while "C:\x.y" would be a different file.
  FspecScopedSpec drive_only("C:");
  EXPECT_EQ(fspglue_set_file_name(drive_only, "x.y"), 0);
  EXPECT_EQ(text_of(fspglue_get_full_path, drive_only), "C:x.y");

  // The extension flag follows the name that is set.
  FspecScopedSpec named("C:\\d\\plain");
  ASSERT_EQ(fspglue_same_extension(named, nullptr), 1);
  ASSERT_EQ(fspglue_set_file_name(named, "piece.kv3"), 0);
  EXPECT_EQ(fspglue_same_extension(named, nullptr), 0);

  // Folders travel as 261-byte blocks.
  MemHandle block = 0;
  int32_t size = 0;
  // The caller owns the block it gets, and handing it to fspglue_set_folder_handle does not change
  // that. The size is that of the block, not of the text, which has only five characters here.
  ASSERT_EQ(fspglue_get_folder_handle(named, &block, &size), 0);
  EXPECT_EQ(size, 261);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(block)), "C:\\d\\");
  FspecScopedSpec other("E:\\a\\b.c");
  EXPECT_EQ(fspglue_set_folder_handle(other, block), 0);
  EXPECT_EQ(text_of(fspglue_get_full_path, other), "C:\\d\\b.c");
  EXPECT_EQ(fspglue_set_folder_handle(other, 0), 0);
  // Still the test's to free after both setters; otherwise the block count in TearDown would be
  // one too high.
  pmem_free(block);
}

// Case counts for fspglue_same_folder but not for name, extension or whole-file comparison. Two
// specs can therefore be the same file while their folders are reported as different.
TEST_F(FspecTest, Comparisons) {
  FspecScopedSpec upper("C:\\DOCS\\x"), lower("c:\\docs\\y");
  EXPECT_EQ(fspglue_same_folder(upper, lower), 0);  // folder text compared with regard to case
  FspecScopedSpec a("C:\\one\\A.TXT"), b("D:\\two\\a.txt");
  EXPECT_EQ(fspglue_same_name(a, b), 1);
  EXPECT_EQ(fspglue_same_extension(a, b), 1);
  FspecScopedSpec same1("C:\\Dir\\File.Txt"), same2("c:\\dir\\file.txt");
  EXPECT_EQ(fspglue_same_file(same1, same2), 1);
  EXPECT_EQ(fspglue_same_file(same1, a), 0);
  // A null second spec means different things: here simply "not the same", but for folder and
  // extension it asks whether the first spec lacks that part.
  EXPECT_EQ(fspglue_same_file(same1, nullptr), 0);
  EXPECT_EQ(fspglue_same_file(same1, same1), 1);
  FspecScopedSpec bare("name.txt");
  EXPECT_EQ(fspglue_same_folder(bare, nullptr), 1);  // no folder
  EXPECT_EQ(fspglue_same_folder(same1, nullptr), 0);
  EXPECT_EQ(fspglue_same_name(bare, nullptr), 0);
  FspecScopedSpec memory(fspglue_new_memory_spec(0, 0, 0));
  EXPECT_EQ(fspglue_same_file(same1, memory), 0);
  // A memory spec does not count as a disk spec without a folder, so the answer is 0, unlike for
  // "name.txt" above.
  EXPECT_EQ(fspglue_same_folder(memory, nullptr), 0);
}

TEST_F(FspecTest, ResolvingRelativeFolders) {
  struct Case {
    const char* path;
    // Only the folder or drive of this spec is used; its file name plays no part.
    const char* against;
    // A relative folder is appended to the base folder, and a rooted one takes just the drive
    // letter. With a network base there is no letter to take, so the path stays as it is. A bare
    // name has no folder to resolve and stays unchanged too.
    const char* result;
  } cases[] = {
      {"docs\\a.txt", "C:\\base\\x.kv3", "C:\\base\\docs\\a.txt"},
      {"\\docs\\a.txt", "D:\\base\\x.kv3", "D:\\docs\\a.txt"},
      {"\\docs\\a.txt", "\\\\srv\\sh\\x.kv3", "\\docs\\a.txt"},
      {"C:\\abs\\a.txt", "D:\\base\\x.kv3", "C:\\abs\\a.txt"},
      {"\\\\srv\\sh\\a.txt", "D:\\base\\x.kv3", "\\\\srv\\sh\\a.txt"},
      {"a.txt", "D:\\base\\x.kv3", "a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FspecScopedSpec spec(c.path), against(c.against);
    // Answers 0 also when there was nothing to resolve, so success does not mean that the path
    // changed.
    EXPECT_EQ(spec.disk()->resolve_relative_folder(against.disk()), 0);
    EXPECT_EQ(text_of(fspglue_get_full_path, spec), c.result);
  }
}

// Mode 0 gives the name, mode 1 the path shortened in its middle, mode 2 the path as stored and
// cut at its end. Sizes include the terminating zero: "/.../docs3/file.txt" has 19 characters and
// just fits in 20.
TEST_F(FspecTest, DisplayTexts) {
  FspecScopedSpec spec("C:\\docs1\\docs2\\docs3\\file.txt");
  // The menu shows the host path the Windows-form path stands for.
  EXPECT_EQ(display(spec, 20, 1), "/.../docs3/file.txt");
  EXPECT_EQ(display(spec, 28, 1), "/docs1/docs2/docs3/file.txt");  // fits: unchanged
  EXPECT_EQ(display(spec, 10, 1), "file.txt");                     // fewer than two components
  EXPECT_EQ(display(spec, 5, 1), "file");                          // even the name is cut to fit
  EXPECT_EQ(display(spec, 64, 0), "file.txt");
  // A plain cut without "...": eleven characters and the zero fill the twelve bytes.
  EXPECT_EQ(display(spec, 12, 2), "C:\\docs1\\do");
  FspecScopedSpec network("\\\\server\\share\\a\\b\\c\\file.txt");
  // The share stays whole as the root. The text has 27 characters; keeping folder "c" as well
  // would take 29, too many for 28 bytes.
  EXPECT_EQ(display(network, 28, 1), "\\\\server\\share\\...\\file.txt");
  FspecScopedSpec empty("");
  EXPECT_EQ(display(empty, 64, 0), "Unknown");
  EXPECT_EQ(display(empty, 64, 1), "Unknown");
  // Mode 3 leaves the text empty where modes 0 and 1 put "Unknown".
  EXPECT_EQ(display(empty, 64, 3), "");
  // Mode 5 is answered with 0 but writes nothing, so a caller cannot tell from the result that the
  // buffer was filled.
  char untouched[8] = "keep";
  EXPECT_EQ(fspglue_get_display_name(spec, untouched, sizeof untouched, 5), 0);
  EXPECT_STREQ(untouched, "keep");
  FspecScopedSpec memory(fspglue_new_memory_spec(0, 0, 0));
  EXPECT_EQ(display(memory, 64, 1), "Memory Based File");
  EXPECT_EQ(fspglue_get_display_name(nullptr, untouched, 8, 0), ERR_NULL_FILE_SPEC);
}

TEST_F(FspecTest, ShortenedPathsKeepTheirRoot) {
  struct Case {
    const char* path;
    // Counts characters without a terminating zero, unlike the size of a display buffer. The
    // 27-character path is unchanged at 27 and shortened at 26.
    int32_t room;
    const char* text;
  } cases[] = {
      // A rooted path without a drive keeps its leading separator.
      {"\\docs1\\docs2\\docs3\\file.txt", 20, "\\...\\docs3\\file.txt"},
      {"\\docs1\\docs2\\docs3\\file.txt", 14, "\\...\\file.txt"},
      {"\\docs1\\docs2\\docs3\\file.txt", 12, "file.txt"},
      {"\\docs1\\docs2\\docs3\\file.txt", 26, "\\docs1\\...\\docs3\\file.txt"},
      {"\\docs1\\docs2\\docs3\\file.txt", 27, "\\docs1\\docs2\\docs3\\file.txt"},
      {"docs1\\docs2\\docs3\\file.txt", 20, "docs1\\...\\file.txt"},
      {"C:\\docs1\\docs2\\docs3\\file.txt", 16, "C:\\...\\file.txt"},
      // A host path: '/' separates, a '\\' belongs to its name.
      {"/docs1/docs2/docs3/file.txt", 20, "/.../docs3/file.txt"},
      {"/docs1/docs2/docs3/file.txt", 14, "/.../file.txt"},
      {"/docs1/docs2/docs3/file.txt", 26, "/docs1/.../docs3/file.txt"},
      {"/tmp/a\\b/c\\d.kv3", 12, "/.../c\\d.kv3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + std::to_string(c.room));
    // Called directly, without the change to a host path that the menu text goes through, so both
    // separator styles can be tried. When even root, "..." and name do not fit, the name alone is
    // left: "\...\file.txt" needs 13, so 12 gives "file.txt".
    EXPECT_EQ(fspec_shorten_path(c.path, c.room), c.text);
  }
}

TEST_F(FspecTest, MenuTextsDoubleAmpersandsWithinTheBuffer) {
  FspecScopedSpec spec("C:\\R&D\\plans\\Q&A\\x&y.txt");
  // Fits as it is, once the '&' are doubled.
  EXPECT_EQ(display(spec, 64, 1), "/R&&D/plans/Q&&A/x&&y.txt");
  // The undoubled path (22 characters) would fit in 24, the doubled one not:
  // the path is shortened further so that the doubled text fits.
  std::string text = display(spec, 24, 1);
  // The result has 23 characters and its zero fills the 24th byte. The whole path with doubled '&'
  // would have 25.
  EXPECT_EQ(text, "/R&&D/.../Q&&A/x&&y.txt");
  // Goes from a buffer that holds only the zero to sizes beyond the 26 bytes the whole doubled
  // text needs, so the cut falls at many different places.
  for (int32_t size = 1; size < 40; ++size) {
    SCOPED_TRACE(size);
    std::string t = display(spec, size, 1);
    size_t run = 0;  // every run of '&' stays whole: pairs are never split
    // Runs one step past the last character so that a run of '&' at the very end, where a cut
    // would split a pair, is checked too.
    for (size_t i = 0; i <= t.size(); ++i) {
      if (i < t.size() && t[i] == '&') {
        ++run;
      } else {
        // A menu takes a single '&' as the mark of a shortcut key, so an odd run would lose the
        // character and underline the next one.
        EXPECT_EQ(run % 2, 0u) << t;
        run = 0;
      }
    }
  }
}

TEST_F(FspecTest, MappedNetworkDrives) {
  pnetdrv_set_provider(mapped_x);
  // Setting a provider alone does not refill the table; the mark makes the next lookup read it.
  fspglue_mark_network_stale();
  FspecScopedSpec spec("X:\\a\\b.c");
  EXPECT_EQ(text_of(fspglue_get_full_path, spec), "\\\\srv\\share\\a\\b.c");
  // The provider reports the share without an end separator; the root gets one.
  EXPECT_EQ(text_of(fspglue_get_drive_root, spec), "\\\\srv\\share\\");
  // The table is read again only after it is marked stale.
  pnetdrv_set_provider(mapped_x_elsewhere);
  FspecScopedSpec again("x:\\d\\e.f");
  EXPECT_EQ(text_of(fspglue_get_full_path, again), "\\\\srv\\share\\d\\e.f");
  fspglue_mark_network_stale();
  FspecScopedSpec third("X:\\g");
  EXPECT_EQ(text_of(fspglue_get_full_path, third), "\\\\new\\place\\g");
  // The short path looks for the share in the current table. The second provider does not list
  // "\\srv\share", so the first must be back before the letter can be found.
  pnetdrv_set_provider(mapped_x);
  fspglue_mark_network_stale();

  // Back to drive-letter form for the short path; the file spec is unchanged.
  EXPECT_EQ(text_of(fspglue_get_short_path, spec), "X:\\a\\b.c");
  EXPECT_EQ(text_of(fspglue_get_full_path, spec), "\\\\srv\\share\\a\\b.c");
  // A network path of no mapped drive keeps its folder, and a share whose
  // name only begins like a mapped one is not taken for it.
  FspecScopedSpec unmapped("\\\\other\\share\\a.txt");
  EXPECT_EQ(text_of(fspglue_get_short_path, unmapped), "\\\\other\\share\\a.txt");
  FspecScopedSpec longer("\\\\srv\\shared\\a.txt");
  EXPECT_EQ(text_of(fspglue_get_short_path, longer), "\\\\srv\\shared\\a.txt");

  // With the network option off, the letter stays.
  FspecScopedSpec off(fspglue_new_spec());
  // Must come before the path is set, so that the option is already off while set_full_path works
  // on "X:".
  off.disk()->network_option = 0;
  ASSERT_EQ(off.disk()->set_full_path("X:\\a\\b.c"), 0);
  EXPECT_EQ(text_of(fspglue_get_full_path, off), "X:\\a\\b.c");
}

TEST_F(FspecTest, LongNamesAreTheOnDiskNames) {
  // Works in a folder of its own below KORVANA_HOME, which must be set in the environment before
  // the run.
  fs::path root = fs::path(std::getenv("KORVANA_HOME")) / "longnames";
  // Clears what an aborted run may have left, so that each name exists in one spelling only.
  fs::remove_all(root);
  fs::create_directories(root / "Docs");
  std::ofstream(root / "Docs" / "Report.TXT") << "x";
  // The expected texts are built from this Windows form of the folder, so they hold wherever the
  // home folder lies.
  std::string base = ppath_from_host(root.string());

  // Written in lower case on purpose: the lookup ignores case and takes the spelling found on disk
  // for both folder and file.
  FspecScopedSpec spec((base + "\\docs\\report.txt").c_str());
  EXPECT_EQ(text_of(fspglue_get_full_path, spec), base + "\\Docs\\Report.TXT");
  // Missing folders and patterns keep the names as written.
  FspecScopedSpec missing((base + "\\missing\\FILE.TXT").c_str());
  EXPECT_EQ(text_of(fspglue_get_full_path, missing), base + "\\missing\\FILE.TXT");
  FspecScopedSpec pattern((base + "\\docs\\*.txt").c_str());
  EXPECT_EQ(text_of(fspglue_get_full_path, pattern), base + "\\docs\\*.txt");
  // A refresh expands a spec whose path was set as it stands.
  FspecScopedSpec raw(fspglue_new_spec());
  ASSERT_EQ(fspglue_set_raw_path(raw, (base + "\\DOCS\\REPORT.TXT").c_str()), 0);
  // The raw setter takes the text without taking it apart, so the parts are declared by hand
  // before the refresh.
  raw.disk()->flags = FSPEC_HAS_DRIVE | FSPEC_HAS_FOLDER | FSPEC_HAS_NAME;
  EXPECT_EQ(fspglue_refresh_long_names(raw), 0);
  EXPECT_EQ(text_of(fspglue_get_full_path, raw), base + "\\Docs\\Report.TXT");
  // Short names do not exist on the host: the short path keeps the names.
  EXPECT_EQ(text_of(fspglue_get_short_path, spec), base + "\\Docs\\Report.TXT");
  fs::remove_all(root);
}

TEST_F(FspecTest, PoolHandsOutThirtySpecsThenAllocates) {
  std::vector<SpecRoot*> specs;
  // Needs the whole pool free at the start. A spec still held from an earlier test would push one
  // of these outside the pool and fail the next check.
  for (int i = 0; i < FSPMGR_POOL_SIZE; ++i) specs.push_back(fspglue_new_spec());
  for (SpecRoot* s : specs) ASSERT_TRUE(fspmgr_is_pool_spec(s));
  SpecRoot* extra = fspglue_new_spec();
  ASSERT_NE(extra, nullptr);
  EXPECT_FALSE(fspmgr_is_pool_spec(extra));
  ASSERT_EQ(fspglue_set_raw_path(extra, "C:\\x.y"), 0);
  // Counted with the path in place. The count then falls by exactly one, for the path; the spec
  // object itself is not among the counted blocks.
  size_t with_path = pmem_live_blocks();
  fspglue_free_spec(extra);  // destroyed, with its path
  EXPECT_EQ(pmem_live_blocks(), with_path - 1);
  ASSERT_EQ(fspglue_set_raw_path(specs[3], "C:\\a.b"), 0);
  fspglue_free_spec(specs[3]);  // back to the pool, reset
  SpecRoot* reused = fspglue_new_spec();
  // The other pool specs are all in use, so the one just returned is the only one that can come
  // back.
  EXPECT_EQ(reused, specs[3]);
  EXPECT_EQ(text_of(fspglue_get_full_path, reused), "<2>");
  // Also frees the reused spec, which is the same pointer as specs[3]. Freeing it separately would
  // release it twice.
  for (SpecRoot* s : specs) fspglue_free_spec(s);
}

TEST_F(FspecTest, TemporarySpecs) {
  fs::path temp = fs::path(std::getenv("KORVANA_HOME")) / "temp";
  fs::create_directories(temp);
  pfile_set_temp_folder(temp.c_str());
  FspecScopedSpec spec(fspglue_new_temp_spec());
  ASSERT_NE(spec.spec, nullptr);
  EXPECT_EQ(text_of(fspglue_get_folder, spec), ppath_from_host(temp.string()) + "\\");
  std::string name = text_of(fspglue_get_file_name, spec);
  // A search limited to position 0 is a test for the beginning; the rest of the name is left open.
  EXPECT_EQ(name.rfind("untit", 0), 0u) << name;
  // Making the spec also creates the file, empty. Were it missing, file_size would throw and fail
  // the test.
  EXPECT_EQ(fs::file_size(temp / name), 0u);

  // A machine without a known temporary folder: an error, not an empty spec.
  pfile_set_temp_folder("");
  EXPECT_EQ(fspglue_new_temp_spec(), nullptr);
  // The factory can only answer null, so the method is called directly to see the error code.
  FspecScopedSpec direct(fspglue_new_spec());
  EXPECT_EQ(direct.disk()->set_temporary_file(), PFILE_ERR_PATH_NOT_FOUND);
  pfile_set_temp_folder((temp / "missing").c_str());
  EXPECT_EQ(fspglue_new_temp_spec(), nullptr);
  fs::remove_all(temp);
}

TEST_F(FspecTest, VolumeQuestions) {
  FspecScopedSpec spec("C:\\d\\abcdefgh.txt");
  PfileVolumeFigures figures{0, {1000, 8, 512}, 0, 12};
  pfile_set_volume_figures(&figures);
  // 1000 free clusters of 8 sectors of 512 bytes: 1000 * 8 * 512 = 4096000. One cluster is 8 * 512
  // = 4096.
  EXPECT_EQ(fspglue_free_disk_bytes(spec), 4096000);
  EXPECT_EQ(fspglue_cluster_bytes(spec), 4096);
  // "abcdefgh.txt" has exactly the 12 characters allowed, so the limit itself still fits.
  EXPECT_EQ(fspglue_name_fits_volume(spec), 1);
  figures.free_space = {0xFFFFFFFF, 64, 4096};  // far more than 2 GiB
  figures.max_name_length = 8;
  pfile_set_volume_figures(&figures);
  // The product is about 2 to the power of 50; it is held at the largest 32-bit signed value
  // instead of wrapping around.
  EXPECT_EQ(fspglue_free_disk_bytes(spec), 2147483647);
  EXPECT_EQ(fspglue_name_fits_volume(spec), 0);
  FspecScopedSpec no_name("C:\\d\\");
  EXPECT_EQ(fspglue_name_fits_volume(no_name), 1);
  figures.free_space_error = PFILE_ERR_NOT_SUPPORTED;  // a network volume that cannot say
  pfile_set_volume_figures(&figures);
  // This one error is answered with 1 GiB, so a caller checking for room is not stopped. Error 21
  // below gives 0.
  EXPECT_EQ(fspglue_free_disk_bytes(spec), 1073741824);
  figures.free_space_error = 21;
  figures.volume_error = 21;
  pfile_set_volume_figures(&figures);
  EXPECT_EQ(fspglue_free_disk_bytes(spec), 0);
  EXPECT_EQ(fspglue_cluster_bytes(spec), 0);
  EXPECT_EQ(fspglue_name_fits_volume(spec), 0);
  // Goes back to the figures of the real machine, which is why the last check can only ask for
  // more than 0.
  pfile_set_volume_figures(nullptr);
  FspecScopedSpec bare("name.txt");  // no folder: the volume of the System folder
  EXPECT_GT(fspglue_cluster_bytes(bare), 0);
}
