/*
 * Implements the services a plug-in calls through the ZoxUtilities table and keeps two pieces of
 * state behind them: the symbol table and the set of heap blocks that live values point at. A
 * value is made by one of the to_value functions, checked by zoxutil_valid before its data is
 * used, and given up through zoxutil_value_release, which frees what it owns. Integers and symbols
 * sit in the data word itself, while the other kinds that hold data point at a block. Draw
 * contexts and dialogs are reached through the host callback found in self. The symbol services
 * fail until zoxutil_symbols_create has run.
 */
#include "media/zoxutil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/aprintf.h"
#include "core/str.h"
#include "engine/extrace.h"
#include "engine/hooks.h"
#include "graphics/color.h"
#include "graphics/mainwin.h"
#include "graphics/pal.h"
#include "media/zoxhost.h"
#include "media/zoxlibrary.h"
#include "media/zoxsession.h"
#include "platform/pdlgmgr.h"
#include "platform/pdll.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/ppal.h"
#include "platform/pres.h"

namespace {

// Null before zoxutil_symbols_create and again after zoxutil_symbols_delete; the two symbol
// services test for that and return an error.
SymbolTable* g_zoxutil_symbols = nullptr;
// The heap blocks of live real, point and rectangle values.
std::unordered_set<uintptr_t>* g_zoxutil_blocks = nullptr;

constexpr int kZoxutilTraceSize = 256;

// Made on first use, so zoxutil_live_value_blocks has to allow for a null pointer when no value
// has been checked or made yet.
std::unordered_set<uintptr_t>& zoxutil_blocks() {
  if (!g_zoxutil_blocks) g_zoxutil_blocks = new std::unordered_set<uintptr_t>();
  return *g_zoxutil_blocks;
}

// Trace lines.

ZoxResult zoxutil_trace(ZoxUtilities*, const char* text) {
  // The text is passed as an argument and not as the format, so a percent sign left in a formatted
  // line is printed and not interpreted a second time.
  extrace_event("-- %s", text ? text : "");
  return 0;
}
// Shared body of the four numbered trace services, whose table slots need fixed argument lists. A
// null format gives an empty line.
template <typename... Words>
ZoxResult zoxutil_trace_formatted(ZoxUtilities* self, const char* format, Words... words) {
  char line[kZoxutilTraceSize];
  aprintf_format(line, sizeof line, format ? format : "", words...);
  return zoxutil_trace(self, line);
}
ZoxResult zoxutil_trace1(ZoxUtilities* self, const char* format, int32_t a) {
  return zoxutil_trace_formatted(self, format, a);
}
ZoxResult zoxutil_trace2(ZoxUtilities* self, const char* format, int32_t a, int32_t b) {
  return zoxutil_trace_formatted(self, format, a, b);
}
ZoxResult zoxutil_trace3(ZoxUtilities* self, const char* format, int32_t a, int32_t b, int32_t c) {
  return zoxutil_trace_formatted(self, format, a, b, c);
}
ZoxResult zoxutil_trace4(ZoxUtilities* self, const char* format, int32_t a, int32_t b, int32_t c, int32_t d) {
  return zoxutil_trace_formatted(self, format, a, b, c, d);
}

// Symbols.

ZoxResult zoxutil_symbol_from_text(ZoxUtilities*, const char* text, uint32_t* out) {
  if (!text || !out) return ZOX_E_ARG;
  *out = g_zoxutil_symbols ? symdict_add(g_zoxutil_symbols, text) : 0;
  // Symbol 0 stands for failure, so a missing table and a failed add both end here as
  // ZOX_E_MEMORY.
  return *out ? 0 : ZOX_E_MEMORY;
}

ZoxResult zoxutil_text_from_symbol(ZoxUtilities*, uint32_t symbol, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return ZOX_E_ARG;
  // Emptied before the lookup, so the caller holds a terminated string even when there is no table
  // to ask.
  buffer[0] = 0;
  if (!g_zoxutil_symbols || symdict_get(g_zoxutil_symbols, symbol, buffer, static_cast<uint32_t>(size)) == 0) {
    return ZOX_E_ARG;
  }
  return 0;
}

ZoxResult zoxutil_copy_word(ZoxUtilities*, const uint32_t* from, uint32_t* out) {
  if (!from || !out) return ZOX_E_ARG;
  *out = *from;
  return 0;
}

ZoxResult zoxutil_not_implemented(ZoxUtilities*) { return ZOX_E_NOT_IMPLEMENTED; }
ZoxResult zoxutil_nothing(ZoxUtilities*) { return 0; }

// Values.

bool zoxutil_owns_heap(uint32_t kind) {
  // These kinds point at a malloc block listed in zoxutil_blocks. Text is left out because its
  // data is a pmem handle, which is checked and freed in another way.
  return kind == ZOX_VALUE_REAL || kind == ZOX_VALUE_POINT || kind == ZOX_VALUE_RECT;
}

// Whether the value is one the host can read: a known kind whose block,
// where it has one, is the host's.
bool zoxutil_valid(const ZoxValue* v) {
  // ZOX_VALUE_RECT is the highest kind accepted; a kind numbered above it would be refused by
  // every reader that goes through this check.
  if (!v || v->kind > ZOX_VALUE_RECT) return false;
  // Only the address is looked up, nothing is read through it, so a stale or foreign pointer is
  // refused without touching its memory.
  if (zoxutil_owns_heap(v->kind)) return zoxutil_blocks().count(v->data) != 0;
  // The range test matters because the handle is narrowed: a data word of 0x100000005 could
  // otherwise pass as the handle named by its low 32 bits.
  if (v->kind == ZOX_VALUE_TEXT) return pmem_is_valid(static_cast<MemHandle>(v->data)) && v->data <= UINT32_MAX;
  return true;
}

bool zoxutil_is(const ZoxValue* v, uint32_t kind) { return zoxutil_valid(v) && v->kind == kind; }

const char* zoxutil_text(const ZoxValue* v) { return static_cast<const char*>(pmem_address(static_cast<MemHandle>(v->data))); }
// The search for the NUL stops at the block's size, since a block taken over by
// zoxutil_text_handle_to_value need not contain one; the length is then the whole block.
uint32_t zoxutil_text_length(const ZoxValue* v) {
  return static_cast<uint32_t>(strnlen(zoxutil_text(v), pmem_size(static_cast<MemHandle>(v->data))));
}

// Copies of a ZoxValue share one block. Releasing one copy frees it for all of them, and only the
// variable passed here is reset to kind none.
ZoxResult zoxutil_value_release(ZoxUtilities*, ZoxValue* value) {
  if (!zoxutil_valid(value)) return ZOX_E_ARG;
  if (zoxutil_owns_heap(value->kind)) {
    // The address must leave the set together with the block, or zoxutil_valid would go on
    // accepting a pointer to freed memory.
    zoxutil_blocks().erase(value->data);
    std::free(reinterpret_cast<void*>(value->data));
  } else if (value->kind == ZOX_VALUE_TEXT) {
    pmem_free(static_cast<MemHandle>(value->data));
  }
  *value = ZoxValue{ZOX_VALUE_NONE, 0};
  return 0;
}

ZoxResult zoxutil_value_to_integer(ZoxUtilities*, const ZoxValue* value, int32_t* out) {
  if (!out) return ZOX_E_ARG;
  *out = 0;
  if (zoxutil_is(value, ZOX_VALUE_INTEGER)) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(value->data));
    return 0;
  }
  // Reals are cut toward zero and held to the int32 range, because converting a double outside it
  // is undefined in C++. So -2.9 gives -2 and 3e9 gives 2147483647; NaN leaves the 0 set above and
  // still counts as success.
  if (zoxutil_is(value, ZOX_VALUE_REAL)) {
    double real = std::trunc(*reinterpret_cast<const double*>(value->data));
    if (real >= 2147483647.0) {
      *out = INT32_MAX;
    } else if (real <= -2147483648.0) {
      *out = INT32_MIN;
    } else if (!std::isnan(real)) {
      *out = static_cast<int32_t>(real);
    }
    return 0;
  }
  return ZOX_E_NOT_INTEGER;
}

