// User variables of a file (piece, library or model) and the VarId
// numbering shared with system variables and the engine's temporaries.
//
// A file keeps its variables in field-group tables named by header slots of
// its world header, each indexed by VarId: slot 10 names (at most 40
// characters; "%" marks a deleted variable whose id may be reused), slot 11
// descriptions, slot 12 initial values (22-byte ScriptValues; only strings
// and non-zero numbers have an entry), slot 35 the stored name hash of the
// variables (the slots of its HashTable, names upper-cased).
//
// Invariants: a file has at most 8192 variables; an initial value is stored
// inline only when its text fits 8 bytes with the zero, else in a record of
// its own of the same file (kind 2); the name hash belongs to one file at a
// time (the current piece) and is dropped whenever that file's variables
// are defined or deleted, then rebuilt. Lookups work without it.
//
// Files are named by their world: functions taking a "file" accept the
// world number (1 ... 25) or any NodeId of the world (its root icon).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "script/eval.h"

using VarId = int16_t;
using NodeId = uint32_t;

constexpr VarId VAR_MAX_USER = 8192;
constexpr int32_t VAR_LAST_SYSTEM = 0x3000;
constexpr int32_t VAR_FIRST_TEMPORARY = 0x3001;
constexpr int32_t VAR_LAST_TEMPORARY = 0x3FFF;
constexpr int32_t VAR_NAME_SIZE = 41;  // 40 characters and the zero

// World header slots of the tables.
constexpr int32_t VAR_SLOT_NAMES = 10;
constexpr int32_t VAR_SLOT_DESCRIPTIONS = 11;
constexpr int32_t VAR_SLOT_VALUES = 12;
constexpr int32_t VAR_SLOT_HASH = 35;

// 1 user variable (1 ... 8192), 2 system (8193 ... 0x3000), 3 run-time
// temporary (0x3001 ... 0x3FFF), 0 none.
int32_t var_get_id_class(int32_t id);

// Defines a variable; returns its id, or 0 when the file has 8192 or the
// name cannot be stored (*error, when given, gets 5008 or the store's
// error; 0 on success). The first deleted id is reused, else the one after
// the highest.
VarId var_define_variable(int32_t reserved, int32_t* error, uint32_t file, const char* name);
// Marks the variable deleted and removes its description and initial value;
// returns 0 or an error code (also put into *error when given).
ErrorCode var_delete_variable(int32_t reserved, int32_t* error, uint32_t file, VarId id);

// The user variable of that name in the file, else the system variable,
// else 0; ignoring case.
VarId var_find_variable(uint32_t file, const char* name);
VarId var_find_user_variable(uint32_t file, const char* name);
// The same for a name given as plain text of up to 127 characters (cut
// there), with blanks around it ignored.
VarId var_find_variable_text(uint32_t file, const char* text);

// The name of a user variable ("%" reads as empty) or of a system variable;
// returns the length (0 when none).
int32_t var_get_variable_name(uint32_t file, VarId id, char* text, int32_t size);
// The text of a variable reference as an expression prints it back: the
// name ("DeletedVariable" when it has none, nothing for 8374), and with an
// icon whose index is not 0, "@" and the icon's title in double quotes.
int32_t var_get_reference_text(uint32_t file, VarId id, NodeId icon, char* text, int32_t size);
// Renames: writes the name into the names table.
ErrorCode var_set_variable_name(uint32_t file, VarId id, const char* name);
// Renames a user variable of the file (a world number or a file context
// with the world in the high 16 bits): its new name goes into the names
// table. 0 or an error code.
ErrorCode var_rename_variable(uint32_t file, VarId id, const char* name);

// A new block with the description, or 0.
MemHandle var_get_description(uint32_t file, VarId id);
// Writes the text of the block (which stays the caller's) or removes the
// description (null block or empty text).
ErrorCode var_set_description(uint32_t file, VarId id, MemHandle text);

// The initial value (out is written over; a kind-2 string names the file's
// record); the integer 0 when none.
void var_get_initial_value(uint32_t file, VarId id, ScriptValue* out);
// Stores the initial value (null or zero removes it); 0 or an error code.
// On failure the value given is cleared.
ErrorCode var_set_initial_value(uint32_t file, VarId id, ScriptValue* value);

// Callback of the walk: nonzero goes on.
using VarCallback = int32_t (*)(VarId id, const char* name, void* data);
// Calls back for each defined variable in id order until it returns 0;
// returns the id where it stopped, or 0.
VarId var_for_each_variable(uint32_t file, VarCallback callback, void* data);
int32_t var_count_variables(uint32_t file);
// The highest id in use (deleted ones included), 0 when none.
VarId var_highest_id(uint32_t file);

// Copies a variable into another file: the destination's variable of that
// name is taken as it is unless reuse is asked; otherwise the variable is
// defined when absent and its initial value and description copied.
ErrorCode var_copy_variable(uint32_t source, VarId id, uint32_t destination, VarId* new_id, int32_t reuse);

// The name hash of the current piece's variables.
void var_build_hash(uint32_t file);
void var_drop_hash(uint32_t file);
// Builds the hash; 5002 when the names table of the file is missing.
ErrorCode var_build_hash_checked(uint32_t file);
// Writes the hash of the file into its record (header slot 35), or deletes
// that record when the file has no hash; 0 or an error code.
ErrorCode var_save_hash(uint32_t file);
// Adds the variables' world keeper (core/worldkeep, slot VARIABLES): the
// current piece's name hash built when it opens, written when it is saved,
// dropped when it closes.
void var_add_world_keeper();
// Builds, saves and frees a hash for the file, keeping the current owner's.
ErrorCode var_save_hash_for_world(uint32_t file);
// Bytes of the stored hash of n names.
int32_t var_hash_block_bytes(int32_t n);
