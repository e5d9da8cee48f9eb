// Script values: inline and block strings, the cleared value, copies,
// conversions between the types with both decimal separators, truth
// values, comparison, and the check of values read from a file.
#include "script/eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/mem32.h"
#include "core/rmtest_util.h"
#include "engine/exvar.h"
#include "platform/pintl.h"

namespace {

// The text is copied into a std::string while it is locked, so the result stays usable after the
// unlock and after the value is freed.
std::string eval_text_of(const ScriptValue& value) {
  std::string text = exvar_lock_value_text(&value);
  exvar_unlock_value_text(&value);
  return text;
}

// A text of more than seven characters gives the value a block that the caller must free. The
// result of eval_make_string is dropped, so under a forced allocation failure the text would come
// back shortened without notice.
ScriptValue string_value(const char* text) {
  ScriptValue v;
  eval_make_string(&v, text);
  return v;
}

// Counts the live blocks before each test and again after it, so a test must free every block its
// values own. The separators and the allocation failure are global settings; they are put back
// here because a test that stops at a failed ASSERT could not do it itself.
class EvalTest : public testing::Test {
 protected:
  void SetUp() override { blocks_ = pmem_live_blocks(); }
  void TearDown() override {
    pintl_reset();
    pmem_fail_after(-1);
    EXPECT_EQ(pmem_live_blocks(), blocks_) << "a block leaked";
  }
  size_t blocks_ = 0;
};

TEST_F(EvalTest, ShortStringsAreInlineAndLongOnesUseABlock) {
  ScriptValue v = string_value("1234567");
  // The unary plus hands the macro a promoted copy of the field instead of binding a reference to
  // the field itself.
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_INLINE);
  // The length counts the terminating zero: seven characters and the zero fill the 8 storage bytes
  // exactly. One character more, as in the next value, needs 9 bytes and so a block.
  EXPECT_EQ(+v.u.string.length, 8);
  EXPECT_EQ(eval_text_of(v), "1234567");

  ScriptValue w = string_value("12345678");
  EXPECT_EQ(+w.u.string.kind, EVAL_KIND_BLOCK);
  EXPECT_EQ(+w.u.string.length, 9);
  EXPECT_EQ(eval_text_of(w), "12345678");
  eval_free_value(&w);
  // Freeing also clears the handle, so the value no longer names a block that is gone.
  EXPECT_EQ(eval_string_block(&w), 0u);

  ScriptValue empty = string_value("");
  EXPECT_EQ(+empty.u.string.length, 1);
  EXPECT_TRUE(eval_is_empty_inline(&empty));
}

TEST_F(EvalTest, AStringWithoutMemoryKeepsSevenCharacters) {
  ScriptValue v;
  // The text needs 12 bytes and so a block. When that allocation fails, the first seven characters
  // are kept inline with a zero, giving length 8; the space after "long" is the seventh.
  pmem_fail_after(0);
  EXPECT_FALSE(eval_make_string(&v, "a long text"));
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_INLINE);
  EXPECT_EQ(+v.u.string.length, 8);
  EXPECT_EQ(eval_text_of(v), "a long ");

  ScriptValue source = string_value("another long text");
  ScriptValue copy;
  // Set only after the source has its block, so that the failure hits the copy and not the making
  // of its source. The copy then answers a nonzero code where a full copy answers 0.
  pmem_fail_after(0);
  EXPECT_EQ(eval_copy_value(&copy, &source), 8);
  EXPECT_EQ(eval_text_of(copy), "another");
  eval_free_value(&source);
}

