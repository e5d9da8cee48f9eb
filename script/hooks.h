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

// Answers of the font question of BackDoor.
constexpr int32_t SCRIPT_FONT_ANSWER_NONE = 0;
constexpr int32_t SCRIPT_FONT_ANSWER_TEXT = 1;
constexpr int32_t SCRIPT_FONT_ANSWER_NUMBER = 2;

// Requests of the OLE functions to the OLE object layer: the verb names
// (each followed by a carriage return), carry out a verb (the text; empty:
// the primary one), iconise or show the content (number 1 or 0), automatic
// updating on or off, update now, set and read the trigger (number), set
// and read the trigger's verb (text).
enum ScriptOleRequest : int32_t {
  SCRIPT_OLE_VERBS = 0,
  SCRIPT_OLE_DO_VERB = 1,
  SCRIPT_OLE_ICONIZE = 2,
  SCRIPT_OLE_AUTO_UPDATE = 3,
  SCRIPT_OLE_UPDATE_NOW = 4,
  SCRIPT_OLE_SET_TRIGGER = 5,
  SCRIPT_OLE_GET_TRIGGER = 6,
  SCRIPT_OLE_SET_TRIGGER_VERB = 7,
  SCRIPT_OLE_GET_TRIGGER_VERB = 8,
};

// Called with a compile error's range, before it is reported and once more
// after.
using ScriptCompileErrorFn = void (*)(int32_t position, int32_t length, void* data);

// A named request (GetProperty, SetProperty, CloseWindow), which objects
// get in DisplayMessageBlock::pointer: the window name, the property and
// the value (empty when the request has none). An object that takes a get
// request puts a new text block into DisplayMessageBlock::result.
struct NamedRequest {
  const char* window;
  const char* property;
  const char* value;
};

struct ScriptHooks {
  // Pauses the running presentation. Default: does nothing.
  void (*cmd_pause_presentation)();

  // The file name that a file spec names, in the run's naming. Default:
  // the empty name, 2.
  ErrorCode (*exfsp_spec_name_text)(SpecRoot* spec, char* buffer, int32_t size);
  // The records folder with a final backslash. Default: the empty text, 2
  // (cannot be had).
  ErrorCode (*exfsp_records_location)(char* buffer, int32_t size);

  // What BackDoor tunes. The presentation's off-screen buffering: set (1,
  // 2 or 3) answering the state afterwards, and read. Default: 0, none.
  int32_t (*screen_set_buffering)(int32_t mode);
  int32_t (*screen_get_buffering)();
  // The diagnostic flashing of update areas on or off. Default: nothing.
  void (*dispobj_set_flash_updates)(int32_t on);
  // The bitmap cache made anew with room for that many entries (0 or less:
  // off): 1, or 0 when out of memory. Default: 0. Its bytes. Default: 0.
  int32_t (*cache_init)(int32_t entries);
  int64_t (*cache_get_bytes)();
  // A question about a font of the font tables, by its mapped name and
  // point size: SCRIPT_FONT_ANSWER_TEXT with *text, _NUMBER with *number,
  // or _NONE (no match, or a query without answer). Default: _NONE.
  int32_t (*font_backdoor_query)(const char* name, int32_t points, int32_t query, std::string* text,
                                 int32_t* number);
  // Stops the sound being played (forced when set). Default: nothing.
  void (*exsound_stop_sound)(int32_t force);
  // Keeps a playing sound fed during long work. Default: nothing.
  void (*exsound_service_playback)();

  // Preload: loads a display list record and its pictures into the bitmap
  // cache (in full, else the lighter way) within *allowance, which it
  // lowers by what it took: 1, or 0 when the allowance ran out. Default: 1,
  // nothing to load.
  int32_t (*preload_display)(uint32_t record, int32_t full, int64_t* allowance);
  // External movies: whether a Movie icon plays one; preloading its movie
  // (1 on success); unloading an icon's movie, or all with -1 (the
  // driver's answer). Default: false, 0, 0.
  bool (*xmovie_is_external)(NodeId icon);
  int32_t (*xmovie_preload)(NodeId icon);
  int32_t (*xmovie_unload)(int32_t icon);

  // The OLE functions: the first OLE object of the icon's shown display
  // (its id into *object, answered), and a request to the OLE object
  // layer with a number and a text, answering a number and a text in
  // *answer. Defaults: 0, none; 0 and the empty text.
  int32_t (*exole_find_ole_object)(NodeId icon, int32_t* object);
  int32_t (*oleobj_request)(int32_t object, int32_t request, int32_t number, const char* text, std::string* answer);

