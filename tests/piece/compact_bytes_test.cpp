// The bytes the record store and the compaction writer put on disk, pinned
// by hash: a generated piece of maps holding displays with graphics,
// comments and keywords and calculations whose compiled expressions name
// icons and variables is saved, then compacted into a second file. Work on
// how fast these files are written must leave every byte as it was; a
// change here means a changed stored format or a changed placement of the
// records in the file, never a faster write alone. (The compacted file's
// pin changed when the writer came to write each property chunk and index
// record once at its final size instead of once per icon: the records
// land elsewhere and the file has fewer holes.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../script/calctest_util.h"
#include "bench/piece_gen.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "piece/flwopt.h"
#include "platform/ptime.h"

namespace {

constexpr int32_t kCompactBytesPiece = 1;
constexpr int32_t kCompactBytesTarget = 25;

// FNV-1a, 64 bits: enough to tell two files apart, and stable everywhere.
uint64_t hash_of(const rmtest::Bytes& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

class CompactBytesTest : public calctest::CalcWorldTest {
 protected:
  // Icons carry the time they were made: a fixed clock keeps the bytes fixed.
  void SetUp() override {
    const int64_t now = 1700000000;
    ptime_set_now(&now);
    CalcWorldTest::SetUp();
  }
  void TearDown() override {
    rmhnd_close_file(kCompactBytesTarget);
    CalcWorldTest::TearDown();
    ptime_set_now(nullptr);
  }

  void compact_into(const std::string& name) {
    rmtest::Spec spec(path(name));
    ASSERT_EQ(fs_create_file(spec), 0);
    ASSERT_EQ(rmhnd_open_file(spec, kCompactBytesTarget, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
    ASSERT_EQ(flwopt_compact(0, kCompactBytesPiece, kCompactBytesTarget), 0);
    ASSERT_EQ(rmhnd_close_file(kCompactBytesTarget), 0);
  }
};

TEST_F(CompactBytesTest, SavedAndCompactedFilesKeepTheirBytes) {
  ASSERT_TRUE(piecegen::build(kCompactBytesPiece, 600));
  compact_into("compact.kvp");
  ASSERT_EQ(ndworld_close_file(kCompactBytesPiece), 0);
  const rmtest::Bytes saved = rmtest::read_file(path("piece.kvp"));
  const rmtest::Bytes compacted = rmtest::read_file(path("compact.kvp"));
  EXPECT_EQ(saved.size(), 190430u);
  EXPECT_EQ(hash_of(saved), 18259879997818710845ull);
  EXPECT_EQ(compacted.size(), 163451u);
  EXPECT_EQ(hash_of(compacted), 16504388933846462198ull);
}

}  // namespace
