// The buffered file stream. Invariants: at most one of the buffers holds
// anything (writes waiting, or bytes read ahead); the host file's position
// is the caller's position plus the bytes read ahead, minus the writes
// waiting.
#include "media/zoxstream.h"

#include <cstring>

#include "media/zoxalloc.h"
#include "platform/pfile.h"
#include "platform/phostfile.h"

namespace {

// Serves reads and writes on a host file through two buffers allocated at open and freed at close.
// Callers see only the base with its operation table; each operation casts back to this struct.
// Reads send out waiting writes first, and writes give up the read-ahead first, so the two can be
// mixed at one position. The object is counted: the last release closes the file if it is still
// open. A closed stream keeps its path and can be opened again.
struct ZoxstreamImpl {
  // Must stay the first member: zoxstream_impl casts a base pointer straight to the whole struct.
  ZoxFileStream base;
  ZoxAllocator* allocator;
  uint32_t refs;
  uint32_t wanted;
  uint32_t read_size;
  uint32_t write_size;
  char* path;
  // A null buffer also marks a direction the open mode does not allow; read and write test it and
  // answer ZOX_E_MODE.
  uint8_t* write_buffer;
  uint8_t* read_buffer;
  uint32_t write_count;
  uint32_t read_count;
  uint32_t read_pos;
  int32_t file;  // -1 when closed
};

ZoxstreamImpl* zoxstream_impl(ZoxFileStream* self) { return reinterpret_cast<ZoxstreamImpl*>(self); }

uint8_t* zoxstream_buffer(ZoxstreamImpl* s, uint32_t* size) {
  // Halves the request until an allocation succeeds: 4096, then 2048, down to 1. The buffer may
  // thus be smaller than wanted, so callers must go by *size. A wanted size of 0 is tried as 1.
  for (uint32_t n = s->wanted ? s->wanted : 1; n; n /= 2) {
    if (void* block = s->allocator->ops->Alloc(s->allocator, n)) {
      *size = n;
      return static_cast<uint8_t*>(block);
    }
  }
  *size = 0;
  return nullptr;
}

void zoxstream_free_buffers(ZoxstreamImpl* s) {
  if (s->read_buffer) s->allocator->ops->Free(s->allocator, s->read_buffer);
  if (s->write_buffer) s->allocator->ops->Free(s->allocator, s->write_buffer);
  s->read_buffer = s->write_buffer = nullptr;
  s->read_size = s->write_size = s->read_count = s->read_pos = s->write_count = 0;
}

ZoxResult zoxstream_put(ZoxstreamImpl* s, const void* data, uint32_t count) {
  uint32_t done = 0;
  // A short write counts as a failure even when the host reports no error.
  if (phostfile_write(s->file, data, count, &done) != 0 || done != count) return ZOX_E_IO;
  return 0;
}

ZoxResult zoxstream_flush_writes(ZoxstreamImpl* s) {
  if (!s->write_count) return 0;
  uint32_t count = s->write_count;
  // Cleared before the write, so bytes that fail to go out are reported once and not sent again by
  // a later flush or close.
  s->write_count = 0;
  return zoxstream_put(s, s->write_buffer, count);
}

// Gives up the bytes read ahead, moving the host file back to the caller's
// position.
ZoxResult zoxstream_drop_read(ZoxstreamImpl* s) {
  uint32_t ahead = s->read_count - s->read_pos;
  s->read_count = s->read_pos = 0;
  if (!ahead) return 0;
  int64_t position = 0;
  // With 4096 bytes read and 100 consumed, this seeks by -3996. The cast comes before the minus
  // because negating the unsigned count would wrap.
  return phostfile_seek(s->file, -static_cast<int64_t>(ahead), PHOSTFILE_FROM_CURRENT, &position) ? ZOX_E_IO : 0;
}

ZoxResult zoxstream_query(ZoxFileStream*, const ZoxGuid*, void** out) {
  if (out) *out = nullptr;
  return ZOX_E_NO_INTERFACE;
}

uint32_t zoxstream_add_ref(ZoxFileStream* self) { return ++zoxstream_impl(self)->refs; }

ZoxResult zoxstream_close(ZoxFileStream* self) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (s->file < 0) return ZOX_E_NOT_OPEN;
  // A failed flush does not stop the close: the file and buffers still go, and the flush's result
  // is returned.
  ZoxResult r = zoxstream_flush_writes(s);
  phostfile_close(s->file);
  s->file = -1;
  zoxstream_free_buffers(s);
  return r;
}

