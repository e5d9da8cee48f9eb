#include "engine/extext.h"

#include "graphics/textobj.h"

int32_t extext_text_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return textobj_proc(object, message, block);
}

namespace {
int32_t g_library_refreshes = 0;
void (*g_extext_observer)(NodeId) = nullptr;
}  // namespace

void extext_refresh_icon(NodeId icon) {
  if (g_extext_observer) g_extext_observer(icon);
}

void extext_refresh_library_users(MemHandle) { ++g_library_refreshes; }

int32_t extext_library_refreshes() { return g_library_refreshes; }

void extext_set_refresh_observer(void (*observer)(NodeId icon)) { g_extext_observer = observer; }
