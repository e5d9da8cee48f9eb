// The typeahead queue of the running piece: key events wait here until the
// idle step hands them to the responses one at a time.
//
// The queue is not built yet: no key waits. A key queued for the piece is
// reported to the engine's trace as "key kind K code C" (C hexadecimal, 8
// digits) and goes no further; the learner's key input fills this in.
#pragma once

#include <cstdint>

struct KeyEvent;

// Queues a key event for the running piece.
void exkey_queue_key(const KeyEvent* event);
// Hands the oldest queued key to the responses; 1 when a key was used.
int32_t exkey_deliver();
// Empties the queue (FlushKeys, and the start of a run).
void exkey_flush();
// 1 when the key code is one of the running piece's hot keys, which go to
// the presentation rather than to the program's accelerators. The piece's
// hot keys come with its key input: none yet.
int32_t exkey_is_hot_key(int32_t code);
