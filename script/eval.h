// Values of the expression language: the 22-byte ScriptValue (a string, an
// integer or a real), the storage kinds of strings, conversions between the
// types, truth values, equality and the comparison of texts.
//
// Invariants:
// - the layout is the stored one (course files keep initial values in it),
//   pinned below; little-endian fields, reserved bytes written as zero;
// - a string's length counts its terminating zero (1 for the empty string,
//   0 only in the cleared value); a length of at most 8 is stored inline;
// - only a kind-1 string owns memory (its block), and only its holder frees
//   it; every other kind names storage somebody else owns;
// - kind 4 holds a host pointer and exists in memory only: values read from
//   a file are checked with eval_check_stored_value, which never accepts it.
//   Its length is the text's when the value is made, and the text it names
//   stays as it is while the value lives.
// Characters of a string value are reached through exvar_lock_value_text /
// exvar_unlock_value_text (engine), which know every storage kind.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/pmem.h"
#include "script/fmtnum.h"

// Value types.
constexpr int16_t EVAL_TYPE_STRING = 0;
constexpr int16_t EVAL_TYPE_INTEGER = 1;
constexpr int16_t EVAL_TYPE_REAL = 2;
constexpr int16_t EVAL_TYPE_VARREF = 4;  // variable reference, evaluator stack only
// Conversion targets beyond the value types.
constexpr int16_t EVAL_TARGET_NUMBER = 3;  // integer or real, whichever the text reads as
constexpr int16_t EVAL_TARGET_ANY = 6;

// Storage kinds of strings.
constexpr int16_t EVAL_KIND_INLINE = 0;   // characters at offset 14, at most 8 bytes with the zero
constexpr int16_t EVAL_KIND_BLOCK = 1;    // MemHandle at offset 14, owned by the value
constexpr int16_t EVAL_KIND_RECORD = 2;   // i16 record number, i16 world: a record of an open file
constexpr int16_t EVAL_KIND_RUNTIME = 3;  // i16 record number of the engine's run-time records store
constexpr int16_t EVAL_KIND_POINTER = 4;  // host pointer to characters held elsewhere (memory only)

constexpr int32_t EVAL_INLINE_SIZE = 8;
constexpr size_t EVAL_VALUE_SIZE = 22;

// Error the evaluator reports when a string cannot be made (out of memory).
constexpr int32_t EVAL_ERROR_MEMORY = 11;

#pragma pack(push, 1)
struct ScriptString {
  int16_t kind;        // 8
  int32_t length;      // 10, bytes with the terminating zero
  uint8_t storage[8];  // 14
};

struct ScriptValue {
  int16_t type;         // 0
  uint8_t reserved[6];  // 2, zero
  union {
    int32_t integer;     // 8 (also the 4-byte variable reference)
    double real;         // 8
    ScriptString string;
    uint8_t bytes[14];
  } u;
};
#pragma pack(pop)
static_assert(sizeof(ScriptValue) == EVAL_VALUE_SIZE, "a ScriptValue is 22 bytes");
static_assert(offsetof(ScriptValue, u) == 8, "the value starts at byte 8");
static_assert(offsetof(ScriptValue, u) + offsetof(ScriptString, length) == 10 &&
                  offsetof(ScriptValue, u) + offsetof(ScriptString, storage) == 14,
              "string length at 10, storage at 14");

// Storage access by kind (the storage bytes are unaligned).
MemHandle eval_string_block(const ScriptValue* value);  // kind 1
void eval_set_string_block(ScriptValue* value, MemHandle block);
int16_t eval_string_record(const ScriptValue* value);   // kinds 2 and 3
int16_t eval_string_world(const ScriptValue* value);    // kind 2
void eval_set_string_record(ScriptValue* value, int16_t kind, int16_t record, int16_t world);
const char* eval_string_pointer(const ScriptValue* value);  // kind 4
// A kind-4 string naming text that someone else keeps alive; length is the
// text's length + 1.
void eval_make_pointer_string(ScriptValue* value, const char* text);
// The same for a text of known length (length: the text's length + 1).
void eval_make_pointer_string_sized(ScriptValue* value, const char* text, int32_t length);

