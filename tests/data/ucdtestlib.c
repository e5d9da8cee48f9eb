/* A user-code library of the tests' own. Its declarations are exported data
   objects named as the program maps "DLL_HEADER" resource names; its
   routines take and return the C types of the type letters. */
#include <stddef.h>
#include <string.h>

/* The index, resource 1: script name = resource, or a name that is both. */
const char DLL_HEADER_1[] =
    "Sum=SUMDECL\0"
    "Twice\0"
    "Upper=\t upper decl\0"
    "Long Text=LONGTEXT\0"
    "Open Text=OPENTEXT\0"
    "No Text=NOTEXT\0"
    "No Entry=NOENTRY\0"
    "Bytes=my_bytes\0"
    "Count=COUNTER\0"
    "Broken=BROKEN\0"
    "Loaded\0"
    "\0"
    "Hidden=SUMDECL\0";

/* Declarations: routine, return letter, argument letters, description. */
const char DLL_HEADER_SUMDECL[] = "kv_sum\0I\0LL\0Sum(a, b) adds two integers.";
const char DLL_HEADER_TWICE[] = "kv_twice\0D\0AF\0Twice(x) doubles a real.";
const char DLL_HEADER_UPPER_20DECL[] = "kv_upper\0S\0S\0Upper(text) in capitals.";
const char DLL_HEADER_LONGTEXT[] = "kv_long_text\0S\0V\0";
const char DLL_HEADER_OPENTEXT[] = "kv_open_text\0S\0V\0";
const char DLL_HEADER_NOTEXT[] = "kv_no_text\0X\0V\0";
const char DLL_HEADER_NOENTRY[] = "kv_not_there\0L\0V\0";
const char DLL_HEADER_MY__BYTES[] = "kv_bytes\0U\0BCWUP\0";
const char DLL_HEADER_COUNTER[] = "\0L\0V\0Counts its calls.";
const char DLL_HEADER_BROKEN[] = "kv_sum";
const char DLL_HEADER_LOADED[] = "kv_loaded\0W\0V\0";

int kv_sum(int a, int b) { return a + b; }

double kv_twice(float x) { return 2.0 * x; }

static char upper_buffer[256];
const char* kv_upper(char* text, size_t* size) {
  size_t n = strlen(text);
  if (n >= sizeof upper_buffer) n = sizeof upper_buffer - 1;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    upper_buffer[i] = c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
    text[i] = '#'; /* the argument is the routine's own copy */
  }
  upper_buffer[n] = 0;
  *size = n + 1;
  return upper_buffer;
}

/* 40000 bytes and no terminator. */
static char long_buffer[40000];
const char* kv_long_text(size_t* size) {
  memset(long_buffer, 'x', sizeof long_buffer);
  *size = sizeof long_buffer;
  return long_buffer;
}

/* Five bytes and no terminator. */
const char* kv_open_text(size_t* size) {
  static const char open[5] = {'a', 'b', 'c', 'd', 'e'};
  *size = sizeof open;
  return open;
}

const char* kv_no_text(size_t* size) {
  *size = 100;
  return NULL;
}

/* The byte kinds arrive in their widths; the answer packs them. */
unsigned kv_bytes(unsigned char b, signed char c, unsigned short w, unsigned u, ptrdiff_t p) {
  return (unsigned)(b + (c < 0 ? 1000 : 0) + w * 2u + u * 3u + (p < 0 ? 7u : 0u));
}

static int counter;
int COUNTER(void) { return ++counter; }

/* Whether the library's initialisation ran. */
static int initialised;
__attribute__((constructor)) static void kv_initialise(void) { initialised = 1; }
unsigned short kv_loaded(void) { return (unsigned short)initialised; }
