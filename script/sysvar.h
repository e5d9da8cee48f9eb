// System variables: the built-in named values that expressions read (and
// some assign), numbered 8193 to 8391. The table fixes each one's type,
// category, the icon it is asked of, whether it can be assigned and which
// event makes an expression that reads it evaluate again; this module
// resolves the icon, computes the values with fixed rules, asks the value
// providers for the values that are engine state, and keeps the rest in the
// engine's variable store (script/varstore.h).
//
// Value providers: the engine's modules that keep variables' values (the
// scoring, the branch data, the keys, the run's files, motion, movies, the
// countdown clocks, clicks, buttons) each register one provider at
// start-up (sysvar_register_provider); reading and assigning ask them in
// the order they registered, before the fixed rules.
//
// Invariants: the table is compiled in and never changes; entry i is VarId
// 8193 + i, its name is string 624 + i and its description string 880 + i
// (no name for 8263, 8265, 8374 and 8391). Name lookups ignore case and go
// through a discardable name hash that is rebuilt when memory took it, or
// compare every name when it cannot be built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "script/eval.h"
#include "script/var.h"

// One table entry, 8 bytes.
struct SysVarRecord {
  uint8_t type;           // 0 string, 1 integer, 2 real, 5 logical
  uint8_t category;       // SYSVAR_CATEGORY_*
  uint8_t flags;          // low 4 bits: icon kind; SYSVAR_SETTABLE
  uint8_t trigger_kind;   // 0 none
  int32_t trigger_param;  // -1: the icon the reference names
};
static_assert(sizeof(SysVarRecord) == 8 && offsetof(SysVarRecord, trigger_param) == 4,
              "a system-variable entry is 8 bytes");

constexpr VarId SYSVAR_FIRST = 8193;
constexpr VarId SYSVAR_LAST = 8391;
constexpr int32_t SYSVAR_COUNT = SYSVAR_LAST - SYSVAR_FIRST + 1;
// Names are string-table entries from here, descriptions from the second.
constexpr uint16_t SYSVAR_NAME_STRINGS = 624;
constexpr uint16_t SYSVAR_DESCRIPTION_STRINGS = 880;
constexpr int32_t SYSVAR_NAME_SIZE = 41;          // 40 characters and the zero
constexpr int32_t SYSVAR_DESCRIPTION_SIZE = 3072;

constexpr uint8_t SYSVAR_TYPE_LOGICAL = 5;
constexpr uint8_t SYSVAR_ICON_KIND_MASK = 0x0F;
constexpr uint8_t SYSVAR_SETTABLE = 0x40;

// Categories (the Variables dialog lists them under these names).
constexpr uint8_t SYSVAR_CATEGORY_INTERACTION = 1;
constexpr uint8_t SYSVAR_CATEGORY_DECISION = 2;
constexpr uint8_t SYSVAR_CATEGORY_TIME = 3;
constexpr uint8_t SYSVAR_CATEGORY_GENERAL = 4;
constexpr uint8_t SYSVAR_CATEGORY_VIDEO = 5;
constexpr uint8_t SYSVAR_CATEGORY_GRAPHICS = 6;
constexpr uint8_t SYSVAR_CATEGORY_FILE = 7;
constexpr uint8_t SYSVAR_CATEGORY_FRAMEWORK = 8;
constexpr uint8_t SYSVAR_CATEGORY_ICONS = 9;
constexpr uint8_t SYSVAR_CATEGORY_RESERVED = 98;  // would be a reserved name; no entry has it
constexpr uint8_t SYSVAR_CATEGORY_HIDDEN = 99;

// Icon kinds: the icon a variable is asked of.
constexpr uint8_t SYSVAR_ICON_NONE = 0;
constexpr uint8_t SYSVAR_ICON_ANY = 1;
constexpr uint8_t SYSVAR_ICON_INTERACTION = 2;
constexpr uint8_t SYSVAR_ICON_DECISION = 3;
constexpr uint8_t SYSVAR_ICON_RESPONSE = 4;
constexpr uint8_t SYSVAR_ICON_PATH = 5;
constexpr uint8_t SYSVAR_ICON_EXECUTING = 6;
constexpr uint8_t SYSVAR_ICON_FRAMEWORK = 7;

// True (the table is compiled in); kept for the start-up sequence.
bool sysvar_build_table();
// The VarId of the name, ignoring case; 0 when none.
VarId sysvar_lookup_name(const char* name);
// Whether a system variable has the name (ignoring case).
inline bool sysvar_name_in_use(const char* name) { return sysvar_lookup_name(name) != 0; }
// Copies the name (empty when none); returns its length.
int32_t sysvar_get_name(VarId id, char* text, int32_t size);
// A new 3072-byte block with the description, or 0 (no such variable, or
// out of memory).
MemHandle sysvar_get_description(VarId id);
// Copies the entry; false (and a zeroed entry) outside the table.
bool sysvar_get_record(VarId id, SysVarRecord* out);
bool sysvar_is_settable(VarId id);
bool sysvar_is_reserved(VarId id);

// The icon used in place of an expression's own icon while an expression is
// evaluated on behalf of another icon; 0 clears it.
void sysvar_set_context_icon(NodeId icon);

// The value of a system variable asked of the expression's icon, with the
// "@" icon when the reference names one (its low 16 bits 0 when not). out
// is written over (it holds nothing to free); a string is made as by
// eval_make_string.
void sysvar_get_value(NodeId icon, VarId id, NodeId at_icon, ScriptValue* out);
// Assigns the value (converted in place to the variable's type).
void sysvar_set_value(NodeId icon, VarId id, NodeId at_icon, ScriptValue* value);
// The integer 0; for Resume the file's resume setting.
void sysvar_get_initial_value(VarId id, ScriptValue* out);
// Forgets what the engine keeps for the variable, so that it reads its
// computed or initial value again; the score variables go back to 0. A few
// variables are never reset (see sysvar.cpp).
void sysvar_reset_value(VarId id);

// A provider of system variables' values that the engine keeps.
struct SysvarProvider {
  // 1 with *value when it answers the variable (for the resolved icon, 0
  // for variables asked of no icon); else 0, *value untouched.
  int32_t (*get)(VarId id, NodeId icon, ScriptValue* value);
  // 1 when it took the assigned value and nothing else is to keep it; 0
  // when the variable store keeps it (also after the provider acted on it).
  // Null: it takes no assignments.
  int32_t (*set)(VarId id, NodeId icon, const ScriptValue* value);
  // 1: asked only when the variable resolved to an icon.
  int32_t needs_icon;
};
constexpr int32_t SYSVAR_PROVIDER_LIMIT = 16;
// Why a provider was refused.
constexpr ErrorCode SYSVAR_REFUSED_NO_GET = 160;    // no get operation
constexpr ErrorCode SYSVAR_REFUSED_FULL = 11;       // SYSVAR_PROVIDER_LIMIT providers are there

// Adds a provider after those registered before: 0, or the refusal. A
// provider whose get is registered already is left where it is (0).
ErrorCode sysvar_register_provider(const SysvarProvider& provider);
// The program's own providers register through this, which holds their
// acceptance as an invariant.
void sysvar_register_own_provider(const SysvarProvider& provider);
// Forgets every provider (tests that run without the engine).
void sysvar_clear_providers();
