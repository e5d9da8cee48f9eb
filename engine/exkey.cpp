// The typeahead queue; see exkey.h.
#include "engine/exkey.h"

#include "engine/extrace.h"
#include "engine/key.h"

void exkey_queue_key(const KeyEvent* event) {
  if (!event) return;
  extrace_event("key kind %d code %08X", event->kind, static_cast<uint32_t>(event->code));
}

int32_t exkey_deliver() { return 0; }

void exkey_flush() {}

int32_t exkey_is_hot_key(int32_t) { return 0; }
