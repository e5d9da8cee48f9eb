// Conversion of a world's stored structures from the other platform's byte
// order: node chunks by icon type, property chunks by tag (with compiled
// expressions and trigger lists), tables by kind, field groups by kind, the
// order of swap_world_tables, damaged data, and the conversion of chunks as
// they load.
#include <string>
#include <vector>

#include "alert_util.h"
#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/swap.h"
#include "model/node.h"
#include "ndtest_util.h"
#include "swapconv_test.h"

namespace {

using swaptest::Bytes;
using swaptest::Twin;
using namespace swaptest;

// Converts a copy of the bytes with one converter; the result and the error.
template <typename Fn>
std::pair<Bytes, ErrorCode> swapconv_run(const Bytes& input, Fn fn) {
  MemHandle block = mem32_new_copy(input.data(), static_cast<int32_t>(input.size()));
  EXPECT_NE(block, 0u);
  ErrorCode error = fn(block, static_cast<uint32_t>(input.size()));
  const auto* data = static_cast<const uint8_t*>(pmem_address(block));
  Bytes out(data, data + input.size());
  mem32_free(block);
  return {out, error};
}

class SwapConvTest : public ::testing::Test {
 protected:
  void SetUp() override { swap_set_enabled(true); }
  void TearDown() override { swap_set_enabled(false); }
};

TEST_F(SwapConvTest, NodeChunkConvertsRecordsByType) {
  Twin root;  // a Map with the file's settings
  node_head(&root, 0, 0, 0, 0, NODE_MAP, 0, 0, 7);
  for (uint8_t b : {0x86, 0x12, 0x38}) root.byte(b);
  root.u16(0x0102);  // framework last chosen
  root.u16(0x0304);  // page limit
  for (int i = 7; i < 20; ++i) root.byte(static_cast<uint8_t>(0xE0 + i));

  Twin display;  // a click-area response: rectangle, cursor; link, graphics
  node_head(&display, 0x2ABCDE, 1, 0, 3, NODE_DISPLAY, 1, 8, 0);
  display.byte(0x9E);
  for (uint32_t v : {10, 20, 300, 400}) display.u16(v);
  display.u16(0x0203);
  display.byte(0xA4);
  display.u16(0x1234);
  display.byte(0x05);
  display.byte(0xC1);
  display.u16(0x0099);
  display.byte(0x48);

  Twin framework;  // list heads; the transition bytes stay
  node_head(&framework, 9, 0, 1, 0, NODE_FRAMEWORK, 1, 9, 0);
  framework.u16(0x0010);
  framework.u16(0x0011);
  framework.byte(0x07);
  framework.byte(0x80);

  Twin motion;  // only bit-field bytes
  node_head(&motion, 0, 0, 1, 1, NODE_MOTION, 1, 0, 0);
  motion.byte(0x21);
  motion.byte(0x33);
  motion.byte(0x80);

  Twin button;  // a push button below an Interaction
  node_head(&button, 0x12345, 0, 0, 7, NODE_INTERACTION, 1, 0, 0);
  button.byte(0x31);
  for (uint32_t v : {1, 2, 3, 4}) button.u16(v);
  button.u16(0x0506);
  button.byte(0xE0);
  button.u16(0x0708);  // the button style
  button.u16(0x0A0B);
  button.byte(0x11);
  button.byte(0x22);
  button.u16(0x0C0D);
  for (uint8_t b : {0x33, 0x44, 0x55}) button.byte(b);

  Twin chunk = node_chunk({{1, root}, {7, display}, {8, framework}, {9, motion}, {10, button}});
  auto [out, error] = swapconv_run(chunk.be, [](MemHandle b, uint32_t n) { return swap_node_chunk(b, n, 0); });
  EXPECT_EQ(error, 0);
  EXPECT_EQ(out, chunk.le);
  // The converted word 0 reads as the fields it was built from.
  const uint8_t* d = out.data() + 514 + 30;
  EXPECT_EQ(node_image_title_offset(d), 0x2ABCDEu);
  EXPECT_EQ(node_image_type(d), NODE_DISPLAY);
  EXPECT_EQ(node_image_response_type(d), 3);

  // In another group slot 1 is an icon like any other: no settings area.
  auto [other, error1] = swapconv_run(chunk.be, [](MemHandle b, uint32_t n) { return swap_node_chunk(b, n, 1); });
  EXPECT_EQ(error1, 0);
  EXPECT_NE(other, chunk.le);
  EXPECT_EQ(Bytes(other.begin() + 524, other.begin() + 544), Bytes(chunk.be.begin() + 524, chunk.be.begin() + 544));

  // With the switch off nothing changes.
  swap_set_enabled(false);
  auto [same, error2] = swapconv_run(chunk.be, [](MemHandle b, uint32_t n) { return swap_node_chunk(b, n, 0); });
  EXPECT_EQ(error2, 0);
  EXPECT_EQ(same, chunk.be);
}

TEST_F(SwapConvTest, DamagedNodeChunksGive5000) {
  Twin display;
  node_head(&display, 0, 0, 0, 3, NODE_DISPLAY, 0, 0, 0);
  display.pad_to(29);
  Twin good = node_chunk({{7, display}});
  auto set16 = [](Bytes b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
    return b;
  };
  // Slot 7's record made n bytes long, the later offsets following it.
  auto record_of = [&](uint16_t n) {
    Bytes b = good.be;
    for (int s = 8; s <= 256; ++s) b = set16(b, 2 * s, static_cast<uint16_t>(514 + n));
    return b;
  };
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"table size", set16(good.be, 0, 512)},
      {"table beyond the block", set16(good.be, 0, 0x7FFE)},
      {"decreasing offset", set16(good.be, 2 * 100, 600)},
      {"offset beyond the block", set16(good.be, 2 * 256, 0x7000)},
      {"record shorter than the fixed part", record_of(6)},
      {"record shorter than its areas", record_of(20)},
      {"too short for a table", Bytes{0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(swapconv_run(c.data, [](MemHandle b, uint32_t n) { return swap_node_chunk(b, n, 0); }).second, ERR_FILE_DAMAGED);
  }
  EXPECT_EQ(swapconv_run(record_of(30), [](MemHandle b, uint32_t n) { return swap_node_chunk(b, n, 0); }).second, 0);
}

// A compiled expression: a real, an integer, a variable named by two
// instructions (converted once), a call; a jump; the token copy.
Twin swapconv_expression() {
  Twin e;
  e.u16(70);  // total size
  e.u16(7);   // operands end at 28
  e.u16(56);  // token copy
  e.real(2.5);
  e.u32(0x01020304);
  e.u16(0x0102);
  e.u16(0x0304);
  e.u16(2);
  e.u16(0x0050);
  e.pad_to(28);
  for (auto [code, at] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 6}, {7, 14}, {8, 18}, {10, 18}, {14, 22}, {19, 3}, {0, 0}}) {
    e.u16(code);
    e.u16(at);
  }
  for (int b : {17, int{'h'}, int{'i'}, 17, 22}) e.byte(static_cast<uint8_t>(b));
  e.u16(0x0A0B);
  e.u16(0x0C0D);
  e.byte(33);
  e.u16(0x0E0F);
  e.byte(5);
  e.byte(0);
  return e;
}

