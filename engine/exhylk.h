// Navigation between the pages of Framework icons.
//
// The page history is not built yet: a page entered is reported to the
// trace ("page entered icon I mode M").
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// The kernel landed on a page (with the jump's mode), or the Framework
// entered one.
void exhylk_page_entered(NodeId page, int32_t mode);
