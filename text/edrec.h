// The styled-text editor's record and its tables, shared by the editing,
// style-run, layout, drawing, field and packing modules of the editor.
//
// One editor is one movable, zero-initialised block holding an EditRecord,
// reached by its handle (a MemHandle). The record names four more blocks:
// the characters, the style index (StyleSpan entries), the line table
// (LineEntry entries, one per line plus a closing entry) and the runs
// (EditRun entries). Their addresses in the record are valid only while the
// record's tables are locked (ed_lock_tables); the record itself is reached
// through a lock of its own handle (EdLock).
//
// Positions are 16-bit character offsets 0..length; the text holds at most
// ED_MAX_LENGTH single-byte characters, carriage return (13) ending a
// paragraph and belonging to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

constexpr int32_t ED_MAX_LENGTH = 32766;

// Line spacing: below ED_SPACING_HALF_LINES the pixels added to every line;
// from it on, (value - 28670) half line heights (0x7000 single, 0x7001 one
// and a half, 0x7002 double).
constexpr int16_t ED_SPACING_HALF_LINES = 0x7000;
constexpr int16_t ED_SPACING_SINGLE = 0x7000;

// Layout-from values besides a character position.
constexpr int16_t ED_LAYOUT_ALL = -1;
constexpr int16_t ED_LAYOUT_MOVED = -3;  // only shift by the move offsets
constexpr int16_t ED_LAYOUT_DONE = 0x7FFF;

// Drawing modes.
constexpr int16_t ED_DRAW_TRANSPARENT = 1;
constexpr int16_t ED_DRAW_INVERSE = 2;
constexpr int16_t ED_DRAW_ERASE = 3;
constexpr int16_t ED_DRAW_OPAQUE = 4;

// Frame kinds.
constexpr int16_t ED_FRAME_PLAIN = 1;
constexpr int16_t ED_FRAME_FRAMED = 2;

// Run kinds.
constexpr uint8_t ED_RUN_STYLE = 1;
constexpr uint8_t ED_RUN_LINK = 2;
constexpr uint8_t ED_RUN_RAW = 3;          // value kept without byte-order conversion
constexpr uint8_t ED_RUN_EMBEDDED = 4;     // embedded-expression placeholder
constexpr uint8_t ED_RUN_HIGHLIGHT = 6;    // background colour of a range

// Span flags.
constexpr int16_t ED_SPAN_HIDDEN = 1;

// Paragraph alignment.
constexpr int16_t ED_ALIGN_LEFT = 0;
constexpr int16_t ED_ALIGN_CENTRE = 1;
constexpr int16_t ED_ALIGN_RIGHT = 2;
constexpr int16_t ED_ALIGN_JUSTIFIED = 3;

// The style of a new editor's single span.
constexpr int16_t ED_INITIAL_STYLE = 2;

#pragma pack(push, 2)
// A run attaching a value to the characters first..end-1 (end exclusive).
// Also the stored form of a run in packed styled text (10 bytes).
struct EditRun {
  int16_t first;
  int16_t end;
  int32_t value;
  uint8_t kind;
  uint8_t reserved;
};

// One entry of the style index: the complete style from first to the next
// span's first character.
struct StyleSpan {
  int16_t first;
  int32_t vertical_offset;  // + superscript shift, - subscript shift
  int16_t style;
  int16_t flags;            // ED_SPAN_HIDDEN
};

// One line of the line table; a line's bottom is the next entry's top. The
// closing entry's first is the text length and its top the text bottom.
struct LineEntry {
  int16_t first;
  int32_t top;
  int32_t x;
  int32_t baseline;
};
#pragma pack(pop)
static_assert(sizeof(EditRun) == 10 && offsetof(EditRun, value) == 4 && offsetof(EditRun, kind) == 8);
static_assert(sizeof(StyleSpan) == 10 && offsetof(StyleSpan, style) == 6);
static_assert(sizeof(LineEntry) == 14 && offsetof(LineEntry, baseline) == 10);

// The line table grows by this many entries and never passes
// ED_LINE_TABLE_MAX_BYTES.
constexpr int32_t ED_LINE_TABLE_GROWTH = 10;
constexpr int32_t ED_LINE_TABLE_MAX_BYTES = 65535;

// The paragraph format of a position, made from the style of its span.
struct ParaFormat {
  int16_t alignment;
  int32_t first_indent;  // relative to the left edge; negative = hanging
  int32_t left_edge;     // display left + left indent
  int32_t right_edge;    // display right - right indent
  int16_t tab_count;
  int32_t tab_origin;    // display left
  MemHandle tabs;        // i32 stops from the tab origin; negative = decimal tab
};

