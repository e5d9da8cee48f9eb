// The presentation as a whole (engine module 12): the pending display
// transition and the moment collected screen changes are shown, the
// keyboard-focus object, erasing everything, the routing of mouse
// messages, and saving and restoring the whole presentation (every display
// object, the palette and the focus) with the user records.
//
// Changes made by executors collect in the screen's update lists and are
// shown together at the next update, through the pending transition of the
// icon that caused them. Each update that shows something is reported to
// the engine's trace ("update transition T").
//
// Saved-state block (22 bytes, little-endian): i16 record numbers of the
// display list, the index of saved object data, the saved object data and
// the palette; u32 focus icon, i16 focus role, i32 focus shown; i32 the
// display-object id counter at save time.
// Saved records: the display list's used bytes (leading word, members with
// their size copies, end mark; engine objects in their stored form, see
// exobj.h); index entries of 16 bytes {i32 object id, i32 data key, i32
// offset, i32 length}; the data pieces end to end; the palette (u16 0, i32
// static mode, u16 768, u16 count, count entries of 4 bytes).
//
// A restore checks every record before the presentation changes and answers
// 5000 for damage (the engine then starts the run afresh): a member chain
// that does not hold, index entries outside the data, a palette header or
// count that does not fit, record numbers below 2 or named twice. Objects
// whose stored form is not sound become plain and erased; stored update
// lists and procedure ids are never used, and the id counter goes past every
// id of the restored list and the counter in use.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pmsg.h"
#include "platform/pwin.h"

struct EngineMessage;
using NodeId = uint32_t;

// Pending transition codes: -1 not set since the run began, 0 none, 1 and 2
// the zoom modes, 3 ... 254 built-in transitions, 255 + n plug-in ones.
constexpr int32_t EXWIND_NOT_SET = -1;
constexpr int32_t EXWIND_NO_TRANSITION = 0;
constexpr int32_t EXWIND_ZOOM_FROM_POINT = 1;
constexpr int32_t EXWIND_ZOOM_FROM_LINE = 2;
constexpr int32_t EXWIND_PLUGIN = 255;

constexpr int16_t EXWIND_STATE_LENGTH = 22;
#pragma pack(push, 2)
struct ExwindState {
  int16_t display_record;
  int16_t index_record;
  int16_t data_record;
  int16_t palette_record;
  uint32_t focus_icon;
  int16_t focus_role;
  int32_t focus_shown;
  int32_t id_counter;
};
#pragma pack(pop)
static_assert(sizeof(ExwindState) == EXWIND_STATE_LENGTH, "the saved state is 22 bytes");

// Module 12's procedure.
int32_t exwind_module_proc(EngineMessage* message);

// The pending transition. Setting a new one first shows what was collected
// under the old one (unless that was a zoom); a reset to none while a
// framework's page transition is pending is refused. 0, or the answer of
// reporting a missing plug-in transition.
int32_t exwind_set_transition(int32_t code, NodeId icon, uint16_t tag);
void exwind_reset_transition();
// The icon's own display transition made the pending one.
int32_t exwind_set_icon_transition(NodeId icon);
// Forgets the pending transition without showing anything.
void exwind_clear_transition();
int32_t exwind_get_transition();
NodeId exwind_get_transition_icon();
void exwind_set_transition_code(int32_t code);
void exwind_set_page_transition(int32_t pending);
int32_t exwind_page_transition_pending();
// Shows all collected changes through the pending transition, then clears
// the transition.
void exwind_update_screen();
// True when changes wait to be shown.
bool exwind_updates_pending();

// Removes the focus, hides the response areas and erases every engine
// display object.
void exwind_erase_all();
// Adds the whole presentation area to the update lists.
void exwind_invalidate_all();
// The presentation window's client rectangle at the scroll origin, or the
// piece's presentation rectangle when there is no window.
void exwind_get_presentation_rect(Rect* rect);

// The keyboard-focus object.
void exwind_get_focus(NodeId* icon, int16_t* role);
void exwind_set_focus(NodeId icon, int16_t role);
void exwind_show_focus(int32_t on);
// The focus as a restore finds it: remembered, not shown, no object told.
void exwind_restore_focus(NodeId icon, int16_t role);
bool exwind_focus_shown();

// A mouse message (512 to 521) of the presentation window at a presentation
// point: the click handling and the mouse trigger events (exwmouse.cpp).
void exwind_mouse_message(WindowId window, uint32_t message, int32_t x, int32_t y);

// The system variables of the presentation window and the pointer, read at
// the moment of the call: WindowLeft (8209) and WindowTop (8307), the
// client area's origin on the screen; WindowWidth (8235) and WindowHeight
// (8236), its size, the height less the menu bar's height + 1 while the
// piece shows its menu bar above the display (not over it); CursorX (8239)
// and CursorY (8240), the pointer in client coordinates; WindowHandle
// (8326), the window's id; all 0 without a presentation window. MouseDown
// (8277), RightMouseDown (8354) and MiddleMouseDown (8355): whether the
// button is held. 1 with *value written over for those, else 0.
struct ScriptValue;
int32_t exwind_get_variable(int16_t variable, ScriptValue* value);
// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exwind_register_variables();

// Saving (message 3) and restoring (message 2) the whole presentation.
int32_t exwind_save_presentation(EngineMessage* message);
int32_t exwind_restore_presentation(EngineMessage* message);
// The module's saved state as it stands.
ExwindState* exwind_state();
// Sends message 12 (destroy) to every object of the presentation list and
// frees the list, which is left empty.
void exwind_free_list();
