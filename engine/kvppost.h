// The window-message interface of external code (user-code libraries and
// the libraries of external display objects): the presentation window
// offers it the messages MSG_EXTERNAL_FIRST to MSG_EXTERNAL_LAST, by which
// such code compiles and evaluates expressions, reads and sets variables,
// makes display objects that a library entry point draws, and asks for the
// palette and for the sound to stop.
//
// It stands with the engine because every message acts on the running
// presentation: its variables, display list, palette and sound.
//
// Every address that a message carries (lParam, the address fields of a
// request, the texts it names) is the id of a block that the caller lent
// (platform/pextcall.h). A request is read and written only within the
// block its id names, and texts only up to a zero inside their block; an
// id that names no block, a block too small for the request, or a text
// without its zero answers KVPPOST_BAD_REQUEST.
//
// ExternalCall, the request of 0x6007 to 0x600C (32-bit fields):
//     compiling and evaluating          variables (0x600B, 0x600C)
//   0 text id                           name id
//   4 compiled block handle             title id or 0
//   8 compiled length                   icon id or 0
//  12 error position                    flags (1: make a run-time variable)
//  16 error length                      value type
//  20 value type                        value
//  24 value                             second half of a real
//  28 second half of a real
// Types: 0 text (a result is a new movable block the caller owns; 0x600C
// reads the text of an id), 1 integer, 2 real (a double across the value
// and the next field); for results 3 asks for the value's own type.
//
// An external display object is a member of the presentation list whose
// kind data (little-endian, after the 50-byte member header) holds:
//   50 u32 icon that made it     54 u32 library module (PdllModule)
//   58 u16 data length           60 u16 name length (even, at least 2)
//   62 u16 library path length (even, with its zero)
//   64 64 bytes: the entry point's name, zero-terminated
//  128 the library path, then the name, then the data
// Its bounds are the request's rectangle. The entry point is called with
// the 56-byte block and a code (pextabi.h); the block's data and name
// fields carry ids lent for that one call.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

struct DisplayObject;
struct DisplayMessageBlock;

// Answers of the messages besides the compile and evaluation codes.
constexpr int32_t KVPPOST_BAD_REQUEST = 20;
constexpr int32_t KVPPOST_TEXT_NOT_COPIED = 11;
constexpr int32_t KVPPOST_NOT_ASSIGNABLE = 12;
constexpr int32_t KVPPOST_NO_ICON = 23;
constexpr int32_t KVPPOST_UNDEFINED = 22;

// Sizes of the records: the ExternalCall of the two families, the 0x6000
// request (44 with a name), the entry's parameter block.
constexpr uint32_t KVPPOST_EVAL_REQUEST_SIZE = 32;
constexpr uint32_t KVPPOST_VARIABLE_REQUEST_SIZE = 28;
constexpr uint32_t KVPPOST_OBJECT_REQUEST_SIZE = 40;
constexpr uint32_t KVPPOST_NAMED_OBJECT_REQUEST_SIZE = 44;
constexpr int32_t KVPPOST_NAMED_KIND = 44;
constexpr int32_t KVPPOST_ENTRY_BLOCK_SIZE = 56;
constexpr int32_t KVPPOST_DATA_LIMIT = 1024;
constexpr int32_t KVPPOST_NAME_LIMIT = 255;
constexpr int32_t KVPPOST_ENTRY_NAME_LIMIT = 63;

// Entry codes of an external display object.
enum KvppostEntryCode : int32_t {
  KVPPOST_ENTRY_CREATED = 0,
  KVPPOST_ENTRY_DESTROY = 1,
  KVPPOST_ENTRY_DRAW = 2,
  KVPPOST_ENTRY_SAVE = 3,
  KVPPOST_ENTRY_LOAD = 4,
  KVPPOST_ENTRY_PRESS = 5,
  KVPPOST_ENTRY_DOUBLE_PRESS = 6,
  KVPPOST_ENTRY_RELEASE = 7,
  KVPPOST_ENTRY_SUSPENDED = 8,
  KVPPOST_ENTRY_RESUMED = 9,
  KVPPOST_ENTRY_SET_PROPERTY = 10,
  KVPPOST_ENTRY_GET_PROPERTY = 11,
  KVPPOST_ENTRY_CLOSE_WINDOW = 12,
  KVPPOST_ENTRY_MOVED = 13,
  KVPPOST_ENTRY_HIT = 14,
};
// The sub-code of message 28 that adds a rectangle to an update list.
constexpr int16_t KVPPOST_ADD_RECT = 0x7000;

// Answers a message of external code to the presentation window: non-zero
// when it took the message (every message of the range), with the answer
// in *result.
int32_t kvppost_window_message(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);

// The object procedure of external display objects (kind index 2 of saved
// groups).
int32_t kvppost_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Registers the procedure as the external-code kind of saved groups
// (graphics/groupobj); called once at start-up.
void kvppost_register_kind();

// The value that message 0x600A last stored for an icon's drawn-pictures
// object (0 when none); the engine gives it no meaning of its own.
int32_t kvppost_pictures_value(uint32_t icon);
