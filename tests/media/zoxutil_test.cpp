/*
 * Exercises the host's utilities interface purely through its table of function pointers, as a
 * client of the host would. A fixture fetches one interface per test after the symbol table
 * exists. The tests then turn numbers, texts, symbols, points and rects into tagged values and
 * back, and check the exact code each refusal returns. Values backed by host memory must be
 * released, so two tests end by asking for a live block count of zero. The last tests cover draw
 * contexts, the slots that do no work, trace output and a dialog that cannot be found.
 */
#include "media/zoxutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/extrace.h"
#include "graphics/color.h"
#include "media/zoxhost.h"
#include "platform/pmem.h"
#include "tests/media/zoxhost_fixture.h"

namespace {

// Holds one reference to the interface for the length of a test. The symbol table is created after
// the base fixture and before the interface is fetched.
class UtilTest : public zoxhosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(zoxutil_symbols_create(), 0);
    u_ = host<ZoxUtilities>(kZoxIidUtilities);
    ASSERT_NE(u_, nullptr);
  }
  // Undoes SetUp in reverse: the interface is released while the symbol table and the base fixture
  // still exist.
  void TearDown() override {
    u_->ops->Release(u_);
    zoxutil_symbols_delete();
    HostTest::TearDown();
  }
  ZoxUtilities* u_ = nullptr;
};

// The fraction is dropped, so -2.7 gives -2 and -0.5 gives 0. A real outside the 32-bit range
// saturates: 1e12 gives INT32_MAX and -1e12 gives INT32_MIN, and the call still returns 0.
TEST_F(UtilTest, RealsTruncateTowardZero) {
  struct Case {
    double real;
    int32_t integer;
  };
  for (const Case& c : {Case{-2.7, -2}, Case{2.7, 2}, Case{-0.5, 0}, Case{1e12, INT32_MAX}, Case{-1e12, INT32_MIN}}) {
    ZoxValue v{};
    ASSERT_EQ(u_->ops->RealToValue(u_, c.real, &v), 0);
    EXPECT_EQ(v.kind, static_cast<uint32_t>(ZOX_VALUE_REAL));
    // Starts at a value no case expects, so the 0 wanted for -0.5 must have been written by the
    // call.
    int32_t n = 99;
    EXPECT_EQ(u_->ops->ValueToInteger(u_, &v, &n), 0);
    EXPECT_EQ(n, c.integer) << c.real;
    EXPECT_EQ(u_->ops->ValueRelease(u_, &v), 0);
  }
  EXPECT_EQ(zoxutil_live_value_blocks(), 0u);
}

// Lookup ignores case, but the table keeps the spelling it saw first: DISSOLVE gets the symbol of
// Dissolve, and that symbol reads back as Dissolve.
TEST_F(UtilTest, SymbolsIgnoreLetterCase) {
  uint32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(u_->ops->SymbolFromText(u_, "Dissolve", &a), 0);
  EXPECT_EQ(u_->ops->SymbolFromText(u_, "DISSOLVE", &b), 0);
  EXPECT_EQ(u_->ops->SymbolFromText(u_, "Wipe", &c), 0);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  char name[32];
  EXPECT_EQ(u_->ops->TextFromSymbol(u_, a, name, sizeof name), 0);
  EXPECT_STREQ(name, "Dissolve");
  // None of the symbols handed out above is 999, so the lookup fails with an argument error.
  EXPECT_EQ(u_->ops->TextFromSymbol(u_, 999, name, sizeof name), ZOX_E_ARG);
}

