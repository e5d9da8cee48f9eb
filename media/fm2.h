// Frame movies kept inside the piece (internal movies): their frames, and
// the palette-index tables that map each frame's colours to the palette
// they are shown with.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// For an internal frame movie, rebuilds each frame's colour-to-palette
// index table for the current palette unless it was built for that
// palette. 1 on success and for icons that are not internal frame movies;
// 0 on failure (the record store's last error tells why). Internal frame
// movies are not made or read yet, so every icon answers 1.
int32_t fm2_remap_movie_palette(NodeId icon);
