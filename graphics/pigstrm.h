// Streams over graphics display lists: a read stream holds a list locked
// while it is walked; a write stream builds one in a growable buffer (the
// writer operations are in pigapi). Also the drawing state that walks and
// writers keep, with its defaults.
//
// Invariant: a read stream keeps its list locked from pigstrm_open to
// pigstrm_close; a write stream hands over a list only when every append
// succeeded.
#pragma once

#include <cstdint>

#include "core/flexmem.h"
#include "graphics/gfxutil.h"
#include "graphics/pigfmt.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// The drawing state while a list is read or written.
struct PigDrawState {
  GraphicStyle style;
  // The current colour table: a 40-byte picture header (8 bits, colours
  // used = the table's count) and room for 256 four-byte entries; 0 until
  // the first colour-table element. The walk's owner frees it.
  MemHandle color_table;
  uint16_t palette_indexes;  // 1 when the entries were replaced by palette indexes
  uint16_t dirty;            // PIGDIRTY_* bits a writer must still emit
};

struct PigStream {
  int32_t reserved;
  int32_t reader;       // 1 read stream, 0 write stream
  MemHandle list;
  uint8_t* data;        // the locked list (read streams)
  int32_t file;         // owner file: stored bitmaps live in its records
  uint8_t* element;     // the current element, set before each callback
  int32_t element_length;  // its length, checked against the list
  FlexBuffer buffer;    // write streams
  PigDrawState* current;  // as last written (writers) or a second state
  PigDrawState* pending;  // kept up to date by the state callbacks; set by the setters
  int32_t header_word;
  Rect bounds;
  int32_t count;
  int32_t index;
  int32_t byte_size;
  int32_t offset;
  GdiId target_palette;  // writers: 8-bit images get a colour-index map for it
  int32_t target_palette_id;
};

// Mode 0, shape flags 1, line kind 0, no arrowheads, fill on in black on
// white, line on with a 1 x 1 pen in black on white, solid patterns, no
// colour table, no dirty bits.
void pigstrm_init_state(PigDrawState* state);

// A read stream: PIG_NO_LIST for a null or discarded list, PIG_NOT_A_LIST
// when the block does not start with a list header; else the list stays
// locked, with count, byte size and bounds from the header.
int32_t pigstrm_open(MemHandle list, int32_t file, PigStream* stream);
// A write stream whose buffer starts at initial_size (at least 42) and grows
// by step, holding a provisional header. The state pointers are kept.
// PIG_NO_STREAM, PIG_NO_MEMORY or PIG_OK.
int32_t pigstrm_create(int32_t file, PigStream* stream, int32_t initial_size, int32_t step);
// A read stream unlocks its list and answers it. A write stream finishes
// its buffer and writes the final header: the list, or 0 when an append
// failed. *file (when given) receives the stream's file.
MemHandle pigstrm_close(PigStream* stream, int32_t* file);
