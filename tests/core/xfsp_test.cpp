// Location lists: stored forms byte for byte, the older form, damaged data,
// conversions between kinds and display texts.
#include "core/xfsp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fspec.h"
#include "core/fspglue.h"
#include "platform/pmem.h"

namespace {

using XfspBytes = std::vector<uint8_t>;

// Appends the low byte first whatever the machine's own order: 18 becomes 18, 0, 0, 0.
void put32(XfspBytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_text(XfspBytes* b, const std::string& s) {
  b->insert(b->end(), s.begin(), s.end());
  b->push_back(0);
}
// An entry is its size word followed by its bytes. An empty one comes out as a lone zero word,
// which is how a missing entry is stored.
void put_entry(XfspBytes* b, const XfspBytes& entry) {
  put32(b, static_cast<uint32_t>(entry.size()));
  b->insert(b->end(), entry.begin(), entry.end());
}
XfspBytes text_entry(const std::string& s) {
  XfspBytes b;
  put_text(&b, s);
  return b;
}
// An alias holds two texts, each behind a size that counts the closing zero. An empty secondary
// has size 0 and yet its zero byte is written, so the entry is one byte longer than its sizes
// suggest.
XfspBytes alias_entry(const std::string& primary, const std::string& secondary) {
  XfspBytes b;
  put32(&b, static_cast<uint32_t>(primary.size() + 1));
  put_text(&b, primary);
  put32(&b, secondary.empty() ? 0 : static_cast<uint32_t>(secondary.size() + 1));
  put_text(&b, secondary);
  return b;
}
// The current form starts with the word 1 and the number of entries. An entry's place in the list
// is its kind: 0 path, 1 alias, 2 foreign, so earlier kinds that are absent need an empty
// placeholder.
XfspBytes current(const std::vector<XfspBytes>& entries) {
  XfspBytes b;
  put32(&b, 1);
  put32(&b, static_cast<uint32_t>(entries.size()));
  for (const XfspBytes& e : entries) put_entry(&b, e);
  return b;
}

// The buffer is sized by xfsp_list_stored_size and filled with 0xAA, so a byte that the store
// counts but doesn't write shows up in the comparison.
XfspBytes xfsp_stored(const FileSpecList& list) {
  XfspBytes b(static_cast<size_t>(xfsp_list_stored_size(&list)), 0xAA);
  xfsp_list_store(&list, b.data());
  return b;
}

// The buffer starts with a text of its own, so a display that reports success without writing is
// noticed.
std::string display_of(const FileLocation* location) {
  char buffer[128] = "untouched";
  EXPECT_EQ(location->display_text(buffer, sizeof buffer, 0), 0);
  return buffer;
}

// An error gives an empty string, which then fails the comparison with the expected path.
std::string path_of(SpecRoot* spec) {
  char buffer[256];
  return fspglue_get_full_path(spec, buffer, sizeof buffer) == 0 ? buffer : "";
}

// Compares the live blocks around each test. Lists and strings held as locals are destroyed before
// TearDown runs, so their destructors are checked along with the explicit frees.
class XfspTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before the count is taken, so that blocks the manager may set up are not mistaken
    // for a leak.
    fspglue_init_manager();
    live_ = pmem_live_blocks();
  }
  void TearDown() override { EXPECT_EQ(pmem_live_blocks(), live_); }
  size_t live_ = 0;
};

}  // namespace