TEST_F(EvalTest, TheClearedValueReadsAsTheEmptyString) {
  ScriptValue cleared;
  eval_clear_value(&cleared);
  const uint8_t zeros[EVAL_VALUE_SIZE] = {};
  EXPECT_EQ(std::memcmp(&cleared, zeros, EVAL_VALUE_SIZE), 0);
  EXPECT_EQ(eval_text_of(cleared), "");
  // This empty string has length 1, while the cleared value is all zero bytes and so has length 0.
  // Equality therefore has to go by the text and not by the bytes.
  ScriptValue empty = string_value("");
  EXPECT_TRUE(eval_values_equal(&cleared, &empty));
  ScriptValue n = cleared;
  eval_coerce(&n, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+n.type, EVAL_TYPE_INTEGER);
  EXPECT_EQ(+n.u.integer, 0);
}

TEST_F(EvalTest, CopiesOwnTheirStorageWhateverTheSource) {
  const char* literal = "a literal kept elsewhere";
  ScriptValue pointer;
  // The value only points at the literal and owns nothing, so it is not freed. Copying it must
  // produce a block, since the text is too long for inline storage.
  eval_make_pointer_string(&pointer, literal);
  EXPECT_EQ(+pointer.u.string.length, static_cast<int32_t>(std::strlen(literal)) + 1);
  ScriptValue copy;
  ASSERT_EQ(eval_copy_value(&copy, &pointer), 0);
  EXPECT_EQ(+copy.u.string.kind, EVAL_KIND_BLOCK);
  EXPECT_EQ(eval_text_of(copy), literal);

  ScriptValue second;
  ASSERT_EQ(eval_copy_value(&second, &copy), 0);
  // Two values sharing one block would free it twice. Each copy has its own, which is why the
  // second text is still readable after the first copy is freed.
  EXPECT_NE(eval_string_block(&second), eval_string_block(&copy));
  eval_free_value(&copy);
  EXPECT_EQ(eval_text_of(second), literal);
  eval_free_value(&second);

  ScriptValue real, real_copy;
  eval_make_real(2.5, &real);
  eval_copy_value(&real_copy, &real);
  EXPECT_TRUE(eval_values_equal(&real, &real_copy));
}

// A literal's text is read by its length where that ends at a zero, else
// to its first zero.
TEST_F(EvalTest, ALiteralIsReadByItsLengthWhereThatEndsTheText) {
  // Nine bytes with zeros at index 3 and 8. Length 4 ends at the first zero and reads 3
  // characters; length 9 ends at the last and reads 8, the inner zero included. Length 6 ends at
  // 'e', and 0 and -5 have no last byte, so these three fall back to the first zero.
  const char text[] = "abc\0defg";
  struct Case {
    int32_t length;
    size_t read;
  };
  for (const Case& c : {Case{4, 3}, Case{9, 8}, Case{6, 3}, Case{0, 3}, Case{-5, 3}}) {
    ScriptValue v;
    eval_make_pointer_string_sized(&v, text, c.length);
    EvalText read(&v);
    EXPECT_EQ(read.length(), c.read) << c.length;
    // Compares addresses, not characters: the literal is read where it lies, without a copy.
    EXPECT_EQ(read.text(), text);
  }
  ScriptValue none;
  // A null pointer reads as the empty string, and the length given with it is ignored.
  eval_make_pointer_string_sized(&none, nullptr, 9);
  EvalText empty(&none);
  EXPECT_STREQ(empty.text(), "");
  EXPECT_EQ(empty.length(), 0u);
}

TEST_F(EvalTest, AdoptingABlockKeepsItOnlyForLongTexts) {
  ScriptValue v;
  // The answer is the length with its zero, here 5 + 1. The text fits inline, so the adopted block
  // has to be freed by the call; the leak check would count it otherwise.
  EXPECT_EQ(eval_adopt_text_block(&v, mem32_new_copy("short", 6)), 6);
  EXPECT_EQ(+v.u.string.kind, EVAL_KIND_INLINE);
  EXPECT_EQ(eval_text_of(v), "short");

  MemHandle block = mem32_new_copy("a longer text", 14);
  EXPECT_EQ(eval_adopt_text_block(&v, block), 14);
  // The very same handle is kept, so ownership passes to the value and the caller must not free
  // the block separately.
  EXPECT_EQ(eval_string_block(&v), block);
  eval_free_value(&v);

  EXPECT_EQ(eval_adopt_text_block(&v, 0), 1);
  EXPECT_EQ(eval_text_of(v), "");

  // A block without its terminating zero is given one.
  MemHandle unterminated = mem32_new_copy("0123456789", 10);
  // Ten bytes without a zero become eleven with the one added.
  EXPECT_EQ(eval_adopt_text_block(&v, unterminated), 11);
  EXPECT_EQ(eval_text_of(v), "0123456789");
  eval_free_value(&v);
}

