// The jump-return stack block, its resume file written whole or not at all,
// and the check of a resume file before it is used.
#include "engine/jmpstk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/fspglue.h"
#include "core/mgroup.h"
#include "core/rmtest_util.h"
#include "platform/phostfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fixture whose helpers push entries by bare name, copy the live stack block out as bytes, and
// read or write files in the test's folder. The stack and the injected write error outlive a
// single test, so both are cleared at the end of each one.
class JmpstkTest : public rmtest::StoreTest {
 protected:
  void TearDown() override {
    // The stack is emptied before the base class takes down the store.
    jmpstk_free();
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    StoreTest::TearDown();
  }
  // The piece and records files are only named, never created, so the folder holds nothing but
  // what a test saves. Null variables means no list, which pops as empty text.
  void push(const std::string& piece, const char* variables) {
    rmtest::Spec p(path(piece + ".kv3"));
    rmtest::Spec r(path(piece + ".rec"));
    ASSERT_EQ(jmpstk_push(p, r, variables), 1);
  }
  // A copy, so it can still be compared after the stack is changed or freed. The length comes from
  // the group itself, not from the size of the memory block.
  static Bytes block() {
    const MemHandle h = jmpstk_block();
    const auto* data = static_cast<const uint8_t*>(pmem_address(h));
    return Bytes(data, data + mgroup_byte_size(data, static_cast<uint32_t>(pmem_size(h))));
  }
  // A file that does not exist reads as empty bytes, not as an error.
  Bytes file(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string name_of(SpecRoot* spec) {
    char text[260] = "";
    fspglue_get_file_name(spec, text, sizeof text);
    return text;
  }
  // Pops and checks the top entry's piece name and variable text.
  static void expect_pop(const std::string& piece, const std::string& text) {
    SpecRoot* p = nullptr;
    SpecRoot* r = nullptr;
    // Starts as "x" so that an entry without variables passes only if the pop itself writes the
    // empty text.
    char variables[JMPSTK_TEXT_SIZE] = "x";
    ASSERT_EQ(jmpstk_pop(&p, &r, variables, JMPSTK_TEXT_SIZE), 1);
    EXPECT_EQ(name_of(p), piece + ".kv3");
    EXPECT_EQ(name_of(r), piece + ".rec");
    EXPECT_EQ(std::string(variables), text);
    // Both specs handed out by a pop belong to the caller, who frees them.
    fspglue_free_spec(p);
    fspglue_free_spec(r);
  }
};

TEST_F(JmpstkTest, BlockHoldsDepthAndEntriesUnderTheirTags) {
  push("A", nullptr);
  push("B", "sc*, name");
  const Bytes b = block();
  const auto size = static_cast<uint32_t>(b.size());
  uint16_t depth = 0;
  ASSERT_EQ(mgroup_get_value(b.data(), size, JMPSTK_TAG_DEPTH, &depth, 2), 2U);
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(mgroup_tag_at(b.data(), size, 4), 0);  // depth and two entries only
  // Entries are tagged from 101 at the bottom of the stack: 101 is A, pushed without variables,
  // and 102 is B, the first to be popped.
  for (uint16_t tag : {101, 102}) {
    const uint8_t* entry = mgroup_find(b.data(), size, tag);
    ASSERT_NE(entry, nullptr);
    const uint16_t length = mgroup_value_length(b.data(), size, tag);
    // The found entry starts with 4 bytes ahead of its value, and the value is a group of its own,
    // searched with the same functions.
    EXPECT_GT(mgroup_value_length(entry + 4, length, JMPSTK_ENTRY_PIECE), 0);
    EXPECT_GT(mgroup_value_length(entry + 4, length, JMPSTK_ENTRY_RECORDS), 0);
    const uint16_t text = mgroup_value_length(entry + 4, length, JMPSTK_ENTRY_VARIABLES);
    EXPECT_EQ(text, tag == 101 ? 0 : 10);  // "sc*, name" and its NUL
  }
  EXPECT_EQ(jmpstk_check_block(b.data(), size), 1);
  expect_pop("B", "sc*, name");
  expect_pop("A", "");
  EXPECT_TRUE(jmpstk_is_empty());
  SpecRoot* p = nullptr;
  SpecRoot* r = nullptr;
  // A pop of the empty stack answers 0, so there are no specs to free here.
  EXPECT_EQ(jmpstk_pop(&p, &r, nullptr, 0), 0);
}

TEST_F(JmpstkTest, ResumeFileHoldsTheBlockAndReadsBack) {
  push("A", nullptr);
  push("B", "v");
  const Bytes before = block();
  rmtest::Spec resume(path("RESUME.KP0"));
  ASSERT_EQ(jmpstk_save_file(resume), 0);
  EXPECT_EQ(file("RESUME.KP0"), before);
  // Freed first, so that the block compared below can only have come from the file.
  jmpstk_free();
  ASSERT_EQ(jmpstk_load_file(resume), 1);
  EXPECT_EQ(block(), before);
  SpecRoot* top = nullptr;
  // The peek hands out the piece of the top entry, B, as a spec that the caller frees.
  ASSERT_EQ(jmpstk_peek_file(resume, &top), 1);
  EXPECT_EQ(name_of(top), "B.kv3");
  fspglue_free_spec(top);
  // With no stack the file goes.
  jmpstk_free();
  ASSERT_EQ(jmpstk_save_file(resume), 0);
  EXPECT_FALSE(rmtest::stdfs::exists(path("RESUME.KP0")));
}

// A write cut anywhere leaves no resume file (the older one goes too, so
// that nothing out of date is resumed later) and no half-written one.
TEST_F(JmpstkTest, CutWriteLeavesNoFileOrTheNewOne) {
  push("A", nullptr);
  rmtest::Spec resume(path("RESUME.KP0"));
  ASSERT_EQ(jmpstk_save_file(resume), 0);
  // The one-entry file of an earlier quit, put back before each new attempt. It differs from the
  // three-entry block, so the two cannot be mistaken for each other.
  const Bytes old_file = file("RESUME.KP0");
  push("B", "a, b");
  push("C", nullptr);
  const Bytes new_block = block();
  bool written = false;
  // Each pass lets one more write through before the failing one. If a save needs n writes, passes
  // 0 to n-1 fail and pass n succeeds, which ends the loop; 50 only bounds it.
  for (int skip = 0; skip < 50 && !written; ++skip) {
    phostfile_inject_error_after(PhostfileOp::kWrite, 112, skip, 1);
    written = jmpstk_save_file(resume) == 0;
    // Cleared after a success too, since the error may not have been used up and would then hit a
    // later write.
    phostfile_inject_error(PhostfileOp::kWrite, 0, 0);
    if (written) {
      EXPECT_EQ(file("RESUME.KP0"), new_block) << "cut after " << skip << " writes";
    } else {
      // Nothing is left behind, and a retry writes the file.
      int files = 0;
      for (const auto& entry : rmtest::stdfs::directory_iterator(path(""))) files += entry.is_regular_file() ? 1 : 0;
      // Zero files means that both the older resume file and any temporary one are gone.
      EXPECT_EQ(files, 0) << "cut after " << skip << " writes";
      ASSERT_EQ(jmpstk_save_file(resume), 0);
      EXPECT_EQ(file("RESUME.KP0"), new_block);
      // The retry has just written the new block. With the old file back, the next pass cannot
      // find the right bytes there unless its own save wrote them.
      write("RESUME.KP0", old_file);
    }
  }
  // Fails if the loop ran out at 50 without a save that succeeded.
  EXPECT_TRUE(written);
  ASSERT_EQ(jmpstk_save_file(resume), 0);
  jmpstk_free();
  ASSERT_EQ(jmpstk_load_file(resume), 1);
  EXPECT_EQ(block(), new_block);
}

// A damaged resume file is not used: the stack stays and the peek finds
// nothing.
TEST_F(JmpstkTest, DamagedResumeFileIsRefused) {
  push("A", nullptr);
  push("B", nullptr);
  const Bytes good = block();
  // The push takes 450 characters, but the check of a block refuses text past 400, so this block
  // is damaged only in that respect.
  std::string long_text(450, 'x');
  push("C", long_text.c_str());
  const Bytes long_variables = block();
  jmpstk_free();
  push("A", nullptr);
  // The live stack during all the cases is this single entry A, and each refused load must leave
  // it as it is.
  const Bytes one = block();
  // Rewrites only the depth and leaves the entries alone, so that the two disagree.
  const auto with_depth = [](Bytes b, uint16_t depth) {
    MemHandle h = mgroup_new();
    pmem_resize(h, b.size(), 0);
    std::memcpy(pmem_address(h), b.data(), b.size());
    mgroup_set_value(h, JMPSTK_TAG_DEPTH, &depth, 2, false);
    const auto* data = static_cast<const uint8_t*>(pmem_address(h));
    Bytes out(data, data + mgroup_byte_size(data, static_cast<uint32_t>(pmem_size(h))));
    mgroup_free(h);
    return out;
  };
  // One entry whose file lists are not stored lists.
  const auto bad_list = [] {
    // The entry has both of its tags and the depth of 1 matches it, so only the contents of the
    // two lists can be the reason for refusal.
    MemHandle entry = mgroup_new();
    const uint8_t junk[3] = {0xFF, 0xFF, 0xFF};
    mgroup_set_value(entry, JMPSTK_ENTRY_PIECE, junk, 3, false);
    mgroup_set_value(entry, JMPSTK_ENTRY_RECORDS, junk, 3, false);
    MemHandle h = mgroup_new();
    const uint16_t depth = 1;
    mgroup_set_value(h, JMPSTK_TAG_DEPTH, &depth, 2, false);
    const auto* e = static_cast<const uint8_t*>(pmem_address(entry));
    mgroup_set_value(h, 101, e, mgroup_byte_size(e, static_cast<uint32_t>(pmem_size(entry))), false);
    const auto* data = static_cast<const uint8_t*>(pmem_address(h));
    Bytes out(data, data + mgroup_byte_size(data, static_cast<uint32_t>(pmem_size(h))));
    mgroup_free(h);
    mgroup_free(entry);
    return out;
  }();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Depth 3 over A and B calls for a missing entry 103, depth 1 leaves 102 uncounted, and depth 2
  // over A alone lacks 102.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"cut short", Bytes(good.begin(), good.end() - 7)},
      {"depth above the entries", with_depth(good, 3)},
      {"depth below the entries", with_depth(good, 1)},
      {"entry tag missing", with_depth(one, 2)},
      {"variable text past 400", long_variables},
      {"damaged file list", bad_list},
  };
  rmtest::Spec resume(path("RESUME.KP0"));
  // The direct check, the load and the peek must each refuse the same bytes.
  for (const Case& c : cases) {
    write("RESUME.KP0", c.bytes);
    EXPECT_EQ(jmpstk_check_block(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0) << c.what;
    EXPECT_EQ(jmpstk_load_file(resume), 0) << c.what;
    EXPECT_EQ(block(), one) << c.what;
    SpecRoot* top = nullptr;
    EXPECT_EQ(jmpstk_peek_file(resume, &top), 0) << c.what;
  }
}

}  // namespace