ZoxResult zoxutil_value_to_symbol(ZoxUtilities*, const ZoxValue* value, uint32_t* out) {
  if (!out) return ZOX_E_ARG;
  *out = zoxutil_is(value, ZOX_VALUE_SYMBOL) ? static_cast<uint32_t>(value->data) : 0;
  return zoxutil_is(value, ZOX_VALUE_SYMBOL) ? 0 : ZOX_E_ARG;
}

ZoxResult zoxutil_value_to_real(ZoxUtilities*, const ZoxValue* value, double* out) {
  if (!out) return ZOX_E_ARG;
  *out = 0.0;
  if (zoxutil_is(value, ZOX_VALUE_INTEGER)) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(value->data));
  } else if (zoxutil_is(value, ZOX_VALUE_REAL)) {
    *out = *reinterpret_cast<const double*>(value->data);
  } else {
    return ZOX_E_ARG;
  }
  return 0;
}

// The length leaves out the NUL, so a buffer for zoxutil_value_to_text needs one byte more.
ZoxResult zoxutil_value_text_length(ZoxUtilities*, const ZoxValue* value, uint32_t* out) {
  if (!out) return ZOX_E_ARG;
  *out = zoxutil_is(value, ZOX_VALUE_TEXT) ? zoxutil_text_length(value) : 0;
  return zoxutil_is(value, ZOX_VALUE_TEXT) ? 0 : ZOX_E_ARG;
}

