// The bytes the record store and the compaction writer put on disk, pinned
// by hash: a generated piece of maps holding displays with graphics,
// comments and keywords and calculations whose compiled expressions name
// icons and variables is saved, then compacted into a second file. Work on
// how fast these files are written must leave every byte as it was; a
// change here means a changed stored format, never a faster write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../script/calctest_util.h"
#include "core/flwopt.h"
#include "core/ndgroup.h"
#include "core/record.h"
#include "core/rmhnd.h"
#include "graphics/pigapi.h"
#include "graphics/pigstrm.h"
#include "model/bkptr.h"
#include "model/hypertxt.h"
#include "model/node.h"
#include "platform/ptime.h"
#include "script/ev_scan.h"
#include "script/var.h"

namespace {

constexpr int32_t kPiece = 1;
constexpr int32_t kTarget = 25;
constexpr uint16_t kTagCalc = 1000;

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
    rmhnd_close_file(kTarget);
    CalcWorldTest::TearDown();
    ptime_set_now(nullptr);
  }

  NodeId add(NodeId parent, int32_t type, const std::string& title) {
    NodeId node = node_create(kPiece, type, title.c_str(), 0);
    EXPECT_NE(node, 0u) << title;
    EXPECT_EQ(node_link_at(node, parent, 2, node_count_children(parent) + 1), 1) << title;
    return node;
  }

  void add_graphics(NodeId icon, int32_t n) {
    PigDrawState current{}, pending{};
    pigstrm_init_state(&current);
    pigstrm_init_state(&pending);
    PigStream stream{};
    stream.current = &current;
    stream.pending = &pending;
    ASSERT_EQ(pigstrm_create(kPiece, &stream, 512, 512), PIG_OK);
    for (int32_t i = 0; i < 6; ++i) {
      pigapi_write_rect(&stream, Rect{i * 10, n % 100, i * 10 + 40, n % 100 + 30});
      pigapi_write_line(&stream, 0, i * 7, 200, i * 9);
      pigapi_write_oval(&stream, Rect{5, 5 + i, 60, 60 + i});
    }
    MemHandle list = pigstrm_close(&stream, nullptr);
    ASSERT_NE(list, 0u);
    const uint16_t number = node_ensure_graphics_record(icon);
    ASSERT_EQ(record_write(ndworld_key(kPiece, number), list, static_cast<int32_t>(pmem_size(list))), 0);
    record_release(ndworld_key(kPiece, number), 0);
  }

  void add_calc(NodeId icon, int32_t n, NodeId named) {
    char title[64];
    node_get_title(named, title, sizeof title);
    const std::string source = "total := total + " + std::to_string(n) + " * IconID@\"" + title + "\"";
    MemHandle block = 0;
    int32_t size = 0, position = 0, length = 0;
    ASSERT_EQ(ev_scan_compile(icon, source.c_str(), &block, &size, 1, '.', ',', &position, &length), 0) << source;
    ASSERT_EQ(ndgroup_set_prop_hand(icon, kTagCalc, block, static_cast<uint32_t>(size)), 0);
    pmem_free(block);
    ASSERT_EQ(bkptr_add_icon_refs(icon, nullptr), 1);
  }

  // `icons` icons below the root in maps of 20, saved.
  void build(int32_t icons) {
    define({"total"});
    NodeId map = 0, display = 0;
    for (int32_t n = 0; n < icons; ++n) {
      if (n % 20 == 0) {
        map = add(root_, NODE_MAP, "Map " + std::to_string(n / 20));
        continue;
      }
      const std::string title = "Icon " + std::to_string(n);
      if (n % 2 == 0) {
        display = add(map, NODE_DISPLAY, title);
        add_graphics(display, n);
        ASSERT_EQ(node_set_comment(display, ("The text shown on screen " + std::to_string(n)).c_str()), 0);
        const char keywords[] = "intro\0lesson\0";
        hypertxt_write_index_item(display, keywords, sizeof keywords, HYPERTXT_KIND_KEYWORDS);
      } else {
        add_calc(add(map, NODE_CALC, title), n, display ? display : map);
      }
    }
    ASSERT_EQ(ndworld_save(kPiece, 0), 0);
  }

  void compact_into(const std::string& name) {
    rmtest::Spec spec(path(name));
    ASSERT_EQ(fs_create_file(spec), 0);
    ASSERT_EQ(rmhnd_open_file(spec, kTarget, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1), 0);
    ASSERT_EQ(flwopt_compact(0, kPiece, kTarget), 0);
    ASSERT_EQ(rmhnd_close_file(kTarget), 0);
  }
};

TEST_F(CompactBytesTest, SavedAndCompactedFilesKeepTheirBytes) {
  build(600);
  compact_into("compact.kvp");
  ASSERT_EQ(ndworld_close_file(kPiece), 0);
  const rmtest::Bytes saved = rmtest::read_file(path("piece.kvp"));
  const rmtest::Bytes compacted = rmtest::read_file(path("compact.kvp"));
  EXPECT_EQ(saved.size(), 190430u);
  EXPECT_EQ(hash_of(saved), 18259879997818710845ull);
  EXPECT_EQ(compacted.size(), 186483u);
  EXPECT_EQ(hash_of(compacted), 13244574545598722669ull);
}

}  // namespace
