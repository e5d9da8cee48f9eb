// The display editor: the graphics of a Display or Interaction icon opened
// for editing in the presentation window with the toolbox.
//
// Opening converts the icon's stored graphics display list (its graphics
// record) into toolbox objects in a list of their own, puts the editing
// layer where the icon's engine object stood, and opens the toolbox
// (flowline/tbwind). Ending stores the objects as a new display list under
// a new record number of the icon's file, and only then deletes the old
// list's records; an icon left with no shown object loses its graphics
// record and property 5 (its position). A display whose content is a
// library icon's shows one placeholder object, is locked, and is never
// written.
//
// Edit states: none (edited icon 0); open (edited icon set, toolbox edit
// running); suspended (no edit, a suspended icon and a count of nested
// suspensions of at least 1). Only one display is edited at a time:
// opening another stores the open one first.
//
// Alerts: 44 the display cannot be opened (sub-message 1 an error's text,
// 2 too many objects, 3 bad data); 54 the objects cannot be converted (the
// edit stays open); 92 the new record cannot be written ("&Try Again",
// "&Discard Changes").
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "graphics/dmlist.h"
#include "platform/pmsg.h"
#include "graphics/dispobj.h"

// The sub-messages of alert 44.
constexpr int32_t IMAGE_SUB_ERROR_TEXT = 1;
constexpr int32_t IMAGE_SUB_TOO_MANY = 2;
constexpr int32_t IMAGE_SUB_BAD_DATA = 3;
// The first property number of the items the objects keep in the icon (the
// embedded expressions of texts; their trigger lists at + 2000).
constexpr uint16_t IMAGE_FIRST_ITEM_PROPERTY = 2000;
// The placeholder of a linked display: 70 bytes, flags 0x15.
constexpr int32_t IMAGE_PLACEHOLDER_SIZE = 70;

NodeId image_get_edited_icon();
// Opens the icon's display for editing, the toolbox shown; 1 when the edit is open, 0 after an alert.
int32_t image_open_display(NodeId icon);
// Stores the edited objects into the icon, closes the toolbox and restores
// the presentation state; 1 when no edit remains, 0 when it could not close.
int32_t image_close_display();
// Stores the edit and ends it (the toolbox window stays); 1 when stored and
// ended, 0 when refused (also when none is open).
int32_t image_end_edit();
// The presentation state is not restored when the edit closes.
void image_keep_presentation_state();

// The modified flag of the display being edited: set by the objects being
// edited when the author changes them.
void image_mark_modified();
int32_t image_is_modified();
// Clears the flag (a display opened or stored anew).
void image_clear_modified();

// Installs the edited display and the toolbox into graphics (its
// TbeditService, graphics/tbedit); called once at start-up.
void image_install_edit_service();

// Ends the open edit for a while so that the icon's stored graphics are
// whole (saving, closing a file): the first call ends the edit and
// remembers its icon; while suspended, further calls only count. 1, or 0
// when the edit could not be ended (then nothing is suspended).
int32_t image_suspend_editing();
// Undoes one suspension; the last one starts a new edit of the suspended
// icon and answers whether that worked. 0 while suspensions remain or when
// nothing was suspended.
int32_t image_resume_editing();
// Forgets the suspension and closes the toolbox window.
void image_reset_suspension();
// Ends the display editing for good: the open edit is closed and a
// suspended edit is not started again.
void image_end_editing();

// The procedure of the placeholder a linked display shows.
int32_t image_linked_display_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// The conversions and the write a display edit makes, replaceable so that
// their failures can be exercised (null puts the real ones back); answers
// the ones in place before.
struct ImageSeams {
  int32_t (*read_list)(MemHandle list, int32_t file, DisplayList* target, const Point* placement, WindowId progress);
  MemHandle (*write_list)(DisplayList* list, int32_t file, int32_t flags);
  ErrorCode (*write_record)(RecordKey key, MemHandle block, int32_t length);
};
ImageSeams image_set_seams(const ImageSeams* seams);
