// The interpreter loop and the state callbacks.
#include "graphics/pigexec.h"

#include <algorithm>
#include <cstring>

#include "graphics/color.h"
#include "graphics/pal.h"

namespace {

void reverse(uint8_t* p, int n) { std::reverse(p, p + n); }

uint32_t pigexec_color_at(const uint8_t* e) { return e[2] | (uint32_t{e[3]} << 8) | (uint32_t{e[4]} << 16); }

GraphicStyle& style(PigStream* s) { return s->pending->style; }

int32_t pigexec_on_fill_on(PigStream* s) { return style(s).fill_on = 1, 0; }
int32_t pigexec_on_fill_off(PigStream* s) { return style(s).fill_on = 0, 0; }
int32_t pigexec_on_fill_color(PigStream* s) { return style(s).fill_color = pigexec_color_at(s->element), 0; }
int32_t on_fill_back_color(PigStream* s) { return style(s).fill_back_color = pigexec_color_at(s->element), 0; }
int32_t pigexec_on_fill_pattern(PigStream* s) {
  std::memcpy(style(s).fill_pattern, s->element + 2, 8);
  return 0;
}
int32_t on_nothing(PigStream*) { return 0; }
int32_t pigexec_on_line_on(PigStream* s) { return style(s).line_on = 1, 0; }
int32_t pigexec_on_line_off(PigStream* s) { return style(s).line_on = 0, 0; }
int32_t pigexec_on_pen_size(PigStream* s) {
  style(s).pen_width = pigfmt_get16(s->element + 2);
  style(s).pen_height = pigfmt_get16(s->element + 4);
  return 0;
}
int32_t pigexec_on_line_color(PigStream* s) { return style(s).line_color = pigexec_color_at(s->element), 0; }
int32_t on_line_back_color(PigStream* s) { return style(s).line_back_color = pigexec_color_at(s->element), 0; }
int32_t pigexec_on_line_pattern(PigStream* s) {
  std::memcpy(style(s).line_pattern, s->element + 2, 8);
  return 0;
}
int32_t on_line_kind_on(PigStream* s) { return style(s).line_kind = 1, 0; }
int32_t on_line_kind_off(PigStream* s) { return style(s).line_kind = 0, 0; }
int32_t on_arrowheads(PigStream* s) { return style(s).arrows = s->element[2], 0; }
int32_t on_no_arrowheads(PigStream* s) { return style(s).arrows = 0, 0; }
int32_t pigexec_on_mode(PigStream* s) { return style(s).mode = s->element[2], 0; }
int32_t pigexec_on_shape_flags(PigStream* s) { return style(s).shape_flags = s->element[2], 0; }

// Colour table: the block always has room for 256 entries, and a table of
// more is refused, so a later table always fits the block of the first.
int32_t pigexec_on_color_table(PigStream* s) {
  const uint8_t* e = s->element;
  int32_t checked = pigfmt_check_element(pigop::kColorTable, e, s->element_length);
  if (checked) return checked;
  int32_t count = pigfmt_get32(e + 6);
  PigDrawState* state = s->pending;
  state->palette_indexes = 0;
  if (!state->color_table) {
    state->color_table = pmem_alloc(40 + 4 * PIG_MAX_COLORS, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!state->color_table) return PIG_NO_MEMORY;
  }
  PmemLock lock(state->color_table);
  if (!lock) return PIG_NO_MEMORY;
  uint8_t* t = lock.data();
  pigfmt_put32(t, 40);
  pigfmt_put16(t + 12, 1);
  pigfmt_put16(t + 14, 8);
  pigfmt_put32(t + 32, count);
  std::memcpy(t + 40, e + 10, static_cast<size_t>(count) * 4);
  return 0;
}

// Colour-index map: only on an 8-bit screen, for the current presentation
// palette, once a table is loaded.
int32_t pigexec_on_palette_map(PigStream* s) {
  const uint8_t* e = s->element;
  int32_t checked = pigfmt_check_element(pigop::kPaletteMap, e, s->element_length);
  if (checked) return checked;
  PigDrawState* state = s->pending;
  uint32_t id = static_cast<uint32_t>(pigfmt_get32(e + 10));
  if (!state->color_table || pal_get_color_depth() != 8 || id == 0 || id != color_get_palette_id()) return 0;
  int32_t count = pigfmt_get32(e + 6);
  PmemLock lock(state->color_table);
  if (!lock) return PIG_NO_MEMORY;
  for (int32_t i = 0; i < count; ++i) pigfmt_put16(lock.data() + 40 + 2 * i, e[14 + i]);
  state->palette_indexes = 1;
  return 0;
}

// The walk keeps its place in locals and stores it in the stream before
// each callback and when it stops; the element count of a read stream does
// not change during the walk. Byte swapping and element checks are chosen
// when compiled. A known element of fixed size without a callback (most of
// a list's drawing) is only stepped over, its end within the list: no
// element check looks inside fixed-size elements.
template <bool swap, bool check>
int32_t execute(PigStream* stream, const PigCallbackTable* table, int32_t largest) {
  if (!stream || !table || !stream->data) return PIG_NO_STREAM;
  uint8_t* data = stream->data;
  const int64_t limit = std::min<int64_t>(stream->byte_size, static_cast<int64_t>(pmem_size(stream->list)));
  const int32_t count = stream->count;
  int64_t at = stream->offset;
  int32_t index = 0;
  int32_t result = PIG_OK;
  // Each element moves the walk forward, so only the first place can lie
  // before the list.
  if (at < 0) {
    stream->index = 0;
    return count > 0 ? PIG_NOT_A_LIST : PIG_OK;
  }
  const int32_t fixed_largest = std::min<int32_t>(largest, static_cast<int32_t>(pigfmt_size_table.size()) - 1);
  for (; index < count; ++index) {
    if constexpr (!swap) {
      // A run of plain elements: each checked to end within the list and
      // stepped over; whatever ends the run is taken by the full step
      // below. One bound per element: it ends where the next opcode can
      // still be read, else it is the last of the run if it fits.
      const int8_t* sizes = pigfmt_size_table.data();
      const PigCallback* entries = table->entries;
      for (bool more = at + 2 <= limit; more;) {
        const int32_t op = static_cast<uint16_t>(pigfmt_get16(data + at));
        if (op > fixed_largest) break;
        const int32_t fixed = sizes[op];
        if (fixed <= 0 || entries[op]) break;
        const int64_t next = at + fixed;
        if (next + 2 > limit) {
          if (next > limit) break;
          more = false;
        }
        at = next;
        if (++index == count) break;
      }
      if (index == count) break;
    }
    if (at + 2 > limit) {
      result = PIG_NOT_A_LIST;
      break;
    }
    uint8_t* e = data + at;
    if constexpr (swap) reverse(e, 2);
    const uint32_t opcode = static_cast<uint16_t>(pigfmt_get16(e));
    const bool known = static_cast<int32_t>(opcode) <= largest;
    const int32_t entry = pigfmt_size_entry(opcode);
    int64_t step = entry;
    if (!known || entry <= 0) {
      if (at + 6 > limit) {
        result = PIG_NOT_A_LIST;
        break;
      }
      if constexpr (swap) reverse(e + 2, 4);
      step = pigfmt_get32(e + 2);
      // The fixed part: the entry's, at least the opcode and length word.
      if (step < (known ? std::max(-entry, 6) : 6)) {
        result = PIG_NOT_A_LIST;
        break;
      }
    }
    if (at + step > limit || (check && known && pigfmt_element_has_check(opcode) &&
                              pigfmt_check_element(opcode, e, step) != PIG_OK)) {
      result = PIG_NOT_A_LIST;
      break;
    }
    if (known && table->entries[opcode]) {
      stream->index = index;
      stream->offset = static_cast<int32_t>(at);
      stream->element = e;
      stream->element_length = static_cast<int32_t>(step);
      result = table->entries[opcode](stream);
      if (result) return result;
      index = stream->index;
    }
    at += step;
  }
  stream->index = index;
  stream->offset = static_cast<int32_t>(at);
  return result;
}

}  // namespace

