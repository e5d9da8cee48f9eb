/* A sound importer of the tests' own: it streams synthetic 8-bit mono PCM at
   11025 Hz for files of type "SYN". It reads no file: the data length is the
   number the file's name begins with ("262145.syn"); a name that begins with
   "bad" answers a read error after the first 65536 bytes. Built a second
   time with SYNTHIMS_FORMATS 0, as an importer that declares no format. */
#include <stdint.h>
#include <string.h>

#ifndef SYNTHIMS_FORMATS
#define SYNTHIMS_FORMATS 1
#endif

uint32_t GetInfo(void) { return 5u << 24 | SYNTHIMS_FORMATS; }

int32_t GetType(int32_t format, uint32_t* type_code, char* name, int32_t name_size) {
  if (format != 1) return 1;
  *type_code = 'S' | 'Y' << 8 | 'N' << 16;
  strncpy(name, "Synthetic Sound", (size_t)name_size);
  return 0;
}

int32_t StreamOpen(const char* path, uint32_t owner, uint32_t* stream) {
  (void)owner;
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  uint32_t length = 0;
  const int bad = strncmp(name, "bad", 3) == 0;
  for (const char* p = bad ? name + 3 : name; *p >= '0' && *p <= '9'; ++p) length = length * 10 + (uint32_t)(*p - '0');
  stream[0] = length;
  stream[1] = (uint32_t)bad;
  return 0;
}

static void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

int32_t StreamInfo(uint32_t stream0, uint32_t stream1, uint8_t* header, int32_t* size) {
  (void)stream1;
  if (*size < 48) return 2;
  memset(header, 0, 48);
  put16(header, 3);
  put32(header + 6, stream0);
  header[20] = 1;  /* PCM */
  header[24] = 1;  /* mono */
  header[25] = 8;
  header[26] = 8;
  header[27] = 5;  /* 11025 Hz */
  put16(header + 36, 1);
  put32(header + 38, 11025);
  *size = 48;
  return 0;
}

/* Byte o of the data is o * 7 + o / 65536, so that every chunk differs. */
int32_t StreamRead(uint32_t stream0, uint32_t stream1, void* buffer, int32_t* count, int32_t offset) {
  if (stream1 && offset >= 65536) return 1;
  uint8_t* out = (uint8_t*)buffer;
  int32_t n = *count;
  if ((uint32_t)offset + (uint32_t)n > stream0) n = (int32_t)(stream0 - (uint32_t)offset);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t o = (uint32_t)offset + (uint32_t)i;
    out[i] = (uint8_t)(o * 7 + o / 65536);
  }
  *count = n;
  return 0;
}

void StreamClose(uint32_t stream0, uint32_t stream1) {
  (void)stream0;
  (void)stream1;
}
