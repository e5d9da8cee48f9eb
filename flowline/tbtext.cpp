#include "flowline/tbtext.h"

#include "flowline/objrect.h"
#include "graphics/textobj.h"

int32_t tbtext_commit_text_edit() { return 1; }

int32_t tbtext_text_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message == DM_DESTROY && object->size >= static_cast<int16_t>(sizeof(ToolboxTextObject))) {
    auto* text = reinterpret_cast<ToolboxTextObject*>(object);
    if (MemHandle stored = text->stored_block) pmem_free(stored);
    text->stored_block = 0;
    text->stored_size = 0;
  }
  return textobj_proc(object, message, block);
}