void pigexec_clear_callbacks(PigCallbackTable* table) { *table = PigCallbackTable{}; }

void pigexec_install_state_callbacks(PigCallbackTable* table) {
  pigexec_clear_callbacks(table);
  PigCallback* t = table->entries;
  t[pigop::kFillOn] = pigexec_on_fill_on;
  t[pigop::kFillOff] = pigexec_on_fill_off;
  t[pigop::kFillColor] = pigexec_on_fill_color;
  t[pigop::kFillPattern] = pigexec_on_fill_pattern;
  t[12] = t[16] = t[44] = t[48] = on_nothing;
  t[pigop::kFillBackColor] = on_fill_back_color;
  t[pigop::kLineOn] = pigexec_on_line_on;
  t[pigop::kLineOff] = pigexec_on_line_off;
  t[pigop::kPenSize] = pigexec_on_pen_size;
  t[pigop::kLineColor] = pigexec_on_line_color;
  t[pigop::kLinePattern] = pigexec_on_line_pattern;
  t[pigop::kLineBackColor] = on_line_back_color;
  t[pigop::kLineKindOn] = on_line_kind_on;
  t[pigop::kLineKindOff] = on_line_kind_off;
  t[pigop::kArrowheads] = on_arrowheads;
  t[pigop::kNoArrowheads] = on_no_arrowheads;
  t[pigop::kMode] = pigexec_on_mode;
  t[pigop::kShapeFlags] = pigexec_on_shape_flags;
  t[pigop::kPaletteMap] = pigexec_on_palette_map;
  t[pigop::kColorTable] = pigexec_on_color_table;
}

int32_t pigexec_execute(PigStream* stream, const PigCallbackTable* table, int32_t largest) {
  return pigexec_execute_swapped(stream, table, largest, 0);
}

int32_t pigexec_execute_checked(PigStream* stream, const PigCallbackTable* table, int32_t largest) {
  return execute<false, true>(stream, table, largest);
}

int32_t pigexec_execute_swapped(PigStream* stream, const PigCallbackTable* table, int32_t largest, int32_t swap) {
  return swap ? execute<true, false>(stream, table, largest) : execute<false, false>(stream, table, largest);
}