uint32_t zoxstream_release(ZoxFileStream* self) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (--s->refs) return s->refs;
  // The result of this close is dropped; a caller who needs to know that the last bytes were
  // written must close before releasing.
  if (s->file >= 0) zoxstream_close(self);
  if (s->path) s->allocator->ops->Free(s->allocator, s->path);
  ZoxAllocator* allocator = s->allocator;
  // Has to precede the free, since it writes into the object.
  s->base.ops = static_cast<const ZoxFileStreamOps*>(zoxlib_dead_interface());
  zoxlib_object_free(allocator, s);
  return 0;
}

ZoxResult zoxstream_open(ZoxFileStream* self, int32_t mode) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (s->file >= 0) return ZOX_E_ALREADY_OPEN;
  uint32_t access = mode == 1 ? (PHOSTFILE_READ | PHOSTFILE_WRITE) : mode == 2 ? PHOSTFILE_WRITE : PHOSTFILE_READ;
  // Buffers come before the file, so running out of memory leaves no open handle to undo. Any mode
  // other than 0, 1 or 2 opens for reading but gets no buffer.
  if (mode == 0 || mode == 1) {
    s->read_buffer = zoxstream_buffer(s, &s->read_size);
    if (!s->read_buffer) return ZOX_E_MEMORY;
  }
  if (mode == 1 || mode == 2) {
    s->write_buffer = zoxstream_buffer(s, &s->write_size);
    if (!s->write_buffer) {
      zoxstream_free_buffers(s);
      return ZOX_E_MEMORY;
    }
  }
  PhostFile file = -1;
  int error = phostfile_open(s->path, access, &file);
  if (error) {
    zoxstream_free_buffers(s);
    if (error == PFILE_ERR_ACCESS_DENIED || error == 12) return ZOX_E_MODE;
    if (error == PFILE_ERR_NOT_ENOUGH_MEMORY) return ZOX_E_MEMORY;
    return ZOX_E_IO;
  }
  s->file = file;
  return 0;
}

ZoxResult zoxstream_read(ZoxFileStream* self, void* buffer, uint32_t count) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (s->file < 0) return ZOX_E_NOT_OPEN;
  if (!s->read_buffer) return ZOX_E_MODE;
  if (ZoxResult r = zoxstream_flush_writes(s)) return r;
  auto* out = static_cast<uint8_t*>(buffer);
  while (count) {
    if (s->read_pos == s->read_count) {
      uint32_t done = 0;
      s->read_pos = s->read_count = 0;
      if (phostfile_read(s->file, s->read_buffer, s->read_size, &done) != 0) return ZOX_E_IO;
      // Bytes copied before the end stay in the caller's buffer and the position has moved past
      // them, but their number is not reported: asking for 10 with 6 left copies 6 and returns
      // ZOX_E_END.
      if (done == 0) return ZOX_E_END;
      s->read_count = done;
    }
    uint32_t n = s->read_count - s->read_pos;
    if (n > count) n = count;
    std::memcpy(out, s->read_buffer + s->read_pos, n);
    s->read_pos += n;
    out += n;
    count -= n;
  }
  return 0;
}

