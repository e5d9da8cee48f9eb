// Map windows as the author sees them: a map holding one icon of every
// kind, a Decision with its paths and an Interaction with its responses,
// beside a framework's window with its entry and exit panes, drawn in the
// built-in test face so that every pixel is the same on every machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pgdi.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "tests/graphics/golden_util.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/shelltest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

namespace stdfs = std::filesystem;

// Property 9: the window's top-left in the work area and its client size.
void map2look_place(NodeId map, int16_t x, int16_t y, int16_t width, int16_t height) {
  // The property holds four 16-bit numbers, low byte first. A width of 420 is 0x01A4, so bytes[4]
  // becomes A4 and bytes[5] becomes 01.
  const int16_t values[4] = {x, y, width, height};
  uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(values[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(values[i]) >> 8);
  }
  // ASSERT_EQ only leaves this helper, not the test that called it, so the callers wrap the call
  // in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(ndgroup_set_prop(map, NODE_PROP_MAP_PLACE, bytes, sizeof bytes), 0);
}

// The fixture only starts and stops the program with the test face; the test builds and opens its
// own piece in dir_.
class Map2LookTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("map2look");
    // The face is set before the program starts, so that text measured or drawn from the first
    // window on already uses it.
    fontstk_set_face(PTEXT_TEST_FACE);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
  }
  void TearDown() override {
    // The map state is reset while the program still runs, and the folder goes last, once the
    // program that opened the piece in it has stopped.
    maputil_reset();
    shelltest::stop_program();
    fontstk_set_face(nullptr);
    stdfs::remove_all(dir_);
  }
  stdfs::path dir_;
};

// The piece is built as number 2, saved and closed, then opened as number 1, so the picture shows
// windows made from a loaded file and not from the builder's state.
TEST_F(Map2LookTest, EveryGlyphADecisionAnInteractionAndAFramework) {
  const std::string host = (dir_ / "look.kv3").string();
  ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
  const NodeId root = piecebld_root(2);
  const struct {
    int32_t type;
    const char* title;
  } kinds[] = {{NODE_DISPLAY, "Display"}, {NODE_MOTION, "Motion"}, {NODE_ERASE, "Erase"}, {NODE_WAIT, "Wait"},
               {NODE_CALC, "Calculation"}, {NODE_MAP, "Map"},     {NODE_MOVIE, "Movie"}, {NODE_SOUND, "Sound"},
               {NODE_VIDEO, "Video"},      {NODE_NAVIGATE, "Navigate"}};
  for (const auto& kind : kinds) ASSERT_NE(piecebld_add(root, kind.type, kind.title), 0u) << kind.title;
  const NodeId decision = piecebld_add(root, NODE_DECISION, "Decide");
  ASSERT_NE(decision, 0u);
  for (const char* path : {"First", "Second", "Third"}) ASSERT_NE(piecebld_attach(decision, NODE_MAP, path, 0), 0u);
  const NodeId question = piecebld_add(root, NODE_INTERACTION, "Question");
  ASSERT_NE(question, 0u);
  const struct {
    const char* title;
    int32_t type;
  } responses[] = {{"Yes", 2}, {"Here", 3}, {"Text", 5}, {"Keys", 6}};
  for (const auto& r : responses) ASSERT_NE(piecebld_attach(question, NODE_MAP, r.title, r.type), 0u) << r.title;
  const NodeId book = piecebld_add(root, NODE_FRAMEWORK, "Book");
  ASSERT_NE(book, 0u);
  ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Page"), 0u);
  // The last argument puts these icons in lists of the framework other than its pages: Cover and
  // Contents share 3, Clean goes to 4.
  ASSERT_NE(piecebld_add(book, NODE_DISPLAY, "Cover", 0, 3), 0u);
  ASSERT_NE(piecebld_add(book, NODE_NAVIGATE, "Contents", 0, 3), 0u);
  ASSERT_NE(piecebld_add(book, NODE_ERASE, "Clean", 0, 4), 0u);
  // Both places must be stored before the save, since the windows read them after loading. The top
  // map's client area ends at 8 + 420 = 428 and Book's starts at 450, so the two stand side by
  // side.
  ASSERT_NO_FATAL_FAILURE(map2look_place(root, 8, 4, 420, 520));
  ASSERT_NO_FATAL_FAILURE(map2look_place(book, 450, 4, 300, 220));
  ASSERT_TRUE(piecebld_save(2));
  ASSERT_TRUE(piecebld_close(2));
  ASSERT_EQ(opentest::open_piece(host), 0);

  // The IDs from the build belong to the closed piece 2, so Book is looked up again in piece 1.
  const NodeId open_book = piecebld_find(1, "Book");
  // Opening the piece has already opened its top map, which only needs finding; the framework's
  // window has to be opened here.
  const WindowId top = wnd_find(WND_KIND_MAP, static_cast<int32_t>(ndworld_node(1, NODE_ROOT)));
  ASSERT_NE(top, 0u);
  const WindowId frame = wind_a_open(WND_KIND_MAP, static_cast<int32_t>(open_book), nullptr);
  ASSERT_NE(frame, 0u);
  pwin_pump();

  PRect a{}, b{};
  pwin_get_screen_rect(top, &a);
  pwin_get_screen_rect(frame, &b);
  // The smallest rectangle around both windows. Book is 300 pixels shorter than the top map, so
  // the picture also takes in what lies below it.
  const PRect both{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
  const GdiId picture = shellwin::capture_area(both);
  goldentest::compare_or_rewrite(picture, "map_windows.png");
  // The captured picture belongs to the test and is released once it has been compared.
  pgdi_delete_object(picture);
}

}  // namespace
