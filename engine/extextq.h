// The text-entry field of an interaction: the box of the presentation
// where the learner types. It is an engine display object of kind 5 and
// role 2 of the Interaction icon (so an interaction has at most one), on
// the top layer with pass mask 0xA, holding a styled-text editor. It takes
// characters (object message 103) and editing keys (100) from the key
// routing while it is live, and hands the entry to judging when an action
// key ends it or, with Auto Entry, when the text reaches its limit.
//
// Member record: the 50-byte header, the text object's kind data
// (TextObjectData: the editor), then ExtextqFieldData, then the engine
// tail. The editor, the action keys and the text copy are handles of this
// run: loading a saved field (message 106) clears them and builds the
// editor from the saved text and the action keys from the icon again.
//
// The field's rectangle is property 13 of the interaction (four signed
// 16-bit numbers: left, top, right, bottom; absent means 150, 150, 320,
// 168, which is then stored), overridden by the expressions of properties
// 1036 to 1039 (left, top, width and height). Its format is the packed
// styled text of property 17. Its frame (what it occupies on screen) is the
// rectangle extended 20 pixels to the left for the entry marker when shown,
// grown by 1 on every side.
//
// Judging and publishing the entry text from a key message is done after
// the message, once the display list is no longer locked by the sender
// (extextq_run_pending): judging may show or erase displays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/dispobj.h"
#include "graphics/rect.h"
#include "graphics/textobj.h"
#include "platform/pmem.h"

struct ScriptValue;
using NodeId = uint32_t;

constexpr int32_t EXTEXTQ_DEFAULT_LIMIT = 32767;
constexpr Rect EXTEXTQ_DEFAULT_RECT{150, 150, 320, 168};
constexpr int32_t EXTEXTQ_LEAST_WIDTH = 5;
constexpr int32_t EXTEXTQ_NO_EDITOR_LINE_HEIGHT = 20;
constexpr int32_t EXTEXTQ_MARKER_ROOM = 20;

constexpr uint16_t EXTEXTQ_PASS_MASK = 0xA;

#pragma pack(push, 2)
struct ExtextqFieldData {
  int32_t show_marker;  // the entry marker is drawn left of the field
  int32_t outline;      // the outline is drawn (response areas shown)
  int32_t live;         // the field takes keys and clicks
  MemHandle text_copy;  // between lock and release of the field text
  MemHandle action_keys;  // LongKeySet of the key codes that end an entry
  int32_t line_height;
  uint32_t interaction;
};
#pragma pack(pop)
static_assert(sizeof(ExtextqFieldData) == 28, "the field's kind data");
constexpr int32_t EXTEXTQ_RECORD_SIZE = TEXTOBJ_RECORD_SIZE + static_cast<int32_t>(sizeof(ExtextqFieldData));

// The field's object procedure (kind 5); what it does not handle goes on
// to the presentation text procedure.
int32_t extextq_field_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// Computes the field rectangle; when the field exists, activates it and
// selects its text, else creates it (live, or outlined while the run is
// paused) and makes it the focused object.
void extextq_create_field(NodeId interaction);
// Recomputes the rectangle into out (may be null); a field with other
// bounds is erased, given the new bounds and redrawn.
void extextq_update_field_rect(NodeId interaction, Rect* out);
// Replaces the whole text of the interaction's field.
void extextq_set_field_text(NodeId interaction, const char* text);
// A NUL-terminated copy of the field's text, valid until released; null
// without a field or when memory runs out.
const char* extextq_lock_field_text(NodeId interaction);
void extextq_release_field_text(NodeId interaction);
// Stores the field's text as the interaction's entry text (trigger event
// 13); 1 when the text is not empty, 0 when empty, without a field or out
// of memory.
int32_t extextq_publish_entry(NodeId interaction);
// 1 when the field exists: live, all text selected unless keep_selection,
// moved to the top layer and focused.
int32_t extextq_activate(NodeId interaction, int32_t keep_selection);
// Not live, and no focused object.
void extextq_deactivate(NodeId interaction);
// As extextq_deactivate, and moved to layer 0.
void extextq_deactivate_restack(NodeId interaction);
// On: activates, keeping the selection, only while the kernel waits in an
// icon. Off: deactivates and moves the field to the top layer.
void extextq_set_field_live(NodeId interaction, int32_t on);
void extextq_set_outline(NodeId interaction, int32_t on);
void extextq_set_marker(NodeId interaction, int32_t on);
// Leaves the field on screen as an ordinary display of the interaction
// that was left: not live, a new display sequence number, drawn again.
void extextq_leave_on_screen(NodeId interaction);
// Whether the interaction has a field.
int32_t extextq_has_field(NodeId interaction);
// Fills the field from PresetEntry and gives it the keyboard; nothing when
// the value cannot be read and forced is 0.
void extextq_fill_from_preset(NodeId interaction, int32_t forced);
// Runs the publishing or judging a key message asked for.
void extextq_run_pending();

// Menu support. The field interaction is the current icon when it is an
// Interaction.
bool extextq_is_field_active();
bool extextd_can_set_mode();
// Format setters (the whole text) and getters (at the selection) of the
// field of the field interaction, as the format commands use them while
// the run is paused.
void extextq_set_field_text_colour(uint32_t rgb);
void extextq_set_field_background(uint32_t rgb);
void extextq_set_field_style(uint32_t style);
void extextq_set_field_font(const char* face);
void extextq_set_field_font_size(int32_t points);
void extextq_set_field_mode(int32_t mode);
// The text colour at the selection and the field's background colour.
void extextq_get_field_colours(uint32_t* text, uint32_t* background);
int32_t extextq_get_field_text_style();
void extextq_get_field_font_name(char* buffer, int32_t size);
int32_t extextq_get_field_font_size();
int32_t extextq_get_field_mode();

// The Edit system functions on the current interaction's field; each
// answers 0.
int32_t extextq_text_copy(int32_t count, ScriptValue* first);
int32_t extextq_text_cut(int32_t count, ScriptValue* first);
int32_t extextq_text_paste(int32_t count, ScriptValue* first);
// The clipboard format of packed styled text, and of Rich Text.
uint32_t extextq_styled_format();
uint32_t extextq_rtf_format();

// Registers the system functions this module answers in the function
// table (start-up, before any expression runs).
void extextq_register_functions();
