/*
 * Ends the process by abort, flushing the message first because abort may not.
 */
#include "platform/pinvariant.h"

#include <cstdio>
#include <cstdlib>

void pinvariant_broken(const char* file, int line, const char* promise) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, promise);
  std::fflush(stderr);
  std::abort();
}