// The type found can differ from the target, because a number target lets the text decide between
// integer and real. The number is a double for both, which holds every 32-bit integer exactly.
struct Conversion {
  const char* text;
  int16_t target;
  int16_t type;
  double number;
};

TEST_F(EvalTest, TextsBecomeNumbersByTheirRules) {
  // The integer reading skips letters, so "a1b2" gives 12, but stops at a decimal point, so "7.9"
  // gives 7 and not 79. Values past 32 bits are held at the limit, whereas a number target turns
  // them into a real: "12345678901" keeps its full value.
  const Conversion cases[] = {
      {"TRUE", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 1},
      {"yes", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 1},
      {"On", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 1},
      {"FALSE", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 0},
      {"off", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 0},
      {"abc", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 0},
      {"a1b2", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 12},
      {"-42 apples", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, -42},
      {"7.9", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 7},
      {"99999999999", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, INT32_MAX},
      {"", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 0},
      {"2.75", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 2.75},
      {"-.5", EVAL_TYPE_REAL, EVAL_TYPE_REAL, -0.5},
      {"+3", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 3},
      {"x", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 0},
      // One sign at most, as the integer reading: a second one ends the number.
      {"--3.5", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 0},
      {"+-2.5", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 0},
      {"-+2.5", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 0},
      {"++1.5", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 0},
      {"--3", EVAL_TYPE_INTEGER, EVAL_TYPE_INTEGER, 0},
      {"--3.5", EVAL_TARGET_NUMBER, EVAL_TYPE_REAL, 0},
      {"2.5-", EVAL_TYPE_REAL, EVAL_TYPE_REAL, 2.5},
      {"123", EVAL_TARGET_NUMBER, EVAL_TYPE_INTEGER, 123},
      {"yes", EVAL_TARGET_NUMBER, EVAL_TYPE_INTEGER, 1},
      {"12345678901", EVAL_TARGET_NUMBER, EVAL_TYPE_REAL, 12345678901.0},
      {"1.5", EVAL_TARGET_NUMBER, EVAL_TYPE_REAL, 1.5},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to type " + std::to_string(c.target));
    ScriptValue v = string_value(c.text);
    EXPECT_EQ(eval_coerce(&v, c.target), 0);
    // An ASSERT, because the type decides which member of the union may be read next.
    ASSERT_EQ(+v.type, +c.type);
    if (c.type == EVAL_TYPE_INTEGER) {
      EXPECT_EQ(+v.u.integer, static_cast<int32_t>(c.number));
    } else {
      EXPECT_DOUBLE_EQ(+v.u.real, c.number);
    }
  }
}

TEST_F(EvalTest, TheLocaleCommaIsADecimalSeparator) {
  pintl_set_separators(",", ".", ";");
  ScriptValue v = string_value("1,5");
  eval_coerce(&v, EVAL_TARGET_NUMBER);
  ASSERT_EQ(+v.type, EVAL_TYPE_REAL);
  EXPECT_DOUBLE_EQ(+v.u.real, 1.5);
  // "." stays a decimal point too.
  ScriptValue w = string_value("2.25");
  eval_coerce(&w, EVAL_TYPE_REAL);
  EXPECT_DOUBLE_EQ(+w.u.real, 2.25);
  // And numbers are written with the comma.
  eval_make_real(0.25, &v);
  eval_coerce(&v, EVAL_TYPE_STRING);
  EXPECT_EQ(eval_text_of(v), ",25");
}

