// Transition plug-ins through the plug-in host: the registrations of the
// plug-in folders whose "actorType" is 2, listed by their "symbolString";
// the open piece's folder added and removed for the catalogue; and a
// transition run frame by frame from a source context to a target context
// until the plug-in is done or Escape stops it.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "media/zoxabi.h"
#include "platform/pgdi.h"

// Every folder: piece, shared and program.
constexpr uint32_t kZoxfxAllFolders = 7;

using ZoxfxAddFn = void (*)(const char* symbol, const char* file, void* data);
// Hands each registered transition to add.
void zoxfx_list_transitions(ZoxfxAddFn add, void* data);
// Adds (1) or removes (0) the open piece's plug-in folder; 1 when the host
// has a duplicate registration afterwards.
int32_t zoxfx_piece_folder(int32_t add);
// 1 when the transition finished, 0 when it was stopped or could not run.
int32_t zoxfx_run_transition(const char* symbol, GdiId target, GdiId source, const Rect& rect, int32_t steps,
                             int32_t duration);
// A value of the symbol's registration by key and type (ZOX_TYPE_*) into
// the buffer; 0 when it was there.
int32_t zoxfx_get_value(const char* symbol, const char* key, uint32_t type, void* buffer, uint32_t size);
// A new instance of the symbol's class asked for its options interface;
// null when it has none.
ZoxTransitionOptions* zoxfx_create_options(const char* symbol);
