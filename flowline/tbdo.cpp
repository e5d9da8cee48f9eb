#include "flowline/tbdo.h"

DisplayList* tbdo_display_list() { return nullptr; }

namespace {
int32_t g_clears = 0;
}  // namespace

void tbdo_clear_undo() { ++g_clears; }

int32_t tbdo_undo_clears() { return g_clears; }

void tbdo_deselect_all() {}

namespace {
int32_t g_relayouts = 0;
}  // namespace

void tbdo_relayout_text() { ++g_relayouts; }

int32_t tbdo_text_relayouts() { return g_relayouts; }