ZoxResult zoxutil_value_to_text(ZoxUtilities*, const ZoxValue* value, char* buffer, int32_t size) {
  if (!zoxutil_is(value, ZOX_VALUE_TEXT) || !buffer || size <= 0) return ZOX_E_ARG;
  uint32_t length = zoxutil_text_length(value);
  // Text that does not fit is cut and the call still succeeds: "library" into a buffer of 5 gives
  // "libr" and the NUL. A caller that must notice this asks for the length first.
  uint32_t n = length < static_cast<uint32_t>(size - 1) ? length : static_cast<uint32_t>(size - 1);
  std::memcpy(buffer, zoxutil_text(value), n);
  buffer[n] = 0;
  return 0;
}

// The pointer is meant to be held only until zoxutil_value_unlock_text, as zoxutil_text_to_value
// makes its blocks movable. A value of another kind gives ZOX_E_NOT_TEXT and a null pointer.
ZoxResult zoxutil_value_lock_text(ZoxUtilities*, const ZoxValue* value, char** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (!zoxutil_is(value, ZOX_VALUE_TEXT)) return ZOX_E_NOT_TEXT;
  *out = static_cast<char*>(pmem_lock(static_cast<MemHandle>(value->data)));
  return 0;
}

ZoxResult zoxutil_value_unlock_text(ZoxUtilities*, const ZoxValue* value) {
  if (!zoxutil_is(value, ZOX_VALUE_TEXT)) return ZOX_E_NOT_TEXT;
  pmem_unlock(static_cast<MemHandle>(value->data));
  return 0;
}

// count is in 32-bit words and must match what the maker of that kind allocated: 2 for a point, 4
// for a rectangle. On a wrong kind the output is zeroed, so the caller never reads leftovers.
ZoxResult zoxutil_value_to_words(const ZoxValue* value, uint32_t kind, int32_t* out, size_t count) {
  if (!out) return ZOX_E_ARG;
  if (!zoxutil_is(value, kind)) {
    std::memset(out, 0, count * sizeof(int32_t));
    return ZOX_E_ARG;
  }
  std::memcpy(out, reinterpret_cast<const void*>(value->data), count * sizeof(int32_t));
  return 0;
}
ZoxResult zoxutil_value_to_point(ZoxUtilities*, const ZoxValue* value, int32_t out[2]) {
  return zoxutil_value_to_words(value, ZOX_VALUE_POINT, out, 2);
}
ZoxResult zoxutil_value_to_rect(ZoxUtilities*, const ZoxValue* value, int32_t out[4]) {
  return zoxutil_value_to_words(value, ZOX_VALUE_RECT, out, 4);
}

