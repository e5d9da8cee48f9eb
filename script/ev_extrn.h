// Variable references of the expression language as the compiler sees them:
// resolving a name (with an optional "@" icon title) into a VariableRef,
// whether a variable may be assigned, and printing a reference back; and
// the text of a compile error.
//
// VariableRef, 4 bytes, little-endian, stored in token streams and as an
// instruction operand: i16 icon index (0 for a plain variable; for
// name@title, the node index of the titled icon in the compiling icon's
// world), then i16 VarId.
//
// Invariant: a reference with an icon index is only made for a system
// variable that can be asked of another icon, or for the unnamed variable
// 8374 that "@" and a title alone read; the titled icon is marked as
// referenced by title (attribute 3), so its title is kept unique.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "script/var.h"

#pragma pack(push, 1)
struct VariableRef {
  int16_t icon;  // node index of the "@" icon, 0 when none
  VarId id;
};
#pragma pack(pop)
static_assert(sizeof(VariableRef) == 4 && offsetof(VariableRef, id) == 2, "a VariableRef is 4 bytes");

// The VarId that a reference of "@" and a title alone reads.
constexpr VarId EXTRN_AT_ICON_VARIABLE = 8374;

// Resolves the name (may be empty) with the title (null when no "@" part
// was written) for the icon being compiled. 0 with the reference, or the
// compile error: 27 name too long, 25 "@" with a user variable or a
// temporary or an unknown name, 31 reserved system variable, 32 "@" in a
// library, 22 unknown name, 24 a variable that cannot be asked of another
// icon, 28 empty or reserved title, 23 no icon has the title, 26 more than
// one has.
ErrorCode ev_extrn_lookup_variable(NodeId icon, const char* name, const char* title, VariableRef* out);

// A user variable, a run-time temporary, or a settable system variable.
bool ev_extrn_is_assignable(VarId id);

// The reference as text in the icon's file: the name ("DeletedVariable"
// when it has none, nothing for 8374), and with an icon, "@" and the icon's
// title in double quotes. Returns the length.
int32_t ev_extrn_variable_text(NodeId icon, const VariableRef& ref, char* text, int32_t size);

// Compile errors are 1 to 42; their texts are string-table entries 64 +
// code, "%s" standing for the offending source characters.
constexpr int32_t EXTRN_ERROR_TEXTS = 64;
constexpr ErrorCode EXTRN_LAST_COMPILE_ERROR = 42;
constexpr ErrorCode EXTRN_INTERNAL_ERROR = 18;  // its text shows any other code
// Longest error text and longest piece of source put into it.
constexpr int32_t EXTRN_ERROR_TEXT_LIMIT = 409;

// A new movable block with the zero-terminated text of the error: the
// error's text with "%s" replaced by the source characters from position,
// length of them (at most 409, none when length is 0, and never beyond the
// source's end), all cut to 409 characters. Code 0 gives the empty text; a
// code outside 0 to 42 the text of code 18 with the code as a decimal
// number. Null when memory runs out.
MemHandle ev_extrn_error_text(ErrorCode code, const char* source, int32_t position, int32_t length);
