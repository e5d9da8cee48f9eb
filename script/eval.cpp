// Script values: construction, copying, conversion, truth and comparison.
// See eval.h for the layout and the storage kinds.
//
// Invariant: every function that reads a string's characters goes through
// exvar_lock_value_text and releases exactly what it locked, and a string
// that is converted to a number gives up its kind-1 block.
#include "script/eval.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/mem32.h"
#include "core/str.h"
#include "platform/pcollate.h"
#include "platform/pcp1252.h"
#include "platform/pintl.h"
#include "platform/pres.h"
#include "script/hooks.h"
#include "script/varstore.h"

// Moves script values between string, integer and real form and decides where a string's
// characters live. Short text stays inside the value, longer text goes into a memory block that
// the value then owns, and pointer, record and runtime strings refer to text kept elsewhere.
// Conversions borrow the characters through TextLock, let go of them, free the block and only then
// write the number over the value. The makers and eval_copy_value overwrite their target without
// freeing it, so a caller releases an old block with eval_free_value first.
static_assert(sizeof(const char*) <= 8, "a kind-4 pointer fits the 8 storage bytes");

namespace {

// String-table entries of the truth words.
constexpr uint16_t kTrueWords = 53;   // "TRUE,T,YES,ON"
constexpr uint16_t kFalseWords = 54;  // "FALSE,F,NO,OFF"
// Text read as a number: digits, signs and points, at most 49 characters.
constexpr int kNumberTextSize = 50;
// A string converted to a number is an integer when shorter than this.
constexpr size_t kIntegerTextLimit = 10;

// Locks a value's text for the guard's lifetime.
class TextLock {
 public:
  // Keeps the value's address for the unlock, so the value must outlive the guard and must not be
  // freed or converted while it stands.
  explicit TextLock(const ScriptValue* value) : value_(value), text_(varstore().lock_value_text(value)) {}
  ~TextLock() { varstore().unlock_value_text(value_); }
  TextLock(const TextLock&) = delete;
  TextLock& operator=(const TextLock&) = delete;
  const char* text() const { return text_; }

