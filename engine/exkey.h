// The typeahead queue of the running piece: key events wait here, in
// arrival order, until the idle step hands them on one at a time.
//
// Queueing keeps at most EXKEY_QUEUE_SIZE events; one more is lost without
// a message. A key-down without a key part is dropped; a key-down loses the
// Caps Lock bit and bit 21, and a printable character loses Shift (the
// character carries its case), so Shift+a waits as 0x41. A key-up waits
// only when key_gives_key_event accepts the low 16 bits of its code;
// characters always wait. Every event given to exkey_queue_key is reported
// to the engine's trace as it came, before any of that: "key kind K code C"
// (C hexadecimal, 8 digits).
//
// Delivery (exkey_deliver) takes the first event while the kernel is not
// executing (states 3 and 4 hold keys back) and offers it in a fixed order:
// Enter to the enabled default push button; every event to the focused
// display object (object message 100 key-down, 102 key-up with the key
// part, 103 character; the code in the block's x); then a key-down of a
// non-modifier key to the run-time menu's key equivalents, the responses'
// key lists (exhotkey_judge_key), Ctrl+Q (the menu's Quit), the icon the
// kernel waits at (message 8), the focused object's answer, the end of a
// pause, the decision interrupt (the kernel's request to go on at any
// key), the icon of a stopped kernel (message 8), and the end of the piece.
// A key-down nobody takes goes back to the front of the queue with the last
// key as it was, and delivery stops until the next idle step. What the
// text-entry field asked for in answer to a key (publishing or judging its
// entry) runs right after the focused object's answer. A used
// key-down that is not a repeat fires trigger events 8 and 9 with the key
// part; a key-up fires event 8.
//
// The last key-down taken (KeyNum: its low 16 bits; Key: its name with
// KEY_NAME_HIGH_CHARS) is kept across runs and FlushKeys; a key put back
// gives the one before it back.
#pragma once

#include <cstdint>

struct KeyEvent;
struct ScriptValue;
using NodeId = uint32_t;

// Keys that may wait at once.
constexpr int32_t EXKEY_QUEUE_SIZE = 20;

// Queues a key event for the running piece (the main window calls it for
// every key message while a piece runs).
void exkey_queue_key(const KeyEvent* event);
// PressKey: queues a key-down of the code, then (for a code without
// modifier bits that has a character part) a character event, then a
// key-up of the code.
void exkey_press_key(int32_t code);
// Hands the oldest queued key on; 1 when a key was used.
int32_t exkey_deliver();
// Takes the oldest queued event without delivering it; 0 when none waits.
int32_t exkey_take_next(KeyEvent* out);
// Puts an event back at the front of the queue (nothing when it is full).
void exkey_put_back(const KeyEvent& event);
// Empties the queue (FlushKeys, and the start of a run).
void exkey_flush();
// How many events wait.
int32_t exkey_count();
// The last key-down of a non-modifier key taken from the queue; 0 before
// any.
int32_t exkey_last_key();
// 1 when the key code (normalised as queueing does) is in the running
// piece's hot-key lists, so that it goes to the presentation rather than
// to the program's accelerators.
int32_t exkey_is_hot_key(int32_t code);
// The Key (8258) and KeyNum (8259) system variables, and the modifier keys'
// state at the moment of the call: ShiftDown (8273), ControlDown (8314)
// and CommandDown (8274) for Ctrl, AltDown (8275), CapsLock (8276) its
// toggle: 1 with the value for those, else 0 with the value untouched.
int32_t exkey_get_variable(int16_t variable, ScriptValue* value);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exkey_register_variables();
