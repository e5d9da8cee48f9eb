// Each table is filled by its own file (hookfill_<floor>.cpp), next to the
// includes of the floors that answer it.
#include "shell/hookfill.h"

void hookfill_all() {
  hookfill_shared();
  hookfill_core();
  hookfill_model();
  hookfill_script();
  hookfill_graphics();
  hookfill_engine();
  hookfill_piece();
  hookfill_services();
  hookfill_upper();
}
