/* The tests' library of an external display object: its entry point
 * "ExtEntry" draws the object's rectangle in the colour its data begins
 * with, is hit in the left half of the rectangle only, and counts the codes
 * it was called with. KvpTestCodeCount and KvpTestLast read what it saw. */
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

KVPEXT_EXPORT int32_t ExtEntry(void* parameters, int32_t code) {
  const uint8_t* block = (const uint8_t*)parameters;
  if (code >= 0 && code < 16) ++g_counts[code];
  if (word(block, 0) != 56 || word(block, 52) != 1) return -99;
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