TEST_F(SwapConvTest, PropertyListsConvertByTag) {
  Twin tag12 = values({0x0102, 0x0304}, {0x05060708});
  Twin tag28;
  tag28.u16(1);
  tag28.u32(2);
  tag28.u16(3);
  tag28.u32(4);
  tag28.u32(5);
  for (uint32_t v = 6; v <= 11; ++v) tag28.u16(v);
  tag28.u32(12);
  Twin chunks = values({3, 0}, {0x00010007, 40, 41});
  Twin tag53 = values({0x0A0B}, {0x01020304, 0x05060708});
  Twin comment;
  for (char c : std::string("Hi!")) comment.byte(static_cast<uint8_t>(c));
  Twin triggers = values({}, {0, 500, 0x10A});
  for (auto [kind, id, converted] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
           {1, 0x2000, 0x2000}, {8, 0x1003B, 0x10011}, {9, 0x10047, 12}, {3, 500, 500}}) {
    triggers.be.insert(triggers.be.end(), {0, static_cast<uint8_t>(kind), static_cast<uint8_t>(id >> 24),
                                           static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
                                           static_cast<uint8_t>(id)});
    triggers.le.insert(triggers.le.end(), {static_cast<uint8_t>(kind), 0, static_cast<uint8_t>(converted),
                                           static_cast<uint8_t>(converted >> 8), static_cast<uint8_t>(converted >> 16),
                                           static_cast<uint8_t>(converted >> 24)});
  }
  Twin list = plist({{5, values({}, {1, 2})},
                     {11, values({1, 2, 3, 4})},
                     {12, tag12},
                     {15, motion_path()},
                     {21, values({}, {0x00140028, 0x01E00280})},
                     {28, tag28},
                     {29, comment},
                     {35, chunks},
                     {40, values({0x1234})},
                     {53, tag53},
                     {99, comment},
                     {1001, swapconv_expression()},
                     {3001, triggers}});
  Twin chunk = prop_chunk(list);
  auto [out, error] = swapconv_run(chunk.be, [](MemHandle b, uint32_t n) { return swap_prop_chunk(b, n); });
  EXPECT_EQ(error, 0);
  EXPECT_EQ(out, chunk.le);
}

