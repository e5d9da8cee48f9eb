// User-code functions: functions a file declares from user-code libraries
// (host shared libraries with the extension ".UCD" or ".U32"), numbered by
// FunctionId 1 to 0x2FFF and called from expressions like system functions.
//
// A file keeps its user functions in field-group tables named by header
// slots of its world header, each indexed by FunctionId: slot 17 script
// names (at most 40 characters; "%" marks a deleted entry whose id may be
// reused), slot 13 resource names (of the declaration inside the library),
// slot 14 descriptions, slot 15 type strings (the return letter, then the
// argument letters), slot 16 the stored FileSpecList of the library file.
//
// Type letters: B, C, I, L, P, U, W integer kinds; D, F real kinds; S, X
// text; V as the first argument letter no arguments, as the return letter
// no result; A as the first argument letter is skipped; any other letter
// ends the argument list. All arguments of a user function are required.
//
// Libraries and their declarations. A library names its functions in
// resources of type "DLL_HEADER", which on this platform are exported data
// objects of the library, read from the library file without loading it,
// so that opening or compiling a piece never runs a library's code:
//   - resource name -> symbol: "DLL_HEADER_" followed by the name with
//     every letter upper-cased (resource names ignore case), digits kept,
//     "_" written "__" and any other byte written "_" and two upper-case
//     hexadecimal digits. So "Sum" is DLL_HEADER_SUM, "Add Two" is
//     DLL_HEADER_ADD_20TWO and "my_fn" is DLL_HEADER_MY__FN. A numbered
//     resource is its number: the index, resource 1, is DLL_HEADER_1;
//   - the index: consecutive zero-terminated lines ended by an empty line,
//     each "name=resource" (blanks and tabs after "=" skipped) or a single
//     name that is both; names at most 40 characters;
//   - a declaration: four consecutive zero-terminated strings: the name of
//     the exported routine (empty: the resource name), the return letter
//     (its first character), the argument letters, the description.
// The object's size bounds every read of it.
//
// Calls. The library is loaded when one of its functions is first called
// and stays loaded until the piece is closed (ucode_unload_all). The
// routine gets the converted arguments as C values: B uint8_t, C int8_t,
// I and L int32_t, U uint32_t, W uint16_t, P intptr_t (from the 32-bit
// integer), D double, F float, S and X a pointer to a zero-terminated copy
// of the text that the routine may change but not keep. Results: integer
// kinds of those types (U and P keep their low 32 bits), D double, F float;
// S and X return a const char* and receive one more, last argument, a
// size_t* into which the routine stores how many bytes may be read at that
// pointer (at most 30001 are), so a text is never read past its end; V and
// unknown letters return nothing (the empty string). The text stays the
// library's.
//
// Invariants: a function's library is never loaded by any operation but a
// call (ucode_call_function, ucode_load_function_library); every loaded
// library is in the loaded-library list and freed by ucode_unload_all;
// texts from libraries are at most 30000 characters.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/aprintf.h"
#include "core/errcode.h"
#include "platform/pdll.h"
#include "platform/pmem.h"
#include "script/ev_sfunc.h"

class SpecRoot;
class FileSpecList;

constexpr FunctionId UCODE_FIRST = 1;
constexpr FunctionId UCODE_LAST = 0x2FFF;
constexpr int32_t UCODE_NAME_SIZE = 41;    // 40 characters and the zero
constexpr int32_t UCODE_TYPES_SIZE = 256;  // return letter, argument letters, zero

// World header slots of the tables.
constexpr int32_t UCODE_SLOT_RESOURCES = 13;
constexpr int32_t UCODE_SLOT_DESCRIPTIONS = 14;
constexpr int32_t UCODE_SLOT_TYPES = 15;
constexpr int32_t UCODE_SLOT_LIBRARIES = 16;
constexpr int32_t UCODE_SLOT_NAMES = 17;

