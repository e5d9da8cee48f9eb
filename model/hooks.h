// The model floor's hook table: every call that the modules of model/ make
// to a floor above them (the expression language, text styles, cursors and
// buttons, the styled-text editor and display lists, the engine's notices,
// the maps, dialogs and windows, and the shell's opening and closing of
// files) goes through model_hooks.
//
// The rule: the floors above fill it at start-up (shell/hookfill_model.cpp);
// every entry starts with a harmless default (a "no shell" answer, a notice
// that does nothing), so the table is usable before start-up; tests put
// fakes in and put the real entries back with hookfill_model().
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

class FileSpecList;
class SpecRoot;

// Stored codes and layouts of the floors above that the model reads; the
// shell's start-up checks each against its owner's.
// Engine icon notices (ex_notify_icon_change): a 16-byte notice, the icon
// id little-endian in bytes 0-3.
constexpr uint32_t MODEL_NOTICE_TITLE_CHANGED = 5;
constexpr uint32_t MODEL_NOTICE_RESPONSE_TYPE = 7;
constexpr int32_t MODEL_ICON_NOTICE_SIZE = 16;
// The dialogs' notice of a changed title (its block: the icon's NodeId).
constexpr int32_t MODEL_DLG_NOTICE_TITLE_CHANGED = 46;
// Kinds of the windows whose caption is an icon's or a library's title.
constexpr int16_t MODEL_WND_KIND_MAP = 1;
constexpr int16_t MODEL_WND_KIND_DISPLAY = 4;
constexpr int16_t MODEL_WND_KIND_LIBRARY = 5;
// Compiled expression blocks: the header's size and where it keeps the
// offset of the token copy; the kinds of ids an id walk offers.
constexpr int32_t MODEL_EV_BLOCK_HEADER_SIZE = 6;
constexpr int32_t MODEL_EV_BLOCK_TOKEN_OFFSET_AT = 4;
constexpr int32_t MODEL_EVAL_ID_VARIABLE = 0;  // a 4-byte VariableRef
constexpr int32_t MODEL_EVAL_ID_FUNCTION = 1;  // a 2-byte FunctionId
// Display-list answers.
constexpr int32_t MODEL_PIG_OK = 0;
constexpr int32_t MODEL_PIG_NO_MEMORY = 4;
constexpr int32_t MODEL_PIG_NOT_A_LIST = 11;
// Kinds of the runs of a styled-text editor.
constexpr uint8_t MODEL_RUN_STYLE = 1;
constexpr uint8_t MODEL_RUN_LINK = 2;
constexpr uint8_t MODEL_RUN_RAW = 3;
constexpr uint8_t MODEL_RUN_EMBEDDED_STORED = 5;

// One run of a styled-text editor (EditRun): characters first ... end - 1.
struct ModelTextRun {
  int16_t first;
  int16_t end;
  int32_t value;
  uint8_t kind;
};

// Offered one id of a compiled block (its kind and its unaligned bytes);
// 0 stops the walk.
using ModelIdCallback = int32_t (*)(int32_t kind, void* id, void* data);
// Offered one reference of styled text (1 icon, 4 text style), which it may
// change; 0 stops the walk.
using ModelRenumberFn = int32_t (*)(int32_t kind, uint16_t* value, void* data);
// Offered the bytes of one text element of a display list (opcode, length,
// stored rectangle, styled text); an answer other than MODEL_PIG_OK ends
// the walk with it.
using ModelTextElementFn = int32_t (*)(uint8_t* element, int32_t length, void* data);

struct ModelHooks {
  // Icons: their cursors, buttons and notices.
  // Copies an icon's response cursor to another; 1 or 0. Default: 0.
  int32_t (*curs_copy_icon_cursor)(NodeId from, NodeId to);
  // Releases an icon's response cursor. Default: does nothing.
  void (*curs_release_icon_cursor)(NodeId icon);
  // Copies an icon's push-button style to another; 1 or 0. Default: 0.
  int32_t (*button_copy_icon_button)(uint32_t from, uint32_t to);
  // Fits a push button's size to its style. Default: does nothing.
  void (*exbutton_fit_to_style)(uint32_t icon, int32_t role);
  // Tells the engine an icon changed (kind, 16-byte notice). Default: does nothing.
  void (*ex_notify_icon_change)(uint32_t kind, const uint8_t* notice);
  // The title of a text style's Navigate icon. Default: the empty text.
  void (*txtstyle_nav_title)(uint32_t icon, char* buffer, int32_t size);
  // The navigate link (an icon index) of a text style. Default: 0, none.
  int32_t (*txtstyle_get_navigate_link)(int32_t style, int32_t file);
  // The open piece's file title. Default: the empty text.
  void (*open_get_file_title)(char* buffer, int32_t size);
  // The window of a kind showing value (an icon or a library). Default: 0, none.
  WindowId (*wnd_find)(int16_t kind, int32_t value);
  // Sends a notice to the open dialogs. Default: does nothing.
  void (*dlg_broadcast)(int32_t notice, const void* block);
  // Redraws the band of a response's interaction in its map. Default: does nothing.
  void (*map2_invalidate_band)(NodeId icon);

