// The model floor's hook table: the notices and questions that the modules
// of model/ send to the floors above them (icons' cursors and buttons, the
// engine's notices, titles shown in windows and dialogs, the trigger list
// of a compiled block, the display-list walk for text).
//
// The styled-text core (model/styledtx), the expression language
// (model/exprsvc) and the shell's library files (model/libfiles) are
// services, each installed whole in one call; the stored codes and the
// shared types below belong to all of them.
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

  // Compiled expressions and display lists.
  // The trigger list of a compiled block. Default: 0, no list (*out 0).
  ErrorCode (*extrig_build_trigger_list)(NodeId owning_icon, MemHandle compiled, MemHandle* out, uint32_t* length);
  // Walks the text elements of a display list; MODEL_PIG_OK, or the error
  // of the list or of fn. Default: MODEL_PIG_OK, nothing offered.
  int32_t (*pig_walk_text_elements)(MemHandle list, int32_t file, ModelTextElementFn fn, void* data);
  // Deletes the records that a display list names. Default: 0, none.
  int32_t (*pigutl_delete_records)(MemHandle list, int32_t file);
};

extern ModelHooks model_hooks;

// Puts every entry back to its default.
void model_hooks_reset();
