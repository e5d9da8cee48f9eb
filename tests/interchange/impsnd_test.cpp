// Sound import: the built-in WAV importer and an "*.ims" importer of the
// tests' own, chunking, progress and Cancel, the source property and the
// failures that leave the icon as it was.
#include "interchange/impsnd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/chunk.h"
#include "core/message.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "core/rmfmt.h"
#include "interchange/import.h"
#include "graphics/progress.h"
#include "media/imsdef.h"
#include "media/wo.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "tests/engine/harness.h"

namespace {

// What the fake progress functions saw during an import. A test assigns a fresh value before the
// import it measures, and the defaults then mean no dialog opened, nothing advanced and no Cancel.
struct ImpsndProgress {
  int32_t opens = 0;
  int32_t high = 0;
  std::string title;
  std::string status;
  int32_t advanced = 0;
  int32_t cancel_after = -1;  // advances before Cancel is seen; -1 never
  int32_t closes = 0;
};
// The progress service is installed as plain functions that get no pointer to the fixture, so they
// share this global with the tests.
ImpsndProgress g_impsnd_progress;

int32_t impsnd_test_open(const char* title, int32_t, int32_t high) {
  ++g_impsnd_progress.opens;
  g_impsnd_progress.title = title;
  g_impsnd_progress.high = high;
  return 1;
}
void impsnd_test_close() { ++g_impsnd_progress.closes; }
void impsnd_test_status(const char* status) { g_impsnd_progress.status = status; }
void impsnd_test_advance(int32_t delta) { g_impsnd_progress.advanced += delta; }
// The first condition matters because even an untouched total of 0 is above -1. With cancel_after
// 2 the answer stays 0 at totals 0 and 1 and becomes 1 from the second advance on.
int32_t impsnd_test_cancel() {
  return g_impsnd_progress.cancel_after >= 0 && g_impsnd_progress.advanced >= g_impsnd_progress.cancel_after;
}

// Gives each test a new sound icon, the tests' importers and a progress service that only records.
// The helpers read the icon's stored chunks and properties back, so a test compares what was kept
// and not just the return value.
class ImpsndTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    saved_progress_ = progress_service();
    // Starting from the installed service keeps whatever members are not replaced below as they
    // were.
    ProgressService fake = saved_progress_;
    fake.open = impsnd_test_open;
    fake.close = impsnd_test_close;
    fake.set_status = impsnd_test_status;
    fake.advance = impsnd_test_advance;
    fake.poll_cancel = impsnd_test_cancel;
    progress_install(fake);
    // The global outlives a test, so counts from the test before must be dropped here.
    g_impsnd_progress = ImpsndProgress{};
    import_set_folder(ppath_from_host(KORVANA_TEST_IMPORTERS).c_str());
    pmodal_script_clear();
    icon_ = piecebld_add(root_, NODE_SOUND, "Sound");
    ASSERT_NE(icon_, 0u);
  }
  void TearDown() override {
    // The folder, the progress service and the alert script are set outside the harness, so they
    // are put back before the harness itself is torn down.
    import_set_folder(nullptr);
    progress_install(saved_progress_);
    pmodal_script_clear();
    EngineHarness::TearDown();
  }

  // Imports the named file (a path in the test's folder) into the icon.
  int32_t import(const std::string& name) {
    rmtest::Spec spec(path(name));
    return impsnd_import_to_icon(icon_, 0, spec);
  }
  // Chunk n of the icon's list, as bytes.
  std::vector<uint8_t> chunk(int32_t n) {
    // Chunk 1 is the sound header and the sound data starts at chunk 2. A missing list or chunk
    // gives an empty vector, so a comparison fails without a crash.
    MemHandle list = ndchunk_get_list(icon_);
    std::vector<uint8_t> out;
    if (!list) return out;
    int32_t size = 0;
    // The copy belongs to this function: its bytes are taken while it is locked, then it is
    // unlocked and freed. The list is released separately below, whether or not the chunk was
    // found.
    if (MemHandle copy = chunk_take_copy(list, n, &size)) {
      const auto* bytes = static_cast<const uint8_t*>(pmem_lock(copy));
      out.assign(bytes, bytes + size);
      pmem_unlock(copy);
      pmem_free(copy);
    }
    ndchunk_release_list(list, 0);
    return out;
  }
  int32_t chunk_count() { return ndchunk_count_chunks(icon_); }
  // A missing property gives an empty string. Text is cut at the first NUL, so a stored terminator
  // does not spoil the comparison with a path, and text without one is returned whole.
  std::string source() {
    uint16_t length = 0;
    const uint8_t* found = ndgroup_find_prop(icon_, NODE_PROP_SOUND_SOURCE, &length);
    std::string text(reinterpret_cast<const char*>(found), found ? length : 0);
    return text.substr(0, text.find('\0'));
  }
  // The text of the last alert shown.
  static std::string alert_text() {
    const PModalQuestion* asked = pmodal_last_question();
    if (!asked) return {};
    for (const PModalControl& c : asked->controls) {
      if (c.id == MESSAGE_TEXT_CONTROL) return c.text;
    }
    return {};
  }

  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Binary mode keeps bytes of value 10 in the sound data from being turned into line ends of
    // two bytes.
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  ProgressService saved_progress_{};
  NodeId icon_ = 0;
};