 private:
  const ScriptValue* value_;
  const char* text_;
};

// The length counts the final zero, so length - 1 characters are copied and the zero is set here;
// a longer text is simply cut. The text must not lie in the value itself, which is cleared before
// the copy.
void set_inline(ScriptValue* value, const char* text, int32_t length) {
  eval_clear_value(value);
  value->u.string.kind = EVAL_KIND_INLINE;
  value->u.string.length = length;
  std::memcpy(value->u.string.storage, text, static_cast<size_t>(length - 1));
  value->u.string.storage[length - 1] = 0;
}

bool has_decimal_separator(const char* text) {
  return std::strpbrk(text, pintl_decimal_chars()) != nullptr || std::strchr(text, '.') != nullptr;
}

// Truth words are tried before digits, so "YES" gives 1 and "OFF" gives 0. text_to_real does not
// look them up.
int32_t text_to_integer(const char* text) {
  if (eval_is_truth_word(text, 1)) return 1;
  if (eval_is_truth_word(text, 0)) return 0;
  char normal[kNumberTextSize];
  str_normalize_number(normal, kNumberTextSize, text);
  return str_to_long(normal, nullptr, 10);
}

double text_to_real(const char* text) {
  char normal[kNumberTextSize];
  str_normalize_number(normal, kNumberTextSize, text);
  const char* p = normal;
  bool negative = false;
  // from_chars does not accept a leading '+', so the sign is taken off by hand and put back at the
  // end: "-2.5" sets negative and leaves "2.5" to parse.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // from_chars would take a second '-' as the number's own sign.
  if (*p == '+' || *p == '-') return 0.0;
  double x = 0.0;
  const char* end = p + std::strlen(p);
  // Parsing stops at the first character that does not fit, so "1.2.3" gives 1.2. Text without a
  // number, such as an empty one, and a number out of range report an error and become 0.
  auto result = std::from_chars(p, end, x, std::chars_format::fixed);
  if (result.ec != std::errc()) return 0.0;
  return negative ? -x : x;
}

// Truncation toward zero, saturated; a non-number gives 0.
int32_t real_to_integer(double x) {
  // Casting a NaN or an out-of-range double to an integer is undefined in C++, so these tests must
  // come before the cast. 2.9 gives 2, -2.9 gives -2 and 3e9 gives INT32_MAX.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

}  // namespace

MemHandle eval_string_block(const ScriptValue* value) {
  MemHandle block;
  // The storage starts at byte 14 of the value, which is not aligned for wider types, so handles,
  // records and pointers are copied in and out bytewise instead of being read through a cast.
  std::memcpy(&block, value->u.string.storage, sizeof block);
  return block;
}

void eval_set_string_block(ScriptValue* value, MemHandle block) {
  std::memset(value->u.string.storage, 0, sizeof value->u.string.storage);
  std::memcpy(value->u.string.storage, &block, sizeof block);
}

int16_t eval_string_record(const ScriptValue* value) {
  int16_t record;
  std::memcpy(&record, value->u.string.storage, sizeof record);
  return record;
}

int16_t eval_string_world(const ScriptValue* value) {
  int16_t world;
  std::memcpy(&world, value->u.string.storage + 2, sizeof world);
  return world;
}

// Sets neither the type nor the length; the caller must have them right already. The world is
// stored for the record kind only, and for other kinds its bytes stay zero.
void eval_set_string_record(ScriptValue* value, int16_t kind, int16_t record, int16_t world) {
  value->u.string.kind = kind;
  std::memset(value->u.string.storage, 0, sizeof value->u.string.storage);
  std::memcpy(value->u.string.storage, &record, sizeof record);
  if (kind == EVAL_KIND_RECORD) std::memcpy(value->u.string.storage + 2, &world, sizeof world);
}

const char* eval_string_pointer(const ScriptValue* value) {
  const char* pointer;
  std::memcpy(&pointer, value->u.string.storage, sizeof pointer);
  return pointer;
}

void eval_make_pointer_string_sized(ScriptValue* value, const char* text, int32_t length) {
  // Type 0; kind at 8, length at 10, the pointer at 14.
  uint64_t pointer = reinterpret_cast<uintptr_t>(text);
  // The length passes through uint32_t before it is widened; a negative one would otherwise spread
  // its sign bits over the pointer's part of the word.
  uint64_t body = static_cast<uint16_t>(EVAL_KIND_POINTER) | static_cast<uint64_t>(static_cast<uint32_t>(length)) << 16 |
                  pointer << 48;
  eval_write_words(value, static_cast<uint16_t>(EVAL_TYPE_STRING), body, pointer);
}

void eval_make_pointer_string(ScriptValue* value, const char* text) {
  if (!text) text = "";
  eval_make_pointer_string_sized(value, text, static_cast<int32_t>(std::strlen(text)) + 1);
}

// The size that picks the form includes the final zero. When no block can be had, the value still
// becomes a valid string, cut to EVAL_INLINE_SIZE - 1 characters, and false tells the caller that
// text was lost.
bool eval_make_string(ScriptValue* value, const char* text) {
  if (!text) text = "";
  size_t size = std::strlen(text) + 1;
  if (size <= static_cast<size_t>(EVAL_INLINE_SIZE)) {
    set_inline(value, text, static_cast<int32_t>(size));
    return true;
  }
  MemHandle block = size <= static_cast<size_t>(INT32_MAX) ? mem32_new_copy(text, static_cast<int32_t>(size)) : 0;
  if (!block) {
    set_inline(value, text, EVAL_INLINE_SIZE);
    return false;
  }
  eval_clear_value(value);
  value->u.string.kind = EVAL_KIND_BLOCK;
  value->u.string.length = static_cast<int32_t>(size);
  eval_set_string_block(value, block);
  return true;
}

// Takes over the block in every case: it ends up owned by the value or freed, so the caller must
// not use it again. The result is the stored length with its zero: a 5-byte block holding "ab", a
// zero and two more bytes becomes an inline string and gives 3.
int32_t eval_adopt_text_block(ScriptValue* value, MemHandle block) {
  size_t size = block ? pmem_size(block) : 0;
  if (size == 0) {
    if (block) pmem_free(block);
    set_inline(value, "", 1);
    return 1;
  }
  size_t length;
  {
    // The lock covers only the search and ends with this scope, before the block may be resized or
    // freed below.
    PmemLock lock(block);
    const void* zero = std::memchr(lock.data(), 0, size);
    length = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - lock.data()) : size;
  }
  // With 100 characters and no zero, the block grows to 101 bytes and the length stays 100. If it
  // cannot grow, the last character is replaced by the zero and the length drops to 99.
  if (length == size) {
    // No terminator inside the block: add one, or give up the last byte.
    if (size < static_cast<size_t>(INT32_MAX) && pmem_resize(block, size + 1, PMEM_MOVABLE)) {
      static_cast<char*>(pmem_address(block))[size] = 0;
    } else {
      --length;
      static_cast<char*>(pmem_address(block))[length] = 0;
    }
  }
  // Text that fits inline is copied out and its block freed. Text too long for the 32-bit length
  // takes the same way, but keeps only its first EVAL_INLINE_SIZE - 1 characters.
  if (length + 1 <= static_cast<size_t>(EVAL_INLINE_SIZE) || length + 1 > static_cast<size_t>(INT32_MAX)) {
    char text[EVAL_INLINE_SIZE];
    size_t keep = length + 1 <= static_cast<size_t>(EVAL_INLINE_SIZE) ? length : EVAL_INLINE_SIZE - 1;
    std::memcpy(text, pmem_address(block), keep);
    pmem_free(block);
    set_inline(value, text, static_cast<int32_t>(keep + 1));
    return static_cast<int32_t>(keep + 1);
  }
  eval_clear_value(value);
  value->u.string.kind = EVAL_KIND_BLOCK;
  value->u.string.length = static_cast<int32_t>(length + 1);
  eval_set_string_block(value, block);
  return value->u.string.length;
}

