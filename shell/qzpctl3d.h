// The optional 3-D controls library of older Windows shells
// ("CTL3D32.DLL"). On the new shell it is never loaded; where it is loaded,
// it is in use only when all nine of its entry points were bound, and the
// program then registers with it and lets it give dialogs the 3-D look.
//
// Its entry points are bound by ordinal, which libraries of this host do
// not have: a library of that name that loads here binds no entry point,
// counts as not in use, and is freed at shutdown like a complete one.
#pragma once

#include <cstdint>

// Loads and binds the library; 1 when all nine entry points were bound. A
// second call only reports whether it is loaded.
int32_t qzpctl3d_load();
// In use: loaded with all nine entry points bound.
int32_t qzpctl3d_is_loaded();
// In use and the shell is not the new shell; only then are the entry
// points called.
int qzpctl3d_is_active();
int qzpctl3d_is_available();
// Frees the library and clears its entry points.
void qzpctl3d_unload();