// The alert that reports user-code failures, and its sub-messages.
constexpr int32_t UCODE_MSG_MEMORY = 1;          // library file name
constexpr int32_t UCODE_MSG_NOT_FOUND = 2;       // library file name
constexpr int32_t UCODE_MSG_LOAD_FAILED = 3;     // library file name, error
constexpr int32_t UCODE_MSG_NO_LIBRARY = 4;      // icon title
constexpr int32_t UCODE_MSG_ERROR = 5;           // error code
constexpr int32_t UCODE_MSG_ARGUMENT_COUNT = 6;  // icon title
constexpr int32_t UCODE_MSG_NO_ENTRY = 7;        // routine name
constexpr int32_t UCODE_MSG_BAD_TEXT = 8;        // function name
constexpr int32_t UCODE_MSG_TEXT_TOO_LONG = 9;   // function name, 30000
constexpr int32_t UCODE_MSG_NOT_TERMINATED = 10; // function name
constexpr int32_t UCODE_MSG_WRONG_KIND = 11;     // word size in bits, library file name

// Longest text a library may return, and the bytes examined for its end.
constexpr int32_t UCODE_TEXT_LIMIT = 30000;

// 1 for a user function id (1 ... 0x2FFF), 2 for a system function
// (31000 ... 31195), else 0.
int32_t ucode_get_function_class(int32_t id);

// Lookups by script name, ignoring case; "%" never matches.
FunctionId ucode_find_function(int32_t world, const char* name);
// 0 with the id, or 21 when the file has no such function.
ErrorCode ucode_find_function_checked(int32_t world, const char* name, FunctionId* out);

// The script name ("" when none or deleted); returns its length.
int32_t ucode_get_function_name(int32_t world, FunctionId id, char* text, int32_t size);
// 0 with the name, 21 when the id names no function of the file.
ErrorCode ucode_get_name_checked(int32_t world, FunctionId id, char* text, int32_t size);
// The stored resource name ("%" reads as none); returns its length.
int32_t ucode_get_function_dll_name(int32_t world, FunctionId id, char* text, int32_t size);
// The stored resource name, else the one the library's index gives for the
// script name; returns its length (0 when none).
int32_t ucode_get_resource_name(int32_t world, FunctionId id, char* text, int32_t size);

// The type string into out (size bytes, the rest zero-filled): the stored
// one, else the return letter and argument letters of the declaration in
// the library. 0, or 42 when there is neither.
ErrorCode ucode_get_types(int32_t world, FunctionId id, char* out, int32_t size);
// The conversion kind of argument i (0 string, 1 integer, 2 real), -1 past
// the last argument or when the types cannot be read.
int32_t ucode_argument_kind(int32_t world, FunctionId id, int32_t i);
// The number of arguments into *count; 0, or 42 when the types cannot be
// read (*count is then 0).
ErrorCode ucode_required_count(int32_t world, FunctionId id, int32_t* count);
// A new block with the description (stored, else the declaration's); 0
// when none.
MemHandle ucode_get_description(int32_t world, FunctionId id);

// The description's text (stored, else the declaration's); "" when none.
std::string ucode_get_function_description(int32_t world, FunctionId id);
// The name of the routine the library exports for the function: the
// declaration's, else the resource name; its length (0 when none).
int32_t ucode_get_function_export_name(int32_t world, FunctionId id, char* text, int32_t size);
// A new spec of the function's library file, null when it has none or its
// location cannot be read. The caller frees it (fspglue_free_spec).
SpecRoot* ucode_locate_function_dll(int32_t world, FunctionId id);
// Declares the function the library's index names (script name, ignoring
// case) in the file, or takes the file's function of that name: its
// resource name and library location are stored. 0 with the id, 21 when
// the index has no such name, or the error of reading the library or
// declaring the function.
ErrorCode ucode_load_from_library(int32_t world, SpecRoot* library, const char* name, FunctionId* out);

// A new list of the stored library location, empty when none is stored or
// it cannot be read; null only when memory runs out. The caller frees it
// (fspglue_free_spec_list).
FileSpecList* ucode_get_function_dll(int32_t world, FunctionId id);
// A new spec of the library file the list names (null when it names none);
// when the list had to be brought up to date the location is stored again.
SpecRoot* ucode_resolve_dll_spec(int32_t world, FunctionId id, FileSpecList* list);

