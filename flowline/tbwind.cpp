#include "flowline/tbwind.h"

#include "flowline/image.h"

namespace {
int32_t g_tools_enabled = 1;
}  // namespace

bool tbwind_is_toolbox_open() { return image_get_edited_icon() != 0; }

bool tbwind_is_toolbox_active() { return tbwind_is_toolbox_open(); }

bool tbwind_request_end() { return !tbwind_is_toolbox_open(); }

void tbwind_invalidate_icon_button() {}

void tbwind_enable_tools(int32_t flag) { g_tools_enabled = flag ? 1 : 0; }

int32_t tbwind_tools_enabled() { return g_tools_enabled; }

namespace {
int32_t g_tbwind_alignment_resets = 0;
}  // namespace

void tbwind_reset_alignment() { ++g_tbwind_alignment_resets; }

int32_t tbwind_alignment_resets() { return g_tbwind_alignment_resets; }
