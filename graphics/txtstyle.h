// Text styles of a file (header slot 25): the style table created with a
// file, loaded after it opens, written when it is flushed and freed when it
// closes.
//
// Only the lifecycle calls of a world and the title of a style's Navigate
// icon are here so far. Until style tables exist, a file has none:
// creating, loading and saving succeed with nothing to do, and no style
// links to a Navigate icon.
#pragma once

#include <cstdint>

#include "core/errcode.h"

ErrorCode txtstyle_create_table(int32_t file);
ErrorCode txtstyle_load_table(int32_t file);
ErrorCode txtstyle_save_table(int32_t file);
void txtstyle_free_table(int32_t file);
// The title of a text style's Navigate icon: "Style Nav %s" with the name of
// the named style that links to it (the empty name when none). Always
// terminated.
void txtstyle_nav_title(uint32_t icon, char* buffer, int32_t size);
