// Marks after match: the marks object that shows which responses of an
// interaction matched.
//
// Marks are not drawn yet: erasing them is reported to the trace ("erase
// marks icon I").
#pragma once

#include <cstdint>

using NodeId = uint32_t;

void exmark_erase(NodeId interaction);
