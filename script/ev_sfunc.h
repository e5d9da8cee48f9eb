// The system-function table: the 196 built-in functions of the language,
// numbered by FunctionId 31000 to 31195, with each one's handler, category,
// result type, usage and argument signature; lookup by name; and the call
// of a handler with its arguments converted by the signature.
//
// Invariants: the table is compiled in; its ids, categories, result forms,
// usages and signatures never change for the program's life. The families
// that stand above the language (the engine's and the media's) register
// their handlers at start-up with ev_sfunc_register_family, each family
// holding its own rows beside its handlers; until then such an entry
// answers the empty value of its result form. Entry i is FunctionId
// 31000 + i, its name is string 112 + i and its help text string 368 + i
// (entries 45 to 49 have no name and can never be found). Name lookups
// ignore case and go through a discardable name hash that is built again
// whenever memory took it, or compare every name when it cannot be built.
//
// Signatures: one letter per argument; upper case required, lower case
// optional (after all required ones); a full stop after a letter repeats it
// for any number of further arguments. The letter names the conversion done
// before the handler runs: L integer, N number, R real, S string, A any (not
// converted), V variable name (a reference, not converted).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "script/eval.h"

using FunctionId = int16_t;
using NodeId = uint32_t;

constexpr FunctionId SFUNC_FIRST = 31000;
constexpr FunctionId SFUNC_LAST = 31195;
constexpr int32_t SFUNC_COUNT = SFUNC_LAST - SFUNC_FIRST + 1;
// Names and help texts are string-table entries from here.
constexpr uint16_t SFUNC_NAME_STRINGS = 112;
constexpr uint16_t SFUNC_HELP_STRINGS = 368;
constexpr int32_t SFUNC_NAME_SIZE = 41;  // 40 characters and the zero

// The function list's entries for statements and operators: listed by the
// Functions dialog under Language, never called.
constexpr FunctionId SFUNC_FIRST_LANGUAGE = 31245;
constexpr FunctionId SFUNC_LAST_LANGUAGE = 31255;
constexpr uint16_t SFUNC_LANGUAGE_NAME_STRINGS = 357;
constexpr uint16_t SFUNC_LANGUAGE_HELP_STRINGS = 613;

// SysFuncCategory.
constexpr uint8_t SFUNC_CATEGORY_MATH = 1;
constexpr uint8_t SFUNC_CATEGORY_CHARACTER = 2;
constexpr uint8_t SFUNC_CATEGORY_GENERAL = 3;
constexpr uint8_t SFUNC_CATEGORY_TIME = 4;
constexpr uint8_t SFUNC_CATEGORY_JUMP = 5;
constexpr uint8_t SFUNC_CATEGORY_VIDEO = 6;
constexpr uint8_t SFUNC_CATEGORY_GRAPHICS = 7;
constexpr uint8_t SFUNC_CATEGORY_FILE = 8;
constexpr uint8_t SFUNC_CATEGORY_FRAMEWORK = 9;
constexpr uint8_t SFUNC_CATEGORY_ICONS = 10;
constexpr uint8_t SFUNC_CATEGORY_OLE = 11;
constexpr uint8_t SFUNC_CATEGORY_LANGUAGE = 12;  // the statement entries only
constexpr uint8_t SFUNC_CATEGORY_PLATFORM = 13;
constexpr uint8_t SFUNC_CATEGORY_NETWORK = 14;
constexpr uint8_t SFUNC_CATEGORY_UNAVAILABLE = 97;  // not on this platform: the name does not compile
constexpr uint8_t SFUNC_CATEGORY_HIDDEN = 99;       // not listed, but compiles

// Usage.
constexpr uint8_t SFUNC_USAGE_CALC_ONLY = 1;
constexpr uint8_t SFUNC_USAGE_ANYWHERE = 2;

// Conversion kinds of signature letters (the conversion targets of script
// values, and 4 for a variable reference).
constexpr int32_t SFUNC_KIND_STRING = 0;
constexpr int32_t SFUNC_KIND_INTEGER = 1;
constexpr int32_t SFUNC_KIND_REAL = 2;
constexpr int32_t SFUNC_KIND_NUMBER = 3;
constexpr int32_t SFUNC_KIND_VARIABLE = 4;
constexpr int32_t SFUNC_KIND_ANY = 6;

// Handler forms, by result type. The arguments are count consecutive
// values, the first one at first; a handler may change them (the caller
// frees them afterwards).
// Result type 0: a new movable text block, or 0 for the empty string.
using SysFuncTextHandler = MemHandle (*)(int32_t count, ScriptValue* first);
// Result type 1.
using SysFuncIntegerHandler = int32_t (*)(int32_t count, ScriptValue* first);
// Result type 2.
using SysFuncRealHandler = double (*)(int32_t count, ScriptValue* first);
// Result types 3 and 6: the address of the result, usually the buffer.
using SysFuncValueHandler = ScriptValue* (*)(ScriptValue* result, int32_t count, ScriptValue* first);

// The member that is set is the one of the entry's result type.
union SysFuncHandler {
  SysFuncTextHandler text;
  SysFuncIntegerHandler integer;
  SysFuncRealHandler real;
  SysFuncValueHandler value;
};

