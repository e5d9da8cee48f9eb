#include "flowline/tbtext.h"

#include "flowline/objrect.h"
#include "graphics/textobj.h"
#include "script/embed.h"

namespace {
int32_t g_finish_result = 1;
int32_t g_object = 0;
int32_t g_start = 0;
int32_t g_end = 0;
}  // namespace

int32_t tbtext_commit_text_edit() { return 1; }

int32_t tbtext_text_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message == DM_DESTROY && object->size >= static_cast<int16_t>(sizeof(ToolboxTextObject))) {
    auto* text = reinterpret_cast<ToolboxTextObject*>(object);
    if (MemHandle stored = text->stored_block) pmem_free(stored);
    text->stored_block = 0;
    text->stored_size = 0;
  }
  if ((message == DM_EDITOR_NOTICE_18 || message == DM_EDITOR_NOTICE_19) && block &&
      object->size >= TEXTOBJ_RECORD_SIZE) {
    const MemHandle editor = textobj_data(object)->editor;
    const auto icon = static_cast<NodeId>(block->object_id);
    if (!editor) return 0;
    if (message == DM_EDITOR_NOTICE_18) return embed_load_from_icon(editor, icon) == 0 ? 1 : 0;
    return embed_store_in_icon(editor, icon, &block->value) == 0 ? 1 : 0;
  }
  return textobj_proc(object, message, block);
}

int32_t tbtext_get_edited_text() { return 0; }

int32_t tbtext_finish_text_edit(GdiId /*dc*/, int32_t /*flag*/) { return g_finish_result; }

void tbtext_set_finish_result(int32_t result) { g_finish_result = result; }

void tbtext_select_text(int32_t object, int32_t start, int32_t end) {
  g_object = object;
  g_start = start;
  g_end = end;
}

void tbtext_get_text_selection(int32_t* object, int32_t* start, int32_t* end) {
  *object = g_object;
  *start = g_start;
  *end = g_end;
}

void tbtext_reset() {
  g_finish_result = 1;
  g_object = g_start = g_end = 0;
}

void tbtext_clear_edited_text() {}

int32_t tbtext_create_at_point(int32_t /*x*/, int32_t /*y*/) { return 0; }
