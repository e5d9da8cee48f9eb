// The typeahead queue of the running piece: key events wait here until the
// idle step hands them to the responses one at a time.
//
// The queue is not built yet: no key waits.
#pragma once

#include <cstdint>

// Hands the oldest queued key to the responses; 1 when a key was used.
int32_t exkey_deliver();
// Empties the queue (FlushKeys, and the start of a run).
void exkey_flush();