struct SysFuncRecord {
  SysFuncHandler handler;
  uint8_t category;     // SFUNC_CATEGORY_*
  uint8_t result_type;  // 0 string, 1 integer, 2 real, 3 number, 6 any
  uint8_t usage;        // SFUNC_USAGE_*
  const char* signature;
};

// True (the table is compiled in); kept for the start-up sequence.
bool ev_sfunc_build_table();

// The entry of a system function, or null for an id outside the table.
const SysFuncRecord* ev_sfunc_get_record(FunctionId id);

// 0 with the id; 27 for a name longer than 40 characters; 21 when no
// function has the name or its category is 97.
ErrorCode ev_sfunc_find(const char* name, FunctionId* out);
// The id of the function of that name (cut to 40 characters), ignoring
// case; 0 when none.
FunctionId ev_sfunc_lookup_name(const char* name);
// The system function a name names (ignoring case, also one unavailable on
// this platform); 0 when none.
FunctionId sfunc_find_by_name(const char* name);
// Whether a system function has the name (ignoring case).
inline bool sysfunc_find_by_name(const char* name) { return ev_sfunc_lookup_name(name) != 0; }
// 0 with the name (empty for the unnamed entries), or 21 for an id outside
// the table (the text is then empty).
ErrorCode ev_sfunc_get_name(char* text, int32_t size, FunctionId id);

// What the parser checks. The number of leading upper-case letters of the
// signature (0 outside the table).
int32_t ev_sfunc_required_count(FunctionId id);
// The SFUNC_KIND_ of argument index (from 0): the letter at that index;
// past the last letter, the last letter when a full stop follows it; else
// -1 (also for an empty signature, an unknown letter or an id outside the
// table).
int32_t ev_sfunc_argument_kind(FunctionId id, int32_t index);
// SFUNC_USAGE_*, 0 outside the table.
int32_t ev_sfunc_usage(FunctionId id);

// Calls the function: converts the arguments in place by the signature,
// calls the handler in the form of its result type and stores the result
// in out (written over; cleared first). The icon is the one whose
// expression calls, for the handler to ask.
void ev_sfunc_call(NodeId icon, FunctionId id, int32_t count, ScriptValue* first, ScriptValue* out);
// ev_sfunc_call for ids 31000 to 31195, nothing for any other; returns 0.
int32_t ev_sfunc_call_checked(NodeId icon, FunctionId id, int32_t count, ScriptValue* first, ScriptValue* out);
// The icon whose expression is calling a system function; 0 outside a call.
NodeId ev_sfunc_get_calling_icon();

// Whether an expression that calls the function must be evaluated again
// when the function's result may have changed without any variable
// changing (the icon log, page history and search, OLE triggers).
bool ev_sfunc_is_trigger_function(FunctionId id);

// A family's row: the id of the function it answers, the result form and
// signature it was written for, and its handler (the member of the form).
// Make rows with the makers below, so that the form is the handler's.
struct SysFuncRow {
  FunctionId id;
  uint8_t result_type;  // as SysFuncRecord::result_type
  const char* signature;
  SysFuncHandler handler;
};
constexpr SysFuncRow sfunc_text_row(FunctionId id, const char* signature, SysFuncTextHandler handler) {
  return {id, EVAL_TYPE_STRING, signature, {.text = handler}};
}
constexpr SysFuncRow sfunc_integer_row(FunctionId id, const char* signature, SysFuncIntegerHandler handler) {
  return {id, EVAL_TYPE_INTEGER, signature, {.integer = handler}};
}
constexpr SysFuncRow sfunc_real_row(FunctionId id, const char* signature, SysFuncRealHandler handler) {
  return {id, EVAL_TYPE_REAL, signature, {.real = handler}};
}
constexpr SysFuncRow sfunc_number_row(FunctionId id, const char* signature, SysFuncValueHandler handler) {
  return {id, EVAL_TARGET_NUMBER, signature, {.value = handler}};
}
constexpr SysFuncRow sfunc_any_row(FunctionId id, const char* signature, SysFuncValueHandler handler) {
  return {id, EVAL_TARGET_ANY, signature, {.value = handler}};
}

// Why a family's rows were refused.
constexpr ErrorCode SFUNC_REFUSED_ID = 21;         // an id outside the table
constexpr ErrorCode SFUNC_REFUSED_FORM = 22;       // a result form other than the entry's
constexpr ErrorCode SFUNC_REFUSED_SIGNATURE = 23;  // a signature other than the entry's
constexpr ErrorCode SFUNC_REFUSED_HANDLER = 24;    // no handler

// Puts a family's handlers into their entries, all or none: every row must
// name an entry of the table, agree with its result form and its signature
// letter for letter, and carry a handler. 0 when every row was taken; else
// the refusal of the first row that disagrees, and no entry changes.
// Registering the same rows again changes nothing.
ErrorCode ev_sfunc_register_family(const SysFuncRow* rows, int32_t count);

// The program's own families register through this: their rows agree with
// the table by construction, which it holds as an invariant.
void ev_sfunc_register_own_family(const SysFuncRow* rows, int32_t count);

// True while the entry still holds the placeholder of its result form: no
// family has registered a handler for it (false outside the table).
bool ev_sfunc_is_placeholder(FunctionId id);

// Test hook: puts another handler (of the entry's result form) into the
// entry and returns the one it replaces; an id outside the table changes
// nothing and returns a null handler.
SysFuncHandler ev_sfunc_replace_handler(FunctionId id, SysFuncHandler handler);
