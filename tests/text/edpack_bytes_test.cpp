// Packed styled text at the byte level: the checks of a block's layout, the
// byte-order conversion, the renumbering walk and a seeded run of damaged
// blocks of every version.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "edpack_util.h"
#include "text/edpack.h"

namespace {

using edpacktest::Block;
using edpacktest::Bytes;
using edpacktest::OldBlock;

// Builds packed blocks by hand and checks how the edpack calls read them, turn their byte order
// and renumber them, with no editor involved. styled() supplies the valid current block; a test
// changes a field or its bytes, passes the result to a call and compares codes, offsets or whole
// byte strings. The literal offsets and the expected list of offered values follow from styled()'s
// contents, so a change there moves them too. The last test damages valid blocks at random and
// runs the calls over buffers of exact size.
Block styled() {
  Block b;
  b.text = "Hello world";
  b.spans = {{0, 0, 2, 0}, {6, -3, 7, 1}};
  b.lines = {{0, 20, 10, 32}, {11, 35, 10, 35}};
  b.runs = {{0, 5, 7, 1}, {6, 11, 0x1234, 2}, {2, 4, 0x01020304, 3}, {3, 4, -1, 4}};
  return b;
}

// Gives 0 for a block the reader accepts and its error code otherwise; the layout itself is
// dropped.
int32_t read(const Bytes& b, bool big = false) {
  EdpackLayout l;
  return edpack_read_layout(b.data(), static_cast<int32_t>(b.size()), big, &l);
}

TEST(EdpackBytes, TheLayoutOfACurrentBlock) {
  Bytes b = styled().bytes();
  EdpackLayout l;
  ASSERT_EQ(edpack_read_layout(b.data(), static_cast<int32_t>(b.size()), false, &l), 0);
  // The header takes 76 bytes, and the spans section opens with a 2-byte element size, so the
  // first span is at 78. Two spans of 8 bytes make that section 2 + 16 = 18 bytes; two line
  // entries take 16 and four runs of 10 bytes take 40.
  EXPECT_EQ(l.spans_at, 78);
  EXPECT_EQ(l.span_count, 2);
  EXPECT_EQ(l.lines_at, 76 + 18);
  EXPECT_EQ(l.line_entries, 2);
  EXPECT_EQ(l.runs_at, 76 + 18 + 16);
  EXPECT_EQ(l.run_count, 4);
  EXPECT_EQ(l.text_at, 76 + 18 + 16 + 40);
  EXPECT_EQ(l.text_length, 11);
  EXPECT_EQ(b.size(), 76u + 18 + 16 + 40 + 11 + 1) << "an odd total is padded";
  EXPECT_EQ(l.display.left, 10);
  EXPECT_EQ(l.display.top, 20);
  EXPECT_EQ(l.display.right, 110);
  EXPECT_EQ(l.display.bottom, 60);
  int32_t length = 0;
  // The text has no terminator to rely on, so the string below is built from the returned length.
  const uint8_t* text = edpack_get_text(b.data(), static_cast<int32_t>(b.size()), &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)), "Hello world");
}