TEST_F(XfspTest, ListWithOnlyThePrimaryStoresByteForByte) {
  FileSpecList list;
  auto* alias = static_cast<AliasFileLocation*>(xfsp_new_location(XFSP_KIND_ALIAS));
  ASSERT_EQ(alias->path()->set("C:\\a.txt"), 0);
  EXPECT_EQ(alias->stored_size(), 18);  // 4 + 9 + 4 and the empty secondary's zero
  // The list takes the location over; nothing here deletes it.
  ASSERT_EQ(xfsp_list_set_primary(&list, alias), 0);
  // The primary is entry 1, so entry 0 is stored as missing.
  XfspBytes expected = current({XfspBytes{}, alias_entry("C:\\a.txt", "")});
  // Header, zero word of entry 0, size word of entry 1 and the alias itself: 34 bytes.
  EXPECT_EQ(expected.size(), 8u + 4 + 4 + 18);
  EXPECT_EQ(xfsp_stored(list), expected);

  FileSpecList loaded;
  ASSERT_EQ(xfsp_list_load(&loaded, expected.data(), static_cast<int32_t>(expected.size())), 0);
  EXPECT_EQ(loaded.changed, 0);
  // A size of zero loads as no location at all, not as one with an empty text.
  EXPECT_EQ(xfsp_list_entry(&loaded, 0), nullptr);
  EXPECT_EQ(xfsp_stored(loaded), expected);
}

