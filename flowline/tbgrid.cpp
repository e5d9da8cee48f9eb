// The toolbox's grid settings.
#include "flowline/tbgrid.h"

namespace {
bool g_tbgrid_shown = false;
bool g_tbgrid_snap = false;
}  // namespace

bool tbgrid_is_shown() { return g_tbgrid_shown; }
bool tbgrid_is_snap_on() { return g_tbgrid_snap; }
void tbgrid_set_shown(bool shown) { g_tbgrid_shown = shown; }
void tbgrid_set_snap(bool on) { g_tbgrid_snap = on; }

void tbgrid_draw(GdiId /*dc*/) {}
