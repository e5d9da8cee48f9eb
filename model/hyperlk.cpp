// Navigate links: the description stays empty until links are read.
#include "model/hyperlk.h"

void hyperlk_describe_link(NodeId, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}
