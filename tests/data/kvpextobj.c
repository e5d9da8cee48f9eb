/* The tests' library of an external display object: its entry point
 * "ExtEntry" draws the object's rectangle in the colour its data begins
 * with, is hit in the left half of the rectangle only, and counts the codes
 * it was called with. KvpTestCodeCount and KvpTestLast read what it saw.
 * KvpTestMakeDuring asks it to make another object of its own while it is
 * called with a code (as external code may at any time). It numbers
 * ExtEntry as ordinal 3 and ProductEntry, which answers code 40 with the
 * product of its values instead, as ordinal 7. */
#include <stdint.h>
#include <string.h>

#include "platform/pextabi.h"

#define KVPEXT_EXPORT __attribute__((visibility("default")))

static const KvpCallTable* g_table;
static int32_t g_counts[16];
static int32_t g_last_first;
static int32_t g_last_second;
static char g_last_name[256];

KVPEXT_EXPORT void KvpTakeCallTable(const KvpCallTable* table) { g_table = table; }

static int32_t word(const uint8_t* block, int offset) {
  int32_t v;
  memcpy(&v, block + offset, sizeof v);
  return v;
}

/* Another object, asked for by the entry while it is being called. */
static int32_t g_make_code = -1;
static char g_make_path[1024];
static int32_t g_made_id;

KVPEXT_EXPORT void KvpTestMakeDuring(int32_t code, const char* library) {
  g_make_code = code;
  strncpy(g_make_path, library, sizeof g_make_path - 1);
  g_made_id = 0;
}
KVPEXT_EXPORT int32_t KvpTestMadeId(void) { return g_made_id; }

/* The most data an object keeps, so that the list holding the objects
 * must grow for the new one; the first word is the colour (blue). */
static uint8_t g_make_data[1024] = {0x00, 0x00, 0xFF, 0x00};

static void make_object(uint32_t window) {
  static const char entry[] = "ExtEntry";
  int32_t request[10] = {0};
  uint32_t path_id = g_table->lend(g_make_path, (uint32_t)strlen(g_make_path) + 1);
  uint32_t entry_id = g_table->lend((void*)entry, sizeof entry);
  uint32_t data_id = g_table->lend(g_make_data, sizeof g_make_data);
  uint32_t request_id;
  request[1] = (int32_t)path_id;
  request[2] = (int32_t)entry_id;
  request[3] = 100; /* a rectangle of its own */
  request[4] = 10;
  request[5] = 120;
  request[6] = 30;
  request[8] = (int32_t)data_id;
  request[9] = sizeof g_make_data;
  request_id = g_table->lend(request, sizeof request);
  g_made_id = g_table->send_message(window, 0x6000, 0, (int32_t)request_id);
  g_table->take_back(request_id);
  g_table->take_back(data_id);
  g_table->take_back(entry_id);
  g_table->take_back(path_id);
}

KVPEXT_EXPORT int32_t ExtEntry(void* parameters, int32_t code) {
  const uint8_t* block = (const uint8_t*)parameters;
  if (code >= 0 && code < 16) ++g_counts[code];
  if (word(block, 0) != 56 || word(block, 52) != 1) return -99;
  if (code == g_make_code && g_table) {
    g_make_code = -1; /* once: the new object's own calls make none */
    make_object((uint32_t)word(block, 12));
  }
  g_last_first = word(block, 16);
  g_last_second = word(block, 20);
  const int32_t left = word(block, 24), top = word(block, 28), right = word(block, 32), bottom = word(block, 36);
  uint32_t size = 0;
  const char* name = g_table ? (const char*)g_table->lent_address((uint32_t)word(block, 48), &size) : 0;
  if (name && memchr(name, 0, size)) strcpy(g_last_name, name);
  switch (code) {
    case 2: { /* draw: the data's first word is the colour */
      uint32_t colour = 0x000000FF;
      const uint8_t* data = g_table ? (const uint8_t*)g_table->lent_address((uint32_t)word(block, 40), &size) : 0;
      if (data && size >= 4 && word(block, 44) >= 4) memcpy(&colour, data, 4);
      if (g_table) g_table->fill_rect((uint32_t)g_last_first, left, top, right, bottom, colour);
      return 0;
    }
    case 14: /* hit: 0 is a hit */
      return g_last_first < (left + right) / 2 ? 0 : 1;
    case 40: /* a code of external code's own: the sum of its two values */
      return g_last_first + g_last_second;
    default:
      return 0;
  }
}

KVPEXT_EXPORT int32_t KvpTestCodeCount(int32_t code) { return code >= 0 && code < 16 ? g_counts[code] : 0; }
KVPEXT_EXPORT int32_t KvpTestHasTable(void) { return g_table != 0; }
KVPEXT_EXPORT const char* KvpTestLastName(void) { return g_last_name; }

KVPEXT_EXPORT int32_t ProductEntry(void* parameters, int32_t code) {
  const uint8_t* block = (const uint8_t*)parameters;
  return code == 40 ? word(block, 16) * word(block, 20) : 0;
}

/* The ordinals, as aliases of the named entries. */
extern __typeof(ExtEntry) KvpOrdinal3 __attribute__((alias("ExtEntry"), visibility("default")));
extern __typeof(ProductEntry) KvpOrdinal7 __attribute__((alias("ProductEntry"), visibility("default")));
