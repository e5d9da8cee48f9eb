/* A movie importer of the tests' own ("*.imm", interface version 5, one
 * format: type "SYN", kind byte 2, so its movies are built).
 *
 * A ".syn" file is "SYNM", then u16 width, u16 height, u16 frame count and
 * a byte that asks for RLE8 frames, little-endian. Frame n is filled with
 * colour index n; the colour table is a grey ramp. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SYNTHIMM_EXPORT __attribute__((visibility("default")))

typedef struct SynthimmFrame {
  const uint8_t* bits;
  int32_t size;
  int32_t rle8;
  int32_t new_table;
  const uint8_t* table;
} SynthimmFrame;

typedef struct SynthimmMovie {
  int used;
  int width, height, frames, rle8, next;
  uint8_t* bits;
} SynthimmMovie;

static SynthimmMovie g_synthimm[8];

SYNTHIMM_EXPORT uint32_t GetInfo(void) { return 5u << 24 | 2u << 16 | 1u; }

SYNTHIMM_EXPORT int32_t GetType(int32_t format, uint32_t* type_code, char* name, int32_t name_size) {
  if (format != 1) return 1;
  *type_code = 'S' | 'Y' << 8 | 'N' << 16;
  snprintf(name, (size_t)name_size, "Synthetic Movie");
  return 0;
}

SYNTHIMM_EXPORT int32_t OpenMovie(const char* path, uint32_t owner, uint32_t* movie, int32_t* width, int32_t* height,
                                  int32_t* frames, uint8_t* table) {
  (void)owner;
  /* The program gives a Windows-form path; "C:" is the host's root. */
  char host[1024];
  const char* p = path[0] && path[1] == ':' ? path + 2 : path;
  size_t n = strlen(p);
  if (n >= sizeof host) return 1;
  for (size_t i = 0; i <= n; ++i) host[i] = p[i] == '\\' ? '/' : p[i];
  FILE* f = fopen(host, "rb");
  if (!f) return 1;
  uint8_t head[11];
  const size_t got = fread(head, 1, sizeof head, f);
  fclose(f);
  if (got != sizeof head || memcmp(head, "SYNM", 4) != 0) return 12;
  for (uint32_t i = 0; i < 8; ++i) {
    if (g_synthimm[i].used) continue;
    SynthimmMovie* m = &g_synthimm[i];
    m->width = head[4] | head[5] << 8;
    m->height = head[6] | head[7] << 8;
    m->frames = head[8] | head[9] << 8;
    m->rle8 = head[10];
    m->next = 0;
    if (m->width <= 0 || m->height <= 0 || m->frames <= 0) return 12;
    const size_t stride = ((size_t)m->width + 3) & ~(size_t)3;
    /* Room for raw rows, or for RLE8 runs of at most 255 with line ends. */
    m->bits = malloc(stride * (size_t)m->height + (size_t)m->height * ((size_t)m->width / 255 + 2) * 2 + 2);
    if (!m->bits) return 2;
    m->used = 1;
    for (int k = 0; k < 256; ++k) {
      table[k * 4] = table[k * 4 + 1] = table[k * 4 + 2] = (uint8_t)k;
      table[k * 4 + 3] = 0;
    }
    *movie = i + 1;
    *width = m->width;
    *height = m->height;
    *frames = m->frames;
    return 0;
  }
  return 2;
}

SYNTHIMM_EXPORT int32_t NextMovieFrame(uint32_t movie, SynthimmFrame* frame) {
  if (movie < 1 || movie > 8 || !g_synthimm[movie - 1].used) return 3;
  SynthimmMovie* m = &g_synthimm[movie - 1];
  if (m->next >= m->frames) return 0;
  const uint8_t color = (uint8_t)m->next++;
  memset(frame, 0, sizeof *frame);
  if (!m->rle8) {
    const size_t stride = ((size_t)m->width + 3) & ~(size_t)3;
    memset(m->bits, color, stride * (size_t)m->height);
    frame->bits = m->bits;
    frame->size = (int32_t)(stride * (size_t)m->height);
    return 1;
  }
  uint8_t* out = m->bits;
  for (int y = 0; y < m->height; ++y) {
    for (int left = m->width; left > 0;) {
      const int run = left > 255 ? 255 : left;
      *out++ = (uint8_t)run;
      *out++ = color;
      left -= run;
    }
    *out++ = 0;
    *out++ = y + 1 == m->height ? 1 : 0; /* end of line, end of picture */
  }
  frame->bits = m->bits;
  frame->size = (int32_t)(out - m->bits);
  frame->rle8 = 1;
  return 1;
}

SYNTHIMM_EXPORT void CloseMovie(uint32_t movie) {
  if (movie < 1 || movie > 8 || !g_synthimm[movie - 1].used) return;
  free(g_synthimm[movie - 1].bits);
  memset(&g_synthimm[movie - 1], 0, sizeof g_synthimm[movie - 1]);
}