TEST_F(EvalTest, NumbersConvertBetweenThemselvesAndToText) {
  ScriptValue v;
  // Reals are cut toward zero, so -2.9 gives -2 and not -3. Those out of range stop at the nearer
  // integer limit, and a NaN becomes 0.
  const double reals[] = {2.9, -2.9, 1e20, -1e20, std::nan("")};
  const int32_t truncated[] = {2, -2, INT32_MAX, INT32_MIN, 0};
  for (int i = 0; i < 5; ++i) {
    eval_make_real(reals[i], &v);
    eval_coerce(&v, EVAL_TYPE_INTEGER);
    EXPECT_EQ(+v.u.integer, truncated[i]) << reals[i];
  }
  eval_make_integer(-7, &v);
  eval_coerce(&v, EVAL_TYPE_REAL);
  EXPECT_EQ(+v.u.real, -7.0);

  // A whole real is written without a point, and a fraction without a zero before it. The text of
  // one third is too long for inline storage, hence the free at the end of each round.
  const struct {
    bool real;
    double number;
    const char* text;
  } texts[] = {{true, 0.25, ".25"}, {true, 5.0, "5"}, {false, -3, "-3"}, {true, 1.0 / 3.0, ".33333333333"}};
  for (const auto& t : texts) {
    if (t.real)
      eval_make_real(t.number, &v);
    else
      eval_make_integer(static_cast<int32_t>(t.number), &v);
    ASSERT_EQ(eval_coerce(&v, EVAL_TYPE_STRING), 0);
    EXPECT_EQ(eval_text_of(v), t.text);
    eval_free_value(&v);
  }
  // An explicit format replaces the defaults.
  eval_make_integer(1234567, &v);
  eval_coerce_formatted(&v, EVAL_TYPE_STRING, 0, 0x8882);
  EXPECT_EQ(eval_text_of(v), "1,234,567.00");
  eval_free_value(&v);
  // A number target leaves numbers alone; "any" leaves everything.
  eval_make_real(1.5, &v);
  eval_coerce(&v, EVAL_TARGET_NUMBER);
  EXPECT_EQ(+v.type, EVAL_TYPE_REAL);
  ScriptValue s = string_value("keep");
  eval_coerce(&s, EVAL_TARGET_ANY);
  EXPECT_EQ(eval_text_of(s), "keep");
}

// The integer overwrites the storage that held the block's handle, so the conversion must free the
// block first; nobody could do so afterwards.
TEST_F(EvalTest, ConvertingALongStringFreesItsBlock) {
  ScriptValue v = string_value("12345678901234");
  eval_coerce(&v, EVAL_TYPE_INTEGER);  // counted by the leak check
  EXPECT_EQ(+v.u.integer, INT32_MAX);
}

TEST_F(EvalTest, TruthValues) {
  struct {
    ScriptValue value;
    int32_t truth;
  } cases[] = {{string_value("yes"), 1}, {string_value("ON"), 1},  {string_value("no"), 0},
               {string_value("12abc"), 1}, {string_value("abc"), 0}, {string_value("0"), 0}};
  // The reference is not const because eval_truth converts the value in place and leaves the
  // integer 0 or 1 it answered. "12abc" reads as 12 and so ends as 1.
  for (auto& c : cases) {
    EXPECT_EQ(eval_truth(&c.value), c.truth);
    EXPECT_EQ(c.value.type, EVAL_TYPE_INTEGER);
    EXPECT_EQ(c.value.u.integer, c.truth);
  }
  // A real is tested against zero directly and not through its integer part: 1e-300 would be cut
  // to 0 but is true. Negative zero is false, and a NaN, equal to nothing, is true.
  const double reals[] = {0.0, -0.0, 1e-300, -2.0, std::numeric_limits<double>::quiet_NaN()};
  const int32_t truths[] = {0, 0, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    ScriptValue v;
    eval_make_real(reals[i], &v);
    EXPECT_EQ(eval_truth(&v), truths[i]) << reals[i];
  }
  ScriptValue n;
  eval_make_integer(-1, &n);
  EXPECT_EQ(eval_truth(&n), 1);
  // The second argument chooses which words are asked about, 1 for the true ones and 0 for the
  // false ones. Case does not matter, but the whole text must be one word, so two joined by a
  // comma are refused.
  EXPECT_TRUE(eval_is_truth_word("t", 1));
  EXPECT_TRUE(eval_is_truth_word("Off", 0));
  EXPECT_FALSE(eval_is_truth_word("yes", 0));
  EXPECT_FALSE(eval_is_truth_word("TRUE,T", 1));
}

