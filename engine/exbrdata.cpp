// Per-icon branch data; see exbrdata.h.
#include "engine/exbrdata.h"

NodeId exbrdata_get_last(NodeId icon) {
  // No run, so no icon has branch data yet.
  (void)icon;
  return 0;
}