TEST_F(XfspTest, EveryKindRoundTrips) {
  // Big-endian fields: the additional number 7, a zero word that marks a reference, volume 0x1234
  // and folder 0xDEADBEEF. With the name padded to 64 bytes this makes 12 + 64 = 76.
  XfspBytes foreign_ref = {0, 0, 0, 7, 0, 0, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF};
  std::string name = "Movie file";
  foreign_ref.insert(foreign_ref.end(), name.begin(), name.end());
  foreign_ref.resize(76, 0);
  // Here the word after the additional number is 1, which means that a zero-ended path follows in
  // place of volume, folder and name.
  XfspBytes foreign_path = {0, 0, 0, 9, 0, 1};
  put_text(&foreign_path, "Disk:Movies:Intro");
  // Used below as entries 5 and 6, beyond the known kinds. Such entries must be written back
  // unchanged, or saving would destroy them.
  XfspBytes unknown = {1, 2, 3, 0, 0xFF};  // a kind written by a newer program
  struct Case {
    const char* what;
    XfspBytes list;
  } cases[] = {
      {"path", current({text_entry("C:\\docs\\a.txt")})},
      {"alias", current({XfspBytes{}, alias_entry("\\\\srv\\share\\Long Name.txt", "X:\\LONGNA~1.TXT")})},
      {"foreign reference", current({XfspBytes{}, XfspBytes{}, foreign_ref})},
      {"foreign path", current({XfspBytes{}, XfspBytes{}, foreign_path})},
      {"unknown kinds", current({text_entry("a"), XfspBytes{}, XfspBytes{}, XfspBytes{}, XfspBytes{}, unknown, unknown})},
      {"empty", current({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemHandle block = pmem_alloc(c.list.size(), PMEM_MOVABLE);
    if (!c.list.empty()) std::memcpy(pmem_address(block), c.list.data(), c.list.size());
    FileSpecList* list = fspglue_spec_list_from_block(block, static_cast<int32_t>(c.list.size()));
    // Freed before the list is used, so the list can't be leaning on the block's memory.
    pmem_free(block);
    ASSERT_NE(list, nullptr);
    int32_t size = 0;
    // The caller owns the block returned, and size tells how many of its bytes are the stored
    // list.
    MemHandle out = fspglue_spec_list_to_block(list, &size);
    ASSERT_NE(out, 0u);
    XfspBytes again(static_cast<const uint8_t*>(pmem_address(out)), static_cast<const uint8_t*>(pmem_address(out)) + size);
    EXPECT_EQ(again, c.list);
    pmem_free(out);
    fspglue_free_spec_list(list);
  }
}

// Numbers inside a foreign entry are stored high byte first, while the size words around it are
// low byte first. Bytes 4 and 5 are the zero word that marks a reference.
TEST_F(XfspTest, ForeignNumbersAreBigEndian) {
  ForeignFileLocation location;
  location.additional = 0x01020304;
  location.volume = 0x0506;
  location.folder_id = 0x0708090A;
  std::strcpy(location.name, "Clip");
  XfspBytes b(static_cast<size_t>(location.stored_size()));
  ASSERT_EQ(b.size(), 76u);
  location.store(b.data());
  EXPECT_EQ(XfspBytes(b.begin(), b.begin() + 16), (XfspBytes{1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 9, 10, 'C', 'l', 'i', 'p'}));
  // The drive is dropped and the folders are joined by colons. From here on the location has a
  // path, so its stored form changes from the fixed 76 bytes to 6 bytes in front plus the text
  // with its zero.
  ASSERT_EQ(location.set_from_path("C:\\docs\\a.txt"), 0);
  EXPECT_EQ(location.path()->text(), "docs:a.txt");
  EXPECT_EQ(location.stored_size(), 6 + 11);
}

TEST_F(XfspTest, OlderFormLoadsWithTheChangedFlag) {
  // Three entries with no header: a path, an old alias (primary text alone)
  // and a missing foreign entry.
  XfspBytes old;
  // The older form begins directly with the first entry's size, here 16, where the current form
  // has its 1.
  put_entry(&old, text_entry("C:\\old\\path.txt"));
  put_entry(&old, text_entry("C:\\old\\primary.txt"));
  put32(&old, 0);
  FileSpecList list;
  ASSERT_EQ(xfsp_list_load(&list, old.data(), static_cast<int32_t>(old.size())), 0);
  EXPECT_EQ(list.changed, 1);
  EXPECT_EQ(xfsp_list_entry(&list, 0)->path()->text(), "C:\\old\\path.txt");
  EXPECT_EQ(xfsp_list_entry(&list, 1)->path()->text(), "C:\\old\\primary.txt");
  SpecRoot* spec = nullptr;
  int32_t changed = -1;
  // Entry 0 and entry 1 hold different paths, so the result shows that the alias is preferred.
  ASSERT_EQ(fspglue_new_spec_from_list(&list, &spec, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(path_of(spec), "C:\\old\\primary.txt");
  // Reading the flag also clears it. A caller that wants to save the list in the current form has
  // to act on the first report.
  ASSERT_EQ(fspglue_set_spec_from_list(&list, spec, &changed), 0);
  EXPECT_EQ(changed, 0);  // reported once
  fspglue_free_spec(spec);
  // Written again, it takes the current form.
  EXPECT_EQ(xfsp_stored(list).at(0), 1);

  // The older form is also told by its first three words adding up to the size.
  XfspBytes summed;
  // The three size words are 0, 0 and 19 (6 bytes in front and 13 of text); with their own 12
  // bytes they account for all 31. Entries 0 and 1 are missing, so only the foreign one is there
  // to be checked.
  put32(&summed, 0);
  put32(&summed, 0);
  XfspBytes foreign = {0, 0, 0, 0, 0, 1};
  put_text(&foreign, "Vol:Dir:File");
  put_entry(&summed, foreign);
  FileSpecList second;
  ASSERT_EQ(xfsp_list_load(&second, summed.data(), static_cast<int32_t>(summed.size())), 0);
  EXPECT_EQ(second.changed, 1);
  ASSERT_NE(xfsp_list_entry(&second, 2), nullptr);
  EXPECT_EQ(display_of(xfsp_list_entry(&second, 2)), "Vol:Dir:File");
}

TEST_F(XfspTest, DamagedListsAreRefused) {
  XfspBytes good = current({text_entry("C:\\a.txt"), alias_entry("C:\\b.txt", "C:\\B.TXT")});
  XfspBytes count_too_big = good;
  // Byte 4 is the low byte of the entry count, which claims five entries where two are stored.
  count_too_big[4] = 5;
  XfspBytes entry_past_end = current({text_entry("C:\\a.txt")});
  entry_past_end[8] = 12;  // one byte more than remains, fewer than the whole list
  XfspBytes no_zero = current({XfspBytes{'a', 'b', 'c'}});
  XfspBytes alias_primary_too_big = current({XfspBytes{}, alias_entry("C:\\b.txt", "")});
  // Byte 16 is where the alias begins: 8 bytes of header, 4 for the missing entry 0 and 4 for the
  // alias's size word. It holds the low byte of the primary's size.
  alias_primary_too_big[16] = 40;
  XfspBytes alias_secondary_too_big = current({XfspBytes{}, alias_entry("C:\\b.txt", "C:\\B.TXT")});
  // Past the primary's size word and its 9 bytes of text lies the secondary's size word.
  alias_secondary_too_big[16 + 4 + 9] = 40;
  // The primary is complete, 5 bytes with its zero, but the entry ends where the secondary's size
  // should start.
  XfspBytes alias_cut = current({XfspBytes{}, XfspBytes{5, 0, 0, 0, 'C', ':', '\\', 'b', 0}});
  // The zero word in bytes 4 and 5 announces a reference, which needs 76 bytes; only 8 are
  // present.
  XfspBytes short_foreign = current({XfspBytes{}, XfspBytes{}, XfspBytes{0, 0, 0, 0, 0, 0, 1, 2}});
  XfspBytes header_only_part = {1, 0, 0, 0, 1, 0};
  // An oversized alias primary has an error code of its own; the other kinds of damage share
  // ERR_NULL_FILE_SPEC.
  struct Case {
    const char* what;
    XfspBytes bytes;
    ErrorCode error;
  } cases[] = {
      {"shorter than its header", header_only_part, ERR_NULL_FILE_SPEC},
      {"count beyond the data", count_too_big, ERR_NULL_FILE_SPEC},
      {"entry beyond what remains", entry_past_end, ERR_NULL_FILE_SPEC},
      {"text without its zero", no_zero, ERR_NULL_FILE_SPEC},
      {"alias primary beyond its entry", alias_primary_too_big, ERR_FILE_DAMAGED},
      {"alias secondary beyond its entry", alias_secondary_too_big, ERR_NULL_FILE_SPEC},
      {"alias without its secondary word", alias_cut, ERR_NULL_FILE_SPEC},
      {"foreign reference cut short", short_foreign, ERR_NULL_FILE_SPEC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileSpecList list;
    // Loaded first so that the failing load finds entries to discard; with a fresh list the check
    // below would prove little.
    ASSERT_EQ(xfsp_list_load(&list, good.data(), static_cast<int32_t>(good.size())), 0);
    EXPECT_EQ(xfsp_list_load(&list, c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.error);
    EXPECT_EQ(list.entries.used, 0);  // nothing of the damaged list is kept
    MemHandle block = pmem_alloc(c.bytes.size(), PMEM_MOVABLE);
    std::memcpy(pmem_address(block), c.bytes.data(), c.bytes.size());
    // Loading from a block reports damage by a null list, without an error code.
    EXPECT_EQ(fspglue_spec_list_from_block(block, static_cast<int32_t>(c.bytes.size())), nullptr);
    pmem_free(block);
  }
  // Every cut of a good list loads or fails cleanly, never reading past it.
  for (size_t n = 0; n < good.size(); ++n) {
    FileSpecList list;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[n + 1]);
    std::memcpy(exact.get(), good.data(), n);
    // The result is ignored because either outcome is allowed. Whatever a cut load had already
    // built must still be released, which TearDown checks by the block count.
    xfsp_list_load(&list, exact.get(), static_cast<int32_t>(n));
  }
}

TEST_F(XfspTest, ConversionsBetweenKinds) {
  std::unique_ptr<FileLocation> path(xfsp_new_location(XFSP_KIND_PATH));
  ASSERT_EQ(path->path()->set("C:\\docs\\a.txt"), 0);
  // A conversion makes a new location that the caller owns and leaves the source as it was.
  std::unique_ptr<FileLocation> foreign(path->convert(XFSP_KIND_FOREIGN));
  ASSERT_NE(foreign, nullptr);
  EXPECT_EQ(foreign->path()->text(), "docs:a.txt");
  // Converting to the location's own kind gives null, so a caller has to treat that case
  // separately.
  EXPECT_EQ(path->convert(XFSP_KIND_PATH), nullptr);

  auto* f = static_cast<ForeignFileLocation*>(foreign.get());
  // On the way back the volume takes the place of a server name, hence the two leading
  // backslashes. A text without a colon has no volume to turn and is passed on unchanged.
  ASSERT_EQ(f->path()->set("Volume:Folder:File"), 0);
  std::unique_ptr<FileLocation> back(f->convert(XFSP_KIND_PATH));
  EXPECT_EQ(back->path()->text(), "\\\\Volume\\Folder\\File");
  ASSERT_EQ(f->path()->set("NoColon"), 0);
  std::unique_ptr<FileLocation> plain(f->convert(XFSP_KIND_ALIAS));
  EXPECT_EQ(plain->path()->text(), "NoColon");
  // With its path gone the location falls back to the name field of the reference.
  f->path()->free();
  std::strcpy(f->name, "Named");
  std::unique_ptr<FileLocation> named(f->convert(XFSP_KIND_PATH));
  EXPECT_EQ(named->path()->text(), "Named");

  auto alias = std::unique_ptr<AliasFileLocation>(static_cast<AliasFileLocation*>(xfsp_new_location(1)));
  ASSERT_EQ(alias->path()->set("\\\\srv\\share\\Long.txt"), 0);
  ASSERT_EQ(alias->secondary()->set("X:\\LONG.TXT"), 0);
  std::unique_ptr<FileLocation> to_path(alias->convert(XFSP_KIND_PATH));
  EXPECT_EQ(to_path->path()->text(), "X:\\LONG.TXT");  // the secondary, when there is one
  // The display shows both texts, the secondary in brackets, although a conversion to a path uses
  // the secondary alone.
  EXPECT_EQ(display_of(alias.get()), "\\\\srv\\share\\Long.txt (X:\\LONG.TXT)");
  // Kind 7 is none of the known ones. It still gets a location, so that its bytes can be kept, but
  // it has no text to show or convert.
  std::unique_ptr<FileLocation> unknown(xfsp_new_location(7));
  EXPECT_EQ(display_of(unknown.get()), "Unknown");
  EXPECT_EQ(unknown->convert(XFSP_KIND_PATH), nullptr);
}

TEST_F(XfspTest, SpecsFromListsAndListsFromSpecs) {
  SpecRoot* spec = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path("C:\\no\\such\\file.kv3", &spec), 0);
  FileSpecList* list = fspglue_new_spec_list();
  char buffer[64] = "untouched";
  // A list without a primary counts as success and leaves the buffer alone, so a caller must fill
  // it beforehand. A null list is an error.
  EXPECT_EQ(fspglue_list_display_name(list, buffer, sizeof buffer, 0), 0);
  EXPECT_STREQ(buffer, "untouched");  // no entry 1: nothing written
  EXPECT_EQ(fspglue_list_display_name(nullptr, buffer, sizeof buffer, 0), ERR_NULL_FILE_SPEC);
  ASSERT_EQ(fspglue_spec_list_set_primary(list, spec), 0);
  EXPECT_EQ(fspglue_list_display_name(list, buffer, sizeof buffer, 0), 0);
  // For this spec the primary and the secondary both come out as the same full path.
  EXPECT_STREQ(buffer, "C:\\no\\such\\file.kv3 (C:\\no\\such\\file.kv3)");
  // Fills entry 0, the plain path, next to the alias that set_primary put into entry 1.
  ASSERT_EQ(fsp_list_from_spec(list, static_cast<FileSpec*>(spec)), 0);
  EXPECT_EQ(xfsp_list_entry(list, 0)->path()->text(), "C:\\no\\such\\file.kv3");
  fspglue_free_spec(spec);
  fspglue_free_spec_list(list);

  // A spec comes from entry 1, else entry 0, else entry 2.
  FileSpecList only_foreign;
  auto* foreign = static_cast<ForeignFileLocation*>(xfsp_new_location(XFSP_KIND_FOREIGN));
  ASSERT_EQ(foreign->path()->set("Vol:Dir:File.mov"), 0);
  ASSERT_EQ(xfsp_list_set_entry(&only_foreign, XFSP_KIND_FOREIGN, foreign), 0);
  int32_t changed = 0;
  FileSpec* made = xfsp_list_get_spec(&only_foreign, &changed);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(path_of(made), "\\\\Vol\\Dir\\File.mov");
  fspglue_free_spec(made);
  auto* path = xfsp_new_location(XFSP_KIND_PATH);
  ASSERT_EQ(path->path()->set("C:\\entry0.txt"), 0);
  // The foreign entry stays in the list, so the different result below comes from entry 0 being
  // tried before entry 2.
  ASSERT_EQ(xfsp_list_set_entry(&only_foreign, XFSP_KIND_PATH, path), 0);
  made = xfsp_list_get_spec(&only_foreign, &changed);
  EXPECT_EQ(path_of(made), "C:\\entry0.txt");
  fspglue_free_spec(made);
  FileSpecList empty;
  EXPECT_EQ(xfsp_list_get_spec(&empty, &changed), nullptr);
  SpecRoot* target = fspglue_new_spec();
  ASSERT_EQ(fspglue_set_raw_path(target, "C:\\kept"), 0);
  // Success here doesn't mean that a path was set: an empty list leaves the target with the one it
  // had.
  EXPECT_EQ(fspglue_set_spec_from_list(&empty, target, &changed), 0);  // nothing set
  EXPECT_EQ(path_of(target), "C:\\kept");
  fspglue_free_spec(target);
}

TEST_F(XfspTest, LocationsFromOlderRecords) {
  // The parts lie at fixed offsets and not in path order: drive at 0, folder at 4, extension at
  // 134, name at 139. The zeros in between end each text.
  XfspBytes record(160, 0);
  std::memcpy(&record[0], "C:", 2);
  std::memcpy(&record[4], "\\docs\\", 6);
  std::memcpy(&record[139], "name", 4);
  std::memcpy(&record[134], ".txt", 4);
  std::unique_ptr<FileLocation> path(xfsp_location_from_old_ref(record.data(), 160, XFSP_KIND_PATH));
  EXPECT_EQ(path->path()->text(), "C:\\docs\\name.txt");
  std::unique_ptr<FileLocation> alias(xfsp_location_from_old_ref(record.data(), 160, XFSP_KIND_ALIAS));
  // The record supplies only the primary, so the brackets for the secondary stay empty.
  EXPECT_EQ(display_of(alias.get()), "C:\\docs\\name.txt ()");
  // A record cut inside the name: the texts end at the record's end.
  XfspBytes cut(record.begin(), record.begin() + 141);
  // Only bytes 139 and 140 of the name remain, giving "na"; the extension lies before the cut and
  // is still complete.
  std::unique_ptr<FileLocation> short_path(xfsp_location_from_old_ref(cut.data(), 141, XFSP_KIND_PATH));
  EXPECT_EQ(short_path->path()->text(), "C:\\docs\\na.txt");

  XfspBytes mac(74, 0);
  EXPECT_EQ(xfsp_foreign_from_old_ref(mac.data(), 74), nullptr);  // all zero: none
  // Unlike the stored foreign entry, this record has its low bytes first: volume at 0 and folder
  // at 2. A length byte at 6, 63 bytes of name from 7 and the additional number at 70 fill the 74
  // bytes.
  mac[0] = 3;
  mac[2] = 0x44;
  // Taken as it stands, 70 would run the name over the additional number and past the record's
  // end.
  mac[6] = 70;  // a length beyond 63 is cut
  std::memset(&mac[7], 'n', 63);
  mac[70] = 9;
  std::unique_ptr<FileLocation> foreign(xfsp_foreign_from_old_ref(mac.data(), 74));
  auto* f = static_cast<ForeignFileLocation*>(foreign.get());
  EXPECT_EQ(f->volume, 3);
  EXPECT_EQ(f->folder_id, 0x44u);
  EXPECT_EQ(std::string(f->name), std::string(63, 'n'));
  EXPECT_EQ(f->additional, 9u);
  // One byte short of the full record is refused, even though the name would still fit.
  EXPECT_EQ(xfsp_foreign_from_old_ref(mac.data(), 73), nullptr);
}

TEST_F(XfspTest, HandleStrings) {
  HandleString s;
  EXPECT_FALSE(s.has_text());
  // A string without text counts as equal to no string at all.
  EXPECT_TRUE(s.equal(nullptr));
  ASSERT_EQ(s.set("Hello"), 0);
  // The length includes the closing zero, so 7 takes the six characters of " world" and drops both
  // exclamation marks.
  ASSERT_EQ(s.append(" world!!", 7), 0);  // the first n - 1 characters
  EXPECT_EQ(s.text(), "Hello world");
  int32_t length = 5, difference = 0;
  // On entry length is the number of characters to replace; on return it is the length of the new
  // text, and difference is new minus old. Replacing "Hello" by "Hi" turns 5 into 2 and gives 2 -
  // 5 = -3.
  ASSERT_EQ(s.replace(6, &length, "there", &difference), 0);
  EXPECT_EQ(s.text(), "Hello there");
  ASSERT_EQ(s.replace(0, &length, "Hi", &difference), 0);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(difference, -3);
  EXPECT_EQ(s.text(), "Hi there");
  char* locked = s.lock();
  ASSERT_NE(locked, nullptr);
  // Growing could move the block under the pointer that lock handed out. The refusal uses the
  // out-of-memory code although memory is not short.
  EXPECT_EQ(s.append("x", 2), ERR_OUT_OF_MEMORY);  // refused while locked
  s.unlock();
  HandleString other;
  ASSERT_EQ(other.set("HI THERE"), 0);
  // Upper and lower case are treated as equal.
  EXPECT_TRUE(s.equal(&other));
  uint8_t raw[] = {'a', 'b'};
  // Two letters without a closing zero are not a stored text.
  EXPECT_EQ(s.load(raw, 2), ERR_NULL_FILE_SPEC);
  EXPECT_EQ(s.text(), "Hi there");  // a refused load changes nothing
}

TEST_F(XfspTest, OutOfMemoryLeavesNothingBehind) {
  XfspBytes good = current({text_entry("C:\\a.txt"), alias_entry("C:\\b.txt", "C:\\B.TXT")});
  // Lets n allocations succeed before one fails, moving the failure step by step through the load.
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    FileSpecList list;
    pmem_fail_after(n);
    ErrorCode error = xfsp_list_load(&list, good.data(), static_cast<int32_t>(good.size()));
    pmem_fail_after(-1);
    // If the load needs no more than n allocations, the failure never strikes and success is
    // correct, so only failed loads are checked.
    if (error != 0) {
      EXPECT_EQ(error, ERR_OUT_OF_MEMORY);
      EXPECT_EQ(list.entries.used, 0);
    }
  }
  SpecRoot* spec = nullptr;
  ASSERT_EQ(fspglue_new_spec_from_path("C:\\x\\y.z", &spec), 0);
  FileSpecList list;
  // Set only after the spec exists, so the failure falls on building the alias entry.
  pmem_fail_after(0);
  EXPECT_EQ(fspglue_spec_list_set_primary(&list, spec), ERR_OUT_OF_MEMORY);
  pmem_fail_after(-1);
  EXPECT_EQ(xfsp_list_entry(&list, XFSP_KIND_ALIAS), nullptr);
  pmem_fail_after(0);
  // Starts at 1 so that the check below can tell whether a failed store resets the size.
  int32_t size = 1;
  EXPECT_EQ(fspglue_spec_list_to_block(&list, &size), 0u);
  EXPECT_EQ(size, 0);
  pmem_fail_after(-1);
  fspglue_free_spec(spec);
}
