// The print options' stand-in; see prnta.h.
#include "shell/prnta.h"

namespace {
int32_t g_prnta_requests = 0;
}  // namespace

int32_t prnta_show_options() {
  ++g_prnta_requests;
  return 0;
}

int32_t prnta_options_requests() { return g_prnta_requests; }

void prnta_reset_requests() { g_prnta_requests = 0; }