// Builds a PCM WAV file in memory: a 44-byte header, then the data unchanged. For 2 channels of 16
// bits at 11127 the block is 2 * 16 / 8 = 4 bytes and the byte rate 44508.
std::vector<uint8_t> wav_file(int channels, int bits, uint32_t rate, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(44);
  std::memcpy(out.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so it is 44 - 8 = 36 plus the data: 136 for
  // 100 bytes of sound.
  rmfmt_put32(out.data() + 4, static_cast<uint32_t>(36 + data.size()));
  std::memcpy(out.data() + 8, "WAVEfmt ", 8);
  // The format part has a 16-byte body, and the tag 1 after it means PCM.
  rmfmt_put32(out.data() + 16, 16);
  rmfmt_put16(out.data() + 20, 1);
  rmfmt_put16(out.data() + 22, static_cast<uint16_t>(channels));
  rmfmt_put32(out.data() + 24, rate);
  rmfmt_put32(out.data() + 28, rate * static_cast<uint32_t>(channels * bits / 8));
  rmfmt_put16(out.data() + 32, static_cast<uint16_t>(channels * bits / 8));
  rmfmt_put16(out.data() + 34, static_cast<uint16_t>(bits));
  std::memcpy(out.data() + 36, "data", 4);
  rmfmt_put32(out.data() + 40, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The byte expected at offset o of a "*.syn" sound. Since 65536 * 7 is a multiple of 256, the
// first term alone would repeat in every 64K chunk; the second tells chunks apart, giving 0 at
// offset 0 but 1 at 65536. A swapped or repeated chunk therefore shows.
uint8_t synthetic(uint32_t o) { return static_cast<uint8_t>(o * 7 + o / 65536); }

TEST_F(ImpsndTest, WavFilesOfEachPcmKindImportAsTheyAre) {
  // code is the rate code expected in the stored header; the exact rate is checked beside it.
  struct Case {
    int channels;
    int bits;
    uint32_t rate;
    int32_t code;
  } const cases[] = {{1, 8, 11025, 5}, {2, 8, 22050, 6}, {1, 16, 44100, 7}, {2, 16, 11127, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
    // A thousand sample blocks make at most 4000 bytes, so the data fits in one chunk and chunk 2
    // must equal all of it.
    std::vector<uint8_t> data(1000 * static_cast<size_t>(c.channels * c.bits / 8));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + c.bits);
    // The file name and the icon stay the same in each round, so from the second case on the
    // import also has to replace an earlier sound.
    write_file("sound.wav", wav_file(c.channels, c.bits, c.rate, data));
    ASSERT_EQ(import("sound.wav"), 1);
    const std::vector<uint8_t> header = chunk(1);
    SoundHeader fields{};
    ASSERT_EQ(imsdef_read_header(header.data(), static_cast<int32_t>(header.size()), &fields), 0);
    EXPECT_EQ(fields.chunk_size, SOUND_IMPORT_CHUNK_SIZE);
    EXPECT_EQ(fields.data_length, static_cast<int32_t>(data.size()));
    EXPECT_EQ(fields.format, SOUND_FORMAT_PCM);
    EXPECT_EQ(fields.channels, c.channels);
    EXPECT_EQ(fields.sample_bits, c.bits);
    EXPECT_EQ(fields.rate_code, c.code);
    EXPECT_DOUBLE_EQ(fields.rate, c.rate);
    EXPECT_EQ(fields.block_align, c.channels * c.bits / 8);
    EXPECT_EQ(chunk(2), data);
    EXPECT_EQ(source(), ppath_from_host(path("sound.wav").string()));
  }
  EXPECT_EQ(pmodal_question_count(), 0u);
}

TEST_F(ImpsndTest, ChunksOf64KAndTheRestWithProgressAboveFourChunks) {
  // 0x40000 bytes fill exactly four chunks and open no dialog; one byte more needs a fifth chunk
  // and opens it. The small lengths cover a single byte, one full chunk and one byte over.
  struct Case {
    uint32_t length;
    int32_t opens;
  } const cases[] = {{0x40000, 0}, {0x40001, 1}, {1, 0}, {65536, 0}, {65537, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    g_impsnd_progress = ImpsndProgress{};
    const std::string name = std::to_string(c.length) + ".syn";
    // The file itself is empty: the length of the sound is given by its name alone.
    write_file(name, {});
    ASSERT_EQ(import(name), 1);
    EXPECT_EQ(g_impsnd_progress.opens, c.opens);
    EXPECT_EQ(g_impsnd_progress.closes, c.opens);
    // Rounds up, so 65536 gives 1 chunk, 65537 gives 2 and 0x40001 gives 5.
    const int32_t chunks = static_cast<int32_t>((c.length + 65535) / 65536);
    if (c.opens) {
      EXPECT_EQ(g_impsnd_progress.title, "Importing File: " + name);
      EXPECT_EQ(g_impsnd_progress.status, "Processing sound data");
      EXPECT_EQ(g_impsnd_progress.high, chunks);
      EXPECT_EQ(g_impsnd_progress.advanced, chunks);
    }
    // The extra chunk is the header.
    ASSERT_EQ(chunk_count(), chunks + 1);
    const std::vector<uint8_t> header = chunk(1);
    ASSERT_EQ(header.size(), 48u);
    EXPECT_EQ(rmfmt_get16(header.data()), 3);
    EXPECT_EQ(rmfmt_get32(header.data() + SOUND_AT_CHUNK_SIZE), 65536u);
    EXPECT_EQ(rmfmt_get32(header.data() + SOUND_AT_DATA_LENGTH), c.length);
    for (int32_t n = 2; n <= chunks + 1; ++n) {
      const std::vector<uint8_t> bytes = chunk(n);
      // Data starts at chunk 2, so chunk 2 begins at offset 0 and chunk 3 at 65536.
      const uint32_t first = static_cast<uint32_t>(n - 2) * 65536;
      ASSERT_EQ(bytes.size(), std::min<uint32_t>(65536, c.length - first));
      // Samples 16 places of a full chunk to stay quick; the last byte is checked on its own
      // because the steps miss it.
      for (uint32_t i = 0; i < bytes.size(); i += 4099) ASSERT_EQ(bytes[i], synthetic(first + i));
      EXPECT_EQ(bytes.back(), synthetic(first + static_cast<uint32_t>(bytes.size()) - 1));
    }
    EXPECT_EQ(source(), ppath_from_host(path(name).string()));
  }
}

TEST_F(ImpsndTest, CancelAndEveryFailureLeaveTheIconUnchanged) {
  write_file("sound.wav", wav_file(1, 8, 11025, std::vector<uint8_t>(100, 0x80)));
  ASSERT_EQ(import("sound.wav"), 1);
  // The header, the properties and the icon records after a good import are the state that each
  // failure below must leave alone.
  const std::vector<uint8_t> header = chunk(1);
  const std::string plist = ndtest::plist_of(icon_);
  const auto records = ndtest::icon_records(1);
  // 300000 bytes need five chunks, so the dialog opens and Cancel after two advances stops an
  // import that is already under way.
  struct Case {
    const char* what;
    const char* file;
    const char* folder;  // the importers' folder (host), null: the synthetic one's
    int32_t cancel_after;
    const char* alert;  // null: none
  } const cases[] = {
      {"Cancel in the progress dialog", "300000.syn", nullptr, 2, nullptr},
      {"the importer's read error", "bad300000.syn", nullptr, -1, "The importer reported an error with that sound."},
      {"no importer opens the file", "sound.xyz", nullptr, -1, "There appears to be an error in the importer."},
      {"a WAV file that is not PCM", "broken.wav", nullptr, -1, "There appears to be an error in the importer."},
      {"an importer without formats", "100.syn", KORVANA_TEST_EMPTY_IMPORTERS, -1,
       "There is no importer to import that sound."},
  };
  write_file("sound.xyz", {1, 2, 3});
  write_file("broken.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the synthetic files are still missing here; the two written above must keep their
    // contents.
    if (!std::ifstream(path(c.file))) write_file(c.file, {});
    g_impsnd_progress = ImpsndProgress{};
    g_impsnd_progress.cancel_after = c.cancel_after;
    // Set for each case, as the last one switches to another folder.
    import_set_folder(ppath_from_host(c.folder ? c.folder : KORVANA_TEST_IMPORTERS).c_str());
    // The question count keeps growing across cases, so only the difference tells whether this one
    // asked.
    const size_t asked = pmodal_question_count();
    pmodal_script_answer(MESSAGE_ALERT_DIALOG, 1);
    EXPECT_EQ(import(c.file), 0);
    EXPECT_EQ(pmodal_question_count() - asked, c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(alert_text(), c.alert);
    }
    // The Cancel case asks nothing and leaves its scripted answer unused; without this it would
    // wait for the next case.
    pmodal_script_clear();
    EXPECT_EQ(ndtest::plist_of(icon_), plist);
    EXPECT_EQ(chunk(1), header);
    EXPECT_EQ(ndtest::icon_records(1), records);
    // A dialog that was opened has to be closed on failure too; both counts are 0 where none
    // opened.
    EXPECT_EQ(g_impsnd_progress.opens, g_impsnd_progress.closes);
  }
}

// Needs no fixture, as no icon is involved. Note that wo_record_to_file answers 1 here while the
// other calls answer 0.
TEST(ImpsndRecording, IsNeverOffered) {
  EXPECT_EQ(wo_can_record(), 0);
  EXPECT_EQ(wo_record_to_file(nullptr), 1);
  EXPECT_EQ(wo_record_with_options(1), 0);
  EXPECT_EQ(wo_sound_option_available(19), 0);
  EXPECT_EQ(impsnd_record_dialog(0, 1), 0);
  EXPECT_EQ(impsnd_record_to_icon(0, 0), 0);
}

}  // namespace