TEST_F(UtilTest, AReleasedTextIsNoValue) {
  ZoxValue v{};
  ASSERT_EQ(u_->ops->TextToValue(u_, "hello", &v), 0);
  uint32_t length = 0;
  EXPECT_EQ(u_->ops->ValueTextLength(u_, &v, &length), 0);
  EXPECT_EQ(length, 5u);
  // Too small on purpose: four bytes take "hel" and the terminator. Cutting the text short is not
  // an error, so a caller who needs all of it must ask for the length first.
  char buffer[4];
  EXPECT_EQ(u_->ops->ValueToText(u_, &v, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "hel");
  char* locked = nullptr;
  EXPECT_EQ(u_->ops->ValueLockText(u_, &v, &locked), 0);
  EXPECT_STREQ(locked, "hello");
  EXPECT_EQ(u_->ops->ValueUnlockText(u_, &v), 0);
  // Release also resets the caller's value to kind none and data 0. Later calls therefore see an
  // empty value and refuse it, each with its own code: an argument error for the copy, a not-text
  // error for the lock.
  EXPECT_EQ(u_->ops->ValueRelease(u_, &v), 0);
  EXPECT_EQ(v.kind, static_cast<uint32_t>(ZOX_VALUE_NONE));
  EXPECT_EQ(v.data, 0u);
  EXPECT_EQ(u_->ops->ValueToText(u_, &v, buffer, sizeof buffer), ZOX_E_ARG);
  EXPECT_EQ(u_->ops->ValueLockText(u_, &v, &locked), ZOX_E_NOT_TEXT);
}

TEST_F(UtilTest, ValuesOfEachKind) {
  ZoxValue n{}, s{}, p{}, r{};
  ASSERT_EQ(u_->ops->IntegerToValue(u_, -5, &n), 0);
  ASSERT_EQ(u_->ops->SymbolToValue(u_, 12, &s), 0);
  const int32_t point[2] = {3, 4};
  const int32_t rect[4] = {1, 2, 3, 4};
  ASSERT_EQ(u_->ops->PointToValue(u_, point, &p), 0);
  ASSERT_EQ(u_->ops->RectToValue(u_, rect, &r), 0);
  int32_t i = 0;
  double real = 0;
  uint32_t symbol = 0;
  int32_t words[4] = {9, 9, 9, 9};
  EXPECT_EQ(u_->ops->ValueToInteger(u_, &n, &i), 0);
  EXPECT_EQ(i, -5);
  // An integer also reads as a real, while a symbol below does not read as an integer.
  EXPECT_EQ(u_->ops->ValueToReal(u_, &n, &real), 0);
  EXPECT_EQ(real, -5.0);
  EXPECT_EQ(u_->ops->ValueToSymbol(u_, &s, &symbol), 0);
  EXPECT_EQ(symbol, 12u);
  EXPECT_EQ(u_->ops->ValueToPoint(u_, &p, words), 0);
  EXPECT_EQ(words[1], 4);
  EXPECT_EQ(u_->ops->ValueToRect(u_, &r, words), 0);
  EXPECT_EQ(words[3], 4);
  // The wrong kind answers zeros and its code.
  EXPECT_EQ(u_->ops->ValueToInteger(u_, &s, &i), ZOX_E_NOT_INTEGER);
  // i still held -5 from the read above, so this shows that a refused read overwrites the output.
  EXPECT_EQ(i, 0);
  EXPECT_EQ(u_->ops->ValueToSymbol(u_, &n, &symbol), ZOX_E_ARG);
  EXPECT_EQ(u_->ops->ValueToRect(u_, &p, words), ZOX_E_ARG);
  // words[0] was 1 after the rect was read; the refused read has cleared it.
  EXPECT_EQ(words[0], 0);
  // A value naming a block the host did not make, or of an unknown kind, is
  // refused and stays as it is.
  ZoxValue forged{ZOX_VALUE_REAL, reinterpret_cast<uintptr_t>(&real)};
  // The data field points at a local variable. Release must recognise that this is not one of its
  // blocks before it frees anything.
  EXPECT_EQ(u_->ops->ValueRelease(u_, &forged), ZOX_E_ARG);
  EXPECT_EQ(forged.kind, static_cast<uint32_t>(ZOX_VALUE_REAL));
  ZoxValue unknown{7, 1};
  EXPECT_EQ(u_->ops->ValueRelease(u_, &unknown), ZOX_E_ARG);
  EXPECT_EQ(unknown.kind, 7u);
  for (ZoxValue* v : {&n, &s, &p, &r}) EXPECT_EQ(u_->ops->ValueRelease(u_, v), 0);
  EXPECT_EQ(zoxutil_live_value_blocks(), 0u);
}

TEST_F(UtilTest, NewDrawContextTakesKindsOneToThreeOnly) {
  // Compared again after the refused call, to show that no half-made object stays behind.
  uint32_t before = zoxhost_live_objects();
  ZoxDrawDesc desc{};
  desc.kind = 4;
  ZoxDrawContext* context = nullptr;
  EXPECT_EQ(u_->ops->NewDrawContext(u_, &desc, &context), ZOX_E_ARG);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(zoxhost_live_objects(), before);
  desc.kind = 3;
  ASSERT_EQ(u_->ops->NewDrawContext(u_, &desc, &context), 0);
  ZoxDrawDesc out{};
  EXPECT_EQ(context->ops->GetContext(context, &out), 0);
  EXPECT_EQ(out.kind, 3);
  context->ops->Release(context);
}

TEST_F(UtilTest, UnservedSlotsAndTraceLines) {
  // Two sorts of unserved slot: the Spare ones answer not implemented, the Nothing ones accept the
  // call and report success.
  const ZoxUtilSpareFn spare[] = {u_->ops->Spare11, u_->ops->Spare30, u_->ops->Spare33, u_->ops->Spare35,
                                  u_->ops->Spare40};
  for (ZoxUtilSpareFn f : spare) EXPECT_EQ(f(u_), ZOX_E_NOT_IMPLEMENTED);
  for (ZoxUtilSpareFn f : {u_->ops->Nothing34, u_->ops->Nothing46, u_->ops->Nothing47}) EXPECT_EQ(f(u_), 0);
  std::vector<std::string> lines;
  // The lambda captures nothing so that it can be passed as a plain function pointer; the vector
  // reaches it through the data argument.
  extrace_set_observer([](const char* line, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(line); },
                       &lines);
  EXPECT_EQ(u_->ops->Trace(u_, "start"), 0);
  EXPECT_EQ(u_->ops->Trace2(u_, "%d of %d", 3, 7), 0);
  // Must come before the vector goes out of scope, since the observer holds its address.
  extrace_set_observer(nullptr, nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"-- start", "-- 3 of 7"}));
  uint8_t rgb[3] = {};
  uint8_t index = 0;
  // The palette is shared state that this test does not set up, so the not-ready answer is
  // expected only when there is none.
  if (!color_get_palette()) {
    EXPECT_EQ(u_->ops->NearestPaletteIndex(u_, rgb, &index), ZOX_E_NOT_READY);
  }
  // A template the instance does not export answers -1.
  EXPECT_EQ(u_->ops->RunDialog(u_, &index, "Options", nullptr), -1);
}

}  // namespace