// The number is stored as its unsigned 32-bit pattern, -1 as 0xFFFFFFFF, and the readers cast back
// through uint32_t and int32_t to recover the sign.
ZoxResult zoxutil_integer_to_value(ZoxUtilities*, int32_t n, ZoxValue* out) {
  if (!out) return ZOX_E_ARG;
  *out = ZoxValue{ZOX_VALUE_INTEGER, static_cast<uint32_t>(n)};
  return 0;
}

ZoxResult zoxutil_symbol_to_value(ZoxUtilities*, uint32_t symbol, ZoxValue* out) {
  if (!out) return ZOX_E_ARG;
  *out = ZoxValue{ZOX_VALUE_SYMBOL, symbol};
  return 0;
}

// A value of a new heap block holding the bytes.
ZoxResult zoxutil_heap_value(uint32_t kind, const void* bytes, size_t size, ZoxValue* out) {
  if (!out || !bytes) return ZOX_E_ARG;
  void* block = std::malloc(size);
  if (!block) return ZOX_E_MEMORY;
  // The block is registered before the value is handed out, because an unregistered block would be
  // refused by every later check. If the set cannot grow, the exception ends here, the block is
  // freed and out stays as it was.
  try {
    zoxutil_blocks().insert(reinterpret_cast<uintptr_t>(block));
  } catch (const std::bad_alloc&) {
    std::free(block);
    return ZOX_E_MEMORY;
  }
  std::memcpy(block, bytes, size);
  *out = ZoxValue{kind, reinterpret_cast<uintptr_t>(block)};
  return 0;
}
ZoxResult zoxutil_real_to_value(ZoxUtilities*, double real, ZoxValue* out) {
  return zoxutil_heap_value(ZOX_VALUE_REAL, &real, sizeof real, out);
}
ZoxResult zoxutil_point_to_value(ZoxUtilities*, const int32_t point[2], ZoxValue* out) {
  return zoxutil_heap_value(ZOX_VALUE_POINT, point, 2 * sizeof(int32_t), out);
}
ZoxResult zoxutil_rect_to_value(ZoxUtilities*, const int32_t rect[4], ZoxValue* out) {
  return zoxutil_heap_value(ZOX_VALUE_RECT, rect, 4 * sizeof(int32_t), out);
}

ZoxResult zoxutil_text_to_value(ZoxUtilities*, const char* text, ZoxValue* out) {
  if (!text || !out) return ZOX_E_ARG;
  // The NUL is counted and copied with the text.
  size_t size = std::strlen(text) + 1;
  MemHandle block = pmem_alloc(size, PMEM_MOVABLE);
  if (!block) return ZOX_E_MEMORY;
  std::memcpy(pmem_address(block), text, size);
  *out = ZoxValue{ZOX_VALUE_TEXT, block};
  return 0;
}

// The value takes over the handle itself, with no copy made. Releasing the value frees it, so the
// caller must not free it as well.
ZoxResult zoxutil_text_handle_to_value(ZoxUtilities*, uint32_t handle, ZoxValue* out) {
  if (!out || !pmem_is_valid(handle)) return ZOX_E_ARG;
  *out = ZoxValue{ZOX_VALUE_TEXT, handle};
  return 0;
}

