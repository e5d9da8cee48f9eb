// Stored OLE object blocks: no object server, so nothing loads.
#include "editors/oleobj.h"

#include "graphics/dispobj.h"

// Answers for stored OLE objects without reading them: conversion refuses, loading gives 0,
// drawing does nothing, and messages go to the plain display object procedure.
ErrorCode oleobj_convert_block(uint8_t*, int32_t, int32_t) { return ERR_OLD_FORMAT_UNCONVERTIBLE; }

OleObject oleobj_load_block(const uint8_t*, int32_t) { return 0; }

void oleobj_draw(OleObject, GdiId, const Rect&) {}

void oleobj_free(OleObject object) {
  if (object) pmem_free(object);
}

int32_t oleobj_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}
