// The engine's hook table: every default answers its harmless value, and a
// fake put into an entry is what the engine calls.
#include "engine/hooks.h"

#include <gtest/gtest.h>

#include "core/curpiece.h"
#include <string>

#include "engine/exfsp.h"
#include "shell/hookfill.h"

namespace {

class EngineHooksTest : public ::testing::Test {
 protected:
  void TearDown() override {
    engine_hooks_reset();
    hookfill_engine();
  }
};

TEST_F(EngineHooksTest, DefaultsAnswerHarmlessValues) {
  engine_hooks_reset();
  EXPECT_EQ(engine_hooks.mark_get_marker_icon(1), 0) << "no stop flag";
  EXPECT_EQ(engine_hooks.wind_a_open(-2, 0x10007, 0), 0) << "no window opened";
  EXPECT_EQ(engine_hooks.wind_a_kind_for_icon(6), 0) << "no window kind";
  engine_hooks.prnta_print_screen(0);  // nothing is printed
  std::string answer = "x";
  EXPECT_EQ(engine_hooks.oleobj_request(1, 0, 0, "", &answer), 0);
  EXPECT_EQ(answer, "") << "no verbs";
}

int g_asked = 0;
PieceRecord g_piece{};
PieceRecord* fake_piece() {
  ++g_asked;
  return &g_piece;
}

TEST_F(EngineHooksTest, RecordsLocationAsksForTheCurrentPieceThroughTheOpenPieceService) {
  const OpenPieceService saved = curpiece_service();
  OpenPieceService fake = saved;
  fake.current = fake_piece;
  curpiece_install(fake);
  g_asked = 0;
  char folder[300] = "";
  exfsp_records_location(folder, sizeof folder);
  curpiece_install(saved);
  EXPECT_GE(g_asked, 1);
}

}  // namespace
