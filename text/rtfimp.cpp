// Rich Text pasted from the clipboard.
#include "text/rtfimp.h"

#include <memory>

#include "core/message.h"
#include "resources/alertids.h"
#include "text/ed.h"
#include "text/edrec.h"
#include "text/rtf.h"

int32_t rtfimp_paste(MemHandle editor, const uint8_t* data, int32_t size) {
  if (!editor || !rtf_is_rtf(data, size)) return 0;
  // The reader's state is large (its tables): it lives on the heap.
  auto reader = std::make_unique<RtfReader>();
  int32_t length = 0;
  rtf_read(editor, reader.get(), 1, 1, data, size, ED_MAX_LENGTH, &length);
  if (reader->out_of_memory) message_alert(ALERT_NOT_ENOUGH_MEMORY);
  return 1;
}