  // The key code a key name stands for. Default: 0, unknown.
  int32_t (*key_parse_name)(const char* text);

  // Arms a checkpoint of the permanent-state kind for the icon. Default:
  // does nothing.
  void (*experm_arm_checkpoint)(int32_t kind, NodeId icon);
  // Tells that a checkpoint was reached. Default: does nothing.
  void (*experm_reach_checkpoint)(int32_t kind, int32_t type, NodeId icon);
  // 1 when a wait of that many seconds on the time base is over (always
  // while the time base is paused). Default: 1, over.
  int32_t (*experm_time_reached)(double seconds);
  // Puts the kernel into its nested wait (a wait that pumps the idle step
  // itself) and takes it out again (1 when it was in it). Default: nothing,
  // 0.
  void (*exkernel_begin_nested_wait)();
  int32_t (*exkernel_end_nested_wait)();
  // One idle step of the engine for the occasion mask. Default: does
  // nothing.
  void (*ex_idle_step)(uint16_t occasions);
  // Sets the icon that a time-out goes to. Default: does nothing.
  void (*extimeout_set_target)(NodeId icon);
  // The icon that a time-out goes to. Default: 0, none.
  NodeId (*extimeout_target)();

  // 1 when a piece is open. Default: 0, no piece.
  int (*open_is_piece_open)();
  // The current piece's file spec. Default: null, none.
  SpecRoot* (*open_current_piece_spec)();
  // The current piece's world number. Default: 0, none.
  uint16_t (*open_current_piece_file_number)();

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
  // Jumps between pieces (engine/jmp.h). JumpFile and JumpFileReturn (the
  // variable list null when not given): 1 when the jump was made (default:
  // 0). ResumeFile posts the resume (default: does nothing; 0).
  // ResumeFileName: the top entry's file name (default: empty).
  int32_t (*jmp_function_jump)(const char* file, const char* variables, const char* folder, int32_t with_return);
  int32_t (*jmp_function_resume)(const char* folder);
  void (*jmp_function_resume_name)(const char* folder, std::string* name);
  // The Trace function's line in the Trace window (default: nothing).
  void (*dlgtrace_add_user_line)(const char* text);

  // The general functions' asks of the engine, the window side and the
  // shell. A go to the icon, or the engine's reset, posted as the kernel's
  // deferred command (default: nothing).
  void (*exkernel_post_go_to)(NodeId icon);
  void (*exkernel_post_restart)();
  // The quit request: option, plus 16 for restart (default: nothing).
  void (*ex_request_quit)(int32_t option, int32_t restart);
  // PressKey and FlushKeys on the running piece's typeahead queue
  // (default: nothing).
  void (*exkey_press_key)(int32_t code);
  void (*exkey_flush)();
  // Shows the presentation's pending updates (default: nothing).
  void (*exwind_update_screen)();
  // The height that the running piece's menu bar adds above its display: 0
  // when the bar is hidden or laid over the display (default: 0).
  int32_t (*exmenu_bar_height_added)();
  // The engine's run tasks of a kind (SaveRecords: the user-records save
  // task): 1 when added (default: 0); removing finishes every match
  // (default: nothing).
  int32_t (*extask_add)(int32_t kind, NodeId icon, int32_t parameter, uint32_t interval);
  void (*extask_remove)(int32_t kind, NodeId icon, int32_t parameter);
  // Prints the presentation window through the shell (default: nothing).
  void (*prnta_print_screen)(int32_t screen);
  // The self-drawn scroll bars' old style for scrolling text (default:
  // nothing).
  void (*ssb_set_old_style)(int32_t on);
  // Offers a named request (message 57 set, 58 get, 59 close) to the
  // presentation's display objects in stacking order until one takes it;
  // its answer, with the text block a get request was given in *result
  // (default: 0, none took it, *result 0).
  int32_t (*exobj_offer_request)(uint32_t message, const NamedRequest* request, MemHandle* result);
  // The rectangle of the icon's display object of the role: 1 with it, 0
  // when the icon has none (default: 0).
  int32_t (*exobj_icon_rect)(NodeId icon, int16_t role, int32_t rect[4]);
};


extern ScriptHooks script_hooks;

// Puts every entry back to its default.
void script_hooks_reset();