TEST_F(SwapConvTest, DamagedPropertiesStopTheConversion) {
  Twin expr = swapconv_expression();
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Twin e = expr;
    std::copy(bytes.begin(), bytes.end(), e.be.begin() + static_cast<std::ptrdiff_t>(at));
    return e;
  };
  Twin unclosed = expr;
  unclosed.be.resize(56 + 3);  // token 17 never closed
  Twin endless = expr;
  endless.be.pop_back();  // no end byte
  Twin short_entry;
  short_entry.u16(12);
  short_entry.u16(40);  // the value would pass the list
  short_entry.u16(0);
  struct Case {
    const char* name;
    Twin list;
    ErrorCode error;
  } cases[] = {
      {"value passing the list", short_entry, ERR_FILE_DAMAGED},
      {"fixed-size tag too short", plist({{12, values({1, 2})}}), ERR_FILE_DAMAGED},
      {"chunk-list count beyond its value", plist({{35, values({5, 0}, {1})}}), ERR_FILE_DAMAGED},
      {"chunk list without its count", plist({{35, values({5})}}), ERR_FILE_DAMAGED},
      {"styled text shorter than its header", plist({{17, values({1, 2})}}), ERR_FILE_DAMAGED},
      {"trigger list of a broken length", plist({{3001, values({1}, {0, 0, 0})}}), ERR_FILE_DAMAGED},
      {"expression header cut", plist({{1001, values({70, 7})}}), ERR_FILE_DAMAGED},
      {"operands before the header's end", plist({{1001, patched(2, {0, 1})}}), ERR_FILE_DAMAGED},
      {"token copy beyond the value", plist({{1001, patched(4, {0, 90})}}), ERR_FILE_DAMAGED},
      {"operand inside the instructions", plist({{1001, patched(30, {0, 30})}}), ERR_FILE_DAMAGED},
      {"operand passing the operand area", plist({{1001, patched(34, {0, 26})}}), ERR_FILE_DAMAGED},
      {"token text never closed", plist({{1001, unclosed}}), ERR_FILE_DAMAGED},
      {"token copy without its end", plist({{1001, endless}}), ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Twin chunk = prop_chunk(c.list);
    EXPECT_EQ(swapconv_run(chunk.be, [](MemHandle b, uint32_t n) { return swap_prop_chunk(b, n); }).second, c.error);
  }
  // The offset table itself.
  Twin chunk = prop_chunk(plist({}));
  Bytes bad = chunk.be;
  bad[3] = 0x00;  // table size 1024
  EXPECT_EQ(swapconv_run(bad, [](MemHandle b, uint32_t n) { return swap_prop_chunk(b, n); }).second, ERR_FILE_DAMAGED);
  bad = chunk.be;
  bad[4 * 200 + 2] = 0x7F;  // an offset beyond the chunk
  EXPECT_EQ(swapconv_run(bad, [](MemHandle b, uint32_t n) { return swap_prop_chunk(b, n); }).second, ERR_FILE_DAMAGED);
}

