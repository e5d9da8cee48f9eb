// Fills the model floor's hook table (model/hooks.h) with the functions of
// the floors above that answer its calls, and small adapters where the
// table asks in plain terms what an upper function answers with its own
// types (engine notices, editor runs, display-list walks).
#include <cstddef>
#include <cstring>

#include "dialogs/dlg.h"
#include "text/ed.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "engine/ex.h"
#include "engine/exbutton.h"
#include "engine/extrig.h"
#include "flowline/map2.h"
#include "graphics/button.h"
#include "graphics/curs.h"
#include "graphics/pigfind.h"
#include "graphics/pigfmt.h"
#include "graphics/pigutl.h"
#include "graphics/rect.h"
#include "graphics/txtstyle.h"
#include "model/exprsvc.h"
#include "model/hooks.h"
#include "model/libfiles.h"
#include "model/styledtx.h"
#include "script/embed.h"
#include "script/ev_parse.h"
#include "script/ev_scan.h"
#include "script/ev_scana.h"
#include "script/evalrun.h"
#include "shell/close.h"
#include "shell/hookfill.h"
#include "shell/open.h"
#include "desk/wnd.h"

// The codes and layouts that model/ keeps copies of.
static_assert(MODEL_NOTICE_TITLE_CHANGED == EX_NOTICE_TITLE_CHANGED &&
              MODEL_NOTICE_RESPONSE_TYPE == EX_NOTICE_RESPONSE_TYPE && MODEL_ICON_NOTICE_SIZE == sizeof(IconNotice));
static_assert(MODEL_DLG_NOTICE_TITLE_CHANGED == DLG_NOTICE_TITLE_CHANGED);
static_assert(MODEL_WND_KIND_MAP == WND_KIND_MAP && MODEL_WND_KIND_DISPLAY == WND_KIND_DISPLAY &&
              MODEL_WND_KIND_LIBRARY == WND_KIND_LIBRARY);
static_assert(MODEL_EV_BLOCK_HEADER_SIZE == EV_BLOCK_HEADER_SIZE &&
              MODEL_EV_BLOCK_TOKEN_OFFSET_AT == EV_BLOCK_TOKEN_OFFSET_AT);
static_assert(MODEL_EVAL_ID_VARIABLE == EVAL_ID_VARIABLE && MODEL_EVAL_ID_FUNCTION == EVAL_ID_FUNCTION);
static_assert(MODEL_PIG_OK == PIG_OK && MODEL_PIG_NO_MEMORY == PIG_NO_MEMORY && MODEL_PIG_NOT_A_LIST == PIG_NOT_A_LIST);
static_assert(MODEL_RUN_STYLE == ED_RUN_STYLE && MODEL_RUN_LINK == ED_RUN_LINK && MODEL_RUN_RAW == ED_RUN_RAW &&
              MODEL_RUN_EMBEDDED_STORED == ED_RUN_EMBEDDED_STORED);
// node_get_response_rect and node_set_response_rect move a Rect as its
// four coordinates.
static_assert(sizeof(Rect) == 4 * sizeof(int32_t) && offsetof(Rect, left) == 0 && offsetof(Rect, top) == 4 &&
              offsetof(Rect, right) == 8 && offsetof(Rect, bottom) == 12);

namespace {

// Libraries close with the plain question: Cancel offered, the reason's
// sub-message without a name in it.
int32_t hookfill_model_ask_save_changes(int32_t world, SpecRoot* spec, int32_t reason, const char*) {
  return close_ask_save_changes(world, spec, reason, "", 1, 0);
}

void ex_notify_icon_change(uint32_t kind, const uint8_t* bytes) {
  IconNotice notice{};
  std::memcpy(notice.bytes, bytes, sizeof notice.bytes);
  ::ex_notify_icon_change(kind, &notice);
}

int32_t ed_get_run(MemHandle editor, int32_t number, ModelTextRun* out) {
  EditRun run{};
  const int32_t found = ::ed_get_run(editor, number, &run);
  *out = ModelTextRun{run.first, run.end, run.value, run.kind};
  return found;
}

int32_t ed_append_run(MemHandle editor, const ModelTextRun& run) {
  return ::ed_append_run(editor, EditRun{run.first, run.end, run.value, run.kind, 0});
}

int32_t ed_get_selection(MemHandle editor, int16_t* start, int16_t* end) {
  EdLock record(editor);
  if (!record) return 0;
  *start = record->selection_start;
  *end = record->selection_end;
  return 1;
}

// A display-list walk whose text elements go to the model's function.
struct TextWalk {
  PigWalk walk;  // first: the callbacks receive its stream
  ModelTextElementFn fn;
  void* data;
};

int32_t on_text_element(PigStream* stream) {
  auto* w = reinterpret_cast<TextWalk*>(stream);
  return w->fn(stream->element, stream->element_length, w->data);
}

int32_t pig_walk_text_elements(MemHandle list, int32_t file, ModelTextElementFn fn, void* data) {
  TextWalk w{};
  w.fn = fn;
  w.data = data;
  int32_t result = pigfind_open_walk(&w.walk, list, file);
  if (result == PIG_OK) {
    w.walk.table.entries[pigop::kText] = on_text_element;
    result = pigfind_run_walk(&w.walk);
    pigfind_close_walk(&w.walk);
    if (w.walk.pending.color_table) pmem_free(w.walk.pending.color_table);
  }
  return result;
}

}  // namespace

void hookfill_model() {
  ModelHooks& h = model_hooks;
  h.curs_copy_icon_cursor = curs_copy_icon_cursor;
  h.curs_release_icon_cursor = curs_release_icon_cursor;
  h.button_copy_icon_button = button_copy_icon_button;
  h.exbutton_fit_to_style = exbutton_fit_to_style;
  h.ex_notify_icon_change = ex_notify_icon_change;
  h.txtstyle_nav_title = txtstyle_nav_title;
  h.txtstyle_get_navigate_link = txtstyle_get_navigate_link;
  h.open_get_file_title = open_get_file_title;
  h.wnd_find = wnd_find;
  h.dlg_broadcast = [](int32_t notice, const void* block) {
    // The model's notices carry the icon; the dialogs get it as the value.
    DialogMessage message{};
    if (block) message.value = static_cast<int32_t>(*static_cast<const NodeId*>(block));
    dlg_broadcast(notice, &message);
  };
  h.map2_invalidate_band = [](NodeId icon) { map2_invalidate_band(0, icon); };
  h.extrig_build_trigger_list = extrig_build_trigger_list;
  h.pig_walk_text_elements = pig_walk_text_elements;
  h.pigutl_delete_records = pigutl_delete_records;
  styledtx_install(StyledTextService{ed_get_style_file, ed_get_run_count, ed_get_run, ed_append_run, ed_delete_run,
                                     ed_get_selection, edpack_renumber, edpack_get_text});
  exprsvc_install(ExpressionService{ev_scana_block_to_text, ev_scan_compile, eval_walk_ids, eval_relocate_bytes,
                                    embed_pool_get, embed_pool_add, embed_pool_free});
  libfiles_install(LibraryFileService{open_create_world, open_open_library_world, hookfill_model_ask_save_changes});
}
