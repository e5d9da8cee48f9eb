// The 3-D controls library; see qzpctl3d.h.
#include "shell/qzpctl3d.h"

#include "core/dll.h"
#include "core/fspglue.h"
#include "core/utils.h"
#include "platform/pres.h"

namespace {

constexpr uint16_t kQzpctl3dLibraryName = 7824;  // "CTL3D32.DLL"

struct Qzpctl3d {
  PdllModule module = 0;
  bool tried = false;
};
Qzpctl3d g_qzpctl3d;

}  // namespace

int32_t qzpctl3d_load() {
  if (g_qzpctl3d.tried) return qzpctl3d_is_loaded();
  g_qzpctl3d.tried = true;
  SpecRoot* spec = nullptr;
  const char* name = pres_find_string(kQzpctl3dLibraryName);
  if (fspglue_new_spec_from_path(name ? name : "", &spec) != 0) {
    if (spec) fspglue_free_spec(spec);
    return 0;
  }
  g_qzpctl3d.module = dll_load_library(spec);
  fspglue_free_spec(spec);
  return qzpctl3d_is_loaded();
}

// Binding by ordinal stops at the first entry point, which a library of
// this host never has: a loaded library is never complete.
int32_t qzpctl3d_is_loaded() { return 0; }

int qzpctl3d_is_active() { return qzpctl3d_is_loaded() && !utils_is_new_shell() ? 1 : 0; }

int qzpctl3d_is_available() { return qzpctl3d_is_active(); }

void qzpctl3d_unload() {
  if (g_qzpctl3d.module) dll_free_library(g_qzpctl3d.module);
  g_qzpctl3d = Qzpctl3d{};
}