TEST_F(SwapConvTest, TablesConvertByKind) {
  const int32_t capacity = 2;
  Twin links;  // kind 2: a head with the count, then 16-byte records
  links.u16(7);
  links.u32(0x01020304);
  links.u32(2);
  links.u32(0x0A0B0C0D);
  links.pad_to(16);
  for (uint32_t r = 0; r < 2; ++r) {
    for (uint32_t v = 1; v <= 6; ++v) links.u16(r * 16 + v);
    links.u32(0xAABB0000 + r);
  }
  Twin files;  // kind 3: 512-byte records whose first 18 bytes convert
  files.u16(1);
  files.u32(2);
  files.u32(1);
  files.u32(3);
  files.pad_to(512);
  for (uint32_t v : {1, 2, 3, 4}) files.u16(v);
  files.u32(5);
  files.u32(6);
  files.u16(7);
  files.pad_to(1024);
  Twin record = values({1, 2, 3, 4}, {5, 6});  // kind 4
  record.u16(7);
  Twin stamps;  // kind 5: stamp, then flags 1, 1, 4, 26
  Twin link_table;  // kind 6: flags 1, 7, 24
  for (uint32_t i = 0; i < capacity; ++i) {
    stamps.u32(0x12345678 + i);
    stamps.bits({{1, 1}, {1, i}, {4, 0xA}, {26, 5}});
    link_table.bits({{1, 1}, {7, 0x11 + i}, {24, 0xABCD}});
  }
  Twin pool = values({}, {0, 24});  // a string pool's header; strings stay
  for (char ch : std::string("title\0more", 10)) pool.byte(static_cast<uint8_t>(ch));

  struct Case {
    const char* name;
    int32_t kind;
    Twin data;
  } cases[] = {
      {"library links", SWAP_TABLE_LIBRARY_LINKS, links},  {"library files", SWAP_TABLE_LIBRARY_FILES, files},
      {"library record", SWAP_TABLE_LIBRARY_RECORD, record}, {"stamps", SWAP_TABLE_STAMPS, stamps},
      {"link table", SWAP_TABLE_LINK_TABLE, link_table},   {"title heap", SWAP_TABLE_TITLE_HEAP, pool},
      {"name pool", SWAP_TABLE_LINK_NAMES_POOL, pool},     {"link heap", SWAP_TABLE_LINK_HEAP, pool},
      {"unknown kind", 42, pool},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [out, error] = swapconv_run(c.data.be, [&](MemHandle b, uint32_t n) { return swap_table(b, n, c.kind, capacity); });
    EXPECT_EQ(error, 0);
    EXPECT_EQ(out, c.data.le);
  }

  // Counts and sizes are checked against the record.
  Bytes more = links.be;
  more[9] = 3;  // three records named, two there
  struct Bad {
    const char* name;
    int32_t kind;
    Bytes data;
    ErrorCode error;
  } bad[] = {
      {"count beyond the records", SWAP_TABLE_LIBRARY_LINKS, more, ERR_FILE_DAMAGED},
      {"files count beyond the records", SWAP_TABLE_LIBRARY_FILES, Bytes(files.be.begin(), files.be.begin() + 520),
       ERR_FILE_DAMAGED},
      {"stamps shorter than the capacity", SWAP_TABLE_STAMPS, Bytes(stamps.be.begin(), stamps.be.end() - 1),
       ERR_FILE_DAMAGED},
      {"pool header cut", SWAP_TABLE_TITLE_HEAP, Bytes(6, 0), ERR_FILE_DAMAGED},
      {"library record cut", SWAP_TABLE_LIBRARY_RECORD, Bytes(17, 0), ERR_FILE_DAMAGED},
      {"text styles cut after the version", SWAP_TABLE_TEXT_STYLES, Bytes{0, 19, 0, 0, 0, 0}, ERR_FILE_DAMAGED},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(swapconv_run(c.data, [&](MemHandle b, uint32_t n) { return swap_table(b, n, c.kind, capacity); }).second, c.error);
  }
}

