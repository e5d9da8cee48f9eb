// Embedded OLE objects as stored in display lists.
//
// No object server exists on this platform: a loaded object is a private
// copy of its stored block, kept so that a display holding one is written
// back unchanged. Drawing one shows nothing while the rest of the display
// is drawn. The byte-order conversion refuses blocks of the other platform.
#pragma once

#include <cstdint>
#include <string>

#include "core/errcode.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// A loaded object, named by its block (0: none).
using OleObject = MemHandle;

// Converts a stored OLE object block of size bytes to this platform's byte
// order in place when swap is set. Until the block's layout is read here it
// converts nothing and answers ERR_OLD_FORMAT_UNCONVERTIBLE.
ErrorCode oleobj_convert_block(uint8_t* block, int32_t size, int32_t swap);

struct DisplayObject;
struct DisplayMessageBlock;
// The display object of an embedded OLE object (its loaded object in the
// 32-bit slot at offset 98). Message 12 frees the loaded object and a point
// anywhere in its bounds hits it (1: -1 with the object in the block);
// until OLE objects are shown, every other message is answered as the
// common object procedure does.
int32_t oleobj_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Loads an object from a stored block of size bytes: a copy of the block;
// none for an empty block or when memory runs out.
OleObject oleobj_load_block(const uint8_t* block, int32_t size);
// The stored block of an OLE display object (owned by the object), or 0.
MemHandle oleobj_get_block(DisplayObject* object);
// Draws a loaded object into the rectangle.
void oleobj_draw(OleObject object, GdiId dc, const Rect& rect);
// Frees an object that loaded; anything else is left alone.
void oleobj_free(OleObject object);
// Registers the OLE object family with graphics: its procedure as the OLE
// kind of saved groups (graphics/groupobj) and its stored blocks' service
// (graphics/pigole); called once at start-up.
void oleobj_register();

// The OLE layer of the piece. Objects are only ever private copies owned by
// their display objects, which free them; no server is started, so a new
// or a closing piece leaves the layer with nothing to reset or close.
void oleobj_reset();
void oleobj_close();

// A request of the OLE functions of the language to an object (request
// codes in engine/sfole.h: verbs, carry out a verb, iconise, automatic
// updating, update now, trigger and trigger verb). No object server runs,
// so every object has no verbs, no trigger and an empty verb name: the
// answer is 0 and *answer the empty text.
int32_t oleobj_perform_request(int32_t object, int32_t request, int32_t number, const char* text,
                               std::string* answer);

// Whether an embedded object is active in place: no object server runs, so
// never.
int32_t oleobj_is_inplace_active();

// ---- The dispatcher's OLE commands -----------------------------------------
// 212 Paste Special, 214 Insert Object, 216 Attributes, 217 Convert and 218
// Make Static (map 0: of the toolbox's selected object; else of the OLE
// objects under the map icon given, the root for the whole piece), and the
// verbs 225-275. No object server runs, so none of them changes anything: the
// last command and map are kept for tests.
void oleobj_menu_command(uint32_t command, uint32_t map);
uint32_t oleobj_last_menu_command(uint32_t* map);