TEST(EdpackBytes, DamagedBlocksAreRefused) {
  // Changes the fields before the bytes are made, so the block is well formed apart from the one
  // bad value. with32 instead patches finished bytes, which lets a header field disagree with the
  // sections behind it.
  auto edit = [](auto change) {
    Block b = styled();
    change(b);
    return b.bytes();
  };
  auto with32 = [](Bytes b, size_t at, int32_t v) {
    Block::put(b, at, static_cast<uint32_t>(v), 4, false);
    return b;
  };
  const Bytes good = styled().bytes();
  // Offsets 26, 60, 64 and 68 hold the section sizes for spans, lines, runs and styles, and 38 the
  // character count. Two sizes of INT32_MAX - 9 add up to 2^32 - 20, which would wrap to -20 in 32
  // bits and slip past a plain end check. A spans size of 17 leaves 15 bytes after the element
  // size, not a multiple of 8; 12 is no multiple of 8 for lines, nor 38 of 10 for runs.
  struct Case {
    const char* name;
    Bytes block;
    ErrorCode error;
  } cases[] = {
      {"version 7", with32(good, 0, 7), ERR_OLD_FORMAT_UNCONVERTIBLE},
      {"version 8", with32(good, 0, 8), ERR_OLD_FORMAT_UNCONVERTIBLE},
      {"version 10", with32(good, 0, 10), ERR_FILE_DAMAGED},
      {"a negative version", with32(good, 0, -1), ERR_FILE_DAMAGED},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 75), ERR_FILE_DAMAGED},
      {"characters past the end", with32(good, 38, 1000), ERR_FILE_DAMAGED},
      {"a negative section", with32(good, 60, -8), ERR_FILE_DAMAGED},
      {"sections summing past 2^31", with32(with32(good, 64, INT32_MAX - 9), 68, INT32_MAX - 9), ERR_FILE_DAMAGED},
      {"a span element of 6 bytes", [&] { Bytes b = good; b[76] = 6; return b; }(), ERR_FILE_DAMAGED},
      {"no span", edit([](Block& b) { b.spans.clear(); }), ERR_FILE_DAMAGED},
      {"a span section of a broken size", with32(good, 26, 17), ERR_FILE_DAMAGED},
      {"spans not from 0", edit([](Block& b) { b.spans[0].first = 1; }), ERR_FILE_DAMAGED},
      {"falling spans", edit([](Block& b) { b.spans = {{0, 0, 2, 0}, {6, 0, 2, 0}, {5, 0, 2, 0}}; }), ERR_FILE_DAMAGED},
      {"a span past the text", edit([](Block& b) { b.spans[1].first = 12; }), ERR_FILE_DAMAGED},
      {"a run past the text", edit([](Block& b) { b.runs[1].end = 12; }), ERR_FILE_DAMAGED},
      {"a run ending before it starts", edit([](Block& b) { b.runs[0] = {4, 3, 7, 1}; }), ERR_FILE_DAMAGED},
      {"a run before the text", edit([](Block& b) { b.runs[0].first = -1; }), ERR_FILE_DAMAGED},
      {"a lines section of a broken size", with32(good, 60, 12), ERR_FILE_DAMAGED},
      {"a run section of a broken size", with32(good, 64, 38), ERR_FILE_DAMAGED},
      {"a text longer than an editor holds", edit([](Block& b) { b.text.assign(32767, 'x'); }), ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.block), c.error) << c.name;
    int32_t length = 0;
    EXPECT_EQ(edpack_get_text(c.block.data(), static_cast<int32_t>(c.block.size()), &length), nullptr) << c.name;
    // The swap works in place, so it gets a copy. It has to check the whole block before it
    // changes a byte, or a refused block would be left half turned.
    Bytes copy = c.block;
    EXPECT_EQ(edpack_swap(copy.data(), static_cast<int32_t>(copy.size()), 0), c.error) << c.name;
    EXPECT_EQ(copy, c.block) << c.name << ": nothing was swapped";
  }
  // One character fewer than the refused text is accepted, which pins the limit at 32766.
  Bytes longest = edit([](Block& b) { b.text.assign(32766, 'x'); });
  EXPECT_EQ(read(longest), 0);
}

TEST(EdpackBytes, ByteSwapTurnsAroundAndBack) {
  Block little = styled();
  Block big = styled();
  big.big = true;
  Bytes b = big.bytes();
  EXPECT_EQ(read(b), ERR_FILE_DAMAGED) << "big-endian sizes do not read as a block here";
  // A last argument of 1 takes a big-endian block to the native order, and 0 goes the other way.
  ASSERT_EQ(edpack_swap(b.data(), static_cast<int32_t>(b.size()), 1), 0);
  // That value, 0x01020304, has four different bytes, so a reversal would show in this comparison.
  EXPECT_EQ(b, little.bytes()) << "the kind-3 run's value is kept as it was";
  ASSERT_EQ(edpack_swap(b.data(), static_cast<int32_t>(b.size()), 0), 0);
  EXPECT_EQ(b, big.bytes());
}