// A field-group record from (tag, value) fields.
Twin group(const std::vector<std::pair<uint16_t, Twin>>& fields) { return plist(fields); }

TEST_F(SwapConvTest, FieldGroupsConvertByKind) {
  Twin toolbox;  // kind 4, tag 1 of 96 bytes
  toolbox.pad_to(4);
  toolbox.u16(1);
  for (uint32_t v : {2, 3, 4}) toolbox.u32(v);
  toolbox.pad_to(26);
  for (uint32_t v : {5, 6, 7}) toolbox.u16(v);
  toolbox.u32(8);
  toolbox.u32(9);
  toolbox.pad_to(48);
  toolbox.u16(10);
  toolbox.u16(11);
  toolbox.u32(12);
  toolbox.pad_to(88);
  for (uint32_t v : {13, 14, 15, 16}) toolbox.u16(v);
  Twin odd_toolbox = values({1, 2});  // tag 1 of another length stays
  odd_toolbox.be = odd_toolbox.le = Bytes{1, 2, 3, 4};

  Twin number;  // kind 11: an integer value of storage kind 2
  number.u16(0);
  number.u16(1);
  number.u32(0x11223344);
  number.u16(2);
  number.u32(0x55667788);
  number.u16(0x0102);
  number.u16(0x0304);
  Twin real;  // kind 11: a real, type 7 has no word at byte 4
  real.u16(2);
  real.u16(7);
  for (uint8_t b : {1, 2, 3, 4}) real.byte(b);
  real.real(-1.25);

  Twin clip;  // kind 15, tag 2 of 58 bytes: marked as this platform's
  clip.be.insert(clip.be.end(), {'M', 1, 2, 3});
  clip.le.insert(clip.le.end(), {'W', 1, 2, 3});
  for (uint32_t v : {5, 6, 7, 8}) clip.u32(v);
  clip.u16(9);
  clip.u32(10);
  clip.pad_to(58);

  Twin untouched;
  untouched.be = untouched.le = Bytes{1, 2, 3, 4, 5};
  Twin cursors = values({1}, {2});  // kind 12: u16, u32, u16 x 3, two bytes kept
  for (uint32_t v : {3, 4, 5}) cursors.u16(v);
  cursors.byte(0xC1);
  cursors.byte(0xC2);
  struct Case {
    const char* name;
    int32_t kind;
    Twin record;
  } cases[] = {
      {"back-pointers", 0, group({{1, values({1, 2, 3, 4})}, {2, values({5, 6})}})},
      {"markers", 2, group({{3, values({1, 2, 3}, {4})}})},
      {"window kinds", 3, group({{3, values({1, 2, 3, 4})}})},
      {"toolbox", 4,
       group({{1, toolbox}, {2, values({}, {1, 2})}, {3, values({7})}, {4, untouched}, {13, values({}, {3})}})},
      {"toolbox, odd field 1", 4, group({{1, odd_toolbox}})},
      {"variable values", 11, group({{1, number}, {2, real}})},
      {"cursor tables", 12, group({{1, cursors}})},
      {"clipboard information", 15,
       group({{1, values({1, 2, 3})}, {2, clip}, {3, values({4, 5})}, {8, untouched}})},
      {"names: tags and lengths only", 7, group({{1, untouched}, {2, untouched}})},
      {"button table", 16, group({{1, values({6, 40})}, {40, button_style()}})},
      {"button info: field 1 stays", 17, group({{1, untouched}, {40, button_info()}, {41, untouched}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [out, error] = swapconv_run(c.record.be, [&](MemHandle b, uint32_t n) { return swap_field_group(b, n, c.kind); });
    EXPECT_EQ(error, 0);
    EXPECT_EQ(out, c.record.le);
  }

  Twin passing;
  passing.u16(1);
  passing.u16(20);
  passing.u32(0);
  struct Bad {
    const char* name;
    int32_t kind;
    Twin record;
    ErrorCode error;
  } bad[] = {
      {"field passing the record", 5, passing, ERR_FILE_DAMAGED},
      {"value too short for its kind", 11, group({{1, values({0, 1})}}), ERR_FILE_DAMAGED},
      {"fixed field too short", 2, group({{1, values({1, 2})}}), ERR_FILE_DAMAGED},
      {"button table of another version", 16, group({{1, values({5, 40})}}), ERR_FILE_DAMAGED},
      {"button style of a broken length", 16, group({{1, values({6, 40})}, {40, values({1, 2, 3})}}),
       ERR_FILE_DAMAGED},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    const bool alert = c.kind == 16;  // refused button data is shown to the author
    if (alert) pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    EXPECT_EQ(swapconv_run(c.record.be, [&](MemHandle b, uint32_t n) { return swap_field_group(b, n, c.kind); }).second,
              c.error);
    EXPECT_EQ(swap_take_alert_shown(), alert);
    EXPECT_EQ(pmodal_script_pending(), 0u);
  }
}

// The steps of the world conversion in their order: (slot, table or group).
struct SwapconvStep {
  int32_t slot;
  bool table;
};
const SwapconvStep kOrder[] = {{19, false}, {18, false}, {20, false}, {27, false}, {21, false}, {22, false}, {23, false},
                       {10, false}, {12, false}, {11, false}, {13, false}, {14, false}, {15, false}, {17, false},
                       {24, false}, {26, false}, {31, false}, {33, false}, {16, false}, {6, true},   {9, true},
                       {5, true},   {7, true},   {36, false}, {8, true},   {25, true},  {3, true},   {4, true},
                       {2, true}};

class SwapWorldTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "other.kvp"), 0);
    // The tables the world holds are given back, so that the test may put
    // records of its own under their slots.
    World* w = ndworld_get_open(1);
    node_release_title_hash(1);
    ndworld_release_table(1, NDWORLD_SLOT_STAMPS, &w->stamps);
    ndworld_release_pool(1, NDWORLD_SLOT_TITLE_HEAP, &w->titles);
    ASSERT_FALSE(w->links);
  }
  void TearDown() override {
    swap_set_enabled(false);
    WorldTest::TearDown();
  }
  static uint16_t number_of(size_t step) { return static_cast<uint16_t>(600 + step); }
  // A record for each step that its conversion changes; the step `broken`
  // gets a damaged one, and 31, 33 and 25 (converted elsewhere) get none
  // unless they are the broken step.
  void fill(size_t broken) {
    for (size_t i = 0; i < std::size(kOrder); ++i) {
      const SwapconvStep& s = kOrder[i];
      const bool elsewhere = s.slot == 31 || s.slot == 33 || s.slot == 25;
      ndworld_set_slot(1, s.slot, elsewhere && i != broken ? 0 : number_of(i));
      Bytes data;
      if (s.table) {
        data = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0};  // kinds 2 and 3 see a count of 0
        if (s.slot == 3 || s.slot == 4) data.resize(256 * (s.slot == 3 ? 8 : 4), 0);
        if (s.slot == 5) data.resize(16, 0);
        if (s.slot == 7) data.resize(512, 0);
        if (s.slot == 8) data.resize(18, 0);
        if (i == broken) data.resize(s.slot == 25 ? 8 : 3);
        // A style table of the right version cut short is damaged; one of
        // another version is left as it was.
        if (i == broken && s.slot == 25) data[1] = 19;
      } else {
        // Tag 1 with 14 bytes (enough for every group kind), then the end.
        data = {0, 1, 0, 14};
        data.resize(18, 9);
        data.insert(data.end(), {0, 0});
        // The button table's field 1 of 14 bytes is refused as it is.
        if (i == broken && s.slot != 31) data[3] = 40;
      }
      ASSERT_EQ(rmtest::put(ndworld_key(1, number_of(i)), std::string(data.begin(), data.end())), 0);
      original_[i] = data;
    }
  }
  Bytes stored(size_t step) {
    std::string s = rmtest::get(ndworld_key(1, number_of(step)));
    return Bytes(s.begin(), s.end());
  }
  Bytes original_[std::size(kOrder)];
};

