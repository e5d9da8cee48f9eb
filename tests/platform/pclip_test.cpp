/*
 * Exercises the clipboard's registered names, its open and close lock, its ownership, the order of
 * its formats and the rendering of data on request. The clipboard is one global state, so the
 * fixture resets it before and after each test. Writers open, empty, set and close: emptying makes
 * the opener the owner, and a successful set hands the data over to the clipboard. A format set
 * with handle 0 is only announced, and the owner's renderer makes its data when a reader asks.
 */
#include "platform/pclip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pbmp.h"

namespace {

class PclipTest : public ::testing::Test {
 protected:
  void SetUp() override { pclip_reset(); }
  void TearDown() override { pclip_reset(); }
};

// The size counts the terminator, so "one" takes 4 bytes. The caller owns the block until
// pclip_set_data() accepts it.
MemHandle block_of(const char* text) {
  MemHandle h = pmem_alloc(std::strlen(text) + 1, PMEM_MOVABLE);
  std::memcpy(pmem_lock(h), text, std::strlen(text) + 1);
  pmem_unlock(h);
  return h;
}

std::vector<uint32_t> formats() {
  std::vector<uint32_t> out;
  // Passing 0 asks for the first format, each format asks for the one after it, and 0 comes back
  // at the end.
  for (uint32_t f = pclip_enum_formats(0); f; f = pclip_enum_formats(f)) out.push_back(f);
  return out;
}

TEST_F(PclipTest, NamesAreRegisteredOnceWhateverTheirCase) {
  uint32_t icons = pclip_register_format("Korvana 3.5 Icons");
  uint32_t pim = pclip_register_format("PIM");
  EXPECT_GE(icons, PCLIP_FIRST_REGISTERED);
  EXPECT_NE(icons, pim);
  EXPECT_EQ(pclip_register_format("korvana 3.5 ICONS"), icons);
  char name[8];
  // Eight bytes hold seven characters and the terminator, so the result is the length copied, 7,
  // and not the full 17.
  EXPECT_EQ(pclip_format_name(icons, name, sizeof name), 7u);
  EXPECT_STREQ(name, "Korvana");
  EXPECT_EQ(pclip_format_name(PCLIP_TEXT, name, sizeof name), 0u);
  EXPECT_EQ(pclip_register_format(""), 0u);
  EXPECT_EQ(pclip_register_format(std::string(256, 'x').c_str()), 0u);
}

TEST_F(PclipTest, OneOpenerAtATimeAndChangesOnlyWhileOpen) {
  MemHandle text = block_of("a");
  EXPECT_FALSE(pclip_set_data(PCLIP_TEXT, text));  // closed: still the caller's
  EXPECT_FALSE(pclip_empty());
  ASSERT_TRUE(pclip_open(7));
  EXPECT_FALSE(pclip_open(8));
  // The lock doesn't nest: even the window that holds it can't open it again.
  EXPECT_FALSE(pclip_open(7));
  ASSERT_TRUE(pclip_empty());
  EXPECT_EQ(pclip_owner(), 7u);
  EXPECT_TRUE(pclip_set_data(PCLIP_TEXT, text));
  EXPECT_TRUE(pclip_close());
  EXPECT_FALSE(pclip_close());
  EXPECT_EQ(pclip_get_data(PCLIP_TEXT), 0u);  // reading needs it open too
  // Stands in for another program holding the clipboard, which makes opening fail until it lets
  // go.
  pclip_set_held_elsewhere(true);
  EXPECT_FALSE(pclip_open(0));
  pclip_set_held_elsewhere(false);
  ASSERT_TRUE(pclip_open(0));
  EXPECT_EQ(pclip_get_data(PCLIP_TEXT), text);
  EXPECT_TRUE(pclip_close());
}

TEST_F(PclipTest, FormatsKeepTheOrderTheyWereFirstSetAndEmptyingFreesTheirData) {
  // Counted before any block is made, so the equal count at the end shows that the replaced block
  // and the emptied ones were all freed.
  size_t live = pmem_live_blocks();
  GdiId bitmap = pbmp_create(2, 2, 32);
  ASSERT_TRUE(pclip_open(3));
  ASSERT_TRUE(pclip_empty());
  uint32_t mine = pclip_register_format("PIM");
  MemHandle first = block_of("one");
  ASSERT_TRUE(pclip_set_data(mine, first));
  ASSERT_TRUE(pclip_set_data(PCLIP_DIB, 0));
  ASSERT_TRUE(pclip_set_data(PCLIP_BITMAP, bitmap));
  ASSERT_TRUE(pclip_set_data(PCLIP_TEXT, block_of("t")));
  // Set again: new data, same place; the old block is freed.
  MemHandle second = block_of("two");
  ASSERT_TRUE(pclip_set_data(mine, second));
  EXPECT_FALSE(pmem_is_valid(first));
  EXPECT_EQ(formats(), (std::vector<uint32_t>{mine, PCLIP_DIB, PCLIP_BITMAP, PCLIP_TEXT}));
  EXPECT_EQ(pclip_get_data(mine), second);
  EXPECT_EQ(pclip_get_data(PCLIP_DIB), 0u);  // announced, and no renderer
  EXPECT_TRUE(pclip_has_format(PCLIP_DIB));
  ASSERT_TRUE(pclip_empty());
  EXPECT_EQ(pclip_count_formats(), 0u);
  EXPECT_FALSE(pgdi_delete_object(bitmap));  // the clipboard deleted it
  EXPECT_EQ(pmem_live_blocks(), live);
  pclip_close();
}

struct Owner {
  int renders = 0;
  int releases = 0;
  // Render returns 0 for this format, which the clipboard takes as no data.
  uint32_t fail_format = 0;
};

uint32_t render(uint32_t format, void* user) {
  Owner* owner = static_cast<Owner*>(user);
  ++owner->renders;
  return format == owner->fail_format ? 0 : block_of("rendered");
}

void release(void* user) { ++static_cast<Owner*>(user)->releases; }

TEST_F(PclipTest, AnnouncedFormatsAreRenderedOnceOnRequestByTheOwner) {
  // This is a local, and TearDown() resets the clipboard after it is gone, so the clipboard must
  // have let go of the pointer by then. The emptying by window 6 does that.
  Owner owner;
  owner.fail_format = PCLIP_METAFILEPICT;
  ASSERT_TRUE(pclip_open(5));
  ASSERT_TRUE(pclip_empty());
  // Accepted only because the emptying just made window 5 the owner. Below, window 6 has it open
  // but is refused, as 5 still owns it.
  ASSERT_TRUE(pclip_set_renderer(render, release, &owner));
  pclip_set_data(PCLIP_DIB, 0);
  pclip_set_data(PCLIP_METAFILEPICT, 0);
  pclip_close();

  ASSERT_TRUE(pclip_open(6));
  EXPECT_FALSE(pclip_set_renderer(render, release, &owner));  // not the owner
  uint32_t dib = pclip_get_data(PCLIP_DIB);
  ASSERT_NE(dib, 0u);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(dib)), "rendered");
  EXPECT_EQ(pclip_get_data(PCLIP_DIB), dib);
  EXPECT_EQ(pclip_get_data(PCLIP_METAFILEPICT), 0u);
  EXPECT_EQ(pclip_get_data(PCLIP_METAFILEPICT), 0u);  // asked again: tried again
  // One render for the DIB, whose result is kept, and two for the metafile, whose failure is not
  // remembered.
  EXPECT_EQ(owner.renders, 3);
  // Another window empties it: the old owner is told once and renders no more.
  ASSERT_TRUE(pclip_empty());
  EXPECT_EQ(owner.releases, 1);
  EXPECT_EQ(pclip_owner(), 6u);
  pclip_set_data(PCLIP_DIB, 0);
  EXPECT_EQ(pclip_get_data(PCLIP_DIB), 0u);
  EXPECT_EQ(owner.renders, 3);
  pclip_close();
}

}  // namespace