// Null, a value that is not a string, a block handle that is no longer valid and bytes without a
// zero all read as the empty text, so text() is not null.
EvalText::EvalText(const ScriptValue* value) : value_(value), text_(nullptr), length_(0), locked_(false) {
  if (value && value->type == EVAL_TYPE_STRING) {
    const ScriptString& s = value->u.string;
    const void* bytes = nullptr;
    size_t size = 0;
    switch (s.kind) {
      case EVAL_KIND_INLINE:
        bytes = s.storage;
        size = sizeof s.storage;
        break;
      case EVAL_KIND_BLOCK: {
        MemHandle block = eval_string_block(value);
        if (block && pmem_is_valid(block)) {
          // The block is read without a lock and locked_ stays false, so the text holds only while
          // the block is not freed, resized or moved.
          bytes = pmem_address(block);
          size = pmem_size(block);
        }
        break;
      }
      case EVAL_KIND_POINTER: {
        const char* text = eval_string_pointer(value);
        text_ = text ? text : "";
        // The length was the text's when the value was made, and the text
        // stays as it is while the value lives; a length that does not
        // end at a zero is not trusted.
        const size_t length = s.length > 0 ? static_cast<size_t>(s.length) : 0;
        length_ = text && length && text[length - 1] == 0 ? length - 1 : std::strlen(text_);
        return;
      }
      default:
        // Strings kept by the variable store are locked there; locked_ makes the destructor
        // release this lock and no other.
        text_ = varstore().lock_value_text(value);
        length_ = std::strlen(text_);
        locked_ = true;
        return;
    }
    const void* zero = bytes ? std::memchr(bytes, 0, size) : nullptr;
    if (zero) {
      text_ = static_cast<const char*>(bytes);
      length_ = static_cast<size_t>(static_cast<const char*>(zero) - text_);
      return;
    }
  }
  text_ = "";
}

EvalText::~EvalText() {
  if (locked_) varstore().unlock_value_text(value_);
}

// Works from a local copy of the source and writes the destination last. Every string kind is read
// out, so the copy is inline or has a block of its own and does not depend on the source. The
// result is 8 when memory ran out and the copy holds cut text.
int32_t eval_copy_value(ScriptValue* destination, const ScriptValue* source) {
  ScriptValue from = *source;
  if (from.type != EVAL_TYPE_STRING) {
    *destination = from;
    return 0;
  }
  ScriptValue copy;
  bool whole = true;
  {
    EvalText text(&from);
    if (text.length() + 1 <= static_cast<size_t>(EVAL_INLINE_SIZE))
      set_inline(&copy, text.text(), static_cast<int32_t>(text.length() + 1));
    else
      whole = eval_make_string(&copy, text.text());
  }
  *destination = copy;
  return whole ? 0 : 8;
}