TEST_F(SwapWorldTest, TablesConvertInOrderUntilTheFirstError) {
  for (size_t broken = 0; broken < std::size(kOrder); ++broken) {
    SCOPED_TRACE("slot " + std::to_string(kOrder[broken].slot));
    swap_set_enabled(false);
    fill(broken);
    swap_set_enabled(true);
    const bool alert = kOrder[broken].slot == 31;  // refused button data is shown
    if (alert) pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
    EXPECT_EQ(swap_world_tables(1, 0), ERR_FILE_DAMAGED);
    EXPECT_EQ(swap_take_alert_shown(), alert);
    for (size_t i = 0; i < std::size(kOrder); ++i) {
      const int32_t s = kOrder[i].slot;
      if (i != broken && (s == 31 || s == 33 || s == 25)) continue;
      EXPECT_EQ(stored(i) != original_[i], i < broken) << "slot " << s;
    }
  }
}

TEST_F(SwapWorldTest, LibrariesClearTheButtonSlots) {
  fill(std::size(kOrder));  // nothing broken
  ndworld_set_slot(1, 31, number_of(16));
  ndworld_set_slot(1, 33, number_of(17));
  swap_set_enabled(true);
  EXPECT_EQ(swap_world_tables(1, 1), 0);
  EXPECT_EQ(ndworld_get_slot(1, 31), 0);
  EXPECT_EQ(ndworld_get_slot(1, 33), 0);
  EXPECT_EQ(stored(16), original_[16]) << "not converted";
  EXPECT_NE(stored(28), original_[28]) << "the last step was reached";
  // As a piece, the button table is converted (here refused, with its alert).
  swap_set_enabled(false);
  fill(std::size(kOrder));
  ndworld_set_slot(1, 31, number_of(16));
  swap_set_enabled(true);
  pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");
  EXPECT_EQ(swap_world_tables(1, 0), ERR_FILE_DAMAGED);
  EXPECT_TRUE(swap_take_alert_shown());
}

