// Per-icon branch data of the running piece: for an Interaction its last
// matched response, for a Decision its last selected path.
//
// The branch data is kept with the run, which is not built yet: until then
// no icon has any, and every question answers none.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// The last matched response of an Interaction or the last selected path of
// a Decision; 0 when there is none.
NodeId exbrdata_get_last(NodeId icon);
