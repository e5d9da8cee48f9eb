/*
 * Runs the text display objects of the presentation on top of the general text object procedure.
 * The wrapper picks out four messages: suspend and resume move the editor on or off the
 * presentation window and then go on, while save and load are answered here, passing packed text
 * through the block's callback. The refresh functions reset the transition before they show a
 * display again. Registration makes the wrapper the handler for texts in saved groups.
 */
#include "engine/extext.h"

#include "core/set.h"
#include "text/ed.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "graphics/sim.h"
#include "graphics/textobj.h"
#include "graphics/groupobj.h"

namespace {

constexpr int32_t kExtextNoMemory = 8;

void extext_save(DisplayObject* object, DisplayMessageBlock* block) {
  if (!block) return;
  int32_t size = 0;
  const MemHandle packed = textobj_pack(object, &size);
  if (!packed) {
    block->code = kExtextNoMemory;
    return;
  }
  // The packed block is freed right after the callback, which can use it only during the call.
  if (block->save_callback) block->save_callback(packed, 1, block->pointer);
  pmem_free(packed);
}

void extext_load(DisplayObject* object, DisplayMessageBlock* block) {
  if (!block || object->size < TEXTOBJ_RECORD_SIZE) return;
  // The stored editor handle is one of the run that saved the object.
  textobj_data(object)->editor = 0;
  // The callback's block belongs to this function, which unlocks and frees it whether or not the
  // text could be built.
  const MemHandle loaded = block->save_callback ? block->save_callback(0, 1, block->pointer) : 0;
  const auto* bytes = loaded ? static_cast<const uint8_t*>(pmem_lock(loaded)) : nullptr;
  const bool built = bytes && textobj_unpack(bytes, static_cast<int32_t>(pmem_size(loaded)),
                                             block->value ? block->value : 1, object);
  if (loaded) {
    pmem_unlock(loaded);
    pmem_free(loaded);
  }
  if (!built) {
    block->code = kExtextNoMemory;
    return;
  }
  ed_set_host_window(textobj_data(object)->editor, sim_get_window());
}

}  // namespace

int32_t extext_text_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  const MemHandle editor = object->size >= TEXTOBJ_RECORD_SIZE ? textobj_data(object)->editor : 0;
  switch (message) {
    case DM_SUSPENDED:
      if (editor) ed_set_host_window(editor, sim_get_window());
      break;
    case DM_RESUMED:
      if (editor) ed_set_host_window(editor, 0);
      break;
    case DM_SAVE: extext_save(object, block); return 0;
    case DM_LOAD: extext_load(object, block); return 0;
    default: break;
  }
  return textobj_proc(object, message, block);
}

void extext_refresh_icon(NodeId icon) {
  if (!exobj_has_object(icon, EXOBJ_ROLE_DISPLAY)) return;
  exwind_reset_transition();
  exobj_refresh_icon(icon, EXOBJ_ROLE_DISPLAY, 0, 0);
}

void extext_refresh_library_users(MemHandle library_icons) {
  const uint32_t count = set_count(library_icons);
  // Set positions start at 1; a zero key and an icon with nothing shown are passed over.
  for (uint32_t n = 1; n <= count; ++n) {
    const auto library_icon = static_cast<NodeId>(set_get_long(library_icons, n));
    if (!library_icon) continue;
    MemHandle shown = 0;
    exobj_erase_library_links(library_icon, &shown);
    if (!shown) continue;
    exwind_reset_transition();
    exobj_redisplay(shown);
  }
}

void extext_register_kind() { groupobj_register_kind(GROUPOBJ_KIND_TEXT, extext_text_proc); }