// Chunks of a group that was not loaded yet are converted as they load.
class SwapLoadTest : public ndtest::WorldTest {
 protected:
  void TearDown() override {
    swap_set_enabled(false);
    WorldTest::TearDown();
  }
};

TEST_F(SwapLoadTest, ChunksConvertAsTheyLoad) {
  ASSERT_EQ(create(1, "load.kvp"), 0);
  ASSERT_EQ(node_grow(1, 512), 1);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "load.kvp"), 0);
  ASSERT_EQ(ndworld_get_chunk(1, 1, false), 0u) << "group 1 is not loaded yet";
  const NodeId calc = ndworld_node(1, 300);  // slot 44 of group 1

  Twin record;
  node_head(&record, 0, 1, 0, 0, NODE_CALC, 0, 0, 0);
  record.u16(0x1234);
  Twin nodes = node_chunk({{44, record}});
  auto prop_chunk_at = [](int slot, const Twin& list) {
    Twin chunk;
    chunk.u32(1028);
    for (int s = 1; s <= 256; ++s) chunk.u32(static_cast<uint32_t>(s <= slot ? 1028 : 1028 + list.size()));
    chunk.append(list);
    return chunk;
  };
  Twin props = prop_chunk_at(44, plist({{26, values({}, {0x11223344})}}));
  auto store = [](int32_t slot, const Bytes& bytes) {
    return rmtest::put(ndworld_key(1, ndworld_get_slot(1, slot)), std::string(bytes.begin(), bytes.end()));
  };
  ASSERT_EQ(store(ndworld_node_chunk_slot(1), nodes.be), 0);
  ASSERT_EQ(store(ndworld_prop_chunk_slot(1), props.be), 0);

  swap_set_enabled(true);
  EXPECT_EQ(node_get_type(calc), NODE_CALC);
  EXPECT_EQ(node_get_attr(calc, NODE_ATTR_HAS_CALC), 1);
  EXPECT_EQ(node_get_attr(calc, NODE_ATTR_LIBRARY_LINK), 0x1234);
  EXPECT_EQ(ndgroup_get_prop_long(calc, 26), 0x11223344u);
  EXPECT_EQ(swap_rewrite_node_props(calc), 0);
  swap_set_enabled(false);
  EXPECT_EQ(ndgroup_get_prop_long(calc, 26), 0x11223344u) << "loaded once, converted once";
  ASSERT_EQ(save_and_close(1), 0);

  // Stored converted: it reads the same with the switch off.
  ASSERT_EQ(open(1, "load.kvp"), 0);
  EXPECT_EQ(node_get_attr(calc, NODE_ATTR_LIBRARY_LINK), 0x1234);
  EXPECT_EQ(ndgroup_get_prop_long(calc, 26), 0x11223344u);
}

