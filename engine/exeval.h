// Numbers from an icon's expression properties.
#pragma once

#include <cstdint>

#include "model/node.h"

// Evaluates the icon's property expression as a number; the default when
// the property is empty or missing, or its value is not a number.
double exeval_get_number(NodeId icon, uint16_t property, double fallback);
