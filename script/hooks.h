// The hook table of the expression language: what script/ asks of or tells
// the floors above it that is not a service installed whole (the variable
// store, script/varstore.h; the run, script/runstate.h; the editor of
// embedded expressions, embed_install_editor), a family of system functions
// registered in the function table (ev_sfunc_register_family) or a value
// provider of system variables (sysvar_register_provider).
//
// The rule: the floors above fill it at start-up (shell/hookfill_script.cpp);
// every entry starts with a harmless default written in script/hooks.cpp, so
// that the table is usable before start-up; tests put fakes in and put the
// real entries back with hookfill_script().
//
// The few plain types and constants that script/ and the engine exchange
// (the variable-binding record, the icon notice, key-code bits, the score
// counters' ids) live here, below both.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "platform/pmem.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"
#include "script/eval.h"
#include "script/var.h"

using NodeId = uint32_t;
class SpecRoot;
struct DisplayObject;
struct DisplayMessageBlock;

// An engine notice about icons, 16 bytes, sent as engine message 12.
struct IconNotice {
  uint8_t bytes[16];
};
static_assert(sizeof(IconNotice) == 16, "an icon notice is 16 bytes");
// Kinds of notice that script/ sends when a variable of the current piece
// is made or deleted, and the offset of the variable id in them.
constexpr uint32_t EX_NOTICE_VARIABLE_CREATED = 0;
constexpr uint32_t EX_NOTICE_VARIABLE_DELETED = 1;
constexpr int EX_NOTICE_VARIABLE_OFFSET = 10;

// Key codes of the running piece: a key that gives a character is the
// character (1 ... 255); any other key is KEY_SPECIAL + its virtual-key
// code; modifier bits follow.
constexpr int32_t KEY_SPECIAL = 0x10000;
constexpr int32_t KEY_SHIFT = 0x20000;
constexpr int32_t KEY_CTRL = 0x40000;
constexpr int32_t KEY_ALT = 0x80000;

// The scoring system variables: the six counters JudgedInteractions (first)
// to FirstTryWrong (last counter), then the two percentages up to
// PercentWrong.
constexpr int16_t EXSCORE_FIRST = 8219;         // JudgedInteractions
constexpr int16_t EXSCORE_LAST_COUNTER = 8224;  // FirstTryWrong
constexpr int16_t EXSCORE_LAST = 8226;          // PercentWrong

// Called with a compile error's range, before it is reported and once more
// after.
using ScriptCompileErrorFn = void (*)(int32_t position, int32_t length, void* data);

struct ScriptHooks {
  // Pauses the running presentation. Default: does nothing.
  void (*cmd_pause_presentation)();

  // The file name that a file spec names, in the run's naming. Default:
  // the empty name, 2.
  ErrorCode (*exfsp_spec_name_text)(SpecRoot* spec, char* buffer, int32_t size);
  // The records folder with a final backslash. Default: the empty text, 2
  // (cannot be had).
  ErrorCode (*exfsp_records_location)(char* buffer, int32_t size);

  // The key code a key name stands for. Default: 0, unknown.
  int32_t (*key_parse_name)(const char* text);


  // Tells the engine's modules of a change to icons. Default: does nothing.
  void (*ex_notify_icon_change)(uint32_t kind, const IconNotice* notice);
  // The trigger list of a compiled block of the icon. Default: no list
  // (*out 0, *length 0), 0.
  ErrorCode (*extrig_build_trigger_list)(NodeId owning_icon, MemHandle compiled, MemHandle* out, uint32_t* length);
  // Compiles an expression of the icon, reporting an error to the author.
  // Default: no block (*block 0, *size 0, no error range), 8 (cannot be
  // compiled here).
  ErrorCode (*dlg_compile_expression)(NodeId icon, const char* text, MemHandle* block, int32_t* size,
                                      int32_t statement_mode, int32_t* error_position, int32_t* error_length,
                                      ScriptCompileErrorFn on_error, void* data);

  // Writes the 48 bytes of the graphic objects' default GraphicStyle into
  // style (the drawing functions' defaults, script/sfgraf.h). Default: 48
  // zero bytes (mode 0, fill and line off: a style that draws nothing).
  void (*gfxutil_init_style)(uint8_t* style);
};


extern ScriptHooks script_hooks;

// Puts every entry back to its default.
void script_hooks_reset();
