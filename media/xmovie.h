// External movies: movies played by an external movie driver ("*.xmo"),
// named by an icon's location list and settings.
#pragma once

#include <cstdint>

#include "core/errcode.h"

using NodeId = uint32_t;

// Converts the icon's stored movie settings written on the other platform,
// through the driver of the movie that the (converted) location list
// names; called with byte swapping turned off. No driver can be asked yet,
// so the settings are refused whole with 5013 and nothing is changed.
ErrorCode xmovie_swap_settings(NodeId icon, const uint8_t* locations, uint32_t size);

// Preloaded external movies (Preload and Unload). No external movie driver
// is installed on this platform, so no Movie icon plays an external movie,
// nothing is ever preloaded, and unloading answers 0.
bool xmovie_is_external(NodeId icon);
// Preloads the icon's external movie: 1 when it is preloaded.
int32_t xmovie_preload(NodeId icon);
// Unloads the icon's movie from the preloaded movies (-1: every one); the
// driver's answer.
int32_t xmovie_unload(int32_t icon);
