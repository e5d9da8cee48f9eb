// The Load Function feature's door for expressions compiled again during
// a conversion: asked to declare a user function the compiler did not
// know. The feature is not built yet, so nothing is ever declared.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// 1 when the function was declared for the icon's file (the compile is
// then retried); 0 when not.
int32_t xv_load_function(NodeId icon, const char* name);
