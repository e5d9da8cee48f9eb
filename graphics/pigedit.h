// The text-editing adapter: a message interface through which text
// importers and the toolbox build the styled text of a text element without
// knowing the editor. Each message is one operation of the styled-text
// editor or of the text styles, on the adapter's edit record.
//
// Positions given as x (indents, tab stops) are window coordinates of the
// edit record, measured from its display rect, as the editor lays lines out
// between the display rect's edges.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "graphics/rect.h"
#include "platform/pmem.h"

struct PigEditAdapter;
// (adapter, message, value, block) -> 1 done, 0 failure.
using PigEditProc = int32_t (*)(PigEditAdapter* adapter, int32_t message, int32_t value, void* block);

// In memory only.
struct PigEditAdapter {
  NodeId icon;         // its high 16 bits: the world whose text styles are used
  MemHandle editor;    // 0 until message 1
  int32_t capacity;    // PIGEDIT_CAPACITY
  PigEditProc proc;
  int32_t keep_embedded;  // non-zero: packing leaves embedded expressions unresolved
};

constexpr int32_t PIGEDIT_CAPACITY = 2000;

// Messages.
constexpr int32_t PIGEDIT_CREATE = 1;
constexpr int32_t PIGEDIT_INSERT_TEXT = 2;
constexpr int32_t PIGEDIT_DESTROY = 3;
constexpr int32_t PIGEDIT_SET_FONT = 4;
constexpr int32_t PIGEDIT_SET_STYLE_BITS = 5;
constexpr int32_t PIGEDIT_SET_TEXT_COLOR = 6;
constexpr int32_t PIGEDIT_SET_BACKGROUND = 7;
constexpr int32_t PIGEDIT_SET_LINE_SPACING = 8;
constexpr int32_t PIGEDIT_SET_ALIGNMENT = 9;
constexpr int32_t PIGEDIT_SET_LEFT_INDENT = 10;
constexpr int32_t PIGEDIT_SET_RIGHT_INDENT = 11;
constexpr int32_t PIGEDIT_SET_FIRST_INDENT = 12;
constexpr int32_t PIGEDIT_SET_TABS = 13;
constexpr int32_t PIGEDIT_SET_DRAW_MODE = 14;
constexpr int32_t PIGEDIT_SET_NUMBER_FORMAT = 15;
constexpr int32_t PIGEDIT_MEASURE = 16;
constexpr int32_t PIGEDIT_MAKE_STYLE = 17;
constexpr int32_t PIGEDIT_APPLY_STYLE = 18;
constexpr int32_t PIGEDIT_DELETE_STYLE = 19;
constexpr int32_t PIGEDIT_SET_RECTS = 20;
constexpr int32_t PIGEDIT_PACK = 21;
constexpr int32_t PIGEDIT_PAGE_BREAK = 22;
constexpr int32_t PIGEDIT_NOTHING = 23;
constexpr int32_t PIGEDIT_IMPORT_FILE = 24;

// The layout rect is the display rect inset by this on the left and right.
constexpr int32_t PIGEDIT_LAYOUT_INSET = 5;
// Line spacing from this value up counts half lines (single spacing).
constexpr int32_t PIGEDIT_HALF_LINES = 0x7000;

// Blocks of the messages that take one.
struct PigEditFont {  // 4
  const char* face;   // or null: the size alone
  int32_t size;
  int32_t pixels;     // the size is in pixels, the face a name to map
};
struct PigEditMeasure {  // 16
  const char* text;
  int32_t length;
  int32_t width;       // out
  int32_t ascent;      // out, negated
  int32_t descent;     // out
};
struct PigEditPack {  // 21
  int32_t start;
  int32_t end;
  MemHandle block;    // out: the styled-text block, the caller's
  int32_t size;       // out: its size, 0 on failure
};
// Message 2: block = the characters; 13: block = value i32 positions; 17:
// block = i32 out style; 20: block = Rect; 22: block = i32 out position.

void pigedit_init(PigEditAdapter* adapter, NodeId icon);
int32_t pigedit_proc(PigEditAdapter* adapter, int32_t message, int32_t value, void* block);