// The scrolling state of a field that shows a scroll bar (20 bytes, locked
// for its life).
struct ScrollFieldState {
  MemHandle scroll_bar;     // the self-drawn scroll bar's block
  int32_t bottom_space;     // display bottom to visible bottom; negative when the text is taller
  int32_t scrollbar_flag;   // as stored in a packed block
  int32_t scroll_position;  // pixels scrolled from the top
  int32_t needs_update;     // set by edits; scrolling the caret into view clears it
};
static_assert(sizeof(ScrollFieldState) == 20);

// Called after the text scrolled, with the rectangle to repaint.
using EdRedrawHook = void (*)(MemHandle editor, void* data, const Rect* area);
// Called when the paragraph format at the selection changed, with the
// attribute bits that changed.
using EdFormatCallback = void (*)(MemHandle editor, uint32_t changed, void* data);
// Called after every change of selection or styles with the style states
// (a style-state block of the style file).
using EdStyleStateCallback = void (*)(MemHandle editor, MemHandle states, void* data);

struct EditRecord {
  Rect layout;                  // top = first line's top; bottom 32000 = unbounded
  Rect display;                 // lines break between its left and right
  int16_t line_spacing;
  MemHandle text;               // exactly length bytes, no terminator
  uint8_t* text_address;        // while the tables are locked
  int16_t length;
  MemHandle style_index;        // StyleSpan entries, at least one
  StyleSpan* spans;             // while locked
  int16_t span_count;
  MemHandle line_table;         // LineEntry entries, line count + 1
  LineEntry* lines;             // while locked
  int16_t line_count;
  MemHandle runs;               // EditRun entries
  EditRun* run_address;         // while locked
  int16_t run_count;
  int16_t selection_start;
  int16_t selection_end;
  MemHandle pending_styles;     // KeySet of the typing styles
  int32_t pending_valid;
  GdiId dc;                     // of the running operation only
  int32_t active;
  int32_t caret_shown;
  int32_t caret_at_line_end;
  int16_t layout_from;          // ED_LAYOUT_ALL, ED_LAYOUT_MOVED, ED_LAYOUT_DONE or a position
  int16_t lock_depth;
  int16_t draw_mode;
  int16_t anchor_start;
  int16_t anchor_end;
  int32_t word_mode;
  uint32_t background;          // RGB behind the text in opaque mode
  int32_t move_dx;              // shift pending for ED_LAYOUT_MOVED
  int32_t move_dy;
  WindowId host_window;         // of the caret and the scroll bar
  int16_t style_file;
  int16_t frame_kind;
  MemHandle scroll_block;       // ScrollFieldState while a scroll bar shows
  ScrollFieldState* scroll;     // locked for the block's life
  int32_t scrolling;
  EdRedrawHook redraw_hook;
  void* redraw_data;
  EdFormatCallback format_callback;
  void* format_data;
  EdStyleStateCallback style_state_callback;
  void* style_state_data;
  int16_t cached_selection_style;
  MemHandle style_states;
  int32_t index_stale;
};

// The record of an editor handle, for the lifetime of the lock; null for
// a handle that is not an editor's block.
using EdLock = PmemRecordLock<EditRecord>;

// Nested table lock: the first level locks the text, style index, line
// table and runs and stores their addresses in the record; deeper levels
// only count. The last unlock clears the addresses. A locked block grows
// only within the bytes it already has: a table that must grow is resized
// at depth 0, or its block unlocked, resized and its address taken again.
void ed_lock_tables(EditRecord* record);
void ed_unlock_tables(EditRecord* record);
// Resizes one of the four tables (new bytes zeroed) at any lock depth: a
// locked table is released for the resize and its address in the record
// taken again, so entry pointers held across the call are stale. False when
// memory runs out (the table keeps its size).
bool ed_resize_table(EditRecord* record, MemHandle table, size_t bytes);

class EdTablesLock {
 public:
  explicit EdTablesLock(EditRecord* record) : record_(record) { ed_lock_tables(record_); }
  ~EdTablesLock() { ed_unlock_tables(record_); }
  EdTablesLock(const EdTablesLock&) = delete;
  EdTablesLock& operator=(const EdTablesLock&) = delete;

 private:
  EditRecord* record_;
};
