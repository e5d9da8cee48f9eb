// Calls into host code whose argument and result types are known only at
// run time (routines of user-code libraries), through libffi.
//
// Invariant: a routine is called only with a call description prepared for
// exactly the types given, and a result is read only in the width of its
// type; nothing here interprets pointers, which stay the caller's.
#pragma once

#include <cstdint>

// The C types a call may pass and return.
enum class PffiType : uint8_t {
  kVoid,    // results only
  kUInt8,
  kSInt8,
  kUInt16,
  kSInt32,
  kUInt32,
  kIntPtr,  // a signed integer of the width of a pointer
  kFloat,
  kDouble,
  kPointer,
};

struct PffiValue {
  PffiType type;
  union {
    uint8_t u8;
    int8_t s8;
    uint16_t u16;
    int32_t s32;
    uint32_t u32;
    intptr_t iptr;
    float f;
    double d;
    void* p;
  };
};

// Most arguments a call may pass.
constexpr int PFFI_MAX_ARGUMENTS = 64;

// Calls the routine at address with count arguments; the result is stored
// in the type result->type names. False (nothing called) for a null
// address, too many arguments, an argument of type kVoid or a call that
// cannot be prepared.
bool pffi_call(void* address, const PffiValue* args, int count, PffiValue* result);
