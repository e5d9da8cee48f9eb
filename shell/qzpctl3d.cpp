#include "shell/qzpctl3d.h"

int qzpctl3d_is_active() { return 0; }