// Only the block kind owns memory; for the others this does nothing. Zeroing the handle makes a
// second call harmless, and the value then reads as empty text.
void eval_free_value(ScriptValue* value) {
  if (value->type != EVAL_TYPE_STRING || value->u.string.kind != EVAL_KIND_BLOCK) return;
  MemHandle block = eval_string_block(value);
  if (block) pmem_free(block);
  std::memset(value->u.string.storage, 0, sizeof value->u.string.storage);
}

// Looks at the inline form only; a pointer or record string whose text happens to be empty gives
// false.
bool eval_is_empty_inline(const ScriptValue* value) {
  return value->type == EVAL_TYPE_STRING && value->u.string.kind == EVAL_KIND_INLINE &&
         value->u.string.storage[0] == 0;
}

// Compares with whole list words: for "T" the loop passes over "TRUE", drops it with its comma and
// matches the next word. A missing string table entry or null text gives false.
bool eval_is_truth_word(const char* text, int32_t which) {
  const char* words = pres_find_string(which ? kTrueWords : kFalseWords);
  if (!words || !text) return false;
  std::string_view list(words);
  std::string_view wanted(text);
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view word = list.substr(0, comma);
    if (pcp1252_equal_nocase(word, wanted)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

int32_t eval_coerce(ScriptValue* value, int16_t target) {
  return eval_coerce_formatted(value, target, 1, 0);
}

int32_t eval_coerce_formatted(ScriptValue* value, int16_t target, int32_t use_default, NumberFormat format) {
  if (target == EVAL_TARGET_ANY || value->type == target) return 0;
  int16_t type = value->type;
  if (type == EVAL_TYPE_STRING) {
    // A string asked to become any other type is left as it is, and the result is still 0.
    if (target != EVAL_TYPE_INTEGER && target != EVAL_TYPE_REAL && target != EVAL_TARGET_NUMBER) return 0;
    int32_t integer = 0;
    double real = 0.0;
    bool as_integer;
    {
      TextLock lock(value);
      const char* text = lock.text();
      // For the number target the text decides: "12345" becomes an integer, "3.5" a real, and the
      // ten characters of "1234567890" a real too, since nine digits surely fit 32 bits. "TRUE" is
      // short and has no separator, so it becomes the integer 1.
      as_integer = target == EVAL_TYPE_INTEGER ||
                   (target == EVAL_TARGET_NUMBER && std::strlen(text) < kIntegerTextLimit &&
                    !has_decimal_separator(text));
      if (as_integer)
        integer = text_to_integer(text);
      else
        real = text_to_real(text);
    }
    // Must come after the lock's scope, since the characters are in this block, and before the
    // number is written, which would overwrite the handle.
    eval_free_value(value);
    if (as_integer)
      eval_make_integer(integer, value);
    else
      eval_make_real(real, value);
    return 0;
  }
  if (type == EVAL_TYPE_INTEGER || type == EVAL_TYPE_REAL) {
    // Integer and real both count as numbers, so neither is changed.
    if (target == EVAL_TARGET_NUMBER) return 0;
    if (target == EVAL_TYPE_STRING) {
      char text[FMTNUM_TEXT_SIZE];
      if (type == EVAL_TYPE_INTEGER)
        fmtnum_format_integer(value->u.integer, use_default ? FMTNUM_DEFAULT_INTEGER : format, text);
      else
        fmtnum_format_real(value->u.real, use_default ? FMTNUM_DEFAULT_REAL : format, text);
      return eval_make_string(value, text) ? 0 : EVAL_ERROR_MEMORY;
    }
    if (target == EVAL_TYPE_INTEGER) {
      eval_make_integer(real_to_integer(value->u.real), value);
      return 0;
    }
    if (target == EVAL_TYPE_REAL) {
      eval_make_real(static_cast<double>(value->u.integer), value);
      return 0;
    }
    return 0;
  }
  // A variable reference (or a type no value has) has no conversion: it
  // becomes the empty value of the target type.
  switch (target) {
    case EVAL_TYPE_STRING: set_inline(value, "", 1); break;
    case EVAL_TYPE_REAL: eval_make_real(0.0, value); break;
    case EVAL_TYPE_INTEGER:
    case EVAL_TARGET_NUMBER: eval_make_integer(0, value); break;
    default: break;
  }
  return 0;
}

int32_t eval_truth(ScriptValue* value) {
  int32_t truth = 0;
  switch (value->type) {
    case EVAL_TYPE_STRING:
      eval_coerce(value, EVAL_TYPE_INTEGER);
      truth = value->u.integer != 0;
      break;
    case EVAL_TYPE_INTEGER: truth = value->u.integer != 0; break;
    // The bits are tested without the sign, so -0.0 is false like 0.0, while any other real, 0.5
    // or a NaN included, is true.
    case EVAL_TYPE_REAL: {
      uint64_t bits;
      std::memcpy(&bits, &value->u.real, sizeof bits);
      truth = (bits & 0x7FFFFFFFFFFFFFFFull) != 0;
      break;
    }
    default: break;
  }
  // The value itself becomes the integer 0 or 1. Callers that must keep the original use
  // eval_truth_of, which works on a copy.
  eval_make_integer(truth, value);
  return truth;
}

// Converts a copy, because eval_coerce would replace the caller's value and free its block. Null
// gives 0.
double eval_real_of(const ScriptValue* value) {
  if (!value) return 0.0;
  ScriptValue copy{};
  eval_copy_value(&copy, value);
  double real = 0.0;
  if (eval_coerce(&copy, EVAL_TYPE_REAL) == 0 && copy.type == EVAL_TYPE_REAL) real = copy.u.real;
  eval_free_value(&copy);
  return real;
}

int32_t eval_truth_of(const ScriptValue* value) {
  if (!value) return 0;
  ScriptValue copy{};
  eval_copy_value(&copy, value);
  const int32_t truth = eval_truth(&copy) ? 1 : 0;
  eval_free_value(&copy);
  return truth;
}

int32_t eval_compare_strings(const ScriptValue* a, const ScriptValue* b) {
  int16_t kind = a->u.string.kind;
  // Two references to the same record name the same text, so they are equal without locking it.
  // Record strings must agree in world as well; record 5 of two different worlds goes on to the
  // text comparison.
  if (kind == b->u.string.kind && (kind == EVAL_KIND_RECORD || kind == EVAL_KIND_RUNTIME) &&
      eval_string_record(a) == eval_string_record(b) &&
      (kind == EVAL_KIND_RUNTIME || eval_string_world(a) == eval_string_world(b)))
    return 0;
  TextLock x(a);
  TextLock y(b);
  return pcollate_compare(x.text(), y.text());
}

bool eval_values_equal(const ScriptValue* a, const ScriptValue* b) {
  // Nothing is converted here, so the integer 1 and the real 1.0 are not equal.
  if (a->type != b->type) return false;
  switch (a->type) {
    case EVAL_TYPE_STRING: return eval_compare_strings(a, b) == 0;
    case EVAL_TYPE_REAL: return a->u.real == b->u.real;
    default: return a->u.integer == b->u.integer;
  }
}

// Accepts only forms that mean something after being stored. Block and pointer strings hold a
// handle or an address, so they are cleared and refused, and the block bits are not freed because
// they own nothing here.
bool eval_check_stored_value(ScriptValue* value, int16_t world, bool allow_runtime) {
  std::memset(value->reserved, 0, sizeof value->reserved);
  switch (value->type) {
    case EVAL_TYPE_INTEGER:
    case EVAL_TYPE_REAL: return true;
    case EVAL_TYPE_STRING: break;
    default: eval_clear_value(value); return false;
  }
  ScriptString& s = value->u.string;
  if (s.kind == EVAL_KIND_INLINE) {
    // The first zero must be exactly the last counted byte: length 4 fits "abc", but not "a", a
    // zero, "c" and a zero. The bytes after it are then zeroed.
    if (s.length >= 1 && s.length <= EVAL_INLINE_SIZE && std::memchr(s.storage, 0, static_cast<size_t>(s.length)) ==
                                                           s.storage + s.length - 1) {
      std::memset(s.storage + s.length, 0, static_cast<size_t>(EVAL_INLINE_SIZE - s.length));
      return true;
    }
  } else if (s.kind == EVAL_KIND_RECORD) {
    int16_t record = eval_string_record(value);
    if (s.length >= 1 && record != 0) {
      // The world comes from the caller and replaces the one stored in the value.
      eval_set_string_record(value, EVAL_KIND_RECORD, record, world);
      return true;
    }
  } else if (s.kind == EVAL_KIND_RUNTIME && allow_runtime) {
    int16_t record = eval_string_record(value);
    if (s.length >= 1 && record != 0) {
      eval_set_string_record(value, EVAL_KIND_RUNTIME, record, 0);
      return true;
    }
  }
  eval_clear_value(value);
  return false;
}