ZoxResult zoxstream_write(ZoxFileStream* self, const void* data, uint32_t count) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (s->file < 0) return ZOX_E_NOT_OPEN;
  if (!s->write_buffer) return ZOX_E_MODE;
  // Without this the data would land after the bytes read ahead instead of at the caller's
  // position.
  if (ZoxResult r = zoxstream_drop_read(s)) return r;
  // Data larger than the whole buffer goes straight to the host, after the waiting bytes to keep
  // the order.
  if (count > s->write_size) {
    if (ZoxResult r = zoxstream_flush_writes(s)) return r;
    return zoxstream_put(s, data, count);
  }
  // Compares with the free space, as adding the counts could overflow. With size 4096 and 4000
  // waiting, 100 bytes exceed the 96 free, so the buffer is flushed and then holds 100.
  if (count > s->write_size - s->write_count) {
    if (ZoxResult r = zoxstream_flush_writes(s)) return r;
  }
  std::memcpy(s->write_buffer + s->write_count, data, count);
  s->write_count += count;
  return 0;
}

ZoxResult zoxstream_get_position(ZoxFileStream* self, int64_t* out) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (s->file < 0) return ZOX_E_NOT_OPEN;
  int64_t host = 0;
  if (phostfile_seek(s->file, 0, PHOSTFILE_FROM_CURRENT, &host) != 0) return ZOX_E_IO;
  *out = host - (s->read_count - s->read_pos) + s->write_count;
  return 0;
}

ZoxResult zoxstream_seek(ZoxFileStream* self, int64_t position) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (s->file < 0) return ZOX_E_NOT_OPEN;
  if (position < 0 || position > INT32_MAX) return ZOX_E_SEEK;
  // The host need not be moved back, because the seek below is absolute. If bytes were read ahead,
  // no writes are waiting, so the flush cannot land in the wrong place.
  s->read_count = s->read_pos = 0;
  if (ZoxResult r = zoxstream_flush_writes(s)) return r;
  int64_t at = 0;
  return phostfile_seek(s->file, position, PHOSTFILE_FROM_START, &at) ? ZOX_E_SEEK : 0;
}

// Finds the size by seeking to the end and leaves the position there; a caller going on elsewhere
// must seek afterwards.
ZoxResult zoxstream_get_size(ZoxFileStream* self, int64_t* out) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (s->file < 0) return ZOX_E_NOT_OPEN;
  s->read_count = s->read_pos = 0;
  if (ZoxResult r = zoxstream_flush_writes(s)) return r;
  return phostfile_seek(s->file, 0, PHOSTFILE_FROM_END, out) ? ZOX_E_IO : 0;
}

ZoxResult zoxstream_flush(ZoxFileStream* self) {
  ZoxstreamImpl* s = zoxstream_impl(self);
  if (s->file < 0) return ZOX_E_NOT_OPEN;
  return zoxstream_flush_writes(s);
}

const ZoxFileStreamOps kZoxstreamOps = {zoxstream_query, zoxstream_add_ref,      zoxstream_release,
                                        zoxstream_open,  zoxstream_close,        zoxstream_read,
                                        zoxstream_write, zoxstream_get_position, zoxstream_seek,
                                        zoxstream_get_size, zoxstream_flush};

}  // namespace

ZoxFileStream* zoxlib_stream_new(ZoxAllocator* allocator, const char* path, uint32_t buffer_size) {
  auto* s = static_cast<ZoxstreamImpl*>(zoxlib_object_alloc(allocator, sizeof(ZoxstreamImpl)));
  if (!s) return nullptr;
  s->base.ops = &kZoxstreamOps;
  s->allocator = allocator;
  s->refs = 1;
  s->wanted = buffer_size;
  // Set before any release can run, since release closes a file number of 0 or more.
  s->file = -1;
  s->path = zoxlib_copy_text(allocator, path ? path : "");
  if (!s->path) {
    zoxstream_release(&s->base);
    return nullptr;
  }
  return &s->base;
}

int zoxlib_delete_file(const char* path) { return phostfile_delete(path); }

int zoxlib_create_empty_file(const char* path) {
  // The result is ignored because the file may not exist; only the create below decides success.
  zoxlib_delete_file(path);
  PhostFile file = -1;
  if (int error = phostfile_create(path, &file)) return error;
  phostfile_close(file);
  return 0;
}