// The caller gets a context only after SetContext has accepted the description, and then holds the
// reference that CreateInstance gave. On every failure past the first check out is null.
ZoxResult zoxutil_new_draw_context(ZoxUtilities* self, const ZoxDrawDesc* desc, ZoxDrawContext** out) {
  if (!out) return ZOX_E_ARG;
  *out = nullptr;
  if (!desc || desc->kind < 1 || desc->kind > 3) return ZOX_E_ARG;
  ZoxCallback* callback = zoxhost_data<ZoxHostAppData>(self)->header.callback;
  if (!callback) return ZOX_E_NOT_READY;
  void* made = nullptr;
  if (ZoxResult r = callback->ops->CreateInstance(callback, &kZoxClsidDrawContext, &kZoxIidDrawContext, &made)) {
    return r;
  }
  auto* context = static_cast<ZoxDrawContext*>(made);
  // A context that refuses its description is released here, since the caller will never see it.
  if (ZoxResult r = context->ops->SetContext(context, desc)) {
    context->ops->Release(context);
    return r;
  }
  *out = context;
  return 0;
}

// Dialogs from a plug-in's templates: the instance must be the template
// export of a plug-in file of the session.
const ZoxDialogTemplate* zoxutil_find_template(ZoxUtilities* self, const void* instance, const char* name) {
  if (!instance || !name) return nullptr;
  ZoxCallback* callback = zoxhost_data<ZoxHostAppData>(self)->header.callback;
  // The cast relies on the callback interface standing at the very start of ZoxCallbackImpl.
  ZoxSession* session = callback ? reinterpret_cast<ZoxCallbackImpl*>(callback)->session : nullptr;
  if (!session) return nullptr;
  for (ZoxLibraryImpl* l = session->libraries; l; l = l->next) {
    if (!l->dll || !l->dll->loaded || !l->dll->module) continue;
    // The plug-in's pointer is compared with the export address of each loaded library and is read
    // as a template array only after it has matched one.
    if (pdll_symbol(l->dll->module, ZOX_EXPORT_DIALOG_TEMPLATES) != instance) continue;
    // The array has no count; an entry with a null name ends it.
    for (auto* t = static_cast<const ZoxDialogTemplate*>(instance); t->name; ++t) {
      if (std::strcmp(t->name, name) == 0) return t;
    }
    return nullptr;
  }
  return nullptr;
}

int32_t zoxutil_run_dialog_with_param(ZoxUtilities* self, const void* instance, const char* name,
                                      ZoxDialogProc proc, int32_t param) {
  const ZoxDialogTemplate* t = zoxutil_find_template(self, instance, name);
  // A template that claims items but has no item array is refused like a missing one, before the
  // loop below could read through the null pointer.
  if (!t || (t->item_count && !t->items)) return -1;
  std::vector<ResDialogItem> items;
  items.reserve(t->item_count);
  for (uint32_t i = 0; i < t->item_count; ++i) {
    const ZoxDialogItem& d = t->items[i];
    // Null class names and texts are replaced here: an item without a class becomes a "static",
    // one without text gets an empty string.
    items.push_back(ResDialogItem{d.id, d.class_name ? d.class_name : "static", d.style, d.text ? d.text : "", d.x,
                                  d.y, d.cx, d.cy});
  }
  ResDialog header{0, t->caption ? t->caption : "", t->x, t->y, t->cx, t->cy, {}, t->style};
  return pdlgmgr_run_modal(header, items, mainwin_get(), proc,
                           param, nullptr);
}

int32_t zoxutil_run_dialog(ZoxUtilities* self, const void* instance, const char* name, ZoxDialogProc proc) {
  return zoxutil_run_dialog_with_param(self, instance, name, proc, 0);
}

ZoxResult zoxutil_get_main_window(ZoxUtilities*, uint32_t* out) {
  if (!out) return ZOX_E_ARG;
  *out = mainwin_get();
  return 0;
}

