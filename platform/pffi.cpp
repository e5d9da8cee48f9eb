// Dynamic calls through libffi; see pffi.h.
#include "platform/pffi.h"

#include <ffi.h>

#include <cstring>

namespace {

// Picks libffi's built-in descriptor for a type tag; pffi_call uses it for the arguments and the
// result alike. A value outside the enum falls through to null, which pffi_call turns into false
// before anything is called.
ffi_type* ffi_type_of(PffiType type) {
  switch (type) {
    case PffiType::kVoid: return &ffi_type_void;
    case PffiType::kUInt8: return &ffi_type_uint8;
    case PffiType::kSInt8: return &ffi_type_sint8;
    case PffiType::kUInt16: return &ffi_type_uint16;
    case PffiType::kSInt32: return &ffi_type_sint32;
    case PffiType::kUInt32: return &ffi_type_uint32;
    case PffiType::kIntPtr: return sizeof(intptr_t) == 8 ? &ffi_type_sint64 : &ffi_type_sint32;
    case PffiType::kFloat: return &ffi_type_float;
    case PffiType::kDouble: return &ffi_type_double;
    case PffiType::kPointer: return &ffi_type_pointer;
  }
  return nullptr;
}

}  // namespace

bool pffi_call(void* address, const PffiValue* args, int count, PffiValue* result) {
  // The count is bounded before the fixed arrays below are filled; null args are accepted only
  // with a count of 0.
  if (!address || !result || count < 0 || count > PFFI_MAX_ARGUMENTS || (count > 0 && !args)) return false;
  ffi_type* types[PFFI_MAX_ARGUMENTS];
  void* values[PFFI_MAX_ARGUMENTS];
  // libffi reads each argument from the address given, in its own width.
  PffiValue copies[PFFI_MAX_ARGUMENTS];
  for (int i = 0; i < count; ++i) {
    // ffi_type_of has a descriptor for kVoid, so the null test below would not stop a void
    // argument.
    if (args[i].type == PffiType::kVoid) return false;
    types[i] = ffi_type_of(args[i].type);
    if (!types[i]) return false;
    copies[i] = args[i];
    // The members of the union share one address, so that of u8 serves for whatever type the tag
    // names.
    values[i] = &copies[i].u8;
  }
  ffi_type* result_type = ffi_type_of(result->type);
  if (!result_type) return false;
  ffi_cif cif;
  // The cif keeps a pointer to types, so that array has to stay in scope until ffi_call is done.
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), result_type, types) != FFI_OK) return false;
  // Integer results narrower than a register come back widened to ffi_arg.
  union {
    ffi_arg integer;
    float f;
    double d;
    void* p;
    int64_t wide;
  } answer;
  std::memset(&answer, 0, sizeof answer);
  ffi_call(&cif, reinterpret_cast<void (*)()>(address), &answer, values);
  switch (result->type) {
    case PffiType::kVoid: break;
    case PffiType::kUInt8: result->u8 = static_cast<uint8_t>(answer.integer); break;
    // A signed byte of -1 arrives widened with all bits set; the cast keeps the low 8 bits and
    // gives -1 again.
    case PffiType::kSInt8: result->s8 = static_cast<int8_t>(answer.integer); break;
    case PffiType::kUInt16: result->u16 = static_cast<uint16_t>(answer.integer); break;
    case PffiType::kSInt32: result->s32 = static_cast<int32_t>(answer.integer); break;
    case PffiType::kUInt32: result->u32 = static_cast<uint32_t>(answer.integer); break;
    case PffiType::kIntPtr: result->iptr = static_cast<intptr_t>(answer.integer); break;
    case PffiType::kFloat: result->f = answer.f; break;
    case PffiType::kDouble: result->d = answer.d; break;
    case PffiType::kPointer: result->p = answer.p; break;
  }
  return true;
}
