#include "media/fm2.h"

int32_t fm2_remap_movie_palette(NodeId /*icon*/) { return 1; }
