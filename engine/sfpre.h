// Preload, NetPreload and Unload: bringing the data of an icon, or of a
// whole structure of icons, into memory before the piece needs it, within
// what the record cache may still use; and taking external movies off the
// list of preloaded movies.
//
// The allowance: the memory budget, less the bytes of the record cache and
// of cached bitmaps, plus the bytes of the records on the cache's LRU list
// (they can be evicted), less 64 KB. Every record that preloading loads is
// charged against it; the walk ends at the first icon that does not fit.
#pragma once

#include <cstdint>

#include "script/eval.h"

using NodeId = uint32_t;

// Kept free of the allowance.
constexpr int64_t SFPRE_RESERVE = 65536;
// Options of the walk: pictures loaded in full; icons attached to
// interactions, decisions, maps and frameworks walked too.
constexpr uint32_t SFPRE_FULL_PICTURES = 0x0001;
constexpr uint32_t SFPRE_WITH_ATTACHED = 0x1000;

// The allowance as it stands.
int64_t sfpre_allowance();

// Preload (icon [, flag]) and NetPreload: the number of icons preloaded,
// its negative when the allowance ran out first, 0 for an invalid icon.
int32_t sfpre_preload(int32_t count, ScriptValue* first);
// Unload (icon): -1 unloads every preloaded external movie; a Movie icon
// (or one linked to one) that plays an external movie is unloaded with the
// driver's answer; otherwise 0.
int32_t sfpre_unload(int32_t count, ScriptValue* first);

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void sfpre_register_functions();
