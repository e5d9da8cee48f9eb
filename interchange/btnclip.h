// The image of one button state on the clipboard: copied out as a display
// list (with the usual picture formats announced), and pasted in from a
// display list, a bitmap, a packed bitmap or a metafile picture, whichever
// the clipboard lists first, through the picture importers.
#pragma once

#include <cstdint>

#include "graphics/button.h"

constexpr ErrorCode BUTTON_CLIP_IMPORT_FAILED = 4;
constexpr ErrorCode BUTTON_CLIP_UNAVAILABLE = 8000;  // another program has the clipboard open
constexpr ErrorCode BUTTON_CLIP_NO_FORMAT = 8001;    // nothing on the clipboard a button can show

// Puts the image the state shows (a style with its own image strip only)
// on the clipboard: 0, ERR_OUT_OF_MEMORY or BUTTON_CLIP_UNAVAILABLE.
ErrorCode button_copy_image(const ButtonStyle* style, int32_t state, int32_t file);
// Replaces the state's image with the clipboard's picture and gives the
// state its own graphic: 0 (also when a bitmap cannot be converted, which
// changes nothing), BUTTON_CLIP_IMPORT_FAILED, ERR_OUT_OF_MEMORY,
// BUTTON_CLIP_UNAVAILABLE (after an alert) or BUTTON_CLIP_NO_FORMAT.
ErrorCode button_paste_image(ButtonStyle* style, ButtonInfo* info, int32_t state, int32_t file);
