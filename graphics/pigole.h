// The OLE elements of display lists as graphics sees them. An OLE element's
// stored block belongs to the OLE object family (interchange/oleobj), which
// stands above graphics: converting the block between byte orders, loading
// an object from it, drawing and freeing the object are that family's
// service, installed whole at start-up by oleobj_register. Until then every
// call answers its harmless default: a block is left as it is, nothing
// loads, nothing is drawn.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

struct PigoleService {
  // Converts the stored block in place between byte orders (swap not 0:
  // from the other platform); an error code.
  ErrorCode (*convert_block)(uint8_t* block, int32_t size, int32_t swap);
  // Loads an object from its stored block; 0 when none.
  MemHandle (*load_block)(const uint8_t* block, int32_t size);
  // Draws a loaded object into the rectangle.
  void (*draw)(MemHandle object, GdiId dc, const Rect& rect);
  // Frees a loaded object.
  void (*free)(MemHandle object);
};

// Installs the service; an entry left null keeps its default.
void pigole_install(const PigoleService& service);
// Every entry back to its default.
void pigole_reset();
// The installed service.
const PigoleService& pigole();
