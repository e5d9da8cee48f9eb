/*
 * Checks the host's built-in library twice over: its class queries are called directly, and its
 * objects are used through a registered session. Tests on HostTest get their objects from the
 * session's callback, with host() for the host object's own interfaces and make() for a new
 * instance of a class, and drop them before TearDown closes the session. StreamTest and BlitTest
 * prepare objects first, so their tests start from an unattached memory stream or from two painted
 * drawing contexts. Calls answer through result codes, output arguments and reference counts, and
 * the tests compare all three.
 */
#include "media/zoxhost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/zoxalloc.h"
#include "media/zoxserv.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "tests/media/zoxhost_fixture.h"

namespace {

using zoxhosttest::HostTest;

TEST(ZoxHostClasses, ClassInformationHasOneRecordPerClassAndInterfaceAndAnEnd) {
  // No session is needed here, because the class information is written into memory from the
  // allocator passed in. The array must go back to that same allocator before the allocator itself
  // is released.
  ZoxAllocator* allocator = zoxlib_allocator_new(kZoxlibPageSize, kZoxlibLargeBlock);
  ZoxClassInfo* info = nullptr;
  ASSERT_EQ(zoxhost_get_class_info(allocator, &info), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(zoxlib_class_info_count(info), kZoxhostClassInfoRecords);
  ZoxClassInfo zero{};
  // The end record is not part of the count, so the array holds kZoxhostClassInfoRecords + 1
  // records and this index is still inside it.
  EXPECT_EQ(std::memcmp(&info[kZoxhostClassInfoRecords], &zero, sizeof zero), 0);
  // Each class's record comes first, then its interfaces.
  EXPECT_TRUE(zoxlib_guid_equal(&info[0].class_id, &kZoxClsidHostApp));
  EXPECT_TRUE(zoxlib_guid_equal(&info[0].interface_id, &kZoxIidClassFactory));
  // Index 5 depends on how many records the classes before this one take, so adding an interface
  // to an earlier class moves it.
  EXPECT_TRUE(zoxlib_guid_equal(&info[5].class_id, &kZoxClsidDrawContext));
  EXPECT_TRUE(zoxlib_guid_equal(&info[5].interface_id, &kZoxIidClassFactory));
  for (uint32_t i = 0; i < kZoxhostClassInfoRecords; ++i) {
    EXPECT_EQ(info[i].class_version, 1u);
    EXPECT_EQ(info[i].interface_version, 1u);
  }
  allocator->ops->Free(allocator, info);
  allocator->ops->Release(allocator);
}

TEST(ZoxHostClasses, ClassFormsAndClassObjects) {
  uint32_t size = 0;
  ZoxInitFn init = nullptr;
  ZoxDisposeFn dispose = nullptr;
  EXPECT_EQ(zoxhost_get_class_form(&kZoxClsidMemoryStream, &size, &init, &dispose), 0);
  EXPECT_EQ(size, sizeof(ZoxMemoryStreamData));
  EXPECT_NE(dispose, nullptr);
  // An interface's identifier stands in for a class here: it is well formed, but no class form
  // goes with it.
  EXPECT_EQ(zoxhost_get_class_form(&kZoxIidUtilities, &size, &init, &dispose), ZOX_E_NO_CLASS);
  // Starts as a non-null address, so the null check below proves that a refused request clears the
  // output. The class is one the library does serve, yet asking for its class object is refused.
  void* out = &size;
  EXPECT_EQ(zoxhost_get_class_object(&kZoxClsidHostApp, &kZoxIidClassFactory, &out), ZOX_E_NO_CLASS);
  EXPECT_EQ(out, nullptr);
}

TEST_F(HostTest, InterfacesAreFoundPerClass) {
  void* out = nullptr;
  // The library does serve kZoxIidStream, but for the memory stream class. The host object must
  // not answer for another class's interface.
  EXPECT_EQ(callback()->ops->QueryInterface(callback(), &kZoxIidStream, &out), ZOX_E_NO_INTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(HostTest, EachRequestMakesItsOwnObjectAndTheLibraryStaysWhileTheyLive) {
  // Counts are compared with this starting value, since objects from elsewhere may already be live
  // in the process.
  uint32_t before = zoxhost_live_objects();
  auto* a = host<ZoxHandleServices>(kZoxIidHandleServices);
  auto* b = host<ZoxHandleServices>(kZoxIidHandleServices);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(zoxhost_live_objects(), before + 2);
  EXPECT_EQ(zoxhost_can_unload_now(), ZOX_E_CANNOT_UNLOAD);
  // AddRef and Release answer the new count, so a goes from 1 to 2 and back to 1.
  EXPECT_EQ(a->ops->AddRef(a), 2u);
  EXPECT_EQ(a->ops->Release(a), 1u);
  // Any interface of the class is reached from another.
  auto* info = ask<ZoxInfoServices>(a, kZoxIidInfoServices);
  ASSERT_NE(info, nullptr);
  // Reaches 0 while a is still held, so each interface pointer keeps a count of its own and needs
  // its own release.
  EXPECT_EQ(info->ops->Release(info), 0u);
  EXPECT_EQ(a->ops->Release(a), 0u);
  EXPECT_EQ(b->ops->Release(b), 0u);
  EXPECT_EQ(zoxhost_live_objects(), before);
  // Unloading is agreed to only with no live object at all, so this can be checked only if the
  // test started from none.
  if (before == 0) {
    EXPECT_EQ(zoxhost_can_unload_now(), 0);
  }
}

// The handle table.

TEST_F(HostTest, FreedSlotsOfAFullTableAreReusedInTheOrderFreed) {
  auto* h = host<ZoxHandleServices>(kZoxIidHandleServices);
  std::vector<uint32_t> numbers;
  // Fills the first 32 slots. Numbers start at 1, which leaves 0 free to mean failure.
  for (int i = 0; i < kZoxhostHandleGrowth; ++i) numbers.push_back(h->ops->Alloc(h, 4));
  for (int i = 0; i < kZoxhostHandleGrowth; ++i) EXPECT_EQ(numbers[i], static_cast<uint32_t>(i + 1));
  // With no unused slot left, the next two numbers must come from these. 3 was freed first, so it
  // is handed out first, then 5, and only then does the table grow and give 33.
  h->ops->Free(h, 3);
  h->ops->Free(h, 5);
  EXPECT_EQ(h->ops->GetSize(h, 3), 0u);
  EXPECT_EQ(h->ops->Alloc(h, 8), 3u);
  EXPECT_EQ(h->ops->Alloc(h, 8), 5u);
  EXPECT_EQ(h->ops->GetSize(h, 5), 8u);
  EXPECT_EQ(h->ops->Alloc(h, 8), 33u);  // the table grew
  h->ops->Release(h);
}

TEST_F(HostTest, FreeingAFreeNumberChangesNothing) {
  auto* h = host<ZoxHandleServices>(kZoxIidHandleServices);
  for (int i = 0; i < kZoxhostHandleGrowth; ++i) h->ops->Alloc(h, 4);
  h->ops->Free(h, 7);
  // A second free of 7, a free of 0 and one of a number beyond the table must all be ignored. Had
  // 7 been chained twice, the second Alloc below would give 7 again to a new owner instead of 33.
  h->ops->Free(h, 7);
  h->ops->Free(h, 0);
  h->ops->Free(h, 9999);
  EXPECT_EQ(h->ops->Alloc(h, 4), 7u);
  EXPECT_EQ(h->ops->Alloc(h, 4), 33u);  // 7 was chained once only
  h->ops->Release(h);
}

TEST_F(HostTest, HandlesLockResizeAndRefuseUnknownNumbers) {
  auto* h = host<ZoxHandleServices>(kZoxIidHandleServices);
  uint32_t n = h->ops->AllocZeroed(h, 16);
  auto* p = static_cast<uint8_t*>(h->ops->Lock(h, n));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[15], 0);
  h->ops->Unlock(h, n);
  // Resize answers 1 for success and 0 for failure, the reverse of the calls that return a
  // ZoxResult.
  EXPECT_EQ(h->ops->Resize(h, n, 64), 1);
  EXPECT_EQ(h->ops->GetSize(h, n), 64u);
  // Three ways to be unknown: 0 is never handed out, n + 1 has not been allocated yet, and 70000
  // lies beyond the table's limit.
  for (uint32_t bad : {0u, n + 1, 70000u}) {
    EXPECT_EQ(h->ops->Lock(h, bad), nullptr);
    EXPECT_EQ(h->ops->Resize(h, bad, 8), 0);
    EXPECT_EQ(h->ops->GetSize(h, bad), 0u);
  }
  // Takes no handle and answers an amount; n is still allocated and is freed by the next call.
  EXPECT_GT(h->ops->FreeMemory(h), 0u);
  h->ops->Free(h, n);
  h->ops->Release(h);
}

TEST_F(HostTest, TheHandleTableStopsAt8192) {
  auto* h = host<ZoxHandleServices>(kZoxIidHandleServices);
  std::vector<uint32_t> numbers;
  for (int i = 0; i < kZoxhostHandleMax; ++i) numbers.push_back(h->ops->Alloc(h, 1));
  EXPECT_EQ(numbers.back(), static_cast<uint32_t>(kZoxhostHandleMax));
  // At the limit Alloc fails with 0 instead of growing. Freeing one number makes room again, and
  // the same number comes back, so numbers still lists every live handle for the loop below.
  EXPECT_EQ(h->ops->Alloc(h, 1), 0u);
  h->ops->Free(h, 100);
  EXPECT_EQ(h->ops->Alloc(h, 1), 100u);
  for (uint32_t n : numbers) h->ops->Free(h, n);
  h->ops->Release(h);
}

// Information.

TEST_F(HostTest, InformationTexts) {
  auto* info = host<ZoxInfoServices>(kZoxIidInfoServices);
  char text[260];
  struct Case {
    int32_t type;
    ZoxResult result;
    const char* text;  // null: any non-empty text
  };
  const Case cases[] = {{0, 0, ""},   {1, 0, "Author"},  {2, 0, ""}, {3, 0, ""},
                        {4, 0, nullptr}, {5, 0, "Korvana"}, {6, 0, nullptr}, {7, ZOX_E_BAD_INFO_TYPE, ""},
                        {-1, ZOX_E_BAD_INFO_TYPE, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A leftover "x" would show up where an empty text is expected, so a call that succeeds
    // without writing is caught.
    std::strcpy(text, "x");
    EXPECT_EQ(info->ops->GetText(info, c.type, text, sizeof text), c.result);
    if (c.result != 0) continue;
    if (c.text) {
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_GT(std::strlen(text), 0u);
    }
  }
  EXPECT_EQ(info->ops->GetText(info, 1, text, 0), ZOX_E_ARG);
  EXPECT_EQ(info->ops->GetText(info, 1, nullptr, 10), ZOX_E_ARG);
  // Three bytes hold two characters and the terminator, so "Author" becomes "Au". Cutting the text
  // short still counts as success, while a size of 0 is refused.
  EXPECT_EQ(info->ops->GetText(info, 1, text, 3), 0);
  EXPECT_STREQ(text, "Au");
  info->ops->Release(info);
}

// Memory streams.

class StreamTest : public HostTest {
 protected:
  // Both pointers are interfaces of one object: the opener attaches and detaches the memory, the
  // stream opens, reads and writes it. The base runs first because make() needs the session.
  void SetUp() override {
    HostTest::SetUp();
    stream_ = make<ZoxStream>(kZoxClsidMemoryStream, kZoxIidStream);
    ASSERT_NE(stream_, nullptr);
    opener_ = ask<ZoxStreamOpener>(stream_, kZoxIidStreamOpener);
  }
  void TearDown() override {
    opener_->ops->Release(opener_);
    stream_->ops->Release(stream_);
    HostTest::TearDown();
  }
  ZoxStream* stream_ = nullptr;
  ZoxStreamOpener* opener_ = nullptr;
};

TEST_F(StreamTest, ReadingAndWritingAtTheEndOfATenByteBlock) {
  MemHandle block = pmem_alloc(4, PMEM_MOVABLE);
  std::memcpy(pmem_address(block), "abcd", 4);
  // The block has 4 bytes in use and may grow to 10, and the 1 permits writing. A read of 10
  // therefore stops after 4 with ZOX_E_END, and a write of 8 from position 4 finds room for 10 - 4
  // = 6.
  ASSERT_EQ(opener_->ops->Attach(opener_, 10, 1, block, 4), 0);
  ASSERT_EQ(stream_->ops->Open(stream_, 1, 1), 0);
  char buffer[16] = {};
  uint32_t count = 99;
  EXPECT_EQ(stream_->ops->Read(stream_, buffer, 10, &count), ZOX_E_END);
  EXPECT_EQ(count, 4u);
  EXPECT_STREQ(buffer, "abcd");
  uint32_t position = 0;
  EXPECT_EQ(stream_->ops->GetPosition(stream_, &position), 0);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(stream_->ops->Write(stream_, "12345678", 8, &count), ZOX_E_TRUNCATED);
  EXPECT_EQ(count, 6u);
  uint32_t size = 0;
  EXPECT_EQ(stream_->ops->GetSize(stream_, &size), 0);
  EXPECT_EQ(size, 10u);
  uint32_t out_block = 0;
  EXPECT_EQ(opener_->ops->Detach(opener_, &out_block, &size), 0);
  EXPECT_EQ(out_block, block);
  // The address is asked for again because the block grew from 4 to 10 bytes and may have moved.
  // After Detach the block is the test's to free.
  EXPECT_EQ(std::memcmp(pmem_address(block), "abcd123456", 10), 0);
  pmem_free(block);
}

TEST_F(StreamTest, APositionBeyondTheBlockWritesNothing) {
  ASSERT_EQ(opener_->ops->Attach(opener_, 10, 1, 0, 0), 0);
  ASSERT_EQ(stream_->ops->Open(stream_, 1, 1), 0);
  // Moving past the limit of 10 is allowed; only the write fails, with nothing written and the
  // size left at 0.
  EXPECT_EQ(stream_->ops->SetPosition(stream_, 50), 0);
  uint32_t count = 99;
  EXPECT_EQ(stream_->ops->Write(stream_, "xy", 2, &count), ZOX_E_TRUNCATED);
  EXPECT_EQ(count, 0u);
  uint32_t size = 99;
  EXPECT_EQ(stream_->ops->GetSize(stream_, &size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(StreamTest, OpeningChecksAccessModesAndState) {
  uint32_t block = 0, size = 0;
  EXPECT_EQ(stream_->ops->Open(stream_, 0, 0), ZOX_E_NOT_READY);
  EXPECT_EQ(opener_->ops->Detach(opener_, &block, &size), ZOX_E_NOT_OPEN);
  // Refused in turn for no capacity, an unknown access value, and 9 bytes in use where only 8 fit.
  // None of them leaves the stream attached, or the valid Attach below would fail.
  EXPECT_EQ(opener_->ops->Attach(opener_, 0, 1, 0, 0), ZOX_E_STREAM_ARG);
  EXPECT_EQ(opener_->ops->Attach(opener_, 8, 7, 0, 0), ZOX_E_STREAM_ARG);
  EXPECT_EQ(opener_->ops->Attach(opener_, 8, 1, 0, 9), ZOX_E_STREAM_ARG);
  ASSERT_EQ(opener_->ops->Attach(opener_, 8, 0, 0, 8), 0);  // read-only
  EXPECT_EQ(opener_->ops->Attach(opener_, 8, 0, 0, 8), ZOX_E_ALREADY_OPEN);
  struct Case {
    int32_t mode, seek;
    ZoxResult result;
  };
  // Modes 1 and 2 exist but need write access, which this attachment lacks, hence ZOX_E_MODE. Mode
  // 3 and seek values 3 and -1 are invalid whatever the access.
  for (const Case& c : {Case{1, 0, ZOX_E_MODE}, Case{2, 0, ZOX_E_MODE}, Case{3, 0, ZOX_E_STREAM_ARG},
                        Case{0, 3, ZOX_E_STREAM_ARG}, Case{0, -1, ZOX_E_STREAM_ARG}}) {
    EXPECT_EQ(stream_->ops->Open(stream_, c.mode, c.seek), c.result) << c.mode << " " << c.seek;
  }
  EXPECT_EQ(stream_->ops->IsOpen(stream_), ZOX_E_NOT_OPEN);
  EXPECT_EQ(stream_->ops->Close(stream_), ZOX_E_NOT_OPEN);
  ASSERT_EQ(stream_->ops->Open(stream_, 0, 0), 0);
  EXPECT_EQ(stream_->ops->Open(stream_, 0, 0), ZOX_E_ALREADY_OPEN);
  EXPECT_EQ(stream_->ops->IsOpen(stream_), 0);
  // Seek value 0 in Open rules out moving the position, just as mode 0 rules out writing.
  EXPECT_EQ(stream_->ops->SetPosition(stream_, 2), ZOX_E_SEEK);
  uint32_t count = 0;
  EXPECT_EQ(stream_->ops->Write(stream_, "a", 1, &count), ZOX_E_MODE);
  char buffer[8];
  // Asking for exactly the 8 bytes there are is a success; ZOX_E_END is for a request that goes
  // beyond them.
  EXPECT_EQ(stream_->ops->Peek(stream_, buffer, 8, &count), 0);
  EXPECT_EQ(count, 8u);
  int32_t mode = -1, seek = -1;
  EXPECT_EQ(stream_->ops->GetModes(stream_, &mode, &seek), 0);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(seek, 0);
  EXPECT_EQ(stream_->ops->Close(stream_), 0);
}

// Drawing contexts.

TEST_F(HostTest, DrawContextsCheckKindsAndLocks) {
  auto* context = make<ZoxDrawContext>(kZoxClsidDrawContext, kZoxIidDrawContext);
  ASSERT_NE(context, nullptr);
  ZoxDrawDesc desc{};
  desc.kind = 4;
  EXPECT_EQ(context->ops->SetContext(context, &desc), ZOX_E_ARG);
  desc.kind = 2;
  desc.extra[0] = 7;
  EXPECT_EQ(context->ops->SetContext(context, &desc), 0);
  auto* helper = ask<ZoxDrawHelper>(context, kZoxIidDrawHelper);
  desc.kind = 3;
  // Sets kind 3 through another interface of the same object and locks it. The later change to
  // kind 1 is refused, so GetContext still answers 3, with the 7 that desc.extra kept.
  EXPECT_EQ(helper->ops->SetContext(helper, &desc, 0, 1), 0);
  desc.kind = 1;
  EXPECT_EQ(context->ops->SetContext(context, &desc), ZOX_LOCKED_CONTEXT);
  ZoxDrawDesc out{};
  EXPECT_EQ(context->ops->GetContext(context, &out), 0);
  EXPECT_EQ(out.kind, 3);
  EXPECT_EQ(out.extra[0], 7);
  helper->ops->Release(helper);
  context->ops->Release(context);
}

TEST_F(HostTest, UpdateCallbacksWithoutAnOwnerDoNothing) {
  auto* change = make<ZoxChangeCallback>(kZoxClsidUpdate, kZoxIidChangeCallback);
  ASSERT_NE(change, nullptr);
  ZoxRect rect{1, 2, 3, 4};
  EXPECT_EQ(change->ops->AddUpdateRect(change, &rect), 0);
  EXPECT_EQ(change->ops->AddEraseRect(change, &rect), 0);
  // A missing rectangle is refused even with no owner to pass it to, so arguments are checked
  // before the owner is looked at.
  EXPECT_EQ(change->ops->AddEraseRect(change, nullptr), ZOX_E_ARG);
  auto* owner = ask<ZoxOwnerCallback>(change, kZoxIidOwnerCallback);
  EXPECT_EQ(owner->ops->SetOwner(owner, 0), 0);
  owner->ops->Release(owner);
  change->ops->Release(change);
}

}  // namespace

namespace {

// Two 32-bit memory contexts: the source red at (1, 1), the target white.
class BlitTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    for (int i = 0; i < 2; ++i) {
      dc_[i] = pdc_create_memory(0);
      bitmap_[i] = pbmp_create(8, 8, 32);
      // The bitmap must be selected before the pixels are set, since drawing goes to the bitmap
      // that the context holds.
      pdc_select_bitmap(dc_[i], bitmap_[i]);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) pblt_set_pixel(dc_[i], x, y, 0xFFFFFF);
      }
      context_[i] = make<ZoxDrawContext>(kZoxClsidDrawContext, kZoxIidDrawContext);
      ZoxDrawDesc desc{};
      desc.kind = 2;
      desc.dc = dc_[i];
      ASSERT_EQ(context_[i]->ops->SetContext(context_[i], &desc), 0);
    }
    pblt_set_pixel(dc_[0], 1, 1, 0x0000FF);
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      // Undoes SetUp from the outside in: the drawing context, then the device context it uses,
      // then the bitmap selected into that.
      context_[i]->ops->Release(context_[i]);
      pdc_delete(dc_[i]);
      pgdi_delete_object(bitmap_[i]);
    }
    HostTest::TearDown();
  }
  // Copies from context 0 to context 1 with one rectangle for both sides, so pixels keep their
  // places and nothing is stretched.
  ZoxResult blit(int32_t mode, const ZoxBlitColor* colors = nullptr) {
    ZoxRect rect{0, 0, 8, 8};
    return context_[1]->ops->Blit(context_[1], &rect, context_[0], &rect, mode, colors, 0);
  }
  GdiId dc_[2] = {};
  GdiId bitmap_[2] = {};
  ZoxDrawContext* context_[2] = {};
};

TEST_F(BlitTest, ModesCopyOrAreRefused) {
  EXPECT_EQ(blit(1), ZOX_E_NOT_IMPLEMENTED);
  EXPECT_EQ(pblt_get_pixel(dc_[1], 1, 1), 0xFFFFFFu);
  // The 2 in the first entry is what gets the pair refused; ColoursAreSetForTheCopyOnly passes 1
  // in both. The target must stay white, so the check comes before any drawing.
  ZoxBlitColor bad[2] = {{{0, 0, 0}, 2}, {{0, 0, 0}, 1}};
  EXPECT_EQ(blit(0, bad), ZOX_E_ARG);
  EXPECT_EQ(pblt_get_pixel(dc_[1], 1, 1), 0xFFFFFFu);
  EXPECT_EQ(blit(0), 0);
  EXPECT_EQ(pblt_get_pixel(dc_[1], 1, 1), 0x0000FFu);
  // Mode 4 gives the complement of the colour: red 0x0000FF becomes 0xFFFF00 and white becomes
  // 0x000000.
  EXPECT_EQ(blit(4), 0);
  EXPECT_EQ(pblt_get_pixel(dc_[1], 1, 1), 0xFFFF00u);
  EXPECT_EQ(pblt_get_pixel(dc_[1], 2, 2), 0x000000u);
}

TEST_F(BlitTest, ColoursAreSetForTheCopyOnly) {
  // Differs from both colours passed to the copy, so the check afterwards shows that the target's
  // own text colour was put back.
  pdc_set_text_color(dc_[1], 0x123456);
  ZoxBlitColor colors[2] = {{{1, 2, 3}, 1}, {{4, 5, 6}, 1}};
  EXPECT_EQ(blit(0, colors), 0);
  EXPECT_EQ(pdc_get_text_color(dc_[1]), 0x123456u);
  int32_t depth = 0;
  EXPECT_EQ(context_[1]->ops->GetDepth(context_[1], &depth), 0);
  EXPECT_EQ(depth, 32);
}

}  // namespace
