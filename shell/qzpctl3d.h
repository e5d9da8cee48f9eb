// The optional 3-D controls library of older Windows shells.
#pragma once

// 1 when the library is loaded and the shell is not the new shell. The host
// has no such library, so the program never uses it.
int qzpctl3d_is_active();