ZoxResult zoxutil_nearest_palette_index(ZoxUtilities*, const uint8_t rgb[3], uint8_t* out) {
  if (!rgb || !out) return ZOX_E_ARG;
  GdiId palette = color_get_palette();
  if (!palette) return ZOX_E_NOT_READY;
  *out = static_cast<uint8_t>(ppal_nearest_index(palette, pgdi_rgb(rgb[0], rgb[1], rgb[2])));
  return 0;
}

ZoxResult zoxutil_palette_entry_color(ZoxUtilities*, int32_t index, uint8_t rgb[3]) {
  if (!rgb) return ZOX_E_ARG;
  GdiId palette = color_get_palette();
  if (!palette) return ZOX_E_NOT_READY;
  // Only the low byte of the index counts, so 256 reads entry 0 and -1 reads entry 255.
  ColorRef c = pal_get_entry_color(palette, index & 0xFF);
  // Red is in the lowest byte: 0x00332211 gives 0x11, 0x22, 0x33.
  rgb[0] = static_cast<uint8_t>(c & 0xFF);
  rgb[1] = static_cast<uint8_t>((c >> 8) & 0xFF);
  rgb[2] = static_cast<uint8_t>((c >> 16) & 0xFF);
  return 0;
}

}  // namespace

// Entries are matched to slots by position alone. The stubs hold the places of services that do no
// work here, so removing or moving one would shift the services behind it.
const ZoxUtilitiesOps kZoxutilOps = {
    ZOXHOST_FORWARDING(ZoxUtilities),
    zoxutil_trace,
    zoxutil_trace1,
    zoxutil_trace2,
    zoxutil_trace3,
    zoxutil_trace4,
    zoxutil_symbol_from_text,
    zoxutil_text_from_symbol,
    zoxutil_copy_word,
    zoxutil_not_implemented,
    zoxutil_value_release,
    zoxutil_value_to_integer,
    zoxutil_value_to_symbol,
    zoxutil_value_to_real,
    zoxutil_value_text_length,
    zoxutil_value_to_text,
    zoxutil_value_lock_text,
    zoxutil_value_unlock_text,
    zoxutil_value_to_point,
    zoxutil_value_to_rect,
    zoxutil_integer_to_value,
    zoxutil_symbol_to_value,
    zoxutil_real_to_value,
    zoxutil_text_to_value,
    zoxutil_text_handle_to_value,
    zoxutil_point_to_value,
    zoxutil_rect_to_value,
    zoxutil_new_draw_context,
    zoxutil_not_implemented,
    zoxutil_not_implemented,
    zoxutil_not_implemented,
    zoxutil_not_implemented,
    zoxutil_nothing,
    zoxutil_not_implemented,
    zoxutil_not_implemented,
    zoxutil_not_implemented,
    zoxutil_not_implemented,
    zoxutil_not_implemented,
    zoxutil_not_implemented,
    zoxutil_run_dialog,
    zoxutil_get_main_window,
    zoxutil_nearest_palette_index,
    zoxutil_palette_entry_color,
    zoxutil_run_dialog_with_param,
    zoxutil_nothing,
    zoxutil_nothing,
};

ZoxResult zoxutil_symbols_create() {
  if (g_zoxutil_symbols) return 0;
  auto* table = new (std::nothrow) SymbolTable();
  if (!table) return ZOX_E_MEMORY;
  if (symdict_init(table) != 0) {
    delete table;
    return ZOX_E_MEMORY;
  }
  // Published only once symdict_init has succeeded, so the global never names a half-made table.
  g_zoxutil_symbols = table;
  return 0;
}

void zoxutil_symbols_delete() {
  delete g_zoxutil_symbols;
  // Set to null so that the symbol services report errors afterwards and zoxutil_symbols_create
  // can make a new table. Pointers obtained from zoxutil_symbols earlier are dead.
  g_zoxutil_symbols = nullptr;
}

SymbolTable* zoxutil_symbols() { return g_zoxutil_symbols; }

size_t zoxutil_live_value_blocks() { return g_zoxutil_blocks ? g_zoxutil_blocks->size() : 0; }
