// The open piece's service: before the shell installs it no piece is open
// and the record is one of no piece; installed, it answers with the shell's
// record, and the piece's file is named only while a piece is open.
#include "core/curpiece.h"

#include <gtest/gtest.h>

#include "shell/hookfill.h"

namespace {

class CurpieceTest : public testing::Test {
 protected:
  void TearDown() override { hookfill_shared(); }
};

PieceRecord g_curpiece_test_record{};
int g_curpiece_test_open = 0;
PieceRecord* curpiece_test_record() { return &g_curpiece_test_record; }
int curpiece_test_is_open() { return g_curpiece_test_open; }

TEST_F(CurpieceTest, DefaultsAreARecordOfNoPiece) {
  curpiece_reset();
  ASSERT_NE(curpiece_record(), nullptr);
  curpiece_record()->file_number = 3;  // a writer changes only the stand-in,
  curpiece_reset();                    // which the reset empties again
  EXPECT_EQ(curpiece_record()->file_number, 0);
  EXPECT_EQ(curpiece_record()->spec, nullptr);
  EXPECT_EQ(curpiece_is_open(), 0);
  EXPECT_EQ(curpiece_spec(), nullptr);
  EXPECT_EQ(curpiece_is_converted(), 0);
}

TEST_F(CurpieceTest, AnInstalledServiceAnswersFromItsRecord) {
  auto* spec = reinterpret_cast<SpecRoot*>(&g_curpiece_test_record);  // only compared, never used
  g_curpiece_test_record = PieceRecord{};
  g_curpiece_test_record.spec = spec;
  g_curpiece_test_record.file_number = 1;
  g_curpiece_test_record.converted = 5;
  curpiece_install(OpenPieceService{curpiece_test_record, curpiece_test_is_open});
  struct Case {
    int open;
    SpecRoot* spec;
  };
  for (const Case& c : {Case{0, nullptr}, Case{1, spec}}) {
    g_curpiece_test_open = c.open;
    EXPECT_EQ(curpiece_is_open(), c.open);
    EXPECT_EQ(curpiece_spec(), c.spec) << "the file is named only while open";
    EXPECT_EQ(curpiece_record(), &g_curpiece_test_record);
    EXPECT_EQ(curpiece_is_converted(), 1);
  }
  // A null entry keeps its default.
  curpiece_install(OpenPieceService{curpiece_test_record, nullptr});
  EXPECT_EQ(curpiece_is_open(), 0);
}

}  // namespace