TEST(EdpackBytes, ClipboardBlocksAndOldBlocksSwapOnlyTheirHeader) {
  Block big = styled();
  big.big = true;
  big.styles = {0, 19, 1, 2};  // a text-style section: sections stay as they are
  Bytes b = big.bytes();
  ASSERT_EQ(edpack_swap(b.data(), static_cast<int32_t>(b.size()), 1), 0);
  Block little = styled();
  little.styles = big.styles;
  Bytes expected = little.bytes();
  // The two halves have different references: the header must match the little-endian block, while
  // the sections must still match the big-endian one.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 76), Bytes(expected.begin(), expected.begin() + 76));
  Bytes sections = big.bytes();
  EXPECT_EQ(Bytes(b.begin() + 76, b.end()), Bytes(sections.begin() + 76, sections.end()));

  // An old block's header is shorter: nothing past its end is touched.
  for (int32_t version = 0; version <= 6; ++version) {
    OldBlock old;
    old.version = version;
    // These characters come right after the header and differ from each other, so a swap running
    // too far would visibly reorder them.
    old.text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    Bytes native = old.bytes();
    Bytes swapped = native;
    ASSERT_EQ(edpack_swap(swapped.data(), static_cast<int32_t>(swapped.size()), 0), 0) << version;
    const size_t end = static_cast<size_t>(OldBlock::kHeaderEnd[version]);
    EXPECT_EQ(Bytes(swapped.begin() + static_cast<std::ptrdiff_t>(end), swapped.end()),
              Bytes(native.begin() + static_cast<std::ptrdiff_t>(end), native.end()))
        << version;
    // The version is a 32-bit number, so in big-endian order its low byte is at offset 3.
    EXPECT_EQ(swapped[3], version) << "the version turned around";
    ASSERT_EQ(edpack_swap(swapped.data(), static_cast<int32_t>(swapped.size()), 1), 0) << version;
    EXPECT_EQ(swapped, native) << version;
  }
}

TEST(EdpackBytes, OldBlocksAreCheckedToo) {
  auto bytes = [](auto change) {
    OldBlock b;
    b.text = "one two three";
    b.styles = {{0}, {4}};
    // The text has 13 characters and the second placeholder covers 8 to 13, ending exactly at its
    // end. A length of 6 would reach 14, and a first length of 7 would reach 9, past the second
    // one's start.
    b.places = {{2, 2, 9000, {}, 0}, {8, 5, 3, {}, 0}};
    change(b);
    return b.bytes();
  };
  // The unchanged block must read, or the refusals below could have some other cause than the one
  // value changed.
  EXPECT_EQ(read(bytes([](OldBlock&) {})), 0);
  struct Case {
    const char* name;
    Bytes block;
  } cases[] = {
      {"style records falling", bytes([](OldBlock& b) { b.styles = {{4}, {0}}; })},
      {"a style record past the text", bytes([](OldBlock& b) { b.styles = {{0}, {14}}; })},
      {"a placeholder past the text", bytes([](OldBlock& b) { b.places[1].length = 6; })},
      {"overlapping placeholders", bytes([](OldBlock& b) { b.places[0].length = 7; })},
      {"a negative placeholder length", bytes([](OldBlock& b) { b.places[0].length = -1; })},
      {"a cut style record", [] { OldBlock b; Bytes x = b.bytes(); Block::put(x, 26, 30, 4, false); return x; }()},
      {"a header cut", [] { OldBlock b; b.version = 4; Bytes x = b.bytes(); x.resize(55); return x; }()},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.block), ERR_FILE_DAMAGED) << c.name;
  for (int32_t version = 0; version <= 6; ++version) {
    OldBlock b;
    b.version = version;
    Bytes x = b.bytes();
    EdpackLayout l;
    ASSERT_EQ(edpack_read_layout(x.data(), static_cast<int32_t>(x.size()), false, &l), 0) << version;
    // A version 0 block stores no background, so the reader has to supply white.
    EXPECT_EQ(l.background, version >= 1 ? 0xFF00FFu : 0xFFFFFFu) << version;
    EXPECT_EQ(l.text_at, OldBlock::kHeaderEnd[version]) << version;
  }
}

// A renumbering that maps style 7 to 9 and icon 0x1234 to 0x4321 and
// records what it was offered.
struct Offered {
  // Holds each kind and value as offered, before renumber changes the value.
  std::vector<std::pair<int32_t, uint16_t>> seen;
  // The default is above the number of offers in these tests, so the walk runs to its end unless a
  // test lowers it.
  size_t stop_after = 100;
};
// The new number is written through the pointer, and a result of 0 stops the walk. A change made
// in the stopping call still counts.
int32_t renumber(int32_t kind, uint16_t* value, void* data) {
  auto* o = static_cast<Offered*>(data);
  o->seen.emplace_back(kind, *value);
  if (kind == 4 && *value == 7) *value = 9;
  if (kind == 1 && *value == 0x1234) *value = 0x4321;
  return o->seen.size() < o->stop_after;
}

