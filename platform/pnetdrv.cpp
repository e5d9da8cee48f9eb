// Mapped network drives: none on the host, or those of a provider set by tests.
#include "platform/pnetdrv.h"

namespace {
PnetdrvProvider g_provider = nullptr;
}  // namespace

int pnetdrv_enumerate(std::vector<PnetDrive>* out) {
  out->clear();
  if (!g_provider) return 0;
  int error = g_provider(out);
  if (error != 0) out->clear();
  return error;
}

void pnetdrv_set_provider(PnetdrvProvider provider) { g_provider = provider; }