TEST_F(EvalTest, EqualityNeedsTheSameTypeAndContents) {
  ScriptValue a = string_value("abc"), b = string_value("abc"), c = string_value("ABC");
  ScriptValue one, one_real;
  eval_make_integer(1, &one);
  eval_make_real(1.0, &one_real);
  EXPECT_TRUE(eval_values_equal(&a, &b));
  EXPECT_FALSE(eval_values_equal(&a, &c));
  EXPECT_FALSE(eval_values_equal(&one, &one_real));
  // Lower case sorts before upper case here, the reverse of the byte order strcmp would give.
  EXPECT_LT(eval_compare_strings(&a, &c), 0);
  ScriptValue nan1, nan2;
  eval_make_real(std::nan(""), &nan1);
  eval_make_real(std::nan(""), &nan2);
  // Two NaNs are unequal even with the same bits, so reals cannot be compared byte by byte.
  EXPECT_FALSE(eval_values_equal(&nan1, &nan2));
}

class EvalRecordTest : public rmtest::StoreTest {};

TEST_F(EvalRecordTest, RecordStringsAreReadFromTheirFile) {
  ASSERT_EQ(open_store("v.kv3", 3, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  // The explicit count of 17 stores the 16 characters and their zero. The next record is stored
  // without one.
  ASSERT_EQ(rmtest::put(rmfmt_key(3, 40), std::string("kept in a record", 17)), 0);
  ASSERT_EQ(rmtest::put(rmfmt_key(3, 41), "no terminator"), 0);
  ScriptValue v, same, other, broken, closed;
  eval_clear_value(&v);
  // The length is not an argument of eval_set_string_record and has to be set separately; clearing
  // first leaves no stray bytes in the other fields.
  v.u.string.length = 17;
  eval_set_string_record(&v, EVAL_KIND_RECORD, 40, 3);
  EXPECT_EQ(eval_text_of(v), "kept in a record");
  EXPECT_EQ(record_get_cached(rmfmt_key(3, 40)), 0u) << "the unlock released the record";
  // A plain struct copy is enough: both values name the same record and own no block, so neither
  // is freed.
  same = v;
  EXPECT_EQ(eval_compare_strings(&v, &same), 0);
  other = string_value("kept in a record");
  EXPECT_TRUE(eval_values_equal(&v, &other));
  eval_free_value(&other);
  broken = v;
  // A record without a terminating zero reads as empty instead of running past its end. So does
  // the next value, whose world 9 has no open file.
  eval_set_string_record(&broken, EVAL_KIND_RECORD, 41, 3);
  EXPECT_EQ(eval_text_of(broken), "");
  closed = v;
  eval_set_string_record(&closed, EVAL_KIND_RECORD, 40, 9);
  EXPECT_EQ(eval_text_of(closed), "");
  // A copy reads the text once and owns it.
  ScriptValue copy;
  ASSERT_EQ(eval_copy_value(&copy, &v), 0);
  EXPECT_EQ(+copy.u.string.kind, EVAL_KIND_BLOCK);
  EXPECT_EQ(eval_text_of(copy), "kept in a record");
  eval_free_value(&copy);
}

// One value as a file may hold it. An initializer shorter than the array is filled with zeros, so
// the 8 bytes copied from it are all defined.
struct Stored {
  int16_t type;
  int16_t kind;
  int32_t length;
  char storage[9];  // the 8 storage bytes
  bool runtime;
  bool accepted;
};

TEST(EvalStoredTest, ValuesFromAFileNeverCarryHandlesOrPointers) {
  // An inline length must lie between 1 and 8 with a zero at its last byte, and a record string
  // needs a nonzero record id. Block and pointer strings are refused because a handle or address
  // means nothing once read back, and runtime strings pass only where the flag allows them.
  const Stored cases[] = {
      {EVAL_TYPE_INTEGER, 0, 0, "", false, true},
      {EVAL_TYPE_REAL, 0, 0, "", false, true},
      {3, 0, 0, "", false, false},
      {EVAL_TYPE_VARREF, 0, 0, "", false, false},
      {EVAL_TYPE_STRING, EVAL_KIND_INLINE, 3, "ab\0\0\0\0\0", false, true},
      {EVAL_TYPE_STRING, EVAL_KIND_INLINE, 8, "1234567", false, true},
      {EVAL_TYPE_STRING, EVAL_KIND_INLINE, 0, "", false, false},
      {EVAL_TYPE_STRING, EVAL_KIND_INLINE, 9, "1234567", false, false},
      {EVAL_TYPE_STRING, EVAL_KIND_INLINE, 2, "ab\0\0\0\0\0", false, false},  // no zero at length - 1
      {EVAL_TYPE_STRING, EVAL_KIND_BLOCK, 20, "\1\0\0\0\0\0\0", false, false},
      {EVAL_TYPE_STRING, EVAL_KIND_RECORD, 20, "\x05\0\x07\0\0\0\0", false, true},
      {EVAL_TYPE_STRING, EVAL_KIND_RECORD, 20, "\0\0\x07\0\0\0\0", false, false},
      {EVAL_TYPE_STRING, EVAL_KIND_RUNTIME, 20, "\x05\0\0\0\0\0\0", false, false},
      {EVAL_TYPE_STRING, EVAL_KIND_RUNTIME, 20, "\x05\0\0\0\0\0\0", true, true},
      {EVAL_TYPE_STRING, EVAL_KIND_POINTER, 20, "\1\2\3\4\5\6\7", true, false},
      {EVAL_TYPE_STRING, 5, 20, "", true, false},
  };
  for (const Stored& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind << " length " << c.length);
    ScriptValue v;
    // The fill makes the later checks for zeros count: any zero found in an untouched field was
    // written by the check. A number's own storage keeps this fill and is accepted whatever its
    // bits.
    std::memset(&v, 0xEE, sizeof v);
    v.type = c.type;
    if (c.type == EVAL_TYPE_STRING) {
      v.u.string.kind = c.kind;
      v.u.string.length = c.length;
      std::memcpy(v.u.string.storage, c.storage, 8);
    }
    EXPECT_EQ(eval_check_stored_value(&v, 2, c.runtime), c.accepted);
    const uint8_t zeros[EVAL_VALUE_SIZE] = {};
    if (!c.accepted) {
      EXPECT_EQ(std::memcmp(&v, zeros, EVAL_VALUE_SIZE), 0) << "a refused value is cleared";
      continue;
    }
    EXPECT_EQ(std::memcmp(v.reserved, zeros, sizeof v.reserved), 0);
    if (c.type == EVAL_TYPE_STRING && c.kind == EVAL_KIND_RECORD) {
      EXPECT_EQ(eval_string_record(&v), 5);
      // The stored bytes name world 7, yet the value ends with the 2 passed to the check.
      EXPECT_EQ(eval_string_world(&v), 2) << "the world is the file's own";
    }
    if (c.type == EVAL_TYPE_STRING && c.kind == EVAL_KIND_INLINE) {
      EXPECT_EQ(eval_text_of(v), c.storage);
    }
  }
}

}  // namespace