TEST_F(SwapLoadTest, AChunkThatCannotBeConvertedDoesNotLoad) {
  ASSERT_EQ(create(1, "damaged.kvp"), 0);
  ASSERT_EQ(node_grow(1, 512), 1);
  ASSERT_EQ(save_and_close(1), 0);
  ASSERT_EQ(open(1, "damaged.kvp"), 0);
  const NodeId node = ndworld_node(1, 256);
  Twin props = prop_chunk(plist({{12, values({1, 2})}}));  // too short for its tag
  const RecordKey key = ndworld_key(1, ndworld_get_slot(1, ndworld_prop_chunk_slot(1)));
  ASSERT_EQ(rmtest::put(key, std::string(props.be.begin(), props.be.end())), 0);
  swap_set_enabled(true);
  EXPECT_EQ(ndgroup_load_chunk(node), 0u);
  EXPECT_EQ(record_last_error(), ERR_FILE_DAMAGED);
  EXPECT_EQ(record_get_cached(key), 0u) << "no half-converted block stays cached";
  EXPECT_EQ(ndgroup_load_chunk(node), 0u);
  EXPECT_EQ(record_last_error(), ERR_FILE_DAMAGED) << "the stored bytes are untouched";
}

}  // namespace

namespace {

// Damaged copies of valid structures: whatever the bytes, a converter reads
// and writes only inside them and answers 0 or an error.
TEST_F(SwapConvTest, MutatedDataNeverLeadsOutside) {
  Twin display;
  node_head(&display, 5, 0, 0, 7, NODE_INTERACTION, 1, 0, 0);
  display.pad_to(33);
  Twin root;
  node_head(&root, 0, 0, 0, 0, NODE_MAP, 0, 0, 0);
  root.pad_to(30);
  const Bytes nodes = node_chunk({{1, root}, {7, display}}).be;
  const Bytes props = prop_chunk(plist({{1001, swapconv_expression()}, {35, values({2, 0}, {1, 2})}, {3001, values({}, {0, 0, 0})}})).be;
  const Bytes group = plist({{1, values({0, 2}, {7, 8, 9})}, {2, values({1, 2, 3, 4, 5, 6, 7})}}).be;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    for (const Bytes* source : {&nodes, &props, &group}) {
      Bytes data = *source;
      for (int k = 0, n = 1 + static_cast<int>(next() % 6); k < n; ++k) {
        data[next() % data.size()] = static_cast<uint8_t>(next());
      }
      data.resize(data.size() - next() % std::min<size_t>(64, data.size() - 1));
      ErrorCode error = 0;
      if (source == &nodes) {
        error = swapconv_run(data, [](MemHandle b, uint32_t n) { return swap_node_chunk(b, n, 0); }).second;
      } else if (source == &props) {
        error = swapconv_run(data, [](MemHandle b, uint32_t n) { return swap_prop_chunk(b, n); }).second;
      } else {
        const int32_t kind = static_cast<int32_t>(next() % 18);
        if (kind == 16) pmodal_script_label(MESSAGE_ALERT_DIALOG, "OK");  // refused button data is shown
        error = swapconv_run(data, [kind](MemHandle b, uint32_t n) { return swap_field_group(b, n, kind); }).second;
        if (kind == 16 && !swap_take_alert_shown()) pmodal_script_clear();
      }
      EXPECT_TRUE(error == 0 || error == ERR_FILE_DAMAGED || error == ERR_OLD_FORMAT_UNCONVERTIBLE) << error;
    }
  }
}

}  // namespace