// Writes a whole value as the little-endian words of bytes 0-7 (head),
// 8-15 (body) and 14-21 (tail, which repeats bytes 14 and 15 of the body):
// one 16-byte and one 8-byte store, the shape in which a value is copied,
// so that a copy made right after reads what the stores hold without
// waiting for them to be merged.
static_assert(std::endian::native == std::endian::little, "values are written as little-endian words");
typedef long long EvalValueWords __attribute__((vector_size(16)));
inline void eval_write_words(ScriptValue* value, uint64_t head, uint64_t body, uint64_t tail) {
  EvalValueWords low = {static_cast<long long>(head), static_cast<long long>(body)};
  std::memcpy(value, &low, sizeof low);
  std::memcpy(reinterpret_cast<unsigned char*>(value) + 14, &tail, sizeof tail);
}

// The cleared value: 22 zero bytes, which reads as the empty string. These
// three run for nearly every instruction of an evaluation: inline.
inline void eval_clear_value(ScriptValue* value) { eval_write_words(value, 0, 0, 0); }
inline void eval_make_integer(int32_t n, ScriptValue* value) {
  eval_write_words(value, static_cast<uint16_t>(EVAL_TYPE_INTEGER), static_cast<uint32_t>(n), 0);
}
inline void eval_make_real(double x, ScriptValue* value) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  eval_write_words(value, static_cast<uint16_t>(EVAL_TYPE_REAL), bits, bits >> 48);
}
// Clears the value and stores the text inline or in a new block. When the
// block cannot be had, keeps the first 7 characters inline (length 8) and
// returns false. A null text is the empty string.
bool eval_make_string(ScriptValue* value, const char* text);
// As eval_make_string, but a long text keeps the given block (kind 1) and a
// short one is copied inline and the block freed; no block gives the empty
// string. A block without a terminating zero gets one. Returns the length.
int32_t eval_adopt_text_block(ScriptValue* value, MemHandle block);
// Copies source into destination (which holds nothing that needs freeing); a
// string always gets storage of its own. 0, or 8 when memory runs out (the
// copy then holds the first 7 characters).
int32_t eval_copy_value(ScriptValue* destination, const ScriptValue* source);
// The characters of a string value, for as long as this lives: read in
// place where the storage is this process's own and nothing moves it
// meanwhile (inline, a block, a literal), else through
// exvar_lock_value_text. A value that is not a string and unusable storage
// read as the empty text, as through the lock.
class EvalText {
 public:
  explicit EvalText(const ScriptValue* value);
  ~EvalText();
  EvalText(const EvalText&) = delete;
  EvalText& operator=(const EvalText&) = delete;
  const char* text() const { return text_; }
  size_t length() const { return length_; }  // without the zero

 private:
  const ScriptValue* value_;
  const char* text_;
  size_t length_;
  bool locked_;
};

// Frees the block of a kind-1 string and zeroes its storage; other values
// are left alone.
void eval_free_value(ScriptValue* value);
bool eval_is_empty_inline(const ScriptValue* value);

// Converts in place to the target type (0 string, 1 integer, 2 real, 3
// number, 6 any) with the default number formats. Returns 0, or
// EVAL_ERROR_MEMORY when a string could not be made whole.
int32_t eval_coerce(ScriptValue* value, int16_t target);
// The same; when use_default is 0, numbers become text with format.
int32_t eval_coerce_formatted(ScriptValue* value, int16_t target, int32_t use_default, NumberFormat format);
// 0 or 1; the value becomes that integer.
int32_t eval_truth(ScriptValue* value);
// The value as a real (0 when it reads as none) and as a truth value,
// converted in a copy: the value stays as it is; null gives 0.
double eval_real_of(const ScriptValue* value);
int32_t eval_truth_of(const ScriptValue* value);
bool eval_values_equal(const ScriptValue* a, const ScriptValue* b);
// Negative, 0 or positive, by the collation of pcollate (case-sensitive).
int32_t eval_compare_strings(const ScriptValue* a, const ScriptValue* b);
// Whether the text is one of the true words (which 1: string 53,
// "TRUE,T,YES,ON") or false words (which 0: string 54), ignoring case.
bool eval_is_truth_word(const char* text, int32_t which);

// Checks a ScriptValue read from a file and fixes what it may keep: type 0,
// 1 or 2 only; a string of kind 0 with a length of 1 to 8 whose characters
// end at length - 1 (the rest of the storage is zeroed), or of kind 2 (its
// world is set to the given world). Kind 3 is accepted only with
// allow_runtime (the engine's saved values). Every other kind would carry a
// handle or a pointer and is refused. Returns false when the value is
// refused (it is then cleared).
bool eval_check_stored_value(ScriptValue* value, int16_t world, bool allow_runtime);
