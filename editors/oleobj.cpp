// Stored OLE object blocks: the conversion is refused until their layout is
// read here.
#include "editors/oleobj.h"

ErrorCode oleobj_convert_block(uint8_t*, int32_t, int32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }
