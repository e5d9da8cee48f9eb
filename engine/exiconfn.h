// The icon system functions that read the engine's icon log and display,
// erase and re-layer icons at run time (the tree and type functions are
// answered by the icon model, script/sficon.h). An icon argument counts
// only when it names a live icon whose index is above the reserved 0 ... 6.
//
// Results are 0 or the empty text; the effects:
//   IconLogID([n])            the icon of log entry n (0 the current one)
//   IconLogTitle([n [, m]])   the titles of entries n to m in that order,
//                             separated by carriage returns; entries
//                             without an icon are left out
//   DisplayIcon(icon)         shows a Display or Interaction icon's display
//                             or a Movie icon's movie; nothing while a
//                             display is open in the toolbox or from within
//                             such a showing
//   DisplayIconNoErase(icon)  as DisplayIcon; a display made by it is not
//                             erased automatically
//   EraseAll()                erases every display object
//   EraseIcon(icon)           -1 as EraseAll; else the icon's display (a
//                             Calc icon's drawn pictures), never the
//                             kernel's current icon
//   LayerDisplay(layer [, icon])  the icon (the current one by default)
//                             takes the layer: the display being built for
//                             the current icon, at once for another
#pragma once

#include <cstdint>

#include "platform/pmem.h"
#include "script/eval.h"

int32_t exiconfn_icon_log_id(int32_t count, ScriptValue* first);
MemHandle exiconfn_icon_log_title(int32_t count, ScriptValue* first);
int32_t exiconfn_display_icon(int32_t count, ScriptValue* first);
int32_t exiconfn_display_icon_no_erase(int32_t count, ScriptValue* first);
int32_t exiconfn_erase_all(int32_t count, ScriptValue* first);
int32_t exiconfn_erase_icon(int32_t count, ScriptValue* first);
int32_t exiconfn_layer_display(int32_t count, ScriptValue* first);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void exiconfn_register_functions();
