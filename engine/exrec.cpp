// The user-records store: which records file is open.
#include "engine/exrec.h"

uint16_t exrec_records_world(SpecRoot** spec) {
  // No piece runs yet, so no records file is open.
  if (spec) *spec = nullptr;
  return 0;
}
