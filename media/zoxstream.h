// The buffered file stream of the plug-in support library (the cache file is
// read and written through it), and the file helpers beside it.
//
// Modes of Open: 0 reading with a read buffer, 1 reading and writing with
// both buffers, 2 writing with a write buffer, any other reading without
// buffers. Each buffer is allocated at the wanted size and halved until an
// allocation works. Positions are those of the stream's caller: bytes
// waiting in the write buffer count as written, bytes read ahead as not yet
// read.
#pragma once

#include <cstdint>

#include "media/zoxabi.h"

typedef struct ZoxFileStream ZoxFileStream;
struct ZoxFileStreamOps {
  ZOX_UNKNOWN_SLOTS(ZoxFileStream);
  ZoxResult (*Open)(ZoxFileStream* self, int32_t mode);
  ZoxResult (*Close)(ZoxFileStream* self);
  ZoxResult (*Read)(ZoxFileStream* self, void* buffer, uint32_t count);
  ZoxResult (*Write)(ZoxFileStream* self, const void* data, uint32_t count);
  ZoxResult (*GetPosition)(ZoxFileStream* self, int64_t* out);
  ZoxResult (*Seek)(ZoxFileStream* self, int64_t position);
  ZoxResult (*GetSize)(ZoxFileStream* self, int64_t* out);
  ZoxResult (*Flush)(ZoxFileStream* self);
};
struct ZoxFileStream {
  const ZoxFileStreamOps* ops;
};

// A closed stream on a Windows-form path with one reference; null when
// memory runs out.
ZoxFileStream* zoxlib_stream_new(ZoxAllocator* allocator, const char* path, uint32_t buffer_size);

// 0, or the system's error number.
int zoxlib_delete_file(const char* path);
// Deletes the file, then creates it empty and closes it; 0 or the system's
// error number of the creation.
int zoxlib_create_empty_file(const char* path);