// Declaring and changing functions; results are 0 or an error code.
// The new id (a deleted one reused, else the one after the highest), or 0
// when the name cannot be used or all ids below 0x3000 are taken.
FunctionId ucode_define_function(int32_t reserved, int32_t world, const char* name);
ErrorCode ucode_set_function_name(int32_t world, FunctionId id, const char* name);
// A null or empty resource name removes the stored one.
ErrorCode ucode_set_function_dll_name(int32_t world, FunctionId id, const char* resource);
// Writes the text of the block (which stays the caller's); null or empty
// removes the description.
ErrorCode ucode_set_function_description(int32_t world, FunctionId id, MemHandle text);
ErrorCode ucode_set_function_types(int32_t world, FunctionId id, char return_letter, const char* arguments);
// Stores the location list; null removes it.
ErrorCode ucode_set_function_dll(int32_t world, FunctionId id, FileSpecList* location);
// Frees the function's library when loaded and blanks the script name
// ("%"), resource name, type string, description and location.
ErrorCode ucode_delete_function(int32_t world, FunctionId id);

// Callback of the walk: nonzero goes on.
using UcodeCallback = int32_t (*)(FunctionId id, const char* name, void* data);
// Calls back for each function (deleted ones skipped) in id order until it
// returns 0; the id where it stopped, or 0.
FunctionId ucode_for_each_function(int32_t world, UcodeCallback callback, void* data);
int32_t ucode_count_functions(int32_t world);
// The highest id in use, deleted ones included; 0 when none.
FunctionId ucode_highest_id(int32_t world);

// Copies a function into another file: the destination's function of that
// name is taken as it is unless reuse is asked; otherwise it is declared
// when absent and its resource name, types, description and location are
// copied.
ErrorCode ucode_copy_function(int32_t source, FunctionId id, int32_t destination, FunctionId* new_id,
                              int32_t reuse);
// False only when the script names match (ignoring case) and the resource
// names, type strings and library files are the same.
bool ucode_functions_differ(int32_t world_a, FunctionId id_a, int32_t world_b, FunctionId id_b);
// The function of the file that uses that resource of that library, or 0.
FunctionId ucode_find_by_library(int32_t world, const char* resource, SpecRoot* library);

// Loads the function's library (once; ".UCD" falls back to the ".U32" file
// of the same name); with report, failures show alert 115. The module or 0.
PdllModule ucode_load_function_library(int32_t world, FunctionId id, int32_t report);
void ucode_unload_function(int32_t world, FunctionId id);
// Loads the library file a file name record names (a ".UCD" file falling back to the
// ".U32" file of the same name) and gives it the call table of external
// code; the module (freed with dll_free_library) or 0.
PdllModule ucode_load_library_file(SpecRoot* spec);
// Frees every loaded library (when the current file is closed).
void ucode_unload_all();

// The user-code call: calls function id of the icon's file with the count
// arguments at first (converted in place by the type letters) and puts the
// result into out (written over). Failures are reported with alert 115 and
// leave the empty string. Returns 0.
int32_t ucode_call_function(NodeId icon, FunctionId id, int32_t count, ScriptValue* first, ScriptValue* out);

// Checks a text block returned by a library: the block, made
// non-discardable and ended within 30001 bytes (sub-messages 9 and 10 when
// it had to be cut), or 0 when it cannot be locked (sub-message 8; a
// discarded block is freed).
MemHandle ucode_check_returned_text(MemHandle block, const char* function_name);

// Shows alert 115 with the sub-message and its arguments unless the author
// asked for no further errors; the button pressed (1 when not shown).
int32_t ucode_alert_v(int32_t sub_message, const FmtArg* args, int count);
template <typename... Args>
int32_t ucode_alert(int32_t sub_message, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return ucode_alert_v(sub_message, nullptr, 0);
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return ucode_alert_v(sub_message, list, static_cast<int>(sizeof...(Args)));
  }
}
// Shows user-code alerts again (at start-up and when the current file is
// closed).
void ucode_reset_error_suppression();

// Reading libraries. The exported symbol that holds a declaration resource
// (see above); a resource number is written in decimal ("1" is the index).
std::string ucode_resource_symbol(const char* resource);
struct UcodeDeclaration {
  std::string routine;  // exported name of the routine ("" when not given)
  char return_letter;
  std::string arguments;
  std::string description;
};
// The index of the library file: (name, resource) pairs in order. 0, or
// the error of reading the file or its index.
int32_t ucode_read_index(SpecRoot* library, std::vector<std::pair<std::string, std::string>>* out);
// The declaration resource of that name; 0, or the error of reading it
// (42 when it holds no return letter).
int32_t ucode_read_declaration(SpecRoot* library, const char* resource, UcodeDeclaration* out);