TEST(EdpackBytes, RenumberingOffersStylesAndLinks) {
  Block b = styled();
  b.runs.push_back({0, 1, 0, 1});  // a value of 0 is not offered
  Bytes bytes = b.bytes();
  Offered o;
  ASSERT_EQ(edpack_renumber(bytes.data(), static_cast<int32_t>(bytes.size()), renumber, &o), 1);
  // Spans come before runs. A span style and a kind-1 run are both offered as kind 4, and a kind-2
  // run as kind 1; the runs of kinds 3 and 4 are not offered.
  const std::vector<std::pair<int32_t, uint16_t>> expected{{4, 2}, {4, 7}, {4, 7}, {1, 0x1234}};
  EXPECT_EQ(o.seen, expected);
  Block after = b;
  after.spans[1].style = 9;
  after.runs[0].value = 9;
  after.runs[1].value = 0x4321;
  EXPECT_EQ(bytes, after.bytes());

  Offered again;
  EXPECT_EQ(edpack_renumber(bytes.data(), static_cast<int32_t>(bytes.size()), renumber, &again), 0)
      << "nothing changes a second time";

  Bytes stopped = b.bytes();
  Offered first_only;
  // The second offer is style 7 of the second span. It becomes 9 and ends the walk, so the runs
  // keep 7 and 0x1234.
  first_only.stop_after = 2;
  ASSERT_EQ(edpack_renumber(stopped.data(), static_cast<int32_t>(stopped.size()), renumber, &first_only), 1);
  EXPECT_EQ(first_only.seen.size(), 2u);
  after = b;
  after.spans[1].style = 9;
  EXPECT_EQ(stopped, after.bytes()) << "the walk ends where the routine stopped it";
}

// Damaged blocks of every version: reading, converting both ways, walking
// and taking the text never reach outside the block.
TEST(EdpackBytes, SeededDamageNeverLeadsOutside) {
  std::vector<Bytes> seeds;
  seeds.push_back(styled().bytes());
  Block big = styled();
  big.big = true;
  seeds.push_back(big.bytes());
  for (int32_t version = 0; version <= 6; ++version) {
    OldBlock b;
    b.version = version;
    b.text = "one two three";
    b.styles = {{0}, {4}};
    b.tabs = {30, -60};
    b.places = {{2, 2, 9000, {}, 0}, {8, 5, 3, {}, 1}};
    seeds.push_back(b.bytes());
  }
  // A fixed seed with plain remainders, and no library distribution, gives the same damage on
  // every platform, so a failure can be repeated.
  std::mt19937 random(2718);
  int32_t readable = 0;
  for (const Bytes& seed : seeds) {
    for (int32_t round = 0; round < 3000; ++round) {
      Bytes b = seed;
      const int32_t changes = 1 + static_cast<int32_t>(random() % 4);
      for (int32_t i = 0; i < changes; ++i) {
        const size_t at = random() % b.size();
        switch (random() % 4) {
          case 0: b[at] = static_cast<uint8_t>(random()); break;
          case 1: b[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
          case 2: b[at] = (random() % 2) ? 0xFF : 0x7F; break;
          // At least one byte is left, so the remainder by b.size() in the next change never
          // divides by zero.
          default: b.resize(at + 1); break;
        }
      }
      // The bytes live in a block of exactly their size, so that the
      // sanitizer sees any read past them.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
      std::copy(b.begin(), b.end(), exact.get());
      const auto size = static_cast<int32_t>(b.size());
      readable += read(b) == 0;
      int32_t length = 0;
      if (const uint8_t* text = edpack_get_text(exact.get(), size, &length)) {
        EXPECT_LE(text + length, exact.get() + size);
      }
      Offered o;
      // The results are ignored because either outcome is fine for a damaged block; only the
      // memory accesses matter here.
      edpack_renumber(exact.get(), size, renumber, &o);
      // Both directions run, so a seed in either byte order meets the call that expects it.
      edpack_swap(exact.get(), size, 1);
      edpack_swap(exact.get(), size, 0);
    }
  }
  EXPECT_GT(readable, 100) << "some damaged blocks still read, so the walks ran";
}

}  // namespace