  // Compiled expressions.
  // A compiled block printed back as text; a new block or 0. Default: 0.
  MemHandle (*ev_scana_block_to_text)(NodeId icon, MemHandle block);
  // Compiles source for an icon. Default: 160, nothing compiled.
  ErrorCode (*ev_scan_compile)(NodeId icon, const char* source, MemHandle* block, int32_t* block_size,
                               int32_t statement_mode, char decimal, char list, int32_t* error_position,
                               int32_t* error_length);
  // The trigger list of a compiled block. Default: 0, no list (*out 0).
  ErrorCode (*extrig_build_trigger_list)(NodeId owning_icon, MemHandle compiled, MemHandle* out, uint32_t* length);
  // Walks the ids of a compiled block; 0 when stopped or damaged. Default: 1, no ids.
  int32_t (*eval_walk_ids)(MemHandle block, ModelIdCallback callback, void* data);
  // Walks and may change the ids of a compiled block held as bytes.
  // Default: 1, no ids, nothing changed.
  int32_t (*eval_relocate_bytes)(uint8_t* bytes, size_t size, ModelIdCallback callback, void* data,
                                 int32_t* changed);
  // The block of an embedded-expression pool slot. Default: 0, none.
  MemHandle (*embed_pool_get)(int32_t slot);
  // Puts a block into the pool; its negative slot, 0 when full.
  // Default: 0, the pool is full (the block is not taken).
  int32_t (*embed_pool_add)(MemHandle block);
  // Frees a pool slot. Default: does nothing.
  void (*embed_pool_free)(int32_t slot);

  // Styled text and display lists.
  // The file whose text styles an editor uses. Default: 0.
  int32_t (*ed_get_style_file)(MemHandle editor);
  // The number of runs of an editor. Default: 0.
  int32_t (*ed_get_run_count)(MemHandle editor);
  // Run number (1 ...) of an editor into *out; 1 or 0. Default: 0.
  int32_t (*ed_get_run)(MemHandle editor, int32_t number, ModelTextRun* out);
  // Appends a run; 1 or 0. Default: 0, not appended.
  int32_t (*ed_append_run)(MemHandle editor, const ModelTextRun& run);
  // Deletes run number (1 ...). Default: does nothing.
  void (*ed_delete_run)(MemHandle editor, int32_t number);
  // An editor's selection into *start and *end; 1, or 0 when the editor
  // cannot be read. Default: 0.
  int32_t (*ed_get_selection)(MemHandle editor, int16_t* start, int16_t* end);
  // Offers the references of styled text to fn; 1 when one changed.
  // Default: 0, nothing offered.
  int32_t (*edpack_renumber)(uint8_t* block, int32_t size, ModelRenumberFn fn, void* data);
  // The characters of styled text and their count. Default: null.
  const uint8_t* (*edpack_get_text)(const uint8_t* block, int32_t size, int32_t* length);
  // Walks the text elements of a display list; MODEL_PIG_OK, or the error
  // of the list or of fn. Default: MODEL_PIG_OK, nothing offered.
  int32_t (*pig_walk_text_elements)(MemHandle list, int32_t file, ModelTextElementFn fn, void* data);
  // Deletes the records that a display list names. Default: 0, none.
  int32_t (*pigutl_delete_records)(MemHandle list, int32_t file);

  // Library files through the shell.
  // Creates a world for a new file. Default: 100, cancelled (no shell).
  ErrorCode (*open_create_world)(SpecRoot* spec, int32_t library, int32_t* world);
  // Opens a library's world from its locations. Default: 100, cancelled.
  ErrorCode (*open_open_library_world)(FileSpecList* locations, int32_t writable, int32_t how, const char* name,
                                       int32_t* world, SpecRoot** spec);
  // Asks whether to save a changed world before it closes; 0 stops the
  // closing. Default: 1, closes without asking (no one to ask).
  int32_t (*close_ask_save_changes)(int32_t world, SpecRoot* spec, int32_t reason, const char* name);
};

extern ModelHooks model_hooks;

// Puts every entry back to its default.
void model_hooks_reset();
